// Growing a line of characters from one seed block through the cells of the contour index.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blocks/TextDetection.h"

namespace velorin {

namespace {

// Shift from pixel to 64-pixel cell coordinate. It has to agree with the cell size of the contour
// index, and the radius computed from S / 64 relies on the same size.
constexpr int kCellShift = 6;
// Cell directions are 0 for along x and 1 for along y, so undecided needs a value outside both. A
// zero-filled direction array would read as already settled along x.
constexpr uint8_t kUndecidedDirection = 255;
// Member count, seed included, at which nearest-neighbour growth must settle a direction or stop.
constexpr size_t kFreePhaseMembers = 7;
// The nine cells of radius 1 in ring order.
constexpr int kRingOneDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
// Pairs with the x table entry by entry and gives the same order as BuildSpiralCellOffsets for
// radius 1, so the common case needs no vectors.
constexpr int kRingOneDy[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};

// Carries a copy of the block's centre so that sorting needs no lookup by position.
struct LineCandidate {
    int32_t position;
    int32_t x;
    int32_t y;
};

// First index j >= 2 at which the member leaves the line through members 0 and 1, or -1.
int FindStraightnessCut(const std::vector<int32_t>& line, const std::vector<VLPoint_<int>>& anchors) {
    // Needs at least two members. The test takes the cosine between the vectors from member 0 to
    // member 1 and to member j.
    const VLPoint_<int>& p0 = anchors[static_cast<size_t>(line[0])];
    const VLPoint_<int>& p1 = anchors[static_cast<size_t>(line[1])];
    const double ux = p0.x - p1.x, uy = p0.y - p1.y;
    const double ul = std::sqrt(ux * ux + uy * uy);
    for (size_t j = 2; j < line.size(); ++j) {
        const VLPoint_<int>& pj = anchors[static_cast<size_t>(line[j])];
        const double vx = p0.x - pj.x, vy = p0.y - pj.y;
        const double vl = std::sqrt(vx * vx + vy * vy);
        // Coincident anchors have no direction and are skipped. If members 0 and 1 coincide,
        // nothing is ever cut.
        if (ul <= 0 || vl <= 0) continue;
        // The absolute value lets members lie on either side of member 0. 0.985 allows about 10
        // degrees: with anchors (0,0), (20,0) and (40,8) the cosine is 0.981 and index 2 is
        // returned, while (40,6) gives 0.989 and stays.
        if (std::fabs(ux * vx + uy * vy) / (ul * vl) < 0.985) return static_cast<int>(j);
    }
    return -1;
}

}  // namespace

// Raising the current stamp makes all older marks stale without touching the array. Stamp 0 is
// reserved for unmarked, so when the counter wraps the array is wiped and counting restarts at 1;
// otherwise old stamps could match again.
void TextSearchScratch::Clear(size_t size) {
    if (stamps.size() != size) {
        stamps.assign(size, 0);
        current = 1;
        return;
    }
    if (++current == 0) {
        std::fill(stamps.begin(), stamps.end(), 0);
        current = 1;
    }
}

// Output is indexed by block-list position, parallel to m_candidateRects. A box at (10, 20) of 8
// by 30 has centre (14, 35); in mode 1 its anchors are (10, 35) and (18, 35), otherwise (14, 20)
// and (14, 50).
void VLTextDetection::ComputeAnchorPoints(TextAnchorSet& anchors) const {
    const size_t n = m_candidateRects.size();
    anchors.centres.resize(n);
    anchors.starts.resize(n);
    anchors.ends.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const VLRect& b = m_candidateRects[p];
        const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
        anchors.centres[p] = VLPoint_<int>(cx, cy);
        if (m_charSizeMode == 1) {
            anchors.starts[p] = VLPoint_<int>(b.x, cy);
            anchors.ends[p] = VLPoint_<int>(b.x + b.width, cy);
        } else {
            anchors.starts[p] = VLPoint_<int>(cx, b.y);
            anchors.ends[p] = VLPoint_<int>(cx, b.y + b.height);
        }
    }
}

void VLTextDetection::BuildSpiralCellOffsets(int radius, int& count, std::vector<int>& dx, std::vector<int>& dy) {
    dx.assign(1, 0);
    dy.assign(1, 0);
    // Ring d adds 8d cells, each side starting one past the corner the previous side ended on, so
    // no offset repeats. Radius 2 gives 1 + 8 + 16 = 25.
    for (int d = 1; d <= radius; ++d) {
        for (int y = -d + 1; y <= d; ++y) dx.push_back(d), dy.push_back(y);
        for (int x = d - 1; x >= -d; --x) dx.push_back(x), dy.push_back(d);
        for (int y = d - 1; y >= -d; --y) dx.push_back(-d), dy.push_back(y);
        for (int x = -d + 1; x <= d; ++x) dx.push_back(x), dy.push_back(-d);
    }
    count = static_cast<int>(dx.size());
}

