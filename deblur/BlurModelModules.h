// Module decision for a heavily blurred matrix symbol: the grey image is modelled as the module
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
// An upright ECC 200 DataMatrix of rows x columns modules whose data regions hold regionRows x
// regionColumns: each region's solid left column and bottom row and its alternating top row and right
// column.
std::vector<int8_t> DataMatrixFixedModules(int rows, int columns, int regionRows, int regionColumns);
// An n x n Aztec symbol seen upright: the bull's-eye rings (5 compact, 7 full range, counting the
// centre module) and, full range, the reference grid lines every 16 modules from the centre.
// Orientation marks and mode message are left unknown.
std::vector<int8_t> AztecFixedModules(int n, bool fullRange);
// rows x columns states turned clockwise by quarter turns (the result is columns x rows when odd).
std::vector<int8_t> TurnedModules(const std::vector<int8_t>& states, int rows, int columns, int quarters);

// The contrast left in a finder pattern's one-module rings against the contrast between its core and
// the light around it, from profiles across the centre of the quad {TR, TL, BL, BR} along both axes:
// about 1 when sharp, 0.6 at a blur of 0.4 module, 0.2 at 0.6; 1 also wherever the profiles hold an
// edge steeper than a blur of 0.2 module allows. Negative when the profiles show no finder (no
// contrast, or a core that is not dark across its middle).
float FinderRingContrast(const VLMatrix& grey, const VLPoint_<int> quad[4]);

// The same for a bull's eye of `rings` rings around the centre module (x, y) of an upright image with
// modules of m pixels: what is left of the swing from each light ring to the dark ring outside it,
// along both axes, against the grey range between the 2nd and 98th percentile of the image. About 1
// when sharp, under 0.5 once the blur passes 0.5 module; 1 wherever the profiles hold a step steeper
// than a blur of 0.2 module allows (a binarised image). Negative when a profile leaves the image or
// the image is flat.
float BullseyeRingContrast(const VLMatrix& grey, float x, float y, float m, int rings);

// The ring contrast below which the fit is worth its cost: thresholds keep reading sharper symbols.
constexpr float kBlurredRingContrast = 0.6f;

// The DataMatrix counterpart of the finder rings, inside the box {top, bottom, left, right} holding
// rows x columns modules whose solid sides meet at corner (0 bottom-left, 1 top-left, 2 top-right,
// 3 bottom-right: the symbol's clockwise quarter turns): the grey range left over any two modules of
// the clock tracks against the contrast between the solid sides and the light beyond them. About 1
// when sharp, under 0.6 once the blur passes 0.4 module. Negative without that contrast (a flat box,
// no light beyond the solid sides), where the solid sides or the light beyond them are not uniform
// along their length (clutter), or with the box outside the image.
float ClockTrackContrast(const VLMatrix& grey, const float box[4], int rows, int columns, int corner);

// Of the corners allowed by the mask (bit k for corner k, as above), the one where the two darkest
// adjacent sides of the box meet, half a module inside; -1 when the box leaves the image.
int DarkestCorner(const VLMatrix& grey, const float box[4], int rows, int columns, unsigned corners = 15u);

// The clock contrast below which the fit is worth its cost.
constexpr float kBlurredClockContrast = 0.6f;

// Fits the grid (starting from grid, refined within about half a module) and the blur width to the
// grey image, then decides the rows x columns modules; dark gets 1 for a dark module (row-major).
// False when the grid leaves the image or the symbol is too large to fit here.
bool DecideModulesByBlurModel(const VLMatrix& grey, int rows, int columns, const std::vector<int8_t>& fixed,
                              BlurGrid& grid, std::vector<uint8_t>& dark);
inline bool DecideModulesByBlurModel(const VLMatrix& grey, int n, const std::vector<int8_t>& fixed, BlurGrid& grid,
                                     std::vector<uint8_t>& dark) {
    return DecideModulesByBlurModel(grey, n, n, fixed, grid, dark);
}

}  // namespace qtx
}  // namespace velorin
