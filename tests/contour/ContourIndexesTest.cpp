/*
 * Checks two grid indexes that keep item numbers in square cells: one for blocks and points, with
 * counters on coarser and coarser levels, and one for contours with a single stored level. The
 * tests fill a small index, then read lists and counters back. The shift given to the constructor
 * sets the cell size, 16 pixels for 4, and cells are addressed by row before column. Lists and
 * counters are separate state, so a test that writes lists by hand must also bring the counters in
 * line, by Recount or by assignment.
 */
#include "contour/ContourIndexes.h"

#include <gtest/gtest.h>

#include "contour/VLContourImgBase.h"

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

// Corners run round the quadrilateral, so 0-1 and 2-3 are opposite edges. The default contour of
// -1 goes with the empty contour lists that several tests pass.
CodeConnBlock Block(P p0, P p1, P p2, P p3, P centre, bool longSidesFirst, int contour = -1) {
    CodeConnBlock b;
    b.contourIndex = contour;
    b.corners[0] = p0;
    b.corners[1] = p1;
    b.corners[2] = p2;
    b.corners[3] = p3;
    b.centre = centre;
    b.longSidesFirst = longSidesFirst;
    return b;
}

// Items per level-0 cell put into the counts wanted, then recounted.
void FillCounts(VLSpatialIndexOfPolygons& index, const std::vector<std::pair<P, int>>& counts) {
    // Item numbers run on across the cells: counts of 2, 5 and 5 give items 0-1, 2-6 and 7-11.
    int item = 0;
    for (const auto& c : counts)
        for (int k = 0; k < c.second; ++k) index.Cell(0, c.first.y, c.first.x).items.push_back(item++);
    // Pushing straight into the lists leaves the counters behind, so they are rebuilt here.
    index.Recount();
}

int TopCounter(const VLSpatialIndexOfPolygons& index) {
    // On the grids used here the coarsest level is one cell, so its counter is the total of the
    // index.
    return index.Cell(index.GetCoarsestLevel(), 0, 0).counter;
}

}  // namespace

TEST(ContourIndexesTest, BlockPointByModeAndEdgePair) {
    // One-pixel cells, so the cell an item lands in is its point.
    const CodeConnBlock proto = Block(P(10, 10), P(20, 12), P(22, 30), P(8, 28), P(15, 20), true);
    // Mode 1 uses the centre, modes 2 and 3 the midpoints of two opposite edges. With
    // longSidesFirst, mode 2 takes corners 0 and 1, giving ((10+20)/2, (10+12)/2) = (15, 11), and
    // mode 3 takes corners 2 and 3. Without it the pairs shift by one corner: 1 and 2 give (21,
    // 21), 3 and 0 give (9, 19).
    const struct {
        int mode;
        bool longSidesFirst;
        P expected;
    } cases[] = {
        {1, true, P(15, 20)},  {2, true, P(15, 11)},  {2, false, P(21, 21)},
        {3, true, P(15, 29)},  {3, false, P(9, 19)},
    };
    for (const auto& c : cases) {
        VLSpatialIndexOfPolygons index(64, 64, 0);
        CodeConnBlock b = proto;
        b.longSidesFirst = c.longSidesFirst;
        InsertBlocksToSpatialIndex(index, {b}, {}, c.mode, nullptr);
        EXPECT_EQ(index.Cell(0, c.expected.y, c.expected.x).items, std::vector<int>{0}) << "mode " << c.mode;
        EXPECT_EQ(TopCounter(index), 1);
    }
    VLSpatialIndexOfPolygons index(64, 64, 0);
    InsertBlocksToSpatialIndex(index, {proto}, {}, 7, nullptr);
    EXPECT_EQ(TopCounter(index), 0) << "unknown modes insert nothing";
}

TEST(ContourIndexesTest, ExtraBlocksFollowAndExcludedContoursAreSkipped) {
    std::vector<VLContourInfo> contours(3);
    contours[1].excluded = true;
    std::vector<CodeConnBlock> blocks;
    for (int k = 0; k < 10; ++k) blocks.push_back(Block(P(0, 0), P(0, 0), P(0, 0), P(0, 0), P(4 * k, 5), true, k % 3));
    const std::vector<CodeConnBlock> extra = {Block(P(0, 0), P(0, 0), P(0, 0), P(0, 0), P(60, 60), true, 2),
                                              Block(P(0, 0), P(0, 0), P(0, 0), P(0, 0), P(61, 61), true, 1)};
    VLSpatialIndexOfPolygons index(64, 64, 0);
    InsertBlocksToSpatialIndex(index, blocks, contours, 1, &extra);
    // Extra blocks are numbered on from the main list, so after ten blocks the first extra one is
    // item 10.
    EXPECT_EQ(index.Cell(0, 60, 60).items, std::vector<int>{10});
    EXPECT_TRUE(index.Cell(0, 61, 61).items.empty());
    EXPECT_TRUE(index.Cell(0, 5, 4).items.empty()) << "block 1 belongs to an excluded contour";
    EXPECT_EQ(TopCounter(index), 8);

    // Area mode covers the cells under the quadrilateral; extra blocks unused.
    VLSpatialIndexOfPolygons area(64, 64, 4);
    // The quadrilateral spans x 2-40 and y 2-20. Shifted right by 4 that is columns 0-2 and rows
    // 0-1, so column 3 and row 2 stay empty.
    InsertBlocksToSpatialIndex(area, {Block(P(2, 2), P(40, 2), P(40, 20), P(2, 20), P(0, 0), true)}, {}, 0, &extra);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) EXPECT_EQ(area.Cell(0, r, c).items, std::vector<int>{0}) << r << "," << c;
    EXPECT_TRUE(area.Cell(0, 0, 3).items.empty());
    EXPECT_TRUE(area.Cell(0, 2, 0).items.empty());
}

