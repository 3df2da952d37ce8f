/*
 * Grows a barcode zone outward from a seed block, first to one side and then to the other. Each
 * step builds a search quad at the leading edge of the current block, looks up candidates in grid
 * indexes, filters them by polarity, size and angle, and adds the fitting ones to the zone's
 * ordered block list. A suitable new block becomes the base of the next step. Flags shared with
 * the caller keep a block from joining twice. The barHeight mode measures between bar edges and
 * can continue a filled zone, while the other mode works on block centres and also keeps member
 * records.
 */
#include "locate/ZoneLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

// Masking lets callers write k + 1 or k + 3 without wrapping: corner 5 is corner 1.
VL_LineSegmentEnhanced Edge(const CodeConnBlock& b, int from, int to) {
    return VL_LineSegmentEnhanced(b.corners[from & 3], b.corners[to & 3]);
}

int Trunc(double v) { return static_cast<int>(v); }

// The lower bound is applied last, so it wins if lo is ever above hi.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

float CentreDistance(const CodeConnBlock& a, const CodeConnBlock& b) {
    return std::hypot(static_cast<float>(a.centre.x - b.centre.x), static_cast<float>(a.centre.y - b.centre.y));
}

// Widening to 64 bits before multiplying keeps large image coordinates from overflowing the
// product.
int64_t Cross(const VLPoint_<int>& a, const VLPoint_<int>& b, const VLPoint_<int>& p) {
    return int64_t(b.x - a.x) * (p.y - a.y) - int64_t(b.y - a.y) * (p.x - a.x);
}

// Compares the signs without multiplying, which could overflow; zero goes with either sign, so
// points on an edge count as inside.
bool OppositeOrZero(int64_t a, int64_t b) { return (a >= 0 && b <= 0) || (a <= 0 && b >= 0); }

}  // namespace

// Tests the point against two pairs of opposite edges, both edges of a pair running the same way.
// For the square (0,0), (10,0), (10,10), (0,10), the point (5,5) gives 50 and -50 and lies between
// them; (5,12) gives 120 and 20 and is outside. Either winding works, since only opposite signs
// matter.
bool InsideQuad(const VLPoint_<int> c[4], const VLPoint_<int>& p) {
    return OppositeOrZero(Cross(c[0], c[1], p), Cross(c[3], c[2], p)) &&
           OppositeOrZero(Cross(c[0], c[3], p), Cross(c[1], c[2], p));
}

namespace {

void ClassifyMarkedEdge(const CodeConnBlock& b, int r, ContourBlockZone& zone) {
    const int k = b.sideIndex & 3;
    const int q = Edge(b, k + 3, k).GetDirectionAngle() % 360;
    // The difference needs no folding into one turn. With r = 0 and q = 350 it is 440, a true
    // difference of 80 degrees, and falls into the backward branch just as 80 would.
    const int d = std::abs(q - (r - 90));
    if (d >= 91 && d <= 270)
        ++zone.markedEdgesForward;
    else
        ++zone.markedEdgesBackward;
}

}  // namespace

void ContourBlockZone::Reset() {
    blocks.clear();
    members.clear();
    hasMarkedBlock = false;
    markedEdgesForward = 0;
    markedEdgesBackward = 0;
    axisLine = VL_LineSegmentEnhanced();
    // The value -1 stands for not known: AssembleZoneFromBlocks then starts from the seed's own
    // lengths, the current block's width and the seed's direction.
    minBarLength = -1.0f;
    maxBarLength = -1.0f;
    barWidthHint = -1.0f;
    barAngle = -1;
}

// One index runs over both lists, the one-dimensional blocks first. With 5 of those, index 7 is
// m_postalBlocks[2]. The pointer refers into the region's vectors, so it is lost if they grow.
const CodeConnBlock* QTXBarcodeZoneLocatorBase::GetBlock(const VLContourImg& region, int index) {
    const int n1 = GetFirstListSize(region);
    if (index < 0) return nullptr;
    if (index < n1) return &region.m_oneDBlocks[index];
    const size_t second = static_cast<size_t>(index - n1);
    return second < region.m_postalBlocks.size() ? &region.m_postalBlocks[second] : nullptr;
}

int QTXBarcodeZoneLocatorBase::GetFirstListSize(const VLContourImg& region) {
    return static_cast<int>(region.m_oneDBlocks.size());
}

