// Line groups, their polyline tracer and the orientation field of the dewrinkle road, as far as
// the DataMatrix fitter reads and calls them. The grouping passes that grow, trace and intersect
// the groups are not in the engine yet: until they are, the operations in LineGroupSeam.cpp join,
// merge, extend and find nothing, and the field holds the unbent directions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "deform/ResistDeformationByLines.h"

namespace velorin {
namespace qtx {

struct LineGroup;

// Walks a copy of a group's polyline piece by piece.
class GroupLineSegmentTracer : public VLObjectBase {
public:
    // startMode 0: first point; 1: first segment's start; 2: first tail point.
    GroupLineSegmentTracer(const LineGroup& group, int startMode);
    bool Next();
    bool Previous();

    const LineGroup* group;
    int32_t headCount = 0;
    int32_t tailCount = 0;
    int32_t segmentCount = 0;
    int32_t pointCount = 0;
    std::vector<VLPoint_<int>> polyline;
    int32_t index = 0;
    bool more = false;
};

// One candidate module row or column line: segments ordered along its axis and extension points
// beyond both ends. id is the union-find parent; a group is a root when its id is its index.
struct LineGroup {
    LineGroup(ResistDeformationByLines::GroupingContext* ctx, int groupId, int seed, int seedAxis)
        : context(ctx), id(groupId), axis(seedAxis), segments(1, seed) {}

    ResistDeformationByLines::GroupingContext* context;
    int32_t id;
    int32_t axis;
    std::vector<int> segments;
    std::vector<VLPoint_<int>> headPoints;
    std::vector<int> headBlockers;
    std::vector<int> headNeighbours;
    std::vector<VLPoint_<int>> tailPoints;
    std::vector<int> tailBlockers;
    std::vector<int> tailNeighbours;
    std::vector<int> relatedGroups;
    std::vector<int> side3Neighbours;
    std::vector<int> side1Neighbours;
    VLRef<GroupLineSegmentTracer> tracer;

    bool JoinAtHead(int maxDistance, int angleTolerance);
    bool JoinAtTail(int maxDistance, int angleTolerance);
    void MergeGroup(int otherId, bool atHead);
    bool ExtendAlongReference(std::vector<int> neighbours, bool atHead, bool positiveSide, int offset, bool strict);
    float GetChainLength() const;
    bool GetPointAtFraction(float fraction, VLPoint_<int>& point) const;
    void FillExtensionsBetween(int index, LineGroup& lower, int lowerIndex, LineGroup& upper, int upperIndex);
    bool IntersectWith(LineGroup& other, VLPoint_<int>& point);
};

// True when group i lies before group j across the code.
bool CompareGroupPosition(const std::vector<LineGroup>& groups, int i, int j);

// Local direction of the two line families on a coarse cell grid.
class OrientationVectorField {
public:
    OrientationVectorField(ResistDeformationByLines::GroupingContext* ctx, int width, int height);
    // Angle 0..359 of the family at the point, or -1 (tolerance unchanged) without data.
    int GetOrientation(const VLPoint_<int>& p, int family, int& tolerance) const;
    void BuildFromSegments(const VLRef<VLArray<ResistDeformationByLines::LineInfo>>& lineInfos,
                           const VLSpatialIndexOfLines& lineIndex, bool useQuad, const VLPoint_<int>* quad);
    void Reweight(const VLRef<VLArray<ResistDeformationByLines::LineInfo>>& lineInfos);

    ResistDeformationByLines::GroupingContext* context;
    int32_t width;
    int32_t height;
};

}  // namespace qtx
}  // namespace velorin
