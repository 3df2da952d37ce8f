// DataMatrix ECC 000-140: placement, headers, fields, CRC and the convolutional codes, on
// symbols built by the test encoder and decoded back.
#include <gtest/gtest.h>

#include <climits>

#include "matrix/ConvolutionalViterbiDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"
#include "tests/matrix/Ecc000To140Encoder.h"
#include "tests/matrix/Latin1Text.h"

using velorin::VLRef;
using zxing::BitMatrix;
using zxing::DecoderResult;
using zxing::datamatrix::ConvolutionalViterbiDecoder;
using zxing::datamatrix::DataMatrixEcc000To140Decoder;

namespace {

VLRef<DecoderResult> DecodeWith(int mode, const VLRef<BitMatrix>& m) { return DataMatrixEcc000To140Decoder(mode).Decode(m); }

// The symbol reflected about its anti-diagonal.
VLRef<BitMatrix> Reflected(const BitMatrix& m) {
    const size_t n = m.GetHeight();
    VLRef<BitMatrix> r(new BitMatrix(n));
    for (size_t y = 0; y < n; ++y)
        for (size_t x = 0; x < n; ++x)
            if (m.Get(x, y)) r->Set(n - 1 - y, n - 1 - x);
    return r;
}

}  // namespace

TEST(Ecc000To140Placement, TablesArePermutationsWithTheFirstBitsInTheCorners) {
    for (int n = 9; n <= 49; n += 2) {
        SCOPED_TRACE(n);
        const int c = n - 2;
        const std::vector<uint16_t>& t = DataMatrixEcc000To140Decoder::PlacementTable(n);
        ASSERT_EQ(static_cast<size_t>(c * c), t.size());
        std::vector<bool> seen(t.size(), false);
        for (uint16_t v : t) {
            ASSERT_LT(v, t.size());
            EXPECT_FALSE(seen[v]);
            seen[v] = true;
        }
        EXPECT_EQ(0, t[static_cast<size_t>((c - 1) * c)]);  // bottom-left
        EXPECT_EQ(1, t[static_cast<size_t>(c - 1)]);        // top-right
        EXPECT_EQ(2, t[0]);                                 // top-left
        EXPECT_EQ(3, t[static_cast<size_t>(c * c - 1)]);    // bottom-right
    }
    // c = 7: bit 10 (q 1, s 3) lies in row 7 - 1 - S[3] = 0, column rank(1) - 2 = 2.
    EXPECT_EQ(10, DataMatrixEcc000To140Decoder::PlacementTable(9)[2]);
    EXPECT_TRUE(DataMatrixEcc000To140Decoder::PlacementTable(10).empty());
    EXPECT_TRUE(DataMatrixEcc000To140Decoder::PlacementTable(51).empty());
}

TEST(Ecc000To140Decoder, HeadersSelectTheLevel) {
    EXPECT_EQ(2, DataMatrixEcc000To140Decoder::LevelForHeader(0x38038));
    EXPECT_EQ(3, DataMatrixEcc000To140Decoder::LevelForHeader(0x381C7));
    EXPECT_EQ(4, DataMatrixEcc000To140Decoder::LevelForHeader(0x381FF));
    EXPECT_EQ(5, DataMatrixEcc000To140Decoder::LevelForHeader(0x38E3F));
    EXPECT_EQ(1, DataMatrixEcc000To140Decoder::LevelForHeader(0x38039));
    EXPECT_EQ(1, DataMatrixEcc000To140Decoder::LevelForHeader(0));
}

TEST(Ecc000To140Decoder, EncodedSymbolsDecodeBackAtEveryLevelAndFormat) {
    struct Case {
        const char* text;
        int format;
        int level;  // 1..5
        int size;
    } cases[] = {
        {"0123456", 1, 1, 13},          // Base 11: one 21-bit group and one 4-bit group
        {"HELLO WORLD", 2, 2, 21},      // Base 27
        {"A-1", 3, 3, 17},              // Base 41, 3 characters in 17 bits
        {"AB9", 4, 4, 15},              // Base 37, 3 characters in 16 bits
        {"Korvath ECC", 5, 5, 29},      // ASCII
        {"\x01\xFF\x80 bytes", 6, 4, 29},  // 8-bit
        {"2026", 1, 2, 15},
        {"DATA MATRIX 050", 3, 2, 25},
        {"ECC 140 LONGER TEXT", 4, 5, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " level " << c.level << " size " << c.size);
        VLRef<BitMatrix> m = ecc000test::EncodeSymbol(c.text, c.format, c.level, c.size);
        DataMatrixEcc000To140Decoder decoder(1);
        VLRef<DecoderResult> r = decoder.Decode(m);
        ASSERT_TRUE(r);
        EXPECT_EQ(texttest::Latin1ToUtf8(c.text), r->GetText());
        ASSERT_TRUE(r->GetRawBytes());
        EXPECT_EQ(std::string(c.text), std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                                                   static_cast<size_t>(r->GetRawBytes()->Length())));
        EXPECT_EQ(std::string(1, static_cast<char>('0' + c.level - 1)), r->GetECLevel());
        EXPECT_EQ(c.level, decoder.eccLevel);
        EXPECT_EQ(c.level == 1 ? 7 : 19, decoder.headerBits);
        EXPECT_EQ(c.format, decoder.format);
        EXPECT_EQ(0, r->GetCodewordCount());
        EXPECT_FALSE(r->mirrored);
    }
}

