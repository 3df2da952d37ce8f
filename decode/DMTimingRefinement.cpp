// DataMatrix timing-side refinement: one point per module along the top and right timing sides,
// a search for a better parallel timing line, and sampling at the fitted lines.
#include <algorithm>
#include <climits>
#include <cmath>

#include "classify/DataMatrixClassifier.h"
#include "decode/DMSampler.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

// Bresenham walk from a to b (both inside the image), end included: run lengths and first colour.
void WalkRuns(const VLMatrix& image, VLPoint_<int> a, VLPoint_<int> b, std::vector<int>& runs, int& firstColour) {
    runs.clear();
    // Walking along the longer axis means y moves by at most one pixel per step, so the run
    // lengths add up to the longer side's pixel difference plus one, whatever the slope.
    const bool steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
    if (steep) {
        std::swap(a.x, a.y);
        std::swap(b.x, b.y);
    }
    const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    const int xstep = a.x < b.x ? 1 : -1, ystep = a.y < b.y ? 1 : -1;
    // Error starts at half of dx so the y steps fall evenly: from (0, 0) to (4, 2) the walk visits
    // (0, 0), (1, 0), (2, 1), (3, 1), (4, 2).
    int error = dx / 2, y = a.y;
    int colour = -1;
    // The exit test sits after the pixel is counted, so the end pixel is included and a walk whose
    // ends coincide still gives one run of length 1.
    for (int x = a.x;; x += xstep) {
        const int px = steep ? y : x, py = steep ? x : y;
        const int c = image.Ptr<uint8_t>(py)[px] == 0 ? 0 : 255;
        if (c != colour) {
            // Colour is -1 only before the first pixel, so firstColour is written once; run
            // colours alternate from there, and callers recover the colour of a run from its index
            // parity.
            if (colour < 0) firstColour = c;
            runs.push_back(0);
            colour = c;
        }
        ++runs.back();
        if (x == b.x) break;
        error -= dy;
        if (error < 0) {
            y += ystep;
            error += dx;
        }
    }
}

VLPoint_<int> ClampedPixel(float x, float y, int W, int H) {
    // Rounds before clamping, so a corner lying outside the image still gives a pixel WalkRuns may
    // read.
    return VLPoint_<int>(std::min(std::max(RoundHalfAway(x), 0), W - 1), std::min(std::max(RoundHalfAway(y), 0), H - 1));
}

// Regularity of a line's inner runs: mean relative deviation from the mean run of each colour
// (lower is more regular).
float InnerRunScore(const std::vector<int>& runs, int firstColour) {
    // With fewer than three runs there is no inner run to judge, and the huge score lets a line
    // with real inner runs win.
    if (runs.size() < 3) return 1e9f;
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    // The first and last runs are left out because their length depends on where the line happens
    // to start and stop. Inner runs 4, 6, 4, 2 have mean 4 for both colours, deviations 0, 0.5, 0,
    // 0.5, and so score 25.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        const int c = ((i & 1) == 0) == (firstColour == 0) ? 0 : 1;
        sum[c] += runs[i];
        ++count[c];
    }
    double score = 0;
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        const int c = ((i & 1) == 0) == (firstColour == 0) ? 0 : 1;
        // Never a division by zero: the run at hand was itself counted for its colour, and runs
        // are at least one pixel long.
        const double mean = sum[c] / count[c];
        score += std::fabs(runs[i] - mean) / mean;
    }
    return static_cast<float>(score / static_cast<double>(runs.size() - 2) * 100.0);
}

}  // namespace

bool DMSampler::TraceTimingSide(const ResultPoint& from, const ResultPoint& to, int n, bool fromIsOrigin,
                                ResultPointList& points) const {
    // Cleared first, so a failed trace leaves an empty list and not the points of an earlier one.
    points.clear();
    if (!binImage || binImage->IsEmpty() || n < 2) return false;
    const int W = binImage->Cols(), H = binImage->Rows();
    const VLPoint_<int> a = ClampedPixel(from.GetX(), from.GetY(), W, H);
    const VLPoint_<int> b = ClampedPixel(to.GetX(), to.GetY(), W, H);
    std::vector<int> runs;
    int firstColour = 0;
    WalkRuns(*binImage, a, b, runs, firstColour);
    if (static_cast<int>(runs.size()) != n) return false;
    // Puts the run nearest the origin first. The right side is walked from bottom to top, but its
    // points must be listed from the top down.
    if (!fromIsOrigin) std::reverse(runs.begin(), runs.end());
    const ResultPoint& origin = fromIsOrigin ? from : to;
    const ResultPoint& other = fromIsOrigin ? to : from;
    // Starts at -1 because a walk over N pixels takes N - 1 steps.
    int steps = -1;
    for (int r : runs) steps += r;
    // Walk steps run along the major axis: scale them onto the side so turned sides keep their
    // points on the modules.
    const float ux = steps > 0 ? (other.GetX() - origin.GetX()) / static_cast<float>(steps) : 0.0f;
    const float uy = steps > 0 ? (other.GetY() - origin.GetY()) / static_cast<float>(steps) : 0.0f;
    // The first and last points are the side's own corners; only the inner points lie at the
    // middle of their runs. With runs 5, 5, 5, 5 on a level side from x = 100 to 119, the points
    // are 100, 107.5, 112.5 and 119.
    points.emplace_back(new ResultPoint(origin.GetX(), origin.GetY(), true));
    float before = static_cast<float>(runs[0]);
    for (int k = 1; k + 1 < n; ++k) {
        const float at = before + static_cast<float>(runs[static_cast<size_t>(k)]) / 2.0f;
        points.emplace_back(new ResultPoint(std::max(0.0f, origin.GetX() + ux * at),
                                            std::max(0.0f, origin.GetY() + uy * at), true));
        before += static_cast<float>(runs[static_cast<size_t>(k)]);
    }
    points.emplace_back(new ResultPoint(other.GetX(), other.GetY(), true));
    return true;
}

