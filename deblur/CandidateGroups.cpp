// The decode sequence of a re-fitted code: settled counts inline, doubtful stretches as groups
// of up to eight alternative count vectors, best first.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"
#include "imaging/Enumerators.h"
#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"

namespace velorin {
namespace qtx {

namespace {

// NewGroup allocates this many slots up front, so AddCandidate can write by index as long as it
// checks this limit first.
const int kMaxCandidates = 8;
// Rounds of the option enumeration, counting round 0 with every element at its first count and the
// rounds skipped for switching too many elements.
const int kMaxTries = 8;

// The last record is not an element of the code, so a list of 60 records has the valid element
// indexes 0 to 58.
int CodeCount(const std::vector<DeblurElement>& e) { return static_cast<int>(e.size()) - 1; }

// An element is open when it has no usable count or when a second count still competes with the
// first.
bool Doubtful(const DeblurElement& e) { return e.count < 1 || e.altCount > 0; }

// Difference between the ideal and the fitted span in tenths, cut to an integer: count 2 at module
// width 3.0 against a span of 6.5 gives 5.
int FitError(const DeblurElement& e, int count) {
    return static_cast<int>(std::fabs(count * e.moduleWidth - (e.fitEnd - e.fitStart)) * 10);
}

// The same counts can be reached by several routes; they stay one candidate with the lowest score
// seen. A full group is left as it is, even for counts it already holds.
void AddCandidate(DeblurCandidateGroup& g, std::vector<int32_t> counts, int score) {
    if (g.numCandidates >= kMaxCandidates) return;
    for (int k = 0; k < g.numCandidates; ++k)
        if (g.candidates[k].counts == counts) {
            g.candidates[k].score = std::min(g.candidates[k].score, score);
            return;
        }
    g.candidates[g.numCandidates].counts = std::move(counts);
    g.candidates[g.numCandidates].score = score;
    ++g.numCandidates;
}

// Unused slots keep the score -1, so code that orders or reads candidates must stop at
// numCandidates.
DeblurCandidateGroup NewGroup(int first, int last) {
    DeblurCandidateGroup g;
    g.candidates.assign(kMaxCandidates, DeblurCandidate{{}, -1});
    g.firstElement = first;
    g.lastElement = last;
    return g;
}

}  // namespace

// Lays the outer elements from both ends towards the middle with their fitCount, so the middle one
// absorbs whatever space remains; its misfit is the cost of the whole group. For elements 4 to 7
// the middle is 5: 4 is laid from the left, 7 and then 6 from the right. The fitted edges in the
// list are overwritten.
int OneD_Debluring::RelayGroup(std::vector<DeblurElement>& list, int first, int last, bool twoWidthCode,
                               bool requantize) {
    const int n = CodeCount(list);
    // An invalid range costs 0 and leaves the list untouched.
    if (first < 0 || last >= n || first > last) return 0;
    const int m = first + (last - first) / 2;
    for (int i = first; i < m; ++i) {
        // The run hangs on the fitted edge of the element before it; element 0 has none and uses
        // its own start. The anchor is cut to a whole number.
        const double from = i == 0 ? list[i].fitStart : list[i - 1].fitEnd;
        list[i].fitEnd = list[i].fitCount * list[i].moduleWidth + static_cast<int>(from);
    }
    for (int i = last; i > m; --i) {
        // The mirror case: the last element of the code has no element after it and is anchored at
        // its own end.
        const double from = i == n - 1 ? list[i].fitEnd : list[i + 1].fitStart;
        list[i].fitStart = static_cast<int>(from) - list[i].fitCount * list[i].moduleWidth;
    }
    DeblurElement& mid = list[m];
    mid.fitStart = static_cast<int>(m == 0 ? mid.fitStart : list[m - 1].fitEnd);
    mid.fitEnd = static_cast<int>(m == n - 1 ? mid.fitEnd : list[m + 1].fitStart);
    // With requantize the middle count is derived anew from the space left, which lets the caller
    // test whether the outer counts agree with it. Without it the count under trial is kept and
    // only measured.
    if (requantize)
        mid.fitCount = QuantizeModules(twoWidthCode, MaxModulesAt(list, m),
                                       static_cast<float>(mid.fitEnd - mid.fitStart),
                                       static_cast<float>(mid.moduleWidth))
                           .first;
    return FitError(mid, mid.fitCount);
}

// Score of a combination over a stretch without a character: the doubtful runs' fit errors and
// how far the stretch's module total is from eleven. -1 drops the combination.
int OneD_Debluring::ScoreStretch(std::vector<DeblurElement>& list, int first, int last, bool twoWidthCode) {
    // The errors are averaged over the runs, so a stretch with several doubtful runs is not
    // punished for their number.
    int sum = 0, runs = 0, total = 0;
    for (int i = first; i <= last; ++i) total += list[i].fitCount;
    for (int i = first; i <= last;) {
        if (!Doubtful(list[i])) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 <= last && Doubtful(list[j + 1])) ++j;
        ++runs;
        if (i == j) {
            sum += FitError(list[i], list[i].fitCount);
        } else {
            // Adjacent doubtful elements share edges that are themselves uncertain, so they are
            // laid out together and judged by their middle element instead of one by one.
            sum += RelayGroup(list, i, j, twoWidthCode, false);
            const DeblurElement& mid = list[i + (j - i) / 2];
            if (mid.fitCount != mid.count && mid.fitCount != mid.altCount) return -1;
        }
        i = j + 1;
    }
    if (runs == 0) return -1;
    const int P = total == 11 ? 200 : 100 * std::abs(total - 11);
    // The module term is at least 100, so a score from here is never below 200 and ranks behind a
    // recognised character, which scores 0.
    return sum / runs + P + 100;
}

// Tries both counts of the middle element while the others keep the fitCount set by the caller.
// The middle's fitCount is left at the last value tried.
void OneD_Debluring::ScoreGroupByPattern(DeblurCandidateGroup& group, std::vector<DeblurElement>& list, int first,
                                         int last, int m) {
    const int count = last - first + 1;
    if (count < 1 || count > 16) return;
    DeblurElement& mid = list[m];
    for (int slot = 0; slot < 2 && group.numCandidates < kMaxCandidates; ++slot) {
        const int value = slot == 0 ? mid.count : mid.altCount;
        if (value < 1) continue;
        mid.fitCount = value;
        std::vector<int> widths(static_cast<size_t>(count)), counts(static_cast<size_t>(count));
        for (int i = first; i <= last; ++i) {
            // Widths and module width are both scaled by 100, which keeps two decimals in
            // integers: 3.27 becomes 327.
            widths[i - first] = static_cast<int>((list[i].fitEnd - list[i].fitStart) * 100);
            counts[i - first] = list[i].fitCount;
        }
        const int score = CalcPatternMatchScore(static_cast<int>(mid.moduleWidth * 100), widths.data(), count,
                                                counts.data(), false, nullptr, nullptr, 0);
        // A match score rises with quality while candidate scores are costs, hence the
        // subtraction: 85 becomes 15. Matches under 30 are dropped, so no cost from here exceeds
        // 70.
        if (score >= 30) AddCandidate(group, std::vector<int32_t>(counts.begin(), counts.end()), 100 - score);
    }
}

// Each trial writes its counts into the fitCount of the shared elements and scores them there. The
// elements keep the values of the last trial, so fitCount must not be taken as a result after this
// call.
void OneD_Debluring::EnumerateGroupCandidates(DeblurCandidateGroup& group, bool twoWidthCode) {
    std::vector<DeblurElement>& list = elements;
    const int f = group.firstElement, t = group.lastElement, n = CodeCount(list);
    if (f < 0 || t >= n || f > t) return;
    // A single element has no combination to try: its two counts compete by their own fit error.
    if (f == t) {
        const DeblurElement& e = list[f];
        for (int value : {e.count, e.altCount})
            if (value >= 1) AddCandidate(group, {value}, FitError(e, value));
        return;
    }
    const int s = t - f;
    // Scales the key so that it falls from the ends of the group to its middle: six elements give
    // q = 8 and the keys 100, 92, 84, 84, 92, 100.
    const int q = std::max(1, 50 / (s + 1));
    const bool characters = ((format == 2 || format == 4) && direction != 0) || format == 160;
    const int m = f + s / 2;
    // Option sets: element i may take its alternative (option 1).
    std::vector<VLCandidateGroup> sets;
    // Only elements with an alternative get a slot, so slot numbers and element numbers differ and
    // this list maps them back.
    std::vector<int> elementOfSlot;
    for (int i = f; i <= t; ++i) {
        // Outside characters the middle element gets no option of its own, because RelayGroup
        // derives its count from the space left or ScoreGroupByPattern tries both.
        if (!characters && i == m) continue;
        if (list[i].altCount <= 0) continue;
        VLCandidateGroup g;
        g.candidates = {0, 1};
        g.key = 100 - q * std::min(i - f, t - i);
        g.slot = static_cast<int>(sets.size());
        sets.push_back(g);
        elementOfSlot.push_back(i);
    }
    auto current = [&]() {
        std::vector<int32_t> counts;
        for (int i = f; i <= t; ++i) counts.push_back(list[i].fitCount);
        return counts;
    };
    auto allAsCounted = [&]() {
        for (int i = f; i <= t; ++i)
            if (list[i].fitCount != list[i].count) return false;
        return true;
    };
    // The counts as they stand go in first, with the worst single error as score. They are left
    // out when one element has no count of at least 1.
    if (!characters && mode != 3) {
        bool usable = true;
        int worst = 0;
        std::vector<int32_t> counts;
        for (int i = f; i <= t; ++i) {
            usable = usable && list[i].count >= 1;
            worst = std::max(worst, FitError(list[i], list[i].count));
            counts.push_back(list[i].count);
        }
        if (usable) AddCandidate(group, counts, worst);
    }
    VLCandidateGroupEnumerator enumerator;
    enumerator.Init(2, &sets, true, false);
    // Indexed by the distance from f: 0 keeps the count, 1 takes the alternative.
    std::vector<int> picks(static_cast<size_t>(s + 1), 0);
    for (int tries = 0; tries < kMaxTries && group.numCandidates < kMaxCandidates; ++tries) {
        if (tries > 0) {
            if (!enumerator.Next()) break;
            std::fill(picks.begin(), picks.end(), 0);
            int switched = 0;
            for (size_t k = 0; k < elementOfSlot.size(); ++k) {
                picks[elementOfSlot[k] - f] = enumerator.values[k];
                switched += enumerator.values[k] != 0;
            }
            // Combinations with more than two switched elements are passed over, but they still
            // use up a try.
            if (switched > 2) continue;
        } else if (!characters && mode != 3) {
            continue;  // the fitted group is already the first candidate
        }
        for (int i = f; i <= t; ++i) list[i].fitCount = picks[i - f] ? list[i].altCount : list[i].count;
        if (characters) {
            // The leading group and the last group of the code are not data characters and are not
            // looked up. The size test below also keeps out the five middle elements of format
            // 160.
            const bool wholeCharacter = (format == 160 ? f > 2 : f > 5) && t != n - 1;
            const int size = format == 160 ? 4 : 6;
            if (wholeCharacter && s + 1 == size) {
                int counts[6];
                // Read backward, the counts are reversed to the order of the pattern table.
                for (int k = 0; k < size; ++k) counts[k] = list[direction < 0 ? t - k : f + k].fitCount;
                int row = format == 2 ? FindCode128PatternIndex(counts)
                                      : format == 4 ? FindCode93PatternIndex(counts) : FindEanPatternIndex(counts);
                // Rows from 10 up do not occur in the second half read forward (from element 32)
                // or in the first half read backward (up to element 26), so such a match is
                // refused.
                if (format == 160 && row >= 10 && direction != 0)
                    if ((direction > 0 && f > 31) || (direction < 0 && t <= 26)) row = -1;
                if (row >= 0) {
                    AddCandidate(group, current(), 0);
                    continue;
                }
            }
            const int score = ScoreStretch(list, f, t, twoWidthCode);
            if (score >= 0) AddCandidate(group, current(), score);
            continue;
        }
        list[m].fitCount = list[m].count;
        if (mode == 3) {
            ScoreGroupByPattern(group, list, f, t, m);
            continue;
        }
        const int relay = RelayGroup(list, f, t, twoWidthCode, true);
        const DeblurElement& mid = list[m];
        // The unchanged counts were added before the loop. A changed set counts only if the space
        // left for the middle gives one of the two counts it already had.
        if (!allAsCounted() && (mid.fitCount == mid.count || mid.fitCount == mid.altCount))
            AddCandidate(group, current(), relay);
        // A middle element half a module off its count is tried one module towards its span.
        const double span = mid.fitEnd - mid.fitStart, d = span - mid.count * mid.moduleWidth;
        const double off = std::fabs(d) / mid.moduleWidth;
        if (off >= 0.4 && off <= 0.6) {
            // For module width 4, count 2 and span 10 the excess is 2, half a module, so 3 is
            // tried and scores |12 - 10| * 10 = 20. The count stays within 1 to 4.
            const int moved = std::min(4, std::max(1, mid.count + (d > 0 ? 1 : -1)));
            list[m].fitCount = moved;
            if (!allAsCounted())
                AddCandidate(group, current(), static_cast<int>(std::fabs(mid.moduleWidth * moved - span) * 10));
        }
    }
}

// Cuts the code into stretches, enumerates the candidates of each doubtful one and flattens those
// that turn out unambiguous. An entry holds either a count with group index -1 or the index of its
// group.
void OneD_Debluring::BuildCandidateGroups(bool twoWidthCode, std::vector<DeblurSequenceEntry>& sequence,
                                          std::vector<DeblurCandidateGroup>& groups) {
    sequence.clear();
    groups.clear();
    const int N = static_cast<int>(elements.size()), n = N - 1;
    if (n < 1) return;
    // A stretch is kept or grouped as a whole: one element with an alternative turns all its
    // elements into a group, so a character is never split between settled counts and a group.
    auto addSegment = [&](int first, int last) {
        bool doubtful = false;
        for (int i = first; i <= last; ++i) doubtful = doubtful || elements[i].altCount > 0;
        if (!doubtful) {
            for (int i = first; i <= last; ++i) sequence.push_back({elements[i].count, -1});
            return;
        }
        sequence.push_back({0, static_cast<int32_t>(groups.size())});
        groups.push_back(NewGroup(first, last));
    };
    if ((format == 2 || format == 4) && direction != 0) {
        if (n < 6) return;
        const bool backward = direction < 0;
        // One end group has six elements and the other seven; read backward the seven come first.
        // For n = 43 the forward stretches are 0-5, five characters from 6 to 35, and 36-42;
        // backward they are 0-6, 7 to 36, and 37-42.
        const int a = backward ? 7 : 6, c = n / 6;
        addSegment(0, a - 1);
        for (int i = 1; i < c - 1; ++i) addSegment(a - 6 + 6 * i, a - 1 + 6 * i);
        if (c > 1) addSegment(N - 8 + (backward ? 1 : 0), N - 2);
    } else if (format == 160) {
        // The layout below covers exactly 59 elements: 3, six characters of 4, 5 in the middle,
        // six characters of 4, and 3.
        if (n != 59) return;
        addSegment(0, 2);
        for (int i = 1; i <= 6; ++i) addSegment(4 * i - 1, 4 * i + 2);
        addSegment(27, 31);
        for (int i = 8; i <= 13; ++i) addSegment(4 * i, 4 * i + 3);
        addSegment(N - 4, N - 2);
    } else {
        // Without known character borders each unbroken run of doubtful elements becomes one
        // group.
        for (int i = 0; i < n;) {
            if (!Doubtful(elements[i])) {
                sequence.push_back({elements[i].count, -1});
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < n && Doubtful(elements[j + 1])) ++j;
            sequence.push_back({0, static_cast<int32_t>(groups.size())});
            groups.push_back(NewGroup(i, j));
            i = j + 1;
        }
    }
    for (DeblurCandidateGroup& g : groups) {
        EnumerateGroupCandidates(g, twoWidthCode);
        // Only the filled slots are sorted, since the -1 of the empty ones would move to the
        // front. Equal scores keep the order in which they were found.
        std::stable_sort(g.candidates.begin(), g.candidates.begin() + g.numCandidates,
                         [](const DeblurCandidate& a, const DeblurCandidate& b) { return a.score < b.score; });
    }
    // A group with one candidate is written inline.
    std::vector<DeblurSequenceEntry> inlined;
    // The groups vector is not compacted, so the indexes in the remaining entries stay valid. A
    // group without a candidate keeps its entry.
    for (const DeblurSequenceEntry& e : sequence) {
        if (e.groupIndex >= 0 && groups[e.groupIndex].numCandidates == 1) {
            for (int v : groups[e.groupIndex].candidates[0].counts) inlined.push_back({v, -1});
            continue;
        }
        inlined.push_back(e);
    }
    sequence.swap(inlined);
}

}  // namespace qtx
}  // namespace velorin
