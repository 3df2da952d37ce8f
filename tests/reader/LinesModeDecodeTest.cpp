// The lines localisation mode alone, end to end through the public reader: thin-bar and
// low-contrast 1D codes, a scratched QR code and small rotated QR codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

// Naming a single mode in LocalizationModes means a read under this template cannot be credited to
// another localisation mode.
const char* kLinesOnly =
    "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"lines_only\","
    " \"LocalizationModes\": [{\"Mode\": \"LM_LINES\"}]}}";

struct LinesFixture {
    std::string file;
    std::string format;
    std::string text;
};

// Each row holds file, format and text separated by tabs. A manifest that cannot be opened gives
// an empty list rather than an error, so the caller has to check the size.
std::vector<LinesFixture> LoadLinesManifest() {
    std::vector<LinesFixture> out;
    std::ifstream in(KORVATH_TEST_DATA "/lines/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LinesFixture f;
        // The text runs to the end of the line, so it may itself contain tabs. A row with fewer
        // than three fields, or with nothing after the second tab, is dropped silently.
        if (std::getline(fields, f.file, '\t') && std::getline(fields, f.format, '\t') && std::getline(fields, f.text))
            out.push_back(f);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Decode(CBarcodeReader& reader, const std::string& file) {
    return readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/lines/" + file);
}

}  // namespace

TEST(LinesModeDecode, EveryFixtureDecodesWithLinesAlone) {
    const std::vector<LinesFixture> fixtures = LoadLinesManifest();
    // Without this count a missing manifest or a dropped row would let the loop below pass with
    // fewer images tested.
    ASSERT_EQ(fixtures.size(), 7u);
    CBarcodeReader reader;
    char error[256] = "";
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(kLinesOnly, CM_REPLACE_EXISTING, error, sizeof(error)))
        << error;
    for (const LinesFixture& f : fixtures) {
        const std::vector<std::pair<std::string, std::string>> expected{{f.format, f.text}};
        // Comparing the whole list also fails on a second result beside the right one.
        EXPECT_EQ(expected, Decode(reader, f.file)) << f.file;
    }
}

TEST(LinesModeDecode, SmallRotatedQRCodesNeedTheLines) {
    // The connected-blocks pass does not locate these; the lines pass does.
    CBarcodeReader reader;
    char error[256] = "";
    const char* blocksOnly =
        "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"blocks_only\","
        " \"LocalizationModes\": [{\"Mode\": \"LM_CONNECTED_BLOCKS\"}]}}";
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(blocksOnly, CM_REPLACE_EXISTING, error, sizeof(error)));
    EXPECT_TRUE(Decode(reader, "qr_small_rotated_45.png").empty());
    // The same reader is switched over, so the two decodes differ only in the template loaded.
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(kLinesOnly, CM_REPLACE_EXISTING, error, sizeof(error)));
    EXPECT_EQ(1u, Decode(reader, "qr_small_rotated_45.png").size());
}
