/*
 * Maps image rows to the codeword slots of one symbol column. The constructor fixes the number of
 * slots, and reading, writing and the search near a row all work from the image row's index in
 * that list.
 */
#include "pdf417/DetectionResultColumn.h"

#include <algorithm>

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

namespace {

// Hostile boxes and row ranges never allocate more than a sane image's rows.
constexpr int64_t kMaxSlots = 1 << 20;

}  // namespace

DetectionResultColumn::DetectionResultColumn(const VLRef<BoundingBox>& boundingBox, int32_t firstRow, int32_t lastRow)
    : m_boundingBox(boundingBox ? new BoundingBox(*boundingBox, firstRow, lastRow) : nullptr) {
    // Counted in 64 bits so the subtraction cannot overflow. Rows 10 to 14 give 5 slots; a last
    // row before the first gives zero or less, which the clamp turns into an empty column.
    int64_t slots = 0;
    if (firstRow >= 0)
        slots = static_cast<int64_t>(lastRow) - firstRow + 1;
    else if (m_boundingBox)
        slots = static_cast<int64_t>(m_boundingBox->GetMaxY()) - m_boundingBox->GetMinY() + 1;
    m_codewords.resize(static_cast<size_t>(std::clamp<int64_t>(slots, 0, kMaxSlots)));
}

DetectionResultColumn::~DetectionResultColumn() {}

VLRef<Codeword> DetectionResultColumn::GetCodeword(int32_t imageRow) const {
    const int32_t slot = SlotOf(imageRow);
    return slot < 0 ? VLRef<Codeword>() : m_codewords[static_cast<size_t>(slot)];
}

void DetectionResultColumn::SetCodeword(int32_t imageRow, const VLRef<Codeword>& codeword) {
    const int32_t slot = SlotOf(imageRow);
    if (slot >= 0) m_codewords[static_cast<size_t>(slot)] = codeword;
}

VLRef<Codeword> DetectionResultColumn::GetCodewordNearby(int32_t imageRow) const {
    // The index is not range-checked here, so a row just outside the column can still reach a
    // codeword inside it: slot -2 finds slot 0 at distance 2.
    const int64_t slot = ImageRowToCodewordIndex(imageRow);
    const int64_t count = static_cast<int64_t>(m_codewords.size());
    auto decoded = [&](int64_t i) {
        return i >= 0 && i < count && m_codewords[static_cast<size_t>(i)] &&
               m_codewords[static_cast<size_t>(i)]->GetSymbol() > 0;
    };
    if (decoded(slot)) return m_codewords[static_cast<size_t>(slot)];
    for (int64_t d = 1; d <= 4; ++d) {
        if (decoded(slot - d)) return m_codewords[static_cast<size_t>(slot - d)];
        if (decoded(slot + d)) return m_codewords[static_cast<size_t>(slot + d)];
    }
    // This codeword is not stored in the slot list, so changes to it do not reach the column.
    return VLRef<Codeword>(new Codeword());
}

int32_t DetectionResultColumn::AdjustCompleteIndicatorColumnRowNumbers(const BarcodeMetadata&) { return 0; }

}  // namespace pdf417
}  // namespace zxing
