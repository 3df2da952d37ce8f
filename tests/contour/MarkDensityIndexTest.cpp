/*
 * Checks a pyramid of cells that counts marks, from fine cells up to one coarse cell, and is used
 * to find dense areas. Marks are inserted first, then the densest cell is looked up, its count
 * serves as the reference for rating the cells, and a region is grown from it. Cells are addressed
 * as level, row, column, whereas marks are given as x, y.
 */
#include "contour/MarkDensityIndex.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

}  // namespace

TEST(MarkDensityIndexTest, DensestCellAnswersAtTheLevelOfItsCell) {
    VLSpatialIndexOfMarkMatrix index(256, 256, 4);
    std::vector<P> marks;
    for (int k = 0; k < 10; ++k) marks.push_back(P(33 + k, 70));  // cell (row 4, column 2)
    marks.push_back(P(200, 200));
    index.ResetAndInsertMarks(marks);
    EXPECT_EQ(index.Cell(0, 4, 2).listB.size(), 10u);
    EXPECT_EQ(index.Cell(index.GetCoarsestLevel(), 0, 0).count, 11);

    SpatialIndexCellBox box = {-1, -1, -1, -1, -1};
    // The coarsest cell holds 11 marks, yet the answer comes from level 0: the finest level with a
    // cell that reaches the minimum wins, not the highest count overall.
    EXPECT_EQ(index.FindDensestCell(10, box), 10);
    EXPECT_EQ(box.level, 0);
    EXPECT_EQ(box.rowMin, 4);
    EXPECT_EQ(box.rowMax, 4);
    EXPECT_EQ(box.colMin, 2);
    EXPECT_EQ(box.colMax, 2);

    // Only the coarsest cell holds 11.
    EXPECT_EQ(index.FindDensestCell(11, box), 11);
    EXPECT_EQ(box.level, index.GetCoarsestLevel());
    EXPECT_EQ(index.FindDensestCell(12, box), -1);

    // A taken cell is passed over however full it is.
    index.Cell(0, 4, 2).flags |= kCellTaken;
    // With the full cell taken, the lone mark at (200, 200) is next; 200 / 16 gives row and column
    // 12.
    EXPECT_EQ(index.FindDensestCell(1, box), 1);
    EXPECT_EQ(box.rowMin, 12);
    EXPECT_EQ(box.colMin, 12);
}

TEST(MarkDensityIndexTest, DensitiesAreRatedAgainstTheEvenShare) {
    VLSpatialIndexOfMarkMatrix index(64, 64, 2);  // levels: 16 x 16, 8 x 8, 4 x 4, ...
    for (int k = 0; k < 3; ++k) index.InsertMark(k, P(1, 1));   // level-0 cell (0, 0)
    index.InsertMark(3, P(5, 1));                                // level-0 cell (0, 1)
    index.InsertMark(4, P(40, 40));                              // level-0 cell (10, 10)
    index.InsertMark(5, P(41, 41));
    index.Cell(3, 1, 1).flags = kCellTaken;  // above the rated levels: left alone

    // The reference of 40 marks belongs to level 2 and is quartered on each finer level with
    // integer division, 40, 10, 2, while the threshold is halved, 55, 27, 13. Ratings are
    // percentages of the reference, capped at 100.
    index.ComputeDensities(40, 2, 55);
    // Level 1 against 10 marks (threshold 27), level 0 against 2 (threshold 13).
    const struct {
        int level, row, col, density;
        bool on;
    } cases[] = {
        {2, 0, 0, 10, false},   // 4 of 40
        {1, 0, 0, 40, true},    // 4 of 10
        {1, 5, 5, 20, false},   // 2 of 10
        {0, 0, 0, 100, true},   // 3 of 2, capped
        {0, 0, 1, 50, true},
        {0, 3, 3, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.GetDensity(c.level, c.row, c.col), c.density) << c.level << ":" << c.row << "," << c.col;
        EXPECT_EQ((index.Cell(c.level, c.row, c.col).flags & kCellOn) != 0, c.on) << c.level;
    }
    EXPECT_EQ(index.Cell(3, 1, 1).flags, kCellTaken);

    // Too few reference marks for a level: every cell of it rates 0.
    index.ComputeDensities(3, 1, 55);
    // The reference of 3 for level 1 becomes 3 / 4 = 0 on level 0, which must rate as 0 and not
    // divide by zero. Level 1 has 4 marks against 3, capped at 100.
    EXPECT_EQ(index.GetDensity(0, 0, 0), 0);
    EXPECT_EQ(index.GetDensity(1, 0, 0), 100);
}