// Growth has two phases. While nearby cells have no direction, the nearest free block is added one
// at a time; once a direction is known, one pass collects blocks along it. The result starts with
// the seed and is in order of joining. Directions written to cellDirection and blocks rejected in
// done stay in the caller's arrays and steer later seeds that share them. Accepted members are not
// marked done here.
std::vector<int32_t> VLTextDetection::GrowTextLine(int seed, const TextAnchorSet& anchors, std::vector<uint8_t>& done,
                                                   std::vector<uint8_t>& cellClosed,
                                                   std::vector<uint8_t>& cellDirection, int W, int H,
                                                   bool orientationMode) {
    std::vector<int32_t> line;
    line.reserve(20);
    line.push_back(seed);
    const size_t n = m_candidateRects.size();
    VLRef<VLSpatialIndexOfContours> index = GetContourSpatialIndex();
    if (m_gridCellCount == -1) UpdateGridSize();
    // An unusable index, grid or array returns the seed alone. Only the centres are checked for
    // length, so starts and ends must be filled alongside them, as ComputeAnchorPoints does.
    if (!index || index->IsInvalid() || m_gridCellCount <= 0 || seed < 0 || static_cast<size_t>(seed) >= n ||
        anchors.centres.size() != n || done.size() < n || cellClosed.size() < static_cast<size_t>(m_gridCellCount) ||
        cellDirection.size() < static_cast<size_t>(m_gridCellCount))
        return line;
    // Resolved once from the text direction and then kept. Value 2 means no fixed axis and selects
    // the looser distance test in the directional pass.
    if (m_lineAxis == -1) m_lineAxis = m_textDirection == 1 ? 0 : (m_textDirection == 3 ? 1 : 2);

    const int mode = m_charSizeMode;
    // D sets the search reach, T the allowed offset across the line, and S how many cells around
    // the last member are visited.
    int D, T, S;
    if (mode == 2) {
        D = H;
        T = H;
        S = std::max(H, H + W / 2 - 16);
    } else if (mode == 1) {
        D = T = S = W;
    } else {
        D = std::max(W, H);
        T = (W + H) / 2;
        S = (W + H) / 2;
    }
    // With H = 50 and W = 80 in mode 2, S is 74 and the radius 2. The cap of 5 limits a search to
    // 121 cells.
    const int R = std::max(1, std::min(S / 64 + 1, 5));
    const int largestGap = m_lineAxis == 1 ? H : W;
    // A negative gap is an overlap: blocks may overlap by less than half the character size.
    const int smallestGap = -(largestGap / 2);
    // Held in 64 bits because the reach is squared for comparison with squared distances.
    const int64_t reach = 2 * static_cast<int64_t>(D);
    const int64_t reach2 = reach * reach;

    int offsetCount = 9;
    std::vector<int> odx, ody;
    const int* dxs = kRingOneDx;
    const int* dys = kRingOneDy;
    if (R >= 2) {
        BuildSpiralCellOffsets(R, offsetCount, odx, ody);
        dxs = odx.data();
        dys = ody.data();
    }

    TextSearchScratch& inLine = m_growInLine;
    inLine.Clear(n);
    inLine.Mark(static_cast<size_t>(seed));
    TextSearchScratch& examined = m_growExamined;
    int64_t sumX = 0, sumY = 0;
    std::vector<int> cells;
    std::vector<LineCandidate> candidates;
    const int rows = m_gridRows, cols = m_gridCols;
    const std::vector<VLPoint_<int>>& centres = anchors.centres;

    for (;;) {
        // Cleared on each step, since a block too far from one member may be near the next. The
        // line's own marks last for the whole growth.
        examined.Clear(n);
        const VLPoint_<int> q = centres[static_cast<size_t>(line.back())];
        const int qc = q.x >> kCellShift, qr = q.y >> kCellShift;
        cells.clear();
        int stepDirection = kUndecidedDirection;
        for (int k = 0; k < offsetCount; ++k) {
            const int c = qc + dxs[k], r = qr + dys[k];
            if (c < 0 || r < 0 || c >= cols || r >= rows) continue;
            const int cell = r * cols + c;
            if (cellClosed[static_cast<size_t>(cell)]) continue;
            cells.push_back(cell);
            if (cellDirection[static_cast<size_t>(cell)] != kUndecidedDirection) {
                // In orientation mode the innermost decided cell wins and ends the collection,
                // leaving outer cells out. In marking mode all open cells are kept and the last
                // decided one sets the direction.
                stepDirection = cellDirection[static_cast<size_t>(cell)];
                if (orientationMode) break;
            }
        }
        if (cells.empty()) break;

        if (stepDirection == kUndecidedDirection) {
            int settled = kUndecidedDirection;
            // The sums hold absolute steps between successive members, so zigzags do not cancel.
            // Totals of 120 across and 30 down give 4, which settles on x; ratios from 0.4 to 2.5
            // stay undecided.
            if (sumY == 0) {
                if (sumX > 0) settled = 0;
            } else {
                const double ratio = static_cast<double>(sumX) / static_cast<double>(sumY);
                if (ratio > 2.5) settled = 0;
                else if (ratio < 0.4) settled = 1;
            }
            if (line.size() >= kFreePhaseMembers) {
                if (settled == kUndecidedDirection) break;
                // Writing the direction into the cells makes the next turn of the loop find it and
                // enter the directional pass from the same last member.
                for (int cell : cells) cellDirection[static_cast<size_t>(cell)] = static_cast<uint8_t>(settled);
                continue;
            }
            int best = -1;
            // Starting at the squared reach makes the limit exclusive. On equal distances the
            // block met first, in ring order, is kept.
            int64_t bestDistance = reach2;
            for (int cell : cells) {
                for (int32_t p : index->Cell(cell / cols, cell % cols).items) {
                    if (p < 0 || static_cast<size_t>(p) >= n) continue;
                    const size_t u = static_cast<size_t>(p);
                    if (done[u] || inLine.IsMarked(u) || examined.IsMarked(u)) continue;
                    examined.Mark(u);
                    const int64_t dx = static_cast<int64_t>(centres[u].x) - q.x;
                    const int64_t dy = static_cast<int64_t>(centres[u].y) - q.y;
                    if (mode == 1 && std::llabs(dx) > W) continue;
                    if (mode == 2 && std::llabs(dy) > H) continue;
                    const int64_t d2 = dx * dx + dy * dy;
                    if (d2 < bestDistance) {
                        bestDistance = d2;
                        best = p;
                    }
                }
            }
            if (best < 0) break;
            line.push_back(best);
            inLine.Mark(static_cast<size_t>(best));
            sumX += std::llabs(static_cast<int64_t>(centres[static_cast<size_t>(best)].x) - q.x);
            sumY += std::llabs(static_cast<int64_t>(centres[static_cast<size_t>(best)].y) - q.y);
            continue;
        }

        // One directional pass along the settled direction, then the growth ends.
        const int t = stepDirection;
        auto along = [t](const VLPoint_<int>& p) { return t == 0 ? p.x : p.y; };
        auto across = [t](const VLPoint_<int>& p) { return t == 0 ? p.y : p.x; };
        int side = 0;  // -1 toward smaller, +1 toward larger coordinates
        const int seedAlong = along(centres[static_cast<size_t>(seed)]);
        std::vector<uint8_t> merged(cells.size(), 0);
        std::vector<int32_t> source;
        for (size_t k = 0; k < cells.size(); ++k) {
            source.clear();
            std::vector<int> used;
            if (R == 1) {
                used.push_back(cells[k]);
            } else {
                if (merged[k]) continue;
                // With a wider radius, cells sharing a column (along x) or a row (along y) are
                // pooled, so their blocks are sorted together rather than cell by cell.
                const int key = t == 0 ? cells[k] % cols : cells[k] / cols;
                for (size_t j = k; j < cells.size(); ++j) {
                    const int other = t == 0 ? cells[j] % cols : cells[j] / cols;
                    if (j != k && other != key) continue;
                    merged[j] = 1;
                    used.push_back(cells[j]);
                }
            }
            for (int cell : used) {
                // Spreads the direction to undecided neighbours, so a later seed near them can
                // skip the nearest-neighbour phase.
                if (cellDirection[static_cast<size_t>(cell)] == kUndecidedDirection)
                    cellDirection[static_cast<size_t>(cell)] = static_cast<uint8_t>(t);
                for (int32_t p : index->Cell(cell / cols, cell % cols).items)
                    if (std::find(source.begin(), source.end(), p) == source.end()) source.push_back(p);
            }

            candidates.clear();
            const VLPoint_<int> last = centres[static_cast<size_t>(line.back())];
            for (int32_t p : source) {
                if (p < 0 || static_cast<size_t>(p) >= n) continue;
                const size_t u = static_cast<size_t>(p);
                if (done[u] || inLine.IsMarked(u) || examined.IsMarked(u)) continue;
                // Marked before the tests, so a block refused here is not tried again for another
                // group of this pass.
                examined.Mark(u);
                const VLRect& b = m_candidateRects[u];
                const double sizeDivisor = mode == 2 ? H : (mode == 1 ? W : W + H);
                // Despite the member names, the limits apply to block size relative to character
                // size. In mode 2 with H = 30, a block height of 14 gives 15 / 30 = 0.5.
                const double ratio =
                    sizeDivisor > 0 ? (mode == 2 ? b.height + 1.0 : (mode == 1 ? b.width + 1.0 : b.width + b.height + 2.0)) /
                                          sizeDivisor
                                    : -1.0;
                if (ratio < m_minSpacingRatio || ratio > m_maxSpacingRatio) {
                    // A wrong size does not depend on the line, so the block is ruled out for
                    // later seeds too; a failed cross test only affects this growth.
                    done[u] = 1;
                    continue;
                }
                const int64_t cross = std::llabs(static_cast<int64_t>(across(centres[u])) - across(last));
                if (cross > T || (mode == 3 && cross > (t == 1 ? W : H))) continue;
                candidates.push_back({p, centres[u].x, centres[u].y});
            }
            auto coord = [t](const LineCandidate& c) { return t == 0 ? c.x : c.y; };
            std::stable_sort(candidates.begin(), candidates.end(),
                             [&](const LineCandidate& a, const LineCandidate& b) { return coord(a) < coord(b); });
            if (candidates.size() >= 2) {
                const int lastAlong = along(last);
                // Puts the end of the sorted run nearer to the last member first, so that the walk
                // starts from that end.
                if (std::llabs(static_cast<int64_t>(coord(candidates.back())) - lastAlong) <
                    std::llabs(static_cast<int64_t>(coord(candidates.front())) - lastAlong))
                    std::reverse(candidates.begin(), candidates.end());
                if (!orientationMode && side == 0 && line.size() == 1) {
                    // From a lone seed the nearer end picks the side, and the order then runs that
                    // way. With the seed at 100 and candidates 60, 90 and 130, 130 is nearer, so
                    // the side is +1 and the order 60, 90, 130; the first two then fail the side
                    // test.
                    side = coord(candidates.front()) <= seedAlong ? -1 : 1;
                    const bool descending = coord(candidates.front()) > coord(candidates.back());
                    if ((side < 0) != descending) std::reverse(candidates.begin(), candidates.end());
                }
            }

            for (const LineCandidate& c : candidates) {
                const VLPoint_<int> tail = centres[static_cast<size_t>(line.back())];
                // Measured from the current tail, so each accepted block moves the reference for
                // the next.
                const int64_t diff = static_cast<int64_t>(coord(c)) - along(tail);
                if (orientationMode || m_lineAxis == 2) {
                    if (std::llabs(diff) >= reach) break;
                } else {
                    if (side == 0 && line.size() == 1) side = diff <= 0 ? -1 : 1;
                    const bool onSide = side > 0 ? diff > 0 : diff < 0;
                    const VLRect& lb = m_candidateRects[static_cast<size_t>(line.back())];
                    const VLRect& cb = m_candidateRects[static_cast<size_t>(c.position)];
                    // Edge-to-edge gap from centres and half sizes: widths 18 and 16 with centres
                    // 30 apart leave 30 - 9 - 8 = 13, accepted when W is 20 (limits -10 and 20,
                    // both exclusive).
                    const int64_t gap = std::llabs(diff) - (t == 1 ? lb.height / 2 : lb.width / 2) -
                                        (t == 1 ? cb.height / 2 : cb.width / 2);
                    const int64_t crossDiff =
                        std::llabs(static_cast<int64_t>(t == 0 ? c.y : c.x) - (t == 0 ? tail.y : tail.x));
                    if (!onSide || gap <= smallestGap || gap >= largestGap || crossDiff >= (t == 1 ? W : H)) continue;
                }
                line.push_back(c.position);
                inLine.Mark(static_cast<size_t>(c.position));
            }
        }
        break;
    }

    if (line.size() >= 3) {
        // The end anchors decide whether to cut at all; the start anchors can only move the cut
        // earlier. The first bent member and all after it are dropped, and at least two members
        // remain.
        int cut = FindStraightnessCut(line, anchors.ends);
        if (cut >= 0) {
            const int startCut = FindStraightnessCut(line, anchors.starts);
            if (startCut >= 0) cut = std::min(cut, startCut);
        }
        if (cut >= 2 && cut <= static_cast<int>(line.size()) - 1) line.resize(static_cast<size_t>(cut));
    }
    return line;
}

}  // namespace velorin
