/*
 * Turns grey images into two levels by a fixed, local-mean or Otsu threshold, and thins two-level
 * shapes. The local-mean path validates its input, reduces the comparison to integers in a table
 * of 256 limits, then slides a block over the image with running column sums, sixteen pixels at a
 * time where SSE2 and the block area permit. Both thresholding functions that write an image mark
 * the result as binary, and the Otsu search reads that mark to return early. Thinning works in
 * place on its matrix and repeats until a pass deletes nothing.
 */
#include "imaging/Threshold.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <opencv2/imgproc.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/DecodeClock.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

// Largest block whose sums of 8-bit values stay exact in 32-bit integers.
constexpr int64_t kMaxBlockArea = 8388608;


// The bounds are those of the whole underlying buffer, so two separate regions of one parent image
// also count as sharing. That errs towards an extra allocation.
bool SharesPixels(const cv::Mat& a, const cv::Mat& b) {
    if (!a.data || !b.data) return false;
    return a.datastart < b.dataend && b.datastart < a.dataend;
}

#if defined(__SSE2__)
// Sixteen pixels of one row: window sums from the prefix sums of the column sums, compared
// with A * (v + K) in 32 bits. Exact where A * |v + K| fits in 16 x 16 bits, which the caller
// checks: every sum lies in [0, 255 A], so the comparison with the unclamped product is the one
// the per-grey table makes.
inline void ThresholdSixteen(const uint32_t* prefix, int bw, const uint8_t* v, uint8_t* d, int32_t* srow,
                             __m128i area, __m128i comp, __m128i below, __m128i notBelow) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum[4];
    for (int j = 0; j < 4; ++j) {
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + bw + 4 * j));
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + 4 * j));
        // Entry x + bw minus entry x is the sum of the bw column sums under the window of pixel x.
        // Unsigned wrap-around in the prefixes cancels in the difference.
        sum[j] = _mm_sub_epi32(hi, lo);
        if (srow) _mm_storeu_si128(reinterpret_cast<__m128i*>(srow + 4 * j), sum[j]);
    }
    const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    // Widened to 16 bits before K is added, as v + K runs from -256 to 511.
    const __m128i w0 = _mm_add_epi16(_mm_unpacklo_epi8(grey, zero), comp);
    const __m128i w1 = _mm_add_epi16(_mm_unpackhi_epi8(grey, zero), comp);
    // Each 32-bit lane holds v + K in its low half and zero in its high half, so the multiply-add
    // yields the signed product A * (v + K) alone. No sign extension is needed for negative
    // values.
    const __m128i m0 = _mm_cmplt_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi16(w0, zero), area));
    const __m128i m1 = _mm_cmplt_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi16(w0, zero), area));
    const __m128i m2 = _mm_cmplt_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi16(w1, zero), area));
    const __m128i m3 = _mm_cmplt_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi16(w1, zero), area));
    // The masks are 0 or -1 per lane, values that signed saturation keeps intact while narrowing
    // from 32 to 8 bits.
    const __m128i mask = _mm_packs_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(_mm_and_si128(mask, below), _mm_andnot_si128(mask, notBelow)));
}
#endif

