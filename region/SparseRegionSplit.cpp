// Areas that fill too little of their box are eroded into at most seven dense components, each
// grown back and emitted on its own; after the search, regions of a group that belong together
// are merged and regions inside others dropped.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "region/ColourBlockSearch.h"

namespace velorin {
namespace qtx {

namespace {

// Works on the finest cell grid, where each cell carries a colour label, one bit per component,
// work flags and an erosion depth. SplitSparseRegion calls ExtractComponent, which floods one
// component and peels its border through ErodeComponent, until the box is dense enough;
// RegrowComponent then widens each accepted component again before it is emitted. Labels are
// changed on the way, and RestoreLabels must put them back because fill is measured by label. The
// merges run on finished groups and use that measure to decide whether a union is dense enough to
// replace its two parts.
constexpr uint8_t kVisited = 0x40;
constexpr uint8_t kMarked = 0x20;
constexpr uint8_t kComponentLabel = 50;
constexpr uint8_t kErodedLabel = 100;
// Component numbers run from 0 to 6, so each has its own bit in the 8-bit componentBits.
constexpr int kMaxComponents = 7;

// The rectangle of a region as the merges see it.
struct MergeRect {
    // Half extents and centre are whole numbers, so an odd extent loses a pixel: edges 10 and 15
    // give hw 2 and cx 12, and Right() answers 14. Size() is about a quarter of the area and
    // serves only for comparing rectangles with each other.
    int hw, hh, cx, cy;
    int Left() const { return cx - hw; }
    int Right() const { return cx + hw; }
    int Top() const { return cy - hh; }
    int Bottom() const { return cy + hh; }
    int64_t Size() const { return int64_t(hw) * hh; }
};

MergeRect ColourMergeRect(const VL_RegionOfInterest& r) {
    const VLPoint_<int>* p = r.corners;
    return {(p[2].x - p[0].x) >> 1, (p[2].y - p[0].y) >> 1, (p[2].x + p[0].x) >> 1, (p[0].y + p[2].y) >> 1};
}

// Takes the outermost value of the two corners on each side, so a slightly tilted region is
// compared by its upright bounding box.
MergeRect BinaryMergeRect(const VL_RegionOfInterest& r) {
    const VLPoint_<int>* p = r.corners;
    const int left = std::min(p[3].x, p[0].x), right = std::max(p[2].x, p[1].x);
    const int top = std::min(p[1].y, p[0].y), bottom = std::max(p[2].y, p[3].y);
    return {(right - left) >> 1, (bottom - top) >> 1, (right + left) >> 1, (top + bottom) >> 1};
}

// Shared edges count as inside, so of two equal rectangles one is dropped as well.
bool Inside(const MergeRect& u, const MergeRect& j) {
    return u.Left() >= j.Left() && u.Top() >= j.Top() && u.Right() <= j.Right() && u.Bottom() <= j.Bottom();
}

VLRef<VL_RegionOfInterest> UnionRegion(const MergeRect& a, const MergeRect& b, int regionId) {
    const int x0 = std::min(a.Left(), b.Left()), y0 = std::min(a.Top(), b.Top());
    const int x1 = std::max(a.Right(), b.Right()), y1 = std::max(a.Bottom(), b.Bottom());
    VLRef<VL_RegionOfInterest> region(new VL_RegionOfInterest());
    region->SetCorners(PixelRect::FromBounds(x0, y0, x1, y1).c);
    region->regionLevel = regionId;
    return region;
}

typedef std::vector<VLRef<VL_RegionOfInterest>> RegionList;

// Replaces regions i and j by their union when the union's fill reaches factor times the fill of
// the larger one (i on a tie).
bool ReplacePairByUnion(const ColourBlockSearchState& state, RegionList& list, size_t i, size_t j, const MergeRect& u,
                        const MergeRect& J, int regionId, double factor) {
    VLRef<VL_RegionOfInterest> merged = UnionRegion(u, J, regionId);
    // Fill is a whole percentage: if the larger region has 80 and the factor is 0.7, the union
    // needs at least 56.
    const VL_RegionOfInterest& larger = J.Size() > u.Size() ? *list[j] : *list[i];
    if (state.GetRectFillPercent(merged->corners) < factor * state.GetRectFillPercent(larger.corners)) return false;
    // The higher index goes first, so that the lower one still points at its region. Both indices
    // are stale afterwards, which is why the caller has to start over.
    list.erase(list.begin() + static_cast<long>(std::max(i, j)));
    list.erase(list.begin() + static_cast<long>(std::min(i, j)));
    list.push_back(merged);
    return true;
}

// Compares every ordered pair (i, j) of comparable regions until nothing changes: a region inside
// another goes, and `merge` may replace the pair by its union (answering true starts over).
template <class RectOf, class Comparable, class Merge>
void MergePairsUntilStable(RegionList& list, RectOf rectOf, Comparable comparable, Merge merge) {
    // Each restart follows a merge that left the list one region shorter, so the loop ends.
    bool restart = true;
    while (restart) {
        restart = false;
        for (size_t i = 0; i < list.size() && !restart; ++i) {
            bool removedU = false;
            for (size_t j = 0; j < list.size() && !restart; ++j) {
                if (j == i || !comparable(*list[i], *list[j])) continue;
                const MergeRect u = rectOf(*list[i]), J = rectOf(*list[j]);
                if (Inside(u, J)) {
                    list.erase(list.begin() + static_cast<long>(i));
                    removedU = true;
                    break;
                }
                restart = merge(i, j, u, J);
            }
            // At i = 0 the unsigned index wraps round, and the loop's increment brings it back to
            // 0.
            if (removedU) --i;  // the region that took U's place is compared next
        }
    }
}

}  // namespace

// Each pass peels one component further. With a threshold of 60 and fills of 40, 52 and 65, the
// third pass accepts it; its depth, normally 3 here, tells RegrowComponent how many passes to run.
// Then the search begins again from the full box for the next component.
void ColourBlockSearchState::SplitSparseRegion(CellBox box, int threshold, RegionList& group) {
    const CellBox start = box;
    const int margin = m_accurateBoundary ? 0 : m_cellSize;
    int components = 0, depth = 0;
    std::vector<std::pair<int, int>> accepted;
    bool restoreOnly = false;
    // Erosion removes cells on every pass, so the passes end; the cap guards malformed grids.
    // Each pass walks the whole grid: a stop ends the passes, and nothing is grown back.
    const int maxPasses = 4 * (LevelRows(0) + LevelCols(0)) + 64;
    for (int pass = 0; pass < maxPasses; ++pass) {
        if (IsStopped()) {
            accepted.clear();
            break;
        }
        ++depth;
        const int r = ExtractComponent(box, components, depth);
        // The component wore away or became too small. If the cells still carrying the current
        // label fit a smaller box that is dense enough, that box is emitted as the only region and
        // nothing is regrown, not even components accepted before.
        if (r == -1) {
            depth = 0;
            box = start;
            if (ShrinkBoxToLabel(box) && GetFillPercent(box) >= threshold) {
                EmitRegion(group, box, margin);
                restoreOnly = true;
                break;
            }
        } else if (r >= threshold) {
            // Relabelling takes the accepted cells out of the current label, so ShrinkBoxToLabel
            // no longer sees them when it looks at what remains.
            for (int row = box.firstRow; row <= box.lastRow; ++row)
                for (int col = box.firstCol; col <= box.lastCol; ++col) {
                    ColourBlockCell& cell = Cell(0, row, col);
                    if (cell.colourLabel == CurrentLabel()) cell.colourLabel = kComponentLabel;
                }
            accepted.emplace_back(components, depth);
            ++components;
            depth = 0;
            box = start;
        }
        // -2 means that no cell is left to start from. The other limit keeps the component number
        // within the bits available.
        if (r == -2 || components == kMaxComponents) break;
    }
    if (!restoreOnly) {
        if (components == 0) {
            for (int row = start.firstRow; row <= start.lastRow; ++row)
                for (int col = start.firstCol; col <= start.lastCol; ++col) {
                    ColourBlockCell& cell = Cell(0, row, col);
                    if (cell.colourLabel == kErodedLabel) cell.colourLabel = CurrentLabel();
                }
        }
        // An accepted depth is at least 1, so RegrowComponent runs its passes and answers false,
        // and each component is emitted once.
        for (const auto& q : accepted) {
            bool more = true;
            for (int guard = 0; more && guard < kMaxComponents; ++guard) {
                CellBox grown = EmptyBox();
                more = RegrowComponent(q.first, q.second, grown);
                EmitRegion(group, grown, margin);
            }
        }
    }
    // Needed on every way out, after a stop too: later fill measurements compare cells with the
    // current label.
    RestoreLabels(start);
}

// Answers the fill percentage after one peeling, -1 when nothing large enough remains, or -2 when
// no start cell exists. The box goes in as the area to search and comes out as the bounds of the
// component. Depth may be raised to continue from a cell that an earlier erosion left behind.
int ColourBlockSearchState::ExtractComponent(CellBox& box, int component, int& depth) {
    const uint8_t bit = static_cast<uint8_t>(1u << component);
    const CellBox area = box;
    box = EmptyBox();
    const int rows = LevelRows(0), cols = LevelCols(0);
    int startRow = -1, startCol = -1;
    for (int r = std::max(0, area.firstRow); r <= std::min(rows - 1, area.lastRow) && startRow < 0; ++r)
        for (int c = std::max(0, area.firstCol); c <= std::min(cols - 1, area.lastCol); ++c) {
            const ColourBlockCell& cell = Cell(0, r, c);
            if (!IsAreaCell(cell)) continue;
            // A first pass starts on a cell that belongs to no component, a later pass on one with
            // this component's bit. A cell with a stored depth qualifies in both cases.
            if ((depth == 1 && cell.componentBits == 0) || (cell.componentBits & bit) || cell.depth != 0) {
                // The piece around this cell has already been through that many passes, so
                // counting goes on from there: a stored 3 makes this pass the fourth.
                if (cell.depth != 0) depth = cell.depth + 1;
                startRow = r;
                startCol = c;
                break;
            }
        }
    if (startRow < 0) return -2;

    // Rows and columns lie in turn in one flat queue, so the head moves by two.
    std::vector<int32_t> queue;
    ColourBlockCell& first = Cell(0, startRow, startCol);
    first.componentBits |= bit;
    first.workFlags |= kVisited;
    queue.push_back(startRow);
    queue.push_back(startCol);
    for (size_t head = 0; head < queue.size(); head += 2) {
        const int r = queue[head], c = queue[head + 1];
        box.firstRow = std::min(box.firstRow, r);
        box.lastRow = std::max(box.lastRow, r);
        box.firstCol = std::min(box.firstCol, c);
        box.lastCol = std::max(box.lastCol, c);
        // The count covers the 3 by 3 window with the cell itself. Inside an area it is 9, on a
        // straight edge 6 and at an outer corner 4, so edges and corners are marked while a cell
        // in an inner corner, with 8, stays. Marking alone changes no label, so every count sees
        // the shape as it was before this pass.
        int count = 0;
        for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
            for (int cc = std::max(0, c - 1); cc <= std::min(cols - 1, c + 1); ++cc) {
                ColourBlockCell& n = Cell(0, rr, cc);
                if (!IsAreaCell(n)) continue;
                n.componentBits |= bit;
                ++count;
                if (!(n.workFlags & kVisited)) {
                    n.workFlags |= kVisited;
                    queue.push_back(rr);
                    queue.push_back(cc);
                }
            }
        if (count >= 1 && count <= 6) Cell(0, r, c).workFlags |= kMarked;
    }

    // Must come before the loop below, which relies on the box that the peeling leaves.
    const int fill = ErodeComponent(box, bit);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!box.IsInverted() && r >= box.firstRow && r <= box.lastRow && c >= box.firstCol && c <= box.lastCol)
                continue;
            ColourBlockCell& cell = Cell(0, r, c);
            if (!(cell.componentBits & bit)) continue;
            cell.componentBits &= static_cast<uint8_t>(~bit);
            // The depth is kept so that a later search can resume from this cut-off piece. It is
            // capped at 255 to fit the 8-bit field.
            if (IsAreaCell(cell)) cell.depth = static_cast<uint8_t>(std::min(depth, 255));
        }
    if (box.IsInverted()) return -1;
    bool anyArea = false;
    for (int r = box.firstRow; r <= box.lastRow && !anyArea; ++r)
        for (int c = box.firstCol; c <= box.lastCol; ++c)
            if (IsAreaCell(Cell(0, r, c))) {
                anyArea = true;
                break;
            }
    if (!anyArea) return -1;
    // One sixteenth of the shorter grid side: on 64 by 80 cells the span is 4, so a component must
    // stretch over at least 5 cells in one direction. Below 16 cells the span is 0 and any size
    // passes.
    const int span = std::min(rows, cols) >> 4;
    if (box.lastRow - box.firstRow >= span || box.lastCol - box.firstCol >= span) return fill;
    for (int r = box.firstRow; r <= box.lastRow; ++r)
        for (int c = box.firstCol; c <= box.lastCol; ++c) Cell(0, r, c).workFlags = 0;
    return -1;
}

