/*
 * Runs barcode reading over image files, files in memory, raw pixel buffers, saved intermediate
 * records and PDF documents. Image files and rendered PDF pages arrive page by page through static
 * callbacks and go through DecodePage, which loads one bitmap into the shared m_image, runs the
 * pipeline and builds text packets. A PDF can be read from its vector content first and then from
 * rendered pages, where the areas of packets already found are blanked. Packets of paged input
 * gather in m_packets, while buffers and records fill a list of the caller. A timeout keeps the
 * results found so far; other error codes yield no packets for that page or buffer.
 */
#include "reader/BarcodeReaderCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <unistd.h>

#include "geometry/Quad.h"
#include "imaging/PixelImport.h"
#include "modules/QTXModuleLoader.h"
#include "core/VLLogger.h"
#include "imaging/GeometricTransforms.h"
#include "contour/VLContourImgBase.h"
#include "region/IntermediateResults.h"
#include "reader/PdfLibrary.h"
#include "reader/QTXImage.h"
#include "reader/TextResults.h"

namespace velorin {
namespace qtx {

namespace {

// OnPageDecoded points m_blankAreas here and does not reset it, so the list has to outlive each
// decode.
const std::vector<BlankArea> kNoBlankAreas;

typedef int (*PdfPageCountFn)(void*, int);
typedef bool (*PdfPageFilterFn)(void*, int);
typedef int (*PdfPageImageFn)(int, void*, const unsigned char*, int, int, int, int, uint32_t, uint32_t);
typedef void (*PdfPagesDoneFn)(void*);
// The library symbol is cast to this type without a check by the compiler: a change of order or
// type in these signatures must match the library's own, or the call passes garbage.
typedef int (*ConvertPdfStreamToImageExFn)(const unsigned char*, int, int, const char*, void*, int*, PdfPageCountFn,
                                           PdfPageImageFn, PdfPagesDoneFn, PdfPageFilterFn, float);

// Identifier texts come from one generator seeded once per process, so decodes within the
// same second still get different texts.
std::mutex g_guidMutex;

// The caller holds g_guidMutex, since the generator's state is shared by all threads. The clock,
// the process id and the steady clock together seed it, so processes started in the same second
// differ too.
uint32_t NextGuidValue() {
    static std::mt19937 generator(static_cast<uint32_t>(std::time(nullptr)) ^
                                  (static_cast<uint32_t>(getpid()) << 16) ^
                                  static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return generator() & 0x7FFFFFFFu;
}

int ElapsedSince(int64_t start) {
    // Clamped before the cast: a difference beyond INT32_MAX would otherwise wrap and could look
    // like no time spent.
    return static_cast<int>(std::min<int64_t>(INT32_MAX, GetDecodeClockMs() - start));
}

int ReadInt32(const unsigned char* p) {
    // Copied bytewise because a header field may lie at an address not aligned for an int.
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

}  // namespace

BarcodeReaderCore::BarcodeReaderCore()
    : m_stopControlled(false),
      m_pageCount(1),
      m_blankAreas(nullptr),
      m_lastPageWidth(-1),
      m_pdfLibrary(nullptr),
      m_intermediateSaveError(0),
      m_image(new QTXImage()) {
    // Both loaders are singletons; their functions are bound before the first decode can call
    // them.
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    QTXImgIOModuleLoader::GetInstance().BindFunctions();
}

BarcodeReaderCore::~BarcodeReaderCore() {
    ClearResults();
    // The image goes before m_loader closes its libraries: what it holds may come from them.
    m_image.Reset();
}

void BarcodeReaderCore::ClearResults() {
    m_packets.clear();
    FreeIntermediateResults();
    m_intermediateSaveError = 0;
}

int BarcodeReaderCore::TakeIntermediateSaveError() {
    // Reading the code resets it, so a failed save is reported once.
    const int code = m_intermediateSaveError;
    m_intermediateSaveError = 0;
    return code;
}

void BarcodeReaderCore::FreeIntermediateResults() {
    // The records in this list belong to the reader until TakeIntermediateResults hands them over.
    for (tagIntermediateResult* r : m_intermediateResults) FreeIntermediateResult(r);
    m_intermediateResults.clear();
}

void BarcodeReaderCore::TakeIntermediateResults(std::vector<tagIntermediateResult*>& destination) {
    // The pointers change owner, they are not copied records: the list is cleared without freeing,
    // or the destination would hold dangling pointers. Records already in the destination stay
    // ahead of the new ones.
    destination.insert(destination.end(), m_intermediateResults.begin(), m_intermediateResults.end());
    m_intermediateResults.clear();
}

void BarcodeReaderCore::SetFrameQueueLength(int value) { m_image->SetFrameQueueLength(value); }
void BarcodeReaderCore::SetTerminateThreshold(int value) { m_image->SetTerminateThreshold(value); }
void BarcodeReaderCore::SetExternalTimeValue(int value) { m_image->SetExternalTimeValue(value); }

std::string BarcodeReaderCore::GenerateResultGuid() {
    uint32_t v[8];
    {
        // One lock covers all eight values, so texts made by two threads at once do not share
        // draws.
        std::lock_guard<std::mutex> lock(g_guidMutex);
        for (uint32_t& x : v) x = NextGuidValue();
    }
    // Sets the version and variant marks of a random UUID: the third group falls in 4000 to 4FFF,
    // the fourth in 8000 to BFFE.
    v[3] = (v[3] & 0xFFFu) | 0x4000u;
    v[4] = (v[4] % 0x3FFFu) + 0x8000u;
    char text[80];
    snprintf(text, sizeof(text), "{%04X%04X-%04X-%04X-%04X-%04X%04X%04X}", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
             v[7]);
    return text;
}

std::array<double, 9> BarcodeReaderCore::BuildOrientationMatrix(int orientation, const void* bitmap, int length) {
    std::array<double, 9> matrix;
    for (int i = 0; i < 9; ++i) matrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
    // Orientation 1 and unknown values keep the identity, as does a bitmap too short for the
    // 40-byte header from which width and height are read.
    if (orientation < 2 || orientation > 8 || !bitmap || length < 40) return matrix;
    const unsigned char* header = static_cast<const unsigned char*>(bitmap);
    const int w = ReadInt32(header + 4);
    // A DIB stores a negative height when its rows run from the top down; the size is the same.
    const int h = std::abs(ReadInt32(header + 8));
    const int from[8] = {0, 0, w, 0, w, h, 0, h};
    int to[8];
    // Maps each page corner to its place in the upright image, by the Exif orientation numbers; 5
    // to 8 swap width and height. With 6 and a 200 by 100 page, corner (0, 0) goes to (100, 0) and
    // (200, 0) to (100, 200).
    for (int i = 0; i < 4; ++i) {
        const int x = from[2 * i], y = from[2 * i + 1];
        int tx = x, ty = y;
        switch (orientation) {
            case 2: tx = w - x; ty = y; break;
            case 3: tx = w - x; ty = h - y; break;
            case 4: tx = x; ty = h - y; break;
            case 5: tx = y; ty = x; break;
            case 6: tx = h - y; ty = x; break;
            case 7: tx = h - y; ty = w - x; break;
            case 8: tx = y; ty = w - x; break;
        }
        to[2 * i] = tx;
        to[2 * i + 1] = ty;
    }
    VLRef<VLMatrix> transform;
    GetPerspectiveTransformN(&transform, from, to, 4);
    // The cells are read as doubles, so a missing, smaller or differently typed matrix leaves the
    // identity in place.
    if (transform && transform->Rows() >= 3 && transform->Cols() >= 3 && transform->Mat().depth() == CV_64F) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) matrix[r * 3 + c] = transform->Mat().at<double>(r, c);
    }
    return matrix;
}

// ---------------------------------------------------------------- files

int BarcodeReaderCore::DecodeFile(const char* path, int decodeNumber) {
    if (!path) return -10002;
    FILE* file = std::fopen(path, "rb");
    if (!file) return -10005;
    // The content, not the file extension, picks the way: files that start with %PDF go to the PDF
    // reader, all others, also those shorter than four bytes, to the image loader.
    unsigned char head[4] = {0, 0, 0, 0};
    const size_t got = std::fread(head, 1, 4, file);
    std::fclose(file);
    const bool pdf = got == 4 && std::memcmp(head, "%PDF", 4) == 0;

    VLLogger& logger = VLLogger::GetInstance();
    if (IsLogEnabled(1, VLLogger::kModeLogLines)) logger.Log(1, "File: %s", path);
    const bool debugDir = IsLogEnabled(1, VLLogger::kModeDebugFiles);
    if (debugDir) logger.EnterLogDir(GetFileStem(path));
    // Set before a page is decoded, because the page callbacks and the vector reading copy it into
    // each result as its document name.
    m_fileName = path;

    int result;
    if (pdf) {
        const float dpi = m_template ? static_cast<float>(m_template->GetPDFRasterDPI()) : 300.0f;
        result = ReadWholeFile(path, 1, decodeNumber, dpi);
    } else {
        // The loader gets this object as its user pointer, which the static callbacks cast back to
        // BarcodeReaderCore.
        result = QTXImgIOModuleLoader::GetInstance().DecodeFilePages(path, this, &OnPageCount, &OnPageDecoded,
                                                                     &OnPagesDone, &m_pageCount, &IsPageWanted,
                                                                     decodeNumber);
    }
    if (debugDir) logger.ExitLogDir();
    return result;
}

int BarcodeReaderCore::DecodeFileInMemory(const unsigned char* bytes, int length, int decodeNumber) {
    if (!bytes || length <= 0) return -10002;
    const bool pdf = length >= 4 && std::memcmp(bytes, "%PDF", 4) == 0;
    // Bytes in memory have no path, so a generated identifier serves as the document name of all
    // pages.
    m_fileName = GenerateResultGuid();
    if (pdf) {
        const float dpi = m_template ? static_cast<float>(m_template->GetPDFRasterDPI()) : 300.0f;
        return ReadPdf(bytes, length, decodeNumber, dpi);
    }
    return QTXImgIOModuleLoader::GetInstance().DecodeMemoryPages(bytes, length, this, &OnPageCount, &OnPageDecoded,
                                                                 &OnPagesDone, &m_pageCount, &IsPageWanted,
                                                                 decodeNumber);
}

int BarcodeReaderCore::OnPageCount(void* core, int pageCount) {
    static_cast<BarcodeReaderCore*>(core)->m_pageCount = pageCount;
    return 0;
}

int BarcodeReaderCore::OnPagesDone(void*) { return 0; }

bool BarcodeReaderCore::IsPageWanted(void* core, int pageIndex) {
    const CImageParameters* params = static_cast<BarcodeReaderCore*>(core)->m_template.Get();
    if (!params) return true;
    const std::vector<int32_t> pages = params->GetPages();
    // No template or an empty page list selects every page.
    return pages.empty() || std::find(pages.begin(), pages.end(), pageIndex) != pages.end();
}

// Stamps a page's packets and moves them to the decode's list; on failure they are freed.
void BarcodeReaderCore::KeepPagePackets(TextResultList& local, size_t firstRecord, int pageIndex) {
    // Stamped while the packets are still apart from those of earlier pages, whose numbers must
    // stay.
    StampPage(local, firstRecord, pageIndex);
    try {
        m_packets.insert(m_packets.end(), local.begin(), local.end());
    } catch (...) {
        // The local list still owns the packets when the insertion throws.
        for (tagTextResult*& p : local) FreeTextResult(&p);
        throw;
    }
}

void BarcodeReaderCore::StampPage(TextResultList& packets, size_t firstRecord, int pageIndex) {
    for (tagTextResult* p : packets)
        if (p && p->localizationResult) p->localizationResult->pageNumber = pageIndex;
    // Records from firstRecord on were added by this page: with 5 before the page and 8 after it,
    // 5 to 7 are stamped. The cast below holds for localization results alone, hence the test of
    // both types first.
    for (size_t i = firstRecord; i < m_intermediateResults.size(); ++i) {
        tagIntermediateResult* r = m_intermediateResults[i];
        if (!r || r->resultType != IRT_TYPED_BARCODE_ZONE || r->dataType != IMRDT_LOCALIZATIONRESULT || !r->results)
            continue;
        for (int k = 0; k < r->resultsCount; ++k)
            if (r->results[k]) static_cast<tagLocalizationResult*>(r->results[k])->pageNumber = pageIndex;
    }
}

int BarcodeReaderCore::OnPageDecoded(void* user, const unsigned char* bitmap, int length, int pageIndex,
                                     int* pageResult, int decodeNumber, int orientation) {
    BarcodeReaderCore* core = static_cast<BarcodeReaderCore*>(user);
    core->m_blankAreas = &kNoBlankAreas;
    TextResultList local;
    // Taken before DecodePage, which appends this page's records; later it would point past them.
    const size_t firstRecord = core->m_intermediateResults.size();
    const int code = core->DecodePage(core->m_fileName, bitmap, length, local, decodeNumber);
    // A timed-out page still delivers what it found, and its packets are kept like those of a full
    // reading.
    if (code == 0 || code == kErrorRecognitionTimeout) {
        const std::array<double, 9> matrix = BuildOrientationMatrix(orientation, bitmap, length);
        for (tagTextResult* p : local)
            std::memcpy(p->localizationResult->transformationMatrix, matrix.data(), sizeof(double) * 9);
        core->KeepPagePackets(local, firstRecord, pageIndex);
    } else {
        // A failed page keeps nothing of what it found.
        for (tagTextResult*& p : local) FreeTextResult(&p);
    }
    if (pageResult) *pageResult = code;
    return code;
}

// ---------------------------------------------------------------- pages and buffers

void BarcodeReaderCore::BlankPage(VLMatrix* image) const {
    if (!image || !m_blankAreas || image->IsEmpty()) return;
    const int W = image->Cols(), H = image->Rows(), channels = image->Channels();
    for (const BlankArea& a : *m_blankAreas) {
        // Areas are percentages of the page, so one list fits any rendering size: left 10 and
        // width 20 on a 1000 pixel wide page span x = 100 to 300.
        VLPoint_<int> p[4] = {VLPoint_<int>(a.left * W / 100, a.top * H / 100),
                              VLPoint_<int>((a.left + a.width) * W / 100, a.top * H / 100),
                              VLPoint_<int>((a.left + a.width) * W / 100, (a.top + a.height) * H / 100),
                              VLPoint_<int>(a.left * W / 100, (a.top + a.height) * H / 100)};
        int shortest = INT32_MAX;
        for (int i = 0; i < 4; ++i) {
            const VLPoint_<int>& s = p[i];
            const VLPoint_<int>& e = p[(i + 1) % 4];
            const int d = static_cast<int>(std::sqrt(double(e.x - s.x) * (e.x - s.x) + double(e.y - s.y) * (e.y - s.y)));
            shortest = std::min(shortest, d);
        }
        VL_Quad quad(p);
        // The margin follows the shorter side, so a long, low barcode does not claim far more of
        // the page: a box of 300 by 80 pixels passes 20.
        quad.Expand(shortest >> 2);
        quad.Refresh();
        for (int i = 0; i < 4; ++i) p[i] = quad.corners[i];
        // Clamped to the page before any pixel is touched. x2 is the last column to fill, y2 the
        // row after the last; a box wholly beside the page gives n < 0 and is skipped.
        const int x0 = std::max(p[0].x, 0), y0 = std::max(p[0].y, 0);
        const int x2 = std::min(p[2].x, W - 1), y2 = std::min(p[2].y, H);
        const int n = x2 - x0;
        if (n < 0) continue;
        const int mid = (y0 + y2) >> 1;
        // Whitens one row of the box and returns false if it was white all across, which tells the
        // loops below that the symbol has ended.
        auto fillRow = [&](int y) {
            unsigned char* row = image->Ptr(y) + static_cast<size_t>(x0) * channels;
            const size_t count = static_cast<size_t>(n + 1) * channels;
            bool white = true;
            for (size_t i = 0; i < count && white; ++i) white = row[i] == 255;
            if (white) return false;
            std::memset(row, 255, count);
            return true;
        };
        // Filling runs from the middle row outwards, down and then up, and each direction stops at
        // the first white row. Print beyond the white space around a symbol thus stays, even where
        // the box covers it.
        for (int y = std::max(mid, 0); y < y2 && y < H; ++y)
            if (!fillRow(y)) break;
        for (int y = std::min(mid - 1, H - 1); y >= y0; --y)
            if (!fillRow(y)) break;
    }
}

// A standard exception ends the image without results; it reports an error rather than the
// load status, which would read as success.
int BarcodeReaderCore::RunPipeline(int64_t startTime, int decodeNumber, zxing::ResultList& results) {
    // m_image is kept from one decode to the next, so mode and template are set anew for each
    // reading.
    m_image->m_frameMode = m_stopControlled;
    m_image->SetRuntimeTemplate(m_template);
    try {
        results = m_image->ReadBarcodes(startTime, decodeNumber);
        m_image->TakeIntermediateResults(m_intermediateResults);
        const int saveError = m_image->TakeIntermediateSaveError();
        // The first save error stays until it is taken or the results are cleared; a later page
        // does not replace it.
        if (saveError != 0 && m_intermediateSaveError == 0) m_intermediateSaveError = saveError;
        return m_image->GetErrorCode();
    } catch (const std::bad_alloc&) {
        // Out of memory gets its own code, so this handler must stand before the one for
        // std::exception, its base class. The list is cleared because a throw after ReadBarcodes
        // would leave results beside an error code.
        results.clear();
        return -10001;
    } catch (const std::exception&) {
        results.clear();
        return -10000;
    }
}

int BarcodeReaderCore::DecodePage(const std::string& sourceText, const void* bitmap, int length,
                                  TextResultList& destination, int decodeNumber) {
    if (!bitmap || length < 1) return -10000;
    // The clock starts before the load, so loading and blanking count against the template's
    // timeout; without a template it is 10000 ms.
    const int64_t start = GetDecodeClockMs();
    m_image->Reset();
    int code = 0;
    m_image->ResetQTXImageFromDIB(static_cast<const unsigned char*>(bitmap), length, &code, 2);
    VLRef<VLMatrix> source = m_image->GetSourceImage();
    if (!source) {
        m_image->ReleaseImages();
        return -10001;
    }
    // Blanking has to come between load and pipeline, or symbols found in the vector reading would
    // be read a second time.
    BlankPage(source.Get());
    // OnPdfPageRendered reads this width after the call to scale page units to pixels.
    m_lastPageWidth = source->Cols();
    // Copied now, since the images are released before BuildTextResults needs the size.
    const int width = source->Cols(), height = source->Rows();
    source.Reset();

    const int timeout = m_template ? m_template->GetTimeout() : 10000;
    zxing::ResultList results;
    if (ElapsedSince(start) > timeout) {
        code = kErrorRecognitionTimeout;
    } else {
        code = RunPipeline(start, decodeNumber, results);
    }
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "read img cost %d", ElapsedSince(start));
    m_image->ReleaseImages();
    if (code == 0 || code == kErrorRecognitionTimeout) {
        for (VLRef<zxing::Result>& r : results) r->documentName = sourceText;
        BuildTextResults(results, destination, width, height);
    }
    return code;
}

int BarcodeReaderCore::DecodeBuffer(const unsigned char* pixels, int width, int height, int stride,
                                    int format, TextResultList& destination, int decodeNumber) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "BarcodeReaderCore::DecodeBuffer");
    const int64_t start = GetDecodeClockMs();
    m_image->Reset();
    int code = 0;
    if (RawBufferBitsPerPixel(format) == 0) {
        code = kErrorUnsupportedPixelFormat;  // no import exists for the layout
    } else {
        m_image->ResetQTXImageFromBuffer(pixels, width, height, stride, format, &code, 2);
    }
    zxing::ResultList results;
    if (code == 0) {
        const int timeout = m_template ? m_template->GetTimeout() : 10000;
        const int32_t pixelsCount = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
        // The elapsed time is tested before the pipeline for large images alone: 6000 by 5000
        // pixels is tested, 5000 by 5000 is not.
        if (pixelsCount > 25000000 && ElapsedSince(start) > timeout) {
            code = kErrorRecognitionTimeout;
        } else {
            code = RunPipeline(start, decodeNumber, results);
        }
    }
    // Runs on failed loads as well, so no image stays behind in the shared m_image.
    m_image->ReleaseImages();
    if (code == 0 || code == kErrorRecognitionTimeout) {
        // All results of one buffer share this identifier as their document name.
        const std::string guid = GenerateResultGuid();
        for (VLRef<zxing::Result>& r : results) r->documentName = guid;
        BuildTextResults(results, destination, width, height);
    }
    logger.LogFuncEnd(1, "BarcodeReaderCore::DecodeBuffer", ElapsedSince(start));
    return code;
}

