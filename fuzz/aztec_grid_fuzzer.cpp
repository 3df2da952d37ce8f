// Fuzz target: the Aztec decoder on a module grid and a mode message of the input's choosing.
// Layout: flags (bit 0 compact), layer byte, data-codeword count (two bytes), then the grid bits
// row by row, most significant bit first (missing bits light). The same bits also go straight
// through the character-mode decoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "matrix/AztecDecoder.h"

using velorin::VLRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const bool compact = (in.Byte() & 1) != 0;
    const int layers = 1 + in.Byte() % (compact ? 4 : 32);
    const int dataBlocks = in.U16() % 2048;
    const int dimension = zxing::aztec::SymbolDimension(compact, layers);
    KORVATH_FUZZ_CHECK(dimension > 0);
    const uint8_t* bits = in.Rest();
    const size_t available = in.RestSize() * 8;
    VLRef<zxing::BitMatrix> grid(new zxing::BitMatrix(static_cast<size_t>(dimension)));
    std::vector<uint8_t> stream;
    stream.reserve(available);
    for (size_t i = 0; i < available; ++i) stream.push_back(static_cast<uint8_t>((bits[i / 8] >> (7 - i % 8)) & 1));
    for (int y = 0; y < dimension; ++y)
        for (int x = 0; x < dimension; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(dimension) + static_cast<size_t>(x);
            if (i < available && stream[i]) grid->Set(static_cast<size_t>(x), static_cast<size_t>(y));
        }
    VLRef<zxing::aztec::Decoder> decoder(new zxing::aztec::Decoder());
    int confidence = -1;
    VLRef<zxing::DecoderResult> result = decoder->Decode(grid, compact, layers, dataBlocks, &confidence);
    if (result) {
        KORVATH_FUZZ_CHECK(confidence >= 0 && confidence <= 100);
        KORVATH_FUZZ_CHECK(result->GetCodewordCount() > dataBlocks);
        // Each 5-bit code gives at most two characters; binary shifts one byte per 8 bits.
        KORVATH_FUZZ_CHECK(result->GetText().size() <= static_cast<size_t>(dimension) * dimension);
        KORVATH_FUZZ_CHECK(zxing::common::IsValidUtf8(result->GetText()));
    }
    std::string text;
    zxing::aztec::Decoder::DecodeText(stream, static_cast<int>(stream.size()), text);
    KORVATH_FUZZ_CHECK(text.size() <= stream.size());
    return 0;
}
