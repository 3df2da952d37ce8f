/*
 * Turns an 8-bit grey image into black and white by three strategies on a common base, which holds
 * the source and checks it. The histogram strategy finds one black point between two luminance
 * peaks at each request. The block strategy works in its constructor, taking a black point per
 * block, then a threshold averaged over the blocks around it, and caches the result. The third
 * compares pixels with a constant. In the first two, the keep-image flag sends the result to the
 * 8-bit image instead of the bit matrix, so a null matrix is then normal.
 */
#include "matrix/Binarizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zxing {

using velorin::VLMatrix;
using velorin::VLRef;

namespace {
// Has to agree with the 32 entries of the bucket arrays: 255 >> 3 is 31, the last one, and a
// smaller shift would index past the end.
const int kLuminanceShift = 3;  // 32 buckets
const int kMinDynamicRange = 24;
const int kFixedThreshold = 100;

// Adds rows [y, y + rows) of the source into per-column sums and narrows the column minima and
// maxima. Locals only inside the loop, so that it turns into vector code.
template <typename Sum>
void AccumulateColumns(const VLMatrix& source, int y, int rows, int width, Sum* sums, unsigned char* lows,
                       unsigned char* highs, int x0 = 0) {
    for (int r = 0; r < rows; ++r) {
        const unsigned char* p = source.Ptr<unsigned char>(y + r);
        for (int x = x0; x < width; ++x) {
            sums[x] = static_cast<Sum>(sums[x] + p[x]);
            lows[x] = std::min(lows[x], p[x]);
            highs[x] = std::max(highs[x], p[x]);
        }
    }
}

// The column statistics of rows [y, y + rows) alone: sums from 0, minima from 255, maxima from 0.
void ColumnStatistics(const VLMatrix& source, int y, int rows, int width, uint16_t* sums, unsigned char* lows,
                      unsigned char* highs) {
    // Counts the finished columns, so the scalar code picks up where the vector loop stops. At a
    // width of 100 the vectors cover columns 0 to 95 and the scalar code 96 to 99.
    int x0 = 0;
#if defined(__SSE2__)
    {
        // Sixteen columns at a time down all the rows, the sums, minima and maxima held in
        // registers instead of stored back after every row.
        const unsigned char* first = source.Ptr<unsigned char>(y);
        const size_t step = source.Step();
        const __m128i zero = _mm_setzero_si128();
        for (; x0 + 16 <= width; x0 += 16) {
            __m128i low = _mm_set1_epi8(static_cast<char>(-1));
            __m128i high = zero;
            __m128i sumLow = zero;
            __m128i sumHigh = zero;
            const unsigned char* p = first + x0;
            for (int r = 0; r < rows; ++r, p += step) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                // Interleaving with zero widens the bytes to 16 bits. The additions wrap, so the
                // sums hold only up to 257 rows: 257 * 255 = 65535.
                sumLow = _mm_add_epi16(sumLow, _mm_unpacklo_epi8(v, zero));
                sumHigh = _mm_add_epi16(sumHigh, _mm_unpackhi_epi8(v, zero));
                low = _mm_min_epu8(low, v);
                high = _mm_max_epu8(high, v);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lows + x0), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(highs + x0), high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x0), sumLow);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x0 + 8), sumHigh);
        }
    }
#endif
    // Only the leftover columns get starting values; filling from 0 would wipe the vector results.
    std::fill(sums + x0, sums + width, static_cast<uint16_t>(0));
    std::fill(lows + x0, lows + width, static_cast<unsigned char>(255));
    std::fill(highs + x0, highs + width, static_cast<unsigned char>(0));
    AccumulateColumns(source, y, rows, width, sums, lows, highs, x0);
}
}  // namespace

Binarizer::Binarizer(const VLRef<VLMatrix>& source) : m_source(source), m_keepBinaryImage(false) {}

Binarizer::~Binarizer() {}

