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

    bool AssembleCodeFromRows(bool reversed);
    VLRef<zxing::Result> BuildTextResult(bool reversed);
    // True (reject) when one character's module width reaches 1.3 times the lower median.
    bool CheckCode128CharacterWidths() const;
    void VoteCharactersAcrossRows();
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
