/*
 * Maps quadrilaterals to upright rectangles, fills shapes row by row and measures darkness and
 * contrast in 8-bit images. The warp is split in two: a planning step works out margins, target
 * corners and the transform, and the warp itself runs only if planning succeeds. Filling a quad
 * traces its four edges into one point list and hands that to the span filler, which can also
 * report the index cells it covered. The remaining functions are independent measurements that
 * keep no state between calls.
 */
#include "contour/QuadWarp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "contour/SpatialIndex.h"

namespace velorin {

// Corners are x, y pairs in the order top-left, top-right, bottom-right, bottom-left of the
// target, because they are matched by position with dst. transformOut and pointsOut may be null,
// but sizeOut must be given. On false none of the outputs is written.
bool PlanQuadWarp(const VLMatrix* source, const int corners[8], int width, int height, int marginX, int marginY,
                  VLRef<VLMatrix>* transformOut, int pointsOut[8], int sizeOut[2]) {
    if (!source || !corners || source->IsEmpty()) return false;
    // Margins are chosen here only when both are negative: half the spare room, at most 10. A
    // source 120 wide and a width of 101 leave 18 spare columns and a margin of 9; a width of 60
    // leaves 59 and gives 10.
    if (marginX < 0 && marginY < 0) {
        const int spareX = source->Cols() - 1 - width;
        const int spareY = source->Rows() - 1 - height;
        marginX = spareX <= 1 ? 0 : std::min(10, spareX / 2);
        marginY = spareY <= 1 ? 0 : std::min(10, spareY / 2);
    }
    std::vector<VLPoint_<float>> from(4), to(4);
    for (int i = 0; i < 4; ++i)
        from[static_cast<size_t>(i)] = VLPoint_<float>(static_cast<float>(corners[2 * i]),
                                                       static_cast<float>(corners[2 * i + 1]));
    // Corner positions are inclusive: width 100 with marginX 5 puts the quad in columns 5 to 104
    // of an output 110 wide.
    const int right = width + marginX - 1, bottom = height + marginY - 1;
    const int dst[8] = {marginX, marginY, right, marginY, right, bottom, marginX, bottom};
    for (int i = 0; i < 4; ++i)
        to[static_cast<size_t>(i)] = VLPoint_<float>(static_cast<float>(dst[2 * i]), static_cast<float>(dst[2 * i + 1]));

    VLRef<VLMatrix> M;
    GetPerspectiveTransform(&M, from, to);
    if (!M) return false;
    if (transformOut) *transformOut = M;
    if (pointsOut) std::copy(dst, dst + 8, pointsOut);
    sizeOut[0] = width + 2 * marginX;
    sizeOut[1] = height + 2 * marginY;
    return true;
}

void WarpQuadToRect(const VLMatrix* source, const int corners[8], VLMatrix* destination, int width, int height,
                    VLMatrix* transformOut, int pointsOut[8], int marginX, int marginY) {
    if (!destination) return;
    VLRef<VLMatrix> M;
    int dst[8], size[2];
    // Planning also rejects a null source, so source can be dereferenced below. On failure the
    // destination is left as it was.
    if (!PlanQuadWarp(source, corners, width, height, marginX, marginY, &M, dst, size)) return;
    VLWarpPerspective(source, destination, M.Get(), size[0], size[1], source->IsBinary() ? 0 : 1, 0);
    if (transformOut) M->CopyTo(transformOut);
    if (pointsOut) std::copy(dst, dst + 8, pointsOut);
}

void RasterizeQuad(VLMatrix* image, const int corners[8], const VLSpatialIndex* index,
                   std::vector<VLPoint_<int>>* cells, uint8_t value) {
    if (!image || !corners) return;
    std::vector<VLPoint_<int>> outline;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        VLPoint_<int> a(corners[2 * i], corners[2 * i + 1]);
        VLPoint_<int> b(corners[2 * j], corners[2 * j + 1]);
        // Ordering the ends by row makes a sloping edge run top to bottom whichever way round the
        // corners are listed.
        if (a.y > b.y) std::swap(a, b);
        VL_LineSegmentEnhanced(a, b).GetPixelPoints(outline, 0, 1, -1);
    }
    // The filler paints from the leftmost to the rightmost outline point of each row, so a quad
    // with a dent in its side is filled across the dent.
    FillSpans(image, outline, value, nullptr, 0, index, cells);
}

