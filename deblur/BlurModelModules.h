// Module decision for a heavily blurred square symbol: the grey image is modelled as the module
// pattern on a regular grid seen through a Gaussian blur, the grid and the blur width are fitted
// to the pixels, and every module takes the colour that best explains them together with its
// neighbours. Where the blur spreads a module over its neighbours, a threshold on the cell mean
// fails; the fit undoes the spread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"

namespace velorin {

class VLMatrix;

namespace qtx {

// A regular module grid in image pixels: the outer edge of module 0 and the module pitch per axis
// ([0] x, [1] y), and the Gaussian blur width in pixels.
struct BlurGrid {
    float origin[2] = {0.0f, 0.0f};
    float pitch[2] = {0.0f, 0.0f};
    float sigma = 0.0f;
};

// Module states of the fixed patterns: -1 unknown, 0 dark, 1 light; n x n, row-major.
std::vector<int8_t> QRFixedModules(int n);
std::vector<int8_t> MicroQRFixedModules(int n);

// The contrast left in a finder pattern's one-module rings against the contrast between its core and
// the light around it, from profiles across the centre of the quad {TR, TL, BL, BR} along both axes:
// about 1 when sharp, 0.6 at a blur of 0.4 module, 0.2 at 0.6; 1 also wherever the profiles hold an
// edge steeper than a blur of 0.2 module allows. Negative when the profiles show no finder (no
// contrast, or a core that is not dark across its middle).
float FinderRingContrast(const VLMatrix& grey, const VLPoint_<int> quad[4]);

// The ring contrast below which the fit is worth its cost: thresholds keep reading sharper symbols.
constexpr float kBlurredRingContrast = 0.6f;

// Fits the grid (starting from grid, refined within about half a module) and the blur width to the
// grey image, then decides the n x n modules; dark gets 1 for a dark module (row-major). False when
// the grid leaves the image or the symbol is too large to fit here.
bool DecideModulesByBlurModel(const VLMatrix& grey, int n, const std::vector<int8_t>& fixed, BlurGrid& grid,
                              std::vector<uint8_t>& dark);

}  // namespace qtx
}  // namespace velorin
