// Images the engine read until the DataBar finder search changed their areas: linear codes,
// DataBar Limited, a Pharmacode and a Micro PDF417 whose area lost the DataBar family when no
// finder pattern showed, and an Interleaved 2 of 5 split by a scratch whose bars matched as
// stacked DataBar finders. Each must give its right text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(LostReads, EveryImageGivesItsRightText) {
    // file, how the read was lost, right text; the header line starts with '#'.
    std::vector<std::vector<std::string>> fixtures;
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(KORVATH_TEST_DATA "/lostreads/index.txt"))
        if (row[0].compare(0, 1, "#") != 0) fixtures.push_back(row);
    ASSERT_FALSE(fixtures.empty());
    CBarcodeReader reader, pharmacode;
    readertest::AllowAllTheTimeNeeded(reader);
    // Pharmacode is no default format: its image is read with it requested.
    ASSERT_EQ(0, pharmacode.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"p\", \"BarcodeFormatIds\": [\"BF_ALL\"], "
                     "\"BarcodeFormatIds_2\": [\"BF2_PHARMACODE_ONE_TRACK\"]}}",
                     CM_REPLACE_EXISTING));
    readertest::AllowAllTheTimeNeeded(pharmacode);
    for (const std::vector<std::string>& f : fixtures) {
        ASSERT_EQ(3u, f.size()) << f[0];
        CBarcodeReader& r = f[0].compare(0, 11, "pharmacode-") == 0 ? pharmacode : reader;
        const auto found = readertest::DecodeFileTexts(r, KORVATH_TEST_DATA "/lostreads/" + f[0]);
        EXPECT_FALSE(found.empty()) << f[0] << " (" << f[1] << ")";
        for (const auto& formatAndText : found)
            EXPECT_EQ(f[2], formatAndText.second) << f[0] << " (" << f[1] << ") as " << formatAndText.first;
    }
}
