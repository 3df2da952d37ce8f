/*
 * Repairs the bars of a one-dimensional code in the binarised image B by redrawing doubtful places
 * as slanted stripes. RestoreOnedBars takes the dark runs on the middle scan row of T2, measures
 * the slant of each candidate and lets TraceBarEdges compare T1 or T2 with B over several rows to
 * get edge lines. The lines travel as a flat list of left and right pairs, so an odd count is
 * discarded. RedrawBarStripes writes the stripes into B, and later runs read B as already changed.
 * For small modules a last pass thickens thin bars.
 */
#include "decode/OnedBarRestoration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "imaging/ProfileAnalyzer.h"

namespace velorin {
namespace qtx {

namespace {

const double kPi = 3.141592653;

// Half-open span of one colour, 0 for dark and 255 for light. Neighbouring runs in a list share a
// boundary and alternate in colour.
struct Run {
    int start;
    int end;  // exclusive
    int colour;
};

// A pixel that differs from the running colour ends the run only when a pixel above or below
// shares its colour; with only one of them, the change must hold on the next column too.
bool ChangeConfirmed(const VLMatrix& img, int y, int c, int runColour) {
    const uint8_t p = img.Ptr<uint8_t>(y)[c];
    // -1 stands for a row outside the image and equals no pixel, so on the first or last row at
    // most one neighbour can agree and the next column has to confirm the change.
    const int up = y > 0 ? img.Ptr<uint8_t>(y - 1)[c] : -1;
    const int down = y + 1 < img.Rows() ? img.Ptr<uint8_t>(y + 1)[c] : -1;
    const int agree = (up == p ? 1 : 0) + (down == p ? 1 : 0);
    if (agree == 0) return false;
    if (agree == 2) return true;
    return c + 1 < img.Cols() && img.Ptr<uint8_t>(y)[c + 1] != runColour;
}

// Runs of row y over columns [x0, x1); bridging ignores changes that are not confirmed.
void RowRuns(const VLMatrix& img, int y, int x0, int x1, bool bridge, std::vector<Run>& out) {
    out.clear();
    x0 = std::max(0, x0);
    x1 = std::min(img.Cols(), x1);
    if (y < 0 || y >= img.Rows() || x0 >= x1) return;
    const uint8_t* row = img.Ptr<uint8_t>(y);
    int colour = row[x0] ? 255 : 0, start = x0;
    for (int c = x0 + 1; c < x1; ++c) {
        const int v = row[c] ? 255 : 0;
        if (v == colour || (bridge && !ChangeConfirmed(img, y, c, colour))) continue;
        out.push_back({start, c, colour});
        colour = v;
        start = c;
    }
    out.push_back({start, x1, colour});
}

// Takes a copy so that the caller's row order survives the sort. The rank is truncated: ten values
// with p = 0.5 give index 5, the upper of the two middle ones. An empty list gives 0.
int Percentile(std::vector<int> v, float p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<float>(v.size())));
    return v[i];
}

int XAt(const VL_LineSegmentEnhanced& l, int y) { return RoundHalfAway(l.GetXAtY(y)); }

// The line cut to run from its x at row top to its x at row bottom.
void CutToRows(VL_LineSegmentEnhanced& l, int top, int bottom) {
    // Both x values come from the old line, so they are computed before its ends are replaced.
    const VLPoint_<int> a(XAt(l, top), top), b(XAt(l, bottom), bottom);
    l.SetEndPoints(a, b);
    l.ResetCache();
}

// Translate moves by the negated offset.
void MoveX(VL_LineSegmentEnhanced& l, int dx) { l.Translate(VLPoint_<int>(-dx, 0)); }

// Edge column of row `row` left of the predicted column: past pixels of the colour, then the
// next pixel of it within 2w columns; -1 when none.
int EdgeOnRow(const VLMatrix& img, int row, int predicted, int w, int colour) {
    const uint8_t* p = img.Ptr<uint8_t>(row);
    int c = std::min(predicted, img.Cols() - 1);
    if (c < 0) return -1;
    auto is = [&](int col) { return (p[col] ? 255 : 0) == colour; };
    while (c >= 0 && is(c)) --c;
    // EstimateEdgeAngle passes a column w to the right of the expected edge, so the 2w + 1 columns
    // reach equally far to both sides: with w = 3 and an edge expected at 50, columns 53 down to
    // 47 are tested.
    for (int k = 0; k <= 2 * w && c >= 0; ++k, --c)
        if (is(c)) return c;
    return -1;
}

// Row measurements gathered by TraceWindowRows, suffix A from its first image and B from its
// second. TraceBarEdges judges them by percentiles, so a few damaged rows do not decide.
struct TraceRows {
    std::vector<BarRowRecord> records;
    std::vector<int> countsA, firstDarkA;
    long darkTotal = 0;
    int darkRuns = 0;
    std::vector<int> countsB, smallestB, firstLightB, endRunB;
};

// Traces the rows of the inner scan window: window [L, L + K) moving along the angle.
void TraceWindowRows(const CodeAreaDecodeUnit& unit, const VLMatrix* imageA, const VLMatrix* imageB, int a0, int b0,
                     int y, int margin, int angle, bool bridge, int r, TraceRows& out) {
    const int span = unit.iScanBottom - unit.iScanTop;
    // Short spans are sampled every 4 rows, longer ones in twelfths: a span of 120 gives s = 10
    // and 11 rows, from top + 10 to top + 110.
    const int s = span < 48 ? 4 : span / 12;
    const double cot = angle == 90 ? 0.0 : 1.0 / std::tan(angle * kPi / 180.0);
    // Chosen so that the window starts at a0 - margin on row y; the rows above and below are
    // shifted by the slant. At 90 degrees cot is 0 and the window stands still.
    double L = (a0 - margin) - (y - unit.iScanTop - s) * cot;
    const int K = (b0 - a0) + 2 * margin;
    std::vector<Run> runs;
    int traced = 0;
    for (int row = unit.iScanTop + s; row <= unit.iScanBottom - s && traced < 16; row += s, L += s * cot) {
        L = std::max(0.0, L);
        ++traced;
        const int x0 = RoundHalfAway(L);
        for (int pass = 0; pass < 2; ++pass) {
            const VLMatrix* img = pass == 0 ? imageA : imageB;
            if (!img) continue;
            // Dark runs that touch either end of the window are cut off by it, so they are dropped
            // next. What is left begins and ends with light, and is empty when the window is all
            // dark.
            RowRuns(*img, row, x0, x0 + K, bridge, runs);
            while (!runs.empty() && runs.front().colour == 0) runs.erase(runs.begin());
            while (!runs.empty() && runs.back().colour == 0) runs.pop_back();
            if (pass == 0) {
                BarRowRecord rec{row, {}};
                int first = 0;
                for (const Run& u : runs)
                    if (u.colour == 0) {
                        rec.runs.emplace_back(u.start, u.end);
                        out.darkTotal += u.end - u.start;
                        ++out.darkRuns;
                        if (!first) first = u.end - u.start;
                    }
                out.countsA.push_back(static_cast<int>(rec.runs.size()));
                out.firstDarkA.push_back(first);
                out.records.push_back(rec);
            } else {
                int count = 0, smallest = INT_MAX;
                // With r = 12, a run of up to 3 pixels is skipped when at least 5 of the 6 pixels
                // on one side of it are dark.
                const int tiny = std::max(1, r / 4), reach = r / 2;
                for (size_t i = 0; i < runs.size(); ++i) {
                    const Run& u = runs[i];
                    if (u.colour != 0) continue;
                    const int len = u.end - u.start;
                    if (r >= 7 && len <= tiny) {
                        // A speck beside a dark mass is part of that mass, not a bar of its own.
                        const uint8_t* p = img->Ptr<uint8_t>(row);
                        int after = 0, before = 0;
                        for (int c = u.end; c < std::min(img->Cols(), u.end + reach); ++c) after += p[c] ? 0 : 1;
                        for (int c = std::max(0, u.start - reach); c < u.start; ++c) before += p[c] ? 0 : 1;
                        if (after > 0.8f * reach || before > 0.8f * reach) continue;
                    }
                    ++count;
                    smallest = std::min(smallest, len);
                }
                out.countsB.push_back(count);
                // A row without a bar counts as width 0, so it pulls the width percentiles down
                // instead of being left out.
                out.smallestB.push_back(smallest == INT_MAX ? 0 : smallest);
                out.firstLightB.push_back(runs.empty() ? 0 : runs.front().end - runs.front().start);
                out.endRunB.push_back(runs.empty() ? 0 : runs.back().end - runs.back().start);
            }
        }
    }
}

// Decides whether the run [a0, b0) is to be redrawn; an early return leaves lines as the caller
// passed it, empty. A wide run is traced in T1 as a possible merger of several bars, a narrow one
// in T2 as a bar that may be missing from B. A narrow value above 0 switches RedrawBarStripes to
// its single bar path.
void TraceBarEdges(const CodeAreaDecodeUnit& unit, const VLMatrix& S, const VLMatrix& T1, const VLMatrix& T2,
                   const VLMatrix& B, int a0, int b0, int y, int r, int angle, std::vector<VL_LineSegmentEnhanced>& lines,
                   bool wide, int& narrow, int& thin) {
    const VLMatrix& image0 = wide ? T1 : T2;
    TraceRows t;
    TraceWindowRows(unit, &image0, &B, a0, b0, y, r, angle, r >= 7, r, t);
    const int h = static_cast<int>(t.records.size());
    if (h == 0) return;
    const float meanDark = t.darkRuns ? static_cast<float>(t.darkTotal) / static_cast<float>(t.darkRuns) : 0.0f;
    // A wide run is left alone when T1 shows at most one dark run in most rows and the dark runs
    // average more than 45 percent of its width, as more than 18 pixels of 40.
    if (!(!wide || t.darkRuns == 0 || Percentile(t.countsA, 0.8f) > 1 || meanDark <= 0.45f * (b0 - a0))) return;
    const int K = (b0 - a0) + 2 * r;
    const int O = Percentile(t.countsB, 0.5f);
    bool pairCheck = false;
    if (wide && O >= 1) {
        int off = 0;
        for (int c : t.countsB) off += c != O ? 1 : 0;
        const int firstLight = Percentile(t.firstLightB, 0.5f), endRun = Percentile(t.endRunB, 0.5f);
        // B counts as consistent when its bar count hardly varies. The factor lets one deviating
        // row in ten pass, since 1 < 1.01, while with nine rows none may deviate.
        if (off < 0.101f * h && firstLight < 2.7f * r && endRun < 2.7f * r) {
            // Several steady bars in B are redrawn only where the grey image S supports it. A
            // single one is pursued only if it is at least 2.6r wide while the first dark run in
            // T1 fills no more than half of the space between the light margins.
            if (O > 1) {
                pairCheck = true;
            } else if (!(Percentile(t.smallestB, 0.5f) >= 2.6f * r &&
                         Percentile(t.firstDarkA, 0.5f) <= (K - firstLight - endRun) * 0.5f)) {
                return;
            }
        }
    }
    if (!wide) {
        // Goes on only if enough rows of B show no bar: with 10 rows, two must be without one. The
        // width then handed on is at least 0.7r, which is 3 for r = 5.
        if (Percentile(t.countsB, 0.1f) > 0) return;
        narrow = static_cast<int>(std::max(0.7f * r, static_cast<float>(Percentile(t.smallestB, 0.5f))));
    }
    const int thinValue = Percentile(t.smallestB, 0.3f);
    // Dark stripes are later drawn this thin instead of at module width; a value of 0 has no
    // effect there.
    if (thinValue < 0.32f * r) thin = thinValue;
    FitEdgeLines(unit, image0, lines, t.records, angle, y, wide, r, a0, b0, false);
    if (!pairCheck) return;
    std::vector<VL_LineSegmentEnhanced> kept;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const VL_LineSegmentEnhanced &left = lines[i], &right = lines[i + 1];
        if (left.GetPixelSpan() < 4 || right.GetPixelSpan() < 4) break;
        if (XAt(right, y) - XAt(left, y) >= 2.5f * r && IsBlurredBarInterior(unit, S, left, right, r)) {
            kept.push_back(left);
            kept.push_back(right);
        }
    }
    lines.swap(kept);
}

