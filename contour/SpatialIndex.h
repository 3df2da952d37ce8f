// Pyramid of square-cell grids over one image: the common base of the
// engine's position indexes (colours, lines, contours, polygons, marks).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/VLObject.h"

namespace velorin {

class VL_LineSegment;
class VL_Quad;

// Inclusive range of cells counted at one level.
struct SpatialIndexCellBox {
    int32_t rowMin;
    int32_t rowMax;
    int32_t colMin;
    int32_t colMax;
    int32_t level;
};

// Payload kinds: the element type of the cell block.
enum SpatialIndexKind : uint32_t {
    kSpatialKindLines = 0,
    kSpatialKindColours = 1,
    kSpatialKindBrightness = 2,
    kSpatialKindContours = 3,
    kSpatialKindPolygons = 4,
    kSpatialKindWide = 5,
    kSpatialKindMarks = 6,
};

// Flag byte of kind 1, 2 and 6 cells.
enum SpatialCellFlag : uint8_t {
    kCellDirectionMask = 0x0F,  // side through which region growing entered
    kCellOn = 0x10,             // set by the index owner; growth spreads over on cells
    kCellKeep = 0x20,           // preserved by every update here
    kCellQueued = 0x40,
    kCellTaken = 0x80,
};

// Kind 0: a line crossing the cell.
struct LineCellEntry {
    int32_t lineNumber;
    uint8_t edgeCodes;  // start point's edge code << 4 | end point's
    uint8_t midpoint;   // 1 when an inner cell of the line holds its midpoint
};
struct SpatialLineCell {
    int32_t counter = 0;
    std::vector<LineCellEntry> entries;
};

// Kind 1: flag byte then colour statistics bytes.
struct SpatialColourCell {
    uint8_t bytes[28];
};

// Kind 2: flag byte, dominant brightness bin.
struct SpatialBrightnessCell {
    uint8_t flags;
    uint8_t bin;
};

// Kinds 3 and 4: item numbers and a counter.
struct SpatialItemCell {
    std::vector<int32_t> items;
    int32_t counter = 0;
};

// Kind 5 (no user).
typedef uint64_t SpatialWideCell;

// Kind 6: marks.
struct SpatialMarkCell {
    uint8_t flags = 0;
    std::vector<int32_t> listA;
    std::vector<int32_t> listB;
    int32_t count = 0;
    int8_t density = 0;
};

// Smallest exponent d >= 1 with 2^d >= value (14 above 16384).
int BisectPowerOfTwo(float value);

class VLSpatialIndex : public VLObjectBase {
public:
    VLSpatialIndex();
    ~VLSpatialIndex() override;
    VLSpatialIndex(const VLSpatialIndex&) = delete;
    VLSpatialIndex& operator=(const VLSpatialIndex&) = delete;

    virtual bool IsReady() { return true; }

    // Builds the levels and the one cell block. A side <= 0 marks the index
    // invalid; so does an unknown kind or a base log2 outside 0..30.
    void Init(int height, int width, int kind, int baseLog2);

    // Kind 6: grows from the seed (box.level, box.rowMin, box.colMin) with
    // 4-neighbour growth and answers true (false for a seed outside the
    // pyramid). Kind 1: finds the first on cell from startLevel down to level
    // 0, grows it with 8-neighbour growth, converts the box to level 0 and
    // answers whether a seed was found. Other kinds and invalid indexes: false.
    bool GrowRegion(SpatialIndexCellBox& box, int startLevel);

    // Cells (x = column, y = row) of the level crossed by the segment, in
    // walking order (4-connected); not clipped to the grid.
    void GetCellsOnSegment(std::vector<VLPoint_<int>>& out, const VL_LineSegment& segment, int level) const;

    // Children (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) facing
    // the side a growth came from.
    void GetChildFlagsForDirection(uint8_t out[4], int direction) const;

    // Geometry.
    bool IsInvalid() const { return m_invalid != 0; }
    int GetLevelCount() const { return m_levelSizes.empty() ? 0 : m_topLog2 - m_baseLog2 + 1; }
    int GetCoarsestLevel() const { return GetLevelCount() - 1; }
    int GetLevelRows(int level) const { return m_levelSizes[2 * level]; }
    int GetLevelCols(int level) const { return m_levelSizes[2 * level + 1]; }
    int GetBaseLog2() const { return m_baseLog2; }
    int GetTopLog2() const { return m_topLog2; }
    int GetCellSize() const { return m_cellSize; }
    uint32_t GetKind() const { return m_kind; }
    bool IsInside(int level, int row, int col) const {
        return level >= 0 && level < GetLevelCount() && row >= 0 && col >= 0 && row < GetLevelRows(level) &&
               col < GetLevelCols(level);
    }

    // Typed cell access; Cell must be the element type of the index's kind.
    template <typename Cell>
    Cell* CellRow(int level, int row) const {
        return static_cast<Cell*>(m_cellTables[level][row]);
    }
    template <typename Cell>
    Cell& CellAt(int level, int row, int col) const {
        return CellRow<Cell>(level, row)[col];
    }

protected:
    void FreeTables();
    template <typename Cell>
    void GrowRegionStep(std::deque<int32_t>& queue, SpatialIndexCellBox& box, bool eightNeighbours);
    template <typename Cell>
    void MarkTakenWithDescendants(int level, int row, int col);
    void MergeCellIntoBox(SpatialIndexCellBox& box, int level, int row, int col) const;

    // [level][row] -> first cell of that row; rows of all levels in one block.
    std::vector<void**> m_cellTables;
    std::vector<int32_t> m_levelSizes;  // rows, cols per level
    int32_t m_topLog2;
    int32_t m_baseLog2;
    int32_t m_cellSize;
    uint32_t m_kind;
    uint8_t m_allChildren;
    uint8_t m_invalid;
    uint8_t m_cleared;

private:
    // Owns the cells of the index's kind; the typed accessors reach them through
    // the row pointers.
    struct CellStore {
        virtual ~CellStore() {}
    };
    template <typename Cell>
    struct TypedCellStore;
    template <typename Cell>
    void* NewCells(size_t count);

    std::vector<void*> m_rowBlock;
    std::unique_ptr<CellStore> m_cellStore;
};

// Appends the cells of side 2^shift whose corner points lie in or on the
// quadrilateral: all four corners with allCorners, any one otherwise. Cells
// on the border of the quadrilateral's cell range never have all corners.
void GetCellsInQuad(std::vector<VLPoint_<int>>& out, const VL_Quad& quad, int shift, bool allCorners);

}  // namespace velorin
