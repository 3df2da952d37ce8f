/*
 * Turns the codewords of one indicator column into votes for the symbol's dimensions and
 * error-correction level and, once metadata is given, checks the codewords against it. A
 * codeword's row number modulo 3, shifted for the right-hand column, decides which fact it
 * carries, so row numbers have to be set before votes or comparisons. The two adjustments walk the
 * slots downwards between the column's corners and change the column in place; the row heights
 * build on the looser one.
 */
#include "pdf417/DetectionResultRowIndicatorColumn.h"

#include <algorithm>

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

namespace {

// The plain remainder takes the sign of a; this result stays in 0 .. m - 1 for negative values
// too, so -1 modulo 3 gives 2.
int32_t Mod(int32_t a, int32_t m) { return ((a % m) + m) % m; }

}  // namespace

DetectionResultRowIndicatorColumn::DetectionResultRowIndicatorColumn(const VLRef<BoundingBox>& boundingBox,
                                                                     bool isLeft, int32_t firstRow, int32_t lastRow)
    : DetectionResultColumn(boundingBox, firstRow, lastRow), m_isLeft(isLeft) {}

DetectionResultRowIndicatorColumn::~DetectionResultRowIndicatorColumn() {}

// Row 1 gives fact 1 in the left column but (1 + 2) mod 3 = 0 in the right one.
int32_t DetectionResultRowIndicatorColumn::FactOf(const Codeword& codeword) const {
    return Mod(codeword.GetRowNumber() + (m_isLeft ? 0 : 2), 3);
}

void DetectionResultRowIndicatorColumn::SetRowNumbers() {
    for (const VLRef<Codeword>& cw : m_codewords)
        if (cw && cw->GetSymbol() > 0) cw->SetRowNumberAsRowIndicatorColumn();
}

std::vector<std::map<int32_t, BarcodeVote>> DetectionResultRowIndicatorColumn::GetBarcodeMetadataCandidates() {
    BarcodeValue columnCount, upperRows, lowerRows, ecLevel;
    for (const VLRef<Codeword>& cw : m_codewords) {
        if (!IsDecoded(cw)) continue;
        cw->SetRowNumberAsRowIndicatorColumn();
        // With a value of 47, w is 17: fact 0 votes 52 for the upper row part, fact 1 votes level
        // 5 and lower part 2, and fact 2 votes 18 columns.
        const int32_t w = Mod(cw->GetValue(), 30);
        const int32_t symbol = cw->GetSymbol();
        switch (FactOf(*cw)) {
        case 0:
            upperRows.SetValue(w * 3 + 1, symbol, cw->GetStartX(), cw->GetImageRow());
            break;
        case 1:
            ecLevel.SetValue(w / 3, symbol, cw->GetStartX(), cw->GetImageRow());
            lowerRows.SetValue(w % 3, symbol, cw->GetStartX(), cw->GetImageRow());
            break;
        default:
            columnCount.SetValue(w + 1, symbol, cw->GetStartX(), cw->GetImageRow());
            break;
        }
    }
    std::vector<std::map<int32_t, BarcodeVote>> candidates = {
        columnCount.GetStrongValues(), upperRows.GetStrongValues(), lowerRows.GetStrongValues(),
        ecLevel.GetStrongValues()};
    for (const auto& c : candidates)
        if (c.empty()) return {};
    return candidates;
}

// Row numbers must already be set, as FactOf picks the comparison from them.
void DetectionResultRowIndicatorColumn::RemoveIncorrectCodewords(CodewordSlots& codewords,
                                                                 const BarcodeMetadata& metadata) const {
    for (VLRef<Codeword>& cw : codewords) {
        if (!cw) continue;
        bool wrong = cw->GetSymbol() < 0 || cw->GetRowNumber() > metadata.GetRowCount();
        if (!wrong) {
            const int32_t w = Mod(cw->GetValue(), 30);
            switch (FactOf(*cw)) {
            case 0:
                wrong = w * 3 + 1 != metadata.GetRowCountUpperPart();
                break;
            case 1:
                wrong = w / 3 != metadata.GetErrorCorrectionLevel() || w % 3 != metadata.GetRowCountLowerPart();
                break;
            default:
                wrong = w + 1 != metadata.GetColumnCount();
                break;
            }
        }
        // The slot gets a new codeword, so the old object stays unchanged for any other holder.
        if (wrong) cw = new Codeword();
    }
}

void DetectionResultRowIndicatorColumn::SlotRange(int32_t& first, int32_t& last) const {
    const int32_t count = static_cast<int32_t>(m_codewords.size());
    first = 0;
    last = count;
    // Corners are read only from a valid box; otherwise the range is the whole column.
    if (!m_boundingBox || !m_boundingBox->IsValid()) return;
    const BoundingBox::PointRef& top = m_isLeft ? m_boundingBox->GetTopLeft() : m_boundingBox->GetTopRight();
    const BoundingBox::PointRef& bottom = m_isLeft ? m_boundingBox->GetBottomLeft() : m_boundingBox->GetBottomRight();
    // A corner above the column's range starts at its first slot.
    first = std::clamp(ImageRowToCodewordIndex(static_cast<int32_t>(top->GetY())), 0, count);
    const int32_t lastSlot = ImageRowToCodewordIndex(static_cast<int32_t>(bottom->GetY()));
    // A bottom corner outside the slots, above or below, extends the range to the column's end.
    last = lastSlot >= 0 && lastSlot < count ? lastSlot : count;
}

