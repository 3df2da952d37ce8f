/*
 * Turns a grey image into a binary one by a global threshold, a local block threshold or a
 * plug-in, and can then darken light holes inside dark areas. BinarizeImageByMode picks the route
 * from a mode entry. The hole filling follows the local threshold in a fixed order: dark-pixel
 * statistics per grid cell become cell thresholds, MarkVacancyCandidates turns these into a
 * candidate mask, and GrowAndFillRegions judges connected candidates and darkens the accepted
 * ones. The grid and the mask carry the state between these steps, and the binary image itself
 * changes only in the last one.
 */
#include "imaging/Binarization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <opencv2/imgproc.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/ImageModuleLoaders.h"
#include "core/VLLogger.h"
#include "imaging/ProfileAnalyzer.h"
#include "imaging/Threshold.h"
#include "params/ModeEntries.h"

namespace velorin {

namespace {

constexpr int kModeLocalBlock = 2;
constexpr int kModeThreshold = 4;

// The sides are odd, so a block has a centre pixel. An image of 1000 x 1000 gets 21, one of 2000 x
// 1500 gets 51, and one of 2500 x 1500, exactly 3750000 pixels, already gets 101.
int AutoBlockSide(int64_t pixels) {
    if (pixels < 1500000) return 21;
    if (pixels < 3750000) return 51;
    return 101;
}

// 20 becomes 21, 2 becomes 3 through the even step, and 1 is raised to 3 by the last line.
// BinarizeImage and BinImgWithFillInnerSpace both come through here, which keeps the sides one
// uses and the other reports in agreement.
int AdjustBlockSide(int side, int64_t pixels) {
    if (side <= 0) return AutoBlockSide(pixels);
    if (side % 2 == 0) ++side;
    return side <= 2 ? 3 : side;
}

// First x in [x, end) whose byte is not 255, or end.
int NextNon255Byte(const uint8_t* row, int x, int end) {
    // The eight bytes go through memcpy because row + x need not be aligned. A word with any bit
    // clear ends the skipping and the byte loop then finds the exact place, so byte order does not
    // matter.
    for (; x + 8 <= end; x += 8) {
        uint64_t v;
        std::memcpy(&v, row + x, 8);
        if (v != ~uint64_t{0}) break;
    }
    while (x < end && row[x] == 255) ++x;
    return x;
}

// Cell grid state of the vacancy fill.
struct FillGrid {
    int side;
    int cellsX;
    int cellsY;
    int rows;
    int cols;
    VLRef<VLArray<BinSpaceFillRange>> cells;