void TraceThinBarEdges(const CodeAreaDecodeUnit& unit, const VLMatrix& B, int a0, int b0, int y, int w, int angle,
                       std::vector<VL_LineSegmentEnhanced>& lines) {
    TraceRows t;
    TraceWindowRows(unit, &B, nullptr, a0, b0, y, w, angle, w > 6, w, t);
    if (t.records.empty()) return;
    std::vector<int> counts = t.countsA;
    std::sort(counts.begin(), counts.end());
    const size_t n = counts.size();
    // Drops 15 percent of the rows at each end: 12 rows leave indices 1 to 10, so one row with too
    // few and one with too many bars are tolerated.
    const size_t low = static_cast<size_t>(0.15f * n), high = n - 1 - low;
    if (counts[low] == 1 && counts[high] == 1)
        FitEdgeLines(unit, B, lines, t.records, angle, y, false, w, 0, 0, true);
}

void ThickenThinBars(const CodeAreaDecodeUnit& unit, VLMatrix& B, const VLMatrix& T1) {
    const int w = static_cast<int>(unit.codeArea.moduleSize + 0.5f);
    const int y = (unit.iScanTop + unit.iScanBottom) >> 1;
    std::vector<Run> runs;
    RowRuns(T1, y, 0, T1.Cols(), false, runs);
    std::vector<VL_LineSegmentEnhanced> lines;
    for (const Run& u : runs) {
        if (u.colour != 0 || u.end >= T1.Cols()) continue;
        const int a = EstimateEdgeAngle(unit, T1, y, u.end - 1, w, 1, 0);
        if (!IsBarSlant(a)) continue;
        lines.clear();
        TraceThinBarEdges(unit, B, u.start, u.end, y, w, a, lines);
        // FitEdgeLines clears the list when one of the two edges could not be fitted, so two lines
        // mean that both sides of the bar are known.
        if (lines.size() != 2) continue;
        // The two bands overlap the bar and widen it on both sides. With w = 3 and a bar on
        // columns 50 and 51, the edges are 50 and 52; the bands cover 49 to 51 and 51 to 52, so
        // the bar ends up on 49 to 52.
        MoveX(lines[0], -(w >> 1));
        CutToRows(lines[0], unit.iOuterTop, unit.iOuterBottom);
        DrawBand(B, lines[0].start, lines[0].end, w, 0);
        MoveX(lines[1], -1);
        CutToRows(lines[1], unit.iOuterTop, unit.iOuterBottom);
        DrawBand(B, lines[1].start, lines[1].end, (w >> 1) + 1, 0);
    }
}

}  // namespace

