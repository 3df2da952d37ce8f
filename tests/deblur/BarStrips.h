// Grey strips of ideal bars for the 1D deblur tests.
#pragma once

#include <cmath>
#include <vector>

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// A grey strip of ideal bars: modules of px pixels, bar first, 10-module quiet zones, blurred
// by a Gaussian of sigma pixels (0: sharp).
inline VLRef<VLMatrix> StripOf(const std::vector<int>& modules, double px, double sigma, int rows = 8) {
    int total = 20;
    for (int m : modules) total += m;
    const int cols = static_cast<int>(total * px);
    std::vector<double> line(static_cast<size_t>(cols), 255.0);
    double x = 10 * px;
    for (size_t i = 0; i < modules.size(); ++i) {
        const double next = x + modules[i] * px;
        if (i % 2 == 0)
            for (int c = static_cast<int>(std::lround(x)); c < static_cast<int>(std::lround(next)) && c < cols; ++c)
                line[c] = 20.0;
        x = next;
    }
    VLRef<VLMatrix> m(new VLMatrix(rows, cols, CV_8UC1));
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    for (int c = 0; c < cols; ++c) {
        double sum = 0, weight = 0;
        for (int k = c - reach; k <= c + reach; ++k) {
            const double w = sigma > 0 ? std::exp(-(k - c) * (k - c) / (2 * sigma * sigma)) : 1.0;
            sum += w * (k >= 0 && k < cols ? line[k] : 255.0);
            weight += w;
        }
        for (int r = 0; r < rows; ++r) m->Mat().at<uint8_t>(r, c) = static_cast<uint8_t>(std::lround(sum / weight));
    }
    return m;
}

}  // namespace qtx
}  // namespace velorin