    BinSpaceFillRange& At(int x, int y) { return (*cells)[static_cast<size_t>(y) * cellsX + x]; }
    // The last column and row of cells are clipped to the image: 1000 columns with side 64 make 16
    // cells, the last one 40 pixels wide.
    cv::Rect CellRect(int x, int y) const {
        const int x0 = x * side, y0 = y * side;
        return cv::Rect(x0, y0, std::min(x0 + side, cols) - x0, std::min(y0 + side, rows) - y0);
    }
};

// Free means that the cell had too few dark pixels for a threshold of its own. Computed thresholds
// are at least 1 and processed cells hold 255, so only such a cell is still at 0.
bool IsFillNeighbourFree(FillGrid& grid, int x, int y) {
    if (x < 0 || y < 0 || x >= grid.cellsX || y >= grid.cellsY) return false;
    const BinSpaceFillRange& c = grid.At(x, y);
    return c.sumOrThreshold <= 0 && !c.queued;
}

// T is the seed's threshold at every depth, not that of cell (x, y). Below 129 it is passed on
// unchanged. From 129 up the first ring gets the seed's thresholdByte, while a later ring gets
// that of a cell without a threshold, which is 0, so only grey 0 can match there.
void EnqueueFillNeighbours(std::vector<BinSpaceRangeThresh>& queue, FillGrid& grid, int x, int y, int T) {
    // A bright seed hands on its own threshold only one ring deep.
    const uint8_t inherited = T < 129 ? static_cast<uint8_t>(T) : grid.At(x, y).thresholdByte;
    // The caller reserves one entry per cell, so this bound also keeps push_back from
    // reallocating.
    const size_t capacity = static_cast<size_t>(grid.cellsX) * grid.cellsY;
    const int dx[4] = {0, 0, -1, 1};
    const int dy[4] = {-1, 1, 0, 0};
    for (int i = 0; i < 4 && queue.size() < capacity; ++i) {
        const int nx = x + dx[i], ny = y + dy[i];
        if (!IsFillNeighbourFree(grid, nx, ny)) continue;
        queue.push_back(BinSpaceRangeThresh{nx, ny, grid.At(nx, ny).thresholdByte, inherited});
        // Flagged when it joins the queue, so two cells of the same ring cannot both add it. The
        // flag is not cleared between seeds: a cell is handed out once.
        grid.At(nx, ny).queued = 1;
    }
}

// Cell by cell: light pixels that are dark in absolute terms become candidates (mask 0).
void MarkVacancyCandidates(FillGrid& grid, cv::Mat& mask, const cv::Mat& grey) {
    const size_t cellCount = static_cast<size_t>(grid.cellsX) * grid.cellsY;
    std::vector<BinSpaceRangeThresh> sorted;
    sorted.reserve(cellCount);
    for (size_t i = 0; i < cellCount; ++i) {
        const BinSpaceFillRange& c = (*grid.cells)[i];
        sorted.push_back(BinSpaceRangeThresh{c.cellX, c.cellY, c.thresholdByte, c.thresholdByte});
    }
    // Ascending order lets the darkest seeds spread first, so a free cell they reach gets their
    // lower threshold before a brighter seed can claim it. Equal thresholds keep row order, which
    // makes the result repeatable.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BinSpaceRangeThresh& a, const BinSpaceRangeThresh& b) { return a.threshold < b.threshold; });
    std::vector<BinSpaceRangeThresh> queue;
    queue.reserve(cellCount);

    for (const BinSpaceRangeThresh& seed : sorted) {
        BinSpaceFillRange& cell = grid.At(seed.cellX, seed.cellY);
        const int T = cell.sumOrThreshold;
        // A cell at 0 is reached only through a neighbour's queue. A computed threshold of 255 is
        // left out because that value marks a processed cell.
        if (T == 0 || T == 255) continue;
        const int count = FillCellVacancies(mask, grey, grid.CellRect(seed.cellX, seed.cellY), T);
        // Set even when nothing was found, so that no cell goes through FillCellVacancies twice.
        cell.sumOrThreshold = 255;
        if (count <= 0) continue;
        queue.clear();
        EnqueueFillNeighbours(queue, grid, seed.cellX, seed.cellY, T);
        for (size_t q = 0; q < queue.size(); ++q) {
            // Copied, since the enqueueing below appends to the same vector.
            const BinSpaceRangeThresh entry = queue[q];
            BinSpaceFillRange& n = grid.At(entry.cellX, entry.cellY);
            if (n.sumOrThreshold > 0) continue;
            const int filled =
                FillCellVacancies(mask, grey, grid.CellRect(entry.cellX, entry.cellY), entry.inheritedThreshold);
            n.sumOrThreshold = 255;
            // A cell without candidates ends the spread in its direction, though its neighbours
            // may still be reached another way round.
            if (filled > 0) EnqueueFillNeighbours(queue, grid, entry.cellX, entry.cellY, T);
        }
    }
}

// Grows candidate regions strip by strip and darkens those enclosed by similar dark surroundings.
// Candidates are the mask's non-255 pixels (0 as marked); a pixel a strip's walk reaches is
// marked with that strip's number, so a later strip still takes it as a candidate of its own.
void GrowAndFillRegions(cv::Mat& mask, const cv::Mat& grey, cv::Mat& bin, const cv::Mat& sums,
                        int64_t area, int threadCount) {
    const int rows = bin.rows, cols = bin.cols;
    // The strips run one after another; threadCount only limits how many there are. 600 rows allow
    // 3 strips, so threadCount 8 gives 3 strips of 200 rows and threadCount 2 gives 2 of 300.
    // Below 1 nothing is filled.
    const int k = rows < 256 ? 1 : (rows < 512 ? 2 : (rows < 1024 ? 3 : 4));
    const int strips = std::min(threadCount, k);
    if (strips < 1) return;
    const int stripHeight = rows / strips;

    // Points as (x, y): no division per visited pixel.
    std::vector<cv::Point> region;
    const int dx[4] = {-1, 0, 1, 0};  // left, up, right, down
    const int dy[4] = {0, -1, 0, 1};
    // Pixels by pointer, the steps held in registers: the writes to the mask would otherwise
    // have every access reload each matrix's data pointer and step.
    uint8_t* const maskData = mask.data;
    const uint8_t* const greyData = grey.data;
    uint8_t* const binData = bin.data;
    const ptrdiff_t maskStep = static_cast<ptrdiff_t>(mask.step[0]), greyStep = static_cast<ptrdiff_t>(grey.step[0]),
                    binStep = static_cast<ptrdiff_t>(bin.step[0]), sumsStep = static_cast<ptrdiff_t>(sums.step[0]);
    const ptrdiff_t maskNext[4] = {-1, -maskStep, 1, maskStep}, greyNext[4] = {-1, -greyStep, 1, greyStep},
                    binNext[4] = {-1, -binStep, 1, binStep};

    for (int s = 0; s < strips; ++s) {
        const int y0 = s * stripHeight;
        // The last strip also takes the rows left over by the division: 1001 rows in 3 strips make
        // 333, 333 and 335.
        const int y1 = s == strips - 1 ? rows : (s + 1) * stripHeight;
        // The marks run from 1 to 4, so they collide with neither 0 nor 255.
        const uint8_t visited = static_cast<uint8_t>(s + 1);
        for (int sy = y0; sy < y1; ++sy) {
            uint8_t* mrow = maskData + sy * maskStep;
            for (int sx = NextNon255Byte(mrow, 0, cols); sx < cols; sx = NextNon255Byte(mrow, sx + 1, cols)) {
                if (mrow[sx] == visited) continue;
                region.clear();
                region.emplace_back(sx, sy);
                // Marked when added, not when walked, so that a pixel enters region only once per
                // strip.
                mrow[sx] = visited;
                bool abandoned = false;
                int64_t boundary = 0, similar = 0, touchesDark = 0;
                // The whole component is walked even once abandoned, so that no part of it
                // is judged on its own later in this strip.
                for (size_t i = 0; i < region.size(); ++i) {
                    // The coordinates are copied because region grows during the walk and a
                    // reference into it could dangle after emplace_back.
                    const int px = region[i].x, py = region[i].y;
                    uint8_t* const m0 = maskData + py * maskStep + px;
                    const uint8_t* const g0 = greyData + py * greyStep + px;
                    const uint8_t* const b0 = binData + py * binStep + px;
                    const int g = *g0;
                    bool isBoundary = false, isSimilar = false, isTouching = false;
                    auto neighbour = [&](int d) {
                        uint8_t& m = m0[maskNext[d]];
                        if (m == visited) return;
                        if (m != 255) {
                            const int ny = py + dy[d];
                            // Only the lower limit abandons a region. One that crosses strips is
                            // left to the strip holding its lowest row, which meets the older
                            // marks as candidates and walks it whole, upwards into earlier strips
                            // too. In the last strip y1 is the image's end, so nothing is
                            // abandoned there.
                            if (ny >= y1) abandoned = true;
                            region.emplace_back(px + dx[d], ny);
                            m = visited;
                            return;
                        }
                        // Only neighbours at 255 in the mask get this far. This function never
                        // writes their bin values, so the order in which regions are judged does
                        // not change the outcome.
                        isBoundary = true;
                        if (std::abs(g0[greyNext[d]] - g) < 15) isSimilar = true;
                        if (b0[binNext[d]] == 0) isTouching = true;
                    };
                    if (px > 0 && py > 0 && px < cols - 1 && py < rows - 1) {
                        // Away from the image's edges every neighbour is inside.
                        for (int d = 0; d < 4; ++d) neighbour(d);
                    } else {
                        for (int d = 0; d < 4; ++d) {
                            const int nx = px + dx[d], ny = py + dy[d];
                            // The image's edge counts as boundary without counting as similar or
                            // dark, so it weighs against filling a region that lies along it.
                            if (nx < 0 || ny < 0 || nx >= cols || ny >= rows)
                                isBoundary = true;
                            else
                                neighbour(d);
                        }
                    }
                    // Counted per pixel, not per side: a pixel with three outside neighbours adds
                    // one.
                    boundary += isBoundary;
                    similar += isSimilar;
                    touchesDark += isTouching;
                }
                // More than half of the boundary, rounded down, must have a neighbour of nearly
                // the same grey: of 9 boundary pixels 4 are too few and 5 are enough.
                if (abandoned || similar <= boundary / 2) continue;
                // At most two boundary pixels may lack a dark neighbour. Such a region is darkened
                // whole; otherwise each pixel is tested on its own.
                const bool enclosed = boundary - touchesDark < 3;
                for (const cv::Point& p : region) {
                    const int px = p.x, py = p.y;
                    uint8_t& out = binData[py * binStep + px];
                    if (enclosed) {
                        out = 0;
                    } else {
                        // Darker than its local mean plus 15.
                        const int64_t g = greyData[py * greyStep + px];
                        const int32_t* sumRow = reinterpret_cast<const int32_t*>(sums.data + py * sumsStep);
                        // Multiplying by the area avoids a division per pixel. With a 21 x 21
                        // block and a sum of 44100, mean 100, grey 114 gives 43659 and turns dark,
                        // while 115 gives 44100 and stays light.
                        if ((g - 15) * area < sumRow[px]) out = 0;
                    }
                }
            }
        }
    }
}

}  // namespace

// The factor falls from 4 at mean 0 to 2 at mean 20, where both formulas meet, and reaches 1 at
// mean 100. Mean 10 gives 30 and mean 50 gives 81. From mean 100 on the threshold is one above the
// mean, but not above the brightest dark pixel. The floor of 1 keeps the result apart from 0,
// which stands for a cell without a threshold.
int ComputeCellFillThreshold(int mean, int maximum) {
    const double factorD = mean <= 20 ? 4.0 - 0.1 * mean : 2.25 - 0.0125 * mean;
    const float factor = static_cast<float>(factorD);
    int e;
    if (factor <= 1.0f) e = std::min(mean + 1, maximum);
    else e = static_cast<int>(static_cast<float>(mean) * factor);
    return std::max(e, 1);
}

// Dark pixels in rect turn to 255 as well, so what was a copy of the binary image becomes a pure
// candidate mask there. A second call on the same rect would find its candidates at 0 and set them
// back to 255, which is why the callers process a cell only once.
int FillCellVacancies(cv::Mat& mask, const cv::Mat& grey, const cv::Rect& rect, int threshold) {
    int count = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step, compared as bytes: a negative threshold takes no grey, one of 255
    // or more takes every grey.
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i unit = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i reachable = threshold < 0 ? zero : ones;
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold < 0 ? 0 : std::min(threshold, 255)));
#endif
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        uint8_t* m = mask.ptr<uint8_t>(y);
        const uint8_t* g = grey.ptr<uint8_t>(y);
        int x = rect.x;
        const int end = rect.x + rect.width;
