/*
 * Gives the codewords of a symbol their row numbers, working on a grid whose first and last
 * columns are the row indicators and whose inner columns hold data. GetAdjustedColumns first works
 * out how the slots of the indicators line up with those of the data columns, which the later
 * steps depend on. It then repeats a pass that spreads rows from the indicators, from neighbouring
 * codewords and finally along each column, until a pass brings no gain. Codewords are changed in
 * place, so each step sees the rows set before it. FillIndicatorRowNumbers is a separate entry
 * that completes the indicators themselves.
 */
#include "pdf417/DetectionResult.h"

#include <algorithm>
#include <bitset>

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

namespace {

// The plain remainder is negative for negative input; here -1 gives 2. That matters where 1 is
// subtracted from an indicator's value first.
int32_t Mod3(int32_t a) { return ((a % 3) + 3) % 3; }

// How many symbol rows lie between an earlier codeword (bucket `earlier`) and a later one
// (bucket `later`) of one column: 0 same row, 1, 2, or -1 when the buckets say nothing.
int32_t RowsApart(int32_t later, int32_t earlier, bool reversed) {
    // Buckets run 0, 3, 6 and start over with each third row. From row 2 (bucket 6) to row 3
    // (bucket 0) the difference is -6, which means one row on; with reversed rows the same
    // difference means two.
    const int32_t d = later - earlier;
    if (d == 0) return 0;
    if (reversed) {
        if (d == -3 || d == 6) return 1;
        if (d == -6 || d == 3) return 2;
    } else {
        if (d == 3 || d == -6) return 1;
        if (d == 6 || d == -3) return 2;
    }
    return -1;
}

int32_t SlotCount(const VLRef<DetectionResultColumn>& column) {
    return column ? static_cast<int32_t>(column->GetCodewords().size()) : 0;
}

}  // namespace

DetectionResult::DetectionResult(const VLRef<BarcodeMetadata>& metadata, const VLRef<BoundingBox>& boundingBox,
                                 bool isMicro)
    : m_metadata(metadata),
      m_boundingBox(boundingBox),
      m_barcodeColumnCount(metadata ? std::max(0, metadata->GetColumnCount()) : 0),
      m_isMicro(isMicro) {
    // Two more slots than data columns, for the indicators. Other methods index column 0 and
    // column count + 1 without a test, so this size must hold whenever the count changes.
    m_columns.resize(static_cast<size_t>(m_barcodeColumnCount) + 2);
}

DetectionResult::~DetectionResult() {}

// Keeps the metadata and the number of slots in step with the count. Existing columns keep their
// index, so one stored at the old count + 1 does not move to the new last place.
void DetectionResult::SetBarcodeColumnCount(int32_t count) {
    m_barcodeColumnCount = std::max(0, count);
    if (m_metadata) m_metadata->SetColumnCount(m_barcodeColumnCount);
    m_columns.resize(static_cast<size_t>(m_barcodeColumnCount) + 2);
}

VLRef<DetectionResultColumn> DetectionResult::GetDetectionResultColumn(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size()) return VLRef<DetectionResultColumn>();
    return m_columns[static_cast<size_t>(index)];
}

void DetectionResult::SetDetectionResultColumn(int32_t index, const VLRef<DetectionResultColumn>& column) {
    if (index >= 0 && static_cast<size_t>(index) < m_columns.size()) m_columns[static_cast<size_t>(index)] = column;
}

// These references are kept apart from the grid: the row adjustment here reads the grid's first
// and last columns, not these two.
void DetectionResult::SetRowIndicatorColumns(const VLRef<DetectionResultRowIndicatorColumn>& left,
                                             const VLRef<DetectionResultRowIndicatorColumn>& right) {
    m_leftIndicator = left;
    m_rightIndicator = right;
}

// Returns null for an unknown column, a slot outside it or an empty slot, so the searches below
// may probe past the borders. The slot is 64-bit to take an index plus an offset, and the column
// keeps ownership of the codeword.
Codeword* DetectionResult::At(int32_t column, int64_t slot) const {
    if (column < 0 || static_cast<size_t>(column) >= m_columns.size()) return nullptr;
    const VLRef<DetectionResultColumn>& c = m_columns[static_cast<size_t>(column)];
    if (!c || slot < 0 || slot >= static_cast<int64_t>(c->GetCodewords().size())) return nullptr;
    return c->GetCodewords()[static_cast<size_t>(slot)].Get();
}

