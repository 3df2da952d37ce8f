// One detected PDF417 or Micro PDF417 symbol before its codeword grid is read: its metadata,
// bounding box and columns, and the spreading of row numbers from the row indicators to every
// decoded codeword.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "pdf417/BarcodeMetadata.h"
#include "pdf417/BoundingBox.h"
#include "pdf417/DetectionResultColumn.h"
#include "pdf417/DetectionResultRowIndicatorColumn.h"

namespace zxing {
namespace pdf417 {

typedef std::vector<velorin::VLRef<DetectionResultColumn>> DetectionResultColumns;

class DetectionResult : public velorin::VLObjectBase {
public:
    DetectionResult(const velorin::VLRef<BarcodeMetadata>& metadata, const velorin::VLRef<BoundingBox>& boundingBox,
                    bool isMicro);
    ~DetectionResult() override;

    int32_t GetBarcodeColumnCount() const { return m_barcodeColumnCount; }
    // Also the metadata's column count; the column list becomes count + 2 entries.
    void SetBarcodeColumnCount(int32_t count);
    int32_t GetBarcodeRowCount() const { return m_metadata ? m_metadata->GetRowCount() : 0; }
    int32_t GetBarcodeECLevel() const { return m_metadata ? m_metadata->GetErrorCorrectionLevel() : 0; }
    const velorin::VLRef<BarcodeMetadata>& GetMetadata() const { return m_metadata; }
    const velorin::VLRef<BoundingBox>& GetBoundingBox() const { return m_boundingBox; }
    void SetBoundingBox(const velorin::VLRef<BoundingBox>& box) { m_boundingBox = box; }

    // Index 0 the left indicator, 1 .. column count the data columns, the last the right
    // indicator; null outside the list.
    velorin::VLRef<DetectionResultColumn> GetDetectionResultColumn(int32_t index) const;
    // The same without a counted reference, for loops over every row.
    const DetectionResultColumn* ColumnAt(int32_t index) const {
        return index < 0 || static_cast<size_t>(index) >= m_columns.size() ? nullptr
                                                                           : m_columns[static_cast<size_t>(index)].Get();
    }
    void SetDetectionResultColumn(int32_t index, const velorin::VLRef<DetectionResultColumn>& column);
    void SetRowIndicatorColumns(const velorin::VLRef<DetectionResultRowIndicatorColumn>& left,
                                const velorin::VLRef<DetectionResultRowIndicatorColumn>& right);
    std::pair<velorin::VLRef<DetectionResultRowIndicatorColumn>, velorin::VLRef<DetectionResultRowIndicatorColumn>>
    GetRowIndicatorColumns() const {
        return {m_leftIndicator, m_rightIndicator};
    }

    int32_t GetMinCodewordWidth() const { return m_minCodewordWidth; }
    void SetMinCodewordWidth(int32_t width) { m_minCodewordWidth = width; }
    int32_t GetMaxCodewordWidth() const { return m_maxCodewordWidth; }
    void SetMaxCodewordWidth(int32_t width) { m_maxCodewordWidth = width; }
    float GetDetectionScore() const { return m_detectionScore; }
    void SetDetectionScore(float score) { m_detectionScore = score; }
    float GetBarWidthBias() const { return m_barWidthBias; }
    void SetBarWidthBias(float bias) { m_barWidthBias = bias; }
    bool IsMicro() const { return m_isMicro; }
    bool GetReaderFlag() const { return m_readerFlag; }
    void SetReaderFlag(bool flag) { m_readerFlag = flag; }
    bool GetSecondReaderFlag() const { return m_secondReaderFlag; }
    void SetSecondReaderFlag(bool flag) { m_secondReaderFlag = flag; }
    int32_t GetCenterRapColumn() const { return m_centerRapColumn; }
    void SetCenterRapColumn(int32_t column) { m_centerRapColumn = column; }
    int32_t GetRapStarts() const { return m_rapStarts; }
    void SetRapStarts(int32_t starts) { m_rapStarts = starts; }
    // Image rows per symbol row as the decode driver measured them; -1 when not measured.
    int32_t GetRowHeight() const { return m_rowHeight; }
    void SetRowHeight(int32_t height) { m_rowHeight = height; }
    // Row numbers fall downwards.
    bool GetRowsReversed() const { return m_rowsReversed; }
    void SetRowsReversed(bool reversed) { m_rowsReversed = reversed; }
    bool GetHasLeftRowIndicator() const { return m_hasLeftRowIndicator; }
    void SetHasLeftRowIndicator(bool has) { m_hasLeftRowIndicator = has; }
    int32_t GetLeftIndicatorOffset() const { return m_leftIndicatorOffset; }
    int32_t GetRightIndicatorOffset() const { return m_rightIndicatorOffset; }

    // Gives decoded codewords their symbol rows, pass after pass while the count of unplaced
    // codewords falls; returns the column list (the columns are shared).
    DetectionResultColumns GetAdjustedColumns();
    // The passes from the two indicator columns alone; returns the codewords they left unplaced.
    int32_t AdjustRowNumbersByRow();
    // Row numbers for the indicator slots still without one, from their neighbours in the
    // column, from the other indicator at the same image row, or by the row height.
    void FillIndicatorRowNumbers(const velorin::VLRef<DetectionResultColumn>& left,
                                 const velorin::VLRef<DetectionResultColumn>& right, int32_t rowCount);

private:
    int32_t AdjustRowNumbers();
    void AdjustRowNumbersFromBothRI();
    int32_t AdjustRowNumbersFromLRI();
    int32_t AdjustRowNumbersFromRRI();
    // Walks the codewords of each indicator row across `count` columns from `from` by `step`
    // (the data columns; for the right indicator its own column first).
    int32_t AdjustRowNumbersFromIndicator(int32_t indicatorColumn, int32_t offset, int32_t from, int32_t step,
                                          int32_t count);
    int32_t AdjustRowNumberIfValid(int32_t row, int32_t misfits, Codeword& codeword, int32_t indicatorBucket) const;
    bool AdjustRowNumberFromNeighbours(int32_t column, int32_t slot, int32_t previousSlot, int32_t nextSlot);
    void PropagateRowNumbers(CodewordSlots& slots) const;
    // The codeword at a slot of a column, null when either is missing.
    Codeword* At(int32_t column, int64_t slot) const;

    velorin::VLRef<BarcodeMetadata> m_metadata;
    velorin::VLRef<BoundingBox> m_boundingBox;
    int32_t m_barcodeColumnCount;
    DetectionResultColumns m_columns;
    velorin::VLRef<DetectionResultRowIndicatorColumn> m_leftIndicator, m_rightIndicator;
    int32_t m_minCodewordWidth = -1;
    int32_t m_maxCodewordWidth = -1;
    float m_detectionScore = 0.0f;
    float m_barWidthBias = 0.0f;
    bool m_isMicro;
    bool m_readerFlag = false;
    bool m_secondReaderFlag = false;
    int32_t m_centerRapColumn = -1;
    int32_t m_leftIndicatorFirstRow = 0;
    int32_t m_rightIndicatorFirstRow = 0;
    int32_t m_dataTopRow = 0;
    int32_t m_leftIndicatorOffset = 0;
    int32_t m_rightIndicatorOffset = 0;
    int32_t m_codewordRowCount = 0;
    int32_t m_rowHeight = -1;
    bool m_rowsReversed = false;
    int32_t m_rapStarts = 0;
    bool m_hasLeftRowIndicator = true;
};

}  // namespace pdf417
}  // namespace zxing
