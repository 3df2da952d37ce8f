// The DataMatrix and Aztec direct-scan locators.
#include <algorithm>
#include <cmath>

#include "geometry/LineIntersection.h"
#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {

namespace {

// Directions are 0 left, 1 up, 2 right and 3 down, with y growing downwards.
const int kStepX[4] = {-1, 0, 1, 0};
const int kStepY[4] = {0, -1, 0, 1};

}  // namespace

// Walks straight in one direction from the first zero pixel and classifies the edge: out.kind is 1
// for one solid run, 0 for a chain of module-sized runs and -1 for no edge, in which case the
// segment is not set. The kind argument restricts the search to 1 or 0; -1 tries the solid run
// first.
void QTXDMDirectScanLocator::TraceEdge(int x, int y, DMEdgeTrace& out, int minLength, int maxLength, float u,
                                       int /*expectedRuns*/, int direction, int kind, bool endAtModule) const {
    out.kind = -1;
    const VLMatrix* image = Binary();
    if (!image || direction < 0 || direction > 3) return;
    const int cols = image->Cols(), rows = image->Rows();
    x = std::min(std::max(x, 0), cols - 1);
    y = std::min(std::max(y, 0), rows - 1);
    const int o = static_cast<int>(3.0f * u + 0.5f);
    // With u = 4 the start may skip 12 pixels and a chained run may be 2 to 6 pixels long.
    const int lo = static_cast<int>(0.5f * u + 0.5f), hi = static_cast<int>(1.5f * u + 0.5f);
    const int dx = kStepX[direction], dy = kStepY[direction];
    auto inside = [&](int px, int py) { return px >= 0 && py >= 0 && px < cols && py < rows; };
    auto at = [&](int px, int py) { return image->Ptr<uint8_t>(py)[px]; };

    int px = x, py = y, skipped = 0;
    while (inside(px, py) && at(px, py) != 0) {
        px += dx;
        py += dy;
        ++skipped;
    }
    if (!inside(px, py) || skipped > o) return;
    if ((direction == 0 && px < 5) || (direction == 2 && px > cols - 6) || (direction == 1 && py < 5) ||
        (direction == 3 && py > rows - 6))
        return;
    const VLPoint_<int> start(px, py);

    std::vector<int> runs;
    int T = 0;
    VLPoint_<int> lastPixel = start;
    bool firstRun = true;
    while (true) {
        const uint8_t colour = at(px, py);
        int length = 0;
        while (inside(px, py) && at(px, py) == colour) {
            lastPixel = VLPoint_<int>(px, py);
            px += dx;
            py += dy;
            ++length;
        }
        const bool atBorder = !inside(px, py);
        if (firstRun && kind != 0) {
            if (!atBorder && length >= minLength && length <= maxLength) {
                out.kind = 1;
                out.segment = VL_LineSegmentEnhanced(start, lastPixel);
                return;
            }
            if (kind == 1) return;
        }
        firstRun = false;
        // The run that ends the chain is left out of T, so T stops at the last accepted module.
        if (atBorder || length < lo || length > hi) break;
        runs.push_back(length);
        T += length;
    }
    if (kind == 1 || runs.size() <= 4) return;
    const int count = static_cast<int>(runs.size());
    const int a = static_cast<int>(static_cast<float>(T) / count + 0.5f);
    // The limits are applied to the chain plus one more average run, as T leaves out the run that
    // stopped the walk.
    if (T + a < minLength || T + a > maxLength) return;
    float similarity = 0.0f;
    for (int r : runs) similarity += WidthSimilarity(static_cast<float>(r), u);
    if (similarity < 0.8f * count) return;
    out.kind = 0;
    const VLPoint_<int> p(start.x + dx * T, start.y + dy * T);  // first pixel beyond the last accepted run
    VLPoint_<int> from = start, end;
    if (endAtModule) {
        // For a = 4 a vertical edge ends three pixels past p and so takes in one more module,
        // while a horizontal one ends three pixels short of p.
        const int k = direction == 1 || direction == 3 ? (a - 1) : -(a - 1);
        end = VLPoint_<int>(p.x + dx * k, p.y + dy * k);
    } else {
        end = VLPoint_<int>(p.x - dx, p.y - dy);
        if (direction == 1 || direction == 3) from = VLPoint_<int>(start.x - dx * a, start.y - dy * a);
    }
    out.segment = VL_LineSegmentEnhanced(from, end);
}

