/*
 * Moves points and pixels between quadrilaterals through nine doubles read row by row, dividing by
 * the third row's result. A matrix from QuadTransform serves ApplyTransform as it is, while
 * WarpRectNearest inverts it to look up source pixels for the target rectangle. After a warp the
 * matrix holds the inverse, so rebuild it before using it forward again.
 */
#include "deform/RectWarp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

VLRef<VLMatrix> QuadTransform(const VLPoint_<float> from[4], const VLPoint_<float> to[4]) {
    VLRef<VLMatrix> m;
    GetPerspectiveTransform(&m, std::vector<VLPoint_<float>>(from, from + 4), std::vector<VLPoint_<float>>(to, to + 4));
    // ApplyTransform reads nine doubles unchecked, so another shape or type is dropped here.
    if (m && (m->Rows() != 3 || m->Cols() != 3 || m->Type() != CV_64F)) m.Reset();
    return m;
}

VLPoint_<double> ApplyTransform(const VLMatrix& M, double x, double y) {
    const double* t = M.Mat().ptr<double>(0);
    const double w = t[6] * x + t[7] * y + t[8];
    return VLPoint_<double>((t[0] * x + t[1] * y + t[2]) / w, (t[3] * x + t[4] * y + t[5]) / w);
}

void WarpRectNearest(const VLMatrix& source, VLMatrix& target, VLMatrix& transform, int x0, int y0, int x1, int y1) {
    if (transform.Rows() != 3 || transform.Cols() != 3 || transform.Mat().type() != CV_64F) return;
    VLMatrix::Invert(&transform);
    const double* t = transform.Mat().ptr<double>(0);
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(t[i])) return;
    const cv::Mat& src = source.Mat();
    cv::Mat& dst = target.Mat();
    for (int y = std::max(y0, 0); y < y1 && y < dst.rows; ++y) {
        uint8_t* row = dst.ptr<uint8_t>(y);
        for (int x = std::max(x0, 0); x < x1 && x < dst.cols; ++x) {
            // The inverse lands a cell's first pixel a rounding error short of its source edge.
            const double w = t[6] * x + t[7] * y + t[8];
            // A cell edge computed as 3.9999999 becomes 4.0000009 and truncates to 4, not 3.
            const double u = (t[0] * x + t[1] * y + t[2]) / w + 1e-6;
            const double v = (t[3] * x + t[4] * y + t[5]) / w + 1e-6;
            // Truncation toward zero: anything above -1 lands on the first column or row.
            if (!(u > -1.0 && u < src.cols && v > -1.0 && v < src.rows)) continue;
            // A zero w gives infinity or NaN; both fail the negated test above, so neither cast
            // sees them.
            row[x] = src.ptr<uint8_t>(static_cast<int>(v))[static_cast<int>(u)];
        }
    }
}

}  // namespace qtx
}  // namespace velorin