// Accepts up to 19 degrees off the vertical, and also turns away the -1 with which
// EstimateEdgeAngle reports failure.
bool IsBarSlant(int angle) { return angle >= 71 && angle <= 109; }

// Gives the stripe width r used by the tracing and redrawing. Peak class 0 rounds up later: a
// module of 3.6 gives 3 there and 4 for the other classes.
int MinimumBarRun(const CodeAreaDecodeUnit& unit) {
    const float m = unit.codeArea.moduleSize;
    return static_cast<int>(unit.peakClass == 0 ? m + 0.3f : m + 0.5f);
}

void RestoreOnedBars(CodeAreaDecodeUnit& unit, const VLRef<VLMatrix>& S, VLRef<VLMatrix>& B, const VLRef<VLMatrix>& T1,
                     const VLRef<VLMatrix>& T2) {
    if (unit.iScanBottom - unit.iScanTop < 11) return;
    if (!S || !B || !T1 || !T2 || B->IsEmpty() || B->Type() != CV_8UC1) return;
    const int rows = B->Rows(), cols = B->Cols();
    // The tracing uses the same rows and columns in all four images, so their sizes must match.
    for (const VLMatrix* img : {S.Get(), T1.Get(), T2.Get()})
        if (img->Rows() != rows || img->Cols() != cols || img->Type() != CV_8UC1) return;
    const int r = MinimumBarRun(unit);
    // An unmeasured module gives no stripe width to divide by.
    if (r < 1) return;
    const float m = unit.codeArea.moduleSize;
    if (!(m < static_cast<float>(cols))) return;
    const int y = (unit.iScanTop + unit.iScanBottom) >> 1;
    if (y < 1 || y + 1 >= rows || unit.iScanTop < 0 || unit.iScanBottom >= rows) return;
    // These limits sort the runs by width. For a module of 5, g = 12, n = 3 and x = 7: runs of 3
    // to 7 pixels are treated as narrow, runs from 12 as wide, and 8 to 11 are left as they are.
    const int g = static_cast<int>(2.4f * m + 0.5f);
    const int n = std::max(2, static_cast<int>(0.6f * m));
    const int x = std::min(g, r + 2);
    std::vector<Run> runs;
    RowRuns(*T2, y, 1, cols, true, runs);
    std::vector<VL_LineSegmentEnhanced> lines;
    for (const Run& u : runs) {
        // A run that reaches the image border has no right edge to measure.
        if (u.colour != 0 || u.end >= cols) continue;
        const int i = u.end - u.start, e = u.end;
        if (!(i >= g || (n <= i && i <= x)) || e - i < r) continue;
        const int a = EstimateEdgeAngle(unit, *T2, y, e - 1, static_cast<int>(m + 0.5f), 1, 0);
        if (!IsBarSlant(a)) continue;
        lines.clear();
        int narrow = 0, thin = 0;
        TraceBarEdges(unit, *S, *T1, *T2, *B, e - i, e, y, r, a, lines, i >= g, narrow, thin);
        if (!lines.empty() && lines.size() % 2 == 0) RedrawBarStripes(unit, *B, lines, y, r, narrow, thin);
    }
    // Comes last because it traces the bars in B as the stripes have left them.
    if (unit.peakClass != 0 && m < 4.0f) ThickenThinBars(unit, *B, *T1);
}

