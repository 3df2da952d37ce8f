// Element matching shared by every 1D symbology: the 0..100 match score of
// measured widths against module counts, the sliding scan of a pattern over a
// run range and the character lookup over a descriptor's pattern table.
#pragma once

#include <cstdint>
#include <vector>

#include "oned/OnedRecords.h"

namespace velorin {
namespace qtx {

// Widths may be modified (MSI clamp); flags may be null; ctx may be null.
int CalcPatternMatchScore(int moduleWidth, int* widths, int count, const int* moduleCounts, bool allowOneMiss,
                          int* flags, FragmentDecodeContext* ctx, int allowedDeviation);

int MatchElementsToPattern(FragmentDecodeContext* ctx, int* widths, int count, const int* moduleCounts);

// Compares the sums of adjacent elements; 3 to 11 elements, needs a state.
int MatchElementsByEdgePairs(FragmentDecodeContext* ctx, const int* widths, int count, const int* moduleCounts);

// MatchElementsByEdgePairs of one set of widths against many patterns (a search
// over a whole character table). With tabulate the tests that depend on the
// widths and a module count alone are made once; Score(p) equals
// MatchElementsByEdgePairs(ctx, widths, count, p) while the state is unchanged.
// The widths must outlive the matcher.
class EdgePairMatcher {
public:
    // widthSum, when not -1, is the sum of the widths (a scan keeps it as it slides).
    EdgePairMatcher(FragmentDecodeContext* ctx, const int* widths, int count, bool tabulate, int widthSum = -1);
    // The same matcher on another set of as many widths (a scan's next window).
    void MoveTo(const int* widths, int widthSum = -1);
    // moduleSum, when not -1, is the sum of the module counts.
    int Score(const int* moduleCounts, int moduleSum = -1);
    // Score of each of rows patterns of the table (rowLength counts apart).
    void ScoreRows(const int32_t* table, int rows, int rowLength, int* scores);
    // True when every pattern of this module sum whose leading pairs have these
    // module counts scores 0 (the pairs alone reject it).
    bool RejectsLeadingPairs(const int* pairCounts, int pairs, int moduleSum);

private:
    enum Status : int8_t { kRejected, kWithin, kMiss };
    struct Verdict {
        Status status;
        int score;
        int deviation;
    };
    static constexpr int kTabulatedCount = 4;  // element module counts 1..4
    static constexpr int kTabulatedPair = 8;   // pair module counts 2..8
    Verdict JudgePair(int span, int pairCount, int mw) const;
    // Within, a miss or rejected, from the deviation d of a pair's span.
    static Status PairStatus(int d, int pairCount, int expected, float mw, bool fixedAllowance, bool smallMiss);
    static int PairScore(int d, int expected);
    // True when no pair of these module counts is rejected and at most one
    // misses; the pairs' deviations are written when deviations is not null.
    bool PairsPass(const int* pairCounts, int pairs, int mw, int* deviations) const;
    void Tabulate(int mw, int moduleSum);
    int ScoreSixFromTables(const int* moduleCounts) const;
    int CombineScores(int minScore, int meanScore, long deviation, int mw) const;
    // The module width patterns of this module sum are scored with; 0 or less rejects them.
    int ModuleWidth(int moduleSum);

