// Data encodation of DataMatrix ECC 200 (ASCII, C40, Text, ANSI X12, EDIFACT, Base 256).
#pragma once

#include <string>

#include "core/VLObject.h"
#include "matrix/DecoderResult.h"

namespace zxing {
namespace common {
class CharacterSetText;
}
namespace datamatrix {

class DecodedBitStreamParser {
public:
    // The data codewords' bytes as raw bytes and their UTF-8 text (ISO-8859-1 unless an ECI
    // designator names another set), or null when they break an encodation rule.
    static velorin::VLRef<DecoderResult> Decode(const ByteArrayRef& bytes);

    // Encodation schemes.
    enum Mode { PAD_ENCODE = 0, ASCII_ENCODE, C40_ENCODE, TEXT_ENCODE, ANSIX12_ENCODE, EDIFACT_ENCODE, BASE256_ENCODE };

private:
    static bool DecodeAsciiSegment(BitSource& bits, common::CharacterSetText& text, std::string& resultTrailer,
                                   int totalBytes, Mode& next);
    static bool DecodeC40OrTextSegment(BitSource& bits, std::string& result, bool text);
    static bool DecodeAnsiX12Segment(BitSource& bits, std::string& result);
    static bool DecodeEdifactSegment(BitSource& bits, std::string& result);
    static bool DecodeBase256Segment(BitSource& bits, std::string& result);
};

}  // namespace datamatrix
}  // namespace zxing
