/*
 * Scores measured bar and space widths against patterns of module counts, and cleans up runs too
 * short to be real. MatchFinderPatternBothWays tries a five-element group forwards and then
 * reversed; each try goes through MatchFinderPattern, which rebuilds the widths from sums of
 * neighbours and lets FindBestPatternCandidate choose the best pattern by ScoreFiveElementPattern.
 * Widths are in pixels and unit is the module width in pixels, so patterns are multiplied by unit
 * before they are compared.
 */
#include "locate/ElementWidthScoring.h"

#include <algorithm>
#include <cstdlib>

namespace velorin {

// A short run and its successor are both added to the run before, which has the successor's
// colour, so colours keep alternating. With minSpace 2, a bar of 10, a space of 1 and a bar of 8
// become one bar of 19, counted as one merge.
int MergeNarrowRuns(std::vector<ProbeLineRun>& runs, int minSpace, int minBar) {
    auto narrow = [&](const ProbeLineRun& r) { return r.length < (r.colour == 255 ? minSpace : minBar); };
    auto addInto = [](ProbeLineRun& into, const ProbeLineRun& from) {
        into.length += from.length;
        into.width += from.width;
        into.lastSample = from.lastSample;
        into.lastX = from.lastX;
        into.lastY = from.lastY;
    };
    int merges = 0;
    size_t d = 0;
    while (d < runs.size()) {
        if (!narrow(runs[d])) {
            ++d;
            continue;
        }
        ++merges;
        if (d == 0) {
            // A short first run has nothing before it, so the second run takes over its start. A
            // short run that stands alone is removed and leaves the list empty.
            if (runs.size() > 1) {
                // The second run now begins where the first did.
                ProbeLineRun merged = runs[0];
                merged.colour = runs[1].colour;
                merged.length = runs[1].length;
                merged.width = runs[1].width;
                merged.lastSample = runs[1].lastSample;
                merged.lastX = runs[1].lastX;
                merged.lastY = runs[1].lastY;
                merged.length += runs[0].length;
                merged.width += runs[0].width;
                runs[1] = merged;
            }
            runs.erase(runs.begin());
            d = 0;
            continue;
        }
        addInto(runs[d - 1], runs[d]);
        runs.erase(runs.begin() + static_cast<long>(d));
        if (d < runs.size()) {
            addInto(runs[d - 1], runs[d]);
            runs.erase(runs.begin() + static_cast<long>(d));
        }
        // Steps back to the run that has just grown; it is tested again and passed over.
        d -= 1;
    }
    return merges;
}

int ScoreFiveElementPattern(int unit, const int* widths, int count, const int* pattern, const int* skip) {
    if (count < 1 || unit <= 0) return 0;
    // The weight lives outside the loop because ExpectedElementWidth leaves it unchanged for some
    // counts, such as 4 and 5, which then inherit the weight of the element before.
    int lowest = 100, sum = 0, deviation = 0, weight = 0;
    bool skipped = false;
    for (int j = 0; j < count; ++j) {
        int expected = 0, tolerance = 0;
        const int d = ExpectedElementWidth(j, pattern, widths, unit, &expected, &tolerance, &weight);
        if (d > tolerance) return 0;
        AccumulateElementScore(j, expected, skip, pattern, widths, unit, count, d, weight, &deviation, &skipped,
                               &lowest, &sum);
    }
    // Half average, half worst element, so one bad element cannot hide behind four good ones.
    const int s = (sum / count) / 2 + lowest / 2;
    const int k = pattern[0] <= 9 ? 10 : (count <= 5 ? 50 : 80);
    // Each element adds its deviation plus 1, so even exact widths lose a little: five elements at
    // unit 10 give 100 x 5 / 100 x 0.5 = 2.5, and the score is 97. The penalty takes at most half
    // the score.
    const double penalty = s * (static_cast<double>(deviation) / (k * unit)) * 0.5;
    return static_cast<int>(s - std::min(penalty, 0.5 * s));
}

int FindBestPatternCandidate(const int (*candidates)[5], int count, int unit, const int* widths,
                             FinderPatternMatch* match) {
    // Nearly every candidate fails the tolerance of some element, which the full score would
    // only find after weighing the elements before it: the integer test goes first. The
    // tolerance of a code below 10 depends on the unit alone.
    int allowed[10];
    for (int c = 0; c < 10; ++c) {
        const int code[1] = {c}, width[1] = {0};
        int expected = 0, weight = 0;
        ExpectedElementWidth(0, code, width, unit, &expected, &allowed[c], &weight);
    }
    int best = -1, bestScore = -1;
    for (int i = 0; i < count; ++i) {
        const int* codes = candidates[i];
        bool outside = false;
        for (int j = 0; j < 5 && !outside; ++j)
            outside = codes[j] >= 0 && codes[j] < 10 && std::abs(widths[j] - codes[j] * unit) > allowed[codes[j]];
        const int s = outside ? 0 : ScoreFiveElementPattern(unit, widths, 5, codes, nullptr);
        // The strict comparison keeps the first of equal candidates.
        if (s > bestScore) bestScore = s, best = i;
    }
    if (best < 0 || bestScore < 40) return -1;
    if (match) {
        match->score = bestScore;
        std::copy(candidates[best], candidates[best] + 5, match->codes);
    }
    return best;
}

// Widths start from a provisional 8 and follow from the sums in turn. Shifting even elements down
// and odd ones up by the same amount keeps each sum, so the smallest even element can be brought
// to 1. Sums 3 and 10 with total 14 give 8, -5, 15, -4, and after a shift of 7 the widths 1, 2, 8,
// 3.
void ReconstructElementWidths(const int* sums, int* widths, int totalModules, int n) {
    if (n < 1) return;
    const int last = 2 * n - 1;
    widths[0] = 8;
    for (int k = 1; k < 2 * n - 2; k += 2) {
        widths[k] = sums[k - 1] - widths[k - 1];
        widths[k + 1] = sums[k] - widths[k];
    }
    int total = 0;
    for (int k = 0; k < last; ++k) total += widths[k];
    widths[last] = totalModules - total;
    int smallest = widths[0];
    for (int k = 2; k < last; k += 2) smallest = std::min(smallest, widths[k]);
    if (smallest >= 2)
        for (int k = 0; k < last; k += 2) {
            widths[k] -= smallest - 1;
            widths[k + 1] += smallest - 1;
        }
}

// Ratios 2.5 and 9 both give 50. Above 12 the result turns negative, which callers asking for more
// than 50 reject as well.
float ScoreWidthRatio(int a, int b) {
    if (b == 0) return 0.0f;
    const float r = static_cast<float>(a) / static_cast<float>(b);
    if (r >= 5.0f && r <= 6.0f) return 100.0f;
    if (r > 6.0f) return (12.0f - r) / 6.0f * 100.0f;
    return r / 5.0f * 100.0f;
}

namespace {

int ModuleSum(int pixels, int unit) {
    const double v = static_cast<double>(pixels) / unit;
    const int r = static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
    return std::min(12, std::max(2, r));
}

}  // namespace

bool MatchFinderPattern(const int (*candidates)[5], int count, int unit, const int* widths, int priorScore,
                        FinderPatternMatch* match) {
    if (unit <= 0 || !match) return false;
    // A bar and its neighbouring space keep their sum when print gain widens one at the cost of
    // the other. The sums run from element 3 backwards, which is why e is read in reverse below;
    // the fifth element is taken as one module.
    const int sums[2] = {ModuleSum(widths[2] + widths[3], unit), ModuleSum(widths[1] + widths[2], unit)};
    int e[4];
    ReconstructElementWidths(sums, e, 14, 2);
    const int expected[5] = {e[3] * unit, e[2] * unit, e[1] * unit, e[0] * unit, unit};
    int index = FindBestPatternCandidate(candidates, count, unit, expected, match);
    if (index < 0) index = FindBestPatternCandidate(candidates, count, unit, widths, match);
    if (index < 0) return false;
    // A candidate chosen on rebuilt widths must also be within tolerance of the measured ones;
    // otherwise the measured widths choose again.
    if (ScoreFiveElementPattern(unit, widths, 5, candidates[index], nullptr) == 0) {
        index = FindBestPatternCandidate(candidates, count, unit, widths, match);
        if (index < 0) return false;
    }
    // With six candidates, the doubled index leaves the low bit free for the reading direction.
    match->index = count == 6 ? 2 * index : index;
    match->unit = unit;
    match->score = static_cast<int>(0.6 * match->score + 0.4 * priorScore);
    return true;
}

bool MatchFinderPatternBothWays(const int (*candidates)[5], int count, int unit, const int* widths,
                                FinderPatternMatch* match, bool parity, bool* reversed) {
    if (!match) return false;
    bool found = false;
    const int s1 = static_cast<int>(ScoreWidthRatio(widths[1] + widths[2], widths[3] + widths[4]));
    if (s1 > 50 && MatchFinderPattern(candidates, count, unit, widths, s1, match)) {
        found = true;
        if (reversed) *reversed = false;
    } else {
        // The same ratio as s1, taken on the reversed group.
        const int s2 = static_cast<int>(ScoreWidthRatio(widths[2] + widths[3], widths[0] + widths[1]));
        const int back[5] = {widths[4], widths[3], widths[2], widths[1], widths[0]};
        if (s2 > 50 && MatchFinderPattern(candidates, count, unit, back, s2, match)) {
            found = true;
            if (count == 6) {
                // Turns the codes back into the order in which the widths were read.
                std::reverse(match->codes, match->codes + 5);
                match->index += 1;
            }
            if (reversed) *reversed = true;
        }
    }
    if (found && count == 6) {
        // The low bit finally follows parity and not direction: candidate 2 found reversed gives
        // 5, and parity true makes it 4. The direction is left to the reversed output.
        if (parity && match->index % 2 == 1) match->index -= 1;
        else if (!parity && match->index % 2 == 0) match->index += 1;
    }
    return found;
}

}  // namespace velorin
