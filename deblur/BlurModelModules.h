// Module decision for a heavily blurred square symbol: the grey image is modelled as the module
// pattern on a regular grid seen through a Gaussian blur, the grid and the blur width are fitted
// to the pixels, and every module takes the colour that best explains them together with its
// neighbours. Where the blur spreads a module over its neighbours, a threshold on the cell mean
// fails; the fit undoes the spread.
#pragma once

#include <cstdint>
#include <vector>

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

// Fits the grid (starting from grid, refined within about half a module) and the blur width to the
// grey image, then decides the n x n modules; dark gets 1 for a dark module (row-major). False when
// the grid leaves the image or the symbol is too large to fit here.
bool DecideModulesByBlurModel(const VLMatrix& grey, int n, const std::vector<int8_t>& fixed, BlurGrid& grid,
                              std::vector<uint8_t>& dark);

}  // namespace qtx
}  // namespace velorin
