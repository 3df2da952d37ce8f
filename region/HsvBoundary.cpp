// Exact borders of a hue-contrast region: the rectangle moves onto the rows and columns where
// the region's hue ends, poorly covered sides are re-fitted as edge lines, and regions larger
// than the size limits are split or narrowed.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contour/QuadWarp.h"
#include "contour/RegionMeasures.h"
#include "geometry/LineIntersection.h"
#include "geometry/LineSegment.h"
#include "imaging/CircularHistogram.h"
#include "region/ColourBlockSearch.h"

namespace velorin {
namespace qtx {

// Moves a coloured region's rectangle onto the pixel borders of its hue and deals with regions
// that are too large. CollectBoxHues gives the four sides their own hues. RefineHsvBoundary
// searches rows first and columns second with them, labels the cells and calls RefitHsvRegion for
// slanted sides. ApplyHsvSizeChecks splits, narrows or drops large regions and sends the pieces
// through RefineHsvBoundary again. Side hues and search spans are members shared by these steps,
// so a refinement without a cell box works with the hues left by an earlier one. Pixel tests rest
// on ConvertRgbToHsv, which yields 0..255 or -1.
int ConvertRgbToHsv(float red, float green, float blue) {
    const float mx = std::max(red, std::max(green, blue));
    const float delta = mx - std::min(red, std::min(green, blue));
    float saturation = 0.0f, hue = 0.0f;
    // Grey pixels keep a saturation of 0 and are rejected below. The test also keeps delta and mx
    // from being zero divisors.
    if (delta >= 1e-5f) {
        saturation = delta / mx;
        if (mx == red)
            hue = (green - blue) * 60.0f / delta;
        else if (mx == green)
            hue = (blue - red) * 60.0f / delta + 120.0f;
        else
            hue = (red - green) * 60.0f / delta + 240.0f;
        // Only the red branch can go negative, when blue exceeds green: -30 degrees becomes 330.
        if (hue < 0.0f) hue += 360.0f;
    }
    // Dark or pale pixels have no dependable hue and return -1. The limits apply on a 0..255
    // scale, although the inputs are 0..1.
    if (mx * 255.0f <= 50.0f || saturation * 255.0f <= 70.0f) return -1;
    // The full circle is mapped to 0..255, so 120 degrees becomes 85.
    return static_cast<int>(hue * 255.0f / 360.0f + 0.5f);
}

// Reads the pixel as blue, green, red and does no bounds check, so callers must keep x and y
// inside the image.
bool ColourBlockSearchState::PixelMatchesHue(int x, int y, int hue, bool circular) const {
    const uint8_t* p = m_image->Ptr(y) + 3 * x;
    const int h = ConvertRgbToHsv(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f);
    if (h < 0) return false;
    if (!circular) return h >= hue - 4 && h <= hue + 4;
    // Hues 2 and 254 differ by 252, but by only 4 around the circle, so they match here and would
    // fail the linear test.
    const int d = std::abs(h - hue) & 255;
    return std::min(d, 256 - d) <= 4;
}

// Both ends of the span are inclusive and clipped to the image, and a row outside the image counts
// 0. Callers can therefore pass spans that reach over the border.
int ColourBlockSearchState::CountRowMatches(int y, int x0, int x1, int hue, bool circular) const {
    if (y < 0 || y >= m_image->Rows()) return 0;
    int n = 0;
    for (int x = std::max(0, x0); x <= std::min(m_image->Cols() - 1, x1); ++x) n += PixelMatchesHue(x, y, hue, circular);
    return n;
}

// The column counterpart of CountRowMatches, with the same inclusive, clipped span.
int ColourBlockSearchState::CountColumnMatches(int x, int y0, int y1, int hue, bool circular) const {
    if (x < 0 || x >= m_image->Cols()) return 0;
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(m_image->Rows() - 1, y1); ++y) n += PixelMatchesHue(x, y, hue, circular);
    return n;
}

// Takes the hue of each side from the outermost cell row or column of the box, using only cells
// that carry the current colour flag.
void ColourBlockSearchState::CollectBoxHues(const CellBox& box) {
    const uint8_t flag = CurrentFlag();
    std::vector<int> values;
    auto side = [&](int r0, int r1, int c0, int c1) {
        values.clear();
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const ColourBlockCell& cell = Cell(0, r, c);
                if (cell.colourFlags & flag) values.push_back(cell.dominantHue);
            }
        // A side without flagged cells falls back to the larger of the first two values of the
        // current colour triple, where a missing value counts as -1.
        if (values.empty()) {
            const std::vector<int>& t = m_colourTriples[static_cast<size_t>(m_colourIndex)];
            return std::max(t.size() > 0 ? t[0] : -1, t.size() > 1 ? t[1] : -1);
        }
        return FindDominantCircularValue(&values, 256, 4, nullptr);
    };
    // The order top, bottom, left, right is relied on wherever m_sideHues is indexed.
    m_sideHues[0] = side(box.firstRow, box.firstRow, box.firstCol, box.lastCol);
    m_sideHues[1] = side(box.lastRow, box.lastRow, box.firstCol, box.lastCol);
    m_sideHues[2] = side(box.firstRow, box.lastRow, box.firstCol, box.firstCol);
    m_sideHues[3] = side(box.firstRow, box.lastRow, box.lastCol, box.lastCol);
}

