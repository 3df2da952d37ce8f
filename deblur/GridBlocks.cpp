/*
 * Lays blocks of grid lines over one shared table of cells and answers which lines bound a given
 * cell. Every cell keeps a list of indices into map.blocks, and the last entry supplies the
 * bounds. ResetGridBlocks sizes the table from a first block, which becomes index 0. For a further
 * block, VoteGridBlockOffset works out where it sits from matched points; this has to come before
 * AddGridBlock, which uses the offsets to enter it into the cells. ShiftGridBlock later corrects a
 * placement and withdraws the block from cells that its lines no longer reach.
 */
#include "deblur/GridBlocks.h"

#include <cmath>
#include <map>

#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

GridBlock::GridBlock(int rowOffset_, int columnOffset_, const std::pair<std::vector<int>, std::vector<int>>& lines)
    : rowLines(lines.first), columnLines(lines.second), rowOffset(rowOffset_), columnOffset(columnOffset_) {}

GridBlock::~GridBlock() = default;

// Cells are stored row by row: row 3, column 5 of a 20-column table is entry 65. Returns null
// outside the table or before it exists, so callers must test the result.
const std::vector<int32_t>* GridBlockMap::CellList(int row, int column) const {
    if (!cells || row < 0 || column < 0 || row >= cellRows || column >= cellColumns) return nullptr;
    const int64_t index = static_cast<int64_t>(row) * cellColumns + column;
    if (index >= cells->Length()) return nullptr;
    return &(*cells)[static_cast<size_t>(index)];
}

bool GridBlockMap::GetCellBounds(int row, int column, int32_t out[4]) const {
    const std::vector<int32_t>* list = CellList(row, column);
    if (!list || list->empty()) return false;
    const int index = list->back();
    if (index < 0 || index >= static_cast<int>(blocks.size()) || !blocks[index]) return false;
    const GridBlock& b = *blocks[index];
    const int r = row - b.rowOffset, c = column - b.columnOffset;
    if (r < 0 || c < 0 || r + 1 >= static_cast<int>(b.rowLines.size()) ||
        c + 1 >= static_cast<int>(b.columnLines.size()))
        return false;
    // Order is upper and lower row line, then left and right column line.
    out[0] = b.rowLines[r];
    out[1] = b.rowLines[r + 1];
    out[2] = b.columnLines[c];
    out[3] = b.columnLines[c + 1];
    return true;
}

namespace {

// Cell index of a coordinate along one axis, counted from the nearer end; -1 when the
// coordinate lies outside the lines.
int CellAlong(const std::vector<int>& lines, int v) {
    const int n = static_cast<int>(lines.size());
    if (n < 2) return -1;
    if (std::abs(v - lines.front()) < std::abs(v - lines.back())) {
        if (v >= lines.back()) return -1;
        int count = 0;
        while (count < n && lines[count] <= v) ++count;
        return count - 1;
    }
    if (v < lines.front()) return -1;
    int count = 0;
    while (count < n && lines[n - 1 - count] > v) ++count;
    // No line lies beyond v, so a value on the last line is already outside.
    if (count == 0) return -1;
    return n - 1 - count;
}

// The value with most votes, the earliest seen on ties.
bool Winner(const std::vector<int>& votes, int& out) {
    int best = 0;
    for (size_t i = 0; i < votes.size(); ++i) {
        int count = 0;
        for (int v : votes) count += v == votes[i];
        if (count > best) {
            best = count;
            out = votes[i];
        }
    }
    return best > 0;
}

void RemoveFromCell(GridBlockMap& map, int row, int column, int index) {
    const std::vector<int32_t>* found = map.CellList(row, column);
    if (!found) return;
    std::vector<int32_t>& list = const_cast<std::vector<int32_t>&>(*found);
    // Stops before entry 0, so the first block entered in a cell stays as its fallback.
    for (size_t k = list.size(); k-- > 1;) {
        if (list[k] == index) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
    }
}

}  // namespace

// Each point votes for expected cell minus the cell it hits in the block, and the most frequent
// difference becomes the offset. The result is 0, or has 0x100 set without a row vote and 1
// without a column vote; the offset concerned then keeps its value.
int VoteGridBlockOffset(GridBlock& block, const std::vector<VLPoint_<int>>& points,
                        const std::vector<std::pair<int, int>>& expected, int formatId) {
    const std::vector<int>& R = block.rowLines;
    const std::vector<int>& C = block.columnLines;
    if (R.empty() || C.empty()) return 0;
    std::vector<int> rowVotes, columnVotes;
    const size_t n = std::min(points.size(), expected.size());
    int t = 0, u = 0;
    if (formatId == 0x8000000) {
        // Grid-line crossings are pushed into one of the four cells around them.
        if (R.size() > 1) t = RoundHalfAway(static_cast<float>(R.back() - R.front()) / (R.size() - 1) / 3.0f);
        if (C.size() > 1) u = RoundHalfAway(static_cast<float>(C.back() - C.front()) / (C.size() - 1) / 3.0f);
    }
    for (size_t i = 0; i < n; ++i) {
        VLPoint_<int> p = points[i];
        int er = expected[i].first, ec = expected[i].second;
        if (formatId == 0x8000000 && i < 4) {
            // Points 0 to 3 move up-right, up-left, down-left and down-right. The expected cell
            // drops by one row when moving up and by one column when moving left, so both sides of
            // the vote name the same cell.
            p.y += (i < 2) ? -t : t;
            p.x += (i == 0 || i == 3) ? u : -u;
            if (i < 2) --er;
            if (i == 1 || i == 2) --ec;
        }
        const int row = CellAlong(R, p.y), column = CellAlong(C, p.x);
        if (row < 0 || column < 0) continue;
        rowVotes.push_back(er - row);
        columnVotes.push_back(ec - column);
    }
    int result = 0, value = 0;
    if (Winner(rowVotes, value))
        block.rowOffset = value;
    else
        result |= 0x100;
    if (Winner(columnVotes, value))
        block.columnOffset = value;
    else
        result |= 1;
    return result;
}