// One pass of running sums: vertical column sums updated row by row, horizontal window
// sums over them, and the exact comparison s < A * (v + K) through a per-grey table.
// Rows from the first unsummed one (budget exceeded) onwards are set light, sums 0.
void LocalMeanRows(const cv::Mat& src, cv::Mat& out, cv::Mat* sums, int bw, int bh, const int32_t* limit,
                   int32_t K, uint8_t below, uint8_t notBelow, uint8_t light, int budget) {
    const int rows = src.rows, cols = src.cols;
    // The window of x covers x - ax to x - ax + bw - 1, so an even width reaches one pixel further
    // to the left: 4 covers x - 2 to x + 1.
    const int ax = bw / 2, ay = bh / 2;
    // Column sums live in the middle of a buffer whose ends replicate the edge columns.
    std::vector<int32_t> padded(static_cast<size_t>(cols) + bw - 1, 0);
    // With this offset the window of pixel x is padded[x] to padded[x + bw - 1], with no index
    // below zero.
    int32_t* col = padded.data() + ax;
    auto clampRow = [rows](int r) { return r < 0 ? 0 : (r >= rows ? rows - 1 : r); };

    // Sums for row 0. Rows above the image repeat row 0: a height of 5 adds row 0 three times,
    // then rows 1 and 2.
    for (int r = -ay; r < bh - ay; ++r) {
        const uint8_t* p = src.ptr<uint8_t>(clampRow(r));
        for (int x = 0; x < cols; ++x) col[x] += p[x];
    }

#if defined(__SSE2__)
    // Sixteen pixels at a time where the products fit the 16-bit multiply: the horizontal
    // window sums come from prefix sums (differences exact in wrap-around arithmetic).
    const int64_t A = static_cast<int64_t>(bw) * bh;
    // The area must fit a positive signed 16-bit factor, and a row must hold at least one group of
    // sixteen.
    const bool wide = A <= 32767 && cols >= 16;
    // One entry more than the padded row, for the leading zero.
    std::vector<uint32_t> prefix(wide ? static_cast<size_t>(cols) + bw : 0);
    const __m128i area = _mm_set1_epi32(static_cast<int32_t>(A));
    const __m128i comp = _mm_set1_epi16(static_cast<int16_t>(K));
    const __m128i belowBytes = _mm_set1_epi8(static_cast<char>(below));
    const __m128i notBelowBytes = _mm_set1_epi8(static_cast<char>(notBelow));
#else
    (void)K;
#endif
    // Wider rows take longer, so the clock is read more often: each 1024 rows below 2500 columns,
    // down to each 128 rows from 6500 on. An image with no more rows than that interval is not cut
    // short.
    const int shift = cols < 2500 ? 10 : (cols < 4500 ? 9 : (cols < 6500 ? 8 : 7));
    const int checkMask = (1 << shift) - 1;
    const int64_t start = budget > 0 ? GetDecodeClockMs() : 0;

    int y = 0;
    for (; y < rows; ++y) {
        if (budget > 0 && y > 0 && (y & checkMask) == 0 && GetDecodeClockMs() - start > budget) break;
        if (y > 0) {
            // Moves the column sums down by one row: the new bottom row enters and the old top row
            // leaves, both clamped to the image. With height 5 and y = 1, row 3 enters and one of
            // the three copies of row 0 leaves.
            const int addRow = clampRow(y - ay + bh - 1), subRow = clampRow(y - 1 - ay);
            if (addRow != subRow) {
                const uint8_t* pa = src.ptr<uint8_t>(addRow);
                const uint8_t* ps = src.ptr<uint8_t>(subRow);
                for (int x = 0; x < cols; ++x) col[x] += static_cast<int32_t>(pa[x]) - ps[x];
            }
        }
        // The replicated ends must be refreshed for each row, after the column sums have moved.
        const int32_t first = col[0], last = col[cols - 1];
        for (int i = 0; i < ax; ++i) padded[i] = first;
        for (int i = ax + cols; i < cols + bw - 1; ++i) padded[i] = last;

        const int32_t* pad = padded.data();
        const uint8_t* v = src.ptr<uint8_t>(y);
        uint8_t* d = out.ptr<uint8_t>(y);
        int32_t* srow = sums ? sums->ptr<int32_t>(y) : nullptr;
#if defined(__SSE2__)
        if (wide) {
            uint32_t* P = prefix.data();
            P[0] = 0;
            // Prefix sums four at a time by shifted adds (the scalar chain stalls on its stores),
            // two such groups a step so that only one add waits for the running total.
            const int count = cols + bw - 1;
            int i = 0;
            __m128i carry = _mm_setzero_si128();
            for (; i + 8 <= count; i += 8) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + i));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + i + 4));
                // Adding the group shifted by one lane and then by two gives its prefix sums: 1,
                // 2, 3, 4 becomes 1, 3, 5, 7 and then 1, 3, 6, 10.
                a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
                b = _mm_add_epi32(b, _mm_slli_si128(b, 4));
                a = _mm_add_epi32(a, _mm_slli_si128(a, 8));
                b = _mm_add_epi32(b, _mm_slli_si128(b, 8));
                a = _mm_add_epi32(a, carry);
                // The last lane of a is the total up to b; the last lane of b then carries into
                // the next step.
                b = _mm_add_epi32(b, _mm_shuffle_epi32(a, 0xFF));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i + 1), a);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i + 5), b);
                carry = _mm_shuffle_epi32(b, 0xFF);
            }
            for (; i + 4 <= count; i += 4) {
                __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad + i));
                q = _mm_add_epi32(q, _mm_slli_si128(q, 4));
                q = _mm_add_epi32(q, _mm_slli_si128(q, 8));
                q = _mm_add_epi32(q, carry);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i + 1), q);
                carry = _mm_shuffle_epi32(q, 0xFF);
            }
            // The scalar rest continues from the last entry stored by the groups above.
            for (; i < count; ++i) P[i + 1] = P[i] + static_cast<uint32_t>(pad[i]);
            int x = 0;
            for (; x + 16 <= cols; x += 16)
                ThresholdSixteen(P + x, bw, v + x, d + x, srow ? srow + x : nullptr, area, comp, belowBytes,
                                 notBelowBytes);
            // The columns left over use the table, which gives the same decision as the vector
            // comparison.
            for (; x < cols; ++x) {
                const int32_t s = static_cast<int32_t>(P[x + bw] - P[x]);
                if (srow) srow[x] = s;
                d[x] = s < limit[v[x]] ? below : notBelow;
            }
            continue;
        }
