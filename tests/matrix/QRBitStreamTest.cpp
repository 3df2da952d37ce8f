// QR bit-stream parsing of corrected data codewords.
#include <gtest/gtest.h>

#include <string>

#include "matrix/QRDecodedBitStreamParser.h"
#include "tests/matrix/QRTestHelpers.h"

using velorin::VLRef;
using zxing::DecoderResult;
using namespace zxing::qrcode;

namespace {

// Versions above 40 stand for Model 1, so 41 selects Model 1 version 1, while 1 to 40 are passed
// on unchanged. The level is fixed at M, which the cases below read back from the result. Bytes()
// pads the stream with zero bits to whole bytes, so the parser may see a few bits more than a case
// wrote.
VLRef<DecoderResult> Parse(const Bits& b, int version = 1) {
    return DecodedBitStreamParser::Decode(b.Bytes(), QRVersion::GetVersionForNumber(version > 40 ? version - 40 : version, false, version > 40),
                                          ErrorCorrectionLevel::M);
}

// The position in the string is the character's value: 'A' gives 10 and '%' gives 38. A character
// outside the set is not checked for, so callers must pass members of it.
int Alnum(char c) { return static_cast<int>(std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:").find(c)); }

}  // namespace

TEST(QRBitStream, SegmentsAndTerminator) {
    // Field widths follow version 1: a 4-bit mode, then a count of 10 bits for numeric and 8 for
    // byte segments.
    struct Case {
        const char* what;
        Bits bits;
        const char* text;  // null: no result
        const char* raw;   // the raw bytes when they differ from the text
    } cases[] = {
        {"numeric 3+2", Bits().Put(1, 4).Put(5, 10).Put(123, 10).Put(45, 7).Put(0, 4), "12345"},
        {"numeric 3+1", Bits().Put(1, 4).Put(4, 10).Put(987, 10).Put(6, 4).Put(0, 4), "9876"},
        {"numeric count 0", Bits().Put(1, 4).Put(0, 10), nullptr},
        {"numeric group 1000", Bits().Put(1, 4).Put(3, 10).Put(1000, 10), nullptr},
        {"ends without terminator", Bits().Put(4, 4).Put(1, 8).Put('x', 8).Put(0, 3), "x"},
        {"invalid mode 6", Bits().Put(6, 4).Put(0, 12), nullptr},
        {"byte past the end", Bits().Put(4, 4).Put(5, 8).Put('a', 8), nullptr},
        {"kanji value 0", Bits().Put(8, 4).Put(1, 8).Put(0, 13).Put(0, 4), "\u3000", "\x81\x40"},
        {"hanzi value 0", Bits().Put(13, 4).Put(1, 4).Put(1, 8).Put(0, 13).Put(0, 4), "\u3000", "\xA1\xA1"},
        {"hanzi subset 2", Bits().Put(13, 4).Put(2, 4).Put(1, 8).Put(0, 13), nullptr},
        {"eci 26 then a cut UTF-8 byte", Bits().Put(7, 4).Put(26, 8).Put(4, 4).Put(1, 8).Put(0xC3, 8).Put(0, 4),
         "\xEF\xBF\xBD", "\xC3"},
        {"eci first byte 0xE0", Bits().Put(7, 4).Put(0xE0, 8).Put(0, 16), nullptr},
        {"eci 14 not in table", Bits().Put(7, 4).Put(14, 8).Put(0, 4), nullptr},
        {"eci two bytes 170", Bits().Put(7, 4).Put(0x80, 8).Put(170, 8).Put(0, 4), ""},
    };
    for (const Case& c : cases) {
        VLRef<DecoderResult> r = Parse(c.bits);
        // A null text means the stream must give no result. The loop moves on here because the
        // checks below dereference it.
        if (!c.text) {
            EXPECT_FALSE(r) << c.what;
            continue;
        }
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(std::string(c.text), r->GetText()) << c.what;
        ASSERT_TRUE(r->GetRawBytes());
        // The length is passed explicitly because the byte array need not end in a zero byte.
        // Without a separate raw value the text serves for both comparisons.
        EXPECT_EQ(std::string(c.raw ? c.raw : c.text), std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                                                                  static_cast<size_t>(r->GetRawBytes()->Length())))
            << c.what;
        EXPECT_EQ("M", r->GetECLevel());
    }
}

TEST(QRBitStream, Fnc1RewritesPercentSigns) {
    for (bool fnc1 : {false, true}) {
        Bits b;
        if (fnc1) b.Put(5, 4);
        b.Put(2, 4).Put(6, 9);
        const char* chars = "A%%B%C";
        // Each pair packs into 11 bits as first * 45 + second, so "A%" becomes 10 * 45 + 38 = 488.
        // The doubled percent sign straddles the first two pairs, so its rewriting has to work
        // across pair boundaries.
        for (int i = 0; i < 6; i += 2) b.Put(Alnum(chars[i]) * 45 + Alnum(chars[i + 1]), 11);
        b.Put(0, 4);
        VLRef<DecoderResult> r = Parse(b);
        ASSERT_TRUE(r);
        // With FNC1 a doubled percent sign becomes one and a single one becomes 0x1D. The literal
        // is split because the hex escape would otherwise take in the C.
        EXPECT_EQ(fnc1 ? std::string("A%B\x1D" "C") : std::string("A%%B%C"), r->GetText());
    }
}

TEST(QRBitStream, ByteSegmentsAndStructuredAppend) {
    Bits b;
    b.Put(3, 4).Put(0x21, 8).Put(0x5A, 8);
    b.Put(4, 4).Put(2, 8).Put('a', 8).Put('b', 8);
    b.Put(4, 4).Put(1, 8).Put('c', 8).Put(0, 4);
    VLRef<DecoderResult> r = Parse(b);
    ASSERT_TRUE(r);
    EXPECT_EQ("abc", r->GetText());
    ASSERT_EQ(2u, r->GetByteSegments().size());
    EXPECT_EQ(2u, r->GetByteSegments()[0].size());
    EXPECT_EQ(0x5A, r->GetParityByte());
    // The structured append mode stays in the high part although byte segments follow it: 3 and
    // 0x21 give 0x321.
    EXPECT_EQ((3 << 8) | 0x21, r->GetModeAndSequence());

    VLRef<DecoderResult> plain = Parse(Bits().Put(4, 4).Put(1, 8).Put('z', 8).Put(0, 4));
    ASSERT_TRUE(plain);
    EXPECT_EQ(-1, plain->GetParityByte());
    // Without a structured append header the sequence part is 0xFF and the parity is -1, so
    // neither can be taken for a header's byte.
    EXPECT_EQ((4 << 8) | 0xFF, plain->GetModeAndSequence());
}

TEST(QRBitStream, CountWidthsFollowTheVersion) {
    EXPECT_EQ(8, Mode::BYTE.GetCharacterCountBits(9));
    EXPECT_EQ(16, Mode::BYTE.GetCharacterCountBits(10));
    EXPECT_EQ(13, Mode::ALPHANUMERIC.GetCharacterCountBits(27));
    EXPECT_EQ(12, Mode::NUMERIC.GetCharacterCountBits(50));  // Model 1 version 10
    // Model 1 streams start at bit 4 of the first codeword.
    Bits b;
    // The four leading zero bits are the part to be skipped. Read as a mode they would be a
    // terminator, and the text would come out empty.
    b.Put(0, 4).Put(4, 4).Put(1, 8).Put('q', 8).Put(0, 4);
    VLRef<DecoderResult> r = Parse(b, 41);
    ASSERT_TRUE(r);
    EXPECT_EQ("q", r->GetText());
}
