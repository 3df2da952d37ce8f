// Growing a line group end to end: the one segment that best continues it beyond an end, and the
// small pieces lying on the gap.
#include <algorithm>
#include <cmath>

#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

namespace {

VLPoint_<int> Moved(const VLPoint_<int>& p, double ux, double uy, double distance) {
    return VLPoint_<int>(p.x + RoundHalfAway(ux * distance), p.y + RoundHalfAway(uy * distance));
}

// With y growing downwards a positive angle turns clockwise on the screen: (1, 0) about the origin
// by 90 degrees becomes (0, 1).
VLPoint_<int> RotatedAbout(const VLPoint_<int>& p, const VLPoint_<int>& pivot, int degrees) {
    const double t = degrees * 3.14159265358979323846 / 180.0, c = std::cos(t), s = std::sin(t);
    const double dx = p.x - pivot.x, dy = p.y - pivot.y;
    return VLPoint_<int>(pivot.x + RoundHalfAway(c * dx - s * dy), pivot.y + RoundHalfAway(s * dx + c * dy));
}

// Binary pixel, light off the image.
int BinaryAt(const VLMatrix* image, const VLPoint_<int>& p) {
    if (!image || p.x < 0 || p.y < 0 || p.x >= image->Cols() || p.y >= image->Rows()) return 255;
    return image->Mat().at<uint8_t>(p.y, p.x);
}

struct Candidate {
    int segment;
    int score;
};

}  // namespace

bool LineGroup::JoinAtHead(int maxDistance, int angleTolerance) { return Join(true, maxDistance, angleTolerance); }

bool LineGroup::JoinAtTail(int maxDistance, int angleTolerance) { return Join(false, maxDistance, angleTolerance); }

// Grows the group by one neighbour at the chosen end, along with small pieces in the gap and
// whatever group the neighbour belongs to. True means that the group took something in, so callers
// repeat the call until it answers false.
bool LineGroup::Join(bool atHead, int maxDistance, int angleTolerance) {
    if (segments.empty()) return false;
    const int endSegment = atHead ? segments.front() : segments.back();
    const int c = FindAdjacentSegment(endSegment, atHead, maxDistance, angleTolerance);
    if (c < 0) return false;
    const VL_ContourLine& S = Segment(endSegment);
    const VL_ContourLine& C = Segment(c);
    // The gap pieces go in before the neighbour because insertion happens at the very end of the
    // chain; only this way does the order S, pieces, C hold. Both connectors run in ascending
    // direction.
    AddSegmentsOnConnector(atHead ? VL_LineSegmentEnhanced(C.end, S.start) : VL_LineSegmentEnhanced(S.end, C.start),
                           atHead);
    const int self = Self();
    const int owner = RootOf(Groups(), Info(c).groupId);
    if (owner == self) return false;
    if (owner >= 0) {
        MergeGroup(owner, atHead);
    } else {
        if (atHead)
            segments.insert(segments.begin(), c);
        else
            segments.push_back(c);
        Info(c).groupId = id;
    }
    return true;
}

// True says only that the gap was wide enough to search, not that a piece was found.
bool LineGroup::AddSegmentsOnConnector(const VL_LineSegmentEnhanced& connector, bool atHead) {
    if (connector.GetPixelSpan() < 2) return false;
    for (int s : CollectSegmentsOnConnector(connector, atHead)) {
        const int owner = RootOf(Groups(), Info(s).groupId);
        // Redirecting the old group is enough, since the collected pieces come from owners with
        // fewer than two segments; a longer one would leave its other segments out of this chain.
        if (owner >= 0) Group(owner).id = id;
        if (atHead)
            segments.insert(segments.begin(), s);
        else
            segments.push_back(s);
        Info(s).groupId = id;
    }
    return true;
}