// One side of the step-halving search: side 0 starts at low, side 1 at high. False when the
// side runs to or past the other end.
bool ColourBlockSearchState::SearchHsvSide(int side, bool rows, int low, int high, int hue, int threshold,
                                           int& edge) const {
    // A position that holds moves outward, one that fails moves inward, and each change between
    // the two halves the step. If rows match from 93 on and low is 100, side 0 visits 100, 84, 92,
    // 100, 96, 92, 94, 93, 92. The fifth change brings the step to 0, and the edge is 92 + 1 = 93.
    int pos = side == 0 ? low : high;
    if (side == 0 ? pos >= high : pos <= low) return false;
    const int last = (rows ? m_image->Rows() : m_image->Cols()) - 1;
    int step = 16;
    bool previous = true, holds = true;
    for (;;) {
        const int count = rows ? CountRowMatches(pos, m_searchX0, m_searchX1, hue, true)
                               : CountColumnMatches(pos, m_searchY0, m_searchY1, hue, true);
        holds = count >= threshold;
        if (holds != previous) step >>= 1;
        if (step == 0) break;
        pos += (side == 0) == holds ? -step : step;
        // At the image border the step is halved on each clamp. Without this, a hue that reaches
        // the border would hold there for ever and the loop would not end.
        if (pos < 0) {
            pos = 0;
            step >>= 1;
        } else if (pos > last) {
            pos = last;
            step >>= 1;
        }
        if (side == 0 ? pos >= high : pos <= low) return false;
        previous = holds;
    }
    // The last tested position may be the first one outside the hue. In that case the edge lies
    // one pixel further inward.
    edge = pos + (holds ? 0 : (side == 0 ? 1 : -1));
    return true;
}

