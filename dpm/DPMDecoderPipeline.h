// The checks of the dot-marked DataMatrix pipeline between its steps, and the corner order of a
// decoded symbol's result.
#pragma once

#include <vector>

#include "dpm/DPMCodeAreaUnit.h"

namespace velorin {
namespace qtx {

// A corner box this large on its shorter side is halved before any per-pixel work.
bool NeedsHalving(int width, int height);
// Opposite refined sides within a factor of five of each other.
bool SideLengthsComparable(const float lengths[4]);
// Both axes hold lines, neither more than four times the other, and every line at least 3 px wide.
bool GridLinesUsable(const std::vector<std::vector<DPMGridLine>>& gridLines);
// Rectified corner that becomes the result's first point: the one after the solid L's corner,
// counted from the top-left corner.
int FirstResultCorner(int topLeft, const std::vector<int>& solidSides);
// Module size of a result in region pixels: the unit-image pitch undone by the enlargements, then
// by the halving.
int ResultModuleSize(int pitch, int imageScale, double halfScale);

}  // namespace qtx
}  // namespace velorin
