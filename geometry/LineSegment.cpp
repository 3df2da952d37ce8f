/*
 * Implements integer-ended segments and a richer variant that computes length, angle, midpoint,
 * pixel span and line equation on first request and caches them. Each cached value has a sentinel
 * meaning "not computed", which its getter tests before working it out from the ends. Code that
 * moves the ends must therefore drop the values the move changes, and the move methods drop only
 * those, so a translation keeps length and angle. Queries on distance, side, intersection and
 * intercepts go through the cached equation, while the free functions at either end supply
 * whole-degree angles and a search quadrilateral.
 */
#include "geometry/LineSegment.h"

#include <cstdint>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/Contours.h"
#include "imaging/DebugDraw.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

const double kPi = 3.141592653;

// Rounds half away from zero and maps the result into 0..359. For (1,-1) atan2 gives -45,
// subtracting 0.5 and truncating keeps -45, and adding 360 gives 315. Angles grow from +x towards
// +y.
int AngleFromAtan(int dx, int dy) {
    float a = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) / kPi * 180.0);
    int angle = a > 0 ? static_cast<int>(a + 0.5) : static_cast<int>(a - 0.5);
    if (angle < 0) angle += 360;
    return angle;
}

// Short segments dominate contour work; their angles come from a table.
struct ShortAngleTable {
    // Indexed by [dx + 10][dy + 10], so offsets of -10..10 map to 0..20. The entries come from
    // AngleFromAtan itself, so short and long segments follow the same rounding.
    int32_t values[21][21];
    ShortAngleTable() {
        for (int dx = -10; dx <= 10; ++dx)
            for (int dy = -10; dy <= 10; ++dy)
                values[dx + 10][dy + 10] = (dx == 0 && dy == 0) ? 0 : AngleFromAtan(dx, dy);
    }
};

const ShortAngleTable& GetShortAngleTable() {
    // Built on the first call, so it is ready even when another file's static initialisation asks
    // for an angle, and the language makes that first construction thread-safe.
    static const ShortAngleTable table;
    return table;
}

// Zero counts as negative here, so callers have to rule out a zero offset before they use the
// result as a step.
inline int Sign(int v) { return v > 0 ? 1 : -1; }

}  // namespace

int DirectionAngleOf(int dx, int dy) {
    // Both offsets must lie in the table's range, as either one outside it would index past the
    // array. A zero-length segment gets angle 0 from the table.
    if (dx >= -10 && dx <= 10 && dy >= -10 && dy <= 10) return GetShortAngleTable().values[dx + 10][dy + 10];
    return AngleFromAtan(dx, dy);
}

// ---------------------------------------------------------------------------
// VL_LineSegment

void VL_LineSegment::SetEndPoints(const VLPoint_<int>& s, const VLPoint_<int>& e) {
    start = s;
    end = e;
    // The virtual call lets a derived class clear its own caches as well, and it comes after the
    // new ends are stored so that an override sees them.
    ResetCache();
}

void VL_LineSegment::SetEndPoints(int x0, int y0, int x1, int y1) {
    SetEndPoints(VLPoint_<int>(x0, y0), VLPoint_<int>(x1, y1));
}

// Swaps the ends without calling ResetCache, so a class that caches anything dependent on
// direction needs its own override, as VL_LineSegmentEnhanced has.
void VL_LineSegment::Reverse() { std::swap(start, end); }

bool VL_LineSegment::GetCrossPointInRange(const VL_LineSegment& a, const VL_LineSegment& b, VLPoint_<float>* out,
                                          int width, int height, float margin) {
    const int64_t a1x = a.start.x, a1y = a.start.y, a2x = a.end.x, a2y = a.end.y;
    const int64_t b1x = b.start.x, b1y = b.start.y, b2x = b.end.x, b2y = b.end.y;
    // Zero for parallel lines and also when either segment has no length; out is not written in
    // either case.
    const int64_t den = (a1y - a2y) * (b2x - b1x) - (b1y - b2y) * (a2x - a1x);
    if (den == 0) return false;
    const int64_t ca = a2x * a1y - a1x * a2y;
    const int64_t cb = b2x * b1y - b1x * b2y;
    // The products are formed in double because ca and cb already hold products of two
    // coordinates, and a third factor could exceed 64 bits.
    const double x = (static_cast<double>(ca) * (b2x - b1x) - static_cast<double>(cb) * (a2x - a1x)) / den;
    const double y = (static_cast<double>(a1y - a2y) * cb - static_cast<double>(b1y - b2y) * ca) / den;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (out) {
        out->x = fx;
        out->y = fy;
    }
    // A value of -1 for either size switches the range test off. Otherwise the unrounded point may
    // lie outside the image by margin times its size: width 100 and margin 0.1 accept x from about
    // -10 to 110. The point has already been written when this test fails.
    if (width == -1 || height == -1) return true;
    return fx >= -width * margin && fx <= width * (1.0f + margin) && fy >= -height * margin &&
           fy <= height * (1.0f + margin);
}

// ---------------------------------------------------------------------------
// VL_LineSegmentEnhanced: construction and caches