// Prepares the indicators and the slot offsets, then runs adjustment passes while they make
// progress. The offsets are set up before the first pass because every lookup into an indicator
// goes through them.
DetectionResultColumns DetectionResult::GetAdjustedColumns() {
    const int32_t last = m_barcodeColumnCount + 1;
    if (!m_isMicro && m_metadata) {
        if (m_columns[0]) m_columns[0]->AdjustCompleteIndicatorColumnRowNumbers(*m_metadata);
        if (m_columns[static_cast<size_t>(last)])
            m_columns[static_cast<size_t>(last)]->AdjustCompleteIndicatorColumnRowNumbers(*m_metadata);
    }
    auto firstRowOf = [](const VLRef<DetectionResultColumn>& c) {
        return c && c->GetBoundingBox() ? c->GetBoundingBox()->GetFirstRow() : -1;
    };
    m_leftIndicatorFirstRow = firstRowOf(m_columns[0]);
    m_rightIndicatorFirstRow = firstRowOf(m_columns[static_cast<size_t>(last)]);
    // Without data columns, index 1 is the right indicator and must not serve as the row
    // reference; the row count is then 0.
    const VLRef<DetectionResultColumn>& first = m_columns.size() > 2 ? m_columns[1] : VLRef<DetectionResultColumn>();
    m_dataTopRow = first && first->GetBoundingBox() ? first->GetBoundingBox()->GetMinY() : 0;
    // Data slot i and indicator slot i + offset show the same image row. With data starting at row
    // 100 and the indicator at row 90 the offset is 10. An unknown first row gives 0.
    m_leftIndicatorOffset = m_leftIndicatorFirstRow < 0 ? 0 : m_dataTopRow - m_leftIndicatorFirstRow;
    m_rightIndicatorOffset = m_rightIndicatorFirstRow < 0 ? 0 : m_dataTopRow - m_rightIndicatorFirstRow;
    m_codewordRowCount = SlotCount(first);

    // The loop goes on only while the number of unplaced codewords falls, which makes it finite. A
    // first pass that leaves 928 or more ends it at once.
    int32_t previous = 928;
    for (;;) {
        const int32_t unadjusted = AdjustRowNumbers();
        if (unadjusted <= 0 || unadjusted >= previous) break;
        previous = unadjusted;
    }
    return m_columns;
}

// Rows on which both indicators agree are settled first, as the stronger evidence. A codeword that
// neither side can place may be counted by both, so the sum measures progress and is not an exact
// number of codewords.
int32_t DetectionResult::AdjustRowNumbersByRow() {
    AdjustRowNumbersFromBothRI();
    return AdjustRowNumbersFromLRI() + AdjustRowNumbersFromRRI();
}

int32_t DetectionResult::AdjustRowNumbers() {
    int32_t unadjusted = AdjustRowNumbersByRow();
    // With nothing left over, the neighbour search and the spreading along columns are skipped.
    if (unadjusted == 0) return 0;
    for (int32_t c = 1; c <= m_barcodeColumnCount; ++c) {
        for (int32_t j = 0; j < m_codewordRowCount; ++j) {
            Codeword* cw = At(c, j);
            if (!cw || cw->GetSymbol() < 0 || cw->HasValidRowNumber()) continue;
            // Data columns share one slot numbering, but the indicators have their own. The offset
            // is therefore needed only where the left or right neighbour is an indicator.
            const int32_t p = j + (c == 1 ? m_leftIndicatorOffset : 0);
            const int32_t n = j + (c == m_barcodeColumnCount ? m_rightIndicatorOffset : 0);
            if (AdjustRowNumberFromNeighbours(c, j, p, n)) --unadjusted;
        }
    }
    // Comes last so that rows just taken from indicators and neighbours can act as anchors. Its
    // gains are not in the returned count; they show in the next pass.
    for (int32_t c = 1; c <= m_barcodeColumnCount; ++c)
        if (m_columns[static_cast<size_t>(c)]) PropagateRowNumbers(m_columns[static_cast<size_t>(c)]->GetCodewords());
    return unadjusted;
}

