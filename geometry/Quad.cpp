/*
 * Keeps a four-cornered shape consistent and measures it. Corners can be set directly, with edges
 * built from them, or found again as the meeting points of edges that were moved. Angles, area,
 * centre and the rectifying transform are worked out on first request and kept, with marker values
 * for "unknown", so code that changes the geometry has to clear what no longer holds. The pixel
 * fill reads corners and edges directly and caches nothing. Differences of coordinates are mostly
 * widened to 64 bits before they are multiplied.
 */
#include "geometry/Quad.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "geometry/LineIntersection.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

// Converting an out-of-range double or a NaN to int is undefined in C++, so both are caught first:
// NaN gives 0 and the rest saturates.
int TruncSat(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Cross product of ab and bc, positive for a clockwise turn at b with y down: (0,0), (10,0),
// (10,10) gives 10 * 10 - 0 * 0 = 100.
int64_t Cross(const VLPoint_<int>& a, const VLPoint_<int>& b, const VLPoint_<int>& c) {
    return (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - b.y) -
           (static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.x) - b.x);
}

// Crossing lists hold at most eight values.
void SortSmall(float* v, int n) {
    for (int i = 1; i < n; ++i) {
        const float x = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

}  // namespace

VL_Quad::VL_Quad() : clockwise(true) {
    for (auto& c : corners) c = VLPoint_<int>(0, 0);
    ResetMeasures();
}

VL_Quad::VL_Quad(const VLPoint_<int> c[4]) {
    for (int i = 0; i < 4; ++i) corners[i] = c[i];
    BuildEdges();
    ResetMeasures();
}

VL_Quad::VL_Quad(const VL_LineSegmentEnhanced e[4]) : clockwise(true) {
    for (int i = 0; i < 4; ++i) {
        corners[i] = e[i].start;
        edges[i] = e[i];
    }
    // The start points copied above are provisional: Refresh intersects neighbouring edges to find
    // the corners, then rebuilds the edges and the clockwise flag from them.
    Refresh();
}

VL_Quad::VL_Quad(const VL_Quad& other, int k) : VLObjectBase() {
    if (k == 0) {
        *this = other;
        return;
    }
    clockwise = other.clockwise;
    area = other.area;
    center = other.center;
    for (int i = 0; i < 4; ++i) {
        // The added 4 makes a negative k wrap too: k = -1 with i = 0 gives -1, then 3.
        const int j = ((i + k) % 4 + 4) % 4;
        corners[i] = other.corners[j];
        edges[i] = other.edges[j];
        cornerAngles[i] = other.cornerAngles[j];
    }
}

// Has to follow a change of shape, or the getters go on returning old values. All four angles get
// the marker because RotateCornerOrder may move any of them into slot 0, the one that is tested.
void VL_Quad::ResetMeasures() {
    area = INT_MIN;
    for (auto& a : cornerAngles) a = INT_MAX;
    center = VLPoint_<int>(INT_MAX, INT_MAX);
    rectifyTransform.Reset();
}

std::string VL_Quad::ToString() const {
    char buf[512];
    std::snprintf(buf, sizeof(buf), "(%d,%d) (%d,%d) (%d,%d) (%d,%d)", corners[0].x, corners[0].y, corners[1].x,
                  corners[1].y, corners[2].x, corners[2].y, corners[3].x, corners[3].y);
    return buf;
}

void VL_Quad::UpdateCornersFromEdges() {
    // Corner i is where edge i meets the edge before it, so corner 0 uses edges 0 and 3. The edges
    // are rebuilt only after the loop, so that all four intersections use the edges as they were.
    for (int i = 0; i < 4; ++i) CalcLineIntersection(edges[i], edges[(i + 3) % 4], corners[i]);
    BuildEdges();
}

// Leaves the cached measures alone; clearing them is up to the caller.
void VL_Quad::BuildEdges() {
    for (int i = 0; i < 4; ++i) edges[i].SetEndPoints(corners[i], corners[(i + 1) % 4]);
    clockwise = IsClockwise(corners);
}

// Each turn must be strictly clockwise. False therefore covers counter-clockwise, concave and
// degenerate shapes alike, including three corners in a line.
bool VL_Quad::IsClockwise(const VLPoint_<int> p[4]) {
    for (int i = 0; i < 4; ++i)
        if (Cross(p[i], p[(i + 1) % 4], p[(i + 2) % 4]) <= 0) return false;
    return true;
}

void VL_Quad::SetCorners(const VLPoint_<int> c[4]) {
    for (int i = 0; i < 4; ++i) corners[i] = c[i];
    BuildEdges();
    ResetMeasures();
}

void VL_Quad::Refresh() {
    UpdateCornersFromEdges();
    ResetMeasures();
    // The hook runs last so that an override sees the new corners and cleared caches.
    OnChanged();
}

// Moves the edge only. Corners, neighbouring edges and caches stay as they were until Refresh, so
// several edges can be shifted before the corners are found once. Side 3 is outward for a
// clockwise shape and side 1 for the other orientation.
void VL_Quad::ShiftEdge(int edgeIndex, bool outward, int distance) {
    if (edgeIndex < 0 || edgeIndex > 3) return;
    edges[edgeIndex].Shift(outward == clockwise ? 3 : 1, distance);
}

void VL_Quad::Expand(int distance) {
    for (auto& e : edges) e.Shift(3, distance);
    UpdateCornersFromEdges();
    rectifyTransform.Reset();
    center = VLPoint_<int>(INT_MAX, INT_MAX);
    area = INT_MIN;
}

// Goes through temporary arrays because an in-place shift would overwrite entries still to be
// read. Area, centre and orientation do not change with the starting corner, but the transform
// sends corner 0 to the origin and must be dropped.
void VL_Quad::RotateCornerOrder(int k) {
    if (k < 1 || k > 3) return;
    VLPoint_<int> c[4];
    int32_t a[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = corners[(i + k) % 4];
        a[i] = cornerAngles[(i + k) % 4];
    }
    for (int i = 0; i < 4; ++i) {
        corners[i] = c[i];
        cornerAngles[i] = a[i];
    }
    for (int i = 0; i < 4; ++i) edges[i].SetEndPoints(corners[i], corners[(i + 1) % 4]);
    rectifyTransform.Reset();
}

const int32_t* VL_Quad::GetCornerAngles() const {
    if (cornerAngles[0] == INT_MAX) {
        for (int i = 0; i < 4; ++i) {
            const int a = edges[i].GetDirectionAngle() % 360;
            const int b = edges[(i + 3) % 4].GetDirectionAngle() % 360;
            // Here a is the direction leaving the corner and b the one arriving. Adding 360 when b
            // < a keeps the remainder from going negative: b = 0 and a = 90 gives 360 - 90 + 180 =
            // 450, so 90.
            cornerAngles[i] = (b + (b < a ? 360 : 0) - a + 180) % 360;
        }
    }
    return cornerAngles;
}

int VL_Quad::GetArea() const {
    if (area != INT_MIN) return area;
    const VL_LineSegmentEnhanced diag(corners[0], corners[2]);
    const int64_t D = RoundHalfAway(diag.GetLength());
    int64_t L[4];
    for (int i = 0; i < 4; ++i) L[i] = RoundHalfAway(edges[i].GetLength());
    // Heron's formula for a triangle whose third side is the diagonal. Sides 40 and 30 with D = 50
    // give s = 60 and the root of 60 * 10 * 20 * 30, which is 600; a 40 by 30 rectangle thus
    // totals 1200.
    auto heron = [D](int64_t l0, int64_t l1) -> int64_t {
        const int64_t s = (l0 + l1 + D) >> 1;
        const int64_t prod = s * (s - D) * (s - l0) * (s - l1);
        // Rounded side lengths can make a flat triangle's product negative.
        return prod > 0 ? static_cast<int64_t>(std::sqrt(static_cast<double>(prod))) : 0;
    };
    const int64_t a1 = heron(L[0], L[1]);
    const int64_t a2 = heron(L[2], L[3]);
    const int p1 = diag.GetPointSide(corners[1], 1);
    const int p3 = diag.GetPointSide(corners[3], 1);
    // With corners 1 and 3 on the same side of the diagonal, the shape is concave and one triangle
    // is cut out of the other, so the areas are subtracted.
    const int64_t result = p1 != p3 ? a1 + a2 : std::llabs(a1 - a2);
    area = static_cast<int32_t>(std::min<int64_t>(result, INT_MAX));
    return area;
}

bool VL_Quad::IsConvex() const {
    int64_t ex[4], ey[4];
    for (int i = 0; i < 4; ++i) {
        ex[i] = static_cast<int64_t>(corners[(i + 1) % 4].x) - corners[i].x;
        ey[i] = static_cast<int64_t>(corners[(i + 1) % 4].y) - corners[i].y;
        if (ex[i] == 0 && ey[i] == 0) return false;
    }
    int positives = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if (ey[j] * ex[i] - ex[j] * ey[i] >= 0) ++positives;
    }
    // Equal signs at all corners mean convex in either direction. A straight corner counts as
    // positive, so it passes only among clockwise turns.
    return positives == 0 || positives == 4;
}

