// The 1D direct-scan locator: from one row hit to a located linear-code area.
#include <algorithm>
#include <cmath>

#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {

namespace {

// Takes a six-run pattern found on one row and looks for it again on rows above and below, giving
// a top and a bottom window that span a band. LocateFromHit pairs those windows, grows the band,
// then samples two inner rows or slanted lines to find where the code ends on each side. Every row
// search goes through MatchHitOnRow, which asks CompareLeftRuns for a second opinion on weak
// matches. Members such as the current area and the request flags are shared with the rest of the
// class. The result is 0 for an accepted area and kNothing otherwise.
constexpr int kNothing = 10;
// A band this many rows tall or taller is a code of ordinary height; fewer than the minimum
// is too little to tell a code from a stroke.
constexpr int kThinBandRows = 10;
// With the upper limit above, a thin band has 3 to 9 rows.
constexpr int kMinThinBandRows = 3;
// A stacked band needs this many rows between its top and bottom.
constexpr int kStackedBandRows = 8;

// Pixel value 0 is black and anything else counts as white. Rows outside the image count as white
// too, so a strip touching the image border can still stand alone. The columns are not checked
// here; the caller passes them already clamped.
bool RowWhite(const VLMatrix& image, int row, int left, int right) {
    if (row < 0 || row >= image.Rows()) return true;
    const uint8_t* p = image.Ptr<uint8_t>(row);
    for (int x = left; x <= right; ++x)
        if (p[x] == 0) return false;
    return true;
}

// A DataBar symbol has spaces up to nine modules wide, more than the row-end rule lets a code
// run across. On a strip that stands alone (every column of its rows one colour, white rows
// above and below) the end moves over such a space to the next bar, up to this many of the
// hit's narrowest runs; a quiet zone of ten modules stops it.
constexpr int kThinGapRuns = 9;

// Tests one column of the strip: one colour from top to bottom, with no black pixel directly above
// or below. Colour is written even when the result is false, so callers must test both the result
// and the colour.
bool ColumnSolid(const VLMatrix& image, int x, int top, int bottom, uint8_t& colour) {
    colour = image.Ptr<uint8_t>(top)[x];
    for (int y = top + 1; y <= bottom; ++y)
        if (image.Ptr<uint8_t>(y)[x] != colour) return false;
    return (top == 0 || image.Ptr<uint8_t>(top - 1)[x] != 0) &&
           (bottom + 1 >= image.Rows() || image.Ptr<uint8_t>(bottom + 1)[x] != 0);
}

// Moves end (the last bar column on that side) outward across gaps of at most maxGap white
// columns while the strip's columns stay solid; returns the new end.
int ExtendThinEnd(const VLMatrix& image, int top, int bottom, int end, int dir, int maxGap) {
    const int cols = image.Cols();
    for (int x = end + dir; x >= 0 && x < cols;) {
        // Counts the white columns before the next bar. With maxGap 18, a gap of 18 is crossed,
        // while the 19th white column makes gap exceed the limit and ends the search.
        int gap = 0;
        uint8_t colour = 255;
        while (x >= 0 && x < cols && ColumnSolid(image, x, top, bottom, colour) && colour != 0 && gap <= maxGap) {
            ++gap;
            x += dir;
        }
        // The gap loop also stops on a column that is not solid, and colour may then be 0 by
        // chance of its top pixel. Testing solidity again keeps such a column from being taken for
        // a bar.
        if (x < 0 || x >= cols || colour != 0 || gap > maxGap || !ColumnSolid(image, x, top, bottom, colour)) break;
        while (x >= 0 && x < cols && ColumnSolid(image, x, top, bottom, colour) && colour == 0) {
            // The end moves only onto black columns, so a search that stops inside a gap leaves it
            // on the last bar reached.
            end = x;
            x += dir;
        }
    }
    return end;
}

// A match on one row; start and end are both inclusive columns.
struct RowWindow {
    int row = 0;
    int start = 0;
    int end = 0;
};

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Weighted mean of two points for weights that add up to 8, which is what the shift by 3 divides
// by. With x values 100 and 180 and weights 5 and 3 it gives (500 + 540) / 8 = 130.
VLPoint_<int> Mix(const VLPoint_<int>& a, int wa, const VLPoint_<int>& b, int wb) {
    return VLPoint_<int>((wa * a.x + wb * b.x) >> 3, (wa * a.y + wb * b.y) >> 3);
}

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

}  // namespace

