// Splitting bent contour lines, ordering and orienting them, and the line-angle test that
// resolves the automatic deformation mode.
#include <algorithm>
#include <cmath>

#include "deform/ResistDeformationByLines.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

// Sampling stride for a line of count points: an eighth of the count, held between 1 and 20. So 40
// points give 5 and 400 points give 20 instead of 50. The lower bound keeps the loops that add the
// stride from standing still on short lines.
int StepOf(int count) { return std::max(1, std::min(count / 8, 20)); }

// Saturates after rounding, so a deviation of 300 pixels is stored as 255 instead of wrapping to
// 44.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::min(255, std::max(0, RoundHalfAway(v)))); }

// Index range of a line with the last index unwrapped past the first.
void UnwrappedRange(const VL_ContourLine& line, int n, int& a, int& b) {
    // A line may run across the contour's first point. With n = 100, indices 90 to 10 become a =
    // 90 and b = 110, so loops count upward and take the remainder only when they index.
    a = line.firstIndex;
    b = line.lastIndex;
    if (b < a) b += n;
}

// Accepts an h outside the contour, negative included: with n = 100, -3 reads point 97 and 105
// reads point 5. The contour must not be empty, because n is the divisor.
float DistanceAt(const VL_ContourLine& line, const std::vector<VLPoint_<int>>& contour, int h) {
    const int n = static_cast<int>(contour.size());
    return line.GetSignedDistance(contour[static_cast<size_t>(((h % n) + n) % n)]);
}

}  // namespace

// Sorts the sampled distances by sign and keeps the mean, the maximum and the index of the
// farthest point for either side. A side without samples keeps zeros, so its index 0 is a filler
// and not a peak. SplitBentContourLines relies on the maxima to decide whether and on which side
// to split.
void ResistDeformationByLines::MeasureLineDeviation(VL_ContourLine& line, const std::vector<VLPoint_<int>>& contour) {
    const int n = static_cast<int>(contour.size());
    line.meanPositiveDeviation = line.maxPositiveDeviation = 0;
    line.meanNegativeDeviation = line.maxNegativeDeviation = 0;
    line.farthestPositivePoint[0] = line.farthestNegativePoint[0] = 0;
    line.farthestPositivePoint[1] = line.endLinks[0];
    line.farthestNegativePoint[1] = line.endLinks[1];
    int a = 0, b = 0;
    UnwrappedRange(line, n, a, b);
    if (n <= 0 || a > b || a < 0) return;
    const int s = StepOf(line.pointCount);
    double pos = 0, neg = 0, high = 0, low = 0;
    int pn = 0, nn = 0, hi = 0, lo = 0;
    // The two end points are left out. Since the walk tests one point per stride, the true peak
    // can lie between samples; RefineDeviationPeak narrows it down later.
    for (int h = a + s; h < b; h += s) {
        const float t = DistanceAt(line, contour, h);
        if (t >= 0) {
            pos += t;
            ++pn;
            if (t > high) {
                high = t;
                hi = h % n;
            }
        } else {
            neg += t;
            ++nn;
            if (t < low) {
                low = t;
                lo = h % n;
            }
        }
    }
    if (pn > 0) {
        line.meanPositiveDeviation = ToByte(pos / pn);
        line.maxPositiveDeviation = ToByte(high);
    }
    if (nn > 0) {
        line.meanNegativeDeviation = ToByte(std::fabs(neg) / nn);
        line.maxNegativeDeviation = ToByte(std::fabs(low));
    }
    line.farthestPositivePoint[0] = hi;
    line.farthestNegativePoint[0] = lo;
}

void ResistDeformationByLines::RefineDeviationPeak(VL_ContourLine& line, const std::vector<VLPoint_<int>>& contour,
                                                   bool positiveSide) {
    // One index range can describe the line only if both ends lie on the same contour.
    if (line.endLinks[0] != line.endLinks[1]) return;
    const int n = static_cast<int>(contour.size());
    if (n <= 0) return;
    int a = 0, b = 0;
    UnwrappedRange(line, n, a, b);
    const int s = StepOf(line.pointCount);
    int d = positiveSide ? line.farthestPositivePoint[0] : line.farthestNegativePoint[0];
    // The peak index is stored modulo n; bring it into the unwrapped range.
    if (d < a) d += n;
    float best = 0;
    if (positiveSide) {
        // Tests the single points around the coarse peak: with the peak at 40 and a stride of 5,
        // indices 35 to 44. Indices outside a..b belong to other parts of the contour and are
        // passed over.
        for (int i = d - s; i <= d + s - 1; ++i) {
            if (i < a || i > b) continue;
            const float t = DistanceAt(line, contour, i);
            if (t >= 0 && t > best) {
                best = t;
                line.farthestPositivePoint[0] = i % n;
            }
        }
    } else {
        for (int k = 1; k <= 2 * s - 2; ++k) {
            if (k == s) continue;
            const int i = d - s + k;
            if (i < a || i > b) continue;
            const float t = DistanceAt(line, contour, i);
            if (t < 0 && t < best) {
                best = t;
                line.farthestNegativePoint[0] = i % n;
            }
        }
    }
}