// Follows the right edge of a run away from (x, y), each pass adding one row above and one below.
// The angle of one pass steers where the next one looks. Three points give 3 pairs and five give
// 10, and DominantPairAngle needs more than 8 agreeing pairs to be confident, so the second pass
// is the earliest that can end the search.
int EstimateEdgeAngle(const CodeAreaDecodeUnit& unit, const VLMatrix& image, int y, int x, int w, int, int colour) {
    const int span = unit.iScanBottom - unit.iScanTop;
    const int h0 = span > 71 ? span / 12 : 5;
    // So large that the sideways shift rounds to 0: the edge is assumed vertical until a pass
    // yields an angle. A pass that yields -1 leaves k unchanged.
    double k = 999999.0;
    std::vector<VLPoint_<int>> points{VLPoint_<int>(x, y)};
    for (int pass = 1; pass <= 3; ++pass) {
        const int h = pass * h0;
        for (int row : {std::max(0, y - h), std::min(image.Rows() - 1, y + h)}) {
            const int predicted = x + (w - RoundHalfAway(static_cast<double>(y - row) / k));
            const int c = EdgeOnRow(image, row, predicted, w, colour);
            points.emplace_back(c, row);
        }
        std::vector<VLPoint_<int>> copy = points;
        bool confident = false;
        const int a = DominantPairAngle(copy, confident, false);
        if (pass == 3 || confident) return a;
        if (a == 90) k = 999999.0;
        else if (a >= 0) k = std::tan(a * kPi / 180.0);
    }
    return -1;
}