// Confirms a doubtful match by what lies to its left. Each side becomes a list of run widths read
// from right to left: the six pattern runs, then up to twelve neighbours. The lists are scaled to
// the same total and compared run by run, so a candidate printed slightly wider or narrower can
// still agree.
bool QTX1DDirectScanLocator::CompareLeftRuns(const DirectScanRowHit& hit, int row, int column, const int* ring,
                                             int matchWidth, int ringIndex) const {
    const VLMatrix* image = Binary();
    if (!image || hit.patternWidth <= 0 || matchWidth <= 0) return false;
    auto build = [&](int y, int x, const int six[6], int patternWidth, std::vector<int>& seq, int& total) {
        seq.assign(six, six + 6);
        // The walk below goes leftwards, so the pattern is reversed to keep the whole list in one
        // direction.
        std::reverse(seq.begin(), seq.end());
        total = patternWidth;
        if (y < 0 || y >= image->Rows()) return;
        const uint8_t* p = image->Ptr<uint8_t>(y);
        x = std::min(x, image->Cols() - 1);
        for (int k = 0; k < 12 && x >= 0; ++k) {
            const uint8_t colour = p[x];
            int n = 0;
            while (x >= 0 && p[x] == colour) {
                --x;
                ++n;
            }
            if (x < 0) break;  // the run reaches the row's first column
            // A run that is both over 9 pixels and over 0.6 of the pattern width is taken as blank
            // space rather than part of the code. For a pattern 40 wide, a run of 25 ends the list
            // and one of 24 does not.
            if (n > 9 && n > 0.6f * patternWidth) break;
            seq.push_back(n);
            total += n;
        }
    };
    int hitSix[6], candSix[6];
    for (int k = 0; k < 6; ++k) {
        hitSix[k] = hit.Run(k);
        // The mask wraps the index within the ring's eight entries.
        candSix[k] = ring[(ringIndex + k) & 7];
    }
    std::vector<int> a, b;
    int T0 = 0, T1 = 0;
    build(hit.row, hit.startX - 1, hitSix, hit.patternWidth, a, T0);
    build(row, column, candSix, matchWidth, b, T1);
    // More than 16 entries means at least 11 of the 12 neighbours were read on both rows. A match
    // near the left end of a code or of the image therefore fails here, however well its six runs
    // agree.
    if (a.size() <= 16 || b.size() <= 16 || T1 <= 0) return false;
    const size_t n = std::min(a.size(), b.size());
    float sum = 0.0f;
    // T0 / T1 brings the candidate's widths to the hit's scale before each pair is compared.
    for (size_t k = 0; k < n; ++k) sum += WidthSimilarity(static_cast<float>(a[k]), b[k] * static_cast<float>(T0) / T1);
    return sum / n >= 0.64f;
}

