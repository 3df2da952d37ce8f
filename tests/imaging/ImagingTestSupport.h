// Small image builders shared by the imaging tests.
#pragma once

#include <random>
#include <vector>

#include "contour/VLContourImg.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace test {

// A deep copy of m as a matrix.
inline VLMatrix FromMat(const cv::Mat& m) {
    VLMatrix v;
    v.Mat() = m.clone();
    return v;
}

// Smooth shading with sharp edges and noise: every bilinear weight of a warp shows in the result.
inline cv::Mat ShadedNoise(int cols, int rows, unsigned seed) {
    cv::Mat m(rows, cols, CV_8UC1);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<uchar>(y, x) = static_cast<uchar>(((x / 7 + y / 5) % 2 ? 180 : 20) + (x * 3 + y) % 30 + noise(rng));
    return m;
}

// count windows of a destination of this size at random places, each at least a pixel.
inline std::vector<cv::Rect> RandomWindows(cv::Size size, int count, std::mt19937& rng) {
    std::vector<cv::Rect> rects;
    for (int k = 0; k < count; ++k) {
        std::uniform_int_distribution<int> x0(0, size.width - 1), y0(0, size.height - 1);
        const int x = x0(rng), y = y0(rng);
        std::uniform_int_distribution<int> w(1, size.width - x), h(1, size.height - y);
        rects.emplace_back(x, y, w(rng), h(rng));
    }
    return rects;
}

// An all-light binary image.
inline VLRef<VLMatrix> WhiteImage(int rows, int cols) {
    double white = 255;
    return VLRef<VLMatrix>(new VLMatrix(rows, cols, CV_8UC1, &white, true));
}

// Makes binary the contour image's binary image, with its size.
inline void Install(VLContourImg& image, const VLRef<VLMatrix>& binary) {
    image.m_binaryImage = binary;
    image.m_width = binary->Cols();
    image.m_height = binary->Rows();
}

}  // namespace test
}  // namespace velorin
