// The alternatives of one uncertain position of a decode (a codeword cell read with several
// values, a character read several ways), kept so that a search can try them in order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace velorin {

struct DecodedBytesCandidate {
    DecodedBytesCandidate(std::vector<int32_t> values_, int32_t score_, int32_t count_)
        : values(std::move(values_)), score(score_), count(count_) {}

    std::vector<int32_t> values;  // the alternatives, best first
    int32_t score;                // weight of the position; higher is tried first
    int32_t count;                // the position's ordinal among the uncertain ones
};

}  // namespace velorin
