/*
 * Checks the table of DataMatrix symbol sizes and the splitting of a symbol's codewords into
 * blocks. The version tests look sizes up by rows and columns and compare geometry and codeword
 * totals with known numbers, or with each other across the whole list. The block tests pass
 * codeword indices through the splitter in place of data, using dmtest::BlockCodewords, and
 * BlockPositions inverts the result so that a test can ask where a given codeword lands. They work
 * from versions and plain arrays, with no grid or fixture file.
 */
#include <gtest/gtest.h>

#include "DataMatrixTestSupport.h"
#include "core/VLObject.h"
#include "matrix/DataMatrixBitMatrixParser.h"
#include "matrix/DataMatrixVersion.h"

using velorin::VLArray;
using velorin::VLRef;
using zxing::datamatrix::DataBlock;
using zxing::datamatrix::DataRegionCounts;
using zxing::datamatrix::DMVersion;

// Version 0 in a case means that the lookup has to return null. Rows come first, and the order
// matters: 8 x 18 is version 25, while 18 x 8 does not exist.
TEST(DataMatrixVersion, DimensionsPickTheVersion) {
    struct Case { int rows, columns, version; };
    const Case cases[] = {
        {10, 10, 1}, {144, 144, 24}, {8, 18, 25}, {16, 48, 30}, {8, 48, 31}, {26, 64, 48}, {20, 36, 40},
        {18, 8, 0},    // no 18 x 8 symbol
        {9, 18, 0},    // odd
        {10, 11, 0},   // odd
        {12, 10, 0},   // no such size
        {146, 146, 0}, {0, 0, 0}, {-10, -10, 0},
    };
    for (const Case& c : cases) {
        VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(c.rows, c.columns);
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        if (c.version == 0) {
            EXPECT_FALSE(v);
        } else {
            ASSERT_TRUE(v);
            EXPECT_EQ(c.version, v->GetVersionNumber());
        }
    }
}

TEST(DataMatrixVersion, LargestSymbolHasTwoBlockShapes) {
    VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(144, 144);
    ASSERT_TRUE(v);
    // A region takes 22 + 2 modules with its border, so 144 / 24 = 6 regions fit each way, 36 in
    // all.
    EXPECT_EQ(22, v->GetDataRegionSizeRows());
    EXPECT_EQ(36, v->GetNumberOfDataRegions());
    EXPECT_EQ(62, v->GetECBlocks()->GetECCodewords());
    const auto& ecbs = v->GetECBlocks()->GetECBlocks();
    ASSERT_EQ(2u, ecbs.size());
    EXPECT_EQ(8, ecbs[0]->GetCount());
    EXPECT_EQ(156, ecbs[0]->GetDataCodewords());
    EXPECT_EQ(2, ecbs[1]->GetCount());
    EXPECT_EQ(155, ecbs[1]->GetDataCodewords());
    // 8 * 156 + 2 * 155 = 1558 data codewords, and 10 blocks of 62 give 620 for error correction.
    EXPECT_EQ(1558 + 620, v->GetTotalCodewords());
}

TEST(DataMatrixVersion, ListIsOrderedAndConsistent) {
    std::vector<VLRef<DMVersion>> list = DMVersion::GetVersionList();
    ASSERT_EQ(48u, list.size());
    // The table is indexed by version number, which starts at 1, so entry 0 is only a filler.
    EXPECT_EQ(0, DataRegionCounts[0]);
    for (size_t i = 0; i < list.size(); ++i) {
        const DMVersion& v = *list[i];
        SCOPED_TRACE(v.GetVersionNumber());
        EXPECT_EQ(static_cast<int>(i) + 1, v.GetVersionNumber());
        // 24 square sizes, then 6 rectangular, then 18 extension sizes.
        EXPECT_EQ(i < 24, v.GetSymbolSizeRows() == v.GetSymbolSizeColumns());
        // The 2 added to each dimension is the region's own border; only the modules inside it
        // count towards the mapping area below.
        const int regions = (v.GetSymbolSizeRows() / (v.GetDataRegionSizeRows() + 2)) *
                            (v.GetSymbolSizeColumns() / (v.GetDataRegionSizeColumns() + 2));
        EXPECT_EQ(regions, v.GetNumberOfDataRegions());
        // The codewords fill the mapping area, leaving at most a 2 x 2 corner unused.
        const int area = regions * v.GetDataRegionSizeRows() * v.GetDataRegionSizeColumns();
        EXPECT_LE(v.GetTotalCodewords() * 8, area);
        // At 144 x 144 the fit is exact: 36 * 22 * 22 = 17424 modules for 2178 * 8 bits.
        EXPECT_GE(v.GetTotalCodewords() * 8, area - 4);
        // A looked-up version is a copy with its own blocks.
        VLRef<DMVersion> copy = DMVersion::GetVersionForDimensions(v.GetSymbolSizeRows(), v.GetSymbolSizeColumns());
        ASSERT_TRUE(copy);
        // These compare addresses, not contents: the lookup must return a different object from
        // the list's, with different block data behind it.
        EXPECT_NE(list[i].Get(), copy.Get());
        EXPECT_NE(v.GetECBlocks().Get(), copy->GetECBlocks().Get());
        EXPECT_EQ(v.GetTotalCodewords(), copy->GetTotalCodewords());
    }
    // Expected region counts for versions 31 to 48, in order.
    const int extensionRegions[18] = {2, 4, 4, 4, 6, 6, 4, 4, 4, 2, 2, 4, 2, 2, 4, 2, 2, 4};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(extensionRegions[i], DataRegionCounts[31 + i]);
}

