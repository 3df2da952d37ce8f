// Whether the bars of a 1D read go on past its ends.
#pragma once

#include <cstdint>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// True when the bars go on past an end of the read whose corners are given (corner 0 to 1 along
// the code, so edges 1 and 3 are its ends): an area cut short inside the code, read as its first
// characters, or a shorter code found among the bars of a longer one. Past each end edge, three
// lines along the code run from 1 to 8 modules out; the end goes on when two of them are over a
// quarter dark. Corners are in the binary image; module is in its pixels.
bool OnedBarsGoOnPastAnEnd(const VLMatrix& binary, const VLPoint_<int> corners[4], float module);

// The formats judged so: Interleaved and Industrial 2 of 5 (no fixed length, no check character),
// EAN-8 and UPC-E (as long as a part of an EAN-13 or UPC-A).
bool IsJudgedForCutEnds(int64_t format);

}  // namespace qtx
}  // namespace velorin
