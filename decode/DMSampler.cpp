/*
 * Finds a matrix symbol in a binary image and turns it into a bit matrix of modules. Detect gets
 * four corner points and the module counts from DetectCorners, builds a grid-to-pixel transform
 * from them and returns both in a QTXSamplerResult; SampleGrid needs that transform, so it must
 * run afterwards. DetectCorners narrows a search window, fits a rectangle inside it, and tells
 * solid sides from alternating ones by counting colour changes along each side. The same counts
 * give the symbol size, which must be in the size tables unless isEcc000 is set. Failure is
 * reported through empty references, empty lists or false.
 */
#include "decode/DMSampler.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"
#include "matrix/WhiteRectangleDetector.h"

namespace velorin {
namespace qtx {

using zxing::BitMatrix;
using zxing::ResultPoint;
using zxing::ResultPointList;

// Parallel to columns: index i in both tables describes one symbol size, so an entry must be added
// or moved in both at once. The square sizes come first, then the rectangular ones, which are
// listed only with fewer rows than columns.
const int32_t DataMatrixSymbolSizes::rows[kCount] = {
    10, 12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40, 44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144,
    8,  8,  12, 12, 16, 16, 8,  8,  8,  8,  8,  8,  12, 12, 16, 20, 20, 20, 22, 24, 24,  26,  26,  26};
const int32_t DataMatrixSymbolSizes::columns[kCount] = {
    10, 12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40, 44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144,
    18, 32, 26, 36, 36, 48, 48, 64, 80, 96, 120, 144, 64, 88, 64, 36, 44, 64, 48, 48, 64, 40, 48, 64};

// Returns the index of an exact match or -1. A rectangle is found only in its wide form: 8 rows by
// 18 columns matches, 18 by 8 does not, which is why IsTableSize may swap its arguments.
int DataMatrixSymbolSizes::Find(int rowCount, int columnCount) {
    for (int i = 0; i < kCount; ++i)
        if (rows[i] == rowCount && columns[i] == columnCount) return i;
    return -1;
}

ResultPointsAndTransitions::~ResultPointsAndTransitions() {}

namespace {

VLRef<ResultPoint> NewPoint(float x, float y) { return VLRef<ResultPoint>(new ResultPoint(x, y, true)); }

}  // namespace

// noiseRunLength starts at zero, and MergeNoiseRuns returns at once for a length of zero or less,
// so noise merging stays off until that field is raised.
DMSampler::DMSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, ReaderFormatMasks* formatMasks,
                     VLContourImgBase* stopContext, bool isEcc000)
    : QTXBarocdeModuleSampler(binImage, grayImage, formatMasks),
      noiseRunLength(0),
      expectedModuleSize(0.0f),
      stopContext(stopContext),
      isEcc000(isEcc000),
      formatMasks(formatMasks) {}

DMSampler::~DMSampler() {}

// Maps the four grid positions onto the four pixel positions. Both arrays must use the order top
// left, top right, bottom left, bottom right, because points are paired by index. A null corner or
// a count below 1 gives an empty reference.
VLRef<VLMatrix> DMSampler::CornerTransform(const VLPoint_<float> grid[4], const ResultPoint* topLeft,
                                           const ResultPoint* topRight, const ResultPoint* bottomLeft,
                                           const ResultPoint* bottomRight, int cols, int rows) {
    if (!topLeft || !topRight || !bottomLeft || !bottomRight || cols <= 0 || rows <= 0) return VLRef<VLMatrix>();
    const VLPoint_<float> pixels[4] = {{topLeft->GetX(), topLeft->GetY()},
                                       {topRight->GetX(), topRight->GetY()},
                                       {bottomLeft->GetX(), bottomLeft->GetY()},
                                       {bottomRight->GetX(), bottomRight->GetY()}};
    return QuadToQuadTransform(grid, pixels);
}

VLRef<VLMatrix> DMSampler::BuildTransform(const ResultPoint* topLeft, const ResultPoint* topRight,
                                          const ResultPoint* bottomLeft, const ResultPoint* bottomRight, int cols,
                                          int rows) {
    // Module centres.
    const float c = static_cast<float>(cols) - 0.5f, r = static_cast<float>(rows) - 0.5f;
    // The corner points lie on the centres of the corner modules, not on the outer edge of the
    // symbol, so the grid runs from 0.5 to the count minus 0.5. With 18 columns the right-hand
    // points sit at 17.5.
    const VLPoint_<float> grid[4] = {{0.5f, 0.5f}, {c, 0.5f}, {0.5f, r}, {c, r}};
    return CornerTransform(grid, topLeft, topRight, bottomLeft, bottomRight, cols, rows);
}

// The upper limits are exclusive, so an x equal to the image width is outside. A NaN coordinate
// fails the comparisons and counts as outside too.
bool DMSampler::IsPointInImage(const ResultPoint& p) const {
    const float W = static_cast<float>(binImage->Cols()), H = static_cast<float>(binImage->Rows());
    return p.GetX() >= 0 && p.GetX() < W && p.GetY() > 0 && p.GetY() < H;
}

// Walks a Bresenham line and counts colour changes. The end pixel itself is not read, and equal
// end points give 0. runLengths receives only runs bounded by a change at both ends, so the first
// and the last run are left out. firstColour is 0 for dark and 255 for light. Along a side of n
// alternating modules the count is n - 1, a relation the size calculation in DetectCorners builds
// on.
int DMSampler::CountTransitions(const ResultPoint& from, const ResultPoint& to, std::vector<int>* runLengths,
                                int* firstColour) const {
    const int W = binImage->Cols(), H = binImage->Rows();
    // Clamping before the conversion to int matters: end points may lie outside the image, and
    // converting an out-of-range float to int is undefined.
    auto clampTo = [](float v, int hi) {
        if (!(v > 0)) return 0;  // NaN as well
        return v >= static_cast<float>(hi) ? hi : std::min(static_cast<int>(v), hi);
    };
    int fromX = clampTo(from.GetX(), W - 1), fromY = clampTo(from.GetY(), H - 1);
    int toX = clampTo(to.GetX(), W - 1), toY = clampTo(to.GetY(), H - 1);
    const bool steep = std::abs(toY - fromY) > std::abs(toX - fromX);
    // For a steep line the axes are swapped so that x is the axis with the longer extent. Each
    // later pixel read must swap them back, and the limit for the minor axis becomes the width
    // instead of the height.
    if (steep) {
        std::swap(fromX, fromY);
        std::swap(toX, toY);
    }
    const int dx = std::abs(toX - fromX), dy = std::abs(toY - fromY);
    // Starting at minus half of dx makes the minor step fall in the middle of each stretch. For dx
    // 4 and dy 1 the error goes -2, -1, 0, 1, so y moves after the fourth pixel.
    int error = -dx / 2;
    const int ystep = fromY < toY ? 1 : -1, xstep = fromX < toX ? 1 : -1;
    const int minorLimit = steep ? W : H;
    int transitions = 0, run = 0;
    bool inBlack = Dark(steep ? fromY : fromX, steep ? fromX : fromY);
    if (firstColour) *firstColour = inBlack ? 0 : 255;
    for (int x = fromX, y = fromY; x != toX; x += xstep) {
        const bool isBlack = Dark(steep ? y : x, steep ? x : y);
        if (isBlack != inBlack) {
            ++transitions;
            if (runLengths && transitions > 1) runLengths->push_back(run);
            run = 0;
            inBlack = isBlack;
        }
        ++run;
        error += dy;
        if (error > 0) {
            if (y == toY) break;
            y += ystep;
            if (y < 0 || y >= minorLimit) return 0;
            error -= dx;
        }
    }
    return transitions;
}

// Proposes two places for the corner opposite the solid sides, each one module beyond topRight. c1
// continues the top edge and c2 the right edge. c1 may already be set when the result is false, so
// callers must check the result first.
bool DMSampler::FourthCornerCandidates(const ResultPoint& bottomLeft, const ResultPoint& bottomRight,
                                       const ResultPoint& topLeft, const ResultPoint& topRight, int nTop, int nRight,
                                       VLRef<ResultPoint>& c1, VLRef<ResultPoint>& c2) const {
    // A module count below 1 gives no module step to move by.
    if (nTop < 1 || nRight < 1) return false;
    const int normTop = RoundHalfAway(ResultPoint::Distance(topLeft, topRight));
    if (normTop == 0) return false;
    // The module step comes from the opposite, solid side, which is measured at its full length.
    // With a bottom side of 100 pixels, nTop 10 and a top edge from x 0 to 90, the step is 10 and
    // c1 lands at x 100.
    const float stepTop =
        static_cast<float>(RoundHalfAway(ResultPoint::Distance(bottomLeft, bottomRight))) / static_cast<float>(nTop);
    c1 = NewPoint(topRight.GetX() + (topRight.GetX() - topLeft.GetX()) / static_cast<float>(normTop) * stepTop,
                  topRight.GetY() + (topRight.GetY() - topLeft.GetY()) / static_cast<float>(normTop) * stepTop);
    const int normRight = RoundHalfAway(ResultPoint::Distance(bottomRight, topRight));
    if (normRight == 0) return false;
    const float stepRight =
        static_cast<float>(RoundHalfAway(ResultPoint::Distance(bottomLeft, topLeft))) / static_cast<float>(nRight);
    c2 = NewPoint(topRight.GetX() + (topRight.GetX() - bottomRight.GetX()) / static_cast<float>(normRight) * stepRight,
                  topRight.GetY() + (topRight.GetY() - bottomRight.GetY()) / static_cast<float>(normRight) * stepRight);
    return true;
}

// Picks the candidate that suits a square symbol. If just one lies in the image it wins, and if
// neither does the result is empty and the caller keeps its own corner. Otherwise the transition
// counts along the two edges meeting at the candidate decide.
VLRef<ResultPoint> DMSampler::AdjustFourthCornerSquare(const ResultPoint& bottomLeft, const ResultPoint& bottomRight,
                                                       const ResultPoint& topLeft, const ResultPoint& topRight,
                                                       int n) const {
    VLRef<ResultPoint> c1, c2;
    if (!FourthCornerCandidates(bottomLeft, bottomRight, topLeft, topRight, n, n, c1, c2)) return VLRef<ResultPoint>();
    const bool v1 = IsPointInImage(*c1), v2 = IsPointInImage(*c2);
    if (!v1) return v2 ? c2 : VLRef<ResultPoint>();
    if (!v2) return c1;
    const int U = CountTransitions(topLeft, *c1), V = CountTransitions(bottomRight, *c1);
    const int X = CountTransitions(topLeft, *c2), Y = CountTransitions(bottomRight, *c2);
    // In a square both alternating sides have equally many modules, so the smaller difference
    // between the two counts wins. For counts 17 and 17 against 17 and 12 the differences are 0
    // and 5, and c1 is taken.
    const int l1 = std::abs(U - V), l2 = std::abs(X - Y);
    if (l1 < l2) return c1;
    if (l2 < l1) return c2;
    // On a tie the total closest to 2n decides, and after that the larger total, with c2 taken if
    // even the totals are equal.
    const int e1 = std::abs(U + V - 2 * n), e2 = std::abs(X + Y - 2 * n);
    if (e1 < e2) return c1;
    if (e2 < e1) return c2;
    return U + V > X + Y ? c1 : c2;
}

// Works like the square version, but the two sides differ in length, so each count is compared
// with its own expected dimension. The unmoved topRight is a third choice, considered only after
// c1 has lost to c2.
VLRef<ResultPoint> DMSampler::AdjustFourthCornerRect(const ResultPoint& bottomLeft, const ResultPoint& bottomRight,
                                                     const ResultPoint& topLeft, const ResultPoint& topRight,
                                                     int dimTop, int dimRight) const {
    VLRef<ResultPoint> c1, c2;
    if (!FourthCornerCandidates(bottomLeft, bottomRight, topLeft, topRight, dimTop, dimRight, c1, c2))
        return VLRef<ResultPoint>();
    const bool v1 = IsPointInImage(*c1), v2 = IsPointInImage(*c2);
    if (!v1) return v2 ? c2 : VLRef<ResultPoint>();
    if (!v2) return c1;
    auto miss = [&](const ResultPoint& c) {
        return std::abs(dimTop - CountTransitions(topLeft, c)) + std::abs(dimRight - CountTransitions(bottomRight, c));
    };
    const int l1 = miss(*c1), l2 = miss(*c2), l0 = miss(topRight);
    if (l1 <= l2) return c1;
    return l0 < l2 ? NewPoint(topRight.GetX(), topRight.GetY()) : c2;
}

// Absorbs runs of at most maxLength pixels into their neighbours when the sum lies strictly
// between 0.4 and 1.6 times the module size x. With x 10 and maxLength 1, the runs 4, 1, 5 become
// a single run of 10. Runs before index first are not examined, and merging stops once two runs
// are left.
void DMSampler::MergeNoiseRuns(std::vector<int>& runs, int maxLength, int first, int& firstColour, float x) {
    if (maxLength <= 0 || runs.size() <= 2 || first < 0 || static_cast<size_t>(first) >= runs.size()) return;
    const float lo = 0.4f * x, hi = 1.6f * x;
    size_t i = static_cast<size_t>(first);
    while (i < runs.size() && runs.size() > 2) {
        if (runs[i] > maxLength) {
            ++i;
            continue;
        }
        const bool isFirst = i == static_cast<size_t>(first), isLast = i + 1 == runs.size();
        if (isLast) {
            const float merged = static_cast<float>(runs[i - 1] + runs[i]);
            if (merged > lo && merged < hi && i > static_cast<size_t>(first)) {
                runs[i - 1] += runs[i];
                runs.pop_back();
            }
            return;
        }
        if (isFirst) {
            const float merged = static_cast<float>(runs[i] + runs[i + 1]);
            if (merged > lo && merged < hi) {
                runs[i] += runs[i + 1];
                runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                // The merged run takes the colour of the second run, since the first was the
                // noise. The sequence now starts with the other colour, so the flag must flip or
                // the parity test in IsTimingRunPattern would swap dark and light.
                firstColour = firstColour == 0 ? 255 : 0;
                continue;
            }
            ++i;
            continue;
        }
        const float merged = static_cast<float>(runs[i - 1] + runs[i] + runs[i + 1]);
        if (merged > lo && merged < hi) {
            // Replacing three runs with one removes two entries, which keeps the colours
            // alternating. Stepping back afterwards looks at the merged run again, as it may still
            // be no longer than maxLength.
            runs[i - 1] += runs[i] + runs[i + 1];
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            --i;
            continue;
        }
        ++i;
    }
}

// Decides whether the runs look like evenly alternating modules. Colours are not stored with the
// runs but follow from firstColour and the parity of the index. The vector may be changed by the
// merging, and moduleSize is written only on success, as the mean dark run.
bool DMSampler::IsTimingRunPattern(std::vector<int>& runs, int first, int firstColour, int noise, float& moduleSize) {
    MergeNoiseRuns(runs, noise, first, firstColour, expectedModuleSize);
    if (first < 0 || static_cast<size_t>(first) >= runs.size()) return false;
    const int n = static_cast<int>(runs.size()) - first;
    int b = 0, l = 0, k = 0;
    for (int i = 0; i < n; ++i) {
        const bool dark = ((i & 1) == 0) == (firstColour == 0);
        (dark ? b : l) += runs[static_cast<size_t>(first + i)];
        if (dark) ++k;
    }
    // At least four dark runs are required, so a short chance alternation does not pass.
    if (k <= 3 || n == k) return false;
    // The first and last run may be at most three times the mean run, which rejects lines that
    // begin or end in a long margin or a solid bar.
    const float limit = 3.0f * static_cast<float>(b + l) / static_cast<float>(n);
    if (static_cast<float>(runs[static_cast<size_t>(first)]) > limit || static_cast<float>(runs.back()) > limit)
        return false;
    const float e = static_cast<float>(b) / static_cast<float>(k);
    const float f = static_cast<float>(l) / static_cast<float>(n - k);
    // Dark runs must stay within about 30 percent of their mean, light runs within about 40. With
    // both means at 4, dark runs from 2 to 5 pass and light runs from 2 to 6.
    const int darkLo = static_cast<int>(0.7f * e), darkHi = static_cast<int>(1.3f * e + 0.5f);
    const int lightLo = static_cast<int>(0.6f * f), lightHi = static_cast<int>(1.4f * f + 0.5f);
    for (int i = 0; i < n; ++i) {
        const int r = runs[static_cast<size_t>(first + i)];
        const bool dark = ((i & 1) == 0) == (firstColour == 0);
        if (dark) {
            if (r < darkLo || r > darkHi) return false;
        } else if (i != 0 && i != n - 1 && (r < lightLo || r > lightHi)) {
            return false;
        }
    }
    moduleSize = e;
    return true;
}

// Sets the four edges from the area corners, clamped to the image, then moves each by a scan from
// S pixels inside to S pixels outside its starting position. The scans use the saved starting box,
// so moving one edge does not alter the range of the next. When a stop is requested the function
// returns early and leaves the remaining edges at their starting values.
void DMSampler::RefineSearchBox(int& left, int& right, int& top, int& bottom, int S, const QTX_CodeArea& area) {
    const VLMatrix& img = *binImage;
    const int W = img.Cols(), H = img.Rows();
    const VLPoint_<int>* c = area.corners;
    top = std::min(std::max((c[0].y + c[1].y) / 2, 0), H - 1);
    bottom = std::min(std::max(c[2].y, 0), H - 1);
    left = std::min(std::max((c[0].x + c[3].x) / 2, 0), W - 1);
    right = std::min(std::max((c[1].x + c[2].x) / 2, 0), W - 1);
    const int top0 = top, bottom0 = bottom, left0 = left, right0 = right;
    // A module size that is no number or larger than the image is no guide for the window.
    const float module = std::isfinite(area.moduleSize) ? std::min(area.moduleSize, static_cast<float>(W + H)) : 0.0f;
    // A line with fewer than T dark pixels counts as empty. T is one module but at least 5 pixels,
    // so a few specks do not make a line look occupied.
    const int T = static_cast<int>(std::max(module, 5.0f));
    // est is shared by the top and right scans, but it is read only when t is above zero, which
    // means the current scan has just refreshed it.
    float est = 0.0f;
    std::vector<int> runs;

    // Runs of one line over [from, to] that reach into [lo, hi]; returns the first run's colour.
    // A run ending before lo or starting after hi is never kept, so the walk starts at the run
    // holding lo and stops past hi; dark pixels are counted apart.
    const size_t stride = img.Step();
    // step is 1 for a row and the row stride for a column, so one walker serves both directions.
    // If S is so large that the window is empty, runs stays empty and IsTimingRunPattern then
    // returns false.
    auto windowRuns = [&](const uint8_t* line, size_t step, int from, int to, int lo, int hi) {
        runs.clear();
        int firstColour = 255;
        int start = std::max(from, lo);
        if (start > std::min(to, hi)) return firstColour;
        size_t offset = static_cast<size_t>(start - from) * step;
        const bool darkAtWindow = line[offset] == 0;
        while (start > from && (line[offset - step] == 0) == darkAtWindow) {
            --start;
            offset -= step;
        }
        while (start <= to && start <= hi) {
            const bool dark = line[offset] == 0;
            int end = start;  // one past the run
            do {
                ++end;
                offset += step;
            } while (end <= to && (line[offset] == 0) == dark);
            const int last = end - 1;
            // Kept runs have their full length, including pixels outside the window, so that a
            // module at the border is not measured too short. A run that extends past both ends of
            // the window is dropped.
            if ((last > lo && last <= hi) || (start >= lo && start <= hi)) {
                if (runs.empty()) firstColour = dark ? 0 : 255;
                runs.push_back(end - start);
            }
            start = end;
        }
        return firstColour;
    };
    // Dark pixels of the columns first..last between top0 and bottom0, summed along the rows
    // rather than down each column.
    auto countColumns = [&](int first, int last, std::vector<int>& counts) {
        counts.assign(static_cast<size_t>(std::max(0, last - first + 1)), 0);
        for (int y = top0; y <= bottom0 && !counts.empty(); ++y) {
            const uint8_t* row = img.Ptr<uint8_t>(y) + first;
            for (size_t i = 0; i < counts.size(); ++i) counts[i] += row[i] == 0;
        }
    };
    auto countRow = [&](int y) {
        const uint8_t* row = img.Ptr<uint8_t>(y);
        int dark = 0;
        for (int x = left0; x <= right0; ++x) dark += row[x] == 0;
        return dark;
    };
    std::vector<int> columnDark;

    // Top: timing side, scanned upward.
    {
        // armed makes only the first empty row after an occupied one count as an edge. It starts
        // true so that an empty row at the very start of the scan is accepted as well.
        bool armed = true;
        int t = 0;
        bool set = false;
        for (int y = std::min(H - 1, top0 + S); y >= std::max(0, top0 - S); --y) {
            if (Stopped()) return;
            const int dark = countRow(y);
            const int colour = windowRuns(img.Ptr<uint8_t>(y) + left0, 1, left0, right0, left0 + S, right0 - S);
            if (IsTimingRunPattern(runs, 0, colour, noiseRunLength, est)) t = y;
            if (dark < T) {
                if (armed) {
                    // If the last timing row t lies more than one module from the empty row,
                    // whatever is between them is taken as not part of the symbol, and the edge
                    // goes a third of a module beyond t. With t 100, est 6 and y 90, top becomes
                    // 98; with y 95 it is 95.
                    top = (t > 0 && std::abs(t - y) > est) ? std::max(0, static_cast<int>(t - est / 3)) : y;
                    set = true;
                    armed = false;
                    // An empty row at or above the starting edge ends the scan. One found further
                    // inside is provisional, since it may be a gap within the symbol, and a later
                    // one can replace it.
                    if (y <= top0) break;
                }
            } else {
                armed = true;
            }
        }
        // No empty row was met, so the last timing row is the only evidence for the edge.
        if (!set && t > 0) top = std::max(0, static_cast<int>(t - est / 3));
    }
    // Bottom: solid side, scanned downward.
    {
        bool armed = true;
        int threshold = T;
        const int span = right0 - left0;
        for (int y = std::max(0, bottom0 - S); y <= std::min(H - 1, bottom0 + S); ++y) {
            const int dark = countRow(y);
            // Once a row is more than 90 percent dark, the solid side has been reached and the
            // limit for an empty row rises. For a span of 100 it becomes 2 * 15 = 30, so dirt
            // below the bar no longer hides its edge.
            if (static_cast<float>(dark) > 0.9f * static_cast<float>(span))
                threshold = 2 * std::max(4, static_cast<int>(0.15f * static_cast<float>(span) + 0.5f));
            if (dark < threshold) {
                if (armed) {
                    bottom = y;
                    armed = false;
                    if (y >= bottom0) break;
                }
            } else {
                armed = true;
            }
        }
    }
    // Left: solid side, scanned leftward.
    {
        bool armed = true;
        int threshold = T;
        const int span = bottom0 - top0;
        const int first = std::max(0, left0 - S);
        countColumns(first, std::min(W - 1, left0 + S), columnDark);
        for (int x = std::min(W - 1, left0 + S); x >= first; --x) {
            const int dark = columnDark[static_cast<size_t>(x - first)];
            // The same rise of the limit as for the bottom, here 30 percent of the height but at
            // least 4 pixels.
            if (static_cast<float>(dark) > 0.9f * static_cast<float>(span))
                threshold = std::max(4, static_cast<int>(0.3f * static_cast<float>(span) + 0.5f));
            if (dark < threshold) {
                if (armed) {
                    left = x;
                    armed = false;
                    if (x <= left0) break;
                }
            } else {
                armed = true;
            }
        }
    }
    // Right: timing side, scanned rightward.
    {
        bool armed = true;
        int t = 0;
        bool set = false;
        const int first = std::max(0, right0 - S);
        countColumns(first, std::min(W - 1, right0 + S), columnDark);
        for (int x = first; x <= std::min(W - 1, right0 + S); ++x) {
            if (Stopped()) return;
            const int dark = columnDark[static_cast<size_t>(x - first)];
            const int colour = windowRuns(img.Ptr<uint8_t>(top0) + x, stride, top0, bottom0, top0 + S, bottom0 - S);
            if (IsTimingRunPattern(runs, 0, colour, noiseRunLength, est)) t = x;
            if (dark < T) {
                if (armed) {
                    // Mirrors the top edge with the sign reversed: with t 200, est 6 and x 210,
                    // right becomes 202.
                    right = (t > 0 && std::abs(x - t) > est) ? std::min(W - 1, static_cast<int>(t + est / 3)) : x;
                    set = true;
                    armed = false;
                    if (x >= right0) break;
                }
            } else {
                armed = true;
            }
        }
        if (!set && t > 0) right = std::min(W - 1, static_cast<int>(t + est / 3));
    }
}

// Swaps the arguments when there are more than twice as many rows as columns, so that an upright
// symbol matches the wide table entry. For 8 columns and 18 rows, 16 < 18 holds and the lookup is
// for 8 rows by 18 columns.
bool DMSampler::IsTableSize(int cols, int rows) {
    const bool swapped = 2 * cols < rows;
    return DataMatrixSymbolSizes::Find(swapped ? cols : rows, swapped ? rows : cols) >= 0;
}

// A ratio of 1.5 separates the two families in the tables. The least elongated rectangle, 26 by
// 40, still passes because 1.5 * 26 is 39.
bool DMSampler::IsRectangular(int dimTop, int dimRight) {
    return dimTop > 0 && dimRight > 0 &&
           (static_cast<float>(dimTop) >= 1.5f * static_cast<float>(dimRight) ||
            static_cast<float>(dimRight) >= 1.5f * static_cast<float>(dimTop));
}

// Returns top left, top right, bottom left and bottom right, in that order, and sets cols and
// rows. An empty list means failure, and then the two counts must not be used.
ResultPointList DMSampler::DetectCorners(const CImageParameters*, ReaderFormatMasks* masks, float moduleSize,
                                         const QTX_CodeArea& codeArea, int& cols, int& rows) {
    ResultPointList none;
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return none;
    const int W = binImage->Cols(), H = binImage->Rows();
    // About half a module, the distance by which CenterEdges is asked to move the corners from the
    // symbol edge to module centres. A module size of 5 gives 2.
    const int m = static_cast<int>(moduleSize * 0.5f + 0.4f);
    const int S = static_cast<int>(std::max(0.2f * static_cast<float>(std::min(W, H)),
                                            static_cast<float>(RoundHalfAway(3 * moduleSize))));
    VLRef<zxing::WhiteRectangleDetector> detector = zxing::WhiteRectangleDetector::Create(binImage, S, W / 2, H / 2);
    if (!detector) return none;
    int left, right, top, bottom;
    RefineSearchBox(left, right, top, bottom, S, codeArea);
    // RefineSearchBox can return early on a stop with edges that were never refined, so the stop
    // state is checked again here along with the box being non-empty.
    if (!(left < right && top < bottom) || Stopped()) return none;
    const volatile uint8_t* stop = masks ? &masks->bDone : nullptr;
    ResultPointList found = detector->Detect(stop, left, right, top, bottom, false);
    if (found.size() < 4) return none;
    ResultPointList centred =
        detector->CenterEdges(*found[0], *found[1], *found[2], *found[3], static_cast<float>(m));
    const VLRef<ResultPoint> A = centred[0], B = centred[1], C = centred[2], D = centred[3];

    // The four pairs are the sides of the rectangle; A with D and B with C are the diagonals and
    // are left out.
    VLRef<ResultPointsAndTransitions> sides[4] = {
        VLRef<ResultPointsAndTransitions>(new ResultPointsAndTransitions(A, B, CountTransitions(*A, *B))),
        VLRef<ResultPointsAndTransitions>(new ResultPointsAndTransitions(A, C, CountTransitions(*A, *C))),
        VLRef<ResultPointsAndTransitions>(new ResultPointsAndTransitions(B, D, CountTransitions(*B, *D))),
        VLRef<ResultPointsAndTransitions>(new ResultPointsAndTransitions(C, D, CountTransitions(*C, *D)))};
    // Three passes of adjacent swaps fully sort four entries by rising transitions. A solid side
    // has hardly any colour changes, so the first two entries are taken as the solid sides.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i + 1 < 4; ++i)
            if (sides[i]->transitions > sides[i + 1]->transitions) std::swap(sides[i], sides[i + 1]);
    const ResultPointsAndTransitions& s1 = *sides[0];
    const ResultPointsAndTransitions& s2 = *sides[1];
    VLRef<ResultPoint> corner, end1, end2;
    if (s1.from->Equals(*s2.from)) {
        corner = s1.from, end1 = s1.to, end2 = s2.to;
    } else if (s1.from->Equals(*s2.to)) {
        corner = s1.from, end1 = s1.to, end2 = s2.from;
    } else if (s1.to->Equals(*s2.from)) {
        corner = s1.to, end1 = s1.from, end2 = s2.to;
    } else if (s1.to->Equals(*s2.to)) {
        corner = s1.to, end1 = s1.from, end2 = s2.from;
    } else {
        // The two quietest sides are opposite each other and share no corner, so three distinct
        // corners are chosen and the ordering step assigns their roles.
        corner = s2.from, end1 = s1.to, end2 = s1.from;
    }
    VLRef<ResultPoint> ordered[3] = {end1, corner, end2};
    // The roles depend on the resulting order: the middle slot is used as the corner where the
    // solid sides meet, slot 0 as bottomRight and slot 2 as topLeft.
    ResultPoint::OrderBestPatterns(ordered);
    const VLRef<ResultPoint> bottomRight = ordered[0], bottomLeft = ordered[1], topLeft = ordered[2];

    const float o = static_cast<float>(m + 1);
    const VLRef<ResultPoint> abcd[4] = {A, B, C, D};
    // Offsets in the order of A to D that point away from the symbol, one pixel more than the
    // inward shift.
    const float offsets[4][2] = {{-o, -o}, {-o, o}, {o, -o}, {o, o}};
    VLRef<ResultPoint> topRight;
    float dx = 0.0f, dy = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const VLRef<ResultPoint>& p = abcd[i];
        // Compares object identity rather than coordinates, so the ordered points must be the very
        // objects A to D and not copies.
        if (p.Get() == bottomRight.Get() || p.Get() == bottomLeft.Get() || p.Get() == topLeft.Get()) continue;
        topRight = p;
        dx = offsets[i][0];
        dy = offsets[i][1];
        break;
    }
    // A supplied guide point replaces the detected corner and is used as it is, hence the zero
    // offset.
    if (guidePoints.size() >= 2 && guidePoints[1]) {
        topRight = guidePoints[1];
        dx = dy = 0.0f;
    }
    if (!topRight || !bottomRight || !bottomLeft || !topLeft) return none;
    const ResultPoint P(topLeft->GetX(), std::max(0.0f, topLeft->GetY() - 1), true);
    const ResultPoint Q(std::max(0.0f, topRight->GetX() + dx), std::max(0.0f, topRight->GetY() + dy), true);
    int dimTop = CountTransitions(P, Q);
    int dimRight = CountTransitions(*bottomRight, *topRight);
    VLRef<ResultPoint> fourth = topRight;
    if (isEcc000) {
        cols = dimTop + ((dimTop & 1) == 0 ? 1 : 0);
        rows = dimRight + ((dimRight & 1) == 0 ? 1 : 0);
        // Both counts are odd by now, so this only makes them equal. Counts of 8 and 11 become 9
        // and 11, and then 11 by 11.
        if (!((cols & 1) == 1 && cols == rows)) cols = rows = std::max(cols, rows) | 1;
    } else {
        // Sizes in the tables are even, so odd counts are rounded up. Without guide points two
        // more are added, because topRight may be one module short of the true corner. These
        // values only guide the choice of the fourth corner; cols and rows are measured again
        // afterwards.
        if (dimTop & 1) ++dimTop;
        if (dimRight & 1) ++dimRight;
        if (guidePoints.empty()) {
            dimTop += 2;
            dimRight += 2;
        }
        if (IsRectangular(dimTop, dimRight)) {
            VLRef<ResultPoint> c = AdjustFourthCornerRect(*bottomLeft, *bottomRight, *topLeft, *topRight, dimTop, dimRight);
            if (c) fourth = c;
            cols = CountTransitions(*topLeft, *fourth);
            rows = CountTransitions(*bottomRight, *fourth);
            if (cols & 1) ++cols;
            if (rows & 1) ++rows;
        } else {
            VLRef<ResultPoint> c =
                AdjustFourthCornerSquare(*bottomLeft, *bottomRight, *topLeft, *topRight, std::min(dimTop, dimRight));
            if (c) fourth = c;
            // Both sides of a square have the same size, so the larger count is used, as damage
            // can hide transitions. A count of 17 gives 18, and 18 gives 19, which is rounded up
            // to 20.
            int n = std::max(CountTransitions(*topLeft, *fourth), CountTransitions(*bottomRight, *fourth)) + 1;
            if (n & 1) ++n;
            cols = rows = n;
        }
        if (!IsTableSize(cols, rows)) return none;
    }
    return ResultPointList{topLeft, fourth, bottomLeft, bottomRight};
}