// Lets each pair of points vote with its direction and returns the median M when enough votes lie
// within 10 degrees of it, otherwise -1. Points with x = -1 are misses and take no part.
int DominantPairAngle(std::vector<VLPoint_<int>>& points, bool& confident, bool prune) {
    confident = false;
    std::vector<int> angles;
    const size_t count = points.size();
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (points[i].x != -1 && points[j].x != -1)
                angles.push_back(DirectionAngleOf(points[j].x - points[i].x, points[j].y - points[i].y) % 180);
    if (angles.empty()) return -1;
    std::vector<int> sorted = angles;
    std::sort(sorted.begin(), sorted.end());
    const int M = sorted[sorted.size() / 2];
    // Directions wrap at 180 degrees, so the difference is folded: 178 against M = 3 gives 175 -
    // 180 = -5, which still agrees.
    auto off = [M](int a) {
        int d = a - M;
        if (d > 90) d -= 180;
        if (d < -90) d += 180;
        return d;
    };
    int members = 0, lo = INT_MAX, hi = INT_MIN;
    for (int a : sorted) {
        const int d = off(a);
        if (std::abs(d) < 10) {
            ++members;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    }
    // Marks outliers in the caller's list by setting x to -1; M is already fixed and does not
    // change. The counting ends before the marking starts, so one dropped point cannot alter the
    // verdict on another. With 12 valid points, 4 disagreements are enough.
    if (prune) {
        int valid = 0;
        for (const VLPoint_<int>& p : points) valid += p.x != -1 ? 1 : 0;
        std::vector<int> disagreements(count, 0);
        for (size_t i = 0; i < count; ++i)
            for (size_t j = 0; j < count; ++j)
                if (i != j && points[i].x != -1 && points[j].x != -1 &&
                    std::abs(off(DirectionAngleOf(points[j].x - points[i].x, points[j].y - points[i].y) % 180)) >= 10)
                    ++disagreements[i];
        for (size_t i = 0; i < count; ++i)
            if (points[i].x != -1 && disagreements[i] >= 0.3f * valid) points[i].x = -1;
    }
    if (members > 8) {
        confident = hi - lo < 5;
        if (confident) return M;
    }
    // Without a tight group a clear majority is needed: of 21 pairs at least 15 must agree.
    return members > 0.7f * static_cast<float>(angles.size()) ? M : -1;
}

// Turns the traced rows into edge lines in left to right order. Callers pass an empty list, since
// the widening, cutting and parity steps work on the whole of it.
void FitEdgeLines(const CodeAreaDecodeUnit& unit, const VLMatrix& image, std::vector<VL_LineSegmentEnhanced>& lines,
                  std::vector<BarRowRecord>& rows, int angle, int y, bool extend, int r, int a0, int b0,
                  bool noDefault) {
    std::vector<int> counts;
    for (const BarRowRecord& rec : rows) counts.push_back(static_cast<int>(rec.runs.size()));
    // Only rows with the typical number of bars are used, because in other rows the run at a given
    // index may belong to a different bar.
    const int f = Percentile(counts, 0.5f);
    std::vector<const BarRowRecord*> block;
    if (f > 0)
        for (const BarRowRecord& rec : rows)
            if (static_cast<int>(rec.runs.size()) == f) block.push_back(&rec);
    if (block.size() > 3) {
        for (int j = 0; j < 2 * f; ++j) {
            std::vector<VLPoint_<int>> points;
            for (const BarRowRecord* rec : block) {
                const std::pair<int, int>& run = rec->runs[j / 2];
                points.emplace_back(j % 2 == 0 ? run.first : run.second, rec->y);
            }
            bool confident = false;
            const int a = DominantPairAngle(points, confident, true);
            if (a < 0) continue;
            int d = std::abs(a - angle) % 180;
            d = std::min(d, 180 - d);
            // An edge whose direction strays more than 10 degrees from the measured slant gets no
            // line.
            if (d > 10) continue;
            std::vector<VLPoint_<int>> kept;
            for (const VLPoint_<int>& p : points)
                if (p.x != -1) kept.push_back(p);
            if (kept.size() < 2) continue;
            lines.emplace_back(kept, image.Cols(), image.Rows());
        }
        // Turns dark bar edges into pairs that enclose the light stretches of the image within
        // [a0, b0), provided no edge was skipped. With r = 6 the limit is 9.9: for a0 = 100, b0 =
        // 140 and edges 101, 107, 133 and 139, both outer edges go and the pair 107, 133 remains.
        // A first edge at 115 would instead get a copy at 100 put before it.
        if (extend && lines.size() >= 2) {
            const int d1 = XAt(lines.front(), y) - a0;
            if (1.65f * r > d1) {
                lines.erase(lines.begin());
            } else {
                VL_LineSegmentEnhanced copy = lines.front();
                MoveX(copy, -d1);
                lines.insert(lines.begin(), copy);
            }
            const int d2 = b0 - XAt(lines.back(), y);
            if (1.65f * r > d2) {
                lines.pop_back();
            } else {
                VL_LineSegmentEnhanced copy = lines.back();
                MoveX(copy, d2);
                lines.push_back(copy);
            }
        }
    } else if (!noDefault) {
        // With fewer than four usable rows the ends of the run itself serve as edges, moved
        // inwards by 0.43r, 4 pixels for r = 10.
        const int inset = static_cast<int>(0.43f * r);
        for (int x : {a0 + inset, b0 - inset}) {
            VL_LineSegmentEnhanced l(VLPoint_<int>(x, y), angle, 100);
            lines.push_back(l);
        }
    }
    for (VL_LineSegmentEnhanced& l : lines) {
        CutToRows(l, unit.iScanTop, unit.iScanBottom);
        ClampLineToWidth(l, image.Cols());
    }
    // Widening adds or removes one line at each end and keeps the parity, so an odd count means a
    // skipped edge and no reliable pairing.
    if (lines.size() % 2 == 1) lines.clear();
}

// Tells whether the area between two edges is one even grey, neither clearly light nor clearly
// dark, as when bars blur into each other. The sides are inset by 0.7r to keep the edge
// transitions out, and a single row with no more than r columns left rejects the pair.
bool IsBlurredBarInterior(const CodeAreaDecodeUnit& unit, const VLMatrix& S, const VL_LineSegmentEnhanced& left,
                          const VL_LineSegmentEnhanced& right, int r) {
    const int span = unit.iScanBottom - unit.iScanTop;
    const int q = span / 16 > 7 ? span / 16 : 8;
    const int t = static_cast<int>(0.7f * r);
    int histogram[256] = {0};
    for (int row = unit.iScanTop + q; row < unit.iScanBottom - q; ++row) {
        if (row < 0 || row >= S.Rows()) continue;
        const int from = std::max(0, XAt(left, row) + t), to = std::min(S.Cols(), XAt(right, row) - t);
        if (to - from <= r) return false;
        const uint8_t* p = S.Ptr<uint8_t>(row);
        for (int c = from; c < to; ++c) ++histogram[p[c]];
    }
    VLProfileAnalyzer analyzer(histogram, 256, 5, false);
    std::vector<int> peaks;
    int second = -1, main = -1, secondCount = 0, mainCount = 0;
    analyzer.FindTwoModes(&peaks, &second, &main, &secondCount, &mainCount, 50, false);
    if (main < 0) return false;
    // With a light level of 220 and a dark level of 40 the main peak must lie from 101 to 159, and
    // a second peak must hold less than a fifth of its count.
    return (second < 0 || mainCount * 0.2f > secondCount) && unit.iLightLevel - main > 60 &&
           main - unit.iDarkLevel > 60;
}

// Stripes alternate and must differ from both neighbours, so equal neighbours need an odd count
// and unequal ones an even count. On a mismatch the next nearest count is taken: H = 2.6 gives 3
// for equal neighbours and 2 for unequal ones, H = 3.2 gives 4 for unequal ones.
int StripeCount(float H, bool same) {
    int n = static_cast<int>(H + 0.5f);
    if ((n % 2 == 1) != same) n += H < static_cast<float>(n) ? -1 : 1;
    return n;
}

void RedrawBarStripes(const CodeAreaDecodeUnit& unit, VLMatrix& B, std::vector<VL_LineSegmentEnhanced>& lines, int y,
                      int r, int narrow, int thin) {
    if (r < 1 || y < 0 || y >= B.Rows()) return;
    const int width = B.Cols();
    // Points into B itself, so the colours beside a pair include stripes drawn for earlier pairs.
    const uint8_t* row = B.Ptr<uint8_t>(y);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        VL_LineSegmentEnhanced left = lines[i], right = lines[i + 1];
        if (left.GetPixelSpan() < 4 || right.GetPixelSpan() < 4) continue;
        int xL = XAt(left, y);
        const int xR = XAt(right, y);
        int whiteBefore = 0, E = 0;
        for (int c = xL - r; c < xL; ++c) whiteBefore += (c >= 0 && c < width && row[c] == 255) ? 1 : 0;
        for (int c = xR; c < xR + r; ++c) E += (c >= 0 && c < width && row[c] == 255) ? 1 : 0;
        const bool leftWhite = 2 * whiteBefore >= r, rightWhite = E > r / 2;
        int F;
        float H;
        if (narrow > 0) {
            F = xR - xL;
            H = 1.0f;
        } else {
            // Each line is moved onto the colour that its outermost stripe must have. The right
            // line then marks the last column inside, not the one after it, hence the - 1 for an
            // unmoved line and the + 1 in F.
            if (SnapLineToColour(B, left, leftWhite ? 0 : 255, r, true)) xL = XAt(left, y);
            const bool moved = SnapLineToColour(B, right, rightWhite ? 0 : 255, r, false);
            const int G = moved ? XAt(right, y) : xR - 1;
            F = G - xL + 1;
            H = static_cast<float>(F) / static_cast<float>(r);
        }
        const int n = StripeCount(H, leftWhite == rightWhite);
        if (n < 1 || F < 1) continue;
        // Equal stripes, one pixel wider when the remainder is large. F = 11 and r = 4 with n = 3
        // give 3, and the remainder 2 reaches r / 2, so M becomes 4.
        int M = n == 1 ? r : F / n;
        if (n > 1 && M < r && F % n >= r / 2) ++M;
        const bool rightAtEdge = rightWhite && xR >= width - std::max(r + 1, width / 8);
        // Spreads the difference between F and the drawn width. Usually half goes to the left;
        // near the left image border the whole of it does, which lines the stripes up on the
        // right, and near the right border they stay lined up on the left.
        if (!rightAtEdge && !(n == 1 && narrow == 0)) {
            int leftover = F - n * M;
            const bool leftAtEdge = leftWhite && (xL < width / 8 || xL <= r);
            if (!leftAtEdge) leftover >>= 1;
            MoveX(left, leftover);
        }
        VLPoint_<int> top(XAt(left, unit.iOuterTop), unit.iOuterTop), bottom(XAt(left, unit.iOuterBottom), unit.iOuterBottom);
        int colour = leftWhite ? 0 : 255;
        // A band of r + 1 in the colour of the surroundings is laid first, then the bar is set
        // into it. With r = 5 and narrow = 3 the shift is 1, so 6 columns are cleared and the
        // second to fourth are drawn.
        if (narrow > 0 && narrow < r && n == 1) {
            DrawBand(B, top, bottom, r + 1, leftWhite ? 255 : 0);
            const int shift = (r - narrow + 1) >> 1;
            top.x += shift;
            bottom.x += shift;
            M = narrow;
        }
        int whiteWidth = M, blackWidth = M;
        // The dark stripes get the measured width and the light ones share the rest, rounded. F =
        // 20, n = 3 and thin = 2 leave 18 for two light stripes, so the widths are 9, 2 and 9.
        if (thin > 0 && n > 1 && !leftWhite) {
            blackWidth = thin;
            const int whites = n - n / 2;
            whiteWidth = (2 * (F - thin * (n / 2)) + whites) / (2 * whites);
        }
        for (int k = 0; k < n; ++k) {
            const int w = colour == 0 ? blackWidth : whiteWidth;
            DrawBand(B, top, bottom, w, colour);
            top.x += w;
            bottom.x += w;
            colour = 255 - colour;
        }
    }
}