TEST(MarkDensityIndexTest, RemovingCellMarksEmptiesEveryLevel) {
    VLSpatialIndexOfMarkMatrix index(100, 100, 4);
    std::vector<P> marks;
    for (int k = 0; k < 30; ++k) marks.push_back(P((k * 37) % 100, (k * 53) % 100));
    index.ResetAndInsertMarks(marks);
    // Emptying each finest cell must also lower the counts of the coarser cells above it, so the
    // whole pyramid ends at 0.
    for (int r = 0; r < index.GetLevelRows(0); ++r)
        for (int c = 0; c < index.GetLevelCols(0); ++c) index.RemoveCellMarks(r, c);
    for (int level = 0; level < index.GetLevelCount(); ++level)
        for (int r = 0; r < index.GetLevelRows(level); ++r)
            for (int c = 0; c < index.GetLevelCols(level); ++c) EXPECT_EQ(index.Cell(level, r, c).count, 0);
    EXPECT_TRUE(index.Cell(0, 0, 0).listB.empty());
}

TEST(MarkDensityIndexTest, DenseClusterGrowsIntoOneRegion) {
    VLSpatialIndexOfMarkMatrix index(256, 256, 3);
    std::vector<P> marks;
    for (int y = 100; y < 132; y += 2)
        for (int x = 60; x < 92; x += 2) marks.push_back(P(x, y));  // 4 x 4 cells of 16 marks
    marks.push_back(P(5, 250));
    index.ResetAndInsertMarks(marks);

    SpatialIndexCellBox box = {0, 0, 0, 0, 0};
    const int best = index.FindDensestCell(1, box);
    ASSERT_EQ(best, 16);
    index.ComputeDensities(best, box.level, 55);
    ASSERT_TRUE(index.GrowRegion(box, box.level));
    EXPECT_EQ(box.level, 0);
    // The border cells hold 8 of 16 marks (50%), below the threshold.
    EXPECT_EQ(box.rowMin, 13);
    EXPECT_EQ(box.rowMax, 15);
    EXPECT_EQ(box.colMin, 8);
    EXPECT_EQ(box.colMax, 10);

    index.Clear();
    EXPECT_EQ(index.FindDensestCell(1, box), -1);

    VLSpatialIndexOfMarkMatrix invalid(0, 10, 3);
    invalid.InsertMark(0, P(1, 1));
    // Even a minimum of 0 finds no cell in an index without an area.
    EXPECT_EQ(invalid.FindDensestCell(0, box), -1);
}

TEST(MarkDensityIndexTest, ReinsertingMarksKeepsTheContourLists) {
    VLSpatialIndexOfMarkMatrix index(64, 64, 5);
    index.Cell(0, 1, 1).listA.push_back(7);
    index.ResetAndInsertMarks({P(40, 40), P(41, 41)});
    index.ResetAndInsertMarks({P(5, 5)});
    EXPECT_EQ(index.Cell(0, 1, 1).listA, std::vector<int32_t>{7});
    EXPECT_TRUE(index.Cell(0, 1, 1).listB.empty());
    EXPECT_EQ(index.Cell(0, 1, 1).count, 0);
    // Mark numbers start again at 0 with each reset, so the new mark gets number 0 although two
    // were inserted before.
    EXPECT_EQ(index.Cell(0, 0, 0).listB, std::vector<int32_t>{0});
}