int VL_Quad::LocatePoint(const VLPoint_<int>& p, int tolerance) const {
    for (int i = 0; i < 4; ++i) {
        const int s = edges[i].GetPointSide(p, tolerance);
        if (s == 3) return 5;
        if (s == 0) {
            const VLPoint_<int>& a = corners[i];
            const VLPoint_<int>& b = corners[(i + 1) % 4];
            // The product is negative when p lies strictly between the ends on that axis, zero
            // level with an end and positive beyond: for ends 10 and 20, p = 15 gives -25 and p =
            // 25 gives 75.
            const int64_t X = (static_cast<int64_t>(p.x) - a.x) * (static_cast<int64_t>(p.x) - b.x);
            const int64_t Y = (static_cast<int64_t>(p.y) - a.y) * (static_cast<int64_t>(p.y) - b.y);
            if (tolerance == 1) return (X > 0 || Y > 0) ? 5 : i;
            // With another tolerance p may lie beside the edge, which makes the product positive
            // across a horizontal or vertical edge, so being between the ends on one axis is
            // enough.
            if (X < 0 || Y < 0) return i;
            return 5;
        }
    }
    return 4;
}

int VL_Quad::GetAcrossAngle() const {
    return VL_LineSegmentEnhanced(edges[3].GetMidPoint(), edges[1].GetMidPoint()).GetDirectionAngle() % 360;
}