int32_t DetectionResultRowIndicatorColumn::AdjustCompleteIndicatorColumnRowNumbers(const BarcodeMetadata& metadata) {
    SetRowNumbers();
    RemoveIncorrectCodewords(m_codewords, metadata);
    int32_t firstSlot, lastSlot;
    SlotRange(firstSlot, lastSlot);

    // Starting at -1 makes a first codeword in row 0 an ordinary step of one.
    int32_t barcodeRow = -1, maxRowHeight = 1, currentRowHeight = 0;
    for (int32_t s = firstSlot; s < lastSlot; ++s) {
        VLRef<Codeword>& cw = m_codewords[static_cast<size_t>(s)];
        if (!IsDecoded(cw)) continue;
        const int32_t row = cw->GetRowNumber();
        const int32_t d = row - barcodeRow;
        if (d == 0) {
            ++currentRowHeight;
        } else if (d == 1) {
            maxRowHeight = std::max(maxRowHeight, currentRowHeight);
            currentRowHeight = 1;
            barcodeRow = row;
        } else if (d < 0 || d > s || row >= metadata.GetRowCount()) {
            cw = new Codeword();
        } else {
            // A jump of d rows is accepted only after enough slots without a decoded codeword:
            // with maxRowHeight 5 and d = 3, the 9 slots before this one are checked. A jump
            // needing s slots or more is refused, which also keeps s - i inside the list.
            const int32_t checkedRows = maxRowHeight > 2 ? d * (maxRowHeight - 2) : d;
            bool closeNeighbour = checkedRows >= s;
            for (int32_t i = 1; i <= checkedRows && !closeNeighbour; ++i) {
                const VLRef<Codeword>& before = m_codewords[static_cast<size_t>(s - i)];
                closeNeighbour = before && before->GetSymbol() > 0;
            }
            if (closeNeighbour) {
                cw = new Codeword();
            } else {
                barcodeRow = row;
                currentRowHeight = 1;
            }
        }
    }
    if (metadata.GetRowCount() <= 0) return 0;
    // Adding 0.5 rounds to the nearest whole number: 110 slots over 30 rows give 4, 100 give 3.
    return static_cast<int32_t>(static_cast<double>(lastSlot - firstSlot) / metadata.GetRowCount() + 0.5);
}

int32_t DetectionResultRowIndicatorColumn::AdjustIncompleteIndicatorColumnRowNumbers(const BarcodeMetadata& metadata) {
    int32_t firstSlot, lastSlot;
    SlotRange(firstSlot, lastSlot);
    int32_t barcodeRow = -1;
    for (int32_t s = firstSlot; s < lastSlot; ++s) {
        const VLRef<Codeword>& cw = m_codewords[static_cast<size_t>(s)];
        if (!IsDecoded(cw)) continue;
        cw->SetRowNumberAsRowIndicatorColumn();
        const int32_t row = cw->GetRowNumber();
        if (row == barcodeRow) continue;
        // Order is not tested here: with 10 rows, both row 7 and row 2 are accepted after row 4,
        // while row 12 is not. A rejected codeword is changed itself rather than replaced in its
        // slot, so other holders see it too.
        if (row == barcodeRow + 1 || row < metadata.GetRowCount())
            barcodeRow = row;
        else
            cw->MarkUndecoded();
    }
    if (metadata.GetRowCount() <= 0) return 0;
    return static_cast<int32_t>(static_cast<double>(lastSlot - firstSlot) / metadata.GetRowCount() + 0.5);
}

std::vector<int32_t> DetectionResultRowIndicatorColumn::GetRowHeights() {
    if (!m_metadata) return {};
    // Renumbers the codewords as a side effect, and only between the corners; the count below
    // covers every slot, so codewords outside them count under the row number they already had.
    AdjustIncompleteIndicatorColumnRowNumbers(*m_metadata);
    const int32_t rows = std::max(0, m_metadata->GetRowCount());
    std::vector<int32_t> heights(static_cast<size_t>(rows), 0);
    for (const VLRef<Codeword>& cw : m_codewords) {
        if (!cw) continue;
        const int32_t r = cw->GetRowNumber();
        // Slots without a codeword add nothing, so a row spanning 6 image rows with 4 codewords
        // gets height 4.
        if (r >= 0 && r < rows) ++heights[static_cast<size_t>(r)];
    }
    return heights;
}

}  // namespace pdf417
}  // namespace zxing