int BarcodeReaderCore::DecodeIntermediateResults(const tagIntermediateResultArray* records,
                                                 TextResultList& destination, int decodeNumber) {
    const int64_t start = GetDecodeClockMs();
    m_image->Reset();
    int code = 0;
    m_image->ResetQTXImageFromIntermediaResult(records, &code);
    zxing::ResultList results;
    // The size stays 0 by 0 when the records bring no source image or the time ran out before the
    // pipeline.
    int width = 0, height = 0;
    const int timeout = m_template ? m_template->GetTimeout() : 10000;
    if (ElapsedSince(start) > timeout) {
        code = kErrorRecognitionTimeout;
    } else {
        code = RunPipeline(start, decodeNumber, results);
        // The size is read before ReleaseImages lets the image go.
        if (const VLMatrix* source = m_image->GetSourceImage().Get()) {
            width = source->Cols();
            height = source->Rows();
        }
    }
    m_image->ReleaseImages();
    if (code == 0 || code == kErrorRecognitionTimeout) {
        const std::string guid = GenerateResultGuid();
        for (VLRef<zxing::Result>& r : results) r->documentName = guid;
        BuildTextResults(results, destination, width, height);
    }
    return code;
}

// ---------------------------------------------------------------- PDF

int BarcodeReaderCore::ReadWholeFile(const char* path, int flag, int decodeNumber, float resolution) {
    (void)flag;
    FILE* file = std::fopen(path, "rb");
    if (!file) return -10005;
    std::vector<unsigned char> buffer;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        // ReadPdf takes an int length, so larger files are not loaded. An empty, oversized or
        // unseekable file goes on as an empty buffer.
        if (size > 0 && size < INT32_MAX) {
            buffer.resize(static_cast<size_t>(size));
            std::fseek(file, 0, SEEK_SET);
            // Cut to the bytes that were read, so a short read does not pass trailing zeros as
            // content.
            buffer.resize(std::fread(buffer.data(), 1, buffer.size(), file));
        }
    }
    std::fclose(file);
    return ReadPdf(buffer.data(), static_cast<int>(buffer.size()), decodeNumber, resolution);
}

