// Count re-fit by grey level: narrow elements of a blurred code stay shallow, so the elements
// of one module class are ranked by level and a clear gap in a ranking moves counts by one.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"

namespace velorin {
namespace qtx {

namespace {

using LevelList = std::vector<std::pair<int32_t, float>>;

// The list ends with one entry that is not counted, so element i + 1 can be read for each i below
// this count. An empty list gives -1, which makes the loops and range checks built on it do
// nothing.
int CodeCount(const std::vector<DeblurElement>& e) { return static_cast<int>(e.size()) - 1; }

// Takes the entry at q times the size, rounded down and held to the last index: q = 0.5 on 7
// entries reads index 3. An empty list returns the caller's fallback.
float Quantile(const LevelList& sorted, float q, float empty) {
    if (sorted.empty()) return empty;
    const size_t k = std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()));
    return sorted[k].second;
}

// Averages the sorted entries from q1 * n through q2 * n, both rounded down and both included: 5
// entries with 0.3 and 0.7 use indices 1 to 3. An empty list gives -1, which SplitLevelList reads
// as no reference.
float TrimmedMean(const LevelList& sorted, float q1, float q2) {
    const int n = static_cast<int>(sorted.size());
    float sum = 0;
    int count = 0;
    for (int k = static_cast<int>(q1 * n); k <= static_cast<int>(q2 * n); ++k) {
        if (k < 0 || k >= n) continue;
        sum += sorted[k].second;
        ++count;
    }
    return count ? sum / count : -1.0f;
}

// Gaps between neighbours of a sorted list; the last gap is 0.
std::vector<float> Gaps(const LevelList& sorted) {
    // Keeping the length of the list lets one index k name both a gap and the entry just below it.
    std::vector<float> gaps(sorted.size(), 0.0f);
    for (size_t k = 0; k + 1 < sorted.size(); ++k) gaps[k] = sorted[k + 1].second - sorted[k].second;
    return gaps;
}

// Either there is no usable first count or a second count still competes with it.
bool Doubtful(const DeblurElement& e) { return e.count < 1 || e.altCount > 0; }

}  // namespace

// The gap must be strictly above the threshold, and the first of equal gaps wins. An empty range,
// such as last = -1 when the split lies at the first entry, returns -1.
int OneD_Debluring::StrongestGap(const std::vector<float>& gaps, int first, int last, float threshold) {
    int best = -1;
    for (int k = std::max(0, first); k <= last && k < static_cast<int>(gaps.size()); ++k)
        if (gaps[k] > threshold && (best < 0 || gaps[k] > gaps[best])) best = k;
    return best;
}

// Averages each gap list without its two largest values, so that the class breaks being searched
// for do not raise the norm. Gaps 1, 2, 3, 40 and the closing 0 give (0 + 1 + 2) / 3 = 1. Lists
// shorter than four yield -1, and ClassifyCountsByLevel then skips that colour.
void OneD_Debluring::TypicalGaps(const std::vector<float> gapLists[4], float out[4]) {
    for (int k = 0; k < 4; ++k) {
        out[k] = -1;
        if (gapLists[k].size() < 4) continue;
        std::vector<float> g = gapLists[k];
        std::sort(g.begin(), g.end());
        float sum = 0;
        for (size_t j = 0; j + 2 < g.size(); ++j) sum += g[j];
        out[k] = sum / static_cast<float>(g.size() - 2);
    }
}

// Places a class member on a 0 to 100 scale taken from all bars or all spaces, not from its class
// alone. Bars rise from 0 at the lowest level to 100 at the middle; spaces rise from 0 at the
// highest level to 100 at the middle. With bar levels from 20 to 120, a level of 45 gives 25 / 50
// * 100 = 50.
float OneD_Debluring::RelativeLevel(const LevelList& levels, int index, bool isBar) const {
    const LevelList& all = isBar ? barLevels : spaceLevels;
    if (all.empty() || index < 0 || index >= static_cast<int>(levels.size())) return 0;
    const float low = all.front().second, high = all.back().second, level = levels[index].second;
    float r;
    if (isBar) {
        const float mid = (low + high) / 2;
        r = mid > low ? (level - low) / (mid - low) * 100 : 0;
    } else {
        const float mid = (low + high) / 2;
        r = high > mid ? (high - level) / (high - mid) * 100 : 0;
    }
    return std::min(100.0f, std::max(0.0f, r));
}

