// QR decode entry: read-out, Reed-Solomon correction per block and bit-stream parsing, with the
// mirror-image retries of the format specification's mirror mode.
#pragma once

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/QRBitMatrixParser.h"
#include "matrix/ReedSolomon.h"
#include "matrix/Result.h"

namespace zxing {
namespace qrcode {

// Mirror modes: "MM_NORMAL", "MM_MIRROR" and "MM_BOTH".
enum { kMirrorNormal = 1, kMirrorMirror = 2, kMirrorBoth = 4 };

class QRCodeDecoderMetaData : public velorin::VLObjectBase {
public:
    explicit QRCodeDecoderMetaData(bool mirrored) : m_mirrored(mirrored) {}
    ~QRCodeDecoderMetaData() override;
    bool IsMirrored() const { return m_mirrored; }
    // Swaps points 0 and 2 of a mirrored symbol.
    void ApplyMirroredCorrection(ResultPointList& points) const;

private:
    bool m_mirrored;
};

class Decoder {
public:
    Decoder(int mirrorMode, bool model1);

    void SetSkipMirroredRetry(bool flag) { m_skipMirroredRetry = flag; }
    bool IsModel1() const { return m_model1; }
    // Decodes the caller's grid, which is unmasked, masked again and possibly transposed in place.
    velorin::VLRef<DecoderResult> Decode(const velorin::VLRef<BitMatrix>& bitMatrix,
                                         bool ignoreVersionInformation = false);
    velorin::VLRef<DecoderResult> DecodeParser(BitMatrixParser& parser);
    bool CorrectErrors(const ByteArrayRef& codewords, int numDataCodewords, int& errorsCorrected);

private:
    ReedSolomonDecoder m_rsDecoder;
    bool m_skipMirroredRetry;
    bool m_model1;
    int m_mirrorMode;
};

}  // namespace qrcode
}  // namespace zxing
