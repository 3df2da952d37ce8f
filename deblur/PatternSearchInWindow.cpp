/*
 * Looks near an expected point for a dark square outline around a dark centre, with m as the
 * module width in pixels. LocatePatternsInWindow first chains contour lines into closed squares
 * and accepts one that holds a smaller square with a dark middle. When that gives no centre, the
 * binary image is opened, probed along rows and columns for a dark square, and the centre is taken
 * from edges in the grey image. The AlignmentPatternSearch record carries the expected point in
 * and the centre and edge line numbers out, in the coordinates of the image that was passed.
 */
#include "deblur/PatternSearchInWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "contour/ContourLineExtraction.h"
#include "contour/LineSpatialIndex.h"
#include "contour/VLContourImg.h"
#include "deblur/SideEdgeSearch.h"
#include "geometry/LineIntersection.h"
#include "geometry/LineSegment.h"
#include "geometry/Quad.h"
#include "imaging/PixelFilters.h"
#include "imaging/Threshold.h"

namespace velorin {
namespace qtx {

namespace {

// A line at exactly 45 degrees counts as horizontal, because the comparison is strict.
bool MostlyVertical(const VL_LineSegment& l) { return std::abs(l.start.x - l.end.x) < std::abs(l.start.y - l.end.y); }

double Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool InSquare(const VLPoint_<int>& p, const VLPoint_<int>& centre, int half) {
    return std::abs(p.x - centre.x) <= half && std::abs(p.y - centre.y) <= half;
}

// The unique ids of the lines in the level-0 cells covered by the square of half-side h around p.
std::vector<int> LinesAround(const VLSpatialIndexOfLines& index, VLPoint_<int> p, int h) {
    std::vector<int> ids;
    if (index.GetLevelCount() == 0) return ids;
    const int k = index.GetBaseLog2();
    // Whole cells are taken, so lines outside the square can come along. With cells of 32 pixels
    // (k = 5), p.y = 100 and h = 30 cover rows 70 >> 5 = 2 to 130 >> 5 = 4. A square wholly off
    // the grid leaves an empty range and no ids.
    const int r0 = std::max(0, (p.y - h) >> k), r1 = std::min(index.GetLevelRows(0) - 1, (p.y + h) >> k);
    const int c0 = std::max(0, (p.x - h) >> k), c1 = std::min(index.GetLevelCols(0) - 1, (p.x + h) >> k);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            for (const LineCellEntry& e : index.Cell(0, r, c).entries) ids.push_back(e.lineNumber);
    // A line can be listed in several cells. Sorting brings its copies together for unique, and
    // also fixes the order in which the chains are later started.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A stretch of one colour along a probe: 0 for dark, 255 for any other pixel value. Both ends are
// inclusive, so the length is last - first + 1.
struct Run {
    int colour;
    int first;  // pixel positions along the probe
    int last;
};

// Runs of a row (horizontal) or column of the binary image between two positions, clamped.
std::vector<Run> ProbeRuns(const VLMatrix& binary, bool horizontal, int at, int from, int to) {
    std::vector<Run> runs;
    const int extent = horizontal ? binary.Cols() : binary.Rows();
    const int across = horizontal ? binary.Rows() : binary.Cols();
    if (at < 0 || at >= across) return runs;
    // Positions stay in image coordinates after clamping, so callers can use the ends of a run
    // directly as sides of a box.
    from = std::max(0, from);
    to = std::min(extent - 1, to);
    for (int i = from; i <= to; ++i) {
        const uint8_t v = horizontal ? binary.Ptr<uint8_t>(at)[i] : binary.Ptr<uint8_t>(i)[at];
        const int colour = v == 0 ? 0 : 255;
        if (runs.empty() || runs.back().colour != colour)
            runs.push_back({colour, i, i});
        else
            runs.back().last = i;
    }
    return runs;
}

int DarkCount(const std::vector<Run>& runs) {
    int n = 0;
    for (const Run& r : runs)
        if (r.colour == 0) n += r.last - r.first + 1;
    return n;
}

// Runs follow each other without gaps, so the outer ends give the number of pixels probed, which
// is less than asked for when the range was clamped.
int ProbeLength(const std::vector<Run>& runs) { return runs.empty() ? 0 : runs.back().last - runs.front().first + 1; }

// The pointer goes into the caller's vector and holds only while that vector is alive and
// unchanged.
const Run* FirstDarkRun(const std::vector<Run>& runs) {
    for (const Run& r : runs)
        if (r.colour == 0) return &r;
    return nullptr;
}

// Follows the chain from its current line to the next one; false when there is none. Fills the
// square's edges and corner slots, counts turns.
struct Chain {
    int current;
    // True while the walk runs from a line's start to its end.
    bool forward = true;
    int turns = 0;
    // Bit mask with one bit per corner slot; 15 means that all four are set.
    int filledCorners = 0;
    LineSquare square;
};

// Takes the free line whose nearer end lies closest to the head of the current line, and returns
// its id or -1. The current line enters square.edges only when the walk leaves it, so the last
// line of an open chain is not recorded yet; CloseOpenSide adds it.
int NextLineOfSquare(const std::vector<VL_ContourLine>& lines, std::vector<char>& freeLine, Chain& chain, int t) {
    const VL_ContourLine& L = lines[static_cast<size_t>(chain.current)];
    const VLPoint_<int> head = chain.forward ? L.end : L.start;
    const VLPoint_<int> tail = chain.forward ? L.start : L.end;
    const bool vertical = MostlyVertical(L);
    struct Candidate {
        int id;
        int end;  // 0 first point, 1 second
        double distance;
        bool inside;
        bool across;
    };
    std::vector<Candidate> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (static_cast<int>(i) == chain.current || !freeLine[i]) continue;
        const VL_ContourLine& C = lines[i];
        const double dA = Distance(C.start, head), dB = Distance(C.end, head);
        // With both ends equally far from the head there is no telling which way the walk would
        // run along this line.
        if (dA == dB) continue;
        const int end = dA < dB ? 0 : 1;
        const bool across = MostlyVertical(C) != vertical;
        // A line of the same orientation continues the side only when it is entered at its start
        // going forward, or at its end going backward. This works only on lines put in order by
        // NormaliseLineDirections.
        if (!across && end != (chain.forward ? 0 : 1)) continue;
        const VLPoint_<int>& near = end == 0 ? C.start : C.end;
        const double d = std::min(dA, dB);
        // The near end must be no closer to the tail than to the head, or the walk would turn back
        // along the current line.
        if (d > Distance(near, tail) || !InSquare(near, head, t + 1)) continue;
        kept.push_back({static_cast<int>(i), end, d, InSquare(C.start, head, t) && InSquare(C.end, head, t), across});
    }
    if (kept.empty()) return -1;
    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    bool anyAlong = false, anyAcross = false;
    for (const Candidate& c : kept) (c.across ? anyAcross : anyAlong) = true;
    const Candidate& next = kept.front();
    // A straight continuation and a turn are both possible here. The choice is left to the nearest
    // line only if it is a short piece lying wholly within t of the head; otherwise the chain
    // ends.
    if (!next.inside && anyAlong && anyAcross) return -1;
    freeLine[static_cast<size_t>(next.id)] = 0;
    if (next.across) {
        ++chain.turns;
        // The code names the side just left: 0 top, 1 bottom, 2 left, 3 right. It follows from the
        // line directions: a horizontal line whose neighbour is met at its upper end, the start,
        // must be the top. Slots run 0 top left, 1 top right, 2 bottom right, 3 bottom left, so
        // leaving the top forward fills slot 1.
        const int code = next.end + (vertical ? 2 : 0);
        static constexpr int kForward[4] = {1, 2, 3, 2}, kBackward[4] = {0, 3, 0, 1};
        const int slot = chain.forward ? kForward[code] : kBackward[code];
        chain.square.corners[slot] = head;
        chain.filledCorners |= 1 << slot;
        chain.square.edges.emplace_back(chain.current, code);
    } else {
        // Code 4 marks a piece whose side goes on in the next line; such pieces get no slot in
        // edgeLines.
        chain.square.edges.emplace_back(chain.current, 4);
    }
    chain.forward = next.end == 0;
    chain.current = next.id;
    return next.id;
}

// A chain of three turns whose last line ends near the line of its first: the last line takes the
// side opposite the second entry's and the first and last lines meet at the missing corner.
bool CloseOpenSide(const std::vector<VL_ContourLine>& lines, Chain& chain, int t) {
    const VL_ContourLine& first = lines[static_cast<size_t>(chain.square.edges[0].first)];
    const VL_ContourLine& last = lines[static_cast<size_t>(chain.current)];
    const float ds = std::fabs(first.GetSignedDistance(last.start)), de = std::fabs(first.GetSignedDistance(last.end));
    // One end of the last line must come closer than 3t to the line through the first: with t = 3,
    // less than 9 pixels.
    if (!(3.0f * static_cast<float>(t) > std::min(ds, de))) return false;
    VLPoint_<int> corner;
    if (!CalcLineIntersection(first, last, corner)) return false;
    const int e0 = chain.square.edges[0].second, e1 = chain.square.edges[1].second;
    static constexpr int kOpposite[4] = {1, 0, 3, 2};
    if (e1 > 3) return false;
    int slot;
    // The missing corner lies between the first side and the one opposite the second. If the chain
    // began on the right (e0 = 3) and went on along the top (e1 = 0), the last line is the bottom
    // and the corner is slot 2, bottom right.
    switch (e1) {
        case 0: slot = e0 == 3 ? 2 : 3; break;
        case 3: slot = e0 == 1 ? 3 : 0; break;
        case 2: slot = e0 != 0 ? 2 : 1; break;
        default: slot = e0 == 2 ? 0 : 1; break;
    }
    chain.square.edges.emplace_back(chain.current, kOpposite[e1]);
    chain.square.corners[slot] = corner;
    chain.filledCorners |= 1 << slot;
    return chain.filledCorners == 15;
}

}  // namespace

// The cell side is the smallest power of two above m, held between 32 and 256 pixels: m = 40 gives
// 6, for 64 pixels, and m = 300 still gives 8.
int PatternLineIndexLog2(float m) {
    if (m < 32) return 5;
    if (m < 64) return 6;
    if (m < 128) return 7;
    return 8;
}

// Vertical lines end up running down and horizontal ones to the right. NextLineOfSquare tells top
// from bottom and left from right by the end it meets, so this must come before chaining.
// LocatePatternsInWindow does it only for lines it traces itself; a caller's lines must arrive in
// this order.
void NormaliseLineDirections(std::vector<VL_ContourLine>& lines) {
    for (VL_ContourLine& l : lines)
        if (MostlyVertical(l) ? l.start.y > l.end.y : l.start.x > l.end.x) l.Reverse();
}

// Starts a chain at each candidate still free. Lines used by a chain stay used even when it fails,
// so no two squares share a line and the order of the candidates affects the result.
std::vector<LineSquare> BuildClosedLineSquares(const std::vector<VL_ContourLine>& lines,
                                               const std::vector<int>& candidates, int tolerance,
                                               bool closeOpenSide) {
    std::vector<LineSquare> squares;
    std::vector<char> freeLine(lines.size(), 0);
    for (int id : candidates)
        if (id >= 0 && static_cast<size_t>(id) < lines.size()) freeLine[static_cast<size_t>(id)] = 1;
    for (int id : candidates) {
        if (id < 0 || static_cast<size_t>(id) >= lines.size() || !freeLine[static_cast<size_t>(id)]) continue;
        Chain chain;
        chain.current = id;
        // Each line is taken at most once, so the chain ends within the candidate count.
        for (size_t step = 0; step <= candidates.size(); ++step) {
            const int next = NextLineOfSquare(lines, freeLine, chain, tolerance);
            if (next < 0 && closeOpenSide && chain.turns == 3 && chain.square.edges.size() >= 2 &&
                CloseOpenSide(lines, chain, tolerance))
                squares.push_back(chain.square);
            // More than four turns cannot be one trip around a square.
            if (next < 0 || chain.turns > 4) break;
            if (next == id) {
                // A chain of four turns that does not fill every corner slot is no square.
                if (chain.turns == 4 && chain.filledCorners == 15) squares.push_back(chain.square);
                break;
            }
        }
        // The start line stays free during its own chain, since coming back to it is how closure
        // is noticed; only now is it withheld from later chains.
        freeLine[static_cast<size_t>(id)] = 0;
    }
    return squares;
}

// Needs a strict majority of dark pixels in the square of half-side a around the mean of the
// corners, clipped to the image. With a = 1 that is 5 of 9; a = 0 tests one pixel.
bool IsCentreDark(const VLMatrix& binary, const VLPoint_<int> q[4], int a) {
    if (a < 0) return false;
    const int cx = static_cast<int>((static_cast<int64_t>(q[0].x) + q[1].x + q[2].x + q[3].x) / 4);
    const int cy = static_cast<int>((static_cast<int64_t>(q[0].y) + q[1].y + q[2].y + q[3].y) / 4);
    int dark = 0, total = 0;
    for (int y = std::max(0, cy - a); y <= std::min(binary.Rows() - 1, cy + a); ++y)
        for (int x = std::max(0, cx - a); x <= std::min(binary.Cols() - 1, cx + a); ++x) {
            ++total;
            dark += binary.Ptr<uint8_t>(y)[x] == 0;
        }
    return total > 0 && 2 * dark > total;
}

void FindPatternFromContourLines(AlignmentPatternSearch& record, const VLMatrix& binary,
                                 const VLSpatialIndexOfLines& index, const std::vector<VL_ContourLine>& lines,
                                 float m) {
    if (!binary.IsInside(record.expected.x, record.expected.y)) return;
    const std::vector<int> candidates = LinesAround(index, record.expected, RoundHalfAway(3 * m));
    // For m = 9 the lines come from within 27 pixels of the expected point and the ends may miss
    // each other by about 3 pixels.
    const std::vector<LineSquare> squares = BuildClosedLineSquares(lines, candidates, static_cast<int>(m / 3));
    for (size_t j = 0; j < squares.size(); ++j) {
        const VL_Quad outer(squares[j].corners);
        for (size_t k = j + 1; k < squares.size(); ++k) {
            bool inside = true;
            for (int i = 0; i < 4 && inside; ++i) inside = outer.LocatePoint(squares[k].corners[i], 1) == 4;
            if (!inside || !IsCentreDark(binary, squares[k].corners, static_cast<int>(m / 4))) continue;
            const VLPoint_<int>* c = squares[j].corners;
            record.found = VLPoint_<int>(static_cast<int>((static_cast<int64_t>(c[0].x) + c[1].x + c[2].x + c[3].x) / 4),
                                         static_cast<int>((static_cast<int64_t>(c[0].y) + c[1].y + c[2].y + c[3].y) / 4));
            // All slots are cleared first, so a side without a line reads -1. Slots 0 to 3 hold
            // the horizontal lines from top to bottom and 4 to 7 the vertical ones from left to
            // right, the outer square at the ends of each four; CollectPatternEdgeLines fills the
            // same layout.
            std::fill(record.edgeLines, record.edgeLines + 8, -1);
            // Slots per side code for the outer and the inner square.
            static constexpr int kOuter[4] = {0, 3, 4, 7}, kInner[4] = {1, 2, 5, 6};
            for (const auto& e : squares[j].edges)
                if (e.second < 4) record.edgeLines[kOuter[e.second]] = e.first;
            for (const auto& e : squares[k].edges)
                if (e.second < 4) record.edgeLines[kInner[e.second]] = e.first;
            record.state = 1;
            return;
        }
    }
}

// Searches for two rows, 2 to 5 modules apart, with overlapping dark runs, then for two columns
// the same distance apart that are almost wholly dark between those rows. The first combination
// that passes gives box as top row, bottom row, left column and right column, all inclusive. On
// false, box is not written.
bool FindDarkSquareByProbes(const VLMatrix& binary, float m, int box[4], float minRun) {
    const int rows = binary.Rows(), cols = binary.Cols();
    if (rows <= 0 || cols <= 0 || !(m > 0) || !std::isfinite(m)) return false;
    // Steps are about half a module, m = 8 giving 4 pixels, so that a dark line one module wide is
    // not stepped over; below 3 pixels a module each position is tried.
    const int s = m >= 3 ? std::max(1, RoundHalfAway(0.5f * m)) : 1;
    const int b = RoundHalfAway(3 * m), r = RoundHalfAway(minRun * m), five = RoundHalfAway(5 * m);
    const float two = 2 * m;
    const int t2 = static_cast<int>(two);
    for (int g = 1; g <= rows - b; g += s) {
        for (const Run& top : ProbeRuns(binary, true, g, 0, cols - 1)) {
            if (top.colour != 0 || top.last - top.first + 1 < r) continue;
            const int x0 = top.first, x1 = top.last;
            for (int w = g + t2; w <= std::min(rows - 1, g + five); w += s) {
                for (const Run& low : ProbeRuns(binary, true, w, 0, cols - 1)) {
                    if (low.colour != 0 || std::min(low.last, x1) - std::max(low.first, x0) + 1 < r) continue;
                    const int L0 = low.first, K0 = low.last;
                    for (int L = L0; L < K0 - b; L += s) {
                        const std::vector<Run> leftColumn = ProbeRuns(binary, false, L, g, w);
                        // Up to 5 % light pixels are forgiven: of 20 pixels, 19 dark ones pass and
                        // 18 do not.
                        if (leftColumn.empty() || DarkCount(leftColumn) < 0.95 * ProbeLength(leftColumn)) continue;
                        for (int O = L + t2; O <= std::min(cols - 1, L + five); O += s) {
                            const std::vector<Run> rightColumn = ProbeRuns(binary, false, O, g, w);
                            if (rightColumn.empty() || DarkCount(rightColumn) < 0.95 * ProbeLength(rightColumn))
                                continue;
                            // One step inside the left side there must still be 2 modules of dark.
                            // The test does not depend on O, so a failure gives up this L at once.
                            if (DarkCount(ProbeRuns(binary, false, L + s, g, w)) < t2) break;
                            if (DarkCount(ProbeRuns(binary, true, g + s, L, O)) < t2) break;
                            // The first rows and columns that pass are only 2 modules apart: the
                            // sides come from the runs of these probes followed to their ends.
                            const std::vector<Run> column = ProbeRuns(binary, false, L + s, g, rows - 1);
                            const std::vector<Run> row = ProbeRuns(binary, true, g + s, L, cols - 1);
                            const Run* cr = FirstDarkRun(column);
                            const Run* rr = FirstDarkRun(row);
                            // A run of 2 modules or less says nothing about the full side, so the
                            // probe positions are kept for that direction.
                            const bool longColumn = cr && cr->last - cr->first + 1 > t2;
                            const bool longRow = rr && rr->last - rr->first + 1 > t2;
                            box[0] = longColumn ? cr->first : g;
                            box[1] = longColumn ? cr->last : w;
                            box[2] = longRow ? rr->first : L;
                            box[3] = longRow ? rr->last : O;
                            return true;
                        }
                    }
                }
            }
        }
    }
    return false;
}

bool FindPatternByMorphology(AlignmentPatternSearch& record, const VLMatrix& grey, const VLMatrix& binary,
                             VLContourImgBase* context, float m) {
    if (grey.IsEmpty() || binary.IsEmpty()) return false;
    // Erosion and then dilation with the same kernel is an opening, which removes light details
    // smaller than the kernel and leaves larger light areas about as they were. For m = 9 the
    // kernel is 3 by 3; it never drops below 2.
    const int k = std::max(2, RoundHalfAway(m / 3));
    VLRef<VLMatrix> eroded, opened;
    ApplyMorphology(&eroded, &binary, MORPH_INDEX_ERODE, 0, k, k);
    if (!eroded || eroded->IsEmpty()) return false;
    ApplyMorphology(&opened, eroded.Get(), MORPH_INDEX_DILATE, 0, k, k);
    if (!opened || opened->IsEmpty()) return false;
    int square[4];
    if (!FindDarkSquareByProbes(*opened, m, square)) return false;
    const int d = RoundHalfAway(m), e = d / 2;
    // Each side moves in by half a module, towards the middle of a dark outline one module thick:
    // with m = 8, rows 10 to 50 become 14 to 46.
    const int box[4] = {square[0] + e, square[1] - e, square[2] + e, square[3] - e};
    EdgeSearchContext ctx;
    ctx.image = &grey;
    ctx.stopContext = context;
    ctx.width = grey.Cols();
    ctx.height = grey.Rows();
    VLPoint_<float> F[4];
    if (!FindSideEdgeInBand(ctx, box, d, false, 1, 0, F, 0, false, nullptr)) return false;
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) {
        sx += RoundHalfAway(F[i].x);
        sy += RoundHalfAway(F[i].y);
    }
    const VLPoint_<int> centre(static_cast<int>(sx / 4), static_cast<int>(sy / 4));
    int light = 0;
    for (int y = centre.y - 1; y <= centre.y + 1; ++y)
        for (int x = centre.x - 1; x <= centre.x + 1; ++x)
            light += binary.IsInside(x, y) && binary.Ptr<uint8_t>(y)[x] == 255;
    // The unopened binary image must confirm the centre: seven or more light pixels of the nine
    // reject it. Pixels outside the image do not count as light.
    if (light > 6) return false;
    record.found = centre;
    return true;
}

// Gives edge lines to a centre found without them, by matching each line's offset from the centre
// to the offset expected for its slot. record.found must already be in the coordinates of the
// index and the lines.
void CollectPatternEdgeLines(AlignmentPatternSearch& record, const VLMatrix& grey, const VLSpatialIndexOfLines& index,
                             const std::vector<VL_ContourLine>& lines, float m) {
    if (!grey.IsInside(record.found.x, record.found.y)) return;
    const std::vector<int> ids = LinesAround(index, record.found, RoundHalfAway(2 * m));
    std::vector<std::pair<float, int>> across[2];  // horizontal, vertical: {offset, id}
    for (int id : ids) {
        if (id < 0 || static_cast<size_t>(id) >= lines.size()) continue;
        const VL_ContourLine& l = lines[static_cast<size_t>(id)];
        bool ok = false;
        if (MostlyVertical(l)) {
            // The line must cross the centre's row within its own length, so that the offset is
            // not taken from an extension of it.
            if (record.found.y < std::min(l.start.y, l.end.y) || record.found.y > std::max(l.start.y, l.end.y)) continue;
            const float x = l.GetXAtY(record.found.y, ok);
            if (ok) across[1].emplace_back(x - record.found.x, id);
        } else {
            if (record.found.x < std::min(l.start.x, l.end.x) || record.found.x > std::max(l.start.x, l.end.x)) continue;
            const float y = l.GetYAtX(record.found.x, ok);
            if (ok) across[0].emplace_back(y - record.found.y, id);
        }
    }
    const float targets[4] = {-1.5f * m, -0.5f * m, 0.5f * m, 1.5f * m};
    for (int axis = 0; axis < 2; ++axis)
        for (int i = 0; i < 4; ++i) {
            // A line must come closer than half a module, so no line fits two slots. With m = 10
            // the targets are -15, -5, 5 and 15: an offset of -12 goes to the first, and -10 fits
            // none. A slot without a match keeps its earlier value.
            float best = 0.5f * m;
            for (const auto& e : across[axis]) {
                const float d = std::fabs(e.first - targets[i]);
                if (d < best) {
                    best = d;
                    record.edgeLines[4 * axis + i] = e.second;
                }
            }
        }
    if (!ids.empty()) record.state = 1;
}

void LocatePatternsInWindow(AlignmentPatternSearch& record, const VLMatrix* grey, const VLMatrix* binary,
                            VLContourImgBase* context, void*, VLSpatialIndexOfLines* lineIndex, float m,
                            std::vector<VL_ContourLine>* lines) {
    // Written as !(m > 0) so that a NaN is turned away as well.
    if (!grey || grey->IsEmpty() || !(m > 0) || !std::isfinite(m)) return;
    if (!lineIndex) {
        const double white = 255;
        VLRef<VLMatrix> own(new VLMatrix(grey->Rows(), grey->Cols(), grey->Type(), &white, true));
        AdaptiveThresholdMatrix(grey, own.Get(), 0, 0, 21, 21, 255, 10, 0);
        // The later steps read the grey and binary images at the same coordinates, so their sizes
        // must agree.
        if (own->Rows() != grey->Rows() || own->Cols() != grey->Cols()) return;
        own->SetBinary(true);
        VLContourImg contours;
        contours.m_binaryImage = own;
        contours.m_width = own->Cols();
        contours.m_height = own->Rows();
        VLContourLineFinder finder(&contours);
        finder.FindAllContourLines(false);
        std::vector<VL_ContourLine> own_lines = finder.GetContourLines();
        // The numbers that FindPatternFromContourLines puts in edgeLines point into this local
        // list, which ends with the call; on this path only the centre is of use afterwards.
        NormaliseLineDirections(own_lines);
        VLSpatialIndexOfLines index(own->Rows(), own->Cols(), PatternLineIndexLog2(m));
        index.InsertLines(own_lines, false);
        FindPatternFromContourLines(record, *own, index, own_lines, m);
        // A centre on the first column is taken for a miss.
        if (record.found.x >= 1) return;
        FindPatternByMorphology(record, *grey, *own, context, m);
        return;
    }
    if (!binary || !lines) return;
    FindPatternFromContourLines(record, *binary, *lineIndex, *lines, m);
    if (record.found.x >= 1) return;
    const int s = RoundHalfAway(8 * m);
    // The window is 8 modules wide around the expected point and is cut at the image border: m =
    // 10 and expected.x = 20 give columns 0 to 59.
    const int x0 = std::max(0, record.expected.x - s / 2), y0 = std::max(0, record.expected.y - s / 2);
    const int x1 = std::min(grey->Cols(), record.expected.x - s / 2 + s);
    const int y1 = std::min(grey->Rows(), record.expected.y - s / 2 + s);
    if (x1 <= x0 || y1 <= y0 || binary->Rows() != grey->Rows() || binary->Cols() != grey->Cols()) return;
    const VLMatrix greyCrop(*grey, x0, y0, x1 - x0, y1 - y0), binaryCrop(*binary, x0, y0, x1 - x0, y1 - y0);
    // The search runs on a copy, because its centre is relative to the crop; record stays
    // unchanged when nothing is found.
    AlignmentPatternSearch local = record;
    if (!FindPatternByMorphology(local, greyCrop, binaryCrop, context, m)) return;
    // The clipped window's corner: the crop starts there, not at the unclipped one.
    record.found = VLPoint_<int>(local.found.x + x0, local.found.y + y0);
    // This comes after the shift to image coordinates, which the index and lines use.
    CollectPatternEdgeLines(record, *grey, *lineIndex, *lines, m);
}

// The window includes left and top but not right and bottom, and bottom comes after m in the
// argument list. Both expected and out are in coordinates of the whole image; out is written only
// on success.
bool FindAlignmentPatternInWindow(const VLMatrix* grey, const int expected[2], int out[2], int left, int top,
                                  int right, float m, int bottom, VLContourImgBase* context, void* context2) {
    if (!grey || grey->IsEmpty() || !expected || !out) return false;
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = std::min(grey->Cols(), right), y1 = std::min(grey->Rows(), bottom);
    if (x1 <= x0 || y1 <= y0) return false;
    const VLMatrix crop(*grey, x0, y0, x1 - x0, y1 - y0);
    AlignmentPatternSearch record;
    // Relative to the clipped window, which is where the crop starts.
    record.expected = VLPoint_<int>(expected[0] - x0, expected[1] - y0);
    LocatePatternsInWindow(record, &crop, nullptr, context, context2, nullptr, m, nullptr);
    // A centre on column 0 makes LocatePatternsInWindow try its second search, but it stays in the
    // record if that finds nothing, and is accepted here.
    if (record.found.x < 0) return false;
    out[0] = x0 + record.found.x;
    out[1] = y0 + record.found.y;
    return true;
}

}  // namespace qtx
}  // namespace velorin
