// Results of width lists placed on the bar segments they were measured along.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode/LineDecodeHooks.h"
#include "params/ImageParameters.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;

VLRef<zxing::Result> NewResult() {
    return VLRef<zxing::Result>(new zxing::Result("x", zxing::ByteArrayRef(), zxing::ByteArrayRef(),
                                                  zxing::ResultPointList(), 2, 1));
}

VL_ContourLine Line(const P& s, const P& e) {
    VL_ContourLine l;
    l.SetEndPoints(s, e);
    return l;
}

std::vector<VL_ContourLine> Lines(const std::vector<std::pair<P, P>>& ends) {
    std::vector<VL_ContourLine> out;
    for (const auto& e : ends) out.push_back(Line(e.first, e.second));
    return out;
}

// The bar edges of a symbol drawn pixelsPerModule wide from x0, between y 10 and 90, in the
// order a page's filled rectangles give them: a bar's left edge runs down, its right edge up.
// widths receives the pixel widths between consecutive edges.
std::vector<VL_ContourLine> BarEdges(const std::vector<int>& modules, int x0, int pixelsPerModule,
                                     std::vector<int>& widths) {
    std::vector<VL_ContourLine> edges;
    int x = x0;
    widths.clear();
    for (size_t i = 0; i <= modules.size(); ++i) {
        edges.push_back(i % 2 == 0 ? Line(P(x, 10), P(x, 90)) : Line(P(x, 90), P(x, 10)));
        if (i == modules.size()) break;
        widths.push_back(modules[i] * pixelsPerModule);
        x += modules[i] * pixelsPerModule;
    }
    return edges;
}

std::vector<int> Identity(size_t n) {
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int>(i);
    return v;
}

std::vector<P> Corners(const zxing::Result& r) {
    std::vector<P> out;
    for (const auto& p : r.GetResultPoints()) out.emplace_back(static_cast<int>(p->GetX()), static_cast<int>(p->GetY()));
    return out;
}

}  // namespace

TEST(LineDecodeHooks, CornerPointsAreMadeOnceAndMovedAfterwards) {
    VLRef<zxing::Result> r = NewResult();
    const P a[4] = {P(1, 2), P(3, 4), P(5, 6), P(7, 8)};
    SetResultCornerPoints(*r, a);
    EXPECT_EQ((std::vector<P>{P(1, 2), P(3, 4), P(5, 6), P(7, 8)}), Corners(*r));
    const P b[4] = {P(-1, 0), P(10, 0), P(10, 5), P(-1, 5)};
    SetResultCornerPoints(*r, b);
    EXPECT_EQ((std::vector<P>{P(-1, 0), P(10, 0), P(10, 5), P(-1, 5)}), Corners(*r));
}

TEST(LineDecodeHooks, CornersFollowTheBarSegmentsAndTheReadingDirection) {
    // Two vertical bar edges 50 apart, the centre line across them (perpendicular to the bars).
    const std::vector<VL_ContourLine> down = Lines({{P(10, 0), P(10, 40)}, {P(60, 40), P(60, 0)}});
    const std::vector<int> indices{0, 1};
    struct Case {
        const char* what;
        std::vector<VL_ContourLine> segments;
        bool reversed;
        std::vector<P> corners;
    };
    const std::vector<VL_ContourLine> same = Lines({{P(10, 0), P(10, 40)}, {P(60, 0), P(60, 40)}});
    const Case cases[] = {
        {"bars across the centre line", down, false, {P(10, 0), P(60, 0), P(60, 40), P(10, 40)}},
        {"reversed result", down, true, {P(60, 40), P(10, 40), P(10, 0), P(60, 0)}},
        {"segments pointing the same way: B reversed first", same, false, {P(10, 0), P(60, 0), P(60, 40), P(10, 40)}},
    };
    for (const Case& c : cases) {
        VLRef<zxing::Result> r = NewResult();
        ASSERT_TRUE(PlaceResultOnBarSegments(*r, 0, 0, c.reversed, c.segments, indices, 2)) << c.what;
        EXPECT_EQ(c.corners, Corners(*r)) << c.what;
        EXPECT_EQ(50, r->GetBarcodeWidth()) << c.what;
        EXPECT_EQ(40, r->GetBarcodeHeight()) << c.what;
    }
    VLRef<zxing::Result> r = NewResult();
    EXPECT_FALSE(PlaceResultOnBarSegments(*r, 0, 0, false, down, std::vector<int>{}, 2)) << "no segment";
    EXPECT_FALSE(PlaceResultOnBarSegments(*r, 0, 0, false, down, std::vector<int>{0, 7}, 2)) << "no such segment";
    EXPECT_TRUE(r->GetResultPoints().empty());
}

