// warpPerspective finds each pixel's source position in blocks of columns: the sums of the
// block's first column, then per pixel the column's share, a quotient by the divisor, a clamp to
// int and a rounding to nearest. The same steps in the same order give the same doubles, so the
// window's positions are made here the same way, then sampled as remap samples them.
#include "imaging/ObliqueWarpWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/FixedPointBlend.h"

namespace velorin {

namespace {

// The width of warpPerspective's blocks of columns for a destination of this size.
int BlockWidth(cv::Size full) {
    constexpr int kBlock = 32;
    const int rows = std::min(kBlock / 2, full.height);
    return std::min(kBlock * kBlock / rows, full.width);
}

// The inverse the warp maps destination pixels through, found as the warp finds it.
bool InverseOf(const cv::Mat& forward, double M[9]) {
    if (forward.rows != 3 || forward.cols != 3 || (forward.type() != CV_64FC1 && forward.type() != CV_32FC1))
        return false;
    cv::Mat m(3, 3, CV_64F, M);
    forward.convertTo(m, m.type());
    cv::invert(m, m);
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(M[k])) return false;
    return true;
}

// Whether the divisor keeps one sign, well away from zero, over the window: it is linear in x and
// y, so its corners bound it.
bool DivisorClearOfZero(const double M[9], const cv::Rect& window) {
    const int xs[2] = {window.x, window.x + window.width - 1}, ys[2] = {window.y, window.y + window.height - 1};
    double least = HUGE_VAL, most = -HUGE_VAL;
    for (const int x : xs)
        for (const int y : ys) {
            const double w = M[6] * x + M[7] * y + M[8];
            least = std::min(least, w);
            most = std::max(most, w);
        }
    const double scale = std::abs(M[6]) * xs[1] + std::abs(M[7]) * ys[1] + std::abs(M[8]);
    const double margin = 1e-9 * scale;
    return least > margin || most < -margin;
}

#if CV_SIMD128_64F
// Four pixels at a time of a stretch of a block whose first column has sums bx, by, bw: the
// positions of pixels 0 .. (a multiple of four) - 1, that number returned.
template <bool clamp>
int Quotients(const double M[9], double bx, double by, double bw, double scale, int first, int count, int* px,
              int* py) {
    const cv::v_float64x2 m0 = cv::v_setall_f64(M[0]), m3 = cv::v_setall_f64(M[3]), m6 = cv::v_setall_f64(M[6]);
    const cv::v_float64x2 vx = cv::v_setall_f64(bx), vy = cv::v_setall_f64(by), vw = cv::v_setall_f64(bw);
    const cv::v_float64x2 vs = cv::v_setall_f64(scale), four = cv::v_setall_f64(4);
    const cv::v_float64x2 lo = cv::v_setall_f64(INT_MIN), hi = cv::v_setall_f64(INT_MAX);
    auto limit = [&](const cv::v_float64x2& v) { return clamp ? cv::v_max(lo, cv::v_min(hi, v)) : v; };
    // Columns as doubles, whole numbers: adding four keeps them exact.
    cv::v_float64x2 ca(first, first + 1.0), cb(first + 2.0, first + 3.0);
    int k = 0;
    for (; k + 4 <= count; k += 4, ca += four, cb += four) {
        const cv::v_float64x2 wa = vs / (m6 * ca + vw), wb = vs / (m6 * cb + vw);
        cv::v_store(px + k, cv::v_round(limit((vx + m0 * ca) * wa), limit((vx + m0 * cb) * wb)));
        cv::v_store(py + k, cv::v_round(limit((vy + m3 * ca) * wa), limit((vy + m3 * cb) * wb)));
    }
    return k;
}
#endif

// Source positions of destination pixels x0 .. x0 + n - 1 of row y, in units of 1 / scale
// pixel.
void RowPositions(const double M[9], int blockWidth, int y, int x0, int n, double scale, int* X, int* Y) {
    const double lowest = INT_MIN, highest = INT_MAX;
    for (int x = x0; x < x0 + n;) {
        const int block = x / blockWidth * blockWidth;
        const int stop = std::min(x0 + n, block + blockWidth);
        const double bx = M[0] * block + M[1] * y + M[2];
        const double by = M[3] * block + M[4] * y + M[5];
        const double bw = M[6] * block + M[7] * y + M[8];
        // Pixel k of this stretch lies in column first + k of the block.
        const int first = x - block, count = stop - x;
        int* px = X + (x - x0);
        int* py = Y + (x - x0);
        int k = 0;
#if CV_SIMD128_64F
        // Within half of int's range at both ends of the stretch, the quotients lie within it in
        // between (along a row each is monotonic while the divisor keeps its sign): the clamp
        // changes nothing there and is left out.
        const double safe = 1 << 30;
        auto within = [&](int c) {
            const double w = scale / (bw + M[6] * c);
            return std::abs((bx + M[0] * c) * w) < safe && std::abs((by + M[3] * c) * w) < safe;
        };
        if (count >= 4 && within(first) && within(first + count - 1))
            k = Quotients<false>(M, bx, by, bw, scale, first, count, px, py);
        else
            k = Quotients<true>(M, bx, by, bw, scale, first, count, px, py);
#endif
        for (; k < count; ++k) {
            const int c = first + k;
            const double w = scale / (bw + M[6] * c);
            px[k] = cvRound(std::max(lowest, std::min(highest, (bx + M[0] * c) * w)));
            py[k] = cvRound(std::max(lowest, std::min(highest, (by + M[3] * c) * w)));
        }
        x = stop;
    }
}

// The nearest pixels at positions X, Y (remap's: saturated to 16 bits, the border outside).
void NearestRow(const cv::Mat& src, const int* X, const int* Y, int n, uchar fill, uchar* d) {
    const int W = src.cols, H = src.rows;
    const size_t step = src.step;
    int i = 0;
#if CV_SIMD128
    // Eight at a time: offsets from 16-bit products, those outside read pixel 0 and take the
    // border. Negative 16-bit positions read as unsigned ones beyond any column or row here.
    if (W <= 0x7FFF && H <= 0x7FFF && step <= 0xFFFF) {
        const cv::v_uint16x8 columns = cv::v_setall_u16(static_cast<ushort>(W)),
                             rows = cv::v_setall_u16(static_cast<ushort>(H)),
                             stride = cv::v_setall_u16(static_cast<ushort>(step));
        const cv::v_uint8x16 border = cv::v_setall_u8(fill);
        for (; i + 8 <= n; i += 8) {
            const cv::v_uint16x8 sx = cv::v_reinterpret_as_u16(cv::v_pack(cv::v_load(X + i), cv::v_load(X + i + 4)));
            const cv::v_uint16x8 sy = cv::v_reinterpret_as_u16(cv::v_pack(cv::v_load(Y + i), cv::v_load(Y + i + 4)));
            const cv::v_uint16x8 inside = (sx < columns) & (sy < rows);
            cv::v_uint32x4 rowa, rowb, xa, xb;
            cv::v_mul_expand(sy, stride, rowa, rowb);
            cv::v_expand(sx, xa, xb);
            cv::v_int32x4 ia, ib;  // the mask widened with its sign: all ones or none
            cv::v_expand(cv::v_reinterpret_as_s16(inside), ia, ib);
            alignas(16) unsigned offset[8];
            cv::v_store_aligned(offset, (rowa + xa) & cv::v_reinterpret_as_u32(ia));
            cv::v_store_aligned(offset + 4, (rowb + xb) & cv::v_reinterpret_as_u32(ib));
            alignas(16) uchar picked[16] = {};
            for (int k = 0; k < 8; ++k) picked[k] = src.data[offset[k]];
            const cv::v_uint8x16 keep = cv::v_pack(inside, inside);
            alignas(16) uchar out[16];
            cv::v_store_aligned(out, cv::v_select(keep, cv::v_load_aligned(picked), border));
            std::memcpy(d + i, out, 8);
        }
    }
#endif
    for (; i < n; ++i) {
        // Saturated to 16 bits (saturate_cast overflows on positions near int's ends).
        const int sx = std::min(std::max(X[i], SHRT_MIN), SHRT_MAX), sy = std::min(std::max(Y[i], SHRT_MIN), SHRT_MAX);
        d[i] = static_cast<unsigned>(sx) < static_cast<unsigned>(W) && static_cast<unsigned>(sy) < static_cast<unsigned>(H)
                   ? src.data[static_cast<size_t>(sy) * step + static_cast<size_t>(sx)]
                   : fill;
    }
}

}  // namespace

