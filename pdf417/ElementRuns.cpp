/*
 * Measures alternating dark and light runs by walking one image row pixel by pixel from a start
 * column. The vector form wraps the array form and turns its failure into an empty vector. A pixel
 * of 0 is dark and every other value is light.
 */
#include "pdf417/ElementRuns.h"

#include <algorithm>
#include <cstdlib>

namespace zxing {
namespace pdf417 {

std::vector<int32_t> ReadElementRuns(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                     bool leftToRight, int32_t startColumn, int32_t imageRow, int32_t& width) {
    std::array<int32_t, 8> counts;
    if (!ReadElementRuns(image, minColumn, maxColumn, leftToRight, startColumn, imageRow, width, counts)) return {};
    return std::vector<int32_t>(counts.begin(), counts.end());
}

bool ReadElementRuns(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn, bool leftToRight,
                     int32_t startColumn, int32_t imageRow, int32_t& width, std::array<int32_t, 8>& counts) {
    // On false, width stays 0 but counts may hold partial runs, or its old contents when the row
    // is refused.
    width = 0;
    if (imageRow < 0 || imageRow >= image.Rows()) return false;
    minColumn = std::max(minColumn, 0);
    maxColumn = std::min(maxColumn, image.Cols());
    const uint8_t* row = image.Ptr<uint8_t>(imageRow);
    counts.fill(0);
    bool dark = leftToRight;
    const int32_t step = leftToRight ? 1 : -1;
    int32_t run = 0;
    int32_t x = startColumn;
    auto inRange = [&](int32_t column) {
        return leftToRight ? column < maxColumn && column >= minColumn : column >= minColumn && column < maxColumn;
    };
    // A run at a time: the colour test ends each inner loop once, not every pixel.
    while (run <= 7 && inRange(x)) {
        const int32_t from = x;
        while (inRange(x) && (row[x] == 0) == dark) x += step;
        // Leftwards x - from is negative, so step restores the sign: from 20 to 17 gives -3 * -1 =
        // 3. A start pixel of the wrong colour leaves a first run of 0.
        counts[static_cast<size_t>(run)] += (x - from) * step;
        if (!inRange(x)) break;
        ++run;
        dark = !dark;
    }
    const bool cutInLastRun = leftToRight && run == 7 && x >= maxColumn;
    if (run != 8 && !cutInLastRun) return false;
    width = std::abs(x - startColumn);
    return true;
}

}  // namespace pdf417
}  // namespace zxing
