/*
 * Exercises MaxiCode decoding from the module grid down to the text. The grid tests read the
 * codewords of a fixture through the module map, damage or rewrite a few, write them back with
 * WithCodewords and decode again, so the correction and the mode choice meet known errors. The
 * message tests skip grid and correction: they build data codewords by hand and give them straight
 * to the parser. Codewords carry six bits, most significant first, in both groups.
 */
#include <gtest/gtest.h>

#include <string>

#include "maxidot/MaxiCodeDecoder.h"
#include "modules/QTXModuleLoader.h"
#include "tests/maxidot/MaxiDotFixtures.h"

using velorin::VLRef;
using zxing::BitMatrix;
using zxing::ByteArrayRef;

namespace {

// Writes the codewords back into a copy of the grid through the module map.
VLRef<BitMatrix> WithCodewords(const BitMatrix& grid, const ByteArrayRef& cw) {
    VLRef<BitMatrix> out(new BitMatrix(30, 33));
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 30; ++x) {
            // A negative map value marks a module that carries no codeword bit, so its colour is
            // copied from the source grid. Module number 13 belongs to codeword 13 / 6 = 2 and,
            // since 13 % 6 = 1, to bit 4 counted from the least significant.
            const int n = zxing::maxicode::kMaxiCodeModuleMap[y][x];
            const bool dark = n >= 0 ? (((*cw)[n / 6] >> (5 - n % 6)) & 1) != 0 : grid.Get(x, y);
            if (dark) out->Set(x, y);
        }
    return out;
}

ByteArrayRef Codewords(const VLRef<BitMatrix>& bits) {
    VLRef<zxing::maxicode::BitMatrixParser> parser(new zxing::maxicode::BitMatrixParser(bits));
    return parser->ExtractCodewords();
}

VLRef<zxing::DecoderResult> Decode(const VLRef<BitMatrix>& bits) {
    zxing::maxicode::Decoder decoder;
    return zxing::DecodeMaxiCode(decoder, bits);
}

ByteArrayRef Bytes(std::initializer_list<int> values, int size) {
    ByteArrayRef a = zxing::NewByteArrayOf(size);
    int i = 0;
    for (int v : values) (*a)[i++] = static_cast<unsigned char>(v);
    return a;
}

// Recomputes the primary check codewords 10..19 from codewords 0..9 (generator roots 2^1..2^10).
void EncodePrimary(const ByteArrayRef& cw) {
    const zxing::GenericGF& gf = zxing::GenericGF::MAXICODE_FIELD_64;
    // g is the generator polynomial, leading coefficient first. Each pass multiplies it by one
    // more root factor: {1}, then {1, 2}, then {1, 2 ^ 4, 2 * 4} = {1, 6, 8}. Ten passes leave
    // eleven coefficients with g[0] still 1.
    std::vector<int> g = {1};
    for (int i = 1; i <= 10; ++i) {
        std::vector<int> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j] ^= g[j];
            next[j + 1] ^= gf.Multiply(g[j], gf.Exp(i));
        }
        g = next;
    }
    // Polynomial division as a shift register: f is the next quotient term, the remainder moves up
    // one place, and f times the ten lower coefficients of g is folded in. After ten data
    // codewords rem holds the check codewords in storage order.
    std::vector<int> rem(10, 0);
    for (int i = 0; i < 10; ++i) {
        const int f = (*cw)[i] ^ rem[0];
        rem.erase(rem.begin());
        rem.push_back(0);
        for (int j = 0; j < 10; ++j) rem[j] ^= gf.Multiply(f, g[j + 1]);
    }
    for (int j = 0; j < 10; ++j) (*cw)[10 + j] = static_cast<unsigned char>(rem[j]);
}

}  // namespace

TEST(MaxiCodeModuleMap, HoldsEveryBitOnce) {
    // 144 codewords of 6 bits make 864 numbers. The at() below throws for a larger number, so a
    // bad map entry fails the test instead of writing past the vector.
    std::vector<int> seen(864, 0);
    for (const auto& row : zxing::maxicode::kMaxiCodeModuleMap)
        for (int n : row)
            if (n >= 0) ++seen.at(n);
    for (int n = 0; n < 864; ++n) EXPECT_EQ(1, seen[n]) << n;
}

