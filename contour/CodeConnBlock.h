// One connected code block: a contour accepted by a format test of the
// contour classification. Only the leading fields that the spatial indexes
// read live here so far; the classification appends its own after them.
#pragma once

#include <cstdint>

#include "core/VLObject.h"

namespace velorin {

struct CodeConnBlock {
    int32_t contourIndex = -1;  // -1: no contour
    VLPoint_<int> corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    VLPoint_<int> centre = {0, 0};
    // Set: the block's ends are edges 0-1 and 2-3; clear: edges 1-2 and 3-0.
    bool longSidesFirst = true;
};

}  // namespace velorin