VL_LineSegmentEnhanced::VL_LineSegmentEnhanced() { VL_LineSegmentEnhanced::ResetCache(); }

VL_LineSegmentEnhanced::VL_LineSegmentEnhanced(const VLPoint_<int>& s, const VLPoint_<int>& e) {
    VL_LineSegmentEnhanced::ResetCache();
    start = s;
    end = e;
}

// Takes over the ends alone. If the argument is itself an enhanced segment, its cached values are
// not carried across and are computed afresh on demand.
VL_LineSegmentEnhanced::VL_LineSegmentEnhanced(const VL_LineSegment& endsOnly) {
    VL_LineSegmentEnhanced::ResetCache();
    start = endsOnly.start;
    end = endsOnly.end;
}

VL_LineSegmentEnhanced::VL_LineSegmentEnhanced(const VLPoint_<int>& s, int angleDegrees, int len) {
    VL_LineSegmentEnhanced::ResetCache();
    double theta = static_cast<double>(static_cast<float>(angleDegrees) / 180.0f) * kPi;
    float ox = static_cast<float>(std::cos(theta)) * static_cast<float>(len);
    float oy = static_cast<float>(std::sin(theta)) * static_cast<float>(len);
    start = s;
    end = VLPoint_<int>(s.x + RoundHalfAway(ox), s.y + RoundHalfAway(oy));
    // The caches keep the requested length and angle, not those of the rounded end. With angle 10
    // and length 10 the end lands at (+10,+2), whose own angle would round to 11, yet
    // GetDirectionAngle still reports 10. The angle is stored as given, without folding it into
    // 0..359.
    length = static_cast<float>(len);
    directionAngle = angleDegrees;
}

VL_LineSegmentEnhanced::VL_LineSegmentEnhanced(const std::vector<VLPoint_<int>>& points, int width, int height) {
    VL_LineSegmentEnhanced::ResetCache();
    if (points.size() < 2) return;  // nothing to fit: zero-length segment at the origin
    double line[4];
    if (!FitLineToPoints(points, line, 6, 0.0, 0.01, 0.01)) return;
    // The fit is read as a direction (vx, vy) and a point (px, py) on the line. If it fails, the
    // constructor has already returned with the same empty segment as for too few points.
    const float vx = static_cast<float>(line[0]), vy = static_cast<float>(line[1]);
    const float px = static_cast<float>(line[2]), py = static_cast<float>(line[3]);
    const float k = vy / vx;
    // The finite check also catches a vx so small that the slope overflows, which would spoil the
    // end points computed below.
    if (vx == 0.0f || !std::isfinite(k)) {
        // A vertical line: it crosses every row at the same x.
        const int x = RoundHalfAway(px);
        SetEndPoints(x, 0, x, height - 1);
        return;
    }
    // Starts with the line's heights at the first and last image columns; an end above or below
    // the image is then slid along the line to the border row. With width 100, height 50 and y =
    // x, the right end moves from (99,99) to (49,49). If both ends lie beyond the same border,
    // they meet in one point.
    float ex[2] = {0.0f, static_cast<float>(width - 1)};
    float ey[2] = {py - px * k, (static_cast<float>(width - 1) - px) * k + py};
    for (int i = 0; i < 2; ++i) {
        // A horizontal line outside the image cannot be moved along to a border row.
        if (k == 0.0f) continue;
        if (ey[i] < 0.0f) {
            ey[i] = 0.0f;
            ex[i] = (ey[i] - py) / k + px;
        } else if (!(ey[i] < static_cast<float>(height))) {
            ey[i] = static_cast<float>(height - 1);
            ex[i] = (ey[i] - py) / k + px;
        }
    }
    start = VLPoint_<int>(RoundHalfAway(ex[0]), RoundHalfAway(ey[0]));
    end = VLPoint_<int>(RoundHalfAway(ex[1]), RoundHalfAway(ey[1]));
    ResetCache();
}

// Writes the sentinels and leaves start and end alone, so it can run before or after the ends are
// set. Zero can mark an unknown pixelSpan because a real span is at least 1, while length needs a
// negative mark because 0 is a real length.
void VL_LineSegmentEnhanced::ResetCache() {
    midPoint = VLPoint_<int>(INT_MAX, INT_MAX);
    length = -1.0f;
    pixelSpan = 0;
    directionAngle = INT_MAX;
    lineA = 0.0f;
    lineB = FLT_MAX;
    lineC = 0.0f;
    xIntercept = FLT_MAX;
    yIntercept = FLT_MAX;
    norm = FLT_MAX;
}

// Length and angle are left for the caller to judge. The span is cleared here although a
// translation would not change it, because Extend and Rotate rely on this method to drop it.
void VL_LineSegmentEnhanced::DropPosition() {
    pixelSpan = 0;
    midPoint = VLPoint_<int>(INT_MAX, INT_MAX);
}

// lineB alone tells ComputeLineEquation to run again, but the intercepts carry their own marks and
// would go on returning values of the old line if they were not cleared too.
void VL_LineSegmentEnhanced::DropEquation() {
    lineA = 0.0f;
    lineB = FLT_MAX;
    lineC = 0.0f;
    xIntercept = FLT_MAX;
    yIntercept = FLT_MAX;
    norm = FLT_MAX;
}

