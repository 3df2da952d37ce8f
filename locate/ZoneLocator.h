// Bases of the contour and line locators, and the growth of a zone of
// parallel bars from one seed block through the region's block index.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "contour/CodeConnBlock.h"
#include "contour/ContourIndexes.h"
#include "contour/VLContourImg.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

constexpr int32_t kNoDirection = INT_MAX;

// Two directions (whole degrees) run the same way when they differ by less
// than 91 or more than 270 degrees.
inline bool IsSameWay(int a, int b) {
    const int d = a > b ? a - b : b - a;
    return d < 91 || d > 270;
}

// Block flag bits: shared by all zones of one pass.
enum BlockFlag : uint8_t {
    kBlockConsumed = 1,  // used or rejected by a locator
    kBlockInZone = 2,    // inside the zone being built
};

// One member of a group of parallel bars.
struct BarLineRecord {
    int32_t index = -1;         // block index here, contour-line index in the line locators
    float position = 0.0f;      // signed distance across the group
    uint8_t sameDirection = 1;
    uint8_t straight = 0;
    uint8_t paired = 0;
    float pairDistance = -1.0f;
};

struct ContourBlockZone {
    ContourBlockZone() { Reset(); }
    void Reset();

    std::vector<int32_t> blocks;  // ordered along the zone
    std::vector<BarLineRecord> members;
    bool hasMarkedBlock;
    int32_t markedEdgesForward;
    int32_t markedEdgesBackward;
    VL_LineSegmentEnhanced axisLine;
    float minBarLength;  // <= 0 unknown
    float maxBarLength;  // <= 0 unknown
    float barWidthHint;  // bar-height mode; <= 0 unknown
    int32_t barAngle;    // -1 unknown
};

struct ZoneSearchEntry {
    int32_t anchorType = 0;  // 0 midpoint of the axis edge, 1 its start, 2 its end
    VLRef<VLSpatialIndexOfPolygons> index;
};

class QTXBarcodeZoneLocatorBase : public VLObjectBase {
public:
    explicit QTXBarcodeZoneLocatorBase(VLContourImg* region) : m_region(region) {}
    ~QTXBarcodeZoneLocatorBase() override = default;

    // The region's two block lists addressed by one index: the first list,
    // then the second. Null outside both.
    static const CodeConnBlock* GetBlock(const VLContourImg& region, int index);
    static int GetFirstListSize(const VLContourImg& region);

    // Whether contour line `line` of the region bends so little that it can stand for a bar
    // edge: mean side deviations below a, extreme ones below b (-1: span / 64, at least 1;
    // b = a + 1).
    bool IsContourLineStraight(int line, int a, int b) const;
    // Whether the area holds a field of long bars of clearly different widths whose contour
    // lines run along or across it (bar score and line share thresholds 0..100).
    bool VerifyBarAreaByContours(const QTX_CodeArea& area, int barScoreThreshold, int lineShareThreshold);

    VLContourImg* m_region;  // not owned
};

class QTXBarcodeZoneContourLocator : public virtual QTXBarcodeZoneLocatorBase {
public:
    explicit QTXBarcodeZoneContourLocator(VLContourImg* region) : QTXBarcodeZoneLocatorBase(region) {}
    ~QTXBarcodeZoneContourLocator() override = default;

    // Grows the zone from the seed: side by side bars (one-dimensional mode)
    // or bars of different heights along a line (bar-height mode).
    static void AssembleZoneFromBlocks(VLContourImg* region, int seed, ContourBlockZone& zone,
                                       const std::vector<ZoneSearchEntry>& entries, bool barHeightMode,
                                       uint8_t* blockFlags);
};

// Inside or on the border of the quadrilateral c0..c3: between edges 0-1 and 3-2 and between
// edges 0-3 and 1-2.
bool InsideQuad(const VLPoint_<int> c[4], const VLPoint_<int>& p);

// The block's leading long edge seen along direction (kNoDirection: none);
// for a marked block its marked edge, moved across the block when needed.
void BuildBlockAxisSegment(const CodeConnBlock& block, VL_LineSegmentEnhanced& out, int direction);

}  // namespace qtx
}  // namespace velorin
