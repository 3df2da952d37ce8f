/*
 * Decides whether a code area holds an Aztec symbol by searching its binary image for a bull's
 * eye. ComputeFeatures probes the middle of the area with parallel lines, stores run patterns in
 * hits, merges hits of nearby lines into groups and tests the groups in ranked order with crossing
 * lines and outlines. Groups refer to hits by index, so hits may be appended to but not reordered.
 * The outcome gathers in evidence, where kind 2 means no symbol, and ApplyVerdict writes it to an
 * area, so it has to run after ComputeFeatures. Positions are ten-thousandths of the area's
 * extent.
 */
#include "classify/AztecCodeClassifier.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <cmath>
#include <cstdlib>

#include "classify/ClassifierLineTools.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

using namespace classifier_tools;

namespace {

VLPoint_<int> EdgeMidpoint(const VL_LineSegment& e) {
    return VLPoint_<int>((e.start.x + e.end.x) >> 1, (e.start.y + e.end.y) >> 1);
}

int RoundInt(float v) { return RoundHalfAway(v); }

// Pixel span of the line at fraction f between two opposite edges; exactly their span when the
// two are equal.
int InterpolatedSpan(const VL_LineSegmentEnhanced& from, const VL_LineSegmentEnhanced& to, float f) {
    const int s0 = from.GetPixelSpan(), s1 = to.GetPixelSpan();
    if (s0 == s1) return std::max(1, s0);
    // The fraction is clamped so that a centre outside the area cannot extrapolate. Spans 100 and
    // 60 at 0.25 give 90. The result is at least 1 because callers divide by it.
    f = std::max(0.0f, std::min(1.0f, f));
    return std::max(1, RoundInt(static_cast<float>(s0) + f * static_cast<float>(s1 - s0)));
}

}  // namespace

// Starts from the Aztec findings the area already carries. Without the Aztec flag they are not
// used: kind is set to 2, which makes ComputeFeatures search the image.
AztecCodeClassifier::AztecCodeClassifier(QtxImgROI* roi, const QTX_CodeArea* source)
    : SingleFormatClassifier(roi, source, nullptr), confidence(0) {
    evidence.moduleSize = area.aztecModuleSize;
    evidence.centreX = static_cast<float>(area.aztecCentreX);
    evidence.centreY = static_cast<float>(area.aztecCentreY);
    for (int i = 0; i < 4; ++i) evidence.corners[i] = area.aztecCorners[i];
    evidence.score = area.aztecScore;
    evidence.kind = area.aztecKind;
    if (!(area.formatContainer.locatedFormatGroup & LFG_AZTEC)) evidence.kind = 2;
}

// Position of a point in ten-thousandths, measured on the axis where the edge is longer. Edge 3
// runs against the direction wanted for along lines, hence 1 - t: on an edge from y = 400 to y =
// 0, y = 100 gives t = 0.75 and position 2500.
int AztecCodeClassifier::LinePosition(const VLPoint_<int>& p, bool along) const {
    const VL_LineSegment& e = area.edges[along ? 3 : 0];
    const int dx = std::abs(e.end.x - e.start.x), dy = std::abs(e.end.y - e.start.y);
    const bool onX = dx > dy;  // y when equal
    const float S = static_cast<float>(onX ? e.start.x : e.start.y), E = static_cast<float>(onX ? e.end.x : e.end.y);
    // An edge with no extent on the chosen axis would divide by zero.
    if (E == S) return 0;
    const float t = (static_cast<float>(onX ? p.x : p.y) - S) / (E - S);
    return static_cast<int>((along ? 1.0f - t : t) * 10000.0f);
}

// Returns whether the line added at least one hit. Each call uses up a new line number, which
// BullseyeHitFitsGroup uses to tell lines apart.
bool AztecCodeClassifier::ScanLine(const BinaryProbeLineParams& params, bool along, int linePos, bool extend) {
    // The line itself is not kept: its hits carry what is needed of it, and on a textured area
    // there are hundreds of thousands of lines.
    return FindBullseyeHitsOnLine(BuildScratchLine(params), lineCount++, along, linePos, extend, hits);
}

// One line object is rebuilt for each probe, so the returned reference holds the wanted line only
// until the next call.
const VL_BinaryImageProbeLine& AztecCodeClassifier::BuildScratchLine(const BinaryProbeLineParams& params) {
    if (scratchLine) scratchLine->Rebuild(params, 0);
    else scratchLine.emplace(params, 0);
    return *scratchLine;
}

