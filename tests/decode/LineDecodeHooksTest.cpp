// Results of width lists placed on the bar segments they were measured along.
#include <gtest/gtest.h>

#include "decode/LineDecodeHooks.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;

VLRef<zxing::Result> NewResult() {
    return VLRef<zxing::Result>(new zxing::Result("x", zxing::ByteArrayRef(), zxing::ByteArrayRef(),
                                                  zxing::ResultPointList(), 2, 1));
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
    const std::vector<VL_LineSegmentEnhanced> down{VL_LineSegmentEnhanced(P(10, 0), P(10, 40)),
                                                   VL_LineSegmentEnhanced(P(60, 40), P(60, 0))};
    const std::vector<int> indices{0, 1};
    struct Case {
        const char* what;
        std::vector<VL_LineSegmentEnhanced> segments;
        bool reversed;
        std::vector<P> corners;
    };
    const std::vector<VL_LineSegmentEnhanced> same{VL_LineSegmentEnhanced(P(10, 0), P(10, 40)),
                                                   VL_LineSegmentEnhanced(P(60, 0), P(60, 40))};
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
