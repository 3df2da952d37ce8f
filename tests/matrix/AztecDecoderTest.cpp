/*
 * Tests the Aztec decoder both end to end and stage by stage. The end-to-end cases load symbol
 * grids from fixture files and pass Decode the compact flag, layer count and data block count
 * stored with them. The stage tests follow the same path with hand-made input: dropping the
 * reference grid, extracting the bits, correcting codewords and removing stuffed bits, then
 * turning bits into text. The helpers build that input, packing values into bits and computing
 * Reed-Solomon check words, so expected results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "QRFixture.h"
#include "matrix/AztecDecoder.h"
#include "tests/matrix/Latin1Text.h"

using velorin::VLArray;
using velorin::VLRef;
using zxing::BitMatrix;
using zxing::GenericGF;
using zxing::aztec::Decoder;

namespace {

std::string AztecDir() { return std::string(KORVATH_TEST_DATA) + "/aztec"; }

// A fixture together with the symbol parameters that Decode expects from its caller rather than
// reading from the grid.
struct AztecGrid {
    QRFixture f;
    bool compact = false;
    int layers = 0;
    int dataBlocks = 0;
};

AztecGrid LoadGrid(const std::string& name) {
    AztecGrid g;
    // A failed load is recorded without ending the function, because ASSERT macros cannot be used
    // where a value is returned. The std::stoi calls below throw on text that is not a number, so
    // a fixture must supply both layers and datablocks.
    EXPECT_TRUE(LoadQRFixture(name, g.f, AztecDir())) << name;
    g.compact = g.f.keys["compact"] == "1";
    g.layers = std::stoi(g.f.keys["layers"]);
    g.dataBlocks = std::stoi(g.f.keys["datablocks"]);
    return g;
}

// Bits of (value, width) pairs, most significant first.
std::vector<uint8_t> Bits(const std::vector<std::pair<int, int>>& fields) {
    // The pair (2, 5) becomes 0, 0, 0, 1, 0.
    std::vector<uint8_t> bits;
    for (const auto& f : fields)
        for (int b = f.second - 1; b >= 0; --b) bits.push_back(static_cast<uint8_t>((f.first >> b) & 1));
    return bits;
}

// Returns whatever text was produced even when decoding fails, so a caller that cares about
// failure must pass ok.
std::string Text(const std::vector<std::pair<int, int>>& fields, bool* ok = nullptr) {
    const std::vector<uint8_t> bits = Bits(fields);
    std::string text;
    const bool r = Decoder::DecodeText(bits, static_cast<int>(bits.size()), text);
    if (ok) *ok = r;
    return text;
}

// Systematic Reed-Solomon check words (generator roots alpha^1..alpha^ec) after the data.
std::vector<int> Encode(const GenericGF& field, std::vector<int> data, int ec) {
    // Coefficients of the generator polynomial, highest power first, so g[0] stays 1.
    std::vector<int> g = {1};
    for (int i = 1; i <= ec; ++i) {
        // Multiplies g by (x + root). The x part keeps its slot in next and the root part moves
        // one slot down; XOR serves as both addition and subtraction in this field.
        std::vector<int> next(g.size() + 1, 0);
        const int root = field.Exp(i);
        for (size_t j = 0; j < g.size(); ++j) {
            next[j] ^= g[j];
            next[j + 1] ^= field.Multiply(g[j], root);
        }
        g = next;
    }
    // Polynomial division done as a shift register: rem holds the running remainder and ends up as
    // the check words. Since g[0] is 1, the leading word cancels itself and is simply shifted out,
    // which is why the inner loop starts at g[1]. ec must be at least 1, as rem[0] is read.
    std::vector<int> rem(static_cast<size_t>(ec), 0);
    for (int d : data) {
        const int factor = d ^ rem[0];
        rem.erase(rem.begin());
        rem.push_back(0);
        for (int j = 0; j < ec; ++j) rem[static_cast<size_t>(j)] ^= field.Multiply(g[static_cast<size_t>(j + 1)], factor);
    }
    data.insert(data.end(), rem.begin(), rem.end());
    return data;
}

}  // namespace

TEST(AztecDecoder, DecodesEveryZintGrid) {
    for (const char* name : {"compact1", "compact2", "compact3", "compact4", "full1", "full4", "full12", "full32",
                             "binary", "eci", "gs1", "init_compact1", "init_full1", "init_full22"}) {
        SCOPED_TRACE(name);
        AztecGrid g = LoadGrid(name);
        // The ECI fixture's bytes are UTF-8; without a designator they are ISO-8859-1.
        const std::string text = std::string(name) == "eci" ? g.f.expected : texttest::Latin1ToUtf8(g.f.expected);
        Decoder decoder;
        // Starts outside 0 to 100, so the range checks below also prove that Decode wrote it.
        int confidence = -1;
        VLRef<zxing::DecoderResult> r = decoder.Decode(g.f.Matrix(), g.compact, g.layers, g.dataBlocks, &confidence);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetText(), text);
        ASSERT_TRUE(r->GetRawBytes());
        // The raw bytes are compared with the unconverted fixture bytes, whereas the text above is
        // UTF-8.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                              static_cast<size_t>(r->GetRawBytes()->Length())),
                  g.f.expected);
        EXPECT_EQ(r->GetErrorsCorrected(), 0);
        // The division drops bits that do not fill a codeword: 104 bits at 6 per codeword give 17,
        // with 2 left over.
        EXPECT_EQ(r->GetCodewordCount(),
                  zxing::aztec::DataLayerBits(g.compact, g.layers) / zxing::aztec::CodewordSize(g.layers));
        EXPECT_GE(confidence, 0);
        EXPECT_LE(confidence, 100);
    }
}

TEST(AztecDecoder, CorrectsDamagedModulesAndRefusesTooMany) {
    // Correcting one unknown codeword takes two check words, so 18 of them repair at most 9.
    AztecGrid g = LoadGrid("compact3");  // 51 eight-bit codewords, 18 of them check words
    VLRef<BitMatrix> m = g.f.Matrix();
    // Two modules of the outermost layer, far apart: two codewords.
    m->Flip(0, 0);
    m->Flip(22, 12);
    Decoder decoder;
    VLRef<zxing::DecoderResult> r = decoder.Decode(m, g.compact, g.layers, g.dataBlocks, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetText(), g.f.expected);
    EXPECT_EQ(r->GetErrorsCorrected(), 2);
    // Every module inverted is far more than 9 codewords.
    for (size_t y = 0; y < 23; ++y)
        for (size_t x = 0; x < 23; ++x) m->Flip(x, y);
    EXPECT_FALSE(decoder.Decode(m, g.compact, g.layers, g.dataBlocks, nullptr));
}

TEST(AztecDecoder, GridSizeMustMatchTheModeMessage) {
    // Two compact layers measure 19 modules. Three compact layers need 23 and so do two full-range
    // ones, so both changed descriptions contradict the grid. Zero layers, a null grid and zero
    // data blocks are refused as well.
    AztecGrid g = LoadGrid("compact2");
    Decoder decoder;
    EXPECT_FALSE(decoder.Decode(g.f.Matrix(), g.compact, g.layers + 1, g.dataBlocks, nullptr));
    EXPECT_FALSE(decoder.Decode(g.f.Matrix(), g.compact, 0, g.dataBlocks, nullptr));
    EXPECT_FALSE(decoder.Decode(g.f.Matrix(), !g.compact, g.layers, g.dataBlocks, nullptr));
    EXPECT_FALSE(decoder.Decode(VLRef<BitMatrix>(), g.compact, g.layers, g.dataBlocks, nullptr));
    EXPECT_FALSE(decoder.Decode(g.f.Matrix(), g.compact, g.layers, 0, nullptr));
}

TEST(AztecDecoder, DimensionsAndCapacities) {
    // A full-range side is 14 + 4 x layers data modules plus the reference grid lines. Four layers
    // give 30 + 1 = 31, but five give 34 + 3 = 37, because two more lines come in; twelve give 62
    // + 5 = 67.
    EXPECT_EQ(zxing::aztec::SymbolDimension(false, 12), 67);
    EXPECT_EQ(zxing::aztec::SymbolDimension(true, 3), 23);
    EXPECT_EQ(zxing::aztec::SymbolDimension(false, 4), 31);
    EXPECT_EQ(zxing::aztec::SymbolDimension(false, 5), 37);
    EXPECT_EQ(zxing::aztec::SymbolDimension(false, 32), 151);
    // Every full-range size of ISO/IEC 24778 (27 layers once came out at 129).
    const int fullRange[32] = {19, 23, 27, 31, 37, 41, 45, 49, 53, 57, 61, 67, 71, 75, 79, 83,
                               87, 91, 95, 101, 105, 109, 113, 117, 121, 125, 131, 135, 139, 143, 147, 151};
    for (int layers = 1; layers <= 32; ++layers)
        EXPECT_EQ(zxing::aztec::SymbolDimension(false, layers), fullRange[layers - 1]) << layers;
    // Compact symbols end at four layers; 0 reports a size that does not exist.
    EXPECT_EQ(zxing::aztec::SymbolDimension(true, 5), 0);
    // The capacity is (88 + 16 x layers) x layers for compact symbols and 112 in place of 88 for
    // full-range ones: 104 x 1 = 104 and 624 x 32 = 19968.
    EXPECT_EQ(zxing::aztec::DataLayerBits(true, 1), 104);
    EXPECT_EQ(zxing::aztec::DataLayerBits(false, 32), 19968);
    // Layer counts on both sides of each change in codeword size: 2 to 3, 8 to 9 and 22 to 23.
    const int sizes[][2] = {{1, 6}, {2, 6}, {3, 8}, {8, 8}, {9, 10}, {22, 10}, {23, 12}, {32, 12}};
    for (const auto& s : sizes) EXPECT_EQ(zxing::aztec::CodewordSize(s[0]), s[1]) << s[0];

    // A full-range 32-layer grid reads 1,664 twelve-bit codewords with nothing skipped.
    VLRef<BitMatrix> grid(new BitMatrix(151, 151));
    VLRef<BitMatrix> data = Decoder::RemoveReferenceGrid(*grid);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetWidth(), 151u - 9u);  // nine grid lines, 16 apart around 75
    Decoder decoder;
    EXPECT_EQ(decoder.ExtractBits(*data, false, 32).size(), 19968u);
    EXPECT_EQ(decoder.GetCodewordCount(), 1664);
}

TEST(AztecDecoder, ReferenceGridLinesAreDroppedEvery16ModulesFromTheCentre) {
    // 37 modules (5 layers): lines at 2, 18 and 34.
    VLRef<BitMatrix> grid(new BitMatrix(37, 37));
    // Draws two of the vertical lines and one horizontal line; the other lines of the grid are
    // dropped too, although they are left blank here.
    for (int i = 0; i < 37; ++i) {
        grid->Set(2, static_cast<size_t>(i));
        grid->Set(18, static_cast<size_t>(i));
        grid->Set(static_cast<size_t>(i), 34);
    }
    // Column 2 and row 2 are removed ahead of this module, so it moves to (2, 2). Being the only
    // one left set, it shows that no drawn line survived.
    grid->Set(3, 3);
    VLRef<BitMatrix> out = Decoder::RemoveReferenceGrid(*grid);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetWidth(), 34u);
    int set = 0;
    for (size_t y = 0; y < 34; ++y)
        for (size_t x = 0; x < 34; ++x) set += out->Get(x, y);
    EXPECT_EQ(set, 1);
    EXPECT_TRUE(out->Get(2, 2));
}

TEST(AztecDecoder, CompactOneLayerConfidenceAndCheckWords) {
    // 104 bits, 17 six-bit codewords; all zero is a valid codeword set.
    const std::vector<uint8_t> raw(104, 0);
    std::vector<uint8_t> corrected;
    int errors = -1, confidence = -1;
    Decoder decoder;
    // Leaves the codeword count for one compact layer in the decoder before CorrectBits is called,
    // as the next test does too.
    decoder.ExtractBits(BitMatrix(15, 15), true, 1);
    EXPECT_EQ(decoder.GetCodewordCount(), 17);
    // Taking all 17 codewords as data leaves no check words, so the call fails and does not touch
    // confidence.
    EXPECT_FALSE(decoder.CorrectBits(raw, 1, 17, corrected, &errors, &confidence));
    EXPECT_EQ(confidence, -1);
    ASSERT_TRUE(decoder.CorrectBits(raw, 1, 13, corrected, &errors, &confidence));
    // With 13 data words there are 4 check words: 400 / 6.91 is 57.9, cut to 57.
    EXPECT_EQ(confidence, 57);  // 100 x 4 / (17 x 0.23 + 3)
    EXPECT_EQ(errors, 0);
    // Every zero codeword carries a stuffed bit.
    EXPECT_EQ(decoder.GetInvertedBitCount(), 13);
    // The length stays at 78 bits although 13 stuffed bits were removed; the freed places are
    // filled at the end.
    EXPECT_EQ(corrected.size(), 13u * 6u);
}

TEST(AztecDecoder, LeadingBitsAllEqualMarkAStuffedBitWhateverItsValue) {
    // Data 0b111110, 0b111111, 0b000001, 0b101010 then 4 check words.
    const std::vector<int> words = Encode(GenericGF::AZTEC_DATA_6, {0x3E, 0x3F, 0x01, 0x2A}, 13);
    // The 2 bits left over from 104 come first. They are set to 1 so that reading them as data
    // would shift and spoil the result.
    std::vector<uint8_t> raw(104 - 17 * 6, 1);  // skipped leading bits
    for (int w : words)
        for (int b = 5; b >= 0; --b) raw.push_back(static_cast<uint8_t>((w >> b) & 1));
    Decoder decoder;
    decoder.ExtractBits(BitMatrix(15, 15), true, 1);
    std::vector<uint8_t> corrected;
    int errors = -1;
    ASSERT_TRUE(decoder.CorrectBits(raw, 1, 4, corrected, &errors, nullptr));
    EXPECT_EQ(decoder.GetInvertedBitCount(), 3);
    // The first three words lose their last bit because their five leading bits are equal, even in
    // 0b111111. The fourth keeps all six bits, and three zeros restore the length of 24.
    const std::vector<uint8_t> expect = Bits({{0x1F, 5}, {0x1F, 5}, {0x00, 5}, {0x2A, 6}, {0, 3}});
    EXPECT_EQ(corrected, expect);
    // One damaged data word is corrected and counted.
    raw[raw.size() - 17 * 6 + 20] ^= 1;
    ASSERT_TRUE(decoder.CorrectBits(raw, 1, 4, corrected, &errors, nullptr));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(corrected, expect);
}

TEST(AztecDecoder, TextModes) {
    // Codes in the UPPER table, where decoding starts; the same number can mean something else
    // after a latch.
    const int PS = 0, BS = 31, LL = 28, ML = 29, DL = 30;
    // Each field is a code and its width: 5 bits, or 4 in the digit table. In the digit case, 3
    // and 4 give "12", 15 shifts to UPPER for the single 5-bit code 27 (Z), and the next 4-bit
    // code 5 is read as a digit again, "3". A binary shift that announces more bytes than remain,
    // or a last code cut short, ends the text without failing.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> fields;
        std::string text;
    } cases[] = {
        {"upper and lower latch", {{2, 5}, {LL, 5}, {3, 5}, {1, 5}, {28, 5}, {4, 5}, {5, 5}}, "Ab Cd"},
        {"mixed and back", {{ML, 5}, {20, 5}, {29, 5}, {2, 5}}, "@A"},
        {"digits with an upper shift", {{DL, 5}, {3, 4}, {4, 4}, {15, 4}, {27, 5}, {5, 4}}, "12Z3"},
        {"punctuation shift", {{2, 5}, {PS, 5}, {2, 5}, {3, 5}}, "A\r\nB"},
        // P/S then U/L inside PUNCT: the table goes back to the one before the shift.
        {"U/L after P/S", {{LL, 5}, {PS, 5}, {31, 5}, {2, 5}}, "a"},
        // FLG(0) is FNC1; the stream stays in step after its 3-bit count.
        {"FLG(0)", {{2, 5}, {PS, 5}, {0, 5}, {0, 3}, {3, 5}}, "A\x1D" "B"},
        // FLG(2): an ECI of two digits is skipped.
        {"FLG(2)", {{2, 5}, {PS, 5}, {0, 5}, {2, 3}, {4, 4}, {8, 4}, {4, 5}}, "AC"},
        {"binary shift of 2", {{BS, 5}, {2, 5}, {0xE9, 8}, {0x00, 8}, {2, 5}}, std::string("\xE9\0A", 3)},
        {"binary shift stops at the end", {{BS, 5}, {3, 5}, {0x41, 8}, {0x42, 8}, {1, 3}}, "AB"},
        {"last bits too few for a code", {{2, 5}, {1, 4}}, "A"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Text(c.fields, &ok), c.text) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
    // Preset to true, so the check below passes only if decoding really reported failure.
    bool ok = true;
    Text({{2, 5}, {PS, 5}, {0, 5}, {7, 3}, {3, 5}}, &ok);
    EXPECT_FALSE(ok) << "FLG(7) is reserved";

    // Length 0 plus an 11-bit 0 copies 31 bytes, then UPPER again.
    std::vector<std::pair<int, int>> fields = {{BS, 5}, {0, 5}, {0, 11}};
    // The long form adds 31 to its 11-bit field, so 0 means 31 bytes. The closing 5-bit code 3
    // reads as B only if exactly that many were consumed.
    for (int i = 0; i < 31; ++i) fields.emplace_back(0x61, 8);
    fields.emplace_back(3, 5);
    EXPECT_EQ(Text(fields), std::string(31, 'a') + "B");
}