#endif
        int32_t s = 0;
        for (int i = 0; i < bw; ++i) s += pad[i];
        // The last column stands outside the loop, because sliding once more would read pad[cols -
        // 1 + bw], one past the end.
        const int lastX = cols - 1;
        for (int x = 0; x < lastX; ++x) {
            if (srow) srow[x] = s;
            d[x] = s < limit[v[x]] ? below : notBelow;
            s += pad[x + bw] - pad[x];
        }
        if (srow) srow[lastX] = s;
        d[lastX] = s < limit[v[lastX]] ? below : notBelow;
    }
    // y keeps its value from the break, so this runs for the rows the budget left over and for
    // none after a full pass.
    for (; y < rows; ++y) {
        std::fill_n(out.ptr<uint8_t>(y), cols, light);
        if (sums) std::fill_n(sums->ptr<int32_t>(y), cols, 0);
    }
}

}  // namespace

double ThresholdMatrix(const VLMatrix* src, VLMatrix* dst, int type, double threshold, double maxValue) {
    if (!src || !dst) return 0.0;
    try {
        // A separate result lets src and dst be the same matrix and keeps dst intact when the
        // library throws.
        cv::Mat out;
        const double used = cv::threshold(src->m_mat, out, threshold, maxValue, type);
        dst->m_mat = out;
        dst->SetBinary(true);
        return used;
    } catch (const cv::Exception&) {
        // Unsupported element types or threshold types leave dst as it was.
        return 0.0;
    }
}