bool DMSampler::FindTimingProbeLine(ResultPointList& corners, bool topSide, float step, float moduleSize,
                                    int& chosenRunCount) const {
    if (corners.size() < 4 || !binImage || binImage->IsEmpty()) return false;
    const int W = binImage->Cols(), H = binImage->Rows();
    // Top side: top-left to top-right; right side: bottom-right to top-right.
    ResultPoint& s = *corners[topSide ? 0 : 2];
    ResultPoint& e = *corners[1];
    const VLPoint_<int> s0(static_cast<int>(s.GetX()), static_cast<int>(s.GetY()));
    const VLPoint_<int> e0(static_cast<int>(e.GetX()), static_cast<int>(e.GetY()));
    const float dx = static_cast<float>(e0.x - s0.x), dy = static_cast<float>(e0.y - s0.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) return false;
    const int d = RoundHalfAway(step);
    const int back = RoundHalfAway(3 * step);
    // Two lines on either side of the current one, which is tried first. A step of 2 gives 0, 2,
    // 4, -2, -4; with a step of 1.5 separate rounding makes it 0, 2, 4, -1, -3.
    const int offsets[5] = {0, d, 2 * d, 2 * d - back, 2 * d - back - d};
    int best = INT_MAX;
    int winner = -1, winnerRuns = 0, first = -1, firstRuns = 0;
    VLPoint_<int> ends[5][2];
    std::vector<int> runs;
    for (int i = 0; i < 5; ++i) {
        // Offsets run along the side's normal. In an upright symbol a positive offset moves the
        // top side up and the right side left.
        const float ox = dy / length * static_cast<float>(offsets[i]), oy = -dx / length * static_cast<float>(offsets[i]);
        const VLPoint_<int> a = ClampedPixel(static_cast<float>(s0.x) + ox, static_cast<float>(s0.y) + oy, W, H);
        const VLPoint_<int> b = ClampedPixel(static_cast<float>(e0.x) + ox, static_cast<float>(e0.y) + oy, W, H);
        ends[i][0] = a;
        ends[i][1] = b;
        int firstColour = 0;
        WalkRuns(*binImage, a, b, runs, firstColour);
        std::vector<ProbeLineRun> probeRuns(runs.size());
        for (size_t r = 0; r < runs.size(); ++r) {
            probeRuns[r].length = runs[r];
            probeRuns[r].colour = ((r & 1) == 0) == (firstColour == 0) ? 0 : 255;
        }
        int span = 0;
        for (int r : runs) span += r;
        float module = moduleSize;
        int coverage = 0, score = 0;
        // Only lines classified as a clock track compete; a solid or irregular line is passed over
        // however even its runs are.
        if (DataMatrixClassifier::ClassifyRunPattern(probeRuns, firstColour == 0, span, module, coverage, score) !=
            ClockTrack)
            continue;
        if (first < 0) {
            first = i;
            firstRuns = static_cast<int>(runs.size());
        }
        const float lineScore = InnerRunScore(runs, firstColour);
        if (static_cast<float>(best) > lineScore) {
            // The score is kept without its fraction, so a later line must beat the whole number:
            // after 12.7 is stored as 12, a line scoring 12.3 does not replace it. Near ties
            // therefore stay with the line tried earlier.
            best = static_cast<int>(lineScore);
            winner = i;
            winnerRuns = static_cast<int>(runs.size());
        }
    }
    if (first < 0) return false;
    if (winner < 0) {
        winner = first;
        winnerRuns = firstRuns;
    }
    chosenRunCount = winnerRuns - 1;
    // The corners take the clamped pixel ends of the chosen line. Until this point nothing has
    // been changed, so a false return leaves corners and count as they were.
    s.SetX(static_cast<float>(ends[winner][0].x));
    s.SetY(static_cast<float>(ends[winner][0].y));
    e.SetX(static_cast<float>(ends[winner][1].x));
    e.SetY(static_cast<float>(ends[winner][1].y));
    return true;
}

