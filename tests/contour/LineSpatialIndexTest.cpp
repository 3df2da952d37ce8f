/*
 * Checks a grid index that records, for each cell, which contour lines pass through it, on a
 * finest level and optionally on coarser ones. Two free functions come first: one codes where a
 * point lies within a cell, the other turns such a code into the neighbouring cells beyond that
 * edge. The index tests then insert, reinsert and replace lines and read the cells back through
 * the helpers, looking above all for entries left behind from earlier contents. Points used as
 * cells hold the column in x and the row in y.
 */
#include "contour/LineSpatialIndex.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

VL_ContourLine Line(int x0, int y0, int x1, int y1) {
    VL_ContourLine line;
    line.SetEndPoints(x0, y0, x1, y1);
    return line;
}

// Every entry naming the line on one level.
std::vector<std::pair<P, LineCellEntry>> EntriesOf(const VLSpatialIndexOfLines& index, int level, int line) {
    std::vector<std::pair<P, LineCellEntry>> found;
    for (int r = 0; r < index.GetLevelRows(level); ++r)
        for (int c = 0; c < index.GetLevelCols(level); ++c)
            for (const LineCellEntry& e : index.Cell(level, r, c).entries)
                if (e.lineNumber == line) found.push_back({P(c, r), e});
    // The cell is stored as (column, row), the reverse of the argument order of Cell.
    return found;
}

size_t EntryCount(const VLSpatialIndexOfLines& index, int level) {
    size_t n = 0;
    for (int r = 0; r < index.GetLevelRows(level); ++r)
        for (int c = 0; c < index.GetLevelCols(level); ++c) n += index.Cell(level, r, c).entries.size();
    return n;
}

}  // namespace

// The codes add up 8 for the left edge, 4 for the top, 2 for the right and 1 for the bottom. A
// corner combines two, so top left is 8 + 4 = 12; 15 marks the interior and 0 a point outside.
TEST(LineSpatialIndexTest, EdgeCodesOfPointsAgainstACell) {
    // Cell (column 1, row 2) of side 16 spans x 16..31, y 32..47.
    const struct {
        P p;
        int code;
    } cases[] = {
        {P(20, 40), 15}, {P(16, 32), 12}, {P(16, 47), 9},  {P(16, 40), 8}, {P(31, 32), 6},
        {P(31, 47), 3},  {P(31, 40), 2},  {P(20, 32), 4},  {P(20, 47), 1}, {P(40, 40), 0},
        {P(16, 100), 8},  // the left-edge test comes before the row tests
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPointEdgeCode(c.p, P(1, 2), 4), c.code) << c.p.x << "," << c.p.y;
}

TEST(LineSpatialIndexTest, CellsBeyondAnEdgeStayInTheGrid) {
    const struct {
        int code;
        P cell;
        std::vector<P> expected;
    } cases[] = {
        {3, P(1, 1), {P(2, 1), P(2, 2), P(1, 2)}},
        {12, P(1, 1), {P(0, 1), P(0, 0), P(1, 0)}},
        {6, P(1, 1), {P(1, 0), P(2, 0), P(2, 1)}},
        {9, P(1, 1), {P(1, 2), P(0, 2), P(0, 1)}},
        {3, P(2, 2), {}},  // last row and column
        {9, P(0, 2), {}},
        {8, P(0, 0), {}},
        {15, P(1, 1), {}},
        {0, P(1, 1), {}},
    };
    // A corner code yields the two side neighbours and the diagonal one between them, in a fixed
    // order that the comparison also checks. Neighbours outside the 3 x 3 grid are dropped, and
    // codes 15 and 0 yield none.
    for (const auto& c : cases) {
        std::vector<P> out;
        GetCellsBeyondEdge(c.code, c.cell, out, 3, 3);
        EXPECT_EQ(out, c.expected) << "code " << c.code;
    }
}

