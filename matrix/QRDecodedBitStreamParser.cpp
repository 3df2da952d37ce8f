/*
 * Walks the corrected data bits segment by segment and builds the symbol's bytes and text. Decode
 * reads a 4-bit mode indicator, then a character count whose width depends on mode and version,
 * and hands both to the segment decoder for that mode. Each decoder fills a local piece, which is
 * appended together with the character set it is to be read in. ECI and FNC1 segments add no text
 * themselves but change how later segments are treated. Any malformed segment discards the whole
 * result.
 */
#include "matrix/QRDecodedBitStreamParser.h"

#include "matrix/CharacterSetText.h"

namespace zxing {
namespace qrcode {

using velorin::VLRef;

// The first three numbers are the widths of the count field for versions 1 to 9, 10 to 26 and 27
// to 40; the fourth is the mode indicator. Zeros stand where no count field is read. Decode()
// compares modes by address, so these objects must be handled by reference and not copied.
const Mode Mode::TERMINATOR(0, 0, 0, 0, "TERMINATOR");
const Mode Mode::NUMERIC(10, 12, 14, 1, "NUMERIC");
const Mode Mode::ALPHANUMERIC(9, 11, 13, 2, "ALPHANUMERIC");
const Mode Mode::STRUCTURED_APPEND(0, 0, 0, 3, "STRUCTURED_APPEND");
const Mode Mode::BYTE(8, 16, 16, 4, "BYTE");
const Mode Mode::FNC1_FIRST_POSITION(0, 0, 0, 5, "FNC1_FIRST_POSITION");
const Mode Mode::ECI(0, 0, 0, 7, "ECI");
const Mode Mode::KANJI(8, 10, 12, 8, "KANJI");
const Mode Mode::FNC1_SECOND_POSITION(0, 0, 0, 9, "FNC1_SECOND_POSITION");
const Mode Mode::HANZI(8, 10, 12, 13, "HANZI");

// An invalid indicator also returns TERMINATOR, so callers must test ok first; otherwise a damaged
// stream would look like a regular end.
const Mode& Mode::ForBits(int bits, bool& ok) {
    ok = true;
    switch (bits) {
        case 0: return TERMINATOR;
        case 1: return NUMERIC;
        case 2: return ALPHANUMERIC;
        case 3: return STRUCTURED_APPEND;
        case 4: return BYTE;
        case 5: return FNC1_FIRST_POSITION;
        case 7: return ECI;
        case 8: return KANJI;
        case 9: return FNC1_SECOND_POSITION;
        case 13: return HANZI;
        default: ok = false; return TERMINATOR;
    }
}

int Mode::GetCharacterCountBits(int version) const {
    // Numbers above 40 fold back onto the same ranges: 50 counts as version 10, so a numeric
    // segment has a 12-bit count.
    if (version > 40) version -= 40;
    if (version <= 9) return m_characterCountBits[0];
    if (version <= 26) return m_characterCountBits[1];
    return m_characterCountBits[2];
}

namespace {

// The position is the encoded value: 'A' is 10 and ':' is 44. The numeric decoder uses the first
// ten entries.
const char kAlphanumericChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

bool Read(BitSource& bits, int n, int& value) { return bits.ReadBits(n, value); }

// Two-byte characters of a 13-bit value: Kanji (Shift JIS) or Hanzi (GB 2312).
bool DecodeDoubleByteSegment(BitSource& bits, std::string& text, int& count, int divisor, int lowOffset,
                             int highOffset, int split) {
    // Checks the whole segment at once, so an inflated count fails before memory is reserved for
    // it. The LL constant keeps the product in 64 bits.
    if (bits.Available() < 13LL * count) {
        count = -1;
        return false;
    }
    std::string out;
    out.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        int v = 0;
        if (!Read(bits, 13, v)) {
            count = -1;
            return false;
        }
        // Undoes the packing of a lead and a trail part into 13 bits. For Kanji 0xD9F, dividing by
        // 0xC0 gives 0x12 remainder 0x1F, hence 0x121F; that is below 0x1F00, so adding 0x8140
        // yields Shift JIS 0x935F.
        int a = ((v / divisor) << 8) | (v % divisor);
        a += a < split ? lowOffset : highOffset;
        out.push_back(static_cast<char>((a >> 8) & 0xFF));
        out.push_back(static_cast<char>(a & 0xFF));
    }
    text += out;
    return true;
}

}  // namespace

// An ECI designator changes byte segments alone; Kanji and Hanzi keep their own sets whatever
// byteCharacterSet says.
int32_t DecodedBitStreamParser::SegmentCharacterSet(const Mode& mode, int32_t byteCharacterSet) {
    if (mode.GetBits() == Mode::BYTE.GetBits()) return byteCharacterSet;
    if (mode.GetBits() == Mode::KANJI.GetBits()) return common::kEciShiftJis;
    if (mode.GetBits() == Mode::HANZI.GetBits()) return common::kEciGb18030;
    // Digits, letters and the FNC1 separator are the same in every set.
    return common::kEciAscii;
}

bool DecodedBitStreamParser::DecodeNumericSegment(BitSource& bits, std::string& text, int& count) {
    std::string out;
    int c = count;
    // Three digits take 10 bits, a remaining pair 7 and a single digit 4. A count of 8 is read as
    // 3 + 3 + 2 digits in 27 bits.
    while (c >= 3) {
        int v = 0;
        if (bits.Available() < 10 || !Read(bits, 10, v)) {
            count = -1;
            return false;
        }
        // Ten bits reach 1023, but three digits end at 999. Splitting by division keeps leading
        // zeros: 42 becomes "042".
        if (v >= 1000) return false;
        out.push_back(kAlphanumericChars[v / 100]);
        out.push_back(kAlphanumericChars[(v / 10) % 10]);
        out.push_back(kAlphanumericChars[v % 10]);
        c -= 3;
    }
    if (c == 2) {
        int v = 0;
        if (bits.Available() < 7 || !Read(bits, 7, v)) {
            count = -1;
            return false;
        }
        if (v >= 100) return false;
        out.push_back(kAlphanumericChars[v / 10]);
        out.push_back(kAlphanumericChars[v % 10]);
    } else if (c == 1) {
        int v = 0;
        if (bits.Available() < 4 || !Read(bits, 4, v)) {
            count = -1;
            return false;
        }
        if (v >= 10) return false;
        out.push_back(kAlphanumericChars[v]);
    }
    text += out;
    return true;
}

bool DecodedBitStreamParser::DecodeAlphanumericSegment(BitSource& bits, std::string& text, int& count,
                                                       bool fnc1InEffect) {
    std::string out;
    int c = count;
    // A pair is stored as 45 × first + second in 11 bits: 462 gives 10 and 12, so "AC".
    while (c >= 2) {
        int v = 0;
        if (bits.Available() < 11 || !Read(bits, 11, v)) {
            count = -1;
            return false;
        }
        // Eleven bits reach 2047 but the last valid pair is 2024. Larger values would index past
        // the character table.
        if (v / 45 >= 45) return false;
        out.push_back(kAlphanumericChars[v / 45]);
        out.push_back(kAlphanumericChars[v % 45]);
        c -= 2;
    }
    if (c == 1) {
        int v = 0;
        if (bits.Available() < 6 || !Read(bits, 6, v)) {
            count = -1;
            return false;
        }
        if (v >= 45) return false;
        out.push_back(kAlphanumericChars[v]);
    }
    // Under FNC1 a lone '%' stands for the group separator 0x1D and "%%" for a literal '%', so
    // "A%%B%C" becomes A%B, separator, C. This runs on the finished segment because the two signs
    // may fall into different 11-bit pairs.
    if (fnc1InEffect) {
        std::string rewritten;
        rewritten.reserve(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != '%') {
                rewritten.push_back(out[i]);
            } else if (i + 1 < out.size() && out[i + 1] == '%') {
                rewritten.push_back('%');
                ++i;
            } else {
                rewritten.push_back('\x1D');
            }
        }
        out.swap(rewritten);
    }
    text += out;
    return true;
}