// Runs the search in three stages: scan, group, confirm. Leaving early keeps confidence at 0 and
// kind at 2, so an interrupted search counts as no symbol.
void AztecCodeClassifier::ComputeFeatures() {
    // Evidence taken over from the area is accepted as it stands, with full confidence and no
    // scan.
    if (evidence.kind != 2) {
        confidence = 100;
        return;
    }
    if (!binaryImage) return;
    const int along = std::max(area.edges[0].GetPixelSpan(), area.edges[2].GetPixelSpan());
    const int across = std::max(area.edges[1].GetPixelSpan(), area.edges[3].GetPixelSpan());
    if (across > 5) {
        const VLPoint_<int> from = EdgeMidpoint(area.edges[3]), to = EdgeMidpoint(area.edges[1]);
        // Lines go outward from the middle, three pixels apart, over about the middle third. For
        // across = 120, k runs 0, 3, ... 18, which makes 13 lines.
        for (int k = 0; k < across / 6; k += 3) {
            if (region && VLContourImgBase::IsNeedExiting(region)) return;
            // At k = 0 both sides would be the same line, and its hits would pass for those of two
            // lines.
            for (int side = 0; side < (k == 0 ? 1 : 2); ++side) {
                VL_LineSegmentEnhanced seg(from, to);
                seg.Shift(1, side == 0 ? -k : k);
                // The shift moves the ends off the edges, so the line is cut to them again before
                // its position is taken from its start.
                CutBetween(seg, area.edges[3], area.edges[1]);
                ScanLine(ScanParams(binaryImage, seg, 1, 255, 0, 10000), true, LinePosition(seg.start, true), false);
            }
        }
    }
    GroupBullseyeHits(along, across);
    for (size_t i = 0; i < groups.size(); ++i) {
        if ((i & 63) == 63 && region && VLContourImgBase::IsNeedExiting(region)) break;
        BullseyeHitGroup& g = groups[i];
        // This has to precede the confirmation, which reads the group's kind to choose the larger
        // pattern.
        MarkFullBullseyeGroup(g);
        // Groups are sorted best first, so the first one confirmed settles the result and the rest
        // are not tried.
        if (ConfirmBullseyeGroup(g)) {
            confidence = static_cast<uint8_t>(GroupConfidence(g));
            break;
        }
    }
}

