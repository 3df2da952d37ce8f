// Which contour lines cross which cells: a spatial index pyramid whose cells
// list line entries with the edge codes of the line ends that fall in them.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ContourLine.h"
#include "contour/SpatialIndex.h"

namespace velorin {

// Position of a point against the cell (x = column, y = row) of side
// 2^shift: 15 strictly inside, 12 top-left, 9 bottom-left, 8 left edge,
// 6 top-right, 3 bottom-right, 2 right edge, 4 top edge, 1 bottom edge,
// 0 anywhere else. Bits: 8 left, 4 top, 2 right, 1 bottom.
int GetPointEdgeCode(const VLPoint_<int>& point, const VLPoint_<int>& cell, int shift);

// Appends the existing cells that touch the cell across the edge or corner
// named by an edge code (1, 2, 3, 4, 6, 8, 9, 12); other codes append nothing.
void GetCellsBeyondEdge(int edgeCode, const VLPoint_<int>& cell, std::vector<VLPoint_<int>>& out, int rows,
                        int cols);

class VLSpatialIndexOfLines : public VLSpatialIndex {
public:
    VLSpatialIndexOfLines(int height, int width, int baseLog2);
    ~VLSpatialIndexOfLines() override;

    // Adds an entry for every line (numbered by its position) to every cell
    // it crosses: level 0 only, or with levels up to the level whose cells
    // are about half the line's length. Caches each line's length.
    void InsertLines(const std::vector<VL_ContourLine>& lines, bool withLevels);
    // Rebuilds after the caller changed its lines: every level's lists and
    // the per-level line cells are emptied first, so no entry outlives its line.
    void ReinsertLines(const std::vector<VL_ContourLine>& lines, bool withLevels);
    // Writes each new line over the next flagged held line (clearing its flag)
    // and moves that line's level-0 entries to the new geometry. flags holds
    // one byte per held line.
    void ReplaceLines(std::vector<VL_ContourLine>& lines, const std::vector<VL_ContourLine>& newLines, bool* flags);

    SpatialLineCell& Cell(int level, int row, int col) const { return CellAt<SpatialLineCell>(level, row, col); }
    // Cells a line crossed at a level when it was inserted with levels; empty
    // when it was not.
    const std::vector<VLPoint_<int>>& GetLineCells(int level, int line) const;
    bool IsInserted() const { return m_inserted != 0; }

private:
    void AddEntries(int lineNumber, const VL_ContourLine& line, const std::vector<VLPoint_<int>>& cells, int level);
    void RemoveEntries(int lineNumber, const std::vector<VLPoint_<int>>& cells);
    SpatialLineCell* CellIfInside(int level, const VLPoint_<int>& cell) const;

    // [level][line] -> cells crossed; grows with the line count of insertions.
    std::vector<std::vector<std::vector<VLPoint_<int>>>> m_levelLineCells;
    std::vector<VLPoint_<int>> m_scratch;
    uint8_t m_inserted;
};

}  // namespace velorin
