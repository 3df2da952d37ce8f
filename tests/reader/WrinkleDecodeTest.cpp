// Wrinkled DataMatrix and QR symbols through the public reader: the default template misses them,
// the dewrinkle and the automatic modes read those whose clock or timing tracks can be followed,
// and none of them turns a wrinkle into a wrong text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

struct Wrinkled {
    std::string file;
    std::string text;
};

std::vector<Wrinkled> WrinkledCases() {
    std::vector<Wrinkled> cases;
    std::ifstream in(KORVATH_TEST_DATA "/deform/wrinkle/wrinkle.tsv");
    for (std::string line; std::getline(in, line);) {
        std::stringstream s(line);
        Wrinkled c;
        std::getline(s, c.file, '\t');
        std::getline(s, c.text, '\t');
        c.file = KORVATH_TEST_DATA "/deform/wrinkle/" + c.file;
        cases.push_back(c);
    }
    return cases;
}

readertest::FormatTexts Read(const std::string& file, const char* modes,
                             const char* formats = "\"BF_DATAMATRIX\"") {
    CBarcodeReader reader;
    readertest::UseDeformationModes(reader, formats, modes);
    EXPECT_EQ(0, reader.DecodeFile(file.c_str(), ""));
    return readertest::CollectFormatTexts(reader);
}

}  // namespace

TEST(WrinkleDecode, DefaultMissesAndDeformationModesReadNothingWrong) {
    const std::vector<Wrinkled> cases = WrinkledCases();
    ASSERT_EQ(cases.size(), 3u);
    for (const Wrinkled& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(Read(c.file, nullptr).empty());
        // The automatic mode may take the broad warp and the module splitter instead: no wrong text there either.
        for (const char* modes : {"\"DRM_DEWRINKLE\"", "\"DRM_AUTO\""})
            for (const auto& result : Read(c.file, modes)) EXPECT_EQ(result.second, c.text) << modes;
    }
}

TEST(WrinkleDecode, DewrinkleAndAutoReadWhatTheDefaultMisses) {
    // The read-rate benchmark's wrinkle field over one to four regions a side, square and
    // rectangular, and a QR symbol with a blank logo square; drawn where the default read nothing.
    std::vector<Wrinkled> cases;
    std::ifstream in(KORVATH_TEST_DATA "/deform/wrinkle-read/reads.tsv");
    for (std::string line; std::getline(in, line);) {
        std::stringstream s(line);
        Wrinkled c;
        std::string symbology;
        std::getline(s, c.file, '\t');
        std::getline(s, symbology, '\t');
        std::getline(s, c.text, '\t');
        c.file = KORVATH_TEST_DATA "/deform/wrinkle-read/" + c.file;
        cases.push_back(c);
    }
    ASSERT_EQ(cases.size(), 8u);
    const char* formats = "\"BF_DATAMATRIX\", \"BF_QR_CODE\"";
    for (const Wrinkled& c : cases) {
        SCOPED_TRACE(c.file);
        for (const auto& result : Read(c.file, nullptr, formats)) EXPECT_EQ(result.second, c.text);
        for (const char* modes : {"\"DRM_DEWRINKLE\"", "\"DRM_AUTO\""}) {
            const readertest::FormatTexts read = Read(c.file, modes, formats);
            ASSERT_EQ(read.size(), 1u) << modes;
            EXPECT_EQ(read.begin()->second, c.text) << modes;
        }
    }
}
