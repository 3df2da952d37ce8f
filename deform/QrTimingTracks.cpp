// After the finder lines: the groups rebuilt with wider tolerances, the two timing tracks walked
// module by module between the finders (their length gives the symbol's size), and each edge line
// of one finder joined across the gap to the same grid line of the finder beside it.
#include <algorithm>
#include <cmath>

#include "deblur/PatternSearchInWindow.h"
#include "deform/ResistDeformationQRCode.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

namespace {

int Along(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.x : p.y; }
// The counterpart of Along: for a line running in x, its position across is y, and the other way
// round.
int Across(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.y : p.x; }
bool IsVertical(const VL_LineSegmentEnhanced& l) {
    return std::abs(l.start.x - l.end.x) < std::abs(l.start.y - l.end.y);
}
float DistanceToLine(const VL_LineSegmentEnhanced& l, const VLPoint_<int>& p) { return std::fabs(l.GetSignedDistance(p)); }
double Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
// The across coordinate of the line at an along coordinate.
float AcrossAt(const VL_LineSegmentEnhanced& l, int along, int axis) {
    bool ok = true;
    const float v = axis == 0 ? l.GetYAtX(along, ok) : l.GetXAtY(along, ok);
    // A line with no single value at that coordinate, such as one perpendicular to the axis,
    // answers with its midpoint instead.
    return ok ? v : static_cast<float>(Across(l.GetMidPoint(), axis));
}
// Giving the same point as all four corners collapses the quad, so its centre is p itself.
bool DarkAround(const VLMatrix& binary, const VLPoint_<int>& p, int a) {
    const VLPoint_<int> q[4] = {p, p, p, p};
    return IsCentreDark(binary, q, a);
}
// Maps 181 to 359 onto -179 to -1, so that directions on both sides of zero average properly: 359
// and 1 give 0 instead of 180.
int Signed180(int a) { return a >= 181 ? a - 360 : a; }

}  // namespace

// Keeps the existing groups and widens them in four passes, then refreshes the finder groups,
// traces the tracks and bridges the gaps. The order matters: bridging reads both the refreshed
// groups and the timing points.
void ResistDeformationQRCode::RegroupLines() {
    if (!context.contourLines) return;
    const size_t n = context.contourLines->size();
    VLRef<VLArray<LineInfo>> fresh(new VLArray<LineInfo>(static_cast<int>(n)));
    for (size_t i = 0; i < n; ++i) {
        LineInfo& r = (*fresh)[i];
        // The record stores a pointer into the contour line vector, so that vector must not be
        // resized while these records are in use.
        r.line = &(*context.contourLines)[i];
        if (lineInfos && i < static_cast<size_t>(lineInfos->Length())) {
            r.groupId = (*lineInfos)[i].groupId;
            r.usable = (*lineInfos)[i].usable;
        }
    }
    lineInfos = fresh;
    if (NeedExit()) return;
    // The first pass runs without the orientation field, which is built from that pass's result
    // and then serves the later ones.
    context.orientationField = nullptr;
    groups.reserve(std::max(groups.size(), n * 9 / 10));
    const float m = context.moduleSize;
    for (int k = 0; k < 4; ++k) {
        if (NeedExit()) return;
        // The four passes go from strict to loose: one module with tolerance 5, then 10, then two
        // modules with 5, then 10. For m = 10 the distances are 10, 10, 20 and 20.
        const int distance = RoundHalfAway((k / 2 + 1) * m), tolerance = k % 2 ? 10 : 5;
        if (k == 0) {
            SeedGroups(distance, tolerance, 10, true);
            if (NeedExit()) return;
            context.orientationField = orientationField.get();
            orientationField->BuildFromSegments(centralRegionFound, centralRegion);
            continue;
        }
        rootGroupCount = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (g % 10 == 0 && NeedExit()) return;
            if (groups[g].id != static_cast<int>(g)) continue;
            // Joins repeat until one fails. The bound of n + 1 rounds ends the loop even if a join
            // kept reporting success.
            for (size_t s = 0; s <= n && groups[g].JoinAtHead(distance, tolerance); ++s) {}
            for (size_t s = 0; s <= n && groups[g].JoinAtTail(distance, tolerance); ++s) {}
            ++rootGroupCount;
        }
        orientationField->Reweight();
    }
    RefreshFinderLineGroups();
    if (NeedExit()) return;
    TraceTimingTracks();
    if (NeedExit()) return;
    BridgeFinderLines();
}

