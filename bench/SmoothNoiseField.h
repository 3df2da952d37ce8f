// Photo-like test fields for the image benchmarks: smooth noise summed over several scales.
#pragma once

#include <opencv2/imgproc.hpp>

namespace imagebench {

// rows x cols floats: for each scale, uniform noise in [-1, 1] on a grid of that cell size, cubic
// upsampled and weighted; then normal noise of sigma fine per pixel. Drawn from rng in that order.
template <int N>
cv::Mat SmoothNoiseField(int rows, int cols, cv::RNG& rng, const int (&cells)[N], const float (&weights)[N],
                         double fine, float base = 0.0f) {
    cv::Mat acc(rows, cols, CV_32F, cv::Scalar(base));
    for (int k = 0; k < N; ++k) {
        cv::Mat small(rows / cells[k] + 2, cols / cells[k] + 2, CV_32F);
        rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::Mat big;
        cv::resize(small, big, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
        acc += big * weights[k];
    }
    cv::Mat noise(rows, cols, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, fine);
    acc += noise;
    return acc;
}

}  // namespace imagebench