void AdaptiveThresholdMatrix(const VLMatrix* src, VLMatrix* dst, int method, int type, int blockWidth,
                             int blockHeight, double maxValue, double compensation, int timeBudget,
                             VLMatrix* sums, int* sizes) {
    if (!src || !dst) return;
    if (blockWidth < 1 || blockHeight < 1) return;
    // Checked on the requested size, before the cap, so an oversized block is refused even on a
    // small image.
    if (static_cast<int64_t>(blockWidth) * blockHeight > kMaxBlockArea) return;
    if (method != 0 || (type != 0 && type != 1)) return;
    const cv::Mat& grey = src->m_mat;
    // A shorter side of 480 caps the block at 432; a side of 1 gives 0 and leaves dst alone.
    const int cap = static_cast<int>(std::min(grey.rows, grey.cols) * 0.9);
    if (cap <= 0) return;
    const int bw = std::min(blockWidth, cap), bh = std::min(blockHeight, cap);

    cv::Mat blockSums;
    if (maxValue < 0 || grey.empty()) {
        // A negative maxValue empties dst, yet dst is still marked binary and the sums and sizes
        // are still reported.
        dst->m_mat.release();
    } else {
        if (grey.type() != CV_8UC1) return;
        const uint8_t M = cv::saturate_cast<uint8_t>(cvRound(maxValue));
        const int64_t A = static_cast<int64_t>(bw) * bh;
        // An integer offset lets the mean test run on whole sums without a division. A
        // compensation of 2.5 becomes 3 for type 0 and 2 for type 1.
        double k = type == 0 ? std::ceil(compensation) : std::floor(compensation);
        // Beyond +-256 every pixel lands on the same side; clamping keeps the table exact.
        if (!(k > -256.0)) k = -256.0;
        if (k > 256.0) k = 256.0;
        // NaN fails the first comparison above and becomes -256, so this conversion stays defined.
        const int K = static_cast<int>(k);
        int32_t limit[256];
        const int64_t maxSum = 255 * A;
        for (int v = 0; v < 256; ++v) {
            const int64_t t = A * (v + K);
            // Block sums lie in 0..255 A, so -1 is below all of them and 255 A + 1 above all;
            // clamping to these keeps each decision and fits 32 bits even at the largest area. For
            // a 3 x 3 block, K = 5 and grey 100, the limit is 945, so sums up to 944 count as
            // below.
            limit[v] = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(t, -1), maxSum + 1));
        }

        cv::Mat out;
        // The window still reads source rows above the current one, so output written over the
        // source would corrupt later sums.
        if (SharesPixels(dst->m_mat, grey)) {
            out.create(grey.rows, grey.cols, CV_8UC1);
        } else {
            dst->m_mat.create(grey.rows, grey.cols, CV_8UC1);
            out = dst->m_mat;
        }
        if (sums) blockSums.create(grey.rows, grey.cols, CV_32SC1);
        // Type 0 gives M where the block mean is below grey + K, type 1 gives it everywhere else.
        // Rows past the budget get M in both types.
        const uint8_t below = type == 0 ? M : 0, notBelow = type == 0 ? 0 : M;
        LocalMeanRows(grey, out, sums ? &blockSums : nullptr, bw, bh, limit, K, below, notBelow, M, timeBudget);
        dst->m_mat = out;
    }
    dst->SetBinary(true);
    if (sums) sums->m_mat = blockSums;
    if (sizes) {
        sizes[0] = bw;
        sizes[1] = bh;
    }
}

// Picks the grey level that best separates the pixels up to it from those above it. The result
// belongs to the darker class: with half the pixels at 50 and half at 200 it is 50. A rectangle
// wholly outside the image leaves the histogram empty and yields 0.
int OtsuThresholdInRect(const VLMatrix* image, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!image) return -1;
    if (image->IsBinary()) return 128;
    const cv::Mat& m = image->m_mat;
    if (m.empty() || m.depth() != CV_8U || width <= 0 || height <= 0) return 0;
    const int ch = m.channels();
    // The far edge is computed in 64 bits, as y + height may overflow 32. Both ends are inclusive.
    const int y0 = std::max(y, 0), y1 = static_cast<int>(std::min<int64_t>(int64_t(y) + height - 1, m.rows - 1));
    const int x0 = std::max(x, 0), x1 = static_cast<int>(std::min<int64_t>(int64_t(x) + width - 1, m.cols - 1));
    int64_t hist[256] = {0};
    for (int r = y0; r <= y1; ++r) {
        const uint8_t* p = m.ptr<uint8_t>(r);
        // For images of several channels the first one alone is counted.
        for (int c = x0; c <= x1; ++c) ++hist[p[c * ch]];
    }
    // A rectangle cut by the image edge still counts with its full area.
    const float area = static_cast<float>(int64_t(width) * height);
    float mT = 0.f;
    for (int k = 0; k < 256; ++k) mT += k * (hist[k] / area);
    int64_t cum = 0;
    float m1 = 0.f, best = 0.f;
    int result = 0;
    for (int k = 0; k < 256; ++k) {
        cum += hist[k];
        m1 += k * (hist[k] / area);
        const float w = cum / area;
        // Between-class variance from the share w and partial mean m1 of the darker class. With w
        // at 0 or 1 one class is empty and the division gives infinity or NaN, which the finite
        // test drops.
        const float v = (mT * w - m1) * (mT * w - m1) / ((1.f - w) * w);
        // The strict comparison keeps the lowest level among equals, such as the empty bins
        // between two peaks.
        if (std::isfinite(v) && v > best) {
            best = v;
            result = k;
        }
    }
    return result;
}

