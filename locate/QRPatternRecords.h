// Records in which the QR finder- and alignment-pattern searches hand their
// results to the samplers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/ResultPoint.h"

namespace zxing {

// Edge pixels where one probe line met a finder pattern; x < 0 = unset.
class FinderPatternRingPoints : public velorin::VLObjectBase {
public:
    FinderPatternRingPoints();

    int32_t lineIndex;  // 1..5, 3 through the centre; -1 unset
    VLPoint_<int> outerStart;
    VLPoint_<int> outerEnd;
    VLPoint_<int> innerStart;
    VLPoint_<int> innerEnd;
    VLPoint_<int> centreStart;  // unset for a probe that crossed only the ring
    VLPoint_<int> centreEnd;
};

// Where the probes from an alignment pattern's centre met its dark ring.
class AlignPatternRingPoints : public velorin::VLObjectBase {
public:
    AlignPatternRingPoints();

    VLPoint_<int> top;
    VLPoint_<int> bottom;
    VLPoint_<int> left;
    VLPoint_<int> right;
};

namespace qrcode {

class FinderPattern : public ResultPoint {
public:
    // From corner evidence: one centre estimate, the others (-1, -1).
    FinderPattern(const float moduleSizes[2], int32_t tag, bool estimated, float x, float y);
    // From line evidence: estimate i = (xs[i], ys[i]); -1 marks an absent one.
    FinderPattern(const float xs[3], const float ys[3], const float moduleSizes[2]);

    float GetEstimatedModuleSize() const { return estimatedModuleSize; }

    float estimatedModuleSize;
    int32_t count;
    bool estimated;
    int32_t tag;
    float moduleSizeX;
    float moduleSizeY;
    // [0] between the outer edges, [1] between the ring's inner edges, [2] the centre run.
    ResultPoint centreEstimates[3];
    std::vector<velorin::VLRef<FinderPatternRingPoints>> horizontalRingPoints;
    std::vector<velorin::VLRef<FinderPatternRingPoints>> verticalRingPoints;
};

class FinderPatternInfo : public velorin::VLObjectBase {
public:
    // single: patterns[0] is the top-left, the others stay null; else
    // bottom-left, top-left, top-right in this order.
    FinderPatternInfo(const std::vector<velorin::VLRef<FinderPattern>>& patterns, bool single);

    velorin::VLRef<FinderPattern> GetBottomLeft() const { return bottomLeft; }
    velorin::VLRef<FinderPattern> GetTopLeft() const { return topLeft; }
    velorin::VLRef<FinderPattern> GetTopRight() const { return topRight; }

    velorin::VLRef<FinderPattern> bottomLeft;
    velorin::VLRef<FinderPattern> topLeft;
    velorin::VLRef<FinderPattern> topRight;
};

class AlignmentPattern : public ResultPoint {
public:
    // A position the sampler computed itself: both centres (0, 0).
    AlignmentPattern(float x, float y, float moduleSize);
    // Span centre (xs[0], ys[0]), run centre (xs[1], ys[1]).
    AlignmentPattern(const float xs[2], const float ys[2], float moduleSize);

    // i a row, j a column position.
    bool MatchesEstimate(float moduleSize, float i, float j) const;
    // Mean of this pattern and the new measurement; shares this pattern's ring points.
    velorin::VLRef<AlignmentPattern> MergeEstimate(const float ys[2], const float xs[2], float moduleSize) const;

    float estimatedModuleSize;
    ResultPoint spanCentre;
    ResultPoint runCentre;
    velorin::VLRef<AlignPatternRingPoints> ringPoints;
};

}  // namespace qrcode
}  // namespace zxing