// Slides a window of five runs along the line and looks for widths 1:1:3:1:1, seven modules in
// all. One line can add several hits, and true is returned if it added any.
bool AztecCodeClassifier::FindBullseyeHitsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool along,
                                                 int linePos, bool extend, std::vector<BullseyeHit>& hits) {
    const std::vector<ProbeLineRun>& runs = line.runs;
    const int n = static_cast<int>(runs.size());
    if (n < 5) return false;
    const int span = std::max(1, line.GetPixelSpan());
    const auto r = [&runs](int i) { return runs[static_cast<size_t>(i)].length; };
    bool added = false;
    // Steps of two keep the window starting on runs of the same colour; a middle run no longer
    // than the first cannot be the wide one.
    for (int i = 0; i <= n - 5; i += 2) {
        if (!(r(i) < r(i + 2))) continue;
        // Runs 10, 10, 30, 10, 10 sum to 70 and give a module of 10, a tolerance of 3 and a range
        // of 7 to 13. The floor of 3 pixels leaves room for rounding on small modules.
        const float m = static_cast<float>(r(i) + r(i + 1) + r(i + 2) + r(i + 3) + r(i + 4)) / 7.0f;
        const float tol = std::max(3.0f, 0.2f * m);
        const int lo = std::max(1, RoundInt(m - tol)), hi = RoundInt(m + tol);
        const auto in = [lo, hi](int v) { return v >= lo && v <= hi; };
        int score;
        if (in(r(i)) && in(r(i + 1)) && in(r(i + 3)) && in(r(i + 4))) {
            // The score falls with the mean deviation: runs 8, 12, 30, 10, 10 are off by 4 in
            // total, so it is (1 - 4 / 12) * 100, cut to 66.
            const float off = std::fabs(r(i) - m) + std::fabs(r(i + 1) - m) + std::fabs(r(i + 3) - m) +
                              std::fabs(r(i + 4) - m);
            score = static_cast<int>((1.0f - off / (4.0f * tol)) * 100.0f);
        } else {
            // Where a shifted border makes one run gain what its neighbour loses, the pairs are
            // judged by their sums. Runs 5, 15, 30, 15, 5 fail singly but have pairs of 20 = 2m;
            // such a hit scores 80 at best.
            const int hi2 = RoundInt(2.0f * m + tol), lo2 = std::max(2, RoundInt(2.0f * m - tol));
            const int a = r(i) + r(i + 1), b = r(i + 3) + r(i + 4);
            if (a < lo2 || a > hi2 || b < lo2 || b > hi2) continue;
            const float off = std::fabs(static_cast<float>(a) - 2.0f * m) + std::fabs(static_cast<float>(b) - 2.0f * m);
            score = static_cast<int>((1.0f - off / (4.0f * tol)) * 80.0f);
        }
        BullseyeHit h;
        // Two more one-module runs on each side turn the seven modules into eleven, kind 0. Both
        // sides must exist on the line and fit.
        if (extend && i - 2 >= 0 && i + 6 < n && in(r(i - 2)) && in(r(i - 1)) && in(r(i + 5)) && in(r(i + 6))) {
            h.kind = 0;
            h.firstRun = i - 2;
            h.endRun = i + 7;
            h.moduleCount = 11;
        } else {
            h.kind = 1;
            h.firstRun = i;
            h.endRun = i + 5;
            h.moduleCount = 7;
        }
        h.along = along;
        h.linePos = linePos;
        // The product is formed in 64 bits, since a sample number times 10000 can pass the range
        // of int.
        h.startPos = static_cast<int>(static_cast<int64_t>(runs[static_cast<size_t>(h.firstRun)].startSample) * 10000 / span);
        for (int k = h.firstRun; k < h.endRun; ++k) h.width += r(k);
        // 5000 stands for half of 10000. On a span of 200, a start at sample 40 and a width of 70
        // give 2000 + 1750 = 3750.
        h.centrePos = h.startPos + h.width * 5000 / span;
        // Two runs on either side are kept where the line has them; MarkFullBullseyeGroup judges
        // the outer rings by them later.
        h.runs.assign(runs.begin() + std::max(0, h.firstRun - 2), runs.begin() + std::min(n, h.endRun + 2));
        h.module = static_cast<float>(h.width) / static_cast<float>(h.moduleCount);
        h.lineIndex = lineIndex;
        h.score = score;
        hits.push_back(std::move(h));
        added = true;
    }
    return added;
}

// The group's score is a sum over its along and cross hits, so the mean is taken here: 240 over
// three hits gives 80. The clamp lets the result fit the byte it is stored in.
int AztecCodeClassifier::GroupConfidence(const BullseyeHitGroup& group) {
    const int n = static_cast<int>(group.alongHits.size() + group.crossHits.size());
    return n > 0 ? std::max(0, std::min(100, group.score / n)) : 0;
}

namespace {

// Groups listed by the cells of (line position, centre position) their fit window covers, so
// that a hit is tried only against the groups listed in its own cell. Only the positions the
// hits take are covered. A cell's list is a chain of entries in one shared store (tens of
// thousands of short lists, each its own vector, cost more to grow than the search saved); the
// order within a cell is of no matter, the smallest group index that fits is taken.
class GroupGrid {
public:
    // With used false or no hits the grid stays without cells, and ForEachAt must then not be
    // called.
    GroupGrid(const std::vector<BullseyeHit>& hits, bool used) {
        if (!used || hits.empty()) return;
        int64_t lineMin = INT64_MAX, lineMax = INT64_MIN, centreMin = INT64_MAX, centreMax = INT64_MIN;
        for (const BullseyeHit& h : hits) {
            lineMin = std::min<int64_t>(lineMin, h.linePos);
            lineMax = std::max<int64_t>(lineMax, h.linePos);
            centreMin = std::min<int64_t>(centreMin, h.centrePos);
            centreMax = std::max<int64_t>(centreMax, h.centrePos);
        }
        line = Axis(lineMin, lineMax);
        centre = Axis(centreMin, centreMax);
        heads.assign(static_cast<size_t>(line.count) * static_cast<size_t>(centre.count), -1);
    }

