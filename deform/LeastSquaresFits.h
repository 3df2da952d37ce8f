// Least-squares straight lines and low-order polynomials through integer points.
#pragma once

#include <vector>

#include "core/VLObject.h"

namespace velorin {
namespace qtx {

// y = c[0] + c[1] x through the first count points; c[2] = c[3] = 0. False for fewer than two
// points or points that fix no line (all on one x).
bool FitLine(const std::vector<VLPoint_<int>>& points, int count, double c[4]);

// y = c[0] + c[1] x + ... with unknowns (1..3) coefficients through the first count points.
// False when a pivot of the normal equations is below 1e-12 in magnitude: too few or degenerate
// points would otherwise give infinite coefficients.
bool FitPolynomial(const std::vector<VLPoint_<int>>& points, int count, int unknowns, double c[]);

}  // namespace qtx
}  // namespace velorin
