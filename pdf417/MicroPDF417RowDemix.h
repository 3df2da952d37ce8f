// Rows of a Micro PDF417 are two modules high: a blur near a module wide mixes a fair share of
// the rows above and below into each row's middle, which no horizontal matching undoes.
#pragma once
#include <vector>

#include "imaging/VLMatrix.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Each element column of image (boundaries[i] to boundaries[i + 1]) re-drawn as flat row bands
// between the grid's lines, their greys the least-squares fit of the bands blurred vertically by
// sigma px to the column; the quiet bands above and below are fitted too. Columns the grid has
// no full line set for are copied. False for an empty image, no lines or sigma <= 0.
bool DemixRows(const VLMatrix& image, const PDF417RowGrid& grid, const std::vector<int>& boundaries, float sigma,
               VLMatrix& out);

}  // namespace qtx
}  // namespace velorin
