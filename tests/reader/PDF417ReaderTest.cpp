// PDF417 symbols read end to end through the reader: upright, turned, slanted and blurred ones
// give zint's text with their size and level; a symbol hidden past its error correction gives
// nothing, never another text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(PDF417Reader, SymbolsReadWithTheirSizeAndLevel) {
    const std::string dir = KORVATH_TEST_DATA "/pdf417reader/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "expected.tsv");
    ASSERT_EQ(9u, rows.size());
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 3u);
        const std::string& file = row[0];
        const std::string text = row.size() > 3 ? row[3] : "";
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile((dir + file).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        if (text.empty()) {
            for (int i = 0; i < results->resultsCount; ++i)
                ADD_FAILURE() << "read " << (results->results[i]->barcodeText ? results->results[i]->barcodeText : "");
        } else {
            ASSERT_EQ(1, results->resultsCount);
            const TextResult& r = *results->results[0];
            EXPECT_EQ(BF_PDF417, r.barcodeFormat);
            EXPECT_EQ(text, r.barcodeText ? r.barcodeText : "");
            const auto* details = static_cast<const PDF417Details*>(r.detailedResult);
            ASSERT_TRUE(details);
            EXPECT_EQ(std::stoi(row[1]), details->columns);
            EXPECT_EQ(std::stoi(row[2]), details->errorCorrectionLevel);
            // A blurred edge may hide one row indicator; the other then carries the symbol.
            EXPECT_GE(details->hasLeftRowIndicator + details->hasRightRowIndicator, 1);
        }
        CBarcodeReader::FreeTextResults(&results);
    }
}
