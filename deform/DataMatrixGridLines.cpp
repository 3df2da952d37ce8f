// From the DataMatrix's region lines to the module grid: the region pieces are linked across the
// region borders into whole-symbol row and column lists; without complete lists the long groups of
// the image, cut to the symbol's outer edges, serve instead.
#include <algorithm>
#include <climits>

#include "deform/ResistDeformationDataMatrix.h"

namespace velorin {
namespace qtx {

// Extends the lines of one region in two passes, inward from each of two opposite edges. Lines
// that were extended join the reference list that guides the next one. List 0 means the row lines,
// any other value the column lines; fromHead is passed on unchanged, while positiveSide is true in
// the first pass and false in the second.
void ResistDeformationDataMatrix::LinkRegionLines(DataMatrixRegion& region, int list, bool fromHead) {
    std::vector<int>& L = list == 0 ? region.rowLines : region.columnLines;
    const int n = static_cast<int>(L.size());
    if (n == 0) return;
    // Resolved ids are written back into the region, so AssembleGridLines copies roots when it
    // reads the list after this call.
    for (int& id : L) id = RootGroup(id);
    std::vector<int> reference;
    bool gap = false;
    // A missing line also costs the next present one its turn: in {4, -1, 7, 9}, 7 only clears the
    // gap and 9 is extended against references that contain neither. A gap left by the first pass
    // does no harm, since the second then stops at once or starts on that same missing line.
    auto link = [&](int k, bool positiveSide) {
        const int id = L[static_cast<size_t>(k)];
        if (id == -1) {
            gap = true;
            return;
        }
        if (gap) {
            gap = false;
            return;
        }
        // The group's id field is stored rather than the index, as the two can differ.
        if (groups[static_cast<size_t>(id)].ExtendAlongReference(reference, fromHead, positiveSide, 1, false))
            reference.push_back(groups[static_cast<size_t>(id)].id);
    };
    // A row list lacks the region's top edge, and a column list its right edge. The first anchor
    // is therefore the separate top edge for rows but the list's own first line for columns, where
    // the loop starts at 1.
    const int firstAnchor = list == 0 ? RootGroup(region.topEdgeGroup) : L[0];
    if (firstAnchor != -1) {
        reference.assign(1, firstAnchor);
        for (int k = list == 0 ? 0 : 1; k < n; ++k) link(k, true);
    }
    const int secondAnchor = list == 0 ? L[static_cast<size_t>(n - 1)] : RootGroup(region.rightEdgeGroup);
    // For rows the last line is itself the anchor, so the walk starts one before it.
    const int start = list == 0 ? n - 2 : n - 1;
    reference.assign(1, secondAnchor);
    if (secondAnchor == -1 || start < 0) return;
    for (int k = start; k >= 0; --k) link(k, false);
}

// Links each complete region list with its neighbours in both directions and, until the grid lines
// are assigned, gathers them into whole-symbol lists. These have one entry more than the symbol
// has modules. A later call still links but leaves the assigned lists alone.
void ResistDeformationDataMatrix::AssembleGridLines() {
    if (regionCountX < 0 || regionCountY < 0 || symbolColumns <= 0 || symbolRows <= 0 || !regionRows) return;
    std::vector<int> rowList, columnList;
    if (!gridLinesAssigned) {
        rowList.assign(static_cast<size_t>(symbolRows) + 1, -1);
        columnList.assign(static_cast<size_t>(symbolColumns) + 1, -1);
    }
    for (int j = 0; j < regionCountY; ++j) {
        if (NeedExit()) return;
        for (int i = 0; i < regionCountX; ++i) {
            DataMatrixRegion& region = RegionAt(j, i);
            if (static_cast<int>(region.rowLines.size()) != regionModulesY) continue;
            LinkRegionLines(region, 0, true);
            if (gridLinesAssigned) continue;
            // Slot 0 is reserved for the top border: with 8 modules per region, region row 1 fills
            // slots 9 to 16. A present line overwrites the one from the region to its left, while
            // a missing line leaves the earlier entry standing.
            for (int k = 0; k < regionModulesY; ++k)
                if (region.rowLines[static_cast<size_t>(k)] != -1)
                    rowList[static_cast<size_t>(regionModulesY * j + k + 1)] = region.rowLines[static_cast<size_t>(k)];
        }
        // The way back runs right to left with the opposite end flag, so extensions can also pass
        // in the other direction.
        for (int i = regionCountX - 1; i >= 0; --i)
            if (static_cast<int>(RegionAt(j, i).rowLines.size()) == regionModulesY) LinkRegionLines(RegionAt(j, i), 0, false);
    }
    for (int i = 0; i < regionCountX; ++i) {
        if (NeedExit()) return;
        for (int j = regionCountY - 1; j >= 0; --j) {
            DataMatrixRegion& region = RegionAt(j, i);
            if (static_cast<int>(region.columnLines.size()) != regionModulesX) continue;
            LinkRegionLines(region, 1, false);
            if (gridLinesAssigned) continue;
            // Columns leave the last slot free for the right border, so with 8 modules region
            // column 1 fills slots 8 to 15. Regions are visited bottom to top, and the topmost
            // present line wins.
            for (int k = 0; k < regionModulesX; ++k)
                if (region.columnLines[static_cast<size_t>(k)] != -1)
                    columnList[static_cast<size_t>(regionModulesX * i + k)] = region.columnLines[static_cast<size_t>(k)];
        }
        for (int j = 0; j < regionCountY; ++j)
            if (static_cast<int>(RegionAt(j, i).columnLines.size()) == regionModulesX)
                LinkRegionLines(RegionAt(j, i), 1, true);
    }
    if (regionsDetected) {
        // The alignment tracks only supply a top or right border that is still missing.
        if (borderGroups[2] == -1 && !alignmentTracks[0].empty())
            borderGroups[2] = RootGroup(alignmentTracks[0].front().edgeGroup);
        if (borderGroups[3] == -1 && static_cast<int>(alignmentTracks[1].size()) >= regionCountX && regionCountX > 0)
            borderGroups[3] = RootGroup(alignmentTracks[1][static_cast<size_t>(regionCountX - 1)].edgeGroup);
    }
    if (gridLinesAssigned) return;
    rowList.front() = borderGroups[2];
    columnList.back() = borderGroups[3];
    // One missing line rejects both lists; gridLines stays untouched and BuildModuleGrid collects
    // long groups instead.
    if (std::count(rowList.begin(), rowList.end(), -1) || std::count(columnList.begin(), columnList.end(), -1)) return;
    gridLines[0] = rowList;
    gridLines[1] = columnList;
    gridLinesAssigned = true;
}

// Cuts the lists to the symbol's edges and keeps the edge lines themselves: {3, 8, 5, 12, 9} with
// edges 8 and 12 becomes {8, 5, 12}. It needs lists in positional order; an edge that is -1 or not
// in the list leaves its side uncut.
void ResistDeformationDataMatrix::TrimGridLines(int top, int bottom, int left, int right) {
    const int lower[2] = {RootGroup(top), RootGroup(left)};
    const int upper[2] = {RootGroup(bottom), RootGroup(right)};
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<int>& lines = gridLines[axis];
        if (lower[axis] != -1) {
            const auto at = std::find(lines.begin(), lines.end(), lower[axis]);
            if (at != lines.end()) lines.erase(lines.begin(), at);
        }
        if (upper[axis] != -1) {
            const auto at = std::find(lines.begin(), lines.end(), upper[axis]);
            if (at != lines.end()) lines.erase(at + 1, lines.end());
        }
    }
}

// Adds one ring of points around the grid, shifted by w pixels along the image axes rather than
// along the lines. Needs at least one row and one column.
VLRef<GridPointPositionInfo> ResistDeformationDataMatrix::GridWithRing(const GridPointPositionInfo& inner, int w) {
    const int R = inner.rows, C = inner.columns;
    VLRef<GridPointPositionInfo> ring(new GridPointPositionInfo(R + 2, C + 2));
    GridPointPositionInfo& g = *ring;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) g.At(r + 1, c + 1) = inner.At(r, c);
    for (int r = 1; r <= R; ++r) {
        g.At(r, 0) = VLPoint_<int>(g.At(r, 1).x - w, g.At(r, 1).y);
        g.At(r, C + 1) = VLPoint_<int>(g.At(r, C).x + w, g.At(r, C).y);
    }
    for (int c = 1; c <= C; ++c) {
        g.At(0, c) = VLPoint_<int>(g.At(1, c).x, g.At(1, c).y - w);
        g.At(R + 1, c) = VLPoint_<int>(g.At(R, c).x, g.At(R, c).y + w);
    }
    // Corners combine the x of the side ring with the y of the top or bottom ring, so both must be
    // filled first. With w = 5 and an inner corner at (20, 30), the neighbours are (15, 30) and
    // (20, 25), and the corner is (15, 25).
    g.At(0, 0) = VLPoint_<int>(g.At(1, 0).x, g.At(0, 1).y);
    g.At(0, C + 1) = VLPoint_<int>(g.At(1, C + 1).x, g.At(0, C).y);
    g.At(R + 1, 0) = VLPoint_<int>(g.At(R, 0).x, g.At(R + 1, 1).y);
    g.At(R + 1, C + 1) = VLPoint_<int>(g.At(R, C + 1).x, g.At(R + 1, C).y);
    return ring;
}

