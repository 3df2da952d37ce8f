/*
 * Turns the short ends of a linear code by trial until the bars beside them look sharpest.
 * RefineStripEnds scales the area's corners to image pixels, extends the long sides past each
 * short end and hands that outer strip to ProbeSideTilt. The probe turns the end in small steps
 * both ways, warps the band beside each candidate upright, reduces it to a column profile and
 * scores how steeply its bars fall into its spaces. The strongest bars of the end as located stay
 * the references for the turned candidates. An end without a usable strip or a clear gain stays as
 * it was.
 */
#include "decode/StripEndTilt.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "contour/QuadWarp.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "deblur/OnedDebluring.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

namespace {

// A line through (px, py) along (dx, dy).
struct Line {
    // The direction is not normalised: Through leaves it at the integer difference of two points,
    // so coinciding points give (0, 0).
    double px, py, dx, dy;
};

Line Through(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return {static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x - a.x),
            static_cast<double>(b.y - a.y)};
}

double Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

// The line moved by d along its unit normal turned towards `away`'s opposite side: d > 0
// moves it away from the point.
Line MovedFrom(const Line& l, const VLPoint_<int>& away, double d) {
    // For a vertical line at x = 100 with dy = 50 and the point at x = 20, the normal starts as
    // (-1, 0), points at the point and is flipped to (1, 0). Then d = 10 gives x = 110 and d = -10
    // gives x = 90.
    const double n = std::hypot(l.dx, l.dy);
    if (n == 0.0) return l;
    double nx = -l.dy / n, ny = l.dx / n;
    if ((away.x - l.px) * nx + (away.y - l.py) * ny > 0) nx = -nx, ny = -ny;
    return {l.px + d * nx, l.py + d * ny, l.dx, l.dy};
}

bool Meet(const Line& a, const Line& b, VLPoint_<int>& out) {
    // The directions here are integer differences, so the determinant is a whole number and the
    // tolerance refuses just parallel or zero-length lines. On refusal out keeps its old value.
    const double det = a.dx * b.dy - a.dy * b.dx;
    if (std::fabs(det) < 1e-9) return false;
    const double t = ((b.px - a.px) * b.dy - (b.py - a.py) * b.dx) / det;
    out = VLPoint_<int>(RoundHalfAway(a.px + t * a.dx), RoundHalfAway(a.py + t * a.dy));
    return true;
}

VLPoint_<int> Mid(const VLPoint_<int>& a, const VLPoint_<int>& b) { return VLPoint_<int>((a.x + b.x) / 2, (a.y + b.y) / 2); }

// Column darkness of the band between the moved end lines, warped upright with the code running
// left to right; empty when the band leaves the image.
bool BandProfile(const VLMatrix& image, const VLPoint_<int> q[4], float factor, std::vector<double>& profile) {
    for (int k = 0; k < 4; ++k)
        if (q[k].x < 0 || q[k].y < 0 || q[k].x >= image.Cols() || q[k].y >= image.Rows()) return false;
    // Opposite sides of the quadrilateral may differ in length, so the band takes their mean:
    // sides of 80 and 84 pixels at factor 2 give 164 columns.
    const int width = static_cast<int>((Distance(q[0], q[1]) + Distance(q[2], q[3])) / 2 * factor);
    const int height = static_cast<int>((Distance(q[1], q[2]) + Distance(q[3], q[0])) / 2 * factor);
    if (width < 3 || height < 1 || static_cast<int64_t>(width) * height > kMaxStageImagePixels) return false;
    const int quad[8] = {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y};
    VLMatrix band, transform;
    int placed[8];
    WarpQuadToRect(&image, quad, &band, width, height, &transform, placed, 0, 0);
    if (band.Cols() < 3 || band.Rows() < 1) return false;
    const VLRef<VLArray<double>> columns =
        ComputeColumnDarknessProfile(&band, 0, band.Cols() - 1, 0, band.Rows() - 1, false);
    if (!columns) return false;
    profile.assign(columns->Data(), columns->Data() + band.Cols());
    return true;
}

}  // namespace

void PickStrongestEdges(const std::vector<int>& positions, int* out, int count, const std::vector<double>& profile) {
    // Positions outside the profile go first, because the sort below indexes the profile with
    // them. The 0 that fills missing places is a value MeasureEdgeSharpness skips.
    std::vector<int> order;
    for (int p : positions)
        if (p >= 0 && p < static_cast<int>(profile.size())) order.push_back(p);
    std::stable_sort(order.begin(), order.end(), [&profile](int a, int b) { return profile[a] > profile[b]; });
    for (int k = 0; k < count; ++k) out[k] = k < static_cast<int>(order.size()) ? order[k] : 0;
}

