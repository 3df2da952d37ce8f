// Line groups and the orientation field of the dewrinkle road, as the QR fit uses them. Their
// tracing, joining, bridging and sampling are not in the engine yet: every step here finds
// nothing, so a dewrinkle fit builds no grid until they land.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

// One candidate module row (axis 0) or column (axis 1): its segments in ascending order along
// the axis and the traced points beyond its two ends. id is the union-find parent.
struct LineGroup {
    int32_t id = -1;
    int32_t axis = 0;
    std::vector<int> segments;
    std::vector<VLPoint_<int>> headPoints;
    std::vector<int> headBlockers;
    std::vector<VLPoint_<int>> tailPoints;
    std::vector<int> tailBlockers;

    bool JoinAtHead(int maxDistance, int angleTolerance);
    bool JoinAtTail(int maxDistance, int angleTolerance);
    void MergeGroup(int otherId, bool atHead);
    // Mean distance of the other group's segment midpoints from this chain; -1 when none counts.
    float MeanDistanceOf(const LineGroup& other) const;
    // Cross coordinate of the line at a coordinate along the axis; -1 where it is not known.
    int PositionNear(int v) const;
    // count + 1 points along the segments at the running sums of the fractions.
    bool SampleByFractions(const std::vector<float>& fractions, std::vector<VLPoint_<int>>& points) const;
    bool TraceHeadStep(int target);
    bool TraceTailStep(int target);
    bool BridgeTailTo(const VLPoint_<int>& start, const VLPoint_<int>& limit, int& preferred, int& reference,
                      const int excluded[2]);
    bool ExtendAlongReference(const std::vector<int>& neighbours, bool atHead, bool positiveSide, int offset,
                              bool strict);
    void FillExtensionsBetween(int index, int lower, int lowerIndex, int upper, int upperIndex);
    void ResetTracer();
    bool IntersectWith(const LineGroup& other, VLPoint_<int>& point) const;
};

// True when group i lies before group j across the code.
bool CompareGroupPosition(const std::vector<LineGroup>& groups, int i, int j);

// Local direction of the module rows (family 0) and columns (family 1).
class OrientationVectorField {
public:
    // Angle 0..359, or -1 (tolerance unchanged) where the field has no direction.
    int GetOrientation(const VLPoint_<int>& p, int family, int& tolerance) const;
    int GetOrientationOneSided(const VLPoint_<int>& p, int family, int& tolerance, int lowSide) const;
    void BuildInsideQuad(const VL_Quad& quad);
    void BuildFromSegments(bool useQuad, const VL_Quad& quad);
    void Reweight();
};

}  // namespace qtx
}  // namespace velorin