#if defined(__SSE2__)
        __m128i hits = zero;
        for (; x + 16 <= end; x += 16) {
            const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
            const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
            const __m128i light = _mm_cmpeq_epi8(mv, ones);
            // The saturating subtraction leaves 0 exactly where grey <= limit, which stands in for
            // the unsigned byte comparison SSE2 lacks.
            const __m128i dark = _mm_and_si128(_mm_cmpeq_epi8(_mm_subs_epu8(gv, limit), zero), reachable);
            const __m128i hit = _mm_and_si128(light, dark);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), _mm_xor_si128(hit, ones));
            // Each hit contributes a 1, and the sum of absolute differences against zero adds
            // these into two 64-bit halves, so no byte counter can overflow.
            hits = _mm_add_epi64(hits, _mm_sad_epu8(_mm_and_si128(hit, unit), zero));
        }
        count += _mm_cvtsi128_si32(hits) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(hits, hits));
#endif
        for (; x < end; ++x) {
            const int hit = (m[x] == 255) & (g[x] <= threshold);
            // hit - 1 is 0 for a hit and otherwise -1, which is stored as 255.
            m[x] = static_cast<uint8_t>(hit - 1);
            count += hit;
        }
    }
    return count;
}

void AccumulateDarkStats(const uint8_t* bin, const uint8_t* grey, int n, DarkPixelStats& stats) {
    int x = 0;
#if defined(__SSE2__)
    // The vector loop takes whole groups of 16 and leaves x at the first pixel of the tail: with n
    // = 40 it covers 32 and the last loop the other 8.
    if (n >= 16) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i unit = _mm_set1_epi8(1);
        __m128i sum = zero, count = zero;
        __m128i low = _mm_set1_epi8(-1), high = zero;
        for (; x + 16 <= n; x += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bin + x));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
            const __m128i dark = _mm_cmpeq_epi8(b, zero);
            const __m128i darkGrey = _mm_and_si128(g, dark);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(darkGrey, zero));
            count = _mm_add_epi64(count, _mm_sad_epu8(_mm_and_si128(dark, unit), zero));
            // Light pixels read as 255 for the minimum and 0 for the maximum.
            low = _mm_min_epu8(low, _mm_or_si128(g, _mm_andnot_si128(dark, _mm_set1_epi8(-1))));
            high = _mm_max_epu8(high, darkGrey);
        }
        const int32_t counted = _mm_cvtsi128_si32(count) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(count, count));
        // Without a dark pixel the sum and extremes stay as they were: nothing to fold.
        if (counted > 0) {
            // Each step folds the upper half onto the lower, from 16 bytes down to 1. The zeros
            // shifted in spoil only the upper bytes; byte 0, the one read below, has by the end
            // been compared with all the others.
            low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
            low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
            low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
            low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
            high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
            high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
            high = _mm_max_epu8(high, _mm_srli_si128(high, 2));
            high = _mm_max_epu8(high, _mm_srli_si128(high, 1));
            stats.sum += _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
            stats.count += counted;
            stats.low = std::min<uint8_t>(stats.low, static_cast<uint8_t>(_mm_cvtsi128_si32(low) & 0xFF));
            stats.high = std::max<uint8_t>(stats.high, static_cast<uint8_t>(_mm_cvtsi128_si32(high) & 0xFF));
        }
    }
