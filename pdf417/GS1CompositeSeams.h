// What the PDF417 data decoding needs of the GS1 DataBar element-string decoders, which are not in
// the engine yet. Until they land each entry finds nothing, so a GS1 Composite component decodes
// to no text (and its symbol to no result) rather than to its raw bits.
#pragma once

#include <string>

namespace zxing {
namespace pdf417 {

// Reads text's bytes as a bit string, most significant bit first, and replaces text with the GS1
// element string the component data encodes; false, text left empty, when none is found.
bool DecodeCompositeBits(std::string& text);

// Appends to out the GS1 element string of bits ('0' and '1' characters following the method
// bits) by method 0 (general-purpose field), 10 or 11; false when none is found.
bool DecodeCompositeFieldBits(int method, const std::string& bits, std::string& out);

}  // namespace pdf417
}  // namespace zxing
