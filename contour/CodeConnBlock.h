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
    int32_t length = 0;  // mean of the two long sides
    int32_t width = 0;   // mean of the two short sides
    int32_t angle = 0;   // whole degrees, across the bar
    int32_t score = 0;   // the classification's score, 0..100
    int32_t pointCount = 0;
    // Set: the block's ends are edges 0-1 and 2-3; clear: edges 1-2 and 3-0.
    bool longSidesFirst = true;
    uint8_t polarity = 1;               // 1 dark block, 0 light block in a dark one
    int32_t markedCorner = -1;          // 0..3 for a PDF417 start/stop block; -1 a plain bar
    int32_t markedEdgeAngleOffset = -1;  // degrees; -1 none
};

}  // namespace velorin
