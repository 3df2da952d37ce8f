// Micro QR decoding: zint grids of every size and level, the read-out of the 4-bit codewords,
// the symbol-number rule, the bit-stream parser's modes and terminators, and mirrored grids.
#include <gtest/gtest.h>

#include <string>

#include "matrix/MicroQRDecodedBitStreamParser.h"
#include "matrix/QRDecoder.h"
#include "tests/matrix/QRFixture.h"
#include "tests/matrix/QRTestHelpers.h"

using velorin::VLRef;
using zxing::BitMatrix;
using zxing::DecoderResult;
using namespace zxing::qrcode;

namespace {

VLRef<DecoderResult> Parse(const Bits& b, int version, size_t minBytes = 0) {
    return MicroQRDecodedBitStreamParser::Decode(b.Bytes(minBytes), version, ErrorCorrectionLevel::L);
}

QRFixture Load(const std::string& name) {
    QRFixture f;
    EXPECT_TRUE(LoadQRFixture(name, f, "microqr")) << name;
    return f;
}

}  // namespace

TEST(MicroQRDecoder, EveryZintGridDecodesWithoutCorrections) {
    const std::vector<std::string> names = QRFixtureNames("microqr");
    ASSERT_EQ(names.size(), 8u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const QRFixture f = Load(name);
        VLRef<BitMatrix> grid = f.Matrix();
        VLRef<DecoderResult> r = MicroQRDecodeEntry(kMirrorBoth, false, grid);
        ASSERT_TRUE(r);
        EXPECT_EQ(f.expected, r->GetText());
        EXPECT_EQ(f.level, r->GetECLevel());
        // The 4-bit codewords of M1 and M3 are read where the encoder put them: nothing to mend.
        EXPECT_EQ(0, r->GetErrorsCorrected());
        EXPECT_FALSE(r->mirrored);
        // The caller's grid comes back masked as sampled.
        const QRFixture again = Load(name);
        VLRef<BitMatrix> original = again.Matrix();
        for (size_t y = 0; y < grid->GetHeight(); ++y)
            for (size_t x = 0; x < grid->GetWidth(); ++x) ASSERT_EQ(original->Get(x, y), grid->Get(x, y));
    }
}

