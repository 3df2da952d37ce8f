/*
 * Checks that a grid's width and height select the right Data Matrix version, and that the
 * codewords are then read from the right modules. Blank grids are enough for the size and
 * placement tests, because neither depends on module colours; the last two tests read fixture
 * symbols to check real values and their order. While no version matches, the parser is invalid
 * and gives neither version nor codewords. Switching the mirror flag repeats the match with rows
 * and columns swapped.
 */
#include <gtest/gtest.h>

#include <set>

#include "DataMatrixTestSupport.h"
#include "matrix/DataMatrixBitMatrixParser.h"
#include "matrix/DataMatrixVersion.h"

using velorin::VLArray;
using velorin::VLRef;
using zxing::BitMatrix;
using zxing::datamatrix::BitMatrixParser;
using zxing::datamatrix::DMVersion;

TEST(DataMatrixBitMatrixParser, EveryVersionPlacesExactlyItsCodewordsOnDistinctModules) {
    for (const VLRef<DMVersion>& v : DMVersion::GetVersionList()) {
        const int rows = v->GetSymbolSizeRows(), columns = v->GetSymbolSizeColumns();
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        VLRef<BitMatrixParser> parser = new BitMatrixParser(new BitMatrix(columns, rows));
        ASSERT_FALSE(parser->IsInvalid());
        EXPECT_EQ(v->GetVersionNumber(), parser->GetVersion()->GetVersionNumber());
        VLRef<VLArray<unsigned char>> cw = parser->ReadCodewords();
        ASSERT_TRUE(cw);
        EXPECT_EQ(v->GetTotalCodewords(), cw->Length());

        // No module serves two codeword bits, and none lies on a finder or clock pattern.
        dmtest::CodewordModules map = dmtest::MapCodewordModules(rows, columns);
        // The loop below would pass on an empty map, so the size is asserted first.
        ASSERT_EQ(static_cast<size_t>(v->GetTotalCodewords()), map.size());
        std::set<std::pair<int, int>> used;
        for (const auto& codeword : map)
            for (auto [x, y] : codeword) {
                EXPECT_TRUE(used.insert({x, y}).second);
                // Each data region has a one-module border on every side, so the pattern repeats
                // every region size + 2 modules. In a 10 x 10 symbol the region is 8 x 8:
                // remainders 0 and 9 are border, 1 to 8 carry data.
                const int rx = x % (v->GetDataRegionSizeColumns() + 2), ry = y % (v->GetDataRegionSizeRows() + 2);
                EXPECT_TRUE(rx != 0 && ry != 0 && rx != v->GetDataRegionSizeColumns() + 1 &&
                            ry != v->GetDataRegionSizeRows() + 1);
            }
    }
}

TEST(DataMatrixBitMatrixParser, SizesThatAreNoSymbolAreInvalid) {
    struct Case { size_t width, height; };
    // Pairs are width, then height. 18 x 10 fails although 18 x 8 is a symbol, so both dimensions
    // must match together.
    const Case cases[] = {{11, 11}, {10, 12}, {6, 6}, {146, 146}, {1000, 10}, {10, 1000}, {0, 0}, {18, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        VLRef<BitMatrixParser> parser = new BitMatrixParser(new BitMatrix(c.width, c.height));
        EXPECT_TRUE(parser->IsInvalid());
        EXPECT_FALSE(parser->GetVersion());
        EXPECT_FALSE(parser->ReadCodewords());
        EXPECT_FALSE(parser->SetMirror(true));
    }
    VLRef<BitMatrixParser> none = new BitMatrixParser(VLRef<BitMatrix>());
    EXPECT_TRUE(none->IsInvalid());
}

TEST(DataMatrixBitMatrixParser, RectangleReadMirroredHasNoVersion) {
    // 18 wide, 8 high: version 25; mirrored it would be 18 rows by 8 columns, which no symbol has.
    VLRef<BitMatrixParser> parser = new BitMatrixParser(new BitMatrix(18, 8));
    ASSERT_FALSE(parser->IsInvalid());
    EXPECT_EQ(25, parser->GetVersion()->GetVersionNumber());
    EXPECT_FALSE(parser->SetMirror(true));
    EXPECT_TRUE(parser->IsInvalid());
    EXPECT_FALSE(parser->GetVersion());
    // A failed mirror switch is not final: going back to the normal reading finds the version
    // again.
    EXPECT_TRUE(parser->SetMirror(false));
    EXPECT_EQ(25, parser->GetVersion()->GetVersionNumber());
}

TEST(DataMatrixBitMatrixParser, ReflectedSymbolReadMirroredGivesTheSameCodewords) {
    for (const char* name : {"size-10", "size-25", "size-40", "c40"}) {
        SCOPED_TRACE(name);
        dmtest::GridFixture f = dmtest::LoadFixture(name);
        ASSERT_TRUE(f.grid);
        std::vector<unsigned char> normal = dmtest::ReadCodewords(f.grid);
        ASSERT_FALSE(normal.empty());
        VLRef<BitMatrix> reflected = dmtest::ReflectAntiDiagonal(f.grid);
        EXPECT_EQ(normal, dmtest::ReadCodewords(reflected, true));
        // Reflection swaps the dimensions, so a rectangle read unmirrored matches no size. Only a
        // square can be read both ways, and there the unmirrored reading must give different
        // codewords.
        if (f.rows == f.columns) {
            EXPECT_NE(normal, dmtest::ReadCodewords(reflected, false));
        }
    }
}

TEST(DataMatrixBitMatrixParser, CodewordsFollowThePlacementOrder) {
    // "291417" in a 10 x 10 symbol: ASCII digit pairs 130 + 29, 130 + 14, 130 + 17, then the EC codewords.
    dmtest::GridFixture f = dmtest::LoadFixture("size-01");
    ASSERT_TRUE(f.grid);
    ASSERT_EQ("291417", f.expect);
    std::vector<unsigned char> cw = dmtest::ReadCodewords(f.grid);
    // The 8 x 8 data region has 64 modules, exactly 8 codewords of 8 bits.
    ASSERT_EQ(8u, cw.size());
    EXPECT_EQ(159, cw[0]);
    EXPECT_EQ(144, cw[1]);
    EXPECT_EQ(147, cw[2]);
}
