// A codeword of a PDF417, Micro PDF417 or DotCode symbol as the decoders pass it around.
#pragma once

#include <cstdint>
#include <vector>

namespace zxing {
namespace pdf417 {

// The codeword's value and a word of the caller's: the PDF417 paths keep the 17-bit bar/space
// pattern the value was read from there; error correction writes 0 into it when it changes the value.
struct CodewordEntry {
    int32_t value;
    int32_t symbol;
};

typedef std::vector<CodewordEntry> CodewordList;

}  // namespace pdf417
}  // namespace zxing
