// Item lists per cell: contours per 64-pixel cell of a contour image, and
// code blocks or segments per cell of a full pyramid whose counters let dense
// areas be found from coarse to fine.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ContourLine.h"
#include "contour/CodeConnBlock.h"
#include "contour/SpatialIndex.h"

namespace velorin {

struct VLContourInfo;

// One level of item cells. Callers that push items themselves leave the
// counters alone; only the operations below maintain them.
class VLSpatialIndexOfContours : public VLSpatialIndex {
public:
    VLSpatialIndexOfContours(int height, int width, int baseLog2);
    ~VLSpatialIndexOfContours() override;

    SpatialItemCell& Cell(int row, int col) const { return CellAt<SpatialItemCell>(0, row, col); }

    // Cells (x = column, y = row) of the rectangle spanned by the cells of the
    // segment's two ends, clipped to the grid.
    void GetCellsInSegmentBox(const VL_LineSegment& segment, std::vector<VLPoint_<int>>& out) const;
    // Removes one occurrence of the item from the point's cell.
    void RemoveItemAtPoint(const VLPoint_<int>& point, int item);
    // Removes each listed item from the first cell of the box that holds it;
    // items keeps the values that were not found.
    void RemoveItemsInBox(const SpatialIndexCellBox& box, std::vector<int>& items);
    void Clear();
    void AppendItemsOfCells(const std::vector<VLPoint_<int>>& cells, std::vector<int>& out) const;
    // Items of every cell under the cell (row, col) of the given level.
    void CollectCellItems(int level, int row, int col, std::vector<int>& out) const;
};

// Full pyramid of item cells: level-0 lists, counters on every level.
class VLSpatialIndexOfPolygons : public VLSpatialIndex {
public:
    VLSpatialIndexOfPolygons(int height, int width, int baseLog2);
    ~VLSpatialIndexOfPolygons() override;

    SpatialItemCell& Cell(int level, int row, int col) const { return CellAt<SpatialItemCell>(level, row, col); }
    bool IsCleared() const { return m_cleared != 0; }

    // From box.level up to the coarsest level: the first cell with the most
    // items, at least minimum, becomes the box.
    bool FindDenseCell(int minimum, SpatialIndexCellBox& box) const;
    // Each segment under its midpoint (cached into the segment), then recount.
    void InsertSegmentsByMidpoint(std::vector<VL_ContourLine>& segments);
    void CollectCellItems(int level, int row, int col, std::vector<int>& out) const;
    // One item of the point's cell consumed: every level's counter drops by one.
    void DecrementPointCount(const VLPoint_<int>& point);
    void Clear();

    // Level-0 counters from the lists, coarser ones rebuilt as their sums.
    void Recount();
    // Appends an item to the level-0 cell of a pixel; false outside the grid.
    bool AddItemAtPixel(int x, int y, int item);

private:
    friend void InsertBlocksToSpatialIndex(VLSpatialIndexOfPolygons&, const std::vector<CodeConnBlock>&,
                                           const std::vector<VLContourInfo>&, int,
                                           const std::vector<CodeConnBlock>*);
};

// Fills a polygon index from code blocks: mode 0 by area, 1 by centre, 2 and
// 3 by the midpoints of the block's two ends. Blocks whose contour is
// excluded are skipped; extra blocks are numbered after the blocks.
void InsertBlocksToSpatialIndex(VLSpatialIndexOfPolygons& index, const std::vector<CodeConnBlock>& blocks,
                                const std::vector<VLContourInfo>& contours, int mode,
                                const std::vector<CodeConnBlock>* extraBlocks);

}  // namespace velorin