// The pixel loops read one byte per pixel, so any other type has to be turned away here. Width and
// height mean something only after true.
bool Binarizer::SourceSize(int& width, int& height) const {
    if (!m_source || m_source->IsEmpty() || m_source->Type() != CV_8UC1) return false;
    width = m_source->Cols();
    height = m_source->Rows();
    return width > 0 && height > 0;
}

// Drops the old image first, so a failure leaves null and not a stale result. The white start
// matters: the histogram and block loops write black and otherwise keep what is there.
bool Binarizer::CreateBinaryImage(int width, int height) {
    m_binaryImage.Reset();
    if (width <= 0 || height <= 0) return false;
    const double white = 255.0;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    if (image->IsEmpty() || !image->Data()) return false;
    m_binaryImage = image;
    return true;
}

void Binarizer::PrepareRow(VLRef<BitArray>& row, int width) {
    if (!row || row->GetSize() < static_cast<size_t>(width))
        row = new BitArray(static_cast<size_t>(width));
    else
        row->Clear();
}

GlobalHistogramBinarizer::GlobalHistogramBinarizer(const VLRef<VLMatrix>& source) : Binarizer(source) {
    std::memset(m_buckets, 0, sizeof(m_buckets));
}

GlobalHistogramBinarizer::~GlobalHistogramBinarizer() {}

bool GlobalHistogramBinarizer::EstimateBlackPoint(const int32_t buckets[32], int& blackPoint) {
    int firstPeak = 0, maxCount = 0;
    for (int x = 0; x < 32; ++x)
        if (buckets[x] > maxCount) {
            firstPeak = x;
            maxCount = buckets[x];
        }
    // Weighting by squared distance keeps the first peak's own shoulder from winning: with that
    // peak at 25, 100 pixels in bucket 24 score 100, while 10 pixels in bucket 5 score 10 * 20 *
    // 20 = 4000.
    int secondPeak = 0;
    int64_t secondScore = 0;
    for (int x = 0; x < 32; ++x) {
        const int64_t d = x - firstPeak;
        const int64_t score = static_cast<int64_t>(buckets[x]) * d * d;
        if (score > secondScore) {
            secondPeak = x;
            secondScore = score;
        }
    }
    if (firstPeak > secondPeak) std::swap(firstPeak, secondPeak);
    // Peaks this close give no usable valley. A single filled bucket leaves the second peak at 0,
    // so a flat image in bucket 16 still passes: the valley is 11, the black point 88, and all its
    // pixels are white.
    if (secondPeak - firstPeak <= 32 / 16) return false;
    int best = secondPeak - 1;
    int64_t bestScore = -1;
    // The squared distance from the dark peak pulls the cut toward the bright side. Between peaks
    // 5 and 25 with equally empty buckets, 18 wins with 13 * 13 * 7 = 1183, and 18 << 3 gives a
    // black point of 144.
    for (int x = secondPeak - 1; x > firstPeak; --x) {
        const int64_t from = x - firstPeak;
        const int64_t score = from * from * (secondPeak - x) * (maxCount - buckets[x]);
        if (score > bestScore) {
            best = x;
            bestScore = score;
        }
    }
    blackPoint = best << kLuminanceShift;
    return true;
}

// The histogram comes from this row's raw pixels, but sharpened values are compared with the
// result. The row is prepared before the estimate, so a failed one leaves it without bits.
bool GlobalHistogramBinarizer::GetBlackRow(int y, VLRef<BitArray>& row) {
    int width = 0, height = 0;
    if (!SourceSize(width, height) || y < 0 || y >= height) return false;
    PrepareRow(row, width);
    const unsigned char* p = m_source->Ptr<unsigned char>(y);
    std::memset(m_buckets, 0, sizeof(m_buckets));
    for (int x = 0; x < width; ++x) ++m_buckets[p[x] >> kLuminanceShift];
    int blackPoint = 0;
    if (!EstimateBlackPoint(m_buckets, blackPoint)) return false;
    // Sharpening needs both neighbours, so the first and last pixels are never set. A flat area
    // keeps its value, while a thin bar of 100 between two 140s drops to (400 - 280) / 2 = 60.
    for (int x = 1; x + 1 < width; ++x) {
        const int sharpened = (4 * p[x] - p[x - 1] - p[x + 1]) >> 1;
        if (sharpened < blackPoint) row->Set(static_cast<size_t>(x));
    }
    return true;
}

