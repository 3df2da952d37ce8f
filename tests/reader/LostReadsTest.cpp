// Images the engine read until the DataBar finder search changed their areas: linear codes,
// DataBar Limited, a Pharmacode and a Micro PDF417 whose area lost the DataBar family when no
// finder pattern showed, an Interleaved 2 of 5 split by a scratch whose bars matched as
// stacked DataBar finders, and a small Stacked Omnidirectional symbol confirmed over both rows
// by an area located without a module size. Each must give its right text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(LostReads, EveryImageGivesItsRightText) {
    // file, how the read was lost, right text
    const std::vector<std::vector<std::string>> fixtures =
        readertest::ReadFixtureIndex(KORVATH_TEST_DATA "/lostreads/index.txt");
    ASSERT_FALSE(fixtures.empty());
    CBarcodeReader reader, pharmacode;
    readertest::AllowAllTheTimeNeeded(reader);
    // Pharmacode is no default format: its image is read with it requested.
    readertest::RequestEveryFormatAnd(pharmacode, "BF2_PHARMACODE_ONE_TRACK");
    for (const std::vector<std::string>& f : fixtures) {
        ASSERT_EQ(3u, f.size()) << f[0];
        CBarcodeReader& r = f[0].compare(0, 11, "pharmacode-") == 0 ? pharmacode : reader;
        const auto found = readertest::DecodeFileTexts(r, KORVATH_TEST_DATA "/lostreads/" + f[0]);
        EXPECT_FALSE(found.empty()) << f[0] << " (" << f[1] << ")";
        for (const auto& formatAndText : found)
            EXPECT_EQ(f[2], formatAndText.second) << f[0] << " (" << f[1] << ") as " << formatAndText.first;
    }
}
