// The frame's passes over all root groups: tracing their ends along the field, then joining the
// groups that chains across the remaining gaps name.
#include <algorithm>

#include "deform/LineGroup.h"

namespace velorin {
namespace qtx {

void ResistDeformationByLines::TraceAllGroups() {
    std::vector<int> roots;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].id == static_cast<int>(i)) roots.push_back(static_cast<int>(i));
    rootGroupCount = static_cast<int32_t>(roots.size());
    for (int id : roots) {
        LineGroup& g = groups[static_cast<size_t>(id)];
        if (g.id != id || g.IsShortSingle()) continue;
        // Each step adds a point and gives up past the image's walk length.
        while (g.TraceHeadStep(-1)) {
        }
        while (g.TraceTailStep(-1)) {
        }
        if (NeedExit()) return;
    }
}

void ResistDeformationByLines::LinkGroupEnds() {
    std::vector<int> work;
    for (size_t i = 0; i < groups.size(); ++i) {
        const LineGroup& g = groups[i];
        if (g.id != static_cast<int>(i)) continue;
        work.push_back(static_cast<int>(i));
        for (const VLPoint_<int>& p : g.headPoints) pointIndex.Insert(p, static_cast<int>(i), 1);
        for (const VLPoint_<int>& p : g.tailPoints) pointIndex.Insert(p, static_cast<int>(i), 0);
    }
    if (NeedExit()) return;
    const int W = context.image ? context.image->Cols() : 0, H = context.image ? context.image->Rows() : 0;
    const size_t recorded = work.size();
    for (size_t k = 0; k < recorded; ++k) {
        LineGroup& g = groups[static_cast<size_t>(work[k])];
        if (g.id != work[k] || g.segments.empty()) continue;
        const VLPoint_<int> start = g.FirstSegment().start;
        if (!g.headBlockers.empty() || (g.axis == 0 ? start.x > W / 2 : start.y > H / 2)) {
            g.CollectEndNeighbours(true);
            if (NeedExit()) return;
        }
    }
    std::vector<LineGroup::ChainCandidate> candidates;
    // The list only grows after a merge, and merges use up groups.
    for (size_t k = 0; k < work.size(); ++k) {
        if (NeedExit()) return;
        const int id = work[k];
        LineGroup& g = groups[static_cast<size_t>(id)];
        if (g.id != id || g.headNeighbours.empty()) continue;
        g.FindEndChains(true, candidates);
        if (candidates.empty() || candidates.back().links.empty()) continue;
        if (candidates.size() == 1 && candidates.back().links.back().score < 26) continue;
        for (const LineGroup::ChainLink& link : candidates.back().links) {
            if (link.from == link.to) continue;
            // A group an earlier link of the chain already took stays where it went: merging its
            // new owner instead would join two lines that only shared it as a candidate.
            const int from = RootOf(groups, link.from), to = link.to;
            if (from < 0 || to < 0 || static_cast<size_t>(to) >= groups.size() || groups[static_cast<size_t>(to)].id != to ||
                from == to)
                continue;
            // Only a group beyond the head keeps the segments in order along the line.
            const LineGroup& head = groups[static_cast<size_t>(to)];
            const LineGroup& owner = groups[static_cast<size_t>(from)];
            if (AlongOf(owner.FirstSegment().start, owner.axis) < AlongOf(head.LastSegment().end, owner.axis) - context.traceStep)
                continue;
            groups[static_cast<size_t>(from)].MergeGroup(to, true);
            if (!groups[static_cast<size_t>(link.to)].headNeighbours.empty()) work.push_back(link.from);
        }
    }
}

}  // namespace qtx
}  // namespace velorin
