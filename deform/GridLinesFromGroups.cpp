// Finished line groups as grid lines: their order across the code, completed extensions, samples
// along them and their crossings.
#include <algorithm>
#include <cmath>

#include "deform/LineGroup.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

// Turns groups into usable grid lines by reading each one as a polyline of head extension,
// segments and tail extension. Extension points are stored outward from the segments, so the back
// of each list is the outermost point; the comparison here relies on that and
// FillExtensionsBetween keeps it. IntersectWith walks two groups of different axes towards their
// crossing and keeps this group's tracer between calls. The sampling methods measure lengths along
// the line and interpolate.
bool CompareGroupPosition(const std::vector<LineGroup>& groups, int i, int j) {
    const LineGroup &a = groups[static_cast<size_t>(i)], &b = groups[static_cast<size_t>(j)];
    if (a.segments.empty() || b.segments.empty()) return false;
    auto first = [](const LineGroup& g) { return g.headPoints.empty() ? g.FirstSegment().start : g.headPoints.back(); };
    auto last = [](const LineGroup& g) { return g.tailPoints.empty() ? g.LastSegment().end : g.tailPoints.back(); };
    const int start = std::max(AlongOf(first(a), a.axis), AlongOf(first(b), b.axis));
    const int end = std::min(AlongOf(last(a), a.axis), AlongOf(last(b), b.axis));
    // Both lines are compared in the middle of their common range, where neither needs extending:
    // ranges 0 to 100 and 40 to 160 are compared at 70. The 64-bit sum cannot overflow.
    const int mid = static_cast<int>((static_cast<int64_t>(start) + end) / 2);
    return a.PositionOnPolyline(mid) < b.PositionOnPolyline(mid);
}

// Replaces both extensions of line a by positions interpolated between two known lines, lower at
// index b and upper at index c. Equal indices would divide by zero and a step of zero would never
// end the loops, hence the guard.
void LineGroup::FillExtensionsBetween(int a, const LineGroup& lower, int b, const LineGroup& upper, int c) {
    const int s = context->traceStep;
    if (segments.empty() || s <= 0 || b == c || !context->image) return;
    const int size = axis == 0 ? context->image->Cols() : context->image->Rows();
    auto at = [&](int e) {
        const int64_t f = lower.PositionOnPolyline(e), g = upper.PositionOnPolyline(e);
        // Linear in the index: for a = 3, b = 2, c = 6 with lower at 100 and upper at 140, (100 *
        // 3 + 1 * 140) / 4 gives 110. The products are 64-bit to avoid overflow.
        const int64_t h = (f * (c - a) + static_cast<int64_t>(a - b) * g) / (c - b);
        return PointOnAxis(e, static_cast<int>(h), axis);
    };
    // Both extensions reach the border, the last step cut short to land on it.
    headPoints.clear();
    for (int e = AlongOf(FirstSegment().start, axis) - s; e >= 0;) {
        headPoints.push_back(at(e));
        if (e == 0) break;
        // Clamping makes the last step land on 0: from a start of 20 with a step of 8 the points
        // lie at 12, 4 and 0.
        e = std::max(e - s, 0);
    }
    tailPoints.clear();
    for (int e = AlongOf(LastSegment().end, axis) + s; e < size;) {
        tailPoints.push_back(at(e));
        if (e == size - 1) break;
        e = std::min(e + s, size - 1);
    }
}

namespace {

// One step of the crossing search on the walking group's tracer; true when its index moved.
bool CrossingStep(GroupLineSegmentTracer& walk, int walkAxis, const LineGroup& other, const GroupLineSegmentTracer& otherWalk) {
    const int before = walk.index;
    if (walk.index + 1 < walk.pointCount) {
        // The axes differ, so this line's across coordinate is the other line's along coordinate.
        // q therefore estimates where the other line passes, and the walk skips vertices that lie
        // before it.
        const int q = other.PositionNear(AcrossOf(walk.polyline[static_cast<size_t>(walk.index + 1)], walkAxis));
        while (walk.index + 1 < walk.pointCount &&
               q > AlongOf(walk.polyline[static_cast<size_t>(walk.index + 1)], walkAxis) && walk.Next()) {
        }
    }
    VLPoint_<int> x;
    const VL_LineSegmentEnhanced piece = walk.Piece();
    // A crossing before the current piece means the walk went too far, so it goes back one piece.
    // If that piece does not advance along the axis, the step is undone.
    if (CalcLineIntersection(piece, otherWalk.Piece(), x) && AlongOf(x, walkAxis) < AlongOf(piece.start, walkAxis)) {
        walk.Previous();
        const VL_LineSegmentEnhanced back = walk.Piece();
        if (AlongOf(back.end, walkAxis) <= AlongOf(back.start, walkAxis)) walk.Next();
    }
    return walk.index != before;
}

void Restart(GroupLineSegmentTracer& t) {
    // Only an exhausted tracer is rewound. One still under way keeps its place, which saves
    // walking from the start when successive crossings lie close together.
    if (t.more) return;
    t.index = 0;
    t.more = true;
}

}  // namespace

