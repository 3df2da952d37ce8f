// Image-file codecs: the codec base class, format detection by magic bytes,
// writer choice by extension, and the four image-file entry points that the
// image-IO module loader binds.
//
// Adding a codec: derive from VLImageNode, pass the format code to the base
// constructor, implement Load/Save (and GetPageCount/LoadPage for multi-page
// formats), and let CreateImageNode construct it for its code. A node owns
// its stream (attached with AttachImageStream) and lives for one call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/VLObject.h"
#include "imaging/ImageStream.h"
#include "imaging/VLImage.h"

namespace cv {
class Mat;
}

namespace velorin {

enum ImageFileFormat {
    IFF_UNKNOWN = -1,
    IFF_BMP = 0,
    IFF_JPEG = 1,
    IFF_PNG = 2,
    IFF_TIFF = 3,
    IFF_GIF = 4
};

// Error codes reported by the entry points.
enum ImageFileError {
    kImageFileOk = 0,
    kImageFileException = -10001,     // a standard exception escaped a codec
    kImageFileNullArgument = -10002,  // null user, data or zero size
    kImageFileOpenFailed = -10005,    // the file cannot be opened for reading
    kImageFileUnknownFormat = -10006, // format not recognised / no codec
    kImageFileDecodeFailed = -10012,  // the image could not be decoded
    kImageFileTiffPageFailed = -10013 // TIFF not openable or a page undecodable
};

class VLImageNode : public VLObjectBase {
public:
    explicit VLImageNode(int format) : m_format(format), m_stream(nullptr) {}
    ~VLImageNode() override;

    // A new image or null. Codecs absorb their libraries' errors and return
    // null.
    virtual VLRef<VLImage> Load() = 0;
    // 1 written, 0 failed (including formats without a writer).
    virtual int Save(VLImage* image) = 0;
    virtual int GetPageCount() { return 1; }
    virtual VLRef<VLImage> LoadPage(int page) { return page == 0 ? Load() : nullptr; }

    int GetFormat() const { return m_format; }
    VLImageIO* GetStream() const { return m_stream; }
    // Takes ownership; any earlier stream is deleted.
    void SetStream(VLImageIO* stream);

protected:
    int m_format;
    VLImageIO* m_stream;  // owned

private:
    VLImageNode(const VLImageNode&) = delete;
    VLImageNode& operator=(const VLImageNode&) = delete;
};

// Callbacks of the page entry points; user is handed through unchanged.
typedef int (*ImagePageCountCallback)(void* user, int pageCount);  // result ignored
typedef int (*ImagePageCallback)(void* user, const unsigned char* dib, int dibSize, int pageIndex,
                                 int* status, int userValue, int orientation);
typedef int (*ImagePagesDoneCallback)(void* user);
typedef bool (*ImagePageFilterCallback)(void* user, int pageIndex);  // false skips the page

// Format code from the first bytes; reads at most 8 of them (null: -1).
int DetectImageFormat(const unsigned char* bytes);
// As DetectImageFormat but never reads at or past size.
int DetectImageFormatInBuffer(const unsigned char* bytes, size_t size);
// Format code of an open file (-1 below 12 bytes); keeps the file position.
int DetectFileFormat(FILE* file);
// New codec node for a format code; empty for unknown codes.
VLRef<VLImageNode> CreateImageNode(int format);
// Memory stream over (handle, size) when size is non-zero, else a file
// stream over handle as FILE*. 1, or 0 when handle is null.
int AttachImageStream(VLImageNode* node, void* handle, uint32_t size);
// Writer format by the path's extension, or -1.
int GetSaveFormatByExtension(const char* path);
// True for the formats that have a writer (BMP, PNG).
bool HasImageWriter(int format);
int SaveImageToStream(int format, VLImage* image, FILE* file);
// Writes through a temporary file in the same directory and renames it over
// path, so a failed save never touches an existing file. 1 or 0.
int SaveImageToPath(VLImage* image, const char* path);
// 8-bit 1/3/4-channel matrix to a new type-1 image (1 bit when bilevel);
// empty for other matrices.
VLRef<VLImage> MatrixToImage(const cv::Mat& matrix, bool bilevel);

// The image-IO table entries.
// Packed DIB (free with delete[]) or null; *outError 0 or the error code.
unsigned char* LoadImageFileAsDIB(const char* path, int* outSize, int* outError);
// 1 saved, 0 not.
int SaveImageToFile(const cv::Mat& matrix, bool bilevel, const char* path);
int DecodeImageFilePages(const char* path, void* user, ImagePageCountCallback countCallback,
                         ImagePageCallback pageCallback, ImagePagesDoneCallback doneCallback,
                         int* outPageCount, ImagePageFilterCallback filterCallback, int userValue);
int DecodeImageMemoryPages(const unsigned char* data, int size, void* user,
                           ImagePageCountCallback countCallback, ImagePageCallback pageCallback,
                           ImagePagesDoneCallback doneCallback, int* outPageCount,
                           ImagePageFilterCallback filterCallback, int userValue);

// Function-pointer types for binding the entries into a table.
typedef int (*DecodeImageFilePagesFn)(const char*, void*, ImagePageCountCallback, ImagePageCallback,
                                      ImagePagesDoneCallback, int*, ImagePageFilterCallback, int);
typedef int (*DecodeImageMemoryPagesFn)(const unsigned char*, int, void*, ImagePageCountCallback,
                                        ImagePageCallback, ImagePagesDoneCallback, int*,
                                        ImagePageFilterCallback, int);
typedef int (*SaveImageToFileFn)(const cv::Mat&, bool, const char*);
typedef unsigned char* (*LoadImageFileAsDIBFn)(const char*, int*, int*);

}  // namespace velorin