#endif
    for (; x < n; ++x) {
        // A byte mask in place of a branch. A light pixel adds 0 to sum and count and offers 255
        // to the minimum and 0 to the maximum, so it changes nothing.
        const uint8_t dark = bin[x] == 0 ? 0xFF : 0;
        stats.sum += grey[x] & dark;
        stats.count += dark & 1;
        stats.low = std::min<uint8_t>(stats.low, grey[x] | static_cast<uint8_t>(~dark));
        stats.high = std::max<uint8_t>(stats.high, grey[x] & dark);
    }
}

void BinarizeImage(const VLMatrix& src, VLMatrix& dst, int blockWidth, int blockHeight, int compensation,
                   int timeBudget, VLMatrix* blockSums, int* blockSizes) {
    VLLogScope scope("BinarizeImage");
    if (src.IsBinary()) {
        // On this path blockSums and blockSizes are not written, so a caller has to preset what it
        // will read from them.
        src.CopyTo(&dst);
        return;
    }
    const int64_t pixels = static_cast<int64_t>(src.Rows()) * src.Cols();
    const int bw = AdjustBlockSide(blockWidth, pixels);
    const int bh = AdjustBlockSide(blockHeight, pixels);
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "BinaryImage blockSize w %d, h %d", bw, bh);
    AdaptiveThresholdMatrix(&src, &dst, 0, 0, bw, bh, 255.0, compensation, timeBudget, blockSums, blockSizes);
}

