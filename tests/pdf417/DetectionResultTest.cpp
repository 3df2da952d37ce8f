// Row numbers of a detected PDF417 symbol: spread from the row indicators across each row,
// from neighbouring codewords of the same cluster and along each column by the row height.
#include <gtest/gtest.h>

#include "pdf417/DetectionResult.h"
#include "Pdf417TestSupport.h"

using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

using namespace pdf417test;

// The symbol of every test: 9 rows, level 0, `columns` data columns.
VLRef<Codeword> LevelZeroIndicator(int row, bool left, int columns) { return Indicator(row, left, columns, 9, 0); }

// A detection result of 30 image rows (slots 0 .. 29) with empty data columns and, when asked,
// indicator columns.
struct Symbol {
    VLRef<DetectionResult> result;
    std::vector<VLRef<DetectionResultColumn>> columns;

    Symbol(int dataColumns, bool left, bool right) {
        result = new DetectionResult(VLRef<BarcodeMetadata>(new BarcodeMetadata(dataColumns, 7, 2, 0)), Box(0, 29), false);
        for (int c = 0; c < dataColumns + 2; ++c) {
            const bool isLeft = c == 0, isRight = c == dataColumns + 1;
            VLRef<DetectionResultColumn> column;
            if ((isLeft && left) || (isRight && right))
                column = new DetectionResultRowIndicatorColumn(Box(0, 29), isLeft);
            else if (!isLeft && !isRight)
                column = new DetectionResultColumn(Box(0, 29));
            if (column)
                for (VLRef<Codeword>& slot : column->GetCodewords()) slot = new Codeword();
            result->SetDetectionResultColumn(c, column);
            columns.push_back(column);
        }
    }
    void Put(int column, int slot, const VLRef<Codeword>& cw) { columns[static_cast<size_t>(column)]->GetCodewords()[static_cast<size_t>(slot)] = cw; }
    // A codeword the left indicator cannot place: the column passes run to their end.
    void Unplaceable() {
        Put(0, 0, LevelZeroIndicator(0, true, result->GetBarcodeColumnCount()));
        Put(1, 0, Decoded(17, 6));
    }
};

TEST(PDF417DetectionResult, BothIndicatorsNameTheRow) {
    Symbol s(2, true, true);
    s.Put(0, 12, LevelZeroIndicator(4, true, 2));
    s.Put(3, 12, LevelZeroIndicator(4, false, 2));
    const VLRef<Codeword> fits = Decoded(100, 3);  // row 4 uses cluster 3
    const VLRef<Codeword> other = Decoded(200, 0);
    s.Put(1, 12, fits);
    s.Put(2, 12, other);
    const int32_t otherSymbol = other->GetSymbol();
    s.result->GetAdjustedColumns();
    EXPECT_EQ(fits->GetRowNumber(), 4);
    EXPECT_EQ(fits->GetSymbol(), LookupSymbolForCodeword(100, 3));
    // The codeword of the wrong cluster is no longer decoded; its value keeps the pattern read.
    EXPECT_EQ(other->GetSymbol(), -1);
    EXPECT_EQ(other->GetValue(), otherSymbol);
}

// Indicator columns scanned from image row 2 while the data columns start at row 0: an
// indicator slot names the data slot two further down.
TEST(PDF417DetectionResult, IndicatorsWithTheirOwnRowRange) {
    Symbol s(2, false, false);
    for (int c : {0, 3}) {
        VLRef<DetectionResultColumn> column(new DetectionResultRowIndicatorColumn(Box(0, 29), c == 0, 2, 31));
        for (VLRef<Codeword>& slot : column->GetCodewords()) slot = new Codeword();
        column->SetCodeword(14, LevelZeroIndicator(4, c == 0, 2));
        s.result->SetDetectionResultColumn(c, column);
    }
    const VLRef<Codeword> atRow14 = Decoded(100, 3), atRow12 = Decoded(101, 3);
    s.Put(1, 14, atRow14);
    s.Put(2, 12, atRow12);
    s.result->GetAdjustedColumns();
    EXPECT_EQ(s.result->GetLeftIndicatorOffset(), -2);
    EXPECT_EQ(s.result->GetRightIndicatorOffset(), -2);
    EXPECT_EQ(atRow14->GetRowNumber(), 4);
    EXPECT_EQ(atRow12->GetRowNumber(), -1);
}

