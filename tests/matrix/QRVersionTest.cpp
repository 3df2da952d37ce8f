// QR format information, masks, versions, read-out and blocks.
#include <gtest/gtest.h>

#include "matrix/QRBitMatrixParser.h"
#include "matrix/QRVersion.h"
#include "tests/matrix/QRFixture.h"

using velorin::VLRef;
using zxing::BitMatrix;
using namespace zxing::qrcode;

namespace {
// Masked Model 2 word of data bits d (level bits << 3 | mask).
uint32_t Model2Word(int d) {
    // Binary long division by the generator 0x537 leaves the 10-bit remainder in v. For d = 1,
    // 0x400 is reduced to 0x137, the word is 0x537, and masking with 0x5412 gives 0x5125. After
    // the loop bits 10 to 14 of v are zero, so it can be joined to the data with an or.
    uint32_t v = static_cast<uint32_t>(d) << 10;
    for (int bit = 14; bit >= 10; --bit)
        if (v & (1u << bit)) v ^= 0x537u << (bit - 10);
    return ((static_cast<uint32_t>(d) << 10) | v) ^ 0x5412u;
}
// Counts the modules that a function pattern leaves unset, which are those available for
// codewords.
size_t FreeModules(const BitMatrix& functionPattern) {
    size_t free = 0;
    for (size_t y = 0; y < functionPattern.GetHeight(); ++y)
        for (size_t x = 0; x < functionPattern.GetWidth(); ++x) free += functionPattern.Get(x, y) ? 0 : 1;
    return free;
}

const ErrorCorrectionLevel* const kLevels[] = {&ErrorCorrectionLevel::L, &ErrorCorrectionLevel::M,
                                               &ErrorCorrectionLevel::Q, &ErrorCorrectionLevel::H};
}  // namespace

TEST(QRFormatInformation, NearestWordWithinThreeBits) {
    // The level sits in the two high bits and the mask in the three low ones, so this is 29.
    const int d = (3 << 3) | 5;  // Q, mask 5
    const uint32_t word = Model2Word(d);
    struct Case {
        uint32_t w1, w2;
    } cases[] = {
        {word, word},
        {word ^ 0x7u, word ^ 0x7u},                // 3 wrong bits
        {word ^ 0x1Fu, word ^ 0x3u},                // 5 and 2 wrong bits
        {word ^ 0x5412u, word ^ 0x5412u},           // written without the mask
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        VLRef<FormatInformation> f = FormatInformation::DecodeFormatInformation(cases[i].w1, cases[i].w2, false);
        ASSERT_TRUE(f) << i;
        EXPECT_EQ("Q", f->GetErrorCorrectionLevel().GetName());
        EXPECT_EQ(5, f->GetDataMask());
    }
    // Words 4 or more bits from every entry, masked and unmasked, give nothing.
    int rejected = 0;
    // Runs through all 32768 words of 15 bits. The reference search is deliberately plain: it
    // compares each word with all 32 entries, both as it stands and with the mask removed.
    for (uint32_t w = 0; w < 0x8000u; ++w) {
        // Any start value above 15, the largest possible distance, would do.
        int best = 99;
        for (int e = 0; e < 32; ++e) {
            best = std::min(best, FormatInformation::NumBitsDiffering(w, Model2Word(e)));
            best = std::min(best, FormatInformation::NumBitsDiffering(w ^ 0x5412u, Model2Word(e)));
        }
        const bool found = static_cast<bool>(FormatInformation::DecodeFormatInformation(w, w, false));
        EXPECT_EQ(best <= 3, found) << w;
        if (!found) ++rejected;
    }
    // Shows that the rejecting side of the comparison was reached at all.
    EXPECT_GT(rejected, 0);
}

TEST(QRFormatInformation, MicroSymbolNumbers) {
    // Zero data bits have a zero remainder, so the masked word is the mask 0x4445 itself.
    VLRef<FormatInformation> f = FormatInformation::DecodeMicroFormatInformation(0x4445u ^ 0u);
    ASSERT_TRUE(f);
    EXPECT_EQ("N", f->GetErrorCorrectionLevel().GetName());
    EXPECT_EQ(0, f->GetErrorCorrectionLevel().GetOrdinal());
    EXPECT_EQ(0, f->GetErrorCorrectionLevel().GetBits());
    // Micro QR numbers its four masks separately. Its mask 0 is the pattern QR calls 1, and the
    // result uses the QR number.
    EXPECT_EQ(1, f->GetDataMask());
}

