// Decoding of sampled QR grids: every fixture, corrupted grids, mirrored grids, Model 1.
#include <gtest/gtest.h>

#include <map>

#include "matrix/QRDecoder.h"
#include "tests/matrix/QRFixture.h"
#include "tests/matrix/QRTestHelpers.h"

using velorin::VLRef;
using zxing::BitMatrix;
using zxing::DecoderResult;
using zxing::qrcode::Decoder;

namespace {

// Takes a snapshot with storage of its own, so that a decode that changes its grid in place leaves
// the copy as it was. Only dark modules are written, which relies on a new matrix starting out all
// light.
VLRef<BitMatrix> Copy(const BitMatrix& m) {
    VLRef<BitMatrix> c(new BitMatrix(m.GetWidth(), m.GetHeight()));
    for (size_t y = 0; y < m.GetHeight(); ++y)
        for (size_t x = 0; x < m.GetWidth(); ++x)
            if (m.Get(x, y)) c->Set(x, y);
    return c;
}

// Sizes are compared first, so the loops read both matrices within the same bounds.
bool SameModules(const BitMatrix& a, const BitMatrix& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (size_t y = 0; y < a.GetHeight(); ++y)
        for (size_t x = 0; x < a.GetWidth(); ++x)
            if (a.Get(x, y) != b.Get(x, y)) return false;
    return true;
}

// A fatal assertion cannot be used in a function that returns a value, so a failed load is
// recorded and the test goes on. If the file could not be opened, the caller gets a default
// fixture with no rows.
QRFixture Load(const std::string& name) {
    QRFixture f;
    EXPECT_TRUE(LoadQRFixture(name, f)) << name;
    return f;
}

}  // namespace

TEST(QRDecoderFixtures, EveryGridDecodesToItsInput) {
    const std::vector<std::string> names = QRFixtureNames();
    // The name list is empty when the directory cannot be opened, and the loop would then pass
    // without testing anything. The minimum turns that into a failure.
    ASSERT_GE(names.size(), 40u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        QRFixture f;
        ASSERT_TRUE(LoadQRFixture(name, f));
        VLRef<BitMatrix> grid = f.Matrix();
        // This must be taken before the decode, since the last check compares the grid with its
        // state on entry.
        const VLRef<BitMatrix> sampled = Copy(*grid);
        const bool model1 = f.version > 40;
        Decoder decoder(zxing::qrcode::kMirrorBoth, model1);
        VLRef<DecoderResult> r = decoder.Decode(grid);
        ASSERT_TRUE(r);
        // Kanji segments are Shift JIS bytes; every other fixture's bytes are their UTF-8 text.
        const std::map<std::string, std::string> kanjiText = {{"kanji", "漢字テスト点茗"}, {"mixed", "ABC123漢字xyz"}};
        EXPECT_EQ(kanjiText.count(name) ? kanjiText.at(name) : f.expected, r->GetText());
        ASSERT_TRUE(r->GetRawBytes());
        EXPECT_EQ(f.expected, std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                                          static_cast<size_t>(r->GetRawBytes()->Length())));
        EXPECT_EQ(f.level, r->GetECLevel());
        EXPECT_EQ(0, r->GetErrorsCorrected());
        EXPECT_FALSE(r->mirrored);
        // A decoder that starts as Model 1 and falls back to Model 2 reports false here, so this
        // also shows which model produced the text.
        EXPECT_EQ(model1, decoder.IsModel1());
        EXPECT_TRUE(SameModules(*sampled, *grid));  // masked again as sampled
    }
}

TEST(QRDecoderFixtures, VersionOneReportsTwentySixCodewordsAtEveryLevel) {
    const char* names[] = {"version01_L", "model1_v1_M"};
    for (const char* name : names) {
        QRFixture f = Load(name);
        Decoder decoder(zxing::qrcode::kMirrorNormal, f.version > 40);
        VLRef<DecoderResult> r = decoder.Decode(f.Matrix());
        ASSERT_TRUE(r) << name;
        // The count covers data and error-correction codewords together. Version 1 at level L has
        // 19 + 7 = 26.
        EXPECT_EQ(26, r->GetCodewordCount()) << name;
    }
}

const zxing::qrcode::ErrorCorrectionLevel& LevelNamed(const std::string& name) {
    using zxing::qrcode::ErrorCorrectionLevel;
    // A name other than L, M or Q, the empty one included, ends up as H.
    return name == "L" ? ErrorCorrectionLevel::L
                       : name == "M" ? ErrorCorrectionLevel::M : name == "Q" ? ErrorCorrectionLevel::Q : ErrorCorrectionLevel::H;
}

