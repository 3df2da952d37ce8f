/*
 * Registers contour lines in the grid cells they cross and keeps those entries in step while lines
 * are merged. Insertion asks the base pyramid for the cells under a segment and appends one entry
 * per existing cell, with the positions of the line ends packed as edge codes. An entry names its
 * line by position in the caller's vector, so reordering or shortening that vector calls for a
 * full reinsertion. Replacement during a merge is cheaper but touches level 0 only, leaving
 * coarser levels as they were until the next reinsertion. The edge codes also tell which
 * neighbouring cells lie next to a line end.
 */
#include "contour/LineSpatialIndex.h"

#include <algorithm>

namespace velorin {

namespace {


// Gives GetLineCells something that outlives the call to return by reference when a level or line
// is out of range.
const std::vector<VLPoint_<int>> kNoCells;

}  // namespace

// With shift 3, cell (2, 1) covers x 16 to 23 and y 8 to 15: point (16, 8) gives 12, (23, 10)
// gives 2 and (18, 10) gives 15. The bounds are 64-bit so that a large cell number times the side
// cannot overflow.
int GetPointEdgeCode(const VLPoint_<int>& p, const VLPoint_<int>& cell, int shift) {
    const int64_t side = int64_t(1) << shift;
    const int64_t x0 = static_cast<int64_t>(cell.x) * side, y0 = static_cast<int64_t>(cell.y) * side;
    const int64_t x1 = x0 + side - 1, y1 = y0 + side - 1;
    const int64_t x = p.x, y = p.y;
    if (x0 < x && x < x1 && y0 < y && y < y1) return 15;
    // The column tests settle all four corners, so the row tests further down only see points
    // between the corners.
    if (x == x0) return y == y0 ? 12 : (y == y1 ? 9 : 8);
    if (x == x1) return y == y0 ? 6 : (y == y1 ? 3 : 2);
    if (y == y0) return 4;
    if (y == y1) return 1;
    return 0;
}

// A corner code yields three neighbours, an edge code one: code 3 at cell (2, 1) appends (3, 1),
// (3, 2) and (2, 2). Neighbours off the grid are dropped, so code 12 at cell (0, 0) appends
// nothing. The output is not cleared first.
void GetCellsBeyondEdge(int code, const VLPoint_<int>& cell, std::vector<VLPoint_<int>>& out, int rows, int cols) {
    const int x = cell.x, y = cell.y;
    auto add = [&](int cx, int cy) {
        if (cx >= 0 && cy >= 0 && cx < cols && cy < rows) out.emplace_back(cx, cy);
    };
    switch (code) {
        case 1: add(x, y + 1); break;
        case 2: add(x + 1, y); break;
        case 3: add(x + 1, y); add(x + 1, y + 1); add(x, y + 1); break;
        case 4: add(x, y - 1); break;
        case 6: add(x, y - 1); add(x + 1, y - 1); add(x + 1, y); break;
        case 8: add(x - 1, y); break;
        case 9: add(x, y + 1); add(x - 1, y + 1); add(x - 1, y); break;
        case 12: add(x - 1, y); add(x - 1, y - 1); add(x, y - 1); break;
        default: break;
    }
}

VLSpatialIndexOfLines::VLSpatialIndexOfLines(int height, int width, int baseLog2) : m_inserted(0) {
    Init(height, width, kSpatialKindLines, baseLog2);
}

// The base frees the cells; only the per-level line cells are ours.
VLSpatialIndexOfLines::~VLSpatialIndexOfLines() {}

SpatialLineCell* VLSpatialIndexOfLines::CellIfInside(int level, const VLPoint_<int>& cell) const {
    // Lines reaching outside the image would otherwise address cells that
    // do not exist.
    if (!IsInside(level, cell.y, cell.x)) return nullptr;
    return &Cell(level, cell.y, cell.x);
}

const std::vector<VLPoint_<int>>& VLSpatialIndexOfLines::GetLineCells(int level, int line) const {
    if (level < 0 || level >= static_cast<int>(m_levelLineCells.size())) return kNoCells;
    const auto& lines = m_levelLineCells[static_cast<size_t>(level)];
    if (line < 0 || line >= static_cast<int>(lines.size())) return kNoCells;
    return lines[static_cast<size_t>(line)];
}

// Relies on the cells running from the line's start to its end, since the start code goes to the
// first cell and the end code to the last. Start codes take the high four bits and end codes the
// low four.
void VLSpatialIndexOfLines::AddEntries(int n, const VL_ContourLine& line, const std::vector<VLPoint_<int>>& cells,
                                       int level) {
    const size_t k = cells.size();
    if (k == 0) return;
    const int s = m_baseLog2 + level;
    if (k == 1) {
        if (SpatialLineCell* c = CellIfInside(level, cells[0])) {
            // One cell holds both ends, so both codes share the byte: start 12 and end 3 give 12 *
            // 16 + 3 = 195.
            const int code = GetPointEdgeCode(line.start, cells[0], s) << 4 | GetPointEdgeCode(line.end, cells[0], s);
            c->entries.push_back({n, static_cast<uint8_t>(code), 0});
        }
        return;
    }
    if (SpatialLineCell* c = CellIfInside(level, cells[0]))
        c->entries.push_back({n, static_cast<uint8_t>(GetPointEdgeCode(line.start, cells[0], s) << 4), 0});
    // Only cells between the first and last can be marked as holding the midpoint. With s = 3, a
    // line from (2, 4) to (30, 4) has its midpoint at x = 16, so cell (2, 0) gets the 1.
    const VLPoint_<int> mid(((line.start.x + line.end.x) >> 1) >> s, ((line.start.y + line.end.y) >> 1) >> s);
    for (size_t j = 1; j + 1 < k; ++j) {
        if (SpatialLineCell* c = CellIfInside(level, cells[j]))
            c->entries.push_back({n, 0, static_cast<uint8_t>(cells[j] == mid ? 1 : 0)});
    }
    if (SpatialLineCell* c = CellIfInside(level, cells[k - 1]))
        c->entries.push_back({n, static_cast<uint8_t>(GetPointEdgeCode(line.end, cells[k - 1], s)), 0});
}

void VLSpatialIndexOfLines::InsertLines(const std::vector<VL_ContourLine>& lines, bool withLevels) {
    if (IsInvalid()) return;
    const int levelCount = GetLevelCount();
    const size_t count = lines.size();
    if (withLevels) {
        // Sized by the lines at hand, so a later insertion with more lines
        // than the first never writes past the table.
        if (m_levelLineCells.size() != static_cast<size_t>(levelCount))
            m_levelLineCells.resize(static_cast<size_t>(levelCount));
        for (auto& level : m_levelLineCells)
            if (level.size() < count) level.resize(count);
    }
    // Entries are appended without looking for earlier ones, so inserting the same lines twice
    // doubles them; ReinsertLines empties the lists first.
    for (size_t n = 0; n < count; ++n) {
        const VL_ContourLine& line = lines[n];
        int lastLevel = 0;
        if (withLevels) {
            const int d = BisectPowerOfTwo(line.GetLength() / 2.0f);
            // Clamped to the pyramid's range, then made relative to the base: d = 6 with
            // m_baseLog2 = 3 and a top of at least 6 puts the line on levels 0 to 3. A short line
            // still gets level 0.
            lastLevel = std::min(m_topLog2, std::max(d, m_baseLog2)) - m_baseLog2;
        }
        for (int i = 0; i <= lastLevel; ++i) {
            std::vector<VLPoint_<int>>& cells =
                withLevels ? m_levelLineCells[static_cast<size_t>(i)][n] : m_scratch;
            GetCellsOnSegment(cells, line, i);
            AddEntries(static_cast<int>(n), line, cells, i);
        }
    }
    m_inserted = 1;
}

void VLSpatialIndexOfLines::ReinsertLines(const std::vector<VL_ContourLine>& lines, bool withLevels) {
    if (IsInvalid()) return;
    // Every level, not only level 0: coarse entries of an earlier insertion
    // would otherwise name lines that moved or no longer exist.
    for (int level = 0; level < GetLevelCount(); ++level) {
        for (int r = 0; r < GetLevelRows(level); ++r) {
            SpatialLineCell* row = CellRow<SpatialLineCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) row[c].entries.clear();
        }
    }
    for (auto& level : m_levelLineCells) {
        // Drops cached cells of line numbers that no longer exist; without levels the whole cache
        // goes, so GetLineCells returns empty lists.
        level.resize(withLevels ? std::min(level.size(), lines.size()) : 0);
        for (auto& cells : level) cells.clear();
    }
    InsertLines(lines, withLevels);
}