TEST(LineSpatialIndexTest, EntriesCarryEndCodesAndTheMidpointCell) {
    VLSpatialIndexOfLines index(64, 128, 4);
    std::vector<VL_ContourLine> lines = {Line(16, 16, 20, 20), Line(2, 5, 60, 5)};
    index.InsertLines(lines, false);
    EXPECT_TRUE(index.IsInserted());

    auto one = EntriesOf(index, 0, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first, P(1, 1));
    // The start code sits in the upper four bits and the end code in the lower four. The start
    // (16, 16) is the top left corner of its cell, 12, and the end (20, 20) is interior, 15.
    EXPECT_EQ(one[0].second.edgeCodes, 12 << 4 | 15);

    // Cells 0..3 of row 0: start code in the first, end code in the last, the
    // midpoint (31, 5) flagged in cell 1.
    auto across = EntriesOf(index, 0, 1);
    ASSERT_EQ(across.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(across[k].first, P(k, 0));
    EXPECT_EQ(across[0].second.edgeCodes, 15 << 4);
    EXPECT_EQ(across[1].second.edgeCodes, 0);
    EXPECT_EQ(across[1].second.midpoint, 1);
    EXPECT_EQ(across[2].second.midpoint, 0);
    EXPECT_EQ(across[3].second.edgeCodes, 15);
}

TEST(LineSpatialIndexTest, LinesReachTheLevelOfHalfTheirLength) {
    VLSpatialIndexOfLines index(512, 512, 4);
    std::vector<VL_ContourLine> lines = {Line(100, 100, 140, 100), Line(100, 200, 110, 200)};
    index.InsertLines(lines, true);
    EXPECT_FLOAT_EQ(lines[0].length, 40.0f) << "the length is cached into the line";
    // Half of 40 is 20, which takes the line to level 1 but not to level 2. Half of 10 is 5, so
    // the second line stays on level 0.
    EXPECT_FALSE(EntriesOf(index, 1, 0).empty());
    EXPECT_TRUE(EntriesOf(index, 2, 0).empty());
    EXPECT_FALSE(index.GetLineCells(1, 0).empty());
    EXPECT_FALSE(EntriesOf(index, 0, 1).empty());
    EXPECT_TRUE(EntriesOf(index, 1, 1).empty());
}

TEST(LineSpatialIndexTest, ReinsertingLeavesNoStaleEntriesOnAnyLevel) {
    VLSpatialIndexOfLines index(512, 512, 4);
    std::vector<VL_ContourLine> lines = {Line(10, 10, 400, 10), Line(10, 50, 400, 50), Line(10, 90, 400, 90)};
    index.InsertLines(lines, true);
    ASSERT_FALSE(EntriesOf(index, 3, 2).empty());

    lines.resize(1);
    index.ReinsertLines(lines, true);
    for (int level = 0; level < index.GetLevelCount(); ++level) {
        EXPECT_TRUE(EntriesOf(index, level, 1).empty()) << "level " << level;
        EXPECT_TRUE(EntriesOf(index, level, 2).empty()) << "level " << level;
        // The remaining line is 390 long; half of that, 195, places it on levels 0 to 4 and on
        // none above.
        EXPECT_EQ(EntriesOf(index, level, 0).empty(), level > 4) << "level " << level;
    }
    // Line number 2 no longer exists, yet its list can still be asked for and must be empty.
    EXPECT_TRUE(index.GetLineCells(1, 2).empty());

    // More lines than the first insertion with levels: the tables grow.
    for (int k = 0; k < 6; ++k) lines.push_back(Line(5, 100 + 40 * k, 500, 100 + 40 * k));
    // The list now holds 7 lines where the first insertion had 3, so number 6 needs room that was
    // not there before.
    index.ReinsertLines(lines, true);
    EXPECT_FALSE(index.GetLineCells(3, 6).empty());
    EXPECT_FALSE(EntriesOf(index, 3, 6).empty());

    // Without levels only level 0 is filled.
    index.ReinsertLines(lines, false);
    EXPECT_EQ(EntryCount(index, 1), 0u);
    EXPECT_GT(EntryCount(index, 0), 0u);
}

TEST(LineSpatialIndexTest, ReplaceWritesOverFlaggedLinesOnly) {
    VLSpatialIndexOfLines index(64, 64, 4);
    std::vector<VL_ContourLine> lines = {Line(2, 2, 10, 2), Line(2, 20, 10, 20), Line(2, 40, 10, 40)};
    index.InsertLines(lines, false);
    std::unique_ptr<bool[]> flags(new bool[3]{true, false, true});
    const std::vector<VL_ContourLine> fresh = {Line(50, 50, 60, 50), Line(40, 2, 40, 60), Line(1, 1, 2, 2)};
    index.ReplaceLines(lines, fresh, flags.get());

    EXPECT_EQ(lines[0].start, P(50, 50));
    EXPECT_EQ(lines[1].start, P(2, 20));
    EXPECT_EQ(lines[2].start, P(40, 2));
    EXPECT_FALSE(flags[0]);
    EXPECT_FALSE(flags[2]);
    auto moved = EntriesOf(index, 0, 0);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].first, P(3, 3));
    EXPECT_EQ(EntriesOf(index, 0, 2).size(), 4u) << "the vertical line crosses four rows of cells";
    // The unflagged line keeps its single entry; it would have two if replacing inserted it again.
    EXPECT_EQ(EntriesOf(index, 0, 1).size(), 1u);
}

TEST(LineSpatialIndexTest, InvalidIndexAndOutsideLinesAreIgnored) {
    VLSpatialIndexOfLines invalid(0, 100, 4);
    std::vector<VL_ContourLine> lines = {Line(1, 1, 50, 50)};
    invalid.InsertLines(lines, true);
    invalid.ReinsertLines(lines, true);
    // An index with a zero dimension ignores insertions and never reports itself as inserted,
    // whereas an empty line list on a valid index does count as inserted.
    EXPECT_FALSE(invalid.IsInserted());

    VLSpatialIndexOfLines index(32, 32, 4);
    std::vector<VL_ContourLine> empty;
    index.InsertLines(empty, true);
    EXPECT_TRUE(index.IsInserted());
    // A line running off the image adds entries only for cells that exist.
    lines = {Line(-40, 5, 90, 5)};
    index.InsertLines(lines, false);
    // The 32 x 32 area has two columns of 16-pixel cells, so one entry each remains of the whole
    // run from -40 to 90.
    EXPECT_EQ(EntriesOf(index, 0, 0).size(), 2u);
}
