/*
 * Compares two images row by row on their pixel bytes alone, so differing strides or padding
 * between rows cannot matter.
 */
#include "imaging/SamePixels.h"

#include <cstring>

namespace velorin {

bool SamePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const size_t row = static_cast<size_t>(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row) != 0) return false;
    return true;
}

}  // namespace velorin
