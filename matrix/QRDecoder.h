// QR decode entry: read-out, Reed-Solomon correction per block and bit-stream parsing, with the
// mirror-image retries of the format specification's mirror mode.
#pragma once

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/MicroQRBitMatrixParser.h"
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

    // Micro QR: the same mirror modes on an 11 x 11 to 17 x 17 grid.
    velorin::VLRef<DecoderResult> DecodeMicro(const velorin::VLRef<BitMatrix>& bitMatrix);
    velorin::VLRef<DecoderResult> DecodeMicroParser(MicroQRBitMatrixParser& parser);
    // The format's symbol number may not exceed the one of the grid's size (M1 0, M2 2, M3 4, M4 7).
    static bool IsSymbolNumberValid(const ErrorCorrectionLevel& formatLevel, int version);

private:
    // Splits the codewords into blocks, corrects each and joins their data codewords; null when
    // a block cannot be corrected.
    ByteArrayRef CorrectBlocks(const ByteArrayRef& codewords, const QRVersion* version,
                               const ErrorCorrectionLevel& level, int& codewordCount, int& errorCount);

    ReedSolomonDecoder m_rsDecoder;
    bool m_skipMirroredRetry;
    bool m_model1;
    int m_mirrorMode;
};

// The Micro QR decoding entry of the module function table: mirrorMode as for QR.
velorin::VLRef<DecoderResult> MicroQRDecodeEntry(int mirrorMode, bool skipMirroredRetry,
                                                 const velorin::VLRef<BitMatrix>& bitMatrix);

}  // namespace qrcode
}  // namespace zxing
