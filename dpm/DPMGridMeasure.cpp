// Grid measurement by grey projection: the candidate is rectified, its column and row means show
// where the dot grid starts and ends, how many grey edges it has and how strong its dots are.
#include <algorithm>
#include <cmath>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// A warp larger than this many times the image comes from a degenerate quadrilateral.
constexpr double kMaxWarpFactor = 4.0;

double MeanOver(const std::vector<double>& p, const std::vector<int>& idx) {
    if (idx.empty()) return 0.0;
    double s = 0.0;
    for (int i : idx) s += p[static_cast<size_t>(i)];
    return s / static_cast<double>(idx.size());
}

// Needs ascending indices, since the inner ones cancel out: 3, 13, 24 give 21 / 2 = 10.5. Fewer
// than two entries give -1, as there is no gap.
double MeanGap(const std::vector<int>& idx) {
    if (idx.size() < 2) return -1.0;
    return static_cast<double>(idx.back() - idx.front()) / static_cast<double>(idx.size() - 1);
}

// Average of sorted[from .. to] inclusive; 0 over no entries.
double SortedAverage(std::vector<double> v, int from, int to) {
    // The vector is a copy, so sorting leaves the caller's order intact. The bounds are clamped
    // next, so ranges computed from very small counts end as an empty range and give 0.
    std::sort(v.begin(), v.end());
    from = std::max(0, from);
    to = std::min(to, static_cast<int>(v.size()) - 1);
    if (to < from) return 0.0;
    double s = 0.0;
    for (int i = from; i <= to; ++i) s += v[static_cast<size_t>(i)];
    return s / (to - from + 1);
}

// Offsets into one projection, both inclusive. A newPitch of -1 means that no pitch was measured
// and the stored one stands.
struct AxisExtent {
    int first = 0;
    int last = 0;
    int newPitch = -1;
};

