// Turns the corrected data codewords of a QR symbol into text: mode segments, ECI, FNC1 and
// structured append. The raw bytes are the bytes the symbol encodes; the text is their UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "matrix/DecoderResult.h"
#include "matrix/QRVersion.h"

namespace zxing {
namespace qrcode {

class Mode {
public:
    Mode(int countBits0, int countBits1, int countBits2, int bits, const char* name)
        : m_characterCountBits{countBits0, countBits1, countBits2}, m_bits(bits), m_name(name) {}

    // ok is false for an invalid indicator.
    static const Mode& ForBits(int bits, bool& ok);
    int GetCharacterCountBits(int version) const;
    int GetBits() const { return m_bits; }
    const char* GetName() const { return m_name; }

    static const Mode TERMINATOR;
    static const Mode NUMERIC;
    static const Mode ALPHANUMERIC;
    static const Mode STRUCTURED_APPEND;
    static const Mode BYTE;
    static const Mode FNC1_FIRST_POSITION;
    static const Mode ECI;
    static const Mode KANJI;
    static const Mode FNC1_SECOND_POSITION;
    static const Mode HANZI;

private:
    int m_characterCountBits[3];
    int m_bits;
    const char* m_name;
};

class DecodedBitStreamParser {
public:
    static velorin::VLRef<DecoderResult> Decode(const ByteArrayRef& dataBytes, const QRVersion* version,
                                                const ErrorCorrectionLevel& ecLevel);

    // The ECI value a segment of the mode is read in; byte data takes byteCharacterSet.
    static int32_t SegmentCharacterSet(const Mode& mode, int32_t byteCharacterSet);

    // Each appends the segment's bytes on success; too few bits set count to -1, other failures leave it positive.
    static bool DecodeNumericSegment(BitSource& bits, std::string& text, int& count);
    static bool DecodeAlphanumericSegment(BitSource& bits, std::string& text, int& count, bool fnc1InEffect);
    static bool DecodeByteSegment(BitSource& bits, std::string& text, int& count, ByteSegmentList& byteSegments);
    static bool DecodeKanjiSegment(BitSource& bits, std::string& text, int& count);
    static bool DecodeHanziSegment(BitSource& bits, std::string& text, int& count);
};

}  // namespace qrcode
}  // namespace zxing