bool DecodedBitStreamParser::DecodeByteSegment(BitSource& bits, std::string& text, int& count,
                                               ByteSegmentList& byteSegments) {
    if (bits.Available() < 8LL * count) {
        count = -1;
        return false;
    }
    velorin::ArrayRef<unsigned char> segment(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int v = 0;
        if (!Read(bits, 8, v)) {
            count = -1;
            return false;
        }
        segment[static_cast<size_t>(i)] = static_cast<unsigned char>(v);
    }
    // The bytes are delivered twice, as part of the text and as a separate segment. The segment
    // list is created with the first byte segment.
    text.append(reinterpret_cast<const char*>(segment.values().data()), static_cast<size_t>(count));
    if (byteSegments.empty()) byteSegments = new velorin::Array<velorin::ArrayRef<unsigned char>>();
    byteSegments.values().push_back(segment);
    return true;
}

// A lead byte spans 0xC0 trail positions. The two offsets jump the gap in the Shift JIS lead
// bytes: 5952 unpacks to 0x1F00, takes the higher offset and becomes 0xE040.
bool DecodedBitStreamParser::DecodeKanjiSegment(BitSource& bits, std::string& text, int& count) {
    return DecodeDoubleByteSegment(bits, text, count, 0xC0, 0x8140, 0xC140, 0x1F00);
}

// Same scheme with 0x60 trail positions: 960 unpacks to 0x0A00, reaches the split and becomes
// 0xB0A1, while 0 becomes 0xA1A1.
bool DecodedBitStreamParser::DecodeHanziSegment(BitSource& bits, std::string& text, int& count) {
    return DecodeDoubleByteSegment(bits, text, count, 0x60, 0xA1A1, 0xA6A1, 0x0A00);
}

