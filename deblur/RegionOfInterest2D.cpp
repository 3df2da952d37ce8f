/*
 * Measures the module size of a 2D code along both axes and moves the sides of its box onto dark
 * lines near them. Root strips over the rows and the columns are split, given one common size per
 * axis, then compared in pairs so that extrema found at nearly the same position in two strips
 * gain weight. Gaps between heavy peaks give the module size. The order matters: matching
 * tolerances come from the common sizes, and the spacing reads the accumulated weights. An
 * optional budget context can end the work between steps, so results count only while it has not
 * expired.
 */
#include "deblur/RegionOfInterest2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "contour/VLContourImgBase.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

namespace {

int ExtremaCount(const RegionOfInterest1D& r) { return static_cast<int>(r.peaks.size() + r.valleys.size()); }

// Weight voting of one extremum list (peaks or valleys) of two strips.
void MatchList(const std::vector<ProfileExtremum>& A, const std::vector<ProfileExtremum>& B,
               const VLRef<VLArray<int>>& weightsA, const VLRef<VLArray<int>>& weightsB, float m) {
    // k indexes A, j indexes B, and d is the signed position difference A minus B in profile
    // lines.
    struct Match {
        int k, j, d;
    };
    std::vector<Match> matches;
    // Pairs every entry of A with its nearest entry of B; on a tie the earlier j stays. Two
    // entries of A may pick the same j, so the pairing is not one to one.
    for (size_t k = 0; k < A.size(); ++k) {
        int best = -1, bestDistance = 0;
        for (size_t j = 0; j < B.size(); ++j) {
            const int distance = std::abs(A[k].index - B[j].index);
            if (best < 0 || distance < bestDistance) {
                best = static_cast<int>(j);
                bestDistance = distance;
            }
        }
        // With m = 10 a pair may lie up to 5 lines apart. A negative m, such as the initial module
        // size of -1, lets nothing match.
        if (best >= 0 && bestDistance <= 0.5f * m)
            matches.push_back({static_cast<int>(k), best, A[k].index - B[static_cast<size_t>(best)].index});
    }
    // Null weight arrays count as length 0. Both vote buffers take the longer length, and the
    // loops at the end add back no more than each array holds.
    const int lengthA = weightsA ? weightsA->Length() : 0, lengthB = weightsB ? weightsB->Length() : 0;
    const int length = std::max(lengthA, lengthB);
    std::vector<int> wA(static_cast<size_t>(length), 0), wB(static_cast<size_t>(length), 0);
    // Strong, well aligned pairs weigh most: strengths 30 and -20 with m = 10 give 50 * 10 / 1 =
    // 500 at d = 0, but 250 at d = 1.
    auto weightOf = [&](const Match& mt) {
        const float sum = static_cast<float>(std::abs(A[static_cast<size_t>(mt.k)].strength)) +
                          static_cast<float>(std::abs(B[static_cast<size_t>(mt.j)].strength));
        return static_cast<int>(sum * m / static_cast<float>(std::abs(mt.d) + 1));
    };
    // Assigns rather than adds, so within one call a later match to the same j replaces the
    // earlier vote.
    auto put = [&](const Match& mt, int w) {
        if (mt.k < length) wA[static_cast<size_t>(mt.k)] = w;
        if (mt.j < length) wB[static_cast<size_t>(mt.j)] = w;
    };
    // Runs: consecutive matches that keep the same index offset between the two lists.
    size_t start = 0;
    // An extremum skipped in both lists does not break a run: the pairs (0,1), (1,2), (3,4) all
    // have k - j = -1. A change of offset means one list has an extra or a missing entry.
    while (start < matches.size()) {
        size_t end = start + 1;
        while (end < matches.size() && matches[end].k - matches[end].j == matches[start].k - matches[start].j) ++end;
        // Inside a run, neighbours vouch for a match, so the looser 0.5 * m limit holds there. The
        // two end matches have a neighbour on one side only and are dropped at 0.3 * m or more:
        // with m = 10, an end match 4 lines off goes while an inner one stays.
        if (end - start >= 2) {
            size_t first = start, last = end;
            if (std::abs(matches[first].d) >= 0.3f * m) ++first;
            if (last > first && std::abs(matches[last - 1].d) >= 0.3f * m) --last;
            for (size_t i = first; i < last; ++i) put(matches[i], weightOf(matches[i]));
        }
        start = end;
    }
    // Matches that got no weight from a run, such as isolated ones, still vote if they lie close
    // enough.
    for (const Match& mt : matches)
        if (mt.k < length && wA[static_cast<size_t>(mt.k)] == 0 && std::abs(mt.d) <= 0.3f * m)
            put(mt, weightOf(mt));
    // Adding lets votes pile up over calls, so an extremum seen in many strips ends up heavier
    // than one shared by a single pair.
    for (int i = 0; i < lengthA; ++i) (*weightsA)[static_cast<size_t>(i)] += wA[static_cast<size_t>(i)];
    for (int i = 0; i < lengthB; ++i) (*weightsB)[static_cast<size_t>(i)] += wB[static_cast<size_t>(i)];
}

// Divisor that makes weights of different tree levels comparable: a raw 300 counts as 150 on the
// root or a half, and as 200 on a quarter.
float LevelFactor(int level) { return level <= 1 ? 2.0f : 1.5f; }

// First index of tree level l.
size_t LevelStart(int l) { return (static_cast<size_t>(1) << l) - 1; }

// Edge y of segment p-q at x (x of the edge at y when alongY), rounded.
int EdgeAt(const VLPoint_<int>& p, const VLPoint_<int>& q, int at, bool alongY) {
    // Index 0 is the coordinate that at runs along, index 1 the one wanted. For p = (10,20), q =
    // (110,30), at = 60 and alongY false, the result is 20 + 50 * 10 / 100 = 25.
    const double p0 = alongY ? p.y : p.x, p1 = alongY ? p.x : p.y;
    const double q0 = alongY ? q.y : q.x, q1 = alongY ? q.x : q.y;
    // An edge without extent along the running axis would divide by zero; it yields the coordinate
    // of p.
    const double v = (q0 == p0) ? p1 : p1 + (at - p0) * (q1 - p1) / (q0 - p0);
    return static_cast<int>(v + 0.5);
}

// Adds the pixels first to end - 1 of one row or column. Positions outside the image add nothing,
// so a line wholly outside sums to 0, the same as a black one.
int64_t LineSum(const VLMatrix* image, int line, bool row, int first, int end) {
    int64_t sum = 0;
    for (int t = first; t < end; ++t) {
        const int y = row ? line : t, x = row ? t : line;
        if (y >= 0 && y < image->Rows() && x >= 0 && x < image->Cols()) sum += image->Ptr(y)[x];
    }
    return sum;
}

}  // namespace