    // Cell rectangle of a window; empty when the window misses every hit position.
    struct Rect {
        // The defaults have first above last, so the loops of Add and Remove do nothing for an
        // empty rectangle.
        int line0 = 1, line1 = 0, centre0 = 1, centre1 = 0;
    };
    Rect RectOf(int64_t lineLo, int64_t lineHi, int64_t centreLo, int64_t centreHi) const {
        Rect r;
        if (!line.Cover(lineLo, lineHi, r.line0, r.line1) || !centre.Cover(centreLo, centreHi, r.centre0, r.centre1))
            return Rect();
        return r;
    }
    void Add(const Rect& r, int group) {
        for (int l = r.line0; l <= r.line1; ++l)
            for (int c = r.centre0; c <= r.centre1; ++c) {
                // The reference points into heads, not entries, so it stays valid when
                // emplace_back below moves the entries.
                int32_t& head = Head(l, c);
                int32_t entry = freeEntry;
                if (entry >= 0) {
                    freeEntry = entries[static_cast<size_t>(entry)].next;
                } else {
                    entry = static_cast<int32_t>(entries.size());
                    entries.emplace_back();
                }
                // The new entry takes the old head as its successor before the head is moved to
                // it; the other way round the rest of the chain would be lost.
                entries[static_cast<size_t>(entry)] = {group, head};
                head = entry;
            }
    }
    // The group must be listed in every cell of r.
    void Remove(const Rect& r, int group) {
        for (int l = r.line0; l <= r.line1; ++l)
            for (int c = r.centre0; c <= r.centre1; ++c) {
                // Following the link rather than the entry lets the first and later entries be
                // unhooked the same way.
                int32_t* link = &Head(l, c);
                while (entries[static_cast<size_t>(*link)].group != group) link = &entries[static_cast<size_t>(*link)].next;
                const int32_t gone = *link;
                *link = entries[static_cast<size_t>(gone)].next;
                // The entry's successor was read just above, so its next field is free to join the
                // chain of spare entries.
                entries[static_cast<size_t>(gone)].next = freeEntry;
                freeEntry = gone;
            }
    }
    // Calls f with each group listed in the cell of the position.
    template <typename F>
    void ForEachAt(int64_t linePos, int64_t centrePos, F f) {
        // The position must lie within the range given to the constructor, which holds for the
        // hits it was built from. The callback must not alter the grid during the walk.
        for (int32_t e = Head(line.Index(linePos), centre.Index(centrePos)); e >= 0;
             e = entries[static_cast<size_t>(e)].next)
            f(entries[static_cast<size_t>(e)].group);
    }

private:
    struct Axis {
        Axis() = default;
        Axis(int64_t lo, int64_t hi) : low(lo), high(hi) {
            // Cells of 32 positions, at most 256 of them on an axis.
            width = std::max<int64_t>(32, (hi - lo) / 256 + 1);
            // For positions 0 to 10000 the width is 10000 / 256 + 1 = 40, which gives 251 cells.
            count = static_cast<int>((hi - lo) / width + 1);
        }
        int Index(int64_t v) const { return static_cast<int>((v - low) / width); }
        // Clips the range to the axis and reports whether anything is left. A default axis, with
        // low 0 and high -1, covers nothing.
        bool Cover(int64_t lo, int64_t hi, int& first, int& last) const {
            lo = std::max(lo, low);
            hi = std::min(hi, high);
            if (lo > hi) return false;
            first = Index(lo);
            last = Index(hi);
            return true;
        }
        int64_t low = 0, high = -1, width = 1;
        int count = 0;
    };
    struct Entry {
        int32_t group;
        int32_t next;  // the next entry of the cell, -1 at its end
    };
    int32_t& Head(int l, int c) { return heads[static_cast<size_t>(l) * centre.count + c]; }

    Axis line, centre;
    std::vector<int32_t> heads;  // a cell's first entry, -1 when it lists none
    std::vector<Entry> entries;
    int32_t freeEntry = -1;  // chain of removed entries, reused first
};

// Converting a double outside the range of int64_t is undefined, so the value is limited first. A
// tiny span or a large module can push a window far out.
int64_t ClampedPosition(double v) {
    const double limit = 4.0e18;  // beyond any position
    return static_cast<int64_t>(std::max(-limit, std::min(limit, v)));
}

}  // namespace

