#include "deform/LineGroupSeam.h"

namespace velorin {
namespace qtx {

bool LineGroup::JoinAtHead(int, int) { return false; }
bool LineGroup::JoinAtTail(int, int) { return false; }
void LineGroup::MergeGroup(int, bool) {}
float LineGroup::MeanDistanceOf(const LineGroup&) const { return -1.0f; }
int LineGroup::PositionNear(int) const { return -1; }
bool LineGroup::SampleByFractions(const std::vector<float>&, std::vector<VLPoint_<int>>&) const { return false; }
bool LineGroup::TraceHeadStep(int) { return false; }
bool LineGroup::TraceTailStep(int) { return false; }
bool LineGroup::BridgeTailTo(const VLPoint_<int>&, const VLPoint_<int>&, int&, int&, const int[2]) { return true; }
bool LineGroup::ExtendAlongReference(const std::vector<int>&, bool, bool, int, bool) { return false; }
void LineGroup::FillExtensionsBetween(int, int, int, int, int) {}
void LineGroup::ResetTracer() {}
bool LineGroup::IntersectWith(const LineGroup&, VLPoint_<int>& point) const {
    point = VLPoint_<int>(INT32_MIN, INT32_MIN);
    return false;
}

bool CompareGroupPosition(const std::vector<LineGroup>&, int i, int j) { return i < j; }

int OrientationVectorField::GetOrientation(const VLPoint_<int>&, int, int&) const { return -1; }
int OrientationVectorField::GetOrientationOneSided(const VLPoint_<int>&, int, int&, int) const { return -1; }
void OrientationVectorField::BuildInsideQuad(const VL_Quad&) {}
void OrientationVectorField::BuildFromSegments(bool, const VL_Quad&) {}
void OrientationVectorField::Reweight() {}

}  // namespace qtx
}  // namespace velorin