// Carries out the marks of ExtractComponent, clears the flags and sets the box to the bounds of
// the cells counted. Answers their share in percent, cut to a whole number, or 0 when there are
// none.
int ColourBlockSearchState::ErodeComponent(CellBox& box, uint8_t bit) {
    const CellBox search = box;
    box = EmptyBox();
    int count = 0;
    for (int r = search.firstRow; r <= search.lastRow; ++r)
        for (int c = search.firstCol; c <= search.lastCol; ++c) {
            ColourBlockCell& cell = Cell(0, r, c);
            // Marked cells carry the visited flag as well, so this test has to come first.
            if (cell.workFlags & kMarked) {
                cell.componentBits &= static_cast<uint8_t>(~bit);
                cell.workFlags = 0;
                cell.regionNumber = 0;
                // A cell of an accepted component keeps that label, so it is not mistaken for one
                // peeled here.
                if (cell.colourLabel != kComponentLabel) cell.colourLabel = kErodedLabel;
            } else if (cell.workFlags & kVisited) {
                // Clearing the depth stops a surviving cell from being taken as a left-behind
                // piece on the next search.
                cell.depth = 0;
                cell.workFlags = 0;
                cell.regionNumber = m_regionCounter;
            }
            const uint8_t l = cell.colourLabel;
            // Peeled and accepted cells count too, so the fill tells how much of the box belonged
            // to the area before erosion; 45 of 60 cells give 75.
            if (l == CurrentLabel() || l == kComponentLabel || l == kErodedLabel) {
                ++count;
                box.firstRow = std::min(box.firstRow, r);
                box.lastRow = std::max(box.lastRow, r);
                box.firstCol = std::min(box.firstCol, c);
                box.lastCol = std::max(box.lastCol, c);
            }
        }
    if (box.IsInverted()) return 0;
    const int cells = (box.lastRow - box.firstRow + 1) * (box.lastCol - box.firstCol + 1);
    return static_cast<int>(static_cast<float>(count) / static_cast<float>(cells) * 100.0f);
}