int BinImgWithFillInnerSpace(const VLMatrix& src, VLMatrix& dst, int blockWidth, int blockHeight,
                             int compensation, int threadCount, bool fill, int timeBudget) {
    VLLogScope scope("BinImgWithFillInnerSpace");
    if (src.IsBinary()) {
        src.CopyTo(&dst);
        return 0;
    }
    const int64_t pixels = static_cast<int64_t>(src.Rows()) * src.Cols();
    // Reported as used even when the image is too small to be thresholded.
    int sizes[2] = {AdjustBlockSide(blockWidth, pixels), AdjustBlockSide(blockHeight, pixels)};
    VLMatrix sums;
    BinarizeImage(src, dst, blockWidth, blockHeight, compensation, timeBudget, fill ? &sums : nullptr, sizes);
    const int W = sizes[0], H = sizes[1];
    if (!fill) return W;

    const cv::Mat& grey = src.m_mat;
    cv::Mat& bin = dst.m_mat;
    const int rows = bin.rows, cols = bin.cols;
    if (cols < 1 || cols > 99999 || rows < 1 || rows > 99999) return W;
    // Fill only what was actually thresholded from this source: a threshold that did not run
    // leaves dst (and the sums) as they were.
    if (bin.type() != CV_8UC1 || grey.type() != CV_8UC1 || grey.size() != bin.size() ||
        sums.m_mat.size() != bin.size() || sums.m_mat.type() != CV_32SC1)
        return W;
    // The block sums cover W x H pixels, so their mean is taken over that area.
    const int64_t area = static_cast<int64_t>(W) * H;

    FillGrid grid;
    int minDark;
    // minDark is about 10 % of a full 64 cell (400 of 4096) and about 15 % of the larger ones
    // (2500 of 16384, 10000 of 65536). Cells clipped at the image's edge must pass the same count.
    if (pixels < 1500000) {
        grid.side = 64;
        minDark = 400;
    } else if (pixels < 3750000) {
        grid.side = 128;
        minDark = 2500;
    } else {
        grid.side = 256;
        minDark = 10000;
    }
    grid.rows = rows;
    grid.cols = cols;
    grid.cellsX = (cols + grid.side - 1) / grid.side;
    grid.cellsY = (rows + grid.side - 1) / grid.side;
    grid.cells = new VLArray<BinSpaceFillRange>(grid.cellsX * grid.cellsY);
    for (int cy = 0; cy < grid.cellsY; ++cy) {
        for (int cx = 0; cx < grid.cellsX; ++cx) {
            BinSpaceFillRange& c = grid.At(cx, cy);
            // minGrey starts at 255 and maxGrey at 0, so the first dark pixels set both.
            c = BinSpaceFillRange{cx, cy, 0, 0, 0, 0, 255, 0};
        }
    }

    // The sides are powers of two, so y >> shift equals y / side. A new side needs its shift here.
    const int shift = grid.side == 64 ? 6 : (grid.side == 128 ? 7 : 8);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* b = bin.ptr<uint8_t>(y);
        const uint8_t* g = grey.ptr<uint8_t>(y);
        BinSpaceFillRange* rowCells = grid.cells->Data() + static_cast<size_t>(y >> shift) * grid.cellsX;
        for (int x0 = 0, cx = 0; x0 < cols; x0 += grid.side, ++cx) {
            // The dark pixels' statistics of the row's stretch in the cell.
            const int x1 = std::min(x0 + grid.side, cols);
            DarkPixelStats stats;
            AccumulateDarkStats(b + x0, g + x0, x1 - x0, stats);
            if (stats.count == 0) continue;
            BinSpaceFillRange& c = rowCells[cx];
            // Even a full cell of 256 x 256 pixels at grey 255 sums to 16711680, well within 32
            // bits.
            c.sumOrThreshold += stats.sum;
            c.darkCount += stats.count;
            c.minGrey = std::min<int32_t>(c.minGrey, stats.low);
            c.maxGrey = std::max<int32_t>(c.maxGrey, stats.high);
        }
    }
    for (int i = 0; i < grid.cells->Length(); ++i) {
        BinSpaceFillRange& c = (*grid.cells)[i];
        // The field changes here from a sum to a threshold. A sum of 40000 over 500 dark pixels
        // gives mean 80, factor 1.25 and threshold 100.
        if (c.darkCount > minDark) {
            const int t = ComputeCellFillThreshold(c.sumOrThreshold / c.darkCount, c.maxGrey);
            c.sumOrThreshold = t;
            c.thresholdByte = static_cast<uint8_t>(t & 0xFF);
        } else {
            c.sumOrThreshold = 0;
            c.thresholdByte = 0;
        }
    }

    // A copy, so bin keeps the thresholded image while candidates are marked. A processed cell is
    // rewritten in the mask, and one that no seed reaches keeps its copy of bin.
    cv::Mat mask = bin.clone();
    MarkVacancyCandidates(grid, mask, grey);
    GrowAndFillRegions(mask, grey, bin, sums.m_mat, area, threadCount);
    return W;
}

