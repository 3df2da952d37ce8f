// MaxiCode symbol decoding: the 144 six-bit codewords read from the 30 x 33 module grid, their
// Reed-Solomon correction over GF(64) and the message they carry.
#pragma once

#include <cstdint>
#include <string>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/ReedSolomon.h"

namespace zxing {
namespace maxicode {

class Decoder {
public:
    Decoder() : rsDecoder(&GenericGF::MAXICODE_FIELD_64) {}
    ReedSolomonDecoder rsDecoder;
};

class BitMatrixParser : public velorin::VLObjectBase {
public:
    explicit BitMatrixParser(const velorin::VLRef<BitMatrix>& bits) : bitMatrix(bits) {}
    ~BitMatrixParser() override;

    // 144 codewords, 0..63 each. Modules outside the 30 x 33 grid are not read.
    ByteArrayRef ExtractCodewords() const;

private:
    velorin::VLRef<BitMatrix> bitMatrix;
};

// The grid place of every data bit: entry [row][column] is the bit number n (codeword n / 6,
// weight 2^(5 - n % 6)), or -1 for finder, orientation and unused places.
extern const int32_t kMaxiCodeModuleMap[33][30];

}  // namespace maxicode

enum MaxiCodeInterleave { kMaxiCodeAll = 0, kMaxiCodeEven = 1, kMaxiCodeOdd = 2 };

// Corrects codewords[start .. start + dataCount + checkCount) (or its even or odd half) in place;
// only the data positions are written back.
bool CorrectMaxiCodeErrors(maxicode::Decoder& decoder, const ByteArrayRef& codewords, int start, int dataCount,
                           int checkCount, MaxiCodeInterleave interleave, int* errorsCorrected);

// Null for an uncorrectable symbol or a mode other than 2 to 5.
velorin::VLRef<DecoderResult> DecodeMaxiCode(maxicode::Decoder& decoder, const velorin::VLRef<BitMatrix>& bits);

// The message of the corrected data codewords (94 for modes 2 to 4, 78 for mode 5); the text is
// UTF-8. The raw bytes are the codeword array itself.
velorin::VLRef<DecoderResult> ParseMaxiCodeMessage(const ByteArrayRef& dataCodewords, int mode);

// Text of codewords[first .. first + count), as code points; function markers lie above 0x10FFFF.
std::u32string MaxiCodeRangeText(const ByteArrayRef& codewords, int first, int count);

// Primary-message field from its bit numbers (1 = most significant bit of codeword 0), most
// significant first.
uint32_t MaxiCodeBitField(const ByteArrayRef& codewords, const int* bitNumbers, int count);

}  // namespace zxing

namespace velorin {
namespace qtx {

// Module-table entry: the decoded symbol of a sampled 30 x 33 grid, or null.
VLRef<zxing::DecoderResult> DecodeMaxiCodeBitMatrix(const VLRef<zxing::BitMatrix>& bits);

}  // namespace qtx
}  // namespace velorin