// Merging changes group ids but not segment numbers, so the finder lines are looked up again
// through their segments.
void ResistDeformationQRCode::RefreshFinderLineGroups() {
    for (int c = 0; c < 4; ++c)
        if (finderFound[c])
            for (int a = 0; a < 2; ++a)
                for (int k = 0; k < 8; ++k) finderLineGroups[c][a][k] = GroupOfSegment(finderLineSegments[c][a][k]);
}

// Traces one track per direction, preferring top to bottom and left to right. timingSide records
// the side used: 0 bottom, 1 left, 2 right, 3 top; LinkTimingLines picks its finders from these
// flags.
void ResistDeformationQRCode::TraceTimingTracks() {
    dimension = -1;
    for (int a = 0; a < 2; ++a) {
        timingPoints[a].clear();
        timingLineGroups[a].clear();
    }
    for (bool& s : timingSide) s = false;
    if (finderFound[0] && finderFound[1]) {
        TraceTimingTrack(0, 1, 0);
        timingSide[3] = true;
    } else if (finderFound[3] && finderFound[2]) {
        TraceTimingTrack(3, 2, 0);
        timingSide[0] = true;
    }
    if (NeedExit()) return;
    if (finderFound[0] && finderFound[3]) {
        TraceTimingTrack(0, 3, 1);
        timingSide[1] = true;
    } else if (finderFound[1] && finderFound[2]) {
        TraceTimingTrack(1, 2, 1);
        timingSide[2] = true;
    }
}

