// DataMatrix ECC 000, 050, 080, 100 and 140: square symbols of odd size 9 x 9 to 49 x 49 whose
// data region carries a randomised bit stream, convolutionally coded (but for ECC 000) and
// checked by a 16-bit CRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"

namespace zxing {
namespace datamatrix {

class DataMatrixEcc000To140Decoder {
public:
    // mode: 2 mirrored only; 4 as sampled, then mirrored after a failure; else as sampled only.
    explicit DataMatrixEcc000To140Decoder(int mode);

    // Text, raw bytes, EC level "0".."4" and the mirrored flag, or null.
    velorin::VLRef<DecoderResult> Decode(const velorin::VLRef<BitMatrix>& bits);

    // Steps, public for tests and the test encoder.
    // The bit each module of a c x c data region carries (row-major); empty for a size outside
    // 9..49 or even.
    static const std::vector<uint16_t>& PlacementTable(int symbolSize);
    static const unsigned char* MasterRandomStream();  // 277 bytes
    static const int kMasterRandomLength = 277;
    // The level (1..5) a 19-bit header selects; 1 (ECC 000) for any other value.
    static int LevelForHeader(uint32_t header);
    // The CRC of a format value and text as the symbol stores it (register reversed).
    static uint16_t Crc(int format, const std::string& text);
    // Characters of a Base 11/27/41/37 format and their group layout; false for ASCII and bytes.
    static bool BaseLayout(int format, int& base, int& groupChars, int& groupBits, const int*& lastBits,
                           const char*& alphabet);

    // State of the last attempt.
    int mode;
    int dataBits;
    int byteCount;
    int padBits;
    int eccLevel;
    int headerBits;
    uint8_t format;
    uint16_t crc;
    uint16_t dataLength;

private:
    velorin::VLRef<DecoderResult> Attempt(const BitMatrix& bits, bool mirrored);
    bool DecodeData(const ByteArrayRef& stream, int start, std::string& text) const;
};

}  // namespace datamatrix
}  // namespace zxing
