// Base64 text through DecodeBase64String: the codec, then the decoded bytes
// as an image file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    velorin::qtx::CBarcodeReader& reader = korvath_fuzz::DecodingReader();
    reader.DecodeBase64String(text.c_str());
    korvath_fuzz::DrainResults(reader);
    return 0;
}