void DetectionResult::AdjustRowNumbersFromBothRI() {
    const int32_t last = m_barcodeColumnCount + 1;
    if (!m_columns[0] || !m_columns[static_cast<size_t>(last)]) return;
    const int32_t n = std::min({SlotCount(m_columns[0]) - m_leftIndicatorOffset,
                                SlotCount(m_columns[static_cast<size_t>(last)]) - m_rightIndicatorOffset,
                                m_codewordRowCount});
    for (int32_t i = 0; i < n; ++i) {
        const Codeword* left = At(0, static_cast<int64_t>(i) + m_leftIndicatorOffset);
        const Codeword* right = At(last, static_cast<int64_t>(i) + m_rightIndicatorOffset);
        // Only a known row that both indicators name is trusted enough to overwrite row numbers
        // already set.
        if (!left || !right || left->GetRowNumber() < 0 || left->GetRowNumber() != right->GetRowNumber()) continue;
        const int32_t row = left->GetRowNumber();
        for (int32_t c = 1; c <= m_barcodeColumnCount; ++c) {
            Codeword* cw = At(c, i);
            if (!cw) continue;
            cw->SetRowNumber(row);
            // This column takes over the bucket of the left indicator, so its own bucket has no
            // say in the check that follows.
            if (c == m_centerRapColumn) cw->SetBucket(left->GetBucket());
            // Micro symbols derive the expected bucket from the indicator's value: a value of 5
            // gives 3 * Mod3(4) = 3. Otherwise an undecoded codeword is kept as it is, since
            // marking it again would overwrite its stored pattern with -1.
            const bool keep = m_isMicro ? cw->GetRowNumber() != -1 && cw->GetBucket() == 3 * Mod3(left->GetValue() - 1)
                                        : cw->GetSymbol() < 0 || cw->HasValidRowNumber();
            // A bucket that contradicts the agreed row points to a misread codeword. Its symbol is
            // dropped and the pattern stays in the value.
            if (!keep) cw->MarkUndecoded();
        }
    }
}

int32_t DetectionResult::AdjustRowNumbersFromLRI() {
    if (!m_columns[0]) return 0;
    return AdjustRowNumbersFromIndicator(0, m_leftIndicatorOffset, 1, 1, m_barcodeColumnCount);
}

int32_t DetectionResult::AdjustRowNumbersFromRRI() {
    const int32_t last = m_barcodeColumnCount + 1;
    if (!m_columns[static_cast<size_t>(last)]) return 0;
    // This walk begins on the indicator itself, so it covers one column more than the left one:
    // with 4 data columns it visits 5, 4, 3, 2 and 1.
    return AdjustRowNumbersFromIndicator(last, m_rightIndicatorOffset, last, -1, last);
}

// Carries each indicator row across the columns and returns how many decoded codewords still lack
// a valid row. A row is abandoned at two misfits with no newly placed codeword between them,
// because the line has then probably drifted into another symbol row.
int32_t DetectionResult::AdjustRowNumbersFromIndicator(int32_t indicatorColumn, int32_t offset, int32_t from,
                                                       int32_t step, int32_t count) {
    int32_t unadjusted = 0;
    const int32_t rows =
        std::min(m_codewordRowCount, SlotCount(m_columns[static_cast<size_t>(indicatorColumn)]) - offset);
    for (int32_t i = 0; i < rows; ++i) {
        const Codeword* indicator = At(indicatorColumn, static_cast<int64_t>(i) + offset);
        if (!indicator || indicator->GetRowNumber() < 0) continue;
        int32_t misfits = 0;
        for (int32_t k = 0, j = from; k < count && misfits <= 1; ++k, j += step) {
            // A missing or too short column ends the whole pass, not just this row, with the count
            // reached so far.
            if (!m_columns[static_cast<size_t>(j)] || i >= SlotCount(m_columns[static_cast<size_t>(j)])) return unadjusted;
            Codeword* cw = At(j, i);
            if (!cw) continue;
            const int32_t result = AdjustRowNumberIfValid(indicator->GetRowNumber(), misfits, *cw, indicator->GetBucket());
            // Undecoded codewords take the row but neither count as misfits nor as unplaced.
            if (cw->GetSymbol() <= 0) continue;
            misfits = result;
            if (!cw->HasValidRowNumber()) ++unadjusted;
        }
    }
    return unadjusted;
}