// Picks the candidate gap with the best weighted score: 10 percent sampled width, 45 percent
// relative level and 45 percent gap size capped at 100. The first of equal scores wins, and -1
// means that each candidate failed a filter. The indices in levels must refer to the member
// elements, because widths are read from there.
int OneD_Debluring::ScoreGapSplits(const LevelList& levels, const std::vector<float>& gaps,
                                   const std::vector<int>& candidates, bool isBar, float minShare,
                                   float minRelative) const {
    const int n = static_cast<int>(levels.size());
    int best = -1;
    float bestScore = 0;
    for (int k : candidates) {
        // The group that keeps its class must hold enough of the list.
        const int kept = isBar ? k + 1 : n - k - 1;
        // Bars keep the k + 1 entries below the gap, spaces the entries above it. With n = 10, k =
        // 3 and a share of 0.45, a bar split keeps 4 and is dropped, while a space split keeps 6
        // and passes.
        if (minShare > 0 && !(kept > minShare * n)) continue;
        // The element beside the gap on the side that changes class.
        const int beside = isBar ? std::min(k + 1, n - 1) : k;
        const float r = RelativeLevel(levels, beside, isBar);
        if (minRelative > 0 && !(r > minRelative)) continue;
        const DeblurElement& e = elements[levels[beside].first];
        const double modules = e.moduleWidth > 0 ? (e.end + 1 - e.start) / e.moduleWidth : 2.0;
        // An element no wider than one module scores 100, one of 1.5 modules scores 50, and
        // anything beyond 2 modules counts against the split.
        const float m = modules <= 1 ? 100.0f : static_cast<float>(static_cast<int>((2 - modules) * 100));
        const float score = 0.1f * m + 0.45f * r + 0.45f * std::min(static_cast<int>(gaps[k]), 100);
        if (best < 0 || score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return best;
}

// The answer is false only when both levels are positive, the upper one is below 150 and they lie
// less than 35 apart: 60 and 90 are not spread, 60 and 100 are. Mode 6 compares the two extremes,
// other modes compare means of a low and a high part of the ranking.
bool OneD_Debluring::AreBarLevelsSpread() const {
    if (barLevels.empty()) return false;
    float x, y;
    if (mode == 6) {
        x = barLevels.front().second;
        y = barLevels.back().second;
    } else {
        x = MeanOfBarLevelQuantiles(0.1f, 0.4f);
        y = MeanOfBarLevelQuantiles(0.7f, 0.9f);
    }
    return !(x > 0 && y > 0 && y < 150 && std::fabs(x - y) < 35);
}

float OneD_Debluring::MeanOfBarLevelQuantiles(float from, float to) const { return TrimmedMean(barLevels, from, to); }

// Looks for one clear break: the largest gap exceeds 35 while the second largest stays under 15.
// At least three levels are needed, since the test reads two gaps.
bool OneD_Debluring::AreBarLevelsBimodal() const {
    if (barLevels.size() < 3) return false;
    std::vector<float> gaps;
    for (size_t k = 0; k + 1 < barLevels.size(); ++k) gaps.push_back(barLevels[k + 1].second - barLevels[k].second);
    std::sort(gaps.begin(), gaps.end());
    return gaps.back() > 35 && gaps[gaps.size() - 2] < 15;
}

// Gives two answers. The member wideBarsDark records whether the middle of the wide bars reaches
// 60 percent of the way from the lowest to the highest bar level, for instance 110 for levels 50
// to 150. The return value also asks that no settled single bar lies above that mark. With no wide
// bars it returns true but leaves wideBarsDark false.
bool OneD_Debluring::AreTwoModuleBarsDark(std::vector<DeblurElement>& list) {
    wideBarsDark = false;
    const int n = CodeCount(list);
    LevelList twoBars;
    float highestSingle = -1;
    // Bars sit at even indices and spaces at odd ones, a parity that the splitting methods have to
    // preserve.
    for (int i = 0; i < n; i += 2) {
        const DeblurElement& e = list[i];
        if ((e.count >= 2 && e.altCount != 1) || (e.count <= 0 && e.altCount >= 2)) twoBars.push_back({i, e.level});
        // Bars already asking to grow are left out, since they are suspected of not being single
        // modules.
        if ((e.count == 1 || e.altCount == 1) && !e.growRequest) highestSingle = std::max(highestSingle, e.level);
    }
    if (twoBars.empty() || barLevels.empty()) return true;
    std::sort(twoBars.begin(), twoBars.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const float h = TrimmedMean(twoBars, 0.3f, 0.5f);
    const float u = barLevels.front().second + 0.6f * (barLevels.back().second - barLevels.front().second);
    wideBarsDark = h >= u;
    return h >= u && u >= highestSingle;
}

// Rebuilds the two rankings of the whole code that the quantiles and the relative scale read, so
// it has to run before counts are classified. The stable sort keeps elements of equal level in
// code order.
void OneD_Debluring::CollectElementLevels() {
    barLevels.clear();
    spaceLevels.clear();
    spaceLevels.reserve(7);
    const int n = CodeCount(elements);
    for (int i = 0; i < n; ++i) (i % 2 == 0 ? barLevels : spaceLevels).push_back({i, elements[i].level});
    auto byLevel = [](const std::pair<int32_t, float>& a, const std::pair<int32_t, float>& b) {
        return a.second < b.second;
    };
    std::stable_sort(barLevels.begin(), barLevels.end(), byLevel);
    std::stable_sort(spaceLevels.begin(), spaceLevels.end(), byLevel);
}

// Moves one of an element's two counts by a module, or between 1 and 3 in a two-width code, if the
// fitted width supports it. Slot 1 addresses altCount, slot 0 count. Returns false with the
// element untouched when the change is refused; on success countChange tells LevelPass which
// neighbours to revisit.
bool OneD_Debluring::ChangeCount(std::vector<DeblurElement>& list, int index, int slot, bool twoWidthCode, bool grow,
                                 bool shrink, bool force) {
    const int n = CodeCount(list);
    if (index < 0 || index >= n) return false;
    DeblurElement& e = list[index];
    int& own = slot == 1 ? e.altCount : e.count;
    float& ownWidth = slot == 1 ? e.altWidth : e.width;
    int& other = slot == 1 ? e.count : e.altCount;
    float& otherWidth = slot == 1 ? e.width : e.altWidth;
    const int old = own;
    const int h = grow ? (twoWidthCode ? 3 : old + 1) : shrink ? (twoWidthCode ? 1 : old - 1) : old;
    if (h <= 0 || (h == 1 && e.keepAboveOne && (grow || shrink))) return false;
    if (!(e.moduleWidth > 0)) return false;
    // The fitted width in modules must lie near the new count. An element fitted at 1.6 modules
    // may grow to 2, being 0.4 off; one fitted at 1.1 is 0.9 off and needs a doubtful neighbour or
    // force.
    const double r = (e.fitEnd - e.fitStart) / e.moduleWidth;
    const double tolerance = twoWidthCode ? 1.3 : (mode == 3 ? 0.8 : 0.85);
    const bool agrees = std::fabs(r - h) <= tolerance;
    // A neighbour with two open counts could still give or take a module, so the width mismatch is
    // not held against the change.
    const bool doubtfulNeighbour = (index > 0 && list[index - 1].count > 0 && list[index - 1].altCount > 0) ||
                                   (index + 1 < n && list[index + 1].count > 0 && list[index + 1].altCount > 0);
    if (!agrees && !doubtfulNeighbour && !force) return false;
    // A change made by force alone keeps the old count as the second choice, so the measured width
    // is not lost.
    const bool forced = !agrees && !doubtfulNeighbour;
    const int v = other;
    if (v <= 0) {
        if (forced) {
            other = old;
            otherWidth = ownWidth;
        }
        own = h;
    } else if (v == h) {
        // Both choices now agree, so the element becomes settled. The width is copied before
        // altWidth is cleared, because for slot 0 otherWidth refers to altWidth itself.
        e.count = h;
        e.width = otherWidth;
        e.altCount = 0;
        e.altWidth = 0;
    } else if (shrink && old == 2 && force && (agrees || doubtfulNeighbour)) {
        // A forced step down from 2 that the width or a neighbour also supports discards the
        // competing count.
        e.count = h;
        e.width = static_cast<float>(e.fitEnd - e.fitStart);
        e.altCount = 0;
        e.altWidth = 0;
    } else {
        own = h;
    }
    if (grow) e.countChange = 1;
    if (shrink) e.countChange = -1;
    return true;
}

// Guards ChangeCount with a search for hidden edges. Before an element shrinks, it is checked for
// two inner edges; if found, they are stored, the element is only marked, and false is returned,
// because it may be three elements merged by blur. A call with neither grow nor shrink also
// returns false, so callers may pass request flags straight through.
bool OneD_Debluring::TryChangeCount(bool grow, bool shrink, std::vector<DeblurElement>& list, int index, int cls,
                                    float minStep, float factor, bool twoWidthCode, bool skipEdgeTest, bool force) {
    if (!grow && !shrink) return false;
    if (index < 0 || index >= CodeCount(list)) return false;
    DeblurElement& e = list[index];
    // Callers name the wide class 2, which in a two-width code is the count 3.
    const int classCount = cls == 2 && twoWidthCode ? 3 : cls;
    const int slot = e.altCount == classCount ? 1 : 0;
    const int old = slot == 1 ? e.altCount : e.count;
    const int target = grow ? (twoWidthCode ? 3 : old + 1) : (twoWidthCode ? 1 : old - 1);
    // Tested before the edge search, so an element that may not shrink is not marked with inner
    // edges either.
    if (target <= 0 || (target == 1 && e.keepAboveOne)) return false;
    if (shrink && !skipEdgeTest) {
        if (e.hasInnerEdges) return false;
        int first, second;
        FindInnerEdges(e, first, second, minStep, factor);
        if (first >= 0 && second >= 0) {
            e.innerEdge1 = first;
            e.innerEdge2 = second;
            e.hasInnerEdges = true;
            return false;
        }
    }
    return ChangeCount(list, index, slot, twoWidthCode, grow, shrink, force);
}

// Replaces one element by three cut at its stored edges. Two extra entries keep the parity of all
// later elements, so bars stay bars. The caller must treat indices above this one as stale.
void OneD_Debluring::SplitAtInnerEdges(std::vector<DeblurElement>& list, int index) {
    if (index < 0 || index >= CodeCount(list)) return;
    const DeblurElement e = list[index];
    // RecheckWideElements can mark an element without storing edges, so the positions are checked
    // for strict order before they are used.
    if (!(e.start < e.innerEdge1 && e.innerEdge1 < e.innerEdge2 && e.innerEdge2 < e.end)) return;
    // Neighbouring pieces share the edge pixel: bounds 10, 14, 18 and 25 give 10 to 14, 14 to 18
    // and 18 to 25.
    const int bounds[4] = {e.start, e.innerEdge1, e.innerEdge2, e.end};
    DeblurElement pieces[3];
    for (int k = 0; k < 3; ++k) {
        DeblurElement& p = pieces[k];
        p = DeblurElement();
        p.start = p.sampledStart = bounds[k];
        p.end = p.sampledEnd = bounds[k + 1];
        p.moduleWidth = e.moduleWidth;
        // The outer pieces keep the element's fitted borders, so the fit against its neighbours
        // does not move.
        p.fitStart = k == 0 ? e.fitStart : p.start;
        p.fitEnd = k == 2 ? e.fitEnd : p.end + 1;
        p.splitPiece = true;
        const double modules = e.moduleWidth > 0 ? (p.end + 1 - p.start) / e.moduleWidth : 1.0;
        // A piece is never given 2 modules: 2.4 becomes 1 and 2.6 becomes 3.
        p.count = p.fitCount = modules < 2.5 ? 1 : static_cast<int>(std::round(modules));
        p.centre = (p.fitStart + p.fitEnd) / 2;
    }
    list.erase(list.begin() + index);
    list.insert(list.begin() + index, pieces, pieces + 3);
    // Levels are computed after insertion because the final index decides whether a piece is a bar
    // or a space.
    for (int k = 0; k < 3; ++k) ComputeElementLevel(list[index + k], (index + k) % 2 == 0);
}

// Cuts an element into equal single modules when its inner edges are not used. The number of
// pieces is odd and at least 3, which keeps the parity of later elements: a fitCount of 2 or 4
// gives 3 pieces, 6 gives 5.
void OneD_Debluring::SplitIntoSingleModules(std::vector<DeblurElement>& list, int index) {
    if (index < 0 || index >= CodeCount(list)) return;
    const DeblurElement e = list[index];
    int k = e.fitCount % 2 == 0 ? e.fitCount - 1 : e.fitCount;
    k = std::max(3, k);
    const int span = e.end - e.start + 1;
    if (span < k) return;  // fewer pixels than pieces
    const int piece = span / k;
    std::vector<DeblurElement> pieces(static_cast<size_t>(k));
    for (int j = 0; j < k; ++j) {
        DeblurElement& p = pieces[j];
        p.start = p.sampledStart = e.start + j * piece;
        // The last piece takes the remainder, so 11 pixels in 3 pieces become 3, 3 and 5.
        p.end = p.sampledEnd = j + 1 == k ? e.end : e.start + (j + 1) * piece - 1;
        p.count = p.fitCount = 1;
        p.splitPiece = true;
        p.moduleWidth = e.moduleWidth;
        p.fitStart = p.start;
        p.fitEnd = p.end + 1;
        p.centre = (p.fitStart + p.fitEnd) / 2;
    }
    list.erase(list.begin() + index);
    list.insert(list.begin() + index, pieces.begin(), pieces.end());
    for (int j = 0; j < k; ++j) ComputeElementLevel(list[index + j], (index + j) % 2 == 0);
}

// Finds where a class ranking breaks into two groups. Normally low is the last index of the low
// group and high the first index of the high group; with inInkList set, both are start positions
// in the ink ranking instead. A default split means no change. Stage 1 scores the gaps, stage 2
// uses ink when dark is set and the strongest gap otherwise.
OneD_Debluring::LevelSplit OneD_Debluring::SplitLevelList(const LevelList& levels, const LevelList& inks,
                                                          float typicalGap, float inkTypicalGap, bool isBar,
                                                          int stage, bool dark, const float class1[2]) const {
    LevelSplit split;
    const int n = static_cast<int>(levels.size());
    if (n < 2) return split;
    const std::vector<float> gaps = Gaps(levels);
    const float s = edgeSteepness / 100.0f;
    // A gap must beat 5, twice the typical gap and a share of the contrast that falls with the
    // square of the steepness. For a contrast of 200, steepness 100 gives 15.6, while steepness 50
    // gives 3.9 and leaves the floor of 5 in force.
    const float I = std::max({5.0f, 2 * typicalGap, (barLevel - spaceLevel) * s * s * 0.078f});
    std::vector<int> candidates;
    int u = -1;
    for (int k = 0; k + 1 < n; ++k) {
        if (!(gaps[k] > I)) continue;
        candidates.push_back(k);
        if (u < 0 || gaps[k] > gaps[u]) u = k;
    }
    if (stage == 1) {
        if (u < 0) return split;
        // More than 45 percent of the single-module class must stay in place, so a split cannot
        // turn most of a class into wide elements. Only bars above the gap or spaces below it are
        // offered for growth.
        const int k = ScoreGapSplits(levels, gaps, candidates, isBar, 0.45f, 0);
        if (k < 0) return split;
        if (isBar)
            split.high = k + 1;
        else
            split.low = k;
        return split;
    }
    if (dark) {
        // The split of the levels, confirmed in the ink ranking.
        std::vector<int> all;
        for (int k = 0; k + 1 < n; ++k) all.push_back(k);
        const int k = ScoreGapSplits(levels, gaps, all, isBar, 0, 4);
        if (k < 0 || inks.empty()) return split;
        float groupLevel = 0;
        for (int j = k + 1; j < n; ++j) groupLevel += levels[j].second;
        groupLevel /= std::max(1, n - k - 1);
        std::vector<float> inkGaps = Gaps(inks);
        const float largest = *std::max_element(inkGaps.begin(), inkGaps.end());
        const float floor = static_cast<float>(groupLevel * elements.front().moduleWidth * moduleWidthFraction);
        // The ink gap has to stand out against the typical ink gap, the largest ink gap and a
        // floor that scales with the upper group's mean level and the module width.
        const float limit = std::max({2 * inkTypicalGap, 0.7f * largest, floor});
        float inkBelow = -1;
        for (int j = 0; j <= k; ++j) {
            // inkBelow is the highest ink among elements at or below the level gap. The ink break
            // must lie above it, so that the two rankings do not contradict each other.
            const int element = levels[j].first;
            for (const auto& p : inks)
                if (p.first == element) inkBelow = std::max(inkBelow, p.second);
        }
        for (int j = 1; j < static_cast<int>(inks.size()); ++j) {
            if (inkGaps[j - 1] > limit && inks[j].second > inkBelow) {
                if (isBar)
                    split.high = j;
                else
                    split.low = j;
                split.inInkList = true;
                break;
            }
        }
        return split;
    }
    if (u < 0) return split;
    // Coverage: the run around u between the strongest gaps on either side.
    int left = StrongestGap(gaps, 0, u - 1, I), right = StrongestGap(gaps, u + 1, n - 2, I);
    // Without a side gap above I, one above half the strongest gap closes the run. This matters
    // only while the strongest gap is below 2 * I.
    if (left < 0) left = StrongestGap(gaps, 0, u - 1, gaps[u] / 2);
    if (right < 0) right = StrongestGap(gaps, u + 1, n - 2, gaps[u] / 2);
    const int runFirst = left < 0 ? 0 : left + 1, runLast = right < 0 ? n - 1 : right;
    const int lowSide = u - runFirst + 1, highSide = runLast - u;
    // With n = 10, u = 3 and no side gaps, the run covers 4 entries below and 6 above. The larger
    // part, 6, passes 4.5; a run of 4 at most would give no split.
    if (std::max(lowSide, highSide) < 0.45f * n) return split;
    bool endsLow = lowSide >= highSide;
    // Levels beyond the single-module reference on each side decide when they differ.
    const float reference = isBar ? class1[0] : class1[1];
    if (reference >= 0) {
        int beyondLow = 0, beyondHigh = 0;
        for (int j = 0; j < n; ++j) {
            const bool beyond = isBar ? levels[j].second > reference : levels[j].second < reference;
            if (!beyond) continue;
            (j <= u ? beyondLow : beyondHigh)++;
        }
        // The side with fewer levels beyond the single-module reference becomes the marked group.
        // On a tie the size comparison above stands.
        if (beyondLow != beyondHigh) endsLow = beyondLow < beyondHigh;
    }
    if (endsLow)
        split.low = u;
    else
        split.high = u + 1;
    return split;
}

// Reconsiders counts class by class, first the single modules, then the wide class. High levels
// speak for wide bars but for narrow spaces, so the two colours move in opposite directions.
// Refused changes stay behind as shrink or grow requests, which the neighbour rule and the pairing
// below try to match. class1 and class2 return reference levels for LevelPass. The list can get
// longer here, so callers must not keep indices or references across the call.
void OneD_Debluring::ClassifyCountsByLevel(std::vector<DeblurElement>& list, bool twoWidthCode, float class1[2],
                                           float class2[2]) {
    for (DeblurElement& e : list) e.shrinkRequest = e.growRequest = e.levelReclassified = false;
    const float B30 = barLevels.empty() ? 0
                                        : barLevels.front().second +
                                              0.3f * (barLevels.back().second - barLevels.front().second);
    const float S70 = Quantile(spaceLevels, 0.7f, 255);
    const bool spread = AreBarLevelsSpread();
    // A negative reference means no ink test for that colour in RecheckWideElements.
    inkReference[0] = inkReference[1] = -1;
    for (int stage = 1; stage <= 2; ++stage) {
        const int c = stage == 1 ? 1 : (twoWidthCode ? 3 : 2);
        const int n = CodeCount(list);
        LevelList levels[2], inks[2];
        // Rankings are gathered again for each stage, so stage 2 sees the counts and splits made
        // by stage 1. An element with both 1 and 2 open takes part in both stages.
        for (int i = 0; i < n; ++i) {
            const DeblurElement& e = list[i];
            if (e.count != c && e.altCount != c) continue;
            levels[i % 2].push_back({i, e.level});
            inks[i % 2].push_back({i, e.ink});
        }
        auto byValue = [](const auto& a, const auto& b) { return a.second < b.second; };
        std::vector<float> gapLists[4];
        for (int colour = 0; colour < 2; ++colour) {
            std::stable_sort(levels[colour].begin(), levels[colour].end(), byValue);
            std::stable_sort(inks[colour].begin(), inks[colour].end(), byValue);
            gapLists[colour] = Gaps(levels[colour]);
            gapLists[2 + colour] = Gaps(inks[colour]);
        }
        float typical[4];
        TypicalGaps(gapLists, typical);
        const float mean[2] = {TrimmedMean(levels[0], 0.3f, 0.7f), TrimmedMean(levels[1], 0.3f, 0.7f)};
        bool dark = false;
        if (stage == 1) {
            class1[0] = mean[0];
            class1[1] = mean[1];
        } else {
            class2[0] = mean[0];
            class2[1] = mean[1];
            dark = AreTwoModuleBarsDark(list);
        }
        auto settle = [&](DeblurElement& e, bool changed) {
            // A request is dropped once it is granted or once inner edges explain the element.
            // Otherwise it stays pending for the pairing.
            if (changed || e.hasInnerEdges) e.shrinkRequest = e.growRequest = false;
        };
        for (int colour = 0; colour < 2; ++colour) {
            const bool isBar = colour == 0;
            const LevelList& L = levels[colour];
            const LevelList& K = inks[colour];
            // Fewer than four members give no typical gap, so the class is left as it is.
            if (L.empty() || typical[colour] < 0) continue;
            LevelSplit split = SplitLevelList(L, K, typical[colour], typical[2 + colour], isBar, stage, dark, class1);
            std::vector<int> low, high;  // element indices of the two groups
            const LevelList& lowSource = split.inInkList ? K : L;
            const LevelList& highSource = split.inInkList ? K : L;
            if (split.low >= 0) {
                if (split.inInkList)  // dark spaces: the light end of the ink ranking
                    for (int j = split.low; j < static_cast<int>(K.size()); ++j) low.push_back(K[j].first);
                else
                    for (int j = 0; j <= split.low; ++j) low.push_back(lowSource[j].first);
            }
            if (split.high >= 0)
                for (int j = split.high; j < static_cast<int>(highSource.size()); ++j)
                    high.push_back(highSource[j].first);
            bool lowForce = false, highForce = false;
            // If the element at the border of the group is more than 40 levels from the class
            // mean, such as 145 against 100, the group may change even where the fitted width
            // disagrees.
            if (split.low >= 0) lowForce = std::fabs(list[lowSource[split.low].first].level - mean[colour]) > 40;
            if (split.high >= 0) highForce = std::fabs(list[highSource[split.high].first].level - mean[colour]) > 40;
            // Without a low group, spread bars of moderate steepness use a fixed limit instead:
            // levels from 50 to 150 put B30 at 80, and wide bars below it are offered for
            // shrinking.
            if (isBar && stage == 2 && split.low < 0 && !(edgeSteepness > 84 || !spread))
                for (const auto& p : L)
                    if (p.second < B30) low.push_back(p.first);
            // The hidden-edge search runs only while the bar levels are spread.
            const bool skipEdge = !spread;
            if (isBar && stage == 1) {
                for (int i : high) {
                    DeblurElement& e = list[i];
                    if (e.fixed || e.excluded) continue;
                    e.growRequest = true;
                    const bool force = highForce || (spread && mode != 3 && e.level > B30);
                    settle(e, TryChangeCount(true, false, list, i, 1, 2, 3, twoWidthCode, skipEdge, force));
                }
            } else if (isBar) {
                const float q30 = Quantile(barLevels, 0.3f, 255);
                for (int i : low) {
                    DeblurElement& e = list[i];
                    if (e.fixed || e.excluded || e.level > q30) continue;
                    e.shrinkRequest = true;
                    settle(e, TryChangeCount(false, true, list, i, 2, 2, 3, twoWidthCode, skipEdge, lowForce));
                }
                for (int i : high) {
                    DeblurElement& e = list[i];
                    if (e.fixed || e.excluded) continue;
                    if (!dark) {
                        // When wide bars are not dark, a refused growth may still be paired later.
                        // In the dark case below no request is left, and a successful change sets
                        // levelReclassified so that RecheckWideElements does not undo it.
                        e.growRequest = true;
                        settle(e, TryChangeCount(true, false, list, i, 2, 2, 3, twoWidthCode, skipEdge, highForce));
                    } else if (std::fabs(e.level - class2[0]) > 40) {
                        const bool changed = TryChangeCount(true, false, list, i, 2, 2, 3, twoWidthCode, skipEdge,
                                                            highForce);
                        if (changed) e.levelReclassified = true;
                        settle(e, changed);
                    }
                }
            } else if (stage == 1) {
                for (int i : low) {
                    DeblurElement& e = list[i];
                    if (e.fixed || e.excluded || !HasRoomToGrow(list, i, 0)) continue;
                    e.growRequest = true;
                    settle(e, TryChangeCount(true, false, list, i, 1, 2, 3, twoWidthCode, skipEdge, lowForce));
                }
            } else {
                // Wide spaces of low level only file a request here. They grow if a neighbour
                // gives up a module, or when RefitElementCounts stretches them to their
                // neighbours.
                for (int i : low)
                    if (!list[i].fixed && !list[i].excluded) list[i].growRequest = true;
                for (int i : high) {
                    DeblurElement& e = list[i];
                    if (e.fixed || e.excluded) continue;
                    e.shrinkRequest = true;
                    const bool force = highForce || e.level > S70;
                    settle(e, TryChangeCount(false, true, list, i, 2, 2, 3, twoWidthCode, skipEdge, force));
                }
            }
            // References for the ink test of wide elements and the single-module levels.
            if (stage == 2) {
                // The reference is the highest ink among the members taken as truly wide: bars
                // from the high group on, or spaces before the group that shrinks. Without a split
                // the entire ranking is used.
                float ref = -1;
                if (isBar) {
                    const int from = split.high >= 0 && !split.inInkList ? split.high : 0;
                    for (int j = from; j < static_cast<int>(L.size()); ++j) ref = std::max(ref, list[L[j].first].ink);
                } else if (split.inInkList && split.low > 0) {
                    ref = K[split.low - 1].second;
                } else {
                    const int to = split.high >= 0 ? split.high : static_cast<int>(L.size());
                    for (int j = 0; j < to; ++j) ref = std::max(ref, list[L[j].first].ink);
                }
                inkReference[colour] = ref;
            } else if (isBar && split.high > 0) {
                // The mean is replaced by the level of the last bar that stayed in the class.
                // Stage 2 compares against it, and LevelPass requires a single bar to reach it
                // before growing.
                class1[0] = L[split.high - 1].second;
            } else if (!isBar && split.low >= 0 && split.low + 1 < static_cast<int>(L.size())) {
                class1[1] = L[split.low + 1].second;
            }
        }
        if ((retryKind == 1 || retryKind == 2) && mode != 3) {
            // Runs backwards because a split inserts entries after i; indices still to be visited
            // stay valid.
            for (int i = CodeCount(list) - 1; i >= 0; --i) {
                const DeblurElement& e = list[i];
                if (e.hasInnerEdges && e.moduleWidth > 0 &&
                    BiasedWidth(e, i % 2 == 0, barSpaceBias) >= 2.2 * e.moduleWidth)
                    SplitAtInnerEdges(list, i);
            }
        }
    }

    const int n = CodeCount(list);
    // Neighbour rule: an element squeezed by two shrinking neighbours takes their modules.
    const float s40 = Quantile(spaceLevels, 0.4f, 0), b60 = Quantile(barLevels, 0.6f, 255);
    // The middle element must be settled and without a request of its own. Its level must also
    // point to a wide element, above the 60 percent quantile for bars or below the 40 percent
    // quantile for spaces.
    for (int i = 1; i + 1 < n; ++i) {
        DeblurElement& e = list[i];
        DeblurElement& a = list[i - 1];
        DeblurElement& b = list[i + 1];
        if (e.count <= 0 || e.altCount > 0 || !a.shrinkRequest || !b.shrinkRequest || e.shrinkRequest ||
            e.growRequest)
            continue;
        const bool isBar = i % 2 == 0;
        if (!(isBar ? e.level > b60 : e.level < s40)) continue;
        TryChangeCount(true, false, list, i, e.count, 2, 3, twoWidthCode, true, false);
        for (DeblurElement* nb : {&a, &b}) {
            // The smallest open count selects which of the neighbour's two slots is changed.
            int smallest = 5;
            if (nb->count > 0) smallest = std::min(smallest, nb->count);
            if (nb->altCount > 0) smallest = std::min(smallest, nb->altCount);
            TryChangeCount(nb->growRequest, nb->shrinkRequest, list, static_cast<int>(nb - list.data()), smallest, 2,
                           3, twoWidthCode, true, false);
        }
        // Cleared whether or not the changes were accepted, so the pairing below does not handle
        // the same three elements again.
        for (DeblurElement* x : {&a, &e, &b}) x->shrinkRequest = x->growRequest = false;
    }
    // Pairing: a request meets the opposite request of a neighbour.
    for (int cls : {1, twoWidthCode ? 3 : 2}) {
        for (int i = 0; i < n; ++i) {
            DeblurElement& e = list[i];
            if ((e.count != cls && e.altCount != cls) || !(e.shrinkRequest || e.growRequest)) continue;
            // The left neighbour is tried first, and one partner is enough.
            for (int j : {i - 1, i + 1}) {
                if (j < 0 || j >= n) continue;
                DeblurElement& o = list[j];
                const bool opposite = (e.growRequest && o.shrinkRequest) || (e.shrinkRequest && o.growRequest);
                if (!opposite) continue;
                // A neighbour that may be a single module has none to give to a wide element.
                if (cls != 1 && e.growRequest && (o.count == 1 || o.altCount == 1)) continue;
                // Both sides are tried without force or edge search, so each still needs a
                // matching width or a doubtful neighbour. One can succeed while the other is
                // refused.
                TryChangeCount(e.growRequest, e.shrinkRequest, list, i, cls, 2, 3, twoWidthCode, true, false);
                TryChangeCount(o.growRequest, o.shrinkRequest, list, j, cls, 2, 3, twoWidthCode, true, false);
                e.shrinkRequest = e.growRequest = o.shrinkRequest = o.growRequest = false;
                break;
            }
        }
    }
    if (!twoWidthCode && format == 0) RecheckWideElements(list, B30, S70, spread);
    // Elements still marked are cut into equal modules. The longer list makes RefitElementCounts
    // classify once more.
    if (retryKind == 1 || retryKind == 2)
        for (int i = CodeCount(list) - 1; i >= 0; --i)
            if (list[i].hasInnerEdges) SplitIntoSingleModules(list, i);
}

// Wide elements whose level or ink falls short of the wide class shrink, or are tested for
// two hidden edges when the bar levels are spread.
void OneD_Debluring::RecheckWideElements(std::vector<DeblurElement>& list, float B30, float S70, bool spread) {
    const int n = CodeCount(list);
    std::vector<float> top;
    // Only the top 30 percent of the bar levels describe a normal wide bar for the deviation test.
    for (size_t k = static_cast<size_t>(0.7 * barLevels.size()); k < barLevels.size(); ++k)
        top.push_back(barLevels[k].second);
    float mean = 0, deviation = 0;
    QuantileMeanAndDeviation(top, mean, deviation, -1, -1);
    const bool bimodal = AreBarLevelsBimodal();
    const float T = B30 * 1.04f;
    for (int i = 0; i < n; ++i) {
        DeblurElement& e = list[i];
        if (e.fixed) continue;
        const bool isBar = i % 2 == 0;
        int slot = -1;
        // The first count that is above 2 is examined. A count of 2 qualifies only if the element
        // measures more than 2.3 modules and its class is rare nearby.
        for (int s = 0; s < 2 && slot < 0; ++s) {
            const int c = s == 0 ? e.count : e.altCount;
            if (c > 2) slot = s;
            else if (c == 2 && e.moduleWidth > 0 && BiasedWidth(e, isBar, barSpaceBias) > 2.3 * e.moduleWidth &&
                     LocalClassCount(list, i, 0.3f) < 2)
                slot = s;
        }
        if (slot < 0 || e.levelReclassified) continue;
        const float ref = inkReference[isBar ? 0 : 1];
        // With a reference of 100, ink below 78 is too little for a wide element, or below 60 when
        // the bar levels fall into two clear groups.
        const float H = ref < 0 ? -1 : ref * (bimodal ? 0.6f : 0.78f);
        const bool lowInk = H > e.ink;
        bool shrink, force;
        if (!isBar) {
            if (LocalClassCount(list, i, 0.5f) == 1 || !IsLevelInLocalRange(list, i, 0.7f)) {
                shrink = true;
                force = lowInk && !wideBarsDark;
            } else {
                shrink = e.level > S70 || lowInk;
                force = e.level > S70 && lowInk && !wideBarsDark;
            }
        } else if (e.level < T || (deviation > 0 && std::fabs(e.level - mean) > deviationFactor * deviation)) {
            shrink = true;
            force = lowInk && !wideBarsDark;
        } else {
            shrink = lowInk;
            force = false;
        }
        // With spread levels the count is not lowered here. The element is searched for hidden
        // edges in the slope instead, and each path of this block moves on to the next element.
        if (shrink && spread) {
            if (e.start < 0 || e.end >= slopeLength || !slope) continue;
            if (e.end - e.start - 1 < 3) {
                e.hasInnerEdges = true;
                continue;
            }
            int first, second;
            FindInnerEdges(e, first, second, 0.2f, 4);
            if (first >= 0 && second >= 0) {
                e.innerEdge1 = first;
                e.innerEdge2 = second;
                e.hasInnerEdges = true;
                continue;
            }
            const int k = e.fitCount > 3 ? 3 : 2;
            double inside = 0;
            for (int x = e.start + k; x <= e.end - k; ++x) inside = std::max(inside, std::fabs(slope[x]));
            // The limit is 28 percent of the slope difference between the two borders, at most 12:
            // borders of 20 and -20 give 11.2. An interior at or above it rules out this weaker
            // test.
            const double c = std::min(12.0, 0.28 * std::fabs(slope[e.start] - slope[e.end]));
            if (!(c > inside)) continue;
            double trend = slope[e.start + 1] - slope[e.start];
            if (trend == 0 && e.start + 2 <= e.end) trend = slope[e.start + 2] - slope[e.start + 1];
            for (int x = e.start + 2; x + 1 <= e.end; ++x) {
                const double step = slope[x + 1] - slope[x];
                // A step against the initial trend, larger than 0.1 to ignore ripple, is taken as
                // a sign of merged elements.
                if (step * trend < 0 && std::fabs(step) > 0.1) {
                    e.hasInnerEdges = true;
                    break;
                }
            }
            continue;
        }
        if (e.hasInnerEdges) continue;
        const bool ok = ChangeCount(list, i, slot, false, false, shrink, force);
        // While wide bars are dark, force is off and a shrink can be refused. The smaller count is
        // then kept as a second choice, for instance 2 beside 3.
        if (!ok && wideBarsDark && lowInk && e.count > 1 && e.altCount <= 0) {
            e.altCount = e.count - 1;
            e.altWidth = e.width;
        }
    }
}

// Runs the whole re-fit: rank levels, classify counts, fit windows again, settle pending requests
// and doubtful elements, then check levels once more. The order matters, because each step reads
// the borders, requests or count changes left by the one before.
void OneD_Debluring::RefitElementCounts(bool twoWidthCode) {
    if (elements.empty()) return;
    CollectElementLevels();
    wideBarsDark = false;
    for (DeblurElement& e : elements) e.countChange = 0;
    float class1[2] = {-1, -1}, class2[2] = {-1, -1};
    const size_t before = elements.size();
    ClassifyCountsByLevel(elements, twoWidthCode, class1, class2);
    // Splitting changes indices and adds elements without a class, so the classification is
    // repeated, but only once.
    if (elements.size() != before) ClassifyCountsByLevel(elements, twoWidthCode, class1, class2);
    const int n = CodeCount(elements);
    if (n < 1) return;
    auto maxOf = [&](int i) { return MaxModulesAt(elements, i); };
    auto quantise = [&](int i, double width) {
        return QuantizeModules(twoWidthCode, maxOf(i), static_cast<float>(width),
                               static_cast<float>(elements[i].moduleWidth))
            .first;
    };
    if (mode != 3) {
        for (int i = 0; i < n; ++i) {
            DeblurElement& e = elements[i];
            if (e.excluded || e.count <= 0 || e.altCount >= 1) continue;
            const double mw = e.moduleWidth;
            // The search range is half a module around the fitted start, so a start of 100 with
            // modules of 4 gives 98 to 102. It is then kept behind the middle of the previous
            // element and short enough for fitCount modules to end by the middle of the next.
            double lo = e.fitStart - mw / 2;
            if (i > 0) {
                const DeblurElement& p = elements[i - 1];
                lo = std::max(lo, static_cast<double>((p.start + p.end) / 2));
                lo = std::max(lo, (p.fitStart + p.fitEnd) / 2);
            }
            const DeblurElement& next = elements[i + 1];
            double hi = std::min(e.fitStart + mw / 2, (next.start + next.end) / 2 - mw * e.fitCount);
            // Keeps the range at least one pixel long when the neighbours leave no room.
            hi = std::max(hi, lo + 1);
            const double c = FindElementWindow(e.count, i % 2 == 0, mw, lo, hi);
            if (c < 0) continue;  // no usable window: the element keeps its fit
            e.centre = c;
            // The borders now span exactly the chosen number of modules, so later steps compare
            // neighbours by clean fitted borders.
            e.fitStart = c - e.count * mw / 2;
            e.fitEnd = c + e.count * mw / 2;
            e.fitCount = e.count;
            e.dirty = true;
        }
        ShiftElementsByContrast(elements);
        for (int i = 0; i < n; ++i) {
            DeblurElement& e = elements[i];
            if (e.count <= 0 || e.altCount >= 1 || !(e.shrinkRequest || e.growRequest)) continue;
            double g = e.fitStart, f = e.fitEnd;
            const double span = f - g;
            bool use = false;
            // A pending shrink pulls the borders in to the neighbours' fitted borders, and a
            // pending growth pushes them out. If the width does not really change that way, the
            // element is left alone.
            if (e.shrinkRequest) {
                if (i > 0) g = std::max(g, elements[i - 1].fitEnd);
                if (i + 1 < n) f = std::min(f, elements[i + 1].fitStart);
                use = f - g < span;
            } else {
                if (i > 0) g = std::min(g, elements[i - 1].fitEnd);
                if (i + 1 < n) f = std::max(f, elements[i + 1].fitStart);
                use = f - g > span;
            }
            if (!use) continue;
            e.fitCount = quantise(i, f - g);
            if (e.fitCount != e.count) {
                e.fitStart = g;
                e.fitEnd = f;
                // The earlier count is not thrown away but becomes the second choice, so a 3
                // measured again as 2 ends as 2 with 3 open.
                e.altCount = e.count;
                e.altWidth = e.width;
                e.count = e.fitCount;
                e.width = static_cast<float>(f - g);
            }
        }
        for (int j = 1; j + 1 < n; ++j) {
            DeblurElement& e = elements[j];
            const DeblurElement& a = elements[j - 1];
            const DeblurElement& b = elements[j + 1];
            // Only a doubtful element between two settled neighbours is resolved, since their
            // borders then fix the room it has.
            if (e.count <= 0 || e.altCount <= 0 || a.count < 1 || a.altCount >= 1 || b.count < 1 || b.altCount >= 1)
                continue;
            e.fitStart = a.fitEnd;
            e.fitEnd = b.fitStart;
            const double mw = e.moduleWidth;
            e.fitCount = quantise(j, e.fitEnd - e.fitStart);
            const double r = std::fabs((e.fitEnd - e.fitStart) - e.fitCount * mw) / mw;
            // r is the distance from a whole count. With modules of 4 and a count of 3, a room of
            // 13 is 0.25 off and settles the element; a room of 14 is 0.5 off, too close to call,
            // and both counts stay open.
            if (r < 0.4 || r > 0.6) {
                const double c = FindElementWindow(e.fitCount, j % 2 == 0, mw, e.fitStart - mw / 2, e.fitStart + mw / 2);
                if (c >= 0) {
                    e.centre = c;
                    e.fitStart = c - e.fitCount * mw / 2;
                    e.fitEnd = c + e.fitCount * mw / 2;
                }
                e.count = e.fitCount;
                e.width = static_cast<float>(e.fitEnd - e.fitStart);
                e.altCount = 0;
                e.altWidth = 0;
            }
        }
    }
    LevelPass(twoWidthCode, class1, class2);
    if (!twoWidthCode) OfferSecondChoices();
}

// Adds a second count to settled elements whose measurements do not fit well, leaving the first
// count as it is.
void OneD_Debluring::OfferSecondChoices() {
    const int n = CodeCount(elements);
    for (int i = 0; i < n; ++i) {
        DeblurElement& e = elements[i];
        if (e.excluded || e.fixed || e.count < 1 || e.altCount > 0) continue;
        const int sampled = e.end + 1 - e.start;
        // With modules of 4, a count of 3 sampled over 15 pixels exceeds 14 and gets 4 as its
        // alternative.
        if (e.count == 3 && sampled > 3.5 * e.moduleWidth) {
            e.altCount = 4;
            e.altWidth = static_cast<float>(sampled);
            continue;
        }
        const double span = e.fitEnd - e.fitStart;
        double overlap = 0;
        if (i > 0) overlap = std::max(overlap, elements[i - 1].fitEnd - e.fitStart);
        if (i + 1 < n) overlap = std::max(overlap, e.fitEnd - elements[i + 1].fitStart);
        // The larger overlap of the two sides counts, not their sum. A span of 10 with a neighbour
        // reaching 4 pixels into it suggests one module less.
        if (overlap > 0.3 * span) {
            e.altCount = e.count - 1;
            e.altWidth = static_cast<float>(span);
        }
    }
}

// Revisits settled elements that lie beside a changed count or whose level is extreme for a narrow
// element. It measures them again with adjusted borders and swaps the count if the class levels
// agree. It does not write countChange, so one change made here does not trigger the next element.
void OneD_Debluring::LevelPass(bool twoWidthCode, const float class1[2], const float class2[2]) {
    const int n = CodeCount(elements);
    const float M = Quantile(barLevels, 0.8f, 255), S = Quantile(spaceLevels, 0.3f, 0);
    for (int i = 0; i < n; ++i) {
        DeblurElement& e = elements[i];
        const int m = e.count;
        if (m <= 0 || e.altCount >= 1) continue;
        const bool isBar = i % 2 == 0;
        DeblurElement* prev = i > 0 ? &elements[i - 1] : nullptr;
        DeblurElement* next = i + 1 < n ? &elements[i + 1] : nullptr;
        const bool neighbourChanged = (prev && prev->countChange != 0) || (next && next->countChange != 0);
        // Candidates have at most two modules and a level typical of wide elements. Two-module
        // bars are exempt while all wide bars are dark, and so are spaces that were just shrunk.
        const bool levelCandidate = isBar ? (m <= 2 && e.level > M && !(m == 2 && wideBarsDark))
                                          : (m <= 2 && e.level < S && e.countChange != -1);
        if (!neighbourChanged && !levelCandidate) continue;
        const double mw = e.moduleWidth;
        if (!(mw > 0)) continue;
        double lo0 = e.fitStart, hi0 = e.fitEnd;
        // A neighbour whose count changed has moved its border, so the shared border is taken from
        // it.
        if (prev && prev->countChange != 0) lo0 = prev->fitEnd;
        if (next && next->countChange != 0) hi0 = next->fitStart;
        // Level candidates get a second, wider attempt if the first one suggests no change.
        const int tries = levelCandidate ? 2 : 1;
        for (int t = 0; t < tries; ++t) {
            double lo = lo0, hi = hi0;
            if (levelCandidate) {
                if (t == 0) {
                    if (prev) lo = std::min(lo, prev->fitEnd);
                    if (next) hi = std::max(hi, next->fitStart);
                } else {
                    // A doubtful neighbour gives up half of what it has beyond its own count.
                    for (int side = 0; side < 2; ++side) {
                        DeblurElement* o = side == 0 ? prev : next;
                        if (!o || !Doubtful(*o)) continue;
                        int K = o->count >= 1 && o->count <= 4 ? o->count : 5;
                        if (o->altCount > 0) K = std::min(K, o->altCount);
                        // With modules of 4, a neighbour 14 pixels wide whose smallest count is 3
                        // has 2 pixels too many, and 1 of them goes to this element. Counts
                        // outside 1 to 4 are treated as 5, which leaves little or no excess.
                        const double excess = (o->fitEnd - o->fitStart) - K * o->moduleWidth;
                        if (excess <= 0) continue;
                        if (side == 0)
                            lo -= excess / 2;
                        else
                            hi += excess / 2;
                    }
                }
                // The measured width covers at least the pixels sampled for the element.
                lo = std::min(lo, static_cast<double>(e.start));
                hi = std::max(hi, static_cast<double>(e.end + 1));
            }
            const int q = QuantizeModules(twoWidthCode, MaxModulesAt(elements, i),
                                          static_cast<float>(hi - lo), static_cast<float>(mw))
                              .first;
            int u = 0;
            if (q != m) {
                u = q;
            } else {
                // Even when the quantised count is unchanged, a width close to halfway is a reason
                // to move. Two modules of 4 measured as 10 pixels are 0.5 off and suggest 3. Level
                // candidates may only move up this way.
                const double r = std::fabs(m * mw - (hi - lo)) / mw;
                if (r > 0.4 && r < 0.6) {
                    const int v = (hi - lo) > m * mw ? m + 1 : m - 1;
                    if (v >= 1 && v <= 4 && (!levelCandidate || v > m)) u = v;
                }
            }
            if (u <= 0) continue;
            bool accept = true;
            const float level = e.level;
            // A single bar must reach the single-module reference to grow and a single space must
            // not exceed it. A two-module element shrinks only if its level is on the narrow side
            // of the wide mean. Growth from 2 without a level candidate, or from 3, is refused on
            // that narrow side.
            if (m == 1 && u > m)
                accept = isBar ? level >= class1[0] : level <= class1[1];
            else if (m == 2 && u < m)
                accept = isBar ? level <= class2[0] : level >= class2[1];
            else if ((m == 2 && u > m && !levelCandidate) || (m == 3 && u > m))
                accept = !(isBar ? level < class2[0] : level > class2[1]);
            else if (m == 2 && u > m)
                accept = true;
            // A suggestion that the levels contradict ends the attempts; the wider second one is
            // not made.
            if (!accept) break;
            e.fitStart = lo;
            e.fitEnd = hi;
            // The old count stays as the second choice, which also makes this element count as
            // doubtful for the next one.
            e.altCount = e.count;
            e.altWidth = e.width;
            e.count = u;
            e.width = static_cast<float>(hi - lo);
            break;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