void DMSampler::SnapRevisedCounts(int& cols, int& rows) {
    int bestIndex = -1, bestDistance = INT_MAX;
    for (int i = 0; i < DataMatrixSymbolSizes::kCount; ++i) {
        const int er = DataMatrixSymbolSizes::rows[i], ec = DataMatrixSymbolSizes::columns[i];
        // A rectangular count pair read the other way round is an entry as it stands.
        if (er == cols && ec == rows) return;
        const int distance = std::abs(rows - er) + std::abs(cols - ec);
        // On equal distances the earlier table entry stays. Counts of 13 rows and 12 columns
        // become 12 x 12, at distance 1.
        if (distance < bestDistance) {
            bestDistance = distance;
            bestIndex = i;
        }
    }
    rows = DataMatrixSymbolSizes::rows[bestIndex];
    cols = DataMatrixSymbolSizes::columns[bestIndex];
}

void DMSampler::RefineByTimingSides(QTXSamplerResult& result) {
    ResultPointList& c = result.corners;
    if (c.size() < 4) return;
    int cols = result.moduleCountX, rows = result.moduleCountY;
    ResultPointList topPoints, rightPoints;
    // Corners run round the symbol here: top-left, top-right, bottom-right, bottom-left. Both
    // sides are traced towards the top-right corner.
    bool topOk = TraceTimingSide(*c[0], *c[1], cols, true, topPoints);
    bool rightOk = TraceTimingSide(*c[2], *c[1], rows, false, rightPoints);
    if (topOk && rightOk) {
        result.SetPointLists(topPoints, rightPoints);
        return;
    }
    // A quarter module, but at least one pixel so that the probe lines differ. The search thus
    // reaches about half a module to each side: modules of 8 pixels give steps of 2 and offsets up
    // to 4.
    const float step = std::max(1.0f, result.moduleSize * 0.25f);
    if (!topOk) {
        int count = 0;
        if (!FindTimingProbeLine(c, true, step, result.moduleSize, count)) return;
        topPoints.clear();
        // A count is revised only when the other side has not matched its own count and the probe
        // line disagrees; otherwise the given count is kept and the moved side is traced again.
        if (rightOk || count == cols) {
            topOk = TraceTimingSide(*c[0], *c[1], cols, true, topPoints);
        } else {
            result.countsRevised = true;
            cols = count;
        }
    }
    if (!rightOk) {
        int count = 0;
        if (!FindTimingProbeLine(c, false, step, result.moduleSize, count)) return;
        if (topOk || count == rows) {
            rightOk = TraceTimingSide(*c[2], *c[1], rows, false, rightPoints);
        } else {
            result.countsRevised = true;
            rows = count;
        }
    }
    if (result.countsRevised) {
        if (isEcc000) {
            // ECC 000 symbols are square with an odd number of modules, so both sides take the
            // larger count, raised to odd: 12 and 14 become 15.
            cols = rows = std::max(cols, rows) | 1;
        } else {
            SnapRevisedCounts(cols, rows);
        }
        // Snapping may have changed both counts and the probe may have moved the shared corner, so
        // both sides are traced anew before the lists are used.
        topOk = TraceTimingSide(*c[0], *c[1], cols, true, topPoints);
        rightOk = TraceTimingSide(*c[2], *c[1], rows, false, rightPoints);
        // BuildTransform takes bottom-left before bottom-right, hence corner 3 before corner 2.
        // Transform and module counts must be replaced together, since sampling uses both.
        result.SetTransform(BuildTransform(c[0].Get(), c[1].Get(), c[3].Get(), c[2].Get(), cols, rows));
        result.SetModuleCounts(cols, rows);
    }
    // The lists are stored only as a pair; one traced side alone is not used.
    if (topOk && rightOk) result.SetPointLists(topPoints, rightPoints);
}

bool DMSampler::SampleGridAtLines(QTXSamplerResult& result, VLRef<VLMatrix>&) {
    // Needs the point lists that RefineByTimingSides stores when both sides trace.
    if (result.pointLists[0].empty()) return false;
    int confidence = 0;
    VLRef<zxing::BitMatrix> bits =
        SampleModuleGridAtLines(this, binImage, result.moduleCountX, result.moduleCountY, result.transform.Get(),
                                result.pointLists[0], result.pointLists[1], confidence);
    // The result is written only after sampling succeeds, so a failure keeps its previous bits and
    // confidence.
    if (!bits) return false;
    result.SetBitMatrix(bits);
    result.SetConfidence(confidence);
    return true;
}

}  // namespace qtx
}  // namespace velorin
