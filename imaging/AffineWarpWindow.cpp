// Each source coordinate of warpAffine is the sum of a fixed-point term of the destination's
// column and one of its row, rounded as warpAffine rounds them, then remapped: the window's
// coordinates are made the same way. A warp into a smaller destination through a shifted matrix
// rounds differently.
#include "imaging/AffineWarpWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/GeometricTransforms.h"

namespace velorin {

namespace {

constexpr int kInterBits = cv::INTER_BITS;
constexpr int kTabSize = 1 << kInterBits;
constexpr int kAffineBits = 10;
constexpr int kAffineScale = 1 << kAffineBits;

// The fixed-point terms of the window's columns in the source x and y.
void ColumnTerms(const double M[6], const cv::Rect& window, std::vector<int>& a, std::vector<int>& b) {
    a.resize(static_cast<size_t>(window.width));
    b.resize(a.size());
    for (int i = 0; i < window.width; ++i) {
        const int x = window.x + i;
        a[static_cast<size_t>(i)] = cv::saturate_cast<int>(M[0] * x * kAffineScale);
        b[static_cast<size_t>(i)] = cv::saturate_cast<int>(M[3] * x * kAffineScale);
    }
}

// The inverse of an affine warp and the column terms of columns 0 .. size - 1, kept for the
// matrix they were found for.
struct ColumnTable {
    double forward[6] = {0, 0, 0, 0, 0, 0};
    double M[6] = {0, 0, 0, 0, 0, 0};
    bool valid = false;
    std::vector<int> a, b;

    // M for forward, with the terms of at least the first `columns` columns.
    const double* For(const cv::Mat& matrix, int columns) {
        double f[6];
        cv::Mat m(2, 3, CV_64F, f);
        if (matrix.type() == CV_64FC1) {
            for (int k = 0; k < 3; ++k) {
                f[k] = matrix.at<double>(0, k);
                f[3 + k] = matrix.at<double>(1, k);
            }
        } else {
            matrix.convertTo(m, CV_64F);
        }
        if (!valid || std::memcmp(f, forward, sizeof f) != 0) {
            InvertAffineAsWarp(m, M);
            std::memcpy(forward, f, sizeof f);
            valid = true;
            a.clear();
            b.clear();
        }
        for (int x = static_cast<int>(a.size()); x < columns; ++x) {
            a.push_back(cv::saturate_cast<int>(M[0] * x * kAffineScale));
            b.push_back(cv::saturate_cast<int>(M[3] * x * kAffineScale));
        }
        return M;
    }
};

// The nearest-neighbour map of the window.
void NearestMap(const cv::Mat& forward, const cv::Rect& window, cv::Mat& xy) {
    double M[6];
    InvertAffineAsWarp(forward, M);
    constexpr int roundDelta = kAffineScale / 2;
    std::vector<int> adelta, bdelta;
    ColumnTerms(M, window, adelta, bdelta);
    for (int j = 0; j < window.height; ++j) {
        const int y = window.y + j;
        const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * kAffineScale) + roundDelta;
        const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAffineScale) + roundDelta;
        short* p = xy.ptr<short>(j);
        const int* a = adelta.data();
        const int* b = bdelta.data();
        // A loop without branches, so that it vectorises.
        for (int i = 0; i < window.width; ++i) {
            p[2 * i] = cv::saturate_cast<short>((X0 + a[i]) >> kAffineBits);
            p[2 * i + 1] = cv::saturate_cast<short>((Y0 + b[i]) >> kAffineBits);
        }
    }
}

