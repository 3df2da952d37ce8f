// Abstract per-symbology character decoder of 1D codes and the operations most
// symbologies share: end fragments, plain guards, start/stop matching, text
// building, end search ranges and start/stop scoring.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "oned/OnedRecords.h"

namespace velorin {
namespace qtx {

class QTXIFragmentDecoder : public VLObjectBase {
public:
    ~QTXIFragmentDecoder() override = default;

    virtual bool DecodeFragment(FragmentDecodeContext* ctx, int firstRun, int lastRun, std::vector<int>& outIds,
                                std::vector<int>& outStopIds, bool forward, bool edgesReversed) const;
    virtual bool FindGuardPatterns(const std::vector<ProbeLineRun>& runs, QTXOnedDecoderBase* decoder, int firstRun,
                                   int lastRun, std::vector<int>& outIds, bool forward) const;
    virtual bool MatchStartStopPattern(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count,
                                       int start, OnedPattern& request, std::vector<OnedPattern>& out, int direction,
                                       bool forward) const;
    // flagged: the character is marked (EAN/UPC left half); pairUnit holds the
    // second character of a pair (Interleaved 2 of 5).
    virtual bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* widths, bool* flagged,
                                 bool* moduleComputed, int* counter, OnedUnit& unit, OnedUnit& pairUnit) const = 0;
    virtual bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                          std::vector<OnedPattern>& scratch, OnedPattern& request, int* widths,
                                          const int* edgeWidths, int count, const int* order, int hint,
                                          bool* tryAll) const = 0;
    virtual void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool alternative) const = 0;
    virtual bool IsUnitListComplete(const QTXOnedDecoderBase& decoder) const;
    virtual void EnumerateAlternativeCharacters(std::vector<OnedPattern>& out, FragmentDecodeContext* ctx,
                                                const int* widths, int count, int score, const int excluded[3],
                                                const float pairSpans[5], bool edgesReversed) const;
    // The meaning of a and b is the symbology's (code set and FNC4 state,
    // Full ASCII flag and previous character, ...).
    virtual void CharacterIndexToText(OnedPattern& pattern, int a, int b, int c) const;
    virtual bool BuildText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                           const std::vector<int>* choices, std::vector<int>& moduleCounts, bool* flag,
                           int* confidence, int* average) const;
    virtual bool VerifyCheckDigits(QTXOnedDecoderBase& decoder, const std::string& text, int value) const;
    virtual void SelectStartStopPattern(FragmentDecodeContext* ctx, OnedPattern& request, bool forward) const = 0;
    virtual std::pair<int, int> GetEndSearchRange(const std::vector<ProbeLineRun>& runs, int firstRun, int lastRun,
                                                  bool fromStart, int64_t format, int divisor) const;
    virtual void ScoreStartStopPatterns(const std::vector<ProbeLineRun>& runs, OnedRegionRecord* region,
                                        int64_t format, bool noGuards) const;
    virtual void OnUnitsDecoded() const {}

protected:
    // Running values of the text building of Code 11 and MSI.
    struct CheckedTextState {
        int confidence = 0;
        int sum = 0;
        int low = 0;        // characters scoring below 50
        int lowest = 0;     // the lowest character score
        int lastScore = 0;  // of the last character unit
    };
    // Code 11 and MSI: characters without a candidate are skipped; the text is
    // accepted when its check digits verify and the confidence exceeds 14.
    bool BuildCheckedText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                          const std::vector<int>* choices, std::vector<int>& moduleCounts, int startElements,
                          int stopElements, CheckedTextState& state) const;
    // Picks the candidate of a unit: the next unused choice when the unit has
    // at least two candidates (a choice not below the count picks the first).
    // Both inline: they run for every unit of every text built.
    static const OnedPattern& ChooseCandidate(const OnedUnit& unit, int count, const std::vector<int>* choices,
                                              size_t* nextChoice) {
        int pick = 0;
        if (count >= 2 && choices && *nextChoice < choices->size()) {
            pick = (*choices)[(*nextChoice)++];
            if (pick < 0 || pick >= count) pick = 0;
        }
        return pick < 3 ? unit.candidates[pick] : unit.pairCandidates[pick - 3];
    }
    // Present candidates of both triples, each triple up to its first absent one.
    static int CountAllCandidates(const OnedUnit& unit) { return unit.CandidateCount() + unit.PairCandidateCount(); }
};

// The fragment decoder of a format value, or null.
const QTXIFragmentDecoder* FragmentDecoderForFormat(int64_t format);