VLRef<BitMatrix> GlobalHistogramBinarizer::GetBlackMatrix() {
    int width = 0, height = 0;
    if (!SourceSize(width, height)) return VLRef<BitMatrix>();
    VLRef<BitMatrix> matrix;
    if (m_keepBinaryImage) {
        if (!CreateBinaryImage(width, height)) return VLRef<BitMatrix>();
    } else {
        matrix = new BitMatrix(static_cast<size_t>(width), static_cast<size_t>(height));
    }
    std::memset(m_buckets, 0, sizeof(m_buckets));
    // Samples four rows and the middle three fifths of each, leaving out the borders. A height of
    // 100 reads rows 20, 40, 60 and 80.
    for (int i = 1; i < 5; ++i) {
        const unsigned char* p = m_source->Ptr<unsigned char>(height * i / 5);
        for (int x = width / 5; x < 4 * width / 5; ++x) ++m_buckets[p[x] >> kLuminanceShift];
    }
    int blackPoint = 0;
    if (!EstimateBlackPoint(m_buckets, blackPoint)) return VLRef<BitMatrix>();
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = m_source->Ptr<unsigned char>(y);
        if (m_keepBinaryImage) {
            // Without a branch per pixel: on noise every other pixel would mispredict it.
            unsigned char* out = m_binaryImage->Ptr<unsigned char>(y);
            for (int x = 0; x < width; ++x) out[x] = p[x] >= blackPoint ? out[x] : 0;
            continue;
        }
        for (int x = 0; x < width; ++x)
            if (p[x] < blackPoint) matrix->Set(static_cast<size_t>(x), static_cast<size_t>(y));
    }
    return matrix;
}

VLRef<Binarizer> GlobalHistogramBinarizer::CreateBinarizer(const VLRef<VLMatrix>& source) {
    return VLRef<Binarizer>(new GlobalHistogramBinarizer(source));
}

HybridBinarizer::HybridBinarizer(const VLRef<VLMatrix>& source, int blockSizePower, int option, bool keepBinaryImage)
    : GlobalHistogramBinarizer(source),
      m_blockSizePower(blockSizePower),
      m_blockSize(0),
      m_blockMask(0),
      m_minimumDimension(0),
      m_option(option) {
    // Has to precede Binarize, which chooses its output by this flag; the base constructor has
    // just cleared it.
    m_keepBinaryImage = keepBinaryImage;
    Binarize();
}

HybridBinarizer::~HybridBinarizer() {}

void HybridBinarizer::Binarize() {
    int width = 0, height = 0;
    const bool usable = SourceSize(width, height);
    // Powers outside 1 to 12 are replaced by a choice from the size: 1920 x 1080 gets 64-pixel
    // blocks, 1920 x 1000 gets 8-pixel ones.
    if (m_blockSizePower <= 0 || m_blockSizePower > 12)
        m_blockSizePower = (usable && (width < 1024 || height < 1024)) || !usable ? 3 : 6;
    m_blockSize = 1 << m_blockSizePower;
    m_blockMask = m_blockSize - 1;
    m_minimumDimension = 5 * m_blockSize;
    if (!usable) return;
    if (width < m_minimumDimension && height < m_minimumDimension) {
        // The qualified call is needed: the override in this class would just return
        // m_blackMatrix, which is still null.
        m_blackMatrix = GlobalHistogramBinarizer::GetBlackMatrix();
        return;
    }
    // Rounded up so that a partial block counts: 100 pixels in blocks of 8 make (100 + 7) >> 3 =
    // 13.
    const int subWidth = (width + m_blockSize - 1) >> m_blockSizePower;
    const int subHeight = (height + m_blockSize - 1) >> m_blockSizePower;
    std::vector<int> blackPoints(static_cast<size_t>(subWidth) * static_cast<size_t>(subHeight));
    ComputeBlackPoints(subWidth, subHeight, width, height, blackPoints);
    VLRef<BitMatrix> matrix;
    if (m_keepBinaryImage) {
        if (!CreateBinaryImage(width, height)) return;
    } else {
        matrix = new BitMatrix(static_cast<size_t>(width), static_cast<size_t>(height));
    }
    // A null matrix makes ApplyThresholds write the kept image instead.
    ApplyThresholds(subWidth, subHeight, width, height, blackPoints, matrix.Get());
    m_blackMatrix = matrix;
}