// The linear warp of the window without the maps: each pixel's source position and fractions
// rounded as for the nearest map but to 1/32 pixel, blended as remap blends them. remap's
// weights are the products of the 5-bit fractions scaled by 32 to 15 bits and its sums are
// rounded off by 15 bits: the same as the products themselves rounded off by 10 bits, which a
// blend along x and then along y gives exactly (no rounding between the two).
void LinearWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, const cv::Rect& window, uchar border) {
    constexpr int roundDelta = kAffineScale / kTabSize / 2;
    constexpr int kFracShift = kAffineBits - kInterBits;
    constexpr int kHalf = 1 << (2 * kInterBits - 1);
    // A column's terms depend on the matrix and the column alone: the windows of one strip, drawn
    // one after another through one matrix, share them.
    thread_local ColumnTable table;
    const double* M = table.For(forward, window.x + window.width);
    dst.create(window.height, window.width, CV_8UC1);
    const int W = src.cols, H = src.rows;
    const size_t step = src.step;
    const uchar* S0 = src.data;
    // The four neighbours of (sx, sy), the border for those outside the source.
    auto at = [&](int x, int y) -> int { return x >= 0 && y >= 0 && x < W && y < H ? S0[y * step + x] : border; };
    auto one = [&](int X, int Y) -> uchar {
        const int sx = cv::saturate_cast<short>(X >> kInterBits), sy = cv::saturate_cast<short>(Y >> kInterBits);
        const int fx = X & (kTabSize - 1), fy = Y & (kTabSize - 1);
        int p00, p01, p10, p11;
        if (static_cast<unsigned>(sx) < static_cast<unsigned>(W - 1) &&
            static_cast<unsigned>(sy) < static_cast<unsigned>(H - 1)) {
            const uchar* p = S0 + static_cast<size_t>(sy) * step + sx;
            p00 = p[0];
            p01 = p[1];
            p10 = p[step];
            p11 = p[step + 1];
        } else if (sx >= W || sx + 1 < 0 || sy >= H || sy + 1 < 0) {
            return border;
        } else {
            p00 = at(sx, sy);
            p01 = at(sx + 1, sy);
            p10 = at(sx, sy + 1);
            p11 = at(sx + 1, sy + 1);
        }
        const int top = p00 * (kTabSize - fx) + p01 * fx, bottom = p10 * (kTabSize - fx) + p11 * fx;
        return static_cast<uchar>((top * (kTabSize - fy) + bottom * fy + kHalf) >> (2 * kInterBits));
    };
#if CV_SIMD128
    // Eight pixels at a time while all four neighbours of each lie inside the source: the pairs
    // of bytes side by side are gathered, and both blends are products of 16-bit pairs.
    // Row indices are packed into signed 16 bits below.
    const bool vector = W >= 2 && H >= 2 && H <= 0x7FFF && step <= 0xFFFF;
    const cv::v_uint32x4 lastX = cv::v_setall_u32(static_cast<unsigned>(W - 1)),
                         lastY = cv::v_setall_u32(static_cast<unsigned>(H - 1));
    const cv::v_int32x4 fraction = cv::v_setall_s32(kTabSize - 1), half = cv::v_setall_s32(kHalf);
    const cv::v_int16x8 whole = cv::v_setall_s16(kTabSize);
    const cv::v_uint16x8 stride = cv::v_setall_u16(static_cast<ushort>(step));
    // Positions are saturated to 16 bits before the test of one pixel: the same test on the
    // unsaturated ones needs a source below 2^15 on each side.
    const bool narrow = W <= 0x7FFF;
    const cv::v_int32x4 lastColumn = cv::v_setall_s32(W), lastRow = cv::v_setall_s32(H),
                        beforeFirst = cv::v_setall_s32(-1);
#endif
    for (int j = 0; j < window.height; ++j) {
        const int y = window.y + j;
        const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * kAffineScale) + roundDelta;
        const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAffineScale) + roundDelta;
        const int* a = table.a.data() + window.x;
        const int* b = table.b.data() + window.x;
        uchar* d = dst.ptr<uchar>(j);
        int i = 0;