double MeasureEdgeSharpness(int count, const int* references, const std::vector<int>& bars,
                            const std::vector<int>& spaces, const std::vector<double>& profile) {
    const int n = static_cast<int>(profile.size());
    double sum = 0.0;
    int terms = 0;
    // A bar of darkness 200 at column 20 between spaces of 80 at column 16 and 100 at column 25
    // adds 120 / 4 = 30 and 100 / 5 = 20, a mean of 25. The nearest bar is looked up afresh
    // because a turned band shifts its bars by some columns.
    for (int k = 0; k < count; ++k) {
        if (references[k] <= 0) continue;
        int bar = -1, nearest = INT_MAX;
        for (int b : bars) {
            const int d = std::abs(b - references[k]);
            if (d < nearest) nearest = d, bar = b;
        }
        if (bar < 0 || bar >= n) continue;
        // Relies on the spaces being in ascending order: the last one below the bar and the first
        // one above it are its neighbours. Neither equals the bar, so the division by the distance
        // cannot be by zero.
        int before = -1, after = -1;
        for (int s : spaces) {
            if (s < bar) before = s;
            else if (s > bar && after < 0) after = s;
        }
        for (int s : {before, after}) {
            if (s < 0 || s >= n) continue;
            sum += std::fabs(profile[bar] - profile[s]) / std::abs(bar - s);
            ++terms;
        }
    }
    return terms > 0 ? sum / terms : 0.0;
}

int ProbeSideTilt(const VLMatrix& image, int side, const VLPoint_<int> strip[4], float u, float factor) {
    if (side != 1 && side != 3) return 0;
    const VLPoint_<int> endStart = strip[side], endStop = strip[(side + 1) % 4];
    const VLPoint_<int> outside = Mid(strip[(side + 2) % 4], strip[(side + 3) % 4]);
    const Line long0 = Through(strip[0], strip[1]), long2 = Through(strip[2], strip[3]);
    // Moving away from the outside point means moving into the code, so the positive depth gives
    // the inner line and the negative margin the outer one. The depth comes from the outer strip's
    // length, which RefineStripEnds made a fifth of the code's.
    const int depth = static_cast<int>(0.9 * Distance(strip[0], strip[1]));
    const int margin = u > 0 ? static_cast<int>(2 * u) : 0;
    double best = 0.0;
    int bestAngle = 0;
    // The first step of each pass measures the end as located: the second pass takes the first's
    // measure instead of warping the same band again.
    enum { kUnmeasured, kMeasured, kFailed } first = kUnmeasured;
    double firstSharpness = 0.0;
    int firstReferences[3] = {0, 0, 0};
    for (const int sign : {1, -1}) {
        double s[11] = {0.0};
        int references[3] = {0, 0, 0};
        int i = 0;
        VL_LineSegmentEnhanced previous(endStart, endStop);
        // Index e counts the measures of this pass and i the turn, which can run ahead of e when
        // turns are skipped. At e = 4 the pass needs both s[2] - s[1] and s[3] - s[2] above 0.05.
        for (int e = 1; e <= 10; ++e) {
            // Past the third step a pass goes on only while the bars keep sharpening.
            if (e >= 4 && !(s[e - 2] - s[e - 3] > 0.05 && s[e - 1] - s[e - 2] > 0.05)) break;
            VL_LineSegmentEnhanced candidate(endStart, endStop);
            if (i > 0) {
                // A small turn of a short end may round to the same pixels: turn further.
                for (int tries = 0; tries < 3; ++tries) {
                    // Each turn starts from the located end and not from the previous candidate,
                    // so pixel rounding does not add up over the steps.
                    candidate = VL_LineSegmentEnhanced(endStart, endStop);
                    candidate.Rotate(2, sign * i);
                    if (candidate.start != previous.start || candidate.end != previous.end) break;
                    ++i;
                }
            }
            previous = candidate;
            // Without a measure of the end as located there is nothing to compare a turn with, so
            // the second pass ends too and the result is 0.
            if (e == 1 && first == kFailed) break;
            if (e == 1 && first == kMeasured) {
                std::copy(firstReferences, firstReferences + 3, references);
                s[e] = firstSharpness;
            } else {
                // From two modules beyond the end to most of the strip's length into the code.
                const Line end = Through(candidate.start, candidate.end);
                const Line inner = MovedFrom(end, outside, depth), outer = MovedFrom(end, outside, -margin);
                VLPoint_<int> in0, in2, out0, out2;
                bool made = Meet(inner, long0, in0) && Meet(inner, long2, in2) && Meet(outer, long0, out0) &&
                            Meet(outer, long2, out2);
                std::vector<double> profile;
                if (made) {
                    // The corner order puts the code's interior on the left for side 1 and on the
                    // right for side 3, so both bands read in the code's own direction.
                    const VLPoint_<int> q1[4] = {in0, out0, out2, in2}, q3[4] = {out0, in0, in2, out2};
                    made = BandProfile(image, side == 1 ? q1 : q3, factor, profile);
                }
                if (!made) {
                    if (e == 1) first = kFailed;
                    break;
                }
                std::vector<int> bars, spaces, unused1, unused2;
                FindProfileExtremes(profile.data(), static_cast<int>(profile.size()), bars, spaces, unused1, unused2,
                                    false, 2);
                // The references are fixed at the unturned end; picking them anew at each step
                // would let different bars win the comparison.
                if (e == 1) PickStrongestEdges(bars, references, 3, profile);
                s[e] = MeasureEdgeSharpness(3, references, bars, spaces, profile);
                if (e == 1) {
                    first = kMeasured;
                    firstSharpness = s[e];
                    std::copy(references, references + 3, firstReferences);
                }
            }
            // The unturned end sets the first mark with angle 0, and a turn has to beat the mark
            // by more than 0.05. With 3.00 as located, 3.04 changes nothing and 3.10 is taken.
            if (s[e] - best > 0.05) {
                best = s[e];
                bestAngle = sign * i;
            }
            ++i;
        }
    }
    return bestAngle;
}