// Mode 0 paints the value and mode 1 copies the same pixels from copySource; with other modes the
// pixels stay as they are, though covered cells are still listed. The caller's points are
// reordered.
void FillSpans(VLMatrix* image, std::vector<VLPoint_<int>>& points, uint8_t value, const VLMatrix* copySource,
               int mode, const VLSpatialIndex* index, std::vector<VLPoint_<int>>* cells) {
    if (!image || image->Type() != CV_8UC1) return;
    if (mode == 1 && (!copySource || copySource->Type() != CV_8UC1 || copySource->Rows() != image->Rows() ||
                      copySource->Cols() != image->Cols()))
        return;
    // Sorting by row alone is enough, since the loop takes the minimum and maximum column of each
    // group of equal rows.
    std::sort(points.begin(), points.end(),
              [](const VLPoint_<int>& a, const VLPoint_<int>& b) { return a.y < b.y; });

    const bool listCells = index && cells && !index->IsInvalid();
    const int s = listCells ? index->GetBaseLog2() : 0;
    std::vector<VLPoint_<int>> pairs;  // (first column, cell row), (last column, cell row)
    const int rows = image->Rows(), cols = image->Cols();
    for (size_t i = 0; i < points.size();) {
        const int y = points[i].y;
        int xmin = points[i].x, xmax = points[i].x;
        size_t j = i + 1;
        for (; j < points.size() && points[j].y == y; ++j) {
            xmin = std::min(xmin, points[j].x);
            xmax = std::max(xmax, points[j].x);
        }
        i = j;
        // A span that reaches past the left or right border is skipped whole, not clipped, and
        // contributes no cells.
        if (y < 0 || y >= rows || xmin < 0 || xmax >= cols || xmin >= cols) continue;
        uint8_t* row = image->Ptr<uint8_t>(y);
        if (mode == 0)
            std::fill(row + xmin, row + xmax + 1, value);
        else if (mode == 1)
            std::copy(copySource->Ptr<uint8_t>(y) + xmin, copySource->Ptr<uint8_t>(y) + xmax + 1, row + xmin);
        if (listCells) {
            pairs.emplace_back(xmin >> s, y >> s);
            pairs.emplace_back(xmax >> s, y >> s);
        }
    }
    // Pairs come in rising row order, so the pixel rows of one cell row lie together and merge
    // into a single range. With s = 3, spans 5 to 20 and 10 to 30 in rows 8 and 9 cover cells 0 to
    // 2 and 1 to 3, so cells 0 to 3 of cell row 1 are listed once each.
    for (size_t i = 0; i < pairs.size();) {
        const int cellRow = pairs[i].y;
        int c0 = pairs[i].x, c1 = pairs[i + 1].x;
        size_t j = i + 2;
        for (; j < pairs.size() && pairs[j].y == cellRow; j += 2) {
            c0 = std::min(c0, pairs[j].x);
            c1 = std::max(c1, pairs[j + 1].x);
        }
        i = j;
        for (int c = c0; c <= c1; ++c) cells->emplace_back(c, cellRow);
    }
}

