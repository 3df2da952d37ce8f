// GS1 DataBar Omnidirectional, Truncated, Limited and Expanded pages through the public reader:
// zint's symbols at 2 to 4 px modules, upright, turned and lightly blurred, read to their GTIN or
// element strings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

struct Page {
    std::string file, format, text;
};

std::vector<Page> LoadIndex() {
    std::vector<Page> out;
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(KORVATH_TEST_DATA "/databar/index.txt"))
        if (row.size() == 3 && row[0][0] != '#') out.push_back({row[0], row[1], row[2]});
    return out;
}

}  // namespace

TEST(DataBarReader, EveryPageReadsItsText) {
    const std::vector<Page> pages = LoadIndex();
    ASSERT_GE(pages.size(), 10u);
    CBarcodeReader reader;
    for (const Page& p : pages) {
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file)) << p.file;
    }
}

// The σ = 2 blurred Limited symbol melts in every binarised image: only the DataBar deblur path,
// which re-fits its widths from the grey strip, reads it, and the decode stage gives such a result
// its minimum confidence plus one.
TEST(DataBarReader, BlurredSymbolReadsThroughTheDeblurPath) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.DecodeFile(KORVATH_TEST_DATA "/databar/limited_m3_blur2.png", ""));
    tagTextResultArray* results = nullptr;
    ASSERT_EQ(0, reader.GetAllTextResults(&results));
    ASSERT_TRUE(results);
    ASSERT_EQ(1, results->resultsCount);
    EXPECT_STREQ("01234567890128", results->results[0]->barcodeText);
    const LocalizationResult* where = results->results[0]->localizationResult;
    ASSERT_TRUE(where);
    EXPECT_EQ(31, where->confidence);
    CBarcodeReader::FreeTextResults(&results);
}

// Asked for DataBar alone, the pages read the same.
TEST(DataBarReader, DataBarFormatsAlone) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"d\", \"BarcodeFormatIds\": "
                     "[\"BF_GS1_DATABAR\"]}}",
                     CM_REPLACE_EXISTING));
    for (const Page& p : LoadIndex()) {
        if (p.file.find("_r") == std::string::npos) continue;
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file)) << p.file;
    }
}