// Moves the line sideways until more than 35 percent of its pixels have the colour, or else to the
// best place above 10 percent. It returns true without moving when the line already fits, and
// leaves the line as it was when it returns false.
bool SnapLineToColour(const VLMatrix& image, VL_LineSegmentEnhanced& line, int colour, int w, bool forward) {
    std::vector<VLPoint_<int>> pixels;
    auto share = [&](const VL_LineSegmentEnhanced& l) {
        pixels.clear();
        l.GetPixelPoints(pixels, 0, 1, INT_MAX);
        int hit = 0, inside = 0;
        for (const VLPoint_<int>& p : pixels) {
            if (p.x < 0 || p.y < 0 || p.x >= image.Cols() || p.y >= image.Rows()) continue;
            ++inside;
            hit += image.Ptr<uint8_t>(p.y)[p.x] == colour ? 1 : 0;
        }
        // Divides by all pixels of the line, so parts outside the image count as misses.
        return inside ? static_cast<float>(hit) / static_cast<float>(pixels.size()) : 0.0f;
    };
    if (share(line) > 0.35f) return true;
    const int step = std::max(1, w >> 2);
    const int tries = static_cast<int>(std::max(2.0f, (w >= 6 ? 1.0f : 0.6f) * w / step));
    // The search for light may go further: with w = 8 the step is 2, giving 4 tries or 8 pixels
    // for dark and up to 8 tries or 16 pixels for light.
    const int extended = colour == 255 ? static_cast<int>(std::max(2.0f, 2.0f * w / step)) : tries;
    VL_LineSegmentEnhanced probe = line, best = line;
    float bestShare = 0.1f;
    bool found = false;
    for (int t = 0; t < extended; ++t) {
        MoveX(probe, forward ? step : -step);
        auto inside = [&](const VLPoint_<int>& p) { return p.x >= 0 && p.x < image.Cols() && p.y >= 0 && p.y < image.Rows(); };
        if (!inside(probe.start) || !inside(probe.end)) break;
        const float v = share(probe);
        if (v > bestShare) {
            bestShare = v;
            best = probe;
            found = true;
        }
        if (v > 0.35f) break;
        // Beyond the plain tries only a search for light that has found none goes on.
        if (t + 1 >= tries && !(colour == 255 && bestShare <= 0.1f && v < 0.01f)) break;
    }
    if (found) line = best;
    return found;
}

