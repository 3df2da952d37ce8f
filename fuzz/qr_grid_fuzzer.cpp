// Fuzz target: bytes -> a square module grid -> QR decode, in every mirror mode and as Model 1
// and Model 2. The first byte picks the size (21..177 modules, also sizes no version has), the
// rest fill the modules row by row. The same bits also fill a Micro QR grid of 9..19 modules
// (sizes no Micro QR has included) for the Micro QR decoder in the same mirror mode.
#include <cstddef>
#include <cstdint>

#include "matrix/BitMatrix.h"
#include "matrix/CharacterSetText.h"
#include "matrix/QRDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t dimension = 21 + data[0] % 157;
    velorin::VLRef<zxing::BitMatrix> grid(new zxing::BitMatrix(dimension, dimension));
    const uint8_t* bits = data + 1;
    const size_t available = (size - 1) * 8;
    for (size_t i = 0; i < dimension * dimension && i < available; ++i)
        if ((bits[i / 8] >> (7 - i % 8)) & 1) grid->Set(i % dimension, i / dimension);
    const int mode = (data[0] >> 6) == 0 ? 1 : (data[0] >> 6) == 1 ? 2 : 4;
    const size_t micro = 9 + data[0] % 11;
    velorin::VLRef<zxing::BitMatrix> microGrid(new zxing::BitMatrix(micro, micro));
    for (size_t i = 0; i < micro * micro && i < available; ++i)
        if ((bits[i / 8] >> (7 - i % 8)) & 1) microGrid->Set(i % micro, i / micro);
    velorin::VLRef<zxing::DecoderResult> microResult =
        zxing::qrcode::MicroQRDecodeEntry(mode, (data[0] & 0x20) != 0, microGrid);
    if (microResult && !zxing::common::IsValidUtf8(microResult->GetText())) __builtin_trap();
    for (bool model1 : {false, true}) {
        zxing::qrcode::Decoder decoder(mode, model1);
        velorin::VLRef<zxing::DecoderResult> result = decoder.Decode(grid, (data[0] & 0x20) != 0);
        if (result && !zxing::common::IsValidUtf8(result->GetText())) __builtin_trap();
    }
    return 0;
}
