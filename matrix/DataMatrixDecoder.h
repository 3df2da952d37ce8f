// DataMatrix ECC 200 decoder: sampled module matrix to text, with Reed-Solomon correction and
// mirror-image retries.
#pragma once

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/ReedSolomon.h"

namespace zxing {
namespace datamatrix {

class Decoder {
public:
    // Mirror modes: 1 as sampled, 2 mirrored only, 4 as sampled then mirrored.
    enum { MIRROR_NORMAL = 1, MIRROR_MIRRORED = 2, MIRROR_BOTH = 4 };

    explicit Decoder(int mirrorMode = MIRROR_BOTH);

    // The decoded text with the codeword count, the corrected errors, the version and the
    // mirrored flag, or null.
    velorin::VLRef<DecoderResult> Decode(const velorin::VLRef<BitMatrix>& bits);

    // Corrects one block (data then EC codewords) in place; on success the first
    // numDataCodewords bytes hold the corrected data and correctedCount the changed codewords.
    bool CorrectErrors(const ByteArrayRef& codewordBytes, int numDataCodewords, int& correctedCount);

private:
    ReedSolomonDecoder rsDecoder;
    int mirrorMode;
};

}  // namespace datamatrix
}  // namespace zxing
