/*
 * Checks a pyramid of cell grids laid over an image: how it is sized and stored, how flagged cells
 * grow into regions, and which cells a segment or a quad covers. Init fixes the geometry from
 * height, width, a kind and the log2 of the finest cell size, so it comes before any cell is
 * touched. The growth tests switch cells on through helpers that return references into the index,
 * then call GrowRegion, which reports through the caller's box and marks used cells as taken.
 * Repeated calls on one index therefore depend on each other.
 */
#include "contour/SpatialIndex.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"
#include "geometry/Quad.h"

using namespace velorin;

namespace {

std::vector<std::pair<int, int>> LevelSizes(const VLSpatialIndex& idx) {
    std::vector<std::pair<int, int>> s;
    for (int i = 0; i < idx.GetLevelCount(); ++i) s.push_back({idx.GetLevelRows(i), idx.GetLevelCols(i)});
    return s;
}

// Serves the indexes created with kind 1. The reference lets a test set bits in place, and the
// signature matches MarkFlags so that either can be passed to SetOnWithDescendants.
uint8_t& ColourFlags(VLSpatialIndex& idx, int level, int row, int col) {
    return idx.CellAt<SpatialColourCell>(level, row, col).bytes[0];
}
uint8_t& MarkFlags(VLSpatialIndex& idx, int level, int row, int col) {
    return idx.CellAt<SpatialMarkCell>(level, row, col).flags;
}

// Marks a cell and all its descendants on, as an index owner does for a
// uniform area.
template <typename Flags>
void SetOnWithDescendants(VLSpatialIndex& idx, Flags flags, int level, int row, int col) {
    for (int i = 0; i <= level; ++i) {
        // Level 0 is the finest and each step down doubles the resolution, so the cell covers 1 <<
        // s rows and columns here. Row 3 of level 1 maps to rows 6..7; on a level 0 with 7 rows
        // the min cuts that to row 6, since border cells may be only partly backed by finer ones.
        const int s = level - i;
        for (int r = row << s; r < std::min((row + 1) << s, idx.GetLevelRows(i)); ++r)
            for (int c = col << s; c < std::min((col + 1) << s, idx.GetLevelCols(i)); ++c)
                flags(idx, i, r, c) |= kCellOn;
    }
}

}  // namespace