void HybridBinarizer::ComputeBlackPoints(int subWidth, int subHeight, int width, int height,
                                         std::vector<int>& blackPoints) const {
    const int rows = std::min(height, m_blockSize), columns = std::min(width, m_blockSize);
    // Per block row, each image column's sum, minimum and maximum over the block's rows first:
    // whole-width loops the compiler turns into vector code, where a block is only 8 pixels wide.
    // The minimum and maximum matter only while they lie within the dynamic range, and then
    // they are those of the whole block.
    std::vector<unsigned char> columnMin(static_cast<size_t>(width)), columnMax(static_cast<size_t>(width));
    // Up to 257 rows of 255 fit 16 bits, which halve the vector work of the widening sums.
    const bool narrow = rows <= 257;
    std::vector<uint32_t> columnSum(narrow ? 0 : static_cast<size_t>(width));
    std::vector<uint16_t> narrowSum(narrow ? static_cast<size_t>(width) : 0);
    for (int by = 0; by < subHeight; ++by) {
        // The last block is moved back to stay whole inside the image: at height 100, block row 12
        // starts at 92, not 96, and shares rows 92 to 95 with block row 11.
        const int yoffset = std::min(by << m_blockSizePower, std::max(0, height - m_blockSize));
        unsigned char* lows = columnMin.data();
        unsigned char* highs = columnMax.data();
        if (narrow) {
            ColumnStatistics(*m_source, yoffset, rows, width, narrowSum.data(), lows, highs);
            BlockBlackPoints(by, subWidth, width, rows, columns, narrowSum.data(), lows, highs, blackPoints);
        } else {
            // AccumulateColumns adds to what the arrays hold, so each block row has to start
            // afresh.
            std::fill(columnMin.begin(), columnMin.end(), static_cast<unsigned char>(255));
            std::fill(columnMax.begin(), columnMax.end(), static_cast<unsigned char>(0));
            std::fill(columnSum.begin(), columnSum.end(), 0u);
            AccumulateColumns(*m_source, yoffset, rows, width, columnSum.data(), lows, highs);
            BlockBlackPoints(by, subWidth, width, rows, columns, columnSum.data(), lows, highs, blackPoints);
        }
    }
}

// Block rows have to come top down and blocks left to right, because a flat block reads the points
// already stored to its left, above and above left.
template <typename Sum>
void HybridBinarizer::BlockBlackPoints(int by, int subWidth, int width, int rows, int columns, const Sum* sums,
                                       const unsigned char* lows, const unsigned char* highs,
                                       std::vector<int>& blackPoints) const {
    for (int bx = 0; bx < subWidth; ++bx) {
        const int xoffset = std::min(bx << m_blockSizePower, std::max(0, width - m_blockSize));
        int64_t sum = 0;
        int minimum = 255, maximum = 0;
        for (int c = xoffset; c < xoffset + columns; ++c) {
            sum += sums[c];
            minimum = std::min<int>(minimum, lows[c]);
            maximum = std::max<int>(maximum, highs[c]);
        }
        int average;
        if (maximum - minimum > kMinDynamicRange) {
            average = static_cast<int>(sum / (static_cast<int64_t>(rows) * columns));
        } else {
            // Half the minimum makes a flat block read as background. If its minimum lies below
            // the neighbours' weighted mean, it counts as the inside of a dark area and takes that
            // mean. With 120 at the left, 110 above and 130 above left, (240 + 110 + 130) / 4 =
            // 120: a block at 40 gets 120, one at 200 keeps 100.
            average = minimum / 2;
            if (by > 0 && bx > 0) {
                const size_t up = static_cast<size_t>(by - 1) * subWidth, here = static_cast<size_t>(by) * subWidth;
                const int neighbours = (2 * blackPoints[here + bx - 1] + blackPoints[up + bx] + blackPoints[up + bx - 1]) / 4;
                if (minimum < neighbours) average = neighbours;
            }
        }
        blackPoints[static_cast<size_t>(by) * subWidth + bx] = average;
    }
}

