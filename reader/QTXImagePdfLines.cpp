// The PDF vector path of the image: a page's line segments become a region whose 1D codes are
// read from the lines alone, without rendering the page.
#include <algorithm>
#include <climits>
#include <new>

#include "core/Platform.h"
#include "reader/PdfLibrary.h"
#include "reader/QTXImage.h"

namespace velorin {
namespace qtx {

namespace {

// A PDF is outside input. Pages beyond the format's own size limit (14400 units a side) and pages
// of more segments than a barcode page could need are not read from their lines; they keep their
// page number with an empty region (the raster path may still read them).
constexpr int kMaxPageUnits = 14400;
constexpr int kMaxPageSegments = 1 << 18;
constexpr int kMaxPages = 1 << 20;
constexpr int kUnitsPerPageUnit = 64;

// Formats outside the ones a page's lines can settle alone (a page flag of 1 spares its rendering).
constexpr uint32_t kFormatsNeedingRaster = 0xFE0FF800u;

// trunc(v x 64 + 0.5), the product in float and the sum in double; false when the result is
// negative or above limit (NaN included).
bool ToRegionUnits(float v, int limit, int& out) {
    const double d = static_cast<double>(v * static_cast<float>(kUnitsPerPageUnit)) + 0.5;
    if (!(d > -1.0 && d < static_cast<double>(limit) + 1.0)) return false;
    out = static_cast<int>(d);
    return true;
}

// Moves the page to the origin and tells whether its lines are read: a sane page, a bounded
// number of segments, and a page the template's Pages list wants.
bool PreparePdfPage(CImageParameters* params, int pageIndex, int* pageRect, int pointCount, float* xs, float* ys) {
    if (!pageRect || !params || pointCount < 0 || (pointCount > 0 && (!xs || !ys))) return false;
    if (pageRect[1] != 0) {
        const float top = static_cast<float>(pageRect[1]);
        pageRect[1] = 0;
        for (int i = 0; i < pointCount; ++i) ys[i] -= top;
    }
    if (pageRect[0] != 0) {
        const float left = static_cast<float>(pageRect[0]);
        pageRect[0] = 0;
        for (int i = 0; i < pointCount; ++i) xs[i] -= left;
    }
    if (pageRect[2] < 1 || pageRect[3] < 1 || pageRect[2] > kMaxPageUnits || pageRect[3] > kMaxPageUnits ||
        pointCount / 2 > kMaxPageSegments)
        return false;
    const std::vector<int32_t> wanted = params->GetPages();
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), pageIndex) != wanted.end();
}

}  // namespace

void QTXImage::ExtractPdfLines(VLRef<VLArray<int>>& pageArray, int* status, const unsigned char* bytes, int length,
                               const char* password) {
    VLModuleLoaderBase loader;
    void* library = LoadPdfLibrary(PdfPath::kVector, loader);
    if (!library) {
        if (status) *status = -10022;
        return;
    }
    GetPdfPageCountFromPDFStreamFn countPages =
        reinterpret_cast<GetPdfPageCountFromPDFStreamFn>(GetLibrarySymbol(library, "GetPdfPageCountFromPDFStream"));
    ExtractLinesFromPDFFn extract =
        reinterpret_cast<ExtractLinesFromPDFFn>(GetLibrarySymbol(library, "ExtractLinesFromPDF"));
    if (!countPages || !extract) {
        if (status) *status = -10022;
        return;
    }
    if (!bytes || length < 1) return;
    int pages = 0;
    if (countPages(bytes, length, password, &pages) != 0 || pages < 0 || pages > kMaxPages) return;
    pageArray = VLRef<VLArray<int>>(new VLArray<int>(pages));
    const int answer = extract(this, pageArray->Data(), bytes, length, password, &QTXImage::DecodeFromPdfLines);
    if (status) *status = answer;
}

void QTXImage::DecodeFromPdfLines(void* context, int* pageRect, int* pageFlag, int pointCount, float* xs, float* ys,
                                  int lineFlag) {
    QTXImage* image = static_cast<QTXImage*>(context);
    if (!image) return;
    // Nothing may cross the library's frames; a page that fails still takes its page number with
    // an empty region, so that later pages keep theirs.
    try {
        CImageParameters* params = image->m_template.Get();
        const bool read =
            PreparePdfPage(params, static_cast<int>(image->m_regions.size()), pageRect, pointCount, xs, ys);
        const int width = read ? pageRect[2] * kUnitsPerPageUnit : 0;
        const int height = read ? pageRect[3] * kUnitsPerPageUnit : 0;
        QtxImgROI region("", VLRect{0, 0, width, height}, image->m_template);
        if (read) {
            try {
                DecodePdfPageLines(*image, region, pointCount, xs, ys);
            } catch (...) {
                region.m_codeAreaUnits.clear();
            }
            if (pageFlag) {
                const bool linesSuffice =
                    lineFlag != 0 &&
                    (static_cast<uint32_t>(params->GetBarcodeFormatIds()) & kFormatsNeedingRaster) == 0 &&
                    params->GetBarcodeFormatIds_2() <= 0;
                *pageFlag = linesSuffice ? 1 : 0;
            }
        }
        // The lines are not needed once the page is decoded; a long document keeps its results only.
        region.m_contourLines.Reset();
        region.m_lineIndex.Reset();
        image->m_regions.push_back(region);
    } catch (...) {
    }
}

void QTXImage::DecodePdfPageLines(QTXImage& image, QtxImgROI& region, int pointCount, const float* xs,
                                  const float* ys) {
    CImageParameters* params = image.m_template.Get();
    const int width = region.GetRect().width, height = region.GetRect().height;
    region.m_width = width;
    region.m_height = height;
    region.m_timeOutVal = params->GetTimeout();
    region.m_algorithmBeginTime = GetDecodeClockMs();
    region.m_formatIds = static_cast<int32_t>(params->GetBarcodeFormatIds());
    region.m_formatIds2 = params->GetBarcodeFormatIds_2();
    region.m_contourLines = new VLVector<VL_ContourLine>();
    std::vector<VL_ContourLine>& lines = region.m_contourLines->Values();
    lines.resize(static_cast<size_t>(pointCount / 2));
    for (size_t i = 0; i < lines.size(); ++i) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // A segment leaving the page becomes the empty segment at the origin.
        const bool inside = ToRegionUnits(xs[2 * i], width, x0) && ToRegionUnits(ys[2 * i], height, y0) &&
                            ToRegionUnits(xs[2 * i + 1], width, x1) && ToRegionUnits(ys[2 * i + 1], height, y1);
        if (!inside) x0 = y0 = x1 = y1 = 0;
        lines[i].SetEndPoints(x0, y0, x1, y1);
    }
    region.DecodePdfLineAreas();
    zxing::ResultList results;
    region.CollectResults(results);
    // Back to page units; the region shares these results, so its own carry page units too.
    for (VLRef<zxing::Result>& r : results) {
        for (VLRef<zxing::ResultPoint>& p : r->GetResultPoints()) {
            if (!p) continue;
            p->SetX(p->GetX() * 0.015625f);
            p->SetY(p->GetY() * 0.015625f);
        }
        r->SetBarcodeWidth(r->GetBarcodeWidth() / kUnitsPerPageUnit);
        r->SetBarcodeHeight(r->GetBarcodeHeight() / kUnitsPerPageUnit);
        image.m_results.push_back(r);
    }
}

}  // namespace qtx
}  // namespace velorin
