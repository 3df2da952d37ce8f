// Pieces of a module grid traced one at a time (one per cell of alignment patterns or per data
// region) and the map that tells, for every cell of the symbol grid, which pieces cover it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"

namespace velorin {
namespace qtx {

// Row lines (y) and column lines (x) of one piece, placed in the symbol grid at its offsets.
class GridBlock : public VLObjectBase {
public:
    GridBlock(int rowOffset, int columnOffset, const std::pair<std::vector<int>, std::vector<int>>& lines);
    ~GridBlock() override;

    std::vector<int> rowLines;
    std::vector<int> columnLines;
    int32_t rowOffset;
    int32_t columnOffset;
    // Block-relative cells inside the symbol grid (first inclusive, end exclusive), set when added.
    int32_t firstCellRow = 0;
    int32_t endCellRow = 0;
    int32_t firstCellColumn = 0;
    int32_t endCellColumn = 0;
};

struct GridBlockMap {
    int32_t cellRows = -1;
    int32_t cellColumns = -1;
    VLRef<VLArray<std::vector<int32_t>>> cells;  // block indices per cell, row-major
    std::vector<VLRef<GridBlock>> blocks;

    // {top, bottom, left, right} of the cell from the last block listed for it; false (out
    // untouched) for a cell outside the grid or covered by no block.
    bool GetCellBounds(int row, int column, int32_t out[4]) const;
    const std::vector<int32_t>* CellList(int row, int column) const;
};

// Bit 0: no column offset found; bit 8: no row offset found. Reference points are pixel
// positions in the block's image, expected positions {row, column} in modules.
int VoteGridBlockOffset(GridBlock& block, const std::vector<VLPoint_<int>>& points,
                        const std::vector<std::pair<int, int>>& expected, int formatId);
void AddGridBlock(GridBlockMap& map, const VLRef<GridBlock>& block);
void ShiftGridBlock(GridBlockMap& map, int index, int rows, int columns);
// The block becomes the map's only block and fixes its cell counts.
void ResetGridBlocks(GridBlockMap& map, const VLRef<GridBlock>& block);

}  // namespace qtx
}  // namespace velorin