// Splits the row between left and right into runs, slides a six-run window over them and keeps the
// best-scoring place. The window and widthsOut are written only on success. An expectedStart or
// expectedEnd of -1 turns off the preference for a known position.
bool QTX1DDirectScanLocator::MatchHitOnRow(int row, int left, int right, int window[2], const DirectScanRowHit& hit,
                                           bool relaxed, int* widthsOut, int expectedStart, int expectedEnd) const {
    const VLMatrix* image = Binary();
    if (!image || row < 0 || row >= image->Rows() || hit.patternWidth <= 0) return false;
    left = std::max(left, 0);
    right = std::min(right, image->Cols() - 1);
    if (right <= left) return false;
    const uint8_t* p = image->Ptr<uint8_t>(row);
    // The first and last runs may be cut by the search limits, so their widths cannot be trusted
    // and both are dropped. A stretch of one colour leaves nothing and fails. The scan then starts
    // on the hit's first colour, so that bars are compared with bars.
    int x = left;
    const uint8_t leftColour = p[x];
    while (x <= right && p[x] == leftColour) ++x;
    int last = right;
    const uint8_t rightColour = p[last];
    while (last >= x && p[last] == rightColour) --last;
    while (x <= last && p[x] != hit.firstRunColour) ++x;
    if (x > last) return false;

    std::vector<int> widths, starts;
    while (x <= last) {
        const uint8_t colour = p[x];
        const int s = x;
        while (x <= last && p[x] == colour) ++x;
        starts.push_back(s);
        widths.push_back(x - s);
    }
    const int n = static_cast<int>(widths.size());
    if (n < 6) return false;
    const int F = hit.patternWidth;
    // The total may differ from the hit's by 2 pixels for narrow patterns and by a sixteenth for
    // wider ones: 2 at a width of 40, 10 at 160.
    const int widthTolerance = F < 32 ? 2 : (F >> 4);
    float best = 0.0f;
    int bestIndex = -1, bestTotal = 0;
    for (int i = 0; i + 5 < n; i += 2) {  // runs alternate from the hit's first colour
        int eight[8];
        // Near the end of the row the eight-run neighbourhood is moved back to fit. With fewer
        // than eight runs base is negative and the absent places count as 0.
        const int base = i + 7 < n ? i : n - 8;
        for (int k = 0; k < 8; ++k) eight[k] = base + k >= 0 && base + k < n ? widths[base + k] : 0;
        int total8 = 0, widest = 0;
        for (int v : eight) {
            total8 += v;
            widest = std::max(widest, v);
        }
        // One run holding 60 percent or more of the neighbourhood points to a blank margin or a
        // solid patch, not to code.
        if (widest >= 0.6f * total8) continue;
        int w = 0;
        for (int k = 0; k < 6; ++k) w += widths[i + k];
        if (std::abs(w - F) > widthTolerance || w <= 0) continue;
        float score = 0.0f;
        for (int k = 0; k < 6; ++k)
            score += WidthSimilarity(static_cast<float>(widths[i + k]), hit.Run(k) * static_cast<float>(w) / F);
        score /= 6.0f;
        // Patterns can repeat along a row, so a good match near the expected columns gets up to 10
        // percent extra. With 100 to 199 expected and 102 to 201 found, off is 4 / 100 and the
        // score is multiplied by 1.06. Weak scores get no bonus, so position alone cannot lift
        // them over a threshold.
        if (expectedStart >= 0 && expectedEnd >= 0 && score >= 0.85f && expectedEnd >= expectedStart) {
            const int start = starts[i], end = start + w - 1;
            const float off = static_cast<float>(std::abs(start - expectedStart) + std::abs(end - expectedEnd)) /
                              (expectedEnd - expectedStart + 1);
            score *= 1.0f + std::max(0.0f, 0.1f - off);
        }
        if (score > best) {
            best = score;
            bestIndex = i;
            bestTotal = w;
        }
    }
    if (bestIndex < 0 || best < (relaxed ? 0.54f : 0.64f)) return false;
    // A strict match between 0.64 and 0.85 must also agree with the hit in the runs to its left.
    // Relaxed callers skip this and accept from 0.54.
    if (best < 0.85f && !relaxed) {
        int ring[8];
        for (int k = 0; k < 8; ++k) ring[k] = bestIndex + k < n ? widths[bestIndex + k] : 0;
        if (!CompareLeftRuns(hit, row, starts[bestIndex] - 1, ring, bestTotal, 0)) return false;
    }
    window[0] = starts[bestIndex];
    window[1] = starts[bestIndex] + bestTotal - 1;
    if (widthsOut)
        for (int k = 0; k < 6; ++k) widthsOut[k] = widths[bestIndex + k];
    return true;
}