std::vector<int> LineGroup::CollectSegmentsOnConnector(const VL_LineSegmentEnhanced& connector, bool atHead) const {
    std::vector<int> out;
    const VLSpatialIndexOfLines* index = context->lineIndex;
    if (!index || index->IsInvalid() || index->GetLevelCount() == 0) return out;
    const float m = context->moduleSize;
    const int self = Self();
    const int n = (*context->lineInfos)->Length();
    std::vector<VLPoint_<int>> cells;
    index->GetCellsOnSegment(cells, connector, 0);
    const int lo = AlongOf(connector.start, axis), hi = AlongOf(connector.end, axis);
    for (const VLPoint_<int>& cell : cells) {
        if (!index->IsInside(0, cell.y, cell.x)) continue;
        for (const LineCellEntry& e : index->Cell(0, cell.y, cell.x).entries) {
            const int s = e.lineNumber;
            if (s < 0 || s >= n || !Info(s).usable) continue;
            const VL_ContourLine& seg = Segment(s);
            // Pieces must follow the same axis and lie wholly within the gap, which relies on the
            // connector's start coming before its end.
            if (AxisOf(seg) != axis || AlongOf(seg.start, axis) < lo || AlongOf(seg.end, axis) > hi) continue;
            const int owner = RootOf(Groups(), Info(s).groupId);
            if (owner == self || (owner >= 0 && Group(owner).segments.size() >= 2)) continue;
            const float dS = std::fabs(connector.GetSignedDistance(seg.start));
            const float dE = std::fabs(connector.GetSignedDistance(seg.end));
            // Both ends have to be within half a module of the connector and at least one within a
            // third: with m = 9, distances 4 and 3 pass, while 4 and 4 or 5 and 0 fail.
            if (dS > m / 2 || dE > m / 2 || (dS > m / 3 && dE > m / 3)) continue;
            out.push_back(s);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // Inserting one by one in front at the head keeps the group ascending.
    std::sort(out.begin(), out.end(), [&](int a, int b) {
        const int sa = AlongOf(Segment(a).start, axis), sb = AlongOf(Segment(b).start, axis);
        return atHead ? sa > sb : sa < sb;
    });
    return out;
}

// Searches a fan beyond the end, of reach a and half-angle b degrees, and returns the best-scoring
// segment or -1. Candidates score for lying on the line of S, lose all or part of it according to
// how the gap bends, and are marked down when others cross the gap. Side neighbours are recorded
// on the way, so even a call that returns -1 can change the group.
int LineGroup::FindAdjacentSegment(int endSegment, bool atHead, int a, int b) {
    const float m = context->moduleSize;
    const VL_ContourLine& S = Segment(endSegment);
    const OrientationVectorField* field = context->orientationField;
    int c = -1, ae = -1;
    if (field) {
        int K = -1;
        c = field->GetOrientation(atHead ? S.start : S.end, axis, K);
        if (c < 0) return -1;
        const int J = SignedAngle(S.GetDirectionAngle() - c);
        if (std::abs(J) > K) return -1;
        // The tolerance K reported by the field narrows the allowance for the connector: K = 8
        // leaves 12 degrees, K = 18 the minimum of 5.
        ae = std::max(20 - K, 5);
    }

    // The probe lies beyond the group's end, overlapping S by a third of a module.
    const float sLength = S.GetLength();
    if (!(sLength > 0)) return -1;
    const int L = RoundHalfAway(sLength);
    VLPoint_<int> p0 = S.start, p1 = S.end;
    if (c >= 0) {
        const VL_LineSegmentEnhanced ray(atHead ? S.start : S.end, atHead ? c : (c + 180) % 360, L);
        // The probe follows the field's direction instead of that of S; p0 and p1 are ordered so
        // that it still runs the way S does.
        p0 = atHead ? ray.start : ray.end;
        p1 = atHead ? ray.end : ray.start;
    }
    const float probeLength = PointDistance(p0, p1);
    if (!(probeLength > 0)) return -1;
    const double ux = (p1.x - p0.x) / static_cast<double>(probeLength), uy = (p1.y - p0.y) / static_cast<double>(probeLength);
    const int shift = RoundHalfAway(probeLength - m / 3) * (atHead ? -1 : 1);
    p0 = Moved(p0, ux, uy, shift);
    p1 = Moved(p1, ux, uy, shift);

    // P ends up a third of a module inside the end of S, whatever the length of S, and is the
    // narrow end of the fan.
    const VLPoint_<int> P = atHead ? p1 : p0, outer = atHead ? p0 : p1;
    const int r = RoundHalfAway(0.3f * m);
    VLPoint_<int> inner[2];
    if (axis == 0) {
        inner[0] = VLPoint_<int>(P.x, P.y - r);
        inner[1] = VLPoint_<int>(P.x, P.y + r);
    } else {
        inner[0] = VLPoint_<int>(P.x + r, P.y);
        inner[1] = VLPoint_<int>(P.x - r, P.y);
    }
    // Keeps the four corners in ring order: at the tail the rotated far corners come out on the
    // opposite sides, and the outline would cross itself.
    if (!atHead) std::swap(inner[0], inner[1]);
    // Brings the far end to about distance a from P: S of 30 pixels and a = 9 give -0.7, which
    // pulls it from 30 back to 9 pixels.
    const double grow = (a - sLength) / sLength;
    const VLPoint_<int> far(outer.x + RoundHalfAway((outer.x - P.x) * grow),
                            outer.y + RoundHalfAway((outer.y - P.y) * grow));
    const VLPoint_<int> corners[4] = {inner[0], inner[1], RotatedAbout(far, P, -b), RotatedAbout(far, P, b)};
    const VL_Quad quad(corners);

    // Segments with an end in a cell under the quad.
    std::vector<int> ids;
    const VLSpatialIndexOfLines* index = context->lineIndex;
    if (!index || index->IsInvalid() || index->GetLevelCount() == 0 || !context->image) return -1;
    {
        std::vector<VLPoint_<int>> cells;
        quad.GetInnerPixels(cells, 1, index->GetBaseLog2(), context->image->Cols(), context->image->Rows());
        const int n = (*context->lineInfos)->Length();
        const int self = Self();
        for (const VLPoint_<int>& cell : cells) {
            if (!index->IsInside(0, cell.y, cell.x)) continue;
            for (const LineCellEntry& e : index->Cell(0, cell.y, cell.x).entries) {
                if (e.edgeCodes == 0 || e.lineNumber < 0 || e.lineNumber >= n || !Info(e.lineNumber).usable) continue;
                if (RootOf(Groups(), Info(e.lineNumber).groupId) == self) continue;
                ids.push_back(e.lineNumber);
            }
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }

    const VLPoint_<int> sEnd = atHead ? S.start : S.end;
    std::vector<Candidate> list;
    for (int k : ids) {
        const VL_ContourLine& M = Segment(k);
        if (AxisOf(M) != axis) continue;
        const int owner = RootOf(Groups(), Info(k).groupId);
        float t;
        if (owner >= 0) {
            t = MeanDistanceOf(Group(owner));
            if (t < 0) t = Group(owner).MeanDistanceOf(*this);
        } else {
            t = DistanceToChain(M.GetMidPoint());
            if (t < 0) t = M.GetSignedDistance(S.GetMidPoint());
        }
        // Recorded before the candidate tests below, so segments rejected there still count as
        // neighbours; with m = 10 the limit is 13 pixels.
        if (t > 0 && t < 1.3f * m) {
            std::vector<int>& side = S.GetPointSide(M.GetMidPoint(), 1) == 3 ? side3Neighbours : side1Neighbours;
            if (std::find(side.begin(), side.end(), k) == side.end()) side.push_back(k);
        }
        // The neighbour may overlap S by up to 3 pixels: with S.start at 100, an M.end of 103
        // stays and 104 is dropped.
        if (atHead ? AlongOf(S.start, axis) < AlongOf(M.end, axis) - 3
                   : AlongOf(M.start, axis) < AlongOf(S.end, axis) - 3)
            continue;
        const VLPoint_<int> near = atHead ? M.end : M.start;
        if (quad.LocatePoint(near, 1) == 5) continue;
        const float dS = std::fabs(S.GetSignedDistance(M.start)), dE = std::fabs(S.GetSignedDistance(M.end));
        if (PointDistance(near, sEnd) > 0.3f * m && (dS > 0.8f * m || dE > 0.8f * m)) continue;
        int score = 0;
        // Only a free segment or the facing end of its group can score, as groups have to meet end
        // to end. The sum in brackets is twice the larger distance: m = 10 with distances 2 and 4
        // gives 100 - 8 = 92.
        if (owner < 0 || (atHead ? Group(owner).segments.back() : Group(owner).segments.front()) == k)
            score = std::max(0, 100 - RoundHalfAway(10.0f * (dS + dE + std::fabs(dS - dE)) / m));
        list.push_back({k, score});
    }

    auto connectorOf = [&](const VL_ContourLine& M) {
        return atHead ? VL_LineSegmentEnhanced(M.end, S.start) : VL_LineSegmentEnhanced(S.end, M.start);
    };
    for (Candidate& k : list) {
        if (k.score <= 0) continue;
        const VL_ContourLine& M = Segment(k.segment);
        const VL_LineSegmentEnhanced C = connectorOf(M);
        const int A = std::abs(AlongOf(C.end, axis) - AlongOf(C.start, axis));
        const int X = std::abs(AcrossOf(C.end, axis) - AcrossOf(C.start, axis));
        // Across so small a gap the connector's direction is too coarse to tell much, so the
        // segments themselves are compared instead. With m = 10 this means under 6 by 3 pixels,
        // either way round.
        if ((A < 0.6f * m && X < 0.3f * m) || (A < 0.3f * m && X < 0.6f * m)) {
            const int D = M.GetAngleDifference(S, 180);
            bool straightToDiagonalCheck = false;
            if (C.start.x == C.end.x || C.start.y == C.end.y) {
                if (D > 20 && M.GetLength() < 0.4f) {
                    k.score = 0;
                    continue;
                }
                // On a straight connector a bend of 25 degrees turns 92 into 82, while one of 40
                // degrees is rejected further down.
                if (D <= 20)
                    straightToDiagonalCheck = true;
                else
                    k.score -= 10;
            } else {
                const int step = static_cast<int>(m / 2);
                const VLPoint_<int> mm = M.GetMidPoint(), sm = S.GetMidPoint();
                const VLMatrix* bin = context->binaryImage.Get();
                if (BinaryAt(bin, VLPoint_<int>(mm.x + step, mm.y)) == BinaryAt(bin, VLPoint_<int>(sm.x + step, sm.y))) {
                    k.score = 0;
                    continue;
                }
            }
            if (!straightToDiagonalCheck && D > 35) {
                k.score = 0;
                continue;
            }
            if (M.GetDirectionAngle() % 90 == 45) k.score = 0;
            continue;
        }
        const int cAngle = C.GetDirectionAngle();
        if (c >= 0) {
            // The connector has to agree with the field at both ends of the gap, though missing
            // data at the far end is tolerated. A direction in c implies that field is not null.
            if (FoldedAngle(cAngle, c) >= ae) {
                k.score = 0;
                continue;
            }
            int K2 = -1;
            const int c2 = field->GetOrientation(atHead ? M.end : M.start, axis, K2);
            if (c2 != -1 && FoldedAngle(cAngle, c2) >= std::max(20 - K2, 5)) {
                k.score = 0;
                continue;
            }
        }
        const int P = SignedAngle(S.GetDirectionAngle() - cAngle), R = SignedAngle(M.GetDirectionAngle() - cAngle);
        if (std::abs(P) > 19 || std::abs(R) > 19) {
            k.score = 0;
            continue;
        }
        // P and R tell how far S and M turn from the connector. Opposite signs mean a smooth arc
        // through the gap, equal signs a sideways step; a zero beside a nonzero angle counts as an
        // arc.
        const bool apart = (P < 0) != (R < 0) || (P == 0 && R > 0) || (R == 0 && P > 0);
        float f;
        if (apart) {
            f = std::abs(P - R) <= 10 ? 1.0f : 0.75f;
        } else {
            const int s = std::abs(P + R), q = std::max(std::abs(P), std::abs(R));
            if (s > 20) {
                k.score = 0;
                continue;
            }
            // A step is judged by the sum and by the larger angle: 8 and 5 give 0.75, 12 and 6
            // give 0.5, and 12 and 12 were already rejected.
            f = (s < 7 || q < 6) ? 1.0f : s < 11 ? 0.75f : q < 11 ? 0.75f : 0.5f;
        }
        k.score = static_cast<int>(k.score * f);
    }

    // A connector crossing another candidate's segment is less likely the line's own gap.
    for (Candidate& k : list) {
        if (k.score <= 0) continue;
        const VL_LineSegmentEnhanced C = connectorOf(Segment(k.segment));
        const int lo = std::min(AlongOf(C.start, axis), AlongOf(C.end, axis));
        const int hi = std::max(AlongOf(C.start, axis), AlongOf(C.end, axis));
        for (const Candidate& l : list) {
            // Scores drop in place, so a candidate already brought down to zero no longer weighs
            // on later ones.
            if (&l == &k || l.score <= 0) continue;
            const VL_ContourLine& Ls = Segment(l.segment);
            const int ls = AlongOf(Ls.start, axis), le = AlongOf(Ls.end, axis);
            if (ls < lo || ls > hi || le < lo || le > hi) continue;
            VLPoint_<int> x;
            if (!CalcLineIntersection(C, Ls, x) || AlongOf(x, axis) < lo || AlongOf(x, axis) > hi) continue;
            const float d = std::fabs(C.GetSignedDistance(Ls.GetMidPoint()));
            // The nearer the crossing segment's midpoint is to the connector, the milder the
            // deduction: with m = 9, distances 2, 4, 6 and 9 cost 5, 10, 20 and half the score.
            if (m > 3 * d)
                k.score -= 5;
            else if (m > 2 * d)
                k.score -= 10;
            else if (m > d)
                k.score -= 20;
            else
                k.score /= 2;
        }
    }
    int best = -1, bestScore = 0;
    // The comparison is strict and the list ascending, so a tie goes to the lower segment number.
    for (const Candidate& k : list)
        if (k.score > bestScore) {
            bestScore = k.score;
            best = k.segment;
        }
    return best;
}

}  // namespace qtx
}  // namespace velorin
