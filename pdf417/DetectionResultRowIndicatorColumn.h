// A row-indicator column of a PDF417 symbol: its codewords give row numbers and vote for the
// symbol's column count, row count and error-correction level.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pdf417/BarcodeValue.h"
#include "pdf417/DetectionResultColumn.h"

namespace zxing {
namespace pdf417 {

class DetectionResultRowIndicatorColumn : public DetectionResultColumn {
public:
    DetectionResultRowIndicatorColumn(const velorin::VLRef<BoundingBox>& boundingBox, bool isLeft,
                                      int32_t firstRow = -1, int32_t lastRow = -1);
    ~DetectionResultRowIndicatorColumn() override;

    bool IsLeft() const { return m_isLeft; }
    void SetBarcodeMetadata(const velorin::VLRef<BarcodeMetadata>& metadata) { m_metadata = metadata; }
    const velorin::VLRef<BarcodeMetadata>& GetBarcodeMetadata() const { return m_metadata; }

    // Every decoded codeword's row from its value and cluster.
    void SetRowNumbers();
    // The strong votes for column count, upper row count, lower row count and error-correction
    // level, in that order; empty when any of the four has none.
    std::vector<std::map<int32_t, BarcodeVote>> GetBarcodeMetadataCandidates();
    // Empties the slots of the list that contradict the metadata.
    void RemoveIncorrectCodewords(CodewordSlots& codewords, const BarcodeMetadata& metadata) const;

    // Row numbers checked against the metadata and the row sequence; returns the image rows
    // per symbol row.
    int32_t AdjustCompleteIndicatorColumnRowNumbers(const BarcodeMetadata& metadata) override;
    int32_t AdjustIncompleteIndicatorColumnRowNumbers(const BarcodeMetadata& metadata);
    // Image rows per symbol row, from the metadata set on the column; empty without it.
    std::vector<int32_t> GetRowHeights();

    // Which of the three indicator facts (0 upper row count, 1 level and lower row count,
    // 2 column count) a codeword of this column carries.
    int32_t FactOf(const Codeword& codeword) const;

private:
    // The slot range the column's own corners cover: [first, last).
    void SlotRange(int32_t& first, int32_t& last) const;

    bool m_isLeft;
    velorin::VLRef<BarcodeMetadata> m_metadata;
};

}  // namespace pdf417
}  // namespace zxing
