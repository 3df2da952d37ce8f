// One-track Pharmacode: wide and narrow bars, equal spaces, no start or stop;
// the k-th bar from the right weighs 2^k when narrow and 2^(k+1) when wide.
#pragma once

#include <vector>

#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXPharmaCodeDecoder : public QTXOnedDecoderBase {
public:
    static constexpr int kNoRowValue = -1;

    QTXPharmaCodeDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXPharmaCodeDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea, CImageParameters* imageParameters);

    // Votes the value of up to ten rows near the middle; null unless five agree on one value,
    // no other value has as many votes and no two rows read it as part of a longer code.
    VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds) override;

    // Value of one row's runs (the outermost spaces are the margins) and the scores of its runs;
    // kNoRowValue when a run between two of the code's bars is no bar of the code.
    static int ReadRowValue(const std::vector<ProbeLineRun>& runs, float narrowWidth, float wideWidth,
                            std::vector<int>& scores);

private:
    VLRef<VLObjectBase> unused_;  // held for the layout, never used by decoding
};

// Bar widths (1 narrow, 3 wide) of a value, the rightmost bar first.
std::vector<int> EncodePharmacodeBars(int value);
// Whether the shorter value's bars are the longer value's bars less some at one end.
bool IsCutPharmacode(int shorter, int longer);
// int(100 x^2) with x = (r - |w - r|) / r; 0 when r is 0.
int PharmacodeWidthSimilarity(int width, int reference);
// int(int(mean) x 0.3 + minimum x 0.7); 0 for none.
int CombineRowScores(const std::vector<int>& scores);
// The reading of the first result's bars from the other end, as a result of its own.
VLRef<zxing::Result> BuildReversePharmacodeResult(const zxing::Result& first);

}  // namespace qtx
}  // namespace velorin