// Yields the edge of the block that lies foremost in direction d, from which the search goes on.
// Without a direction it takes the one at right angles to the block's own edge and calls itself
// again with that.
void BuildBlockAxisSegment(const CodeConnBlock& b, VL_LineSegmentEnhanced& out, int d) {
    if (b.sideIndex < 0) {
        const bool flag = b.longSidesFirst;
        const VL_LineSegmentEnhanced first = flag ? Edge(b, 0, 3) : Edge(b, 1, 0);
        if (d == kNoDirection) {
            BuildBlockAxisSegment(b, out, first.GetDirectionAngle() % 360 - 90);
            return;
        }
        const VL_LineSegmentEnhanced shortSide = flag ? Edge(b, 0, 1) : Edge(b, 1, 2);
        const int t = shortSide.GetDirectionAngle() % 360;
        // shortSide leads from the first edge to the opposite one. If it points the same way as d,
        // the opposite edge is foremost; otherwise the first edge is.
        out = IsSameWay(t, d) ? (flag ? Edge(b, 1, 2) : Edge(b, 2, 3)) : first;
        return;
    }
    const int k = b.sideIndex & 3;
    out = Edge(b, k, k + 1);
    if (d == kNoDirection) {
        BuildBlockAxisSegment(b, out, out.GetDirectionAngle() % 360 - 90);
        return;
    }
    if (IsSameWay(Edge(b, k + 3, k).GetDirectionAngle() % 360, d)) return;
    // The marked edge lies at the back as seen along d. Instead of taking the opposite edge, it is
    // moved across the block by the larger distance of the two other corners, so it keeps its own
    // angle. Distances 10.2 and 11.6 give a shift of 12.
    const float d2 = std::fabs(out.GetSignedDistance(b.corners[(k + 2) & 3]));
    const float d3 = std::fabs(out.GetSignedDistance(b.corners[(k + 3) & 3]));
    const int dist = static_cast<int>((d2 > d3 ? d2 : d3) + 0.5f);
    out.TranslateByAngle(b.markedEdgeAngleOffset != -1 ? d + b.markedEdgeAngleOffset - 90 : d, dist);
}

void QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(VLContourImg* region, int seed, ContourBlockZone& zone,
                                                          const std::vector<ZoneSearchEntry>& entries,
                                                          bool barHeight, uint8_t* flags) {
    if (!region) return;
    const CodeConnBlock* S = GetBlock(*region, seed);
    if (!S) return;
    const int n1 = GetFirstListSize(*region);
    // Without the caller's flags the zone marks still keep a block from joining twice.
    std::vector<uint8_t> ownFlags;
    if (!flags) {
        ownFlags.assign(static_cast<size_t>(n1) + region->m_postalBlocks.size(), 0);
        flags = ownFlags.data();
    }
    const float L = static_cast<float>(S->length), W = static_cast<float>(S->width);
    // Unsuitable seeds leave before the zone or the flags are touched: a marked block in barHeight
    // mode, otherwise a block at least 128 times as long as wide or one from the second list.
    if (barHeight ? S->sideIndex >= 0 : (int64_t(S->length) >= 128 * int64_t(S->width) || seed >= n1)) return;

    int w = std::max(Trunc(0.4 * L), barHeight ? 2 : 7);
    zone.hasMarkedBlock = S->sideIndex >= 0;
    float runMin = zone.minBarLength > 0 ? zone.minBarLength : L;
    float runMax = zone.maxBarLength > 0 ? zone.maxBarLength : L;
    // In barHeight mode a zone that already holds blocks is continued from its two ends, so the
    // seed is added only to an empty one.
    if (!barHeight || zone.blocks.empty()) zone.blocks.push_back(seed);
    if (!barHeight) {
        BarLineRecord m;
        m.index = seed;
        zone.members.push_back(m);
    }
    flags[seed] |= kBlockInZone;

    int h;
    if (!barHeight) {
        // The reach is 35% of the length, held between 2 and 10 widths: length 200 and width 4
        // give 70, cut to 40. In barHeight mode the lower bound is 5.5 widths, and a known bar
        // width replaces the whole result.
        h = Clamp(Trunc(0.35 * L), 2 * S->width, 10 * S->width);
    } else {
        h = Clamp(Trunc(0.35 * L), RoundHalfAway(5.5 * W), 10 * S->width);
        if (zone.barWidthHint > 0) h = Trunc(5.5 * zone.barWidthHint);
    }
    int widest = S->width;
    int widestPlain = S->sideIndex >= 0 ? -1 : S->width;
    int r = zone.barAngle >= 1 ? (zone.barAngle + 90) % 360 : zone.barAngle;

    // Pass 0 grows along r - 90 and appends at the back, pass 1 grows the opposite way and inserts
    // at the front. The order is fixed, because the first step of pass 0 settles r for both.
    // Length range, widest width and reach carry over into pass 1.
    for (int k = 0; k < 2; ++k) {
        int direction = k == 0 ? (zone.barAngle == -1 ? kNoDirection : r - 90) : r + 90;
        int current = barHeight ? (k == 0 ? zone.blocks.back() : zone.blocks.front()) : seed;
        float extra = 0.0f;
        bool reversed = false;
        int chosenAnchor = 0;  // where the chosen block's reference point lay
        float R = -1.0f;       // reference length; unknown in the one-dimensional mode
        for (int step = 0;; ++step) {
            const CodeConnBlock& C = *GetBlock(*region, current);
            VL_LineSegmentEnhanced seg;
            BuildBlockAxisSegment(C, seg, direction);
            if (barHeight && reversed) seg.Reverse();
            if (k == 0 && step == 0) {
                if (!barHeight) zone.axisLine = seg;
                const int sd = seg.GetDirectionAngle() % 360;
                if (zone.barAngle == -1) {
                    r = sd;
                } else {
                    // A block's own direction may be turned by half a turn against the zone's.
                    // With r = 90 and sd = 275 the difference is 185, so r becomes 95 and the zone
                    // keeps its orientation.
                    const int diff = std::abs(sd - r);
                    if (diff >= 91 && diff <= 269) r = (sd + 180) % 360;
                    else r = sd;
                }
                direction = r - 90;
                if (zone.hasMarkedBlock && !barHeight) ClassifyMarkedEdge(*S, r, zone);
            }
            if (barHeight) {
                const float G0 = seg.GetLength();
                if (step == 0) {
                    R = G0;
                } else if (0.8f * R > G0) {
                    // A bar shorter than 80% of the reference is lengthened to it, so one short
                    // bar does not narrow the search: with R = 100 and a bar of 60, 40 is added.
                    // The anchor by which the bar was found selects how it is extended.
                    const int sel = chosenAnchor == 1 ? 1 : (chosenAnchor == 2 ? 0 : 2);
                    seg.Extend(sel, R - G0, false);
                } else if (G0 > R) {
                    R = G0;
                }
                // Both the longest and the shortest bar limit the search width: runMax = 100 and
                // runMin = 40 give min(22, 30) = 22.
                w = std::max(2, std::min(RoundHalfAway(0.216f * runMax), RoundHalfAway(0.74f * runMin)));
            }
            int v = Trunc(h + extra);
            if (barHeight && step == 0) v = Trunc(1.5 * Trunc(h + extra));

            const float G = seg.GetLength();
            // The length window is taken once per step, so blocks accepted during a step widen it
            // only for the next one. For runMin = 40 and runMax = 100 it runs from 10 to 400 in
            // barHeight mode; the other mode allows 20% either way.
            const float lenLo = barHeight ? 0.1f * runMax : 0.8f * G, lenHi = barHeight ? 10.0f * runMin : 1.2f * G;
            const float X = zone.barWidthHint > 0 ? zone.barWidthHint : static_cast<float>(C.width);
            // Thin bars get a slightly wider relative tolerance: a width of 4 allows up to 7.24, a
            // width of 10 up to 16.7.
            const float widthLimit = X < 5 ? 1.81f * X : 1.67f * X;
            const int segDir = seg.GetDirectionAngle() % 360;
            const size_t blocksBefore = zone.blocks.size(), membersBefore = zone.members.size();
            bool anyQuad = false;
            float F = 0.0f, b = -1.0f, m = 0.0f;
            int nextBlock = current;
            bool nextReversed = reversed;
            int nextAnchor = chosenAnchor;

            for (const ZoneSearchEntry& entry : entries) {
                if (!entry.index || entry.index->IsInvalid()) continue;
                VLPoint_<int> q[4];
                if (!BuildSearchQuadAtSegmentEnd(seg, q, w, v, r, direction, entry.anchorType)) continue;
                anyQuad = true;
                VL_Quad quad(q);
                std::vector<VLPoint_<int>> cells;
                const int shift = entry.index->GetBaseLog2();
                const int imgW = region->m_binaryImage ? region->m_binaryImage->Cols() : region->m_width;
                const int imgH = region->m_binaryImage ? region->m_binaryImage->Rows() : region->m_height;
                quad.GetInnerPixels(cells, 1, shift, imgW, imgH);
                const VLPoint_<int> anchorPoint =
                    entry.anchorType == 1 ? seg.start : (entry.anchorType == 2 ? seg.end : seg.GetMidPoint());
                for (const VLPoint_<int>& cell : cells) {
                    if (cell.y < 0 || cell.x < 0 || cell.y >= entry.index->GetLevelRows(0) ||
                        cell.x >= entry.index->GetLevelCols(0))
                        continue;
                    const std::vector<int32_t>& items = entry.index->Cell(0, cell.y, cell.x).items;
                    for (size_t it = 0; it < items.size(); ++it) {
                        const int qi = items[it];
                        const CodeConnBlock* Q = GetBlock(*region, qi);
                        if (!Q) continue;
                        if (!barHeight && qi >= n1) continue;
                        if (Q->isDarkOnLight != S->isDarkOnLight) continue;
                        // This also covers a block that is listed in several cells or found
                        // through several entries.
                        if (flags[qi] & kBlockInZone) continue;
                        if (barHeight && (Q->width < 0.55f * X || Q->width > widthLimit)) continue;
                        if (!barHeight && !InsideQuad(q, Q->centre)) continue;
                        int a = std::abs(Q->angle - segDir % 180);
                        // The stored angle can refer to the other pair of sides, in which case the
                        // quarter turn is taken out. A plain block at 92 against a segment at 0
                        // gives 92, then 2, and passes. The test below accepts values near 180
                        // too, since a line has no sense of direction.
                        if (Q->sideIndex < 0 || Q->longSidesFirst != C.longSidesFirst) a = std::abs(a - 90);
                        const int t = Q->length < 7 ? 16 : 8;
                        if (!(a <= t || a >= 180 - t)) continue;
                        if (!(Q->length > lenLo && Q->length < lenHi)) continue;

                        float p;
                        bool qReversed = false;
                        if (!barHeight) {
                            p = zone.axisLine.GetSignedDistance(Q->centre);
                            if (Q->sideIndex < 0) {
                                widestPlain = std::max(widestPlain, Q->width);
                            } else {
                                ClassifyMarkedEdge(*Q, r, zone);
                                zone.hasMarkedBlock = true;
                            }
                            BarLineRecord mem;
                            mem.index = qi;
                            mem.position = p;
                            zone.members.push_back(mem);
                        } else {
                            const bool f = Q->longSidesFirst;
                            // The two passes measure to opposite edges of the candidate, because
                            // they approach it from opposite sides.
                            const VL_LineSegmentEnhanced side = k == 0 ? (f ? Edge(*Q, 0, 3) : Edge(*Q, 1, 0))
                                                                       : (f ? Edge(*Q, 1, 2) : Edge(*Q, 2, 3));
                            VLPoint_<int> ref;
                            if (entry.anchorType == 0) {
                                ref = side.GetMidPoint();
                                if (!InsideQuad(q, ref)) continue;
                            } else {
                                bool usedFirst;
                                if (InsideQuad(q, side.start)) {
                                    ref = side.start;
                                    usedFirst = true;
                                } else if (InsideQuad(q, side.end)) {
                                    ref = side.end;
                                    usedFirst = false;
                                } else {
                                    continue;
                                }
                                const VLPoint_<int> mid = side.GetMidPoint();
                                const VL_LineSegmentEnhanced towards =
                                    entry.anchorType == 1 ? VL_LineSegmentEnhanced(ref, mid) : VL_LineSegmentEnhanced(mid, ref);
                                // The bar must run from its matched end the same way as the
                                // current segment, within 15 degrees; values over 344 are small
                                // differences across the 0 degree mark.
                                const int dd = std::abs(towards.GetDirectionAngle() % 360 - segDir);
                                if (!(dd < 16 || dd > 344)) continue;
                                // The matched end is the wrong one of the pair for this anchor, so
                                // the segment has to be reversed if this block becomes the next
                                // base.
                                qReversed = (entry.anchorType == 2 && usedFirst) || (entry.anchorType == 1 && !usedFirst);
                            }
                            p = std::hypot(static_cast<float>(ref.x - anchorPoint.x),
                                           static_cast<float>(ref.y - anchorPoint.y));
                            if (k == 1) p = -p;
                        }

                        flags[qi] |= kBlockInZone;
                        // The reach can only grow. A block of width 6 and length 200 gives 70, cut
                        // to 60.
                        if (Q->width > widest) {
                            const int lo = barHeight ? RoundHalfAway(5.5 * Q->width) : 2 * Q->width;
                            h = std::max(h, Clamp(Trunc(0.35 * Q->length), lo, 10 * Q->width));
                            widest = Q->width;
                        }
                        runMin = std::min(runMin, static_cast<float>(Q->length));
                        runMax = std::max(runMax, static_cast<float>(Q->length));

                        const float ap = std::fabs(p);
                        const float ql = static_cast<float>(Q->length);
                        // A new farthest block goes to the outer end of the list. As b starts at
                        // -1, the first block accepted in a step comes through here.
                        if (ap > b) {
                            if (k == 0)
                                zone.blocks.push_back(qi);
                            else
                                zone.blocks.insert(zone.blocks.begin(), qi);
                            // Only a first-list block of fair length may become the next base, so
                            // a short fragment cannot steer the search.
                            const bool gates = qi < n1 && (1.2f * R > F || ql > 0.8f * F) &&
                                               ((runMax > 12 && ql > 12) || (runMax <= 12 && ql > 0.5f * runMax));
                            if (gates) {
                                F = ql;
                                m = ap;
                                extra = 0.0f;
                                nextBlock = qi;
                                nextReversed = qReversed;
                                nextAnchor = entry.anchorType;
                            } else {
                                // The farthest block is no fit base, so the next search reaches
                                // further by the gap. With the base at 12 and this block at 30,
                                // extra is 18.
                                extra = ap - m;
                            }
                            b = ap;
                        } else {
                            // A nearer block is placed just inside the outermost one, which
                            // therefore stays at the end of the list.
                            if (k == 0)
                                zone.blocks.insert(zone.blocks.end() - 1, qi);
                            else
                                zone.blocks.insert(zone.blocks.begin() + 1, qi);
                            // A nearer block still takes over as base when it is clearly longer
                            // than both the reference and the present choice.
                            if (ql > 1.2f * R && ql > 1.25f * F) {
                                F = ql;
                                m = ap;
                                extra = b - ap;
                                nextBlock = qi;
                                nextAnchor = entry.anchorType;
                            }
                        }
                    }
                }
            }
            // A step that adds nothing ends the pass. Since further steps need newly flagged
            // blocks, the loop is bounded by the number of blocks.
            if (!anyQuad || zone.blocks.size() == blocksBefore) break;

            if (!barHeight && zone.members.size() > membersBefore) {
                std::stable_sort(zone.members.begin() + membersBefore, zone.members.end(),
                                 [](const BarLineRecord& x, const BarLineRecord& y) {
                                     return std::fabs(x.position) < std::fabs(y.position);
                                 });
                // Two plain blocks may be T1 apart, and a pair with a marked block T2. For G = 100
                // and a widest plain block of 10 these are 50 and 165.
                const float T1 = std::max(0.5f * G, 2.5f * widestPlain), T2 = 1.65f * G;
                if (IsLogEnabled(99, 2))
                    VLLogger::GetInstance().Log(99, "distanceOneDThresholdTmp %d, distancePdf417ThresholdTmp %d",
                                                static_cast<int>(T1), static_cast<int>(T2));
                bool split = false;
                for (size_t i = membersBefore; i < zone.members.size(); ++i) {
                    // The first step of a pass starts at the seed. In pass 1 the record before the
                    // new ones may belong to the far end of pass 0, so it cannot serve as the
                    // neighbour.
                    const int prevIndex = (i == membersBefore && step == 0) ? seed : zone.members[i - 1].index;
                    const CodeConnBlock& prev = *GetBlock(*region, prevIndex);
                    const CodeConnBlock& cur = *GetBlock(*region, zone.members[i].index);
                    const bool plain = prev.sideIndex < 0 && cur.sideIndex < 0;
                    if (CentreDistance(prev, cur) > (plain ? T1 : T2)) {
                        // Members beyond too wide a gap are cut off and lose their mark, so
                        // another zone built with the same flags can take them.
                        for (size_t j = i; j < zone.members.size(); ++j)
                            flags[zone.members[j].index] &= static_cast<uint8_t>(~kBlockInZone);
                        zone.members.resize(i);
                        split = true;
                        break;
                    }
                }
                if (split) break;
            }
            current = nextBlock;
            reversed = nextReversed;
            chosenAnchor = nextAnchor;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
