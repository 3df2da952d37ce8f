/*
 * Covers an image with a pyramid of cell grids and grows connected regions of flagged cells
 * through it. Level 0 is the finest, and each further level doubles the cell side. Init sizes the
 * levels, allocates cells of the chosen kind and links the row pointers, so it has to come before
 * any cell access. GrowRegion seeds a queue that GrowRegionStep works off, with the flag bytes
 * recording what is queued or taken and a box gathering the extent. Other functions turn segments
 * and quadrilaterals into lists of cells.
 */
#include "contour/SpatialIndex.h"

#include <algorithm>
#include <cstring>

#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"  // before Quad.h, which holds a matrix reference
#include "geometry/Quad.h"

namespace velorin {

// Bisection over 2^0..2^14 in float, as the pyramid is sized.
int BisectPowerOfTwo(float value) {
    // For 640 the range 0..14 narrows to 7..14, 7..11, 9..11 and 9..10, and the result is 10.
    // Results lie in 1..14: a value of 1 still gives 1, and anything above 16384 gives 14.
    int low = 0, high = 14, probe = 7;
    while (low + 1 < high) {
        if (value > static_cast<float>(1 << probe))
            low = probe;
        else
            high = probe;
        probe = low + (high - low + 1) / 2;
    }
    return high;
}

namespace {

// Overloads that let one template serve both cell types, which hold their flag byte in different
// members.
inline uint8_t& FlagsOf(SpatialColourCell& c) { return c.bytes[0]; }
inline uint8_t& FlagsOf(SpatialMarkCell& c) { return c.flags; }

}  // namespace

template <typename Cell>
struct VLSpatialIndex::TypedCellStore : VLSpatialIndex::CellStore {
    explicit TypedCellStore(size_t count) : cells(count) {}
    std::vector<Cell> cells;
};

// Replaces the cell store by count value-initialised cells of the kind's type.
template <typename Cell>
void* VLSpatialIndex::NewCells(size_t count) {
    std::unique_ptr<TypedCellStore<Cell>> store(new TypedCellStore<Cell>(count));
    // The address survives the move below, because only ownership of the store changes hands while
    // the vector inside it stays where it is.
    void* first = store->cells.data();
    m_cellStore = std::move(store);
    return first;
}

VLSpatialIndex::VLSpatialIndex()
    : m_topLog2(0), m_baseLog2(0), m_cellSize(0), m_kind(0), m_allChildren(0), m_invalid(0), m_cleared(0) {}

VLSpatialIndex::~VLSpatialIndex() {}

// The level tables point into the row block and its entries point into the cell store, so they are
// dropped together. Row or cell pointers obtained earlier are dead afterwards.
void VLSpatialIndex::FreeTables() {
    m_cellStore.reset();
    m_rowBlock.clear();
    m_cellTables.clear();
    m_levelSizes.clear();
}

void VLSpatialIndex::Init(int height, int width, int kind, int baseLog2) {
    FreeTables();
    // A rejected call leaves the tables empty and sets m_invalid, on which GrowRegion returns
    // false. The limit of 30 keeps 1 << baseLog2 within an int.
    if (height <= 0 || width <= 0 || kind < 0 || kind > static_cast<int>(kSpatialKindMarks) || baseLog2 < 0 ||
        baseLog2 > 30) {
        m_invalid = 1;
        return;
    }
    m_kind = static_cast<uint32_t>(kind);
    m_baseLog2 = baseLog2;
    m_cellSize = 1 << baseLog2;

    // Contours and wide cells get a single level. The other kinds go up to the power of two that
    // covers the longer side: 640 x 480 with baseLog2 = 3 has d = 10 and therefore 8 levels.
    int d = baseLog2;
    if (kind != kSpatialKindContours && kind != kSpatialKindWide) d = BisectPowerOfTwo(static_cast<float>(std::max(height, width)));
    m_topLog2 = std::max(d, baseLog2);
    const int levels = m_topLog2 - m_baseLog2 + 1;

    m_levelSizes.resize(2 * static_cast<size_t>(levels));
    size_t totalRows = 0, totalCells = 0;
    for (int i = 0; i < levels; ++i) {
        const int s = baseLog2 + i;
        // Sizes round up so that a partly covered cell at the edge counts: 100 pixels at s = 3
        // give 13 cells. The 64-bit side keeps the sum from overflowing.
        const int64_t side = int64_t(1) << s;
        const int32_t rows = static_cast<int32_t>((height + side - 1) >> s);
        const int32_t cols = static_cast<int32_t>((width + side - 1) >> s);
        m_levelSizes[2 * i] = rows;
        m_levelSizes[2 * i + 1] = cols;
        totalRows += static_cast<size_t>(rows);
        totalCells += static_cast<size_t>(rows) * static_cast<size_t>(cols);
    }

    m_cellTables.resize(static_cast<size_t>(levels));
    // Sized in full before addresses into it are stored below, since a later resize could move the
    // block.
    m_rowBlock.resize(totalRows);
    void* cells = nullptr;
    size_t cellBytes = 0;
    switch (kind) {
        case kSpatialKindLines: cells = NewCells<SpatialLineCell>(totalCells); cellBytes = sizeof(SpatialLineCell); break;
        case kSpatialKindColours: cells = NewCells<SpatialColourCell>(totalCells); cellBytes = sizeof(SpatialColourCell); break;
        case kSpatialKindBrightness: cells = NewCells<SpatialBrightnessCell>(totalCells); cellBytes = sizeof(SpatialBrightnessCell); break;
        case kSpatialKindContours:
        case kSpatialKindPolygons: cells = NewCells<SpatialItemCell>(totalCells); cellBytes = sizeof(SpatialItemCell); break;
        case kSpatialKindWide: cells = NewCells<SpatialWideCell>(totalCells); cellBytes = sizeof(SpatialWideCell); break;
        default: cells = NewCells<SpatialMarkCell>(totalCells); cellBytes = sizeof(SpatialMarkCell); break;
    }

    // Advances in bytes because only the size of the cell type is known at this point. The levels
    // lie one after another in a single block, finest first.
    unsigned char* cell = static_cast<unsigned char*>(cells);
    void** row = m_rowBlock.data();
    for (int i = 0; i < levels; ++i) {
        m_cellTables[i] = row;
        const int rows = m_levelSizes[2 * i], cols = m_levelSizes[2 * i + 1];
        for (int r = 0; r < rows; ++r) {
            *row++ = cell;
            cell += cellBytes * static_cast<size_t>(cols);
        }
    }
}

// Brings box and cell to the finer of their two levels and then unites them. A level 2 cell in row
// 1 becomes rows 4 to 7 for a level 0 box; a coarser box is scaled down in the same way.
void VLSpatialIndex::MergeCellIntoBox(SpatialIndexCellBox& box, int level, int row, int col) const {
    const int M = box.level;
    int rMin = row, rMax = row, cMin = col, cMax = col;
    int resultLevel = level;
    if (M < level) {
        const int s = level - M;
        rMin = row << s;
        rMax = ((row + 1) << s) - 1;
        cMin = col << s;
        cMax = ((col + 1) << s) - 1;
        resultLevel = M;
    } else if (M > level) {
        const int s = M - level;
        box.rowMin <<= s;
        box.rowMax = ((box.rowMax + 1) << s) - 1;
        box.colMin <<= s;
        box.colMax = ((box.colMax + 1) << s) - 1;
    }
    box.rowMin = std::min(box.rowMin, rMin);
    box.rowMax = std::max(box.rowMax, rMax);
    box.colMin = std::min(box.colMin, cMin);
    box.colMax = std::max(box.colMax, cMax);
    box.level = resultLevel;
    // A coarse cell can hang over the image edge, so its scaled range may pass the last row or
    // column of the finer level.
    const int lastRow = GetLevelRows(resultLevel) - 1, lastCol = GetLevelCols(resultLevel) - 1;
    box.rowMin = std::min(box.rowMin, lastRow);
    box.rowMax = std::min(box.rowMax, lastRow);
    box.colMin = std::min(box.colMin, lastCol);
    box.colMax = std::min(box.colMax, lastCol);
}

// Marks the cell and the part of the image below it on every finer level, so that growth arriving
// there later does not count the area again. The mask 0x3F clears the two top bits and keeps the
// rest, and the ranges are cut at the level's size.
template <typename Cell>
void VLSpatialIndex::MarkTakenWithDescendants(int level, int row, int col) {
    for (int i = 0; i <= level; ++i) {
        const int s = level - i;
        const int r1 = std::min((row + 1) << s, GetLevelRows(i));
        const int c1 = std::min((col + 1) << s, GetLevelCols(i));
        for (int r = row << s; r < r1; ++r) {
            Cell* cells = CellRow<Cell>(i, r);
            for (int c = col << s; c < c1; ++c) {
                uint8_t& f = FlagsOf(cells[c]);
                f = static_cast<uint8_t>((f & 0x3F) | kCellTaken);
            }
        }
    }
}

template <typename Cell>
void VLSpatialIndex::GrowRegionStep(std::deque<int32_t>& queue, SpatialIndexCellBox& box, bool eightNeighbours) {
    // Entries are three consecutive numbers, level, row and column, so pushes and pops must stay
    // in groups of three.
    const int E = queue.front();
    queue.pop_front();
    const int F = queue.front();
    queue.pop_front();
    const int G = queue.front();
    queue.pop_front();
    const uint8_t f = FlagsOf(CellAt<Cell>(E, F, G));

    // Takes a cell only if it is inside and neither queued nor taken, which keeps it from waiting
    // in the queue twice. The direction of travel is stored in the low bits for use when the cell
    // is popped.
    auto enqueue = [&](int level, int row, int col, int direction) {
        if (!IsInside(level, row, col)) return;
        uint8_t& nf = FlagsOf(CellAt<Cell>(level, row, col));
        if (nf >= kCellQueued) return;
        queue.push_back(level);
        queue.push_back(row);
        queue.push_back(col);
        nf = static_cast<uint8_t>((nf & 0xB0) | kCellQueued | direction);
    };

    if (f & kCellOn) {
        MarkTakenWithDescendants<Cell>(E, F, G);
        MergeCellIntoBox(box, E, F, G);
        // Directions name the way the growth moves: 1 towards smaller rows, 2 larger rows, 3
        // larger columns, 4 smaller columns. 5 to 8 are the diagonals.
        enqueue(E, F + 1, G, 2);
        enqueue(E, F - 1, G, 1);
        enqueue(E, F, G - 1, 4);
        enqueue(E, F, G + 1, 3);
        if (eightNeighbours) {
            enqueue(E, F + 1, G - 1, 5);
            enqueue(E, F + 1, G + 1, 6);
            enqueue(E, F - 1, G - 1, 7);
            enqueue(E, F - 1, G + 1, 8);
        }
    } else if (E == 0) {
        uint8_t& cf = FlagsOf(CellAt<Cell>(E, F, G));
        cf = static_cast<uint8_t>((cf & 0x3F) | kCellTaken);
    } else {
        // Descend along the frontier: only the children facing the side the
        // growth came from can continue the region.
        const int dir = f & kCellDirectionMask;
        // Growth moving to larger rows (2) enters through the upper children r0, and a diagonal
        // move touches just one child. Direction 0 matches no case, so an off coarse cell without
        // a direction ends there.
        const int r0 = 2 * F, r1 = 2 * F + 1, c0 = 2 * G, c1 = 2 * G + 1;
        const int child = E - 1;
        switch (dir) {
            case 1: enqueue(child, r1, c1, dir); enqueue(child, r1, c0, dir); break;
            case 2: enqueue(child, r0, c1, dir); enqueue(child, r0, c0, dir); break;
            case 3: enqueue(child, r0, c0, dir); enqueue(child, r1, c0, dir); break;
            case 4: enqueue(child, r0, c1, dir); enqueue(child, r1, c1, dir); break;
            case 5: enqueue(child, r0, c1, dir); break;
            case 6: enqueue(child, r0, c0, dir); break;
            case 7: enqueue(child, r1, c1, dir); break;
            case 8: enqueue(child, r1, c0, dir); break;
            default: break;
        }
        if (m_kind == kSpatialKindMarks && dir >= 1 && dir <= 4) {
            // The far-side children (row, column offsets) cannot join this
            // growth any more.
            static const int farCells[5][2][2] = {
                {{0, 0}, {0, 0}}, {{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, 0}, {1, 0}}};
            for (int k = 0; k < 2; ++k) {
                const int r = 2 * F + farCells[dir][k][0], c = 2 * G + farCells[dir][k][1];
                if (!IsInside(child, r, c)) continue;
                if (FlagsOf(CellAt<Cell>(child, r, c)) < kCellQueued) MarkTakenWithDescendants<Cell>(child, r, c);
            }
        }
    }
    // Clears the queued state and the direction but keeps a taken mark. An off coarse cell can
    // thus be entered again from another side.
    uint8_t& done = FlagsOf(CellAt<Cell>(E, F, G));
    done = static_cast<uint8_t>(done & 0xB0);
}

bool VLSpatialIndex::GrowRegion(SpatialIndexCellBox& box, int startLevel) {
    if (m_invalid || m_cellTables.empty()) return false;
    std::deque<int32_t> queue;
    if (m_kind == kSpatialKindMarks) {
        // The box supplies the seed, and startLevel plays no part for this kind. An off seed adds
        // nothing to the box, yet the result is true. The box stays at the finest level reached
        // and is not converted to level 0.
        if (!IsInside(box.level, box.rowMin, box.colMin)) return false;
        queue.push_back(box.level);
        queue.push_back(box.rowMin);
        queue.push_back(box.colMin);
        while (!queue.empty()) GrowRegionStep<SpatialMarkCell>(queue, box, false);
        return true;
    }
    if (m_kind != kSpatialKindColours) return false;

    bool found = false;
    // Searches from coarse to fine, so the region starts from the largest cell available. The mask
    // 0xD0 lets a cell pass only if it is on and carries no queued or taken mark.
    for (int level = std::min(startLevel, GetCoarsestLevel()); level >= 0 && !found; --level) {
        const int rows = GetLevelRows(level), cols = GetLevelCols(level);
        for (int r = 0; r < rows && !found; ++r) {
            const SpatialColourCell* cells = CellRow<SpatialColourCell>(level, r);
            for (int c = 0; c < cols; ++c) {
                if ((cells[c].bytes[0] & 0xD0) == kCellOn) {
                    queue.push_back(level);
                    queue.push_back(r);
                    queue.push_back(c);
                    box.rowMin = box.rowMax = r;
                    box.colMin = box.colMax = c;
                    box.level = level;
                    found = true;
                    break;
                }
            }
        }
    }
    while (!queue.empty()) GrowRegionStep<SpatialColourCell>(queue, box, true);

    // Converts to level 0 cells: at level 2, rows 3 to 5 become 12 to 23, cut at the last row. The
    // bound of 31 keeps the shift within an int.
    if (box.level > 0 && box.level < 31) {
        const int s = box.level;
        const int lastRow = GetLevelRows(0) - 1, lastCol = GetLevelCols(0) - 1;
        box.rowMin = std::min(box.rowMin << s, lastRow);
        box.rowMax = std::min(((box.rowMax + 1) << s) - 1, lastRow);
        box.colMin = std::min(box.colMin << s, lastCol);
        box.colMax = std::min(((box.colMax + 1) << s) - 1, lastCol);
        box.level = 0;
    }
    return found;
}

void VLSpatialIndex::GetCellsOnSegment(std::vector<VLPoint_<int>>& out, const VL_LineSegment& segment,
                                       int level) const {
    out.clear();
    // Pixels become cell coordinates by a shift: baseLog2 = 3 and level 1 give s = 4, so x = 100
    // falls in column 6. The pixels of the shortened segment are then the cells.
    const int s = level + m_baseLog2;
    const VLPoint_<int> a(segment.start.x >> s, segment.start.y >> s);
    const VLPoint_<int> b(segment.end.x >> s, segment.end.y >> s);
    VL_LineSegmentEnhanced(a, b).GetPixelPoints(out, 1, 1, -1);
}

// Only sets flags and clears none, so out has to be zeroed by the caller. m_allChildren widens the
// result to all four children for directions up to 4, while diagonals keep their single child.
void VLSpatialIndex::GetChildFlagsForDirection(uint8_t out[4], int direction) const {
    switch (direction) {
        case 1: out[2] = out[3] = 1; break;
        case 2: out[0] = out[1] = 1; break;
        case 3: out[1] = out[3] = 1; break;
        case 4: out[0] = out[2] = 1; break;
        case 5: out[3] = 1; break;
        case 6: out[2] = 1; break;
        case 7: out[1] = 1; break;
        case 8: out[0] = 1; break;
        default: break;
    }
    if (direction <= 4 && m_allChildren) out[0] = out[1] = out[2] = out[3] = 1;
}

// Appends to out without clearing it, column by column, with x as column and y as row.
void GetCellsInQuad(std::vector<VLPoint_<int>>& out, const VL_Quad& quad, int shift, bool allCorners) {
    int minX = quad.corners[0].x, maxX = minX, minY = quad.corners[0].y, maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, quad.corners[i].x);
        maxX = std::max(maxX, quad.corners[i].x);
        minY = std::min(minY, quad.corners[i].y);
        maxY = std::max(maxY, quad.corners[i].y);
    }
    // Only the lower bounds are clamped, since the size of the grid is not known here. A
    // quadrilateral wholly at negative coordinates leaves an empty range and returns.
    const int c0 = std::max(0, minX >> shift), r0 = std::max(0, minY >> shift);
    const int c1 = maxX >> shift, r1 = maxY >> shift;
    if (c1 < c0 || r1 < r0) return;

    // Corner flags of the cell grid; the frame of the range stays false.
    const int gridRows = r1 - r0 + 2, gridCols = c1 - c0 + 2;
    // One more line of corners than cells each way: rows 2 to 5 have 5 lines. Neighbouring cells
    // share corners, so each is tested once.
    std::vector<uint8_t> inside(static_cast<size_t>(gridRows) * static_cast<size_t>(gridCols), 0);
    for (int k = 1; k <= r1 - r0; ++k)
        for (int l = 1; l <= c1 - c0; ++l) {
            const VLPoint_<int> p((c0 + l) << shift, (r0 + k) << shift);
            inside[static_cast<size_t>(k) * gridCols + l] = quad.LocatePoint(p, 1) != 5;
        }
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r) {
            const size_t top = static_cast<size_t>(r - r0) * gridCols + (c - c0);
            const size_t bottom = top + gridCols;
            const int n = inside[top] + inside[top + 1] + inside[bottom] + inside[bottom + 1];
            // As the frame corners count as outside, allCorners can accept no cell in the
            // outermost rows and columns of the range.
            if (allCorners ? n == 4 : n > 0) out.emplace_back(c, r);
        }
}

}  // namespace velorin
