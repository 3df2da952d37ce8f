/*
 * Counts marks per cell on all levels of the pyramid and turns the counts into densities, so that
 * crowded areas can be found and grown. Mark numbers are listed only in level-0 cells, while each
 * insertion or removal also adjusts the count of every coarser cell above. Densities and on flags
 * are a snapshot: they follow the counts only when ComputeDensities runs again. A typical order is
 * therefore insert, find the densest cell, rate the levels, then read densities.
 */
#include "contour/MarkDensityIndex.h"

#include <algorithm>

namespace velorin {

VLSpatialIndexOfMarkMatrix::VLSpatialIndexOfMarkMatrix(int height, int width, int baseLog2) {
    Init(height, width, kSpatialKindMarks, baseLog2);
    Clear();
}

// The base frees the cells.
VLSpatialIndexOfMarkMatrix::~VLSpatialIndexOfMarkMatrix() {}

// Each level halves the cell numbers: level-0 cell (5, 6) counts towards (2, 3) on level 1 and (1,
// 1) on level 2. The level-0 cell must exist, which both callers check.
void VLSpatialIndexOfMarkMatrix::AddToCountAndAncestors(int row, int col, int delta) {
    for (int i = 0; i < GetLevelCount(); ++i) Cell(i, row >> i, col >> i).count += delta;
}

void VLSpatialIndexOfMarkMatrix::InsertMark(int n, const VLPoint_<int>& point) {
    if (IsInvalid()) return;
    const int row = point.y >> m_baseLog2, col = point.x >> m_baseLog2;
    // A mark outside the grid is dropped but its number is not reused, so listed numbers still
    // match the caller's points.
    if (!IsInside(0, row, col)) return;
    Cell(0, row, col).listB.push_back(n);
    AddToCountAndAncestors(row, col, 1);
}

void VLSpatialIndexOfMarkMatrix::ResetAndInsertMarks(const std::vector<VLPoint_<int>>& points) {
    if (IsInvalid()) return;
    // The contour lists stay: the chain search reads them after the marks were regrouped.
    for (int level = 0; level < GetLevelCount(); ++level)
        for (int r = 0; r < GetLevelRows(level); ++r) {
            SpatialMarkCell* row = CellRow<SpatialMarkCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) {
                row[c].flags = 0;
                row[c].listB.clear();
                row[c].count = 0;
                row[c].density = 0;
            }
        }
    for (size_t k = 0; k < points.size(); ++k) InsertMark(static_cast<int>(k), points[k]);
}

void VLSpatialIndexOfMarkMatrix::Clear() {
    if (IsInvalid()) return;
    for (int level = 0; level < GetLevelCount(); ++level)
        for (int r = 0; r < GetLevelRows(level); ++r) {
            SpatialMarkCell* row = CellRow<SpatialMarkCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) {
                SpatialMarkCell& cell = row[c];
                cell.flags = 0;
                // Unlike ResetAndInsertMarks, this empties the contour lists as well.
                cell.listA.clear();
                cell.listB.clear();
                cell.count = 0;
                cell.density = 0;
            }
        }
}

int VLSpatialIndexOfMarkMatrix::FindDensestCell(int minimum, SpatialIndexCellBox& box) const {
    if (IsInvalid()) return -1;
    // The best count carries over to coarser levels. With minimum 10 and top counts of 6, 9 and 14
    // on levels 0, 1 and 2, the level-2 cell is returned with 14.
    int32_t best = 0;
    for (int level = 0; level < GetLevelCount(); ++level) {
        box.level = level;
        for (int r = 0; r < GetLevelRows(level); ++r) {
            const SpatialMarkCell* row = CellRow<SpatialMarkCell>(level, r);
            for (int c = 0; c < GetLevelCols(level); ++c) {
                if ((row[c].flags & kCellTaken) == 0 && row[c].count > best) {
                    box.rowMin = r;
                    box.colMin = c;
                    best = row[c].count;
                }
            }
        }
        // For a positive minimum, earlier levels stayed below it, so reaching it here means that
        // rowMin and colMin were set on this level.
        if (best >= minimum) {
            box.rowMax = box.rowMin;
            box.colMax = box.colMin;
            return best;
        }
    }
    return -1;
}

// Each finer level expects a quarter of the marks and half the threshold. With a = 64, level 3 and
// 40 percent, level 2 has a share of 16 and a threshold of 20, so a cell with 4 marks rates 25 and
// is switched on.
void VLSpatialIndexOfMarkMatrix::ComputeDensities(int a, int level, int thresholdPercent) {
    if (IsInvalid()) return;
    for (int i = std::min(level, GetCoarsestLevel()); i >= 0; --i) {
        const int d = level - i;
        // Past 2^62 no count can reach the share; every cell rates 0.
        const bool tooFew = d >= 31 || static_cast<int64_t>(a) < (int64_t(1) << (2 * d));
        const int64_t share = tooFew ? 0 : (static_cast<int64_t>(a) >> (2 * d));
        // A shift by 31 or more bits is avoided; the fixed values are what the shift would tend
        // to, -1 for negative thresholds and 0 otherwise.
        const int threshold = d >= 31 ? (thresholdPercent < 0 ? -1 : 0) : (thresholdPercent >> d);
        for (int r = 0; r < GetLevelRows(i); ++r) {
            SpatialMarkCell* row = CellRow<SpatialMarkCell>(i, r);
            for (int c = 0; c < GetLevelCols(i); ++c) {
                SpatialMarkCell& cell = row[c];
                int density = 0;
                // The share is at least 1 here because tooFew is false, and the cap at 100 keeps
                // the value within int8_t.
                if (!tooFew) density = static_cast<int>(std::min<int64_t>(100, int64_t(cell.count) * 100 / share));
                cell.density = static_cast<int8_t>(density);
                // Overwrites the whole flag field, so a taken mark set earlier on these levels is
                // lost.
                cell.flags = density >= threshold ? kCellOn : 0;
            }
        }
    }
}

void VLSpatialIndexOfMarkMatrix::RemoveCellMarks(int row, int col) {
    if (IsInvalid() || !IsInside(0, row, col)) return;
    SpatialMarkCell& cell = Cell(0, row, col);
    const int n = static_cast<int>(cell.listB.size());
    // The count has to leave the ancestors before the list is cleared, since the list size is the
    // amount to subtract.
    if (n) AddToCountAndAncestors(row, col, -n);
    cell.listB.clear();
}

int VLSpatialIndexOfMarkMatrix::GetDensity(int level, int row, int col) const {
    // Cells off the grid read as 0, so a caller walking over neighbours needs no border test.
    if (IsInvalid() || !IsInside(level, row, col)) return 0;
    return Cell(level, row, col).density;
}

}  // namespace velorin
