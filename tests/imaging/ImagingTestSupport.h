// Small image builders shared by the imaging tests.
#pragma once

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
