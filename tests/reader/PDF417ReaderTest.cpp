// PDF417 symbols read end to end through the reader: upright, turned, slanted, blurred and noisy ones
// give zint's text with their size and level; a symbol hidden past its error correction gives
// nothing, never another text; the direct scan alone reads them as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(PDF417Reader, SymbolsReadWithTheirSizeAndLevel) {
    const std::string dir = KORVATH_TEST_DATA "/pdf417reader/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "expected.tsv");
    ASSERT_EQ(13u, rows.size());
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 3u);
        const std::string& file = row[0];
        const std::string text = row.size() > 3 ? row[3] : "";
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile((dir + file).c_str(), ""));
        readertest::ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_TRUE(results.array);
        if (text.empty()) {
            for (int i = 0; i < results.Count(); ++i)
                ADD_FAILURE() << "read " << (results[i].barcodeText ? results[i].barcodeText : "");
        } else {
            ASSERT_EQ(1, results.Count());
            const TextResult& r = results[0];
            EXPECT_EQ(BF_PDF417, r.barcodeFormat);
            EXPECT_EQ(text, r.barcodeText ? r.barcodeText : "");
            const auto* details = static_cast<const PDF417Details*>(r.detailedResult);
            ASSERT_TRUE(details);
            EXPECT_EQ(std::stoi(row[1]), details->columns);
            EXPECT_EQ(std::stoi(row[2]), details->errorCorrectionLevel);
            // A blurred edge may hide one row indicator; the other then carries the symbol.
            EXPECT_GE(details->hasLeftRowIndicator + details->hasRightRowIndicator, 1);
        }
    }
}

// The direct scan alone: the row scanner's start or stop pattern hit must carry the symbol to its
// text, never to another one.
TEST(PDF417Reader, DirectScanAloneReadsZintSymbols) {
    struct Case {
        const char* file;  // under tests/data
        const char* text;  // zint's text; empty where nothing may be read
        bool everyFormat = false;  // read once more with every format asked for
    };
    const char* const area = "Korvath PDF417 area 0123456789";
    const Case cases[] = {
        {"pdf417reader/c3-e2.png", "PDF417 reads 01234"},
        {"pdf417reader/c6-e4.png", "The quick brown fox jumps over the lazy dog"},
        {"pdf417reader/c2-e0.png", "Level 0"},
        {"pdf417reader/c10-e5-digits.png", "31415926535897932384626433832795028841971693993751"},
        {"pdf417reader/c4-e3-r180.png", "Upside down, still read"},
        {"pdf417reader/c5-e3-r4.png", "A little turned 4"},
        {"pdf417reader/c5-e4-slant.png", "Seen from below"},
        {"pdf417reader/c6-e3-blur.png", "Soft edges, same text"},
        {"pdf417reader/c4-e1-blot.png", ""},  // hidden past its correction
        // The blur moves the fitted side off the wide bar into the space beside it.
        {"pdf417reader/c4-e2-blur12.png", "Blurred by 1.2 px at 3 px a module"},
        {"pdf417areas/straight_m3.png", area},
        {"pdf417areas/turn10_m2.png", area},
        {"pdf417areas/turn90_m3.png", area},
        {"pdf417areas/turn180_m4.png", area},
        {"pdf417areas/pulled_m3.png", area},
        // Grey noise binarizes into flecks that cut the wide bar on most rows and speckle the
        // quiet zone; with every format asked for, the symbol's rows also look like linear codes.
        {"pdf417reader/c5-e3-noise.png", "Flecks of noise in every bar", true},
        {"pdf417reader/c3-e5-noise.png", "Noisy narrow 31415", true},
        {"pdf417reader/c6-e3-noise.png", "Speckled quiet zone 42", true},
    };
    const std::string scanOnly = "\"LocalizationModes\":[{\"Mode\":\"LM_SCAN_DIRECTLY\"}]}}";
    const std::string pdf417Only =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"scan\",\"BarcodeFormatIds\":[\"BF_PDF417\"],"
        "\"BarcodeFormatIds_2\":[\"BF2_NULL\"],\"Timeout\":600000," + scanOnly;
    const std::string everyFormat =
        "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"scan\",\"Timeout\":600000," + scanOnly;
    for (const Case& c : cases) {
        for (const std::string* tpl : {&pdf417Only, &everyFormat}) {
            if (tpl == &everyFormat && !c.everyFormat) continue;
            SCOPED_TRACE(std::string(c.file) + (tpl == &everyFormat ? " (every format)" : ""));
            CBarcodeReader reader;
            char error[256] = "";
            ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(tpl->c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
                << error;
            ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/") + c.file).c_str(), ""));
            readertest::ResultsHolder results;
            ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
            ASSERT_TRUE(results.array);
            EXPECT_EQ(*c.text ? 1 : 0, results.Count());
            for (int i = 0; i < results.Count(); ++i) {
                const TextResult& r = results[i];
                EXPECT_EQ(c.text, std::string(r.barcodeText ? r.barcodeText : "")) << "a wrong text";
            }
        }
    }
}