void VLSpatialIndexOfLines::RemoveEntries(int lineNumber, const std::vector<VLPoint_<int>>& cells) {
    for (const VLPoint_<int>& cell : cells) {
        SpatialLineCell* c = CellIfInside(0, cell);
        if (!c) continue;
        auto& entries = c->entries;
        for (size_t e = 0; e < entries.size(); ++e) {
            if (entries[e].lineNumber != lineNumber) continue;
            // The last entry fills the gap, so the order within a cell is not kept. One removal
            // per cell is enough, as insertion adds a line once to each cell it crosses.
            entries[e] = entries.back();
            entries.pop_back();
            break;
        }
    }
}

void VLSpatialIndexOfLines::ReplaceLines(std::vector<VL_ContourLine>& lines,
                                         const std::vector<VL_ContourLine>& newLines, bool* flags) {
    if (IsInvalid() || !flags) return;
    std::vector<VLPoint_<int>> newCells, oldCells;
    size_t cursor = 0;
    for (const VL_ContourLine& line : newLines) {
        GetCellsOnSegment(newCells, line, 0);
        size_t j = cursor;
        while (j < lines.size() && !flags[j]) ++j;
        if (j >= lines.size()) continue;
        // The old cells must be computed and cleared while lines[j] still holds the old geometry;
        // after the assignment below they could no longer be found.
        GetCellsOnSegment(oldCells, lines[j], 0);
        RemoveEntries(static_cast<int>(j), oldCells);
        AddEntries(static_cast<int>(j), line, newCells, 0);
        lines[j] = line;
        flags[j] = false;
        cursor = j + 1;
    }
}

}  // namespace velorin