TEST(ContourIndexesTest, CountersStayExactAcrossInsertionsAndClears) {
    VLSpatialIndexOfPolygons index(64, 64, 4);
    EXPECT_TRUE(index.IsCleared());
    const std::vector<CodeConnBlock> blocks = {Block(P(2, 2), P(4, 2), P(40, 40), P(2, 40), P(0, 0), true),
                                               Block(P(50, 2), P(52, 2), P(60, 60), P(50, 60), P(0, 0), true)};
    // Ends then other ends into the same index, as the postal locator does:
    // the coarse counters must count each item once.
    InsertBlocksToSpatialIndex(index, blocks, {}, 2, nullptr);
    InsertBlocksToSpatialIndex(index, blocks, {}, 3, nullptr);
    // The four points are (3, 2) and (51, 2) from mode 2, then (21, 40) and (55, 60) from mode 3.
    // Just the first lies in the upper left 32 x 32 pixels, hence 1 in that level-1 cell.
    EXPECT_EQ(TopCounter(index), 4);
    EXPECT_EQ(index.Cell(1, 0, 0).counter, 1);
    EXPECT_FALSE(index.IsCleared());

    // (3, 2) lies in fine cell (0, 0); the decrement has to reach the coarsest counter as well.
    index.DecrementPointCount(P(3, 2));
    EXPECT_EQ(index.Cell(0, 0, 0).counter, 0);
    EXPECT_EQ(TopCounter(index), 3);
    EXPECT_EQ(index.Cell(0, 0, 0).items.size(), 1u) << "lists are kept";

    index.Clear();
    EXPECT_TRUE(index.IsCleared());
    EXPECT_EQ(TopCounter(index), 0);
    EXPECT_TRUE(index.Cell(0, 0, 0).items.empty());

    // Midpoint insertion fills the index, so Clear empties it again.
    std::vector<VL_ContourLine> segments(2);
    segments[0].SetEndPoints(0, 0, 20, 10);
    segments[1].SetEndPoints(40, 40, 60, 60);
    index.InsertSegmentsByMidpoint(segments);
    EXPECT_EQ(segments[0].midPoint, P(10, 5));
    EXPECT_EQ(index.Cell(0, 0, 0).items, std::vector<int>{0});
    EXPECT_EQ(index.Cell(0, 3, 3).items, std::vector<int>{1});
    index.Clear();
    EXPECT_TRUE(index.Cell(0, 3, 3).items.empty());
    EXPECT_EQ(TopCounter(index), 0);

    // So does an item a locator adds by its pixel.
    ASSERT_TRUE(index.AddItemAtPixel(50, 50, 7));
    EXPECT_FALSE(index.IsCleared());
    index.Clear();
    EXPECT_TRUE(index.Cell(0, 3, 3).items.empty());
}

