// Following the clock tracks of a warped DataMatrix module by module: the dark-neighbourhood
// probe, the solid-bar edge test, the track walker, the fit of the line bounding a track and the
// crossing of a horizontal and a vertical track.
#include <algorithm>
#include <climits>
#include <cmath>

#include "deform/ResistDeformationDataMatrix.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

namespace {

// Walks along a clock track from boundary to boundary and turns the points into lines and corners.
// Directions are expressed as along and across the track, so one body of code serves horizontal
// (axis 0) and vertical (axis 1) tracks. TraceClockTrack combines contour segments from
// SegmentsUnder with pixel probes from IsMostlyDark to collect one point per module boundary.
// FitTrackEdge takes those points in walking order and merges the line groups beside them in the
// shared groups array, so ids read earlier must go through RootGroup. CrossTracks then intersects
// two finished point lists without changing any member.
int Along(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.x : p.y; }
int Across(const VLPoint_<int>& p, int axis) { return axis == 0 ? p.y : p.x; }
VLPoint_<int> Make(int along, int across, int axis) {
    return axis == 0 ? VLPoint_<int>(along, across) : VLPoint_<int>(across, along);
}
int SegmentAxis(const VL_LineSegment& s) { return std::abs(s.end.x - s.start.x) < std::abs(s.end.y - s.start.y) ? 1 : 0; }
float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}
void SquareAround(const VLPoint_<int>& p, int hx, int hy, VLPoint_<int> out[4]) {
    out[0] = VLPoint_<int>(p.x - hx, p.y - hy);
    out[1] = VLPoint_<int>(p.x + hx, p.y - hy);
    out[2] = VLPoint_<int>(p.x + hx, p.y + hy);
    out[3] = VLPoint_<int>(p.x - hx, p.y + hy);
}
// Across coordinate of a segment's line at a coordinate along the track's axis.
float AcrossAt(const VL_LineSegmentEnhanced& s, int along, int axis, bool& ok) {
    return axis == 1 ? s.GetXAtY(along, ok) : s.GetYAtX(along, ok);
}
// Along coordinate of a segment's line at a coordinate across the track.
float AlongAt(const VL_LineSegmentEnhanced& s, int across, int axis, bool& ok) {
    return axis == 1 ? s.GetYAtX(across, ok) : s.GetXAtY(across, ok);
}

}  // namespace

// A group whose id equals its own index is a root; any other id names the group to look at next.
// Ids outside the array, including -1 for no group, give -1, so callers can pass them unchecked.
int ResistDeformationDataMatrix::RootGroup(int id) const {
    const int n = static_cast<int>(groups.size());
    // Ids only ever point at older or absorbing groups; the bound keeps a corrupt chain finite.
    for (int guard = 0; id >= 0 && id < n && groups[static_cast<size_t>(id)].id != id && guard <= n; ++guard)
        id = groups[static_cast<size_t>(id)].id;
    return id >= 0 && id < n ? id : -1;
}

// Returns -1 when there is no orientation field. FitTrackEdge treats a negative angle as the end
// of its walk.
int ResistDeformationDataMatrix::FieldAngle(const VLPoint_<int>& p, int family) const {
    if (!context.orientationField) return -1;
    int tolerance = -1;
    return context.orientationField->GetOrientation(p, family, tolerance);
}

