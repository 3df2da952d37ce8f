// Per-element steps of element-width pattern scoring, and the merging of runs
// that are too short to be real bars or spaces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "geometry/ProbeLine.h"

namespace velorin {

// Expected width c[j] x mw of element j, its allowed deviation and scoring
// weight (weight is in/out: some counts leave it unchanged). Returns the
// deviation |w[j] - c[j] x mw|.
// Folds the score of element j into minScore and scoreSum and its deviation
// into deviationTotal. flags may be null; an element whose flag is 0 (or a
// narrow 10-count element) is skipped with score 100 and sets *skipped.
// Both run for every element of every match: defined here to be inlined.
inline int ExpectedElementWidth(int j, const int* c, const int* w, int mw, int* expected, int* allowed, int* weight) {
    const int count = c[j];
    *expected = count * mw;
    switch (count) {
        case 1: *allowed = static_cast<int>(0.7 * mw); *weight = 5; break;
        case 2: *allowed = static_cast<int>(0.8 * mw); *weight = 6; break;
        case 3: *allowed = static_cast<int>(0.9 * mw); *weight = 7; break;
        case 4:
        case 5: *allowed = mw; break;
        case 10: *allowed = 10 * mw; *weight = 8; break;
        case 15: *allowed = 10 * mw; *weight = 9; break;
        case 20: *allowed = 10 * mw; *weight = 10; break;
        case 25: *allowed = 10 * mw; *weight = 12; break;
        case 30: *allowed = 10 * mw; *weight = 14; break;
        default: *allowed = count < 10 ? mw : 10 * mw; break;
    }
    return std::abs(w[j] - count * mw);
}

namespace detail {

// 100 x f^2 with f = (e - d x weight / 8) / e; a negative f (a large weight
// against a capped deviation) scores 0 instead of rising again.
inline int ElementScore(int e, int d, int weight) {
    // 64-bit: widths from outside can be large enough for d x weight to overflow.
    const int64_t weighted = (static_cast<int64_t>(d) * weight) >> 3;
    // No weighted deviation: f is exactly 1 (spares the division on clean widths).
    if (weighted == 0) return 100;
    float f = static_cast<float>(e - weighted) / static_cast<float>(e);
    if (f < 0.0f) f = 0.0f;
    return static_cast<int>(100.0f * f * f);
}

}  // namespace detail

inline void AccumulateElementScore(int j, int e, const int* flags, const int* c, const int* w, int mw, int n, int d,
                            int weight, int* deviationTotal, bool* skipped, int* minScore, int* scoreSum) {
    if (j >= 2 && c[j - 1] == 10 && c[j] == 10 && w[j - 1] < 10 * mw) d = static_cast<int>(d / 1.5);
    *deviationTotal += d + 1;
    d = std::min(d, e);
    int s;
    if ((flags && flags[j] == 0) || (c[j] == 10 && w[j] < 10 * mw)) {
        *skipped = true;
        s = 100;
    } else {
        if (e < 1) return;
        s = detail::ElementScore(e, d, weight);
        if (c[j] >= 10 && w[j] > 22 * mw && n > 1) {
            const bool last = j == n - 1;
            const int k = last ? j - 1 : j + 1;
            const int e2 = (c[j] + c[k]) * mw;
            if (e2 >= 1) {
                const int d2 = std::min(std::abs(w[j] + w[k] - e2), e2);
                s = std::min(s, detail::ElementScore(e2, d2, weight + (last ? 6 : 1)));
            }
        }
    }
    *minScore = std::min(*minScore, s);
    *scoreSum += s;
}

// Removes runs shorter than minSpace (spaces) or minBar (bars) by merging
// them, and the run after them, into the run before; a short first run goes
// into the second. Returns the number of merges; runs are not renumbered.
int MergeNarrowRuns(std::vector<ProbeLineRun>& runs, int minSpace, int minBar);

}  // namespace velorin

namespace velorin {

// Outcome of matching a five-element finder group against candidate patterns.
struct FinderPatternMatch {
    int codes[5] = {0, 0, 0, 0, 0};  // element codes of the chosen candidate
    int score = 0;
    int index = -1;  // chosen candidate
    int unit = 0;    // module width in pixels
};

// Score 0..100 of widths against pattern codes (0 rejects the group); count >= 1.
int ScoreFiveElementPattern(int unit, const int* widths, int count, const int* pattern, const int* skip);
// Index of the first best-scoring candidate (five codes each), -1 below 40;
// the match receives the score and codes only on success.
int FindBestPatternCandidate(const int (*candidates)[5], int count, int unit, const int* widths,
                             FinderPatternMatch* match);
// 2n element widths from the 2n - 2 sums of neighbouring elements and the total.
void ReconstructElementWidths(const int* sums, int* widths, int totalModules, int n);
// 100 while a / b lies in 5..6, falling away on either side.
float ScoreWidthRatio(int a, int b);
bool MatchFinderPattern(const int (*candidates)[5], int count, int unit, const int* widths, int priorScore,
                        FinderPatternMatch* match);
// Tries the group as read and reversed; with 6 candidates the index's low bit
// follows the parity flag.
bool MatchFinderPatternBothWays(const int (*candidates)[5], int count, int unit, const int* widths,
                                FinderPatternMatch* match, bool parity, bool* reversed);

}  // namespace velorin
