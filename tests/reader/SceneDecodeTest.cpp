// Whole pages through the public reader: every code on the page is read once.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

std::multimap<std::string, std::string> ReadPage(const char* file) {
    CBarcodeReader reader;
    std::multimap<std::string, std::string> found;
    const int rc = reader.DecodeFile((std::string(KORVATH_TEST_DATA "/scenes/") + file).c_str(), "");
    EXPECT_EQ(0, rc) << file;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return found;
    for (int i = 0; i < results->resultsCount; ++i) {
        // The records are packed: fields are read by value, never bound to references.
        const char* format = results->results[i]->barcodeFormatString;
        const char* text = results->results[i]->barcodeText;
        found.emplace(std::string(format ? format : ""), std::string(text ? text : ""));
    }
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

}  // namespace

TEST(SceneDecode, EveryCodeOfAMixedPageIsReadOnce) {
    const std::multimap<std::string, std::string> expected{
        {"CODE_128", "KORVATH-128"}, {"QR_CODE", "Korvath scene QR"}, {"DATAMATRIX", "Korvath DM"}};
    EXPECT_EQ(expected, ReadPage("mixed.png"));
}

TEST(SceneDecode, AFoldedCodeIsReadOnce) {
    const std::multimap<std::string, std::string> expected{{"CODE_128", "FOLD-128"}};
    EXPECT_EQ(expected, ReadPage("fold.png"));
}
