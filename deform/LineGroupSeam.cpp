// Until the grouping passes are in the engine: groups stay single segments, nothing is joined,
// merged, extended or traced, and the field is flat: rows along x, columns along y everywhere.
#include "deform/LineGroupSeam.h"

#include <climits>

namespace velorin {
namespace qtx {

// Stores a pointer to the group, not a copy, so the group must stay where it is while the tracer
// uses it. The counts stay 0, the polyline empty and more false.
GroupLineSegmentTracer::GroupLineSegmentTracer(const LineGroup& g, int) : group(&g) {}

bool GroupLineSegmentTracer::Next() { return false; }

bool GroupLineSegmentTracer::Previous() { return false; }

bool LineGroup::JoinAtHead(int, int) { return false; }

bool LineGroup::JoinAtTail(int, int) { return false; }

// Leaves both groups' ids and lists as they are, so neither is redirected to the other.
void LineGroup::MergeGroup(int, bool) {}

bool LineGroup::ExtendAlongReference(std::vector<int>, bool, bool, int, bool) { return false; }

float LineGroup::GetChainLength() const { return 0.0f; }

bool LineGroup::GetPointAtFraction(float, VLPoint_<int>&) const { return false; }

void LineGroup::FillExtensionsBetween(int, LineGroup&, int, LineGroup&, int) {}

bool LineGroup::IntersectWith(LineGroup& other, VLPoint_<int>& point) {
    // The marker is written first, so a refused call still overwrites point. With different axes
    // and a valid first segment, point becomes that segment's midpoint, yet the result is still
    // false.
    point = VLPoint_<int>(INT_MIN, INT_MIN);
    if (other.axis == axis || segments.empty() || !context || !context->contourLines) return false;
    // A negative index turns into a huge size_t, which the size check then refuses.
    const size_t s = static_cast<size_t>(segments.front());
    if (s >= context->contourLines->size()) return false;
    point = (*context->contourLines)[s].GetMidPoint();
    return false;
}

// False for every pair makes all groups equivalent, which a standard sort accepts as a valid
// ordering.
bool CompareGroupPosition(const std::vector<LineGroup>&, int, int) { return false; }

OrientationVectorField::OrientationVectorField(ResistDeformationByLines::GroupingContext* ctx, int w, int h)
    : context(ctx), width(w), height(h) {}

int OrientationVectorField::GetOrientation(const VLPoint_<int>& p, int family, int&) const {
    // Only the bounds and the family decide the angle; tolerance is never written.
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return -1;
    return family == 0 ? 0 : 90;
}

void OrientationVectorField::BuildFromSegments(const VLRef<VLArray<ResistDeformationByLines::LineInfo>>&,
                                               const VLSpatialIndexOfLines&, bool, const VLPoint_<int>*) {}

void OrientationVectorField::Reweight(const VLRef<VLArray<ResistDeformationByLines::LineInfo>>&) {}

}  // namespace qtx
}  // namespace velorin