VLPoint_<int> VL_Quad::GetCenter() const {
    if (center.x == INT_MAX) {
        const float sx = static_cast<float>(static_cast<int64_t>(corners[0].x) + corners[1].x + corners[2].x + corners[3].x);
        const float sy = static_cast<float>(static_cast<int64_t>(corners[0].y) + corners[1].y + corners[2].y + corners[3].y);
        center = VLPoint_<int>(RoundHalfAway(sx * 0.25f), RoundHalfAway(sy * 0.25f));
    }
    return center;
}

VLMatrix* VL_Quad::GetRectifyTransform() const {
    if (rectifyTransform) return rectifyTransform.Get();
    const float W = std::trunc(std::max(edges[0].GetLength(), edges[2].GetLength()));
    const float H = std::trunc(std::max(edges[1].GetLength(), edges[3].GetLength()));
    const cv::Point2f from[4] = {{static_cast<float>(corners[0].x), static_cast<float>(corners[0].y)},
                                 {static_cast<float>(corners[1].x), static_cast<float>(corners[1].y)},
                                 {static_cast<float>(corners[2].x), static_cast<float>(corners[2].y)},
                                 {static_cast<float>(corners[3].x), static_cast<float>(corners[3].y)}};
    const cv::Point2f to[4] = {{0.0f, 0.0f}, {W, 0.0f}, {W, H}, {0.0f, H}};
    cv::Mat m;
    try {
        m = cv::getPerspectiveTransform(from, to);
    } catch (const cv::Exception&) {
        // A zero matrix is cached in place of a failed transform; MapPointToRect then gets w = 0
        // and returns (0, 0).
        m = cv::Mat::zeros(3, 3, CV_64F);
    }
    rectifyTransform = VLMatrix::FromRawMatrix(m);
    return rectifyTransform.Get();
}

void VL_Quad::MapPointToRect(const VLPoint_<int>& p, float& u, float& v) const {
    const cv::Mat& M = GetRectifyTransform()->Mat();
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    auto m = [&M](int r, int c) { return static_cast<float>(M.at<double>(r, c)); };
    const float w = m(2, 0) * x + m(2, 1) * y + m(2, 2);
    if (w == 0.0f) {  // degenerate transform: no position can be given
        u = 0.0f;
        v = 0.0f;
        return;
    }
    u = (m(0, 0) * x + m(0, 1) * y + m(0, 2)) / w;
    v = (m(1, 0) * x + m(1, 1) * y + m(1, 2)) / w;
    const float wu = std::max(edges[2].GetLength(), edges[0].GetLength());
    const float hv = std::max(edges[3].GetLength(), edges[1].GetLength());
    // Offsets under 0.1 pixel snap to 0 before the division. Points outside the quad are not
    // clamped, so fractions below 0 or above 1 can occur.
    u = std::fabs(u) < 0.1f ? 0.0f : (wu > 0.0f ? u / wu : 0.0f);
    v = std::fabs(v) < 0.1f ? 0.0f : (hv > 0.0f ? v / hv : 0.0f);
}