// Follows three edges in a chain, each starting near the end of the one before: q vertical at the
// left end of the row, r to the right, s vertically back towards the row. Their lines are
// intersected into four corners, and no area is created until all four exist.
bool QTXDMDirectScanLocator::LocateFromClockRow(int y, int b, int c, int L, float u) {
    if (!Binary() || u <= 0.0f) return false;
    const int h = static_cast<int>(u + 0.5f);
    // Expected width is the span b to c plus two modules, so b = 100, c = 139 and u = 4 give 48. q
    // may then be 12 to 57 pixels long, which admits codes much wider than tall.
    const int S = c - b + 1 + static_cast<int>(2.0f * u + 0.5f);
    const int m = b - static_cast<int>(1.5f * u + 0.5f);
    const int t = static_cast<int>(0.5f * u + 0.5f);
    const int qMin = S / 4, qMax = static_cast<int>(1.2f * S);
    DMEdgeTrace q, r, s;
    bool downward = true;
    // The walk starts one module above the row and goes down, first 1.5 modules left of b, then
    // half a module. The upward walk is tried when both fail.
    TraceEdge(m, y - h, q, qMin, qMax, u, L, 3, -1, false);
    if (q.kind < 0) TraceEdge(b - t, y - h, q, qMin, qMax, u, L, 3, -1, false);
    if (q.kind < 0) {
        downward = false;
        TraceEdge(m, y + h, q, qMin, qMax, u, L, 1, -1, false);
        if (q.kind < 0) TraceEdge(b - t, y + h, q, qMin, qMax, u, L, 1, -1, false);
    }
    if (q.kind < 0) return false;
    const int k = q.kind;
    const int rMin = static_cast<int>(0.8f * S), rMax = static_cast<int>(1.2f * S);
    TraceEdge(q.segment.end.x - h, q.segment.end.y + (downward ? -t : t), r, rMin, rMax, u, L, 2, -1, true);
    if (r.kind < 0) return false;
    const int F = std::abs(q.segment.end.y - q.segment.start.y + 1);
    // Opposite border sides of a DataMatrix differ in kind, so a solid q calls for a chained s and
    // the reverse. The length may differ from q's by a fifth.
    TraceEdge(r.segment.end.x - t, r.segment.end.y + (downward ? h : -h), s, static_cast<int>(0.8f * F),
              static_cast<int>(1.2f * F), u, L, downward ? 1 : 3, k == 1 ? 0 : 1, true);
    if (s.kind < 0) return false;
    const int g = downward ? (k == 1 ? 0 : 3) : (k == 1 ? 1 : 2);

    const VLPoint_<int> P1(q.segment.start.x - t, q.segment.start.y), P2(s.segment.end.x + t, s.segment.end.y);
    // The order is left, top, right, bottom for a downward trace. Traced upwards, r is the top
    // edge, so entries 1 and 3 trade places and neighbouring entries still meet in a corner.
    VL_LineSegment lines[4] = {VL_LineSegment(r.segment.start, P1), VL_LineSegment(q.segment.start, s.segment.end),
                               VL_LineSegment(P2, r.segment.end), VL_LineSegment(s.segment.start, q.segment.end)};
    if (!downward) std::swap(lines[1], lines[3]);
    VLPoint_<int> c4[4];
    for (int i = 0; i < 4; ++i)
        if (!CalcLineIntersection(lines[i], lines[(i + 1) & 3], c4[i], ImageWidth(), ImageHeight(), 0.1f))
            return false;
    static const uint8_t kSides[4][4] = {{0, 3, 1, 2}, {3, 1, 2, 0}, {1, 2, 0, 3}, {2, 0, 3, 1}};
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = c4[(i + g) & 3];
        m_edgeSides[i] = kSides[g][i];
    }
    m_currentArea = NewArea();
    QTX_CodeArea& area = *m_currentArea;
    const int borderTypes[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) area.sideBorders[i].type = borderTypes[i];
    area.SetCorners(corners);
    area.moduleSize = u;
    area.localisationMode = 16;
    area.formatContainer.locatedFormatGroup |= LFG_DATAMATRIX;
    return AcceptCurrentArea();
}

// b to c counts as 7 modules for k = 0 and as 11 otherwise, so 77 pixels give u = 11 or 7. The
// vertical probe runs through the middle column and reaches four modules to each side before any
// extension.
bool QTXAztecDirectScanLocator::LocateFromRingRow(int y, int b, int c, int k) {
    const float fraction = k == 0 || k == 1 ? 0.5f : (k == 2 ? 0.7f : 0.0f);
    const float u = static_cast<float>(c - b + 1) / (k == 0 ? 7.0f : 11.0f);
    const int reach = static_cast<int>(4.0f * u + 0.5f);
    VL_LineSegmentEnhanced segment(VLPoint_<int>((b + c) / 2, y - reach), VLPoint_<int>((b + c) / 2, y + reach));
    if (fraction > 0.0f) segment.Extend(2, fraction, true);
    return LocateOnVerticalLine(segment, u);
}