// Row, startX and endX place the hit, while hit carries its run widths and colours. The steps
// depend on each other: a band must be found before it is grown, its slant decides which end
// search is used, and only an area that passes them all reaches AcceptCurrentArea.
int QTX1DDirectScanLocator::LocateFromHit(int row, int startX, int endX, const DirectScanRowHit& hit) {
    const VLMatrix* image = Binary();
    if (!image || endX < startX) return kNothing;
    if (m_pdf417Requested)
        for (const std::vector<int>& r : m_zoneRects)
            if (r.size() >= 4 && row >= r[0] && row <= r[1] &&
                ((startX >= r[2] && startX <= r[3]) || (endX >= r[2] && endX <= r[3])))
                return kNothing;
    const int width = image->Cols();
    const int len = endX - startX + 1;
    // Distances scale with the pattern. A length of 60 gives probes 12 rows away, 24 columns of
    // slack on the first searches and a margin of 12. A length of 10 falls back to the minimums of
    // 6 rows and 3 columns.
    const int G = RoundHalfAway(0.2f * len), J = RoundHalfAway(0.4f * len);
    const int H = std::max(G, 6), margin = std::max(G, 3);
    // Searches one row near the expected place. The columns are clamped here and a row outside the
    // image fails in MatchHitOnRow, so callers may step past the border. Out is left as it was on
    // failure.
    auto probe = [&](int y, int a, int b, RowWindow& out, bool relaxed, int expectedStart, int expectedEnd,
                     int* widths) {
        int w[2];
        if (!MatchHitOnRow(y, Clamp(a, 0, width - 1), Clamp(b, 0, width - 1), w, hit, relaxed, widths, expectedStart,
                           expectedEnd))
            return false;
        out.row = y;
        out.start = w[0];
        out.end = w[1];
        return true;
    };

    RowWindow top, bottom, T, B;
    const int firstA = std::max(startX - J, 0), firstB = std::min(endX + J, width - 1);
    const int H15 = static_cast<int>(1.5f * H);
    // A code only a few pixels tall: the band is the rows next to the hit that carry the same
    // pattern, and it must stand alone, white above and below, so that a stroke of text or
    // texture does not pass for one.
    bool thin = false;
    auto thinBand = [&]() {
        int up = row, down = row;
        RowWindow w;
        while (up > row - kThinBandRows && probe(up - 1, firstA, firstB, w, false, startX, endX, nullptr)) --up;
        // The upward search has already used part of the height, so this one stops once the band
        // reaches ten rows in total. Such a band is then refused as too tall to be thin.
        while (down < row + kThinBandRows && down - up + 1 < kThinBandRows &&
               probe(down + 1, firstA, firstB, w, false, startX, endX, nullptr))
            ++down;
        if (down - up + 1 < kMinThinBandRows || down - up + 1 >= kThinBandRows) return false;
        if (!RowWhite(*image, up - 1, firstA, firstB) || !RowWhite(*image, down + 1, firstA, firstB)) return false;
        top = RowWindow{up, startX, endX};
        bottom = RowWindow{down, startX, endX};
        thin = true;
        return true;
    };
    // A row of a stacked label may be too short for the probes: on a turned label its edge
    // drifts across the pattern by several rows, and probes H and 1.5 H away leave the row for
    // every hit in it. The band is then the 8 rows in the middle of those next to the hit that
    // carry the pattern (sought up to 2 H away): rays started near the row's edge leave it early,
    // and the short area they give would hide the row's later finds.
    auto stackedBand = [&]() {
        int up = row, down = row;
        RowWindow w;
        while (up > row - 2 * H && probe(up - 1, firstA, firstB, w, false, startX, endX, nullptr)) --up;
        while (down < row + 2 * H && probe(down + 1, firstA, firstB, w, false, startX, endX, nullptr)) ++down;
        if (down - up < kStackedBandRows) return false;
        // With matching rows 100 to 120 this gives 106, so the band runs from 106 to 114. Both
        // rows are probed again to fill top and bottom with their own columns.
        const int first = (up + down) / 2 - kStackedBandRows / 2;
        return probe(first, firstA, firstB, top, false, startX, endX, nullptr) &&
               probe(first + kStackedBandRows, firstA, firstB, bottom, false, startX, endX, nullptr);
    };
    bool paired = false, matchedNear = false;
    if (probe(row - H, firstA, firstB, T, false, startX, endX, nullptr)) {
        matchedNear = true;
        // The pattern's edge is taken as a straight line through the hit, so the shift seen above
        // is mirrored below. If it starts at 100 on the hit row and at 97 above, it is sought
        // around 103 here.
        if (probe(row + H, 2 * startX - margin - T.start, 2 * endX + margin - T.end, B, false, startX, endX, nullptr)) {
            top = T;
            bottom = B;
            paired = true;
        } else {
            RowWindow U;
            // With no match below, the same line is carried half a step further up. The 97 of a
            // hit at 100 becomes 95.5 before the margin is taken off. The hit's own row then
            // serves as the bottom.
            const int a = static_cast<int>(T.start + 0.5f * (T.start - startX)) - margin;
            const int b = static_cast<int>(T.end + 0.5f * (T.end - endX)) + margin;
            if (probe(row - H15, a, b, U, false, startX, endX, nullptr)) {
                top = U;
                bottom = RowWindow{row, startX, endX};
                paired = true;
            }
        }
    } else if (probe(row + H, firstA, firstB, B, false, startX, endX, nullptr)) {
        matchedNear = true;
        RowWindow D;
        const int a = static_cast<int>(B.start - 0.5f * (startX - B.start)) - margin;
        const int b = static_cast<int>(B.end - 0.5f * (endX - B.end)) + margin;
        if (probe(row + H15, a, b, D, false, startX, endX, nullptr)) {
            top = RowWindow{row, startX, endX};
            bottom = D;
            paired = true;
        }
    }
    // A match at distance H without a partner rules out the thin case, since the pattern reaches
    // too far from the hit. Stacked codes try their own band instead.
    if (!paired && (m_isStacked ? !stackedBand() : matchedNear || !thinBand())) return kNothing;

    int grown = 0;
    // Extends the band both ways in steps of about half its first height, until a relaxed probe
    // fails. Step and tilt are fixed beforehand, so later matches cannot bend the direction of the
    // search. Thin bands already have their full height.
    if (!m_isStacked && !thin) {
        const int span = bottom.row - top.row;
        const int step = span > 5 ? span / 2 : 2;
        const int dStart = top.start - bottom.start, dEnd = top.end - bottom.end;
        for (int direction = -1; direction <= 1; direction += 2) {
            RowWindow& edge = direction < 0 ? top : bottom;
            while (true) {
                RowWindow next;
                if (!probe(edge.row + direction * step, edge.start - direction * dStart - margin,
                           edge.end - direction * dEnd + margin, next, true, startX, endX, nullptr))
                    break;
                edge = next;
                ++grown;
            }
        }
    }
    // A short hit can fail here: with H at 6, a pair made from the hit row and the row 9 above
    // spans only 9 rows, so it needs at least one growth step.
    if (!thin && bottom.row - top.row < (m_isStacked ? kStackedBandRows : 10)) return kNothing;
    // The band is upright when its two ends drift, on average, by no more than a twelfth of its
    // height, or one column for low bands. At 60 rows that is 5 columns. Opposite drifts cancel,
    // so a band that widens evenly still passes.
    bool upright = m_isStacked ||
                   std::abs((top.start - bottom.start) + (top.end - bottom.end)) / 2 <=
                       std::max(1, (bottom.row - top.row) / 12);

    m_currentArea = NewArea();
    QTX_CodeArea& area = *m_currentArea;
    area.barOrientation = 1;
    area.localisationMode = 16;
    area.formatContainer.locatedFormatGroup |= m_dataBarRequested ? (LFG_ONED | LFG_GS1_DATABAR) : LFG_ONED;
    area.linearConfidence = 85;
    int hitMin = hit.Run(0), hitMax = hit.Run(0);
    for (int k = 1; k < 6; ++k) {
        hitMin = std::min(hitMin, hit.Run(k));
        hitMax = std::max(hitMax, hit.Run(k));
    }

    if (!upright) {
        const VLPoint_<int> c[4] = {VLPoint_<int>(top.start, top.row), VLPoint_<int>(top.end, top.row),
                                    VLPoint_<int>(bottom.end, bottom.row), VLPoint_<int>(bottom.start, bottom.row)};
        area.SetCorners(c);
        // The fitted edges replace the rough corners and give a better angle. If the first edge
        // proves to be within a degree or so of level, the row-based path is used after all.
        FitBarEndEdges(area, &hit, std::max(1, (bottom.row - top.row) >> 2));
        upright = area.edges[0].GetDirectionAngle() % 180 < 2;
    }

    bool finish = false;
    int V = 2 * (hitMin + hitMax);
    int angle = INT32_MIN;
    if (upright) {
        RowWindow w1, w2;
        int widths[12];
        // Probes two rows placed symmetrically inside the band, without position bonus or relaxed
        // scoring. For rows 100 to 180, weights 5 and 3 give rows 130 and 150, and 7 and 1 give
        // 110 and 170.
        auto probeAt = [&](int wa, int wb) {
            const int r1 = (wa * top.row + wb * bottom.row) >> 3, r2 = (wb * top.row + wa * bottom.row) >> 3;
            const int s1 = (wa * top.start + wb * bottom.start) >> 3, e1 = (wa * top.end + wb * bottom.end) >> 3;
            const int s2 = (wb * top.start + wa * bottom.start) >> 3, e2 = (wb * top.end + wa * bottom.end) >> 3;
            return probe(r1, s1 - margin, e1 + margin, w1, false, -1, -1, widths) &&
                   probe(r2, s2 - margin, e2 + margin, w2, false, -1, -1, widths + 6);
        };
        // The outer pair is a second chance only for a band that grew at least twice, where damage
        // in the middle need not spoil the rest.
        if (!probeAt(5, 3) && (grown < 2 || !probeAt(7, 1))) return kNothing;
        // This is the mean width of the six runs, not the width of the narrowest element.
        area.moduleSize = len / 6.0f;
        if (m_isStacked) {
            const int h = VL_LineSegmentEnhanced(VLPoint_<int>((top.start + top.end) / 2, top.row),
                                                 VLPoint_<int>((bottom.start + bottom.end) / 2, bottom.row))
                              .GetDirectionAngle() %
                          360;
            // The value drops by one for each 6 degrees of lean away from vertical, but not below
            // 6. A direction of 102 degrees takes off 2.
            V = std::max(6, V - std::abs(h - 90) / 6);
            int quad[8] = {top.start, top.row, top.end, top.row, bottom.end, bottom.row, bottom.start, bottom.row};
            if (!GrowStackedArea(quad, area.elementWidthLists, V, h - 90)) return kNothing;
            const VLPoint_<int> c[4] = {VLPoint_<int>(quad[0], quad[1]), VLPoint_<int>(quad[2], quad[3]),
                                        VLPoint_<int>(quad[4], quad[5]), VLPoint_<int>(quad[6], quad[7])};
            area.SetCorners(c);
            finish = !area.elementWidthLists.empty();
        } else {
            uint8_t reject = hit.needsRatioCheck;
            int windows[4] = {w1.start, w1.end, w2.start, w2.end};
            const int rows[2] = {w1.row, w2.row};
            finish = FindRowEnds(windows, rows, area.elementWidthLists, widths, V, reject,
                                 hit.firstRunColour == 0);
            // Reject starts as the hit's needsRatioCheck, so a hit that carries the flag survives
            // only if the end search leaves it at 0.
            if (reject) return kNothing;
            if (thin && m_dataBarRequested) {
                const int maxGap = kThinGapRuns * std::max(1, hitMin);
                const int left = ExtendThinEnd(*image, top.row, bottom.row, std::min(windows[0], windows[2]), -1, maxGap);
                const int right = ExtendThinEnd(*image, top.row, bottom.row, std::max(windows[1], windows[3]), 1, maxGap);
                // Both rows get the same outermost ends, because the columns of a thin strip are
                // solid and its area is a plain rectangle.
                windows[0] = windows[2] = left;
                windows[1] = windows[3] = right;
            }
            // The ends were found on inner rows but are placed on the outer ones, which holds
            // because an upright band hardly drifts. Corners run top left, top right, bottom
            // right, bottom left, the order the edge indexes rely on.
            const VLPoint_<int> c[4] = {VLPoint_<int>(windows[0], top.row), VLPoint_<int>(windows[1], top.row),
                                        VLPoint_<int>(windows[3], bottom.row), VLPoint_<int>(windows[2], bottom.row)};
            area.SetCorners(c);
        }
    } else {
        const VLPoint_<int>* c = area.corners;
        // The two lines cross the slanted area at 3/8 and 5/8 of its height, matching the rows
        // used for an upright one.
        VL_LineSegmentEnhanced L1(Mix(c[0], 5, c[3], 3), Mix(c[1], 5, c[2], 3));
        VL_LineSegmentEnhanced L2(Mix(c[0], 3, c[3], 5), Mix(c[1], 3, c[2], 5));
        L1.Extend(2, 0.25f, true);
        L2.Extend(2, 0.25f, true);
        const int d1 = L1.GetDirectionAngle() % 360, d2 = L2.GetDirectionAngle() % 360;
        // L2 is turned to L1's angle so that both lines cross the bars in the same direction; that
        // angle later becomes the area's.
        if (d1 != d2) L2.Rotate(0, d1 - d2);
        angle = d1;
        int widths[12], pw[2] = {0, 0}, W = 0;
        VL_LineSegmentEnhanced x1, x2;
        bool m1 = MatchRunPatternOnLine(L1, hit, &x1, widths, &pw[0], nullptr, false, &W);
        bool m2 = MatchRunPatternOnLine(L2, hit, &x2, widths + 6, &pw[1], nullptr, false, nullptr);
        if (!m1 && !m2) return kNothing;
        if (m1 != m2) {
            // Track the matched line across the band until the pattern ends.
            const int d = VL_LineSegmentEnhanced(area.edges[0].GetMidPoint(), area.edges[2].GetMidPoint())
                              .GetDirectionAngle();
            // The walk leads away from the line that failed: towards the first edge if L1 matched,
            // towards the opposite one if L2 did.
            const int toward = m1 ? (d + 180) % 360 : d;
            VL_LineSegmentEnhanced line = m1 ? L1 : L2;
            VL_LineSegmentEnhanced found = m1 ? x1 : x2;
            int six[6];
            std::copy(widths + (m1 ? 0 : 6), widths + (m1 ? 6 : 12), six);
            int sixPw = m1 ? pw[0] : pw[1];
            std::vector<VLPoint_<int>> starts(1, found.start), ends(1, found.end);
            // Each step is a whole band height, and the guard limits the walk to 64 steps.
            const int stepRows = std::max(1, bottom.row - top.row);
            for (int guard = 0; guard < 64; ++guard) {
                if (!line.TranslateByAngle(toward, stepRows)) break;
                int w6[6], p6 = 0;
                VL_LineSegmentEnhanced next;
                if (!MatchRunPatternOnLine(line, hit, &next, w6, &p6, nullptr, false, nullptr)) break;
                starts.push_back(next.start);
                ends.push_back(next.end);
                std::copy(w6, w6 + 6, six);
                sixPw = p6;
            }
            const int n = static_cast<int>(starts.size());
            // A pattern seen on a single line has no second line to confirm it or to span an area.
            if (n <= 1) return kNothing;
            // Index 0 is the original line and n - 1 the farthest. When L1 matched, the walk went
            // towards the first edge, so the farthest line supplies the first two corners.
            const VLPoint_<int> q[4] = {m1 ? starts[n - 1] : starts[0], m1 ? ends[n - 1] : ends[0],
                                        m1 ? ends[0] : ends[n - 1], m1 ? starts[0] : starts[n - 1]};
            area.SetCorners(q);
            // Picks two lines around the middle of those tracked. Five lines give indexes 1 and 3.
            // Three give 1 for both, so the second becomes 2 to keep the lines apart.
            const int k = static_cast<int>(0.375f * n);
            int j = n - 1 - k;
            if (j == k) j = k + 1;
            // The new first line is the one nearer the area's first edge.
            const int i1 = m1 ? std::max(k, j) : std::min(k, j), i2 = m1 ? std::min(k, j) : std::max(k, j);
            x1 = VL_LineSegmentEnhanced(starts[std::min(i1, n - 1)], ends[std::min(i1, n - 1)]);
            x2 = VL_LineSegmentEnhanced(starts[std::min(i2, n - 1)], ends[std::min(i2, n - 1)]);
            // The line that failed has no widths of its own, so it takes those of the last line
            // tracked.
            std::copy(six, six + 6, m1 ? widths + 6 : widths);
            (m1 ? pw[1] : pw[0]) = sixPw;
            // W is filled only by the match on L1, so the hit's length stands in when that match
            // failed.
            if (!m1) W = len;
        }
        V = std::max(pw[0], pw[1]);
        area.moduleSize = W / 6.0f;
        VLPoint_<int> points[4] = {x1.start, x1.end, x2.end, x2.start};
        uint8_t large = 0, reject = hit.needsRatioCheck;
        bool endUnknown = false;
        finish = FindLineEnds(points, area.elementWidthLists, widths, V, hit.firstRunColour == 0, large, reject,
                              &endUnknown);
        if (reject) return kNothing;
        // Code runs on past the pattern but the lines did not agree where: that end of the area
        // is where the hit happened to be. The 1D decoder takes an area's end as the code's end
        // when it judges quiet zones, and would read a start from inside the code.
        if (!finish && endUnknown) return kNothing;
        // Mean distance between the two lines' end points, taken over both sides of the code. It
        // shows whether those points are far enough apart to define an edge's direction.
        const float s = (Distance(points[0], points[3]) + Distance(points[1], points[2])) / 2.0f;
        if (large && s >= 6.0f) {
            area.SetCorners(points);
        } else {
            if (s >= 6.0f) {
                area.edges[1] = VL_LineSegmentEnhanced(points[1], points[2]);
                area.edges[3] = VL_LineSegmentEnhanced(points[3], points[0]);
            } else {
                // Points less than 6 pixels apart would give an unsteady angle, so each side edge
                // passes through their midpoint and keeps the angle it already had.
                const VLPoint_<int> right((points[1].x + points[2].x) / 2, (points[1].y + points[2].y) / 2);
                const VLPoint_<int> left((points[3].x + points[0].x) / 2, (points[3].y + points[0].y) / 2);
                area.edges[1] = VL_LineSegmentEnhanced(right, area.edges[1].GetDirectionAngle(), 100);
                area.edges[3] = VL_LineSegmentEnhanced(left, area.edges[3].GetDirectionAngle(), 100);
            }
            // The edges were replaced directly, so the area has to be brought in line with them
            // before it is used.
            area.Refresh();
        }
    }
    // These fields are set only when the end search succeeded. An upright area has no line angle,
    // which INT32_MIN marks, so its angle comes from the middle of the left edge to the middle of
    // the right one.
    if (finish) {
        area.wideElements = V > 39;
        area.angle = angle != INT32_MIN
                         ? angle
                         : VL_LineSegmentEnhanced(area.edges[3].GetMidPoint(), area.edges[1].GetMidPoint())
                                   .GetDirectionAngle() %
                               360;
    }
    // An area with finish false is still offered; acceptance alone decides the result from here.
    return AcceptCurrentArea() ? 0 : kNothing;
}

}  // namespace qtx
}  // namespace velorin
