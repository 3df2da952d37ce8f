// Seeds of the postal statistics mode: the region's bar blocks (by their centres) or contour
// lines (by their midpoints) in a coarse grid; the densest remaining cell gives the bars that
// share one direction, one pitch direction and one band across the bars. Every element is
// handed out at most once.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/CodeConnBlock.h"
#include "contour/ContourIndexes.h"
#include "contour/VLContourImg.h"
#include "geometry/Quad.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

// One bar line of a postal group: index the line, position its signed offset across the bars
// from the group's first line, pairDistance the bar width once paired.
typedef BarLineRecord PostalBarLineRecord;

// A circular histogram peak: its bin, the bins around it and the count they hold.
struct CircularPeak {
    int32_t position;
    int32_t start;
    int32_t end;
    int32_t mass;
};

// Histogram of values over bins (values taken modulo the bin count) and its circular peaks.
void FindCircularHistogramPeaks(const std::vector<int>& values, int bins, int window, int minimum,
                                std::vector<CircularPeak>& out);

// The first fullest cell of at least minimum items, from box.level upward.
bool FindDensestCell(const VLSpatialIndexOfPolygons& index, int minimum, SpatialIndexCellBox& box);

// Keys along a code: centre x for a vertical bar direction b, else trunc(x tan b - y).
int KeyAlongCode(const VLPoint_<int>& p, int barAngle);

// Circular distance of two angles modulo 180.
int AngleDistance180(int a, int b);

// The bar direction shared by most of the angles (0..179) and its mass: the first fullest bin
// plus the four bins on each side.
int FindAnglePeak(const std::vector<int>& angles, int* mass);

// The prevailing direction across the bars: pairs of elements of similar length vote with
// the direction between their centres within 15 degrees of the reference.
int FindPitchDirection(const std::vector<VLPoint_<int>>& centres, const std::vector<float>& lengths, int reference);

class PostalBarBlockStatistics {
public:
    void Init(VLContourImg* region);
    void ExcludeArea(const VL_Quad& area);
    // Fills group.blocks with the next bar group; its code-axis angle 0..359, or -1.
    int NextBarGroup(ContourBlockZone& group);
    void MarkGroupUsed(const std::vector<int>& ids);

    const CodeConnBlock& Block(int id) const { return blocks[static_cast<size_t>(id)]; }
    // Steps of NextBarGroup over a block list, public for the tests.
    void SelectBarBand(const std::vector<int>& ids, int angle, std::vector<int>& out) const;
    int OrderAlongCode(std::vector<int>& ids, int barAngle) const;

    VLContourImg* region = nullptr;
    VLRef<VLSpatialIndexOfPolygons> index;
    std::vector<CodeConnBlock> blocks;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> used;
    bool exhausted = false;  // no cell of enough free blocks is left
};

class PostalBarLineStatistics {
public:
    void Init(VLContourImg* region);
    void ExcludeArea(const VL_Quad& area);
    // Fills records with the next group of bar lines; false when no cell is left.
    bool NextBarGroup(std::vector<PostalBarLineRecord>& records);
    void MarkRecordsUsed(const std::vector<PostalBarLineRecord>& records);
    void MarkLinesUsed(const std::vector<int>& ids);

    // Steps of NextBarGroup, public for the tests.
    void SelectBarBand(const std::vector<int>& ids, int angle, std::vector<int>& out) const;
    void BuildBarLineRecords(std::vector<int>& ids, int peakAngle, std::vector<PostalBarLineRecord>& out) const;

    VLContourImg* region = nullptr;
    std::vector<VL_ContourLine>* lines = nullptr;
    std::vector<int> angles;
    std::vector<VLPoint_<int>> midpoints;
    int width = 0;
    int height = 0;
    VLRef<VLSpatialIndexOfPolygons> index;
    std::vector<uint8_t> used;

private:
    bool SelectByAnglePeaks(const std::vector<int>& ids, std::vector<int>& out, int& peakAngle);
};

}  // namespace qtx
}  // namespace velorin