TEST(LineDecodeHooks, WidthsBetweenBarEdgesDecodeAndLandOnTheOuterEdges) {
    // Symbols of the zint-made fixtures without their quiet zones, 3 pixels a module.
    const struct {
        const char* table;
        int32_t format;
    } tables[] = {{"code128", 0x2}, {"code39", 0x401}, {"ean13", 0x20}, {"ean8", 0x40},
                  {"upce", 0x100},  {"itf", 0x10},    {"codabar", 0x8}};
    CImageParameters params;
    for (const auto& t : tables) {
        for (const onedtest::LineFixture& f : onedtest::LoadFixtures(t.table)) {
            const std::vector<int> modules(f.modules.begin() + 1, f.modules.end() - 1);
            std::vector<int> widths;
            const std::vector<VL_ContourLine> edges = BarEdges(modules, 40, 3, widths);
            VLRef<zxing::Result> r = DecodeLinesCodeWidths(&params, widths, edges, Identity(edges.size()));
            ASSERT_TRUE(r) << t.table << " " << f.label;
            EXPECT_EQ(f.expected, r->GetText()) << t.table << " " << f.label;
            EXPECT_NE(0, t.format & r->GetBarcodeFormat()) << t.table << " " << f.label;
            const int right = edges.back().start.x;
            EXPECT_EQ((std::vector<P>{P(40, 10), P(right, 10), P(right, 90), P(40, 90)}), Corners(*r))
                << t.table << " " << f.label;
            EXPECT_EQ(right - 40, r->GetBarcodeWidth());
            EXPECT_EQ(80, r->GetBarcodeHeight());
            EXPECT_EQ(0, r->GetAngle());
            // Clean bars clear the default MinResultConfidence of 30 (a two-width line without
            // measured widths once scored 13 for Code 39).
            EXPECT_GE(r->GetConfidence(), 30) << t.table << " " << f.label;
        }
    }
}

TEST(LineDecodeHooks, ZeroWidthsAreDroppedAndReversedListsReadBackwards) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("code128")[0];
    const std::vector<int> modules(f.modules.begin() + 1, f.modules.end() - 1);
    std::vector<int> widths;
    const std::vector<VL_ContourLine> edges = BarEdges(modules, 40, 4, widths);
    CImageParameters params;

    // Two lines on one spot measure a width of 0; the caller sees the list without it.
    std::vector<int> withZero = widths;
    withZero.insert(withZero.begin() + 3, 0);
    VLRef<zxing::Result> r = DecodeLinesCodeWidths(&params, withZero, edges, Identity(edges.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    EXPECT_EQ(widths, withZero);

    // Edges listed right to left: the result reads reversed and its corners start on the right.
    std::vector<int> backwards(widths.rbegin(), widths.rend());
    const std::vector<VL_ContourLine> rightToLeft(edges.rbegin(), edges.rend());
    r = DecodeLinesCodeWidths(&params, backwards, rightToLeft, Identity(edges.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    EXPECT_TRUE(r->IsReversed());
    const int right = edges.back().start.x;
    EXPECT_EQ(right - 40, r->GetBarcodeWidth());
    EXPECT_EQ((std::vector<P>{P(40, 10), P(right, 10), P(right, 90), P(40, 90)}), Corners(*r));

    // Fewer than 17 widths, or only zeros, decode nothing.
    std::vector<int> zeros(30, 0);
    EXPECT_FALSE(DecodeLinesCodeWidths(&params, zeros, edges, Identity(edges.size())));
    EXPECT_TRUE(zeros.empty());
    std::vector<int> shortList(widths.begin(), widths.begin() + 16);
    EXPECT_FALSE(DecodeLinesCodeWidths(&params, shortList, edges, Identity(edges.size())));
}

TEST(LineDecodeHooks, FastScanWidthListsNameTheirFormat) {
    // Lists cut to the bars, as the fast scan measures them; the two-width symbologies compare
    // their elements with narrow and wide estimates in the row's own unit.
    const struct {
        const char* fixture;
        int32_t format;
    } cases[] = {{"code128", 0x2}, {"code39", 0x1}, {"codabar", 0x8}, {"itf", 0x10}};
    for (const auto& c : cases) {
        const onedtest::LineFixture f = onedtest::LoadFixtures(c.fixture)[0];
        for (int px : {1, 3}) {
            std::vector<int> widths(f.modules.begin() + 1, f.modules.end() - 1);
            for (int& w : widths) w *= px;
            CImageParameters params;
            FastScanDecodeContext context;
            context.settings = &params;
            const auto formats = DecodeFastScanMultiFormat(context, {widths, widths}, 0x33FFFF);
            ASSERT_FALSE(formats.first.empty()) << c.fixture << " " << px;
            EXPECT_EQ(c.format, formats.first.front()) << c.fixture << " " << px;
        }
    }
}