// Midpoint and pixel span are dropped whatever the flags say; the flags add length, angle and
// equation.
void VL_LineSegmentEnhanced::InvalidateCache(bool len, bool angle, bool equation) {
    DropPosition();
    if (len) length = -1.0f;
    if (angle) directionAngle = INT_MAX;
    if (equation) DropEquation();
}

void VL_LineSegmentEnhanced::Reverse() {
    std::swap(start, end);
    // Updates a known angle instead of recomputing it, so 270 becomes 90. An unknown one must be
    // skipped, since adding to INT_MAX would overflow and lose the mark. The length stays valid.
    if (directionAngle != INT_MAX) directionAngle = (directionAngle + 180) % 360;
    DropEquation();
    DropPosition();
}

VLPoint_<int> VL_LineSegmentEnhanced::GetMidPoint() const {
    // The shift rounds down, also for negative sums: 3 and 4 give 3, -3 and -4 give -4. MoveTo
    // uses the same formula, so both agree on the middle.
    if (midPoint.x == INT_MAX) midPoint = VLPoint_<int>((start.x + end.x) >> 1, (start.y + end.y) >> 1);
    return midPoint;
}

float VL_LineSegmentEnhanced::GetLength() const {
    if (length < 0.0f) {
        // Widened before subtracting and squaring, because the square of a long offset does not
        // fit in 32 bits.
        const int64_t dx = static_cast<int64_t>(end.x) - start.x;
        const int64_t dy = static_cast<int64_t>(end.y) - start.y;
        length = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
    return length;
}

int VL_LineSegmentEnhanced::GetPixelSpan() const {
    // Counts pixels along the longer axis with both ends included, so (0,0)-(10,5) spans 11 and a
    // zero-length segment spans 1.
    if (pixelSpan == 0) pixelSpan = std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) + 1;
    return pixelSpan;
}

int VL_LineSegmentEnhanced::GetDirectionAngle() const {
    if (directionAngle == INT_MAX) directionAngle = DirectionAngleOf(end.x - start.x, end.y - start.y);
    return directionAngle;
}

void VL_LineSegmentEnhanced::ComputeLineEquation() const {
    // Neighbouring floats near FLT_MAX are far more than 0.01 apart, so this returns early for
    // everything except the exact mark.
    if (!(std::fabs(lineB - FLT_MAX) < 0.01f)) return;
    const float x0 = static_cast<float>(start.x), y0 = static_cast<float>(start.y);
    const float x1 = static_cast<float>(end.x), y1 = static_cast<float>(end.y);
    float a = y1 - y0;
    float b = x0 - x1;
    float c = y0 * x1 - y1 * x0;
    // Scales lineA x + lineB y + lineC = 0 so that lineB is 1, or lineA is 1 for a vertical line.
    // (0,0)-(10,5) starts as 5, -10, 0 and becomes -0.5, 1, 0, that is y = 0.5 x. Reversing the
    // segment therefore does not flip the equation's sign. A zero-length segment keeps all
    // coefficients and norm at 0.
    if (start.x != end.x) {
        a /= b;
        c /= b;
        b = 1.0f;
    } else if (start.y != end.y) {
        c /= a;
        a = 1.0f;
    }
    lineA = a;
    lineB = b;
    lineC = c;
    norm = std::sqrt(a * a + b * b);
}

// ---------------------------------------------------------------------------
// Queries

float VL_LineSegmentEnhanced::GetSignedDistance(const VLPoint_<int>& p) const {
    ComputeLineEquation();
    // A zero-length segment has no line; report every point as on it rather
    // than spreading an infinity.
    if (norm == 0.0f) return 0.0f;
    // Positive means larger y than the line, or larger x for a vertical one, whichever way the
    // segment runs.
    return (lineA * static_cast<float>(p.x) + lineB * static_cast<float>(p.y) + lineC) / norm;
}

int VL_LineSegmentEnhanced::GetSideSign(const VLPoint_<int>& p) const {
    ComputeLineEquation();
    const float v = lineA * static_cast<float>(p.x) + lineB * static_cast<float>(p.y) + lineC;
    // v is not divided by norm, so for a line that is not vertical it is the difference in y at
    // p.x. Anything less than one pixel off counts as on the line.
    if (SaturateTrunc(v) == 0) return 0;
    return v > 0 ? 1 : -1;
}

int VL_LineSegmentEnhanced::GetPointSide(const VLPoint_<int>& p, int tolerance) const {
    const int64_t dx = static_cast<int64_t>(end.x) - start.x;
    const int64_t dy = static_cast<int64_t>(end.y) - start.y;
    // Unlike GetSideSign, this depends on the segment's direction: 1 is the (-dy, dx) side and 3
    // the opposite one, the same numbers Shift uses for those sides. For (0,0)-(10,0), the point
    // (5,4) gives cross 40, distance 4 and side 1.
    const int64_t cross = (static_cast<int64_t>(p.y) - start.y) * dx - (static_cast<int64_t>(p.x) - start.x) * dy;
    const double len = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const double distance = len > 0.0 ? std::fabs(static_cast<double>(cross)) / len : 0.0;
    // Strict, so a point exactly tolerance away still gets a side, and with tolerance 0 a point on
    // the line is reported as side 1.
    if (tolerance > distance) return 0;
    return cross >= 0 ? 1 : 3;
}

