// One column of a detected PDF417 symbol: a codeword slot per image row of its range.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "pdf417/BarcodeMetadata.h"
#include "pdf417/BoundingBox.h"
#include "pdf417/Codeword.h"

namespace zxing {
namespace pdf417 {

typedef std::vector<velorin::VLRef<Codeword>> CodewordSlots;

class DetectionResultColumn : public velorin::VLObjectBase {
public:
    // Slots cover firstRow .. lastRow when firstRow >= 0, else the box's minY .. maxY.
    DetectionResultColumn(const velorin::VLRef<BoundingBox>& boundingBox, int32_t firstRow = -1, int32_t lastRow = -1);
    ~DetectionResultColumn() override;

    const velorin::VLRef<BoundingBox>& GetBoundingBox() const { return m_boundingBox; }
    // The slot list itself: callers fill and adjust it in place.
    CodewordSlots& GetCodewords() { return m_codewords; }
    const CodewordSlots& GetCodewords() const { return m_codewords; }
    int32_t ImageRowToCodewordIndex(int32_t imageRow) const {
        if (!m_boundingBox) return imageRow;
        const int32_t first = m_boundingBox->GetFirstRow();
        return imageRow - (first >= 0 ? first : m_boundingBox->GetMinY());
    }

    // Null outside the column.
    velorin::VLRef<Codeword> GetCodeword(int32_t imageRow) const;
    // The same without a counted reference, for loops over every row.
    const Codeword* CodewordAt(int32_t imageRow) const {
        const int32_t slot = SlotOf(imageRow);
        return slot < 0 ? nullptr : m_codewords[static_cast<size_t>(slot)].Get();
    }
    // Ignored outside the column.
    void SetCodeword(int32_t imageRow, const velorin::VLRef<Codeword>& codeword);
    // The decoded codeword of the row, else of the nearest row up to 4 away (above first);
    // a new empty codeword when there is none.
    velorin::VLRef<Codeword> GetCodewordNearby(int32_t imageRow) const;

    float GetColumnMeasure() const { return m_columnMeasure; }
    void SetColumnMeasure(float measure) { m_columnMeasure = measure; }

    // Data columns have nothing to adjust.
    virtual int32_t AdjustCompleteIndicatorColumnRowNumbers(const BarcodeMetadata& metadata);

protected:
    // The slot index of an image row, or -1 outside the column; inline, as it runs for every
    // row of every column.
    int32_t SlotOf(int32_t imageRow) const {
        const int32_t slot = ImageRowToCodewordIndex(imageRow);
        return slot >= 0 && static_cast<size_t>(slot) < m_codewords.size() ? slot : -1;
    }

    velorin::VLRef<BoundingBox> m_boundingBox;
    CodewordSlots m_codewords;
    float m_columnMeasure = 0.0f;
};

}  // namespace pdf417
}  // namespace zxing
