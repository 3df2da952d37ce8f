// One module row or column boundary of a warped code, gathered from broken contour-line pieces:
// its segments, the points that extend it beyond its ends, and the groups around it.
#pragma once

#include <cstdint>
#include <vector>

#include "deform/ResistDeformationByLines.h"
#include "geometry/Quad.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

using GroupingContext = ResistDeformationByLines::GroupingContext;
typedef std::vector<VLPoint_<int>> PointList;

// Axis 0 runs mainly along x, 1 along y. A point's coordinate is the one along the axis.
inline int AlongOf(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.x : p.y; }
inline int AcrossOf(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.y : p.x; }
inline VLPoint_<int> PointOnAxis(int along, int across, int axis) {
    return axis == 0 ? VLPoint_<int>(along, across) : VLPoint_<int>(across, along);
}
inline int AxisOf(const VL_LineSegment& s) {
    const int64_t dx = static_cast<int64_t>(s.end.x) - s.start.x, dy = static_cast<int64_t>(s.end.y) - s.start.y;
    return (dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy) ? 1 : 0;
}
// Angle difference folded into 0..180.
int FoldedAngle(int a, int b);
// Angle folded into -180..179.
int SignedAngle(int a);
// The cross coordinate of the line through a and b at coordinate v (a and b in one axis).
double AcrossAt(const VLPoint_<int>& a, const VLPoint_<int>& b, int v, int axis);

// Distance from p to the segment: to its nearer end beyond either end (interior false), else to its
// line (interior true).
float DistancePointToSegment(const VLPoint_<int>& p, const VL_LineSegmentEnhanced& segment, bool& interior);
// Cross-coordinate offset of two extension point lists, measured where their ranges meet.
int ExtensionOffset(const PointList& a, const PointList& b, int axis);
// Usable segments listed in the line-index cells under the quad, sorted, without repeats.
void SegmentsUnderQuad(const GroupingContext& context, const VL_Quad& quad, std::vector<int>& out);
// The axis-parallel square of half side r around p.
VL_Quad SquareAround(const VLPoint_<int>& p, int r);
// Root of a group id: ids are followed until a group names itself; -1 for an id out of range.
int RootOf(const std::vector<LineGroup>& groups, int id);

// Walks a copy of one group's polyline piece by piece. The group is named by its id.
class GroupLineSegmentTracer : public VLObjectBase {
public:
    // startMode 0: the first polyline point; 1: the first segment's start; 2: the first tail point.
    GroupLineSegmentTracer(const LineGroup& group, int startMode);

    bool Next();
    bool Previous();
    // The current piece, from point index to index + 1 (the last point twice at the end).
    VL_LineSegmentEnhanced Piece() const;

    int32_t groupId;
    int32_t headCount;
    int32_t tailCount;
    int32_t segmentCount;
    int32_t pointCount;
    PointList polyline;
    int32_t index = 0;
    bool more = true;
};

class LineGroup {
public:
    LineGroup(GroupingContext* context, int id, int seedSegment);

    // ---- record and queries ----
    const VL_ContourLine& Segment(int index) const;
    ResistDeformationByLines::LineInfo& Info(int index) const;
    LineGroup& Group(int id) const;
    std::vector<LineGroup>& Groups() const { return *context->groups; }
    // This group's index in the groups vector.
    int Self() const;
    const VL_ContourLine& FirstSegment() const { return Segment(segments.front()); }
    const VL_ContourLine& LastSegment() const { return Segment(segments.back()); }
    // First segment's start (head) or last segment's end (tail).
    VLPoint_<int> EndPoint(bool atHead) const;
    PointList& Points(bool atHead) { return atHead ? headPoints : tailPoints; }
    std::vector<int>& Blockers(bool atHead) { return atHead ? headBlockers : tailBlockers; }
    std::vector<int>& Neighbours(bool atHead) { return atHead ? headNeighbours : tailNeighbours; }
    bool EverBlocked() const { return !headBlockers.empty() || !tailBlockers.empty(); }
    PointList Chain() const;
    PointList Polyline() const;

    float DistanceToChain(const VLPoint_<int>& p) const;
    float MeanDistanceOf(const LineGroup& other) const;
    int PositionNear(int v) const;
    int PositionOnPolyline(int v) const;
    void MergeGroup(int otherId, bool atHead);
    bool IsShortSingle() const;

    // ---- joining segments end to end ----
    bool JoinAtHead(int maxDistance, int angleTolerance);
    bool JoinAtTail(int maxDistance, int angleTolerance);
    int FindAdjacentSegment(int endSegment, bool atHead, int maxDistance, int angleTolerance);
    bool AddSegmentsOnConnector(const VL_LineSegmentEnhanced& connector, bool atHead);
    std::vector<int> CollectSegmentsOnConnector(const VL_LineSegmentEnhanced& connector, bool atHead) const;

    // ---- tracing along the orientation field ----
    bool TraceHeadStep(int target);
    bool TraceTailStep(int target);
    bool NextTracePoint(const VLPoint_<int>& p, int step, bool backward, VLPoint_<int>& next) const;
    void FindGroupNearTracePoint(const VLPoint_<int>& p, bool atHead, int& found, int target);

    // ---- walks guided by neighbouring groups ----
    bool ExtendAlongReference(const std::vector<int>& neighbours, bool atHead, bool positiveSide, int offset,
                              bool strict);
    bool BridgeTailTo(const VLPoint_<int>& start, const VLPoint_<int>& limit, int& preferred, int& reference,
                      const int excluded[2]);

    // ---- end neighbours and chains ----
    struct ChainLink {
        int32_t from;
        int32_t to;
        int32_t score;
    };
    struct ChainCandidate {
        std::vector<ChainLink> links;
        int32_t total = 0;
    };
    bool CollectEndNeighbours(bool atHead);
    void FindEndChains(bool atHead, std::vector<ChainCandidate>& candidates);
    void BuildEndChain(int from, int to, bool atHead, bool first, std::vector<ChainLink>& chain);

    // ---- grid lines ----
    void FillExtensionsBetween(int index, const LineGroup& lower, int lowerIndex, const LineGroup& upper,
                               int upperIndex);
    bool IntersectWith(LineGroup& other, VLPoint_<int>& point);
    float GetChainLength() const;
    bool GetPointAtFraction(float fraction, VLPoint_<int>& point) const;
    void SampleByFractions(const std::vector<float>& fractions, PointList& points) const;

    GroupingContext* context;
    int32_t id;
    int32_t axis;
    std::vector<int> segments;
    PointList headPoints;
    std::vector<int> headBlockers;
    std::vector<int> headNeighbours;
    PointList tailPoints;
    std::vector<int> tailBlockers;
    std::vector<int> tailNeighbours;
    std::vector<int> relatedGroups;
    std::vector<int> side3Neighbours;
    std::vector<int> side1Neighbours;
    VLRef<GroupLineSegmentTracer> tracer;

private:
    bool TraceStep(int target, bool atHead);
    bool Join(bool atHead, int maxDistance, int angleTolerance);
    // Largest number of steps a walk over the image can take with the given step.
    int WalkCap(int step) const;
};

// True when group i lies before group j across the code.
bool CompareGroupPosition(const std::vector<LineGroup>& groups, int i, int j);

}  // namespace qtx
}  // namespace velorin
