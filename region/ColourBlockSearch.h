// The built-in search of region predetection: a pyramid of colour-statistics blocks over the
// image, areas grown from the most contrasted blocks, each area turned into a region of
// interest, sparse areas split and neighbouring regions merged.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "contour/ColourIndex.h"
#include "core/VLObject.h"
#include "geometry/Quad.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// One list of regions per colour triple (a single list without triples), largest first.
typedef std::vector<std::vector<VLRef<VL_RegionOfInterest>>> RegionOfInterestGroups;

enum ColourStatisticsKind : int32_t {
    kStatisticsBinary = 0,
    kStatisticsGrey = 1,
    kStatisticsRgb = 2,
    kStatisticsHsv = 3,
};

// What predetection hands to the search for one call.
struct RegionSearchSettings {
    int32_t kind = kStatisticsBinary;
    int32_t blockExponent = 4;  // base cell side 2^k
    int32_t threadCount = 1;    // -1: do not search
    uint8_t textureCheck = 0;   // binary kind only
    std::vector<std::vector<int>> colourTriples;
    // Minimum width, maximum width, minimum height, maximum height (HSV kind only).
    std::array<int32_t, 4> sizeLimits = {{-1, INT_MAX, -1, INT_MAX}};
    uint8_t hsvFlag = 0;
    uint8_t accurateBoundary = 0;
    // Asked before each seed and each erosion pass of a sparse area; true ends the search with
    // the regions found so far. Null: the search runs to its end.
    bool (*stop)(void*) = nullptr;
    void* stopArgument = nullptr;

    static RegionSearchSettings ForColourContrast(int blockExponent, int threadCount,
                                                  const std::vector<std::vector<int>>& triples);
    static RegionSearchSettings ForHsvContrast(int blockExponent, int threadCount,
                                               const std::vector<std::vector<int>>& triples,
                                               const std::array<int32_t, 4>& sizeLimits);
};

// The 28-byte statistics cell of the colour index with the search's work fields.
struct ColourBlockCell {
    uint8_t growthFlags;     // the index's region-growing byte; not used by the search
    uint8_t colourFlags;     // bit i: the cell shows colour triple i
    int8_t scores[8];        // contrast score per triple; 90 + level (80 + level binary) from 90 (80) on
    uint8_t entryDirection;  // 1..4: side the growth came from
    uint8_t subIndex;        // 1..4: position among the children of a descended block
    uint8_t dominantHue;     // HSV kind, 0..255 hue scale
    uint8_t colourLabel;     // 0 free; i + 1 taken by an area of triple i; 50, 100 split marks
    uint8_t textureVerdict;  // binary kind: 0 untested, 1 rejected, 2 accepted
    uint8_t workFlags;       // 0x40 visited, 0x20 marked (sparse-area split)
    uint8_t componentBits;   // bit c: the cell belongs to component c
    uint8_t reserved17;
    uint8_t depth;           // erosion depth of the sparse-area split
    uint8_t reserved19;
    int32_t regionNumber;    // region counter + 1 of the area the cell was given to
    uint8_t dominantLevel;
    uint8_t dominantShare;   // percent
    uint8_t darkestLevel;    // 255: none
    uint8_t lightestLevel;   // 255: none
};
static_assert(sizeof(ColourBlockCell) == sizeof(SpatialColourCell), "cell layout of the colour index");

// Inclusive box of level-0 cells.
struct CellBox {
    int32_t firstRow;
    int32_t lastRow;
    int32_t firstCol;
    int32_t lastCol;
    bool IsInverted() const { return lastRow < firstRow || lastCol < firstCol; }
};

// Pixel rectangle as four corners: top-left, top-right, bottom-right, bottom-left.
struct PixelRect {
    VLPoint_<int> c[4];
    int X0() const { return c[0].x; }
    int Y0() const { return c[0].y; }
    int X1() const { return c[2].x; }
    int Y1() const { return c[2].y; }
    static PixelRect FromBounds(int x0, int y0, int x1, int y1);
};

// Total, 1-based peak bin (last of equal maxima), count at the peak and the share of the
// counts within two bins of the peak (0 for an empty histogram).
struct PeakShare {
    int64_t total;
    int peak;
    int64_t peakCount;
    float share;
};
PeakShare GetPeakShare(const int* histogram, int binCount);

// Hue of an RGB colour (channels 0..1) on the 0..255 scale, or -1 for dark or grey colours.
int ConvertRgbToHsv(float red, float green, float blue);

struct TextureScan;

class ColourBlockSearchState {
public:
    ColourBlockSearchState();
    ColourBlockSearchState(const ColourBlockSearchState&) = delete;
    ColourBlockSearchState& operator=(const ColourBlockSearchState&) = delete;

    // ---- set-up (also used by tests that hand-fill a pyramid) ----
    void SetKind(int kind);
    void Attach(const VLMatrix* image, const VLRef<VLSpatialIndexOfColors>& index);

    // ---- seeding and growth ----
    void FindLevelSeeds(int8_t* bestScores, int32_t* bestPositions, int& lowestLevel, int topLevel,
                        bool textureFlag);
    bool IsBlockFree(int level, int row, int col) const;
    bool PassesBinaryTextureTest(int level, int row, int col, bool textureFlag);
    void ProcessCell(int level, int row, int col, CellBox& box, int relax);
    void VisitCell(int level, int row, int col, int relax);
    void ExtendColourFlag(int level, int row, int col);
    void LabelBlock(int level, int row, int col);
    bool IsCellAccepted(int level, int row, int col, int relax);
    // Takes the queued cells in order until the queue is empty.
    void DrainCellQueue(CellBox& box, int relax);

