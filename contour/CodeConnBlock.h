// One connected code block: a contour accepted by a format test of the contour
// classification, filed in the block list of its format family.
#pragma once

#include <cstdint>

#include "core/VLObject.h"

namespace velorin {

struct CodeConnBlock {
    int32_t contourIndex = -1;  // -1: no contour
    VLPoint_<int> corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    VLPoint_<int> centre = {0, 0};
    int32_t length = 0;  // along the block's main axis
    int32_t width = 0;   // across it
    int32_t angle = 0;   // whole degrees
    VLPoint_<int> auxPoints[2] = {{0, 0}, {0, 0}};
    bool isCompact = false;     // Aztec: compact symbol
    int32_t linkIndex = -1;
    float moduleSize = -1.0f;   // Aztec module size; MaxiCode test score
    int32_t maxSymbolSize = -1;  // Aztec: largest symbol side in pixels
    int32_t coreSize = -1;       // Aztec: central finder side in pixels
    // Set: the block's ends are edges 0-1 and 2-3; clear: edges 1-2 and 3-0.
    bool longSidesFirst = true;
    bool isDarkOnLight = true;  // false for a contour of odd nesting depth
    int32_t patternInfo = 0;    // QR test score; MaxiCode fit score
    int32_t sideIndex = -1;     // PDF417: the bar side; MaxiCode: marker value
    bool isWide = true;         // DataBar: not measured across sides 1 and 3
    bool isPostal = false;
    int32_t score = 0;        // the locators' classification score, 0..100
    int32_t pointCount = 0;   // contour points of the block
    // PDF417: the skew the bar test found; the zone search steps across the bar along it. -1 none.
    int32_t markedEdgeAngleOffset = -1;
};

}  // namespace velorin
