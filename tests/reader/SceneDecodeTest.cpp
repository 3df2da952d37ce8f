// Whole pages through the public reader: every code on the page is read once.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

// A multimap keeps equal pairs side by side, so a pair that DecodeFileTexts lists twice makes the
// comparison with the expected map fail. Entries are sorted by format name, so the order in which
// codes are found matters only between codes of one format.
std::multimap<std::string, std::string> ReadPage(const char* file) {
    CBarcodeReader reader;
    const readertest::FormatTexts found =
        readertest::DecodeFileTexts(reader, std::string(KORVATH_TEST_DATA "/scenes/") + file);
    return std::multimap<std::string, std::string>(found.begin(), found.end());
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