namespace {
// Solves a*v + b*w + c = 0 for w; a near-zero b means the line runs along w.
float SolveLineFor(float a, float b, float c, int v, bool& ok) {
    // The limit is a slope when the coefficients are scaled: a line that climbs 1 pixel in 2000
    // has lineA of size 0.0005 and yields no x for a given y. FLT_MAX then serves as the result
    // for callers that ignore ok.
    ok = std::fabs(b) >= 0.001f;
    return ok ? -(a * static_cast<float>(v) + c) / b : FLT_MAX;
}
}  // namespace

float VL_LineSegmentEnhanced::GetXAtY(int y, bool& ok) const {
    ComputeLineEquation();
    // Passing lineB and lineA in swapped order makes the shared solver return x instead of y.
    return SolveLineFor(lineB, lineA, lineC, y, ok);
}

float VL_LineSegmentEnhanced::GetXAtY(int y) const {
    bool ok;
    return GetXAtY(y, ok);
}

float VL_LineSegmentEnhanced::GetYAtX(int x, bool& ok) const {
    ComputeLineEquation();
    return SolveLineFor(lineA, lineB, lineC, x, ok);
}

float VL_LineSegmentEnhanced::GetYAtX(int x) const {
    bool ok;
    return GetYAtX(x, ok);
}

void VL_LineSegmentEnhanced::GetInterceptAndAngle(float& intercept, int& angle, int axis) const {
    // Reduced to 180 so that a line and its reverse report the same angle. This is set for every
    // axis value, while intercept stays untouched unless axis is 0 or 1.
    angle = GetDirectionAngle() % 180;
    if (axis == 0) {
        // A line that never crosses the axis yields FLT_MAX, which is also the mark for unknown,
        // so it is returned as such and tried again on the next call.
        if (std::fabs(xIntercept - FLT_MAX) < 0.001f) xIntercept = GetXAtY(0);
        intercept = xIntercept;
    } else if (axis == 1) {
        if (std::fabs(yIntercept - FLT_MAX) < 0.001f) yIntercept = GetYAtX(0);
        intercept = yIntercept;
    }
}

namespace {

// Expects d in 0..359. Range 360 returns it raw, 180 takes the shorter way round, and 90 compares
// undirected lines: d = 200 gives 200, 160 and 20 respectively. Any other range gives 0.
int FoldAngleDifference(int d, int range) {
    switch (range) {
        case 360:
            return d;
        case 180:
            return d <= 180 ? d : 360 - d;
        case 90:
            if (d <= 90) return d;
            if (d <= 180) return 180 - d;
            if (d < 271) return d - 180;
            return 360 - d;
        default:
            return 0;
    }
}

}  // namespace

int VL_LineSegmentEnhanced::GetAngleDifference(const VL_LineSegmentEnhanced& other, int range) const {
    const int d = std::abs(other.GetDirectionAngle() % 360 - GetDirectionAngle());
    return FoldAngleDifference(d, range);
}

int VL_LineSegmentEnhanced::GetAngleToSegment(const VL_LineSegment& other, int range) const {
    // A plain segment has no angle cache to draw on, so its angle is worked out from the ends on
    // each call.
    const int otherAngle = DirectionAngleOf(other.end.x - other.start.x, other.end.y - other.start.y);
    const int d = std::abs(otherAngle % 360 - GetDirectionAngle());
    return FoldAngleDifference(d, range);
}

int VL_LineSegmentEnhanced::CompareOrientation(const VL_LineSegmentEnhanced& other, int tolerance) const {
    // Directions are ignored and the wrap at 180 is undone: 175 against 5 gives 170, then 10. The
    // result is 0 for parallel, 1 for perpendicular and -1 for neither. Both tests are strict, and
    // parallel wins if a large tolerance would admit both.
    int d = std::abs(GetDirectionAngle() % 180 - other.GetDirectionAngle() % 180);
    if (d > 90) d = 180 - d;
    if (d < tolerance) return 0;
    if (90 - d < tolerance) return 1;
    return -1;
}

void VL_LineSegmentEnhanced::GetOffsetPoint(int selector, int distance, VLPoint_<int>& out) const {
    const float len = GetLength();
    float ux = 0.0f, uy = 0.0f;
    // With no length the unit vector stays zero, and selectors 0 to 3 return the end or midpoint
    // they start from.
    if (len > 0.0f) {
        ux = static_cast<float>(end.x - start.x) / len;
        uy = static_cast<float>(end.y - start.y) / len;
    }
    const float d = static_cast<float>(distance);
    // Selectors 0 and 2 continue past the end and before the start; 1 and 3 leave the midpoint
    // sideways. For (0,0)-(10,0) and distance 5 they give (15,0), (5,5), (-5,0) and (5,-5) in
    // order 0 to 3.
    switch (selector) {
        case 0:
            out = VLPoint_<int>(end.x + RoundHalfAway(d * ux), end.y + RoundHalfAway(d * uy));
            break;
        case 1: {
            const VLPoint_<int> m = GetMidPoint();
            out = VLPoint_<int>(m.x + RoundHalfAway(d * -uy), m.y + RoundHalfAway(d * ux));
            break;
        }
        case 2:
            out = VLPoint_<int>(start.x - RoundHalfAway(d * ux), start.y - RoundHalfAway(d * uy));
            break;
        case 3: {
            const VLPoint_<int> m = GetMidPoint();
            out = VLPoint_<int>(m.x + RoundHalfAway(d * uy), m.y + RoundHalfAway(d * -ux));
            break;
        }
        default:
            out = VLPoint_<int>(0, 0);
            break;
    }
}