// Modules of a Model 2 grid in placement order, function modules skipped.
std::vector<std::pair<size_t, size_t>> PlacementOrder(const BitMatrix& functionPattern) {
    const size_t D = functionPattern.GetWidth();
    std::vector<std::pair<size_t, size_t>> order;
    bool up = true;
    // Columns are taken in pairs from the right. Since x is unsigned, subtracting 2 from 1 wraps
    // to a huge value, and the test against D ends the loop. For D = 21 the right-hand columns are
    // 20, 18, down to 8, then 5, 3 and 1.
    for (size_t x = D - 1; x > 0 && x < D; x -= 2) {
        // Column 6 holds the vertical timing pattern and belongs to no pair, so the pairs to its
        // left shift by one.
        if (x == 6) --x;
        for (size_t n = 0; n < D; ++n) {
            const size_t y = up ? D - 1 - n : n;
            // The right module of a pair comes before the left one in each row. Swapping them
            // would assign bits to the wrong places within the codewords.
            for (size_t k = 0; k < 2; ++k)
                if (!functionPattern.Get(x - k, y)) order.emplace_back(x - k, y);
        }
        // The direction turns once per pair, so skipping column 6 does not disturb the
        // alternation.
        up = !up;
    }
    return order;
}

// One flipped module in each of the first n codewords of block 0.
TEST(QRDecoderErrors, CorrectsUpToCapacityAndFailsBeyond) {
    for (const char* name : {"version01_L", "level_H", "version10_H", "version40_H"}) {
        SCOPED_TRACE(name);
        QRFixture f = Load(name);
        const size_t D = f.rows.size();
        zxing::qrcode::QRVersion* version =
            zxing::qrcode::QRVersion::GetProvisionalVersionForDimension(static_cast<int>(D));
        ASSERT_NE(nullptr, version);
        const zxing::qrcode::ECBlocks* ecb = version->GetECBlocksForLevel(LevelNamed(f.level));
        ASSERT_NE(nullptr, ecb);
        // Correcting one wrong codeword at an unknown position takes two error-correction
        // codewords. With 7 of them, as in version 1 at level L, the integer division gives 3.
        const int capacity = ecb->GetECCodewordsPerBlock() / 2;
        const size_t numBlocks = static_cast<size_t>(ecb->GetNumBlocks());
        const std::vector<std::pair<size_t, size_t>> order = PlacementOrder(*version->BuildFunctionPattern());
        const size_t shortData = static_cast<size_t>(ecb->GetECBlocks()[0]->GetDataCodewords());
        // Blocks of the second group, where there is one, hold one more data codeword than those
        // of the first. Their number is the length of the extra run between the interleaved data
        // and the error correction.
        const size_t longBlocks = ecb->GetECBlocks().size() > 1 ? static_cast<size_t>(ecb->GetECBlocks()[1]->GetCount()) : 0;
        for (int errors : {capacity, capacity + 1}) {
            // Each round starts from a fresh matrix, so the flips of the first round don't add to
            // those of the second.
            VLRef<BitMatrix> grid = f.Matrix();
            // With 4 blocks, 15 data codewords in the short ones and 2 long blocks, codeword 14 of
            // block 0 is at raw index 56 and codeword 15, its first for error correction, at 60 +
            // 2 = 62.
            for (size_t k = 0; k < static_cast<size_t>(errors); ++k) {
                // Raw index of codeword k of block 0: data interleaved first, long blocks' extra
                // data codewords next, then the error-correction codewords.
                const size_t raw = k < shortData ? k * numBlocks : shortData * numBlocks + longBlocks + (k - shortData) * numBlocks;
                // Eight successive entries of the order make up one codeword, so raw * 8 is its
                // first module. Each k reaches a different codeword, which makes the number of
                // flips equal to the number of codeword errors. Masking is an exclusive or, so a
                // flipped module is still wrong once unmasked.
                const auto& module = order[raw * 8];
                grid->Flip(module.first, module.second);
            }
            Decoder decoder(zxing::qrcode::kMirrorNormal, false);
            VLRef<DecoderResult> r = decoder.Decode(grid);
            if (errors == capacity) {
                ASSERT_TRUE(r);
                EXPECT_EQ(f.expected, r->GetText());
                EXPECT_EQ(capacity, r->GetErrorsCorrected());
            } else {
                // Beyond the capacity: no result, or (rarely) a miscorrection, never this text.
                EXPECT_FALSE(r && r->GetText() == f.expected);
            }
        }
    }
}

// The table fixes what the mode numbers do: 1 reads the grid as given, 2 reads it transposed, and
// 4 tries the grid as given and then transposed. Modes 0 and 3 decode nothing even on an upright
// symbol. Skipping the retry leaves mode 4 with the results of mode 1.
TEST(QRDecoderMirror, ModesOnATransposedSymbol) {
    QRFixture f = Load("version07_M");
    const VLRef<BitMatrix> upright = f.Matrix();
    struct Case {
        int mode;
        bool skipRetry;
        bool transposed;
        bool decodes;
        bool mirrored;
    } cases[] = {
        {1, false, false, true, false}, {1, false, true, false, false}, {2, false, true, true, true},
        {2, false, false, false, false}, {4, false, false, true, false}, {4, false, true, true, true},
        {4, true, false, true, false},  {4, true, true, false, false},  {0, false, false, false, false},
        {3, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " skip " << c.skipRetry << " transposed " << c.transposed);
        // Each case gets a grid of its own, because a decode may leave changes behind that would
        // affect the next case.
        VLRef<BitMatrix> grid = c.transposed ? Transposed(*upright) : Copy(*upright);
        Decoder decoder(c.mode, false);
        decoder.SetSkipMirroredRetry(c.skipRetry);
        VLRef<DecoderResult> r = decoder.Decode(grid);
        ASSERT_EQ(c.decodes, static_cast<bool>(r));
        if (r) {
            EXPECT_EQ(f.expected, r->GetText());
            EXPECT_EQ(c.mirrored, r->mirrored);
        }
    }
}

