// libFuzzer target: input bytes become the modules of a DataMatrix-sized grid, which is decoded.
// Byte 0 picks the size (one of the 48 versions), byte 1 the mirror mode and whether the grid
// is laid out transposed (as a mirror image would be sampled); the rest fill the modules row by
// row, bit by bit, repeating when short. With bit 3 of byte 1 set the rest are handed to the
// encodation parser as data codewords instead, since random grids rarely pass error correction.
// With bit 4 of byte 1 set the modules fill a grid of 7..51 modules for the ECC 000-140 decoder
// (odd and even sizes, square, or one module narrower with bit 5).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/CharacterSetText.h"
#include "matrix/DataMatrixDecodedBitStreamParser.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"
#include "matrix/DataMatrixVersion.h"

namespace {

// Modules row by row from the bits, repeating them when short.
velorin::VLRef<zxing::BitMatrix> FillGrid(size_t columns, size_t rows, const uint8_t* bits, size_t bitCount) {
    velorin::VLRef<zxing::BitMatrix> grid = new zxing::BitMatrix(columns, rows);
    size_t i = 0;
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < columns; ++x, ++i) {
            const size_t b = i % bitCount;
            if ((bits[b / 8] >> (7 - b % 8)) & 1) grid->Set(x, y);
        }
    return grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const std::vector<velorin::VLRef<zxing::datamatrix::DMVersion>> versions =
        zxing::datamatrix::DMVersion::GetVersionList();
    if (data[1] & 8) {
        velorin::VLRef<zxing::DecoderResult> parsed =
            zxing::datamatrix::DecodedBitStreamParser::Decode(zxing::NewByteArrayOf(size - 2, data + 2));
        if (parsed && !zxing::common::IsValidUtf8(parsed->GetText())) __builtin_trap();
        return 0;
    }
    static const int modes[4] = {1, 2, 4, 0};
    const int mode = modes[data[1] & 3];
    if (data[1] & 16) {
        const size_t n = 7 + data[0] % 45;
        const size_t width = (data[1] & 32) ? n - 1 : n;
        velorin::VLRef<zxing::BitMatrix> grid = FillGrid(width, n, data + 2, (size - 2) * 8);
        zxing::datamatrix::DataMatrixEcc000To140Decoder ecc000(mode);
        velorin::VLRef<zxing::DecoderResult> result = ecc000.Decode(grid);
        // Every byte is one ISO-8859-1 character.
        if (result && static_cast<size_t>(result->GetRawBytes()->Length()) !=
                          zxing::common::Utf8CharacterCount(result->GetText()))
            __builtin_trap();
        return 0;
    }
    const zxing::datamatrix::DMVersion& v = *versions[data[0] % versions.size()];
    const bool transposed = (data[1] & 4) != 0;
    const size_t rows = static_cast<size_t>(transposed ? v.GetSymbolSizeColumns() : v.GetSymbolSizeRows());
    const size_t columns = static_cast<size_t>(transposed ? v.GetSymbolSizeRows() : v.GetSymbolSizeColumns());

    velorin::VLRef<zxing::BitMatrix> grid = FillGrid(columns, rows, data + 2, (size - 2) * 8);
    zxing::datamatrix::Decoder decoder(mode);
    velorin::VLRef<zxing::DecoderResult> result = decoder.Decode(grid);
    if (result && (!result->GetRawBytes() || !zxing::common::IsValidUtf8(result->GetText()))) __builtin_trap();
    return 0;
}
