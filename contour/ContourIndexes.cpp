/*
 * Files item numbers under the grid cells that hold them, then finds, collects or removes them by
 * cell, box or point. The contour index works on level 0 alone, while the polygon index keeps its
 * lists on level 0 and a counter in each cell of each level. Insertion pushes to the lists first
 * and Recount then derives the counters, so Recount has to run before FindDenseCell, which reads
 * counters and no lists. DecrementPointCount lowers those counters as items are used up, and Clear
 * prepares the polygon index for its next filling.
 */
#include "contour/ContourIndexes.h"

#include <algorithm>

#include "geometry/Quad.h"
#include "core/VLLogger.h"
#include "contour/VLContourImgBase.h"

namespace velorin {

namespace {

// Level-0 cells under cell (row, col) of a coarser level, clipped to the grid.
template <typename Visit>
void ForCellsUnder(const VLSpatialIndex& index, int level, int rowMin, int rowMax, int colMin, int colMax,
                   Visit visit) {
    // A cell covers 2^level level-0 cells each way: row 3 of level 2 becomes rows 12 to 15, which
    // the grid's edge may cut short. The limits are 64-bit so that a large row shifted by up to 30
    // does not overflow before it is clipped.
    if (level < 0 || level > 30) return;
    const int64_t rows = index.GetLevelRows(0), cols = index.GetLevelCols(0);
    const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(rowMin) << level);
    const int64_t r1 = std::min<int64_t>((static_cast<int64_t>(rowMax) + 1) << level, rows);
    const int64_t c0 = std::max<int64_t>(0, static_cast<int64_t>(colMin) << level);
    const int64_t c1 = std::min<int64_t>((static_cast<int64_t>(colMax) + 1) << level, cols);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) visit(static_cast<int>(r), static_cast<int>(c));
}

}  // namespace

// ---------------------------------------------------------------- contours

VLSpatialIndexOfContours::VLSpatialIndexOfContours(int height, int width, int baseLog2) {
    Init(height, width, kSpatialKindContours, baseLog2);
}

// The base frees the cells.
VLSpatialIndexOfContours::~VLSpatialIndexOfContours() {}

void VLSpatialIndexOfContours::GetCellsInSegmentBox(const VL_LineSegment& segment,
                                                    std::vector<VLPoint_<int>>& out) const {
    out.clear();
    if (IsInvalid()) return;
    const int x0 = segment.start.x >> m_baseLog2, y0 = segment.start.y >> m_baseLog2;
    const int x1 = segment.end.x >> m_baseLog2, y1 = segment.end.y >> m_baseLog2;
    const int rows = GetLevelRows(0), cols = GetLevelCols(0);
    // A single cell outside the grid falls through to the clipping below, where the limits cross
    // and out stays empty: row -1 gives r0 = 0 and r1 = -1.
    if (x0 == x1 && y0 == y1 && IsInside(0, y0, x0)) {
        out.emplace_back(x0, y0);
        return;
    }
    const int r0 = std::max(0, std::min(y0, y1)), r1 = std::min(rows - 1, std::max(y0, y1));
    const int c0 = std::max(0, std::min(x0, x1)), c1 = std::min(cols - 1, std::max(x0, x1));
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) out.emplace_back(c, r);
}

void VLSpatialIndexOfContours::RemoveItemAtPoint(const VLPoint_<int>& point, int item) {
    if (IsInvalid()) return;
    const int row = point.y >> m_baseLog2, col = point.x >> m_baseLog2;
    if (!IsInside(0, row, col)) return;
    SpatialItemCell& cell = Cell(row, col);
    // The last item takes the place of the removed one, so nothing is shifted but the order of the
    // list changes.
    auto it = std::find(cell.items.begin(), cell.items.end(), item);
    if (it == cell.items.end()) return;
    --cell.counter;  // a single level: the cell has no ancestors
    *it = cell.items.back();
    cell.items.pop_back();
}