TEST(QRVersion, LookupsAndVersionInformation) {
    // Model 1 ends at version 14, so 15 has no entry.
    EXPECT_EQ(nullptr, QRVersion::GetVersionForNumber(15, false, true));
    EXPECT_EQ(nullptr, QRVersion::GetVersionForNumber(0, false, false));
    ASSERT_NE(nullptr, QRVersion::GetVersionForNumber(3, true, true));
    // Micro versions are reported as negative numbers, and the micro flag wins when both flags are
    // set.
    EXPECT_EQ(-3, QRVersion::GetVersionForNumber(3, true, true)->GetVersionNumber());
    EXPECT_EQ(15, QRVersion::GetVersionForNumber(3, true, true)->GetDimensionForVersion());
    // Valid sides are 17 + 4 * version from 21 to 177. So 17 would be version 0, and 23 falls
    // between two versions.
    EXPECT_EQ(nullptr, QRVersion::GetProvisionalVersionForDimension(17));
    EXPECT_EQ(nullptr, QRVersion::GetProvisionalVersionForDimension(23));
    EXPECT_EQ(40, QRVersion::GetProvisionalVersionForDimension(177)->GetVersionNumber());
    // The list starts at version 7, the first to carry version information. The top six bits of a
    // word are the version: 0x07C94 >> 12 is 7 and 0x28C69 >> 12 is 40.
    EXPECT_EQ(0x07C94u, QRVersion::GetVersionInformationWords().front());
    EXPECT_EQ(0x28C69u, QRVersion::GetVersionInformationWords().back());
    // 0x10101 flips three bits, which can still be corrected; 0x10111 flips a fourth and the
    // lookup gives null.
    EXPECT_EQ(7, QRVersion::DecodeVersionInformation(0x07C94u ^ 0x10101u)->GetVersionNumber());
    EXPECT_EQ(nullptr, QRVersion::DecodeVersionInformation(0x07C94u ^ 0x10111u));
    // Not every micro version has every level, so callers must be ready for a null block table.
    EXPECT_EQ(nullptr, QRVersion::GetVersionForNumber(1, true, false)->GetECBlocksForLevel(ErrorCorrectionLevel::M));
    EXPECT_EQ(nullptr, QRVersion::GetVersionForNumber(4, true, false)->GetECBlocksForLevel(ErrorCorrectionLevel::H));
    EXPECT_EQ(25, QRVersion::GetVersionForNumber(2, false, true)->GetDimensionForVersion());
}

TEST(QRVersion, EveryLevelFillsTheSymbolAndThePatternFits) {
    // Model 2: every level's blocks hold exactly the codewords the data region has room for.
    for (int v = 1; v <= 40; ++v) {
        QRVersion* version = QRVersion::GetVersionForNumber(v, false, false);
        VLRef<BitMatrix> fp = version->BuildFunctionPattern();
        ASSERT_TRUE(fp) << v;
        // The division drops the remainder bits that fill no codeword. Version 2 has 359 free
        // modules, which make 44 codewords with 7 modules left over.
        EXPECT_EQ(FreeModules(*fp) / 8, static_cast<size_t>(version->GetTotalCodewords())) << v;
        for (const ErrorCorrectionLevel* level : kLevels)
            EXPECT_EQ(version->GetTotalCodewords(), version->GetECBlocksForLevel(*level)->GetTotalCodewords()) << v;
    }
    // Model 1: 4 + 8 (T - 1) free modules; no level uses more than T codewords.
    for (int v = 1; v <= 14; ++v) {
        QRVersion* version = QRVersion::GetVersionForNumber(v, false, true);
        VLRef<BitMatrix> fp = version->BuildFunctionPattern();
        ASSERT_TRUE(fp) << v;
        // The first codeword takes only 4 modules. Version 1 with its 26 codewords therefore needs
        // 4 + 8 * 25 = 204.
        EXPECT_EQ(4 + 8 * static_cast<size_t>(version->GetTotalCodewords() - 1), FreeModules(*fp)) << v;
        for (const ErrorCorrectionLevel* level : kLevels)
            EXPECT_LE(version->GetECBlocksForLevel(*level)->GetTotalCodewords(), version->GetTotalCodewords()) << v;
    }
}