// Walks from finder a to finder b by predicting a point, snapping it to a crossing line nearby and
// aiming again from there. The end point E is appended only on arrival, so a walk that is cut
// short leaves a list without it.
void ResistDeformationQRCode::TraceTimingTrack(int a, int b, int axis) {
    std::vector<VLPoint_<int>>& points = timingPoints[axis];
    std::vector<int>& crossed = timingLineGroups[axis];
    points.reserve(16);
    crossed.reserve(16);
    const VLMatrix* binary = context.binaryImage.Get();
    const std::vector<VL_ContourLine>* lines = context.contourLines;
    const VLPoint_<int> S = finderTimingStart[a][axis], E = finderTimingStart[b][axis];
    points.push_back(S);
    const int L = finderModuleLength[a][axis], L2 = finderModuleLength[a][1 - axis];
    if (!binary || !lines || L <= 0 || L2 <= 0) return;
    const float fL = static_cast<float>(L), fL2 = static_cast<float>(L2);
    const int r4 = std::max(1, L / 4), r3 = std::max(1, L / 3);
    const int nominal = axis == 0 ? 0 : 90;
    const int stepLength = axis == 0 ? L : L2;
    const float weightBase = static_cast<float>(axis == 0 ? L2 : L);
    VL_LineSegmentEnhanced step(S, finderAngle[a][axis], L);
    struct Near {
        int id;
        double distance;
    };
    // The largest QR symbol has 177 modules, so 180 steps of about a module cover any gap, and the
    // limit ends a walk that never arrives.
    for (int iteration = 0; iteration < 180; ++iteration) {
        VLPoint_<int> P = step.end;
        if (!binary->IsPointInside(step.start) && !binary->IsPointInside(step.end)) return;
        // Less than a fifth of a module before E, or beyond it, counts as arrival: with L = 10 and
        // E at 100, a prediction of 99 ends the walk.
        if (static_cast<float>(Along(E, axis) - Along(P, axis)) < 0.2f * fL) {
            points.push_back(E);
            return;
        }
        bool stopped = false;
        const int hx = static_cast<int>(0.6f * fL), hy = static_cast<int>(0.6f * fL2);
        const std::vector<int> ids = SegmentsInBox(P.x - hx, P.y - hy, P.x + hx, P.y + hy, true, &stopped);
        if (stopped) return;
        const VLPoint_<int> last = points.back();
        std::vector<Near> A, B;
        for (int id : ids) {
            if (static_cast<size_t>(id) >= lines->size()) continue;
            const VL_ContourLine& l = (*lines)[static_cast<size_t>(id)];
            // Lines parallel to the track go to A and guide position and direction; lines across
            // it go to B and mark module edges.
            const bool along = IsVertical(l) == (axis == 1);
            const float dP = DistanceToLine(l, P);
            if (along) {
                const float p = static_cast<float>(Along(P, axis));
                if (p > Along(l.start, axis) - 0.5f * fL && p < Along(l.end, axis) + 0.5f * fL && dP < 0.6f * fL2 &&
                    l.GetLength() > 0.4f * fL)
                    A.push_back({id, dP});
            } else {
                // The edge must also lie more than half a module from the last point, or the line
                // just crossed would be counted again.
                const float p = static_cast<float>(Across(P, axis));
                if (p >= Across(l.start, axis) - 0.3f * fL2 && p <= Across(l.end, axis) + 0.3f * fL2 && dP <= 0.6f * fL &&
                    DistanceToLine(l, last) > 0.5f * fL)
                    B.push_back({id, Distance(last, l.GetMidPoint())});
            }
        }
        if (NeedExit()) return;
        auto nearest = [](const Near& x, const Near& y) { return x.distance < y.distance; };
        if (!B.empty()) {
            // Distance is measured from the last point, not from the prediction, so the first edge
            // after it wins and no module is skipped.
            std::stable_sort(B.begin(), B.end(), nearest);
            const VL_ContourLine& C = (*lines)[static_cast<size_t>(B[0].id)];
            const VLPoint_<int> M = C.GetMidPoint();
            const float R = C.GetLength();
            // An edge this close to E belongs to the finder, so the walk ends without adding it to
            // the crossed lines.
            if (DistanceToLine(C, E) < 0.2f * fL) {
                points.push_back(E);
                return;
            }
            VLPoint_<int> Q = M;
            // An edge about one module long spans just the track, so its midpoint lies on the
            // track's centre. For L2 = 10 this covers lengths above 5 and below 12.
            if (R > 0.5f * fL2 && R < 1.2f * fL2) {
                Q = M;
            } else if (R < fL2 || A.empty()) {
                if (!CalcLineIntersection(C, step, Q)) Q = M;
                // A long edge with no side line to help is kept half a module clear of its ends:
                // from 40 to 70 with L2 = 10, the point is held between 45 and 65.
                if (R > fL2) {
                    const int lo = Along(C.start, 1 - axis), hi = Along(C.end, 1 - axis);
                    int q = Across(Q, axis);
                    if (q < lo + 0.5f * fL2) q = static_cast<int>(lo + 0.5f * fL2);
                    if (q > hi - 0.5f * fL2) q = static_cast<int>(hi - 0.5f * fL2);
                    (axis == 0 ? Q.y : Q.x) = q;
                }
            } else {
                std::stable_sort(A.begin(), A.end(), nearest);
                const VL_ContourLine& G = (*lines)[static_cast<size_t>(A[0].id)];
                const int s = step.GetPointSide(G.GetMidPoint(), 1);
                // A long edge runs past the track, so its midpoint would mislead. The nearest side
                // line gives the track's border instead, and the point is placed 0.35 module from
                // it, on the side where the walk runs.
                float v = AcrossAt(G, Along(P, axis), axis);
                const float shift = 0.35f * fL2;
                // A side line with no side relative to the step cannot tell which way to move, so
                // the midpoint of the crossing line decides.
                if (s == 0) {
                    const float target = static_cast<float>(Across(M, axis));
                    if (target > v) v += shift;
                    else if (target < v) v -= shift;
                } else if ((axis == 0) == (s == 3)) {
                    v += shift;
                } else {
                    v -= shift;
                }
                const float u = AcrossAt(C, static_cast<int>(v), 1 - axis);
                Q = axis == 0 ? VLPoint_<int>(static_cast<int>(u + 0.5f), static_cast<int>(v + 0.5f))
                              : VLPoint_<int>(static_cast<int>(v + 0.5f), static_cast<int>(u + 0.5f));
            }
            // The point and its line are added together; AssignGridLines relies on this pairing
            // when it compares the two list sizes.
            points.push_back(Q);
            crossed.push_back(GroupOfSegment(B[0].id));
            P = Q;
        } else {
            // With no edge in reach, the point is set 0.3 module from a side line, staying on its
            // own side of it: for L2 = 10, a line at 100 and a point at 107 give 103.
            if (!A.empty()) {
                const float o = AcrossAt((*lines)[static_cast<size_t>(A[0].id)], Along(P, axis), axis);
                const float p = static_cast<float>(Across(P, axis));
                (axis == 0 ? P.y : P.x) = o < p ? static_cast<int>(o + 0.3f * fL2 + 0.5f) : static_cast<int>(o - 0.3f * fL2 + 0.5f);
            }
            VLPoint_<int> before = P, after = P;
            (axis == 0 ? before.x : before.y) -= r3;
            (axis == 0 ? after.x : after.y) += r3;
            // A change between dark and light a third of a module either way shows an edge without
            // a detected line. The point is recorded but no crossed line is, so the list sizes
            // stop matching.
            if (DarkAround(*binary, before, r4) != DarkAround(*binary, after, r4)) points.push_back(P);
        }
        if (NeedExit()) return;
        int tolerance = -1;
        int D = context.orientationField ? context.orientationField->GetOrientation(P, axis, tolerance) : -1;
        D = Signed180(D);
        int direction;
        if (!A.empty()) {
            float weights = 0.0f, angles = 0.0f;
            for (const Near& n : A) {
                const int angle = (*lines)[static_cast<size_t>(n.id)].GetDirectionAngle();
                if (angle == 45) continue;
                // Side lines closer to the point weigh more in the mean direction.
                const float w = weightBase - static_cast<float>(n.distance);
                weights += w;
                angles += w * static_cast<float>(Signed180(angle));
            }
            const float mean = weights == 0.0f ? angles : angles / weights;
            // The orientation field counts four parts and the side lines one. The sum is divided
            // by 5, and negative results are wrapped: q = -10 gives -2 and so 358.
            const int q = RoundHalfAway(mean) + 4 * D;
            direction = q / 5 + (q < -4 ? 360 : 0);
        } else {
            // Without side lines, the axis direction takes one part and the field two: on the
            // vertical track a field value of 93 gives (90 + 186) / 3 = 92.
            const int q = nominal + 2 * D;
            direction = q / 3 + (q < -2 ? 360 : 0);
        }
        // The next step starts from the snapped point, so prediction errors do not add up along
        // the track.
        step = VL_LineSegmentEnhanced(P, direction, stepLength);
    }
}