// Moves each side inward to the first row or column that holds the current label, and answers
// whether a side moved. If no cell holds it, the box comes out inverted and the answer is true.
bool ColourBlockSearchState::ShrinkBoxToLabel(CellBox& box) const {
    const CellBox start = box;
    const uint8_t label = CurrentLabel();
    auto rowHas = [&](int r) {
        for (int c = start.firstCol; c <= start.lastCol; ++c)
            if (Cell(0, r, c).colourLabel == label) return true;
        return false;
    };
    auto colHas = [&](int c) {
        for (int r = start.firstRow; r <= start.lastRow; ++r)
            if (Cell(0, r, c).colourLabel == label) return true;
        return false;
    };
    while (box.firstRow <= start.lastRow && !rowHas(box.firstRow)) ++box.firstRow;
    while (box.lastRow >= start.firstRow && !rowHas(box.lastRow)) --box.lastRow;
    while (box.firstCol <= start.lastCol && !colHas(box.firstCol)) ++box.firstCol;
    while (box.lastCol >= start.firstCol && !colHas(box.lastCol)) --box.lastCol;
    return box.firstRow != start.firstRow || box.lastRow != start.lastRow || box.firstCol != start.firstCol ||
           box.lastCol != start.lastCol;
}

// Runs depth passes that widen the component from its border, and returns the bounds of the cells
// added, one cell wider on each side. The bounds stay inverted if no pass added a cell.
bool ColourBlockSearchState::RegrowComponent(int component, int depth, CellBox& box) {
    const uint8_t bit = static_cast<uint8_t>(1u << component);
    const int rows = LevelRows(0), cols = LevelCols(0);
    box = EmptyBox();
    int threshold = 4;
    bool ranPass = false;
    std::vector<int32_t> queue;
    auto isComponent = [&](const ColourBlockCell& c) { return IsAreaCell(c) && (c.componentBits & bit); };
    auto windowCount = [&](int r, int c) {
        int n = 0;
        for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
            for (int cc = std::max(0, c - 1); cc <= std::min(cols - 1, c + 1); ++cc) n += isComponent(Cell(0, rr, cc));
        return n;
    };
    // The visited flag lets a cell enter the queue only once. It stays set between passes and is
    // cleared after the last one.
    auto queueOutside = [&](int r, int c) {
        for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
            for (int cc = std::max(0, c - 1); cc <= std::min(cols - 1, c + 1); ++cc) {
                ColourBlockCell& n = Cell(0, rr, cc);
                if (IsAreaCell(n) || (n.workFlags & kVisited)) continue;
                n.workFlags |= kVisited;
                queue.push_back(rr);
                queue.push_back(cc);
            }
    };
    while (depth > 0) {
        ranPass = true;
        queue.clear();
        bool seeded = false;
        // Looks for a border cell with at least 4 component cells in its window, itself included,
        // which passes over thin tips. If there is none, a second try takes any border cell, and
        // the lower threshold also holds for the remaining passes.
        for (;;) {
            for (int r = 0; r < rows && !seeded; ++r)
                for (int c = 0; c < cols; ++c) {
                    if (!isComponent(Cell(0, r, c))) continue;
                    const int n = windowCount(r, c);
                    if (n >= threshold && n < 9) {
                        Cell(0, r, c).workFlags |= kMarked;
                        queueOutside(r, c);
                        seeded = true;
                        break;
                    }
                }
            if (seeded || threshold == 1) break;
            threshold = 1;
        }
        for (size_t head = 0; head < queue.size(); head += 2) {
            const int r = queue[head], c = queue[head + 1];
            const int n = windowCount(r, c);
            // A cell that touches no component cell is dropped without queueing its neighbours,
            // which keeps the walk close to the border.
            if (n < 1 || n > 8) continue;
            ColourBlockCell& cell = Cell(0, r, c);
            cell.workFlags |= kMarked;
            cell.componentBits |= bit;
            queueOutside(r, c);
        }
        --depth;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                ColourBlockCell& cell = Cell(0, r, c);
                if (!(cell.workFlags & kMarked) || !(cell.componentBits & bit)) continue;
                box.firstRow = std::min(box.firstRow, r);
                box.lastRow = std::max(box.lastRow, r);
                box.firstCol = std::min(box.firstCol, c);
                box.lastCol = std::max(box.lastCol, c);
                cell.workFlags &= static_cast<uint8_t>(~kMarked);
                // Only peeled cells get the current label back. A background cell that was reached
                // widens the box but keeps its own label.
                if (cell.colourLabel == kErodedLabel) cell.colourLabel = CurrentLabel();
                cell.regionNumber = m_regionCounter;
            }
        // After the last pass the bits in the box and the visited flags are cleared. Flags left
        // over would keep queueOutside from reaching those cells for the next component.
        if (depth == 0) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    ColourBlockCell& cell = Cell(0, r, c);
                    const bool inBox = !box.IsInverted() && r >= box.firstRow && r <= box.lastRow &&
                                       c >= box.firstCol && c <= box.lastCol;
                    if (inBox && (cell.componentBits & bit)) {
                        cell.componentBits &= static_cast<uint8_t>(~bit);
                        cell.workFlags = 0;
                        cell.regionNumber = 0;
                    } else if (cell.workFlags & kVisited) {
                        cell.workFlags = 0;
                        cell.regionNumber = 0;
                    }
                }
        }
    }
    if (box.IsInverted()) return false;
    box.firstRow = std::max(0, box.firstRow - 1);
    box.firstCol = std::max(0, box.firstCol - 1);
    // The upper limits leave out the grid's last row and column: with 30 rows the box ends at row
    // 28 at the latest.
    box.lastRow = std::min(rows - 2, box.lastRow + 1);
    box.lastCol = std::min(cols - 2, box.lastCol + 1);
    if (ranPass) return false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (r >= box.firstRow && r <= box.lastRow && c >= box.firstCol && c <= box.lastCol) continue;
            if (isComponent(Cell(0, r, c))) return true;
        }
    return false;
}