void AddGridBlock(GridBlockMap& map, const VLRef<GridBlock>& block) {
    if (!block) return;
    map.blocks.push_back(block);
    const int index = static_cast<int>(map.blocks.size()) - 1;
    GridBlock& b = *block;
    const int r0 = std::max(0, b.rowOffset);
    // The end is exclusive and n lines bound n - 1 cells. Offset -2 with 11 lines in a 20-row
    // table covers table rows 0 to 7, stored as block rows 2 up to 10.
    const int r1 = std::min(map.cellRows, b.rowOffset + static_cast<int>(b.rowLines.size()) - 1);
    const int c0 = std::max(0, b.columnOffset);
    const int c1 = std::min(map.cellColumns, b.columnOffset + static_cast<int>(b.columnLines.size()) - 1);
    b.firstCellRow = r0 - b.rowOffset;
    b.endCellRow = r1 - b.rowOffset;
    b.firstCellColumn = c0 - b.columnOffset;
    b.endCellColumn = c1 - b.columnOffset;
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            const std::vector<int32_t>* found = map.CellList(r, c);
            if (!found) continue;
            std::vector<int32_t>& list = const_cast<std::vector<int32_t>&>(*found);
            // A new block goes right behind the first entry: adding 1 and then 2 to [0] gives [0,
            // 2, 1]. GetCellBounds reads the back, so the earlier addition keeps precedence and 0
            // serves when it is alone.
            if (list.empty())
                list.push_back(index);
            else
                list.insert(list.begin() + 1, index);
        }
    }
}

// Changes which lines belong to the covered cells without entering the block into new ones. Block
// 0 is refused.
void ShiftGridBlock(GridBlockMap& map, int index, int dr, int dc) {
    if (index < 1 || index >= static_cast<int>(map.blocks.size()) || !map.blocks[index]) return;
    GridBlock& b = *map.blocks[index];
    // Saved before the row pass can narrow the range; the column pass may revisit cleared cells,
    // where removal does nothing.
    const int rowsBefore0 = b.firstCellRow + b.rowOffset, rowsBefore1 = b.endCellRow + b.rowOffset;
    const int rowLineCount = static_cast<int>(b.rowLines.size());
    const int columnLineCount = static_cast<int>(b.columnLines.size());

    b.rowOffset += dr;
    // Offset and local range move in opposite ways, so the covered table rows stay put. With
    // offset 5, range 0 to 10 and dr 2, the range becomes -2 to 8; table rows 5 and 6 have no
    // lines and are dropped.
    b.firstCellRow -= dr;
    b.endCellRow -= dr;
    auto dropRow = [&](int gridRow) {
        for (int c = b.firstCellColumn + b.columnOffset; c < b.endCellColumn + b.columnOffset; ++c)
            RemoveFromCell(map, gridRow, c, index);
    };
    if (b.firstCellRow < 0) {
        while (b.firstCellRow < 0) {
            dropRow(b.firstCellRow + b.rowOffset);
            ++b.firstCellRow;
        }
    } else if (b.endCellRow >= rowLineCount) {
        while (b.endCellRow > rowLineCount - 1) {
            // The opposite case: 11 lines, offset 5 and dr -2 give range 2 to 12, and table rows
            // 14 and 13 are dropped.
            dropRow(b.endCellRow - 1 + b.rowOffset);
            --b.endCellRow;
        }
    }

    b.columnOffset += dc;
    b.firstCellColumn -= dc;
    b.endCellColumn -= dc;
    auto dropColumn = [&](int gridColumn) {
        for (int r = rowsBefore0; r < rowsBefore1; ++r) RemoveFromCell(map, r, gridColumn, index);
    };
    if (b.firstCellColumn < 0) {
        while (b.firstCellColumn < 0) {
            dropColumn(b.firstCellColumn + b.columnOffset);
            ++b.firstCellColumn;
        }
    } else if (b.endCellColumn >= columnLineCount) {
        while (b.endCellColumn > columnLineCount - 1) {
            dropColumn(b.endCellColumn - 1 + b.columnOffset);
            --b.endCellColumn;
        }
    }
}

// The block's offsets are kept, so they must be 0 for it to cover the whole new table. A null
// block changes nothing.
void ResetGridBlocks(GridBlockMap& map, const VLRef<GridBlock>& block) {
    if (!block) return;
    map.cellRows = std::max(0, static_cast<int>(block->rowLines.size()) - 1);
    map.cellColumns = std::max(0, static_cast<int>(block->columnLines.size()) - 1);
    map.cells = VLRef<VLArray<std::vector<int32_t>>>(new VLArray<std::vector<int32_t>>(map.cellRows * map.cellColumns));
    while (!map.blocks.empty()) map.blocks.pop_back();
    // Must come last: it clips to the new table size, and the emptied list gives this block index
    // 0.
    AddGridBlock(map, block);
}

}  // namespace qtx
}  // namespace velorin