int VL_Quad::GetInnerPixels(std::vector<VLPoint_<int>>& out, int roundingMode, int shift, int width, int height) const {
    if (shift < 0 || shift > 30) return 0;
    int minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    const bool sized = width != -1 && height != -1;
    if (sized && (minY > height || minX > width || maxX < 0 || maxY < 0)) return 0;

    // Scans along the longer side of the bounding box: a 100 by 20 box is walked by columns, and a
    // square one by rows.
    const bool columns = static_cast<int64_t>(maxX) - minX > static_cast<int64_t>(maxY) - minY;
    int start, end;
    if (columns) {
        start = std::max(minX, 0);
        end = width != -1 ? std::min(maxX, width - 1) : maxX;
    } else {
        start = std::max(minY, 0);
        end = height != -1 ? std::min(maxY, height - 1) : maxY;
    }
    // Limit across the scan axis (only when the size is given).
    const int acrossLimit = columns ? height : width;

    int lo[4], hi[4];
    bool zero[4];
    int zeroCount = 0;
    for (int i = 0; i < 4; ++i) {
        const VL_LineSegmentEnhanced& e = edges[i];
        const int a = columns ? e.start.x : e.start.y, b = columns ? e.end.x : e.end.y;
        lo[i] = std::min(a, b);
        hi[i] = std::max(a, b);
        zero[i] = e.start == e.end;
        if (zero[i]) ++zeroCount;
    }
    if (zeroCount == 4) {
        out.emplace_back(corners[0].x >> shift, corners[0].y >> shift);
        return 1;
    }

    auto crossingAt = [columns](const VL_LineSegmentEnhanced& e, int p, bool& ok) {
        return columns ? e.GetYAtX(p, ok) : e.GetXAtY(p, ok);
    };
    // The scan position s arrives in full-size coordinates and is reduced here, while t must
    // already be reduced by the caller.
    auto emit = [&out, columns, shift](int s, int t) {
        if (columns)
            out.emplace_back(s >> shift, t);
        else
            out.emplace_back(t, s >> shift);
    };

    const int64_t step = int64_t(1) << shift;
    // Rounds down to a whole block: start 13 with shift 2 gives 12. The 64-bit counter cannot
    // overflow when end is near INT_MAX.
    const int64_t s0 = (static_cast<int64_t>(start) >> shift) << shift;
    int r = 0;
    for (int64_t sl = s0; sl <= end; sl += step) {
        const int s = static_cast<int>(sl);
        float cross[4];
        int nc = 0;
        float second[8];
        int ns = 0;
        bool alongLine = false;
        for (int i = 0; i < 4 && !alongLine; ++i) {
            if (zero[i]) continue;
            const VL_LineSegmentEnhanced& e = edges[i];
            int p;
            bool used;
            if (sl == s0) {
                // The first block may begin before the shape does, so its crossings are taken at
                // start itself.
                p = start;
                used = (lo[i] <= s && s <= hi[i]) || (lo[i] <= start && start <= hi[i]);
            } else {
                p = s;
                used = lo[i] <= s && s <= hi[i];
            }
            if (used) {
                bool ok = false;
                const float c = crossingAt(e, p, ok);
                if (!ok) {
                    // The edge runs along this scan line: the line is that edge alone.
                    const int a = columns ? e.start.y : e.start.x, b = columns ? e.end.y : e.end.x;
                    int64_t t = (static_cast<int64_t>(std::max(0, std::min(a, b))) >> shift) << shift;
                    int64_t tEnd = std::max(a, b);
                    if (sized) tEnd = std::min<int64_t>(tEnd, acrossLimit - 1);
                    for (; t <= tEnd; t += step) emit(s, static_cast<int>(t >> shift));
                    alongLine = true;
                    break;
                }
                cross[nc++] = c;
            }
            // One output line stands for a block of source lines, so crossings at the block's far
            // side, and at edges beginning inside it, are gathered to widen the span. With shift
            // 2, block 12 also looks at 16 and at an edge starting at 14.
            if (shift > 0) {
                const int64_t next = sl + step;
                bool ok = false;
                if (lo[i] <= next && next <= hi[i]) {
                    const float c = crossingAt(e, static_cast<int>(next), ok);
                    if (ok) second[ns++] = c;
                }
                if (sl < lo[i] && lo[i] < next && lo[i] != start) {
                    const float c = crossingAt(e, lo[i], ok);
                    if (ok) second[ns++] = c;
                }
            }
        }
        if (alongLine || nc == 0) continue;

        SortSmall(cross, nc);
        if (shift > 0 && ns > 0) {
            SortSmall(second, ns);
            cross[0] = std::min(cross[0], second[0]);
            const float last = std::max(cross[nc - 1], second[ns - 1]);
            // A single crossing becomes a span by gaining a second end.
            if (nc == 1)
                cross[nc++] = last;
            else
                cross[nc - 1] = last;
            if (nc == 4 && ns == 4) {
                for (int k = 0; k < 4; ++k)
                    cross[k] = (k % 2 == 0) ? std::min(cross[k], second[k]) : std::max(cross[k], second[k]);
            }
        }

        int w[4];
        int n = nc;
        if (n == 1) {
            w[0] = TruncSat(cross[0]);
        } else {
            for (int k = 0; k < n; ++k) {
                // Even positions open a span, except the last, which closes one even when there
                // are three crossings. For 2.6 to 7.8, mode 0 keeps 3 to 7 and other modes widen
                // it to 2 to 8.
                const bool lower = (k % 2 == 0) && k != n - 1;
                const double c = cross[k];
                if (roundingMode == 0)
                    w[k] = lower ? TruncSat(c + 0.5) : TruncSat(c);
                else
                    w[k] = lower ? TruncSat(c) : TruncSat(c + 0.9);
            }
        }
        // A scan line through a corner meets two edges at the same place, so equal neighbours
        // merge: 5, 5, 9 becomes 5, 9. Going downwards keeps the positions still to be visited
        // valid.
        for (int k = n - 1; k > 0; --k) {
            if (w[k] == w[k - 1]) {
                for (int m = k; m < n - 1; ++m) w[m] = w[m + 1];
                --n;
            }
        }
        for (int k = 0; k < n; ++k) {
            if (w[k] < 0) w[k] = 0;
            if (sized && w[k] > acrossLimit - 1) w[k] = acrossLimit - 1;
            w[k] >>= shift;
        }
        auto fill = [&](int a, int b) {
            for (int t = a; t <= b; ++t) emit(s, t);
        };
        if (n == 1) {
            r = std::max(r, 1);
            fill(w[0], w[0]);
        } else if (n == 2 || n == 3) {
            r = std::max(r, w[n - 1] - w[0] + 1);
            fill(w[0], w[n - 1]);
        } else if (n == 4) {
            // Four crossings are two separate spans, as in a concave shape, so the gap between
            // them is neither filled nor counted in the width.
            r = std::max(r, std::max(w[1] - w[0] + 1, w[3] - w[2] + 1));
            fill(w[0], w[1]);
            fill(w[2], w[3]);
        } else if (n >= 5) {
            fill(w[0], w[1]);
            fill(w[2], w[3]);
        }
    }
    return r;
}

void SortQuadCornerPoints(VLPoint_<int> p[4]) {
    int first = 0;
    for (int i = 1; i < 4; ++i)
        if (static_cast<int64_t>(p[i].x) + p[i].y < static_cast<int64_t>(p[first].x) + p[first].y) first = i;
    std::swap(p[0], p[first]);
    const VLPoint_<int> o = p[0];
    auto turnsClockwise = [&o](const VLPoint_<int>& a, const VLPoint_<int>& b) {
        // Positive cross product: b lies clockwise on screen from a, seen from o.
        return (static_cast<int64_t>(a.x) - o.x) * (static_cast<int64_t>(b.y) - o.y) -
                   (static_cast<int64_t>(a.y) - o.y) * (static_cast<int64_t>(b.x) - o.x) >
               0;
    };
    // Two passes of neighbour swaps are enough to sort three points. Since p[0] has the smallest x
    // + y, the others lie to one side of it, which keeps the cross product a consistent ordering.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i < 3; ++i)
            if (turnsClockwise(p[i + 1], p[i])) std::swap(p[i], p[i + 1]);
}

}  // namespace velorin