void ColourBlockSearchState::RestoreLabels(const CellBox& box) {
    for (int r = std::max(0, box.firstRow); r <= std::min(LevelRows(0) - 1, box.lastRow); ++r)
        for (int c = std::max(0, box.firstCol); c <= std::min(LevelCols(0) - 1, box.lastCol); ++c) {
            ColourBlockCell& cell = Cell(0, r, c);
            if (cell.colourLabel == kComponentLabel || cell.colourLabel == kErodedLabel) cell.colourLabel = CurrentLabel();
        }
}

int ColourBlockSearchState::GetRectFillPercent(const VLPoint_<int> corners[4]) const {
    const int s = m_cellSize;
    if (s <= 0) return 0;
    // Turns pixel corners into whole cells, the far side exclusive: with cells of 8 pixels, x from
    // 16 to 48 covers columns 2 to 5. A rectangle that covers no cell after clamping has fill 0.
    const int r0 = std::max(0, corners[0].y / s), r1 = std::min(LevelRows(0) - 1, corners[2].y / s - 1);
    const int c0 = std::max(0, corners[0].x / s), c1 = std::min(LevelCols(0) - 1, corners[2].x / s - 1);
    if (r1 < r0 || c1 < c0) return 0;
    const uint8_t label = CurrentLabel();
    int count = 0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) count += Cell(0, r, c).colourLabel == label;
    return static_cast<int>(static_cast<float>(count) / static_cast<float>((r1 - r0 + 1) * (c1 - c0 + 1)) * 100.0f);
}