// Returns false when the rectangle is too low or a side search crosses the region. R may then
// already hold the new top and bottom, so callers must discard it. Without a box the current side
// hues are used, and mode 1 lowers the coverage asked of columns.
bool ColourBlockSearchState::RefineHsvBoundary(PixelRect& R, const CellBox* box, int mode) {
    // The searches start 16 pixels inside the top and bottom, so Y1 - Y0 must be more than 32 for
    // the two starting rows not to meet.
    if (R.Y0() + 16 >= R.Y1() - 16) return false;
    if (box) CollectBoxHues(*box);
    const int minWidth = m_sizeLimits[0], minHeight = m_sizeLimits[2];
    const int rowThreshold = std::max(2, static_cast<int>((R.X1() - R.X0() + 1) * 0.17));
    // Y1 - Y0 - 31 is the number of rows between the two inset starting rows. From 0 to 131 that
    // is 100 rows, so a column needs 35 matches, or 17 in mode 1.
    int colThreshold = std::max(2, static_cast<int>((mode == 1 ? 0.17 : 0.35) * (R.Y1() - R.Y0() - 31)));
    int rowLow = R.Y0() + 16, rowHigh = R.Y1() - 16;
    int colLow = R.X0(), colHigh = R.X1();
    int top = R.Y0(), bottom = R.Y1(), left = R.X0(), right = R.X1();
    // A side becomes final when no more of its hue is found beyond it. It is then neither searched
    // nor probed again.
    bool final_[4] = {false, false, false, false};  // top, bottom, left, right
    const int rows = m_image->Rows(), cols = m_image->Cols();
    // SearchHsvSide reads its counting span from these members, so they have to be set before the
    // first row search.
    m_searchX0 = R.X0();
    m_searchX1 = R.X1();

    // Rows: each round moves a side outward by at least 16 pixels, so the rounds are bounded.
    for (int round = 0; round <= rows / 16 + 1; ++round) {
        m_searchY0 = rowLow;
        m_searchY1 = rowHigh;
        if (!final_[0] && !SearchHsvSide(0, true, rowLow, rowHigh, m_sideHues[0], rowThreshold, top)) return false;
        if (!final_[1] && !SearchHsvSide(1, true, rowLow, rowHigh, m_sideHues[1], rowThreshold, bottom)) return false;
        // The region is extended only while it is lower than the minimum height.
        if (bottom - top >= minHeight) break;
        // One hue serves both probes: the bottom's while the bottom is still open, otherwise the
        // top's.
        const int hue = final_[1] ? m_sideHues[0] : m_sideHues[1];
        bool held = false;
        if (!final_[0]) {
            int probe = -1;
            // Looks 16 and then 32 rows beyond the edge, which bridges a gap in the colour. With
            // the top at 200, rows 184 and 168 are tested, and a hit becomes the starting row of
            // the next search.
            if (top >= 16 && CountRowMatches(top - 16, m_searchX0, m_searchX1, hue, true) >= rowThreshold)
                probe = top - 16;
            else if (top >= 32 && CountRowMatches(top - 32, m_searchX0, m_searchX1, hue, true) >= rowThreshold)
                probe = top - 32;
            if (probe < 0) final_[0] = true; else { rowLow = probe; held = true; }
        }
        if (!final_[1]) {
            int probe = -1;
            if (bottom + 16 < rows && CountRowMatches(bottom + 16, m_searchX0, m_searchX1, hue, true) >= rowThreshold)
                probe = bottom + 16;
            else if (bottom + 32 < rows && CountRowMatches(bottom + 32, m_searchX0, m_searchX1, hue, true) >= rowThreshold)
                probe = bottom + 32;
            if (probe < 0) final_[1] = true; else { rowHigh = probe; held = true; }
        }
        // When neither side can grow, the region goes on to the column search although it is below
        // the minimum height.
        if (!held) break;
    }
    R.c[0].y = R.c[1].y = top;
    R.c[2].y = R.c[3].y = bottom;

    // The first column search counts over the starting rows, which matches the row count behind
    // colThreshold.
    m_searchY0 = rowLow;
    m_searchY1 = rowHigh;
    for (int round = 0; round <= cols / 16 + 1; ++round) {
        if (!final_[2] && !SearchHsvSide(0, false, colLow, colHigh, m_sideHues[2], colThreshold, left)) return false;
        if (!final_[3] && !SearchHsvSide(1, false, colLow, colHigh, m_sideHues[3], colThreshold, right)) return false;
        if (right - left >= minWidth) break;
        const int hue = final_[3] ? m_sideHues[2] : m_sideHues[3];
        bool held = false;
        if (!final_[2]) {
            int probe = -1;
            if (left >= 16 && CountColumnMatches(left - 16, m_searchY0, m_searchY1, hue, true) >= colThreshold)
                probe = left - 16;
            else if (left >= 32 && CountColumnMatches(left - 32, m_searchY0, m_searchY1, hue, true) >= colThreshold)
                probe = left - 32;
            if (probe < 0) final_[2] = true; else { colLow = probe; held = true; }
        }
        if (!final_[3]) {
            int probe = -1;
            if (right + 16 < cols && CountColumnMatches(right + 16, m_searchY0, m_searchY1, hue, true) >= colThreshold)
                probe = right + 16;
            else if (right + 32 < cols && CountColumnMatches(right + 32, m_searchY0, m_searchY1, hue, true) >= colThreshold)
                probe = right + 32;
            // The right search restarts up to 96 pixels beyond the hit and within the image. If
            // the hue is absent there, it walks back inward to the edge.
            if (probe < 0) final_[3] = true; else { colHigh = std::min(cols - 1, probe + 96); held = true; }
        }
        if (!held) break;
        // After an extension the columns are counted over the full height found, so the threshold
        // is recomputed as 30 percent of that height, whatever the mode.
        m_searchY0 = top;
        m_searchY1 = bottom;
        colThreshold = static_cast<int>((bottom - top + 1) * 0.3);
    }
    R.c[0].x = R.c[3].x = left;
    R.c[1].x = R.c[2].x = right;
    // Labelling comes before the refit because it works on the upright box, while the refit can
    // leave the corners slanted.
    LabelPixelBox(R);
    RefitHsvRegion(R);
    return true;
}

