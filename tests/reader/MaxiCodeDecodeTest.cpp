// Rendered MaxiCode symbols through the public reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using velorin::qtx::CBarcodeReader;

namespace {

std::string ImageText() {
    std::ifstream in(KORVATH_TEST_DATA "/maxidot/images.txt");
    std::string name, hex, text;
    in >> name >> hex;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

const char kBothMirrorings[] =
    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"ip\",\"FormatSpecificationNameArray\":[\"fs\"]},"
    "\"FormatSpecification\":{\"Name\":\"fs\",\"BarcodeFormatIds\":[\"BF_MAXICODE\"],\"MirrorMode\":\"MM_BOTH\"}}";

// Read only on a later bull's-eye candidate: slow under the sanitizers on a busy machine.
const char kNoTimeLimit[] = "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"ip\",\"Timeout\":100000000}}";

const char kTurnedMode2[] = "152382800\x1d" "840\x1d" "001\x1d" "Rotation sweep 0123456789";

}  // namespace

TEST(MaxiCodeDecode, RenderedSymbolsDecodeToTheirText) {
    struct Case {
        const char* file;
        const char* templateText;  // null: the default template
        const char* text;          // null: the images.txt text; "" no result
        int mirrored;
    };
    const std::string imageText = ImageText();
    const Case cases[] = {
        {"maxi-image-5px.png", nullptr, nullptr, 0},
        {"maxi-mode4-pure.png", nullptr, "MaxiCode standard symbol 1234567890 abc", 0},
        // Rings drawn in 3 px stairs and modules touching the outer ring.
        {"maxi-coarse-3px.png", nullptr, "YNMJU4WJAANQU0VJMQQ0", 0},
        // Data modules that mimic orientation groups near their expected places; the same turned 45 degrees.
        {"maxi-coarse-3px-decoys.png", nullptr, "I5LJZ87SFNGK4QNE9COV", 0},
        {"maxi-coarse-3px-45deg.png", nullptr, "I5LJZ87SFNGK4QNE9COV", 0},
        // Turned 30 degrees, data modules touching the outer ring on both sides of the centre row.
        {"maxi-coarse-3px-30deg.png", nullptr, "PJ6JHSUSYOSNOSHU2U8I", 0},
        // Top edge at half the width: the straightening enlarges the symbol beyond the size its
        // bull's eye gave, and the first crop must still hold every row.
        {"maxi-coarse-3px-keystone.png", nullptr, "I5LJZ87SFNGK4QNE9COV", 0},
        // Turned 5 degrees with one orientation group lost: the remaining row lines give the angle.
        {"maxi-coarse-3px-5deg.png", nullptr, "YNMJU4WJAANQU0VJMQQ0", 0},
        // Data modules one module beside two groups fit a wrong perspective that scores above 980;
        // keystoned, and blurred, noisy and thresholded to one bit.
        {"maxi-coarse-3px-keystone-shifted.png", kNoTimeLimit, "IVI35ZPJ6JHSUSYOSNOS", 0},
        {"maxi-coarse-3px-keystone-shifted2.png", nullptr, "GI6UJJ7DXPNBG6M5YEI7", 0},
        {"maxi-coarse-3px-1bit.png", nullptr, "GI6UJJ7DXPNBG6M5YEI7", 0},
        // Rows closer than the bull's eye predicts, turned 7 degrees off the upright and 5 off a
        // quarter turn: groups just outside their windows.
        {"maxi-coarse-3px-mode2-7deg.png", kNoTimeLimit, kTurnedMode2, 0},
        {"maxi-coarse-3px-mode2-85deg.png", nullptr, kTurnedMode2, 0},
        // Read as printed only unless the format specification allows mirroring.
        {"maxi-image-5px-mirrored.png", nullptr, "", 0},
        {"maxi-image-5px-mirrored.png", kBothMirrorings, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.templateText ? " MM_BOTH" : ""));
        CBarcodeReader reader;
        if (c.templateText) {
            char error[256] = {0};
            ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(c.templateText, CM_REPLACE_EXISTING, error, sizeof error)) << error;
        }
        readertest::AllowAllTheTimeNeeded(reader);
        EXPECT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/maxidot/") + c.file).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        const std::string expected = c.text ? c.text : imageText;
        if (expected.empty()) {
            EXPECT_EQ(0, results->resultsCount);
        } else {
            ASSERT_EQ(1, results->resultsCount);
            const tagTextResult* r = results->results[0];
            EXPECT_STREQ("Maxicode", r->barcodeFormatString);
            EXPECT_EQ(expected, r->barcodeText);
            EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(r->barcodeBytes),
                                            static_cast<size_t>(r->barcodeBytesLength)));
            EXPECT_EQ(c.mirrored, r->isMirrored);
        }
        CBarcodeReader::FreeTextResults(&results);
    }
}

TEST(MaxiCodeDecode, ModesTwoToFiveReadAcrossModuleSizesAndImageConditions) {
    std::ifstream list(KORVATH_TEST_DATA "/maxidot/reads.txt");
    int count = 0;
    for (std::string name, hex; list >> name >> hex;) {
        SCOPED_TRACE(name);
        ++count;
        std::string text;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        EXPECT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/maxidot/") + name).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        EXPECT_EQ(1, results->resultsCount);
        for (int i = 0; i < results->resultsCount; ++i)
            EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(results->results[i]->barcodeBytes),
                                        static_cast<size_t>(results->results[i]->barcodeBytesLength)));
        CBarcodeReader::FreeTextResults(&results);
    }
    EXPECT_EQ(21, count);
}
