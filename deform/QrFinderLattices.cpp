// The three QR finders as three nested rings of segments: their twelve edge lines, the 8 x 8
// lattice of module-boundary crossings, the lines the solid bands and the centre stone do not
// show, and where the timing tracks start beside each finder.
#include <algorithm>
#include <cmath>

#include "deblur/PatternSearchInWindow.h"
#include "deform/ResistDeformationQRCode.h"

namespace velorin {
namespace qtx {

// Averages two directions in degrees along the shorter arc. 350 and 20 lie 330 apart, so the
// result is (20 + 350 + 360) / 2 = 365, taken back to 5, where the plain mean would point the
// opposite way at 185.
int ResistDeformationQRCode::MeanAngle(int a, int b) {
    if (a == b) return a;
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (hi - lo <= 180) return (lo + hi) / 2;
    return ((lo + hi + 360) / 2) % 360;
}

// Turns the five gaps between the six edge lines of a finder into module shares: seven across the
// whole finder, five across the middle ring. Gaps of 4, 4, 12, 4, 4 give S = 28 and inner = 20,
// hence seven shares of 1/7 and five of 1/5. A negative gap or a sum that is not positive falls
// back to even shares, which also prevents a division by zero.
void ResistDeformationQRCode::FinderModuleFractions(const float gaps[5], std::vector<float>& seven,
                                                    std::vector<float>& five) {
    float S = 0.0f;
    bool negative = false;
    for (int i = 0; i < 5; ++i) {
        S += gaps[i];
        negative = negative || gaps[i] < 0.0f;
    }
    const float inner = S - gaps[0] - gaps[4];
    if (!(S > 0.0f) || negative || !(inner > 0.0f)) {
        seven.assign(7, 1.0f / 7.0f);
        five.assign(5, 0.2f);
        return;
    }
    // The middle gap spans the three modules of the centre stone and is split evenly, as no edge
    // shows the lines inside it.
    seven = {gaps[0] / S, gaps[1] / S, gaps[2] / (3 * S), gaps[2] / (3 * S), gaps[2] / (3 * S), gaps[3] / S,
             gaps[4] / S};
    five = {gaps[1] / inner, gaps[2] / (3 * inner), gaps[2] / (3 * inner), gaps[2] / (3 * inner), gaps[3] / inner};
}

// Adds the module lines that have no edge in the image, band by band from one ring to the next; T
// is indexed by row line, then column line. The loops add 12, 8, 4, 8 and 12 segments, 44 in all,
// which is the number LocateFinderPatterns reserves per finder, so both have to change together.
void ResistDeformationQRCode::AppendFinderLines(const Lattice& T, std::vector<VL_ContourLine>& lines,
                                                int32_t rowSegments[8], int32_t columnSegments[8]) {
    auto add = [&lines](const VLPoint_<int>& a, const VLPoint_<int>& b) {
        lines.emplace_back(a, b, 0, 0, 0);
        return static_cast<int32_t>(lines.size() - 1);
    };
    for (int k = 1; k <= 6; ++k) {
        add(T[0][k].r, T[1][k].r);
        add(T[k][0].c, T[k][1].c);
    }
    for (int k = 2; k <= 5; ++k) {
        add(T[1][k].r, T[2][k].r);
        add(T[k][1].c, T[k][2].c);
    }
    for (int k = 3; k <= 4; ++k) {
        columnSegments[k] = add(T[2][k].r, T[5][k].r);
        rowSegments[k] = add(T[k][2].c, T[k][5].c);
    }
    for (int k = 2; k <= 5; ++k) {
        add(T[5][k].r, T[6][k].r);
        add(T[k][5].c, T[k][6].c);
    }
    for (int k = 1; k <= 6; ++k) {
        add(T[6][k].r, T[7][k].r);
        add(T[k][6].c, T[k][7].c);
    }
}

// Measures the two sides of a finder that face the rest of the symbol. Indices are mirrored for
// the right and bottom finders, so cell(7, 7) is the lattice corner nearest the symbol's middle
// and one set of formulas serves the four corners.
void ResistDeformationQRCode::MeasureFinderSides(int corner, const Lattice& T) {
    const bool right = corner == 1 || corner == 2, bottom = corner == 2 || corner == 3;
    auto col = [right](int j) { return right ? 7 - j : j; };
    auto row = [bottom](int i) { return bottom ? 7 - i : i; };
    auto cell = [&](int i, int j) -> const LatticeCell& { return T[row(i)][col(j)]; };
    auto mid = [](const VLPoint_<int>& p, const VLPoint_<int>& q) {
        return VLPoint_<int>(static_cast<int>((static_cast<int64_t>(p.x) + q.x) / 2),
                             static_cast<int>((static_cast<int64_t>(p.y) + q.y) / 2));
    };
    auto len = [](const VLPoint_<int>& p, const VLPoint_<int>& q) {
        const double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
        return static_cast<int>(std::sqrt(dx * dx + dy * dy) + 0.5);
    };
    auto dir = [](const VLPoint_<int>& p, const VLPoint_<int>& q) { return VL_LineSegmentEnhanced(p, q).GetDirectionAngle(); };
    // The row track starts level with the finder's last module row, at the middle of that module's
    // outer edge; the column track starts likewise below the last module column.
    finderTimingStart[corner][0] = mid(cell(6, 7).c, cell(7, 7).c);
    finderTimingStart[corner][1] = mid(cell(7, 6).r, cell(7, 7).r);
    finderModuleLength[corner][1] = len(cell(7, 7).c, cell(6, 7).c);
    finderModuleLength[corner][0] = len(cell(7, 7).r, cell(7, 6).r);
    finderAngle[corner][0] = MeanAngle(dir(cell(6, 6).c, cell(6, 7).c), dir(cell(7, 6).r, cell(7, 7).c));
    finderAngle[corner][1] = MeanAngle(dir(cell(6, 6).r, cell(7, 6).r), dir(cell(6, 7).c, cell(7, 7).r));
}

// For each corner: gather the segments near the expected centre, build closed rings, pick three
// nested ones, sort their sides into twelve slots, and sample those lines into the 8 x 8 lattice.
// A corner counts as found only after its last step has succeeded, so one that drops out earlier
// leaves finderFound false.
void ResistDeformationQRCode::LocateFinderPatterns() {
    for (bool& f : finderFound) f = false;
    const VLMatrix* binary = context.binaryImage.Get();
    std::vector<VL_ContourLine>* lines = context.contourLines;
    if (!binary || !lines || !lineInfos) return;
    // The synthetic lines go into the same vector: room for all of them now, so that nothing
    // holding a line's address sees it move.
    lines->reserve(lines->size() + 4 * 44);
    const float m = context.moduleSize;
    static const int kDiag[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    static const int kLineOfSlot[6] = {0, 1, 2, 5, 6, 7};
    for (int c = 0; c < 4; ++c) {
        const CodeAreaSideRecord& rec = patternRecords[c];
        // Positions are kept near the image: a window far outside finds nothing either way.
        const float W = static_cast<float>(binary->Cols()), H = static_cast<float>(binary->Rows());
        auto near = [](float v, float size) { return static_cast<int>(std::min(2 * size, std::max(-size, v))); };
        float mm = m;
        // Without a usable pattern record the centre is taken 3.5 modules in from the symbol's
        // corner on both axes, half of a finder's seven modules.
        VLPoint_<int> centre(near(corners[c].x + 3.5f * m * kDiag[c][0], W), near(corners[c].y + 3.5f * m * kDiag[c][1], H));
        // The comparisons also turn down values that are not numbers, before anything is converted
        // to int.
        if (rec.score >= 1 && rec.moduleSize > 0 && rec.moduleSize < W + H && std::fabs(rec.centreX) < 1e8f &&
            std::fabs(rec.centreY) < 1e8f) {
            mm = rec.moduleSize;
            centre = VLPoint_<int>(near(rec.centreX, W), near(rec.centreY, H));
        }
        if (NeedExit()) return;
        const int half = RoundHalfAway(10.0f * mm);
        const std::vector<int> candidates =
            SegmentsInBox(centre.x - half, centre.y - half, centre.x + half, centre.y + half, false);
        if (candidates.empty()) return;
        std::vector<LineSquare> rings = BuildClosedLineSquares(*lines, candidates, static_cast<int>(0.5f * mm), true);
        if (NeedExit()) return;
        if (rings.size() < 3) continue;
        std::vector<float> total(rings.size(), 0.0f);
        std::vector<size_t> order(rings.size());
        for (size_t i = 0; i < rings.size(); ++i) {
            order[i] = i;
            for (const auto& e : rings[i].edges) total[i] += (*lines)[static_cast<size_t>(e.first)].GetLength();
        }
        // Longest outline first, so the search below meets the outer ring before the rings inside
        // it. The stable sort keeps rings of equal length in the order they were built.
        std::stable_sort(order.begin(), order.end(), [&total](size_t a, size_t b) { return total[a] > total[b]; });
        auto inside = [&rings](size_t outer, size_t inner) {
            const VL_Quad q(rings[outer].corners);
            for (const VLPoint_<int>& p : rings[inner].corners)
                if (q.LocatePoint(p, 1) != 4) return false;
            return true;
        };
        int triple[3] = {-1, -1, -1};
        for (size_t i = 0; i < order.size() && triple[0] < 0; ++i)
            for (size_t j = i + 1; j < order.size() && triple[0] < 0; ++j) {
                if (!inside(order[i], order[j])) continue;
                // The dark centre is asked of the innermost ring alone, which has to enclose the
                // solid stone.
                for (size_t k = j + 1; k < order.size(); ++k)
                    if (inside(order[j], order[k]) &&
                        IsCentreDark(*binary, rings[order[k]].corners, static_cast<int>(0.25f * mm))) {
                        triple[0] = static_cast<int>(order[i]);
                        triple[1] = static_cast<int>(order[j]);
                        triple[2] = static_cast<int>(order[k]);
                        break;
                    }
            }
        if (triple[0] < 0) continue;

        int slots[2][6];
        for (int a = 0; a < 2; ++a) std::fill(slots[a], slots[a] + 6, -1);
        for (int r = 0; r < 3; ++r) {
            const auto& edges = rings[static_cast<size_t>(triple[r])].edges;
            int lastCode = -1;
            for (size_t e = 0; e < edges.size(); ++e) {
                const int seg = edges[e].first, code = edges[e].second;
                // Codes 0 to 3 name the four sides of a ring. Ring r, counted from outside, fills
                // slots r and 5 - r, so slots 0 to 5 run straight across the finder: outer,
                // middle, inner, inner, middle, outer.
                if (code < 4) {
                    if (code == 0) slots[0][r] = seg;
                    if (code == 1) slots[0][5 - r] = seg;
                    if (code == 2) slots[1][r] = seg;
                    if (code == 3) slots[1][5 - r] = seg;
                    lastCode = code;
                    continue;
                }
                // Another code marks a piece that belongs to no slot of its own. Its group is
                // merged with that of the next edge, and the modulo leads the last edge back to
                // the first.
                const int A = RootOf(GroupOfSegment(seg));
                const int B = RootOf(GroupOfSegment(edges[(e + 1) % edges.size()].first));
                if (A >= 0 && B >= 0 && A != B)
                    groups[static_cast<size_t>(A)].MergeGroup(B, lastCode == 1 || lastCode == 3);
            }
        }
        bool complete = true;
        for (int a = 0; a < 2; ++a)
            for (int k = 0; k < 6; ++k) complete = complete && RootOf(GroupOfSegment(slots[a][k])) >= 0;
        if (!complete) continue;

        float gaps[2][5];
        bool uniform = false;
        for (int a = 0; a < 2; ++a) {
            float S = 0.0f;
            for (int k = 0; k < 5; ++k) {
                const LineGroup& lo = groups[static_cast<size_t>(RootOf(GroupOfSegment(slots[a][k])))];
                const LineGroup& hi = groups[static_cast<size_t>(RootOf(GroupOfSegment(slots[a][k + 1])))];
                // Apart from the middle gap, the distance is taken from the line of the outer
                // ring, the longer one, to the line of the ring inside it.
                gaps[a][k] = k < 3 ? lo.MeanDistanceOf(hi) : hi.MeanDistanceOf(lo);
                S += gaps[a][k];
                uniform = uniform || gaps[a][k] < 0.0f;
            }
            uniform = uniform || !(S > 0.0f);
        }
        std::vector<float> seven[2], five[2];
        for (int a = 0; a < 2; ++a) {
            // One bad gap on either axis discards the measurements of both; the negative values
            // make FinderModuleFractions return even shares.
            const float none[5] = {-1, -1, -1, -1, -1};
            FinderModuleFractions(uniform ? none : gaps[a], seven[a], five[a]);
        }
        const std::vector<float> three(3, 1.0f / 3.0f);

        Lattice T;
        bool sampled = true;
        int32_t segments[2][8];
        for (int a = 0; a < 2; ++a) std::fill(segments[a], segments[a] + 8, -1);
        for (int a = 0; a < 2 && sampled; ++a)
            for (int k = 0; k < 6 && sampled; ++k) {
                const int g = RootOf(GroupOfSegment(slots[a][k]));
                const int depth = std::min(k, 5 - k);
                const std::vector<float>& fr = depth == 0 ? seven[1 - a] : depth == 1 ? five[1 - a] : three;
                std::vector<VLPoint_<int>> points;
                const LineGroup& group = groups[static_cast<size_t>(g)];
                group.SampleByFractions(fr, points);
                if (points.size() != fr.size() + 1 || group.segments.empty()) {
                    sampled = false;
                    break;
                }
                const int L = kLineOfSlot[k];
                for (size_t p = 0; p < points.size(); ++p) {
                    const int other = depth + static_cast<int>(p);
                    if (a == 0)
                        T[L][other].r = points[p];
                    else
                        T[other][L].c = points[p];
                }
                segments[a][L] = group.segments.front();
            }
        // Without the samples there is no lattice to stand on.
        if (!sampled) continue;
        for (int i = 0; i < 8; ++i) {
            // On the two diagonals a row line and a column line of the same ring meet, so both
            // samples exist there. They are exchanged once here, and the pairings in
            // AppendFinderLines and MeasureFinderSides rely on it.
            std::swap(T[i][i].r, T[i][i].c);
            if (i != 7 - i) std::swap(T[i][7 - i].r, T[i][7 - i].c);
        }
        finderFound[c] = true;
        // Has to run before the copy below, as it fills entries 3 and 4 of both segment tables,
        // which are still -1 after the sampling.
        AppendFinderLines(T, *lines, segments[0], segments[1]);
        for (int a = 0; a < 2; ++a) std::copy(segments[a], segments[a] + 8, finderLineSegments[c][a]);
        MeasureFinderSides(c, T);
    }
}

}  // namespace qtx
}  // namespace velorin
