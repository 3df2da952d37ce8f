// The blend of remap with 16-bit positions and 5-bit fractions: its weights are the products of
// the fractions scaled by 32 to 15 bits and its sums are rounded off by 15 bits: the same as the
// products themselves rounded off by 10 bits, which a blend along x and then along y gives
// exactly (no rounding between the two).
#include "imaging/FixedPointBlend.h"

#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace velorin {

namespace {

// The shift is a constant of each caller: one copy of the loop for each.
template <int shift>
void Blend(const cv::Mat& src, uchar border, int rows, int n, const int* rowX, const int* rowY, const int* columnX,
           const int* columnY, size_t rowStride, cv::Mat& dst) {
    constexpr int kInterBits = cv::INTER_BITS;
    constexpr int kTabSize = 1 << kInterBits;
    constexpr int kHalf = 1 << (2 * kInterBits - 1);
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
    for (int j = 0; j < rows; ++j) {
        const int X0 = rowX[j], Y0 = rowY[j];
        const int* a = columnX + j * rowStride;
        const int* b = columnY + j * rowStride;
        uchar* d = dst.ptr<uchar>(j);
        int i = 0;
#if CV_SIMD128
        const cv::v_int32x4 x0 = cv::v_setall_s32(X0), y0 = cv::v_setall_s32(Y0);
        // The last eight of a row overlap the eight before: their pixels come out the same twice.
        for (; vector && n >= 8 && i < n; i += 8) {
            if (i + 8 > n) i = n - 8;
            const cv::v_int32x4 xa = (x0 + cv::v_load(a + i)) >> shift;
            const cv::v_int32x4 xb = (x0 + cv::v_load(a + i + 4)) >> shift;
            const cv::v_int32x4 ya = (y0 + cv::v_load(b + i)) >> shift;
            const cv::v_int32x4 yb = (y0 + cv::v_load(b + i + 4)) >> shift;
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
                for (int k = i; k < i + 8; ++k) d[k] = one((X0 + a[k]) >> shift, (Y0 + b[k]) >> shift);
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
        for (; i < n; ++i) d[i] = one((X0 + a[i]) >> shift, (Y0 + b[i]) >> shift);
    }
}

}  // namespace

void BlendRows(const cv::Mat& src, uchar border, int rows, int n, const int* rowX, const int* rowY,
               const int* columnX, const int* columnY, size_t rowStride, int shift, cv::Mat& dst) {
    switch (shift) {
        case 0: return Blend<0>(src, border, rows, n, rowX, rowY, columnX, columnY, rowStride, dst);
        case 5: return Blend<5>(src, border, rows, n, rowX, rowY, columnX, columnY, rowStride, dst);
        default: break;
    }
    CV_Error(cv::Error::StsBadArg, "BlendRows: unsupported shift");
}

}  // namespace velorin
