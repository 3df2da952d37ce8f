// libBrisel: the PDF library the engine loads at run time. Pages are counted and rendered
// through poppler's C++ interface; the line segments of a page's vector graphics come from
// poppler's output-device interface. No exception leaves the library.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <goo/GooString.h>

#define BRISEL_API extern "C" __attribute__((visibility("default")))

namespace {

typedef int (*PageCountFn)(void* context, int pageCount);
typedef int (*PageImageFn)(int failed, void* context, const unsigned char* bitmap, int length, int width, int height,
                           int pageIndex, uint32_t pageWidth, uint32_t pageHeight);
typedef void (*PagesDoneFn)(void* context);
typedef bool (*PageFilterFn)(void* context, int pageIndex);
// rect: left, top, width, height of the page in points; the callee may move it to the origin.
typedef void (*PageLinesFn)(void* context, int* rect, int* pageFlag, int pointCount, float* xs, float* ys,
                            int lineFlag);

constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kBadArgument = -2;
constexpr int kTimeout = -10026;
// Rendered pages are capped so that one page of a hostile document cannot take the memory.
constexpr double kMaxPagePixels = 1.2e8;
// So are the segments collected from one page: the rest of a page beyond them is dropped.
constexpr size_t kMaxPageSegments = size_t(1) << 20;

std::unique_ptr<poppler::document> OpenDocument(const unsigned char* bytes, int length, const char* password) {
    if (!bytes || length < 1) return nullptr;
    const std::string pw = password ? password : "";
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(bytes), length, pw, pw));
    if (!doc || doc->is_locked()) return nullptr;
    return doc;
}

// A packed bottom-up 24-bit device-independent bitmap: 40-byte header, then rows padded to 4 bytes.
bool BuildBitmap(const poppler::image& image, std::vector<unsigned char>& out) {
    const int w = image.width(), h = image.height();
    if (w < 1 || h < 1 || image.format() != poppler::image::format_argb32) return false;
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t size = 40 + stride * static_cast<size_t>(h);
    if (size > static_cast<size_t>(INT32_MAX)) return false;
    out.assign(size, 0);
    unsigned char* header = out.data();
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(w));
    put32(8, static_cast<uint32_t>(h));  // positive: bottom-up rows
    header[12] = 1;                      // planes
    header[14] = 24;                     // bits per pixel
    put32(20, static_cast<uint32_t>(stride * h));
    const char* pixels = image.const_data();
    const int rowBytes = image.bytes_per_row();
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = reinterpret_cast<const unsigned char*>(pixels) + static_cast<size_t>(y) * rowBytes;
        unsigned char* dst = out.data() + 40 + stride * static_cast<size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // argb32 is stored as 32-bit words: blue, green, red, alpha in memory order.
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    return true;
}

// Collects every straight piece of the paths a page strokes or fills, in points from the
// page's top-left corner; curves contribute their chords.
class LineCollector : public OutputDev {
public:
    std::vector<float> xs, ys;
    bool sawImage = false;

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    bool interpretType3Chars() override { return false; }
    void startPage(int, GfxState*, XRef*) override {
        xs.clear();
        ys.clear();
        sawImage = false;
    }
    void stroke(GfxState* state) override { AddPath(state); }
    void fill(GfxState* state) override { AddPath(state); }
    void eoFill(GfxState* state) override { AddPath(state); }
    void drawImageMask(GfxState*, Object*, Stream*, int, int, bool, bool, bool) override { sawImage = true; }
    void drawImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool, const int*, bool) override {
        sawImage = true;
    }

private:
    void AddPath(GfxState* state) {
        const GfxPath* path = state->getPath();
        if (!path) return;
        for (int s = 0; s < path->getNumSubpaths(); ++s) {
            const GfxSubpath* sub = path->getSubpath(s);
            const int n = sub->getNumPoints();
            double px = 0, py = 0;
            bool have = false;
            for (int i = 0; i < n; ++i) {
                double tx, ty;
                state->transform(sub->getX(i), sub->getY(i), &tx, &ty);
                if (sub->getCurve(i)) continue;  // control point of a curve
                if (have) Add(px, py, tx, ty);
                px = tx;
                py = ty;
                have = true;
            }
            if (sub->isClosed() && n > 1 && have) {
                double fx, fy;
                state->transform(sub->getX(0), sub->getY(0), &fx, &fy);
                if (fx != px || fy != py) Add(px, py, fx, fy);
            }
        }
    }
    void Add(double x0, double y0, double x1, double y1) {
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
        if (xs.size() >= 2 * kMaxPageSegments) return;
        xs.push_back(static_cast<float>(x0));
        ys.push_back(static_cast<float>(y0));
        xs.push_back(static_cast<float>(x1));
        ys.push_back(static_cast<float>(y1));
    }
};

}  // namespace