RegionOfInterest2D::RegionOfInterest2D(const VLMatrix* image_, const int box_[4], const int margins[2],
                                       VLContourImgBase* stopContext_)
    : image(image_),
      width(image_ ? image_->Cols() : 0),
      height(image_ ? image_->Rows() : 0),
      stopContext(stopContext_) {
    // The member keeps the caller's box unclamped; only the local copies below are cut to the
    // image.
    std::copy(box_, box_ + 4, box);
    // The strips read pixels along the box: keep them inside the image.
    const int top = std::max(0, box[0]), bottom = std::min(box[1], height - 1);
    const int left = std::max(0, box[2]), right = std::min(box[3], width - 1);
    // Margins widen a strip across its lines, not along them: with top = 100 and a row margin of
    // 12 the row strip starts at 88, and with top = 5 it starts at 0.
    const int y0 = std::max(0, top - margins[0]), y1 = std::min(bottom + margins[0], height - 1);
    const int x0 = std::max(0, left - margins[1]), x1 = std::min(right + margins[1], width - 1);
    rowRegions.push_back(VLRef<RegionOfInterest1D>(new RegionOfInterest1D(
        image, VL_LineSegmentEnhanced(VLPoint_<int>(left, y0), VLPoint_<int>(right, y0)),
        VL_LineSegmentEnhanced(VLPoint_<int>(left, y1), VLPoint_<int>(right, y1)), 0, true, VLRef<VLArray<int>>(),
        -1.0f, stopContext_)));
    columnRegions.push_back(VLRef<RegionOfInterest1D>(new RegionOfInterest1D(
        image, VL_LineSegmentEnhanced(VLPoint_<int>(x0, top), VLPoint_<int>(x0, bottom)),
        VL_LineSegmentEnhanced(VLPoint_<int>(x1, top), VLPoint_<int>(x1, bottom)), 0, true, VLRef<VLArray<int>>(),
        -1.0f, stopContext_)));
}

RegionOfInterest2D::~RegionOfInterest2D() = default;