// The position of a group in the list serves as its colour index, so groups must not be reordered
// before this runs. The index of the last group stays set afterwards.
void ColourBlockSearchState::MergeColourRegions(RegionOfInterestGroups& groups, int distance) {
    const int d = distance;
    for (size_t g = 0; g < groups.size(); ++g) {
        // Fill shares of a group are measured with that group's colour label.
        m_colourIndex = static_cast<int32_t>(g);
        RegionList& list = groups[g];
        MergePairsUntilStable(
            list, ColourMergeRect,
            [](const VL_RegionOfInterest& a, const VL_RegionOfInterest& b) {
                // Levels 100 and 120 may still merge, 100 and 121 may not.
                return std::abs(b.regionLevel - a.regionLevel) <= 20;
            },
            [&](size_t i, size_t j, const MergeRect& u, const MergeRect& J) {
                const int dx = std::abs(J.cx - u.cx), dy = std::abs(J.cy - u.cy);
                // Centre distance less both half extents is the space between the edges: half
                // widths 20 and 30 with centres 60 apart leave 10. A negative value means overlap
                // on that axis.
                const int gapX = dx - u.hw - J.hw, gapY = dy - u.hh - J.hh;
                // A separate region smaller than a sixteenth of the other is left alone: with
                // sizes 1600 and 90 the limit is 100, so the pair stays apart. Touching or
                // overlapping regions skip this test.
                if ((gapX > 0 || gapY > 0) && std::min(u.Size(), J.Size()) < (std::max(u.Size(), J.Size()) >> 4))
                    return false;
                // Gaps may reach four times the distance, but the centres must lie within one
                // distance of each other on at least one axis, so pairs placed diagonally are
                // refused.
                if (gapX > 4 * d || gapY > 4 * d || (dx > d && dy > d)) return false;
                const int level = (list[j]->regionLevel + list[i]->regionLevel) >> 1;
                return ReplacePairByUnion(*this, list, i, j, u, J, level, 0.7);
            });
    }
}