// Sets the row if the bucket allows it and returns the new misfit count: 0 after a fit, one more
// after a misfit, unchanged if there was nothing to do. Row 7 needs bucket 3 * (7 % 3) = 3. An
// undecoded codeword has no such test and takes the first row offered.
int32_t DetectionResult::AdjustRowNumberIfValid(int32_t row, int32_t misfits, Codeword& cw,
                                                int32_t indicatorBucket) const {
    if ((cw.GetSymbol() < 0 && cw.GetRowNumber() >= 0) || cw.HasValidRowNumber()) return misfits;
    const bool fits = m_isMicro ? indicatorBucket == cw.GetBucket()
                                : cw.GetSymbol() < 0 || (row != -1 && 3 * Mod3(row) == cw.GetBucket());
    if (!fits) return misfits + 1;
    cw.SetRowNumber(row);
    return 0;
}

bool DetectionResult::AdjustRowNumberFromNeighbours(int32_t column, int32_t slot, int32_t previousSlot,
                                                    int32_t nextSlot) {
    Codeword* cw = At(column, slot);
    if (!cw) return false;
    const int64_t j = slot, p = previousSlot, n = nextSlot;
    // Nearest places come first, since the first match wins: directly above and below, then
    // beside, then diagonal, then two slots away. previousSlot and nextSlot already carry the
    // indicator offsets.
    const std::pair<int32_t, int64_t> neighbours[] = {
        {column, j - 1},     {column, j + 1},     {column - 1, p},     {column + 1, n},
        {column - 1, p - 1}, {column + 1, n - 1}, {column - 1, p + 1}, {column + 1, n + 1},
        {column, j - 2},     {column, j + 2},     {column - 1, p - 2}, {column + 1, n - 2},
        {column - 1, p + 2}, {column + 1, n + 2},
    };
    for (const auto& where : neighbours) {
        // Buckets repeat only every third row, so a codeword this close with the same bucket is
        // taken to lie in the same symbol row.
        const Codeword* other = At(where.first, where.second);
        if (!other || other->GetSymbol() < 0 || other->GetRowNumber() == -1 || other->GetBucket() != cw->GetBucket())
            continue;
        cw->SetRowNumber(other->GetRowNumber());
        return true;
    }
    return false;
}

// Spreads rows along one column from its first valid codeword, using bucket differences and the
// expected row height in slots. Without a positive height or a valid codeword the column stays as
// it is.
void DetectionResult::PropagateRowNumbers(CodewordSlots& slots) const {
    const int32_t h = m_rowHeight;
    if (h <= 0) return;
    const int32_t count = static_cast<int32_t>(slots.size());
    int32_t first = -1;
    for (int32_t s = 0; s < count && first < 0; ++s)
        if (IsDecoded(slots[static_cast<size_t>(s)]) && slots[static_cast<size_t>(s)]->HasValidRowNumber()) first = s;
    if (first < 0) return;
    const int32_t step = m_rowsReversed ? -1 : 1;

    // Upwards: rows fall by one or two (rise when reversed) as the buckets say.
    int32_t anchor = first;
    // Nothing above the first valid codeword is valid, so each decoded slot there may be
    // overwritten. From an anchor with row 5 and bucket 6, a codeword with bucket 3 fewer than h
    // slots above gets row 4.
    for (int32_t s = first - 1; s >= 0; --s) {
        Codeword* cw = slots[static_cast<size_t>(s)].Get();
        if (!cw || cw->GetSymbol() < 0) continue;
        const Codeword& a = *slots[static_cast<size_t>(anchor)];
        const int32_t t = anchor - s;
        const int32_t apart = RowsApart(a.GetBucket(), cw->GetBucket(), m_rowsReversed);
        int32_t row = -1;
        if (apart == 0 && t < h)
            row = a.GetRowNumber();
        else if (apart == 1 && t < h)
            row = a.GetRowNumber() - step;
        else if (apart == 2 && h < t && t < 2 * h)
            row = a.GetRowNumber() - 2 * step;
        // No symbol row lies above row 0.
        if (row < 0) continue;
        cw->SetRowNumber(row);
        // The anchor moves only when the row changes, so distances are counted from the slot where
        // that row was first met and its height stays limited.
        if (apart != 0) anchor = s;
    }

    // Downwards from the first anchor.
    int32_t last = first;
    for (int32_t s = first + 1; s < count; ++s) {
        Codeword* cw = slots[static_cast<size_t>(s)].Get();
        if (!cw || cw->GetSymbol() < 0) continue;
        // Downwards, a codeword that is already valid is kept and becomes the new anchor, which
        // stops earlier guesses from running on past it.
        if (cw->HasValidRowNumber()) {
            last = s;
            continue;
        }
        const Codeword& l = *slots[static_cast<size_t>(last)];
        const int32_t t = s - last;
        const int32_t apart = RowsApart(cw->GetBucket(), l.GetBucket(), m_rowsReversed);
        int32_t row = -1;
        if (apart == 0 && t < h)
            row = l.GetRowNumber();
        else if (apart == 1 && t < h)
            row = l.GetRowNumber() + step;
        else if (apart == 2 && h < t && t < 2 * h)
            row = l.GetRowNumber() + 2 * step;
        // Covers both a slot that no rule matched and a reversed count that would drop below row
        // 0.
        if (row < 0) continue;
        cw->SetRowNumber(row);
        if (apart != 0) last = s;
    }
}