#if CV_SIMD128
        const cv::v_int32x4 x0 = cv::v_setall_s32(X0), y0 = cv::v_setall_s32(Y0);
        // The last eight of a row overlap the eight before: their pixels come out the same twice.
        for (; vector && window.width >= 8 && i < window.width; i += 8) {
            if (i + 8 > window.width) i = window.width - 8;
            const cv::v_int32x4 xa = (x0 + cv::v_load(a + i)) >> kFracShift;
            const cv::v_int32x4 xb = (x0 + cv::v_load(a + i + 4)) >> kFracShift;
            const cv::v_int32x4 ya = (y0 + cv::v_load(b + i)) >> kFracShift;
            const cv::v_int32x4 yb = (y0 + cv::v_load(b + i + 4)) >> kFracShift;
            const cv::v_int32x4 sxa = xa >> kInterBits, sxb = xb >> kInterBits;
            const cv::v_int32x4 sya = ya >> kInterBits, syb = yb >> kInterBits;
            const cv::v_uint32x4 inside = (cv::v_reinterpret_as_u32(sxa) < lastX) &
                                          (cv::v_reinterpret_as_u32(sxb) < lastX) &
                                          (cv::v_reinterpret_as_u32(sya) < lastY) &
                                          (cv::v_reinterpret_as_u32(syb) < lastY);
            if (!cv::v_check_all(inside)) {
                // Eight wholly off the source (two pixels beyond its last row or column, or one
                // before its first) are the border.
                const cv::v_int32x4 off = (sxa >= lastColumn) | (sxa < beforeFirst);
                const cv::v_int32x4 offB = (sxb >= lastColumn) | (sxb < beforeFirst);
                const cv::v_int32x4 offY = (sya >= lastRow) | (sya < beforeFirst);
                const cv::v_int32x4 offYB = (syb >= lastRow) | (syb < beforeFirst);
                if (narrow && cv::v_check_all((off | offY) & (offB | offYB))) {
                    std::memset(d + i, border, 8);
                    continue;
                }
                for (int k = i; k < i + 8; ++k) d[k] = one((X0 + a[k]) >> kFracShift, (Y0 + b[k]) >> kFracShift);
                continue;
            }
            // Offsets sy * step + sx from 16-bit products: both factors are below 2^16 here.
            const cv::v_uint16x8 sy16 = cv::v_reinterpret_as_u16(cv::v_pack(sya, syb));
            cv::v_uint32x4 rowa, rowb;
            cv::v_mul_expand(sy16, stride, rowa, rowb);
            alignas(16) unsigned offset[8];
            cv::v_store_aligned(offset, rowa + cv::v_reinterpret_as_u32(sxa));
            cv::v_store_aligned(offset + 4, rowb + cv::v_reinterpret_as_u32(sxb));
            alignas(16) ushort upper[8], lower[8];
            for (int k = 0; k < 8; ++k) {
                std::memcpy(upper + k, S0 + offset[k], 2);
                std::memcpy(lower + k, S0 + offset[k] + step, 2);
            }
            cv::v_uint16x8 u0, u1, l0, l1;
            cv::v_expand(cv::v_reinterpret_as_u8(cv::v_load_aligned(upper)), u0, u1);
            cv::v_expand(cv::v_reinterpret_as_u8(cv::v_load_aligned(lower)), l0, l1);
            // (32 - fx, fx) beside each pixel's (left, right) pair.
            const cv::v_int16x8 fx = cv::v_pack(xa & fraction, xb & fraction);
            cv::v_int16x8 wx0, wx1;
            cv::v_zip(whole - fx, fx, wx0, wx1);
            const cv::v_int16x8 top = cv::v_pack(cv::v_dotprod(cv::v_reinterpret_as_s16(u0), wx0),
                                                 cv::v_dotprod(cv::v_reinterpret_as_s16(u1), wx1));
            const cv::v_int16x8 bottom = cv::v_pack(cv::v_dotprod(cv::v_reinterpret_as_s16(l0), wx0),
                                                    cv::v_dotprod(cv::v_reinterpret_as_s16(l1), wx1));
            const cv::v_int16x8 fy = cv::v_pack(ya & fraction, yb & fraction);
            cv::v_int16x8 wy0, wy1, tb0, tb1;
            cv::v_zip(whole - fy, fy, wy0, wy1);
            cv::v_zip(top, bottom, tb0, tb1);
            const cv::v_int32x4 ra = (cv::v_dotprod(tb0, wy0) + half) >> (2 * kInterBits);
            const cv::v_int32x4 rb = (cv::v_dotprod(tb1, wy1) + half) >> (2 * kInterBits);
            cv::v_pack_u_store(d + i, cv::v_pack(ra, rb));
        }
#endif
        for (; i < window.width; ++i) d[i] = one((X0 + a[i]) >> kFracShift, (Y0 + b[i]) >> kFracShift);
    }
}

}  // namespace

bool WarpAffineWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size full, cv::Rect window,
                      int interpolation, const cv::Scalar& border) {
    if (src.empty() || src.type() != CV_8UC1 || forward.cols != 3 || forward.rows != 2 ||
        (interpolation != cv::INTER_NEAREST && interpolation != cv::INTER_LINEAR) || full.width <= 0 ||
        full.height <= 0 || window.width <= 0 || window.height <= 0 || window.x < 0 || window.y < 0 ||
        window.x + window.width > full.width || window.y + window.height > full.height)
        return false;
    if (interpolation == cv::INTER_LINEAR) {
        LinearWindow(src, dst, forward, window, cv::saturate_cast<uchar>(border[0]));
        return true;
    }
    cv::Mat xy(window.height, window.width, CV_16SC2);
    NearestMap(forward, window, xy);
    cv::remap(src, dst, xy, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, border);
    return true;
}

}  // namespace velorin
