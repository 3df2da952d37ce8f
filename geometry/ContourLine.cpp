/*
 * Tests whether stretches of a traced contour are straight, keeps their index range and end links,
 * and fits polynomials y(x) to point sets. A contour line refers to its points by index, so the
 * straightness methods must be given the contour those indices came from. ValidateStraightness and
 * QuickStraightnessCheck first compare the number of contour points with the pixel span, and turn
 * to CheckStraightness when the distances of single points have to decide. A curve must be fitted
 * before its values mean anything; without a fit, evaluation and both derivatives return FLT_MAX.
 */
#include "geometry/ContourLine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "imaging/Contours.h"

namespace velorin {

namespace {

// Maps 0..359 to -179..180, so 270 becomes -90. Negative input is not folded up: -270 stays -270.
int SignedAngle(int angle) {
    angle %= 360;
    return angle > 180 ? angle - 360 : angle;
}

// Turns the difference of two directions into the angle between them, 0..180, for differences up
// to 360 either way: 350 gives 10.
int FoldedDifference(int d) {
    d = std::abs(d);
    return d > 180 ? 360 - d : d;
}

// Widens small tolerances: 1, 2, 3 and 4 become 3, 5, 6 and 6. The formula falls again above that
// and reaches 0 at 7, which is why callers apply it to 1..4 only.
int ScaleTolerance(int tol) { return static_cast<int>(tol * (3.5 - 0.5 * tol)); }

// Converting a NaN or an out-of-range double to int is undefined, so NaN gives 0 and the rest
// saturates. This also makes the FLT_MAX of an unfitted curve harmless to convert.
int TruncSat(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// VL_ContourLine

VL_ContourLine::VL_ContourLine()
    : meanPositiveDeviation(0),
      maxPositiveDeviation(0),
      meanNegativeDeviation(0),
      maxNegativeDeviation(0),
      farthestPositivePoint{0, 0},
      farthestNegativePoint{0, 0},
      firstIndex(-1),
      lastIndex(-1),
      pointCount(0),
      endLinks{-1, -1},
      endDirections{0, 0},
      directionCode(0) {}

VL_ContourLine::VL_ContourLine(const VLPoint_<int>& s, const VLPoint_<int>& e, int first, int last,
                               int contourLength)
    : VL_ContourLine() {
    Set(s, e, first, last, contourLength);
}

void VL_ContourLine::Set(const VLPoint_<int>& s, const VLPoint_<int>& e, int first, int last, int contourLength) {
    start = s;
    end = e;
    // The base class caches values derived from the two ends, so the reset has to follow every
    // change to them.
    VL_LineSegmentEnhanced::ResetCache();
    firstIndex = first;
    lastIndex = last;
    pointCount = last - first + 1;
    // A stretch may run across the end of the closed contour. With length 100, first 90 and last 9
    // give -80, and adding 100 yields 20 points. A last index just one below the first is left at
    // zero points.
    if (last - first < -1) pointCount += contourLength;
    endDirections[0] = -1;
    endDirections[1] = 1;
    meanPositiveDeviation = maxPositiveDeviation = meanNegativeDeviation = maxNegativeDeviation = 0;
}

// Swaps everything stored per end, so links and directions stay with the point they belong to. The
// point count is unaffected.
void VL_ContourLine::Reverse() {
    std::swap(start, end);
    std::swap(firstIndex, lastIndex);
    std::swap(endLinks[0], endLinks[1]);
    std::swap(endDirections[0], endDirections[1]);
    VL_LineSegmentEnhanced::ResetCache();
}

// Takes index, link and direction of one end from each line; 0 picks the first end, any other
// value the last. Start, end and point count stay as they were, so the caller sets those. This
// object must not be b when endB is 0, because its first-end fields are overwritten before b's are
// read.
void VL_ContourLine::JoinEnds(const VL_ContourLine& a, int endA, const VL_ContourLine& b, int endB) {
    const int ia = endA == 0 ? 0 : 1, ib = endB == 0 ? 0 : 1;
    firstIndex = ia == 0 ? a.firstIndex : a.lastIndex;
    endLinks[0] = a.endLinks[ia];
    endDirections[0] = a.endDirections[ia];
    lastIndex = ib == 0 ? b.firstIndex : b.lastIndex;
    endLinks[1] = b.endLinks[ib];
    endDirections[1] = b.endDirections[ib];
}

void VL_ContourLine::GetIndexRange(int& first, int& last) const {
    first = firstIndex;
    last = lastIndex;
}

void VL_ContourLine::GetIndexRange(int range[2]) const { GetIndexRange(range[0], range[1]); }

int VL_ContourLine::GetEndIndex(int which) const {
    if (which == 0) return firstIndex;
    if (which == 1) return lastIndex;
    return -1;
}

void VL_ContourLine::GetEndLinks(int& startLink, int& endLink) const {
    startLink = endLinks[0];
    endLink = endLinks[1];
}

void VL_ContourLine::SetEndLinks(int startLink, int endLink) {
    endLinks[0] = startLink;
    endLinks[1] = endLink;
}

void VL_ContourLine::GetEndDirections(int& startDirection, int& endDirection) const {
    startDirection = endDirections[0];
    endDirection = endDirections[1];
}

// Samples the stretch instead of visiting each point, and fails on the first sample that lies
// behind an end or too far from the line. A negative tol derives the tolerance from the span. The
// four deviations are stored when the distance test decides, but a return from inside the loop
// leaves the previous ones in place.
bool VL_ContourLine::CheckStraightness(const std::vector<VLPoint_<int>>& pts, int tol, bool scale, bool strict) {
    const int n = static_cast<int>(pts.size());
    const int span = GetPixelSpan();
    // About eight samples for up to 160 points, at least one point and at most 20 points apart: 80
    // points give a step of 10.
    int step = pointCount > 160 ? 20 : (pointCount >> 3);
    if (step < 1) step = 1;
    if (tol >= 1 && tol <= 4 && scale) tol = ScaleTolerance(tol);
    // A span of 40 gives 40 / 16 = 2; longer lines stop at 3, and spans up to 5 allow no deviation
    // after rounding.
    if (tol < 0) tol = span <= 5 ? 0 : std::min(3, std::max(1, span >> 4));

    const int theta = SignedAngle(GetDirectionAngle());
    // The reverse direction with its sign flipped, so that adding it to psi below gives a
    // difference. For theta 30 it is 150, and a point seen from the end at -150 gives 0, exactly
    // back towards the start.
    const int thetaR = theta > 0 ? 180 - theta : -180 - theta;
    // Unrolls a stretch that wraps past the contour's end: with 100 points, 90 to 9 becomes 90 to
    // 109, and the loop folds each index back.
    const int64_t last = lastIndex < firstIndex ? static_cast<int64_t>(lastIndex) + n : lastIndex;
    if (firstIndex > last) {
        meanPositiveDeviation = maxPositiveDeviation = meanNegativeDeviation = maxNegativeDeviation = 0;
        return true;
    }

    double posSum = 0, negSum = 0, posMax = 0, negMin = 0;
    int posCount = 0, negCount = 0, largePos = 0, largeNeg = 0;
    bool result = true;
    const int64_t lastK = last - firstIndex;
    for (int64_t k = 0; firstIndex + k <= last; k += step) {
        // The two ends define the line, so they say nothing about its straightness.
        if (k == 0 || k == lastK) continue;
        int64_t idx = firstIndex + k;
        if (idx >= n) idx -= n;
        // Indices that do not belong to the given contour cannot be tested.
        if (idx < 0 || idx >= n) return false;
        const VLPoint_<int>& q = pts[static_cast<size_t>(idx)];
        const int phi = SignedAngle(DirectionAngleOf(q.x - start.x, q.y - start.y));
        if (FoldedDifference(phi - theta) > 90) return false;  // behind the start
        if (q == end) return false;
        const int psi = SignedAngle(DirectionAngleOf(q.x - end.x, q.y - end.y));
        if (FoldedDifference(psi + thetaR) > 90) return false;  // beyond the end
        const double g = GetSignedDistance(q);
        if (g >= 0) {
            posSum += g;
            ++posCount;
            posMax = std::max(posMax, g);
            if (g > 1.0) ++largePos;
        } else {
            negSum += g;
            ++negCount;
            negMin = std::min(negMin, g);
            if (g < -1.0) ++largeNeg;
        }
        // The distance is rounded before comparing, so a tolerance of 2 accepts 2.4 and rejects
        // 2.5. Stopping here means the deviations cover only the samples up to this one.
        if (TruncSat(std::fabs(g) + 0.5) > tol) {
            result = false;
            break;
        }
    }

    meanPositiveDeviation = static_cast<uint8_t>(posCount ? RoundHalfAway(posSum / posCount) : 0);
    maxPositiveDeviation = static_cast<uint8_t>(posCount ? RoundHalfAway(posMax) : 0);
    meanNegativeDeviation = static_cast<uint8_t>(negCount ? RoundHalfAway(std::fabs(negSum) / negCount) : 0);
    maxNegativeDeviation = static_cast<uint8_t>(negCount ? RoundHalfAway(std::fabs(negMin)) : 0);

    // A stretch that bulges to one side while hugging the line on the other
    // is a bowed curve, not a line.
    if (result && strict) {
        // With a tolerance of 3, samples at -1.5 and 0.2 pass the distance test but fail here,
        // since nothing on the positive side balances the bulge.
        if (largeNeg > 0 && largePos == 0 && posMax < 0.4) result = false;
        if (largePos > 0 && largeNeg == 0 && posMax > 1.0 && std::fabs(negMin) < 0.4) result = false;
    }
    return result;
}

// Accepts or rejects by point count first. A stretch with too many or too few points for its span
// gets a second chance under a tolerance chosen here, which replaces the caller's; exactCount
// denies that chance.
bool VL_ContourLine::ValidateStraightness(const std::vector<VLPoint_<int>>& pts, int countTol, int distTol, bool scale,
                                          bool exactCount, bool strict) {
    const int span = GetPixelSpan();
    if (countTol < 0) {
        // The allowed surplus grows from 5 percent of the span to 10 percent at 500 pixels. A span
        // of 200 gives 7 percent, or 14 points.
        float x = static_cast<float>(span) / 10000.0f + 0.05f;
        if (x > 0.1f) x = 0.1f;
        countTol = static_cast<int>(static_cast<double>(span) * x + 0.5);
    }
    if (distTol >= 1 && distTol <= 4 && !exactCount && scale) distTol = ScaleTolerance(distTol);
    const int diff = std::abs(pointCount - span);
    if (diff <= countTol) return CheckStraightness(pts, distTol, true, strict);
    if (diff > span || exactCount) return false;
    const int a = GetDirectionAngle() % 180;
    // Angle to the nearer diagonal, 45 or 135 degrees. A direction of 200 folds to 20 and is 25
    // away.
    const int delta = a <= 90 ? std::abs(a - 45) : std::abs(a - 135);
    const int l = span <= 5 ? 0 : std::max(1, span >> 4);
    // Within 14 degrees of a diagonal a count difference up to the whole span is tolerated;
    // elsewhere it may reach half the span.
    if (delta <= 14)
        distTol = std::min(l, 5);
    else if (span * 0.5 >= diff)
        distTol = std::min(l, 4);
    else
        return false;
    return CheckStraightness(pts, distTol, true, strict);
}

// Points are looked at only in the doubtful middle range. With a span of 50 the default tolerance
// is 10: 58 points pass at once, 65 go to CheckStraightness and 75 fail. The deviations are
// therefore not refreshed when the count alone decides.
bool VL_ContourLine::QuickStraightnessCheck(const std::vector<VLPoint_<int>>& pts, int countTol, int distTol,
                                            bool scale) {
    const int span = GetPixelSpan();
    if (countTol < 0) countTol = static_cast<int>(span * 0.2);
    const int diff = std::abs(pointCount - span);
    if (diff <= countTol) return true;
    if (diff > 2 * countTol) return false;
    return CheckStraightness(pts, distTol, scale, true);
}

// ---------------------------------------------------------------------------
// VL_PolynomialCurve

VL_PolynomialCurve::VL_PolynomialCurve() : leftmost(0, 0), rightmost(0, 0) { Reset(); }

VL_PolynomialCurve::VL_PolynomialCurve(const std::vector<VLPoint_<int>>& points, int deg) : VL_PolynomialCurve() {
    Fit(points, deg);
}

// The degree of -1 is what marks the curve as unfitted. The end points are not touched and may
// still be those of an earlier fit.
void VL_PolynomialCurve::Reset() {
    degree = -1;
    for (float& c : coefficients) c = 0.0f;
}

// Fits y over x with a degree of at most 4. It needs more points than the degree, so a parabola
// takes at least 3; too few points or a negative degree leave the curve reset.
void VL_PolynomialCurve::Fit(const std::vector<VLPoint_<int>>& points, int requested) {
    const int deg = std::min(requested, 4);
    if (deg < 0 || static_cast<int64_t>(points.size()) <= deg) {
        Reset();
        return;
    }
    size_t iMin = 0, iMax = 0;
    int minY = points[0].y, maxY = points[0].y;
    for (size_t i = 1; i < points.size(); ++i) {
        if (points[i].x < points[iMin].x) iMin = i;
        if (points[i].x > points[iMax].x) iMax = i;
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    const int64_t spanX = static_cast<int64_t>(points[iMax].x) - points[iMin].x;
    // A set taller than it is wide is refused, because a steep shape is poorly described by one y
    // for each x.
    if (static_cast<int64_t>(maxY) - minY > spanX) {  // the curve is always y over x
        Reset();
        return;
    }
    std::vector<double> c;
    FitPolynomial(points, deg, c);
    for (int i = 0; i < 5; ++i) coefficients[i] = i < static_cast<int>(c.size()) ? static_cast<float>(c[i]) : 0.0f;
    // Has to be set before the two Evaluate calls below, which would otherwise return FLT_MAX.
    degree = deg;
    leftmost = points[iMin];
    rightmost = points[iMax];
    // The ends lie on the curve: x comes from the outermost points, y from the polynomial. The
    // measured points themselves stay in leftmost and rightmost.
    start = VLPoint_<int>(leftmost.x, RoundHalfAway(Evaluate(leftmost.x)));
    end = VLPoint_<int>(rightmost.x, RoundHalfAway(Evaluate(rightmost.x)));
}

float VL_PolynomialCurve::Evaluate(int x) const {
    if (degree < 1 || degree > 4) return FLT_MAX;
    const float linear = coefficients[1] * static_cast<float>(x) + coefficients[0];
    if (degree == 1) return linear;
    // Powers are formed in double, as the fourth power of a pixel coordinate soon exceeds what a
    // float holds exactly.
    const double xd = x;
    double r = linear + coefficients[2] * (xd * xd);
    if (degree >= 3) r += coefficients[3] * (xd * xd * xd);
    if (degree >= 4) r += coefficients[4] * (xd * xd * xd * xd);
    return static_cast<float>(r);
}

float VL_PolynomialCurve::GetDerivative(int xi) const {
    const float x = static_cast<float>(xi);
    const float* c = coefficients;
    switch (degree) {
        case 1: return c[1];
        case 2: return 2 * c[2] * x + c[1];
        case 3: return 3 * c[3] * x * x + 2 * c[2] * x + c[1];
        case 4: return 4 * c[4] * x * x * x + 3 * c[3] * x * x + 2 * c[2] * x + c[1];
        default: return FLT_MAX;
    }
}

float VL_PolynomialCurve::GetSecondDerivative(int xi) const {
    const float x = static_cast<float>(xi);
    const float* c = coefficients;
    switch (degree) {
        case 1: return 0.0f;
        case 2: return 2 * c[2];
        case 3: return 6 * c[3] * x + 2 * c[2];
        case 4: return 12 * c[4] * x * x + 6 * c[3] * x + 2 * c[2];
        default: return FLT_MAX;
    }
}

// Adds up the steps between neighbouring pixel columns, with y rounded to whole pixels. A slope of
// 1 over 10 columns gives 14.14; a slope of 0.5 gives about 12.07, above the true 11.18, because
// of the staircase.
float VL_PolynomialCurve::GetArcLength() const {
    if (start.x >= end.x) return 0.0f;
    double sum = 0.0;
    int64_t yPrev = start.y;
    for (int x = start.x + 1; x <= end.x; ++x) {
        const int64_t y = TruncSat(static_cast<double>(Evaluate(x)) + 0.5);
        const double dy = static_cast<double>(y - yPrev);
        sum += std::sqrt(dy * dy + 1.0);
        yPrev = y;
    }
    return static_cast<float>(sum);
}

// Mean of the other curve's y minus this one's over their common x range, so a positive result
// means the other has the larger y. It gives -1 when an end has a negative coordinate or the
// ranges do not overlap.
int VL_PolynomialCurve::GetMeanOffset(const VL_PolynomialCurve& other) const {
    const VL_PolynomialCurve* curves[2] = {this, &other};
    for (const VL_PolynomialCurve* c : curves)
        if (c->start.x < 0 || c->start.y < 0 || c->end.x < 0 || c->end.y < 0) return -1;
    const int from = std::max(start.x, other.start.x), to = std::min(end.x, other.end.x);
    if (from > to) return -1;
    // Samples lie at least 20 columns apart: a common range of 400 is read every 50, at 9 places.
    // Even a range of one column gives one sample, so the division below never sees zero.
    const int step = std::max(20, (to - from) >> 3);
    int64_t sum = 0, count = 0;
    for (int64_t x = from; x <= to; x += step) {
        sum += static_cast<int64_t>(TruncSat(other.Evaluate(static_cast<int>(x)))) -
               TruncSat(Evaluate(static_cast<int>(x)));
        ++count;
    }
    return static_cast<int>(sum / count);
}

void VL_PolynomialCurve::ShiftVertically(int dy) {
    start.y += dy;
    end.y += dy;
    // Moving the constant term by the same amount keeps the ends on the curve; slope and curvature
    // do not depend on it.
    coefficients[0] += static_cast<float>(dy);
}

}  // namespace velorin