// Without a stop context the budget never ends.
bool RegionOfInterest2D::Expired() const { return stopContext && VLContourImgBase::IsNeedExiting(stopContext); }

bool RegionOfInterest2D::Subdivide() {
    StripTree* trees[2] = {&rowRegions, &columnRegions};
    for (int axis = 0; axis < 2; ++axis) {
        StripTree& tree = *trees[axis];
        // Level l occupies indices 2^l - 1 up to 2^(l+1) - 2, so level 1 is 1..2 and level 2 is
        // 3..6. The end is fixed before the loop; otherwise the halves appended below would be
        // split in the same pass.
        const size_t first = LevelStart(level), end = std::min(tree.size(), LevelStart(level + 1));
        for (size_t i = first; i < end; ++i) {
            if (Expired()) return false;
            auto halves = tree[i]->Split(moduleSizes[axis]);
            // Appending first then second for ascending i is what keeps the children of node k at
            // 2k+1 and 2k+2.
            tree.push_back(halves.first);
            tree.push_back(halves.second);
        }
    }
    // Advanced only after both trees have grown. An early return leaves level at its old value
    // even if some halves were already appended.
    ++level;
    return true;
}

// Must run before the matching, which takes its tolerances from moduleSizes, and after the last
// split, so that every strip is recomputed with the common size.
void RegionOfInterest2D::SetModuleSizes(const float sizes[2]) {
    moduleSizes[0] = sizes[0];
    moduleSizes[1] = sizes[1];
    // A strip of noise has thousands of extrema and its spacing statistics grow with their square.
    for (auto& strip : rowRegions) {
        if (Expired()) return;
        strip->Recompute(moduleSizes[0]);
    }
    for (auto& strip : columnRegions) {
        if (Expired()) return;
        strip->Recompute(moduleSizes[1]);
    }
}

// Peaks are compared with peaks and valleys with valleys; both strips receive the votes, so a pair
// needs one call, in either order.
void RegionOfInterest2D::MatchExtremaWeights(RegionOfInterest1D& a, RegionOfInterest1D& b, float m) {
    MatchList(a.peaks, b.peaks, a.peakWeights, b.peakWeights, m);
    MatchList(a.valleys, b.valleys, a.valleyWeights, b.valleyWeights, m);
}

// Compares the root with its two halves, then all pairs within each deeper level. With quarters
// present that makes 2 + 1 + 6 = 9 comparisons per axis. DefaultWeights must follow the votes of
// its axis, and an expired budget skips it.
void RegionOfInterest2D::MatchAllExtremaWeights() {
    StripTree* trees[2] = {&rowRegions, &columnRegions};
    for (int axis = 0; axis < 2; ++axis) {
        StripTree& tree = *trees[axis];
        const float m = moduleSizes[axis];
        // Each pair costs the product of the two extrema counts.
        if (tree.size() >= 3) {
            if (Expired()) return;
            MatchExtremaWeights(*tree[0], *tree[1], m);
            MatchExtremaWeights(*tree[0], *tree[2], m);
        }
        for (int l = 1; l <= level; ++l) {
            const size_t first = LevelStart(l), end = std::min(tree.size(), LevelStart(l + 1));
            for (size_t i = first; i < end; ++i)
                for (size_t j = i + 1; j < end; ++j) {
                    if (Expired()) return;
                    MatchExtremaWeights(*tree[i], *tree[j], m);
                }
        }
        for (auto& strip : tree) strip->DefaultWeights();
    }
}

