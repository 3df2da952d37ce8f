// Fuzz target: a 30 x 33 MaxiCode module grid through the module-table decode entry.
// Layout: the grid bits row by row, most significant bit first (missing bits light).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "matrix/CharacterSetText.h"
#include "maxidot/MaxiCodeDecoder.h"

using velorin::VLRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t* bits = in.Rest();
    const size_t available = in.RestSize() * 8;
    VLRef<zxing::BitMatrix> grid(new zxing::BitMatrix(30, 33));
    for (size_t i = 0; i < 30 * 33 && i < available; ++i)
        if ((bits[i / 8] >> (7 - i % 8)) & 1) grid->Set(i % 30, i / 30);
    VLRef<zxing::DecoderResult> result = velorin::qtx::DecodeMaxiCodeBitMatrix(grid);
    if (result) {
        const int n = result->GetRawBytes()->Length();
        KORVATH_FUZZ_CHECK(n == 94 || n == 78);
        KORVATH_FUZZ_CHECK(result->dataCodewordCount == n);
        KORVATH_FUZZ_CHECK(result->GetCodewordCount() == 144);
        KORVATH_FUZZ_CHECK(result->GetErrorsCorrected() >= 0 && result->GetErrorsCorrected() <= 33);
        KORVATH_FUZZ_CHECK(zxing::common::IsValidUtf8(result->GetText()));
    }
    return 0;
}