int BarcodeReaderCore::ReadPdf(const unsigned char* bytes, int length, int decodeNumber, float resolution) {
    // Mode 4 skips the vector reading, mode 2 the rendering; other modes, and a missing template,
    // run both, and then the rendering's code is the one returned.
    const int mode = m_template ? m_template->GetPDFReadingMode().Mode : 1;
    int code = 0;
    VLRef<VLArray<int>> pageArray;
    if (mode != 4) {
        DecodePdfByVector(&code, bytes, length, pageArray);
        const int expected = m_template ? m_template->GetExpectedBarcodesCount() : 0;
        // With an expected count of 0, which also holds without a template, a single packet from
        // the vector reading makes rendering needless. A negative count keeps both steps.
        if (expected >= 0 && static_cast<int64_t>(m_packets.size()) > expected) return code;
    }
    if (mode != 2)
        code = DecodePdfByRaster(bytes, length, 1, decodeNumber, resolution, pageArray ? pageArray->Data() : nullptr);
    return code;
}

void BarcodeReaderCore::DecodePdfByVector(int* status, const unsigned char* bytes, int length,
                                          VLRef<VLArray<int>>& pageArray) {
    // A separate image holds one region per page, so m_image stays free for the rendered pages.
    VLRef<QTXImage> image(new QTXImage(m_template));
    image->ExtractPdfLines(pageArray, status, bytes, length, nullptr);
    // The page array holds one entry per page; a vector-only reading reports that count.
    if (pageArray) m_pageCount = pageArray->Length();
    for (size_t i = 0; i < image->GetRegionCount(); ++i) {
        const QtxImgROI& region = image->GetRegion(i);
        zxing::ResultList results;
        region.CollectResults(results);
        if (results.empty()) continue;
        for (VLRef<zxing::Result>& r : results) r->documentName = m_fileName;
        TextResultList local;
        // Regions are 64ths of a page unit: the packets keep page units.
        BuildTextResults(results, local, region.GetRect().width / 64, region.GetRect().height / 64);
        // The region index is the page index. Passing the current record count as the start means
        // that no intermediate record is stamped here.
        KeepPagePackets(local, m_intermediateResults.size(), static_cast<int>(i));
    }
}