TEST(Ecc000To140Decoder, SizesAndStreamLengths) {
    EXPECT_FALSE(DecodeWith(1, VLRef<BitMatrix>(new BitMatrix(8))));
    EXPECT_FALSE(DecodeWith(1, VLRef<BitMatrix>(new BitMatrix(10))));
    EXPECT_FALSE(DecodeWith(1, VLRef<BitMatrix>(new BitMatrix(51))));
    EXPECT_FALSE(DecodeWith(4, VLRef<BitMatrix>()));
    // Extraction requires a square matrix.
    EXPECT_FALSE(DecodeWith(4, VLRef<BitMatrix>(new BitMatrix(15, 13))));
    EXPECT_FALSE(DecodeWith(4, VLRef<BitMatrix>(new BitMatrix(13, 15))));
    DataMatrixEcc000To140Decoder decoder(1);
    decoder.Decode(ecc000test::EncodeSymbol("1", 1, 1, 9));
    EXPECT_EQ(49, decoder.dataBits);
    EXPECT_EQ(7, decoder.byteCount);
    EXPECT_EQ(7, decoder.padBits);
    EXPECT_EQ(1, decoder.dataLength);
    // ECC 000 data start at bit 37: a 9 x 9 symbol's 49 bits hold one 21-bit group at most with
    // room to spare... but not 7 Base 11 characters (21 + 4 bits).
    EXPECT_TRUE(DecodeWith(1, ecc000test::EncodeSymbol("12", 1, 1, 9)));
    EXPECT_FALSE(DecodeWith(1, ecc000test::EncodeSymbol("1234567", 1, 1, 9)));
}

TEST(Ecc000To140Decoder, CrcGuardsTheData) {
    // ECC 000 has no correction: one changed data module changes the text or the fields, and
    // the CRC refuses it.
    VLRef<BitMatrix> m = ecc000test::EncodeSymbol("CRC CHECK", 2, 1, 19);
    ASSERT_TRUE(DecodeWith(1, m));
    int refused = 0, modules = 0;
    for (size_t y = 1; y < 18; ++y)
        for (size_t x = 1; x < 18; ++x) {
            VLRef<BitMatrix> bad = ecc000test::EncodeSymbol("CRC CHECK", 2, 1, 19);
            bad->Flip(x, y);
            VLRef<DecoderResult> r = DecodeWith(1, bad);
            ++modules;
            if (!r) ++refused;
            else EXPECT_EQ("CRC CHECK", r->GetText());  // header bits 0..6 and unused bits
        }
    // Every bit from the format field (bit 7) to the last data bit is checked: 30 field bits and
    // two Base 27 groups (24 + 20 bits); the header and the unused rest are not.
    EXPECT_EQ(74, refused);
    EXPECT_EQ(17 * 17, modules);
    // A different text has a different CRC.
    EXPECT_NE(DataMatrixEcc000To140Decoder::Crc(2, "CRC CHECK"), DataMatrixEcc000To140Decoder::Crc(2, "CRC CHECL"));
    EXPECT_NE(DataMatrixEcc000To140Decoder::Crc(2, "A"), DataMatrixEcc000To140Decoder::Crc(3, "A"));
}

TEST(Ecc000To140Decoder, BitThreeIsReadInsideTheDataRegion) {
    // Bit 3 is part of every convolutional level's header; it lies at the data region's
    // bottom-right module (n - 2, n - 2), not at the symbol's dark corner (n - 1, n - 1).
    const int n = 17;
    VLRef<BitMatrix> m = ecc000test::EncodeSymbol("BIT THREE", 2, 3, n);
    ASSERT_TRUE(m->Get(n - 1, n - 1));
    m->Flip(n - 1, n - 1);
    VLRef<DecoderResult> r = DecodeWith(1, m);
    ASSERT_TRUE(r);
    EXPECT_EQ("2", r->GetECLevel());
    VLRef<BitMatrix> broken = ecc000test::EncodeSymbol("BIT THREE", 2, 3, n);
    broken->Flip(n - 2, n - 2);
    DataMatrixEcc000To140Decoder decoder(1);
    decoder.Decode(broken);
    EXPECT_EQ(1, decoder.eccLevel);  // the header no longer matches
}