int GetAutoBinarizationThreshold(const VLMatrix& image, int top, int bottom, int left, int right) {
    const cv::Mat& m = image.m_mat;
    if (m.empty() || m.type() != CV_8UC1) return -1;
    const int rows = m.rows, cols = m.cols;
    const int marginY = std::max(1, rows >> 5), marginX = std::max(1, cols >> 5);
    if (top == -1) top = marginY;
    if (left == -1) left = marginX;
    if (bottom == -1) bottom = rows - marginY;
    if (right == -1) right = cols - marginX;

    // With 480 rows and default bounds, top is 15, bottom 465 and step 28, so rows 43, 71 and so
    // on up to 435 are read, 15 in all.
    const int step = std::max(1, (bottom - top) >> 4);
    // The right bound is itself read, hence the clamp to the last column and the <= in the loop.
    const int x0 = std::max(left, 0), x1 = std::min(right, cols - 1);
    int hist[256] = {0};
    for (int y = top + step; y < bottom - step; y += step) {
        if (y < 0 || y >= rows) continue;
        const uint8_t* p = m.ptr<uint8_t>(y);
        for (int x = x0; x <= x1; ++x) ++hist[p[x]];
    }
    VLProfileAnalyzer analyzer(hist, 256, 5, false);
    int darkEdge = -1, lightEdge = -1;
    analyzer.FindTwoMainPeaks(&darkEdge, &lightEdge, true, true, nullptr, nullptr, nullptr, nullptr);
    // If both edges are still -1, the sum of -2 shifted right gives -1, which is the result for no
    // threshold.
    return (darkEdge + lightEdge) >> 1;
}