// Turns the row and column lines into a grid of intersection points, using the assembled lists if
// they are complete and otherwise the long groups of the image. An early return leaves grid as it
// was.
void ResistDeformationDataMatrix::BuildModuleGrid() {
    if (gridLinesAssigned) {
        for (std::vector<int>& lines : gridLines)
            for (int& id : lines)
                if (id != -1) id = RootGroup(id);
    } else {
        const int W = context.binaryImage ? context.binaryImage->Cols() : 0;
        const int H = context.binaryImage ? context.binaryImage->Rows() : 0;
        gridLines[0].clear();
        gridLines[1].clear();
        for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
            const LineGroup& g = groups[static_cast<size_t>(i)];
            // Skips groups whose id points to another group, so that merged lines are not counted
            // twice.
            if (g.id != i || g.segments.empty()) continue;
            const VLPoint_<int> head = g.headPoints.empty() ? Segment(g.segments.front()).start : g.headPoints.back();
            const VLPoint_<int> tail = g.tailPoints.empty() ? Segment(g.segments.back()).end : g.tailPoints.back();
            const int64_t extent = g.axis == 0 ? int64_t{tail.x} - head.x : int64_t{tail.y} - head.y;
            // Keeps lines longer than a third of the image along their axis: at a width of 300, an
            // extent of 100 is dropped and 101 is kept.
            if (3 * extent > (g.axis == 0 ? W : H)) gridLines[g.axis].push_back(i);
        }
        for (std::vector<int>& lines : gridLines)
            std::sort(lines.begin(), lines.end(), [this](int a, int b) { return CompareGroupPosition(groups, a, b); });
        // Borders are stored as bottom, left, top, right, hence the reordering. Sorting has to
        // come first, because trimming cuts by list position.
        TrimGridLines(borderGroups[2], borderGroups[0], borderGroups[1], borderGroups[3]);
    }
    const int w = static_cast<int>(context.moduleSize);
    for (std::vector<int>& lines : gridLines) {
        if (NeedExit()) return;
        std::vector<int> pending;
        int lastFree = -1;
        for (int k = 0; k < static_cast<int>(lines.size()); ++k) {
            const int id = lines[static_cast<size_t>(k)];
            if (id < 0) continue;
            LineGroup& g = groups[static_cast<size_t>(id)];
            if (!g.headBlockers.empty() || !g.tailBlockers.empty()) {
                pending.push_back(k);
                continue;
            }
            if (lastFree >= 0 && !pending.empty()) {
                for (int p : pending)
                    groups[static_cast<size_t>(lines[static_cast<size_t>(p)])].FillExtensionsBetween(
                        p, groups[static_cast<size_t>(lines[static_cast<size_t>(lastFree)])], lastFree, g, k);
                pending.clear();
            }
            lastFree = k;
        }
    }
    const int R = static_cast<int>(gridLines[0].size()), C = static_cast<int>(gridLines[1].size());
    if (R == 0 || C == 0) return;
    // Assigned lists are not filtered for bad ids above, so this check must precede the unguarded
    // group accesses below.
    for (const std::vector<int>& lines : gridLines)
        for (int id : lines)
            if (id < 0 || id >= static_cast<int>(groups.size())) return;
    // Every line receives its tracer before any crossing is computed, and after the extensions
    // have been filled in.
    for (const std::vector<int>& lines : gridLines)
        for (int id : lines)
            groups[static_cast<size_t>(id)].tracer =
                VLRef<GroupLineSegmentTracer>(new GroupLineSegmentTracer(groups[static_cast<size_t>(id)], 0));
    GridPointPositionInfo intersections(R, C);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
            groups[static_cast<size_t>(gridLines[0][static_cast<size_t>(i)])].IntersectWith(
                groups[static_cast<size_t>(gridLines[1][static_cast<size_t>(j)])], intersections.At(i, j));
    if (NeedExit()) return;
    if (borderGroups[0] == -1 || borderGroups[1] == -1 || borderGroups[2] == -1 || borderGroups[3] == -1) {
        // INT_MIN marks the corners as unknown when a border is missing; the other three entries
        // are not reset, so the first has to be tested before they are used.
        gridCorners[0] = VLPoint_<int>(INT_MIN, INT_MIN);
    } else {
        // Corners run top left, top right, bottom right, bottom left.
        gridCorners[0] = intersections.At(0, 0);
        gridCorners[1] = intersections.At(0, C - 1);
        gridCorners[2] = intersections.At(R - 1, C - 1);
        gridCorners[3] = intersections.At(R - 1, 0);
    }
    // At least five lines each way are required; a 5 x 6 set of crossings yields a 7 x 8 grid with
    // its ring. With fewer, grid keeps its previous value although gridCorners has been updated.
    if (R > 4 && C > 4) grid = GridWithRing(intersections, w);
}

}  // namespace qtx
}  // namespace velorin