TEST(MaxiCodeDecoder, ZintGridsDecodeToTheirInput) {
    struct Case { const char* name; int rawBytes; };
    // Raw bytes leave out the check codewords: 10 primary and 84 secondary data codewords make 94,
    // while mode 5 has 68 secondary ones and so 78.
    for (const Case& c : {Case{"maxi-mode2", 94}, Case{"maxi-mode2-short", 94}, Case{"maxi-mode3", 94},
                          Case{"maxi-mode4", 94}, Case{"maxi-mode4-latin1", 94}, Case{"maxi-mode5", 78}}) {
        SCOPED_TRACE(c.name);
        const MaxiDotGrid grid = LoadMaxiDotGrid(c.name);
        // A fixture that cannot be read has null bits; stopping here keeps that apart from a
        // decoding failure.
        ASSERT_TRUE(grid.bits);
        VLRef<zxing::DecoderResult> r = Decode(grid.bits);
        ASSERT_TRUE(r);
        EXPECT_EQ(grid.text, r->GetText());
        EXPECT_EQ(c.rawBytes, r->GetRawBytes()->Length());
        EXPECT_EQ(c.rawBytes, r->dataCodewordCount);
        EXPECT_EQ(144, r->GetCodewordCount());
        EXPECT_EQ(0, r->GetErrorsCorrected());
    }
}

TEST(MaxiCodeDecoder, ModesWithoutASecondaryLayoutGiveNothingEvenIntact) {
    EXPECT_FALSE(Decode(LoadMaxiDotGrid("maxi-mode6").bits));
    const MaxiDotGrid mode4 = LoadMaxiDotGrid("maxi-mode4");
    for (int mode : {0, 1, 6}) {
        // Codeword 0 keeps its upper two bits and takes the mode in its lower four. With the check
        // codewords recomputed the primary part is consistent again, so the refusal comes from the
        // mode and not from a failed correction.
        ByteArrayRef cw = Codewords(mode4.bits);
        (*cw)[0] = static_cast<unsigned char>(((*cw)[0] & 0x30) | mode);
        EncodePrimary(cw);
        EXPECT_FALSE(Decode(WithCodewords(*mode4.bits, cw))) << mode;
    }
}

// Flipping the low three bits turns mode 4 into 4 ^ 7 = 3. Equal text shows that the repaired
// codeword chose the layout, and three wrong bits in one codeword count as one error.
TEST(MaxiCodeDecoder, ModeIsReadAfterThePrimaryCorrection) {
    const MaxiDotGrid mode4 = LoadMaxiDotGrid("maxi-mode4");
    ByteArrayRef cw = Codewords(mode4.bits);
    (*cw)[0] ^= 0x07;  // reads as mode 3 before the correction
    VLRef<zxing::DecoderResult> r = Decode(WithCodewords(*mode4.bits, cw));
    ASSERT_TRUE(r);
    EXPECT_EQ(mode4.text, r->GetText());
    EXPECT_EQ(1, r->GetErrorsCorrected());
}

TEST(MaxiCodeDecoder, ErrorsAreTheSumOfTheThreeCorrections) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("maxi-mode2-short");
    // Extracted twice so that the damage done to cw leaves an intact copy to compare with.
    ByteArrayRef intact = Codewords(grid.bits);
    ByteArrayRef cw = Codewords(grid.bits);
    (*cw)[20] ^= 0x3F;   // secondary, even half
    (*cw)[22] ^= 0x01;   // even half
    (*cw)[143] ^= 0x15;  // a check codeword of the odd half
    VLRef<zxing::DecoderResult> r = Decode(WithCodewords(*grid.bits, cw));
    ASSERT_TRUE(r);
    EXPECT_EQ(3, r->GetErrorsCorrected());
    EXPECT_EQ(grid.text, r->GetText());
    // Raw bytes hold the data codewords only, repaired.
    ASSERT_EQ(94, r->GetRawBytes()->Length());
    // Primary data fill raw bytes 0..9 and the check codewords 10..19 are dropped, so codeword 20
    // lands at raw index 10 and codeword 22 at 12.
    EXPECT_EQ((*intact)[20], (*r->GetRawBytes())[10]);
    EXPECT_EQ((*intact)[22], (*r->GetRawBytes())[12]);

    (*cw)[3] ^= 0x01;  // one more in the primary
    // cw still holds the three earlier errors, hence 3 + 1 = 4.
    r = Decode(WithCodewords(*grid.bits, cw));
    ASSERT_TRUE(r);
    EXPECT_EQ(4, r->GetErrorsCorrected());
}