void VLSpatialIndexOfContours::RemoveItemsInBox(const SpatialIndexCellBox& box, std::vector<int>& items) {
    if (IsInvalid()) return;
    ForCellsUnder(*this, box.level, box.rowMin, box.rowMax, box.colMin, box.colMax, [&](int r, int c) {
        // Ends the work for this cell only; ForCellsUnder still visits the remaining ones.
        if (items.empty()) return;
        SpatialItemCell& cell = Cell(r, c);
        int removed = 0;
        // keep trails behind it and marks where the next surviving item goes, which compacts the
        // cell in one pass. A match leaves both lists: with 5, 7, 9 in the cell and 7, 7 in items,
        // the cell ends as 5, 9 and one 7 stays in items for the cells that follow.
        auto keep = cell.items.begin();
        for (auto it = cell.items.begin(); it != cell.items.end(); ++it) {
            auto wanted = std::find(items.begin(), items.end(), *it);
            if (wanted != items.end()) {
                items.erase(wanted);
                ++removed;
            } else {
                *keep++ = *it;
            }
        }
        cell.items.erase(keep, cell.items.end());
        cell.counter -= removed;
    });
}

void VLSpatialIndexOfContours::Clear() {
    if (IsInvalid()) return;
    for (int r = 0; r < GetLevelRows(0); ++r) {
        SpatialItemCell* row = CellRow<SpatialItemCell>(0, r);
        for (int c = 0; c < GetLevelCols(0); ++c) {
            row[c].items.clear();
            row[c].counter = 0;
        }
    }
}

// Appends without emptying out, so several calls can gather into one list. A cell named twice
// gives its items twice, and cells outside the grid are passed over.
void VLSpatialIndexOfContours::AppendItemsOfCells(const std::vector<VLPoint_<int>>& cells,
                                                  std::vector<int>& out) const {
    if (IsInvalid()) return;
    for (const VLPoint_<int>& cell : cells) {
        if (!IsInside(0, cell.y, cell.x)) continue;
        const auto& items = Cell(cell.y, cell.x).items;
        out.insert(out.end(), items.begin(), items.end());
    }
}

// The coordinates are scaled down to level 0, where the lists are, so the level itself need not
// exist in this index.
void VLSpatialIndexOfContours::CollectCellItems(int level, int row, int col, std::vector<int>& out) const {
    out.clear();
    if (IsInvalid()) return;
    ForCellsUnder(*this, level, row, row, col, col, [&](int r, int c) {
        const auto& items = Cell(r, c).items;
        out.insert(out.end(), items.begin(), items.end());
    });
}

// ---------------------------------------------------------------- polygons

VLSpatialIndexOfPolygons::VLSpatialIndexOfPolygons(int height, int width, int baseLog2) {
    Init(height, width, kSpatialKindPolygons, baseLog2);
    m_cleared = 1;
}

// The base frees the cells.
VLSpatialIndexOfPolygons::~VLSpatialIndexOfPolygons() {}

// Rebuilds the counters from the lists instead of adjusting them, so it also undoes earlier calls
// of DecrementPointCount, which leave the lists alone.
void VLSpatialIndexOfPolygons::Recount() {
    if (IsInvalid()) return;
    // Coarse counters start from zero: a second insertion into a filled index
    // must not count the first one's items twice.
    for (int level = 1; level < GetLevelCount(); ++level)
        for (int r = 0; r < GetLevelRows(level); ++r) {
            SpatialItemCell* row = CellRow<SpatialItemCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) row[c].counter = 0;
        }
    const int levels = GetLevelCount();
    for (int r = 0; r < GetLevelRows(0); ++r) {
        SpatialItemCell* row = CellRow<SpatialItemCell>(0, r);
        for (int c = 0; c < GetLevelCols(0); ++c) {
            const int32_t n = static_cast<int32_t>(row[c].items.size());
            row[c].counter = n;
            if (n == 0) continue;
            // Each level halves the coordinates: three items in cell (5, 6) add 3 to (2, 3) on
            // level 1 and to (1, 1) on level 2.
            for (int i = 1; i < levels; ++i) Cell(i, r >> i, c >> i).counter += n;
        }
    }
}

