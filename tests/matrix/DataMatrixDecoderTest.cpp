/*
 * Runs whole Data Matrix grids through the decoder, from module reading and error correction to
 * the final text, and checks the details reported with the result. Fixture symbols serve as known
 * good input; tests then reflect them, damage chosen codewords or rearrange their error correction
 * codewords. Damage is aimed through two maps, one from a block to its codeword indices and one
 * from a codeword to its modules, so the number of errors in a block is known. Damage is done on a
 * copy of the grid, which leaves the fixture usable for later checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DataMatrixTestSupport.h"
#include "matrix/DataMatrixBitMatrixParser.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/DataMatrixVersion.h"
#include "tests/matrix/Latin1Text.h"

using velorin::VLArray;
using velorin::VLRef;
using zxing::BitMatrix;
using zxing::DecoderResult;
using zxing::datamatrix::Decoder;
using zxing::datamatrix::DMVersion;

namespace {

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dmtest::FixtureDir()))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
    // Directory iteration has no fixed order; sorting keeps the order of the runs and their
    // failure messages stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The explicit length keeps NUL bytes, which a plain C string would end at. The result must not be
// null, so callers assert it first.
std::string Bytes(const VLRef<DecoderResult>& r) {
    zxing::ByteArrayRef raw = r->GetRawBytes();
    return std::string(reinterpret_cast<const char*>(raw->Data()), static_cast<size_t>(raw->Length()));
}

}  // namespace

TEST(DataMatrixDecoder, EveryFixtureDecodesToZintsInput) {
    std::vector<std::string> names = FixtureNames();
    // Without a minimum, a missing set of fixtures would let the loop pass without testing
    // anything.
    ASSERT_GE(names.size(), 60u);
    for (const std::string& name : names) {
        dmtest::GridFixture f = dmtest::LoadFixture(name);
        SCOPED_TRACE(name + ": zint " + f.zintArgs);
        ASSERT_TRUE(f.grid);
        VLRef<DecoderResult> r = Decoder(Decoder::MIRROR_NORMAL).Decode(f.grid);
        ASSERT_TRUE(r);
        // Bytes are ISO-8859-1 unless the symbol names UTF-8.
        const bool utf8 = f.zintArgs.find("--eci=26") != std::string::npos;
        EXPECT_EQ(utf8 ? f.expect : texttest::Latin1ToUtf8(f.expect), r->GetText());
        EXPECT_EQ(f.expect, Bytes(r));
        EXPECT_EQ(0, r->GetErrorsCorrected());
        EXPECT_FALSE(r->mirrored);
        VLRef<DMVersion> v = r->GetDataMatrixVersion();
        ASSERT_TRUE(v);
        EXPECT_EQ(f.rows, v->GetSymbolSizeRows());
        EXPECT_EQ(f.columns, v->GetSymbolSizeColumns());
        EXPECT_EQ(v->GetTotalCodewords(), r->GetCodewordCount());
        // A negative value means the fixture names no codeword to look for.
        if (f.uses >= 0) {
            // zint chose the encodation the fixture is named for.
            std::vector<unsigned char> cw = dmtest::ReadCodewords(f.grid);
            // Data codewords of all blocks come before the error correction codewords. The search
            // stops at their total, because an error correction codeword could equal the wanted
            // latch by chance.
            int dataCodewords = 0;
            for (const auto& ecb : v->GetECBlocks()->GetECBlocks()) dataCodewords += ecb->GetCount() * ecb->GetDataCodewords();
            EXPECT_NE(cw.begin() + dataCodewords, std::find(cw.begin(), cw.begin() + dataCodewords, f.uses));
        }
    }
}

TEST(DataMatrixDecoder, MirrorModes) {
    for (const char* name : {"size-10", "c40", "size-25", "size-33"}) {
        SCOPED_TRACE(name);
        dmtest::GridFixture f = dmtest::LoadFixture(name);
        ASSERT_TRUE(f.grid);
        VLRef<BitMatrix> reflected = dmtest::ReflectAntiDiagonal(f.grid);
        for (int mode : {int(Decoder::MIRROR_BOTH), int(Decoder::MIRROR_MIRRORED), 0}) {
            SCOPED_TRACE(mode);
            VLRef<DecoderResult> r = Decoder(mode).Decode(reflected);
            // Other modes retry mirrored only after a normal read of a valid size, which a
            // reflected rectangle is not.
            if (mode == 0 && f.rows != f.columns) {
                EXPECT_FALSE(r);
                continue;
            }
            ASSERT_TRUE(r);
            EXPECT_EQ(f.expect, r->GetText());
            EXPECT_TRUE(r->mirrored);
        }
        // The normal mode must not fall back to a mirrored reading.
        EXPECT_FALSE(Decoder(Decoder::MIRROR_NORMAL).Decode(reflected));
        // Trying both orientations must still report an unreflected symbol as not mirrored.
        VLRef<DecoderResult> normal = Decoder(Decoder::MIRROR_BOTH).Decode(f.grid);
        ASSERT_TRUE(normal);
        EXPECT_FALSE(normal->mirrored);
    }
}

TEST(DataMatrixDecoder, CorrectsUpToHalfTheECCodewordsOfEveryBlock) {
    // A fixed seed makes the same codewords get damaged on each run with the same standard
    // library.
    std::mt19937 rng(20261213);
    for (const char* name : {"size-01", "size-10", "size-15", "size-21", "size-27", "size-44", "text"}) {
        dmtest::GridFixture f = dmtest::LoadFixture(name);
        SCOPED_TRACE(name);
        ASSERT_TRUE(f.grid);
        VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(f.rows, f.columns);
        ASSERT_TRUE(v);
        // Each error costs two error correction codewords, one to locate it and one to correct it.
        // The 10 x 10 symbol has 5, so it can repair 2.
        const int capacity = v->GetECBlocks()->GetECCodewords() / 2;
        dmtest::CodewordModules map = dmtest::MapCodewordModules(f.rows, f.columns);
        std::vector<std::vector<int>> blocks = dmtest::BlockCodewords(v);

        VLRef<BitMatrix> within = dmtest::CopyGrid(f.grid);
        int corrupted = 0;
        // The block is copied, so shuffling it leaves the index lists in order for the check
        // further down. Taking the first entries of a shuffled list gives distinct codewords, so
        // no damage is applied twice to the same one.
        for (std::vector<int> block : blocks) {
            std::shuffle(block.begin(), block.end(), rng);
            for (int i = 0; i < capacity; ++i, ++corrupted) dmtest::CorruptCodeword(within, map, static_cast<size_t>(block[i]));
        }
        VLRef<DecoderResult> r = Decoder(Decoder::MIRROR_BOTH).Decode(within);
        ASSERT_TRUE(r);
        EXPECT_EQ(f.expect, r->GetText());
        // The reported count is the sum over all blocks, not that of the last one.
        EXPECT_EQ(corrupted, r->GetErrorsCorrected());
        EXPECT_FALSE(r->mirrored);

        // Well beyond the capacity of the first block: nothing decodes, mirrored or not.
        VLRef<BitMatrix> beyond = dmtest::CopyGrid(f.grid);
        // For the 10 x 10 symbol this damages 2 x 2 + 1 = 5 of its 8 codewords. The size check
        // keeps the index inside the block.
        for (int i = 0; i < 2 * capacity + 1 && i < static_cast<int>(blocks[0].size()); ++i)
            dmtest::CorruptCodeword(beyond, map, static_cast<size_t>(blocks[0][static_cast<size_t>(i)]));
        EXPECT_FALSE(Decoder(Decoder::MIRROR_BOTH).Decode(beyond));
    }
}

TEST(DataMatrixDecoder, LaterBlockBeyondCapacityFails) {
    dmtest::GridFixture f = dmtest::LoadFixture("size-17");  // 72 x 72, four blocks
    ASSERT_TRUE(f.grid);
    VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(f.rows, f.columns);
    dmtest::CodewordModules map = dmtest::MapCodewordModules(f.rows, f.columns);
    std::vector<std::vector<int>> blocks = dmtest::BlockCodewords(v);
    ASSERT_EQ(4u, blocks.size());
    VLRef<BitMatrix> grid = dmtest::CopyGrid(f.grid);
    // Only the third block is damaged. A decoder that ignored a failure after the first block
    // would return wrong text here.
    for (int i = 0; i < 60; ++i) dmtest::CorruptCodeword(grid, map, static_cast<size_t>(blocks[2][static_cast<size_t>(i)]));
    EXPECT_FALSE(Decoder(Decoder::MIRROR_BOTH).Decode(grid));
}

TEST(DataMatrixDecoder, LargestSymbolInBothECArrangements) {
    // zint stores the EC codewords of block p with block (p + 2) mod 10; the standard keeps
    // them with their own block. Both decode.
    dmtest::GridFixture f = dmtest::LoadFixture("size-24");
    ASSERT_TRUE(f.grid);
    VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(144, 144);
    dmtest::CodewordModules map = dmtest::MapCodewordModules(144, 144);
    std::vector<std::vector<int>> blocks = dmtest::BlockCodewords(v);
    ASSERT_EQ(10u, blocks.size());
    std::vector<unsigned char> offset = dmtest::ReadCodewords(f.grid);
    // Eight blocks of 156 data codewords and two of 155 make 1558; ten times 62 error correction
    // codewords add 620, 2178 in all.
    ASSERT_EQ(2178u, offset.size());

    // Gathers one block in the order CorrectErrors expects, data codewords first and error
    // correction codewords after them.
    auto blockBytes = [&](const std::vector<unsigned char>& cw, size_t b) {
        std::vector<unsigned char> out;
        for (int i : blocks[b]) out.push_back(cw[static_cast<size_t>(i)]);
        return zxing::NewByteArrayOf(out.size(), out.data());
    };
    Decoder decoder;
    int corrected = 0;
    // Block 0 taken with the codewords stored beside it must fail, which proves that the fixture
    // really uses the offset arrangement.
    EXPECT_FALSE(decoder.CorrectErrors(blockBytes(offset, 0), 156, corrected));

    std::vector<unsigned char> standard = offset;
    auto dataCount = [](size_t b) { return b < 8 ? 156 : 155; };
    // Moves each block's error correction codewords home. Block 9 takes them from block 1, so the
    // start differs on the two sides: 155 to write, 156 to read. Reading from the untouched copy
    // matters, since block 8 needs those of block 0, which were already replaced in the first
    // round.
    for (size_t p = 0; p < 10; ++p) {
        const size_t q = (p + 2) % 10;
        for (int k = 0; k < 62; ++k)
            standard[static_cast<size_t>(blocks[p][static_cast<size_t>(dataCount(p) + k)])] =
                offset[static_cast<size_t>(blocks[q][static_cast<size_t>(dataCount(q) + k)])];
    }
    for (size_t b = 0; b < 10; ++b) EXPECT_TRUE(decoder.CorrectErrors(blockBytes(standard, b), dataCount(b), corrected));

    VLRef<BitMatrix> grid = dmtest::CopyGrid(f.grid);
    dmtest::PlaceCodewords(grid, map, standard);
    // Confirms that the rearranged codewords were really placed in the grid before it is decoded.
    ASSERT_EQ(standard, dmtest::ReadCodewords(grid));
    for (VLRef<BitMatrix> g : {f.grid, grid}) {
        VLRef<DecoderResult> r = Decoder(Decoder::MIRROR_NORMAL).Decode(g);
        ASSERT_TRUE(r);
        EXPECT_EQ(f.expect, r->GetText());
        EXPECT_EQ(0, r->GetErrorsCorrected());
        EXPECT_EQ(2178, r->GetCodewordCount());
    }

    // Errors are corrected through the offset blocks too.
    VLRef<BitMatrix> damaged = dmtest::CopyGrid(f.grid);
    // Both damaged codewords are data, in two different blocks, so the expected count of 2 is a
    // sum across blocks.
    dmtest::CorruptCodeword(damaged, map, static_cast<size_t>(blocks[5][3]));
    dmtest::CorruptCodeword(damaged, map, static_cast<size_t>(blocks[9][100]));
    VLRef<DecoderResult> r = Decoder(Decoder::MIRROR_NORMAL).Decode(damaged);
    ASSERT_TRUE(r);
    EXPECT_EQ(f.expect, r->GetText());
    EXPECT_EQ(2, r->GetErrorsCorrected());
}

TEST(DataMatrixDecoder, HostileGridsFailCleanly) {
    std::mt19937 rng(7);
    for (const VLRef<DMVersion>& v : DMVersion::GetVersionList()) {
        for (int trial = 0; trial < 3; ++trial) {
            VLRef<BitMatrix> grid = new BitMatrix(v->GetSymbolSizeColumns(), v->GetSymbolSizeRows());
            for (int y = 0; y < v->GetSymbolSizeRows(); ++y)
                for (int x = 0; x < v->GetSymbolSizeColumns(); ++x)
                    if (rng() & 1) grid->Set(x, y);
            VLRef<DecoderResult> r = Decoder(Decoder::MIRROR_BOTH).Decode(grid);
            // Random modules could form a decodable symbol by chance, so a result is allowed, but
            // it may not claim more corrections than the symbol has codewords.
            if (r) {
                EXPECT_LE(r->GetErrorsCorrected(), v->GetTotalCodewords());
            }
        }
    }
    for (auto [w, h] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {11, 11}, {9, 10}, {146, 146}, {300, 8}}) {
        EXPECT_FALSE(Decoder(Decoder::MIRROR_BOTH).Decode(new BitMatrix(w, h)));
    }
    EXPECT_FALSE(Decoder(Decoder::MIRROR_BOTH).Decode(VLRef<BitMatrix>()));
}

TEST(DataMatrixDecoder, CorrectErrorsReportsAndRejects) {
    // A 10 x 10 block: 3 data and 5 EC codewords, "291417" from the fixture.
    dmtest::GridFixture f = dmtest::LoadFixture("size-01");
    ASSERT_TRUE(f.grid);
    std::vector<unsigned char> cw = dmtest::ReadCodewords(f.grid);
    ASSERT_EQ(8u, cw.size());
    Decoder decoder;
    auto block = [&](std::vector<unsigned char> bytes) { return zxing::NewByteArrayOf(bytes.size(), bytes.data()); };
    std::vector<unsigned char> twoErrors = cw;
    // Index 0 is a data codeword and index 6 an error correction codeword; both count as errors.
    // Two is the most that 5 error correction codewords can repair.
    twoErrors[0] ^= 0x5A;
    twoErrors[6] ^= 0x01;
    zxing::ByteArrayRef bytes = block(twoErrors);
    int corrected = -1;
    ASSERT_TRUE(decoder.CorrectErrors(bytes, 3, corrected));
    EXPECT_EQ(2, corrected);
    // The correction is made in the caller's array, not in a copy.
    EXPECT_EQ(cw[0], (*bytes)[0]);
    int unchanged = 7;
    // A data count larger than the 8 bytes given, a negative one and a null array are all refused.
    EXPECT_FALSE(decoder.CorrectErrors(block(cw), 9, unchanged));
    EXPECT_FALSE(decoder.CorrectErrors(block(cw), -1, unchanged));
    EXPECT_FALSE(decoder.CorrectErrors(zxing::ByteArrayRef(), 3, unchanged));
    // Refused calls must leave the output count as it was, so the starting value 7 survives all
    // three.
    EXPECT_EQ(7, unchanged);
}