TEST(MaxiCodeDecoder, TooManyErrorsInOneHalfFailAndTheSlotAnswersTheSame) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("maxi-mode4");
    ByteArrayRef cw = Codewords(grid.bits);
    for (int i = 0; i < 24; i += 2) (*cw)[21 + i] ^= 0x2A;  // 12 errors in the odd half: 10 can be fixed
    const VLRef<BitMatrix> damaged = WithCodewords(*grid.bits, cw);
    EXPECT_FALSE(Decode(damaged));
    velorin::qtx::QTXModuleLoader& loader = velorin::qtx::QTXModuleLoader::GetInstance();
    // An unbound loader would answer null as well. Binding first, and decoding the intact grid
    // afterwards, shows that the refusal came from the decoder behind the position.
    loader.BindModuleFunctions();
    EXPECT_FALSE(loader.DecodeMaxiCodeBitMatrix(damaged));
    VLRef<zxing::DecoderResult> ok = loader.DecodeMaxiCodeBitMatrix(grid.bits);
    ASSERT_TRUE(ok);
    EXPECT_EQ(grid.text, ok->GetText());
}

// A grid smaller than the map, a larger one that is dark all over and a null one must all end in
// an empty result.
TEST(MaxiCodeDecoder, GridsOfOtherSizesAreReadWithinTheMap) {
    EXPECT_FALSE(Decode(VLRef<BitMatrix>(new BitMatrix(5, 7))));
    VLRef<BitMatrix> big(new BitMatrix(64, 64));
    big->SetRegion(0, 0, 64, 64);
    EXPECT_FALSE(Decode(big));
    EXPECT_FALSE(Decode(VLRef<BitMatrix>()));
}

namespace {

// Positions in bits are 1-based and listed from the field's most significant bit. Bits are ORed
// in, so the field must be clear beforehand. Length 5 (000101) through kLength sets positions 42
// and 32: the lowest bit of codeword 6 and bit 4 of codeword 5.
void SetField(const ByteArrayRef& cw, const std::vector<int>& bits, uint32_t value) {
    for (size_t i = 0; i < bits.size(); ++i) {
        const int b = bits[i] - 1;
        const int bit = (value >> (bits.size() - 1 - i)) & 1;
        if (bit) (*cw)[b / 6] |= static_cast<unsigned char>(1 << (5 - b % 6));
    }
}

// The last two positions, 1 and 2, are the upper bits of codeword 0, which the postal code shares
// with the mode.
const std::vector<int> kPostal2 = {33, 34, 35, 36, 25, 26, 27, 28, 29, 30, 19, 20, 21, 22, 23,
                                   24, 13, 14, 15, 16, 17, 18, 7,  8,  9,  10, 11, 12, 1,  2};
const std::vector<int> kLength = {39, 40, 41, 42, 31, 32};
const std::vector<int> kCountry = {53, 54, 43, 44, 45, 46, 47, 48, 37, 38};
const std::vector<int> kService = {55, 56, 57, 58, 59, 60, 49, 50, 51, 52};

// A structured carrier message: primary fields, then secondary codewords from index 10.
ByteArrayRef Carrier(int mode, uint32_t postal, int length, std::initializer_list<int> secondary) {
    ByteArrayRef cw = zxing::NewByteArrayOf(94);
    (*cw)[0] = static_cast<unsigned char>(mode);
    // For mode 3 the postal bits are left clear, and the caller sets them.
    if (mode == 2) {
        SetField(cw, kPostal2, postal);
        SetField(cw, kLength, static_cast<uint32_t>(length));
    }
    SetField(cw, kCountry, 840);
    SetField(cw, kService, 1);
    int i = 10;
    for (int v : secondary) (*cw)[i++] = static_cast<unsigned char>(v);
    for (; i < 94; ++i) (*cw)[i] = 33;  // PAD
    return cw;
}

std::string Text(const ByteArrayRef& cw, int mode) { return zxing::ParseMaxiCodeMessage(cw, mode)->GetText(); }

}  // namespace

