// Blurred PDF417 symbols (tests/data/deblur/pdf417_*.png) through the reader: a symbol read
// gives zint's text, never another one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(PDF417DeblurReader, BlurredSymbolsGiveTheirTextOrNothing) {
    const std::string dir = KORVATH_TEST_DATA "/deblur/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "pdf417-truth.tsv");
    ASSERT_EQ(15u, rows.size());
    int read = 0;
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 6u);
        SCOPED_TRACE(row[0]);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile((dir + row[0]).c_str(), ""));
        readertest::ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        for (int i = 0; i < results.Count(); ++i) {
            const std::string text = results[i].barcodeText ? results[i].barcodeText : "";
            EXPECT_EQ(row[1], text);
            read += text == row[1] ? 1 : 0;
        }
        // Half a module of blur leaves the binarised read enough to work with.
        if (std::stof(row[5]) <= 0.5f) EXPECT_EQ(1, results.Count());
    }
    EXPECT_GE(read, 3);
}
