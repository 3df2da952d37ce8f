// A window of a 3 x 3 (oblique view) warp drawn without OpenCV's warp, pixel for pixel what its
// warpPerspective writes there when it fills the whole destination.
#pragma once

#include <opencv2/core.hpp>

namespace velorin {

// The window of the warp of src through forward (3 x 3, source to destination) into a
// destination of size full, with a constant border. Nearest or linear 8-bit only; false (dst
// untouched) otherwise, when the window leaves the destination, or when the warp's divisor comes
// near zero over the window (a horizon inside it: OpenCV's own rounding of those pixels depends
// on which of its code paths draws them).
bool WarpObliqueWindow(const cv::Mat& src, cv::Mat& dst, const cv::Mat& forward, cv::Size full, cv::Rect window,
                       int interpolation, const cv::Scalar& border);

}  // namespace velorin
