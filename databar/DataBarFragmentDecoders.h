// Fragment decoders of GS1 DataBar: the shared finder search, width-set values and pair-sum
// reconstruction, and the Omnidirectional decoder (characters, modulo-79 check, 14-digit GTIN).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oned/FragmentDecoder.h"

namespace velorin {
namespace qtx {

// DataBar positions of Omnidirectional, Truncated and Stacked units.
enum DataBarPosition {
    kDbOuterLeft = 0,
    kDbLeftFinder = 1,
    kDbInnerLeft = 2,
    kDbInnerRight = 3,
    kDbRightFinder = 4,
    kDbOuterRight = 5
};

// One finder pattern: five module widths.
using FinderRow = int[5];

class QTXDatabarFragmentDecoder : public QTXIFragmentDecoder {
public:
    // Finder search: one finder from the left end of [firstRun, lastRun] (forward) or from its
    // right end; at most one unit is added, its id appended to outIds.
    bool DecodeFragment(FragmentDecodeContext* ctx, int firstRun, int lastRun, std::vector<int>& outIds,
                        std::vector<int>& outStopIds, bool forward, bool edgesReversed) const override;
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* widths, bool* flagged,
                         bool* moduleComputed, int* counter, OnedUnit& unit, OnedUnit& pairUnit) const override;
    bool DecodeCharacterByPattern(FragmentDecodeContext*, std::vector<OnedPattern>&, std::vector<OnedPattern>&,
                                  OnedPattern&, int*, const int*, int, const int*, int, bool*) const override {
        return false;
    }
    void GetSymbologyDescriptor(OnedSymbologyDescriptor&, bool) const override {}
    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern&, bool) const override {}

    // Decodes the unit's character or finder from its measured widths (row order); the unit's
    // DataBar position says which.
    virtual bool DecodeCharacter(FragmentDecodeContext* ctx, int* widths, OnedUnit& unit) const = 0;
    virtual int ComputeCharacterValue(int group, int evenValue, int oddValue, int position) const;
    // Rows of five module widths; null when the symbology has none.
    virtual const FinderRow* GetFinderPatternTable(int* rows) const;

    // 2·pairs module widths from the 2·pairs − 2 sums of neighbouring elements and the total.
    static void ElementWidthsFromPairSums(const int* pairSums, int* widths, int totalModules, int pairCount);
    // The ISO/IEC 24724 value of a width set; 0 below 2 or above 7 elements or at 20 modules or more.
    static int GetWidthsValue(const int* widths, int count, int widest, bool noNarrow);
    static int Combinations(int n, int r);
    // 100 while a / b lies in 5..6, falling away on either side; 0 when b is 0.
    static float FinderRatioScore(int a, int b);
};

class QTXDataBarOmnidirectionalFragmentDecoder : public QTXDatabarFragmentDecoder {
public:
    using QTXDatabarFragmentDecoder::DecodeCharacter;
    bool DecodeCharacter(FragmentDecodeContext* ctx, int* widths, OnedUnit& unit) const override;
    bool IsUnitListComplete(const QTXOnedDecoderBase& decoder) const override;
    bool BuildText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                   const std::vector<int>* choices, std::vector<int>& moduleCounts, bool* composite,
                   int* lowestScore, int* average) const override;
    int ComputeCharacterValue(int group, int evenValue, int oddValue, int position) const override;
    const FinderRow* GetFinderPatternTable(int* rows) const override;
    // Half the row for an Omnidirectional end; the middle between the quarter windows otherwise,
    // where a stacked row's single finder lies.
    std::pair<int, int> GetEndSearchRange(const std::vector<ProbeLineRun>& runs, int first, int last, bool fromStart,
                                          int64_t format, int divisor) const override;

    static int GetChecksumPortion(const int* moduleWidths, int position);
    // The 14-digit GTIN from the values and checksum portions of characters 1..4 (DataBar
    // positions 0, 2, 5, 3); false when the check fails or the value is no GTIN.
    static bool BuildGtinText(const int values[4], const int portions[4], std::string& text, int finderCombination,
                              bool* composite);
    static std::string GetFinderPatternName(int finderValue);
};

// The process-wide instances.
const QTXDataBarOmnidirectionalFragmentDecoder& DataBarOmnidirectionalFragmentDecoder();

// Shared by the DataBar decoders.
namespace databar {
// Rounded half away from zero; 0 for a unit of 0.
int RoundedModules(int width, float unit);
// Appends the GS1 check digit to 13 digits.
void AppendGtinCheckDigit(std::string& digits);
// The unit becomes a character with p as its only reading.
void SetOnlyCandidate(OnedUnit& unit, const OnedPattern& p);
// Chosen alternative of a unit under an alternative-choice list; -1 when the unit has none.
int ChooseAlternative(const OnedUnit& unit, const std::vector<int>* choices, size_t* next);
// The fragment context a DataBar decode runs its matches with: module widths from each pattern.
struct MatchContext {
    explicit MatchContext(int64_t format);
    FragmentDecodeState state;
    FragmentDecodeContext ctx;
};
}  // namespace databar

}  // namespace qtx
}  // namespace velorin