// Works in place on a growing list: a line that strays more than 3 pixels to either side is cut at
// its farthest point, and both pieces are measured and examined again. Lines that cannot be cut
// stay as they are.
void ResistDeformationByLines::SplitBentContourLines(std::vector<VL_ContourLine>& lines,
                                                     const std::vector<std::vector<VLPoint_<int>>>& contours) {
    // Every split leaves two pieces of at least two points, so a contour of n points splits at
    // most n times; the cap only guards against lines whose index ranges do not fit their contour.
    size_t budget = lines.size() * 4 + 4096;
    for (size_t i = 0; i < lines.size() && budget > 0; ++i) {
        VL_ContourLine& line = lines[i];
        if (line.maxPositiveDeviation <= 3 && line.maxNegativeDeviation <= 3) continue;
        const int c = line.endLinks[0];
        if (c != line.endLinks[1] || c < 0 || c >= static_cast<int>(contours.size())) continue;
        // The fourth number of a run is its contour index, in the layout that piece writes below.
        // A line with a run from another contour, or with a shorter record, is left whole.
        bool single = true;
        for (const std::vector<int>& run : line.pieces)
            if (run.size() < 4 || run[3] != c) single = false;
        if (!single) continue;
        const std::vector<VLPoint_<int>>& contour = contours[static_cast<size_t>(c)];
        const int n = static_cast<int>(contour.size());
        int a = 0, b = 0;
        UnwrappedRange(line, n, a, b);
        if (n <= 0 || a < 0 || a >= n || b >= 2 * n) continue;
        const bool positive = line.maxPositiveDeviation > line.maxNegativeDeviation;
        RefineDeviationPeak(line, contour, positive);
        int p = positive ? line.farthestPositivePoint[0] : line.farthestNegativePoint[0];
        if (p < a) p += n;
        // The cut must fall strictly between the ends. A cut on an end would give one piece
        // without length and another equal to the line just examined.
        if (p <= a || p >= b) continue;
        --budget;
        auto piece = [&](int from, int to) {
            VL_ContourLine out = line;
            out.Set(contour[static_cast<size_t>(from % n)], contour[static_cast<size_t>(to % n)], from % n, to % n, n);
            out.pieces.assign(1, std::vector<int>{from % n, to % n, out.pointCount, c});
            out.endLinks[0] = out.endLinks[1] = c;
            MeasureLineDeviation(out, contour);
            return out;
        };
        // The second piece is built while the line is still intact, because the next statement
        // overwrites it. The push_back may move the whole vector, so the reference line must not
        // be used after it.
        VL_ContourLine second = piece(p, b);
        lines[i] = piece(a, p);
        lines.push_back(second);
        // At i = 0 the unsigned index wraps round, and the loop's increment brings it back to 0.
        --i;  // the first piece is looked at again
    }
}

// Leaves the lines longest first, without those shorter than 0.3 * m, and pointing right or down.
void ResistDeformationByLines::PrepareContourLines(std::vector<VL_ContourLine>& lines, float m) {
    std::sort(lines.begin(), lines.end(),
              [](const VL_ContourLine& x, const VL_ContourLine& y) { return x.GetLength() > y.GetLength(); });
    const float shortest = 0.3f * m;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].GetLength() < shortest) {
            // The list is sorted by falling length, so everything after the first short line is
            // short too.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
            break;
        }
    for (VL_ContourLine& line : lines) {
        const int dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
        // The longer axis decides, with x winning a tie. A line from (50, 10) to (10, 12) has dx =
        // -40 and is reversed. Without a common orientation, parallel lines could differ by half a
        // turn in their angles.
        if (std::abs(dx) >= std::abs(dy) ? dx < 0 : dy < 0) line.Reverse();
    }
}

// Population variance, divided by the count and not by count - 1. Empty and single-value lists
// give 0, so a grid cell with too few lines never counts as bent.
float ResistDeformationByLines::ComputeVariance(const std::vector<int>& values) {
    if (values.empty()) return 0.0f;
    double sum = 0;
    for (int v : values) sum += v;
    const double mean = sum / values.size();
    double sq = 0;
    for (int v : values) sq += (v - mean) * (v - mean);
    return static_cast<float>(sq / values.size());
}

