// The QR grid lines: the finder lines at both ends and the timing lines between them (or, when
// the tracks gave no size, the long groups of the area), linked to their neighbours, intersected
// into the module grid with a one-module ring around it.
#include <algorithm>
#include <climits>
#include <cmath>

#include "contour/LineSpatialIndex.h"
#include "deform/ResistDeformationQRCode.h"

namespace velorin {
namespace qtx {

namespace {

// A tracer from the group's first polyline point, for the intersections.
void FreshTracer(LineGroup& g) { g.tracer = VLRef<GroupLineSegmentTracer>(new GroupLineSegmentTracer(g, 0)); }

int Along(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.x : p.y; }
// A line at exactly 45 degrees has equal extents and counts as horizontal, because the comparison
// is strict.
bool IsVertical(const VL_LineSegmentEnhanced& l) {
    return std::abs(l.start.x - l.end.x) < std::abs(l.start.y - l.end.y);
}

}  // namespace

// Fills the D + 1 line slots of each axis from the finder lines and the timing crossings.
// gridLinesAssigned turns true only on the last line, so an early return sends BuildModuleGrid to
// its fallback of collecting long groups.
void ResistDeformationQRCode::AssignGridLines() {
    gridLinesAssigned = false;
    if (dimension == -1) return;
    // A track that reached its end point through detected lines alone holds one point per line
    // plus the two end points. A point without a line, or a missing end point, upsets that
    // balance, and the crossings could then no longer be numbered by module.
    for (int a = 0; a < 2; ++a)
        if (timingLineGroups[a].size() + 2 != timingPoints[a].size()) return;
    const int D = dimension;
    // Each finder owns eight lines. At D = 15 slots 0 to 7 and 8 to 15 just fill the 16 slots,
    // while a smaller D would make the two ends overlap.
    if (D < 15) return;
    for (std::vector<int>& list : gridLines) list.assign(static_cast<size_t>(D + 1), -1);
    // Indexed by corner, clockwise from the top left, then by axis; 1 puts the finder at the far
    // end. With D = 21, corner 1 has its row lines at slots 0 to 7 and its column lines at 14 to
    // 21.
    static const int kStart[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int c = 0; c < 4; ++c) {
        if (!finderFound[c]) continue;
        for (int a = 0; a < 2; ++a) {
            const int s = kStart[c][a] * (D - 7);
            for (int k = 0; k < 8; ++k) {
                int& entry = gridLines[a][static_cast<size_t>(s + k)];
                // Two finders beside each other supply the same slots, so the first one found
                // keeps the entry.
                if (entry == -1) entry = finderLineGroups[c][a][k];
            }
        }
    }
    // The timing lines fill the gap between the finder slots: for D = 21 there are six, in slots 8
    // to 13.
    if (D > 15) {
        for (int a = 0; a < 2; ++a) {
            // Row lines come from the vertical track, column lines from the horizontal one.
            const std::vector<int>& crossed = timingLineGroups[1 - a];
            for (int k = 0; k < D - 15 && static_cast<size_t>(k) < crossed.size(); ++k)
                gridLines[a][static_cast<size_t>(8 + k)] = crossed[static_cast<size_t>(k)];
        }
    }
    // Groups may have been merged since their ids were stored, so each id is replaced by that of
    // its surviving root.
    for (std::vector<int>& list : gridLines)
        for (int& id : list)
            if (id != -1) id = RootOf(id);
    gridLinesAssigned = true;
}

// Walks the lines crossed by a timing track away from one finder and offers each of them two
// chains of references, one per direction flag. A line that accepts joins the chain and becomes
// the reference for the next one, so the walking order matters.
void ResistDeformationQRCode::LinkTimingLines() {
    if (timingLineGroups[0].empty() || timingLineGroups[1].empty()) return;
    const float m = context.moduleSize;
    auto valid = [this](int g) { return g >= 0 && static_cast<size_t>(g) < groups.size(); };
    // The mean distance can fail in one direction and succeed in the other, so a negative result
    // is retried with the groups swapped. The answer stays negative if both fail.
    auto distance = [&](int from, int to) -> float {
        if (!valid(from) || !valid(to)) return -1.0f;
        const float d = groups[static_cast<size_t>(from)].MeanDistanceOf(groups[static_cast<size_t>(to)]);
        return d < 0 ? groups[static_cast<size_t>(to)].MeanDistanceOf(groups[static_cast<size_t>(from)]) : d;
    };
    // Turns a distance into a number of modules with a bias towards the smaller count. For m = 10,
    // a distance of 16 gives 1.45 and rounds to 1, while 17 gives 1.55 and rounds to 2.
    auto offset = [&](float d) { return RoundHalfAway((d - 0.15f * m) / m); };
    for (int axis = 0; axis < 2; ++axis) {
        // Row lines (axis 0) cross the vertical track, column lines the horizontal one.
        const bool far = axis == 0 ? timingSide[2] : timingSide[0];
        const bool fw = axis == 0 ? timingSide[3] : timingSide[1];
        // F is the finder where the walk starts and G the one where it ends, both on the side
        // where the track was found. For row lines with the left and top tracks, far is false and
        // fw true, giving F = 0 and G = 3.
        int F, G;
        if (axis == 0) {
            F = far ? (fw ? 1 : 2) : (fw ? 0 : 3);
            G = far ? (fw ? 2 : 1) : (fw ? 3 : 0);
        } else {
            F = far ? (fw ? 3 : 2) : (fw ? 0 : 1);
            G = far ? (fw ? 2 : 3) : (fw ? 1 : 0);
        }
        std::vector<int>& track = timingLineGroups[1 - axis];
        for (int& id : track) id = RootOf(id);
        for (int32_t& id : finderLineGroups[G][axis]) id = RootOf(id);
        const int first = RootOf(finderLineGroups[F][axis][fw ? 7 : 0]);
        std::vector<int> list1(1, first), list2(1, first);
        const int count = static_cast<int>(track.size());
        for (int k = 0; k < count; ++k) {
            if ((k & 5) == 0 && NeedExit()) return;
            const int X = track[static_cast<size_t>(fw ? k : count - 1 - k)];
            if (!valid(X)) continue;
            int n = offset(distance(list1.back(), X));
            // A skipped module is recorded as -2 in front of the last entry, turning {5} into {-2,
            // 5}. The back of the list thus stays a real group, which the next distance
            // measurement needs.
            if (n >= 2)
                list1.insert(list1.end() - 1, -2);
            else
                n = 1;
            // The call receives a temporary copy, so the running chain changes only through the
            // insert above and the push_back after an accepted extension.
            if (groups[static_cast<size_t>(X)].ExtendAlongReference(std::vector<int>(list1), !far, fw, n, false))
                list1.push_back(X);
            // The second chain reuses the module count measured from the first one, so both record
            // the same gap even when their last entries differ.
            if (n >= 2) list2.insert(list2.end() - 1, -2);
            if (groups[static_cast<size_t>(X)].ExtendAlongReference(std::vector<int>(list2), far, fw, n, false))
                list2.push_back(X);
        }
        // Carries the second chain on into the finder at the far end, visiting its lines from the
        // gap outwards. The count is raised to at least 1 because a failed distance rounds to a
        // lower value.
        for (int k = 0; k < 8; ++k) {
            const int X = finderLineGroups[G][axis][fw ? k : 7 - k];
            if (!valid(X)) continue;
            const int n = std::max(1, offset(distance(list2.back(), X)));
            if (groups[static_cast<size_t>(X)].ExtendAlongReference(std::vector<int>(list2), far, fw, n, true))
                list2.push_back(X);
        }
    }
}

// Sweeps a strip one module wide beside the probe and returns the root groups of the parallel
// lines found in it. The probe is moved for the caller too, so repeated calls examine successive
// strips.
void ResistDeformationQRCode::NeighbourGroupsBeside(int group, VL_LineSegmentEnhanced& probe, int side,
                                                    std::vector<int>& out) {
    out.clear();
    const VL_LineSegmentEnhanced before = probe;
    // The shift comes before the guards, so the probe advances even when the lookup is given up.
    probe.Shift(side, RoundHalfAway(context.moduleSize));
    const int G = RootOf(group);
    if (G < 0 || !context.contourLines || !context.image || lineIndex.GetLevelCount() == 0) return;
    // The corners run around the strip's outline, so the second edge is listed from end to start.
    // Listing it the other way would make the sides cross.
    const VLPoint_<int> quad[4] = {before.start, before.end, probe.end, probe.start};
    std::vector<VLPoint_<int>> cells;
    VL_Quad(quad).GetInnerPixels(cells, 1, lineIndex.GetBaseLog2(), context.image->Cols(), context.image->Rows());
    const std::vector<VL_ContourLine>& lines = *context.contourLines;
    const LineGroup& g = groups[static_cast<size_t>(G)];
    for (const VLPoint_<int>& cell : cells) {
        if (cell.x < 0 || cell.y < 0 || cell.y >= lineIndex.GetLevelRows(0) || cell.x >= lineIndex.GetLevelCols(0))
            continue;
        for (const LineCellEntry& e : lineIndex.Cell(0, cell.y, cell.x).entries) {
            const int id = e.lineNumber;
            if (id < 0 || static_cast<size_t>(id) >= lines.size()) continue;
            const VL_ContourLine& l = lines[static_cast<size_t>(id)];
            // Cells can hold lines that merely touch the strip, so a line must have its midpoint
            // on the requested side and run along the group's own axis.
            if (before.GetPointSide(l.GetMidPoint(), 1) != side || static_cast<int>(IsVertical(l)) != g.axis) continue;
            const int r = RootOf(GroupOfSegment(id));
            if (r < 0) continue;
            // Keeps groups between one pixel and 1.3 modules away, which is 1 to 13 pixels for m =
            // 10. A failed distance is negative and drops out here as well.
            const float d = g.MeanDistanceOf(groups[static_cast<size_t>(r)]);
            if (d >= 1.0f && d <= 1.3f * context.moduleSize) out.push_back(r);
        }
    }
    // Several lines of one group can turn up in several cells; sorting by id first brings the
    // repeats together for unique.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Starting from each long contour line, steps sideways through up to three strips on both sides
// and offers the groups met there the chains L1 and L2 as references, which differ in the
// direction flag passed.
void ResistDeformationQRCode::LinkAlongLongSegments() {
    if (!lineInfos || !context.contourLines) return;
    const float m = context.moduleSize;
    const int h = RoundHalfAway(0.5f * m);
    const size_t n = std::min(static_cast<size_t>(lineInfos->Length()), context.contourLines->size());
    for (size_t i = 0; i < n; ++i) {
        if ((i & 10) == 0 && NeedExit()) return;
        const VL_ContourLine& S = (*context.contourLines)[i];
        // Leaving the loop at the first short line relies on the contour lines being ordered from
        // longest to shortest.
        if (S.GetLength() < 3.0f * m) break;
        const int G = RootOf((*lineInfos)[i].groupId);
        if (G < 0) continue;
        for (int d : {3, 1}) {
            VL_LineSegmentEnhanced probe = S;
            // The half-module start centres the first strip on the expected neighbour: for m = 10
            // the strip covers 5 to 15 pixels from the line.
            probe.Shift(d, h);
            std::vector<int> beside;
            NeighbourGroupsBeside(G, probe, d, beside);
            // The same side number means opposite coordinate directions on the two axes, so the
            // flag is true for side 1 on axis 0 and for side 3 on axis 1.
            const bool positive = (d == 1) != (groups[static_cast<size_t>(G)].axis == 1);
            for (int K : beside) {
                if (K == G) continue;
                std::vector<int> L1(1, G), L2(1, G);
                int f = 1, C = K;
                for (int j = 0; j <= 2;) {
                    LineGroup& c = groups[static_cast<size_t>(C)];
                    if (c.ExtendAlongReference(std::vector<int>(L1), true, positive, f, false)) {
                        L1.push_back(C);
                    } else {
                        L1.push_back(-2);
                        ++f;
                    }
                    if (c.ExtendAlongReference(std::vector<int>(L2), false, positive, 1, false)) {
                        L2.push_back(C);
                    } else {
                        L2.push_back(-2);
                        ++f;
                    }
                    if (j >= 2) break;
                    std::vector<int> next;
                    NeighbourGroupsBeside(C, probe, d, next);
                    // An empty strip adds a placeholder to both chains and uses up one step of j.
                    // Two empty strips in a row from j = 0 bring j to 2 and end the chain.
                    while (next.empty()) {
                        L1.push_back(-2);
                        L2.push_back(-2);
                        f += 2;
                        if (++j > 1) break;
                        NeighbourGroupsBeside(C, probe, d, next);
                    }
                    if (next.empty()) break;
                    // The list is sorted by id, so the chain goes on with the lowest-numbered
                    // neighbour and ignores the others.
                    C = next.front();
                    ++j;
                }
            }
        }
    }
}

// Copies the crossings one row and one column inwards, then makes the ring by moving the outermost
// crossings w pixels outwards. The inner grid needs at least one row and one column.
VLRef<GridPointPositionInfo> ResistDeformationQRCode::AddMarginRing(const GridPointPositionInfo& inner, int w,
                                                                    int width, int height) {
    const int R = inner.rows, C = inner.columns;
    VLRef<GridPointPositionInfo> out(new GridPointPositionInfo(R + 2, C + 2));
    GridPointPositionInfo& g = *out;
    // The 64-bit sum cannot overflow, and the result is held inside the image: with w = 10, a
    // coordinate of 5 becomes 0, and 95 in a width of 100 becomes 99.
    auto lower = [w](int v) { return static_cast<int>(std::max<int64_t>(0, static_cast<int64_t>(v) - w)); };
    auto upper = [w](int v, int limit) {
        return static_cast<int>(std::min<int64_t>(limit - 1, static_cast<int64_t>(v) + w));
    };
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) g.At(r + 1, c + 1) = inner.At(r, c);
    for (int r = 0; r < R; ++r) {
        g.At(r + 1, 0) = VLPoint_<int>(lower(inner.At(r, 0).x), inner.At(r, 0).y);
        g.At(r + 1, C + 1) = VLPoint_<int>(upper(inner.At(r, C - 1).x, width), inner.At(r, C - 1).y);
    }
    for (int c = 0; c < C; ++c) {
        g.At(0, c + 1) = VLPoint_<int>(inner.At(0, c).x, lower(inner.At(0, c).y));
        g.At(R + 1, c + 1) = VLPoint_<int>(inner.At(R - 1, c).x, upper(inner.At(R - 1, c).y, height));
    }
    // The corners come last because they combine finished ring points: x from the side column and
    // y from the top or bottom row.
    g.At(0, 0) = VLPoint_<int>(g.At(1, 0).x, g.At(0, 1).y);
    g.At(0, C + 1) = VLPoint_<int>(g.At(1, C + 1).x, g.At(0, C).y);
    g.At(R + 1, C + 1) = VLPoint_<int>(g.At(R, C + 1).x, g.At(R + 1, C).y);
    g.At(R + 1, 0) = VLPoint_<int>(g.At(R, 0).x, g.At(R + 1, 1).y);
    return out;
}

// Settles the two line families, from the assigned slots or from long groups, fills in blocked
// extensions and intersects every row with every column. The member grid is set only at the very
// end, so the early returns leave its previous value in place.
void ResistDeformationQRCode::BuildModuleGrid() {
    if (!context.contourLines || !context.image) return;
    const std::vector<VL_ContourLine>& lines = *context.contourLines;
    const float m = context.moduleSize;
    const int W = context.image->Cols(), H = context.image->Rows();
    auto valid = [this](int g) { return g >= 0 && static_cast<size_t>(g) < groups.size(); };
    auto span = [&](int g) {
        const LineGroup& group = groups[static_cast<size_t>(g)];
        if (group.segments.empty()) return 0;
        return Along(lines[static_cast<size_t>(group.segments.back())].end, group.axis) -
               Along(lines[static_cast<size_t>(group.segments.front())].start, group.axis);
    };
    // Borders: top, bottom, left, right; -1 unknown.
    int border[4] = {-1, -1, -1, -1};
    // Linking may have merged groups again, so roots are looked up once more. Dropping empty slots
    // closes the gaps, after which an index gives a line's order and no longer its module number.
    if (gridLinesAssigned) {
        for (std::vector<int>& list : gridLines) {
            for (int& id : list)
                if (id != -1) id = RootOf(id);
            list.erase(std::remove_if(list.begin(), list.end(), [&valid](int id) { return !valid(id); }), list.end());
        }
    } else {
        for (int a = 0; a < 2; ++a) {
            gridLines[a].clear();
            for (size_t g = 0; g < groups.size(); ++g) {
                const LineGroup& group = groups[g];
                // A group whose id differs from its index has been merged into another and would
                // be listed twice.
                if (group.id != static_cast<int>(g) || group.axis != a || group.segments.empty()) continue;
                const VLPoint_<int> first = group.headPoints.empty()
                                                ? lines[static_cast<size_t>(group.segments.front())].start
                                                : group.headPoints.back();
                const VLPoint_<int> last = group.tailPoints.empty()
                                               ? lines[static_cast<size_t>(group.segments.back())].end
                                               : group.tailPoints.back();
                // The length, including the extension points, must exceed a third of the image
                // side. Multiplying avoids the rounding of a division: at W = 300, a length of 100
                // fails and 101 passes.
                if (3 * static_cast<int64_t>(Along(last, a) - Along(first, a)) > (a == 0 ? W : H))
                    gridLines[a].push_back(static_cast<int>(g));
            }
            // The trimming and duplicate steps below treat list order as position, so the sort
            // must come first.
            std::sort(gridLines[a].begin(), gridLines[a].end(),
                      [this](int i, int j) { return CompareGroupPosition(groups, i, j); });
        }
        // Either finder on a side can supply the border line; the first is preferred, and -1 means
        // neither was found.
        auto finderLine = [this](int c1, int c2, int axis, int k) {
            if (finderFound[c1]) return RootOf(finderLineGroups[c1][axis][k]);
            if (finderFound[c2]) return RootOf(finderLineGroups[c2][axis][k]);
            return -1;
        };
        border[0] = finderLine(0, 1, 0, 0);
        border[1] = finderLine(2, 3, 0, 7);
        border[2] = finderLine(0, 3, 1, 0);
        border[3] = finderLine(1, 2, 1, 7);
        // Top and left borders cut what precedes them, bottom and right what follows. The border
        // itself stays, and a border missing from the list cuts nothing.
        for (int b = 0; b < 4; ++b) {
            if (border[b] < 0) continue;
            std::vector<int>& list = gridLines[b < 2 ? 0 : 1];
            const auto it = std::find(list.begin(), list.end(), border[b]);
            if (it == list.end()) continue;
            if (b % 2 == 0)
                list.erase(list.begin(), it);
            else
                list.erase(it + 1, list.end());
        }
        for (std::vector<int>& list : gridLines) {
            if (list.empty()) continue;
            size_t J = 0;
            int reference = -1;
            for (size_t I = 1; I < list.size();) {
                const LineGroup& gj = groups[static_cast<size_t>(list[J])];
                const float d = gj.MeanDistanceOf(groups[static_cast<size_t>(list[I])]);
                bool duplicate = false;
                if (d >= 0) {
                    duplicate = d < 0.15f * m;
                    if (!duplicate) {
                        reference = list[J];
                        J = I++;
                        continue;
                    }
                } else if (reference >= 0) {
                    const LineGroup& r = groups[static_cast<size_t>(reference)];
                    const float dI = r.MeanDistanceOf(groups[static_cast<size_t>(list[I])]);
                    const float dJ = r.MeanDistanceOf(gj);
                    duplicate = dI > 0 && dJ > 0 && std::fabs(dI - dJ) < 0.15f * m;
                }
                if (!duplicate) {
                    ++I;
                    continue;
                }
                if (span(list[J]) <= span(list[I])) {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(J));
                    J = I - 1;
                } else {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(I));
                }
            }
        }
    }
    if (NeedExit()) return;
    // Lines with blockers wait until an unblocked line follows and are then filled from the two
    // unblocked lines, with the list indices as positions. Blocked lines at the start wait for the
    // second unblocked line.
    for (std::vector<int>& list : gridLines) {
        if (NeedExit()) return;
        int previous = -1;
        std::vector<int> pending;
        for (size_t i = 0; i < list.size(); ++i) {
            LineGroup& g = groups[static_cast<size_t>(list[i])];
            if (!g.headBlockers.empty() || !g.tailBlockers.empty()) {
                pending.push_back(static_cast<int>(i));
                continue;
            }
            if (previous >= 0) {
                for (int p : pending)
                    groups[static_cast<size_t>(list[static_cast<size_t>(p)])].FillExtensionsBetween(
                        p, groups[static_cast<size_t>(list[static_cast<size_t>(previous)])], previous,
                        groups[static_cast<size_t>(list[i])], static_cast<int>(i));
                pending.clear();
            }
            previous = static_cast<int>(i);
        }
    }
    // A QR symbol is square, so the longer family gives up its weakest lines. This needs both
    // crossing borders, which are set only when the lines were not assigned by slot.
    if (gridLines[0].size() != gridLines[1].size()) {
        const int longer = gridLines[0].size() > gridLines[1].size() ? 0 : 1;
        // The borders across the longer family: left and right for rows, top and bottom for columns.
        const int b1 = longer == 0 ? border[2] : border[0], b2 = longer == 0 ? border[3] : border[1];
        if (b1 >= 0 && b2 >= 0) {
            std::vector<int>& list = gridLines[longer];
            FreshTracer(groups[static_cast<size_t>(b1)]);
            FreshTracer(groups[static_cast<size_t>(b2)]);
            std::vector<std::pair<double, int>> scored;
            for (int id : list) {
                LineGroup& g = groups[static_cast<size_t>(id)];
                FreshTracer(g);
                VLPoint_<int> p1, p2;
                g.IntersectWith(groups[static_cast<size_t>(b1)], p1);
                g.IntersectWith(groups[static_cast<size_t>(b2)], p2);
                double score = 0;
                for (int s : g.segments) {
                    const VL_ContourLine& l = lines[static_cast<size_t>(s)];
                    // A segment scores its full length if it reaches the stretch between the
                    // borders, widened by a module. With m = 10 and the first border at 100, a
                    // segment ending at 95 still counts.
                    if (Along(l.end, g.axis) >= Along(p1, g.axis) - m && Along(l.start, g.axis) <= Along(p2, g.axis) + m)
                        score += l.GetLength();
                }
                scored.emplace_back(score, id);
            }
            std::stable_sort(scored.begin(), scored.end(),
                             [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first < b.first; });
            // With 23 lines against 22, the one with the lowest score goes. Erasing by id keeps
            // the rest in positional order.
            const size_t drop = list.size() - gridLines[1 - longer].size();
            for (size_t i = 0; i < drop; ++i) list.erase(std::find(list.begin(), list.end(), scored[i].second));
        }
    }
    const int rows = static_cast<int>(gridLines[0].size()), columns = static_cast<int>(gridLines[1].size());
    if (rows < 1 || columns < 1) return;
    for (std::vector<int>& list : gridLines)
        for (int id : list) FreshTracer(groups[static_cast<size_t>(id)]);
    VLRef<GridPointPositionInfo> inner(new GridPointPositionInfo(rows, columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            groups[static_cast<size_t>(gridLines[0][static_cast<size_t>(r)])].IntersectWith(
                groups[static_cast<size_t>(gridLines[1][static_cast<size_t>(c)])], inner->At(r, c));
    // A crossing that was not found has no place in the grid.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (inner->At(r, c).x == INT_MIN || inner->At(r, c).y == INT_MIN) return;
    // The outermost crossings are the symbol's corners only if the outer lines are known borders.
    // Otherwise INT_MIN in the first corner marks them as unknown, and the other three keep their
    // old values.
    if (gridLinesAssigned || (border[0] >= 0 && border[1] >= 0 && border[2] >= 0 && border[3] >= 0)) {
        gridCorners[0] = inner->At(0, 0);
        gridCorners[1] = inner->At(0, columns - 1);
        gridCorners[2] = inner->At(rows - 1, columns - 1);
        gridCorners[3] = inner->At(rows - 1, 0);
    } else {
        gridCorners[0] = VLPoint_<int>(INT_MIN, INT_MIN);
    }
    // At least five lines each way are required; a 5 by 5 set of crossings becomes a 7 by 7 grid
    // with the ring.
    if (rows > 4 && columns > 4) grid = AddMarginRing(*inner, static_cast<int>(m), W, H);
}

}  // namespace qtx
}  // namespace velorin