const QTXIFragmentDecoder& Code128FragmentDecoder();
const QTXIFragmentDecoder& Code39FragmentDecoder();
const QTXIFragmentDecoder& Code93FragmentDecoder();
const QTXIFragmentDecoder& EanUpcFragmentDecoder();
const QTXIFragmentDecoder& CodabarFragmentDecoder();
const QTXIFragmentDecoder& Code11FragmentDecoder();
const QTXIFragmentDecoder& ItfIndustrialFragmentDecoder();
const QTXIFragmentDecoder& MsiFragmentDecoder();

// Check characters: Code 11 C (and K from 12 characters on, "-" = 10); MSI
// modulo 10 (Luhn-like) and modulo 11 (weights 2..7) of a check value c.
bool VerifyCode11CheckCharacters(const std::string& text);
// True when the text ends in a C and a K, whatever its length.
bool EndsInCode11CAndK(const std::string& text);
bool CheckMsiMod10(const std::string& digits, int c);
bool CheckMsiMod11(const std::string& digits, int c);
// The MSI check of a MSICodeCheckDigitCalculation setting (1, 2, 4, 8, 16).
bool VerifyMsiCheckDigits(int setting, const std::string& text);

// Exact-row lookups used by the 1D deblurring.
int FindCode128PatternIndex(const int* moduleCounts);
int FindCode93PatternIndex(const int* moduleCounts);
int FindEanPatternIndex(const int* moduleCounts);

// An EAN/UPC character read from its similar-edge distances: T1 (first two elements) and
// T2 (middle two) over the width T of its four elements, which a uniform bar spread does
// not move; 1/7 and 2/8, alike by those, are told apart by the bars' share of T. Widths in
// code order, firstIsBar for a right-half character. The value is that of the left-hand
// table (set A 0..9, set B 10..19; set C reads as set A), -1 where a distance is out of range
// or halfway between two module counts.
int SimilarEdgeEanCharacter(const int* widths, bool firstIsBar);
// Character values of that table in code order (6: UPC-E, 8: EAN-8, 12: EAN-13 or UPC-A)
// forming a text that passes the parity pattern and the check digit (written to text when given:
// 13 digits for 12 values, 8 for UPC-E).
bool EanUpcValuesPassChecks(const int* values, int count, std::string* text = nullptr);
// A Code 128 character read from its four similar-edge distances (bar and space pairs) over the
// width of its six elements, eleven modules: each distance in whole modules, 2..7, alone tells
// the value. Widths in code order; -1 where a distance is out of range, exactly halfway between
// two module counts, or the four match no value.
int SimilarEdgeCode128Character(const int* widths);

// Plain guards (every element one module; three, or six at the UPC-E stop):
// the element count, the windows over runs [firstRun, lastRun] scored from
// the start side (forward) or the stop side, appended to out as (first run,
// raw score, position-weighted score) triples, and the guard unit of one
// such triple (its id). With a per-run mask, only the windows whose first run
// is marked are scored.
int GuardElementCount(const QTXOnedDecoderBase& decoder, bool forward);
// Narrows a run range to its outer bars (where guard windows are counted
// from); false when the range is invalid or holds no bar.
bool TrimToGuardBars(const std::vector<ProbeLineRun>& runs, int& firstRun, int& lastRun);
bool ScoreGuardWindows(const std::vector<ProbeLineRun>& runs, const QTXOnedDecoderBase& decoder, int firstRun,
                       int lastRun, bool forward, std::vector<int>& out, const std::vector<int>* onlyFrom = nullptr);
int AddGuardUnit(QTXOnedDecoderBase& decoder, const int* window, int elements, bool forward);

// The edge widths of the window of runs first..last (n entries, tenths of a
// pixel): Code 128 adjacent-pair spans (and its character width into
// charWidthTenths), else single run spans; spans of 0 or less are skipped and
// the entries they leave at the end are 0. reversed: edges taken from the list's end.
void WindowEdgeWidths(const std::vector<SubpixelEdge>& edges, int first, int last, int n, bool code128,
                      bool reversed, int* out, int* charWidthTenths);

// Decodes consecutive characters over runs [startRun, endRun] in direction;
// produced unit ids go to outIds. True when any unit was produced.
bool DecodeContinuousCharacters(const QTXIFragmentDecoder* fragmentDecoder, FragmentDecodeContext* ctx,
                                bool edgesReversed, int startRun, int endRun, std::vector<int>& outIds, int direction,
                                int characterLimit, bool continueDecoding);

}  // namespace qtx
}  // namespace velorin