// The counters stay as they were, so that one Recount after the last item does the work for all of
// them.
bool VLSpatialIndexOfPolygons::AddItemAtPixel(int x, int y, int item) {
    const int row = y >> m_baseLog2, col = x >> m_baseLog2;
    if (!IsInside(0, row, col)) return false;
    Cell(0, row, col).items.push_back(item);
    m_cleared = 0;  // a later Clear must empty the cell again
    return true;
}

// Stops at the finest level that has a full enough cell, which keeps the box as small as the
// minimum allows. The minimum should be at least 1: with 0, a level whose counters are all zero
// already returns true and leaves the box as it came in.
bool VLSpatialIndexOfPolygons::FindDenseCell(int minimum, SpatialIndexCellBox& box) const {
    if (IsInvalid()) return false;
    for (int level = std::max(0, box.level); level < GetLevelCount(); ++level) {
        int32_t best = 0;
        for (int r = 0; r < GetLevelRows(level); ++r) {
            const SpatialItemCell* row = CellRow<SpatialItemCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) {
                const int32_t count = row[c].counter;
                // The strict comparison keeps the first of equal cells: counts 4, 7, 7 with a
                // minimum of 5 give the first 7.
                if (count > best && count >= minimum) {
                    box.rowMin = box.rowMax = r;
                    box.colMin = box.colMax = c;
                    box.level = level;
                    best = count;
                }
            }
        }
        if (best >= minimum) return true;
    }
    return false;
}

// Items are positions in segments, so the vector must keep its order while the index is in use.
// Lists filled earlier are not emptied here; a repeated call without Clear files the same numbers
// again.
void VLSpatialIndexOfPolygons::InsertSegmentsByMidpoint(std::vector<VL_ContourLine>& segments) {
    if (IsInvalid()) return;
    for (size_t n = 0; n < segments.size(); ++n) {
        VL_ContourLine& s = segments[n];
        // INT_MAX marks a midpoint not computed yet; any other value is used as it stands, even if
        // the ends have moved since. The shift rounds down: ends at x 3 and 8 give 5.
        if (s.midPoint.x == INT_MAX)
            s.midPoint = VLPoint_<int>((s.start.x + s.end.x) >> 1, (s.start.y + s.end.y) >> 1);
        AddItemAtPixel(s.midPoint.x, s.midPoint.y, static_cast<int>(n));
    }
    Recount();
    // The index holds items now, so a following Clear must empty it.
    m_cleared = 0;
}

void VLSpatialIndexOfPolygons::CollectCellItems(int level, int row, int col, std::vector<int>& out) const {
    out.clear();
    if (IsInvalid()) return;
    ForCellsUnder(*this, level, row, row, col, col, [&](int r, int c) {
        const auto& items = Cell(0, r, c).items;
        out.insert(out.end(), items.begin(), items.end());
    });
}

// The lists keep the item, so CollectCellItems still returns it while FindDenseCell no longer
// counts it. Call this once per consumed item, as nothing stops the counters at zero.
void VLSpatialIndexOfPolygons::DecrementPointCount(const VLPoint_<int>& point) {
    if (IsInvalid()) return;
    const int row = point.y >> m_baseLog2, col = point.x >> m_baseLog2;
    if (!IsInside(0, row, col)) return;
    for (int i = 0; i < GetLevelCount(); ++i) --Cell(i, row >> i, col >> i).counter;
}