BRISEL_API int GetPdfPageCountFromPDFStream(const unsigned char* bytes, int length, const char* password,
                                            int* pageCount) {
    if (!pageCount) return kBadArgument;
    *pageCount = 0;
    try {
        std::unique_ptr<poppler::document> doc = OpenDocument(bytes, length, password);
        if (!doc) return kFailed;
        *pageCount = doc->pages();
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

// Hands each page's segments to the callback in page order. pageArray, when given, holds one
// entry per page (as many as the page count says) and receives the callback's page flag.
BRISEL_API int ExtractLinesFromPDF(void* context, int* pageArray, const unsigned char* bytes, int length,
                                   const char* password, PageLinesFn callback) {
    if (!bytes || length < 1 || !callback) return kBadArgument;
    try {
        // poppler's global state lives while one of its documents does: this one holds it for the
        // whole extraction (another thread closing its last document would otherwise drop it), and
        // its page count, the one the page count call gave, bounds the writes to pageArray.
        std::unique_ptr<poppler::document> holder = OpenDocument(bytes, length, password);
        if (!holder) return kFailed;
        // PDFDoc reads from the caller's bytes in place; they outlive the document.
        Object dict;
        auto* stream = new MemStream(reinterpret_cast<const char*>(bytes), 0, length, std::move(dict));
        std::optional<GooString> pw;
        if (password && *password) pw = GooString(password);
        PDFDoc doc(stream, pw, pw);
        if (!doc.isOk()) return kFailed;
        LineCollector collector;
        const int pages = std::min(doc.getNumPages(), holder->pages());
        for (int i = 0; i < pages; ++i) {
            doc.displayPage(&collector, i + 1, 72, 72, 0, true, false, false);
            const double w = doc.getPageMediaWidth(i + 1), h = doc.getPageMediaHeight(i + 1);
            const int rotate = doc.getPageRotate(i + 1);
            const bool turned = rotate == 90 || rotate == 270;
            int rect[4] = {0, 0, static_cast<int>(std::lround(turned ? h : w)),
                           static_cast<int>(std::lround(turned ? w : h))};
            int flag = 0;
            const int count = static_cast<int>(collector.xs.size());
            callback(context, rect, &flag, count, collector.xs.data(), collector.ys.data(),
                     collector.sawImage ? 0 : 1);
            if (pageArray) pageArray[i] = flag;
        }
        return kOk;
    } catch (...) {
        return kFailed;
    }
}

// Renders every wanted page at dpi and hands it to pageImage. A page flagged 1 in pageArray
// (its codes came from its vector lines alone) is not rendered.
BRISEL_API int ConvertPdfStreamToImageEx(const unsigned char* bytes, int length, int /*flag*/, const char* password,
                                         void* context, int* pageArray, PageCountFn pageCount, PageImageFn pageImage,
                                         PagesDoneFn pagesDone, PageFilterFn pageFilter, float dpi) {
    if (!bytes || length < 1 || !pageImage) return kBadArgument;
    try {
        std::unique_ptr<poppler::document> doc = OpenDocument(bytes, length, password);
        if (!doc) return kFailed;
        const int pages = doc->pages();
        if (pageCount) pageCount(context, pages);
        if (!(dpi > 0) || dpi > 2400) dpi = 300;
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        int result = kOk;
        std::vector<unsigned char> bitmap;
        for (int i = 0; i < pages; ++i) {
            if (pageFilter && !pageFilter(context, i)) continue;
            if (pageArray && pageArray[i] == 1) continue;
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (!page) {
                pageImage(1, context, nullptr, 0, 0, 0, i, 0, 0);
                continue;
            }
            const poppler::rectf box = page->page_rect(poppler::media_box);
            const bool turned = page->orientation() == poppler::page::landscape ||
                                page->orientation() == poppler::page::seascape;
            const double pw = turned ? box.height() : box.width(), ph = turned ? box.width() : box.height();
            const uint32_t unitsW = static_cast<uint32_t>(std::max(0.0, std::round(pw)));
            const uint32_t unitsH = static_cast<uint32_t>(std::max(0.0, std::round(ph)));
            double scale = dpi;
            const double pixels = (pw * scale / 72.0) * (ph * scale / 72.0);
            if (pixels > kMaxPagePixels) scale *= std::sqrt(kMaxPagePixels / pixels);
            poppler::image image = renderer.render_page(page.get(), scale, scale);
            if (!image.is_valid() || !BuildBitmap(image, bitmap)) {
                pageImage(1, context, nullptr, 0, 0, 0, i, unitsW, unitsH);
                continue;
            }
            const int code = pageImage(0, context, bitmap.data(), static_cast<int>(bitmap.size()), image.width(),
                                       image.height(), i, unitsW, unitsH);
            if (code == kTimeout) {
                result = kTimeout;
                break;
            }
        }
        if (pagesDone) pagesDone(context);
        return result;
    } catch (...) {
        return kFailed;
    }
}