TEST(Ecc000To140Decoder, MirroredSymbols) {
    VLRef<BitMatrix> m = Reflected(*ecc000test::EncodeSymbol("MIRROR", 2, 4, 19));
    VLRef<DecoderResult> r = DecodeWith(4, m);
    ASSERT_TRUE(r);
    EXPECT_EQ("MIRROR", r->GetText());
    EXPECT_TRUE(r->mirrored);
    EXPECT_FALSE(DecodeWith(1, m));
    r = DecodeWith(2, m);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->mirrored);
    EXPECT_FALSE(DecodeWith(2, ecc000test::EncodeSymbol("MIRROR", 2, 4, 19)));
}

TEST(Ecc000To140Decoder, ConvolutionalLevelsCorrectDamagedModules) {
    for (int level = 2; level <= 5; ++level) {
        SCOPED_TRACE(level);
        VLRef<BitMatrix> m = ecc000test::EncodeSymbol("DAMAGED", 2, level, 25);
        // Three scattered data modules.
        m->Flip(5, 9);
        m->Flip(14, 3);
        m->Flip(20, 17);
        VLRef<DecoderResult> r = DecodeWith(1, m);
        ASSERT_TRUE(r);
        EXPECT_EQ("DAMAGED", r->GetText());
    }
}

TEST(ConvolutionalViterbi, ErrorFreeStreamDecodesWithMetricZero) {
    // ECC 100: encode 40 known input bits and decode them back.
    ecc000test::BitList in;
    for (int i = 0; i < 40; ++i) in.bits.push_back((i * 7 + 3) % 5 < 2);
    const ecc000test::BitList coded = ecc000test::ConvolutionalEncode(in, 4, 40);
    zxing::ByteArrayRef stream = zxing::NewByteArrayOf(coded.bits.size() / 8);
    for (size_t i = 0; i < coded.bits.size(); ++i)
        if (coded.bits[i]) (*stream)[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    ConvolutionalViterbiDecoder viterbi;
    ASSERT_TRUE(viterbi.Setup(stream, 4, 0));
    zxing::ByteArrayRef out = viterbi.Decode();
    ASSERT_EQ(5, out->Length());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(in.bits[static_cast<size_t>(i)], ((*out)[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1) << i;
    EXPECT_FALSE(viterbi.Setup(stream, 1, 0));
    EXPECT_FALSE(viterbi.Setup(stream, 6, 0));
}

TEST(ConvolutionalViterbi, Ecc050ListGrowsToSixtyFourPaths) {
    zxing::ByteArrayRef stream = zxing::NewByteArrayOf(16);
    for (int i = 0; i < 16; ++i) (*stream)[static_cast<size_t>(i)] = static_cast<unsigned char>(0x5A ^ (i * 37));
    ConvolutionalViterbiDecoder viterbi;
    ASSERT_TRUE(viterbi.Setup(stream, 2, 0));
    EXPECT_EQ(1, viterbi.PathCount());
    ASSERT_TRUE(viterbi.Step());
    EXPECT_EQ(8, viterbi.PathCount());
    ASSERT_TRUE(viterbi.Step());
    EXPECT_EQ(64, viterbi.PathCount());
    while (viterbi.Step()) EXPECT_EQ(64, viterbi.PathCount());
    // 128 bits, 4 a step: 32 steps of 3 input bits = 12 bytes.
    EXPECT_EQ(12, viterbi.Decode()->Length());
}

TEST(ConvolutionalViterbi, ACutLastSymbolIsCompletedWithZeros) {
    // ECC 140 (4 bits a step) over 6 bits: the second symbol has 2 bits and 2 zero bits.
    // Inputs 1 then 0 from state 0 give outputs whose first 6 bits are written.
    const zxing::datamatrix::ConvolutionalCode& code = *zxing::datamatrix::ConvolutionalCode::ForLevel(5);
    const uint32_t first = code.Output(1u << (code.R - 1));
    const uint32_t second = code.Output(1u << (code.R - 2));
    const uint32_t bits6 = (first << 2) | (second >> 2);
    zxing::ByteArrayRef stream = zxing::NewByteArrayOf(1);
    (*stream)[0] = static_cast<unsigned char>(bits6);
    ConvolutionalViterbiDecoder viterbi;
    // After a 2-bit header only 6 bits remain.
    ASSERT_TRUE(viterbi.Setup(stream, 5, 2));
    zxing::ByteArrayRef out = viterbi.Decode();
    ASSERT_EQ(1, out->Length());
    EXPECT_EQ(0x80, (*out)[0] & 0xC0);
}