// Joins pieces that continue each other lengthwise. They must touch or overlap, have similar
// breadth and be lined up, and the union must keep three quarters of the larger piece's fill.
void ColourBlockSearchState::MergeBinaryRegions(RegionList& list) {
    const int s = m_cellSize;
    // The shorter side must exceed 80 percent of the longer: 50 by 45 is near square, 50 by 40 is
    // not. Two such regions are taken as separate and not joined.
    auto nearSquare = [](const MergeRect& r) { return 0.8 * std::max(r.hw, r.hh) < std::min(r.hw, r.hh); };
    MergePairsUntilStable(
        list, BinaryMergeRect, [](const VL_RegionOfInterest&, const VL_RegionOfInterest&) { return true; },
        [&](size_t i, size_t j, const MergeRect& u, const MergeRect& J) {
            if (nearSquare(u) && nearSquare(J)) return false;
            const int dx = std::abs(J.cx - u.cx), dy = std::abs(J.cy - u.cy);
            const int gapX = dx - u.hw - J.hw, gapY = dy - u.hh - J.hh;
            if (gapX > 0 || gapY > 0) return false;
            int base, misalignment;
            // The deeper overlap is across x, so the pieces are stacked. The greatest height must
            // be no less than the greatest width, and neither piece may be more than twice as wide
            // as the other.
            if (gapX < gapY) {
                if (std::max(u.hh, J.hh) < std::max(u.hw, J.hw) || 2 * std::min(u.hw, J.hw) < std::max(u.hw, J.hw))
                    return false;
                const MergeRect& narrow = u.hw < J.hw ? u : J;
                const MergeRect& other = u.hw < J.hw ? J : u;
                base = 2 * narrow.hw;
                // Sums how far the narrower piece sticks out on both sides: edges 10 and 30
                // against 14 and 50 give 4.
                misalignment = std::max(0, other.Left() - narrow.Left()) + std::max(0, narrow.Right() - other.Right());
            } else {
                // The same tests with the axes swapped, for pieces side by side; equal gaps come
                // here too.
                if (std::max(u.hw, J.hw) < std::max(u.hh, J.hh) || 2 * std::min(u.hh, J.hh) < std::max(u.hh, J.hh))
                    return false;
                const MergeRect& shorter = u.hh < J.hh ? u : J;
                const MergeRect& other = u.hh < J.hh ? J : u;
                base = 2 * shorter.hh;
                misalignment = std::max(0, other.Top() - shorter.Top()) + std::max(0, shorter.Bottom() - other.Bottom());
            }
            // Centres within half a cell of each other on one axis count as lined up, whatever the
            // misalignment.
            bool tryMerge = (s >> 1) >= dx || (s >> 1) >= dy;
            if (!tryMerge && (gapX < gapY || gapY < gapX)) {
                // The allowed share shrinks as the piece gets broader in cells, down to a fifth.
                // With cells of 10 pixels, a base of 20 allows 10 pixels, and a base of 40 allows
                // 8.
                const double allowed = base * std::max(0.2, 1.0 - 0.25 * base / s);
                tryMerge = misalignment <= allowed;
            }
            return tryMerge && ReplacePairByUnion(*this, list, i, j, u, J, -1, 0.75);
        });
}

}  // namespace qtx
}  // namespace velorin