// Appends to out without clearing it. Mode 0 walks the pixels nearest the line and keeps one in
// every step, mode 1 builds a path whose neighbouring pixels share an edge, and other modes add
// nothing.
void VL_LineSegmentEnhanced::GetPixelPoints(std::vector<VLPoint_<int>>& out, int mode, int step, int maxCount) const {
    const int dx = end.x - start.x, dy = end.y - start.y;
    const int adx = std::abs(dx), ady = std::abs(dy);
    if (mode == 0) {
        if (step <= 0) return;
        const bool xMajor = adx >= ady;
        const int major = std::max(adx, ady), minor = std::min(adx, ady);
        const int sx = end.x > start.x ? 1 : -1, sy = end.y > start.y ? 1 : -1;
        // Counts whole strides only, and the end is added later if no stride lands on it:
        // (0,0)-(10,0) with step 3 gives x = 0, 3, 6, 9 and then 10.
        const int n = major / step;
        out.reserve(out.size() + static_cast<size_t>(n) + 2);
        int x = start.x, y = start.y;
        // Integer error term of Bresenham's algorithm; the minor axis advances while it is
        // positive. (0,0)-(4,2) starts at 0 and passes (1,0), (2,1), (3,1) and (4,2).
        int64_t err = 2 * static_cast<int64_t>(minor) - major;
        if (maxCount == -1) {
            // Every point is kept: written in place, and the minor step taken by a mask, not a
            // branch, as it comes every few points on a slanted line.
            const size_t base = out.size();
            out.resize(base + static_cast<size_t>(n) + 1);
            VLPoint_<int>* o = out.data() + base;
            const int64_t twoMinor = 2 * static_cast<int64_t>(minor), twoMajor = 2 * static_cast<int64_t>(major);
            auto walk = [&](int& along, int& across, int alongStep, int acrossStep) {
                if (step == 1) {
                    // Every pixel: one move a point, without the inner count.
                    for (int i = 0; i < n; ++i) {
                        o[i] = VLPoint_<int>(x, y);
                        // All bits set when a minor step is due, otherwise zero, so the masked
                        // additions below either apply in full or vanish.
                        const int64_t over = err > 0 ? -1 : 0;
                        across += acrossStep & static_cast<int>(over);
                        err -= twoMajor & over;
                        along += alongStep;
                        err += twoMinor;
                    }
                    o[n] = VLPoint_<int>(x, y);
                    return;
                }
                for (int i = 0;; ++i) {
                    o[i] = VLPoint_<int>(x, y);
                    if (i == n) break;
                    for (int k = 0; k < step; ++k) {
                        const int64_t over = err > 0 ? -1 : 0;
                        across += acrossStep & static_cast<int>(over);
                        err -= twoMajor & over;
                        along += alongStep;
                        err += twoMinor;
                    }
                }
            };
            // The walk changes x and y through its references, so swapping the arguments is enough
            // to make y the leading axis.
            if (xMajor)
                walk(x, y, sx, sy);
            else
                walk(y, x, sy, sx);
            if (out.back() != end) out.push_back(end);
            return;
        }
        for (int i = 0; i <= n; ++i) {
            out.emplace_back(x, y);
            // The limit applies to the total size of out, including points present on entry. One
            // point is added before the test, and when the limit stops the walk the segment's end
            // is not appended.
            if (maxCount != -1 && static_cast<int64_t>(out.size()) >= maxCount) return;
            if (i == n) break;
            for (int k = 0; k < step; ++k) {
                if (err > 0) {
                    if (xMajor) y += sy; else x += sx;
                    err -= 2 * static_cast<int64_t>(major);
                }
                if (xMajor) x += sx; else y += sy;
                err += 2 * static_cast<int64_t>(minor);
            }
        }
        if (out.back() != end) out.push_back(end);
        return;
    }
    if (mode != 1) return;

    // One start pixel plus at most two per major step, the second being a corner where the row or
    // column changes.
    out.reserve(out.size() + 2 * static_cast<size_t>(std::max(adx, ady)) + 1);
    out.push_back(start);
    if (adx > ady) {
        const int s = Sign(dx);
        const float m = static_cast<float>(s) * (static_cast<float>(dy) / static_cast<float>(dx));
        const float y0 = static_cast<float>(start.y);
        for (int i = 1; i <= adx; ++i) {
            const int yi = static_cast<int>(static_cast<double>(y0 + static_cast<float>(i) * m) + 0.5);
            const int yp = static_cast<int>(static_cast<double>(y0 + static_cast<float>(i - 1) * m) + 0.5);
            // Stepping diagonally would leave pixels touching only at a corner, so one is
            // inserted. B is the line's height midway between the columns and A the border between
            // the two rows; comparing them tells whether the line changes column or row first.
            // (0,0)-(2,1) has A 0.5 and B 0.25 at the first step, so it goes (1,0), then (1,1).
            if (yi != yp) {
                const double A = (yi + yp) * 0.5;
                const double B = start.y + (i - 0.5) * m;
                if ((dy > 0 && A > B) || (dy < 0 && A < B))
                    out.emplace_back(start.x + i * s, yp);
                else
                    out.emplace_back(start.x + (i - 1) * s, yi);
            }
            out.emplace_back(start.x + i * s, yi);
        }
    } else {
        // Equal offsets take this branch too, so a zero-length segment ends here with just its
        // start, before the division by dy.
        if (ady == 0) return;
        const int s = Sign(dy);
        const float m = static_cast<float>(s) * (static_cast<float>(dx) / static_cast<float>(dy));
        const float x0 = static_cast<float>(start.x);
        for (int j = 1; j <= ady; ++j) {
            const int xj = static_cast<int>(static_cast<double>(x0 + static_cast<float>(j) * m) + 0.5);
            const int xp = static_cast<int>(static_cast<double>(x0 + static_cast<float>(j - 1) * m) + 0.5);
            if (xj != xp) {
                const double A = (xj + xp) * 0.5;
                const double B = start.x + (j - 0.5) * m;
                if ((dx > 0 && A > B) || (dx < 0 && A < B))
                    out.emplace_back(xp, start.y + j * s);
                else
                    out.emplace_back(xj, start.y + (j - 1) * s);
            }
            out.emplace_back(xj, start.y + j * s);
        }
    }
}

