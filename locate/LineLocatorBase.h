// What every line-segment locator shares: the region's line index, the per-line flag bytes of
// one assembly pass, the classification of a seed line by the lines touching its ends, the
// marking of the lines inside a found area and the white share of an area.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/LineSpatialIndex.h"
#include "contour/VLContourImg.h"
#include "geometry/ContourLine.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

// Flag byte of one line during an assembly pass.
enum LineFlag : uint8_t {
    kLineInFoundArea = 1,  // only the DataMatrix path may start from it again
    kLineKindBar = 2,
    kLineKindQRSide = 4,
    kLineKindDMSide = 8,
    kLineTried = 16,
    kLineUsedOned = 32,
    kLineUsedQR = 64,
    kLineUsedDM = 128,
};
// A line whose flags reach this is spent.
constexpr uint8_t kLineSpent = 16;
// Written by the bar-group growth into the lines of the group it builds.
constexpr uint8_t kLineInGroup = 255;
// Base cell log2 of the line index for image lines and for lines of a PDF page.
constexpr int kLineIndexLog2 = 4;
constexpr int kPdfLineIndexLog2 = 10;

// One line touching an end of a seed line.
struct EndNeighbourRecord {
    int32_t line = -1;
    uint8_t touchesAtStart = 0;  // the neighbour's start (1) or end (0) touches
    uint8_t samePoint = 0;       // the touching ends coincide
    uint8_t perpendicularity = 0;  // 0: within 9 degrees of a right angle, 1: 10..19, 2: 20..44
};

// The partners at the seed's start (0) and end (1); line -1 none. For a DataMatrix seed found
// by the gap test, partners[0].line is -(W + 2), W the continuation line.
struct LinePartnerPair {
    EndNeighbourRecord partners[2];
};

// Seed kinds answered by the classifier.
enum LineKind : uint8_t {
    kKindBar = 2,
    kKindQRSide = 4,
    kKindDMSide = 8,
    kKindRejected = 16,
};

// Whole degrees modulo 180 and the difference of two directions modulo 180 (0..179).
inline int Mod180(int a) { return ((a % 180) + 180) % 180; }
inline int AngleDiff180(int a, int b) {
    const int d = Mod180(a) - Mod180(b);
    return d < 0 ? -d : d;
}
// Parallel within tol degrees, modulo 180.
inline bool IsParallel180(int a, int b, int tol) {
    const int d = AngleDiff180(a, b);
    return d <= tol || d >= 180 - tol;
}

// Euclidean distance of two pixels.
float PointDistance(const VLPoint_<int>& a, const VLPoint_<int>& b);

// Inside or on a side of the quadrilateral c0..c3 (cross products in float).
bool IsInsideLineQuad(const VLPoint_<int> c[4], const VLPoint_<int>& m);

// The contour lines of a region; created empty on first use.
std::vector<VL_ContourLine>& RegionLines(VLContourImg* region);
// The region's line index, made with base cell log2 4 when missing.
VLSpatialIndexOfLines* EnsureLineIndex(VLContourImg* region, int baseLog2 = kLineIndexLog2);
// Cells of an area at the index's base level, clipped to the region.
void GetAreaBaseCells(const VLContourImg* region, const VLSpatialIndexOfLines& index, const VLPoint_<int> c[4],
                      std::vector<VLPoint_<int>>& cells);
// A copy of the area grown by d pixels on every side, corners clockwise first.
void ExpandQuadCorners(const VLPoint_<int> in[4], int d, VLPoint_<int> out[4]);

class QTXLineSegsLocatorBase : public virtual QTXBarcodeZoneLocatorBase {
public:
    QTXLineSegsLocatorBase(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask);
    ~QTXLineSegsLocatorBase() override = default;

    // Marks every unspent line inside the area with mark (1D zones: only lines whose midpoint
    // lies in the area grown by a quarter of its mean side); false only on a stop.
    bool MarkLinesInArea(const VLPoint_<int> corners[4], uint8_t mark, bool alsoInFoundArea);
    // Share of white pixels inside the area; 0 for an area without pixels.
    float GetWhiteRatioInArea(const VLPoint_<int> corners[4]) const;

    std::vector<VL_ContourLine>& Lines() const { return RegionLines(m_region); }

    VLSpatialIndexOfLines* m_lineIndex;  // the region's; not owned
    int32_t m_formatMask;
    uint8_t* m_lineFlags;  // the pass's; not owned
};

// Collects the lines touching end `end` (0 start, 1 end) of the seed in *seedHolder, searching
// the cell and the cells beyond the cell edges the seed's end lies on. True when fewer than 4
// were listed; a stop writes -1 into *seedHolder and answers false.
bool CollectEndNeighbourLines(VLContourImg* region, const VLPoint_<int>& cell, int* seedHolder, int end,
                              std::vector<EndNeighbourRecord>& out, bool fromPdf);

// Kind of the seed (2 bar edge, 4 QR ring side, 8 DataMatrix L side, 16 rejected); the
// partners are written into pair.
int ClassifyLineByEndNeighbours(VLContourImg* region, int* seedHolder, LinePartnerPair& pair, bool fromPdf);

}  // namespace qtx
}  // namespace velorin
