// Linear blending of 8-bit pixels at source positions in 1/32 pixel, rounded as OpenCV's remap
// rounds them with a constant border: the warps drawn here without maps share it.
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace velorin {

// Rows 0 .. rows - 1 of n pixels into dst (8-bit, at least that size). Pixel i of row j lies at
// ((rowX[j] + a[j * rowStride + i]) >> shift, (rowY[j] + b[j * rowStride + i]) >> shift) in 1/32
// pixel: a row's own term plus a column's in 1/1024 pixel (shift 5), or (zero row terms, shift 0)
// the positions themselves. No other shift.
void BlendRows(const cv::Mat& src, uchar border, int rows, int n, const int* rowX, const int* rowY, const int* a,
               const int* b, size_t rowStride, int shift, cv::Mat& dst);

}  // namespace velorin
