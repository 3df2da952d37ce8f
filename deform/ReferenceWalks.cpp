// Walks that carry a line across stretches without edges, guided by the groups beside it.
#include <algorithm>
#include <cmath>

#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"

namespace velorin {
namespace qtx {

namespace {

// A candidate root group with its match score, 0 to 100.
struct Scored {
    int group;
    int score;
};

// Returns -1 when no score exceeds 60; exactly 60 is not enough. On a tie the earlier entry stays,
// which is the lowest group id because the candidates come in sorted.
int BestAbove60(const std::vector<Scored>& list) {
    int best = -1, bestScore = 60;
    for (const Scored& s : list)
        if (s.score > bestScore) {
            bestScore = s.score;
            best = s.group;
        }
    return best;
}

// Root groups of the usable segments of g's axis under the square of half side round(m) around p
// whose head (tail) end lies in that square and that pass the test, sorted, without repeats.
template <typename Test>
std::vector<int> GroupsEndingNear(const LineGroup& g, const VLPoint_<int>& p, bool headEnd, Test keep) {
    const VL_Quad window = SquareAround(p, RoundHalfAway(g.context->moduleSize));
    std::vector<int> ids, found;
    SegmentsUnderQuad(*g.context, window, ids);
    for (int i : ids) {
        if (AxisOf(g.Segment(i)) != g.axis) continue;
        const int k = RootOf(g.Groups(), g.Info(i).groupId);
        if (k < 0) continue;
        const VLPoint_<int> end = g.Group(k).EndPoint(headEnd);
        // A segment can cross the window while its group ends far away, so the group's own end
        // point is tested as well.
        if (window.LocatePoint(end, 1) != 5 && keep(k, end)) found.push_back(k);
    }
    // Several segments under the window can resolve to the same root, which would otherwise be
    // scored more than once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool InsideImage(const VLMatrix* image, const VLPoint_<int>& p) {
    return image && p.x >= 0 && p.y >= 0 && p.x < image->Cols() && p.y < image->Rows();
}

}  // namespace

// Walks outward from one end of this group, one module per turn, keeping c modules to one side of
// a reference group, and merges the best group whose facing end turns up near the walk. The
// neighbours are used from the back of the list forwards, and c grows as the walk moves on to a
// farther one. The result tells whether a walk could start, not whether anything was merged.
bool LineGroup::ExtendAlongReference(const std::vector<int>& neighbours, bool atHead, bool positiveSide, int c,
                                     bool strict) {
    if (c > 3 || neighbours.empty() || neighbours.back() < 0 || segments.empty()) return false;
    int ref = RootOf(Groups(), neighbours.back());
    if (ref < 0) return false;
    const float m = context->moduleSize;
    const int step = static_cast<int>(m);
    const int sign = positiveSide ? 1 : -1;
    const int self = Self();
    const OrientationVectorField* field = context->orientationField;
    VLPoint_<int> cur = EndPoint(atHead);
    int previous = neighbours.back();
    for (int walked = 0, cap = WalkCap(step); walked < cap; ++walked) {
        int tol = 5;
        const int d = field ? field->GetOrientation(cur, axis, tol) : -1;
        // Without a direction or a step the walk cannot go on.
        if (d < 0 || step <= 0) return true;
        // The field's direction leads towards the tail, so a walk to the head turns it round: 350
        // becomes 170.
        VLPoint_<int> next = VL_LineSegmentEnhanced(cur, atHead ? (d + 180) % 360 : d, step).end;
        const int v = AlongOf(next, axis);
        const int refEnd = AlongOf(Group(ref).EndPoint(atHead), axis);
        // The reference ends before this step, so a farther neighbour has to take over. With three
        // neighbours and c = 1 the search starts at index 1, the entry just before the back.
        if (atHead ? v <= refEnd : v >= refEnd) {
            if (static_cast<int>(neighbours.size()) <= c) return true;
            for (int i = static_cast<int>(neighbours.size()) - 1 - c; i >= 0; --i) {
                const int id = neighbours[static_cast<size_t>(i)];
                if (id < 0 || id == previous) continue;
                previous = id;
                const int r = RootOf(Groups(), id);
                if (r < 0) continue;
                ref = r;
                const int end = AlongOf(Group(r).EndPoint(atHead), axis);
                // This neighbour still runs beside the step and becomes the reference; a shorter
                // one costs another module of distance.
                if (atHead ? end < v : end > v) break;
                if (++c >= 3) break;
            }
            if (c >= 3) return true;
            ++c;
        }
        const LineGroup& R = Group(ref);
        const int position = R.PositionNear(v);
        if (position < 0) return true;
        // Only the along coordinate of the step is kept. The across coordinate comes from the
        // reference, which stops the walk from drifting: position 130, m = 10, c = 2 on the
        // negative side gives 110.
        next = PointOnAxis(v, static_cast<int>(c * m * sign + position), axis);
        if (!InsideImage(context->image, next)) return true;

        // A walk to the head looks for tails and the other way round. The candidate's end must lie
        // on the same side of the reference as this line.
        const std::vector<int> found = GroupsEndingNear(*this, next, !atHead, [&](int k, const VLPoint_<int>& nearEnd) {
            const int r = R.PositionNear(AlongOf(nearEnd, axis));
            return k != self && r >= 0 && (r < AcrossOf(nearEnd, axis)) == positiveSide;
        });
        if (found.empty()) {
            cur = next;
            continue;
        }
        // P is this line's distance from the reference. When neither group yields a mean distance
        // for the other, the segments at the end where this group starts earlier, or else the last
        // ones, are measured instead. If P is still not positive, the candidates score 0 and
        // nothing is merged in this turn.
        float P = R.MeanDistanceOf(*this);
        if (P < 0) P = MeanDistanceOf(R);
        if (P < 0)
            P = AlongOf(FirstSegment().start, axis) < AlongOf(R.FirstSegment().start, axis)
                    ? R.FirstSegment().GetSignedDistance(FirstSegment().GetMidPoint())
                    : R.LastSegment().GetSignedDistance(LastSegment().GetMidPoint());
        const VL_ContourLine& endSegment = atHead ? FirstSegment() : LastSegment();
        const VLPoint_<int> myEnd = EndPoint(atHead);
        std::vector<Scored> scored;
        for (int k : found) {
            const LineGroup& K = Group(k);
            const VL_ContourLine& nearSegment = atHead ? K.LastSegment() : K.FirstSegment();
            float O = R.MeanDistanceOf(K);
            if (O < 0) {
                const VL_ContourLine& refSegment = atHead ? R.FirstSegment() : R.LastSegment();
                const float A = refSegment.GetSignedDistance(nearSegment.GetMidPoint());
                const float B = nearSegment.GetSignedDistance(refSegment.GetMidPoint());
                // Without a mean distance the candidate is measured both ways and the value nearer
                // to P counts: P = 20, A = 26, B = 21 gives 21.
                O = std::fabs(P - B) < std::fabs(P - A) ? B : A;
            }
            int n = 0;
            if (P > 0 && O >= 0) {
                // The score falls with the relative and with the absolute difference. P = 20, O =
                // 22 and m = 10 give 90 for the ratio, less 5 for the two pixels, so 85.
                n = static_cast<int>(std::max(0, 100 - RoundHalfAway(std::fabs(O / P - 1) * 100)) -
                                     25 * std::fabs(O - P) / m);
                const float h = c * m;
                // A candidate that fails against P is scored again against the nominal distance of
                // c modules. Outside strict mode this needs c of at most 1 and a P above 0.8 of
                // that distance; h > 0 keeps c = 0 out of the division.
                if (n <= 60 && h > 0 && (strict || (c <= 1 && P / h > 0.8f)))
                    n = static_cast<int>(std::max(0, 100 - RoundHalfAway(std::fabs(O / h - 1) * 100)) -
                                         (strict ? 35 : 25) * std::fabs(O - h) / m);
                if (O < m && nearSegment.GetLength() > 0.6f * m) n += 25;
                if (K.segments.size() == 1 && nearSegment.GetLength() < 0.5f * m) n -= 25;
                // The cap of 99 lets the case below, where two long enough segments nearly touch,
                // win with 100 over candidates judged by distance.
                n = std::min(std::max(n, 0), 99);
                const VLPoint_<int> kEnd = K.EndPoint(!atHead);
                if (static_cast<int>(PointDistance(myEnd, kEnd)) < 0.5f * m && endSegment.GetLength() > 0.6f * m &&
                    nearSegment.GetLength() > 0.6f * m &&
                    std::min(std::abs(myEnd.x - kEnd.x), std::abs(myEnd.y - kEnd.y)) < 0.4f * m)
                    n = 100;
            }
            scored.push_back({k, n});
        }
        const int best = BestAbove60(scored);
        if (best >= 0) {
            MergeGroup(best, atHead);
            // The merge moved this group's end, so the walk resumes from there and not from the
            // estimated point.
            cur = EndPoint(atHead);
        } else {
            cur = next;
        }
    }
    return true;
}

// Walks from start towards the tail up to limit, merging groups whose head ends turn up on the
// way. It returns true on every path, so the result does not tell whether a merge took place.
// preferred and reference are rewritten to their root groups, or to -1, for the caller too.
bool LineGroup::BridgeTailTo(const VLPoint_<int>& start, const VLPoint_<int>& limit, int& preferred, int& reference,
                             const int excluded[2]) {
    if (segments.empty()) return true;
    const float m = context->moduleSize;
    const int step = static_cast<int>(m);
    const int self = Self();
    const OrientationVectorField* field = context->orientationField;
    preferred = preferred < 0 ? -1 : RootOf(Groups(), preferred);
    reference = reference < 0 ? -1 : RootOf(Groups(), reference);
    // A missing exclusion becomes -1, which matches no candidate, since those ids are not
    // negative.
    const int ex0 = excluded ? RootOf(Groups(), excluded[0]) : -1, ex1 = excluded ? RootOf(Groups(), excluded[1]) : -1;
    VLPoint_<int> cur = start;
    bool clamped = false;
    for (int walked = 0, cap = WalkCap(step) + 1; walked < cap; ++walked) {
        int tol = 5;
        const int d = field ? field->GetOrientation(cur, axis, tol) : -1;
        if (d < 0 || step <= 0) return true;
        VLPoint_<int> next = VL_LineSegmentEnhanced(cur, d, step).end;
        if (AlongOf(next, axis) > AlongOf(limit, axis)) {
            if (clamped) return true;
            // The first step beyond the limit is pulled back onto it so that the window there is
            // still searched; the next overshoot ends the walk.
            next = limit;
            clamped = true;
        }
        const std::vector<int> found = GroupsEndingNear(*this, next, true, [&](int k, const VLPoint_<int>&) {
            return k != self && k != ex0 && k != ex1;
        });
        if (found.empty()) {
            cur = next;
            continue;
        }
        // The preferred group needs no score, and joining it completes the bridge.
        if (preferred >= 0 && std::find(found.begin(), found.end(), preferred) != found.end()) {
            MergeGroup(preferred, false);
            return true;
        }
        std::vector<Scored> scored;
        for (int k : found) {
            int score = 0;
            if (reference >= 0 && preferred >= 0) {
                const LineGroup& Q = Group(reference);
                const float J = Q.MeanDistanceOf(*this), F = Q.MeanDistanceOf(Group(preferred)),
                            L = Q.MeanDistanceOf(Group(k));
                // The candidate should lie midway between this line and the preferred one,
                // measured from the reference. J = 20 and F = 24 give 100 for L = 22 but 50 for L
                // = 33, which is refused. Without both a reference and a preferred group the
                // scores stay 0 and the walk passes the candidates by.
                if (F > 0 && J > 0 && L >= 0) score = std::max(0, 100 - RoundHalfAway(std::fabs(2 * L / (J + F) - 1) * 100));
            }
            scored.push_back({k, score});
        }
        const int best = BestAbove60(scored);
        if (best >= 0) {
            MergeGroup(best, false);
            cur = LastSegment().end;
        } else {
            cur = next;
        }
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