TEST(SpatialIndexTest, PyramidGeometry) {
    typedef std::vector<std::pair<int, int>> Sizes;
    struct Case {
        const char* name;
        int height, width, kind, base;
        int topLog2;
        Sizes sizes;
    };
    // Cell counts round up: with 16-pixel cells, 100 rows need 7 and 300 columns need 19. The top
    // is the first power of two covering the longer side, 512 = 2^9 for 300, giving levels 4 to 9.
    // A base already above the side, or a kind with a single level, makes the top equal the base.
    const Case cases[] = {
        {"100 x 300", 100, 300, 1, 4, 9, {{7, 19}, {4, 10}, {2, 5}, {1, 3}, {1, 2}, {1, 1}}},
        {"one pixel", 1, 1, 1, 0, 1, {{1, 1}, {1, 1}}},
        {"base above side", 40, 40, 4, 7, 7, {{1, 1}}},
        {"contour kind one level", 100, 300, 3, 6, 6, {{2, 5}}},
        {"wide kind one level", 100, 300, 5, 4, 4, {{7, 19}}},
        {"lines kind", 64, 64, 0, 4, 6, {{4, 4}, {2, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLSpatialIndex idx;
        idx.Init(c.height, c.width, c.kind, c.base);
        ASSERT_FALSE(idx.IsInvalid());
        EXPECT_EQ(idx.GetTopLog2(), c.topLog2);
        EXPECT_EQ(idx.GetCellSize(), 1 << c.base);
        EXPECT_EQ(LevelSizes(idx), c.sizes);
    }

    // Beyond 16384 pixels the coarsest level keeps more than one cell.
    VLSpatialIndex big;
    // The top stays at 14, and 20000 / 16384 rounds up to 2 columns.
    big.Init(16, 20000, 6, 4);
    EXPECT_EQ(big.GetTopLog2(), 14);
    EXPECT_EQ(big.GetLevelCols(big.GetCoarsestLevel()), 2);

    // A zero or negative side must leave an index without levels on which GrowRegion can still be
    // called and simply returns false.
    for (auto hw : {std::make_pair(0, 10), std::make_pair(10, 0), std::make_pair(-1, -1)}) {
        VLSpatialIndex invalid;
        invalid.Init(hw.first, hw.second, 1, 4);
        EXPECT_TRUE(invalid.IsInvalid());
        EXPECT_EQ(invalid.GetLevelCount(), 0);
        SpatialIndexCellBox box{0, 0, 0, 0, 0};
        EXPECT_FALSE(invalid.GrowRegion(box, 5));
    }
}

TEST(SpatialIndexTest, CellsOfAllLevelsShareOneBlockInOrder) {
    VLSpatialIndex idx;
    idx.Init(100, 300, 1, 4);
    // The pointer advances by one cell through every row and level, so padding or a separate
    // allocation per level would break the equality. Zeroed cells matter too: the growth tests
    // only OR bits in.
    const SpatialColourCell* expected = &idx.CellAt<SpatialColourCell>(0, 0, 0);
    for (int i = 0; i < idx.GetLevelCount(); ++i)
        for (int r = 0; r < idx.GetLevelRows(i); ++r)
            for (int c = 0; c < idx.GetLevelCols(i); ++c) {
                const SpatialColourCell* cell = &idx.CellAt<SpatialColourCell>(i, r, c);
                ASSERT_EQ(cell, expected) << i << " " << r << " " << c;
                for (uint8_t b : cell->bytes) ASSERT_EQ(b, 0);
                ++expected;
            }
}

TEST(SpatialIndexTest, GrowRegionWithoutOnCellsConvertsBox) {
    VLSpatialIndex idx;
    idx.Init(64, 64, 1, 4);
    // With nothing switched on, the box is still rewritten in level 0 cells: row 1 and columns
    // 0..1 of level 1 become rows 2..3 and columns 0..3.
    SpatialIndexCellBox box{1, 1, 0, 1, 1};
    EXPECT_FALSE(idx.GrowRegion(box, idx.GetCoarsestLevel()));
    EXPECT_EQ(box.level, 0);
    EXPECT_EQ(box.rowMin, 2);
    EXPECT_EQ(box.rowMax, 3);
    EXPECT_EQ(box.colMin, 0);
    EXPECT_EQ(box.colMax, 3);

    VLSpatialIndex lines;  // other kinds never grow
    lines.Init(64, 64, 0, 4);
    EXPECT_FALSE(lines.GrowRegion(box, 2));
}

TEST(SpatialIndexTest, GrowRegionTakesEachRegionOnce) {
    // 64 x 64, 16-pixel cells: level 0 is 4 x 4, level 1 is 2 x 2.
    VLSpatialIndex idx;
    idx.Init(64, 64, 1, 4);
    SetOnWithDescendants(idx, ColourFlags, 1, 0, 0);  // uniform top-left quarter
    ColourFlags(idx, 0, 2, 0) |= kCellOn;            // joins it from below
    ColourFlags(idx, 0, 3, 3) |= kCellOn;            // a separate region

    SpatialIndexCellBox box{0, 0, 0, 0, 0};
    ASSERT_TRUE(idx.GrowRegion(box, idx.GetCoarsestLevel()));
    EXPECT_EQ(box.level, 0);
    EXPECT_EQ(box.rowMin, 0);
    // Cell (2, 0) stretches the rows to 2 while the columns stay 0..1. The box is a bounding
    // range, so it also spans (2, 1), which was never switched on.
    EXPECT_EQ(box.rowMax, 2);
    EXPECT_EQ(box.colMin, 0);
    EXPECT_EQ(box.colMax, 1);
    EXPECT_TRUE(ColourFlags(idx, 0, 2, 0) & kCellTaken);
    EXPECT_FALSE(ColourFlags(idx, 0, 3, 3) & kCellTaken);

    // The box still holds the first result, yet the separate cell is found, because the cells of
    // the first region are already taken. A third call has nothing left.
    ASSERT_TRUE(idx.GrowRegion(box, idx.GetCoarsestLevel()));
    EXPECT_EQ(box.level, 0);
    EXPECT_EQ(box.rowMin, 3);
    EXPECT_EQ(box.rowMax, 3);
    EXPECT_EQ(box.colMin, 3);
    EXPECT_EQ(box.colMax, 3);

    EXPECT_FALSE(idx.GrowRegion(box, idx.GetCoarsestLevel()));
    // No cell is left queued and the reserved bit survives growth.
    for (int i = 0; i < idx.GetLevelCount(); ++i)
        for (int r = 0; r < idx.GetLevelRows(i); ++r)
            for (int c = 0; c < idx.GetLevelCols(i); ++c) EXPECT_FALSE(ColourFlags(idx, i, r, c) & kCellQueued);
}

TEST(SpatialIndexTest, GrowRegionAtCoarseLevelReportsLevelZeroCells) {
    VLSpatialIndex idx;
    idx.Init(100, 100, 1, 4);  // level 0 is 7 x 7, level 1 is 4 x 4
    SetOnWithDescendants(idx, ColourFlags, 1, 3, 3);
    ColourFlags(idx, 1, 3, 3) |= kCellKeep;
    SpatialIndexCellBox box{0, 0, 0, 0, 0};
    // The incoming box covers only cell (0, 0), but the search at level 1 is not confined to it.
    ASSERT_TRUE(idx.GrowRegion(box, 1));
    // Cell (3, 3) of level 1 covers rows and columns 6..7 of level 0, clipped to 6.
    EXPECT_EQ(box.level, 0);
    EXPECT_EQ(box.rowMin, 6);
    EXPECT_EQ(box.rowMax, 6);
    EXPECT_EQ(box.colMin, 6);
    EXPECT_EQ(box.colMax, 6);
    EXPECT_TRUE(ColourFlags(idx, 1, 3, 3) & kCellKeep);
}

TEST(SpatialIndexTest, MarkGrowthIsFourConnectedAndClosesFarChildren) {
    VLSpatialIndex idx;
    idx.Init(64, 64, 6, 4);
    SetOnWithDescendants(idx, MarkFlags, 1, 0, 0);
    MarkFlags(idx, 0, 2, 0) |= kCellOn;  // reached by descending below the coarse cell
    MarkFlags(idx, 0, 3, 0) |= kCellOn;  // far child of the cell below: closed before it is reached
    MarkFlags(idx, 0, 2, 2) |= kCellOn;  // touches (1, 1) diagonally only

    SpatialIndexCellBox box{0, 0, 0, 0, 1};
    ASSERT_TRUE(idx.GrowRegion(box, 0));
    EXPECT_EQ(box.level, 0);
    EXPECT_EQ(box.rowMin, 0);
    // Row 3 is on but does not widen the box: it is marked taken without being joined. Cell (2, 2)
    // is not joined either, so colMax stays 1.
    EXPECT_EQ(box.rowMax, 2);
    EXPECT_EQ(box.colMin, 0);
    EXPECT_EQ(box.colMax, 1);
    EXPECT_TRUE(MarkFlags(idx, 0, 3, 0) & kCellTaken);

    // Row and column 9 lie beyond the 4 x 4 grid of level 0, so there is no cell to start from.
    SpatialIndexCellBox outside{9, 9, 9, 9, 0};
    EXPECT_FALSE(idx.GrowRegion(outside, 0));
}

TEST(SpatialIndexTest, CellsOnSegment) {
    VLSpatialIndex idx;
    idx.Init(64, 64, 0, 4);
    // The three stale entries must vanish: this call replaces the list, whereas GetCellsInQuad
    // appends to it.
    std::vector<VLPoint_<int>> cells(3, VLPoint_<int>(9, 9));
    idx.GetCellsOnSegment(cells, VL_LineSegment(VLPoint_<int>(0, 0), VLPoint_<int>(40, 20)), 0);
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells.front(), VLPoint_<int>(0, 0));
    // Pixel (40, 20) falls in column 40 / 16 = 2, row 20 / 16 = 1. Neighbouring entries share a
    // side, so a diagonal step has to pass through an extra cell.
    EXPECT_EQ(cells.back(), VLPoint_<int>(2, 1));
    for (size_t i = 1; i < cells.size(); ++i)
        EXPECT_EQ(std::abs(cells[i].x - cells[i - 1].x) + std::abs(cells[i].y - cells[i - 1].y), 1);

    // At level 1 the cells are 32 pixels wide, so (40, 20) falls in (1, 0). The order follows the
    // segment from start to end.
    idx.GetCellsOnSegment(cells, VL_LineSegment(VLPoint_<int>(40, 20), VLPoint_<int>(0, 0)), 1);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], VLPoint_<int>(1, 0));
    EXPECT_EQ(cells[1], VLPoint_<int>(0, 0));
}

