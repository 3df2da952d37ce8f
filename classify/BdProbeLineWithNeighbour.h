// One side line of a code area with parallel neighbour lines at fixed
// distances on both sides; each neighbour asked for is sampled once and keeps
// its black counts, colour runs and mean run length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

struct BdProbeResult {
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    int32_t blackFirstHalf = 0;
    int32_t blackSecondHalf = 0;
    int32_t blackMiddle = 0;
    int32_t blackThirds[3] = {0, 0, 0};
    float blackRatioFirstHalf = 0.0f;
    float blackRatioSecondHalf = 0.0f;
    float blackRatioThirds[3] = {0.0f, 0.0f, 0.0f};
    int32_t changesFirstHalf = 0;
    int32_t changesSecondHalf = 0;
    int32_t runCount = 0;
    int32_t blackCount = 0;
    int32_t patternFlag = 0;
    float meanRunLength = 0.0f;
    std::vector<int32_t> runLengths;
    int8_t firstColour = -128;

    void Reset();
};

// Neighbour indices after InitNeighbours: 0 one step in, 1 one step out, 2..4
// two, four and eight steps in, 5..7 two, four and eight out, 8 the line
// itself, 9 the module-distance neighbour when none of the others.
class BdProbeLineWithNeighbour : public VL_LineSegmentEnhanced {
public:
    BdProbeLineWithNeighbour();
    BdProbeLineWithNeighbour(const VL_LineSegmentEnhanced& line, int direction, int moduleDistance,
                             const VLMatrix* image, int stepUnit);
    BdProbeLineWithNeighbour(const VLPoint_<int>& s, const VLPoint_<int>& e, int direction, int moduleDistance,
                             const VLMatrix* image, int stepUnit);
    BdProbeLineWithNeighbour(int x0, int y0, int x1, int y1, int direction, int moduleDistance,
                             const VLMatrix* image, int stepUnit);
    BdProbeLineWithNeighbour(const BdProbeLineWithNeighbour& other);
    BdProbeLineWithNeighbour& operator=(const BdProbeLineWithNeighbour& other);
    ~BdProbeLineWithNeighbour() override = default;

    void Reset(const VLPoint_<int>& s, const VLPoint_<int>& e, int direction, int moduleDistance,
               const VLMatrix* image, int stepUnit);
    void Reset(int x0, int y0, int x1, int y1, int direction, int moduleDistance, const VLMatrix* image,
               int stepUnit);
    void InitNeighbours(int direction);

    const BdProbeResult& GetNeighbourResult(int index) const { return results[static_cast<size_t>(index)]; }
    BdProbeResult& GetNeighbourResult(int index) { return results[static_cast<size_t>(index)]; }
    bool IsNeighbourCalculated(int index) const;

    void RequestNeighbour(int index);
    void RequestNeighbours(const int* indices, int count);
    void RequestNearNeighbours();
    void RequestSecondOuterNeighbour();
    void RequestOwnLine();
    // Run counts of neighbours 2..7 into runCounts[6].
    void RequestFarNeighbours(int32_t runCounts[6]);
    int FindOrAddNeighbour(int offsetPixels);
    // Union of computed neighbours: a point is black when one of them is.
    void CalcUnionResult(const int* indices, int count, BdProbeResult& out);
    const std::vector<VLPoint_<int>>& GetNeighbourPoints(int index);
    void CalcNeighbourResults();

    int32_t midThirdCount;
    int32_t halfCount;
    int32_t restHalfCount;
    int32_t pointCount;
    int32_t moduleIndex;
    int32_t moduleDistance;
    int32_t x0, y0, x1, y1;
    int32_t boundaryResult;
    int32_t rotateDir;
    int32_t pixScore;
    int32_t patternScore;
    float patternPeriod;
    std::vector<BdProbeResult> results;
    int32_t clearEndHint;
    int32_t sampleStep;
    const VLMatrix* image;
    int32_t imageWidth;
    int32_t imageHeight;
    std::vector<VLPoint_<int>> basePoints;
    std::vector<bool> calculated;
    std::vector<bool> requested;
    std::vector<std::vector<VLPoint_<int>>> neighbourPoints;
    int32_t shiftAxis;  // 1: neighbours shift in y, 0: in x
    int32_t outwardSign;
    double slope;
    std::vector<int32_t> offsets;
    int32_t stepUnit;
    VLRef<VLArray<const std::vector<VLPoint_<int>>*>> unionPointLists;

private:
    // The points of the line before the last reset and its ends: a search mostly moves a
    // side line parallel to itself, and a moved line's points are the old ones moved.
    std::vector<VLPoint_<int>> earlierPoints;
    VLPoint_<int> earlierStart{0, 0}, earlierEnd{0, 0};
    // The ends and the image the base points were made for, and the points' offsets in the
    // image (made on the first count and kept while the points stay).
    VLPoint_<int> basePointsStart{0, 0}, basePointsEnd{0, 0};
    const VLMatrix* basePointsImage = nullptr;
    std::vector<ptrdiff_t> basePlaces;
    // A byte per point of the line being counted (1 black), reused from count to count; not
    // part of a copy.
    mutable std::vector<uint8_t> blackBytes;
    // The counts of the last lines before resets, each with the first point of its neighbour: a
    // line moved by a pixel or two covers most of the old neighbours again, and a side search
    // steps back to lines it has just left.
    struct KeptLine {
        std::vector<BdProbeResult> results;
        std::vector<VLPoint_<int>> firstPoints;  // of the counted results only
        std::vector<uint32_t> counted;           // their places in results
        VLPoint_<int> shape{0, 0};
        int32_t sampleStep = 0;
        const VLMatrix* image = nullptr;
    };
    static constexpr size_t kKeptLines = 4;
    KeptLine keptLines[kKeptLines];
    size_t nextKept = 0;  // the slot the next kept line takes

    // Start point of neighbour i's shifted points under the current axis and direction.
    VLPoint_<int> NeighbourFirstPoint(size_t i) const;
    void KeepCountedResults();
    // Copies an earlier count of the points starting at first into r; false when there is none.
    // usable: the kept lines of this image, sampling step and shape, as bits.
    bool TakeEarlierResult(const VLPoint_<int>& first, unsigned usable, BdProbeResult& r) const;

    void EnsureBasePoints();
    // Counts the listed neighbours (all asked for when indices is null) not counted yet.
    void CountNeighbours(const int* indices, int count);
    // Clears a result for a new count, keeping its line ends, pattern flag and run storage.
    void StartProbeResult(BdProbeResult& r) const;
    // The result of the base points shifted by (dx, dy); places holds the base points' offsets
    // in the image, made on first use and kept for the next shift.
    void CalcShiftedProbeResult(int dx, int dy, const int bounds[4], std::vector<ptrdiff_t>& places,
                                BdProbeResult& r) const;
    // The union of the base points under count shifts ({dx, dy}); false, with r untouched,
    // when a shifted line leaves the image.
    bool CalcShiftedUnionResult(const int shifts[][2], int count, BdProbeResult& r) const;
    // Smallest x and y, largest x and y of the base points.
    void BasePointBounds(int bounds[4]) const;
    bool ShiftedInside(const int bounds[4], int dx, int dy) const;
    // The union of the point lists: black where any list has a black point in the image.
    void CalcUnionProbeResult(const std::vector<VLPoint_<int>>* const* lists, int listCount,
                              BdProbeResult& out) const;
    void CopyFrom(const BdProbeLineWithNeighbour& other);
};

}  // namespace qtx
}  // namespace velorin