TEST(MaxiCodeMessage, StructuredCarrierHeader) {
    ByteArrayRef spaces = Carrier(3, 0, 0, {1});
    // Bit positions of six characters of six bits each, cut into groups of six below. Value 32 is
    // the space in Code Set A.
    const std::vector<int> postal3 = {39, 40, 41, 42, 31, 32, 33, 34, 35, 36, 25, 26, 27, 28, 29, 30, 19, 20,
                                      21, 22, 23, 24, 13, 14, 15, 16, 17, 18, 7,  8,  9,  10, 11, 12, 1,  2};
    for (int k = 0; k < 6; ++k) SetField(spaces, std::vector<int>(postal3.begin() + 6 * k, postal3.begin() + 6 * k + 6), 32);
    struct Case {
        const char* what;
        ByteArrayRef cw;
        std::string text;
    };
    // The literals are split because a hex escape takes in every hex digit that follows: "\x1d840"
    // would not be GS and "840".
    const Case cases[] = {
        {"length 5", Carrier(2, 1234, 5, {1, 2}), "01234\x1d" "840\x1d" "001\x1d" "AB"},
        {"length 0", Carrier(2, 1234, 0, {1}), "1234\x1d" "840\x1d" "001\x1d" "A"},
        {"mode 3 spaces", spaces, "      \x1d" "840\x1d" "001\x1d" "A"},
        // [ ) > RS 0 1 GS 9 6 A, '[' and '>' through Shift B.
        {"after the year", Carrier(2, 5, 1, {59, 42, 41, 59, 40, 30, 48, 49, 29, 57, 54, 1}),
         "[)>\x1e" "01\x1d" "96" "5\x1d" "840\x1d" "001\x1d" "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, Text(c.cw, (*c.cw)[0] & 0x0F)) << c.what;
}

TEST(MaxiCodeMessage, CodeSetsShiftsAndNumericShift) {
    // The text of a pad that is not at the end, taken from the parser itself so that the expected
    // string need not fix its value.
    const char32_t kPadMarker = zxing::MaxiCodeRangeText(Bytes({33, 1}, 2), 0, 2)[0];
    struct Case {
        const char* what;
        std::vector<int> cw;
        std::u32string text;
    };
    // A numeric shift (31) joins the next five codewords into 30 bits printed as nine digits: {1,
    // 0, 0, 0, 0} is 1 << 24 = 16777216, padded to 016777216. With fewer than five left it adds
    // nothing.
    const Case cases[] = {
        {"numeric shift", {31, 0, 0, 0, 0, 1, 2}, U"000000001B"},
        {"numeric shift value", {31, 1, 0, 0, 0, 0}, U"016777216"},
        {"trailing pads go", {1, 33, 33, 33}, U"A"},
        {"inner pad stays", {1, 33, 2, 33}, std::u32string(U"A") + kPadMarker + U"B"},
        {"shift B, one codeword", {59, 1, 1}, U"aA"},
        {"latch B stays", {63, 1, 2, 63, 1}, U"ab" U"A"},
        {"two shift A", {63, 56, 1, 2, 3}, U"ABc"},
        {"three shift A", {63, 57, 1, 2, 3, 4}, U"ABCd"},
        {"lock-in after shift C", {60, 60, 0, 1, 58, 1}, U"\u00C0\u00C1A"},
        {"shift D then back", {61, 0, 0}, U"\u00E0\r"},
        {"shift E", {62, 30, 1}, U"\x1B" U"A"},
        {"numeric shift cut by the end", {1, 31, 0, 0}, U"A"},
    };
    for (const Case& c : cases) {
        ByteArrayRef cw = zxing::NewByteArrayOf(c.cw.size());
        for (size_t i = 0; i < c.cw.size(); ++i) (*cw)[i] = static_cast<unsigned char>(c.cw[i]);
        EXPECT_EQ(c.text, zxing::MaxiCodeRangeText(cw, 0, static_cast<int>(c.cw.size()))) << c.what;
    }
}

TEST(MaxiCodeMessage, TextIsUtf8AndEndsAtNul) {
    // Mode 4 reads from codeword 1; Shift C value 0 is A with grave accent.
    EXPECT_EQ("A\xC3\x80", Text(Bytes({4, 1, 60, 0, 33}, 94), 4));
    // Code Set E value 0 is NUL.
    EXPECT_EQ("A", Text(Bytes({4, 1, 62, 0, 2}, 94), 4));
    // Mode 5 reads codewords 1..77.
    ByteArrayRef cw = Bytes({5}, 78);
    for (int i = 1; i < 78; ++i) (*cw)[i] = 1;
    // 78 data codewords less the one holding the mode leave 77 letters.
    EXPECT_EQ(std::string(77, 'A'), Text(cw, 5));
}