// Fills w columns to the right of the line through top and bottom. A band that would start left of
// the image or reach its last column is skipped as a whole: at width 200 and w = 4, x = 195 is
// drawn and 196 is not.
void DrawBand(VLMatrix& image, const VLPoint_<int>& top, const VLPoint_<int>& bottom, int w, int colour) {
    const int width = image.Cols();
    if (top.x < 0 || bottom.x < 0 || std::max(top.x, bottom.x) + w >= width) return;
    VL_LineSegmentEnhanced l(top, bottom);
    std::vector<VLPoint_<int>> pixels;
    l.GetPixelPoints(pixels, 1, 1, INT_MAX);
    const int n = std::max(1, w);
    for (const VLPoint_<int>& p : pixels) {
        if (p.y < 0 || p.y >= image.Rows()) continue;
        uint8_t* row = image.Ptr<uint8_t>(p.y);
        const int x0 = std::min(std::max(p.x, 0), width - 1);
        for (int c = x0; c < std::min(width, x0 + n); ++c) row[c] = static_cast<uint8_t>(colour);
    }
}

// Slides an end that lies outside the columns along the line to the border, which changes its row
// as well. Both ends are worked out on the unchanged line before either is stored, and an end
// stays outside when the line gives no y for the border column.
void ClampLineToWidth(VL_LineSegmentEnhanced& line, int width) {
    VLPoint_<int> ends[2] = {line.start, line.end};
    for (VLPoint_<int>& p : ends) {
        if (p.x >= 0 && p.x < width) continue;
        const int x = p.x < 0 ? 0 : width - 1;
        bool ok = false;
        const float yy = line.GetYAtX(x, ok);
        if (ok) p = VLPoint_<int>(x, RoundHalfAway(yy));
    }
    line.SetEndPoints(ends[0], ends[1]);
    line.ResetCache();
}

}  // namespace qtx
}  // namespace velorin