namespace {

// Ring order: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
const int kRingDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
const int kRingDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

inline void ReadRing(const cv::Mat& image, int row, int col, uint8_t* ring, uint8_t fill) {
    for (int i = 0; i < 8; ++i) {
        const int r = row + kRingDy[i], c = col + kRingDx[i];
        ring[i] = (r < 0 || c < 0 || r >= image.rows || c >= image.cols) ? fill : image.at<uint8_t>(r, c);
    }
}

}  // namespace

void GetNeighbourRing(const cv::Mat& image, int row, int col, std::vector<uint8_t>& ring, uint8_t fill) {
    ring.assign(8, 0);
    if (image.empty() || image.type() != CV_8UC1) return;
    if (row < 0 || col < 0 || row >= image.rows || col >= image.cols) return;
    ReadRing(image, row, col, ring.data(), fill);
}

// Deletes foreground pixels whose neighbourhood matches a template, one rotation after another,
// until a whole pass finds no match. Deleted pixels become background and are not examined again,
// so the loop ends even without a limit.
int ThinImage(VLMatrix* image, int foreground, int maxPasses) {
    if (!image || image->m_mat.empty() || image->m_mat.type() != CV_8UC1) return 0;
    cv::Mat& m = image->m_mat;
    const uint8_t fg = static_cast<uint8_t>(foreground);
    const uint8_t bg = static_cast<uint8_t>(255 - foreground);

    // Templates row by row ('x' foreground, 'o' not foreground, ' ' anything; centre 'C').
    static const char* const kTemplates[4] = {" x oCxo  ", "o  oCx x ", "o xoCxo  ", "o  oCxo x"};
    // Maps ring positions to cells of the row-by-row 3 x 3 template: position 3, the right
    // neighbour, is cell 5.
    static const int kRingCell[8] = {0, 1, 2, 5, 8, 7, 6, 3};
    char rings[4][4][8];  // [rotation][template][ring position]
    for (int t = 0; t < 4; ++t) {
        // A quarter turn moves each neighbour two places along the ring, so top (1) becomes right
        // (3).
        for (int rot = 0; rot < 4; ++rot)
            for (int i = 0; i < 8; ++i) rings[rot][t][(i + 2 * rot) % 8] = kTemplates[t][kRingCell[i]];
    }

    std::vector<int> listed;
    for (int pass = 1;; ++pass) {
        // Tested before any work, so a limit of 0 returns 1 with the image unchanged.
        if (maxPasses != -1 && pass - 1 >= maxPasses) return pass;
        bool changed = false;
        for (int rot = 0; rot < 4; ++rot) {
            listed.clear();
            for (int t = 0; t < 4; ++t) {
                const char* req = rings[rot][t];
                for (int r = 0; r < m.rows; ++r) {
                    const uint8_t* p = m.ptr<uint8_t>(r);
                    for (int c = 0; c < m.cols; ++c) {
                        if (p[c] == bg) continue;
                        uint8_t ring[8];
                        // Neighbours outside the image read as background, so border pixels can
                        // match like any others.
                        ReadRing(m, r, c, ring, bg);
                        bool match = true;
                        for (int i = 0; i < 8 && match; ++i) {
                            if (req[i] == 'x') match = ring[i] == fg;
                            else if (req[i] == 'o') match = ring[i] != fg;
                        }
                        if (match) listed.push_back(r * m.cols + c);
                    }
                }
            }
            if (!listed.empty()) changed = true;
            // Deletion waits until all four templates have scanned, so they judge the same pixels
            // whatever the scan order. The next rotation sees the result. A pixel listed by two
            // templates is just written twice.
            for (int idx : listed) m.at<uint8_t>(idx / m.cols, idx % m.cols) = bg;
        }
        if (!changed) return pass;
    }
}

}  // namespace velorin
