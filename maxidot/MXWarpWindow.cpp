// A window of an affine warp, pixel for pixel what OpenCV's warpAffine writes there when it fills
// the whole destination: each source coordinate is the sum of a fixed-point term of the
// destination's column and one of its row, rounded as warpAffine rounds them, then remapped.
// A warp into a smaller destination through a shifted matrix rounds differently.
#include <algorithm>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/GeometricTransforms.h"
#include "maxidot/MXSampler.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kInterBits = cv::INTER_BITS;
constexpr int kTabSize = 1 << kInterBits;
constexpr int kAffineBits = 10;
constexpr int kAffineScale = 1 << kAffineBits;

void AffineMaps(const cv::Mat& forward, const cv::Rect& window, bool nearest, cv::Mat& xy, cv::Mat& alpha) {
    double M[6];
    InvertAffineAsWarp(forward, M);
    const int roundDelta = nearest ? kAffineScale / 2 : kAffineScale / kTabSize / 2;
    std::vector<int> adelta(static_cast<size_t>(window.width)), bdelta(adelta.size());
    for (int i = 0; i < window.width; ++i) {
        const int x = window.x + i;
        adelta[static_cast<size_t>(i)] = cv::saturate_cast<int>(M[0] * x * kAffineScale);
        bdelta[static_cast<size_t>(i)] = cv::saturate_cast<int>(M[3] * x * kAffineScale);
    }
    for (int j = 0; j < window.height; ++j) {
        const int y = window.y + j;
        const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * kAffineScale) + roundDelta;
        const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAffineScale) + roundDelta;
        short* p = xy.ptr<short>(j);
        const int* a = adelta.data();
        const int* b = bdelta.data();
        // Loops without branches, so that they vectorise.
        if (nearest) {
            for (int i = 0; i < window.width; ++i) {
                p[2 * i] = cv::saturate_cast<short>((X0 + a[i]) >> kAffineBits);
                p[2 * i + 1] = cv::saturate_cast<short>((Y0 + b[i]) >> kAffineBits);
            }
            continue;
        }
        ushort* w = alpha.ptr<ushort>(j);
        int i = 0;
#if CV_SIMD128
        // Eight columns at a time, packed with the same saturation as the loop below.
        const cv::v_int32x4 x0 = cv::v_setall_s32(X0), y0 = cv::v_setall_s32(Y0), mask = cv::v_setall_s32(kTabSize - 1);
        for (; i + 8 <= window.width; i += 8) {
            const cv::v_int32x4 xa = (x0 + cv::v_load(a + i)) >> (kAffineBits - kInterBits);
            const cv::v_int32x4 xb = (x0 + cv::v_load(a + i + 4)) >> (kAffineBits - kInterBits);
            const cv::v_int32x4 ya = (y0 + cv::v_load(b + i)) >> (kAffineBits - kInterBits);
            const cv::v_int32x4 yb = (y0 + cv::v_load(b + i + 4)) >> (kAffineBits - kInterBits);
            cv::v_store_interleave(p + 2 * i, cv::v_pack(xa >> kInterBits, xb >> kInterBits),
                                   cv::v_pack(ya >> kInterBits, yb >> kInterBits));
            const cv::v_int32x4 wa = ((ya & mask) << kInterBits) + (xa & mask);
            const cv::v_int32x4 wb = ((yb & mask) << kInterBits) + (xb & mask);
            cv::v_store(w + i, cv::v_reinterpret_as_u16(cv::v_pack(wa, wb)));
        }
#endif
        for (; i < window.width; ++i) {
            const int x = (X0 + a[i]) >> (kAffineBits - kInterBits), y1 = (Y0 + b[i]) >> (kAffineBits - kInterBits);
            p[2 * i] = cv::saturate_cast<short>(x >> kInterBits);
            p[2 * i + 1] = cv::saturate_cast<short>(y1 >> kInterBits);
            w[i] = static_cast<ushort>((y1 & (kTabSize - 1)) * kTabSize + (x & (kTabSize - 1)));
        }
    }
}

}  // namespace

bool RotateMaxiCodeWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size full, cv::Rect window,
                          int interpolation, const cv::Scalar& border) {
    if (src.empty() || src.type() != CV_8UC1 || forward.cols != 3 || forward.rows != 2 ||
        (interpolation != cv::INTER_NEAREST && interpolation != cv::INTER_LINEAR) || full.width <= 0 ||
        full.height <= 0 || window.width <= 0 || window.height <= 0 || window.x < 0 || window.y < 0 ||
        window.x + window.width > full.width || window.y + window.height > full.height)
        return false;
    const bool nearest = interpolation == cv::INTER_NEAREST;
    cv::Mat xy(window.height, window.width, CV_16SC2), alpha;
    if (!nearest) alpha.create(window.height, window.width, CV_16UC1);
    AffineMaps(forward, window, nearest, xy, alpha);
    cv::remap(src, dst, xy, alpha, interpolation, cv::BORDER_CONSTANT, border);
    return true;
}

}  // namespace qtx
}  // namespace velorin