namespace {

// The block and position each input codeword lands on.
std::vector<std::pair<int, int>> BlockPositions(const VLRef<DMVersion>& v) {
    // An index that no block received keeps (-1, -1), which no expected position can equal.
    std::vector<std::pair<int, int>> where(static_cast<size_t>(v->GetTotalCodewords()), {-1, -1});
    std::vector<std::vector<int>> blocks = dmtest::BlockCodewords(v);
    for (size_t b = 0; b < blocks.size(); ++b)
        for (size_t k = 0; k < blocks[b].size(); ++k) where[static_cast<size_t>(blocks[b][k])] = {static_cast<int>(b), static_cast<int>(k)};
    // Here where[i] is the (block, position) pair of input codeword i, the inverse of the block
    // lists.
    return where;
}

}  // namespace

TEST(DataMatrixDataBlock, LargestSymbolInterleaving) {
    VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(144, 144);
    auto where = BlockPositions(v);
    using P = std::pair<int, int>;
    // The first 1550 data codewords go round all ten blocks, so codeword i lands in block i % 10
    // at position i / 10.
    EXPECT_EQ(P(0, 0), where[0]);
    EXPECT_EQ(P(9, 0), where[9]);
    EXPECT_EQ(P(8, 154), where[1548]);  // last data codeword of the short blocks
    EXPECT_EQ(P(0, 155), where[1550]);  // the 156th data codeword goes to the first 8 blocks only
    EXPECT_EQ(P(7, 155), where[1557]);
    // Error correction starts again at block 0, although the data ended at block 7. Block 0 holds
    // 156 data codewords, so its first one goes to position 156.
    EXPECT_EQ(P(0, 156), where[1558]);  // first EC codewords
    EXPECT_EQ(P(8, 155), where[1566]);  // blocks 8 and 9 store theirs from index 155
    // 2177 - 1558 = 619, which is round 61, block 9; the position is 155 + 61 = 216.
    EXPECT_EQ(P(9, 216), where[2177]);
    // Only block counts and lengths are checked here, so the array's contents don't matter.
    auto blocks = DataBlock::GetDataBlocks(new VLArray<unsigned char>(2178), v);
    ASSERT_EQ(10u, blocks.size());
    EXPECT_EQ(218, blocks[0]->GetCodewords()->Length());
    EXPECT_EQ(155, blocks[9]->GetNumDataCodewords());
    EXPECT_EQ(217, blocks[9]->GetCodewords()->Length());
}

TEST(DataMatrixDataBlock, InterleavesRoundRobinAndRejectsWrongLengths) {
    VLRef<DMVersion> v = DMVersion::GetVersionForDimensions(72, 72);  // 4 blocks of 92 + 36
    auto where = BlockPositions(v);
    // 367 = 91 * 4 + 3, the last of the 368 data codewords; the next index begins error correction
    // in block 0.
    EXPECT_EQ(std::make_pair(3, 91), where[367]);
    EXPECT_EQ(std::make_pair(0, 92), where[368]);
    EXPECT_EQ(std::make_pair(1, 92), where[369]);
    // The last index is 511. 511 - 368 = 143 = 35 * 4 + 3, so it sits in block 3 at 92 + 35 = 127.
    EXPECT_EQ(std::make_pair(3, 127), where[v->GetTotalCodewords() - 1]);
    // The length has to match the version's total exactly: one codeword too few, one too many or a
    // null array gives an empty list, not partial blocks.
    EXPECT_TRUE(DataBlock::GetDataBlocks(new VLArray<unsigned char>(v->GetTotalCodewords() - 1), v).empty());
    EXPECT_TRUE(DataBlock::GetDataBlocks(new VLArray<unsigned char>(v->GetTotalCodewords() + 1), v).empty());
    EXPECT_TRUE(DataBlock::GetDataBlocks(VLRef<VLArray<unsigned char>>(), v).empty());
}