// For each pair of finders side by side, follows every line of the first across the gap, taking in
// fitting groups on the way until the matching line of the second is reached or the walk stalls.
void ResistDeformationQRCode::BridgeFinderLines() {
    const std::vector<VL_ContourLine>* lines = context.contourLines;
    if (!lines || !context.image) return;
    const float m = context.moduleSize;
    const int stepLength = static_cast<int>(m), h = RoundHalfAway(m);
    // A walk advances by at least a pixel a step or ends: it cannot outrun the image.
    const int cap = (context.image->Cols() + context.image->Rows()) / std::max(1, stepLength) + 1;
    static const int kPairs[4][3] = {{0, 1, 0}, {0, 3, 1}, {3, 2, 0}, {1, 2, 1}};
    for (int p = 0; p < 4; ++p) {
        const int f = kPairs[p][0], g = kPairs[p][1], axis = kPairs[p][2];
        if (!finderFound[f] || !finderFound[g]) continue;
        // Lines are taken from the inside of the symbol outwards: 7 down to 0 for the top and left
        // pairs, 0 up to 7 for the others. Each line then has its inner neighbour as reference.
        const bool outward = p < 2;
        int R = -1;
        for (int n = 0; n < 8; ++n) {
            const int k = outward ? 7 - n : n;
            if (NeedExit()) return;
            const int A = RootOf(finderLineGroups[f][axis][k]);
            int B = RootOf(finderLineGroups[g][axis][k]);
            const int neighbour = outward ? k - 1 : k + 1;
            const bool hasNeighbour = neighbour >= 0 && neighbour <= 7;
            const int oA = hasNeighbour ? RootOf(finderLineGroups[f][axis][neighbour]) : -1;
            const int oB = hasNeighbour ? RootOf(finderLineGroups[g][axis][neighbour]) : -1;
            const int reference = R;
            // Set before the skip below, so a line that is already joined still serves as
            // reference for the next one.
            R = A;
            if (A == B || A < 0 || B < 0 || groups[static_cast<size_t>(A)].segments.empty() ||
                groups[static_cast<size_t>(B)].segments.empty())
                continue;
            VLPoint_<int> current = (*lines)[static_cast<size_t>(groups[static_cast<size_t>(A)].segments.back())].end;
            const int target = Along((*lines)[static_cast<size_t>(groups[static_cast<size_t>(B)].segments.front())].start, axis);
            for (int walk = 0; walk < cap; ++walk) {
                const int direction = Orientation(current, axis);
                if (direction < 0) break;
                const VLPoint_<int> Q = VL_LineSegmentEnhanced(current, direction, stepLength).end;
                // A step that makes no headway ends the walk, which also covers a step length of
                // zero.
                if (Along(Q, axis) <= Along(current, axis)) break;
                // Passing the start of B without finding a better link joins the two ends
                // directly.
                if (Along(Q, axis) > target) {
                    groups[static_cast<size_t>(A)].MergeGroup(B, false);
                    break;
                }
                bool stopped = false;
                std::vector<int> kept;
                for (int id : SegmentsInBox(Q.x - h, Q.y - h, Q.x + h, Q.y + h, true, &stopped)) {
                    if (static_cast<size_t>(id) >= lines->size() || IsVertical((*lines)[static_cast<size_t>(id)]) != (axis == 1))
                        continue;
                    const int G = RootOf(GroupOfSegment(id));
                    // Besides the line itself, the neighbouring line of the second finder is
                    // excluded, since taking it in would join two different grid lines.
                    if (G < 0 || G == A || G == oB || groups[static_cast<size_t>(G)].segments.empty()) continue;
                    const VLPoint_<int> s = (*lines)[static_cast<size_t>(groups[static_cast<size_t>(G)].segments.front())].start;
                    if (std::abs(s.x - Q.x) > h || std::abs(s.y - Q.y) > h) continue;
                    if (reference >= 0) {
                        const int at = groups[static_cast<size_t>(reference)].PositionNear(Along(s, axis));
                        // A candidate must lie on the outer side of the reference line at its own
                        // position, which keeps the grid lines from changing order.
                        if (at < 0 || (outward ? Across(s, axis) > at : Across(s, axis) <= at)) continue;
                    }
                    kept.push_back(G);
                }
                if (stopped) return;
                std::sort(kept.begin(), kept.end());
                kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
                if (kept.empty()) {
                    current = Q;
                    continue;
                }
                // Meeting B itself settles the matter, so no scoring is needed.
                if (std::find(kept.begin(), kept.end(), B) != kept.end()) {
                    groups[static_cast<size_t>(A)].MergeGroup(B, false);
                    break;
                }
                std::vector<std::pair<int, int>> scored;
                for (int G : kept) {
                    const LineGroup& group = groups[static_cast<size_t>(G)];
                    const VLPoint_<int> s = (*lines)[static_cast<size_t>(group.segments.front())].start;
                    double x = -1;
                    // The first line has no reference and is judged by the timing points, which
                    // run through module centres, half a module from the line. For m = 10, a
                    // distance of 5 gives a deviation of 0 and 6 gives 20.
                    if (reference < 0) {
                        const std::vector<VLPoint_<int>>& t = timingPoints[axis];
                        if (Along((*lines)[static_cast<size_t>(group.segments.back())].end, axis) <= target) {
                            for (size_t i = 0; i + 1 < t.size(); ++i) {
                                const int lo = std::min(Along(t[i], axis), Along(t[i + 1], axis));
                                const int hi = std::max(Along(t[i], axis), Along(t[i + 1], axis));
                                if (Along(s, axis) < lo || Along(s, axis) > hi) continue;
                                const VLPoint_<int>& tp =
                                    Distance(s, t[i]) < Distance(s, t[i + 1]) ? t[i] : t[i + 1];
                                if (outward ? Across(s, axis) > Across(tp, axis) : Across(s, axis) < Across(tp, axis))
                                    x = 100.0 * std::fabs(2.0 * Distance(s, tp) / m - 1.0);
                                break;
                            }
                        }
                    } else {
                        const LineGroup& r = groups[static_cast<size_t>(reference)];
                        const double dA = r.MeanDistanceOf(groups[static_cast<size_t>(A)]);
                        const double dB = r.MeanDistanceOf(groups[static_cast<size_t>(B)]);
                        const double dG = r.MeanDistanceOf(group);
                        // A fitting group lies as far from the reference as the two finder lines
                        // do on average. With both at 10, a distance of 12 deviates by 20.
                        if (dA > 0 && dB > 0 && dG >= 0) {
                            const double dOA = oA >= 0 ? r.MeanDistanceOf(groups[static_cast<size_t>(oA)]) : -1;
                            const double dOB = oB >= 0 ? r.MeanDistanceOf(groups[static_cast<size_t>(oB)]) : -1;
                            // The next lines out refine the scale: with dA = dB = 10, dOA = dOB =
                            // 20 and dG = 12, (48 - 20) / 40 - 0.5 is 0.2, again a deviation of
                            // 20.
                            if (oA >= 0 && oB >= 0 && dOA > 0 && dOB > 0)
                                x = 100.0 * std::fabs((4 * dG - (dA + dB)) / (dOA + dOB) - 0.5);
                            else
                                x = 100.0 * std::fabs(2 * dG / (dA + dB) - 1);
                        }
                    }
                    // The score is 100 less the deviation and never below 0; a candidate that
                    // could not be measured also gets 0.
                    scored.emplace_back(x < 0 ? 0 : std::max(0, 100 - RoundHalfAway(x)), G);
                }
                std::stable_sort(scored.begin(), scored.end(),
                                 [](const std::pair<int, int>& u, const std::pair<int, int>& v) { return u.first > v.first; });
                const int best = scored.front().first, G = scored.front().second;
                // A match needs more than 60 with a reference line, but only more than 20 when
                // judged by the timing points.
                if (best > 60 || (best > 20 && reference < 0)) {
                    groups[static_cast<size_t>(A)].MergeGroup(G, false);
                    // The walk goes on from the end of the group taken in. Its segments are read
                    // after the merge, so this relies on MergeGroup leaving that list filled.
                    current = (*lines)[static_cast<size_t>(groups[static_cast<size_t>(G)].segments.back())].end;
                } else {
                    current = Q;
                }
            }
        }
    }
}

}  // namespace qtx
}  // namespace velorin
