// One page of the PDF vector path as the PDF library hands it over: lines in page units become a
// region in 64ths of a unit, the 1D codes among them decode, and the page flag tells the raster
// path whether the page still needs rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modules/QTXModuleLoader.h"
#include "reader/QTXImage.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A page's points: the two vertical edges of every bar of a zint-made Code 128, 1.5 units a
// module from (x0, y0), 40 units high, as filled rectangles give them (left edge down, right up).
struct PageLines {
    std::vector<float> xs, ys;
    void Add(float x0, float y0, float x1, float y1) {
        xs.push_back(x0);
        ys.push_back(y0);
        xs.push_back(x1);
        ys.push_back(y1);
    }
};

PageLines Code128Bars(float x0, float y0, std::string& text) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("code128")[0];
    text = f.expected;
    PageLines page;
    float x = x0;
    for (size_t i = 1; i + 1 < f.modules.size(); ++i) {
        const float w = 1.5f * static_cast<float>(f.modules[i]);
        if (i % 2 == 1) {
            page.Add(x, y0, x, y0 + 40);
            page.Add(x + w, y0 + 40, x + w, y0);
        }
        x += w;
    }
    return page;
}

VLRef<CImageParameters> Template(uint32_t formats, uint32_t formats2) {
    QTXModuleLoader::GetInstance().BindModuleFunctions();  // as every reader does
    VLRef<CImageParameters> t(new CImageParameters());
    t->SetBarcodeFormatIds(formats);
    t->SetBarcodeFormatIds_2(formats2);
    return t;
}

}  // namespace

TEST(PdfVectorPath, APageOfBarLinesDecodesInPageUnitsAndSetsItsFlag) {
    std::string text;
    const PageLines bars = Code128Bars(50, 80, text);
    const struct {
        const char* what;
        uint32_t formats, formats2;
        int lineFlag;
        int pageFlag;
    } cases[] = {
        {"Code 128 alone, lines only", 0x2, 0, 1, 1},
        {"QR requested too", 0x2 | 0x4000000, 0, 1, 0},
        {"a second-group format requested", 0x2, 0x1, 1, 0},
        {"the page also holds images", 0x2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTXImage image(Template(c.formats, c.formats2));
        PageLines page = bars;
        // The page sits at (10, 20): every point moves by (-10, -20) first.
        for (float& x : page.xs) x += 10;
        for (float& y : page.ys) y += 20;
        int rect[4] = {10, 20, 300, 200};
        int flag = -1;
        QTXImage::DecodeFromPdfLines(&image, rect, &flag, static_cast<int>(page.xs.size()), page.xs.data(),
                                     page.ys.data(), c.lineFlag);
        EXPECT_EQ(rect[0], 0);
        EXPECT_EQ(rect[1], 0);
        EXPECT_EQ(flag, c.pageFlag);
        ASSERT_EQ(image.GetRegionCount(), 1u);
        const QtxImgROI& region = image.GetRegion(0);
        EXPECT_EQ(region.GetRect().width, 300 * 64);
        EXPECT_EQ(region.GetRect().height, 200 * 64);
        zxing::ResultList results;
        region.CollectResults(results);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->GetText(), text);
        const zxing::ResultPointList& p = results[0]->GetResultPoints();
        ASSERT_EQ(p.size(), 4u);
        EXPECT_FLOAT_EQ(p[0]->GetX(), 50.0f);
        EXPECT_FLOAT_EQ(p[0]->GetY(), 80.0f);
        EXPECT_FLOAT_EQ(p[2]->GetY(), 120.0f);
        EXPECT_EQ(results[0]->GetBarcodeHeight(), 40);
        EXPECT_EQ(results[0]->GetConfidence(), 100);  // the width-list decode scores it above 100
    }
}

TEST(PdfVectorPath, HostilePagesKeepTheirNumberAndDecodeNothing) {
    std::string text;
    PageLines bars = Code128Bars(50, 80, text);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PageLines wild = bars;
    for (size_t i = 0; i < wild.xs.size(); i += 3) wild.xs[i] = (i % 2) ? nan : 1e30f;
    const struct {
        const char* what;
        int rect[4];
        PageLines* lines;
        int count;
    } cases[] = {
        {"no points", {0, 0, 300, 200}, nullptr, 0},
        {"a negative point count", {0, 0, 300, 200}, nullptr, -8},
        {"points missing", {0, 0, 300, 200}, nullptr, 40},
        {"a page of no size", {0, 0, 0, 200}, &bars, 0},
        {"a page beyond 14400 units", {0, 0, 300, 1 << 30}, &bars, 0},
        {"a page far from the origin", {INT32_MIN, INT32_MAX, 300, 200}, &bars, 0},
        {"NaN and huge coordinates", {0, 0, 300, 200}, &wild, 0},
        {"more points than a page may hold", {0, 0, 300, 200}, &bars, (1 << 19) + 2},
    };
    QTXImage image(Template(0x2, 0));
    size_t pages = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int rect[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        int flag = -1;
        PageLines lines = c.lines ? *c.lines : PageLines();  // the call may move the points
        const int count = c.lines && c.count == 0 ? static_cast<int>(lines.xs.size()) : c.count;
        // The huge count is never read: the page is refused before any point is touched.
        QTXImage::DecodeFromPdfLines(&image, rect, &flag, count, c.lines ? lines.xs.data() : nullptr,
                                     c.lines ? lines.ys.data() : nullptr, 1);
        ASSERT_EQ(image.GetRegionCount(), ++pages);
        zxing::ResultList results;
        image.GetRegion(pages - 1).CollectResults(results);
        EXPECT_TRUE(results.empty());
    }
    // The next page still decodes, under its own number.
    int rect[4] = {0, 0, 300, 200};
    int flag = -1;
    QTXImage::DecodeFromPdfLines(&image, rect, &flag, static_cast<int>(bars.xs.size()), bars.xs.data(),
                                 bars.ys.data(), 1);
    ASSERT_EQ(image.GetRegionCount(), pages + 1);
    zxing::ResultList results;
    image.GetRegion(pages).CollectResults(results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->GetText(), text);
}