    const FragmentDecodeState* state_;
    const int* w_;
    int n_;
    bool valid_ = false;
    bool localModule_ = false;
    bool precheck_ = false;
    bool tabulate_ = false;
    bool tabulated_ = false;
    bool normalisedFixed_ = false;  // edge spans against a fixed module width
    bool smallMiss_ = false;        // one pair may miss by less than 1.4 modules
    int lastModuleSum_ = -1;        // module sum of lastMw_ (local module width)
    int lastMw_ = 0;
    int tableModuleSum_ = 0;
    int mw_ = 0;
    int sumW_ = 0;
    bool spansAreWidths_ = false;  // the widths are edge spans already
    // The span of pair i: read when judged, most windows fail an early pair.
    int Span(int i) const { return spansAreWidths_ ? w_[i] : w_[i] + w_[i + 1]; }
    // Filled only when tabulated, for the counts above.
    bool over_[11][kTabulatedCount + 1];
    Verdict verdict_[9][kTabulatedPair + 1];
};

int ScoreCharacter(FragmentDecodeContext* ctx, int* widths, int value);

// Slides request's template over widths[0..count-1]; appends the matches,
// best first, to out. True when any was found.
bool ScanElementGroups(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, int start,
                       const OnedPattern& request, std::vector<OnedPattern>& out, int stride, int direction,
                       bool endMode);

// ScanElementGroups of each request in turn (all of one element count), the
// matches of all sorted together.
bool ScanElementGroupsOfRequests(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, int start,
                                 const OnedPattern* requests, int requestCount, std::vector<OnedPattern>& out,
                                 int stride, int direction, bool endMode);

bool DecodeCharacterByTable(FragmentDecodeContext* ctx, const int* edgeWidths, int* widths, int count, OnedUnit& unit,
                            const int* order, int hint);

// Bars (even positions) widest first, then spaces widest first.
void OrderElementsByWidth(const int* widths, int barCount, int spaceCount, int* order);

bool ViolatesRankConstraints(const int* constraints, const int* order, const int* moduleCounts, bool strict);

// Orders three elements widest first (positions into widths); equal widths
// keep a fixed order so that the rank tables follow the same rule.
void OrderThreeByWidth(const int* widths, int x, int y, int z, int* out);

// Fills the 12-value rank-constraint record of one six-element pattern.
void BuildRankConstraints(const int* moduleCounts, int* constraints);

// Scans one character row at the start of the widths; its best match, given the
// row's value, is appended to out. scratch is emptied first.
bool MatchCharacterRow(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, const int* row,
                       int elements, int value, std::vector<OnedPattern>& scratch, std::vector<OnedPattern>& out);

// Module width of one character from its widths (rounded) unless the state
// already holds one; a computed width is stored back and flagged.
int CharacterModuleWidth(FragmentDecodeState& state, const int* widths, int count, int modules, bool* computed);

// First row of a table equal to the given module counts, -1 when none.
int FindExactRow(const int32_t* table, int rows, int elements, const int* moduleCounts);

// Scores one character row; a score above threshold appends a candidate
// (value, the row's module widths, weighted and raw score). True when added.
bool AddRowCandidate(FragmentDecodeContext* ctx, int* widths, int count, const int* row, int value, int threshold,
                     std::vector<OnedPattern>& list);

// Sorts the list; the best and each following candidate scoring above half the
// best (three at most) fill the unit, a character unit. False when empty.
bool FillUnitFromBestHalf(OnedUnit& unit, std::vector<OnedPattern>& list);

// Two-width codes whose every character has narrow and wide elements: on a
// row read without measured widths (narrow width 0) the character's own
// narrowest and widest elements stand in while it is matched; restored on
// leaving. ok is false when the character shows no clear wide element.
class CharacterWidthsWhenUnmeasured {
public:
    CharacterWidthsWhenUnmeasured(FragmentDecodeState& state, const int* widths, int count);
    ~CharacterWidthsWhenUnmeasured();
    CharacterWidthsWhenUnmeasured(const CharacterWidthsWhenUnmeasured&) = delete;
    CharacterWidthsWhenUnmeasured& operator=(const CharacterWidthsWhenUnmeasured&) = delete;
    bool ok = true;

private:
    FragmentDecodeState& state_;
    int narrow_;
    int wide_;
};

// Sorts patterns by weighted score, highest first, keeping the order of ties.
void SortPatternsByScore(std::vector<OnedPattern>& list, size_t from = 0);

}  // namespace qtx
}  // namespace velorin