// Searches for a stretch of runs near module width that covers at least half of the line's runs,
// then tries the zero-coloured runs inside it as the ring centre.
bool QTXAztecDirectScanLocator::LocateOnVerticalLine(const VL_LineSegmentEnhanced& segment, float u) {
    std::vector<ProbeLineRun> runs;
    ProbeRuns(segment, runs);
    const int n = static_cast<int>(runs.size());
    if (n <= 8) return false;
    // The first run may be cut by the end of the line. Starting at 1 or 2 also makes the first
    // tested run a non-zero one.
    const int begin = runs[0].colour == 0 ? 1 : 2;
    if (begin + 1 >= n - 1) return false;
    const float lo = 0.5f * u, hi = 1.5f * u;
    int d = -1, a = -1, open = -1;
    for (int i = begin; i <= n - 2; ++i) {
        const bool near = runs[i].length >= lo && runs[i].length <= hi;
        if (near) {
            if (open < 0) open = i;
            if (i == n - 2) {  // still open at the second-to-last run: taken whatever its size
                d = open;
                a = i;
            }
        } else if (open >= 0) {
            if (i - open >= n / 2) {
                d = open;
                a = i - 1;
                break;
            }
            open = -1;
        }
    }
    if (d < 0) return false;
    int count = a - d + 1;
    if (runs[d].colour == 0) --count;
    if (runs[a].colour == 0) --count;
    if (count <= 6) return false;
    // Colours alternate, so this start lands on a zero run with at least three runs of the stretch
    // before it, and steps of two stay on that colour.
    const int from = d + 3 + (runs[d].colour == 0 ? 1 : 0);
    const int to = a - 3 - (runs[a].colour == 0 ? 1 : 0);
    const int length = static_cast<int>(8.0f * u);
    for (int k = from; k <= to; k += 2) {
        if (k + 1 >= n || k - 3 < 0 || k + 3 >= n) continue;
        const VLPoint_<int> middle((runs[k].firstX + runs[k + 1].firstX) / 2, (runs[k].firstY + runs[k + 1].firstY) / 2);
        VL_LineSegmentEnhanced across(VLPoint_<int>(middle.x - length / 2, middle.y),
                                      VLPoint_<int>(middle.x - length / 2 + length, middle.y));
        VL_LineSegmentEnhanced horizontal;
        if (!IsRingPatternCentred(across, &horizontal, false)) continue;
        VL_LineSegmentEnhanced vertical(VLPoint_<int>(runs[k - 3].firstX, runs[k - 3].firstY),
                                        VLPoint_<int>(runs[k + 3].lastX, runs[k + 3].lastY));
        RefineCrossingPair(horizontal, vertical);
        if (BuildAreaFromCrossings(horizontal, vertical, nullptr, nullptr)) return true;
    }
    return false;
}

// Unrolls the eight-entry ring buffer from first, appends the extra runs and tests windows of
// seven runs, two apart so the centre keeps its colour. With first = 6 the order is 6, 7, 0, 1 and
// so on.
bool QTXAztecDirectScanLocator::LocateFromRingRun(int y, int startX, int /*runEndX*/, const int* ring, int first,
                                                  float u, const std::vector<int>& extraRuns, int L) {
    if (!ring || u <= 0.0f) return false;
    std::vector<int> widths;
    for (int k = 0; k < 8; ++k) widths.push_back(ring[(first + k) & 7]);
    widths.insert(widths.end(), extraRuns.begin(), extraRuns.end());
    std::vector<int> starts(widths.size());
    int x = startX;
    for (size_t i = 0; i < widths.size(); ++i) {
        starts[i] = x;
        x += widths[i];
    }
    const int reach = static_cast<int>(4.0f * u + 0.5f);
    std::vector<ScanCrossingCandidate> candidates;
    for (int p = 0; p <= L / 2; ++p) {
        if (2 * p + 6 >= static_cast<int>(widths.size())) break;
        // With startX = 100 and widths of 4, p = 1 probes the middle of run 5 at column 122.
        const int column = starts[2 * p + 3] + widths[2 * p + 3] / 2;
        VL_LineSegmentEnhanced probe(VLPoint_<int>(column, y - reach), VLPoint_<int>(column, y + reach));
        probe.Extend(2, 0.1f, true);
        const VL_LineSegmentEnhanced horizontal(VLPoint_<int>(starts[2 * p], y),
                                                VLPoint_<int>(starts[2 * p + 6] + widths[2 * p + 6] - 1, y));
        FindRingPatternsOnLine(probe, candidates, false);
        for (const ScanCrossingCandidate& c : candidates) {
            // Fresh copies per candidate, so refining one pair cannot affect the next.
            VL_LineSegmentEnhanced h(horizontal.start, horizontal.end), v(c.crossing.start, c.crossing.end);
            RefineCrossingPair(h, v);
            if (BuildAreaFromCrossings(h, v, nullptr, nullptr)) return true;
        }
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