void VL_LineSegmentEnhanced::DrawOnImage(VLMatrix* image) const {
    if (!image) return;
    const int cols = image->Cols(), rows = image->Rows();
    VLPoint_<int> ends[2] = {start, end};
    for (auto& p : ends) {
        // An end outside the columns is moved along the line rather than just clamped, which keeps
        // the drawn slope: on y = x + 10 an end at x = -10 becomes (0,10). The row test follows
        // because the new y may itself be out of range.
        if (p.x < 0 || p.x > cols - 1) {
            p.x = std::min(std::max(p.x, 0), cols - 1);
            p.y = SaturateTrunc(GetYAtX(p.x));
        }
        if (p.y < 0 || p.y > rows - 1) {
            p.y = std::min(std::max(p.y, 0), rows - 1);
            p.x = SaturateTrunc(GetXAtY(p.y));
        }
    }
    DrawSegment(image, ends[0], ends[1], 255, 0, 0);
}

// Returns 0 when the point lies on a only, 1 on b only, 2 on both, 3 on neither, 4 for parallel
// lines and 5 for the same line. out is written for codes 0 to 3 only.
int VL_LineSegmentEnhanced::GetIntersection(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                                            VLPoint_<int>& out) {
    a.ComputeLineEquation();
    b.ComputeLineEquation();
    const float det = a.lineA * b.lineB - b.lineA * a.lineB;
    // For two lines that are not vertical, det is the difference of their slopes, so slopes closer
    // than 0.01 count as parallel. The larger coefficient of a then decides how the offsets are
    // compared. A zero-length segment has only zero coefficients and ends up as 5.
    if (std::fabs(det) < 0.01f) {
        const float r = std::fabs(a.lineA) > std::fabs(a.lineB) ? a.lineA * b.lineC - b.lineA * a.lineC
                                                                 : a.lineB * b.lineC - b.lineB * a.lineC;
        return std::fabs(r) < 0.1f ? 5 : 4;
    }
    const float x = (a.lineB * b.lineC - b.lineB * a.lineC) / det;
    const float y = (b.lineA * a.lineC - a.lineA * b.lineC) / det;
    out = VLPoint_<int>(RoundHalfAway(x), RoundHalfAway(y));
    // Along the segment's major axis: on it when equal to an end or strictly between the ends.
    auto onSegment = [&out](const VL_LineSegment& s) {
        const bool alongX = std::abs(s.end.x - s.start.x) >= std::abs(s.end.y - s.start.y);
        const int v = alongX ? out.x : out.y;
        const int lo = alongX ? std::min(s.start.x, s.end.x) : std::min(s.start.y, s.end.y);
        const int hi = alongX ? std::max(s.start.x, s.end.x) : std::max(s.start.y, s.end.y);
        return v >= lo && v <= hi;
    };
    const bool onA = onSegment(a), onB = onSegment(b);
    if (onA && onB) return 2;
    if (onA) return 0;
    if (onB) return 1;
    return 3;
}

