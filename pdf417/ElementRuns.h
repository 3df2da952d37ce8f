// The eight bar and space runs of one codeword along an image row.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/VLMatrix.h"

namespace zxing {
namespace pdf417 {

// Reads from startColumn towards maxColumn (leftToRight, bar first) or towards minColumn (space
// first) until eight runs are read; a left-to-right reading cut by maxColumn in its eighth run
// counts too. width is the distance covered. Empty when the row or start lies outside the image
// or fewer runs were read.
std::vector<int32_t> ReadElementRuns(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn,
                                     bool leftToRight, int32_t startColumn, int32_t imageRow, int32_t& width);
// The same into counts without an allocation: false where the above is empty.
bool ReadElementRuns(const velorin::VLMatrix& image, int32_t minColumn, int32_t maxColumn, bool leftToRight,
                     int32_t startColumn, int32_t imageRow, int32_t& width, std::array<int32_t, 8>& counts);

}  // namespace pdf417
}  // namespace zxing
