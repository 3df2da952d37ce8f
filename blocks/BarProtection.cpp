// Corrections of the text marking: chains of collinear 1D bars (and the blocks aligned with
// them) are kept from blanking, and whole words merged into one long thin blob become text.
#include <algorithm>
#include <cmath>

#include "blocks/TextDetection.h"

namespace velorin {

namespace {

// Adjusts per-position marks after the text marking, in two independent passes.
// ProtectBarSequences links bar-flagged positions into chains by nearest neighbour, cuts a chain
// where it bends, and sets keepMarks for its members and for similar-sized blocks lying along
// their direction. MarkLongStrokes sets textMarks, and a flag in the record, for blobs about one
// character thick and over ten times as long. In both, one position indexes the rectangles, the
// marks and m_blockIndices, whose entry leads to the contour record and has to be range-checked
// first.
constexpr int kCellShift = 6;
// Read in pairs with the table below, these visit the centre cell first and then the eight around
// it.
constexpr int kNeighbourDx[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
constexpr int kNeighbourDy[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
constexpr size_t kMinChain = 3;

}  // namespace

void VLTextDetection::ProtectBarSequences(std::vector<VLContourInfo>& records, std::vector<uint8_t>& keepMarks) {
    if (!m_image || (m_image->m_oneDBlocks.empty() && m_image->m_postalBlocks.empty())) return;
    // Postal bars (filed only when a postal format is asked for) line up like 1D bars; their
    // short trackers would otherwise pass for characters.
    const uint32_t barFlags = kVerdictOneDBar | (m_image->m_postalBlocks.empty() ? 0u : kVerdictPostalBar);
    const size_t n = m_candidateRects.size();
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    // The marks and block indices are read by position without further checks, so shorter arrays
    // end the method with nothing marked.
    if (keepMarks.size() < n || blocks.size() < n) return;
    TextAnchorSet anchors;
    ComputeAnchorPoints(anchors);
    const std::vector<VLPoint_<int>>& centres = anchors.centres;
    VLRef<VLSpatialIndexOfContours> index = GetContourSpatialIndex();
    if (m_gridCellCount == -1) UpdateGridSize();
    if (!index || index->IsInvalid() || m_gridCellCount <= 0) return;

    // A position without a valid record reports no flags, so it can neither start nor join a
    // chain.
    auto flagsOf = [&](size_t p) -> uint32_t {
        const int c = blocks[p];
        return c >= 0 && static_cast<size_t>(c) < records.size() ? records[static_cast<size_t>(c)].typeFlags : 0u;
    };
    // Visits the 3 x 3 cells around a position's centre; the visitor returns true to skip the
    // rest of the cell.
    auto forNeighbourhood = [&](size_t p, auto&& visit) {
        // The shift gives cells of 64 pixels: x = 130 falls in column 2. It must agree with the
        // cell size of the spatial index, or the wrong cells are searched.
        const int col = centres[p].x >> kCellShift, row = centres[p].y >> kCellShift;
        for (int k = 0; k < 9; ++k) {
            const int c = col + kNeighbourDx[k], r = row + kNeighbourDy[k];
            if (c < 0 || r < 0 || c >= m_gridCols || r >= m_gridRows) continue;
            for (int32_t q : index->Cell(r, c).items) {
                if (q < 0 || static_cast<size_t>(q) >= n) continue;
                if (visit(static_cast<size_t>(q))) break;
            }
        }
    };

    std::vector<uint8_t> chainMark(n, 0);
    // Keeps a position that is listed in several cells from being measured twice in one step.
    TextSearchScratch examined;
    std::vector<size_t> chain, protectedList;
    for (size_t s = 0; s < n; ++s) {
        if (!(flagsOf(s) & barFlags)) continue;
        // Undoes just the marks of the previous chain, which is cheaper than clearing all n for
        // every start.
        for (size_t m : chain) chainMark[m] = 0;
        chain.assign(1, s);
        chainMark[s] = 1;
        // Grows the chain from its last member to the nearest unused bar within reach. Each pass
        // marks one more position, so the loop ends after at most n passes.
        for (;;) {
            const size_t last = chain.back();
            const VLRect& b = m_candidateRects[last];
            double reach = std::max(b.width, b.height);
            if (b.height > 0) {
                const double r = static_cast<double>(b.width) / b.height;
                // A roughly square block reaches 1.4 times its longer side, a long one just that
                // side: 20 x 20 reaches 28, while 10 x 40 reaches 40.
                if (r >= 0.5 && r <= 2) reach = static_cast<int>(reach * 1.4);
            }
            const double reach2 = reach * reach;
            examined.Clear(n);
            int64_t best = -1;
            double bestDistance = 0;
            forNeighbourhood(last, [&](size_t q) {
                if (chainMark[q] || examined.IsMarked(q) || !(flagsOf(q) & barFlags)) return false;
                examined.Mark(q);
                const double dx = centres[q].x - centres[last].x, dy = centres[q].y - centres[last].y;
                const double d2 = dx * dx + dy * dy;
                // Distances are compared squared, which saves the root. On a tie the position
                // visited first stays.
                if (d2 < reach2 && (best < 0 || d2 < bestDistance)) {
                    best = static_cast<int64_t>(q);
                    bestDistance = d2;
                }
                return false;
            });
            if (best < 0) break;
            chain.push_back(static_cast<size_t>(best));
            chainMark[static_cast<size_t>(best)] = 1;
        }
        if (chain.size() < kMinChain) continue;
        const VLPoint_<int>& c0 = centres[chain[0]];
        // The line from the first bar to the second sets the direction that later members are held
        // to.
        const double ux = c0.x - centres[chain[1]].x, uy = c0.y - centres[chain[1]].y;
        const double ul = std::sqrt(ux * ux + uy * uy);
        for (size_t k = 2; k < chain.size(); ++k) {
            const double vx = c0.x - centres[chain[k]].x, vy = c0.y - centres[chain[k]].y;
            const double vl = std::sqrt(vx * vx + vy * vy);
            // Members whose centres coincide with the first have no direction and are left in.
            if (ul <= 0 || vl <= 0) continue;
            // A cosine below 0.9 is a bend of more than about 26 degrees. With centres (0,0),
            // (10,0) and (20,12) it is about 0.86, so the chain is cut to two members and then
            // dropped as too short.
            if ((ux * vx + uy * vy) / (ul * vl) < 0.9) {
                for (size_t j = k; j < chain.size(); ++j) chainMark[chain[j]] = 0;
                chain.resize(k);
                break;
            }
        }
        if (chain.size() < kMinChain) continue;
        for (size_t m : chain) {
            // Every bar starts a chain of its own, so a position can be listed here more than
            // once.
            protectedList.push_back(m);
            keepMarks[m] = 1;
        }
    }

    // The chain marks are no longer needed, so their buffer is reused for positions already
    // settled in the second pass.
    std::vector<uint8_t>& done = chainMark;
    std::fill(done.begin(), done.end(), 0);
    // Spreads protection by one step only: blocks kept here are not added to the list, so they do
    // not protect their own neighbours in turn.
    for (size_t t : protectedList) {
        const int c = blocks[t];
        const int angle = c >= 0 && static_cast<size_t>(c) < records.size() ? records[static_cast<size_t>(c)].classifierAngle : 0;
        const VLRect& b = m_candidateRects[t];
        // The added 1 keeps a rectangle of zero width or height from causing a division by zero.
        const double w1 = b.width + 1.0, h1 = b.height + 1.0;
        if (w1 <= 0 || h1 <= 0) continue;
        const double S = std::max(w1, h1);
        const double r = (w1 / h1 > 2 || w1 / h1 < 0.5) ? S : static_cast<int>(1.4 * S);
        forNeighbourhood(t, [&](size_t p) {
            if (done[p]) return false;
            const VLRect& pb = m_candidateRects[p];
            const double Sp = std::max(pb.width + 1.0, pb.height + 1.0);
            // Blocks less than a fifth of the other's size are passed over: 9 against 50 gives
            // 0.18.
            if (Sp <= 0 || std::min(S, Sp) / std::max(S, Sp) < 0.2) return false;
            const double dx = centres[p].x - centres[t].x, dy = centres[p].y - centres[t].y;
            if (!(std::sqrt(dx * dx + dy * dy) < r)) return false;
            int d = std::abs(VL_LineSegmentEnhanced(centres[t], centres[p]).GetDirectionAngle() % 180 - angle);
            // Directions repeat every 180 degrees, so the difference is folded: 175 against 5
            // gives 170, which becomes 10.
            if (d > 90) d = 180 - d;
            if (d >= 30) return false;
            done[p] = 1;
            keepMarks[p] = 1;
            // Ends the scan of this cell, so one bar adds at most one new block per cell.
            return true;
        });
        done[t] = 1;
    }
}

void VLTextDetection::MarkLongStrokes(std::vector<uint8_t>& textMarks, bool across) {
    if (!m_image || (m_charWidth <= 0 && m_charHeight <= 0)) return;
    const size_t n = m_candidateRects.size();
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    std::vector<VLContourInfo>& records = m_image->GetContourInfos();
    if (textMarks.size() < n || blocks.size() < n) return;
    // Candidates are blobs not yet marked as text whose record carries flag 0x80. Their record
    // index is verified here, so the second loop can use it unchecked.
    std::vector<size_t> oversized;
    for (size_t p = 0; p < n; ++p) {
        const int c = blocks[p];
        if (!textMarks[p] && c >= 0 && static_cast<size_t>(c) < records.size() &&
            (records[static_cast<size_t>(c)].typeFlags & 0x80))
            oversized.push_back(p);
    }
    for (size_t p : oversized) {
        const VLRect& b = m_candidateRects[p];
        const double w1 = b.width + 1.0, h1 = b.height + 1.0;
        bool mark;
        if (!across) {
            const double e = m_charHeight + 1.0;
            // The height must be within a factor of two of the character height and the width over
            // ten times it. With m_charHeight 19, a blob of height 24 and width 220 gives 20 / 25
            // = 0.8 and 221 / 20 = 11.05, so it is marked.
            mark = h1 > 0 && e > 0 && std::min(h1, e) / std::max(h1, e) >= 0.5 && w1 / e > 10;
        } else {
            const double e = m_charWidth + 1.0;
            // The same test with the axes swapped, and a closer match of 0.6 required for the
            // thickness.
            mark = w1 > 0 && e > 0 && std::min(w1, e) / std::max(w1, e) >= 0.6 && h1 / e > 10;
        }
        if (!mark) continue;
        textMarks[p] = 1;
        // Also stored in the record, so the decision can be seen through the contour and not only
        // through textMarks.
        records[static_cast<size_t>(blocks[p])].typeFlags |= 0x20;
    }
}

}  // namespace velorin