// Where the grey edges of one projection start and end; the pitch from their spacing when asked.
AxisExtent MeasureAxis(const std::vector<double>& profile, bool reestimate, bool marksMode) {
    // Works on the differences between neighbouring means, where a grey edge shows as an extremum.
    // Three searches follow: a rough one to learn the typical edge strength, a sensitive one to
    // find where the edges begin, and a stricter one for the edges that are used.
    AxisExtent out;
    const int n = static_cast<int>(profile.size());
    std::vector<double> d;
    for (int i = 0; i + 1 < n; ++i) d.push_back(profile[static_cast<size_t>(i) + 1] - profile[static_cast<size_t>(i)]);
    const int m = static_cast<int>(d.size());
    double hi = -1000.0, lo = 1000.0;
    for (double v : d) {
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    // A tenth of the full range, but at least 2 so that noise in a flat profile does not count: a
    // range of 60 gives 6.
    const float t1 = m ? std::max(2.0f, static_cast<float>(0.1 * std::fabs(hi - lo))) : 2.0f;
    std::vector<int> a, b;
    FindAlternatingExtrema(d, a, b, 1, 0, t1);
    std::vector<double> da, db;
    for (int i : a) da.push_back(d[static_cast<size_t>(i)]);
    for (int i : b) db.push_back(d[static_cast<size_t>(i)]);
    const int na = static_cast<int>(a.size()), k = static_cast<int>(static_cast<float>(b.size()) * 0.6f);
    // Averages strong edges of both kinds but leaves out the most extreme value of each, so a
    // single hard border does not set the scale. With ten of each, sorted entries 4 to 8 of da and
    // 1 to 5 of db are used.
    const float s = static_cast<float>(std::fabs(SortedAverage(da, static_cast<int>(na * 0.4f), na - 2) -
                                                 SortedAverage(db, 1, k - 1)));
    a.clear();
    b.clear();
    FindAlternatingExtrema(d, a, b, 1, 0, 0.2f * s);
    int j0 = (a.empty() || b.empty()) ? 0 : std::min(a.front(), b.front());
    // A first edge that is already strong and climbs steeply gets a start three entries earlier,
    // to take in its rise. Requiring j0 >= 5 keeps the index j0 - 3 inside the data.
    if (j0 >= 5 && j0 < m && d[static_cast<size_t>(j0)] > 0.75 * s &&
        d[static_cast<size_t>(j0)] - d[static_cast<size_t>(j0 - 3)] > 0.5 * s)
        j0 -= 3;
    a.clear();
    b.clear();
    FindAlternatingExtrema(d, a, b, 1, j0, 0.5f * s);
    std::vector<int> e(a);
    e.insert(e.end(), b.begin(), b.end());
    std::sort(e.begin(), e.end());
    // Gaps are taken between edges of the same kind, which lie a full period apart, while
    // neighbouring edges of opposite kinds do not. Mean gaps of 12 and 13 give 12.5, rounded to
    // 13. Fewer than six edges are too few to replace the pitch.
    if (reestimate && a.size() >= 6) out.newPitch = RoundHalfAway(static_cast<float>((MeanGap(a) + MeanGap(b)) / 2.0));

    if (e.empty()) {
        out.first = 0;
        out.last = m - 1;
        return out;
    }
    // Edges this close together are treated as one blurred edge and left out of the mean spacing:
    // 2 for short profiles, 8 for 400 differences. It also serves as the spacing when no wider gap
    // exists.
    const int u = m < 100 ? 2 : m / 50;
    double sum = 0.0;
    int count = 0;
    for (size_t i = 1; i < e.size(); ++i)
        if (e[i] - e[i - 1] > u) {
            sum += e[i] - e[i - 1];
            ++count;
        }
    const double v = count ? sum / count : u;
    if (e.size() >= 2) {
        // A gap this wide separates the grid from unrelated edges: with a mean spacing of 10, more
        // than 30, or more than 40 in marks mode.
        const double limit = (marksMode ? 4.0 : 3.0) * v;
        const int startCount = static_cast<int>(e.size());
        for (int i = static_cast<int>(e.size()) - 1; i >= 1; --i) {
            if (i >= static_cast<int>(e.size())) continue;
            if (e[static_cast<size_t>(i)] - e[static_cast<size_t>(i) - 1] <= limit) continue;
            // The position of the gap decides which side is dropped. In the later half the tail
            // goes and the scan continues towards the start; in the earlier half the entries
            // before i - 1 go and the scan ends.
            if (i + 1 > startCount / 2) {
                e.resize(static_cast<size_t>(i));
            } else {
                e.erase(e.begin(), e.begin() + (i - 1));
                break;
            }
        }
    }
    // Adds one mean spacing outside the outermost edges, clamped to the profile, so the border
    // modules are not cut. Edges from 14 to 186 with a spacing of 10 in 200 entries give 4 to 196.
    out.first = static_cast<int>(std::max(0.0, e.front() - v));
    out.last = static_cast<int>(std::min(static_cast<double>(n - 1), e.back() + v));
    return out;
}

}  // namespace

// Makes the arms perpendicular, then turns both by the same amount so that the right angle
// survives. The inputs are changed in place.
void SquareUpArms(VL_LineSegmentEnhanced& a, VL_LineSegmentEnhanced& b) {
    const int d = ((b.GetDirectionAngle() - a.GetDirectionAngle()) % 360 + 360) % 360;
    // Brings the angle between the arms to 90 or 270, whichever keeps b on its side of a: 80 gets
    // +10 and 275 gets -5.
    b.Rotate(0, d < 180 ? 90 - d : 270 - d);
    const int g = a.GetDirectionAngle() % 360;
    // Lays a along direction 0 or 180, whichever is nearer: 170 turns by 10, 20 turns by -20.
    const int turn = (g >= 91 && g <= 269) ? 180 - g : -g;
    a.Rotate(0, turn);
    b.Rotate(0, turn);
}

