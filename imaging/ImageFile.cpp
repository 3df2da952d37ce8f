/*
 * Turns image files and memory buffers into bitmaps or packed DIBs, and writes matrices and images
 * back to disk. Reading picks a format from the leading bytes, creates the matching codec node,
 * attaches a stream to it and lets the node decode; saving picks the format from the path's
 * extension instead. A node owns its stream but the FILE underneath stays with the function that
 * opened it, which closes it itself. The page decoders report through caller-supplied callbacks
 * and turn standard exceptions into error codes.
 */
#include "imaging/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "imaging/BmpCodec.h"
#include "imaging/GifCodec.h"
#include "imaging/JpegCodec.h"
#include "imaging/PngCodec.h"
#include "imaging/TiffCodec.h"

namespace velorin {

VLImageNode::~VLImageNode() { delete m_stream; }

// The node takes ownership and deletes the stream it held before. Passing the current stream again
// is harmless because the pointers are compared first.
void VLImageNode::SetStream(VLImageIO* stream) {
    if (m_stream != stream) delete m_stream;
    m_stream = stream;
}

namespace {

// Magic-byte tests in priority order; size bounds every byte looked at.
int DetectFormat(const unsigned char* b, size_t size) {
    if (!b) return IFF_UNKNOWN;
    if (size >= 2 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return IFF_TIFF;
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return IFF_BMP;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xD8) return IFF_JPEG;
    if (size >= 2 && b[0] == 0x89 && b[1] == 'P') {
        static const unsigned char tail[6] = {'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        // A buffer that starts like a PNG but is shorter than the 8-byte signature, or differs
        // later in it, is unknown and is not tried as anything else.
        return (size >= 8 && std::memcmp(b + 2, tail, 6) == 0) ? IFF_PNG : IFF_UNKNOWN;
    }
    if (size >= 6 && std::memcmp(b, "GIF8", 4) == 0 && (b[4] == '9' || b[4] == '7') && b[5] == 'a')
        return IFF_GIF;
    return IFF_UNKNOWN;
}

}  // namespace

// The caller must supply at least 8 readable bytes, since no length is passed;
// DetectImageFormatInBuffer is the form for shorter data.
int DetectImageFormat(const unsigned char* bytes) { return DetectFormat(bytes, 8); }

int DetectImageFormatInBuffer(const unsigned char* bytes, size_t size) { return DetectFormat(bytes, size); }

int DetectFileFormat(FILE* file) {
    if (!file) return IFF_UNKNOWN;
    const off_t here = ftello(file);
    if (here < 0) return IFF_UNKNOWN;
    unsigned char head[12];
    const size_t got = std::fread(head, 1, sizeof(head), file);
    // Restoring the position lets the codec read from the same place, signature included. The seek
    // also clears the end-of-file flag a short read would have set.
    fseeko(file, here, SEEK_SET);
    // Fewer than 12 bytes counts as unknown, even when the signature itself is complete.
    if (got < sizeof(head)) return IFF_UNKNOWN;
    return DetectImageFormat(head);
}

// The node comes without a stream, so AttachImageStream must follow before it can load or save. An
// unlisted format or a failed allocation gives an empty reference.
VLRef<VLImageNode> CreateImageNode(int format) {
    VLImageNode* node = nullptr;
    switch (format) {
        case IFF_BMP: node = new (std::nothrow) VL_BMPNode(); break;
        case IFF_JPEG: node = new (std::nothrow) VL_JPEGNode(); break;
        case IFF_PNG: node = new (std::nothrow) VL_PNGNode(); break;
        case IFF_TIFF: node = new (std::nothrow) VL_TiffNode(); break;
        case IFF_GIF: node = new (std::nothrow) VL_GIFNode(); break;
        default: break;
    }
    return VLRef<VLImageNode>(node);
}

// size decides what handle means: nonzero is a memory block of that many bytes, zero is an open
// FILE. On success the node owns the new stream object.
int AttachImageStream(VLImageNode* node, void* handle, uint32_t size) {
    if (!node || !handle) return 0;
    VLImageIO* stream = nullptr;
    if (size != 0)
        stream = new (std::nothrow) VLImage_MemIO(handle, size);
    else
        stream = new (std::nothrow) VLImage_FileIO(static_cast<FILE*>(handle));
    if (!stream) return 0;
    node->SetStream(stream);
    return 1;
}

int GetSaveFormatByExtension(const char* path) {
    if (!path) return IFF_UNKNOWN;
    // The index of the matching entry is returned as the format code, so the order here must
    // follow the IFF_ values. "Scan.PNG" becomes "png" and gives 2.
    static const char* const kExtensions[] = {"bmp", "jpgjpegjifjpe", "png", "tiftiff", "gif"};
    const char* dot = std::strrchr(path, '.');
    std::string ext(dot ? dot + 1 : path);
    // A path ending in a dot leaves an empty string, which strstr would find in the first entry
    // and so report as format 0.
    if (ext.empty()) return IFF_UNKNOWN;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int format = 0; format < 5; ++format)
        if (std::strstr(kExtensions[format], ext.c_str())) return format;
    return IFF_UNKNOWN;
}

bool HasImageWriter(int format) { return format == IFF_BMP || format == IFF_PNG; }

int SaveImageToStream(int format, VLImage* image, FILE* file) {
    if (!image || !file) return 0;
    VLRef<VLImageNode> node = CreateImageNode(format);
    if (!node || !AttachImageStream(node.Get(), file, 0)) return 0;
    return node->Save(image) ? 1 : 0;
}

// The image is written to a temporary file beside the target and renamed over it only after
// everything succeeded, so a failed save leaves an existing target as it was. Returns 1 on
// success, 0 otherwise.
int SaveImageToPath(VLImage* image, const char* path) {
    if (!image || !path || !*path) return 0;
    const int format = GetSaveFormatByExtension(path);
    // Decide before touching the file system, so an unwritable format or a
    // bad image never leaves an empty or truncated file behind.
    if (!HasImageWriter(format)) return 0;

    // The process id keeps names apart between processes and the atomic counter between threads of
    // one process.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = std::string(path) + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes open fail on a name already taken. Only that case is retried, up to 16
        // names; other errors, such as a missing directory, end the save at once.
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    struct stat existing;
    // The rename puts a new file in place of the old one, so the old permission bits are copied
    // over first; fchmod is not subject to the umask as open's mode is.
    if (stat(path, &existing) == 0 && S_ISREG(existing.st_mode)) fchmod(fd, existing.st_mode & 07777);

    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes
        // it.
        close(fd);
        unlink(temp.c_str());
        return 0;
    }
    int ok = 0;
    try {
        ok = SaveImageToStream(format, image, file);
    } catch (const std::exception&) {
        ok = 0;
    }
    // Buffered data may fail to reach the disk only at the flush or close, so both results count
    // before the rename. The file is closed even when encoding failed.
    if (std::fflush(file) != 0) ok = 0;
    if (std::fclose(file) != 0) ok = 0;
    if (ok && std::rename(temp.c_str(), path) != 0) ok = 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Accepts two-dimensional 8-bit matrices of 1, 3 or 4 channels and returns an empty reference for
// others. Matrix row 0 becomes the last scan line, as images are stored bottom-up.
VLRef<VLImage> MatrixToImage(const cv::Mat& matrix, bool bilevel) {
    const int channels = matrix.channels();
    if (matrix.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4) || matrix.dims != 2)
        return VLRef<VLImage>();
    const int rows = matrix.rows;
    const int cols = matrix.cols;
    if (!bilevel) {
        VLRef<VLImage> image(VLImage::Allocate(cols, rows, 8 * channels, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF));
        if (!image) return image;
        // Only the pixels of a row: a sub-matrix's step runs into its parent's
        // pixels and, on the last row, past the end of the data.
        const size_t bytes = static_cast<size_t>(cols) * channels;
        for (int i = 0; i < rows; ++i)
            std::memcpy(VLImage::GetScanLine(image.Get(), rows - 1 - i), matrix.ptr<uint8_t>(i), bytes);
        return image;
    }
    VLRef<VLImage> image(VLImage::Allocate(cols, rows, 1, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF));
    if (!image) return image;
    VLRgbQuad* pal = VLImage::GetPalette(image.Get());
    pal[0] = VLRgbQuad{0, 0, 0, 255};
    pal[1] = VLRgbQuad{255, 255, 255, 255};
    const int pitch = VLImage::GetPitch(image.Get());
    VLRef<VLArray<unsigned char>> packed(new VLArray<unsigned char>(pitch));
    for (int i = 0; i < rows; ++i) {
        unsigned char* out = packed->Data();
        // Clearing the buffer for each row resets the previous row's bits and leaves the padding
        // bits at zero.
        std::memset(out, 0, static_cast<size_t>(pitch));
        const uint8_t* in = matrix.ptr<uint8_t>(i);
        // Pixels are packed from the high bit down: x = 10 sets 0x20 in byte 1. Only the value 255
        // becomes white; 254 already counts as black.
        for (int x = 0; x < cols; ++x)
            if (in[x] == 255) out[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
        std::memcpy(VLImage::GetScanLine(image.Get(), rows - 1 - i), out, static_cast<size_t>(pitch));
    }
    return image;
}

// The returned buffer belongs to the caller and is released with delete[]. On failure the result
// is null, outError holds the reason and outSize is not written.
unsigned char* LoadImageFileAsDIB(const char* path, int* outSize, int* outError) {
    int dummyError = 0;
    int& error = outError ? *outError : dummyError;
    error = kImageFileOk;
    if (!path) {
        error = kImageFileOpenFailed;
        return nullptr;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = kImageFileOpenFailed;
        return nullptr;
    }
    try {
        const int format = DetectFileFormat(file);
        VLRef<VLImageNode> node = format == IFF_UNKNOWN ? VLRef<VLImageNode>() : CreateImageNode(format);
        if (!node || !AttachImageStream(node.Get(), file, 0)) {
            std::fclose(file);
            error = kImageFileUnknownFormat;
            return nullptr;
        }
        VLRef<VLImage> image(node->Load());
        // The node's stream refers to the FILE, so the node goes first.
        node.Reset();
        std::fclose(file);
        // Keeps the handler below from closing the file a second time if a later conversion
        // throws.
        file = nullptr;
        if (!image) {
            error = kImageFileDecodeFailed;
            return nullptr;
        }
        // Sixteen-bit images are reduced to 8 bits per channel before packing; other non-bitmap
        // types are reported as decode failures.
        const int type = VLImage::GetImageType(image.Get());
        if (type == kImageTypeRgb16 || type == kImageTypeRgba16)
            image = VLImage::ReduceRgb16ToBitmap32(image.Get());
        else if (type == kImageTypeUInt16)
            image = VLImage::ReduceGrey16ToBitmap8(image.Get());
        if (!image || VLImage::GetImageType(image.Get()) != kImageTypeBitmap) {
            error = kImageFileDecodeFailed;
            return nullptr;
        }
        int size = 0;
        unsigned char* dib = VLImage::ToPackedDIB(image.Get(), &size);
        if (!dib) {
            error = kImageFileDecodeFailed;
            return nullptr;
        }
        if (outSize) *outSize = size;
        return dib;
    } catch (const std::exception&) {
        if (file) std::fclose(file);
        error = kImageFileException;
        return nullptr;
    }
}

int SaveImageToFile(const cv::Mat& matrix, bool bilevel, const char* path) {
    if (!path) return 0;
    try {
        VLRef<VLImage> image(MatrixToImage(matrix, bilevel));
        // An unsupported matrix gives a null image here, which SaveImageToPath answers with 0
        // before creating a file.
        return SaveImageToPath(image.Get(), path);
    } catch (const std::exception&) {
        return 0;
    }
}

namespace {

struct PageCallbacks {
    void* user;
    ImagePageCountCallback count;
    ImagePageCallback page;
    ImagePagesDoneCallback done;
    int* outPageCount;
    ImagePageFilterCallback filter;
    int userValue;
};

// Without a page callback the page counts as delivered and is not packed. The DIB is freed on
// return, so the callback must copy whatever it wants to keep.
int DeliverPage(const PageCallbacks& cb, VLImage* image, int pageIndex, int* status) {
    if (!cb.page) return 1;
    int dibSize = 0;
    std::unique_ptr<unsigned char[]> dib(VLImage::ToPackedDIB(image, &dibSize));
    if (!dib) return 0;
    cb.page(cb.user, dib.get(), dibSize, pageIndex, status, cb.userValue, VLImage::GetOrientation(image));
    return 1;
}

// The count is announced before decoding, so a caller may see one page and then a failure. The
// done callback runs only after delivery, and the page filter is not consulted.
int DecodeSinglePage(VLImageNode* node, const PageCallbacks& cb) {
    if (!cb.user) return kImageFileNullArgument;
    if (cb.count) cb.count(cb.user, 1);
    if (cb.outPageCount) *cb.outPageCount = 1;
    VLRef<VLImage> image(node->Load());
    if (!image) return kImageFileDecodeFailed;
    int status = 0;
    // An image that cannot be packed counts as undecodable.
    if (!DeliverPage(cb, image.Get(), 0, &status)) return kImageFileDecodeFailed;
    if (cb.done) cb.done(cb.user);
    return status;
}

// Unlike the single-image path, a failed page in a multi-page file does not stop the others: the
// error is recorded and the loop goes on, with the done callback still called.
int DecodeTiffPages(VL_TiffNode* node, const PageCallbacks& cb) {
    if (!cb.user) return kImageFileNullArgument;
    const int pageCount = node->GetPageCount();
    if (cb.count) cb.count(cb.user, pageCount);
    if (cb.outPageCount) *cb.outPageCount = pageCount;
    if (!node->OpenTiffPages()) return kImageFileTiffPageFailed;
    int status = 0;
    int result = 0;
    for (int i = 0; i < pageCount; ++i) {
        // A page the filter rejects is not decoded, but the loop still steps past it so that i and
        // the node's current page stay aligned.
        if (!cb.filter || cb.filter(cb.user, i)) {
            VLRef<VLImage> image(node->LoadCurrentTiffPage());
            if (!image || !DeliverPage(cb, image.Get(), i, &status)) {
                result = kImageFileTiffPageFailed;
                if (pageCount == 1) {
                    node->CloseTiffPages();
                    return kImageFileTiffPageFailed;
                }
            } else if (status != 0) {
                // A later nonzero outcome replaces an earlier one and zero never clears it:
                // callbacks setting 0, 7, 0 on three pages give 7.
                result = status;
            }
        }
        if (!node->NextTiffPage()) break;
    }
    if (cb.done) cb.done(cb.user);
    node->CloseTiffPages();
    return result;
}

// The cast relies on CreateImageNode building a VL_TiffNode for IFF_TIFF. Standard exceptions
// thrown by the caller's callbacks are caught here too.
int DecodeNodePages(VLImageNode* node, const PageCallbacks& cb) {
    try {
        if (node->GetFormat() == IFF_TIFF) return DecodeTiffPages(static_cast<VL_TiffNode*>(node), cb);
        return DecodeSinglePage(node, cb);
    } catch (const std::exception&) {
        return kImageFileException;
    }
}

}  // namespace

int DecodeImageFilePages(const char* path, void* user, ImagePageCountCallback countCallback,
                         ImagePageCallback pageCallback, ImagePagesDoneCallback doneCallback,
                         int* outPageCount, ImagePageFilterCallback filterCallback, int userValue) {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return kImageFileOpenFailed;
    int result = kImageFileUnknownFormat;
    const int format = DetectFileFormat(file);
    if (format != IFF_UNKNOWN) {
        // The node lives only in this block, so its stream is gone before the file is closed
        // below.
        VLRef<VLImageNode> node = CreateImageNode(format);
        if (node && AttachImageStream(node.Get(), file, 0)) {
            const PageCallbacks cb{user, countCallback, pageCallback, doneCallback, outPageCount, filterCallback,
                                   userValue};
            result = DecodeNodePages(node.Get(), cb);
        }
    }
    std::fclose(file);
    return result;
}

// data must stay valid for the whole call, as the stream is given the pointer. A positive size is
// required also because AttachImageStream would take zero to mean a FILE.
int DecodeImageMemoryPages(const unsigned char* data, int size, void* user,
                           ImagePageCountCallback countCallback, ImagePageCallback pageCallback,
                           ImagePagesDoneCallback doneCallback, int* outPageCount,
                           ImagePageFilterCallback filterCallback, int userValue) {
    if (!data || size <= 0) return kImageFileNullArgument;
    const int format = DetectImageFormatInBuffer(data, static_cast<size_t>(size));
    if (format == IFF_UNKNOWN) return kImageFileUnknownFormat;
    VLRef<VLImageNode> node = CreateImageNode(format);
    if (!node || !AttachImageStream(node.Get(), const_cast<unsigned char*>(data), static_cast<uint32_t>(size)))
        return kImageFileUnknownFormat;
    const PageCallbacks cb{user, countCallback, pageCallback, doneCallback, outPageCount, filterCallback, userValue};
    return DecodeNodePages(node.Get(), cb);
}

}  // namespace velorin