// Compares each block's pixels with the mean black point of the 5 x 5 blocks around it, which
// softens jumps between blocks. Equality counts as black, so an area of pure 0 with a threshold of
// 0 still turns black.
void HybridBinarizer::ApplyThresholds(int subWidth, int subHeight, int width, int height,
                                      const std::vector<int>& blackPoints, BitMatrix* matrix) {
    const int rows = std::min(height, m_blockSize), columns = std::min(width, m_blockSize);
    // Sums of the black points over rectangles of blocks from a table of prefix sums.
    const size_t tableWidth = static_cast<size_t>(subWidth) + 1;
    std::vector<int64_t> prefix(tableWidth * (static_cast<size_t>(subHeight) + 1), 0);
    for (int by = 0; by < subHeight; ++by) {
        int64_t rowSum = 0;
        for (int bx = 0; bx < subWidth; ++bx) {
            rowSum += blackPoints[static_cast<size_t>(by) * subWidth + bx];
            prefix[(by + 1) * tableWidth + bx + 1] = prefix[by * tableWidth + bx + 1] + rowSum;
        }
    }
    // Corners are inclusive block indices. The parts above and to the left are taken off, and
    // their common corner, taken off twice, is added back. The table's extra row and column of
    // zeros serve rectangles at the top and left edges.
    auto sumOver = [&](int x0, int y0, int x1, int y1) {
        return prefix[(y1 + 1) * tableWidth + x1 + 1] - prefix[y0 * tableWidth + x1 + 1] -
               prefix[(y1 + 1) * tableWidth + x0] + prefix[y0 * tableWidth + x0];
    };
    // A block row's thresholds spread over its pixel columns. Blocks at the far edges overlap
    // their neighbours and a pixel there is black under either threshold: the larger one holds.
    std::vector<unsigned char> columnThreshold(matrix ? 0 : static_cast<size_t>(width));
    for (int by = 0; by < subHeight; ++by) {
        const int yoffset = std::min(by << m_blockSizePower, std::max(0, height - m_blockSize));
        // Held two blocks from the edges so that the window keeps five rows: of 13 block rows, row
        // 0 uses rows 0 to 4 and row 12 uses 8 to 12.
        const int top = std::max(0, std::min(std::max(by, 2), subHeight - 3));
        std::fill(columnThreshold.begin(), columnThreshold.end(), static_cast<unsigned char>(0));
        for (int bx = 0; bx < subWidth; ++bx) {
            const int xoffset = std::min(bx << m_blockSizePower, std::max(0, width - m_blockSize));
            const int left = std::max(0, std::min(std::max(bx, 2), subWidth - 3));
            // The block rows and columns around the block, kept inside the grid of blocks.
            int y0 = top - 2, y1 = top + 2, x0 = left - 2, x1 = left + 2;
            if (subWidth < 5) {
                x0 = 0;
                x1 = subWidth - 1;
            }
            if (subHeight < 5) {
                y0 = 0;
                y1 = subHeight - 1;
            }
            y0 = std::max(0, y0);
            x0 = std::max(0, x0);
            y1 = std::min(subHeight - 1, y1);
            x1 = std::min(subWidth - 1, x1);
            const int count = std::max(0, y1 - y0 + 1) * std::max(0, x1 - x0 + 1);
            const int threshold = count > 0 ? static_cast<int>(sumOver(x0, y0, x1, y1) / count) : 0;
            if (!matrix) {
                // Black points are grey levels, so is their mean.
                const unsigned char t = static_cast<unsigned char>(std::min(std::max(threshold, 0), 255));
                for (int c = xoffset; c < xoffset + columns; ++c)
                    columnThreshold[static_cast<size_t>(c)] = std::max(columnThreshold[static_cast<size_t>(c)], t);
                continue;
            }
            // Set only adds black, so a pixel shared by overlapping blocks stays black once either
            // has marked it.
            for (int r = 0; r < rows; ++r) {
                const int y = yoffset + r;
                const unsigned char* p = m_source->Ptr<unsigned char>(y) + xoffset;
                for (int c = 0; c < columns; ++c)
                    if (p[c] <= threshold) matrix->Set(static_cast<size_t>(xoffset + c), static_cast<size_t>(y));
            }
        }
        if (matrix) continue;
        const unsigned char* t = columnThreshold.data();
        for (int r = 0; r < rows; ++r) {
            const unsigned char* p = m_source->Ptr<unsigned char>(yoffset + r);
            unsigned char* out = m_binaryImage->Ptr<unsigned char>(yoffset + r);
            // Keeping out[x] instead of writing 255 preserves the black that the previous block
            // row left in shared rows.
            for (int x = 0; x < width; ++x) out[x] = p[x] > t[x] ? out[x] : 0;
        }
    }
}