VLRef<DecoderResult> DecodedBitStreamParser::Decode(const ByteArrayRef& dataBytes, const QRVersion* version,
                                                    const ErrorCorrectionLevel& ecLevel) {
    if (!dataBytes || !version) return VLRef<DecoderResult>();
    const int versionNumber = version->GetVersionNumber();
    BitSource bits(dataBytes, versionNumber > 40 ? 4 : 0);
    // Taken from the first byte as it stands, apart from the parsing loop, and returned in the
    // packed number at the end.
    const int firstMode = dataBytes->Length() > 0 ? ((*dataBytes)[0] >> 4) & 0xF : 0;
    // Byte data is in the set of the last ECI designator, or guessed without one.
    common::CharacterSetText text(common::kEciGuessed);
    ByteSegmentList byteSegments;
    bool fnc1InEffect = false;
    int saSequence = -1, saParity = -1;
    for (;;) {
        // A full symbol may have no room for a whole terminator, so fewer than 4 remaining bits is
        // a normal end.
        if (bits.Available() < 4) break;
        int modeBits = 0;
        if (!Read(bits, 4, modeBits)) return VLRef<DecoderResult>();
        bool ok = false;
        const Mode& mode = Mode::ForBits(modeBits, ok);
        if (!ok) return VLRef<DecoderResult>();
        if (&mode == &Mode::TERMINATOR) break;
        if (&mode == &Mode::FNC1_FIRST_POSITION || &mode == &Mode::FNC1_SECOND_POSITION) {
            // Stays set for the rest of the symbol, so it affects later alphanumeric segments but
            // not earlier ones.
            fnc1InEffect = true;
        } else if (&mode == &Mode::STRUCTURED_APPEND) {
            if (bits.Available() < 16 || !Read(bits, 8, saSequence) || !Read(bits, 8, saParity))
                return VLRef<DecoderResult>();
        } else if (&mode == &Mode::ECI) {
            // The leading bits give the designator's length: 0 means 7 value bits, 10 means 14 and
            // 110 means 21. Bytes 0x83 0xE8 give (3 << 8) | 0xE8 = 1000.
            int v = 0, value = 0;
            if (!Read(bits, 8, v)) return VLRef<DecoderResult>();
            if ((v & 0x80) == 0) {
                value = v & 0x7F;
            } else if ((v & 0xC0) == 0x80) {
                int b = 0;
                if (!Read(bits, 8, b)) return VLRef<DecoderResult>();
                value = ((v & 0x3F) << 8) | b;
            } else if ((v & 0xE0) == 0xC0) {
                int w = 0;
                if (!Read(bits, 16, w)) return VLRef<DecoderResult>();
                value = ((v & 0x1F) << 16) | w;
            } else {
                return VLRef<DecoderResult>();
            }
            // An unknown set ends decoding, since the byte data after it could not be interpreted.
            if (!common::CharacterSetECI::GetCharacterSetECIByValue(value)) return VLRef<DecoderResult>();
            text.SetCharacterSet(value);
        } else if (&mode == &Mode::HANZI) {
            // Hanzi has a 4-bit subset number in front of its count, which is why it has a branch
            // of its own.
            int subset = 0, count = 0;
            if (!Read(bits, 4, subset) || !Read(bits, mode.GetCharacterCountBits(versionNumber), count))
                return VLRef<DecoderResult>();
            // Only GB 2312 is defined; reading another subset's characters as modes would be garbage.
            if (subset != 1) return VLRef<DecoderResult>();
            std::string piece;
            if (!DecodeHanziSegment(bits, piece, count)) return VLRef<DecoderResult>();
            text.Append(piece, common::kEciGb18030);
        } else {
            int count = 0;
            // An empty segment is treated as a sign of corrupt data.
            if (!Read(bits, mode.GetCharacterCountBits(versionNumber), count) || count == 0)
                return VLRef<DecoderResult>();
            bool decoded = false;
            std::string piece;
            if (&mode == &Mode::NUMERIC)
                decoded = DecodeNumericSegment(bits, piece, count);
            else if (&mode == &Mode::ALPHANUMERIC)
                decoded = DecodeAlphanumericSegment(bits, piece, count, fnc1InEffect);
            else if (&mode == &Mode::BYTE)
                decoded = DecodeByteSegment(bits, piece, count, byteSegments);
            else if (&mode == &Mode::KANJI)
                decoded = DecodeKanjiSegment(bits, piece, count);
            if (!decoded) return VLRef<DecoderResult>();
            text.Append(piece, SegmentCharacterSet(mode, text.CharacterSet()));
        }
    }
    const std::string& bytes = text.Bytes();
    ByteArrayRef raw = NewByteArrayOf(bytes.size(), bytes.data());
    // Packs the first mode above the structured append byte. Without structured append, saSequence
    // is -1 and its low byte 0xFF, so a symbol that opens in byte mode gives 0x4FF, with parity
    // -1.
    return VLRef<DecoderResult>(new DecoderResult(raw, text.ToUtf8(), byteSegments, ecLevel.GetName(), saParity,
                                                  (firstMode << 8) | (saSequence & 0xFF)));
}

}  // namespace qrcode
}  // namespace zxing
