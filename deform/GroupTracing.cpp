// Continuing a line group beyond its ends along the orientation field, one trace step at a time.
#include <algorithm>
#include <cmath>

#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"

namespace velorin {
namespace qtx {

// Extends an end point by point: TraceStep asks NextTracePoint for the next position, has
// FindGroupNearTracePoint look for other groups there, and then goes on, merges or stops. Each
// accepted position is stored in the point list of that end, which also serves as the start of the
// next step and as the measure of how far the trace has come. Groups that stand in the way go into
// the blocker list, from which neighbours are later collected. Field directions point forward
// along the axis, so a trace towards the head turns them by 180 degrees.
bool LineGroup::NextTracePoint(const VLPoint_<int>& p, int step, bool backward, VLPoint_<int>& next) const {
    if (!context->orientationField) return false;
    int tolerance = 5;
    const int c = context->orientationField->GetOrientation(p, axis, tolerance);
    if (c < 0) return false;
    next = VL_LineSegmentEnhanced(p, backward ? (c + 180) % 360 : c, step).end;
    return true;
}

bool LineGroup::TraceHeadStep(int target) { return TraceStep(target, true); }

bool LineGroup::TraceTailStep(int target) { return TraceStep(target, false); }

// Returns true while another step makes sense, so callers can loop on it. A target of -1 traces
// freely; any other id must still resolve to a group, and the trace then ends once it reaches that
// group's facing end.
bool LineGroup::TraceStep(int target, bool atHead) {
    if (segments.empty() || !context->image) return false;
    const int s = context->traceStep;
    const int W = context->image->Cols(), H = context->image->Rows();
    // A trace that could not have left the image by now goes round in circles.
    if (static_cast<int>(Points(atHead).size()) > WalkCap(s)) return false;
    const VLPoint_<int> cur = Points(atHead).empty() ? EndPoint(atHead) : Points(atHead).back();
    const int targetRoot = target == -1 ? -1 : RootOf(Groups(), target);
    if (target != -1 && targetRoot < 0) return false;
    VLPoint_<int> targetPoint(0, 0);
    if (targetRoot >= 0) targetPoint = Group(targetRoot).EndPoint(!atHead);
    VLPoint_<int> next;
    // A step too short to change the rounded position would repeat forever, so it ends the trace.
    if (!NextTracePoint(cur, s, atHead, next) || next == cur) return false;
    if (next.x >= 0 && next.y >= 0 && next.x < W && next.y < H) {
        int found = -1;
        // Must run before the new point is stored: the search takes the last stored point as the
        // place the line came from.
        FindGroupNearTracePoint(next, atHead, found, targetRoot);
        Points(atHead).push_back(next);
        // -2 means that groups were in the way but none could be joined. The point stays in the
        // list, the trace ends.
        if (found == -2) return false;
        if (found >= 0) {
            if (targetRoot != -1 && found != targetRoot) {
                const LineGroup& f = Group(found);
                // When tracing to a target, a different group that reaches beyond the target's
                // facing end is not merged, as it would carry the line past the target.
                const bool past = atHead ? AlongOf(f.FirstSegment().start, axis) < AlongOf(targetPoint, axis)
                                         : AlongOf(f.LastSegment().end, axis) > AlongOf(targetPoint, axis);
                if (past) return false;
            }
            MergeGroup(found, atHead);
            // Reaching the target completes the trace; after merging any other group it goes on.
            if (found == targetRoot) return false;
        }
        if (targetRoot == -1) return true;
        return atHead ? AlongOf(next, axis) >= AlongOf(targetPoint, axis)
                      : AlongOf(next, axis) <= AlongOf(targetPoint, axis);
    }
    // Left the image: end on the border the line runs into.
    const int borderAlong = atHead ? 0 : (axis == 0 ? W - 1 : H - 1);
    const int curAlong = AlongOf(cur, axis), nextAlong = AlongOf(next, axis);
    // Only a step over the border at the end of the axis gets a final point. A trace that leaves
    // through a side of the image just stops.
    const bool crosses = atHead ? (curAlong != 0 && nextAlong < 0) : (curAlong != borderAlong && nextAlong > borderAlong);
    if (crosses && nextAlong != curAlong) {
        // The final point is placed where the step meets the border: going from (3, 50) to (-5,
        // 58) on axis 0, that is column 0, row 53.
        const int across = static_cast<int>(AcrossAt(cur, next, borderAlong, axis));
        Points(atHead).push_back(PointOnAxis(borderAlong, across, axis));
    }
    return false;
}

// Reports through found: a group id to join, or -2 when only blocking groups are near. The early
// returns leave found as it was, so the caller has to preset it to -1.
void LineGroup::FindGroupNearTracePoint(const VLPoint_<int>& p, bool atHead, int& found, int target) {
    const float m = context->moduleSize;
    // The window is longer along the line than across it. With a module of 12 it reaches 8 pixels
    // along and 6 across.
    const int ra = RoundHalfAway(2.0f * m / 3.0f), rc = RoundHalfAway(m / 2.0f);
    const int hx = axis == 0 ? ra : rc, hy = axis == 0 ? rc : ra;
    const VLPoint_<int> c[4] = {{p.x - hx, p.y - hy}, {p.x + hx, p.y - hy}, {p.x + hx, p.y + hy}, {p.x - hx, p.y + hy}};
    const VL_Quad window(c);
    std::vector<int> ids;
    SegmentsUnderQuad(*context, window, ids);
    if (ids.empty() || !context->orientationField) return;
    int tol = 5;
    const int D = context->orientationField->GetOrientation(p, axis, tol);
    if (D < 0) return;
    const PointList& pts = Points(atHead);
    const VLPoint_<int> ref = pts.empty() ? EndPoint(atHead) : pts.back();
    const int self = Self();
    std::vector<int> nearGroups;
    int best = -1, bestScore = -1;
    for (int i : ids) {
        const VL_ContourLine& F = Segment(i);
        if (AxisOf(F) != axis) continue;
        const int k = RootOf(Groups(), Info(i).groupId);
        if (k < 0 || Group(k).IsShortSingle()) continue;
        const LineGroup& K = Group(k);
        const int half = static_cast<int>(m / 2);
        const int v = AlongOf(p, axis);
        // The point runs alongside or over this segment, within half a module. Such a group blocks
        // the trace unless some group turns out to be joinable.
        if (k != self && v >= AlongOf(F.start, axis) - half && v <= AlongOf(F.end, axis) + half &&
            std::fabs(F.GetSignedDistance(p)) < m / 2)
            nearGroups.push_back(k);
        // Only the end facing the trace can be joined, and only on the outermost segment of its
        // group; joining in the middle would break the order of the segments.
        const VLPoint_<int> h = atHead ? F.end : F.start;
        if (k == self || window.LocatePoint(h, 1) == 5 || (atHead ? K.segments.back() : K.segments.front()) != i)
            continue;
        // The requested target wins at once, without the angle and distance tests that other
        // groups must pass.
        if (target != -1 && k == target) {
            best = k;
            bestScore = 100;
            break;
        }
        const int n = FoldedAngle(F.GetDirectionAngle(), D);
        if (n > tol) continue;
        const VL_LineSegmentEnhanced connector = atHead ? VL_LineSegmentEnhanced(h, ref) : VL_LineSegmentEnhanced(ref, h);
        // The allowed bend shrinks as the trace gets longer and its position less certain. With
        // tol at 5 it is 21 degrees with no points and 15 after three, and it never falls below 5.
        int limit = 26 - 2 * static_cast<int>(pts.size()) - tol;
        if (limit <= 4) limit = 5;
        const float U = PointDistance(h, p);
        // An end very close to the trace point makes a short connector whose angle is unreliable,
        // so the limit is tripled.
        if (m > 3.5f * U) limit *= 3;
        if (FoldedAngle(connector.GetDirectionAngle(), D) > limit) continue;
        // Up to 50 for closeness and up to 50 for the number of segments. With a module of 12, a
        // distance of 3 and three segments this is 37 + 30 = 67.
        const int score = static_cast<int>((std::max(0, 50 - RoundHalfAway(50.0f * U / m)) +
                                            10 * std::min(static_cast<int>(K.segments.size()), 5)) *
                                           (n > 10 ? 0.75f : 1.0f));
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    // Blockers are recorded only when nothing can be joined; a joinable group takes precedence
    // over those in the way.
    if (best < 0) {
        found = -1;
        if (!nearGroups.empty()) {
            found = -2;
            std::sort(nearGroups.begin(), nearGroups.end());
            nearGroups.erase(std::unique(nearGroups.begin(), nearGroups.end()), nearGroups.end());
            std::vector<int>& blockers = Blockers(atHead);
            blockers.insert(blockers.end(), nearGroups.begin(), nearGroups.end());
        }
    } else if (bestScore > 0) {
        found = best;
    }
}

}  // namespace qtx
}  // namespace velorin