TEST(MicroQRDecoder, CodewordCountsAndTheFourBitCodeword) {
    struct Case {
        const char* fixture;
        int total;      // codewords of the size
        int halfIndex;  // the codeword with 4 bits
        int codewords;  // counted by the decoder (the level's blocks)
    } cases[] = {{"m1_numeric", 5, 2, 5}, {"m2_L_alnum", 10, -1, 10}, {"m3_L_byte", 17, 10, 17},
                 {"m3_M_alnum", 17, 8, 17}, {"m4_Q_numeric", 24, -1, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QRFixture f = Load(c.fixture);
        VLRef<MicroQRBitMatrixParser> parser = MicroQRBitMatrixParser::Create(f.Matrix());
        ASSERT_TRUE(parser);
        VLRef<FormatInformation> format = parser->ReadFormatInformation();
        ASSERT_TRUE(format);
        EXPECT_EQ(c.halfIndex, MicroQRBitMatrixParser::HalfCodewordIndex(-((static_cast<int>(f.rows.size()) - 9) / 2),
                                                                          format->GetErrorCorrectionLevel()));
        zxing::ByteArrayRef codewords = parser->ReadCodewords();
        ASSERT_TRUE(codewords);
        ASSERT_EQ(c.total, codewords->Length());
        // The short codeword's four bits fill the high half; the low half stays clear.
        if (c.halfIndex >= 0) {
            EXPECT_EQ(0, (*codewords)[static_cast<size_t>(c.halfIndex)] & 0x0F);
        }
        VLRef<DecoderResult> r = MicroQRDecodeEntry(kMirrorNormal, false, Load(c.fixture).Matrix());
        ASSERT_TRUE(r);
        EXPECT_EQ(c.codewords, r->GetCodewordCount());
    }
}

TEST(MicroQRDecoder, GridSizes) {
    // 12 x 12 and 9 x 9 get no parser; 19 x 19 a parser but no version.
    EXPECT_FALSE(MicroQRBitMatrixParser::Create(VLRef<BitMatrix>(new BitMatrix(12))));
    EXPECT_FALSE(MicroQRBitMatrixParser::Create(VLRef<BitMatrix>(new BitMatrix(9))));
    EXPECT_FALSE(MicroQRBitMatrixParser::Create(VLRef<BitMatrix>()));
    VLRef<MicroQRBitMatrixParser> parser = MicroQRBitMatrixParser::Create(VLRef<BitMatrix>(new BitMatrix(19)));
    ASSERT_TRUE(parser);
    EXPECT_EQ(nullptr, parser->ReadVersion());
    EXPECT_FALSE(MicroQRDecodeEntry(kMirrorBoth, false, VLRef<BitMatrix>(new BitMatrix(19))));
    // A non-square grid of an odd height never reads format information.
    EXPECT_FALSE(MicroQRDecodeEntry(kMirrorBoth, false, VLRef<BitMatrix>(new BitMatrix(13, 11))));
    for (int n = 1; n <= 4; ++n) {
        VLRef<MicroQRBitMatrixParser> p = MicroQRBitMatrixParser::Create(VLRef<BitMatrix>(new BitMatrix(9 + 2 * n)));
        ASSERT_TRUE(p && p->ReadVersion());
        EXPECT_EQ(-n, p->ReadVersion()->GetVersionNumber());
    }
}

TEST(MicroQRDecoder, SymbolNumberMayNotExceedTheSize) {
    // Symbol numbers 0..7 are M1, M2-L, M2-M, M3-L, M3-M, M4-L, M4-M, M4-Q.
    const int largest[4] = {0, 2, 4, 7};
    for (int n = 1; n <= 4; ++n)
        for (int s = 0; s < 8; ++s) {
            const FormatInformation format((s << 2), true);
            EXPECT_EQ(s <= largest[n - 1], Decoder::IsSymbolNumberValid(format.GetErrorCorrectionLevel(), -n))
                << "M" << n << " symbol " << s;
        }
    // M2-L format information on a 15 x 15 grid takes M3's L blocks.
    EXPECT_EQ("L", FormatInformation(1 << 2, true).GetErrorCorrectionLevel().GetName());
}

TEST(MicroQRDecoder, FormatOfALargerSymbolOnASmallerGridIsRefused) {
    // Rewrite the format information of an M2 grid to symbol number 3 (M3-L): nothing decodes.
    QRFixture f = Load("m2_L_alnum");
    VLRef<BitMatrix> grid = f.Matrix();
    VLRef<MicroQRBitMatrixParser> parser = MicroQRBitMatrixParser::Create(grid);
    const int mask = parser->ReadFormatInformation()->GetDataMask();
    const int maskBits = mask == 1 ? 0 : mask == 4 ? 1 : mask == 6 ? 2 : 3;
    const uint32_t data = (3u << 2) | static_cast<uint32_t>(maskBits);
    uint32_t value = data << 10;
    for (int bit = 14; bit >= 10; --bit)
        if (value & (1u << bit)) value ^= 0x537u << (bit - 10);
    const uint32_t word = ((data << 10) | value) ^ 0x4445u;
    // Bits 14..7 along row 8 (x = 1..8), bits 6..0 up column 8 (y = 7..1).
    for (int i = 0; i < 15; ++i) {
        const bool set = (word >> (14 - i)) & 1u;
        const size_t x = i < 8 ? static_cast<size_t>(i + 1) : 8, y = i < 8 ? 8 : static_cast<size_t>(15 - i);
        if (grid->Get(x, y) != set) grid->Flip(x, y);
    }
    EXPECT_FALSE(MicroQRDecodeEntry(kMirrorBoth, false, grid));
}

TEST(MicroQRDecoder, MirroredGrids) {
    const QRFixture f = Load("m3_L_byte");
    struct Case {
        int mode;
        bool transposed;
        bool decodes;
        bool mirrored;
    } cases[] = {{kMirrorBoth, true, true, true},    {kMirrorNormal, true, false, false},
                 {kMirrorMirror, true, true, true},  {kMirrorMirror, false, false, false},
                 {kMirrorNormal, false, true, false}, {3, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " transposed " << c.transposed);
        VLRef<BitMatrix> grid = c.transposed ? Transposed(*f.Matrix()) : f.Matrix();
        VLRef<DecoderResult> r = MicroQRDecodeEntry(c.mode, false, grid);
        ASSERT_EQ(c.decodes, static_cast<bool>(r));
        if (!r) continue;
        EXPECT_EQ(f.expected, r->GetText());
        EXPECT_EQ(c.mirrored, r->mirrored);
    }
    // With the mirrored retry skipped, a transposed grid does not decode.
    EXPECT_FALSE(MicroQRDecodeEntry(kMirrorBoth, true, Transposed(*f.Matrix())));
}

TEST(MicroQRDecoder, ABadCodewordIsCorrectedExceptInM1) {
    const QRFixture f = Load("m4_L_byte");
    VLRef<BitMatrix> grid = f.Matrix();
    // Flip a whole data module pair near the bottom-right corner (first codeword).
    grid->Flip(16, 16);
    grid->Flip(15, 16);
    VLRef<DecoderResult> r = MicroQRDecodeEntry(kMirrorNormal, false, grid);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    EXPECT_EQ(1, r->GetErrorsCorrected());
    // M1's two check codewords only detect errors: one bad codeword gives no text.
    VLRef<BitMatrix> m1 = Load("m1_numeric").Matrix();
    m1->Flip(10, 10);
    EXPECT_FALSE(MicroQRDecodeEntry(kMirrorNormal, false, m1));
    EXPECT_FALSE(MicroQRDecodeEntry(kMirrorBoth, false, m1));
}

TEST(MicroQRBitStream, ModesCountsAndTerminators) {
    // M1: numeric only, 3-bit count, no indicator.
    VLRef<DecoderResult> r = Parse(Bits().Put(5, 3).Put(123, 10).Put(45, 7), -1);
    ASSERT_TRUE(r);
    EXPECT_EQ("12345", r->GetText());
    EXPECT_EQ(-1, r->GetParityByte());
    EXPECT_EQ(-1, r->GetModeAndSequence());
    EXPECT_EQ("L", r->GetECLevel());
    // M3: alphanumeric indicator 01, 4-bit count 0 and one more zero bit end the data.
    Bits m3;
    m3.Put(0, 2).Put(2, 5).Put(12, 7).Put(1, 2).Put(0, 4).Put(0, 1).Put(0xFF, 8);
    r = Parse(m3, -3);
    ASSERT_TRUE(r);
    EXPECT_EQ("12", r->GetText());
    Bits m3bad;
    m3bad.Put(0, 2).Put(2, 5).Put(12, 7).Put(1, 2).Put(0, 4).Put(1, 1).Put(0, 8);
    EXPECT_FALSE(Parse(m3bad, -3));
    // A numeric count of 0 in M4 ends the data with no further bits.
    Bits m4;
    m4.Put(0, 3).Put(1, 6).Put(7, 4).Put(0, 3).Put(0, 6).Put(0xFF, 8);
    r = Parse(m4, -4);
    ASSERT_TRUE(r);
    EXPECT_EQ("7", r->GetText());
    // M4 indicators 4..7 are invalid.
    EXPECT_FALSE(Parse(Bits().Put(5, 3).Put(1, 5).Put(0, 8), -4));
    // Byte and Kanji do not exist in M2: its indicator has one bit (0 numeric, 1 alphanumeric).
    r = Parse(Bits().Put(1, 1).Put(1, 3).Put(10, 6), -2);
    ASSERT_TRUE(r);
    EXPECT_EQ("A", r->GetText());
    // M3 byte segment (4-bit count) lands in the byte-segment list.
    r = Parse(Bits().Put(2, 2).Put(2, 4).Put('h', 8).Put('i', 8), -3);
    ASSERT_TRUE(r);
    EXPECT_EQ("hi", r->GetText());
    ASSERT_FALSE(r->GetByteSegments().empty());
}

TEST(MicroQRBitStream, TruncatedSegments) {
    // M2: the second numeric segment runs past the data: the first segment's digits remain.
    Bits m2;
    m2.Put(0, 1).Put(3, 4).Put(123, 10).Put(0, 1).Put(9, 4).Put(1, 4);
    VLRef<DecoderResult> r = Parse(m2, -2);
    ASSERT_TRUE(r);
    EXPECT_EQ("123", r->GetText());
    // The same in M1 is null.
    EXPECT_FALSE(Parse(Bits().Put(3, 3).Put(123, 10).Put(7, 3).Put(0, 4), -1));
    // A malformed numeric triple (1000 or more) is null whatever came before.
    EXPECT_FALSE(Parse(Bits().Put(0, 1).Put(3, 4).Put(1000, 10), -2));
    // A count that cannot be read on an empty text is null.
    EXPECT_FALSE(Parse(Bits().Put(0, 8), -4));
    EXPECT_FALSE(MicroQRDecodedBitStreamParser::Decode(zxing::ByteArrayRef(), -2, ErrorCorrectionLevel::L));
    EXPECT_FALSE(MicroQRDecodedBitStreamParser::Decode(zxing::NewByteArrayOf(2), 3, ErrorCorrectionLevel::L));
}
