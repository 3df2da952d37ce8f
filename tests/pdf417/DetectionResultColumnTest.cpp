// PDF417 detection-result columns: slots per image row, and the row-indicator columns' row
// numbers, metadata votes and checks.
#include <gtest/gtest.h>

#include "pdf417/DetectionResultRowIndicatorColumn.h"
#include "Pdf417TestSupport.h"

using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

using namespace pdf417test;

// A symbol of 9 rows, 4 data columns, level 2 unless given.
VLRef<Codeword> IndicatorAt(int row, bool left, int imageRow, int rows = 9, int columns = 4, int level = 2) {
    return Indicator(row, left, columns, rows, level, imageRow);
}

// An indicator column whose image rows 0 .. 3 * rows - 1 read 3 per symbol row.
VLRef<DetectionResultRowIndicatorColumn> FullColumn(bool left, int rows = 9) {
    VLRef<DetectionResultRowIndicatorColumn> column(
        new DetectionResultRowIndicatorColumn(Box(0, 3 * rows - 1), left));
    for (int y = 0; y < 3 * rows; ++y) column->SetCodeword(y, IndicatorAt(y / 3, left, y, rows));
    return column;
}

std::vector<int> Keys(const std::map<int32_t, BarcodeVote>& votes) {
    std::vector<int> keys;
    for (const auto& v : votes) keys.push_back(v.first);
    return keys;
}

TEST(PDF417DetectionResultColumn, SlotsPerImageRow) {
    struct Case {
        int firstRow, lastRow;
        size_t slots;
        int slotOfRow12;
    } cases[] = {{-1, -1, 10, 2}, {5, 24, 20, 7}, {12, 12, 1, 0}, {30, 20, 0, -18}};
    for (const Case& c : cases) {
        DetectionResultColumn column(Box(10, 19), c.firstRow, c.lastRow);
        EXPECT_EQ(column.GetCodewords().size(), c.slots) << c.firstRow;
        EXPECT_EQ(column.ImageRowToCodewordIndex(12), c.slotOfRow12) << c.firstRow;
    }
    // Rows outside the column are neither read nor written.
    DetectionResultColumn column(Box(10, 19));
    column.SetCodeword(9, Decoded(5, 0));
    column.SetCodeword(20, Decoded(5, 0));
    EXPECT_FALSE(column.GetCodeword(9));
    EXPECT_FALSE(column.GetCodeword(20));
    column.SetCodeword(19, Decoded(5, 0));
    EXPECT_TRUE(column.GetCodeword(19));
}

TEST(PDF417DetectionResultColumn, CodewordNearby) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> filled;  // (image row, value); value < 0: undecoded
        int asked;
        int value;  // -1: a new empty codeword
    } cases[] = {
        {"own row", {{12, 7}, {13, 8}}, 12, 7},
        {"three rows below", {{15, 7}}, 12, 7},
        {"four rows above", {{10, 7}}, 14, 7},
        {"five rows away", {{17, 7}}, 12, -1},
        {"above before below", {{10, 7}, {14, 8}}, 12, 7},
        {"nearer below before farther above", {{10, 7}, {13, 8}}, 12, 8},
        {"undecoded passed over", {{12, -1}, {13, 8}}, 12, 8},
        {"at the column's end", {{19, 7}}, 18, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionResultColumn column(Box(10, 19));
        for (const auto& f : c.filled) {
            VLRef<Codeword> cw = Decoded(f.second < 0 ? 3 : f.second, 0, -1, f.first);
            if (f.second < 0) cw->MarkUndecoded();
            column.SetCodeword(f.first, cw);
        }
        const VLRef<Codeword> found = column.GetCodewordNearby(c.asked);
        ASSERT_TRUE(found);
        if (c.value < 0) {
            EXPECT_EQ(found->GetSymbol(), -1);
            EXPECT_EQ(found->GetValue(), -1);
        } else {
            EXPECT_EQ(found->GetValue(), c.value);
        }
    }
}

TEST(PDF417RowIndicatorColumn, MetadataCandidates) {
    // Both indicators of a 9-row symbol of 4 data columns at level 2: 4 columns, upper
    // count 7, lower count 2, level 2.
    for (bool left : {true, false}) {
        const std::vector<std::map<int32_t, BarcodeVote>> candidates = FullColumn(left)->GetBarcodeMetadataCandidates();
        ASSERT_EQ(candidates.size(), 4u) << left;
        EXPECT_EQ(Keys(candidates[0]), std::vector<int>{4});
        EXPECT_EQ(Keys(candidates[1]), std::vector<int>{7});
        EXPECT_EQ(Keys(candidates[2]), std::vector<int>{2});
        EXPECT_EQ(Keys(candidates[3]), std::vector<int>{2});
    }
    // Each codeword of a 3-row symbol read once: no vote is strong.
    DetectionResultRowIndicatorColumn once(Box(0, 2), true);
    for (int y = 0; y < 3; ++y) once.SetCodeword(y, IndicatorAt(y, true, y, 3));
    EXPECT_TRUE(once.GetBarcodeMetadataCandidates().empty());
    // Without the rows that carry the level no metadata comes out.
    DetectionResultRowIndicatorColumn partial(Box(0, 8), true);
    for (int y = 0; y < 9; ++y) partial.SetCodeword(y, IndicatorAt(y % 2 == 0 ? 0 : 2, true, y));
    EXPECT_TRUE(partial.GetBarcodeMetadataCandidates().empty());
}