// The incoming cols and rows have no influence, as DetectCorners overwrites them whenever it
// returns corners.
VLRef<QTXSamplerResult> DMSampler::Detect(const QTX_CodeArea& codeArea, const CImageParameters* imageParameters,
                                          ReaderFormatMasks* masks, int cols, int rows) {
    VLRef<QTXSamplerResult> none;
    ResultPointList p = DetectCorners(imageParameters, masks, codeArea.moduleSize, codeArea, cols, rows);
    if (p.size() < 4 || cols <= 0 || rows <= 0) return none;
    VLRef<VLMatrix> transform = BuildTransform(p[0].Get(), p[1].Get(), p[2].Get(), p[3].Get(), cols, rows);
    if (!transform || transform->IsEmpty()) return none;
    const float d01 = ResultPoint::Distance(*p[0], *p[1]), d31 = ResultPoint::Distance(*p[3], *p[1]);
    const float d23 = ResultPoint::Distance(*p[2], *p[3]), d20 = ResultPoint::Distance(*p[2], *p[0]);
    // Each side is rounded to whole pixels per module and the smaller one is kept. With 18 by 18
    // modules, sides of 100 and 84 pixels give 6 and 5, so the result is 5.
    const float moduleSize = static_cast<float>(std::min(static_cast<int>(d01 / static_cast<float>(cols) + 0.5f),
                                                         static_cast<int>(d31 / static_cast<float>(rows) + 0.5f)));
    // The result lists the corners around the outline, so the last two points swap places compared
    // with the order of DetectCorners.
    ResultPointList corners = {NewPoint(p[0]->GetX(), p[0]->GetY()), NewPoint(p[1]->GetX(), p[1]->GetY()),
                               NewPoint(p[3]->GetX(), p[3]->GetY()), NewPoint(p[2]->GetX(), p[2]->GetY())};
    VLRef<QTXSamplerResult> result(
        new QTXSamplerResult(corners, transform, RoundHalfAway(d23), RoundHalfAway(d20), false, moduleSize));
    result->SetModuleCounts(cols, rows);
    return result;
}

// Samples the modules through the transform stored in the result. The bits and the confidence are
// stored even when sampling yields nothing, so callers must go by the return value.
bool DMSampler::SampleGrid(QTXSamplerResult* samplerResult, VLRef<VLMatrix>& moduleGreyMatrix) {
    if (!samplerResult || !samplerResult->transform) return false;
    int confidence = 100;
    VLRef<BitMatrix> none;
    VLRef<BitMatrix> bits = SampleModuleGrid(this, binImage, moduleGreyMatrix, samplerResult->moduleCountX,
                                             samplerResult->moduleCountY, samplerResult->transform.Get(), confidence,
                                             samplerResult->moduleSize >= 5.0f, false,
                                             samplerResult->allowOutsideModules, 0, 0, none, false);
    samplerResult->SetBitMatrix(bits);
    samplerResult->SetConfidence(confidence);
    return static_cast<bool>(bits);
}

}  // namespace qtx
}  // namespace velorin
