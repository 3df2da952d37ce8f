// Connected sets of dark pixels, measured without a label image.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/VLMatrix.h"

namespace velorin {

// One connected set: bounding box, pixel count and the sums of its pixels' coordinates (the
// centroid is sumX / area, sumY / area).
struct DarkComponent {
    int left = 0, top = 0, width = 0, height = 0, area = 0;
    int64_t sumX = 0, sumY = 0;
};

// The connected sets (connectivity 4 or 8; anything else counts as 8) of the pixels of an 8-bit
// grey image at or below `level`. They come in the order cv::connectedComponentsWithStats numbers
// them, which callers that stop after a count or sort with ties depend on: 4-connected sets by
// their first pixel in row order, 8-connected ones by their first 2 x 2 block in row order. A
// matrix that is not 8-bit grey gives none.
std::vector<DarkComponent> FindDarkComponents(const VLMatrix& grey, int level, int connectivity);

}  // namespace velorin
