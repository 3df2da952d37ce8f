// The input side of a decode: sniffs and reads files, files in memory, pixel buffers and
// intermediate results into page images, runs the per-image pipeline on each page and turns
// the decoder results into result packets.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Korvath.h"
#include "imaging/ImageModuleLoaders.h"
#include "core/VLObject.h"
#include "params/ImageParameters.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

class QTXImage;

// An area painted white before a page is decoded, in percent of the page.
struct BlankArea {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// User context of the raster PDF path.
struct PdfRenderContext {
    class BarcodeReaderCore* core;
    int32_t decodeNumber;
};

typedef std::vector<tagTextResult*> TextResultList;

class BarcodeReaderCore {
public:
    BarcodeReaderCore();
    ~BarcodeReaderCore();
    BarcodeReaderCore(const BarcodeReaderCore&) = delete;
    BarcodeReaderCore& operator=(const BarcodeReaderCore&) = delete;

    void SetTemplate(const VLRef<CImageParameters>& params) { m_template = params; }
    CImageParameters* GetTemplate() const { return m_template.Get(); }

    int DecodeFile(const char* path, int decodeNumber);
    int DecodeFileInMemory(const unsigned char* bytes, int length, int decodeNumber);
    int DecodeBuffer(const unsigned char* pixels, int width, int height, int stride, int format,
                     TextResultList& destination, int decodeNumber);
    int DecodeIntermediateResults(const tagIntermediateResultArray* results, TextResultList& destination,
                                  int decodeNumber);

    TextResultList& GetResultPackets() { return m_packets; }
    // Empties the packet list without freeing the packets and frees the kept intermediate results.
    void ClearResults();
    void FreeIntermediateResults();
    void TakeIntermediateResults(std::vector<tagIntermediateResult*>& destination);
    // The first failure of writing intermediate results to files since the last call (0: none).
    int TakeIntermediateSaveError();
    int GetPageCount() const { return m_pageCount; }
    const std::string& GetFileName() const { return m_fileName; }

    void SetFrameQueueLength(int value);
    void SetTerminateThreshold(int value);
    void SetExternalTimeValue(int value);
    std::atomic<bool> m_stopControlled;  // written by the stop controls from other threads

    int DecodePage(const std::string& sourceText, const void* bitmap, int length, TextResultList& destination,
                   int decodeNumber);

    // Image-file reader callbacks (user pointer: the core).
    static int OnPageCount(void* core, int pageCount);
    static int OnPageDecoded(void* core, const unsigned char* bitmap, int length, int pageIndex, int* pageResult,
                             int decodeNumber, int orientation);
    static int OnPagesDone(void* core);
    static bool IsPageWanted(void* core, int pageIndex);

    // Raster PDF path callbacks (user pointer: a PdfRenderContext).
    static int OnPdfPageCount(void* context, int pageCount);
    static bool IsPdfPageWanted(void* context, int pageIndex);
    static int OnPdfPageRendered(int failed, void* context, const unsigned char* bitmap, int length, int unused1,
                                 int unused2, int pageIndex, uint32_t pageWidth, uint32_t pageHeight);
    static void OnPdfPagesDone(void* context);

    // The EXIF orientation of the page as a 3 x 3 matrix, row by row.
    static std::array<double, 9> BuildOrientationMatrix(int orientation, const void* bitmap, int length);
    static std::string GenerateResultGuid();

    // Result packets of one image (appended to destination after emptying it).
    void BuildTextResults(const zxing::ResultList& results, TextResultList& destination, int width, int height);
    static bool CopyResultBytes(const zxing::Result& result, uint8_t** bytes, int* length);

    int ReadWholeFile(const char* path, int flag, int decodeNumber, float resolution);
    // Reads the barcodes drawn as vector bars, one region per page; the packets keep page units.
    void DecodePdfByVector(int* status, const unsigned char* bytes, int length, VLRef<VLArray<int>>& pageArray);
    int DecodePdfByRaster(const unsigned char* bytes, int length, int flag, int decodeNumber, float resolution,
                          int* pageArray);

private:
    int ReadPdf(const unsigned char* bytes, int length, int decodeNumber, float resolution);
    void BlankPage(VLMatrix* image) const;
    void StampPage(TextResultList& packets, size_t firstRecord, int pageIndex);
    void KeepPagePackets(TextResultList& local, size_t firstRecord, int pageIndex);
    int RunPipeline(int64_t startTime, int decodeNumber, zxing::ResultList& results);

    TextResultList m_packets;
    int32_t m_pageCount;
    std::string m_fileName;
    const std::vector<BlankArea>* m_blankAreas;
    int32_t m_lastPageWidth;
    void* m_pdfLibrary;
    std::vector<tagIntermediateResult*> m_intermediateResults;
    int m_intermediateSaveError;
    VLRef<QTXImage> m_image;
    VLRef<CImageParameters> m_template;
    VLModuleLoaderBase m_loader;
};

}  // namespace qtx
}  // namespace velorin