// Reads the cached matrix, so it fails when none was made, as in keep-image mode.
bool HybridBinarizer::GetBlackRow(int y, VLRef<BitArray>& row) {
    if (!m_blackMatrix || y < 0 || static_cast<size_t>(y) >= m_blackMatrix->GetHeight()) return false;
    m_blackMatrix->GetRow(static_cast<size_t>(y), row);
    return true;
}

VLRef<BitMatrix> HybridBinarizer::GetBlackMatrix() { return m_blackMatrix; }

// Power 0 lets the new source's size choose the blocks; this object's own settings are not passed
// on.
VLRef<Binarizer> HybridBinarizer::CreateBinarizer(const VLRef<VLMatrix>& source) {
    return VLRef<Binarizer>(new HybridBinarizer(source, 0, 0, false));
}

BinarizerToNothing::BinarizerToNothing(const VLRef<VLMatrix>& source, bool keepBinaryImage) : Binarizer(source) {
    m_keepBinaryImage = keepBinaryImage;
    int width = 0, height = 0;
    if (!keepBinaryImage || !SourceSize(width, height) || !CreateBinaryImage(width, height)) return;
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = m_source->Ptr<unsigned char>(y);
        unsigned char* out = m_binaryImage->Ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) out[x] = p[x] < kFixedThreshold ? 0 : 255;
    }
}

BinarizerToNothing::~BinarizerToNothing() {}

// Leaves out the first and last pixels, whereas GetBlackMatrix tests the full width.
bool BinarizerToNothing::GetBlackRow(int y, VLRef<BitArray>& row) {
    int width = 0, height = 0;
    if (!SourceSize(width, height) || y < 0 || y >= height) return false;
    PrepareRow(row, width);
    const unsigned char* p = m_source->Ptr<unsigned char>(y);
    for (int x = 1; x + 1 < width; ++x)
        if (p[x] < kFixedThreshold) row->Set(static_cast<size_t>(x));
    return true;
}

// Builds a new matrix from the source at each call and, unlike the other two, returns it in
// keep-image mode as well.
VLRef<BitMatrix> BinarizerToNothing::GetBlackMatrix() {
    int width = 0, height = 0;
    if (!SourceSize(width, height)) return VLRef<BitMatrix>();
    VLRef<BitMatrix> matrix(new BitMatrix(static_cast<size_t>(width), static_cast<size_t>(height)));
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = m_source->Ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x)
            if (p[x] < kFixedThreshold) matrix->Set(static_cast<size_t>(x), static_cast<size_t>(y));
    }
    return matrix;
}

VLRef<Binarizer> BinarizerToNothing::CreateBinarizer(const VLRef<VLMatrix>& source) {
    return VLRef<Binarizer>(new BinarizerToNothing(source, false));
}

}  // namespace zxing