int BarcodeReaderCore::DecodePdfByRaster(const unsigned char* bytes, int length, int flag, int decodeNumber,
                                         float resolution, int* pageArray) {
    // The library is looked up before the input is tested, so its absence is reported even for
    // empty input.
    m_pdfLibrary = LoadPdfLibrary(PdfPath::kRaster, m_loader);
    if (!m_pdfLibrary) return -10022;
    if (!bytes || length < 1) return -10000;
    ConvertPdfStreamToImageExFn convert =
        reinterpret_cast<ConvertPdfStreamToImageExFn>(GetLibrarySymbol(m_pdfLibrary, "ConvertPdfStreamToImageEx"));
    if (!convert) return -10022;
    // Lives on the stack, which is enough for callbacks made while convert runs; a pointer to it
    // must not be kept longer.
    PdfRenderContext context{this, decodeNumber};
    const int result = convert(bytes, length, flag, "", &context, pageArray, &OnPdfPageCount, &OnPdfPageRendered,
                               &OnPdfPagesDone, &IsPdfPageWanted, resolution);
    // A timeout keeps its own code, so the caller can tell it from a failed conversion; all other
    // failures become -10021.
    if (result == kErrorRecognitionTimeout) return kErrorRecognitionTimeout;
    return result == 0 ? 0 : -10021;
}

