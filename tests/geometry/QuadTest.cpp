/*
 * Checks VL_Quad, a four-cornered shape on integer pixels, along with SortQuadCornerPoints and the
 * start value of VL_RegionOfInterest. Corner order drives many of the results: orientation,
 * angles, edge numbers and the rectify transform depend on it. Expected values are mostly worked
 * out by hand for small shapes, with y pointing down. Several tests read public fields right after
 * a getter or an edit, to see which stored values survive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "geometry/Quad.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

VL_Quad MakeQuad(P a, P b, P c, P d) {
    const P pts[4] = {a, b, c, d};
    return VL_Quad(pts);
}

VL_Quad Square() { return MakeQuad(P(0, 0), P(10, 0), P(10, 10), P(0, 10)); }

// Drops duplicates and sorts by x, then y. Comparing its size with the vector's exposes repeated
// pixels, and the order is what std::includes needs.
std::set<std::pair<int, int>> AsSet(const std::vector<P>& v) {
    std::set<std::pair<int, int>> s;
    for (const P& p : v) s.insert(std::make_pair(p.x, p.y));
    return s;
}

}  // namespace

TEST(QuadTest, SquareMeasures) {
    VL_Quad q = Square();
    EXPECT_TRUE(q.clockwise);
    EXPECT_EQ(98, q.GetArea());  // diagonal 14, two triangles of 49
    const int32_t* a = q.GetCornerAngles();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(90, a[i]);
    EXPECT_TRUE(q.IsConvex());
    EXPECT_EQ(P(5, 5), q.GetCenter());
    EXPECT_EQ("(0,0) (10,0) (10,10) (0,10)", q.ToString());

    struct Case { P p; int tol; int where; };
    // LocatePoint answers 0 to 3 for the edge within the tolerance, 4 for inside and 5 for
    // outside. With tolerance 0, (5,0) on the top edge counts as inside. (15,0) lies on the line
    // through edge 0 but beyond its end, so it stays outside even with tolerance 2.
    const Case cases[] = {{P(5, 5), 1, 4}, {P(5, 0), 1, 0}, {P(10, 5), 1, 1}, {P(20, 5), 1, 5},
                          {P(15, 0), 1, 5}, {P(5, -3), 1, 5}, {P(5, 0), 0, 4}, {P(15, 0), 2, 5}};
    for (const Case& c : cases) EXPECT_EQ(c.where, q.LocatePoint(c.p, c.tol)) << c.p.x << "," << c.p.y;
}

TEST(QuadTest, CounterClockwiseOrder) {
    VL_Quad q = MakeQuad(P(0, 0), P(0, 10), P(10, 10), P(10, 0));
    EXPECT_FALSE(q.clockwise);
    // Angles are measured on a fixed side of the outline, so reversing the order turns each 90
    // into 360 - 90 = 270.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(270, q.GetCornerAngles()[i]);
    EXPECT_EQ(98, q.GetArea());
    EXPECT_EQ(5, q.LocatePoint(P(5, 5), 1));  // inner points look outside
}

TEST(QuadTest, AreaOfNonConvexAndDegenerateShapes) {
    // Corner 3 folded over the diagonal: the triangles subtract.
    VL_Quad dart = MakeQuad(P(0, 0), P(20, 0), P(20, 20), P(15, 5));
    EXPECT_FALSE(dart.IsConvex());
    EXPECT_FALSE(dart.clockwise);
    // The diagonal runs from (0,0) to (20,20). Corner 1 gives a triangle of 200 and corner 3, on
    // the same side, one of 100, so the result is near 100; adding them would give about 300.
    EXPECT_LT(dart.GetArea(), 200);

    VL_Quad point = MakeQuad(P(3, 3), P(3, 3), P(3, 3), P(3, 3));
    EXPECT_FALSE(point.clockwise);
    EXPECT_FALSE(point.IsConvex());
    EXPECT_EQ(0, point.GetArea());
}

TEST(QuadTest, InnerPixelsOfSquare) {
    std::vector<P> out;
    // Both ends of 0 to 10 count, which makes 11 scanned lines of 11 pixels, 121 in all. The
    // return value is the number of lines, not of pixels.
    EXPECT_EQ(11, Square().GetInnerPixels(out, 1, 0, -1, -1));
    EXPECT_EQ(121u, out.size());
    EXPECT_EQ(121u, AsSet(out).size());

    out.clear();
    VL_Quad point = MakeQuad(P(3, 4), P(3, 4), P(3, 4), P(3, 4));
    EXPECT_EQ(1, point.GetInnerPixels(out, 0, 0, -1, -1));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(P(3, 4), out[0]);

    out.clear();
    // Starts at x = 120, wholly to the right of a 100 pixel wide image, so no line is scanned.
    VL_Quad far = MakeQuad(P(120, 10), P(140, 10), P(140, 30), P(120, 30));
    EXPECT_EQ(0, far.GetInnerPixels(out, 1, 0, 100, 100));
    EXPECT_TRUE(out.empty());

    // Clipped to the image when both sizes are given.
    out.clear();
    VL_Quad part = MakeQuad(P(-5, -5), P(5, -5), P(5, 5), P(-5, 5));
    part.GetInnerPixels(out, 1, 0, 4, 4);
    for (const P& p : out) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 3);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 3);
    }
    // The quad covers -5 to 5 on both axes, and a 4 by 4 image keeps 0 to 3 of each: 16 different
    // pixels.
    EXPECT_EQ(16u, AsSet(out).size());
}

TEST(QuadTest, InnerPixelsOfRotatedQuad) {
    // A tilted, wider-than-tall quadrilateral (scanned by columns).
    VL_Quad q = MakeQuad(P(10, 20), P(60, 8), P(66, 30), P(14, 44));
    ASSERT_TRUE(q.clockwise);
    std::vector<P> inner, cover;
    const int r0 = q.GetInnerPixels(inner, 0, 0, -1, -1);
    const int r1 = q.GetInnerPixels(cover, 1, 0, -1, -1);
    EXPECT_GT(r0, 15);
    // The second argument selects the wider reading: 1 must give at least the pixels that 0 gives,
    // which the subset check below confirms.
    EXPECT_GE(r1, r0);
    for (const P& p : inner) EXPECT_NE(5, q.LocatePoint(p, 1)) << p.x << "," << p.y;
    const auto innerSet = AsSet(inner), coverSet = AsSet(cover);
    EXPECT_EQ(inner.size(), innerSet.size());
    EXPECT_TRUE(std::includes(coverSet.begin(), coverSet.end(), innerSet.begin(), innerSet.end()));
    // The pixel count is close to the area.
    EXPECT_NEAR(q.GetArea(), static_cast<double>(inner.size()), q.GetArea() * 0.15);

    // Shift 1 visits every second column and halves the coordinates.
    std::vector<P> coarse;
    q.GetInnerPixels(coarse, 1, 1, -1, -1);
    ASSERT_FALSE(coarse.empty());
    for (const P& p : coarse) {
        // The corners span x 10 to 66 and y 8 to 44, halved to 5 to 33 and 4 to 22. The lower
        // bounds leave one pixel of slack.
        EXPECT_GE(p.x, 4);
        EXPECT_LE(p.x, 33);
        EXPECT_GE(p.y, 3);
        EXPECT_LE(p.y, 22);
    }
    // Halving both axes leaves about a quarter of the pixels.
    EXPECT_NEAR(coverSet.size() / 4.0, static_cast<double>(AsSet(coarse).size()), coverSet.size() * 0.1);
}

TEST(QuadTest, CornerOrderRotationAndCopies) {
    VL_Quad q = MakeQuad(P(0, 0), P(20, 0), P(20, 10), P(0, 10));
    const int area = q.GetArea();
    // Called before the copy so that there is a transform for both quads to share.
    q.GetRectifyTransform();
    VL_Quad copy = q;
    EXPECT_EQ(q.rectifyTransform.Get(), copy.rectifyTransform.Get());  // shared

    q.RotateCornerOrder(1);
    EXPECT_EQ(P(20, 0), q.corners[0]);
    EXPECT_EQ(P(0, 0), q.corners[3]);
    EXPECT_EQ(P(20, 0), q.edges[0].start);
    EXPECT_EQ(P(20, 10), q.edges[0].end);
    EXPECT_EQ(area, q.area);
    // The transform sends corner 0 to the origin, so it is stale once another corner comes first.
    // The area does not depend on the starting corner and is kept.
    EXPECT_TRUE(q.rectifyTransform.IsNull());
    // Four steps are a full turn and change nothing.
    q.RotateCornerOrder(4);
    EXPECT_EQ(P(20, 0), q.corners[0]);

    // The copy still has the order from before q was rotated, so two steps bring its corner 2,
    // (20,10), to the front.
    VL_Quad turned(copy, 2);
    EXPECT_EQ(P(20, 10), turned.corners[0]);
    EXPECT_TRUE(turned.rectifyTransform.IsNull());
    EXPECT_EQ(area, turned.area);
}

TEST(QuadTest, ExpandAndEdgeIntersections) {
    VL_Quad q = Square();
    // Fills the stored angles first, so that the check after Expand can tell that they were kept.
    q.GetCornerAngles();
    q.Expand(2);
    EXPECT_EQ(P(-2, -2), q.corners[0]);
    EXPECT_EQ(P(12, 12), q.corners[2]);
    EXPECT_EQ(90, q.cornerAngles[0]);  // kept

    VL_Quad s = Square();
    s.ShiftEdge(1, true, 3);  // right edge outward
    // ShiftEdge works on the edge; the corners are read after Refresh, which brings them in line,
    // here from x = 10 to 13.
    s.Refresh();
    EXPECT_EQ(P(13, 0), s.corners[1]);
    EXPECT_EQ(P(13, 10), s.corners[2]);
    // INT_MAX marks an angle that is not computed.
    EXPECT_EQ(INT_MAX, s.cornerAngles[0]);

    // Built from four edges: corners are the intersections of neighbours.
    VL_LineSegmentEnhanced e[4] = {VL_LineSegmentEnhanced(P(-5, 0), P(50, 0)),
                                   VL_LineSegmentEnhanced(P(30, -5), P(30, 40)),
                                   VL_LineSegmentEnhanced(P(50, 20), P(-5, 20)),
                                   VL_LineSegmentEnhanced(P(0, 40), P(0, -5))};
    // Corner i is where edge i - 1 meets edge i, so corner 0 comes from edges 3 and 0. The
    // segments overshoot their corners on purpose.
    VL_Quad fromEdges(e);
    EXPECT_EQ("(0,0) (30,0) (30,20) (0,20)", fromEdges.ToString());
    EXPECT_TRUE(fromEdges.clockwise);
}

TEST(QuadTest, RectifyTransformMapsCornersToUnitSquare) {
    VL_Quad q = MakeQuad(P(10, 10), P(50, 14), P(48, 40), P(12, 36));
    struct Case { P p; float u, v; };
    const Case cases[] = {{P(10, 10), 0, 0}, {P(50, 14), 1, 0}, {P(48, 40), 1, 1}, {P(12, 36), 0, 1}};
    for (const Case& c : cases) {
        // Starting at -1 makes an output that was never written fail, as the expected values are 0
        // or 1.
        float u = -1, v = -1;
        q.MapPointToRect(c.p, u, v);
        // With sides of roughly 26 to 40 pixels, 0.03 is about one pixel.
        EXPECT_NEAR(c.u, u, 0.03);
        EXPECT_NEAR(c.v, v, 0.03);
    }
    ASSERT_NE(nullptr, q.GetRectifyTransform());
    EXPECT_EQ(3, q.GetRectifyTransform()->Rows());
}

TEST(QuadTest, SortCornerPoints) {
    P pts[4] = {P(10, 10), P(0, 10), P(10, 0), P(0, 0)};
    SortQuadCornerPoints(pts);
    EXPECT_EQ(P(0, 0), pts[0]);
    EXPECT_EQ(P(10, 0), pts[1]);
    EXPECT_EQ(P(10, 10), pts[2]);
    EXPECT_EQ(P(0, 10), pts[3]);
    EXPECT_TRUE(VL_Quad::IsClockwise(pts));
}

TEST(QuadTest, RegionOfInterestStartsWithoutLevel) {
    VL_RegionOfInterest roi;
    EXPECT_EQ(-1, roi.regionLevel);
}
