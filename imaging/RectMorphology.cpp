#include "imaging/RectMorphology.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velorin {

namespace {

// d[x] = min or max of s[x + o] over offsets o in [-before, after] that stay inside [0, n).
template <bool kMin>
inline void Combine(uint8_t* __restrict d, const uint8_t* __restrict s, int n) {
    for (int x = 0; x < n; ++x) d[x] = kMin ? std::min(d[x], s[x]) : std::max(d[x], s[x]);
}

template <bool kMin>
void FilterRow(const uint8_t* s, uint8_t* d, int n, int before, int after) {
    std::copy(s, s + n, d);
    for (int o = -before; o <= after; ++o) {
        if (o == 0) continue;
        const int from = std::max(0, -o), to = std::min(n, n - o);
        if (from < to) Combine<kMin>(d + from, s + from + o, to - from);
    }
}

// One erosion (kMin) or dilation with the rectangle anchored at (width / 2, height / 2).
template <bool kMin>
void Pass(const cv::Mat& src, cv::Mat& dst, int width, int height) {
    const int rows = src.rows, cols = src.cols;
    const int left = width / 2, right = width - 1 - left;
    const int up = height / 2, down = height - 1 - up;
    // The row-wise pass into an image of its own; a rectangle one pixel wide has none.
    cv::Mat across;
    if (width > 1) {
        across.create(rows, cols, CV_8UC1);
        for (int y = 0; y < rows; ++y) FilterRow<kMin>(src.ptr<uint8_t>(y), across.ptr<uint8_t>(y), cols, left, right);
    } else {
        across = src;
    }
    dst.create(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y) {
        uint8_t* d = dst.ptr<uint8_t>(y);
        const int first = std::max(0, y - up), last = std::min(rows - 1, y + down);
        const uint8_t* s = across.ptr<uint8_t>(first);
        std::copy(s, s + cols, d);
        for (int r = first + 1; r <= last; ++r) Combine<kMin>(d, across.ptr<uint8_t>(r), cols);
    }
}

}  // namespace

bool RectMorphology(const cv::Mat& src, cv::Mat& dst, int index, int width, int height) {
    if (src.type() != CV_8UC1 || src.empty() || width <= 0 || height <= 0 || index < 0 || index > 3) return false;
    cv::Mat between;
    switch (index) {
        case 0: Pass<false>(src, dst, width, height); break;
        case 1: Pass<true>(src, dst, width, height); break;
        case 2:
            Pass<false>(src, between, width, height);
            Pass<true>(between, dst, width, height);
            break;
        default:
            Pass<true>(src, between, width, height);
            Pass<false>(between, dst, width, height);
            break;
    }
    return true;
}

}  // namespace velorin
