// Micro QR decode driver: the QR decoder's error correction and mirror modes over the Micro QR
// read-out and bit-stream parser.
#include "matrix/MicroQRDecodedBitStreamParser.h"
#include "matrix/QRDecoder.h"

namespace zxing {
namespace qrcode {

using velorin::VLRef;

// Micro versions are negative, M1 being -1 and M4 -4, so a larger symbol has a smaller number.
// Level bits 0 pass for each of them, 1 and 2 need M2 or larger, 3 and 4 need M3 or larger, and 5
// upward needs M4. For bits 5 and version -3, the first test lets the pair through, then 5 < 5 and
// -3 < -3 both fail, so it is refused.
bool Decoder::IsSymbolNumberValid(const ErrorCorrectionLevel& formatLevel, int version) {
    const int s = formatLevel.GetBits();
    if ((s > 0 && version == -1) || (s >= 3 && version >= -2)) return false;
    return s < 5 || version < -3;
}

// A null from any step means this reading failed, which DecodeMicro in kMirrorBoth takes as its
// cue to try the mirrored one.
VLRef<DecoderResult> Decoder::DecodeMicroParser(MicroQRBitMatrixParser& parser) {
    QRVersion* version = parser.ReadVersion();
    if (!version) return VLRef<DecoderResult>();
    VLRef<FormatInformation> format = parser.ReadFormatInformation();
    if (!format) return VLRef<DecoderResult>();
    const ErrorCorrectionLevel& level = format->GetErrorCorrectionLevel();
    if (!IsSymbolNumberValid(level, version->GetVersionNumber())) return VLRef<DecoderResult>();
    ByteArrayRef codewords = parser.ReadCodewords();
    if (!codewords || codewords->Length() == 0) return VLRef<DecoderResult>();
    int codewordCount = 0, errorCount = 0;
    ByteArrayRef data = CorrectBlocks(codewords, version, level, codewordCount, errorCount);
    if (!data) return VLRef<DecoderResult>();
    // M1's two check codewords can only detect errors: an M1 "corrected" by them is as likely
    // another symbol's data as its own.
    if (version->GetVersionNumber() == -1 && errorCount > 0) return VLRef<DecoderResult>();
    VLRef<DecoderResult> result = MicroQRDecodedBitStreamParser::Decode(data, version->GetVersionNumber(), level);
    if (result) {
        result->SetCodewordCount(codewordCount);
        result->SetErrorsCorrected(errorCount);
    }
    return result;
}

namespace {

// The order counts: set the flag, read version and format, and turn the grid last. A failed read
// returns before the grid is turned.
bool PrepareMirroredMicroReading(MicroQRBitMatrixParser& parser) {
    parser.SetMirror(true);
    if (!parser.ReadVersion() || !parser.ReadFormatInformation()) return false;
    parser.Mirror();
    return true;
}

}  // namespace

VLRef<DecoderResult> Decoder::DecodeMicro(const VLRef<BitMatrix>& bitMatrix) {
    VLRef<MicroQRBitMatrixParser> parser = MicroQRBitMatrixParser::Create(bitMatrix);
    if (!parser) return VLRef<DecoderResult>();
    VLRef<DecoderResult> result;
    if (m_mirrorMode == kMirrorNormal) {
        result = DecodeMicroParser(*parser);
    } else if (m_mirrorMode == kMirrorBoth) {
        result = DecodeMicroParser(*parser);
        if (!result) {
            // The second reading reuses the same parser and grid, so Remask() has to succeed
            // before it may start.
            if (m_skipMirroredRetry || !parser->Remask()) return VLRef<DecoderResult>();
            if (!PrepareMirroredMicroReading(*parser)) return VLRef<DecoderResult>();
            result = DecodeMicroParser(*parser);
        }
    } else if (m_mirrorMode == kMirrorMirror) {
        if (!PrepareMirroredMicroReading(*parser)) return VLRef<DecoderResult>();
        result = DecodeMicroParser(*parser);
    }
    // Reached after failed readings too; a mirror mode outside the three leaves result null.
    parser->Remask();
    if (result) result->mirrored = parser->IsMirror();
    return result;
}

// Each call builds its own Decoder, so no state passes from one symbol to the next.
VLRef<DecoderResult> MicroQRDecodeEntry(int mirrorMode, bool skipMirroredRetry, const VLRef<BitMatrix>& bitMatrix) {
    Decoder decoder(mirrorMode, false);
    decoder.SetSkipMirroredRetry(skipMirroredRetry);
    return decoder.DecodeMicro(bitMatrix);
}

}  // namespace qrcode
}  // namespace zxing