void AztecCodeClassifier::GroupBullseyeHits(int along, int across) {
    // A hit joins the first group, in the order the groups were made, that it fits. It can fit
    // only a group whose line positions [last - reach, first + reach] hold its own and whose
    // centre lies within two modules of its own, so each group is listed in the grid cells of
    // that window and a hit is tried against the groups of its own cell: on a textured area
    // there are thousands of groups, each of a few hits. The window is widened by a unit each
    // way; BullseyeHitFitsGroup decides.
    const bool sized = along > 0 && across > 0;
    GroupGrid grid(hits, sized);
    std::vector<GroupGrid::Rect> listed;
    // Lists a group under its present window and remembers that window in listed, since Remove
    // needs the very rectangle that was added.
    auto place = [&](int index) {
        const BullseyeHitGroup& g = groups[static_cast<size_t>(index)];
        // Four modules expressed in line positions: a module of 5 on an across span of 200 gives
        // 1000.
        const float reach = 4.0f * g.module * 10000.0f / static_cast<float>(across);
        const float first = static_cast<float>(hits[static_cast<size_t>(g.alongHits.front())].linePos);
        const float last = static_cast<float>(hits[static_cast<size_t>(g.alongHits.back())].linePos);
        // The fit test compares in single precision: a margin beyond its rounding.
        const double offCentre = 2.0 * static_cast<double>(g.module) * 10000.0 / static_cast<double>(along) * 1.0001;
        const GroupGrid::Rect r =
            grid.RectOf(ClampedPosition(std::floor(static_cast<double>(last) - reach) - 1.0),
                        ClampedPosition(std::ceil(static_cast<double>(first) + reach) + 1.0),
                        ClampedPosition(std::floor(g.centrePos - offCentre) - 1.0),
                        ClampedPosition(std::ceil(g.centrePos + offCentre) + 1.0));
        listed[static_cast<size_t>(index)] = r;
        grid.Add(r, index);
    };
    for (int h = 0; h < static_cast<int>(hits.size()); ++h) {
        // Stopping here leaves the remaining hits without a group; the groups made so far are
        // still sorted.
        if ((h & 63) == 63 && region && VLContourImgBase::IsNeedExiting(region)) break;
        const BullseyeHit& hit = hits[static_cast<size_t>(h)];
        int chosen = -1;
        if (sized)
            grid.ForEachAt(hit.linePos, hit.centrePos, [&](int index) {
                // A cell's chain has no set order, so the lowest fitting index is kept, and higher
                // ones are skipped without the fit test.
                if (chosen >= 0 && index > chosen) return;
                if (BullseyeHitFitsGroup(groups[static_cast<size_t>(index)], hit, along, across)) chosen = index;
            });
        if (chosen >= 0) {
            BullseyeHitGroup& g = groups[static_cast<size_t>(chosen)];
            // The old listing must go before the hit is added, because the new hit shifts the
            // group's centre, module and line range, and with them its window.
            grid.Remove(listed[static_cast<size_t>(chosen)], chosen);
            AddBullseyeHitToGroup(g, hits, h);
            place(chosen);
            continue;
        }
        BullseyeHitGroup g;
        g.alongHits = {h};
        g.firstLinePos = hit.linePos;
        g.centrePos = hit.centrePos;
        g.module = hit.module;
        g.kind = hit.kind;
        g.score = hit.score;
        groups.push_back(g);
        listed.emplace_back();
        if (sized) place(static_cast<int>(groups.size()) - 1);
    }
    // Kind 0 comes first, then the higher summed score, which favours groups with many hits.
    // Sorting changes the group indices, so it has to wait until the grid is no longer used.
    std::stable_sort(groups.begin(), groups.end(), [](const BullseyeHitGroup& a, const BullseyeHitGroup& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.score > b.score;
    });
}

