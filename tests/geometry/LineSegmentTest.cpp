/*
 * Checks the geometry of line segments in image coordinates, where y grows downward and angles run
 * from +x towards +y. A segment keeps its angle, length, middle point and line equation as public
 * caches, computed on request and marked unknown by INT_MAX, a negative length or FLT_MAX. Many
 * tests therefore fill a cache, change the segment, and read the field directly to see whether it
 * was kept, adjusted or dropped. Others compare pixel walks, intersections and fitted segments
 * with values worked out by hand. The last two tests cover the drawing helpers and the corner
 * order of rotated boxes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "geometry/LineSegment.h"
#include "imaging/DebugDraw.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

VL_LineSegmentEnhanced Seg(int x0, int y0, int x1, int y1) { return VL_LineSegmentEnhanced(P(x0, y0), P(x1, y1)); }

// Starts from an empty list, so maxCount limits this walk alone; GetPixelPoints appends and counts
// what is already there.
std::vector<P> Walk(const VL_LineSegmentEnhanced& s, int mode, int step, int maxCount) {
    std::vector<P> out;
    s.GetPixelPoints(out, mode, step, maxCount);
    return out;
}

}  // namespace

TEST(LineSegmentTest, DirectionAngleTableAndArctangentAgree) {
    struct Case { int dx, dy, angle; };
    // Results are whole degrees in 0..359: (10, 1) is 5.71 and gives 6, while (10, -1) is -5.71
    // and gives 354. A zero vector has no direction and gives 0.
    const Case cases[] = {{0, 0, 0},    {10, 1, 6},    {10, -1, 354}, {-1, 0, 180}, {0, 5, 90},
                          {0, -5, 270}, {-11, 0, 180}, {3, -3, 315},  {11, 11, 45}, {-10, 10, 135}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.angle, DirectionAngleOf(c.dx, c.dy)) << c.dx << "," << c.dy;
        EXPECT_EQ(c.angle, Seg(5, 5, 5 + c.dx, 5 + c.dy).GetDirectionAngle());
    }
    // The short-segment table must match the arctangent rule at its border.
    for (int d = -10; d <= 10; ++d) {
        const double a = std::atan2(d, 10) * 180 / 3.141592653;
        // The cast truncates toward zero, so half a degree is added on the side of the sign. For d
        // = 0 the second branch gives -0.5, which still truncates to 0.
        int expect = static_cast<int>(a > 0 ? a + 0.5 : a - 0.5);
        if (expect < 0) expect += 360;
        EXPECT_EQ(expect, DirectionAngleOf(10, d));
    }
}

TEST(LineSegmentTest, AngleDifferenceFoldsByRange) {
    VL_LineSegmentEnhanced a = Seg(0, 0, 100, 0), b = Seg(0, 0, 100, 0);
    // Writing the cache overrides the direction of the end points, which are the same for both
    // segments.
    a.directionAngle = 10;
    b.directionAngle = 350;
    // The raw difference is 340. Range 90 folds it to 360 - 340 = 20, while range 360 leaves it as
    // it is.
    EXPECT_EQ(20, a.GetAngleDifference(b, 90));
    EXPECT_EQ(340, a.GetAngleDifference(b, 360));
    a.directionAngle = 0;
    b.directionAngle = 270;
    EXPECT_EQ(90, a.GetAngleDifference(b, 180));
    // 270 is a whole multiple of 45, so nothing remains after folding.
    EXPECT_EQ(0, a.GetAngleDifference(b, 45));
    // A plain segment has no cache; its direction is computed from its ends.
    EXPECT_EQ(90, a.GetAngleToSegment(VL_LineSegment(P(0, 0), P(0, -50)), 180));

    // The code is 0 for parallel, 1 for perpendicular and -1 for neither, within 5 degrees.
    // Opposite directions count as parallel: (-100, 3) points to 178 degrees, 2 away from 180.
    EXPECT_EQ(0, Seg(0, 0, 100, 0).CompareOrientation(Seg(0, 0, -100, 3), 5));
    EXPECT_EQ(1, Seg(0, 0, 100, 0).CompareOrientation(Seg(0, 0, 2, 100), 5));
    EXPECT_EQ(-1, Seg(0, 0, 100, 0).CompareOrientation(Seg(0, 0, 100, 100), 5));
}

TEST(LineSegmentTest, LineEquationIsNormalisedAndOrientationFree) {
    VL_LineSegmentEnhanced s = Seg(0, 10, 20, 20);
    VL_LineSegmentEnhanced r = Seg(20, 20, 0, 10);
    // Below the line (greater y) is positive for either direction.
    EXPECT_GT(s.GetSignedDistance(P(10, 30)), 0.0f);
    // Swapping the ends must not flip the sign, or side tests would depend on the order in which a
    // segment was built.
    EXPECT_FLOAT_EQ(s.GetSignedDistance(P(10, 30)), r.GetSignedDistance(P(10, 30)));
    EXPECT_EQ(1, s.GetSideSign(P(10, 30)));
    EXPECT_EQ(-1, s.GetSideSign(P(10, 0)));
    EXPECT_EQ(0, s.GetSideSign(P(10, 15)));

    VL_LineSegmentEnhanced v = Seg(5, 0, 5, 10);
    EXPECT_FLOAT_EQ(3.0f, v.GetSignedDistance(P(8, 4)));  // right of a vertical line
    bool ok = true;
    // A vertical line has no single y for an x, so the flag is cleared and FLT_MAX returned. The
    // next call sets the flag again, so it needs no reset between calls.
    EXPECT_EQ(FLT_MAX, v.GetYAtX(3, ok));
    EXPECT_FALSE(ok);
    EXPECT_FLOAT_EQ(5.0f, v.GetXAtY(100, ok));
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(20.0f, s.GetYAtX(20));
    EXPECT_FLOAT_EQ(10.0f, s.GetYAtX(0));

    float intercept = 0;
    int angle = -1;
    // Mode 1 gives y where the line meets x = 0, here 10; mode 0 gives x where it meets y = 0,
    // here -20, since y = 10 + x / 2.
    s.GetInterceptAndAngle(intercept, angle, 1);
    EXPECT_FLOAT_EQ(10.0f, intercept);
    EXPECT_EQ(27, angle);
    r.GetInterceptAndAngle(intercept, angle, 0);
    EXPECT_FLOAT_EQ(-20.0f, intercept);
    EXPECT_EQ(27, angle);  // 207 folded to 0..179

    // A zero-length segment has no line; distances stay finite.
    EXPECT_EQ(0.0f, Seg(3, 3, 3, 3).GetSignedDistance(P(9, 9)));
}

TEST(LineSegmentTest, PointSideUsesNormalSide) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 10, 0);
    // Code 0 means closer than the limit, by a strict comparison. With limit 0 even a point on the
    // line falls through to a side, and lands on side 1.
    EXPECT_EQ(1, s.GetPointSide(P(5, 0), 0));  // distance 0 is not below 0
    EXPECT_EQ(0, s.GetPointSide(P(5, 0), 1));
    EXPECT_EQ(1, s.GetPointSide(P(5, 4), 1));   // side of (-dy, dx) = +y
    EXPECT_EQ(3, s.GetPointSide(P(5, -4), 1));
    EXPECT_EQ(0, s.GetPointSide(P(5, -4), 5));
    // Without a direction there is no side to choose, so a zero-length segment reports 0 however
    // far the point is.
    EXPECT_EQ(0, Seg(2, 2, 2, 2).GetPointSide(P(7, 7), 1));
}

TEST(LineSegmentTest, ReverseTurnsKnownAngleOnly) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 0, 10);
    EXPECT_EQ(90, s.GetDirectionAngle());
    s.GetLength();
    s.Reverse();
    // The known angle turns by 180 degrees and the length stays valid. An angle not yet computed
    // must stay INT_MAX, as turning the marker would make it look like a real angle.
    EXPECT_EQ(270, s.directionAngle);
    EXPECT_FLOAT_EQ(10.0f, s.length);
    EXPECT_EQ(P(0, 10), s.start);
    VL_LineSegmentEnhanced u = Seg(0, 0, 0, 10);
    u.Reverse();
    EXPECT_EQ(INT_MAX, u.directionAngle);
}

TEST(LineSegmentTest, ReverseSwapsEnds) {
    VL_LineSegmentEnhanced s = Seg(1, 2, 3, 4);
    s.Reverse();
    EXPECT_EQ(P(3, 4), s.start);
    EXPECT_EQ(P(1, 2), s.end);
}

TEST(LineSegmentTest, PixelWalkStepped) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 5, 2);
    std::vector<P> w1 = Walk(s, 0, 1, -1);
    ASSERT_EQ(6u, w1.size());
    EXPECT_EQ(P(0, 0), w1.front());
    EXPECT_EQ(P(5, 2), w1.back());
    for (size_t i = 1; i < w1.size(); ++i) EXPECT_EQ(1, w1[i].x - w1[i - 1].x);

    const std::vector<P> w2 = Walk(s, 0, 2, -1);
    // Step 2 visits x = 0, 2, 4 with y = 0.8 and 1.6 rounded to 1 and 2. The end at x = 5 is off
    // the step grid but is still added.
    const std::vector<P> expect2 = {P(0, 0), P(2, 1), P(4, 2), P(5, 2)};
    EXPECT_EQ(expect2, w2);

    const std::vector<P> w3 = Walk(s, 0, 1, 2);
    // The maximum cuts the walk short, and the end point is then not forced in.
    const std::vector<P> expect3 = {P(0, 0), P(1, 0)};
    EXPECT_EQ(expect3, w3);

    // Previous contents stay in front and count toward the maximum.
    std::vector<P> out = {P(-1, -1)};
    s.GetPixelPoints(out, 0, 1, 3);
    EXPECT_EQ(3u, out.size());
    EXPECT_EQ(P(-1, -1), out[0]);

    // Steep and backward walks.
    const std::vector<P> w4 = Walk(Seg(3, 6, 0, 0), 0, 1, -1);
    EXPECT_EQ(7u, w4.size());
    EXPECT_EQ(P(0, 0), w4.back());
    // A zero step or an unknown mode yields no points instead of looping or falling back to
    // another walk.
    EXPECT_TRUE(Walk(s, 0, 0, -1).empty());
    EXPECT_TRUE(Walk(s, 7, 1, -1).empty());
}

// A walk that keeps every point is written in place; one with a maximum appends point by point.
// Both must give the same points for every direction, slope and step.
TEST(LineSegmentTest, PixelWalkWholeAndCappedAgree) {
    const P starts[] = {P(0, 0), P(7, -3)};
    for (const P& a : starts) {
        for (int dx = -9; dx <= 9; ++dx) {
            for (int dy = -9; dy <= 9; ++dy) {
                const VL_LineSegmentEnhanced s = Seg(a.x, a.y, a.x + dx, a.y + dy);
                for (int step = 1; step <= 3; ++step) {
                    std::vector<P> whole = {P(-1, -1)}, capped = {P(-1, -1)};
                    s.GetPixelPoints(whole, 0, step, -1);
                    // The limit is far above the longest walk here, so it selects the appending
                    // path without cutting anything off.
                    s.GetPixelPoints(capped, 0, step, 1 << 20);
                    EXPECT_EQ(capped, whole) << dx << "," << dy << " step " << step;
                    // For dx = dy = 0 this also shows that a zero-length walk emits its one point:
                    // the back would otherwise still be the marker (-1, -1).
                    EXPECT_EQ(s.end, whole.back()) << dx << "," << dy << " step " << step;
                }
            }
        }
    }
}

TEST(LineSegmentTest, PixelWalkStaircaseIsFourConnected) {
    const VL_LineSegmentEnhanced segs[] = {Seg(0, 0, 4, 2), Seg(0, 0, -7, 3), Seg(2, 9, 0, 0), Seg(0, 0, 5, 5),
                                           Seg(10, 10, 3, 4)};
    for (const auto& s : segs) {
        // Mode 1 yields points even with step 0 and maximum 0, so neither argument holds this walk
        // back.
        const std::vector<P> w = Walk(s, 1, 0, 0);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(s.start, w.front());
        EXPECT_EQ(s.end, w.back());
        // Neighbours differ by one pixel in x or in y, never both. The diagonal to (5, 5) thus
        // needs at least 11 points, where a stepped walk takes 6.
        for (size_t i = 1; i < w.size(); ++i)
            EXPECT_EQ(1, std::abs(w[i].x - w[i - 1].x) + std::abs(w[i].y - w[i - 1].y))
                << "from " << s.start.x << "," << s.start.y << " at " << i;
    }
    const std::vector<P> single = Walk(Seg(4, 4, 4, 4), 1, 0, 0);
    ASSERT_EQ(1u, single.size());
}

TEST(LineSegmentTest, ConstructFromAngleKeepsGivenValues) {
    VL_LineSegmentEnhanced s(P(10, 10), 90, 20);
    EXPECT_EQ(P(10, 30), s.end);
    EXPECT_EQ(90, s.directionAngle);
    VL_LineSegmentEnhanced t(P(0, 0), 405, 10);
    // The angle is cached as given, while the end uses its direction: 405 acts as 45 degrees, and
    // 10 * cos 45 = 7.07 rounds to 7.
    EXPECT_EQ(405, t.GetDirectionAngle());  // not reduced
    EXPECT_EQ(P(7, 7), t.end);
}

TEST(LineSegmentTest, ConstructFromFittedPoints) {
    // y = x / 2 + 10 crosses a 100 x 40 image from (0, 10) to (59, 39).
    std::vector<P> pts;
    // At odd x the integer division loses a half and the last term adds one, so those points lie
    // 0.5 off the line: x = 15 gives 18, not 17.5. The checks below allow for that.
    for (int x = 10; x <= 50; x += 5) pts.emplace_back(x, x / 2 + 10 + (x % 2));
    VL_LineSegmentEnhanced s(pts, 100, 40);
    EXPECT_EQ(0, s.start.x);
    EXPECT_NEAR(10, s.start.y, 1);
    EXPECT_EQ(39, s.end.y);
    EXPECT_NEAR(59, s.end.x, 2);

    // A vertical point set gives a vertical segment across the image.
    std::vector<P> vert;
    for (int y = 5; y < 30; ++y) vert.emplace_back(17, y);
    VL_LineSegmentEnhanced v(vert, 100, 40);
    EXPECT_EQ(17, v.start.x);
    EXPECT_EQ(17, v.end.x);
    // The order of the ends is left open for a vertical fit, so length and smallest y are checked
    // in place of start and end.
    EXPECT_EQ(39, std::abs(v.end.y - v.start.y));
    EXPECT_EQ(0, std::min(v.start.y, v.end.y));

    // One point fixes no line, and the result collapses to a segment with equal ends.
    VL_LineSegmentEnhanced none(std::vector<P>(1, P(3, 3)), 100, 40);
    EXPECT_EQ(none.start, none.end);
}

TEST(LineSegmentTest, OffsetPoints) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 10, 0);
    P p;
    // Sides 0 and 2 go past the end and the start along the segment; 1 and 3 leave its middle (5,
    // 0) across it.
    s.GetOffsetPoint(0, 3, p);
    EXPECT_EQ(P(13, 0), p);
    s.GetOffsetPoint(1, 3, p);
    EXPECT_EQ(P(5, 3), p);
    s.GetOffsetPoint(2, 3, p);
    EXPECT_EQ(P(-3, 0), p);
    s.GetOffsetPoint(3, 3, p);
    EXPECT_EQ(P(5, -3), p);
    // An unknown side overwrites the point with (0, 0), as p still held (5, -3) from the call
    // before.
    s.GetOffsetPoint(9, 3, p);
    EXPECT_EQ(P(0, 0), p);
}

TEST(LineSegmentTest, MovesAndTheCachesTheyDrop) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 20, 0);
    s.GetDirectionAngle();
    s.ComputeLineEquation();
    s.GetMidPoint();
    // Selector 2 shares the amount between both ends, 5 pixels each. The segment stays on its
    // line, so angle and equation remain true while length and middle do not.
    s.Extend(2, 10.0f, false);
    EXPECT_EQ(P(-5, 0), s.start);
    EXPECT_EQ(P(25, 0), s.end);
    EXPECT_EQ(0, s.directionAngle);           // kept
    EXPECT_NE(FLT_MAX, s.lineB);               // kept
    EXPECT_LT(s.length, 0.0f);                 // dropped
    EXPECT_EQ(INT_MAX, s.midPoint.x);          // dropped
    EXPECT_FLOAT_EQ(30.0f, s.GetLength());

    // With the flag set the amount is a fraction of the length: 0.5 * 30 = 15 takes the start from
    // -5 to -20.
    s.Extend(0, 0.5f, true);  // start moves out by half the length
    EXPECT_EQ(P(-20, 0), s.start);

    s = Seg(0, 0, 10, 0);
    s.Shift(1, 4);
    EXPECT_EQ(P(0, 4), s.start);
    s.Shift(3, 4);
    s.Shift(6, 2);
    EXPECT_EQ(P(-2, 0), s.start);
    EXPECT_EQ(P(8, 0), s.end);

    // The given vector is subtracted: (-2, 0) minus (-2, 1) is (0, -1).
    s.Translate(P(-2, 1));
    EXPECT_EQ(P(0, -1), s.start);
    // Selector 2 places the middle on the target: it goes from (5, -1) to (100, 100), so the start
    // moves by (95, 101). The unknown selector 7 below moves nothing.
    s.MoveTo(P(100, 100), 2);
    EXPECT_EQ(P(95, 100), s.start);
    s.MoveTo(P(0, 0), 7);
    EXPECT_EQ(P(95, 100), s.start);

    EXPECT_FALSE(s.TranslateByAngle(90, 0));
    EXPECT_TRUE(s.TranslateByAngle(90, 3));
    EXPECT_EQ(P(95, 103), s.start);
}

TEST(LineSegmentTest, RotateAndTilt) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 10, 0);
    s.GetDirectionAngle();
    s.GetMidPoint();
    // A turn of 0 returns false and must leave the caches alone, since nothing moved.
    EXPECT_FALSE(s.Rotate(0, 0));
    EXPECT_EQ(0, s.directionAngle);  // nothing dropped
    EXPECT_EQ(5, s.midPoint.x);
    EXPECT_TRUE(s.Rotate(0, 90));
    EXPECT_EQ(P(0, 0), s.start);
    EXPECT_EQ(P(0, 10), s.end);
    EXPECT_EQ(90, s.GetDirectionAngle());

    VL_LineSegmentEnhanced m = Seg(0, 0, 10, 0);
    // Selector 2 turns about the middle (5, 0), whereas selector 0 above held the start fixed.
    m.Rotate(2, 90);
    EXPECT_EQ(P(5, -5), m.start);
    EXPECT_EQ(P(5, 5), m.end);

    VL_LineSegmentEnhanced r = Seg(10, 0, 20, 0);
    r.RotateAroundPoint(P(0, 0), 180);
    EXPECT_EQ(P(-10, 0), r.start);
    EXPECT_EQ(P(-20, 0), r.end);

    // Tilting both ends turns the segment about its middle.
    VL_LineSegmentEnhanced t = Seg(0, 0, 10, 0);
    t.TiltEnds(2, false, 2);
    EXPECT_EQ(P(0, -2), t.start);
    EXPECT_EQ(P(10, 2), t.end);
    VL_LineSegmentEnhanced u = Seg(0, 0, 10, 0);
    // The flag reverses the tilt, so the end goes to -2 where the unflagged call took it to +2.
    u.TiltEnds(2, true, 0);  // only the end moves
    EXPECT_EQ(P(0, 0), u.start);
    EXPECT_EQ(P(10, -2), u.end);
}

TEST(LineSegmentTest, CopiesKeepOrDropCaches) {
    VL_LineSegmentEnhanced s = Seg(0, 0, 3, 4);
    s.GetLength();
    VL_LineSegmentEnhanced full(s);
    EXPECT_FLOAT_EQ(5.0f, full.length);
    // The cast picks the constructor from a plain segment, which knows just the two ends and so
    // leaves the caches unknown.
    VL_LineSegmentEnhanced endsOnly(static_cast<const VL_LineSegment&>(s));
    EXPECT_LT(endsOnly.length, 0.0f);
    EXPECT_EQ(P(3, 4), endsOnly.end);
    s.SetEndPoints(0, 0, 6, 8);
    EXPECT_LT(s.length, 0.0f);
    // The span counts pixels along the longer axis, both ends included: max(6, 8) + 1 = 9.
    EXPECT_EQ(9, s.GetPixelSpan());
}

TEST(LineSegmentTest, IntersectionOfLines) {
    // Codes: 0 on A only, 1 on B only, 2 on both, 3 on neither, 4 parallel, 5 coincident.
    struct Case {
        VL_LineSegmentEnhanced a, b;
        int code;
        P point;
    };
    // The crossing of the infinite lines is written for codes 0 to 3, even when it lies on neither
    // segment. Parallel and coincident lines leave the caller's point as it was.
    const Case cases[] = {
        {Seg(0, 5, 10, 5), Seg(4, 0, 4, 10), 2, P(4, 5)},
        {Seg(0, 5, 10, 5), Seg(4, 6, 4, 10), 0, P(4, 5)},
        {Seg(0, 5, 3, 5), Seg(4, 0, 4, 10), 1, P(4, 5)},
        {Seg(0, 5, 3, 5), Seg(4, 6, 4, 10), 3, P(4, 5)},
        {Seg(0, 0, 4, 4), Seg(4, 0, 0, 4), 2, P(2, 2)},  // the crossing is an end coordinate of neither
        {Seg(0, 5, 4, 5), Seg(4, 0, 4, 3), 0, P(4, 5)},  // equal to A's end counts as on A
    };
    for (const Case& c : cases) {
        P p(-1, -1);
        EXPECT_EQ(c.code, VL_LineSegmentEnhanced::GetIntersection(c.a, c.b, p));
        EXPECT_EQ(c.point, p);
    }
    P untouched(-7, -7);
    EXPECT_EQ(4, VL_LineSegmentEnhanced::GetIntersection(Seg(0, 5, 3, 5), Seg(0, 6, 3, 6), untouched));
    EXPECT_EQ(5, VL_LineSegmentEnhanced::GetIntersection(Seg(0, 5, 3, 5), Seg(7, 5, 9, 5), untouched));
    EXPECT_EQ(5, VL_LineSegmentEnhanced::GetIntersection(Seg(1, 1, 8, 3), Seg(1, 1, 8, 3), untouched));
    EXPECT_EQ(P(-7, -7), untouched);
}

TEST(DebugDrawTest, DrawingLeavesPixelsUnchanged) {
    VLMatrix img(10, 12, CV_8UC1);
    img.Mat().setTo(7);
    const P pts[3] = {P(1, 1), P(8, 1), P(4, 8)};
    // These calls pass when they return without touching a pixel, including with a null image and
    // with coordinates far outside the 12 x 10 area.
    DrawSegment(&img, P(0, 0), P(11, 9), 255, 0, 0);
    DrawSegment(&img, P(-5, 0), P(50, 9), 255, 0, 0);
    DrawSegment(nullptr, P(0, 0), P(1, 1), 255, 0, 0);
    DrawPolygon(&img, pts, 3, 0, 0, 255, true);
    DrawFilledPolygon(&img, pts, 3, 0, 0, 255);
    DrawLabel(&img, "x", P(2, 2));
    DrawCircle(&img, P(5, 5), 3);
    Seg(-10, 3, 40, 7).DrawOnImage(&img);
    Seg(-10, 3, -10, 7).DrawOnImage(&img);
    DrawRotatedBox(DrawStyle(), &img, cv::RotatedRect(cv::Point2f(5, 5), cv::Size2f(4, 2), 30));
    EXPECT_EQ(0, cv::countNonZero(img.Mat() != 7));
}

TEST(DebugDrawTest, RotatedBoxCorners) {
    VLPoint_<float> c[4];
    GetRotatedBoxCorners(cv::RotatedRect(cv::Point2f(10, 10), cv::Size2f(4, 2), 0), c);
    // For a box 4 wide and 2 high around (10, 10), the corners start at the lower left and go up,
    // right and down, clockwise on screen.
    const float expect[4][2] = {{8, 11}, {8, 9}, {12, 9}, {12, 11}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(expect[i][0], c[i].x);
        EXPECT_FLOAT_EQ(expect[i][1], c[i].y);
    }
}
