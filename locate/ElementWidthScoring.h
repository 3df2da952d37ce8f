// Per-element steps of element-width pattern scoring, and the merging of runs
// that are too short to be real bars or spaces.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ProbeLine.h"

namespace velorin {

// Expected width c[j] x mw of element j, its allowed deviation and scoring
// weight (weight is in/out: some counts leave it unchanged). Returns the
// deviation |w[j] - c[j] x mw|.
int ExpectedElementWidth(int j, const int* moduleCounts, const int* widths, int moduleWidth, int* expected,
                         int* allowed, int* weight);

// Folds the score of element j into minScore and scoreSum and its deviation
// into deviationTotal. flags may be null; an element whose flag is 0 (or a
// narrow 10-count element) is skipped with score 100 and sets *skipped.
void AccumulateElementScore(int j, int expected, const int* flags, const int* moduleCounts, const int* widths,
                            int moduleWidth, int count, int deviation, int weight, int* deviationTotal, bool* skipped,
                            int* minScore, int* scoreSum);

// Removes runs shorter than minSpace (spaces) or minBar (bars) by merging
// them, and the run after them, into the run before; a short first run goes
// into the second. Returns the number of merges; runs are not renumbered.
int MergeNarrowRuns(std::vector<ProbeLineRun>& runs, int minSpace, int minBar);

}  // namespace velorin
