// Resolving group ends after tracing: the groups beyond each end and alongside it, and the chains
// of group pairs that should be joined across the gaps.
#include <algorithm>
#include <cmath>

#include "deform/LineGroup.h"

namespace velorin {
namespace qtx {

// Works in two stages that must run in this order. CollectEndNeighbours starts from the blockers
// the trace met, adds groups whose end points lie in a window over the traced extension, and fills
// neighbour lists on both sides of each gap plus relatedGroups. It sees only end points that are
// already in the point index. FindEndChains then cleans one neighbour list and lets BuildEndChain
// score the alternative ways of linking across the gap, with relatedGroups as the spacing
// reference. Ids are resolved through RootOf each time, because a stored id may have been merged
// into another group.
bool LineGroup::CollectEndNeighbours(bool atHead) {
    if (segments.empty() || !context->image) return false;
    const int self = Self();
    const VLPoint_<int> E = EndPoint(atHead);
    std::vector<int>& N = Neighbours(atHead);
    for (int b : Blockers(atHead)) {
        const int r = RootOf(Groups(), b);
        if (r < 0 || r == self) continue;
        const LineGroup& R = Group(r);
        // A blocker that was never blocked itself is taken as a line running alongside, not as a
        // continuation of this one.
        if (!R.EverBlocked()) {
            relatedGroups.push_back(r);
            continue;
        }
        const VLPoint_<int> facing = R.EndPoint(!atHead);
        // A blocked group counts as a neighbour only if its facing end lies past this end: at a
        // lower coordinate for a head, at a higher one for a tail.
        if (atHead ? AlongOf(facing, axis) < AlongOf(E, axis) : AlongOf(facing, axis) > AlongOf(E, axis))
            N.push_back(r);
    }
    const PointList& pts = Points(atHead);
    if (pts.empty()) return false;

    const float m = context->moduleSize;
    // c is the end with the lower coordinate along the axis whichever way the trace ran, so the
    // corners below keep the same winding for heads and tails.
    const VLPoint_<int> c = atHead ? pts.back() : E, b = atHead ? E : pts.back();
    // The window reaches 0.9 module beyond the extension on each side; a module of 10 pixels gives
    // u = 9.
    const int u = RoundHalfAway(0.9f * m);
    VLPoint_<int> q[4];
    if (axis == 0) {
        q[0] = {c.x - u, c.y - u}, q[1] = {b.x + u, b.y - u}, q[2] = {b.x + u, b.y + u}, q[3] = {c.x - u, c.y + u};
    } else {
        q[0] = {c.x - u, c.y - u}, q[1] = {c.x + u, c.y - u}, q[2] = {b.x + u, b.y + u}, q[3] = {b.x - u, b.y + u};
    }
    const VL_Quad quad(q);
    const int W = context->image->Cols(), H = context->image->Rows();
    const VLSpatialIndexOfLines* index = context->lineIndex;
    int best = -1;
    float bestDistance = INFINITY;
    if (index && !index->IsInvalid() && index->GetLevelCount() > 0) {
        std::vector<VLPoint_<int>> cells;
        quad.GetInnerPixels(cells, 1, index->GetBaseLog2(), W, H);
        const int n = (*context->lineInfos)->Length();
        const SimpleSpatialIndexForPoint* points = context->pointIndex;
        for (const VLPoint_<int>& cell : cells) {
            if (!index->IsInside(0, cell.y, cell.x)) continue;
            for (const LineCellEntry& e : index->Cell(0, cell.y, cell.x).entries) {
                if (e.lineNumber < 0 || e.lineNumber >= n || !Info(e.lineNumber).usable) continue;
                const int k = RootOf(Groups(), Info(e.lineNumber).groupId);
                if (k < 0 || k == self) continue;
                const LineGroup& K = Group(k);
                // The fallback parallel line must be unblocked and have at least two segments; a
                // lone segment is too weak a reference for spacing.
                if (K.axis != axis || K.EverBlocked() || K.segments.size() < 2) continue;
                const float d = K.MeanDistanceOf(*this);
                // Only a line less than 1.2 modules away qualifies, and the closest one wins. A
                // distance of zero or below is rejected.
                if (d > 0 && d < 1.2f * m && d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            if (!points || !points->rows || cell.y >= points->blockRows || cell.x >= points->blockColumns) continue;
            for (const SimpleSpatialIndexBlockForPoint::Entry& e :
                 (*points->rows)[static_cast<size_t>(cell.y)][cell.x].entries) {
                const int k = RootOf(Groups(), e.groupId);
                if (k < 0 || k == self || Group(k).axis != axis) continue;
                const VLPoint_<int> p(e.x, e.y);
                if (quad.LocatePoint(p, 1) == 5) continue;
                if (!Group(k).EverBlocked()) relatedGroups.push_back(k);
                // Points are indexed with flag 1 for heads and 0 for tails, so a head accepts only
                // tail points here and a tail only head points. Points on the image border are
                // left out, since a line that ran to the border has no gap to bridge.
                if (e.headFlag != (atHead ? 1 : 0) && p.x > 0 && p.y > 0 && p.x < W - 1 && p.y < H - 1) N.push_back(k);
            }
        }
    }
    std::sort(N.begin(), N.end());
    N.erase(std::unique(N.begin(), N.end()), N.end());
    // The link is recorded from the other side too, because BuildEndChain steps through the
    // neighbour lists of both groups. This can add an id twice; FindEndChains removes duplicates
    // from the list it works on.
    for (int k : N) Group(k).Neighbours(!atHead).push_back(self);
    // The parallel line found by distance is used only when nothing better turned up. Otherwise
    // the list is sorted, which makes its front, the entry BuildEndChain reads, the lowest id.
    if (relatedGroups.empty() && best >= 0) {
        relatedGroups.push_back(best);
    } else {
        std::sort(relatedGroups.begin(), relatedGroups.end());
        relatedGroups.erase(std::unique(relatedGroups.begin(), relatedGroups.end()), relatedGroups.end());
    }
    return true;
}

namespace {

// The first point of the list whose coordinate lies within the segment's coordinate range, as its
// distance from the segment's line; 2^31 when there is none.
double FirstPointDistance(const PointList& points, const VL_ContourLine& segment, int axis) {
    const int lo = AlongOf(segment.start, axis), hi = AlongOf(segment.end, axis);
    for (const VLPoint_<int>& p : points)
        if (AlongOf(p, axis) >= std::min(lo, hi) && AlongOf(p, axis) <= std::max(lo, hi))
            return std::fabs(segment.GetSignedDistance(p));
    // Larger than any half module it is compared with, so a side without a matching point cannot
    // win the std::min in FindEndChains.
    return 2147483648.0;
}

}  // namespace

// Builds one candidate per remaining neighbour and sorts them by ascending total, so the preferred
// candidate is at the back. The cleaned neighbour list is written back even when no candidate
// results.
void LineGroup::FindEndChains(bool atHead, std::vector<ChainCandidate>& candidates) {
    candidates.clear();
    if (segments.empty()) return;
    const int self = Self(), s = context->traceStep;
    std::vector<int>& N = Neighbours(atHead);
    std::vector<int> clean;
    for (int k : N) {
        const int r = RootOf(Groups(), k);
        if (r < 0 || r == self || Group(r).segments.empty()) continue;
        const LineGroup& R = Group(r);
        // An overlap of up to one trace step is tolerated. With a step of 8 and a head starting at
        // 100, a group ending at 108 still counts as beyond, one ending at 109 does not.
        const bool beyond = atHead ? AlongOf(FirstSegment().start, axis) >= AlongOf(R.LastSegment().end, axis) - s
                                   : AlongOf(R.FirstSegment().start, axis) + s >= AlongOf(LastSegment().end, axis);
        if (beyond) clean.push_back(r);
    }
    std::sort(clean.begin(), clean.end());
    clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
    N = clean;
    // Three or more neighbours are too ambiguous to score, so candidates stays empty and the
    // caller joins nothing.
    if (clean.size() >= 3) return;
    if (clean.size() == 2) {
        const LineGroup &g0 = Group(clean[0]), &g1 = Group(clean[1]);
        // X becomes the group further along the axis and Y the earlier one, so X's head extension
        // and Y's tail extension are the two that point at each other.
        const bool firstIsX = AlongOf(g1.FirstSegment().start, axis) < AlongOf(g0.LastSegment().start, axis);
        const LineGroup& X = firstIsX ? g0 : g1;
        const LineGroup& Y = firstIsX ? g1 : g0;
        const double f = FirstPointDistance(X.headPoints, Y.LastSegment(), axis);
        const double h = FirstPointDistance(Y.tailPoints, X.FirstSegment(), axis);
        // One continues the other: they make a single neighbour.
        if (std::min(f, h) < context->moduleSize / 2) clean.erase(std::find(clean.begin(), clean.end(), Y.Self()));
    }
    for (size_t i = 0; i < clean.size(); ++i) {
        ChainCandidate candidate;
        // The chosen neighbour is scored as a join (f true) and the others as rejected (f false),
        // all in one list, so the total rates the whole arrangement rather than a single link.
        BuildEndChain(self, clean[i], atHead, true, candidate.links);
        for (size_t j = 0; j < clean.size(); ++j)
            if (j != i) BuildEndChain(self, clean[j], atHead, false, candidate.links);
        for (const ChainLink& l : candidate.links) candidate.total += l.score;
        candidates.push_back(candidate);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ChainCandidate& x, const ChainCandidate& y) { return x.total < y.total; });
}

// Follows a zigzag of groups across the gap, appending to the chain. h says that b lies beyond a's
// head, otherwise beyond its tail; f says that the pair is assumed to be joined.
void LineGroup::BuildEndChain(int a, int b, bool h, bool f, std::vector<ChainLink>& chain) {
    const size_t L0 = chain.size();
    const float m = context->moduleSize;
    auto inChain = [&chain](int g) {
        for (const ChainLink& l : chain)
            if (l.from == g || l.to == g) return true;
        return false;
    };
    // Every round records one more group, so the chain cannot outgrow the groups.
    for (size_t round = 0; round <= Groups().size(); ++round) {
        const LineGroup &A = Group(a), &B = Group(b);
        int score = 50;
        if (f) {
            const int ref = !A.relatedGroups.empty() ? A.relatedGroups.front()
                            : !B.relatedGroups.empty() ? B.relatedGroups.front() : -1;
            const int r = RootOf(Groups(), ref);
            const float da = r >= 0 ? Group(r).MeanDistanceOf(A) : -1.0f;
            const float db = r >= 0 ? Group(r).MeanDistanceOf(B) : -1.0f;
            if (r >= 0 && da >= 0 && db >= 0) {
                // Two pieces of one line keep the same distance to a parallel line. With a module
                // of 10 and distances 12 and 14, x is 20 and the score 80; a full module of
                // difference gives 0.
                const int x = RoundHalfAway(std::fabs(da - db) * 100.0f / m);
                score = std::max(0, 100 - x);
                // A join a whole module off ends the chain, but the very first link is kept so
                // that a candidate is not empty.
                if (x >= 100 && !chain.empty()) break;
            }
        }
        if (h) {
            if (B.tailBlockers.empty()) score -= 10;
            // Links are stored with from as the group whose head faces the gap and to as the group
            // beyond it, whichever way the chain is walked. The caller merges to onto the head of
            // from.
            chain.push_back({a, b, score});
        } else {
            if (B.headBlockers.empty()) score -= 10;
            chain.push_back({b, a, score});
        }
        const PointList& Ea = h ? A.headPoints : A.tailPoints;
        const PointList& Eb = h ? B.tailPoints : B.headPoints;
        const int ab = ExtensionOffset(Ea, Eb, axis);
        int next = -1, nextOffset = 0;
        for (int k : (h ? B.tailNeighbours : B.headNeighbours)) {
            const int r = RootOf(Groups(), k);
            if (r < 0 || r == a || inChain(r)) continue;
            const LineGroup& K = Group(r);
            if (h ? K.headBlockers.empty() : K.tailBlockers.empty()) continue;
            const PointList& Ek = h ? K.headPoints : K.tailPoints;
            // The sign test picks the side on which the next group must lie: measured against b's
            // extension when the pair is joined, against a's when it is not. An offset of zero
            // counts as positive.
            if ((ExtensionOffset(Ek, f ? Eb : Ea, axis) < 0) == (ab < 0)) continue;
            const int offset = std::abs(ExtensionOffset(Ek, Ea, axis));
            // The group closest to a's extension wins; on a tie the earlier entry in the neighbour
            // list stays.
            if (next < 0 || offset < nextOffset) {
                next = r;
                nextOffset = offset;
            }
        }
        if (next < 0) break;
        a = b;
        b = next;
        h = !h;
        // An end can join only one partner, so if a and b are joined, b and the next group are
        // not, and the other way round.
        f = !f;
    }
    const LineGroup& last = Group(b);
    // Applies only if this call added a link and the final b is also blocked at its end away from
    // a. A join score of 70 drops to 35; a non-join score of 40 rises to 80, and 60 is capped at
    // 100.
    if (chain.size() > L0 && !(h ? last.headBlockers.empty() : last.tailBlockers.empty())) {
        int& score = chain.back().score;
        score = f ? score / 2 : std::min(100, score * 2);
    }
}

}  // namespace qtx
}  // namespace velorin