// Both extremes belong to the box, hence the + 1: columns 3 to 7 give a width of 5. An empty list
// gives -1 in all four fields.
VLRect GetBoundingRect(const std::vector<VLPoint_<int>>& points) {
    if (points.empty()) return VLRect{-1, -1, -1, -1};
    int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const VLPoint_<int>& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return VLRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

VLRef<VLArray<double>> ComputeColumnDarknessProfile(const VLMatrix* image, int x0, int x1, int y0, int y1,
                                                    bool trim) {
    VLRef<VLArray<double>> result;
    // An unusable image or a reversed column range gives a null result, whereas x1 == x0 - 1
    // passes and gives an array without elements.
    if (!image || image->Type() != CV_8UC1 || x1 < x0 - 1) return result;
    const int columns = x1 - x0 + 1;
    result = new VLArray<double>(columns);
    const int n = y1 - y0 + 1;
    if (n <= 0) return result;  // empty row range: zero means

    int skip = 0, kept = n;
    if (trim) {
        // Trims about a tenth at each end: 20 rows skip 2 on either side and keep 16. Below 10
        // rows the difference is 1, which halves to 0, so nothing is trimmed.
        const int keepTarget = n < 10 ? n - 1 : static_cast<int>(0.8 * n);
        skip = (n - keepTarget) / 2;
        kept = n - 2 * skip;
    }
    if (kept <= 0) return result;

    // Darkness values are bytes: a count per value stands for the sorted column, so the trimmed
    // sum is the column's whole sum less its skip lowest and skip highest values, read off the
    // counts from either end without sorting. Pixels off the image count as 0.
    const int top = std::max(y0, 0), bottom = std::min(y1, image->Rows() - 1);
    const int inside = std::max(0, bottom - top + 1);
    const size_t step = image->Mat().step[0];
    // Cleared once: each column clears only the values it holds.
    int64_t counts[256] = {};
    for (int k = 0; k < columns; ++k) {
        const int x = x0 + k;
        // A column off the image reads no pixels, and its mean comes out as 0.
        const int read = x >= 0 && x < image->Cols() ? inside : 0;
        const uint8_t* p = read > 0 ? image->Ptr<uint8_t>(top) + x : nullptr;
        int64_t sum = 0;
        if (skip == 0) {
            for (int i = 0; i < read; ++i) sum += 255 - p[static_cast<size_t>(i) * step];
        } else {
            // Rows off the image enter as darkness 0, so they take part in the trimming like real
            // pixels.
            counts[0] = n - read;
            int lowest = read < n ? 0 : 255, highest = 0;
            for (int i = 0; i < read; ++i) {
                const int v = 255 - p[static_cast<size_t>(i) * step];
                ++counts[v];
                sum += v;
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
            // The kept positions skip .. n - skip - 1 leave out as many values at either end;
            // kept > 0, so the two ends never share a value's count twice over.
            int64_t left = skip;
            // Worked example with ten rows and skip 1: darkness values of one 0, eight 10s and one
            // 200 sum to 280. This loop takes off the 0, the next one the 200, and 80 / 8 gives a
            // mean of 10.
            for (int v = lowest; left > 0; ++v) {
                const int64_t take = std::min(left, counts[v]);
                sum -= take * v;
                left -= take;
            }
            left = skip;
            for (int v = highest; left > 0; --v) {
                const int64_t take = std::min(left, counts[v]);
                sum -= take * v;
                left -= take;
            }
            // Cleared by value where the column's values span fewer values than it has pixels.
            if (highest - lowest < read) {
                std::fill(counts + lowest, counts + highest + 1, 0);
            } else {
                // Positions off the image were counted under 0 and have no pixel to clear them by,
                // so this entry is reset by hand.
                counts[0] = 0;
                for (int i = 0; i < read; ++i) counts[255 - p[static_cast<size_t>(i) * step]] = 0;
            }
        }
        (*result)[static_cast<size_t>(k)] = static_cast<double>(sum) / kept;
    }
    return result;
}

namespace {

// Adds the absolute differences between each sample and the one directly below, channel by
// channel. An image of one row gives 0.
int64_t VerticalVariation(const cv::Mat& m) {
    int64_t sum = 0;
    const int width = m.cols * m.channels();
    for (int y = 0; y + 1 < m.rows; ++y) {
        const uint8_t* a = m.ptr<uint8_t>(y);
        const uint8_t* b = m.ptr<uint8_t>(y + 1);
        int64_t rowSum = 0;
        for (int x = 0; x < width; ++x) rowSum += std::abs(int(a[x]) - int(b[x]));
        sum += rowSum;
    }
    return sum;
}

}  // namespace

int MeasureTotalVariation(const VLMatrix* image, bool both) {
    if (!image || image->IsEmpty() || image->Mat().depth() != CV_8U) return 0;
    int64_t total = VerticalVariation(image->Mat());
    if (both) {
        // Turning the image by 90 degrees makes horizontal neighbours vertical ones, so the same
        // sum covers the other direction. Two equal rows of 0 and 10 add nothing upright but 20
        // after the turn.
        VLMatrix rotated;
        RotateImage(image, &rotated, image->IsBinary() ? 0 : 1, nullptr, 0, 0, 90.0, nullptr);
        if (!rotated.IsEmpty()) total += VerticalVariation(rotated.Mat());
    }
    // Large images exceed 32 bits; saturate rather than wrap.
    return static_cast<int>(std::min<int64_t>(total, INT_MAX));
}

// With fewer than two points out keeps its earlier content, so the caller has to initialise it;
// GetBoundingRect accepts a single point instead.
void ComputePointsBoundingRect(const VLPoint_<int>* points, int n, VLRect& out) {
    if (!points || n < 2) return;
    int minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < n; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    out.x = minX;
    out.y = minY;
    out.width = maxX - minX + 1;
    out.height = maxY - minY + 1;
}

}  // namespace velorin