// Pushing through Cell does not reset m_cleared, and a set flag makes this return at once.
// InsertBlocksToSpatialIndex therefore resets the flag itself.
void VLSpatialIndexOfPolygons::Clear() {
    if (IsInvalid() || m_cleared) return;
    for (int level = 0; level < GetLevelCount(); ++level)
        for (int r = 0; r < GetLevelRows(level); ++r) {
            SpatialItemCell* row = CellRow<SpatialItemCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) {
                if (level == 0) row[c].items.clear();
                row[c].counter = 0;
            }
        }
    m_cleared = 1;
}

// Adds to whatever the index already holds. Items are positions in blocks, and an excluded block
// still uses up its number. Mode 0 does not read extraBlocks, and an unknown mode adds nothing but
// still recounts.
void InsertBlocksToSpatialIndex(VLSpatialIndexOfPolygons& index, const std::vector<CodeConnBlock>& blocks,
                                const std::vector<VLContourInfo>& contours, int mode,
                                const std::vector<CodeConnBlock>* extraBlocks) {
    VLLogScope scope("InsertBlocksToSpatialIndex");
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "RecodePointTypeCenterPoint %d", mode);
    if (index.IsInvalid()) return;

    auto skipped = [&](const CodeConnBlock& b) {
        // A contourIndex outside contours, such as -1, keeps the block in.
        return b.contourIndex >= 0 && static_cast<size_t>(b.contourIndex) < contours.size() &&
               contours[static_cast<size_t>(b.contourIndex)].excluded;
    };
    auto midpoint = [](const VLPoint_<int>& a, const VLPoint_<int>& b) {
        return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
    };
    // Modes 2 and 3 take opposite sides of the quad: corners 0-1 and 2-3 with longSidesFirst,
    // otherwise 1-2 and 3-0.
    auto pointOf = [&](const CodeConnBlock& b, VLPoint_<int>& p) {
        switch (mode) {
            case 1: p = b.centre; return true;
            case 2: p = b.longSidesFirst ? midpoint(b.corners[1], b.corners[0]) : midpoint(b.corners[1], b.corners[2]); return true;
            case 3: p = b.longSidesFirst ? midpoint(b.corners[3], b.corners[2]) : midpoint(b.corners[3], b.corners[0]); return true;
            default: return false;
        }
    };

    const int b = index.GetBaseLog2();
    if (mode == 0) {
        std::vector<VLPoint_<int>> cells;
        // Pixel size of the grid in whole cells: 10 columns with b = 3 give 80.
        const int width = index.GetLevelCols(0) << b, height = index.GetLevelRows(0) << b;
        for (size_t n = 0; n < blocks.size(); ++n) {
            if (skipped(blocks[n])) continue;
            VL_Quad quad(blocks[n].corners);
            cells.clear();
            quad.GetInnerPixels(cells, 1, b, width, height);
            // A block goes into each cell returned for its quad, so coarser counters can count it
            // several times and CollectCellItems can return it more than once.
            for (const VLPoint_<int>& cell : cells)
                if (index.IsInside(0, cell.y, cell.x)) index.Cell(0, cell.y, cell.x).items.push_back(static_cast<int>(n));
        }
    } else if (mode >= 1 && mode <= 3) {
        VLPoint_<int> p(0, 0);
        for (size_t n = 0; n < blocks.size(); ++n)
            if (!skipped(blocks[n]) && pointOf(blocks[n], p)) index.AddItemAtPixel(p.x, p.y, static_cast<int>(n));
        if (extraBlocks) {
            // With 10 blocks, extra block 2 becomes item 12; comparing an item with blocks.size()
            // tells the two lists apart.
            for (size_t k = 0; k < extraBlocks->size(); ++k) {
                const CodeConnBlock& blk = (*extraBlocks)[k];
                if (!skipped(blk) && pointOf(blk, p))
                    index.AddItemAtPixel(p.x, p.y, static_cast<int>(blocks.size() + k));
            }
        }
    }
    index.m_cleared = 0;
    index.Recount();
}

}  // namespace velorin
