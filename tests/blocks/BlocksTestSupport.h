// Binary images for the block tests: committed fixtures and drawn shapes.
#pragma once

#include <string>

#include <opencv2/imgproc.hpp>

#include "contour/VLContourImg.h"
#include "imaging/VLMatrix.h"

namespace blockstest {

using velorin::VLContourImg;
using velorin::VLMatrix;
using velorin::VLRef;

// A light binary image of rows x cols.
inline VLRef<VLMatrix> Light(int rows, int cols) {
    double white = 255;
    VLRef<VLMatrix> m(new VLMatrix(rows, cols, CV_8UC1, &white, true));
    m->SetBinary(true);
    return m;
}

// A committed fixture of tests/data/<folder>, dark 0 and light 255.
inline VLRef<VLMatrix> Fixture(const std::string& name, const std::string& folder = "blocks") {
    const std::string path = std::string(KORVATH_TEST_DATA) + "/" + folder + "/" + name;
    int error = 0;
    VLRef<VLMatrix> m(VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    if (error != 0 || m->IsEmpty()) return VLRef<VLMatrix>();
    cv::threshold(m->Mat(), m->Mat(), 128, 255, cv::THRESH_BINARY);
    m->SetBinary(true);
    return m;
}

// A region-like contour image over the binary image, asking for every format.
inline void Install(VLContourImg& image, const VLRef<VLMatrix>& binary, int64_t formats = 0xFFFFFFFF,
                    int64_t formats2 = 0, int colourModes = 1) {
    image.m_binaryImage = binary;
    image.m_width = binary->Cols();
    image.m_height = binary->Rows();
    image.m_formatIds = static_cast<int32_t>(formats);
    image.m_formatIds2 = formats2;
    image.m_colourModeMask = colourModes;
}

// Dark filled squares at the given pitch, `count` of them row by row, their sides cycling
// through side .. side + spread.
inline VLRef<VLMatrix> Squares(int count, int side, int pitch, int rows, int cols, int spread = 0) {
    VLRef<VLMatrix> m = Light(rows, cols);
    const int perRow = (cols - pitch) / pitch;
    for (int k = 0; k < count; ++k) {
        const int x = pitch + (k % perRow) * pitch, y = pitch + (k / perRow) * pitch;
        const int s = side + k % (spread + 1);
        cv::rectangle(m->Mat(), cv::Rect(x, y, s, s), cv::Scalar(0), cv::FILLED);
    }
    return m;
}

}  // namespace blockstest
