// Aztec bull's eyes in a grey image whose blur has closed the one-module rings, so that the
// binary image shows no nested ring contours.
#pragma once

#include <vector>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

struct BlurredBullseye {
    float x = 0.0f;  // centre of the centre module, pixel edges at integers
    float y = 0.0f;
    float moduleSize = 0.0f;
    bool fullRange = false;
    float score = 0.0f;     // correlation of the module means with the rings, -1 to 1
    float halfExtent = 0.0f;  // from the centre to the farthest side of the dark blob around it
};

// Correlation of the module means around (x, y) with the rings of a bull's eye of `rings` rings
// beyond the centre module (4 compact, 6 full range), modules of m pixels, axis-parallel: 1 for
// a perfect bull's eye whatever its contrast, near 0 for texture. -1 when a module leaves the image.
float BullseyeRingScore(const VLMatrix& grey, float x, float y, float m, int rings);

// Axis-parallel symbols: each square dark blob (the symbol, merged by the blur) whose middle holds
// a bull's eye; its module size and kind from the ring correlation over scales and small shifts.
std::vector<BlurredBullseye> FindBlurredBullseyes(const VLMatrix& grey);

// Aztec areas: the square around the blob, the bull's eye as finder evidence (corners top-left,
// top-right, bottom-right, bottom-left, 9 or 13 modules wide).
std::vector<QTX_CodeArea> AreasFromBlurredBullseyes(const std::vector<BlurredBullseye>& bullseyes, int width,
                                                    int height);

}  // namespace qtx
}  // namespace velorin
