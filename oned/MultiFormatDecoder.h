// Scores which 1D formats a located linear area most likely holds, from the
// start and stop patterns each format's fragment decoder finds on a few rows.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "modules/OnedFormatScore.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXOnedMultiFormatDecoder : public QTXOnedDecoderBase {
public:
    QTXOnedMultiFormatDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters, int maxRows);
    QTXOnedMultiFormatDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea,
                              CImageParameters* imageParameters, int maxRows);

    void DecodeFormats(std::vector<OnedFormatScore>& out, int64_t mask);
    // Up to three formats per reading (forward, reversed) that the width lists'
    // start and stop patterns suggest, best first; the EAN/UPC group is named
    // EAN-8 below 51 widths in the first list, else EAN-13.
    std::pair<std::vector<int32_t>, std::vector<int32_t>> DecodeRunLists(const std::vector<std::vector<int>>& lists,
                                                                         int64_t mask);
    int ScoreFormat(bool pseudo, OnedFormatScore& record, int64_t listFormat, bool reversed, float weight);
    // Pharmacode test: (regular enough, share of regular probe lines).
    std::pair<bool, float> HasRegularBars() const;

    int32_t maxRows;

private:
    bool PseudoEndsAllowed(int64_t format) const;
    // Score of the first character that continuous decoding finds over runs firstRun..lastRun
    // of the row (0 when none).
    int FirstCharacterScore(QTXOnedRowDecoder& row, int firstRun, int lastRun);
};

}  // namespace qtx
}  // namespace velorin
