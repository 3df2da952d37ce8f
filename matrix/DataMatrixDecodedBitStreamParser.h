// Data encodation of DataMatrix ECC 200 (ASCII, C40, Text, ANSI X12, EDIFACT, Base 256).
#pragma once

#include <string>

#include "core/VLObject.h"
#include "matrix/DecoderResult.h"

namespace zxing {
namespace datamatrix {

class DecodedBitStreamParser {
public:
    // The text of the data codewords (raw bytes = the text's bytes), or null when they break
    // an encodation rule.
    static velorin::VLRef<DecoderResult> Decode(const ByteArrayRef& bytes);

    // Encodation schemes.
    enum Mode { PAD_ENCODE = 0, ASCII_ENCODE, C40_ENCODE, TEXT_ENCODE, ANSIX12_ENCODE, EDIFACT_ENCODE, BASE256_ENCODE };

private:
    static bool DecodeAsciiSegment(BitSource& bits, std::string& result, std::string& resultTrailer,
                                   int totalBytes, Mode& next);
    static bool DecodeC40OrTextSegment(BitSource& bits, std::string& result, bool text);
    static bool DecodeAnsiX12Segment(BitSource& bits, std::string& result);
    static bool DecodeEdifactSegment(BitSource& bits, std::string& result);
    static bool DecodeBase256Segment(BitSource& bits, std::string& result);
};

}  // namespace datamatrix
}  // namespace zxing