TEST(PDF417DetectionResult, IndicatorPassStopsAfterTwoMisfits) {
    struct Case {
        const char* name;
        bool fromRight;
        std::vector<int> buckets;  // of the data codewords at slot 12 (row 4, cluster 3)
        int unplaced;
        std::vector<int> rows;
    } cases[] = {
        {"all fit", false, {3, 3, 3}, 0, {4, 4, 4}},
        {"one misfit", false, {0, 3, 3}, 1, {-1, 4, 4}},
        {"a fit resets the count", false, {0, 3, 0}, 2, {-1, 4, -1}},
        {"two misfits end the row", false, {0, 6, 3}, 2, {-1, -1, -1}},
        {"right: one misfit", true, {3, 3, 0}, 1, {4, 4, -1}},
        {"right: two misfits end the row", true, {3, 6, 0}, 2, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbol s(3, !c.fromRight, c.fromRight);
        s.result->GetAdjustedColumns();  // measures the columns: 30 slots, no offsets
        VLRef<Codeword> indicator = LevelZeroIndicator(4, !c.fromRight, 3);
        indicator->SetRowNumberAsRowIndicatorColumn();
        s.Put(c.fromRight ? 4 : 0, 12, indicator);
        std::vector<VLRef<Codeword>> data;
        for (size_t k = 0; k < c.buckets.size(); ++k) {
            data.push_back(Decoded(10 + static_cast<int>(k), c.buckets[k]));
            s.Put(static_cast<int>(k) + 1, 12, data.back());
        }
        EXPECT_EQ(s.result->AdjustRowNumbersByRow(), c.unplaced);
        for (size_t k = 0; k < data.size(); ++k) EXPECT_EQ(data[k]->GetRowNumber(), c.rows[k]) << k;
    }
}

TEST(PDF417DetectionResult, RowFromNeighbours) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int, int>> neighbours;  // (column, slot, bucket, row)
        int row;
    } cases[] = {
        {"left neighbour of the same cluster", {{1, 10, 6, 2}}, 2},
        {"a neighbour of another cluster is passed over", {{1, 10, 0, 3}}, -1},
        {"next column one slot up after the previous column's other cluster", {{1, 10, 0, 3}, {3, 9, 6, 5}}, 5},
        {"same column two slots below", {{2, 12, 6, 8}}, 8},
        {"three slots away is too far", {{2, 13, 6, 8}}, -1},
        {"a neighbour without a row", {{1, 10, 6, -1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbol s(3, true, false);
        s.Unplaceable();
        for (const auto& n : c.neighbours)
            s.Put(std::get<0>(n), std::get<1>(n), Decoded(40, std::get<2>(n), std::get<3>(n)));
        const VLRef<Codeword> cw = Decoded(50, 6);
        s.Put(2, 10, cw);
        s.result->GetAdjustedColumns();
        EXPECT_EQ(cw->GetRowNumber(), c.row);
    }
}

TEST(PDF417DetectionResult, RowsAlongAColumnByRowHeight) {
    struct Case {
        const char* name;
        int rowHeight;
        bool reversed;
        int anchorRow, anchorBucket;  // at slot 10
        int slot, bucket;
        int row;
    } cases[] = {
        {"one row below", 5, false, 3, 0, 12, 3, 4},
        {"two rows below", 5, false, 3, 0, 17, 6, 5},         // 5 < 7 < 10
        {"one row but a row height away", 5, false, 3, 0, 16, 3, -1},
        {"two rows too near", 5, false, 3, 0, 13, 6, -1},
        {"same row", 5, false, 3, 0, 14, 0, 3},
        {"one row above", 5, false, 3, 0, 8, 6, 2},
        {"two rows above", 5, false, 3, 0, 3, 3, 1},
        {"nothing above row 0", 5, false, 0, 0, 8, 6, -1},
        {"row height not measured", -1, false, 3, 0, 12, 3, -1},
        {"reversed: two rows need distance", 5, true, 7, 3, 11, 6, -1},
        {"reversed: one row", 5, true, 7, 3, 11, 0, 6},
        {"reversed: two rows", 5, true, 7, 3, 17, 6, 5},
        {"reversed: one row above", 5, true, 7, 3, 9, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbol s(3, true, false);
        s.Unplaceable();
        s.result->SetRowHeight(c.rowHeight);
        s.result->SetRowsReversed(c.reversed);
        s.Put(2, 10, Decoded(60, c.anchorBucket, c.anchorRow));
        const VLRef<Codeword> cw = Decoded(61, c.bucket);
        s.Put(2, c.slot, cw);
        s.result->GetAdjustedColumns();
        EXPECT_EQ(cw->GetRowNumber(), c.row);
    }
}

// An indicator column over image rows 0 .. n - 1; -1 marks a slot without a row number.
VLRef<DetectionResultColumn> IndicatorColumn(const std::vector<int>& rows) {
    VLRef<DetectionResultColumn> column(new DetectionResultRowIndicatorColumn(Box(0, static_cast<int>(rows.size()) - 1), true));
    for (size_t s = 0; s < rows.size(); ++s) {
        VLRef<Codeword> cw = rows[s] < 0 ? VLRef<Codeword>(new Codeword()) : Decoded(3 * rows[s] + 1, 3 * (rows[s] % 3), rows[s]);
        column->GetCodewords()[s] = cw;
    }
    return column;
}

std::vector<int> RowsOf(const VLRef<DetectionResultColumn>& column) {
    std::vector<int> rows;
    for (const VLRef<Codeword>& cw : column->GetCodewords()) rows.push_back(cw->GetRowNumber());
    return rows;
}

TEST(PDF417DetectionResult, IndicatorRowsFilled) {
    struct Case {
        const char* name;
        std::vector<int> left, right;  // empty: no such column
        int rowCount;
        std::vector<int> leftAfter, rightAfter;
    } cases[] = {
        // 20 slots over 5 rows: 3 image rows per row; runs longer than that open the next row.
        {"counted from the row height",
         {0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 4, 4}, {}, 5,
         {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4}, {}},
        // The other indicator's row at the same image row is taken; the last image row is
        // not visited.
        {"from the other indicator", {-1, -1, -1, -1, -1, -1}, {0, 0, -1, -1, 1, 1}, 2,
         {0, 0, 0, 0, 1, -1}, {0, 0, 0, 0, 1, 1}},
        // Fewer image rows than symbol rows: nothing to count with, nothing is made up.
        {"no whole image row per symbol row", {0, -1, -1, -1, -1, -1}, {}, 30,
         {0, -1, -1, -1, -1, -1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbol s(1, false, false);
        const VLRef<DetectionResultColumn> left = c.left.empty() ? VLRef<DetectionResultColumn>() : IndicatorColumn(c.left);
        const VLRef<DetectionResultColumn> right = c.right.empty() ? VLRef<DetectionResultColumn>() : IndicatorColumn(c.right);
        s.result->FillIndicatorRowNumbers(left, right, c.rowCount);
        if (left) {
            EXPECT_EQ(RowsOf(left), c.leftAfter);
        }
        if (right) {
            EXPECT_EQ(RowsOf(right), c.rightAfter);
        }
    }
}

TEST(PDF417DetectionResult, IndicatorRowByFewerDifferingBits) {
    // Slot 11 lies between row 2 (slots 8-10, the run reaching 3 slots) and row 3 (12-13),
    // within 4 image rows per row of both: the nearer pattern decides.
    for (int closerRow : {2, 3}) {
        SCOPED_TRACE(closerRow);
        std::vector<int> rows = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, -1, 3, 3, 4, 4, 4, 4, 4, 4, 4};
        const VLRef<DetectionResultColumn> left = IndicatorColumn(rows);
        const int32_t pattern = left->GetCodewords()[closerRow == 2 ? 10 : 12]->GetSymbol();
        // An undecoded codeword keeps the pattern it read: one module off the nearer row's.
        VLRef<Codeword> unread(new Codeword(5, 22, 0, pattern ^ 0x4, 11, 50.0f, 1, -1));
        left->GetCodewords()[11] = unread;
        Symbol s(1, false, false);
        s.result->FillIndicatorRowNumbers(left, VLRef<DetectionResultColumn>(), 5);
        EXPECT_EQ(unread->GetRowNumber(), closerRow);
    }
}

TEST(PDF417DetectionResult, ColumnsAndCounts) {
    Symbol s(3, true, true);
    EXPECT_EQ(s.result->GetBarcodeColumnCount(), 3);
    EXPECT_EQ(s.result->GetBarcodeRowCount(), 9);
    EXPECT_EQ(s.result->GetAdjustedColumns().size(), 5u);
    EXPECT_FALSE(s.result->GetDetectionResultColumn(5));
    EXPECT_FALSE(s.result->GetDetectionResultColumn(-1));
    s.result->SetBarcodeColumnCount(5);
    EXPECT_EQ(s.result->GetMetadata()->GetColumnCount(), 5);
    EXPECT_EQ(s.result->GetAdjustedColumns().size(), 7u);
}

}  // namespace
