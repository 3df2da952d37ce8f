/*
 * Finds an upright DataMatrix symbol by scanning pixel rows and columns, and turns its four edges
 * into a sampling transform. DetectGrid is the entry: it hands known sides and counts to
 * FindOrthogonalEdges, which measures the alternating right and top lines before the solid left
 * and bottom ones, because the top line supplies the module size those later steps read. The
 * resulting corners go to BuildTransform. MeasureEdgeLine works on shared state: the run buffer,
 * the noise length and expected size set beforehand, and the module sizes it stores.
 */
#include <algorithm>
#include <cmath>

#include "decode/DMSampler.h"

namespace velorin {
namespace qtx {

using zxing::ResultPoint;
using zxing::ResultPointList;

// Both sizes stay 0 until MeasureEdgeLine accepts an alternating line. With horizontalModuleSize
// at 0 the half-module offsets in FindOrthogonalEdges vanish, so the second look for the left
// column succeeds at leftColumn itself.
DMOrthoSampler::DMOrthoSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                               ReaderFormatMasks* formatMasks, VLContourImgBase* stopContext, bool isEcc000)
    : DMSampler(binImage, grayImage, formatMasks, stopContext, isEcc000),
      horizontalModuleSize(0.0f),
      verticalModuleSize(0.0f) {}

DMOrthoSampler::~DMOrthoSampler() {}

VLRef<VLMatrix> DMOrthoSampler::BuildTransform(const ResultPoint* topLeft, const ResultPoint* topRight,
                                               const ResultPoint* bottomLeft, const ResultPoint* bottomRight, int cols,
                                               int rows) {
    // The points lie on the symbol's outer edges.
    const float c = static_cast<float>(cols), r = static_cast<float>(rows);
    // The order is top-left, top-right, bottom-left, bottom-right and must match the points passed
    // beside it. For 20 columns and 20 rows the last corner is (20, 20), so module centres lie at
    // half units.
    const VLPoint_<float> grid[4] = {{0.0f, 0.0f}, {c, 0.0f}, {0.0f, r}, {c, r}};
    return CornerTransform(grid, topLeft, topRight, bottomLeft, bottomRight, cols, rows);
}

// Tests the pixels strictly between from and to on one row or column. A solid line only has to be
// dark enough and leaves moduleSize at 0; an alternating one must split into runs of similar
// length, whose number becomes the module count.
bool DMOrthoSampler::MeasureEdgeLine(int from, int to, int position, bool horizontal, bool solid, int& runCount,
                                     double& moduleSize, bool hasSideInfo) {
    runCount = 0;
    moduleSize = 0.0;
    const VLMatrix& img = *binImage;
    const int W = img.Cols(), H = img.Rows();
    // The positions from and to are not read themselves, so they may lie one pixel outside the
    // image. At least two pixels must lie between them.
    if (position < 0 || position >= (horizontal ? H : W) || from < -1 || to > (horizontal ? W : H) || to - from < 3)
        return false;
    auto pixelDark = [&](int i) { return (horizontal ? img.Ptr<uint8_t>(position)[i] : img.Ptr<uint8_t>(i)[position]) == 0; };
    m_runs.clear();
    int firstColour;
    bool current;
    int start;
    if (solid) {
        // The first pixel counts as dark without being read, which keeps the dark runs at the even
        // indexes summed below.
        current = true;
        m_runs.push_back(1);
        start = from + 2;
        firstColour = 0;
    } else {
        current = pixelDark(from + 1);
        m_runs.push_back(0);
        start = from + 1;
        firstColour = current ? 0 : 255;
    }
    for (int i = start; i <= to - 1; ++i) {
        const bool d = pixelDark(i);
        if (d == current) {
            ++m_runs.back();
        } else {
            m_runs.push_back(1);
            current = d;
        }
    }
    if (solid) {
        int darkTotal = 0;
        for (size_t i = 0; i < m_runs.size(); i += 2) darkTotal += m_runs[i];
        runCount = static_cast<int>(m_runs.size());
        // With from 0 and to 100, the 99 pixels between need more than 80.8 dark ones, so 81 are
        // enough.
        return static_cast<double>(darkTotal) > 0.8 * (to - from + 1);
    }
    MergeNoiseRuns(m_runs, noiseRunLength, 0, firstColour, expectedModuleSize);
    const int n = static_cast<int>(m_runs.size());
    if (n < 1) return false;
    const double span = to - from - 1;
    double size = span / n;
    int count = n;
    size_t firstRun = 0, lastRun = m_runs.size();
    // ECC 200 expects an even number of runs and ECC 000 an odd one. With the wrong parity and no
    // known sides, an end run shorter than a module is taken as a stray. Example for a row: 11
    // runs over 52 pixels with a first run of 2 give (52 - 2) / 10 = 5, so that run is dropped and
    // 10 remain.
    if (((n & 1) != 0) != isEcc000 && !hasSideInfo && n > 1) {
        const double first = m_runs.front(), last = m_runs.back();
        if (horizontal) {
            size = (span - first) / (n - 1);
            if (size > first) {
                firstRun = 1;
                count = n - 1;
            }
        } else {
            size = (span - last) / (n - 1);
            // Columns try the last run first, provided it is also shorter than the first one. In
            // either branch size is the value computed without the last run.
            if (first > last && size > last) {
                lastRun = m_runs.size() - 1;
                count = n - 1;
            } else if (size > first) {
                firstRun = 1;
                count = n - 1;
            }
        }
    }
    for (size_t i = firstRun; i < lastRun; ++i) {
        const double r = m_runs[i];
        // A run passes between 0.4 and 2.5 times the size: at size 5, lengths 2 to 12 are
        // accepted, 1 and 13 are not.
        if (std::fabs(r - size) > 1.5 * std::min(size, r)) return false;
    }
    runCount = count;
    moduleSize = size;
    (horizontal ? horizontalModuleSize : verticalModuleSize) = static_cast<float>(size);
    return true;
}

// Compares the white gaps at the top-right corner: a from right leftwards along topRow, b from top
// downwards along rightColumn. The larger gap in module units decides whether top moves up or
// right moves outwards, by the difference but at most half a module. With 10-pixel modules, a = 8
// and b = 2, top moves up by min(6, 5) = 5. A gap over two modules changes nothing. The caller
// ensures left < right and top < bottom, so neither module size is zero.
void DMOrthoSampler::AlignTimingCorner(int& left, int& right, int& top, int& bottom, int cols, int rows, int topRow,
                                       int rightColumn) {
    const VLMatrix& img = *binImage;
    const int W = img.Cols(), H = img.Rows();
    if (cols <= 0 || rows <= 0 || topRow < 0 || topRow >= H || rightColumn < 0 || rightColumn >= W) return;
    const float mw = static_cast<float>(right - left) / static_cast<float>(cols);
    const float mh = static_cast<float>(bottom - top) / static_cast<float>(rows);
    int a = 0;
    for (int x = std::min(right, W - 1); x > left && img.Ptr<uint8_t>(topRow)[x] != 0; --x) ++a;
    if (static_cast<float>(a) > 2 * mw) return;
    int b = 0;
    for (int y = std::max(top, 0); y < bottom && y < H && img.Ptr<uint8_t>(y)[rightColumn] != 0; ++y) ++b;
    if (static_cast<float>(b) > 2 * mh) return;
    // a / b > mw / mh, without dividing by an empty run.
    if (static_cast<float>(a) * mh > static_cast<float>(b) * mw)
        top = std::max(0, static_cast<int>(static_cast<float>(top) -
                                           std::min(std::fabs(static_cast<float>(a) * mh / mw - static_cast<float>(b)),
                                                    0.5f * mh)));
    else
        right = std::min(W - 1, static_cast<int>(static_cast<float>(right) +
                                                 std::min(std::fabs(static_cast<float>(b) * mw / mh - static_cast<float>(a)),
                                                          0.5f * mw)));
}

// Replaces both counts with the nearest table size and returns 1 for an exact match, 0 for a
// nearest one and -1 for none. Counts more than twice as tall as wide are swapped for the lookup
// and swapped back.
int DMOrthoSampler::SnapToSymbolSize(int& horizontal, int& vertical, bool hasSideInfo) {
    const bool exchange = 2 * horizontal < vertical;
    int h = exchange ? vertical : horizontal, v = exchange ? horizontal : vertical;
    int match = -1;
    int best = -1, bestDistance = 0;
    for (int i = 0; i < DataMatrixSymbolSizes::kCount; ++i) {
        const int d = std::abs(v - DataMatrixSymbolSizes::rows[i]) + std::abs(h - DataMatrixSymbolSizes::columns[i]);
        if (d == 0) {
            match = 1;
            best = i;
            break;
        }
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (match != 1) {
        // Equal distances keep the earlier entry. With known sides a total difference of 4 or more
        // is refused, and both counts stay as passed in.
        if (best < 0 || (hasSideInfo && bestDistance >= 4)) return -1;
        match = 0;
    }
    v = DataMatrixSymbolSizes::rows[best];
    h = DataMatrixSymbolSizes::columns[best];
    horizontal = exchange ? v : h;
    vertical = exchange ? h : v;
    return match;
}

ResultPointList DMOrthoSampler::FindOrthogonalEdges(int& cols, int& rows, int m, const SideInfo* side,
                                                    bool hasSideInfo, const QTX_CodeArea& codeArea) {
    ResultPointList none;
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return none;
    const int W = binImage->Cols(), H = binImage->Rows();
    // These two fields must be set before the first MeasureEdgeLine call, which reads them. Module
    // sizes 4, 10 and 24 give noise lengths 0, 1 and 3.
    noiseRunLength = m < 5 ? 0 : m <= 15 ? 1 : m / 8;
    expectedModuleSize = static_cast<float>(m);
    const float s = std::min(std::max(0.2f * static_cast<float>(std::min(W, H)), 2.0f * m), 6.0f * m);
    int left, right, top, bottom;
    RefineSearchBox(left, right, top, bottom, static_cast<int>(s), codeArea);
    if (!(left < right && top < bottom) || Stopped()) return none;
    auto given = [&](int k) { return side && side->present[k]; };
    const int needRuns = hasSideInfo ? 5 : 7;
    int runCount = 0;
    double size = 0.0;

    int rightColumn, vCount;
    if (given(1)) {
        rightColumn = side->position[1];
        vCount = rows >= 1 ? rows : 0;
    } else {
        if (right - left < 8) return none;
        // Scans inwards over the outer eighth and takes the first column that passes: with left 0
        // and right 100, columns 99 down to 89. The runs down this column give the row count.
        const int limit = right - (right - left) / 8;
        rightColumn = -1;
        for (int x = right - 1; x > limit; --x)
            if (MeasureEdgeLine(top, bottom, x, false, false, runCount, size, hasSideInfo) && runCount > needRuns) {
                rightColumn = x;
                break;
            }
        if (rightColumn < 0) return none;
        vCount = runCount;
    }
    int topRow, hCount;
    if (given(0)) {
        topRow = side->position[0];
        hCount = cols >= 1 ? cols : 0;
    } else {
        if (bottom - top < 8) return none;
        const int limit = top + (bottom - top) / 8;
        topRow = -1;
        for (int y = top + 1; y < limit; ++y)
            if (MeasureEdgeLine(left, right, y, true, false, runCount, size, hasSideInfo) && runCount > needRuns) {
                topRow = y;
                break;
            }
        if (topRow < 0) return none;
        hCount = runCount;
    }
    if (Cancelled()) return none;
    int leftColumn;
    if (given(3)) {
        leftColumn = side->position[3];
    } else {
        if (right - left < 8) return none;
        const int limit = left + (right - left) / 8;
        leftColumn = -1;
        for (int x = left + 1; x < limit; ++x)
            if (MeasureEdgeLine(top, bottom, x, false, true, runCount, size, hasSideInfo)) {
                leftColumn = x;
                break;
            }
        if (leftColumn < 0) return none;
        // A second solid column at least half a module further in confirms the bar's width.
        // Without one, left moves out by 0.4 modules, and the bottom search then uses the moved
        // value.
        const float h = horizontalModuleSize;
        bool confirmed = false;
        for (int j = static_cast<int>(static_cast<float>(leftColumn) + 0.5f * h); j <= limit && !confirmed; ++j)
            confirmed = MeasureEdgeLine(top, bottom, j, false, true, runCount, size, hasSideInfo);
        if (!confirmed) left = static_cast<int>(static_cast<float>(left) - 0.4f * h);
    }
    int bottomRow;
    if (given(2)) {
        bottomRow = side->position[2];
    } else {
        if (bottom - top < 8) return none;
        const int limit = bottom - (bottom - top) / 8;
        bottomRow = -1;
        for (int y = bottom - 1; y > limit; --y)
            if (MeasureEdgeLine(left, right, y, true, true, runCount, size, hasSideInfo)) {
                bottomRow = y;
                break;
            }
        if (bottomRow < 0) return none;
        if (!given(3)) {
            const float h = horizontalModuleSize;
            bool confirmed = false;
            for (int k = static_cast<int>(static_cast<float>(bottom) - 0.5f * h); k >= limit && !confirmed; --k)
                confirmed = MeasureEdgeLine(left, right, k, true, true, runCount, size, hasSideInfo);
            if (!confirmed) bottom = static_cast<int>(static_cast<float>(bottom) + 0.4f * h);
        }
    }
    bool exact = false;
    if (isEcc000) {
        // Symbols of this kind are square with an odd side, so unequal or even counts cannot
        // belong to one.
        if (hCount != vCount || (hCount & 1) == 0) return none;
        cols = rows = hCount;
    } else {
        int h = hCount, v = vCount;
        const int match = SnapToSymbolSize(h, v, hasSideInfo);
        if (match < 0) return none;
        exact = match == 1;
        if (!hasSideInfo) {
            cols = h;
            rows = v;
        }
    }
    if (hasSideInfo) {
        if (given(0)) top = side->position[0];
        if (given(1)) right = side->position[1];
        if (given(2)) bottom = side->position[2];
        if (given(3)) left = side->position[3];
    }
    if (left > 0 && left < right && top > 0 && top < bottom && bottom < H && right < W)
        AlignTimingCorner(left, right, top, bottom, cols, rows, topRow, rightColumn);
    auto point = [hasSideInfo](int x, int y) {
        if (!hasSideInfo) {
            x = std::max(0, x);
            y = std::max(0, y);
        }
        return VLRef<ResultPoint>(new ResultPoint(static_cast<float>(x), static_cast<float>(y), true));
    };
    // The box edges are treated as lying one pixel outside the symbol, hence the step inwards on
    // each side. DetectGrid relies on this order: top-left, top-right, bottom-left, bottom-right.
    ResultPointList corners = {point(std::max(0, left + 1), top + 1), point(right - 1, top + 1),
                               point(std::max(0, left + 1), std::max(0, bottom - 1)),
                               point(right - 1, std::max(0, bottom - 1))};
    if (exact) {
        guidePoints.push_back(point(leftColumn, topRow));
        guidePoints.push_back(point(rightColumn, topRow));
        guidePoints.push_back(point(leftColumn, bottomRow));
        guidePoints.push_back(point(rightColumn, bottomRow));
    }
    return corners;
}

VLRef<QTXSamplerResult> DMOrthoSampler::DetectGrid(const QTX_CodeArea& codeArea, const CImageParameters*) {
    VLRef<QTXSamplerResult> none;
    int cols = codeArea.moduleCounts[1], rows = codeArea.moduleCounts[0];
    const int m = static_cast<int>(std::lround(codeArea.moduleSize));
    SideInfo side;
    bool hasSideInfo = false;
    ResultPointList p;
    if (cols > 0 && rows > 0) {
        // The complement clears the flag of every side it rebuilt; those sides sit on the corners.
        const VLPoint_<int>* c = codeArea.corners;
        const int positions[4] = {(c[0].y + c[1].y) / 2, (c[1].x + c[2].x) / 2, (c[2].y + c[3].y) / 2,
                                  (c[3].x + c[0].x) / 2};
        for (int k = 0; k < 4; ++k) {
            side.present[k] = !codeArea.edgeFoundFlags[k];
            side.position[k] = positions[k];
            hasSideInfo = hasSideInfo || side.present[k];
        }
        p = FindOrthogonalEdges(cols, rows, m, &side, hasSideInfo, codeArea);
    } else {
        p = FindOrthogonalEdges(cols, rows, m, nullptr, false, codeArea);
    }
    if (p.size() < 4 || cols <= 0 || rows <= 0) return none;
    VLRef<VLMatrix> transform = BuildTransform(p[0].Get(), p[1].Get(), p[2].Get(), p[3].Get(), cols, rows);
    if (!transform || transform->IsEmpty()) return none;
    // Whole-pixel module size, the smaller of two: a top edge of 203 over 20 columns gives 10, a
    // right edge of 188 over 20 rows gives 9, so 9 is stored.
    const float moduleSize = static_cast<float>(
        std::min(static_cast<int>(ResultPoint::Distance(*p[3], *p[1]) / static_cast<float>(rows) + 0.5f),
                 static_cast<int>(ResultPoint::Distance(*p[0], *p[1]) / static_cast<float>(cols) + 0.5f)));
    const int width = static_cast<int>(std::lround(ResultPoint::Distance(*p[2], *p[3])));
    const int height = static_cast<int>(std::lround(ResultPoint::Distance(*p[2], *p[0])));
    // Results hold their corners clockwise, so the bottom two change places; DetectRegionGrid
    // reads them in this order when it gets a result as source.
    ResultPointList corners = {p[0], p[1], p[3], p[2]};
    VLRef<QTXSamplerResult> result(new QTXSamplerResult(corners, transform, width, height, hasSideInfo, moduleSize));
    result->SetModuleCounts(cols, rows);
    result->guidePoints = guidePoints;
    return result;
}

}  // namespace qtx
}  // namespace velorin
