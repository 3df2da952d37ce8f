// Codes that contour tracing misses, read by the direct-scan localisation alone through the
// public reader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

// modeArguments: further keys of the LM_SCAN_DIRECTLY entry, each led by a comma.
std::multimap<std::string, std::string> ReadWithMode(const char* file, const char* mode,
                                                     const std::string& modeArguments = "") {
    CBarcodeReader reader;
    char error[128] = "";
    const std::string tpl =
        std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"scan\", \"Timeout\": 2147483647,"
                    " \"LocalizationModes\": [{\"Mode\": \"") + mode + "\"" + modeArguments + "}]}}";
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error))) << error;
    std::multimap<std::string, std::string> found;
    EXPECT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/scan/") + file).c_str(), "")) << file;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return found;
    for (int i = 0; i < results->resultsCount; ++i) {
        const char* format = results->results[i]->barcodeFormatString;
        const char* text = results->results[i]->barcodeText;
        found.emplace(std::string(format ? format : ""), std::string(text ? text : ""));
    }
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

struct PageCase {
    const char* file;
    const char* format;
    const char* text;
};

class DirectScanPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(DirectScanPages, DecodeWithTheDirectScanAlone) {
    const PageCase& c = GetParam();
    const std::multimap<std::string, std::string> expected{{c.format, c.text}};
    EXPECT_EQ(expected, ReadWithMode(c.file, "LM_SCAN_DIRECTLY"));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DirectScanPages,
    ::testing::Values(PageCase{"border_qr.png", "QR_CODE", "Korvath border QR"},
                      PageCase{"border_code128.png", "CODE_128", "SCAN-128"},
                      PageCase{"busy_ean13.png", "EAN_13", "5901234123457"},
                      PageCase{"busy_datamatrix.png", "DATAMATRIX", "Korvath busy DM"},
                      PageCase{"broken_qr.png", "QR_CODE", "Korvath broken finder"}),
    [](const ::testing::TestParamInfo<PageCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(DirectScanReader, BarsAlongTheRowsNeedTheTurnedPass) {
    const std::multimap<std::string, std::string> code{{"CODE_128", "TURNED-128"}};
    EXPECT_EQ(code, ReadWithMode("vertical_code128.png", "LM_SCAN_DIRECTLY"));
    EXPECT_EQ(code, ReadWithMode("vertical_code128.png", "LM_SCAN_DIRECTLY", ", \"ScanDirection\": 1"));
    EXPECT_TRUE(ReadWithMode("vertical_code128.png", "LM_SCAN_DIRECTLY", ", \"ScanDirection\": 2").empty());
}

TEST(DirectScanReader, TwoCodesOnOneRowAreBothRead) {
    // Without a time limit the rescans of a row still end.
    const std::multimap<std::string, std::string> both{{"QR_CODE", "Korvath left"}, {"QR_CODE", "Korvath right"}};
    EXPECT_EQ(both, ReadWithMode("pair_qr.png", "LM_SCAN_DIRECTLY", ", \"ScanDirection\": 2"));
    EXPECT_EQ(both, ReadWithMode("pair_qr.png", "LM_SCAN_DIRECTLY", ", \"ScanStride\": 7"));
}

TEST(DirectScanReader, AztecAtThreePixelsAModuleTurnedAndTilted) {
    // The direct scan hands Aztec areas over turned by 90 degrees; at 3 px a module a pixel's
    // error in the bull's eye moves the outer modules by one. Not yet read: compact3 turned by 180
    // (no row of the scan finds its rings) and full5 tilted by 4 degrees.
    struct Case {
        const char* symbol;
        const char* text;
        std::vector<const char*> turns;  // degrees in the file names
    } cases[] = {{"compact3", "Korvath scans compact Aztec: four layers", {"0", "90", "270", "4", "-9"}},
                 {"compact4",
                  "Korvath scans compact Aztec symbols with four layers of data.",
                  {"0", "90", "180", "270", "4", "-9"}},
                 {"full5",
                  "Korvath reads full-range Aztec by the direct scan alone, six layers deep, at three pixels a "
                  "module; the reference grid runs through it.",
                  {"0", "90", "180", "270", "-9"}}};
    for (const Case& c : cases)
        for (const char* turn : c.turns) {
            const std::string file = std::string("aztec_") + c.symbol + "_" + turn + ".png";
            SCOPED_TRACE(file);
            const std::multimap<std::string, std::string> expected{{"AZTEC", c.text}};
            EXPECT_EQ(expected, ReadWithMode(file.c_str(), "LM_SCAN_DIRECTLY"));
        }
}

}  // namespace
