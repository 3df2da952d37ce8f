// An image file in memory (BMP, PNG, JPEG, TIFF with its pages, GIF) through
// the reader's DecodeFileInMemory, decode pipeline included.
#include <cstddef>
#include <cstdint>
#include <climits>

#include "fuzz/FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > INT_MAX) return -1;
    velorin::qtx::CBarcodeReader& reader = korvath_fuzz::DecodingReader();
    reader.DecodeFileInMemory(data, static_cast<int>(size));
    korvath_fuzz::DrainResults(reader);
    return 0;
}