void ColourBlockSearchState::LabelPixelBox(const PixelRect& R) {
    const int s = m_cellSize;
    // The cell that holds the lower or right border is left out. With a cell size of 8, rows 20 to
    // 50 label cell rows 2 to 5.
    for (int r = std::max(0, R.Y0() / s); r <= std::min(LevelRows(0) - 1, R.Y1() / s - 1); ++r)
        for (int c = std::max(0, R.X0() / s); c <= std::min(LevelCols(0) - 1, R.X1() / s - 1); ++c) {
            ColourBlockCell& cell = Cell(0, r, c);
            cell.colourLabel = CurrentLabel();
            cell.regionNumber = m_regionCounter + 1;
        }
}

void ColourBlockSearchState::RefitHsvRegion(PixelRect& R) {
    const int x0 = R.X0(), y0 = R.Y0(), x1 = R.X1(), y1 = R.Y1();
    const int width = x1 - x0 + 1, height = y1 - y0 + 1;
    // The step is 1/32 of the size but at least 2 pixels: a width of 320 gives 10, a width of 60
    // gives 2.
    const int stepX = (width >> 5) > 1 ? width >> 5 : 2;
    const int stepY = (height >> 5) > 1 ? height >> 5 : 2;
    VL_LineSegmentEnhanced lines[4] = {// top, right, bottom, left
                                       VL_LineSegmentEnhanced(R.c[0], R.c[1]), VL_LineSegmentEnhanced(R.c[1], R.c[2]),
                                       VL_LineSegmentEnhanced(R.c[2], R.c[3]), VL_LineSegmentEnhanced(R.c[3], R.c[0])};
    const int cols = m_image->Cols(), rows = m_image->Rows();
    // Sides in the order left, right, top, bottom: line index, hue, outward sign.
    struct Side {
        // Adding C leads into the region: it is positive for left and top, negative for right and
        // bottom. Subtracting it leads outside.
        int line, hue, C;
        bool vertical;
    } sides[4] = {{3, m_sideHues[2], stepX, true},
                  {1, m_sideHues[3], -stepX, true},
                  {0, m_sideHues[0], stepY, false},
                  {2, m_sideHues[1], -stepY, false}};
    // Left and right are handled first because the test lines of top and bottom end on those two
    // lines, which may just have been re-fitted.
    for (const Side& sd : sides) {
        const int position = sd.vertical ? (sd.line == 3 ? x0 : x1) : (sd.line == 0 ? y0 : y1);
        const int across = sd.vertical ? cols : rows;
        // A test line at p: its pixels as (x, y) for i in [0, length).
        int spanX0 = 0, length = 0;
        auto setupLine = [&](int p) {
            if (sd.vertical) {
                length = height;
            } else {
                bool okLeft = false, okRight = false;
                const float fl = lines[3].GetXAtY(p, okLeft), fr = lines[1].GetXAtY(p, okRight);
                // If the side line has no crossing at this row, or one beyond the image width, the
                // corner's x is used instead.
                const int lx = okLeft && std::fabs(fl) < cols ? static_cast<int>(fl) : R.c[0].x;
                const int rx = okRight && std::fabs(fr) < cols ? static_cast<int>(fr) : R.c[1].x;
                spanX0 = lx;
                length = rx + 1 - lx;
            }
        };
        auto pixelAt = [&](int p, int i, int& x, int& y) {
            if (sd.vertical) {
                x = p;
                y = y0 + i;
            } else {
                x = spanX0 + i;
                y = p;
            }
        };
        auto countMatches = [&](int p, int from, int to) {
            int n = 0;
            for (int i = from; i < to; ++i) {
                int x, y;
                pixelAt(p, i, x, y);
                // Pixels outside the image are skipped but remain part of the length, so they
                // lower the coverage.
                if (x >= 0 && y >= 0 && x < cols && y < rows) n += PixelMatchesHue(x, y, sd.hue, true);
            }
            return n;
        };
        const int testPos = position + (sd.vertical ? sd.C / 2 : sd.C);
        setupLine(testPos);
        if (length <= 0) continue;
        const int q = length >> 2;
        // A side stays as it is when the quarters at both ends of the test line are covered. With
        // a length of 100, each 25-pixel quarter needs 9 matches. A tilted border typically leaves
        // one end bare.
        if (countMatches(testPos, 0, q) >= q * 0.35 && countMatches(testPos, length - q, length) >= q * 0.35) continue;
        const int absC = std::abs(sd.C);
        // There must be room for the outer line, which lies one full step outside the present
        // side.
        if (position < absC || position >= across - absC) continue;
        const int outer = position - sd.C;
        int inner = testPos;
        // The inner line moves inward by up to three steps until half of its pixels have the hue,
        // so the comparison with the outer line is made against the region's colour.
        for (int k = 0; k < 3 && countMatches(inner, 0, length) < length * 0.5; ++k) inner += sd.C;
        if (inner < 0 || inner >= across || outer < 0 || outer >= across) continue;
        int64_t sums[2][3] = {{0, 0, 0}, {0, 0, 0}};
        for (int which = 0; which < 2; ++which) {
            const int p = which == 0 ? outer : inner;
            for (int i = 0; i < length; ++i) {
                int x, y;
                pixelAt(p, i, x, y);
                if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
                const uint8_t* px = m_image->Ptr(y) + 3 * x;
                for (int ch = 0; ch < 3; ++ch) sums[which][ch] += px[ch];
            }
        }
        // The edge is looked for in the colour channel that differs most between the two lines.
        // Starting best at -1 selects channel 0 even if all sums are equal.
        int channel = 0;
        int64_t best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            const int64_t diff = std::llabs(sums[1][ch] - sums[0][ch]);
            if (diff > best) {
                best = diff;
                channel = ch;
            }
        }
        const bool innerFirst = sd.line == 3 || sd.line == 0;
        // True when the channel gets brighter with growing x or y. On the left that means a
        // brighter inside, on the right a brighter outside.
        const bool polarity = innerFirst ? sums[1][channel] >= sums[0][channel] : sums[1][channel] < sums[0][channel];
        VLPoint_<int> a, b;
        // The two points are opposite corners of the strip between the outer and the inner line,
        // in which the edge line is fitted.
        pixelAt(outer, 0, a.x, a.y);
        pixelAt(inner, length - 1, b.x, b.y);
        const VLPoint_<int> ends[2] = {a, b};
        VLRect band{0, 0, 0, 0};
        ComputePointsBoundingRect(ends, 2, band);
        band.x = std::max(0, band.x);
        band.y = std::max(0, band.y);
        band.width = std::min(band.width, cols - band.x);
        band.height = std::min(band.height, rows - band.y);
        if (band.width < 2 || band.height < 2) continue;
        FindEdgeLineInRect(*m_image, band, lines[sd.line], sd.vertical, polarity, static_cast<signed char>(channel));
        // Corners: intersections of the new line with its two neighbours.
        const int prev = (sd.line + 3) % 4, next = (sd.line + 1) % 4;
        VLPoint_<int> p;
        // Corner i joins line i - 1 and line i, so a new line moves two corners. Where two lines
        // have no intersection the old corner stays.
        if (CalcLineIntersection(lines[prev], lines[sd.line], p)) R.c[sd.line] = p;
        if (CalcLineIntersection(lines[sd.line], lines[next], p)) R.c[next] = p;
    }
}