bool AztecCodeClassifier::BullseyeHitFitsGroup(const BullseyeHitGroup& group, const BullseyeHit& hit, int along,
                                               int across) const {
    if (group.alongHits.empty() || along <= 0 || across <= 0) return false;
    const float g = group.module;
    const BullseyeHit& first = hits[static_cast<size_t>(group.alongHits.front())];
    const BullseyeHit& last = hits[static_cast<size_t>(group.alongHits.back())];
    if (hit.lineIndex == last.lineIndex) return false;
    // Widths are compared at the hit's own module count, so hits of seven and eleven modules can
    // share a group. At a module of 10, an eleven-module hit of width 115 is 5 off, within the
    // allowed 20.
    if (std::fabs(static_cast<float>(hit.width) - static_cast<float>(hit.moduleCount) * g) > 2.0f * g) return false;
    if (std::fabs(static_cast<float>(hit.centrePos - group.centrePos)) > 2.0f * g * 10000.0f / static_cast<float>(along))
        return false;
    // The hit must be near both ends of the group, not just one, so that a chain of close lines
    // cannot stretch it beyond four modules.
    const float reach = 4.0f * g * 10000.0f / static_cast<float>(across);
    return std::fabs(static_cast<float>(hit.linePos - first.linePos)) <= reach &&
           std::fabs(static_cast<float>(hit.linePos - last.linePos)) <= reach;
}

// A cross hit adds only its score and index. An along hit also updates the centre, module, kind
// and first line position.
void AztecCodeClassifier::AddBullseyeHitToGroup(BullseyeHitGroup& group, const std::vector<BullseyeHit>& hits,
                                                int hitIndex) {
    const BullseyeHit& hit = hits[static_cast<size_t>(hitIndex)];
    group.score += hit.score;
    if (!hit.along) {
        group.crossHits.push_back(hitIndex);
        return;
    }
    // Taken before the insertion, as the weight of the old means: two hits centred at 5000 and a
    // new one at 5030 give 15030 / 3 = 5010.
    const int count = static_cast<int>(group.alongHits.size());
    auto at = group.alongHits.begin();
    while (at != group.alongHits.end() && hits[static_cast<size_t>(*at)].linePos <= hit.linePos) ++at;
    // The list stays ordered by line position, so its front and back are the group's extremes, as
    // the fit test and the grid window assume.
    group.alongHits.insert(at, hitIndex);
    group.firstLinePos = hits[static_cast<size_t>(group.alongHits.front())].linePos;
    group.centrePos = (count * group.centrePos + hit.centrePos) / (count + 1);
    group.module = (static_cast<float>(count) * group.module + hit.module) / static_cast<float>(count + 1);
    group.kind = std::min(group.kind, hit.kind);
}

// Raises a group to kind 0 if, averaged over its hits, the two runs on each side of the
// seven-module pattern are one module wide too. Averaging evens out noise on single lines.
void AztecCodeClassifier::MarkFullBullseyeGroup(BullseyeHitGroup& group) const {
    const size_t count = group.alongHits.size();
    if (count < 2) return;
    float mm = 0.0f;
    int sums[4] = {0, 0, 0, 0};
    for (int index : group.alongHits) {
        const BullseyeHit& h = hits[static_cast<size_t>(index)];
        const size_t n = h.runs.size();
        // Nine runs are the five of the pattern and two on each side. A hit near the end of its
        // line has fewer, and then the group keeps its kind.
        if (n < 9) return;
        mm += h.module;
        const size_t at[4] = {0, 1, n - 2, n - 1};
        for (int k = 0; k < 4; ++k) sums[k] += h.runs[at[k]].length;
    }
    mm /= static_cast<float>(count);
    const float tol = std::max(3.0f, 0.2f * mm);
    const int lo = std::max(1, RoundInt(mm - tol)), hi = RoundInt(mm + tol);
    for (int k = 0; k < 4; ++k) {
        const int mean = sums[k] / static_cast<int>(count);
        if (mean < lo || mean > hi) return;
    }
    group.kind = 0;
}

