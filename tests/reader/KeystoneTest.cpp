// Symbols photographed at a slant (far edge shortened to 65 % and 50 % of the near edge, light
// blur) read with the default template: an area that one localisation mode outlines badly and
// fails to decode must not keep a later mode from decoding the same symbol with its full effort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(Keystone, SlantedSymbolsReadWithTheDefaultModes) {
    const std::string dir = KORVATH_TEST_DATA "/keystone/";
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(dir + "expected.tsv")) {
        ASSERT_EQ(2u, row.size());
        const std::string& file = row[0];
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        const readertest::FormatTexts found = readertest::DecodeFileTexts(reader, dir + file);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(file.compare(0, 2, "qr") == 0 ? "QR_CODE" : "DATAMATRIX", found[0].first);
        EXPECT_EQ(row[1], found[0].second);
    }
}