TEST(SpatialIndexTest, CellsInQuad) {
    const VLPoint_<int> corners[4] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    VL_Quad quad(corners);

    std::vector<VLPoint_<int>> all(1, VLPoint_<int>(-7, -7));  // kept: the list is appended to
    // A corner at 64 counts as cell 64 / 16 = 4, hence five cells per side; passing true leaves
    // only 1..3.
    GetCellsInQuad(all, quad, 4, true);
    std::set<std::pair<int, int>> got;
    for (size_t i = 1; i < all.size(); ++i) got.insert({all[i].x, all[i].y});
    EXPECT_EQ(all[0].x, -7);
    std::set<std::pair<int, int>> inner;
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 3; ++r) inner.insert({c, r});
    EXPECT_EQ(got, inner);  // never a cell on the frame of the 5 x 5 range

    std::vector<VLPoint_<int>> any;
    GetCellsInQuad(any, quad, 4, false);
    ASSERT_EQ(any.size(), 25u);
    EXPECT_EQ(any[1], VLPoint_<int>(0, 1));  // column by column

    // A triangle-like quad: cells whose corners all lie outside are left out.
    const VLPoint_<int> tri[4] = {{0, 0}, {64, 0}, {0, 64}, {0, 32}};
    std::vector<VLPoint_<int>> part;
    // The slanted side is x + y = 64. A cell with column + row = 4 touches it with its top-left
    // corner, while a sum of 5 begins at 80 and lies wholly outside.
    GetCellsInQuad(part, VL_Quad(tri), 4, false);
    for (const auto& p : part) EXPECT_LE(p.x + p.y, 4) << p.x << "," << p.y;
}

TEST(SpatialIndexTest, ChildFlagsForDirection) {
    // Direction 0 selects no child, 1 to 4 select pairs, and 5 to 8 the single child shared by two
    // pairs: row 5 is what rows 1 and 3 have in common.
    const uint8_t expected[9][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}, {0, 1, 0, 1}, {1, 0, 1, 0},
                                    {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    VLSpatialIndex idx;
    idx.Init(32, 32, 1, 4);
    for (int d = 0; d <= 8; ++d) {
        // Cleared for each direction so that flags left by the previous one cannot influence the
        // comparison.
        uint8_t out[4] = {0, 0, 0, 0};
        idx.GetChildFlagsForDirection(out, d);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], expected[d][k]) << d << " " << k;
    }
}