namespace {

// Where one indicator column stands at one image row while its row numbers are filled.
struct IndicatorStep {
    Codeword* cw = nullptr;  // the slot's codeword when it lacks a row number
    int32_t slot = -1;
    int32_t prev = -1, next = -1;  // nearest slots with a row number
    // How many further slots beyond prev and next repeat the same row number.
    int32_t runAbove = 0, runBelow = 0;
};

// Compares the 17 modules of two patterns; 101 and 110 in binary differ in 2 bits. The mask drops
// anything above the pattern.
int32_t DifferingBits(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::bitset<17>(static_cast<uint32_t>(a ^ b) & 0x1FFFFu).count());
}

// A decoded codeword has its pattern in the symbol, an undecoded one in the value.
int32_t PatternOf(const Codeword& cw) { return cw.GetSymbol() > 0 ? cw.GetSymbol() : cw.GetValue(); }

// Finds the nearest numbered slots on both sides of an image row. A slot that is empty or already
// has a row leaves cw null, which is how the caller knows not to touch it.
IndicatorStep LookAround(const VLRef<DetectionResultColumn>& column, int32_t imageRow) {
    IndicatorStep step;
    if (!column) return step;
    const CodewordSlots& slots = column->GetCodewords();
    const int32_t count = static_cast<int32_t>(slots.size());
    const int32_t slot = column->ImageRowToCodewordIndex(imageRow);
    if (slot < 0 || slot >= count || !slots[static_cast<size_t>(slot)] ||
        slots[static_cast<size_t>(slot)]->GetRowNumber() >= 0)
        return step;
    step.cw = slots[static_cast<size_t>(slot)].Get();
    step.slot = slot;
    auto rowAt = [&](int32_t i) { return slots[static_cast<size_t>(i)] ? slots[static_cast<size_t>(i)]->GetRowNumber() : -1; };
    for (int32_t i = slot - 1; i >= 0 && step.prev < 0; --i)
        if (rowAt(i) >= 0) step.prev = i;
    for (int32_t i = slot + 1; i < count && step.next < 0; ++i)
        if (rowAt(i) >= 0) step.next = i;
    if (step.prev >= 0)
        for (int32_t i = step.prev - 1; i >= 1 && rowAt(i) == rowAt(step.prev); --i) ++step.runAbove;
    if (step.next >= 0)
        for (int32_t i = step.next + 1; i < count && rowAt(i) == rowAt(step.next); ++i) ++step.runBelow;
    return step;
}

}  // namespace