VLRef<VLMatrix> ThresholdImage(const VLMatrix& image, uint8_t low, int high) {
    const cv::Mat& in = image.m_mat;
    if (in.empty() || in.type() != CV_8UC1) return VLRef<VLMatrix>();
    const double zero[4] = {0, 0, 0, 0};
    VLRef<VLMatrix> out(new VLMatrix(in.rows, in.cols, CV_8UC1, zero, true));
    cv::Mat& o = out->m_mat;
    if (high == -1) {
        cv::threshold(in, o, low, 255, cv::THRESH_BINARY);
    } else {
        const int hb = high & 0xFF;
        // Only the low byte of high counts, so 256 acts as 0. A band that does not end above low
        // is empty and leaves every pixel at 255.
        if (hb <= low) {
            o.setTo(255);
        } else {
            // inRange includes both ends, hence hb - 1, and yields 255 inside the band, hence the
            // inversion. low 50 and high 100 make greys 50 to 99 dark.
            cv::inRange(in, cv::Scalar(low), cv::Scalar(hb - 1), o);
            cv::bitwise_not(o, o);
        }
    }
    // With the flag set, BinarizeImage and BinImgWithFillInnerSpace copy this image instead of
    // thresholding it again.
    out->SetBinary(true);
    return out;
}

bool BinarizeImageByMode(const qtx::BinarizationModeEntry& entry, const VLRef<VLMatrix>& src,
                         VLRef<VLMatrix>& dst, int threadCount, int timeBudget, int* blockSizeOut) {
    if (!src) return false;
    // A named library takes over whatever Mode says.
    if (!entry.LibraryFileName.empty()) return VLImgProModuleLoader::GetInstance().BinarizeImage(entry, src, dst);
    if (entry.Mode == kModeThreshold) {
        int t = entry.BinarizationThreshold;
        // -1 in the entry asks for the automatic threshold, taken over the default margins.
        if (t == -1) t = GetAutoBinarizationThreshold(*src, -1, -1, -1, -1);
        // No threshold found: an all-dark image would only mislead the localisers.
        if (t == -1) return false;
        dst = ThresholdImage(*src, static_cast<uint8_t>(t & 0xFF), -1);
        return true;
    }
    if (entry.Mode == kModeLocalBlock) {
        // An existing dst is written in place, so other holders of that matrix see the change; the
        // threshold mode puts a new matrix into the reference instead.
        if (!dst) dst = new VLMatrix();
        const int r = BinImgWithFillInnerSpace(*src, *dst, entry.BlockSizeX, entry.BlockSizeY,
                                               entry.ThresholdCompensation, threadCount,
                                               entry.EnableFillBinaryVacancy != 0, timeBudget);
        // Written in this mode only. It is 0 when the source was already binary.
        if (blockSizeOut) *blockSizeOut = r;
        return true;
    }
    return false;
}

}  // namespace velorin