bool VL_LineSegmentEnhanced::GetIntersection(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                                             VLPoint_<float>& out) {
    a.ComputeLineEquation();
    b.ComputeLineEquation();
    const float det = a.lineA * b.lineB - b.lineA * a.lineB;
    if (std::fabs(det) < 0.01f) return false;
    // Stays unrounded and is not checked against the extents of either segment.
    out = VLPoint_<float>((a.lineB * b.lineC - b.lineB * a.lineC) / det, (b.lineA * a.lineC - a.lineA * b.lineC) / det);
    return true;
}

// ---------------------------------------------------------------------------
// Moves

void VL_LineSegmentEnhanced::Translate(const VLPoint_<int>& offset) {
    // The offset is subtracted, so an offset of (5,0) moves the segment 5 pixels left, as when its
    // coordinates are re-expressed relative to a new origin.
    start.x -= offset.x;
    start.y -= offset.y;
    end.x -= offset.x;
    end.y -= offset.y;
    DropEquation();
    DropPosition();
}

void VL_LineSegmentEnhanced::MoveTo(const VLPoint_<int>& p, int anchor) {
    VLPoint_<int> a;
    if (anchor == 0)
        a = start;
    else if (anchor == 1)
        a = end;
    else if (anchor == 2)
        a = VLPoint_<int>((start.x + end.x) >> 1, (start.y + end.y) >> 1);
    else
        return;
    // One whole-pixel offset serves both ends, so length and angle stay valid and the chosen
    // anchor lands exactly on p.
    const int ox = p.x - a.x, oy = p.y - a.y;
    start.x += ox;
    start.y += oy;
    end.x += ox;
    end.y += oy;
    DropEquation();
    DropPosition();
}

void VL_LineSegmentEnhanced::Shift(int direction, int distance) {
    float vx = 0.0f, vy = 0.0f;
    const float dx = static_cast<float>(end.x - start.x), dy = static_cast<float>(end.y - start.y);
    const float len = GetLength();
    if (direction >= 0 && direction <= 3 && len > 0.0f) {
        // Each row is a 2x2 matrix applied to (dx, dy): 0 moves forward, 1 along (-dy, dx), 2
        // backward, 3 along (dy, -dx). Directions 4 to 7 are up, down, left and right in image
        // axes. Shift(1, 5) moves (0,0)-(10,0) to (0,5)-(10,5).
        static const float kSigns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
        const float* s = kSigns[direction];
        vx = (s[0] * dx + s[1] * dy) / len;
        vy = (s[2] * dx + s[3] * dy) / len;
    } else if (direction == 4) {
        vy = -1.0f;
    } else if (direction == 5) {
        vy = 1.0f;
    } else if (direction == 6) {
        vx = -1.0f;
    } else if (direction == 7) {
        vx = 1.0f;
    }
    const int ox = RoundHalfAway(static_cast<float>(distance) * vx);
    const int oy = RoundHalfAway(static_cast<float>(distance) * vy);
    start.x += ox;
    start.y += oy;
    end.x += ox;
    end.y += oy;
    DropEquation();
    DropPosition();
}

bool VL_LineSegmentEnhanced::TranslateByAngle(int angleDegrees, int distance) {
    const double theta = static_cast<double>(static_cast<float>(angleDegrees) / 180.0f) * kPi;
    const int ox = SaturateTrunc(std::cos(theta) * distance);
    const int oy = SaturateTrunc(std::sin(theta) * distance);
    // The offsets are truncated, not rounded, so distance 1 at 45 degrees gives 0.7 on both axes
    // and no move. The return value tells whether anything changed.
    if (ox == 0 && oy == 0) return false;
    start.x += ox;
    start.y += oy;
    end.x += ox;
    end.y += oy;
    DropEquation();
    DropPosition();
    return true;
}

namespace {

// Turns p around q, with positive angles going from +x towards +y as in DirectionAngleOf. Each
// point is rounded on its own.
VLPoint_<int> RotatePoint(const VLPoint_<int>& p, const VLPoint_<int>& q, float c, float s) {
    const float rx = static_cast<float>(p.x - q.x), ry = static_cast<float>(p.y - q.y);
    return VLPoint_<int>(q.x + RoundHalfAway(c * rx - s * ry), q.y + RoundHalfAway(s * rx + c * ry));
}

}  // namespace

bool VL_LineSegmentEnhanced::Rotate(int pivotSelector, int angleDegrees) {
    VLPoint_<int> q = start;
    if (pivotSelector == 1)
        q = end;
    else if (pivotSelector == 2)
        q = GetMidPoint();
    const double theta = angleDegrees * kPi / 180.0;
    const float c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
    const VLPoint_<int> ns = RotatePoint(start, q, c, s), ne = RotatePoint(end, q, c, s);
    // A small angle on a short segment can round back to the same pixels; the caches are then
    // still right and stay.
    if (ns == start && ne == end) return false;
    start = ns;
    end = ne;
    // Recomputed later rather than increased by angleDegrees, because rounding the ends may give a
    // slightly different direction.
    directionAngle = INT_MAX;
    DropEquation();
    DropPosition();
    return true;
}

