// Clean DataMatrix frames drawn module by module: every data region with its solid left and bottom
// bars and its alternating top and right clock tracks, the data modules left light.
#pragma once

#include <opencv2/imgproc.hpp>

#include "DeformTestSupport.h"

namespace deformtest {

struct DrawnSymbol {
    VLRef<VLMatrix> image;
    VLPoint_<int> corners[4];
    int module = 0;
    int quiet = 0;
    // Pixel of the top-left corner of module (row, column).
    VLPoint_<int> Module(int row, int column) const { return {quiet + column * module, quiet + row * module}; }
};

inline DrawnSymbol DrawDataMatrix(int rows, int columns, int regionsDown, int regionsAcross, int module, int quiet) {
    DrawnSymbol s;
    s.module = module;
    s.quiet = quiet;
    s.image = Grey(columns * module + 2 * quiet, rows * module + 2 * quiet, 255);
    cv::Mat& mat = s.image->Mat();
    const int rh = rows / regionsDown, rw = columns / regionsAcross;
    auto dark = [&](int r, int c) {
        cv::rectangle(mat, cv::Rect(quiet + c * module, quiet + r * module, module, module), cv::Scalar(0), cv::FILLED);
    };
    for (int ry = 0; ry < regionsDown; ++ry)
        for (int rx = 0; rx < regionsAcross; ++rx) {
            const int r0 = ry * rh, c0 = rx * rw;
            for (int r = 0; r < rh; ++r) {
                dark(r0 + r, c0);
                if ((rh - 1 - r) % 2 == 0) dark(r0 + r, c0 + rw - 1);
            }
            for (int c = 0; c < rw; ++c) {
                dark(r0 + rh - 1, c0 + c);
                if (c % 2 == 0) dark(r0, c0 + c);
            }
        }
    const int W = columns * module, H = rows * module;
    s.corners[0] = {quiet, quiet};
    s.corners[1] = {quiet + W, quiet};
    s.corners[2] = {quiet + W, quiet + H};
    s.corners[3] = {quiet, quiet + H};
    return s;
}

}  // namespace deformtest