bool RefineStripEnds(const VLMatrix& image, QTX_CodeArea& area, int scale, float factor) {
    const int s = std::max(1, scale);
    // The area lives in unscaled coordinates: its corners are kept inside the image at that scale.
    area.imageWidth = image.Cols() / s;
    area.imageHeight = image.Rows() / s;
    VLPoint_<int> c[4];
    for (int k = 0; k < 4; ++k) c[k] = VLPoint_<int>(area.corners[k].x * s, area.corners[k].y * s);
    // A code 400 pixels long gets strips of 80 pixels; one shorter than 5 pixels gives 0 and is
    // left alone.
    const int d = static_cast<int>(0.2 * Distance(c[0], c[1]));
    if (d <= 0) return false;
    const Line long0 = Through(c[0], c[1]), long2 = Through(c[2], c[3]);
    // Both strips come from the area as it was located, before either end turns.
    VLPoint_<int> strips[2][4];
    // The ends are judged separately: one whose strip has no intersection or leaves the image is
    // skipped while the other may still turn.
    bool made[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const int a = k == 0 ? 1 : 3;
        const Line moved =
            MovedFrom(Through(c[a], c[(a + 1) % 4]), Mid(c[(a + 2) % 4], c[(a + 3) % 4]), d);
        VLPoint_<int> m0, m2;
        if (!Meet(moved, long0, m0) || !Meet(moved, long2, m2)) continue;
        VLPoint_<int>* p = strips[k];
        if (a == 1) p[0] = m0, p[1] = c[1], p[2] = c[2], p[3] = m2;
        else p[0] = c[0], p[1] = m0, p[2] = m2, p[3] = c[3];
        made[k] = true;
        for (int j = 0; j < 4; ++j)
            if (p[j].x < 0 || p[j].y < 0 || p[j].x > image.Cols() || p[j].y > image.Rows()) made[k] = false;
    }
    bool turned = false;
    for (int k = 0; k < 2; ++k) {
        if (!made[k]) continue;
        const int a = k == 0 ? 1 : 3;
        const int t = ProbeSideTilt(image, a, strips[k], area.moduleSize * s, factor);
        if (t == 0) continue;
        // An angle does not depend on scale, so the tilt probed in image pixels applies directly
        // to the unscaled edge.
        area.edges[a].Rotate(2, t);
        area.Refresh();
        turned = true;
    }
    return turned;
}

}  // namespace qtx
}  // namespace velorin
