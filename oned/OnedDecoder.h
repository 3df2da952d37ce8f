// The classic 1D decoder: decodes one located linear-code area for one format
// by sampling rows, assembling the code across rows and voting its characters.
#pragma once

#include <string>
#include <vector>

#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXOnedDecoder : public QTXOnedDecoderBase {
public:
    QTXOnedDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXOnedDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea, CImageParameters* imageParameters);

    VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds) override;
    VLRef<zxing::Result> RescanRows(bool reversed, int* best) override;
    void ResetCodeState(bool keepModuleEstimates) override;
    int SelectBestCandidatesAcrossRows() override;

    // Hooks of the DataBar row decoders; nothing here.
    virtual void CompleteUnitSequence() {}
    virtual void ReassembleFromFirstEnds(const CandidateSlot& /*firstStart*/, const CandidateSlot& /*firstStop*/,
                                         bool /*reversed*/) {}
    // Closes the gap between a left and a right slot one character at a time.
    virtual void ChainUnits(CandidateSlot& left, CandidateSlot& right);

    // EAN-13, EAN-8, UPC-A: the middle guard found across rows fills slots 1 and 2.
    bool LocateMiddleGuardOnce();
    bool AreSlotsAdjacent(const CandidateSlot& left, const CandidateSlot& right) const;
    // Side -1 the rows' own middle units, 0 after the start side's chain, 3
    // before the stop side's; the across-row guard or -1.
    int LocateMiddleGuard(int side, const CandidateSlot& sideSlot);
    // One character from each end of the gap; the new slot records when found.
    bool ChainStepAcrossRows(const CandidateSlot& left, const CandidateSlot& right, CandidateSlot* newLeft,
                             CandidateSlot* newRight);
    // Row units next to the left and the right end (out[0], out[1]; ITF's
    // second digits in out[2], out[3]); false when the row has none.
    bool ChainStepInRow(QTXOnedRowDecoder& row, const CandidateSlot& left, const CandidateSlot& right, int out[4]);
    bool RetryConsumedRows(const CandidateSlot& slot);
    // Chains the gaps of the code that are still open (two with a middle guard).
    void ChainOpenGaps();

    bool AssembleCodeFromRows(bool reversed);
    bool HasMiddleGuardSlots() const;
    // Assembly once the rows have run out: strong candidates confirmed and the
    // gaps chained while that helps, then the best candidates across rows.
    // False when the decode is ending.
    bool ConfirmAndSelectRemaining();
    // The newest working row checked against the slots and the open gaps
    // chained; the first ends take a slot filled now. False when the decode is ending.
    bool CheckNewRowAgainstSlots(CandidateSlot& firstStart, CandidateSlot& firstStop);
    // Rescan of width lists that left the code open: up to three rows across
    // the line record's area (one for modules of 3 pixels or less); true when a row was added.
    bool AddRescanRows(bool reversed);
    VLRef<zxing::Result> BuildTextResult(bool reversed);
    // True (reject) when one character's module width reaches 1.3 times the lower median.
    bool CheckCode128CharacterWidths() const;
    void VoteCharactersAcrossRows();
    // True when rows whose own Code 128 line failed its text speak against the voted text.
    bool RefutedByFailedRows() const;
    // One vote cast at a character position: working-row position, character
    // and the element range of the voting pattern.
    struct Ballot {
        int row;
        int value;
        int firstRun;
        int lastRun;
    };
    // Rows that voted for another character are matched against the entry's
    // character; each positive match adds its score and one vote. Returns the votes added.
    int RematchSilentRows(OnedPattern& entry, int& votes, const std::vector<Ballot>& ballots, bool rightHalf);
    // Rows taken before the first candidate search: 5 for EAN/UPC or modules
    // below 2 pixels, else 3.
    int FirstRowCount() const;
    // Pseudo start and stop units for a code read without its end patterns;
    // false when a Code 128 code has no format specification to take its code set from.
    bool AddPseudoEnds();

    // The result confidence from a copy of the text confidence, so that two
    // results of one decoder never scale each other.
    int ScaledConfidence(int textConfidence, const std::vector<int>& moduleCounts);

    // The result record of the assembled sequence; without location it has
    // no points and the rows' span as width.
    VLRef<zxing::Result> MakeResult(bool reversed, bool located);

    // One character's tally after the vote: summed weighted score, votes cast
    // before re-matching, rows that voted.
    static int NormaliseVoteScore(int weightedSum, int votes, int voters);
    // Lifts the best of up to three candidate scores relative to the others.
    static void SharpenCandidateScores(OnedPattern candidates[3]);
};

// An EAN-13 text beginning with "0" reported as UPC-A when UPC-A is requested.
void ReportEan13AsUpcA(zxing::Result& result, int64_t requestedFormats);

}  // namespace qtx
}  // namespace velorin