// Walks both indicators row by row and fills missing row numbers from three sources in order: near
// slots of the same column, the other indicator, and a count of row heights. Rows set early in the
// walk serve as evidence for later ones.
void DetectionResult::FillIndicatorRowNumbers(const VLRef<DetectionResultColumn>& left,
                                              const VLRef<DetectionResultColumn>& right, int32_t rowCount) {
    const VLRef<DetectionResultColumn> columns[2] = {left, right};
    int32_t top = 0, bottom = 0;
    bool any = false;
    for (const VLRef<DetectionResultColumn>& c : columns) {
        if (!c || !c->GetBoundingBox()) continue;
        const BoundingBox& box = *c->GetBoundingBox();
        const int32_t first = box.GetFirstRow() >= 0 ? box.GetFirstRow() : box.GetMinY();
        const int32_t last = box.GetLastRow() >= 0 ? box.GetLastRow() : box.GetMaxY();
        // The range is the union of both columns, since either may start earlier or end later than
        // the other.
        top = any ? std::min(top, first) : first;
        bottom = any ? std::max(bottom, last) : last;
        any = true;
    }
    const int32_t span = bottom - top;
    if (!any || span <= 0 || rowCount <= 0) return;
    // Whole image rows per symbol row, rounded down: a span of 95 with 10 rows gives 9.
    const int32_t rowsPer = span / rowCount;

    for (int32_t s = 0; s < span; ++s) {
        IndicatorStep steps[2];
        for (int k = 0; k < 2; ++k) {
            steps[k] = LookAround(columns[k], top + s);
            IndicatorStep& st = steps[k];
            if (!st.cw) continue;
            const CodewordSlots& slots = columns[k]->GetCodewords();
            const Codeword* prev = st.prev >= 0 ? slots[static_cast<size_t>(st.prev)].Get() : nullptr;
            const Codeword* next = st.next >= 0 ? slots[static_cast<size_t>(st.next)].Get() : nullptr;
            // Without a usable pattern both distances stay -1, and the tie goes to the row above.
            int32_t dA = -1, dB = -1;
            if (st.cw->GetValue() > 0) {
                if (prev) dA = DifferingBits(st.cw->GetValue(), PatternOf(*prev));
                if (next) dB = DifferingBits(st.cw->GetValue(), PatternOf(*next));
            }
            // The distance from the far end of the neighbouring run, which shows how tall that row
            // would become. With slots 16 to 20 numbered alike and this slot at 22, it is 22 - 20
            // + 4 = 6.
            const int32_t above = prev ? st.slot - st.prev + st.runAbove : 0;
            const int32_t below = next ? st.next - st.slot + st.runBelow : 0;
            // When the slot could belong to either row, the more similar pattern decides;
            // otherwise the one row that still has space takes it.
            if (prev && next && above < rowsPer && below < rowsPer)
                st.cw->SetRowNumber(dA <= dB ? prev->GetRowNumber() : next->GetRowNumber());
            else if (prev && above <= rowsPer)
                st.cw->SetRowNumber(prev->GetRowNumber());
            else if (next && below < rowsPer)
                st.cw->SetRowNumber(next->GetRowNumber());
        }

        // One indicator knows the row of this image row: the other takes it.
        auto rowAtStep = [&](int k) -> int32_t {
            // Read again after the step above, so a number just given to one indicator can pass to
            // the other in the same image row.
            const VLRef<Codeword> cw = columns[k] ? columns[k]->GetCodeword(top + s) : VLRef<Codeword>();
            return cw ? cw->GetRowNumber() : -1;
        };
        const int32_t row0 = rowAtStep(0), row1 = rowAtStep(1);
        if (row0 >= 0 && steps[1].cw && steps[1].cw->GetRowNumber() < 0) {
            steps[1].cw->SetRowNumber(row0);
            continue;
        }
        if (row1 >= 0 && steps[0].cw && steps[0].cw->GetRowNumber() < 0) {
            steps[0].cw->SetRowNumber(row1);
            continue;
        }
        if (row0 >= 0 || row1 >= 0) continue;

        // Neither knows: count row heights from the nearest known rows. Without a whole image
        // row per symbol row there is nothing to count with.
        if (rowsPer <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            IndicatorStep& st = steps[k];
            if (!st.cw) continue;
            const CodewordSlots& slots = columns[k]->GetCodewords();
            // Without a numbered neighbour the end of the column is used, and the count starts
            // from row 0 or from rowCount.
            const int32_t prev = st.prev >= 0 ? st.prev : 0;
            const int32_t next = st.next >= 0 ? st.next : static_cast<int32_t>(slots.size()) - 1;
            const int32_t prevRow = slots[static_cast<size_t>(prev)] ? slots[static_cast<size_t>(prev)]->GetRowNumber() : -1;
            const int32_t nextRow = slots[static_cast<size_t>(next)] ? slots[static_cast<size_t>(next)]->GetRowNumber() : -1;
            // Distances are turned into rounded row counts, and the shorter side decides. In an
            // unnumbered column of 80 slots with 10 rows of 8, slot 74 gives up = 9 and down = 1,
            // so the row is 10 - 1 = 9.
            const int32_t up = static_cast<int32_t>(static_cast<double>(st.slot + 1 - prev) / rowsPer + 0.5);
            const int32_t down = static_cast<int32_t>(static_cast<double>(next - st.slot + 1) / rowsPer + 0.5);
            if (up <= down)
                st.cw->SetRowNumber((prevRow < 0 ? 0 : prevRow) + up);
            else
                st.cw->SetRowNumber((nextRow < 0 ? rowCount : nextRow) - down);
        }
    }
}

}  // namespace pdf417
}  // namespace zxing