int BarcodeReaderCore::OnPdfPageCount(void* context, int pageCount) {
    // The PDF library passes a PdfRenderContext, the image loader the core itself: the two sets of
    // callbacks cannot be exchanged, as each casts its pointer without a check.
    return OnPageCount(static_cast<PdfRenderContext*>(context)->core, pageCount);
}

bool BarcodeReaderCore::IsPdfPageWanted(void* context, int pageIndex) {
    return IsPageWanted(static_cast<PdfRenderContext*>(context)->core, pageIndex);
}

void BarcodeReaderCore::OnPdfPagesDone(void*) {}

int BarcodeReaderCore::OnPdfPageRendered(int failed, void* ctx, const unsigned char* bitmap, int length, int, int,
                                         int pageIndex, uint32_t pageWidth, uint32_t pageHeight) {
    if (failed != 0) return -10021;
    PdfRenderContext* context = static_cast<PdfRenderContext*>(ctx);
    BarcodeReaderCore* core = context->core;
    std::vector<BlankArea> areas;
    // Collects what this page has already given, in most modes by the vector reading, as areas for
    // BlankPage.
    for (tagTextResult* p : core->m_packets) {
        const tagLocalizationResult* loc = p ? p->localizationResult : nullptr;
        if (!loc || loc->pageNumber != pageIndex) continue;
        BlankArea a;
        // Points 1 and 3 are taken as opposite corners; min and max give a proper box whichever
        // way the symbol is turned.
        a.left = std::min(loc->x1, loc->x3);
        a.top = std::min(loc->y1, loc->y3);
        a.width = std::max(loc->x1, loc->x3) - a.left;
        a.height = std::max(loc->y1, loc->y3) - a.top;
        // Type 1 coordinates are page units and become percentages: x = 153 on a page 612 wide
        // gives 25. Others are used as percentages as they stand.
        if (loc->resultCoordinateType == 1 && pageWidth > 0 && pageHeight > 0) {
            a.left = static_cast<int32_t>(a.left * 100.0 / pageWidth);
            a.top = static_cast<int32_t>(a.top * 100.0 / pageHeight);
            a.width = static_cast<int32_t>(a.width * 100.0 / pageWidth);
            a.height = static_cast<int32_t>(a.height * 100.0 / pageHeight);
        }
        areas.push_back(a);
    }
    core->m_blankAreas = &areas;
    // A page that fails to load leaves no width behind for the rescaling below.
    core->m_lastPageWidth = -1;
    TextResultList local;
    const size_t firstRecord = core->m_intermediateResults.size();
    const int code = core->DecodePage(core->m_fileName, bitmap, length, local, context->decodeNumber);
    // The pointer refers to the local list above and must be dropped before this function returns.
    core->m_blankAreas = nullptr;
    if (core->m_lastPageWidth > 0 && pageWidth > 0) {
        // Brings earlier packets of the page from page units to pixels of the rendering, with the
        // width ratio for both axes: a page 612 wide drawn at 1224 pixels doubles each coordinate.
        // This must come after the areas were computed in page units and before the new packets
        // join the list, since those are in pixels already and would be scaled again.
        const float f = static_cast<float>(core->m_lastPageWidth) / static_cast<float>(pageWidth);
        for (tagTextResult* p : core->m_packets) {
            tagLocalizationResult* loc = p ? p->localizationResult : nullptr;
            if (!loc || loc->pageNumber != pageIndex || loc->resultCoordinateType != 1) continue;
            auto scaled = [f](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) * f); };
            loc->x1 = scaled(loc->x1); loc->y1 = scaled(loc->y1); loc->x2 = scaled(loc->x2); loc->y2 = scaled(loc->y2);
            loc->x3 = scaled(loc->x3); loc->y3 = scaled(loc->y3); loc->x4 = scaled(loc->x4); loc->y4 = scaled(loc->y4);
        }
    }
    if (code == 0 || code == kErrorRecognitionTimeout) {
        core->KeepPagePackets(local, firstRecord, pageIndex);
    } else {
        for (tagTextResult*& p : local) FreeTextResult(&p);
    }
    return code;
}

}  // namespace qtx
}  // namespace velorin