TEST(PDF417RowIndicatorColumn, RemovesCodewordsAgainstTheMetadata) {
    const BarcodeMetadata metadata(4, 7, 2, 2);
    struct Case {
        const char* name;
        VLRef<Codeword> cw;
        bool left;
        bool kept;
    } cases[] = {
        {"left row 0 upper count", IndicatorAt(0, true, 0), true, true},
        {"left row 1 level and lower count", IndicatorAt(1, true, 0), true, true},
        {"left row 2 column count", IndicatorAt(2, true, 0), true, true},
        {"right row 0 column count", IndicatorAt(0, false, 0), false, true},
        {"right row 8", IndicatorAt(8, false, 0), false, true},
        {"upper count of 12 rows", IndicatorAt(0, true, 0, 12), true, false},
        {"level 3", IndicatorAt(1, true, 0, 9, 4, 3), true, false},
        {"lower count of 10 rows", IndicatorAt(4, true, 0, 10), true, false},
        {"5 columns", IndicatorAt(0, false, 0, 9, 5), false, false},
        {"a left codeword read as right", IndicatorAt(0, true, 0), false, false},
        {"row 10 beyond the rows", IndicatorAt(10, false, 0), false, false},
        {"undecoded", VLRef<Codeword>(new Codeword()), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionResultRowIndicatorColumn column(Box(0, 0), c.left);
        CodewordSlots slots = {c.cw};
        if (c.cw->GetSymbol() > 0) c.cw->SetRowNumberAsRowIndicatorColumn();
        column.RemoveIncorrectCodewords(slots, metadata);
        EXPECT_EQ(slots[0] == c.cw, c.kept);
        if (!c.kept) {
            EXPECT_EQ(slots[0]->GetSymbol(), -1);
        }
    }
}

TEST(PDF417RowIndicatorColumn, CompleteColumnRowSequence) {
    const BarcodeMetadata metadata(4, 10, 0, 2);  // 10 rows
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> changes;  // (slot, row); row < 0 empties the slot
        std::vector<int> emptied;
    } cases[] = {
        {"clean", {}, {}},
        // Row 4 right after row 2 (slots 9-11 hold row 3): slots 8 and 7 hold codewords.
        {"two rows ahead next to decoded codewords", {{9, 4}}, {9}},
        {"three rows ahead", {{9, 5}}, {9}},
        {"a row going back", {{20, 0}}, {20}},
        // Rows 3 and 4 unread: row 5 after three empty slots is taken.
        {"a gap before the row", {{9, -1}, {10, -1}, {11, -1}, {12, -1}, {13, -1}, {14, -1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLRef<DetectionResultRowIndicatorColumn> column = FullColumn(true, 10);
        for (const auto& ch : c.changes)
            column->GetCodewords()[static_cast<size_t>(ch.first)] =
                ch.second < 0 ? VLRef<Codeword>(new Codeword()) : IndicatorAt(ch.second, true, ch.first, 10, 4, 2);
        const CodewordSlots before = column->GetCodewords();
        // 29 slots between the corners over 10 rows.
        EXPECT_EQ(column->AdjustCompleteIndicatorColumnRowNumbers(metadata), 3);
        std::vector<int> emptied;
        for (size_t s = 0; s < before.size(); ++s)
            if (before[s]->GetSymbol() >= 0 && column->GetCodewords()[s] != before[s]) emptied.push_back(static_cast<int>(s));
        EXPECT_EQ(emptied, c.emptied);
    }
    // The data column base class adjusts nothing.
    DetectionResultColumn data(Box(0, 29));
    EXPECT_EQ(data.AdjustCompleteIndicatorColumnRowNumbers(metadata), 0);
}

TEST(PDF417RowIndicatorColumn, RowHeights) {
    // 9 rows of 3 image rows, row 4 read on 2 only; a stray row-15 codeword after row 8.
    VLRef<DetectionResultRowIndicatorColumn> column(new DetectionResultRowIndicatorColumn(Box(0, 27), true));
    int y = 0;
    for (int row = 0; row < 9; ++row)
        for (int i = 0; i < (row == 4 ? 2 : 3); ++i, ++y) column->SetCodeword(y, IndicatorAt(row, true, y));
    column->SetCodeword(y, IndicatorAt(15, true, y));
    EXPECT_TRUE(column->GetRowHeights().empty());  // no metadata yet

    column->SetBarcodeMetadata(VLRef<BarcodeMetadata>(new BarcodeMetadata(4, 7, 2, 2)));
    EXPECT_EQ(column->GetRowHeights(), (std::vector<int32_t>{3, 3, 3, 3, 2, 3, 3, 3, 3}));
    // The stray codeword is kept as an undecoded one.
    const VLRef<Codeword> stray = column->GetCodeword(y);
    EXPECT_EQ(stray->GetSymbol(), -1);
    EXPECT_GT(stray->GetValue(), 0);
}

}  // namespace