TEST(QRDataBlock, Version5QSplitsIntoFourBlocks) {
    QRVersion* v5 = QRVersion::GetVersionForNumber(5, false, false);
    // Besides the exact length, one codeword too few and one too many are tried; both must give an
    // empty list, not partly filled blocks.
    for (int delta : {0, -1, 1}) {
        const int n = v5->GetTotalCodewords() + delta;
        zxing::ByteArrayRef raw = zxing::NewByteArrayOf(static_cast<size_t>(n));
        // Each codeword holds its own raw index, so a value found in a block tells where it came
        // from. The 134 codewords fit a byte without repeating.
        for (int i = 0; i < n; ++i) (*raw)[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
        std::vector<VLRef<DataBlock>> blocks = DataBlock::GetDataBlocks(raw, v5, ErrorCorrectionLevel::Q);
        if (delta != 0) {
            EXPECT_TRUE(blocks.empty()) << delta;
            continue;
        }
        ASSERT_EQ(4u, blocks.size());
        // Each block has 18 error-correction codewords after 15 data codewords in the short blocks
        // or 16 in the long ones.
        const int sizes[] = {33, 33, 34, 34};
        for (size_t b = 0; b < 4; ++b) EXPECT_EQ(sizes[b], blocks[b]->GetCodewords()->Length());
        // Data 0..59 interleaved, the long blocks' 16th data codewords 60 and 61, then EC from 62.
        EXPECT_EQ(1, (*blocks[1]->GetCodewords())[0]);
        EXPECT_EQ(60, (*blocks[2]->GetCodewords())[15]);
        EXPECT_EQ(61, (*blocks[3]->GetCodewords())[15]);
        EXPECT_EQ(62, (*blocks[0]->GetCodewords())[15]);
        // In a long block error correction starts at index 16, one later than in a short block.
        // Block 3 takes the fourth such codeword, 62 + 3 = 65.
        EXPECT_EQ(65, (*blocks[3]->GetCodewords())[16]);
    }
}

TEST(QRBitMatrixParser, SizesMirrorAndRemask) {
    for (size_t h : {20u, 22u, 23u, 24u}) EXPECT_FALSE(BitMatrixParser::Create(new BitMatrix(h), false, false)) << h;
    EXPECT_TRUE(BitMatrixParser::Create(new BitMatrix(21), false, false));
    EXPECT_TRUE(BitMatrixParser::Create(new BitMatrix(25), false, false));

    QRFixture f;
    ASSERT_TRUE(LoadQRFixture("version06_L", f));  // 41 x 41: version from the size alone
    VLRef<BitMatrix> grid = f.Matrix();
    // Built separately from grid, because reading the codewords removes the mask from the parser's
    // matrix in place.
    const VLRef<BitMatrix> sampled = f.Matrix();
    VLRef<BitMatrixParser> parser = BitMatrixParser::Create(grid, false, false);
    ASSERT_EQ(6, parser->ReadVersion()->GetVersionNumber());
    ASSERT_TRUE(parser->ReadCodewords());
    // Applying the same mask a second time cancels the first, so the grid must again match the
    // sampled one module for module.
    ASSERT_TRUE(parser->Remask());
    for (size_t y = 0; y < 41; ++y)
        for (size_t x = 0; x < 41; ++x) ASSERT_EQ(sampled->Get(x, y), grid->Get(x, y));
    parser->Mirror();
    // Mirroring swaps x and y in the caller's matrix, and a second call undoes it.
    EXPECT_EQ(sampled->Get(3, 30), grid->Get(30, 3));
    parser->Mirror();
    for (size_t y = 0; y < 41; ++y)
        for (size_t x = 0; x < 41; ++x) ASSERT_EQ(sampled->Get(x, y), grid->Get(x, y));

    // A 45 x 45 grid reads its version information; damaged beyond repair it has no version.
    ASSERT_TRUE(LoadQRFixture("version07_M", f));
    grid = f.Matrix();
    // Inverts all 18 modules of both version information blocks, the one at the top right and its
    // transposed twin at the bottom left, so no good copy is left to fall back on.
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = 45 - 11; j < 45 - 8; ++j) {
            grid->Flip(j, i);
            grid->Flip(i, j);
        }
    EXPECT_EQ(nullptr, BitMatrixParser::Create(grid, false, false)->ReadVersion());
    // The same damaged grid still has a version when read as Model 1, so there the result does not
    // depend on those blocks.
    EXPECT_EQ(7, BitMatrixParser::Create(grid, false, true)->ReadVersion()->GetVersionNumber());
}

TEST(QRBitMatrixParser, NonSquareGridsAreRefused) {
    VLRef<BitMatrix> wide(new BitMatrix(40, 21));
    VLRef<BitMatrixParser> parser = BitMatrixParser::Create(wide, false, false);
    // Create accepts this grid because its height of 21 is a valid size. The refusal comes from
    // the read methods, each of which must return nothing.
    ASSERT_TRUE(parser);
    EXPECT_FALSE(parser->ReadFormatInformation());
    EXPECT_FALSE(parser->ReadVersion());
    EXPECT_FALSE(parser->ReadCodewords());
    parser->Mirror();  // no transposition of a non-square grid
    VLRef<BitMatrix> narrow(new BitMatrix(5, 21));
    // A side of 21 does not fit a grid 5 wide, so unmasking has to report failure.
    EXPECT_FALSE(DataMask::ForReference(0)->UnmaskBitMatrix(*narrow, 21));
}

TEST(QRDataMask, PatternsAndInvolution) {
    // Module (column 4, row 3) under each mask reference.
    const bool expected[8] = {false, false, false, false, true, true, true, false};
    // IsMasked takes the row first and then the column. For mask 4 the test is (3 / 2 + 4 / 3) % 2
    // = (1 + 1) % 2 = 0, so the module is masked.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(expected[r], DataMask::ForReference(r)->IsMasked(3, 4)) << r;
    EXPECT_TRUE(DataMask::ForReference(5)->IsMasked(0, 7));
    EXPECT_TRUE(DataMask::ForReference(7)->IsMasked(2, 4));
    EXPECT_EQ(nullptr, DataMask::ForReference(8));
    BitMatrix m(21);
    m.Set(3, 4);
    DataMask::ForReference(6)->UnmaskBitMatrix(m, 21);
    DataMask::ForReference(6)->UnmaskBitMatrix(m, 21);
    // Unmasking twice restores both the dark module and the light one, which is what putting a
    // mask back relies on.
    EXPECT_TRUE(m.Get(3, 4));
    EXPECT_FALSE(m.Get(0, 0));
}