float RegionOfInterest2D::StrongPeakSpacing(const StripTree& strips, size_t first, size_t end) {
    end = std::min(end, strips.size());
    auto scaled = [](const RegionOfInterest1D& r, size_t i) {
        return static_cast<int>(static_cast<float>((*r.peakWeights)[i]) / LevelFactor(r.level));
    };
    // Limits the index to peaks that have a weight. A missing array gives 0, which keeps scaled
    // from reading through a null reference.
    auto weightCount = [](const RegionOfInterest1D& r) {
        return std::min(r.peaks.size(), r.peakWeights ? static_cast<size_t>(r.peakWeights->Length()) : size_t(0));
    };
    std::vector<int> weights;
    for (size_t s = first; s < end; ++s) {
        const RegionOfInterest1D& r = *strips[s];
        const size_t n = weightCount(r);
        for (size_t i = 0; i + 1 < n; ++i) weights.push_back(scaled(r, i));
    }
    if (weights.empty()) return -1.0f;
    std::sort(weights.begin(), weights.end());
    // The bar is the lower of the median and a fifth of the largest weight: for 10, 40, 50, 200,
    // 300 that is min(60, 50) = 50. The median keeps one huge weight from lifting the bar above
    // the rest.
    const int h = std::min(static_cast<int>(0.2f * static_cast<float>(weights.back())), weights[weights.size() / 2]);

    std::vector<int> gaps;
    for (size_t s = first; s < end; ++s) {
        const RegionOfInterest1D& r = *strips[s];
        const size_t n = weightCount(r);
        // The root needs two weighted peaks, while a split strip needs at least nine before its
        // gaps count.
        if (r.level == 0 ? n < 2 : n <= 8) continue;
        // Both neighbours must pass, so a weak peak between two strong ones removes both of its
        // gaps instead of producing one double gap.
        for (size_t i = 0; i + 1 < n; ++i)
            if (scaled(r, i) > h && scaled(r, i + 1) > h) gaps.push_back(r.peaks[i + 1].index - r.peaks[i].index);
    }
    const float strong = TrimmedGapMean(gaps);

    std::vector<float> sizes;
    for (size_t s = first; s < end; ++s) sizes.push_back(strips[s]->moduleSize);
    if (sizes.empty()) return strong;
    std::sort(sizes.begin(), sizes.end());
    const float lo = sizes.front(), hi = sizes.back();
    // With sizes 10, 10.5 and 11 the strips agree, as 1 < 2.5. A strong spacing of 21 exceeds the
    // mean by 10.5, more than 0.2 * 11, so 10.5 is returned. A strong value of -1 cannot pass this
    // test and is returned as it is.
    const float mean = static_cast<float>(SpreadOf(sizes, 0, sizes.size()).mean);
    // Strong peaks far apart while the strips agree on a size: every other line was missed.
    if (hi - lo < 0.25f * lo && mean != 0.0f && strong - mean >= 0.2f * hi) return mean;
    return strong;
}

float RobustMeanTrimTop(const float* values, int count) {
    if (count < 2) return 0.0f;
    std::vector<float> v(values, values + count);
    std::sort(v.begin(), v.end());
    size_t i = v.size();
    while (i > 2) {
        const Spread all = SpreadOf(v, 0, i), fewer = SpreadOf(v, 0, i - 1);
        // Drops the largest value while the deviation exceeds a tenth of the mean, or while
        // dropping it clearly lowers the deviation and shifts the mean. For 10, 10, 10, 20 the
        // deviation 4.3 exceeds 1.25, so 20 goes and the result is 10. At least two values remain.
        const bool drop = all.deviation > 0.1 * all.mean ||
                          (fewer.deviation < all.deviation && all.deviation - fewer.deviation > 0.05 * all.deviation &&
                           std::fabs(fewer.mean - all.mean) > 0.05 * all.mean);
        if (!drop) break;
        --i;
    }
    return static_cast<float>(SpreadOf(v, 0, i).mean);
}

float TrimmedGapMean(std::vector<int> gaps) {
    if (gaps.size() < 2) return -1.0f;
    std::sort(gaps.begin(), gaps.end());
    size_t i = gaps.size();
    while (i > 2) {
        const Spread all = SpreadOf(gaps, 0, i), noTop = SpreadOf(gaps, 0, i - 1), noBottom = SpreadOf(gaps, 1, i);
        const double s = all.deviation, s1 = noTop.deviation, s2 = noBottom.deviation;
        // The top gap goes only if its removal shrinks the deviation by more than removing the
        // bottom gap would change it. Equal gaps have zero deviation and stop here.
        if (!(s1 < s && s - s1 > std::fabs(s2 - s))) break;
        if (s - s1 > 0.1 * s || std::fabs(noTop.mean - all.mean) > 0.15 * s || s > 3)
            --i;
        else
            break;
    }
    // Trimming can cut too deep, so every gap up to 1.2 times the trimmed mean counts again. From
    // 10, 10, 11, 30 the loop leaves 10, 10; the limit 12 brings back 11, and the result is 31 / 3
    // = 10.33.
    const double limit = 1.2 * SpreadOf(gaps, 0, i).mean;
    double sum = 0.0;
    size_t kept = 0;
    for (int g : gaps)
        if (g <= limit) {
            sum += g;
            ++kept;
        }
    return kept ? static_cast<float>(sum / static_cast<double>(kept)) : -1.0f;
}