// Checks a group across the lines that found it: at least two along hits, then a crossing line
// with the same pattern, then the outline and centre around the crossing. Success fills evidence;
// failure sets the group's kind to 2.
bool AztecCodeClassifier::ConfirmBullseyeGroup(BullseyeHitGroup& group) {
    // Copied because along hits added below move the group's centre, while the checks stay with
    // the one found by the scan.
    const int B = group.centrePos;
    const int alongMin = std::max(1, std::min(area.edges[0].GetPixelSpan(), area.edges[2].GetPixelSpan()));
    const int acrossMin = std::max(1, std::min(area.edges[1].GetPixelSpan(), area.edges[3].GetPixelSpan()));
    const bool fullAtStart = group.kind == 0;
    const int runMode = group.module > 3.0f ? 1 : 0;
    const auto point = [this](float s, float r) { return QuadPointRounded(area, s, r); };
    const auto span = [](const VL_LineSegmentEnhanced& seg) { return std::max(1, seg.GetPixelSpan()); };

    // 1. A lone along hit gets neighbours from lines just beside it, five modules either side.
    if (group.alongHits.size() == 1) {
        const float r = static_cast<float>(hits[static_cast<size_t>(group.alongHits[0])].linePos) / 10000.0f;
        for (int shift : {-2, -1, 1, 2}) {
            VL_LineSegmentEnhanced seg(point(0.0f, r), point(1.0f, r));
            seg.Shift(1, shift);
            CutBetween(seg, area.edges[3], area.edges[1]);
            // Five modules in positions along the line: a module of 4 on a span of 400 gives 500
            // either side of B.
            const float reach = group.module * 50000.0f / static_cast<float>(span(seg));
            // The size before the scan is the index of the first hit it adds; that one joins the
            // group even if the scan adds more.
            const size_t before = hits.size();
            if (ScanLine(ScanParams(binaryImage, seg, runMode, 2, static_cast<int>(B - reach),
                                    static_cast<int>(B + reach)),
                         true, LinePosition(seg.start, true), true))
                AddBullseyeHitToGroup(group, hits, static_cast<int>(before));
        }
    }
    if (group.alongHits.size() < 2) {
        group.kind = 2;
        return false;
    }

    // Lines of the ring and centre checks: start colour from their first point, whole segment.
    const auto classify = [&](const VLPoint_<int>& p, const VLPoint_<int>& q) {
        VL_LineSegmentEnhanced seg(p, q);
        const VL_BinaryImageProbeLine& line = BuildScratchLine(ScanParams(binaryImage, seg, runMode, 2, 0, 10000));
        RunWidthClass c;
        line.ClassifyRunWidths(c, false);
        return c.kind;
    };
    // The offsets keep the crossing lines inside the three-module middle: a module of 5 gives q =
    // 3 and shifts of -6, -3, 3 and 6 pixels, at most 1.2 modules from the centre.
    const int q = std::max(1, RoundInt(group.module * 3.0f / 5.0f));
    const float t = static_cast<float>(B) / 10000.0f;
    for (int shift : {-2 * q, -q, q, 2 * q}) {
        VL_LineSegmentEnhanced seg(point(t, 0.0f), point(t, 1.0f));
        seg.Shift(1, shift);
        CutBetween(seg, area.edges[0], area.edges[2]);
        const float reach = group.module * 70000.0f / static_cast<float>(span(seg));
        const size_t before = hits.size();
        if (!ScanLine(ScanParams(binaryImage, seg, runMode, 255, static_cast<int>(group.firstLinePos - reach),
                                 static_cast<int>(group.firstLinePos + reach)),
                      false, LinePosition(seg.start, false), true))
            continue;
        AddBullseyeHitToGroup(group, hits, static_cast<int>(before));
        // The reference stays valid through this pass, since the checks below rebuild the scratch
        // line but add no hits.
        const BullseyeHit& H = hits[before];
        bool full = H.kind == 0 || fullAtStart;
        const int E = H.centrePos;
        // A module's share of the row and the column through the centre: on a keystoned area the
        // rows narrow toward the far edge, and measured against the shorter edge the ring and
        // centre lines land a module or more outside the bull's eye. On a parallelogram both
        // spans are those of the edges.
        const int rowSpan = InterpolatedSpan(area.edges[0], area.edges[2], static_cast<float>(E) / 10000.0f);
        const int colSpan = InterpolatedSpan(area.edges[3], area.edges[1], t);
        // One module as a share of the row, in ten-thousandths: 5 pixels on a row of 250 make 200.
        // The column uses the crossing hit's own module, as the two directions may be scaled
        // differently.
        const int a = static_cast<int>(group.module * 10000.0f / static_cast<float>(rowSpan));
        const int b = static_cast<int>(H.module * 10000.0f / static_cast<float>(colSpan));
        const auto at = [&](float s, float r) { return point(s / 10000.0f, r / 10000.0f); };
        // Follows two sides of a square h modules out from the centre, both starting at the same
        // corner, and requires run class 2 on each.
        const auto ring = [&](int h) {
            const VLPoint_<int> p0 = at(static_cast<float>(B - h * a), static_cast<float>(E - h * b));
            return classify(p0, at(static_cast<float>(B + h * a), static_cast<float>(E - h * b))) == 2 &&
                   classify(p0, at(static_cast<float>(B - h * a), static_cast<float>(E + h * b))) == 2;
        };
        // Tests the column and the row through the centre, over the whole area or just h + 0.5
        // modules each way. Both must be of run class 3.
        const auto centre = [&](bool whole, int h) {
            const float w = static_cast<float>(h) + 0.5f;
            if (whole)
                return classify(point(t, 0.0f), point(t, 1.0f)) == 3 &&
                       classify(point(0.0f, E / 10000.0f), point(1.0f, E / 10000.0f)) == 3;
            return classify(at(static_cast<float>(B), E - w * b), at(static_cast<float>(B), E + w * b)) == 3 &&
                   classify(at(B - w * a, static_cast<float>(E)), at(B + w * a, static_cast<float>(E))) == 3;
        };
        // The outline runs through the middle of the first module outside the pattern: eleven
        // modules reach 5.5 from the centre, so h is 6; seven reach 3.5, so h is 4.
        int n = full ? 11 : 7, h = full ? 6 : 4;
        bool ringOk = ring(h);
        // An outline that fails at the larger size may still fit the smaller pattern, so that is
        // tried before the crossing line is given up.
        if (!ringOk && full) {
            full = false;
            n = 7;
            h = 4;
            ringOk = ring(h);
        }
        bool confirmed;
        if (full) {
            confirmed = centre(true, h);
            if (!confirmed) {
                full = false;
                n = 7;
                h = 4;
                confirmed = centre(false, h);
            }
        } else {
            confirmed = ringOk && centre(false, h);
        }
        if (!confirmed) continue;
        const VLPoint_<int> c = at(static_cast<float>(B), static_cast<float>(E));
        evidence.centreX = static_cast<float>(c.x);
        evidence.centreY = static_cast<float>(c.y);
        const float w = static_cast<float>(h) + 0.5f;
        // The far sides are drawn in by one pixel's share, 0.005 for a shortest span of 200, so
        // that the corners fall on the last pixel inside.
        const float sLo = (B - a * w) / 10000.0f, sHi = (B + a * w) / 10000.0f - 1.0f / static_cast<float>(alongMin);
        const float rLo = (E - b * w) / 10000.0f, rHi = (E + b * w) / 10000.0f - 1.0f / static_cast<float>(acrossMin);
        evidence.corners[0] = point(sLo, rLo);
        evidence.corners[1] = point(sHi, rLo);
        evidence.corners[2] = point(sHi, rHi);
        evidence.corners[3] = point(sLo, rHi);
        float perimeter = 0.0f;
        for (int k = 0; k < 4; ++k) perimeter += Distance(evidence.corners[k], evidence.corners[(k + 1) % 4]);
        evidence.moduleSize = (perimeter * 0.25f + 1.0f) / static_cast<float>(n);
        evidence.score = group.score;
        evidence.kind = full ? 0 : 1;
        return true;
    }
    // No crossing line was confirmed. Kind 2 marks the group as rejected, and ComputeFeatures
    // moves on to the next one.
    group.kind = 2;
    return false;
}

// Writes the outcome to the target and returns whether it is an Aztec symbol. On a rejection only
// the Aztec flag is cleared and the other fields keep their values.
bool AztecCodeClassifier::ApplyVerdict(QTX_CodeArea& target) {
    int32_t& group = target.formatContainer.locatedFormatGroup;
    if (evidence.kind == 2) {
        group &= ~LFG_AZTEC;
        return false;
    }
    target.formatContainer.formatConfidence[4] = confidence;
    // The two formats exclude each other here: accepting Aztec withdraws a QR flag set earlier,
    // while other format flags stay.
    group = (group & ~LFG_QR) | LFG_AZTEC;
    target.aztecModuleSize = evidence.moduleSize;
    target.aztecCentreX = static_cast<int64_t>(evidence.centreX);
    target.aztecCentreY = static_cast<int32_t>(evidence.centreY);
    for (int i = 0; i < 4; ++i) target.aztecCorners[i] = evidence.corners[i];
    target.aztecScore = evidence.score;
    target.aztecKind = evidence.kind;
    target.moduleSize = evidence.moduleSize;
    return true;
}

}  // namespace qtx
}  // namespace velorin
