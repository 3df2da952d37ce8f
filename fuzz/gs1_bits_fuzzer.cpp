// Bytes -> GS1 element strings: the composite data bytes as they stand, and the bits of the bytes
// after the first through the general-purpose field (in the start mode and flags of the first
// byte), the composite methods "10" and "11" and the DataBar Expanded encodation methods.
#include <cstddef>
#include <cstdint>
#include <string>

#include "databar/DataBarExpanded.h"
#include "databar/GS1ElementStrings.h"

using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DecodeCompositeDataBytes(bytes);
    const uint8_t mode = data[0];
    std::string bits;
    for (size_t i = 1; i < size; ++i)
        for (int b = 7; b >= 0; --b) bits += ((data[i] >> b) & 1) ? '1' : '0';
    if (mode & 0x80 && !bits.empty()) bits.pop_back();  // lengths that are not whole bytes
    std::string text;
    bool check = false;
    DecodeGeneralPurposeData(text, bits, (mode >> 4) & 7, mode & 3, (mode & 4) != 0, (mode & 8) ? &check : nullptr);
    text.clear();
    DecodeCompositeMethod10(text, bits);
    text.clear();
    DecodeCompositeMethod11(text, bits);
    text.clear();
    QTXDatabarExpandedFragmentDecoder::DecodeEncodationMethod(text, bits);
    BitsToDecimalText(bits.substr(0, 80));
    return 0;
}
