// Turns the corrected data codewords of a Micro QR symbol into text: shorter mode indicators,
// character counts and terminators than QR; no ECI, FNC1 or structured append.
#pragma once

#include "matrix/DecoderResult.h"
#include "matrix/QRVersion.h"

namespace zxing {
namespace qrcode {

class MicroQRMode {
public:
    MicroQRMode(int m1, int m2, int m3, int m4, int bits, const char* name)
        : characterCountBits{m1, m2, m3, m4}, bits(bits), name(name) {}

    // Indicator 0..3; ok false for any other value.
    static const MicroQRMode& ForBits(int indicator, bool& ok);
    // version: -1..-4 (M1..M4). -1 where the mode does not exist in that size.
    int GetCharacterCountBits(int version) const;
    static int GetModeIndicatorBits(int version);
    // Zero bits after this mode's indicator and count that complete the terminator.
    int GetTerminatorRemainderBits(int version) const;

    static const MicroQRMode NUMERIC;
    static const MicroQRMode ALPHANUMERIC;
    static const MicroQRMode BYTE;
    static const MicroQRMode KANJI;

    int characterCountBits[4];
    int bits;
    const char* name;
};

class MicroQRDecodedBitStreamParser {
public:
    // version: -1..-4.
    static velorin::VLRef<DecoderResult> Decode(const ByteArrayRef& dataBytes, int version,
                                                const ErrorCorrectionLevel& ecLevel);
};

}  // namespace qrcode
}  // namespace zxing
