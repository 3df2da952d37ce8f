/*
 * Decodes the data codewords of a Micro QR symbol segment by segment into text. Each round of
 * Decode reads a mode indicator and a character count, whose widths depend on the symbol size,
 * then passes the payload to the QR segment decoders and appends the piece with its character set.
 * A count of zero, or fewer than 4 bits left, ends the loop.
 */
#include "matrix/MicroQRDecodedBitStreamParser.h"

#include "matrix/CharacterSetText.h"
#include "matrix/QRDecodedBitStreamParser.h"

namespace zxing {
namespace qrcode {

using velorin::VLRef;

// The first four numbers are the count widths for M1 to M4, with -1 where the size lacks the mode.
// The fifth is the mode's indicator in ordinary QR, which Decode uses to find the matching QR
// mode.
const MicroQRMode MicroQRMode::NUMERIC(3, 4, 5, 6, 1, "NUMERIC");
const MicroQRMode MicroQRMode::ALPHANUMERIC(-1, 3, 4, 5, 2, "ALPHANUMERIC");
const MicroQRMode MicroQRMode::BYTE(-1, -1, 4, 5, 4, "BYTE");
const MicroQRMode MicroQRMode::KANJI(-1, -1, 3, 4, 8, "KANJI");

namespace {

// M1..M4 as 0..3; -1 outside.
int SizeIndex(int version) { return version >= -4 && version <= -1 ? -version - 1 : -1; }

}  // namespace

// Returns one of the four shared objects, which lets Decode compare modes by address. After a
// failure the NUMERIC reference is only a filler, so ok must be checked.
const MicroQRMode& MicroQRMode::ForBits(int indicator, bool& ok) {
    ok = true;
    switch (indicator) {
        case 0: return NUMERIC;
        case 1: return ALPHANUMERIC;
        case 2: return BYTE;
        case 3: return KANJI;
        default: ok = false; return NUMERIC;
    }
}

int MicroQRMode::GetCharacterCountBits(int version) const {
    const int k = SizeIndex(version);
    return k < 0 ? -1 : characterCountBits[k];
}

int MicroQRMode::GetModeIndicatorBits(int version) {
    const int k = SizeIndex(version);
    // The width happens to equal the size index: none for M1, then 1, 2 and 3 bits for M2 to M4.
    return k < 0 ? 0 : k;
}

int MicroQRMode::GetTerminatorRemainderBits(int version) const {
    const int k = SizeIndex(version);
    if (k < 0) return 0;
    // The terminator has 3, 5, 7 or 9 bits for M1 to M4, part of which was already read as
    // indicator and count. Byte mode in M4 leaves 9 - 3 - 5 = 1; numeric mode leaves 0 in every
    // size.
    const int remainder = (3 + 2 * k) - GetModeIndicatorBits(version) - GetCharacterCountBits(version);
    return remainder > 0 ? remainder : 0;
}

VLRef<DecoderResult> MicroQRDecodedBitStreamParser::Decode(const ByteArrayRef& dataBytes, int version,
                                                           const ErrorCorrectionLevel& ecLevel) {
    if (!dataBytes || SizeIndex(version) < 0) return VLRef<DecoderResult>();
    BitSource bits(dataBytes);
    // Micro QR has no ECI: byte data is guessed.
    common::CharacterSetText text(common::kEciGuessed);
    ByteSegmentList byteSegments;
    for (;;) {
        if (bits.Available() < 4) break;
        const MicroQRMode* mode = &MicroQRMode::NUMERIC;
        // M1 has no indicator and is numeric only. ReadBits refuses a width of 0, so reading one
        // anyway would fail every M1 symbol.
        if (version != -1) {
            int indicator = 0;
            if (!bits.ReadBits(MicroQRMode::GetModeIndicatorBits(version), indicator)) return VLRef<DecoderResult>();
            bool ok = false;
            mode = &MicroQRMode::ForBits(indicator, ok);
            if (!ok) return VLRef<DecoderResult>();
        }
        const int countBits = mode->GetCharacterCountBits(version);
        // A mode the size does not have.
        if (countBits <= 0) return VLRef<DecoderResult>();
        int count = 0;
        // Data that stops inside a count is taken as the end if some text was decoded, and as a
        // failure otherwise.
        if (!bits.ReadBits(countBits, count)) {
            if (text.Bytes().empty()) return VLRef<DecoderResult>();
            count = 0;
        }
        if (count == 0) {
            const int remainder = version == -1 ? 0 : mode->GetTerminatorRemainderBits(version);
            int rest = 0;
            // The rest of the terminator must be zero, but it may be cut short: when too few bits
            // remain, the read fails and the text is accepted.
            if (remainder > 0 && bits.ReadBits(remainder, rest) && rest != 0) return VLRef<DecoderResult>();
            break;
        }
        bool decoded = false;
        std::string piece;
        if (mode == &MicroQRMode::NUMERIC)
            decoded = DecodedBitStreamParser::DecodeNumericSegment(bits, piece, count);
        else if (mode == &MicroQRMode::ALPHANUMERIC)
            decoded = DecodedBitStreamParser::DecodeAlphanumericSegment(bits, piece, count, false);
        else if (mode == &MicroQRMode::BYTE)
            decoded = DecodedBitStreamParser::DecodeByteSegment(bits, piece, count, byteSegments);
        else
            decoded = DecodedBitStreamParser::DecodeKanjiSegment(bits, piece, count);
        if (decoded) {
            bool ok = false;
            const Mode& qrMode = Mode::ForBits(mode->bits, ok);
            text.Append(piece, DecodedBitStreamParser::SegmentCharacterSet(qrMode, text.CharacterSet()));
            continue;
        }
        if (count > 0 || text.Bytes().empty() || version == -1) return VLRef<DecoderResult>();
        break;  // the segment ran past the data: keep what came before it
    }
    // The raw bytes of the result are the segments' bytes before conversion to UTF-8, not the
    // codewords passed in.
    const std::string& bytes = text.Bytes();
    ByteArrayRef raw = NewByteArrayOf(bytes.size(), bytes.data());
    return VLRef<DecoderResult>(new DecoderResult(raw, text.ToUtf8(), byteSegments, ecLevel.GetName(), -1, -1));
}

}  // namespace qrcode
}  // namespace zxing
