// A Micro PDF417 area whose locator saw only some of the symbol's codeword columns ends inside
// the symbol's rows: its crop then cuts off a row address column, and the symbol is lost
// though it lies plainly in the image. The area's two short sides are moved outward along the
// rows while the rows go on past them.
#pragma once

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// grey: 8-bit image the corners are in; corners: top-left, top-right, bottom-right, bottom-left,
// the rows running from corner 0 to corner 1. On three lines across the area (a quarter, half
// and three quarters down), dark pixels past a side continue the row while no light run
// between them is longer than the longest one between the line's dark pixels inside the area.
// A side moves by the middle of the three lines' reaches, at most the area's length, when that
// exceeds minReach (the crop's margin, which already holds nearer ends); the corners stay in the
// image. True when a side moved.
bool ExtendMicroPdf417AlongRows(const VLMatrix& grey, VLPoint_<int> corners[4], int minReach);

}  // namespace qtx
}  // namespace velorin
