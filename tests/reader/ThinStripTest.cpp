// 1D and DataBar symbols whose bars are only a few pixels tall: a strip 4 px tall on a white page,
// and an ITF turned upright in an image 8 px wide. The default template reads each, once, with its
// text; a DataBar strip keeps its wide spaces inside the symbol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(ThinStrip, StripsAFewPixelsTallReadWithTheDefaultModes) {
    const std::string dir = KORVATH_TEST_DATA "/oned/strip/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "expected.tsv");
    ASSERT_FALSE(rows.empty());
    for (const std::vector<std::string>& row : rows) {
        ASSERT_EQ(3u, row.size());
        SCOPED_TRACE(row[0]);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        const readertest::FormatTexts found = readertest::DecodeFileTexts(reader, dir + row[0]);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(row[1], found[0].first);
        EXPECT_EQ(row[2], found[0].second);
    }
}
