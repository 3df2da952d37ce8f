// Reading a warped DataMatrix's layout from its fixed patterns: the finder's two bar edges, the
// outer clock tracks, the data-region counts with the tracks between the regions, every region's
// corner and the module boundaries along each region's own clock tracks.
#include <algorithm>
#include <cmath>

#include "deform/ResistDeformationDataMatrix.h"

namespace velorin {
namespace qtx {

namespace {

// Turns the symbol's corners and the grouped contour lines into a grid of data regions, each with
// a top-right corner and the line groups that bound its modules. DetectRegions drives the steps in
// a fixed order: finder edges, outer clock tracks, inner tracks, track crossings, completion of
// missed corners, then boundaries per region. The steps hand results on through members:
// borderGroups holds the bottom, left, top and right lines, and alignmentTracks holds one
// horizontal track per region row at index 0 and one vertical track per region column at index 1.
// A corner whose x is -1 is still unknown. NeedExit is polled along the way, so a stopped run
// leaves these members partly filled.
const VLPoint_<int> kNone(-1, -1);

VLPoint_<int> Midpoint(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VLPoint_<int>((a.x + b.x) / 2, (a.y + b.y) / 2);
}

void SquareAround(const VLPoint_<int>& p, int h, VLPoint_<int> out[4]) {
    out[0] = VLPoint_<int>(p.x - h, p.y - h);
    out[1] = VLPoint_<int>(p.x + h, p.y - h);
    out[2] = VLPoint_<int>(p.x + h, p.y + h);
    out[3] = VLPoint_<int>(p.x - h, p.y + h);
}

}  // namespace

// The limits sit in the gaps between the DataMatrix sizes of each layout (26 and 32, 52 and 64,
// 104 and 120), so a count that is off by one or two modules still picks the right number of
// regions.
int ResistDeformationDataMatrix::RegionCountForModules(int n) {
    if (n < 29) return 1;
    if (n < 58) return 2;
    if (n < 112) return 4;
    return 6;
}

// The first found track whose point count divides evenly into R regions of even size decides.
// Otherwise the rounded value of the last found track stands, and with no found track the value
// passed in is kept. With R = 2, 31 points give 16 but the search goes on, while 32 points give 16
// and end it.
int ResistDeformationDataMatrix::ModulesPerRegion(const std::vector<ClockTrack>& tracks, int R, int modules) {
    if (R <= 0) return modules;
    for (const ClockTrack& track : tracks) {
        if (!track.found) continue;
        const int n = static_cast<int>(track.points.size());
        modules = RoundHalfAway(static_cast<float>(n) / static_cast<float>(R));
        if (n % R == 0 && modules % 2 == 0) break;
    }
    return modules;
}

// Point idx - 1 and point idx are the two boundaries of one module, so idx counts modules from 1
// at the start of the track. Index 0 and an index equal to the point count lack one of the two
// boundaries and are refused.
bool ResistDeformationDataMatrix::ModuleCentre(const std::vector<VLPoint_<int>>& points, int idx, VLPoint_<int>& out) {
    if (idx < 1 || idx >= static_cast<int>(points.size())) return false;
    out = Midpoint(points[static_cast<size_t>(idx - 1)], points[static_cast<size_t>(idx)]);
    return true;
}

// Resolves the segments under the window to root groups, since merged groups leave segments that
// still carry an older id. The result is sorted and free of duplicates. False means the run was
// told to stop; finding nothing is still true, with an empty list.
bool ResistDeformationDataMatrix::CandidateGroups(const VLPoint_<int> window[4], int axis, std::vector<int>& out) const {
    std::vector<int> under;
    out.clear();
    if (!SegmentsUnder(window, true, under)) return false;
    for (int index : under) {
        const int g = RootGroup((*lineInfos)[static_cast<size_t>(index)].groupId);
        if (g >= 0 && groups[static_cast<size_t>(g)].axis == axis) out.push_back(g);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

// Relies on the segments of a group being ordered along its axis, with each start before its end.
// The difference between the outer ends therefore includes the gaps between segments.
int ResistDeformationDataMatrix::GroupSpan(int group) const {
    const LineGroup& g = groups[static_cast<size_t>(group)];
    if (g.segments.empty()) return 0;
    const VL_ContourLine& first = Segment(g.segments.front());
    const VL_ContourLine& last = Segment(g.segments.back());
    return g.axis == 0 ? last.end.x - first.start.x : last.end.y - first.start.y;
}

// Searches a band one module wide on each side of the bottom and the left side of the symbol, then
// checks that both edges meet at the finder's corner. If they do not, or if one is absent, the end
// of one edge is used to look for the other.
void ResistDeformationDataMatrix::FindFinderEdges() {
    const float m = context.moduleSize;
    const int C = RoundHalfAway(m);
    const VLPoint_<int>* c = corners;
    const int extent[2] = {c[2].x - c[3].x, c[3].y - c[0].y};
    std::vector<int> candidates;
    // The longest solid-bar edge of axis g among the candidates under a window; -1 when none.
    auto pick = [&](const VLPoint_<int> window[4], int g, bool& stopped) {
        // An aborted lookup and a later NeedExit both end up in stopped, so the caller can tell a
        // cancelled search from one that found no edge, although both return -1.
        stopped = !CandidateGroups(window, g, candidates);
        int best = -1, bestSpan = 0;
        for (int group : candidates) {
            if (stopped) break;
            const int span = GroupSpan(group);
            // A candidate must cover two thirds of the symbol's side: with a side of 120 pixels, a
            // span below 80 is dropped. The dark test looks above the bottom edge and to the right
            // of the left edge, which is where the bars lie.
            if (span < (2 * extent[g]) / 3 || !IsSolidEdge(group, g == 0)) continue;
            if (best == -1 || span > bestSpan) {
                best = group;
                bestSpan = span;
            }
            stopped = NeedExit();
        }
        return stopped ? -1 : best;
    };
    bool stopped = false;
    for (int g = 0; g < 2; ++g) {
        VLPoint_<int> band[4];
        if (g == 0) {
            band[0] = VLPoint_<int>(c[3].x - C, c[3].y - C);
            band[1] = VLPoint_<int>(c[2].x + C, c[2].y - C);
            band[2] = VLPoint_<int>(c[2].x + C, c[2].y + C);
            band[3] = VLPoint_<int>(c[3].x - C, c[3].y + C);
        } else {
            band[0] = VLPoint_<int>(c[0].x - C, c[0].y - C);
            band[1] = VLPoint_<int>(c[0].x + C, c[0].y - C);
            band[2] = VLPoint_<int>(c[3].x + C, c[3].y + C);
            band[3] = VLPoint_<int>(c[3].x - C, c[3].y + C);
        }
        const int found = pick(band, g, stopped);
        if (stopped) return;
        if (found != -1) borderGroups[g] = found;
    }
    auto bottomLeftEnd = [this]() { return Segment(groups[static_cast<size_t>(borderGroups[0])].segments.front()).start; };
    auto leftLowerEnd = [this]() { return Segment(groups[static_cast<size_t>(borderGroups[1])].segments.back()).end; };
    if (borderGroups[0] != -1 && borderGroups[1] != -1) {
        // Ends closer than 1.5 modules count as meeting. At a module size of 10, ends 12 pixels
        // apart are accepted and the repair below is skipped.
        const VLPoint_<int> a = bottomLeftEnd(), b = leftLowerEnd();
        const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
        if (std::sqrt(dx * dx + dy * dy) < 1.5f * m) return;
    }
    // The edges do not meet: look for a line through the other edge's end at the finder's corner.
    for (int g = 0; g < 2; ++g) {
        // Each repair needs the opposite edge as its anchor, which also keeps the end lookups from
        // indexing with -1. The bottom edge is tried first, and a hit there ends the search, so at
        // most one edge is replaced.
        if (borderGroups[1 - g] == -1) continue;
        VLPoint_<int> window[4];
        SquareAround(g == 0 ? leftLowerEnd() : bottomLeftEnd(), C, window);
        const int found = pick(window, g, stopped);
        if (stopped) return;
        if (found != -1) {
            borderGroups[g] = found;
            return;
        }
    }
}

// The top track starts at the upper end of the left bar and runs right; the right track starts at
// the right end of the bottom bar and runs up. Both head for the top-right corner. Each needs the
// finder edge it starts from and is skipped without it.
void ResistDeformationDataMatrix::TraceOuterClockTracks() {
    const int half = static_cast<int>(0.5f * context.moduleSize);
    for (int k = 0; k < 2; ++k) {
        const int finder = borderGroups[k == 0 ? 1 : 0];
        if (finder < 0) continue;
        const LineGroup& g = groups[static_cast<size_t>(finder)];
        VLPoint_<int> start = k == 0 ? Segment(g.segments.front()).start : Segment(g.segments.back()).end;
        // The start is moved half a module into the symbol, so the walk runs along the centre of
        // the clock modules and not along their outer rim.
        if (k == 0)
            start.y += half;
        else
            start.x -= half;
        const bool ok = TraceClockTrack(outerClockPoints[k], outerClockGroups[k], start, k == 0, k == 0 ? 0 : 1, kNone,
                                        -1, 0, corners[1]);
        if (NeedExit()) return;
        if (!ok || outerClockPoints[k].size() < 10) continue;
        ClockTrack& track = outerClockTracks[k];
        track.edgeGroup = k == 0 ? FitTrackEdge(outerClockPoints[k], 1, true, 0)
                                 : FitTrackEdge(outerClockPoints[k], 0, false, 1);
        if (NeedExit()) return;
        // A track counts as found only when its bounding line was fitted too. The points are
        // stored either way, but DetectRegions then estimates the region count from the finder
        // edge instead.
        if (track.edgeGroup != -1) {
            track.found = true;
            borderGroups[2 + k] = track.edgeGroup;
        }
        // This track was walked upward, so its points have falling y. The flag lets CrossTracks
        // and the index arithmetic in DetectRegions allow for that.
        if (k == 1) track.ascending = false;
        track.points = outerClockPoints[k];
        track.crossingGroups = outerClockGroups[k];
    }
}

// Checks a supposed region corner by walking the clock track through it both ways: first runs up
// or left, second runs down or right. The two vectors are filled even when the check fails. On
// success the line groups beside both walks are merged, so a passing probe changes the groups.
bool ResistDeformationDataMatrix::ProbeCorner(const VLPoint_<int>& p, int axis, bool interior,
                                              std::vector<VLPoint_<int>>& first, std::vector<VLPoint_<int>>& second) {
    const int modules = axis == 0 ? regionModulesX : regionModulesY;
    // More than two thirds of a region's modules must be seen, and never fewer than seven points.
    // With 16 modules t is 10 and 11 points pass; with 8 modules t would be 5 and is raised to 6.
    int t = (2 * modules) / 3;
    if (t <= 5) t = 6;
    // An inner clock track borders the solid bar of the neighbouring region, to the right of a
    // vertical track and above a horizontal one. The walk tests that side for dark pixels; an
    // outer track has no such neighbour.
    const int side = interior ? (axis == 1 ? 2 : 1) : 0;
    std::vector<int> crossing;
    if (axis == 1) {
        TraceClockTrack(first, crossing, p, false, 1, kNone, -1, side, kNone);
        TraceClockTrack(second, crossing, p, true, 1, kNone, borderGroups[0], side, kNone);
    } else {
        TraceClockTrack(first, crossing, p, false, 0, kNone, borderGroups[1], side, kNone);
        TraceClockTrack(second, crossing, p, true, 0, kNone, -1, side, kNone);
    }
    if (static_cast<int>(first.size() + second.size()) <= t) return false;
    // The fits merge the groups along both traces; their ids are not needed.
    const int across = axis == 1 ? 0 : 1;
    FitTrackEdge(first, across, false, axis);
    FitTrackEdge(second, across, true, axis);
    return true;
}

// Both finder edges are required, because they anchor the clock tracks, serve as stop lines and
// replace a missing outer track when counting regions. Without them it returns before any region
// is built.
void ResistDeformationDataMatrix::DetectRegions() {
    FindFinderEdges();
    if (NeedExit() || borderGroups[0] == -1 || borderGroups[1] == -1) return;
    TraceOuterClockTracks();
    if (NeedExit()) return;
    const float m = context.moduleSize;
    const int H = context.binaryImage ? context.binaryImage->Rows() : 0;

    std::vector<VLPoint_<int>> points;
    std::vector<int> crossing;
    for (int c = 0; c < 2; ++c) {
        if (NeedExit()) return;
        const ClockTrack& clock = outerClockTracks[c];
        int& count = c == 0 ? regionCountX : regionCountY;
        std::vector<ClockTrack>& inner = alignmentTracks[1 - c];
        const bool fromClock = clock.found;
        const int finder = borderGroups[c == 0 ? 0 : 1];
        const float length = fromClock ? 0.0f : groups[static_cast<size_t>(finder)].GetChainLength();
        // A found clock track gives one point per module, so its size is the module count.
        // Otherwise the count is estimated as finder edge length over module size: 320 pixels at
        // 10 per module give 32.
        const int n = fromClock ? static_cast<int>(clock.points.size()) : RoundHalfAway(length / m);
        const int R = RegionCountForModules(n);
        count = R;
        inner.assign(static_cast<size_t>(R), ClockTrack());
        // The top outer track is the top track of region row 0, and the right outer track belongs
        // to the last region column. Storing them here leaves just the inner slots to be traced.
        if (c == 1)
            alignmentTracks[0][0] = outerClockTracks[0];
        else
            inner[static_cast<size_t>(R - 1)] = outerClockTracks[1];
        if (fromClock) {
            const int e = RoundHalfAway(static_cast<float>(n) / static_cast<float>(R));
            // With one region there is no inner track to look for, and a spacing below four
            // modules would let the search offsets of neighbouring tracks run into each other.
            if (e < 4 || R < 2) continue;
            int pos = 0;
            for (int k = 0; k <= R - 2; ++k) {
                if (NeedExit()) return;
                pos += e;
                // The expected module is tried first, then its neighbours up to two modules away,
                // to absorb missed or extra points. Since pos takes over the index that worked, an
                // error does not add up: with e = 16 and a hit at 15, the next search starts at
                // 31.
                for (int o : {0, -1, 1, -2, 2}) {
                    const int idx = pos + o;
                    VLPoint_<int> S;
                    if (!ModuleCentre(clock.points, idx, S)) continue;
                    const bool ok = c == 0 ? TraceClockTrack(points, crossing, S, true, 1, kNone, borderGroups[0], 2,
                                                             corners[3])
                                           : TraceClockTrack(points, crossing, S, false, 0, kNone, borderGroups[1], 1,
                                                             corners[3]);
                    // A walk that failed is still kept if it collected at least one region's worth
                    // of points. Its slot then has found set to false, so it can help with
                    // crossings but not with the module count.
                    if (!ok && static_cast<int>(points.size()) < e) continue;
                    ClockTrack& slot = c == 0 ? inner[static_cast<size_t>(k)] : inner[static_cast<size_t>(R - 1 - k)];
                    slot.edgeGroup = c == 0 ? FitTrackEdge(points, 0, true, 1) : FitTrackEdge(points, 1, false, 0);
                    slot.found = ok;
                    if (c == 1) slot.ascending = false;
                    slot.points = points;
                    slot.crossingGroups = crossing;
                    pos = idx;
                    break;
                }
            }
        } else if (R >= 2) {
            const int minPoints = RoundHalfAway(static_cast<float>(n) / static_cast<float>(R));
            for (int k = 0; k <= R - 2; ++k) {
                if (NeedExit()) return;
                // Without a clock track the starts are spread evenly along the finder edge. For a
                // length of 320, two regions and a module size of 10, the positions tried are 160,
                // 150, 170, 140 and 180.
                const float f = static_cast<float>(k + 1) / static_cast<float>(R) * length;
                for (int o : {0, -1, 1, -2, 2}) {
                    const float fraction = (static_cast<float>(o) * m + f) / length;
                    VLPoint_<int> S;
                    if (!(fraction >= 0.0f && fraction <= 1.0f) ||
                        !groups[static_cast<size_t>(finder)].GetPointAtFraction(fraction, S))
                        continue;
                    const bool ok = c == 0 ? TraceClockTrack(points, crossing, S, false, 1, kNone, -1, 2, corners[1])
                                           : TraceClockTrack(points, crossing, S, true, 0, kNone, -1, 1, corners[1]);
                    if (NeedExit()) return;
                    if (!ok && static_cast<int>(points.size()) < minPoints) continue;
                    // The division after part k is the right track of column k, but the top track
                    // of row k + 1, hence the different slots.
                    ClockTrack& slot = c == 0 ? inner[static_cast<size_t>(k)] : alignmentTracks[0][static_cast<size_t>(k + 1)];
                    slot.edgeGroup = c == 0 ? FitTrackEdge(points, 0, false, 1) : FitTrackEdge(points, 1, true, 0);
                    slot.found = ok;
                    if (c == 0) slot.ascending = false;
                    slot.points = points;
                    slot.crossingGroups = crossing;
                    break;
                }
            }
        }
    }
    // Set before the module counts are known, so the flag vouches for region counts and tracks,
    // not for a filled regions array.
    regionsDetected = true;

    for (int j = 0; j < 2; ++j) {
        if (NeedExit()) return;
        int& modules = j == 0 ? regionModulesX : regionModulesY;
        modules = ModulesPerRegion(alignmentTracks[j], j == 0 ? regionCountX : regionCountY, modules);
    }
    if (regionModulesX <= 0 || regionModulesY <= 0) return;
    symbolColumns = regionModulesX * regionCountX;
    symbolRows = regionModulesY * regionCountY;
    // One block holds the regions row by row, and regionRows points at the first region of each
    // row inside it. The pointers are valid only as long as that block lives.
    regions = VLRef<VLArray<DataMatrixRegion>>(new VLArray<DataMatrixRegion>(regionCountX * regionCountY));
    regionRows = VLRef<VLArray<DataMatrixRegion*>>(new VLArray<DataMatrixRegion*>(regionCountY));
    for (int j = 0; j < regionCountY; ++j)
        (*regionRows)[static_cast<size_t>(j)] = &(*regions)[static_cast<size_t>(j * regionCountX)];

    std::vector<ClockTrack>& rowsOfTracks = alignmentTracks[0];
    std::vector<ClockTrack>& columnsOfTracks = alignmentTracks[1];
    for (int j = 0; j < regionCountY; ++j) {
        if (NeedExit()) return;
        for (int i = 0; i < regionCountX; ++i) {
            const ClockTrack& h = rowsOfTracks[static_cast<size_t>(j)];
            const ClockTrack& v = columnsOfTracks[static_cast<size_t>(i)];
            // A region's corner is the centre of its top-right module, where its row's top track
            // meets its column's right track. A failed crossing leaves x at -1 for the completion
            // passes.
            CrossTracks(RegionAt(j, i).corner, h.points, h.ascending, v.points, v.ascending);
        }
    }

    std::vector<VLPoint_<int>> first, second, spare1, spare2;
    // Completion along the horizontal tracks: a corner estimated on a complete track is probed
    // upward and downward, and the traces give the corners of the other region rows.
    for (int d = 0; d < static_cast<int>(rowsOfTracks.size()); ++d) {
        if (NeedExit()) return;
        const ClockTrack& track = rowsOfTracks[static_cast<size_t>(d)];
        const std::vector<VLPoint_<int>>& P = track.points;
        if (static_cast<int>(P.size()) != symbolColumns) continue;
        for (int i = 0; i < regionCountX; ++i) {
            if (RegionAt(d, i).corner.x != -1) continue;
            const bool last = i == regionCountX - 1;
            // Both directions must name the same module. With four regions of 16 and i = 0, an
            // ascending track uses 16, while a descending one uses 48, counted from the right end
            // of 64.
            const int k = track.ascending ? (i + 1) * regionModulesX : (regionCountX - 1 - i) * regionModulesX;
            VLPoint_<int> estimate;
            // The last module of a track has no outer boundary point, so ModuleCentre cannot serve
            // it. Its centre is taken half a module beyond the rightmost boundary.
            if (last) {
                const VLPoint_<int>& end = track.ascending ? P.back() : P.front();
                estimate = VLPoint_<int>(static_cast<int>(static_cast<float>(end.x) + 0.5f * m), end.y);
            } else if (!ModuleCentre(P, k, estimate)) {
                continue;
            }
            // Stored before the probe, so the estimate from a complete track stays even if the
            // probe sees too little. Only the spread to other rows depends on the probe.
            RegionAt(d, i).corner = estimate;
            if (!ProbeCorner(estimate, 1, !last, first, second)) continue;
            if (NeedExit()) return;
            for (int r = 0; r < static_cast<int>(rowsOfTracks.size()) && r < regionCountY; ++r) {
                DataMatrixRegion& region = RegionAt(r, i);
                if (region.corner.x != -1) continue;
                const ClockTrack& other = rowsOfTracks[static_cast<size_t>(r)];
                const std::vector<VLPoint_<int>>& V = r < d ? first : second;
                CrossTracks(region.corner, other.points, other.ascending, V, r >= d);
                // When the crossing fails, the walk's own points are counted instead. One row
                // further with 16 modules per region, V[15] is the last boundary before the wanted
                // module, and half a module more reaches its centre. Such a corner is kept only if
                // a horizontal probe confirms it.
                const int t = std::abs(d - r) * regionModulesY;
                if (region.corner.x != -1 || t < 1 || t > static_cast<int>(V.size())) continue;
                const VLPoint_<int>& Q = V[static_cast<size_t>(t - 1)];
                const VLPoint_<int> candidate(Q.x, static_cast<int>(static_cast<float>(Q.y) + (r < d ? -0.5f : 0.5f) * m));
                if (ProbeCorner(candidate, 0, r != 0, spare1, spare2)) region.corner = candidate;
            }
        }
    }
    // Completion along the vertical tracks, the axes exchanged.
    for (int j = 0; j < static_cast<int>(columnsOfTracks.size()); ++j) {
        if (NeedExit()) return;
        const ClockTrack& track = columnsOfTracks[static_cast<size_t>(j)];
        const std::vector<VLPoint_<int>>& P = track.points;
        if (static_cast<int>(P.size()) != symbolRows || j >= regionCountX) continue;
        for (int g = 0; g < regionCountY; ++g) {
            if (RegionAt(g, j).corner.x != -1) continue;
            // Region g's top module is the one after g full regions. With four regions of 16 and g
            // = 1, ascending index 16 and descending index 48 both give the 17th module from the
            // top.
            const int k = track.ascending ? g * regionModulesY : (regionCountY - g) * regionModulesY;
            VLPoint_<int> estimate;
            if (g == 0) {
                const VLPoint_<int>& end = track.ascending ? P.front() : P.back();
                estimate = VLPoint_<int>(end.x, static_cast<int>(static_cast<float>(end.y) - 0.5f * m));
            } else if (!ModuleCentre(P, k, estimate)) {
                continue;
            }
            RegionAt(g, j).corner = estimate;
            if (!ProbeCorner(estimate, 0, g != 0, first, second)) continue;
            if (NeedExit()) return;
            for (int col = 0; col < static_cast<int>(columnsOfTracks.size()) && col < regionCountX; ++col) {
                DataMatrixRegion& region = RegionAt(g, col);
                if (region.corner.x != -1) continue;
                const ClockTrack& other = columnsOfTracks[static_cast<size_t>(col)];
                const std::vector<VLPoint_<int>>& Hn = col < j ? first : second;
                CrossTracks(region.corner, Hn, col >= j, other.points, other.ascending);
                const int t = std::abs(j - col) * regionModulesX;
                if (region.corner.x != -1 || t < 1 || t > static_cast<int>(Hn.size())) continue;
                const VLPoint_<int>& Q = Hn[static_cast<size_t>(t - 1)];
                const VLPoint_<int> candidate(static_cast<int>(static_cast<float>(Q.x) + (col < j ? -0.5f : 0.5f) * m), Q.y);
                if (ProbeCorner(candidate, 1, col != regionCountX - 1, spare1, spare2)) region.corner = candidate;
            }
        }
    }

    // Module boundaries along each region's own top and right clock tracks.
    for (int j = 0; j < regionCountY; ++j) {
        if (NeedExit()) return;
        for (int i = 0; i < regionCountX; ++i) {
            DataMatrixRegion& region = RegionAt(j, i);
            if (region.corner.x == -1) continue;
            // The walk to the left ends at the neighbour's corner or at the line bounding that
            // neighbour's track, whichever is met first. In the first column the image border and
            // the left finder edge take over.
            const VLPoint_<int> leftLimit =
                i > 0 && RegionAt(j, i - 1).corner.x != -1 ? RegionAt(j, i - 1).corner : VLPoint_<int>(0, 0);
            const int leftStop = i > 0 ? columnsOfTracks[static_cast<size_t>(i - 1)].edgeGroup : borderGroups[1];
            TraceClockTrack(points, region.columnLines, region.corner, false, 0, leftLimit, leftStop, j > 0 ? 1 : 0,
                            kNone);
            // Only a walk that saw more than two thirds of the modules is fitted. It ran right to
            // left, so columnLines is turned to read left to right; rowLines is walked downward
            // and needs no turning.
            if (static_cast<int>(points.size()) > (2 * regionModulesX) / 3) {
                region.topEdgeGroup = FitTrackEdge(points, 1, false, 0);
                std::reverse(region.columnLines.begin(), region.columnLines.end());
            }
            if (NeedExit()) return;
            const bool lastRow = j == regionCountY - 1;
            const VLPoint_<int> lowLimit =
                !lastRow && RegionAt(j + 1, i).corner.x != -1 ? RegionAt(j + 1, i).corner : VLPoint_<int>(0, H);
            const int lowStop = !lastRow ? rowsOfTracks[static_cast<size_t>(j + 1)].edgeGroup : borderGroups[0];
            TraceClockTrack(points, region.rowLines, region.corner, true, 1, lowLimit, lowStop,
                            i < regionCountX - 1 ? 2 : 0, kNone);
            if (static_cast<int>(points.size()) > (2 * regionModulesY) / 3)
                region.rightEdgeGroup = FitTrackEdge(points, 0, true, 1);
        }
    }
}

}  // namespace qtx
}  // namespace velorin
