// The 1D pre-decoder's score of one format: what the code-area stage ranks an
// area's formats and reading directions by.
#pragma once

#include <cstdint>
#include <vector>

namespace velorin {
namespace qtx {

// One format tried by the multi-format decoder.
struct OnedFormatScore {
    int32_t scores[2] = {0, 0};  // forward, reversed reading; -1 not tried
    int32_t format = 0;
    int32_t reserved0[2] = {0, 0};
    int32_t format2 = 0;
    int32_t reserved1[2] = {0, 0};
    std::vector<int32_t> reservedList;
    int32_t bonus[2] = {0, 0};  // DataBar Expanded bonus per reading
    uint8_t pseudoEnds = 0;     // the score came from pseudo start and stop characters
};

}  // namespace qtx
}  // namespace velorin