TEST(QRDecoderModel, Model2SymbolThroughAModel1DecoderFallsBackToModel2) {
    QRFixture f = Load("mask3");
    Decoder decoder(zxing::qrcode::kMirrorBoth, true);
    VLRef<DecoderResult> r = decoder.Decode(f.Matrix());
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    // The flag follows the model that was decoded, not the one asked for in the constructor.
    EXPECT_FALSE(decoder.IsModel1());
}

TEST(QRDecoderModel, Model1MultiBlockVersionsReadOut) {
    // Versions 8 to 14 need the per-block share of the level's error-correction codewords.
    for (const char* name : {"model1_v8_H", "model1_v10_Q", "model1_v13_M", "model1_v14_L", "model1_v6_Q"}) {
        QRFixture f = Load(name);
        Decoder decoder(zxing::qrcode::kMirrorNormal, true);
        VLRef<DecoderResult> r = decoder.Decode(f.Matrix());
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(f.expected, r->GetText()) << name;
        // Text alone would not show that the Model 1 path did the work, since such a decoder can
        // also fall back to Model 2.
        EXPECT_TRUE(decoder.IsModel1()) << name;
    }
}

TEST(QRDecoderInput, HostileGridsFailCleanly) {
    // Non-square grids whose height passes the size test, blank and all-dark grids.
    const size_t sizes[][2] = {{5, 21}, {21, 25}, {200, 21}, {21, 21}, {177, 177}, {0, 21}};
    // Each entry is width, then height. The zero-width grid has no module to set, so its dark and
    // blank rounds are the same.
    for (const auto& s : sizes) {
        for (bool dark : {false, true}) {
            VLRef<BitMatrix> grid(new BitMatrix(s[0], s[1]));
            if (dark)
                for (size_t y = 0; y < s[1]; ++y)
                    for (size_t x = 0; x < s[0]; ++x) grid->Set(x, y);
            for (int mode : {1, 2, 4}) {
                Decoder decoder(mode, false);
                EXPECT_FALSE(decoder.Decode(grid)) << s[0] << "x" << s[1];
                Decoder model1(mode, true);
                EXPECT_FALSE(model1.Decode(grid)) << s[0] << "x" << s[1];
            }
        }
    }
    Decoder decoder(4, false);
    // A null grid must give an empty result instead of being dereferenced.
    EXPECT_FALSE(decoder.Decode(VLRef<BitMatrix>()));
}

// Points 0 and 2 trade places only when the symbol was mirrored; the middle one stays. A list of
// fewer than three points is left alone, as it has no third point to swap with.
TEST(QRDecoderMetaData, MirroredCorrectionSwapsTheOuterPoints) {
    zxing::ResultPointList points{new zxing::ResultPoint(1, 1), new zxing::ResultPoint(2, 2),
                                  new zxing::ResultPoint(3, 3)};
    zxing::qrcode::QRCodeDecoderMetaData(false).ApplyMirroredCorrection(points);
    EXPECT_EQ(1.0f, points[0]->GetX());
    zxing::qrcode::QRCodeDecoderMetaData(true).ApplyMirroredCorrection(points);
    EXPECT_EQ(3.0f, points[0]->GetX());
    EXPECT_EQ(1.0f, points[2]->GetX());
    zxing::ResultPointList two{new zxing::ResultPoint(1, 1), new zxing::ResultPoint(2, 2)};
    zxing::qrcode::QRCodeDecoderMetaData(true).ApplyMirroredCorrection(two);
    EXPECT_EQ(1.0f, two[0]->GetX());
}

TEST(QRDecoderModel, Model1FourBitCodewordIsCorrected) {
    // Module (48, 46) of a 49 x 49 Model 1 symbol belongs to its first, 4-bit codeword.
    QRFixture f = Load("model1_v8_H");
    VLRef<BitMatrix> grid = f.Matrix();
    // One flipped module makes one wrong codeword, even in a codeword of four bits, so exactly one
    // correction is expected below.
    grid->Flip(48, 46);
    Decoder decoder(zxing::qrcode::kMirrorNormal, true);
    VLRef<DecoderResult> r = decoder.Decode(grid);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expected, r->GetText());
    EXPECT_EQ(1, r->GetErrorsCorrected());
    EXPECT_EQ(255, r->GetCodewordCount());  // three blocks of 85; the symbol's 256th is left over
}
