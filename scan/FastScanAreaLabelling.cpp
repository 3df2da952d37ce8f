// After the driver has tried a candidate, its area is grown up and down by testing shifted copies
// of the code's scan line and written into the label map; decoded candidates also get the grown
// corners and, in the final pass, a margin band.
#include <algorithm>
#include <climits>
#include <cmath>

#include "contour/QuadWarp.h"
#include "scan/FastScanLocator.h"

namespace velorin {
namespace qtx {

namespace {

// Percent of the module size that a slanted area's margin reaches, per ten degrees of bar slant.
constexpr int kSlantMarginPercent[9] = {98, 96, 90, 81, 70, 0, 0, 0, 0};

// Works on the absolute slope and cuts to whole degrees: 0.5 gives 26, and so does -0.5. The sign
// is lost here, so a caller that needs the direction has to branch on the slope itself, as
// BuildSlopeAlignedQuad does.
int SlantAngle(float slope) { return static_cast<int>(std::atan(std::fabs(slope)) * 180.0 / 3.141592653); }

// Rebuilds index, positions and relative widths from the run lengths alone, so lines of different
// pixel length can be compared. Widths are in ten-thousandths of the line: lengths 2, 1, 1 give
// widths 5000, 2500, 2500, starts 0, 5000, 7500 and first samples 0, 2, 3. Division truncates, so
// the widths may add up to slightly less than 10000.
void SetRelativeFields(std::vector<ProbeLineRun>& runs) {
    long total = 0;
    for (const ProbeLineRun& r : runs) total += r.length;
    long sum = 0, widths = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        ProbeLineRun& r = runs[i];
        r.runIndex = static_cast<int32_t>(i);
        r.startSample = static_cast<int32_t>(sum);
        r.lastSample = static_cast<int32_t>(sum + r.length - 1);
        // A line without any length gets width 0 instead of a division by zero.
        r.width = total > 0 ? static_cast<int32_t>(r.length * 10000L / total) : 0;
        r.start = static_cast<int32_t>(widths);
        sum += r.length;
        widths += r.width;
    }
}

// Sorts its own copy, so the caller's runs stay in line order. Runs of equal length keep that
// order too, and runIndex still tells where a run stood, provided SetRelativeFields ran first.
std::vector<ProbeLineRun> LongestFirst(std::vector<ProbeLineRun> runs) {
    std::stable_sort(runs.begin(), runs.end(),
                     [](const ProbeLineRun& a, const ProbeLineRun& b) { return a.length > b.length; });
    return runs;
}

}  // namespace

// Lays a line through each corner, A and B in one direction and C and D at right angles to them,
// and takes the four crossings as the new quad. The result is an upright or tilted rectangle
// around the corners, up to whole-degree and whole-pixel rounding.
void BuildSlopeAlignedQuad(const VLPoint_<int> c[4], float slope, int cols, int rows, VLPoint_<int> out[4]) {
    const int O = SlantAngle(slope);
    VL_LineSegmentEnhanced A, B, C, D;
    if (slope > 0) {
        A = VL_LineSegmentEnhanced(c[0], O + 270, 200);
        B = VL_LineSegmentEnhanced(c[2], O + 90, 200);
        C = VL_LineSegmentEnhanced(c[1], O + 180, 200);
        D = VL_LineSegmentEnhanced(c[3], O, 200);
    } else {
        A = VL_LineSegmentEnhanced(c[3], 90 - O, 200);
        B = VL_LineSegmentEnhanced(c[1], 270 - O, 200);
        C = VL_LineSegmentEnhanced(c[0], 360 - O, 200);
        D = VL_LineSegmentEnhanced(c[2], 180 - O, 200);
    }
    VLPoint_<int> AC, AD, BC, BD;
    VL_LineSegmentEnhanced::GetIntersection(A, C, AC);
    VL_LineSegmentEnhanced::GetIntersection(A, D, AD);
    VL_LineSegmentEnhanced::GetIntersection(B, C, BC);
    VL_LineSegmentEnhanced::GetIntersection(B, D, BD);
    // Crossings can fall outside the image. They are clamped one by one, so near a border the quad
    // may stop being a rectangle.
    for (VLPoint_<int>* p : {&AC, &AD, &BC, &BD}) {
        p->x = std::min(std::max(p->x, 0), cols - 1);
        p->y = std::min(std::max(p->y, 0), rows - 1);
    }
    // Line A always supplies out[0] and out[3], and line B out[1] and out[2]. The swap puts the
    // crossing with the smaller y on A first, which keeps 0-1 as the top edge and 3-2 as the
    // bottom edge that the growing step relies on.
    if (AD.y < AC.y) {
        out[0] = AD, out[1] = BD, out[2] = BC, out[3] = AC;
    } else {
        out[0] = AC, out[1] = BC, out[2] = BD, out[3] = AD;
    }
}

// Takes one of three paths: nearly upright bars are grown row by row, slanted consumed candidates
// are grown as a tilted quad, and other slanted ones are labelled without growing. The area's
// corners change only for consumed candidates.
void FastScanLocator::LabelCandidateArea(VLMatrix& scanImage, FastScanCandidate& cand, int& k, bool finalPass) {
    m_scan = &scanImage;
    // The counter moves on before the early returns, so a skipped candidate still uses up its
    // number.
    const int label = k++;
    if (!cand.area || cand.codeRuns.empty() || m_width <= 0 || m_height <= 0) return;
    if (label > kLastCoveredLabel) return;
    QTX_CodeArea& area = *cand.area;
    // The floor of one pixel keeps the steps of M and 4M rows below from becoming zero.
    const float M = std::max(area.moduleSize, 1.0f);
    // One and a half modules in whole pixels; a module of 3 gives 4.
    const int hw = static_cast<int>(15.0f * M * 0.1f);
    const int Hl = LastAlignedRow();
    const int N = static_cast<int>(cand.codeWidths.size());
    const float slope = cand.slope;
    std::vector<ProbeLineRun> reference = cand.codeRuns;
    SetRelativeFields(reference);
    const std::vector<ProbeLineRun> sorted = LongestFirst(reference);
    const uint16_t value = static_cast<uint16_t>(label);
    // Code labels count up while margin labels count down from 0xFFFE, so label 3 has margin 65531
    // and either can be worked out from the other.
    const uint16_t margin = static_cast<uint16_t>(0xFFFE - label);

    // Score of a tested line against the code's scan line: (scores, matches).
    auto test = [&](const FastScanLineRef& line, bool path) {
        std::vector<ProbeLineRun> runs = RefinedLineRuns(line, static_cast<float>(static_cast<int>(M)), hw);
        SetRelativeFields(runs);
        const int score =
            VL_BinaryImageProbeLine::GetRunMatchScore(reference, runs, sorted, 2, false, 1.0f, path ? 0.4f : 0.2f);
        const bool scores = score >= 70;
        // The pair holds two grades. Walking outward needs the strict one, where the run count may
        // also differ from N by at most a quarter: with N = 40, 50 runs pass and 51 fail. Walking
        // back is content with the score alone.
        return std::make_pair(scores, scores && N >= 4 * std::abs(static_cast<int>(runs.size()) - N));
    };
    VLPoint_<int> c[4] = {area.corners[0], area.corners[1], area.corners[2], area.corners[3]};
    auto clampX = [this](float x) { return std::min(std::max(static_cast<int>(x), 0), m_width - 1); };

    if (std::fabs(slope) <= 0.09f) {
        const int areaTop = std::min(c[0].y, c[1].y), areaBottom = std::max(c[2].y, c[3].y);
        int T = areaTop, B = areaBottom;
        // Extends the sides along the bar slant, x growing by slope for each row upward: a corner
        // at (100, 50) with slope 0.05 lands on x = 101 at row 30.
        auto topSpan = [&](int r, int& xa, int& xb) {
            xa = clampX(static_cast<float>(c[0].x) + static_cast<float>(c[0].y - r) * slope);
            xb = clampX(static_cast<float>(c[1].x) + static_cast<float>(c[1].y - r) * slope);
        };
        auto bottomSpan = [&](int r, int& xa, int& xb) {
            xa = clampX(static_cast<float>(c[3].x) - static_cast<float>(r - c[3].y) * slope);
            xb = clampX(static_cast<float>(c[2].x) - static_cast<float>(r - c[2].y) * slope);
        };
        auto testRow = [&](int r, bool top, int& xa, int& xb) {
            if (top) topSpan(r, xa, xb);
            else bottomSpan(r, xa, xb);
            FastScanLineRef line;
            line.row = r;
            line.first = std::min(xa, xb);
            // The end is exclusive, hence the extra one.
            line.end = std::max(xa, xb) + 1;
            return test(line, false);
        };
        int topA = -1, topB = -1, botA = -1, botB = -1;
        bool topTested = false, bottomTested = false;
        const int step4 = static_cast<int>(4.0f * M), step1 = static_cast<int>(M);
        // T is moved before its row is tested, so a failed test leaves it on the first row that
        // did not match. The next loop corrects that in steps of one module. With M = 3 and no
        // alignment shift, a top of 100 tries 88, then 76; if 76 fails, it tries 79, 82 and so on
        // until one scores.
        while (step4 > 0 && T - step4 >= 0) {
            T = AlignDown(T - step4);
            topTested = true;
            if (!testRow(T, true, topA, topB).second) break;
        }
        while (step1 > 0 && T + step1 <= Hl && T + step1 < areaTop) {
            // Rounding up could pass the last aligned row, so the result is capped there.
            T = std::min(AlignUp(T + step1), Hl);
            topTested = true;
            if (testRow(T, true, topA, topB).first) break;
        }
        while (step4 > 0 && B + step4 <= Hl) {
            B = std::min(AlignUp(B + step4), Hl);
            bottomTested = true;
            if (!testRow(B, false, botA, botB).second) break;
        }
        while (step1 > 0 && B - step1 >= 0 && B - step1 > areaBottom) {
            B = std::max(AlignDown(B - step1), 0);
            bottomTested = true;
            if (testRow(B, false, botA, botB).first) break;
        }
        // When neither loop had room to step, T is still the area's own top and its columns have
        // not been computed yet.
        if (!topTested) topSpan(T, topA, topB);
        if (!bottomTested) bottomSpan(B, botA, botB);
        const VLPoint_<int> grown[4] = {VLPoint_<int>(topA, T), VLPoint_<int>(topB, T), VLPoint_<int>(botB, B),
                                        VLPoint_<int>(botA, B)};
        // The label fills the upright box around the grown quad, not its slanted sides.
        const int left = std::min(topA, botA), right = std::max(topB, botB);
        auto fill = [&](int r0, int r1, uint16_t v) {  // rows r0..r1 inclusive, aligned
            for (int r = std::max(AlignDown(r0), 0); r <= std::min(r1, Hl); r += m_align)
                for (int x = left; x <= right; ++x) SetLabel(x, r, v);
        };
        if (cand.consumed) {
            area.SetCorners(grown);
            if (finalPass) {
                const int mt = std::max(AlignDown(static_cast<int>(static_cast<float>(T) - 15.0f * M)), 0);
                const int mb = std::min(AlignUp(static_cast<int>(static_cast<float>(B) + 15.0f * M)), Hl);
                fill(mt, T - 1, margin);
                // Starting from the rounded-up row keeps fill, which rounds its first row down,
                // from reaching back into the code's rows.
                fill(AlignUp(B + 1), mb, margin);
            }
        }
        // Written after the margin bands, so the code's label wins on a row that rounding T down
        // makes them share.
        fill(T, B, value);
        return;
    }

    const int a = SlantAngle(slope);
    if (cand.consumed) {
        VLPoint_<int> q[4];
        BuildSlopeAlignedQuad(c, slope, m_width, m_height, q);
        auto inside = [this](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height; };
        auto edgeScore = [&](const VLPoint_<int>& p0, const VLPoint_<int>& p1) {
            std::vector<VLPoint_<int>> points;
            VL_LineSegmentEnhanced(p0, p1).GetPixelPoints(points, 0, 1, INT_MAX);
            FastScanLineRef line;
            line.points = &points;
            return test(line, true);
        };
        // Moves one edge (corners i, j) outward by 4M rows while it matches, then back by M until it scores.
        auto grow = [&](int i, int j, int direction) {
            const int coarse = static_cast<int>(4.0f * M), fine = std::max(static_cast<int>(M), 1);
            if (coarse <= 0) return;
            for (;;) {
                // Moves the edge along the bars: with M = 3 and slope 0.5, a step up is 12 rows
                // and 6 columns to the right. The step back uses the opposite signs, 3 rows down
                // and 1 column left.
                const int dx = static_cast<int>(static_cast<float>(coarse) * slope) * -direction;
                const VLPoint_<int> p0(q[i].x + dx, q[i].y + direction * coarse), p1(q[j].x + dx, q[j].y + direction * coarse);
                // Both ends are checked before either is stored, so the edge never leaves the
                // image half moved.
                if (!inside(p0) || !inside(p1)) break;
                q[i] = p0;
                q[j] = p1;
                if (!edgeScore(q[i], q[j]).second) break;
            }
            // Three steps of one module are enough, since a fourth would undo the whole last
            // coarse step. The edge is tested before it moves, so one that already scores stays
            // put.
            for (int t = 0; t < 3; ++t) {
                if (edgeScore(q[i], q[j]).first) break;
                const int dx = static_cast<int>(static_cast<float>(fine) * slope) * direction;
                const VLPoint_<int> p0(q[i].x + dx, q[i].y - direction * fine), p1(q[j].x + dx, q[j].y - direction * fine);
                if (!inside(p0) || !inside(p1)) break;
                q[i] = p0;
                q[j] = p1;
            }
        };
        grow(0, 1, -1);
        grow(3, 2, 1);
        area.SetCorners(q);
        VLRect bounds;
        ComputePointsBoundingRect(q, 4, bounds);
        const int top = bounds.y, bottom = bounds.y + bounds.height - 1;
        const int minX = bounds.x, maxX = bounds.x + bounds.width - 1;
        // x of the edge p0-p1 at row r (the nearer end when the edge is level).
        auto edgeX = [](const VLPoint_<int>& p0, const VLPoint_<int>& p1, int r) {
            if (p1.y == p0.y) return static_cast<float>(p0.x);
            return static_cast<float>(p0.x) +
                   static_cast<float>(p1.x - p0.x) * static_cast<float>(r - p0.y) / static_cast<float>(p1.y - p0.y);
        };
        for (int r = AlignUp(std::max(top, 0)); r < bottom && r < m_height; r += m_align) {
            // Only the left and right sides bound a row; beyond their ends they are continued as
            // straight lines and cut at the bounding box.
            const int xl = std::max(static_cast<int>(edgeX(q[0], q[3], r)), std::max(minX, 0));
            const int xr = std::min(static_cast<int>(edgeX(q[1], q[2], r)), std::min(maxX, m_width));
            for (int x = xl; x < xr; ++x) SetLabel(x, r, value);
        }
        return;
    }

    // For M = 4 and a slant of 25 degrees the table gives 90, so t = 360, the cover widens by e =
    // 28 rows and the margin reaches f = 108 rows. From 50 degrees on the entries are 0, which
    // leaves no widening and no margin.
    const float t = M * static_cast<float>(kSlantMarginPercent[std::min(a / 10, 8)]);
    const int e = static_cast<int>(t * 8.0f / 100.0f), f = static_cast<int>(30.0f * t / 100.0f);
    const int T = std::min(c[0].y, c[1].y), B = std::max(c[2].y, c[3].y);
    // Both sides are continued from the top corners along the slant, even for rows below the area.
    // If the span lies outside the image, xa exceeds xb and the row loops do nothing.
    auto columns = [&](int r, int& xa, int& xb) {
        xa = std::max(static_cast<int>(static_cast<float>(c[0].x) + static_cast<float>(c[0].y - r) * slope), 0);
        xb = std::min(static_cast<int>(static_cast<float>(c[1].x) + static_cast<float>(c[1].y - r) * slope), m_width - 1);
    };
    auto writeMargin = [&](int x, int r) {
        // A free pixel takes this margin, a pixel in another candidate's margin becomes 0, and
        // code labels stay. The test against the own margin keeps a second write from clearing it.
        const uint16_t old = Label(x, r);
        if (old == kFreeLabel) SetLabel(x, r, margin);
        else if (old >= kFirstMarginLabel && old != margin) SetLabel(x, r, 0);
    };
    const int coverTop = std::max(T - e, 0), coverEnd = std::min(B + e, m_height - 1);
    for (int r = AlignUp(coverTop); r < coverEnd; r += m_align) {
        int xa, xb;
        columns(r, xa, xb);
        // Only values from kFirstMarginLabel up are replaced, so rows shared with another code
        // keep that code's label.
        for (int x = xa; x <= xb; ++x)
            if (Label(x, r) >= kFirstMarginLabel) SetLabel(x, r, value);
    }
    const int marginTop = std::max(T - f, 0), marginEnd = std::min(B + f, m_height - 1);
    for (int r = AlignUp(marginTop); r < T - e; r += m_align) {
        int xa, xb;
        columns(r, xa, xb);
        for (int x = xa; x <= xb; ++x) writeMargin(x, r);
    }
    // Begins where the cover loop stopped, so the lower band joins the cover without overlapping
    // it.
    for (int r = AlignUp(coverEnd); r < marginEnd; r += m_align) {
        int xa, xb;
        columns(r, xa, xb);
        for (int x = xa; x <= xb; ++x) writeMargin(x, r);
    }
}

}  // namespace qtx
}  // namespace velorin