// Drops columns at both ends until the outer ones are flagged in more than 72 percent of the rows:
// of 10 rows at least 8 are needed. If no column qualifies, the box comes out inverted and the
// caller has to test for that.
bool ColourBlockSearchState::NarrowToDenseColumns(CellBox& box) const {
    const int limit = static_cast<int>((box.lastRow - box.firstRow + 1) * 0.72);
    const uint8_t flag = CurrentFlag();
    auto count = [&](int c) {
        int n = 0;
        for (int r = box.firstRow; r <= box.lastRow; ++r) n += (Cell(0, r, c).colourFlags & flag) != 0;
        return n;
    };
    const CellBox start = box;
    while (box.firstCol <= box.lastCol && count(box.firstCol) <= limit) ++box.firstCol;
    while (box.lastCol >= box.firstCol && count(box.lastCol) <= limit) --box.lastCol;
    return box.firstCol != start.firstCol || box.lastCol != start.lastCol;
}

// Looks for a nearly empty column at five places, the middle first, and refines the two parts on
// their own. It returns true once a gap is found, even if neither part survives, and the caller
// then gives up the original region.
bool ColourBlockSearchState::SplitWideHsvRegion(int x, int y, int w, int h,
                                                std::vector<VLRef<VL_RegionOfInterest>>& group) {
    const int mid = (m_sideHues[2] + m_sideHues[3]) >> 1;
    const double fractions[5] = {0.5, 0.4, 0.6, 0.75, 0.25};
    int split = -1;
    for (double f : fractions) {
        const int X = x + static_cast<int>(f * w);
        // At most 10 percent of the column may have the average of the left and right hues, for
        // example 105 for 100 and 110.
        if (CountColumnMatches(X, y, y + h - 1, mid, false) <= 0.1 * h) {
            split = X;
            break;
        }
    }
    if (split < 0) return false;
    // Both parts share the split column. They are refined without a cell box, so they use the hues
    // of the whole region.
    PixelRect parts[2] = {PixelRect::FromBounds(x, y, split, y + h - 1), PixelRect::FromBounds(split, y, x + w, y + h - 1)};
    for (PixelRect& part : parts)
        if (RefineHsvBoundary(part, nullptr, 1)) AppendRegion(group, part, -1);
    return true;
}