// Works like Rotate for any pivot, on the segment or off it, but drops the caches without checking
// whether the ends moved.
void VL_LineSegmentEnhanced::RotateAroundPoint(const VLPoint_<int>& pivot, int angleDegrees) {
    const double theta = static_cast<double>(static_cast<float>(angleDegrees)) * kPi / 180.0;
    const float c = static_cast<float>(std::cos(theta)), s = static_cast<float>(std::sin(theta));
    start = RotatePoint(start, pivot, c, s);
    end = RotatePoint(end, pivot, c, s);
    directionAngle = INT_MAX;
    DropEquation();
    DropPosition();
}

void VL_LineSegmentEnhanced::TiltEnds(int distance, bool side, int selector) {
    const float len = GetLength();
    int n = 0, m = 0;
    if (len > 0.0f) {
        const float sd = static_cast<float>(side ? 1 : 0);
        const float d = static_cast<float>(distance);
        n = RoundHalfAway(d * (1.0f - 2.0f * sd) * static_cast<float>(end.y - start.y) / len);
        m = RoundHalfAway(d * (2.0f * sd - 1.0f) * static_cast<float>(end.x - start.x) / len);
    }
    // Selector 0 moves only the end, 1 only the start, and other values move both in opposite
    // directions. (0,0)-(10,0) with distance 2 and side false becomes (0,-2)-(10,2).
    if (selector != 0) {
        start.x += n;
        start.y += m;
    }
    if (selector != 1) {
        end.x -= n;
        end.y -= m;
    }
    ResetCache();
}

void VL_LineSegmentEnhanced::Extend(int selector, float amount, bool fraction) {
    float f = amount;
    if (!fraction) {
        const float len = GetLength();
        // Pixels are turned into a fraction of the length so that both modes share the code below.
        // For (0,0)-(10,0), selector 2 and amount 4 give f = 0.4 and 2 pixels at each end, from -2
        // to 12. A negative amount shortens.
        f = len > 0.0f ? amount / len : 0.0f;
    }
    float S = 0.0f, E = 0.0f;
    if (selector == 0) {
        S = 1.0f;
    } else if (selector == 1) {
        E = 1.0f;
    } else if (selector == 2) {
        S = 0.5f;
        E = 0.5f;
    }
    const float dx = static_cast<float>(end.x - start.x), dy = static_cast<float>(end.y - start.y);
    const VLPoint_<int> ns(start.x + RoundHalfAway(S * f * -dx), start.y + RoundHalfAway(S * f * -dy));
    const VLPoint_<int> ne(end.x + RoundHalfAway(E * f * dx), end.y + RoundHalfAway(E * f * dy));
    start = ns;
    end = ne;
    // Angle and equation are kept because the ends slide along the same line, apart from rounding.
    length = -1.0f;
    DropPosition();
}

void VL_LineSegmentEnhanced::GetSweptQuad(int distance, VLPoint_<int> out[4]) const {
    const float len = GetLength();
    // The distance is applied to both sides, so the quad is twice as wide; a negative one stands
    // for ten times the length.
    const float d = distance < 0 ? 10.0f * len : static_cast<float>(distance);
    float nx = 0.0f, ny = 0.0f;
    if (len > 0.0f) {
        nx = -static_cast<float>(end.y - start.y) / len;
        ny = static_cast<float>(end.x - start.x) / len;
    }
    const int ox = RoundHalfAway(nx * d), oy = RoundHalfAway(ny * d);
    // The corners follow the outline: distance 3 around (0,0)-(10,0) gives (0,-3), (0,3), (10,3),
    // (10,-3).
    out[0] = VLPoint_<int>(start.x - ox, start.y - oy);
    out[1] = VLPoint_<int>(start.x + ox, start.y + oy);
    out[2] = VLPoint_<int>(end.x + ox, end.y + oy);
    out[3] = VLPoint_<int>(end.x - ox, end.y - oy);
}

bool BuildSearchQuadAtSegmentEnd(const VL_LineSegmentEnhanced& segment, VLPoint_<int> out[4], int width, int length,
                                 int referenceAngle, int searchAngle, int anchorType) {
    int e = segment.GetDirectionAngle() % 360;
    const int diff = std::abs(e - referenceAngle);
    // Accepts a segment within 8 degrees of the reference, also across the wrap at 360, or within
    // 8 degrees of its opposite. The opposite case is turned round: e = 175 against 0 becomes 355,
    // so the first two corners lie on the reference side. Otherwise out is left untouched.
    if (diff >= 9 && diff <= 351) {
        if (diff < 172 || diff > 188) return false;
        e += 180;
    }
    const VLPoint_<int> anchor = anchorType == 1 ? segment.start : (anchorType == 2 ? segment.end : segment.GetMidPoint());
    VL_LineSegmentEnhanced probe(anchor, searchAngle, length);
    // Half the width one way and then the full width back places two parallel copies of the probe
    // around the anchor. Width 21 gives nominal distances of 10 and 11, as the half is an integer
    // division. Reading end, start, start, end keeps the corners in outline order.
    probe.TranslateByAngle(e, width / 2);
    out[0] = probe.end;
    out[1] = probe.start;
    probe.TranslateByAngle(e + 180, width);
    out[2] = probe.start;
    out[3] = probe.end;
    return true;
}

}  // namespace velorin