bool WarpObliqueWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size full, cv::Rect window,
                       int interpolation, const cv::Scalar& border) {
    if (src.empty() || src.type() != CV_8UC1 || (interpolation != cv::INTER_NEAREST && interpolation != cv::INTER_LINEAR) ||
        full.width <= 0 || full.height <= 0 || window.width <= 0 || window.height <= 0 || window.x < 0 ||
        window.y < 0 || window.x + window.width > full.width || window.y + window.height > full.height)
        return false;
    double M[9];
    if (!InverseOf(forward, M) || !DivisorClearOfZero(M, window)) return false;
    const uchar fill = cv::saturate_cast<uchar>(border[0]);
    const int blockWidth = BlockWidth(full);
    const bool linear = interpolation == cv::INTER_LINEAR;
    const double scale = linear ? 1 << cv::INTER_BITS : 1.0;
    const int y0 = window.y, x0 = window.x, n = window.width, rows = window.height;
    dst.create(rows, n, CV_8UC1);
    if (linear) {
        // The window's positions at once, then blended with no row or column terms.
        std::vector<int> positions(2 * static_cast<size_t>(n) * rows + rows);
        int* X = positions.data();
        int* Y = X + static_cast<size_t>(n) * rows;
        const int* zero = Y + static_cast<size_t>(n) * rows;
        for (int j = 0; j < rows; ++j)
            RowPositions(M, blockWidth, y0 + j, x0, n, scale, X + static_cast<size_t>(j) * n,
                         Y + static_cast<size_t>(j) * n);
        BlendRows(src, fill, rows, n, zero, zero, X, Y, static_cast<size_t>(n), 0, dst);
        return true;
    }
    std::vector<int> positions(2 * static_cast<size_t>(n));
    int* X = positions.data();
    int* Y = X + n;
    for (int j = 0; j < rows; ++j) {
        RowPositions(M, blockWidth, y0 + j, x0, n, scale, X, Y);
        NearestRow(src, X, Y, n, fill, dst.ptr<uchar>(j));
    }
    return true;
}

}  // namespace velorin
