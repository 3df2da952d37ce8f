/*
 * Rates how regular the run widths along a probe line are, and how well the runs of two lines
 * agree. The width tests first split the runs of a window into two alternating lists, then score
 * each list by how many lengths lie near its median; both the classifier and the symmetry test
 * accept a score from 70 up. Scoring sorts the lists in place, so anything that depends on run
 * order must be read between the two steps. Matching two lines stands apart and uses only the
 * lists passed to it.
 */
#include "geometry/ProbeLineRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/ProbeLine.h"

namespace velorin {

// Percentage, rounded down, of the tested runs that find a partner in O: 2 of 3 gives 66. Runs
// must be normalised first, since start and width are compared on the 0 to 10000 scale.
int VL_BinaryImageProbeLine::GetRunMatchScore(const std::vector<ProbeLineRun>& R, const std::vector<ProbeLineRun>& O,
                                              const std::vector<ProbeLineRun>& T, int minLength, bool endFlag,
                                              float positionFactor, float widthFactor) {
    if (R.empty() || O.size() < 2) return 0;
    const int oCount = static_cast<int>(O.size());
    const int64_t oSpan = static_cast<int64_t>(O.back().length) + O.back().startSample;
    // Two samples of O's extent on that scale, the floor for both tolerances: an extent of 400
    // gives 50.
    const int e = oSpan > 0 ? static_cast<int>(20000 / oSpan) : 0;
    const size_t rCount = R.size();
    const size_t from = rCount / 10;
    // From 21 runs on, testing stops at 70% of the list: 30 runs give indices 3 to 20.
    const size_t to = std::min(rCount < 21 ? rCount : rCount * 7 / 10, T.size());
    if (from >= to) return 0;

    const int firstO = O.front().runIndex;
    int matches = 0, tested = 0;
    for (size_t i = from; i < to; ++i) {
        const ProbeLineRun& run = T[i];
        // A short run ends the test rather than being skipped, so the runs after it do not lower
        // the score.
        if (run.length < minLength) break;
        ++tested;
        const int k = run.runIndex, t = run.start, w = run.width, n = run.length, s = run.startSample;
        // A run ends where its successor in R starts; the last one ends at 10000.
        const int v = (k >= 0 && static_cast<size_t>(k) + 1 < rCount) ? R[static_cast<size_t>(k) + 1].start : 10000;
        const int P = std::max(e, RoundHalfAway(static_cast<float>(w) * positionFactor));
        const int W = std::max(e, RoundHalfAway(static_cast<float>(w) * widthFactor));
        const int E = std::max(2, RoundHalfAway(static_cast<float>(n) * positionFactor));

        const int rel = k - firstO;
        int j = std::max(0, std::min(rel, oCount - 1));
        // The search moves in steps of two to stay on one colour, so it has to begin on the run's
        // own colour. Index 1 exists because O holds at least two runs.
        if (O[static_cast<size_t>(j)].colour != run.colour) j = rel <= 0 ? 1 : j - 1;

        int dir;
        if (O[static_cast<size_t>(j)].start > v + P) {
            dir = -2;
        } else if (O[static_cast<size_t>(j)].start + O[static_cast<size_t>(j)].width < t - P) {
            // The guess ends before the run begins: jump up to four runs ahead, then search
            // backwards.
            for (int a = 0; a < 2 && j + 2 <= oCount - 2; ++a) j += 2;
            dir = -2;
        } else {
            dir = 2;
            if (j - 2 >= 0 && std::abs(O[static_cast<size_t>(j - 2)].start - t) < P) j -= 2;
        }

        for (; j >= 0 && j < oCount; j += dir) {
            const ProbeLineRun& o = O[static_cast<size_t>(j)];
            // Starts ascend along the line, so once one is past the tolerance no later candidate
            // can match.
            if (dir > 0 ? o.start > t + P : o.start < t - P) break;
            const int oEnd = j + 1 < oCount ? O[static_cast<size_t>(j) + 1].start : 10000;
            const bool endMatch = std::abs(oEnd - v) < P ||
                                  (endFlag && std::abs((o.startSample + o.length) - (s + n)) < E);
            if (endMatch && std::abs(o.start - t) < P && std::abs(o.width - w) < W) {
                ++matches;
                break;
            }
        }
    }
    return tested > 0 ? matches * 100 / tested : 0;
}

// Puts the window's runs alternately into listA and listB, beginning with A. Returns 0 when
// usable, -3 for fewer than six runs, and -1 or -2, depending on startColour, when A's runs nearly
// fill the window.
int VL_BinaryImageProbeLine::SplitRunWidths(std::vector<int>& listA, std::vector<int>& listB, int& countA,
                                            int& countB, int windowStart, int windowEnd) const {
    listA.clear();
    listB.clear();
    countA = countB = 0;
    const int64_t S = GetPixelSpan();
    const int count = static_cast<int>(runs.size());
    int first = 0;
    int64_t cum = 0;
    for (int i = 0; i < count; ++i) {
        cum += runs[static_cast<size_t>(i)].length;
        // The run that reaches the window's edge counts as inside. With lengths 20, 30, 25, 25 and
        // a window from 5000, the second run is first, though it ends exactly at the edge.
        if (S > 0 && cum * 10000 / S >= windowStart) {
            first = i;
            break;
        }
    }
    int last = count - 1;
    cum = 0;
    for (int i = count - 1; i >= 0; --i) {
        cum += runs[static_cast<size_t>(i)].length;
        if (S > 0 && cum * 10000 / S >= 10000 - windowEnd) {
            last = i;
            break;
        }
    }
    const int m = std::max(0, last - first + 1);
    const int64_t H = static_cast<int64_t>(static_cast<double>(S) * (windowEnd - windowStart) * 0.0001);
    bool tooLong = false;
    int64_t sumA = 0;
    for (int i = first; i <= last; i += 2) {
        const int len = runs[static_cast<size_t>(i)].length;
        if (len > 0.8 * static_cast<double>(H)) {
            tooLong = true;
            break;
        }
        listA.push_back(len);
        sumA += len;
    }
    for (int i = first + 1; i <= last; i += 2) listB.push_back(runs[static_cast<size_t>(i)].length);
    countA = static_cast<int>(listA.size());
    countB = static_cast<int>(listB.size());
    // One colour fills the window.
    if (tooLong || H <= 0 || static_cast<int64_t>(static_cast<double>(sumA) / H * 100 + 0.5) > 90)
        return startColour == 255 ? -1 : -2;
    return m < 6 ? -3 : 0;
}

// Returns the lower of the two lists' scores, or 0 if either is empty or their medians differ too
// much. The mean is left untouched when a list is empty.
int VL_BinaryImageProbeLine::GetWidthConsistency(std::vector<int>& listA, std::vector<int>& listB, int countA,
                                                 int countB, float& mean) const {
    countA = std::min(countA, static_cast<int>(listA.size()));
    countB = std::min(countB, static_cast<int>(listB.size()));
    if (countA <= 0 || countB <= 0) return 0;
    const bool manyRuns = runs.size() >= 30;
    const double f = manyRuns ? 0.2 : (GetPixelSpan() > 800 ? 0.3 : 0.2);
    std::sort(listA.begin(), listA.begin() + countA);
    std::sort(listB.begin(), listB.begin() + countB);
    const int a = listA[static_cast<size_t>(countA >> 1)], b = listB[static_cast<size_t>(countB >> 1)];
    auto score = [f](const std::vector<int>& list, int count, int median) {
        // The tolerance is at least one sample; a median of 12 with f at 0.2 accepts 10 to 14.
        const int t = static_cast<int>(std::max(1.0, median * f) + 0.5);
        int outsiders = 0;
        for (int i = 0; i < count; ++i) {
            const int v = list[static_cast<size_t>(i)];
            if (v < median - t || v > median + t) ++outsiders;
        }
        int s = static_cast<int>(static_cast<double>(count - outsiders) / count * 100 + 0.5);
        // One outlier weighs heavily in a short list, so 6 of 10 scores 70 instead of 60 and
        // passes the callers' threshold.
        if (s < 70 && count >= 4 && count <= 10) s += 10;
        return s;
    };
    const int sa = score(listA, countA, a), sb = score(listB, countB, b);
    mean = 0.5f * static_cast<float>(a + b);
    const double L = manyRuns ? 3.0 : 2.0;
    // The larger median may be at most three times the smaller, or twice with 30 runs or more.
    return (a + b) / L >= std::abs(a - b) ? std::min(sa, sb) : 0;
}

// Kinds 1 and 2 mean one colour fills the line, 3 an even whole line, 4 an even first half, 5 an
// even second half, and 6 an even line of four to six runs at half score. Otherwise the whole
// line's score and mean stay in the result without a kind.
void VL_BinaryImageProbeLine::ClassifyRunWidths(RunWidthClass& result, bool quietZonePenalty) const {
    result = RunWidthClass();
    std::vector<int> A, B;
    int cA = 0, cB = 0;
    const int whole = SplitRunWidths(A, B, cA, cB, 0, 10000);
    if (whole == -1 || whole == -2) {
        result.kind = whole == -1 ? 1 : 2;
        return;
    }
    const size_t count = runs.size();
    if (count <= 3) return;

    auto scored = [quietZonePenalty, this](std::vector<int>& a, std::vector<int>& b, int ca, int cb, float& mean) {
        // The first entries are the lengths of the window's first two runs.
        const int c = std::max(a.empty() ? 0 : a[0], b.empty() ? 0 : b[0]);
        int s = GetWidthConsistency(a, b, ca, cb, mean);
        // A wide run at the window's start costs points: c of 20 against a mean of 10 takes 10
        // off.
        if (quietZonePenalty && mean > 0.0f && c > 1.5 * mean) s = static_cast<int>(s - c * 5 / mean);
        return s;
    };
    float mean = 0.0f;
    const int score = scored(A, B, cA, cB, mean);
    result.score = score;
    result.meanWidth = mean;
    if (score >= 70) {
        if (count > 6) {
            result.kind = 3;
        } else {
            result.kind = 6;
            result.score = score / 2;
        }
        return;
    }
    if (count <= 7) return;

    int half = SplitRunWidths(A, B, cA, cB, 0, 5000);
    float halfMean = mean;
    // With too few runs in the half, the whole line's score stands in; it is below 70 here, so the
    // second half is tried next.
    int halfScore = half == -3 ? score : (half == 0 ? scored(A, B, cA, cB, halfMean) : 0);
    if (halfScore >= 70) {
        result.kind = 4;
        result.score = halfScore;
        result.meanWidth = halfMean;
        return;
    }
    half = SplitRunWidths(A, B, cA, cB, 5000, 10000);
    if (half != 0) return;
    halfMean = mean;
    halfScore = scored(A, B, cA, cB, halfMean);
    if (halfScore >= 70) {
        result.kind = 5;
        result.score = halfScore;
        result.meanWidth = halfMean;
    }
}

// Returns 1 or 2 when one colour fills the line, 0 for too few or uneven runs, 3 when both halves
// hold similar numbers of runs, 4 when the first half holds clearly more and 5 when the second
// does.
int VL_BinaryImageProbeLine::GetRunSymmetry(float& mean) const {
    std::vector<int> A, B;
    int cA = 0, cB = 0;
    const int split = SplitRunWidths(A, B, cA, cB, 0, 10000);
    if (split == -1) return 1;
    if (split == -2) return 2;
    const int count = static_cast<int>(runs.size());
    if (count < 7) return 0;
    const int64_t half = GetPixelSpan() >> 1;
    int64_t cum = 0;
    int i = 0;
    for (; i < count - 1; ++i) {
        cum += runs[static_cast<size_t>(i)].length;
        if (cum >= half) break;
    }
    if (i == count - 1) {
        i = count - 2;  // at most the second-to-last run
    }
    const int len = runs[static_cast<size_t>(i)].length;
    // Share of the middle run lying beyond the midpoint. With half 100, cum 130 and length 40 it
    // is 0.75, which rounds to 1 and assigns the run to the second half.
    const float x = (cum == half || len == 0) ? 0.0f : static_cast<float>(cum - half) / static_cast<float>(len);
    if (GetWidthConsistency(A, B, cA, cB, mean) < 70) return 0;
    const int m = i + 1 - RoundHalfAway(x);
    const int d = 2 * m - count;
    // Ten runs with three in the first half give d = -4, past the limit of 3, hence 5.
    if (std::abs(d) >= std::max(3, static_cast<int>(0.2 * count))) return count - m >= m ? 5 : 4;
    return 3;
}

}  // namespace velorin