// Looks for a nearly empty row in the upper half and keeps only the part below it. For a height of
// 320 it tests every 20th row, from 20 to 140 below the top. As with the wide split, true means
// that a gap was found, not that a region was added.
bool ColourBlockSearchState::SplitTallHsvRegion(int x, int y, int w, int h,
                                                std::vector<VLRef<VL_RegionOfInterest>>& group) {
    const int mid = (m_sideHues[2] + m_sideHues[3]) >> 1;
    const int step = h >> 4;
    // Below 16 pixels of height the row step is 0: no split row can be found.
    if (step <= 0) return false;
    int split = -1;
    for (int Y = y + step; Y < y + (h >> 1); Y += step) {
        if (CountRowMatches(Y, x, x + w - 1, mid, false) <= 0.1 * w) {
            split = Y;
            break;
        }
    }
    if (split < 0) return false;
    // The part begins at a new upper edge, so the hue stored for the old top no longer applies. It
    // must be replaced before the refinement, which reads it.
    m_sideHues[0] = mid;
    PixelRect part = PixelRect::FromBounds(x, split, x + w, y + h);
    if (RefineHsvBoundary(part, nullptr, 1)) AppendRegion(group, part, -1);
    return true;
}

void ColourBlockSearchState::ApplyHsvSizeChecks(VLRef<VL_RegionOfInterest>& region,
                                                std::vector<VLRef<VL_RegionOfInterest>>& group, bool& keep) {
    keep = true;
    const double maxW = m_sizeLimits[1], maxH = m_sizeLimits[3];
    // Regions up to 44.5 percent of the largest allowed area pass unchanged. Limits of 400 by 200
    // give 35600 square pixels.
    if (region->GetArea() <= maxW * maxH * 0.445) return;
    VLRect bounds{0, 0, 0, 0};
    ComputePointsBoundingRect(region->corners, 4, bounds);
    const int s = m_cellSize;
    CellBox B{bounds.y / s, std::min(LevelRows(0) - 1, (bounds.y + bounds.height) / s), bounds.x / s,
              std::min(LevelCols(0) - 1, (bounds.x + bounds.width) / s)};
    // Averaging opposite edges measures a tilted region along its own sides, which its bounding
    // rectangle would overstate.
    const int meanW = static_cast<int>((region->edges[0].GetLength() + region->edges[2].GetLength()) * 0.5 + 0.5);
    const int meanH = static_cast<int>((region->edges[1].GetLength() + region->edges[3].GetLength()) * 0.5 + 0.5);
    // With a maximum width of 400, a region counts as wide above 352 pixels, or above 308 if it
    // also fills more than half of the image width.
    if (meanW > 0.88 * maxW || (meanW > 0.77 * maxW && meanW / static_cast<double>(m_image->Cols()) > 0.5)) {
        if (SplitWideHsvRegion(bounds.x, bounds.y, bounds.width, bounds.height, group)) {
            // The parts are already in the group, so keeping the original would report the same
            // area twice.
            keep = false;
            return;
        }
        const bool moved = NarrowToDenseColumns(B);
        // No column was dense enough to keep, so the region is dropped.
        if (B.IsInverted()) {
            keep = false;
            return;
        }
        if (moved) {
            TrimRegionBox(B);
            PixelRect rect = PixelRect::FromBounds(s * B.firstCol, s * B.firstRow,
                                                   std::min(m_image->Cols() - 1, s * (B.lastCol + 1)),
                                                   std::min(m_image->Rows() - 1, s * (B.lastRow + 1)));
            // The narrowed box brings its own side hues. If the refinement fails, the region keeps
            // its earlier corners.
            if (RefineHsvBoundary(rect, &B, 0)) region->SetCorners(rect.c);
        }
    } else if (meanH > 0.79 * maxH) {
        if (SplitTallHsvRegion(bounds.x, bounds.y, bounds.width, bounds.height, group)) keep = false;
    }
}

}  // namespace qtx
}  // namespace velorin
