#include "geometry/LineIntersection.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

using P = VLPoint_<int>;

VL_LineSegment Seg(int x0, int y0, int x1, int y1) { return VL_LineSegment(P(x0, y0), P(x1, y1)); }

}  // namespace

TEST(LineIntersectionTest, ParallelOrDegenerateLinesLeaveThePoint) {
    P p(7, 7);
    EXPECT_FALSE(CalcLineIntersection(Seg(0, 0, 10, 0), Seg(0, 5, 10, 5), p));
    EXPECT_FALSE(CalcLineIntersection(Seg(0, 0, 10, 0), Seg(20, 0, 30, 0), p));  // one line
    EXPECT_FALSE(CalcLineIntersection(Seg(3, 3, 3, 3), Seg(0, 0, 10, 10), p));   // zero length
    EXPECT_EQ(P(7, 7), p);
}

TEST(LineIntersectionTest, BoundsTestKeepsTheWrittenPoint) {
    const struct {
        int width, height;
        float tolerance;
        bool expected;
    } cases[] = {
        {10, 10, 0.0f, true}, {4, 10, 0.0f, false}, {4, 10, 0.25f, true}, {-1, 1, 0.0f, true}, {1, -1, 0.0f, true},
    };
    for (const auto& c : cases) {
        P p(0, 0);
        EXPECT_EQ(c.expected, CalcLineIntersection(Seg(0, 0, 10, 0), Seg(5, -5, 5, 5), p, c.width, c.height,
                                                   c.tolerance))
            << c.width << " " << c.tolerance;
        EXPECT_EQ(P(5, 0), p);
    }
}

TEST(LineIntersectionTest, RoundsHalfAwayFromZero) {
    P p;
    // x = 2.5 and x = -2.5 on the x axis.
    ASSERT_TRUE(CalcLineIntersection(Seg(0, 0, 10, 0), Seg(2, -1, 3, 1), p));
    EXPECT_EQ(P(3, 0), p);
    ASSERT_TRUE(CalcLineIntersection(Seg(0, 0, 10, 0), Seg(-3, -1, -2, 1), p));
    EXPECT_EQ(P(-3, 0), p);
    // Large coordinates stay exact in 64 bits.
    ASSERT_TRUE(CalcLineIntersection(Seg(-100000, 70000, 100000, 70000), Seg(90000, -100000, 90000, 100000), p));
    EXPECT_EQ(P(90000, 70000), p);
}

TEST(LineIntersectionTest, InsetSideSegmentIsCutByTheNeighbours) {
    const P corners[4] = {P(0, 0), P(40, 0), P(50, 30), P(-10, 30)};
    VL_Quad quad(corners);
    VL_LineSegmentEnhanced out;
    // Distance 0: the side between its own corners.
    GetInsetSideSegment(quad, 0, false, 0, out);
    EXPECT_EQ(P(0, 0), out.start);
    EXPECT_EQ(P(40, 0), out.end);
    // Normal (-dy, dx) of the top edge points down, into the clockwise quad.
    GetInsetSideSegment(quad, 0, false, 6, out);
    EXPECT_EQ(P(-2, 6), out.start);
    EXPECT_EQ(P(42, 6), out.end);
    GetInsetSideSegment(quad, 0, true, 3, out);
    EXPECT_EQ(P(1, -3), out.start);
    EXPECT_EQ(P(39, -3), out.end);
    // Bottom edge runs right to left; the segment follows it.
    GetInsetSideSegment(quad, 2, false, 10, out);
    EXPECT_EQ(P(47, 20), out.start);
    EXPECT_EQ(P(-7, 20), out.end);
}

TEST(LineIntersectionTest, CrossPointInRangeTakesTheMarginInclusive) {
    // A vertical line at x and the horizontal line y = 5 through a 100 x 50 image, margin 0.1.
    auto cross = [](int x, int y0, int y1, VLPoint_<float>* out, int w, int h) {
        const VL_LineSegment vertical(P(x, y0), P(x, y1));
        const VL_LineSegment horizontal(P(0, 5), P(10, 5));
        return VL_LineSegment::GetCrossPointInRange(vertical, horizontal, out, w, h, 0.1f);
    };
    VLPoint_<float> out(0, 0);
    EXPECT_TRUE(cross(-10, 0, 20, &out, 100, 50));  // x = -W m
    EXPECT_FLOAT_EQ(-10.0f, out.x);
    EXPECT_FLOAT_EQ(5.0f, out.y);
    EXPECT_TRUE(cross(110, 0, 20, &out, 100, 50));   // x = W (1 + m)
    EXPECT_FALSE(cross(-11, 0, 20, &out, 100, 50));
    EXPECT_TRUE(cross(-11, 0, 20, &out, -1, -1));   // no bounds
    // Just beyond W (1 + m): a line through (110, 0) and (111, 1000) crosses y = 5 at 110.005.
    const VL_LineSegment steep(P(110, 0), P(111, 1000));
    const VL_LineSegment horizontal(P(0, 5), P(10, 5));
    EXPECT_FALSE(VL_LineSegment::GetCrossPointInRange(steep, horizontal, &out, 100, 50, 0.1f));
    EXPECT_NEAR(110.005f, out.x, 1e-3f);
    // Parallel and coincident lines have no crossing.
    EXPECT_FALSE(VL_LineSegment::GetCrossPointInRange(horizontal, VL_LineSegment(P(0, 9), P(4, 9)), &out, -1, -1, 0));
    EXPECT_FALSE(VL_LineSegment::GetCrossPointInRange(horizontal, VL_LineSegment(P(20, 5), P(30, 5)), &out, -1, -1, 0));
}