bool IsLightLine(const VLMatrix* image, int p, bool horizontal, int a, int b, int c) {
    // Guarantees a positive length b - a - 2 * c for the division below. False means "not light",
    // so for such a short span the callers accept the line as a candidate.
    if (!image || 2 * c >= b - a) return false;
    const int lines = horizontal ? image->Rows() : image->Cols();
    const int along = horizontal ? image->Cols() : image->Rows();
    auto pixel = [&](int line, int t) { return horizontal ? image->Ptr(line)[t] : image->Ptr(t)[line]; };
    // Takes about eleven samples per line, over lines up to two modules either side of p.
    const int step = std::max(1, (b - a) / 10);
    std::vector<int> samples;
    for (int line = p - 2 * c; line <= p + 2 * c; ++line) {
        if (line < 0 || line >= lines) continue;
        for (int t = a; t <= b; t += step)
            if (t >= 0 && t < along) samples.push_back(pixel(line, t));
    }
    if (samples.empty()) return false;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // The 5% and 95% ranks stand for dark and light, so a few extreme pixels do not set the range.
    // With 200 samples these are entries 10 and 190.
    const int lo = samples[std::min(n - 1, static_cast<size_t>(0.05 * static_cast<double>(n)))];
    const int hi = samples[std::min(n - 1, static_cast<size_t>(0.95 * static_cast<double>(n)))];
    int64_t sum = 0;
    for (int line = p - 1; line <= p + 1; ++line) sum += LineSum(image, line, horizontal, a + c, b - c);
    const int64_t mean = sum / (static_cast<int64_t>(b - a - 2 * c) * 3);
    // With lo = 40 and hi = 240 a mean above 200 is light. In a flat area lo equals hi, and a mean
    // equal to both is not light.
    return static_cast<double>(mean) > hi - 0.2 * (hi - lo);
}