    // ---- emission ----
    int GetFillPercent(const CellBox& box) const;
    void TrimRegionBox(CellBox& box) const;
    void EmitRegion(std::vector<VLRef<VL_RegionOfInterest>>& group, const CellBox& box, int margin);
    void EmitWholeImage(std::vector<VLRef<VL_RegionOfInterest>>& group) const;
    int ComputeColourThreshold() const;
    // Fill share below which a grown area is split: 30 or 60 for a binary box by its shape, else 50.
    int GetFillThreshold(const CellBox& box) const;

    // ---- sparse areas and merging ----
    void SplitSparseRegion(CellBox box, int threshold, std::vector<VLRef<VL_RegionOfInterest>>& group);
    int ExtractComponent(CellBox& box, int component, int& depth);
    int ErodeComponent(CellBox& box, uint8_t bit);
    bool ShrinkBoxToLabel(CellBox& box) const;
    bool RegrowComponent(int component, int depth, CellBox& box);
    void RestoreLabels(const CellBox& box);
    void MergeColourRegions(RegionOfInterestGroups& groups, int distance);
    void MergeBinaryRegions(std::vector<VLRef<VL_RegionOfInterest>>& group);
    int GetRectFillPercent(const VLPoint_<int> corners[4]) const;

    // ---- HSV accurate boundary ----
    void CollectBoxHues(const CellBox& box);
    bool RefineHsvBoundary(PixelRect& rect, const CellBox* box, int mode);
    void RefitHsvRegion(PixelRect& rect);
    void LabelPixelBox(const PixelRect& rect);
    bool NarrowToDenseColumns(CellBox& box) const;
    bool SplitWideHsvRegion(int x, int y, int w, int h, std::vector<VLRef<VL_RegionOfInterest>>& group);
    bool SplitTallHsvRegion(int x, int y, int w, int h, std::vector<VLRef<VL_RegionOfInterest>>& group);
    // Whether the pixel's hue lies within +-4 of hue (circularly when circular is set).
    bool PixelMatchesHue(int x, int y, int hue, bool circular) const;

    // ---- geometry ----
    ColourBlockCell& Cell(int level, int row, int col) const {
        return reinterpret_cast<ColourBlockCell*>(m_index->CellRow<SpatialColourCell>(level, row))[col];
    }
    int LevelRows(int level) const { return m_index->GetLevelRows(level); }
    int LevelCols(int level) const { return m_index->GetLevelCols(level); }
    int LevelCount() const { return m_index ? m_index->GetLevelCount() : 0; }
    bool InGrid(int level, int row, int col) const {
        return row >= 0 && col >= 0 && row < LevelRows(level) && col < LevelCols(level);
    }
    CellBox EmptyBox() const { return {LevelRows(0), 0, LevelCols(0), 0}; }
    uint8_t CurrentLabel() const { return static_cast<uint8_t>(m_colourIndex + 1); }
    uint8_t CurrentFlag() const { return static_cast<uint8_t>(1u << m_colourIndex); }
    bool IsAreaCell(const ColourBlockCell& cell) const { return cell.regionNumber == m_regionCounter; }

    // ---- fields ----
    std::vector<int32_t> m_cellQueue;  // (level, row, column) triples
    size_t m_queueHead;
    int32_t m_colourIndex;
    int32_t m_regionCounter;
    int32_t m_cellSize;
    uint8_t m_isBinary;
    uint8_t m_isHsv;
    uint8_t m_isRgb;
    uint8_t m_isGrey;
    uint8_t m_accurateBoundary;
    const VLMatrix* m_image;
    VLRef<VLSpatialIndexOfColors> m_index;
    int32_t m_floorThreshold;
    int32_t m_startThreshold;
    std::array<int32_t, 4> m_sizeLimits;
    std::vector<int32_t> m_colourList;
    std::vector<std::vector<int>> m_colourTriples;
    int32_t m_sideHues[4];  // top, bottom, left, right
    bool (*m_stop)(void*) = nullptr;
    void* m_stopArgument = nullptr;
    bool IsStopped() const { return m_stop && m_stop(m_stopArgument); }

private:
    void AppendRegion(std::vector<VLRef<VL_RegionOfInterest>>& group, const PixelRect& rect, int regionId) const;
    void ApplyHsvSizeChecks(VLRef<VL_RegionOfInterest>& region, std::vector<VLRef<VL_RegionOfInterest>>& group,
                            bool& keep);
    int CountRowMatches(int y, int x0, int x1, int hue, bool circular) const;
    int CountColumnMatches(int x, int y0, int y1, int hue, bool circular) const;
    bool SearchHsvSide(int side, bool rows, int low, int high, int hue, int threshold, int& edge) const;
    void TextureLineScan(int level, int row, int col, bool vertical, int offset, TextureScan& scan);

    int32_t m_searchX0 = 0, m_searchX1 = 0, m_searchY0 = 0, m_searchY1 = 0;  // pixels counted by the side search
    std::vector<int> m_runHistograms;  // scratch of the texture test: white then black, one per block side
};

// Groups covering more than 80 % of the image become one whole-image region; the others are
// ordered by area, largest first.
void FinishRegionGroups(ColourBlockSearchState& state, RegionOfInterestGroups& groups, const VLMatrix& image);

// The search over the state: true when the pyramid search ran (even without a region).
bool PredetectRegionsByColourBlocks(ColourBlockSearchState& state, const VLMatrix& image,
                                    RegionOfInterestGroups& groups, const RegionSearchSettings& settings);

}  // namespace qtx
}  // namespace velorin