// Lays a grid over the code and votes on how many grid cells hold lines of widely differing
// direction. When the inputs are unusable or the run is cancelled, the present useBroadWarp is
// returned unchanged.
bool ResistDeformationByLines::ChooseWarpMode() {
    const int W = context.image ? context.image->Cols() : 0, H = context.image ? context.image->Rows() : 0;
    const float m = context.moduleSize;
    if (W <= 0 || H <= 0 || !(m > 0) || !context.contourLines || lineIndex.IsInvalid() ||
        lineIndex.GetLevelCount() == 0)
        return useBroadWarp;
    const VLPoint_<int> imageCorners[4] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}};
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = (corners[i].x < 0 || corners[i].x >= W || corners[i].y < 0 || corners[i].y >= H) ? imageCorners[i]
                                                                                                : corners[i];
    auto dist = [](const VLPoint_<int>& p, const VLPoint_<int>& q) {
        return std::sqrt(static_cast<double>(p.x - q.x) * (p.x - q.x) + static_cast<double>(p.y - q.y) * (p.y - q.y));
    };
    // Grid cells are about 7 modules wide: an edge of 210 pixels with modules of 5 gives 42
    // modules and 6 cells. At least one cell remains, which also keeps n from being zero as a
    // divisor.
    const int gx = std::max(1, RoundHalfAway(dist(c[0], c[1]) / m / 7));
    const int gy = std::max(1, RoundHalfAway(dist(c[1], c[2]) / m / 7));
    const int64_t n = static_cast<int64_t>(gx) * gy;
    // Bilinear blend of the four corners, with u counted along the top edge and v down the side.
    // At u = v = 0 the weight gx * gy cancels n and yields c[0].
    auto at = [&](int u, int v) {
        auto one = [&](int k0, int k1, int k3, int k2) {
            const double s = static_cast<double>(gy - v) * ((gx - u) * static_cast<double>(k0) + u * static_cast<double>(k1)) +
                             static_cast<double>(v) * ((gx - u) * static_cast<double>(k3) + u * static_cast<double>(k2));
            return RoundHalfAway(static_cast<float>(s / n));
        };
        return VLPoint_<int>(one(c[0].x, c[1].x, c[3].x, c[2].x), one(c[0].y, c[1].y, c[3].y, c[2].y));
    };
    const std::vector<VL_ContourLine>& lines = *context.contourLines;
    const int shift = lineIndex.GetBaseLog2();
    const int rows = lineIndex.GetLevelRows(0), cols = lineIndex.GetLevelCols(0);
    int64_t strong = 0, weak = 0;
    std::vector<VLPoint_<int>> cells;
    for (int i = 0; i < gy; ++i) {
        for (int j = 0; j < gx; ++j) {
            if (NeedExit()) return useBroadWarp;
            const VLPoint_<int> q[4] = {at(j, i), at(j + 1, i), at(j + 1, i + 1), at(j, i + 1)};
            cells.clear();
            VL_Quad(q).GetInnerPixels(cells, 1, shift, W, H);
            std::vector<int> vertical, other;
            for (const VLPoint_<int>& cell : cells) {
                if (cell.x < 0 || cell.y < 0 || cell.x >= cols || cell.y >= rows) continue;
                for (const LineCellEntry& entry : lineIndex.Cell(0, cell.y, cell.x).entries) {
                    if (entry.lineNumber < 0 || entry.lineNumber >= static_cast<int>(lines.size())) continue;
                    // Index entries name lines by position, so contourLines must keep the order
                    // the index was built from.
                    const VL_ContourLine& l = lines[static_cast<size_t>(entry.lineNumber)];
                    (std::abs(l.end.x - l.start.x) < std::abs(l.end.y - l.start.y) ? vertical : other)
                        .push_back(entry.lineNumber);
                }
            }
            std::vector<int> angles[2];
            for (int k = 0; k < 2; ++k) {
                std::vector<int>& ids = k == 0 ? other : vertical;
                std::sort(ids.begin(), ids.end());
                // A line crosses many index cells; without this, long lines would weigh more than
                // short ones.
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                for (int id : ids) {
                    const VL_ContourLine& l = lines[static_cast<size_t>(id)];
                    if (n < 20 && l.GetLength() < 0.6f * m) continue;
                    int a = l.GetDirectionAngle();
                    // Near-horizontal lines lie around the wrap at 0 degrees. Angles 1 and 359
                    // would have a variance of 32041; as 1 and -1 they have 1.
                    if (k == 0 && a > 180) a -= 360;
                    angles[k].push_back(a);
                }
            }
            const float v0 = ComputeVariance(angles[0]), v1 = ComputeVariance(angles[1]);
            // A variance of 150 is a spread of about 12 degrees, and 75 about 9. A strong cell
            // also counts as weak.
            if (v0 > 150 || v1 > 150) ++strong;
            if (v0 > 75 || v1 > 75) ++weak;
        }
    }
    // The divisions drop fractions: with 10 cells, 4 strong or 7 weak ones are enough.
    return strong > n / 3 || weak > 2 * n / 3;
}

}  // namespace qtx
}  // namespace velorin