// Box is written only after all searches have finished, so an expired budget leaves it untouched,
// though moduleOut and floorRatio may already be filled. Callers must check the return value
// before using any output.
bool RefineCodeBoxByGridLines(const VLMatrix* image, int box[4], const float moduleIn[2], float moduleOut[2],
                              float floorRatio[2], VLContourImgBase* stopContext, const VLPoint_<int>* limit,
                              int mode) {
    if (!image || image->IsEmpty()) return false;
    const int height = image->Rows(), width = image->Cols();
    int& top = box[0];
    int& bottom = box[1];
    int& left = box[2];
    int& right = box[3];

    int rowLow = 0, rowHigh = height, colLow = 0, colHigh = width;
    if (limit) {
        // A slanted edge is taken at both sides of the box and the stricter value wins: a top edge
        // at y = 20 on the left and 24 on the right gives rowLow = 25.
        rowLow = std::max(EdgeAt(limit[0], limit[1], left, false), EdgeAt(limit[0], limit[1], right, false)) + 1;
        rowHigh = std::min(EdgeAt(limit[3], limit[2], left, false), EdgeAt(limit[3], limit[2], right, false)) - 1;
        colLow = std::max(EdgeAt(limit[3], limit[0], top, true), EdgeAt(limit[3], limit[0], bottom, true)) + 1;
        colHigh = std::min(EdgeAt(limit[2], limit[1], top, true), EdgeAt(limit[2], limit[1], bottom, true)) - 1;
    }
    const int margins[2] = {static_cast<int>(3 * moduleIn[0]), static_cast<int>(3 * moduleIn[1])};
    if (top >= bottom || left >= right) return false;

    // Every step below reads or matches strips over the whole box, which an enlarged image makes
    // millions of pixels: the budget is consulted between them.
    auto expired = [&] { return stopContext && VLContourImgBase::IsNeedExiting(stopContext); };
    if (expired()) return false;
    RegionOfInterest2D region(image, box, margins, stopContext);
    if (expired()) return false;

    const int rowCount = ExtremaCount(*region.rowRegions[0]), columnCount = ExtremaCount(*region.columnRegions[0]);
    // Gives up when both axes show too few extrema; one axis with 14 is enough to go on.
    if (rowCount <= 13 && columnCount <= 13) {
        moduleOut[0] = moduleOut[1] = -1.0f;
        return false;
    }
    // One split is always tried, giving 3 strips per axis. The second, giving 7, needs 128 extrema
    // in total, for example 70 + 60.
    if (!region.Subdivide() || (rowCount + columnCount >= 128 && !region.Subdivide()) || expired()) return false;

    const RegionOfInterest2D::StripTree* trees[2] = {&region.rowRegions, &region.columnRegions};
    float s[2];
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<float> sizes;
        for (const auto& strip : *trees[axis]) sizes.push_back(strip->moduleSize);
        s[axis] = RobustMeanTrimTop(sizes.data(), static_cast<int>(sizes.size()));
    }
    region.SetModuleSizes(s);
    if (expired()) return false;
    region.MatchAllExtremaWeights();
    if (expired()) return false;

    for (int axis = 0; axis < 2; ++axis) {
        // With s = 4 and g = 8 the limit 5.6 is exceeded and g becomes 4.
        float g = RegionOfInterest2D::StrongPeakSpacing(*trees[axis], 0, trees[axis]->size());
        // Small modules: the strong peaks can be both edges of every module.
        if (s[axis] < 6 && g > 1.4f * s[axis]) g /= 2;
        moduleOut[axis] = g;
    }
    // A zero spacing would divide the floor width below.
    if (!(moduleOut[0] > 0) || !(moduleOut[1] > 0)) return false;
    for (int axis = 0; axis < 2; ++axis) floorRatio[axis] = (*trees[axis])[0]->valleyFloorWidth / moduleOut[axis];

    if (mode != 4) {
        const RegionOfInterest1D& rows = *region.rowRegions[0];
        const RegionOfInterest1D& cols = *region.columnRegions[0];
        int topLine = top, rightLine = right, bottomLine = bottom, leftLine = left;

        int best = -1;
        // Picks the valley nearest to the old side that is not light; without one the side's line
        // stays as it was. The distance is tested first to spare the pixel reads of IsLightLine.
        for (const ProfileExtremum& v : rows.valleys) {
            if (expired()) return false;
            const int line = rows.crossStart + v.index, distance = std::abs(line - top);
            if ((best < 0 || distance < best) &&
                !IsLightLine(image, line, true, rows.alongStart, rows.alongEnd, static_cast<int>(moduleOut[0]))) {
                best = distance;
                topLine = line;
            }
        }
        best = -1;
        // Walks backwards, so of two equally near valleys the later one in the list wins, whereas
        // the top search keeps the earlier.
        for (auto it = cols.valleys.rbegin(); it != cols.valleys.rend(); ++it) {
            if (expired()) return false;
            const int line = cols.crossStart + it->index, distance = std::abs(line - right);
            if ((best < 0 || distance < best) &&
                !IsLightLine(image, line, false, cols.alongStart, cols.alongEnd, static_cast<int>(moduleOut[1]))) {
                best = distance;
                rightLine = line;
            }
        }
        // Finds the line with the smallest grey sum less than about one module from side, within
        // low and high. Equal sums keep the first line, and an empty range leaves out unchanged.
        // False means the budget ended.
        auto darkest = [&](int side, float g, int low, int high, bool row, int first, int end, int& out) {
            low = std::min(std::max(low, 0), row ? height : width);
            high = std::min(std::max(high, 0), row ? height : width);
            const int from = static_cast<int>(std::max(static_cast<float>(side) - g, static_cast<float>(low)));
            const int to = static_cast<int>(std::min(static_cast<float>(side) + g, static_cast<float>(high)));
            int64_t bestSum = -1;
            for (int line = from; line < to; ++line) {
                if (expired()) return false;
                const int64_t sum = LineSum(image, line, row, first, end);
                if (bestSum < 0 || sum < bestSum) {
                    bestSum = sum;
                    out = line;
                }
            }
            return true;
        };
        if (!darkest(bottom, moduleOut[0], rowLow, rowHigh, true, left, right, bottomLine)) return false;
        if (!darkest(left, moduleOut[1], colLow, colHigh, false, top, bottom, leftLine)) return false;

        const int halfRow = RoundHalfAway(moduleOut[0] / 2), halfColumn = RoundHalfAway(moduleOut[1] / 2);
        // Sharp valleys mark the lines between modules; wide floors say the lines are not reliable.
        if (floorRatio[0] < 0.28f) {
            top = topLine - halfRow;
            bottom = bottomLine + halfRow;
        }
        if (floorRatio[1] < 0.28f) {
            left = leftLine - halfColumn;
            right = rightLine + halfColumn;
        }
    }
    // The two sides of an axis are found independently and may meet or cross, so the order is
    // checked again before clamping to the image.
    if (top >= bottom || left >= right) return false;
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, height - 1);
    right = std::min(right, width - 1);
    return true;
}

}  // namespace qtx
}  // namespace velorin