// Returns true with the crossing, or false with a substitute point. Two groups of the same axis or
// an empty one give INT_MIN in both coordinates.
bool LineGroup::IntersectWith(LineGroup& other, VLPoint_<int>& point) {
    if (axis == other.axis || segments.empty() || other.segments.empty()) {
        point = VLPoint_<int>(INT_MIN, INT_MIN);
        return false;
    }
    if (!tracer) tracer = VLRef<GroupLineSegmentTracer>(new GroupLineSegmentTracer(*this, 0));
    // The other group's tracer is copied, so its stored position is not changed; only this group's
    // own tracer moves.
    GroupLineSegmentTracer otherWalk = other.tracer ? *other.tracer : GroupLineSegmentTracer(other, 0);
    GroupLineSegmentTracer& walk = *tracer;
    Restart(walk);
    Restart(otherWalk);
    // Alternate steps until neither moves; a bounded number keeps a zig-zag of the two from running on.
    for (int round = 0; round <= 50;) {
        const bool movedA = CrossingStep(walk, axis, other, otherWalk);
        ++round;
        const bool movedB = CrossingStep(otherWalk, other.axis, *this, walk);
        ++round;
        if ((!walk.more && !otherWalk.more) || (!movedA && !movedB)) break;
    }
    const VL_LineSegmentEnhanced a = walk.Piece();
    if (CalcLineIntersection(a, otherWalk.Piece(), point)) return true;
    // Without a crossing the middle of the current piece serves as an estimate, and the false
    // result tells the caller so.
    point = VLPoint_<int>((a.start.x + a.end.x) / 2, (a.start.y + a.end.y) / 2);
    return false;
}

float LineGroup::GetChainLength() const {
    const PointList chain = Chain();
    double sum = 0;
    for (size_t k = 0; k + 1 < chain.size(); ++k) sum += PointDistance(chain[k], chain[k + 1]);
    return static_cast<float>(sum);
}

namespace {

VLPoint_<int> Interpolated(const VLPoint_<int>& p, const VLPoint_<int>& q, double t) {
    return VLPoint_<int>(RoundHalfAway(p.x + (q.x - p.x) * t), RoundHalfAway(p.y + (q.y - p.y) * t));
}

}  // namespace

bool LineGroup::GetPointAtFraction(float fraction, VLPoint_<int>& point) const {
    // Written as a negated range test so that NaN is rejected too.
    if (segments.empty() || !(fraction >= 0.0f && fraction <= 1.0f)) return false;
    const PointList chain = Chain();
    const double target = static_cast<double>(GetChainLength()) * fraction;
    double sum = 0;
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
        const double l = PointDistance(chain[k], chain[k + 1]);
        sum += l;
        // The last piece is accepted even if the sum falls just short of the target, since the
        // total went through a float and may be rounded up.
        if (sum >= target || k + 2 == chain.size()) {
            // For pieces of 30 and 50 and a fraction of 0.5, the target is 40, the sum 80 and
            // along is 10, a fifth of the second piece.
            const double along = l - (sum - target);
            point = Interpolated(chain[k], chain[k + 1], l > 0 ? std::min(std::max(along / l, 0.0), 1.0) : 0.0);
            return true;
        }
    }
    point = chain.front();
    return true;
}

// The fractions are shares of successive intervals, not positions, so n fractions give n + 1
// points. The two outer points are fixed to the segment ends, and the last fraction is not read.
void LineGroup::SampleByFractions(const std::vector<float>& fractions, PointList& points) const {
    const size_t count = fractions.size();
    if (count == 0 || segments.empty()) return;
    points.resize(count + 1, VLPoint_<int>(0, 0));
    double total = 0;
    // Only segment lengths count; gaps between segments and the extensions add nothing. With a
    // total of 200, fractions 0.25, 0.25 and 0.5 put the inner points at 50 and 100.
    for (int s : segments) total += Segment(s).GetLength();
    points[0] = FirstSegment().start;
    points[count] = LastSegment().end;
    double reach = 0;
    for (size_t i = 1; i < count; ++i) {
        reach += fractions[i - 1];
        const double target = reach * total;
        double sum = 0;
        for (int s : segments) {
            const VL_ContourLine& seg = Segment(s);
            const double l = seg.GetLength();
            if (sum + l >= target) {
                points[i] = Interpolated(seg.start, seg.end, l > 0 ? std::max(target - sum, 0.0) / l : 0.0);
                break;
            }
            sum += l;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
