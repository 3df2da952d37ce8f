// The symbol's size and error-correction level voted from its two row-indicator columns, and
// the detection result the two columns open.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "core/VLObject.h"
#include "pdf417/BarcodeMetadata.h"
#include "pdf417/BarcodeValue.h"
#include "pdf417/BoundingBox.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/DetectionResultRowIndicatorColumn.h"

namespace zxing {
namespace pdf417 {

// A row-indicator codeword read by another stage, with the weight of its vote.
struct WeightedCodeword {
    velorin::VLRef<Codeword> codeword;
    int32_t weight;
};

// The value with the most votes, the smallest on ties; INT_MIN for no votes.
int32_t MostVoted(const std::map<int32_t, BarcodeVote>& votes);

// The metadata of a voted size, or null for no column, a negative part or level, or a row
// count outside 3 .. 90.
velorin::VLRef<BarcodeMetadata> CheckedBarcodeMetadata(int32_t columns, int32_t upper, int32_t lower, int32_t ecLevel);

// The metadata both columns vote for (either may be null); each column then drops its
// codewords against it. Null without four votes, without a column, or for a size outside
// 1 column and 3 .. 90 rows.
velorin::VLRef<BarcodeMetadata> VoteBarcodeMetadata(const velorin::VLRef<DetectionResultRowIndicatorColumn>& left,
                                                    const velorin::VLRef<DetectionResultRowIndicatorColumn>& right);

// The column's box grown to the rows of its range up to its first and last decoded codeword;
// null when nothing changes or the column has no row range.
velorin::VLRef<BoundingBox> AdjustBoundingBox(const velorin::VLRef<DetectionResultRowIndicatorColumn>& column);

// A detection result over the two columns' boxes with the voted metadata; null when both
// columns are null or no metadata is voted.
velorin::VLRef<DetectionResult> MergeRowIndicatorColumns(const velorin::VLRef<DetectionResultRowIndicatorColumn>& left,
                                                         const velorin::VLRef<DetectionResultRowIndicatorColumn>& right);

// The metadata voted by weighted codewords of the left and right indicators; null as above.
velorin::VLRef<BarcodeMetadata> GetBarcodeMetadataFromCodewords(const std::vector<WeightedCodeword>& left,
                                                                const std::vector<WeightedCodeword>& right,
                                                                bool useLeft, bool useRight);

// A column count the row indicators got wrong by more than the width allows, replaced by the
// count the symbol's width gives at the measured codeword widths. True when it was replaced.
bool CheckColumnCountAgainstWidth(DetectionResult& result, int32_t minCodewordWidth, int32_t maxCodewordWidth);

}  // namespace pdf417
}  // namespace zxing
