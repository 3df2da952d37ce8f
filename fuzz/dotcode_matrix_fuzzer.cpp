// Fuzz target: a DotCode dot matrix of the input's size through the DotCode decoder in each
// mirror mode. Layout: mode byte, width byte, height byte, then the dots row by row, most
// significant bit first (missing bits empty).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "maxidot/DotCodeDecoder.h"

using velorin::VLRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int modes[3] = {1, 2, 4};
    const int mode = modes[in.Byte() % 3];
    const size_t width = in.Byte() % 200, height = in.Byte() % 200;
    const uint8_t* bits = in.Rest();
    const size_t available = in.RestSize() * 8;
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(width, height));
    for (size_t i = 0; i < width * height && i < available; ++i)
        if ((bits[i / 8] >> (7 - i % 8)) & 1) matrix->Set(i % width, i / width);
    velorin::qtx::DotCodeDecoder decoder(mode);
    VLRef<zxing::DecoderResult> result = decoder.Decode(matrix);
    if (result) {
        KORVATH_FUZZ_CHECK(decoder.orientation >= 0 && decoder.orientation <= 3);
        KORVATH_FUZZ_CHECK(result->GetRawBytes()->Length() == static_cast<int>(result->GetText().size()));
        KORVATH_FUZZ_CHECK(result->GetCodewordCount() >= 4);
        KORVATH_FUZZ_CHECK(mode != 1 || !result->mirrored);
        KORVATH_FUZZ_CHECK(mode != 2 || result->mirrored);
    }
    return 0;
}
