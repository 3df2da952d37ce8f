// The dot-marking targets' image: a grey field with an n x n lattice of dots turned by the angle
// about the middle, every other dot left out by a pattern when flags bit 2 is set.
#pragma once

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace korvath_fuzz {

inline cv::Mat DotLatticeImage(int flags, int width, int height, int pitch, int dot, int light, int dark,
                               double angle, int n) {
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(light));
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if ((flags & 2) && ((i * 7 + j * 3 + flags) & 2)) continue;
            const double u = (i - n / 2.0) * pitch, v = (j - n / 2.0) * pitch;
            cv::circle(grey, cv::Point(static_cast<int>(width / 2 + u * c - v * s), static_cast<int>(height / 2 + u * s + v * c)),
                       dot / 2, cv::Scalar(dark), -1, cv::LINE_AA);
        }
    return grey;
}

}  // namespace korvath_fuzz