TEST(ContourIndexesTest, DenseCellSearchClimbsFromTheStartLevel) {
    // 64 x 64 with 16-pixel cells: levels 4 x 4, 2 x 2, 1 x 1.
    VLSpatialIndexOfPolygons index(64, 64, 4);
    // The level-1 counters become 2, 5, 5 and 0 and the top one 12, which is why a minimum of 6 is
    // met on level 2 and 13 nowhere.
    FillCounts(index, {{P(0, 0), 2}, {P(2, 0), 5}, {P(0, 2), 5}});
    const struct {
        int minimum;
        bool found;
        SpatialIndexCellBox box;
    } cases[] = {
        {3, true, {0, 0, 2, 2, 0}},   // the first of the two fives
        {6, true, {0, 0, 0, 0, 2}},   // no level-1 cell reaches 6
        {13, false, {9, 9, 9, 9, 0}}, // box untouched
        {0, true, {0, 0, 2, 2, 0}},
    };
    for (const auto& c : cases) {
        SpatialIndexCellBox box = {9, 9, 9, 9, 0};
        EXPECT_EQ(index.FindDenseCell(c.minimum, box), c.found) << c.minimum;
        EXPECT_EQ(box.rowMin, c.box.rowMin) << c.minimum;
        EXPECT_EQ(box.colMin, c.box.colMin) << c.minimum;
        EXPECT_EQ(box.colMax, c.box.colMax) << c.minimum;
        EXPECT_EQ(box.level, c.box.level) << c.minimum;
    }
    std::vector<int> items;
    index.CollectCellItems(1, 0, 1, items);
    EXPECT_EQ(items, (std::vector<int>{2, 3, 4, 5, 6}));

    VLSpatialIndexOfPolygons empty(64, 64, 4);
    SpatialIndexCellBox box = {7, 7, 7, 7, 1};
    // A minimum of 0 succeeds even without items, yet the box is not written, so true alone
    // doesn't mean that the box was set.
    EXPECT_TRUE(empty.FindDenseCell(0, box));
    EXPECT_EQ(box.rowMin, 7);
    EXPECT_EQ(box.level, 1);
    box.level = 5;
    EXPECT_FALSE(empty.FindDenseCell(0, box)) << "a start level beyond the coarsest finds nothing";

    VLSpatialIndexOfPolygons invalid(0, 0, 4);
    EXPECT_FALSE(invalid.FindDenseCell(0, box));
}

TEST(ContourIndexesTest, ContourIndexRemovesEachItemOnce) {
    VLSpatialIndexOfContours index(128, 128, 6);
    ASSERT_EQ(index.GetLevelCount(), 1);
    index.Cell(0, 0).items = {4, 7, 4};
    index.Cell(0, 0).counter = 3;
    index.Cell(0, 1).items = {7, 9};
    index.Cell(0, 1).counter = 2;

    std::vector<int> items = {7, 4, 11};
    SpatialIndexCellBox box = {0, 0, 0, 0, 1};  // one level-1 cell spans all four cells
    // Each requested number takes away one occurrence and is then struck from the request: 7 and
    // the first 4 leave cell (0, 0), its counter drops from 3 to 1, and 11, found nowhere, remains
    // in items.
    index.RemoveItemsInBox(box, items);
    EXPECT_EQ(index.Cell(0, 0).items, std::vector<int>{4});
    EXPECT_EQ(index.Cell(0, 0).counter, 1);
    EXPECT_EQ(index.Cell(0, 1).items, (std::vector<int>{7, 9})) << "7 was removed in the first visited cell only";
    EXPECT_EQ(items, std::vector<int>{11});

    index.RemoveItemAtPoint(P(100, 10), 7);
    EXPECT_EQ(index.Cell(0, 1).items, std::vector<int>{9});
    EXPECT_EQ(index.Cell(0, 1).counter, 1);
    index.RemoveItemAtPoint(P(100, 10), 42);
    index.RemoveItemAtPoint(P(500, 500), 9);
    EXPECT_EQ(index.Cell(0, 1).counter, 1);

    std::vector<int> out = {1};
    // Appending keeps what out already holds, follows the order of the cells given and skips (5,
    // 5), which is off the grid. CollectCellItems below replaces the content instead.
    index.AppendItemsOfCells({P(1, 0), P(0, 0), P(5, 5)}, out);
    EXPECT_EQ(out, (std::vector<int>{1, 9, 4}));
    index.CollectCellItems(1, 0, 0, out);
    EXPECT_EQ(out, (std::vector<int>{4, 9}));

    index.Clear();
    EXPECT_TRUE(index.Cell(0, 0).items.empty());
    EXPECT_EQ(index.Cell(0, 1).counter, 0);
}

TEST(ContourIndexesTest, SegmentBoxIsClippedToTheGrid) {
    VLSpatialIndexOfContours index(128, 192, 6);  // 2 rows, 3 columns
    const struct {
        int x0, y0, x1, y1;
        std::vector<P> cells;
    } cases[] = {
        {10, 10, 20, 20, {P(0, 0)}},
        {10, 100, 150, 10, {P(0, 0), P(1, 0), P(2, 0), P(0, 1), P(1, 1), P(2, 1)}},
        {-70, 10, 70, 10, {P(0, 0), P(1, 0)}},
        {300, 300, 310, 310, {}},
    };
    // With 64-pixel cells, (10, 100) to (150, 10) covers columns 0 to 150 >> 6 = 2 and rows 0 to
    // 100 >> 6 = 1, listed row by row. A start at x = -70 is clipped to column 0, and the point
    // already in out must vanish.
    for (const auto& c : cases) {
        std::vector<P> out = {P(9, 9)};
        index.GetCellsInSegmentBox(VL_LineSegment(P(c.x0, c.y0), P(c.x1, c.y1)), out);
        EXPECT_EQ(out, c.cells) << c.x0 << "," << c.y0;
    }
}
