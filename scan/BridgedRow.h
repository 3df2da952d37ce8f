// A scan row read with its noise flecks bridged: a flat bar or quiet zone of a noisy image
// binarizes into flecks of a few pixels that cut the runs a row scan measures.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Copies row y of the binary image into out (one byte per column). Between left and right, a
// run of at most three pixels with the other colour on both sides takes that colour when every
// one of its pixels has it above or below. False when nothing changed or the row lies outside.
bool BridgeRowFlecks(const VLMatrix& image, int y, int left, int right, std::vector<uint8_t>& out);

}  // namespace qtx
}  // namespace velorin
