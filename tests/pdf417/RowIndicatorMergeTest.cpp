// The symbol's size and level voted from its row-indicator columns, and the detection result
// they open.
#include <gtest/gtest.h>

#include "pdf417/RowIndicatorMerge.h"
#include "Pdf417TestSupport.h"

using velorin::VLRef;
using namespace zxing::pdf417;

namespace {

using namespace pdf417test;

typedef VLRef<DetectionResultRowIndicatorColumn> IndicatorRef;

// The indicator codeword of a row of a 9-row symbol at level 2.
VLRef<Codeword> LevelTwoIndicator(int row, bool left, int columns) { return Indicator(row, left, columns, 9, 2); }

// 27 image rows, 3 per symbol row; a symbol of `columns` data columns, or empty slots.
IndicatorRef Column(bool left, int columns) {
    // The box gives the column 27 slots and its top is image row 0, so slot number and image row
    // coincide.
    IndicatorRef column(new DetectionResultRowIndicatorColumn(Box(0, 26), left));
    // Every slot gets a codeword object, even in a column without votes, because DecodedSlots
    // dereferences each one. y / 3 maps image rows 0 to 26 onto symbol rows 0 to 8.
    for (int y = 0; y < 27; ++y)
        column->SetCodeword(y, columns > 0 ? LevelTwoIndicator(y / 3, left, columns) : VLRef<Codeword>(new Codeword()));
    return column;
}

int DecodedSlots(const IndicatorRef& column) {
    int n = 0;
    // An empty slot holds a default Codeword, whose symbol is negative, so the comparison adds 1
    // for read slots only.
    for (const VLRef<Codeword>& cw : column->GetCodewords()) n += cw->GetSymbol() >= 0;
    return n;
}

TEST(PDF417RowIndicatorMerge, MostVoted) {
    struct Case {
        // Maps a voted value to its tally; the first number of the tally is the vote count. With
        // no entries at all the winner is INT_MIN, which callers must not take for a real value.
        std::map<int32_t, BarcodeVote> votes;
        int32_t value;
    } cases[] = {
        {{}, INT_MIN},
        {{{3, {2, 1}}, {5, {2, 1}}}, 3},  // ties: the smaller value
        {{{3, {1, 1}}, {5, {4, 1}}, {7, {4, 1}}}, 5},
        {{{-2, {1, 1}}}, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(MostVoted(c.votes), c.value);
}

// The row count is the sum of both parts and must lie within 3 to 90: 88 + 2 passes, 88 + 3 = 91
// and 1 + 1 = 2 do not. A negative part is refused even where the sum would fit, as in -1 + 5 = 4.
TEST(PDF417RowIndicatorMerge, SizeLimits) {
    struct Case {
        int columns, upper, lower, level;
        bool accepted;
    } cases[] = {
        {4, 30, 2, 2, true},  {4, 88, 3, 2, false}, {4, 88, 2, 0, true}, {4, 1, 2, 0, true},
        {4, 1, 1, 0, false},  {0, 7, 2, 2, false},  {4, -1, 5, 2, false}, {4, 7, 2, -1, false},
    };
    for (const Case& c : cases) {
        const VLRef<BarcodeMetadata> m = CheckedBarcodeMetadata(c.columns, c.upper, c.lower, c.level);
        EXPECT_EQ(static_cast<bool>(m), c.accepted) << c.upper << " + " << c.lower;
        // A refused combination comes back as a null reference, so the row count can be read only
        // for accepted ones.
        if (m) {
            EXPECT_EQ(m->GetRowCount(), c.upper + c.lower);
        }
    }
}

TEST(PDF417RowIndicatorMerge, VotesFromBothColumns) {
    struct Case {
        const char* name;
        int leftColumns, rightColumns;  // -1: no column; 0: a column without votes
        int columns;                    // 0: no metadata
        int leftKept, rightKept;        // decoded slots afterwards
    } cases[] = {
        {"left alone", 4, -1, 4, 27, 0},
        {"right alone", -1, 4, 4, 0, 27},
        {"left without votes: the right decides", 0, 4, 4, 0, 27},
        // 9 votes each for 4 and 5 columns: the smaller wins and the right column's
        // column-count codewords (rows 0, 3, 6) go.
        {"a tie between the sides", 4, 5, 4, 27, 18},
        {"no votes at all", 0, 0, 0, 0, 0},
        {"no columns", -1, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null reference stands for a side that was not found, which is a different input from a
        // column that exists but holds only empty slots.
        const IndicatorRef left = c.leftColumns < 0 ? IndicatorRef() : Column(true, c.leftColumns);
        const IndicatorRef right = c.rightColumns < 0 ? IndicatorRef() : Column(false, c.rightColumns);
        // The vote also edits the columns it is given: codewords that contradict the winner are
        // emptied. The slots are therefore counted after this call. In the tie, three symbol rows
        // of three image rows each go, leaving 27 - 9 = 18.
        const VLRef<BarcodeMetadata> m = VoteBarcodeMetadata(left, right);
        ASSERT_EQ(static_cast<bool>(m), c.columns > 0);
        if (m) {
            EXPECT_EQ(m->GetColumnCount(), c.columns);
            EXPECT_EQ(m->GetRowCount(), 9);
            // For 9 rows the upper-part codeword carries (9 - 1) / 3 = 2, read as 2 * 3 + 1 = 7;
            // the lower part is (9 - 1) % 3 = 2, and 7 + 2 gives 9.
            EXPECT_EQ(m->GetRowCountUpperPart(), 7);
            EXPECT_EQ(m->GetErrorCorrectionLevel(), 2);
        }
        if (left) {
            EXPECT_EQ(DecodedSlots(left), c.leftKept);
        }
        if (right) {
            EXPECT_EQ(DecodedSlots(right), c.rightKept);
        }
    }
}

TEST(PDF417RowIndicatorMerge, BoxGrownToTheReadRows) {
    // The box spans image rows 10 .. 20; the column's range 6 .. 24 (19 slots, box top at
    // slot 4, bottom at slot 14).
    struct Case {
        // A slot s lies on image row firstRow + s, so with a range from 6 slots 2 and 16 are rows
        // 8 and 22. Slots 5 and 10 are rows 11 and 16, inside the box, and leave nothing to grow.
        const char* name;
        int firstRow, lastRow;
        std::vector<int> decodedSlots;
        bool grown;
        int minY, maxY;
    } cases[] = {
        {"first codeword at slot 2, last at 16", 6, 24, {2, 8, 16}, true, 8, 22},
        {"codewords at both ends", 6, 24, {0, 18}, true, 6, 24},
        {"none outside the box", 6, 24, {5, 10}, false, 0, 0},
        {"range of the box itself", 10, 20, {0, 10}, false, 0, 0},
        {"no row range", -1, -1, {0, 10}, false, 0, 0},
    };
    for (bool left : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (left ? " left" : " right"));
            IndicatorRef column(new DetectionResultRowIndicatorColumn(Box(10, 20), left, c.firstRow, c.lastRow));
            for (VLRef<Codeword>& slot : column->GetCodewords()) slot = new Codeword();
            // The same row 0 codeword goes into every read slot, so the expected rows depend on
            // slot positions alone.
            for (int s : c.decodedSlots) column->GetCodewords()[static_cast<size_t>(s)] = LevelTwoIndicator(0, left, 4);
            const VLRef<BoundingBox> grown = AdjustBoundingBox(column);
            ASSERT_EQ(static_cast<bool>(grown), c.grown);
            // A null result means the box already covers the codewords read; minY and maxY are
            // unused in those cases.
            if (!grown) continue;
            EXPECT_EQ(grown->GetMinY(), c.minY);
            EXPECT_EQ(grown->GetMaxY(), c.maxY);
            // Only the column's own side moves.
            const Pt& otherTop = left ? grown->GetTopRight() : grown->GetTopLeft();
            // The far side keeps the box's original top of 10, so growing one column leaves the
            // box a slanted quadrilateral; the minimum and maximum above come from the column's
            // own side.
            EXPECT_FLOAT_EQ(otherTop->GetY(), 10.0f);
        }
    }
    EXPECT_FALSE(AdjustBoundingBox(IndicatorRef()));
}

TEST(PDF417RowIndicatorMerge, DetectionResultFromTheColumns) {
    EXPECT_FALSE(MergeRowIndicatorColumns(IndicatorRef(), IndicatorRef()));
    // Two existing columns without a single vote give no metadata, and without metadata there is
    // no detection result.
    EXPECT_FALSE(MergeRowIndicatorColumns(Column(true, 0), Column(false, 0)));

    const VLRef<DetectionResult> plain = MergeRowIndicatorColumns(Column(true, 4), Column(false, 4));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetBarcodeColumnCount(), 4);
    EXPECT_EQ(plain->GetBarcodeRowCount(), 9);
    EXPECT_EQ(plain->GetBarcodeECLevel(), 2);
    EXPECT_FALSE(plain->IsMicro());
    EXPECT_FALSE(plain->GetBoundingBox());  // neither box needed growing

    // Columns scanned over rows 0 .. 26 around a box of rows 3 .. 23: both boxes grow.
    IndicatorRef left(new DetectionResultRowIndicatorColumn(Box(3, 23, 5, 40), true, 0, 26));
    IndicatorRef right(new DetectionResultRowIndicatorColumn(Box(3, 23, 300, 340), false, 0, 26));
    // The range starts at image row 0, so y is the slot as well as the image row. All 27 slots are
    // read, including the three above and the three below the box.
    for (int y = 0; y < 27; ++y) {
        left->SetCodeword(y, LevelTwoIndicator(y / 3, true, 4));
        right->SetCodeword(y, LevelTwoIndicator(y / 3, false, 4));
    }
    const VLRef<DetectionResult> merged = MergeRowIndicatorColumns(left, right);
    ASSERT_TRUE(merged);
    ASSERT_TRUE(merged->GetBoundingBox());
    // The merged box takes its left edge from the left column's box (5) and its right edge from
    // the right column's (340), while its rows reach the outermost codewords read.
    EXPECT_EQ(merged->GetBoundingBox()->GetMinX(), 5);
    EXPECT_EQ(merged->GetBoundingBox()->GetMaxX(), 340);
    EXPECT_EQ(merged->GetBoundingBox()->GetMinY(), 0);
    EXPECT_EQ(merged->GetBoundingBox()->GetMaxY(), 26);
}

TEST(PDF417RowIndicatorMerge, MetadataFromWeightedCodewords) {
    auto entries = [](bool left, int weight, int columns) {
        std::vector<WeightedCodeword> list;
        // Three consecutive rows are enough: the row number modulo 3 decides whether an indicator
        // carries the row count, the level or the column count, so each is voted for once per
        // side.
        for (int row = 0; row < 3; ++row) {
            VLRef<Codeword> cw = LevelTwoIndicator(row, left, columns);
            // The row number has to be set for the codeword to be read as the right kind of
            // indicator.
            cw->SetRowNumber(row);
            list.push_back({cw, weight});
        }
        return list;
    };
    struct Case {
        const char* name;
        std::vector<WeightedCodeword> left, right;
        // Codewords of a side whose flag is false cast no votes, even when they are strong enough
        // on their own.
        bool useLeft, useRight;
        int columns;  // 0: none
    } cases[] = {
        {"single votes are not strong", entries(true, 1, 4), {}, true, false, 0},
        {"weighted left votes", entries(true, 2, 4), {}, true, false, 4},
        {"weighted right votes", {}, entries(false, 3, 6), false, true, 6},
        {"the left side not asked for", entries(true, 2, 4), {}, false, true, 0},
        // 5 votes for 4 columns against 2 for 6: only 4 is strong.
        {"both sides", entries(true, 5, 4), entries(false, 2, 6), true, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VLRef<BarcodeMetadata> m = GetBarcodeMetadataFromCodewords(c.left, c.right, c.useLeft, c.useRight);
        ASSERT_EQ(static_cast<bool>(m), c.columns > 0);
        // No metadata is the expected outcome when columns is 0, and there is nothing further to
        // compare.
        if (!m) continue;
        EXPECT_EQ(m->GetColumnCount(), c.columns);
        EXPECT_EQ(m->GetRowCount(), 9);
        EXPECT_EQ(m->GetErrorCorrectionLevel(), 2);
    }
}

TEST(PDF417RowIndicatorMerge, ColumnCountAgainstTheWidth) {
    // 340 pixels between the box sides, codewords 16 to 18 pixels wide: K = 21.25, L = 18.9.
    struct Case {
        // The two indicator columns count as codewords too, so columns + 2 is what gets compared
        // with the width. Outside the range L - 2 to K + 2 the count becomes the rounded mean of K
        // and L less 2: (21.25 + 18.9) / 2 = 20.07, rounded to 20, gives 18.
        int columns, minWidth, maxWidth, left, right;
        bool changed;
        int after;
    } cases[] = {
        {4, 16, 18, 10, 350, true, 18},    // 6 < L - 2
        {30, 16, 18, 10, 350, true, 18},   // 32 > K + 2
        {17, 16, 18, 10, 350, false, 17},  // within both
        {21, 16, 18, 10, 350, false, 21},  // 23 < 23.25
        {4, 0, 18, 10, 350, false, 4},
        {4, 16, 18, 10, 40, false, 4},     // K below 2: too narrow to tell
    };
    for (const Case& c : cases) {
        // A fresh result is needed for each case because the check overwrites the column count in
        // place.
        DetectionResult result(VLRef<BarcodeMetadata>(new BarcodeMetadata(c.columns, 7, 2, 2)),
                               Box(0, 30, c.left, c.right), false);
        EXPECT_EQ(CheckColumnCountAgainstWidth(result, c.minWidth, c.maxWidth), c.changed) << c.columns;
        EXPECT_EQ(result.GetBarcodeColumnCount(), c.after) << c.columns;
    }
}

}  // namespace