// Collects the contour lines filed under the finest index cells that the window touches. It is a
// coarse lookup: a line may share a cell with the window without entering it, so callers do their
// own distance tests. False is returned only when polling sees a stop request; missing inputs give
// an empty list and true.
bool ResistDeformationDataMatrix::SegmentsUnder(const VLPoint_<int> window[4], bool poll, std::vector<int>& out) const {
    out.clear();
    if (!context.contourLines || !lineInfos || lineIndex.IsInvalid() || lineIndex.GetLevelCount() == 0) return true;
    const int W = context.binaryImage ? context.binaryImage->Cols() : 0;
    const int H = context.binaryImage ? context.binaryImage->Rows() : 0;
    std::vector<VLPoint_<int>> cells;
    VL_Quad(window).GetInnerPixels(cells, 1, lineIndex.GetBaseLog2(), W, H);
    const int rows = lineIndex.GetLevelRows(0), cols = lineIndex.GetLevelCols(0);
    // Limiting numbers to the shorter of the two arrays lets callers index both contour lines and
    // line infos with each result without further checks.
    const int lines = std::min(static_cast<int>(context.contourLines->size()), lineInfos->Length());
    for (const VLPoint_<int>& cell : cells) {
        if (poll && NeedExit()) return false;
        if (cell.x < 0 || cell.y < 0 || cell.x >= cols || cell.y >= rows) continue;
        for (const LineCellEntry& e : lineIndex.Cell(0, cell.y, cell.x).entries)
            if (e.lineNumber >= 0 && e.lineNumber < lines) out.push_back(e.lineNumber);
    }
    // A line that runs through several cells is found once in each, so duplicates are removed. The
    // sorted order also makes later tie-breaking repeatable.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

// Dark means a pixel value of 0, and a strict majority is needed: of the 25 pixels for a = 2, at
// least 13. The box is clipped to the image and the majority is taken over what remains. A box
// wholly outside counts as not dark, so the surroundings of the image read as light.
bool ResistDeformationDataMatrix::IsMostlyDark(const VLPoint_<int>& p, int a) const {
    const VLMatrix* image = context.binaryImage.Get();
    if (!image || image->IsEmpty() || a < 0) return false;
    const int W = image->Cols(), H = image->Rows();
    // The sums are done in 64 bits so that a point far outside the image cannot overflow before it
    // is clamped.
    const int64_t x0 = std::max<int64_t>(0, int64_t{p.x} - a), x1 = std::min<int64_t>(W - 1, int64_t{p.x} + a);
    const int64_t y0 = std::max<int64_t>(0, int64_t{p.y} - a), y1 = std::min<int64_t>(H - 1, int64_t{p.y} + a);
    if (x0 > x1 || y0 > y1) return false;
    int64_t dark = 0;
    for (int64_t y = y0; y <= y1; ++y) {
        const uint8_t* row = image->Data() + y * image->Step();
        for (int64_t x = x0; x <= x1; ++x) dark += row[x] == 0;
    }
    return 2 * dark > (x1 - x0 + 1) * (y1 - y0 + 1);
}

// The dot product divided by the length gives the position of p along the segment in pixels.
// Before the start or past the end, the distance to that end counts; in between, the distance to
// the line. For (0,0) to (10,0) and p = (13,4), the position is 13, so the result is 5, not 4.
float ResistDeformationDataMatrix::DistancePointToSegment(const VLPoint_<int>& p, const VL_LineSegmentEnhanced& s) {
    const float length = s.GetLength();
    if (!(length > 0)) return Distance(p, s.start);
    const float t = (static_cast<float>(s.end.x - s.start.x) * static_cast<float>(p.x - s.start.x) +
                     static_cast<float>(s.end.y - s.start.y) * static_cast<float>(p.y - s.start.y)) /
                    length;
    if (t < 0) return Distance(p, s.start);
    if (t > length) return Distance(p, s.end);
    return std::fabs(s.GetSignedDistance(p));
}

// Tells a solid bar from a clock track by probing half a module to one side of the line, at three
// places on each segment. All segments vote together and a tie is not solid.
bool ResistDeformationDataMatrix::IsSolidEdge(int group, bool towardLower) const {
    if (group < 0 || group >= static_cast<int>(groups.size()) || !context.contourLines) return false;
    const LineGroup& g = groups[static_cast<size_t>(group)];
    const float m = context.moduleSize;
    const int a = g.axis;
    const float h = 0.5f * m;
    // With a module size of 10 the probes sit 5 pixels off the edge and cover 5 by 5 pixels, well
    // inside a bar one module wide. The two end probes are also pulled in by half a module, so
    // they do not look past the ends of the bar.
    const int o = (towardLower ? -1 : 1) * static_cast<int>(0.5f * m);
    const int q = static_cast<int>(0.25f * m);
    int dark = 0, light = 0;
    for (int index : g.segments) {
        if (index < 0 || index >= static_cast<int>(context.contourLines->size())) continue;
        const VL_ContourLine& s = Segment(index);
        const VLPoint_<int> probes[3] = {
            Make(static_cast<int>(static_cast<float>(Along(s.start, a)) + h), Across(s.start, a) + o, a),
            Make(static_cast<int>(static_cast<float>(Along(s.end, a)) - h), Across(s.end, a) + o, a),
            Make(Along(s.GetMidPoint(), a), Across(s.GetMidPoint(), a) + o, a)};
        for (const VLPoint_<int>& p : probes) (IsMostlyDark(p, q) ? dark : light)++;
    }
    return dark > light;
}

// Steps about one module at a time, looking for the next light-dark change and correcting its
// position at each one. True means the walk reached an end: target, limit, stop group, image
// border or the iteration cap. False means a stop request, missing input or a track that does not
// look like one. The points gathered so far stay in the output in both cases, which DetectRegions
// uses.
bool ResistDeformationDataMatrix::TraceClockTrack(std::vector<VLPoint_<int>>& points, std::vector<int>& crossing,
                                                  const VLPoint_<int>& start, bool forward, int axis,
                                                  const VLPoint_<int>& limit, int stopGroup, int sideProbe,
                                                  const VLPoint_<int>& target) {
    points.clear();
    crossing.clear();
    if (!context.binaryImage || !context.contourLines || !lineInfos) return false;
    const int W = context.binaryImage->Cols(), H = context.binaryImage->Rows();
    const int L = axis == 1 ? H : W;
    const float m = context.moduleSize;
    const int M = RoundHalfAway(m);
    const float Mf = static_cast<float>(M);
    const int s = forward ? 1 : -1;
    const int q = std::max(1, M / 4);
    // b carries the sign of the walk, so subtracting it looks back into the module just passed and
    // adding it looks ahead. For M = 12, b is 4 and q is 3, and the search window reaches 6 pixels
    // along and 7 across.
    const int b = std::max(1, M / 3) * s;
    const int halfAlong = static_cast<int>(0.5 * M), halfAcross = static_cast<int>(0.6 * M);
    const int hx = axis == 0 ? halfAlong : halfAcross, hy = axis == 0 ? halfAcross : halfAlong;
    const int stopRoot = RootGroup(stopGroup);
    auto inside = [W, H](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < W && p.y < H; };

    VLPoint_<int> P = start;
    VL_LineSegmentEnhanced step(P, FieldAngle(P, axis), M);
    bool result = true, expectDark = false, gap = false;
    int catchUps = 0, lightSides = 0, stepLength = M;
    auto probeSide = [&](const VLPoint_<int>& at) {
        if (sideProbe != 1 && sideProbe != 2) return;
        const VLPoint_<int> p = Make(Along(at, axis), Across(at, axis) + (sideProbe == 1 ? -M : M), axis);
        if (!IsMostlyDark(p, q)) ++lightSides;
    };
    auto groupOf = [this](int segment) { return (*lineInfos)[static_cast<size_t>(segment)].groupId; };

    std::vector<int> under, along;
    std::vector<std::pair<float, int>> across;
    for (int iteration = 0; iteration < 150; ++iteration) {
        VLPoint_<int> window[4];
        SquareAround(P, hx, hy, window);
        bool anyInside = false;
        for (const VLPoint_<int>& c : window) anyInside = anyInside || (c.x >= 0 && c.y >= 0 && c.x <= W && c.y <= H);
        if (!anyInside) return result;
        if (!SegmentsUnder(window, true, under)) return false;
        along.clear();
        across.clear();
        for (int index : under) {
            if (!(*lineInfos)[static_cast<size_t>(index)].usable) continue;
            const VL_ContourLine& seg = Segment(index);
            if (SegmentAxis(seg) == axis) {
                // Segments parallel to the track are kept if P lies beside them, with half a
                // module of slack at the ends, and within 0.6 of a module of their line. They act
                // as a guide rail for holding the walk on the centre of the modules.
                if (static_cast<float>(Along(P, axis)) > static_cast<float>(Along(seg.start, axis)) - 0.5f * Mf &&
                    static_cast<float>(Along(seg.end, axis)) + 0.5f * Mf > static_cast<float>(Along(P, axis)) &&
                    std::fabs(seg.GetSignedDistance(P)) < 0.6f * Mf)
                    along.push_back(index);
                continue;
            }
            const float c = static_cast<float>(Across(P, axis));
            if (!(static_cast<float>(Across(seg.start, axis)) - 0.3f * Mf <= c &&
                  c <= static_cast<float>(Across(seg.end, axis)) + 0.3f * Mf))
                continue;
            const float d = DistancePointToSegment(P, seg);
            // After the first point, a crossing segment must be near P but more than half a step
            // away from the last point, or the same boundary would be taken twice. Sorting by
            // distance from the last point makes the next boundary in line win.
            if (!points.empty()) {
                const float e = DistancePointToSegment(points.back(), seg);
                if (d < 0.5f * Mf && e > 0.5f * static_cast<float>(stepLength)) across.emplace_back(e, index);
            } else if (d < 0.7f * Mf) {
                bool ok = false;
                const float meet = AlongAt(seg, Across(P, axis), axis, ok);
                // For the first boundary, a segment behind the start is refused unless it is
                // within 0.2 of a module, which allows for a start placed slightly too far along.
                if (d < 0.2f * Mf || (ok && (meet - static_cast<float>(Along(P, axis))) * static_cast<float>(s) >= 0))
                    across.emplace_back(d, index);
            }
        }
        // The target ends the walk only if no stop group is given and no boundary is near, so a
        // last boundary just past the target is still recorded.
        if (stopGroup == -1 && across.empty() && Along(target, axis) != -1 &&
            int64_t{Along(P, axis)} * s > int64_t{Along(target, axis)} * s)
            return result;
        // A limit coordinate of -1 along the axis switches this test off, which is what callers
        // passing (-1, -1) rely on. Multiplying by s makes one comparison serve both directions.
        if (Along(limit, axis) != -1 && int64_t{Along(P, axis)} * s > int64_t{Along(limit, axis)} * s) return result;
        if (Along(P, axis) < 0 || Along(P, axis) >= L) return result;

        // Across coordinate half a module from the first along segment's line, on P's side.
        auto besideAlong = [&](float toward, float& v) {
            bool ok = false;
            v = AcrossAt(Segment(along.front()), Along(P, axis), axis, ok);
            if (!ok) return false;
            const float p = static_cast<float>(Across(P, axis));
            if (p > v)
                v += 0.5f * Mf;
            else if (p < v)
                v -= 0.5f * Mf;
            else if (toward > v)
                v += 0.5f * Mf;
            else if (toward < v)
                v -= 0.5f * Mf;
            return true;
        };

        bool accepted = false;
        if (!across.empty()) {
            std::stable_sort(across.begin(), across.end(),
                             [](const std::pair<float, int>& x, const std::pair<float, int>& y) { return x.first < y.first; });
            const int edgeIndex = across.front().second;
            const VL_ContourLine& E = Segment(edgeIndex);
            step.Extend(1, 2.0f, true);
            if (NeedExit()) return false;
            const float lengthE = E.GetLength();
            VLPoint_<int> C = P;
            VLPoint_<int> crossingPoint;
            // A segment about one module long is the side of a single clock module, so its
            // midpoint recentres the walk. A shorter piece, or a long line with no rail beside it,
            // is crossed with the step's line instead. For a long line next to a rail the point is
            // set half a module off the rail, as its midpoint may lie far from the track.
            if (lengthE > 0.4f * Mf && lengthE < 1.1f * Mf) {
                C = E.GetMidPoint();
            } else if ((lengthE < Mf || along.empty()) && CalcLineIntersection(E, step, crossingPoint)) {
                C = crossingPoint;
            } else if (!along.empty()) {
                float v = 0;
                bool ok = false;
                if (besideAlong(static_cast<float>(Across(E.GetMidPoint(), axis)), v)) {
                    const float f = AlongAt(E, static_cast<int>(v), axis, ok);
                    if (ok) C = Make(static_cast<int>(f + 0.5f), static_cast<int>(v + 0.5f), axis);
                }
            }
            const int edgeGroup = groupOf(edgeIndex);
            const VLPoint_<int> Q = Make(Along(C, axis) - b, Across(C, axis), axis);
            // The module just passed must have the shade due at this point, which starts as light
            // and flips with each accepted boundary. This rejects edges that come from noise
            // inside a module.
            if (IsMostlyDark(Q, q) == expectDark) {
                P = C;
                points.push_back(P);
                crossing.push_back(edgeGroup);
                gap = false;
                expectDark = !expectDark;
                probeSide(P);
                accepted = true;
            } else if (gap) {
                // The previous step passed a boundary without seeing it.
                points.push_back(step.start);
                // Two boundaries are added at once, so the expected shade stays as it was. The
                // missed one has no segment and is entered as -1.
                crossing.push_back(-1);
                P = C;
                points.push_back(P);
                crossing.push_back(edgeGroup);
                ++catchUps;
                probeSide(step.start);
                probeSide(P);
                gap = false;
                accepted = true;
            }
            // Tested even if the boundary was not accepted, because meeting the stop line ends the
            // track either way. Both sides are compared as roots, since the segment may carry the
            // id of a merged group.
            if (stopRoot != -1 && RootGroup(edgeGroup) == stopRoot) return result;
        }
        if (!accepted) {
            // Half a module off the bar edge, on P's side; a P right on the edge goes to the lower side.
            bool ok = false;
            // No usable segment confirmed a boundary here. P is first moved back to half a module
            // from the rail, so that the pixel probes below look at the centre of the clock
            // modules and not at the solid bar.
            const float v = along.empty() ? 0.0f : AcrossAt(Segment(along.front()), Along(P, axis), axis, ok);
            if (ok) {
                const float beside = static_cast<float>(Across(P, axis)) > v ? v + 0.5f * Mf : v - 0.5f * Mf;
                P = Make(Along(P, axis), static_cast<int>(beside + 0.5f), axis);
            }
            const VLPoint_<int> before = Make(Along(P, axis) - b, Across(P, axis), axis);
            const VLPoint_<int> after = Make(Along(P, axis) + b, Across(P, axis), axis);
            // A change of shade in the pixels alone is enough for a boundary: the expected shade a
            // third of a module before P and the opposite one behind it. If that fails too, gap is
            // set, and the next step may then account for two boundaries.
            if (IsMostlyDark(before, q) == expectDark && IsMostlyDark(after, q) == !expectDark) {
                points.push_back(P);
                gap = false;
                probeSide(P);
                expectDark = !expectDark;
            } else {
                gap = true;
            }
            // Keeps one crossing entry for each point, with -1 where no segment was seen. Callers
            // read the two vectors side by side.
            if (crossing.size() < points.size()) crossing.push_back(-1);
            if (crossing.size() > points.size()) crossing.pop_back();
        }
        // One double step is forgiven and a second ends the walk. Likewise, up to two places may
        // lack the neighbouring dark bar when a side is probed; the third shows that the walk is
        // not beside a region border.
        if (catchUps > 1 || lightSides > 2) return false;
        // More than two modules without a boundary means the track was lost. The test waits for
        // the first point, so a start some way off the track is not punished here.
        if (!points.empty() && std::abs(int64_t{Along(points.back(), axis)} - Along(P, axis)) > 2 * int64_t{M})
            return false;

        const int angle = FieldAngle(P, axis);
        const size_t n = points.size();
        // Before the first boundary the steps are half a module, so as not to jump over it. Later
        // the spacing of two recent points sets the pace, capped at one module: with M = 12 and a
        // spacing of 10.4, the step is 10. This follows a symbol that shrinks with distance.
        if (n == 0)
            stepLength = M / 2;
        else if (n < 3)
            stepLength = M;
        else
            stepLength = std::min(M, static_cast<int>(Distance(points[n - 3], points[n - 2])));
        const VLPoint_<int> old = P;
        step = VL_LineSegmentEnhanced(P, forward ? angle : (angle + 180) % 360, stepLength);
        P = step.end;
        // One position outside the image is tolerated; two in a row end the walk as failed.
        if (!inside(old) && !inside(P)) return false;
    }
    return result;
}

// Finds the line that bounds a track, which the clock pattern breaks into short pieces, and merges
// those pieces into one group. The points must be in walking order and forward must match that
// walk, because the last point serves as the goal. Returns the root of the merged group, or -1 if
// no start was found or the run is stopped; merges already made then remain.
int ResistDeformationDataMatrix::FitTrackEdge(const std::vector<VLPoint_<int>>& points, int side, bool forward,
                                              int axis) {
    if (points.size() < 5 || !context.contourLines || !lineInfos) return -1;
    const float m = context.moduleSize;
    const int R = RoundHalfAway(m);
    const bool before = side != 0;
    auto groupOf = [this](int segment) { return RootGroup((*lineInfos)[static_cast<size_t>(segment)].groupId); };

    int G = -1;
    std::vector<int> under;
    // Only the first four points may supply the starting group. The minimum of five points makes
    // points[k + 1] valid here.
    for (size_t k = 0; k < 4 && G == -1; ++k) {
        const VLPoint_<int>& p = points[k];
        VLPoint_<int> window[4];
        SquareAround(p, R, R, window);
        SegmentsUnder(window, false, under);
        float best = 0;
        for (int index : under) {
            const VL_ContourLine& seg = Segment(index);
            const int g = groupOf(index);
            if (SegmentAxis(seg) != axis || g < 0) continue;
            const float ds = Distance(seg.start, p), de = Distance(seg.end, p);
            const VLPoint_<int>& N = ds < de ? seg.start : seg.end;
            const float d = std::min(ds, de);
            // A nonzero side asks for the line at smaller across values, above a horizontal track
            // or left of a vertical one; zero asks for the other side. A segment end level with
            // the point counts as the larger side.
            if ((Across(N, axis) < Across(p, axis)) != before) continue;
            // An end nearer to the next point along the track is left for that point, so the start
            // is not taken from a later module.
            if (std::abs(int64_t{Along(p, axis)} - Along(N, axis)) > std::abs(int64_t{Along(points[k + 1], axis)} - Along(N, axis)))
                continue;
            if (G == -1 || d < best) {
                G = g;
                best = d;
            }
        }
    }
    if (G == -1) return -1;

    const int s = forward ? 1 : -1;
    const int step = static_cast<int>(m);
    const int goal = Along(points.back(), axis);
    auto firstStart = [this](int g) { return Segment(groups[static_cast<size_t>(g)].segments.front()).start; };
    auto lastEnd = [this](int g) { return Segment(groups[static_cast<size_t>(g)].segments.back()).end; };
    // A is the open end of the merged line and moves ahead by one module, or to the far end of
    // each piece that is joined.
    VLPoint_<int> A = forward ? lastEnd(G) : firstStart(G);
    const int W = context.binaryImage ? context.binaryImage->Cols() : 0;
    const int H = context.binaryImage ? context.binaryImage->Rows() : 0;
    // A walk that can neither leave the image nor stall: without a field direction or progress it ends.
    const int64_t cap = (int64_t{W} + H) / std::max(1, step) + 1;
    std::vector<int> candidates;
    std::vector<std::pair<int, int>> scored;
    for (int64_t walk = 0; walk < cap; ++walk) {
        int angle = FieldAngle(A, axis);
        if (angle < 0) return G;
        if (!forward) angle = (angle + 180) % 360;
        if (NeedExit()) return -1;
        const VLPoint_<int> B = VL_LineSegmentEnhanced(A, angle, step).end;
        // Past the last track point there is nothing left to compare a piece with, so the line is
        // complete.
        if (int64_t{Along(B, axis)} * s > int64_t{goal} * s) return G;
        if (B == A) return G;
        VLPoint_<int> window[4];
        SquareAround(B, R, R, window);
        const VL_Quad quad(window);
        SegmentsUnder(window, false, under);
        candidates.clear();
        for (int index : under) {
            const int g = groupOf(index);
            if (SegmentAxis(Segment(index)) != axis || g < 0 || g == G) continue;
            // Only the end facing the walk matters: a piece may join if it begins near the place
            // where the line is expected to continue.
            const VLPoint_<int> near = forward ? firstStart(g) : lastEnd(g);
            if (quad.LocatePoint(near, 1) != 5) candidates.push_back(g);
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        if (candidates.empty()) {
            A = B;
            continue;
        }
        scored.clear();
        for (int g : candidates) {
            const VLPoint_<int> N = forward ? firstStart(g) : lastEnd(g);
            int score = 0;
            for (size_t j = 0; j + 1 < points.size(); ++j) {
                // Multiplying by s makes both offsets grow in walking order, so the pair of points
                // that encloses N is found the same way in either direction. The nearer of the two
                // is then used for the score.
                const int64_t a0 = (int64_t{Along(points[j], axis)} - Along(N, axis)) * s;
                const int64_t a1 = (int64_t{Along(points[j + 1], axis)} - Along(N, axis)) * s;
                if (!(a0 <= 0 && 0 <= a1)) continue;
                const VLPoint_<int>& T = -a0 < a1 ? points[j] : points[j + 1];
                // The bounding line should run half a module from the track's centre, which scores
                // 100. With a module size of 10, a distance of 7 gives 60 and a distance of 9
                // gives 20, which falls short of the 21 required below. An end on the wrong side
                // keeps 0.
                if ((Across(N, axis) < Across(T, axis)) == before)
                    score = std::max(0, 100 - RoundHalfAway(std::fabs(2.0f * Distance(N, T) / m - 1.0f) * 100.0f));
                break;
            }
            scored.emplace_back(score, g);
        }
        std::stable_sort(scored.begin(), scored.end(),
                         [](const std::pair<int, int>& x, const std::pair<int, int>& y) { return x.first > y.first; });
        if (scored.front().first < 21) {
            A = B;
            continue;
        }
        const int best = scored.front().second;
        // Read while best is still a separate group. After the merge the walk goes on from this
        // end and skips the length of the piece.
        const VLPoint_<int> far = forward ? lastEnd(best) : firstStart(best);
        groups[static_cast<size_t>(G)].MergeGroup(best, !forward);
        A = far;
        if (NeedExit()) return -1;
    }
    return G;
}

// Finds the pair of polyline pieces that cross by going back and forth: the middle of the vertical
// piece selects a horizontal piece by x, whose middle then selects a vertical piece by y. The
// inputs are copied and turned to ascending order first, as the search depends on it. If no
// crossing is found, or a track has fewer than two points, out is (-1, -1).
void ResistDeformationDataMatrix::CrossTracks(VLPoint_<int>& out, const std::vector<VLPoint_<int>>& horizontal,
                                              bool horizontalAscending, const std::vector<VLPoint_<int>>& vertical,
                                              bool verticalAscending) const {
    out = VLPoint_<int>(-1, -1);
    if (horizontal.size() < 2 || vertical.size() < 2) return;
    std::vector<VLPoint_<int>> h = horizontal, v = vertical;
    if (!horizontalAscending) std::reverse(h.begin(), h.end());
    if (!verticalAscending) std::reverse(v.begin(), v.end());
    const int lastH = static_cast<int>(h.size()) - 2, lastV = static_cast<int>(v.size()) - 2;
    int ih = 0, iv = 0, runH = 0, runV = 0;
    // Moves a polyline to the piece whose range along its axis holds c; run is -1 or +1 when c
    // lies before its first or beyond its last point.
    auto move = [](const std::vector<VLPoint_<int>>& line, int axis, int last, int c, int& piece, int& run) {
        const int before = piece;
        while (piece > 0 && c < Along(line[static_cast<size_t>(piece)], axis)) --piece;
        while (piece < last && c > Along(line[static_cast<size_t>(piece) + 1], axis)) ++piece;
        run = c < Along(line.front(), axis) ? -1 : c > Along(line.back(), axis) ? 1 : 0;
        return piece != before;
    };
    auto pieceOf = [](const std::vector<VLPoint_<int>>& line, int piece) {
        return VL_LineSegmentEnhanced(line[static_cast<size_t>(piece)], line[static_cast<size_t>(piece) + 1]);
    };
    auto meets = [&]() {
        VLPoint_<int> p;
        return runH == 0 && runV == 0 && VL_LineSegmentEnhanced::GetIntersection(pieceOf(h, ih), pieceOf(v, iv), p) == 2;
    };
    bool found = false;
    int pass = 0;
    for (; pass < 500; ++pass) {
        const VLPoint_<int>& pv = v[static_cast<size_t>(iv)];
        // With horizontal points at x = 0, 10, 20 and 30 and a vertical piece centred on x = 14,
        // the piece from 10 to 20 is chosen.
        bool moved = move(h, 0, lastH, (pv.x + v[static_cast<size_t>(iv) + 1].x) / 2, ih, runH);
        if ((found = meets())) break;
        const VLPoint_<int>& ph = h[static_cast<size_t>(ih)];
        moved = move(v, 1, lastV, (ph.y + h[static_cast<size_t>(ih) + 1].y) / 2, iv, runV) || moved;
        // If neither piece changed, further passes would repeat the same result. The last pair is
        // still tried below, where a crossing just beyond a track's end can be accepted.
        if ((found = meets()) || !moved) break;
    }
    // The search kept switching between pieces without settling, so no corner is reported.
    if (!found && pass >= 500) return;
    const float m = context.moduleSize;
    VL_LineSegmentEnhanced ph = pieceOf(h, ih), pv = pieceOf(v, iv);
    // A corner's centre lies about half a module past the last boundary of a track, so a track
    // that ends short is continued by one module, straight along its axis.
    if (runH < 0) ph = VL_LineSegmentEnhanced(VLPoint_<int>(static_cast<int>(h.front().x - m), h.front().y), h.front());
    if (runH > 0) ph = VL_LineSegmentEnhanced(h.back(), VLPoint_<int>(static_cast<int>(h.back().x + m), h.back().y));
    if (runV < 0) pv = VL_LineSegmentEnhanced(VLPoint_<int>(v.front().x, static_cast<int>(v.front().y - m)), v.front());
    if (runV > 0) pv = VL_LineSegmentEnhanced(v.back(), VLPoint_<int>(v.back().x, static_cast<int>(v.back().y + m)));
    VLPoint_<int> c;
    if (!CalcLineIntersection(ph, pv, c)) return;
    // The crossing must lie within the range of both pieces. With a module size of 10 and a last
    // point at x = 300, a corner is accepted up to 310 and refused beyond.
    if (c.x < std::min(ph.start.x, ph.end.x) || c.x > std::max(ph.start.x, ph.end.x)) return;
    if (c.y < std::min(pv.start.y, pv.end.y) || c.y > std::max(pv.start.y, pv.end.y)) return;
    out = c;
}

}  // namespace qtx
}  // namespace velorin
