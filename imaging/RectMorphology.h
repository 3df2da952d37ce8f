// Grey morphology with a full rectangle of width x height anchored at its centre, on 8-bit
// one-channel images: the rectangle's minimum or maximum is the column-wise one of the row-wise
// ones, so each pass costs the kernel's side rather than its area. Pixels outside the image
// never win (a constant border of the neutral value), as in the library's default.
#pragma once

#include <opencv2/core.hpp>

namespace velorin {

// index: the engine's morphology index (0 dilate, 1 erode, 2 close, 3 open). Writes dst and
// returns true for 8-bit one-channel sources and positive sides; else returns false, dst
// untouched. dst must not share pixels with src.
bool RectMorphology(const cv::Mat& src, cv::Mat& dst, int index, int width, int height);

}  // namespace velorin