// On failure quadChanged is 0, while dotContrast, edgeCounts and the unit stay as they were. On
// success the corners are replaced by the measured box, mapped back into image coordinates.
bool MeasureGridByGrayProjection(DPMCodeAreaUnit& unit, uint8_t& quadChanged, float& dotContrast, int edgeCounts[2]) {
    quadChanged = 0;
    if (!unit.grayImage || unit.grayImage->Mat().empty() || !unit.codeArea) return false;
    QTX_CodeArea& area = *unit.codeArea;
    const VLMatrix& gray = *unit.grayImage;
    const int W = gray.Cols(), H = gray.Rows();

    const int pa = area.modulePitch(0), pb = area.modulePitch(1);
    const int pmin = std::min(pa, pb), pmax = std::max(pa, pb);
    const int e = std::min(area.dotSize(0), area.dotSize(1));
    bool reestimate = false;
    // A regular grid with nearly equal pitches keeps them. Otherwise large dots or narrow gaps
    // call for a new estimate: with pitches 18 and 20, a dot size of 10 gives 1.8 and asks for
    // one, while 8 gives 2.25 and a gap of 10 and does not. Testing pmin > 10 first also guards
    // the division.
    if (!(area.markRegularity() >= 100 && pmin > 10 && static_cast<float>(pmax) / static_cast<float>(pmin) < 1.1f))
        reestimate = (e > 0 && static_cast<float>(pmin) / static_cast<float>(e) <= 2.0f) || pmin - e < 9;

    const VLPoint_<int>* c = area.dpmCorners;
    VL_LineSegmentEnhanced armA(c[1], c[0]), armB(c[1], c[2]);
    SquareUpArms(armA, armB);
    // The fourth point completes the rectangle from the two squared arms. With the shared corner
    // at (100, 100) and arm ends (300, 100) and (100, 280), it is (300, 280). The order must match
    // the corners in src.
    std::vector<VLPoint_<float>> dst = {
        {static_cast<float>(armA.end.x), static_cast<float>(armA.end.y)},
        {static_cast<float>(c[1].x), static_cast<float>(c[1].y)},
        {static_cast<float>(armB.end.x), static_cast<float>(armB.end.y)},
        {static_cast<float>(armB.end.x + armA.end.x - c[1].x), static_cast<float>(armB.end.y + armA.end.y - c[1].y)}};
    float minX = dst[0].x, minY = dst[0].y;
    for (const VLPoint_<float>& q : dst) {
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
    }
    // Negative coordinates are shifted to zero, since the warped image starts there; a target
    // already at positive coordinates is not moved.
    for (VLPoint_<float>& q : dst) {
        if (minX < 0) q.x -= minX;
        if (minY < 0) q.y -= minY;
    }
    std::vector<VLPoint_<float>> src;
    for (int i = 0; i < 4; ++i) src.emplace_back(static_cast<float>(c[i].x), static_cast<float>(c[i].y));
    VLRef<VLMatrix> t;
    GetPerspectiveTransform(&t, src, dst);
    if (!t || t->Mat().empty()) return false;

    std::vector<VLPoint_<float>> imageCorners = {{0, 0}, {static_cast<float>(W), 0},
                                                 {static_cast<float>(W), static_cast<float>(H)},
                                                 {0, static_cast<float>(H)}},
                                 mapped, quadMapped;
    TransformPoints(imageCorners, mapped, t.Get());
    TransformPoints(src, quadMapped, t.Get());
    float warpW = 0.0f, warpH = 0.0f;
    for (const VLPoint_<float>& q : mapped) {
        warpW = std::max(warpW, q.x);
        warpH = std::max(warpH, q.y);
    }
    // Converting an infinite float to int is undefined, so this must come before the casts.
    if (!std::isfinite(warpW) || !std::isfinite(warpH)) return false;
    const int ww = static_cast<int>(std::min(10000.0f, std::max(5.0f, warpW)));
    const int wh = static_cast<int>(std::min(10000.0f, std::max(5.0f, warpH)));
    float bx0 = quadMapped[0].x, bx1 = bx0, by0 = quadMapped[0].y, by1 = by0;
    for (const VLPoint_<float>& q : quadMapped) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        bx0 = std::min(bx0, q.x);
        bx1 = std::max(bx1, q.x);
        by0 = std::min(by0, q.y);
        by1 = std::max(by1, q.y);
    }
    const int x0q = static_cast<int>(bx0), x1q = static_cast<int>(bx1), y0q = static_cast<int>(by0),
              y1q = static_cast<int>(by1);
    // Only the quadrilateral's box of the warped image is made.
    const int cx0 = std::max(x0q, 0), cy0 = std::max(y0q, 0);
    // Cut to the part that lies inside the warped image. Fewer than two columns or rows leave no
    // differences to measure.
    const int cw = std::min(x1q, ww) - cx0, ch = std::min(y1q, wh) - cy0;
    if (cw < 2 || ch < 2) return false;
    if (static_cast<double>(cw) * ch > kMaxWarpFactor * static_cast<double>(W) * H) return false;
    // The translation goes into a copy because t is inverted later without it. Points found in the
    // crop therefore need cx0 and cy0 added before they are mapped back.
    VLRef<VLMatrix> shifted = VLMatrix::Clone(*t);
    ComposeTranslation(shifted.Get(), cx0, cy0);
    VLMatrix crop;
    VLWarpPerspective(&gray, &crop, shifted.Get(), cw, ch, 1, 0);
    if (crop.Mat().empty()) return false;
    const cv::Mat& r = crop.Mat();

    // Means over the box x in xa..xb, y in ya..yb: one per column (axis 0) or per row (axis 1).
    auto projection = [&](int axis, int xa, int xb, int ya, int yb) {
        std::vector<double> p;
        const int outerLo = axis == 0 ? xa : ya, outerHi = axis == 0 ? xb : yb;
        const int innerLo = axis == 0 ? ya : xa, innerHi = axis == 0 ? yb : xb;
        for (int o = outerLo; o <= outerHi; ++o) {
            double s = 0.0;
            // Matrix access takes row before column, hence the swapped indices. The image must
            // hold single-channel 8-bit pixels.
            for (int i = innerLo; i <= innerHi; ++i) s += axis == 0 ? r.at<uint8_t>(i, o) : r.at<uint8_t>(o, i);
            p.push_back(s / (innerHi - innerLo + 1));
        }
        return p;
    };
    const bool marksMode = unit.statisticMarksMode != 0;
    const AxisExtent ex = MeasureAxis(projection(0, 0, cw - 1, 0, ch - 1), reestimate, marksMode);
    const AxisExtent ey = MeasureAxis(projection(1, 0, cw - 1, 0, ch - 1), reestimate, marksMode);
    // Keeps the box at least one pixel wide and inside the crop, so the second projection reads
    // valid pixels and does not divide by zero.
    const int x0 = std::max(0, ex.first), x1 = std::max(x0, std::min(cw - 1, ex.last));
    const int y0 = std::max(0, ey.first), y1 = std::max(y0, std::min(ch - 1, ey.last));

    float contrast = 0.0f, peak = 0.0f;
    int counts[2] = {0, 0};
    // The means are taken again inside the found box, so background around the grid no longer
    // dilutes the dot contrast.
    const std::vector<double> second[2] = {projection(0, x0, x1, y0, y1), projection(1, x0, x1, y0, y1)};
    for (int k = 0; k < 2; ++k) {
        const std::vector<double>& p = second[k];
        std::vector<double> sorted(p);
        std::sort(sorted.begin(), sorted.end());
        const int n = static_cast<int>(p.size()), l = n / 4;
        int64_t acc = 0;
        for (int i = 0; i < l; ++i)
            acc = static_cast<int64_t>(static_cast<double>(acc) + sorted[static_cast<size_t>(n - 1 - i)] -
                                       sorted[static_cast<size_t>(i)]);
        // The mean difference between the brightest and darkest quarter of the profile. A quarter
        // averaging 180 against one averaging 80 gives 100, so the extrema search asks for 60.
        // Profiles under four entries give 0 and use the floor of 2.
        const int64_t spread = l ? acc / l : 0;
        std::vector<int> a, b;
        FindAlternatingExtrema(p, a, b, 1, 0, std::max(2.0f, 0.6f * static_cast<float>(spread)));
        counts[k] = static_cast<int>(std::max(a.size(), b.size()));
        const double hiMean = MeanOver(p, a), loMean = MeanOver(p, b);
        // With fewer than two extrema of either kind their means say little, so the spread stands
        // in for the contrast.
        const float rk = (a.size() >= 2 && b.size() >= 2) ? static_cast<float>(std::fabs(hiMean - loMean))
                                                         : 0.6f * static_cast<float>(spread);
        if (k == 0) {
            contrast = rk;
            peak = static_cast<float>(hiMean);
        } else {
            contrast = (contrast + rk) / 2.0f;
            peak = (peak + static_cast<float>(hiMean)) / 2.0f;
        }
        // Runs once per axis, so the first value is scaled twice: two axes at 100 give 90, then
        // (90 + 100) / 2 * 0.9 = 85.5.
        contrast *= 0.9f;
    }

    auto ratio = [](int a, int b) {
        // Symmetric, so growth and shrinkage count alike. An extent of zero against a positive one
        // gives a huge ratio and counts as a change; two zeros count as equal.
        const int lo = std::min(a, b), hi = std::max(a, b);
        return lo > 0 ? static_cast<float>(hi) / static_cast<float>(lo) : (hi > 0 ? 1e9f : 1.0f);
    };
    // Compares the box of the incoming corners with the measured one: a width of 200 against 178
    // is 1.12 and sets the flag.
    const uint8_t changed = (ratio(x1q - x0q, x1 - x0) > 1.1f || ratio(y1q - y0q, y1 - y0) > 1.1f) ? 1 : 0;

    const bool upright = armB.end.y >= armA.end.y;
    // Corner order carries the orientation of the code. When the second arm points up, the list
    // starts at the opposite corner, a half turn, instead of at the top left.
    const VLPoint_<int> box[4] = {upright ? VLPoint_<int>(x0, y0) : VLPoint_<int>(x1, y1),
                                  upright ? VLPoint_<int>(x1, y0) : VLPoint_<int>(x0, y1),
                                  upright ? VLPoint_<int>(x1, y1) : VLPoint_<int>(x0, y0),
                                  upright ? VLPoint_<int>(x0, y1) : VLPoint_<int>(x1, y0)};
    VLRef<VLMatrix> inverse = VLMatrix::Clone(*t);
    VLMatrix::Invert(inverse.Get());
    std::vector<VLPoint_<float>> boxPoints, back;
    for (const VLPoint_<int>& q : box)
        boxPoints.emplace_back(static_cast<float>(q.x + cx0), static_cast<float>(q.y + cy0));
    TransformPoints(boxPoints, back, inverse.Get());
    if (back.size() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        // Checked before the casts to int at the end, where a value outside the int range would be
        // undefined.
        if (!std::isfinite(back[static_cast<size_t>(i)].x) || !std::isfinite(back[static_cast<size_t>(i)].y) ||
            std::fabs(back[static_cast<size_t>(i)].x) > 1e7f || std::fabs(back[static_cast<size_t>(i)].y) > 1e7f)
            return false;
    }
    // Nothing of the unit changes until every measure is known.
    if (ex.newPitch >= 0) unit.sidePitch[2] = unit.sidePitch[3] = ex.newPitch;
    // Row spacing goes to entries 0 and 1, column spacing to 2 and 3. An axis without a new
    // estimate keeps its stored pitch.
    if (ey.newPitch >= 0) unit.sidePitch[0] = unit.sidePitch[1] = ey.newPitch;
    unit.peakGreyLevel = peak;
    quadChanged = changed;
    dotContrast = contrast;
    edgeCounts[0] = counts[0];
    edgeCounts[1] = counts[1];
    for (int i = 0; i < 4; ++i)
        area.dpmCorners[i] = VLPoint_<int>(static_cast<int>(back[static_cast<size_t>(i)].x),
                                           static_cast<int>(back[static_cast<size_t>(i)].y));
    return true;
}

}  // namespace qtx
}  // namespace velorin
