/*
 * Decides whether a strip came from a black-and-white image and, if so, blurs it along its rows.
 * The test reads the source image and not the strip, while the blur width comes from the strip's
 * own run lengths.
 */
#include "decode/ThresholdedStripSmoothing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace velorin {
namespace qtx {

namespace {

bool IsThresholdedUnder(const VLMatrix& image, const VLPoint_<int> quad[4]) {
    if (image.IsEmpty() || image.Type() != CV_8UC1) return false;
    int x0 = quad[0].x, x1 = quad[0].x, y0 = quad[0].y, y1 = quad[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, quad[i].x), x1 = std::max(x1, quad[i].x);
        y0 = std::min(y0, quad[i].y), y1 = std::max(y1, quad[i].y);
    }
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, image.Cols() - 1), y1 = std::min(y1, image.Rows() - 1);
    if (x1 < x0 || y1 < y0) return false;
    int64_t extreme = 0;
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* p = image.Ptr(y);
        for (int x = x0; x <= x1; ++x) extreme += p[x] == 0 || p[x] == 255;
    }
    // A box of 100 by 40 pixels needs 3880 pure black or white ones out of 4000.
    return extreme * 100 >= static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) * 97;
}

}  // namespace

bool SmoothThresholdedStrip(const VLMatrix& image, const VLPoint_<int> quad[4], const VLMatrix& strip,
                            VLMatrix& smoothed) {
    if (strip.IsEmpty() || strip.Type() != CV_8UC1 || !IsThresholdedUnder(image, quad)) return false;
    const int W = strip.Cols(), H = strip.Rows();
    std::vector<int> lengths(static_cast<size_t>(W) + 1, 0);
    for (int y = 0; y < H; ++y) {
        const unsigned char* p = strip.Ptr(y);
        int start = 0;
        for (int x = 1; x < W; ++x) {
            // A run is counted when the next one begins, so the last run of a row never enters the
            // histogram.
            if ((p[x] < 128) == (p[x - 1] < 128)) continue;
            // A run touching the strip's end may be cut.
            if (start > 0) ++lengths[static_cast<size_t>(x - start)];
            start = x;
        }
    }
    // On a tie the shorter length wins, as max_element returns the first maximum.
    const int common = static_cast<int>(std::max_element(lengths.begin() + 1, lengths.end()) - lengths.begin());
    if (lengths[static_cast<size_t>(common)] == 0) return false;
    cv::Mat out;
    // A commonest run of 4 gives a sigma of 2 along the row; the tiny vertical sigma keeps rows
    // practically unmixed.
    cv::GaussianBlur(strip.Mat(), out, cv::Size(0, 0), 0.5 * common, 0.01);
    smoothed = VLMatrix();
    smoothed.Mat() = out;
    return true;
}

}  // namespace qtx
}  // namespace velorin
