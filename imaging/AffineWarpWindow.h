// A window of an affine warp drawn alone, pixel for pixel what OpenCV's warpAffine writes there
// when it fills the whole destination.
#pragma once

#include <opencv2/core.hpp>

namespace velorin {

// The window of an affine warp of src (2 x 3, source to destination) into a destination of size
// full, with a constant border. Nearest or linear 8-bit only; false (dst untouched) otherwise or
// when the window leaves the destination.
bool WarpAffineWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size full, cv::Rect window,
                      int interpolation, const cv::Scalar& border);

}  // namespace velorin
