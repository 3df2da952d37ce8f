// Document pages of bold label text around a Code 128 and a QR code, through the public reader
// with the text filter on and off.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

std::string PageTemplate(const char* textFilter) {
    return std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"page\","
                       " \"BarcodeFormatIds\": [\"BF_CODE_128\", \"BF_QR_CODE\"], \"ExpectedBarcodesCount\": 2,"
                       " \"LocalizationModes\": [{\"Mode\": \"LM_LINES\"}, {\"Mode\": \"LM_CONNECTED_BLOCKS\"},"
                       " {\"Mode\": \"LM_SCAN_DIRECTLY\"}],"
                       " \"TextFilterModes\": [{\"Mode\": \"") +
           textFilter + "\"}]}}";
}

std::set<std::pair<std::string, std::string>> DecodePage(const char* textFilter, const char* page) {
    CBarcodeReader reader;
    char error[256] = "";
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(PageTemplate(textFilter).c_str(), CM_REPLACE_EXISTING, error,
                                                      sizeof(error)))
        << error;
    const readertest::FormatTexts found =
        readertest::DecodeFileTexts(reader, std::string(KORVATH_TEST_DATA "/text/") + page);
    return std::set<std::pair<std::string, std::string>>(found.begin(), found.end());
}

}  // namespace

const std::set<std::pair<std::string, std::string>> kBothCodes{{"CODE_128", "KV-TEXT-128"},
                                                               {"QR_CODE", "Korvath text filter"}};

TEST(TextFilterDecode, LevelPage) {
    EXPECT_EQ(kBothCodes, DecodePage("TFM_GENERAL_CONTOUR", "level.png"));
    EXPECT_EQ(kBothCodes, DecodePage("TFM_SKIP", "level.png"));
}

TEST(TextFilterDecode, PageTurnedBy90) {
    EXPECT_EQ(kBothCodes, DecodePage("TFM_GENERAL_CONTOUR", "turned90.png"));
    EXPECT_EQ(kBothCodes, DecodePage("TFM_SKIP", "turned90.png"));
}

TEST(TextFilterDecode, SlantedTextTurnsTheRegion) {
    // The filter turns the region to level the text; both codes are located in the turned image.
    EXPECT_EQ(kBothCodes, DecodePage("TFM_GENERAL_CONTOUR", "slant30.png"));
    EXPECT_EQ(kBothCodes, DecodePage("TFM_SKIP", "slant30.png"));
}
