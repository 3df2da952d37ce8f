// The GS1 element strings of a composite component as the PDF417 data decoding asks for them; the
// decoders themselves are the DataBar element-string routines.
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
