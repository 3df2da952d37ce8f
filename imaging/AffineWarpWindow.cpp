// Each source coordinate of warpAffine is the sum of a fixed-point term of the destination's
// column and one of its row, rounded as warpAffine rounds them, then remapped: the window's
// coordinates are made the same way. A warp into a smaller destination through a shifted matrix
// rounds differently.
#include "imaging/AffineWarpWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/FixedPointBlend.h"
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
// rounded as for the nearest map but to 1/32 pixel, blended as remap blends them.
void LinearWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, const cv::Rect& window, uchar border) {
    constexpr int roundDelta = kAffineScale / kTabSize / 2;
    // A column's terms depend on the matrix and the column alone: the windows of one strip, drawn
    // one after another through one matrix, share them.
    thread_local ColumnTable table;
    const double* M = table.For(forward, window.x + window.width);
    dst.create(window.height, window.width, CV_8UC1);
    // The strips' windows are a few rows high: their row terms fit on the stack.
    constexpr int kFew = 64;
    int few[2 * kFew];
    std::vector<int> many;
    if (window.height > kFew) many.resize(2 * static_cast<size_t>(window.height));
    int* X0 = window.height > kFew ? many.data() : few;
    int* Y0 = X0 + window.height;
    for (int j = 0; j < window.height; ++j) {
        const int y = window.y + j;
        X0[j] = cv::saturate_cast<int>((M[1] * y + M[2]) * kAffineScale) + roundDelta;
        Y0[j] = cv::saturate_cast<int>((M[4] * y + M[5]) * kAffineScale) + roundDelta;
    }
    BlendRows(src, border, window.height, window.width, X0, Y0, table.a.data() + window.x, table.b.data() + window.x,
              0, kAffineBits - kInterBits, dst);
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
