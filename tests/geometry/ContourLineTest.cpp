/*
 * Checks how a stretch of a closed contour is stored, reversed, joined and judged straight, and
 * how polynomial curves are fitted to points. A contour line is built from two end points, two
 * contour indices and the contour length; the straightness checks receive the contour points
 * separately and walk that index range. Cached angles and measured deviations are public fields,
 * so the tests read them after a call to see what was refreshed or dropped. A curve reports a
 * failed fit through degree -1, and its later queries then return FLT_MAX.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "geometry/ContourLine.h"

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

// A contour whose first point is s, whose point `count - 1` is e, and whose
// points in between are all `inner`.
std::vector<P> Contour(P s, P e, P inner, int count) {
    // The count must be at least 1, because front() and back() need an element; at exactly 1 the
    // end point overwrites the start.
    std::vector<P> pts(static_cast<size_t>(count), inner);
    pts.front() = s;
    pts.back() = e;
    return pts;
}

}  // namespace

TEST(ContourLineTest, SetCountsPointsAcrossTheWrap) {
    struct Case { int first, last, count; };
    // The count is last - first + 1, plus the contour length when that is negative: 3 - 10 + 1 +
    // 100 = 94. For 10..9 the sum is 0 and stays 0, so an empty range is not taken for the whole
    // contour.
    const Case cases[] = {{10, 3, 94}, {10, 9, 0}, {3, 10, 8}};
    for (const Case& c : cases) {
        VL_ContourLine l(P(0, 0), P(5, 5), c.first, c.last, 100);
        EXPECT_EQ(c.count, l.pointCount) << c.first << ".." << c.last;
        int s, e;
        l.GetEndDirections(s, e);
        EXPECT_EQ(-1, s);
        EXPECT_EQ(1, e);
    }
}

TEST(ContourLineTest, ReverseAndJoinSwapBookkeeping) {
    VL_ContourLine a(P(0, 0), P(10, 0), 4, 14, 50);
    a.SetEndLinks(7, 8);
    // Fills the angle cache so that Reverse has something to drop; on an unused line the INT_MAX
    // check below would prove nothing.
    a.GetDirectionAngle();
    a.Reverse();
    EXPECT_EQ(P(10, 0), a.start);
    EXPECT_EQ(14, a.GetEndIndex(0));
    EXPECT_EQ(4, a.GetEndIndex(1));
    EXPECT_EQ(-1, a.GetEndIndex(2));
    int s, e;
    a.GetEndLinks(s, e);
    EXPECT_EQ(8, s);
    EXPECT_EQ(7, e);
    a.GetEndDirections(s, e);
    EXPECT_EQ(1, s);
    EXPECT_EQ(-1, e);
    EXPECT_EQ(INT_MAX, a.directionAngle);

    VL_ContourLine b(P(20, 0), P(30, 0), 30, 40, 50);
    b.SetEndLinks(2, 3);
    VL_ContourLine joined;
    // Selector 1 takes the second end of both lines. After the reversal that is index 4, link 7,
    // direction -1 for a, and index 40, link 3, direction 1 for b.
    joined.JoinEnds(a, 1, b, 1);
    int range[2];
    joined.GetIndexRange(range);
    EXPECT_EQ(4, range[0]);
    EXPECT_EQ(40, range[1]);
    joined.GetEndLinks(s, e);
    EXPECT_EQ(7, s);
    EXPECT_EQ(3, e);
    joined.GetEndDirections(s, e);
    EXPECT_EQ(-1, s);
    EXPECT_EQ(1, e);
}

TEST(ContourLineTest, StraightnessOfExactLine) {
    std::vector<P> pts;
    for (int x = 0; x <= 40; ++x) pts.emplace_back(x, 2 * x / 4);  // y = x/2 rounded down
    for (int x = 39; x > 0; --x) pts.emplace_back(x, 30);          // rest of the closed contour
    // Range 0..40 covers the sloped points alone. The 39 points at y = 30 would break tolerance 1
    // if the walk visited them.
    VL_ContourLine l(P(0, 0), P(40, 20), 0, 40, static_cast<int>(pts.size()));
    EXPECT_TRUE(l.CheckStraightness(pts, 1, false, false));
    EXPECT_LE(l.maxNegativeDeviation, 1);
    EXPECT_LE(l.maxPositiveDeviation, 1);

    std::vector<P> line;
    for (int x = 0; x <= 30; ++x) line.emplace_back(x, 7);
    VL_ContourLine h(P(0, 7), P(30, 7), 0, 30, 31);
    // A stale value from an earlier check must not survive into the new result.
    h.meanPositiveDeviation = 9;
    EXPECT_TRUE(h.CheckStraightness(line, 0, false, true));
    EXPECT_EQ(0, h.meanPositiveDeviation);
    EXPECT_EQ(0, h.maxPositiveDeviation);
    EXPECT_EQ(0, h.meanNegativeDeviation);
    EXPECT_EQ(0, h.maxNegativeDeviation);
}

TEST(ContourLineTest, StraightnessRejectsPointsOffTheStretch) {
    std::vector<P> line;
    for (int x = 0; x <= 10; ++x) line.emplace_back(x, 0);
    VL_ContourLine l(P(0, 0), P(10, 0), 0, 10, 11);

    std::vector<P> atEnd = line;
    // The three altered points stay on y = 0, so their distance to the line is 0; they are refused
    // for their position along it.
    atEnd[5] = P(10, 0);
    EXPECT_FALSE(l.CheckStraightness(atEnd, 3, false, false));
    std::vector<P> behind = line;
    behind[5] = P(-4, 0);
    EXPECT_FALSE(l.CheckStraightness(behind, 3, false, false));
    std::vector<P> beyond = line;
    beyond[5] = P(15, 0);
    EXPECT_FALSE(l.CheckStraightness(beyond, 3, false, false));

    // A range that wraps past the contour's first point is walked modulo its length.
    std::vector<P> wrap = {P(5, 0), P(6, 0), P(7, 0), P(20, 20), P(2, 0), P(3, 0), P(4, 0)};
    // Count 2 - 4 + 1 + 7 = 6: indices 4, 5, 6, 0, 1, 2 give x = 2 to 7 in order, and the outlier
    // (20, 20) at index 3 is skipped.
    VL_ContourLine w(P(2, 0), P(7, 0), 4, 2, 7);
    EXPECT_EQ(6, w.pointCount);
    EXPECT_TRUE(w.CheckStraightness(wrap, 0, false, false));
    // A range longer than the contour fails instead of reading past it.
    std::vector<P> shortContour;
    for (int x = 0; x < 7; ++x) shortContour.emplace_back(x, 0);
    VL_ContourLine bad(P(0, 0), P(20, 0), 0, 20, 7);
    EXPECT_FALSE(bad.CheckStraightness(shortContour, 0, false, false));
}

TEST(ContourLineTest, StrictRuleRejectsOneSidedBulge) {
    // Points 1.5 pixels above a horizontal line (negative side), none below.
    std::vector<P> pts;
    for (int x = 0; x <= 40; ++x) pts.emplace_back(x, x % 2 ? 8 : 10);
    pts.front() = P(0, 10);
    pts.back() = P(40, 10);
    VL_ContourLine l(P(0, 10), P(40, 10), 0, 40, 41);
    // Odd x hold y = 8, two pixels from the line y = 10, so tolerance 2 just accepts them until
    // the last argument turns on the strict rule.
    EXPECT_TRUE(l.CheckStraightness(pts, 2, false, false));
    EXPECT_EQ(2, l.maxNegativeDeviation);
    EXPECT_FALSE(l.CheckStraightness(pts, 2, false, true));
    // Tolerance 1 scaled to 3 still accepts the shape without strict mode.
    EXPECT_TRUE(l.CheckStraightness(pts, 1, true, false));
    EXPECT_FALSE(l.CheckStraightness(pts, 1, false, false));
}

TEST(ContourLineTest, ValidateChoosesToleranceByAngle) {
    struct Case {
        P end;       // direction 44 or 20 degrees, pixel span 100
        P inner;     // every inner contour point
        int count;   // contour points of the stretch
        bool straight;
    };
    // Rounded to whole pixels, the first four distances are 5, 6, 6 and 7 against limits 5, 5, 6
    // and 6. In the last case (31, 16) is just 4.44 from the line, so the count alone causes the
    // refusal.
    const Case cases[] = {
        {P(99, 96), P(29, 35), 130, true},   // near-diagonal: tolerance 5, distance 4.94
        {P(99, 96), P(28, 35), 130, false},  // distance 5.63
        {P(99, 36), P(31, 18), 130, true},   // tolerance 4, scaled to 6 by the check: distance 6.32
        {P(99, 36), P(31, 19), 130, false},  // distance 7.26
        {P(99, 36), P(31, 16), 160, false},  // count differs by 60: more than half the span
    };
    for (const Case& c : cases) {
        const std::vector<P> pts = Contour(P(0, 0), c.end, c.inner, c.count);
        VL_ContourLine l(P(0, 0), c.end, 0, c.count - 1, c.count);
        ASSERT_EQ(100, l.GetPixelSpan());
        EXPECT_EQ(c.straight, l.ValidateStraightness(pts, -1, 2, true, false, false))
            << c.end.x << "," << c.end.y << " inner " << c.inner.x << "," << c.inner.y << " count " << c.count;
    }
    // The exact-count flag refuses any count outside the tolerance.
    const std::vector<P> pts = Contour(P(0, 0), P(99, 96), P(29, 35), 130);
    // Same geometry as the first accepted case; the fifth argument alone turns 130 points against
    // a span of 100 into a refusal.
    VL_ContourLine l(P(0, 0), P(99, 96), 0, 129, 130);
    EXPECT_FALSE(l.ValidateStraightness(pts, -1, 2, true, true, false));
}

TEST(ContourLineTest, QuickCheckByCount) {
    const std::vector<P> far = Contour(P(0, 0), P(49, 0), P(25, 30), 80);
    VL_ContourLine a(P(0, 0), P(49, 0), 0, 57, 80);  // count 58, span 50
    // Passes although the inner points lie 30 pixels off the line: with a difference of 8 the
    // count settles it and the points have no say.
    EXPECT_TRUE(a.QuickStraightnessCheck(far, -1, 1, false));
    VL_ContourLine b(P(0, 0), P(49, 0), 0, 74, 80);  // difference 25 > 20
    EXPECT_FALSE(b.QuickStraightnessCheck(far, -1, 1, false));
    VL_ContourLine c(P(0, 0), P(49, 0), 0, 64, 80);  // difference 15: sampled, and point 25,30 is far off
    EXPECT_FALSE(c.QuickStraightnessCheck(far, -1, 1, false));
}

TEST(PolynomialCurveTest, FitAndEvaluate) {
    VL_PolynomialCurve flat({P(0, 5), P(10, 5), P(20, 5)}, 2);
    EXPECT_EQ(2, flat.degree);
    EXPECT_NEAR(5.0, flat.coefficients[0], 1e-3);
    EXPECT_NEAR(0.0, flat.coefficients[1], 1e-3);
    EXPECT_NEAR(0.0, flat.coefficients[2], 1e-3);
    EXPECT_EQ(P(0, 5), flat.start);
    EXPECT_EQ(P(20, 5), flat.end);
    EXPECT_NEAR(20.0f, flat.GetArcLength(), 1e-3);

    // Three points would be enough for degree 1, but they span 2 in x and 20 in y, and so steep a
    // set gets no fit.
    VL_PolynomialCurve tall({P(0, 0), P(1, 10), P(2, 20)}, 1);
    EXPECT_EQ(-1, tall.degree);
    EXPECT_EQ(FLT_MAX, tall.Evaluate(3));
    EXPECT_EQ(FLT_MAX, tall.GetDerivative(3));
    VL_PolynomialCurve few({P(0, 0), P(1, 1)}, 3);
    EXPECT_EQ(-1, few.degree);

    // y = 1 + x / 5 + x^2 / 500 through five whole points.
    std::vector<P> pts;
    // The divisions leave no remainder at these x, so the points (0, 1), (50, 16), (100, 41),
    // (150, 76) and (200, 121) lie exactly on the parabola.
    for (int x = 0; x <= 200; x += 50) pts.emplace_back(x, 1 + x / 5 + x * x / 500);
    VL_PolynomialCurve par(pts, 6);
    EXPECT_EQ(4, par.degree);  // capped
    EXPECT_NEAR(1.0, par.Evaluate(0), 0.05);
    EXPECT_NEAR(121.0, par.Evaluate(200), 0.05);
    // The slope is 1/5 + 2 * 100 / 500 = 0.6 and the second derivative 2 / 500 = 0.004.
    EXPECT_NEAR(0.6, par.GetDerivative(100), 0.01);
    EXPECT_NEAR(0.004, par.GetSecondDerivative(100), 0.001);
    EXPECT_EQ(P(200, 121), par.end);
    EXPECT_EQ(P(200, 121), par.rightmost);
}

TEST(PolynomialCurveTest, MeanOffsetAndShift) {
    std::vector<P> pts;
    for (int x = 10; x <= 90; x += 5) pts.emplace_back(x, 40 + x / 5);
    VL_PolynomialCurve a(pts, 1);
    VL_PolynomialCurve b(a);
    b.ShiftVertically(7);
    EXPECT_EQ(a.start.y + 7, b.start.y);
    // The offset is the argument's y minus the object's own, so swapping the curves flips the
    // sign.
    EXPECT_EQ(7, a.GetMeanOffset(b));
    EXPECT_EQ(-7, b.GetMeanOffset(a));

    std::vector<P> right;
    for (int x = 200; x <= 260; x += 5) right.emplace_back(x, 40);
    VL_PolynomialCurve c(right, 1);
    // The x ranges 10..90 and 200..260 share nothing to average over, which yields -1.
    EXPECT_EQ(-1, a.GetMeanOffset(c));

    VL_PolynomialCurve neg(a);
    // Moves y from 42..58 to -58..-42; a curve wholly at negative y also yields -1 instead of the
    // offset -100.
    neg.ShiftVertically(-100);
    EXPECT_EQ(-1, a.GetMeanOffset(neg));
}
