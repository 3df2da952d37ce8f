// Pixel-exact comparison of two images, the key of memos that skip work repeated on one input.
#pragma once

#include <opencv2/core.hpp>

namespace velorin {

// Same size, type and pixel bytes.
bool SamePixels(const cv::Mat& a, const cv::Mat& b);

}  // namespace velorin
