// The one-dimensional fast scan alone, end to end through the public reader: linear codes at 1.5
// to 4 pixel modules, turned, slanted, under uneven light and at low contrast, and the choice of
// scan passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

// Both arguments go into the JSON as bare numbers. The LocalizationModes list has this one entry,
// so the settings name no second mode that could find a code the fast scan missed.
std::string FastScanTemplate(int scanDirection, int expected) {
    std::ostringstream s;
    s << "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"fast_scan_only\", \"ExpectedBarcodesCount\": "
      << expected << ", \"LocalizationModes\": [{\"Mode\": \"LM_ONED_FAST_SCAN\", \"ScanDirection\": "
      << scanDirection << "}]}}";
    return s.str();
}

struct FastScanFixture {
    std::string file;
    readertest::FormatTexts expected;
};

// Reads one fixture per line, split at tabs: the file name, then pairs of format and text.
// "a.png", "CODE_128", "X", "EAN_13", "5" gives one file with two expected codes. A format at the
// end of a line with no text after it is dropped. A manifest that can't be opened gives an empty
// list.
std::vector<FastScanFixture> LoadManifest() {
    std::vector<FastScanFixture> out;
    std::ifstream in(KORVATH_TEST_DATA "/fastscan/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FastScanFixture f;
        std::string format, text;
        // An empty line has no first field, so it is skipped instead of becoming a fixture without
        // a name.
        if (!std::getline(fields, f.file, '\t')) continue;
        while (std::getline(fields, format, '\t') && std::getline(fields, text, '\t')) f.expected.emplace_back(format, text);
        out.push_back(f);
    }
    return out;
}

// Sorts the codes so that a comparison doesn't depend on the order in which the reader found them.
// The expected list must be sorted as well.
readertest::FormatTexts Decode(CBarcodeReader& reader, const std::string& file) {
    readertest::FormatTexts found = readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/fastscan/" + file);
    std::sort(found.begin(), found.end());
    return found;
}

// A failed ASSERT here only leaves this helper, and the calling test runs on with the settings the
// reader had before.
void UseTemplate(CBarcodeReader& reader, int scanDirection, int expected) {
    char error[256] = "";
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(FastScanTemplate(scanDirection, expected).c_str(),
                                                      CM_REPLACE_EXISTING, error, sizeof(error)))
        << error;
    readertest::AllowAllTheTimeNeeded(reader);
}

}  // namespace

TEST(FastScanReader, EveryFixtureDecodesWithTheFastScanAlone) {
    const std::vector<FastScanFixture> fixtures = LoadManifest();
    // With an empty or shortened manifest the loop below would pass without checking much, so the
    // number of fixtures is fixed here and changes with the manifest.
    ASSERT_EQ(fixtures.size(), 17u);
    CBarcodeReader reader;
    UseTemplate(reader, 0, 10);
    // The fixture is taken by value because its expected list is sorted in place while the list of
    // fixtures is const.
    for (FastScanFixture f : fixtures) {
        std::sort(f.expected.begin(), f.expected.end());
        EXPECT_EQ(f.expected, Decode(reader, f.file)) << f.file;
    }
}

TEST(FastScanReader, ScanDirectionChoosesThePasses) {
    // Bars running across the image are read by the turned pass only, upright ones by the other.
    const readertest::FormatTexts code128{{"CODE_128", "FAST-128"}};
    const readertest::FormatTexts none;
    // Direction 1 runs the turned pass alone, 2 the upright pass alone and 0 both. Both images are
    // tried under each direction, so a pass that runs when it should not shows up as a text where
    // none is expected.
    struct Case {
        int direction;
        const char* file;
        const readertest::FormatTexts* expected;
    } cases[] = {
        {1, "code128_turned.png", &code128}, {1, "code128_upright.png", &none},
        {2, "code128_turned.png", &none},    {2, "code128_upright.png", &code128},
        {0, "code128_turned.png", &code128}, {0, "code128_upright.png", &code128},
    };
    CBarcodeReader reader;
    for (const Case& c : cases) {
        UseTemplate(reader, c.direction, 10);
        EXPECT_EQ(*c.expected, Decode(reader, c.file)) << c.direction << " " << c.file;
    }
}

TEST(FastScanReader, OneCountedCodeOfTheFirstPassSkipsTheTurnedPass) {
    // With ExpectedBarcodesCount 0 the first counted code ends the mode between the passes.
    CBarcodeReader reader;
    UseTemplate(reader, 0, 0);
    EXPECT_EQ((readertest::FormatTexts{{"CODE_128", "FAST-128"}}), Decode(reader, "upright_and_turned.png"));
    // With 2 expected, the single CODE_128 of the first pass is not enough, so the turned pass
    // runs too and adds the EAN_13.
    UseTemplate(reader, 0, 2);
    EXPECT_EQ((readertest::FormatTexts{{"CODE_128", "FAST-128"}, {"EAN_13", "5901234123457"}}),
              Decode(reader, "upright_and_turned.png"));
}

TEST(FastScanReader, TurnedResultsCarryTheirCornersInTheImage) {
    CBarcodeReader reader;
    // Direction 1 leaves only the turned pass, so the corners checked below must come from it.
    UseTemplate(reader, 1, 10);
    ASSERT_EQ(0, reader.DecodeFile(KORVATH_TEST_DATA "/fastscan/code128_turned.png", ""));
    tagTextResultArray* results = nullptr;
    ASSERT_EQ(0, reader.GetAllTextResults(&results));
    ASSERT_NE(nullptr, results);
    ASSERT_EQ(1, results->resultsCount);
    // Points into the result array, so it may be used only until FreeTextResults at the end.
    const tagLocalizationResult* where = results->results[0]->localizationResult;
    // The code stands with its bars across the image: its corners span rows, not columns.
    const int x[4] = {where->x1, where->x2, where->x3, where->x4};
    const int y[4] = {where->y1, where->y2, where->y3, where->y4};
    const int width = *std::max_element(x, x + 4) - *std::min_element(x, x + 4);
    const int height = *std::max_element(y, y + 4) - *std::min_element(y, y + 4);
    // Corners left in the coordinates of the turned scan would give a box wider than high. A box
    // 20 columns wide has to span at least 61 rows.
    EXPECT_GT(height, 3 * width);
    // The limits match an image of 120 columns and 300 rows. Swapped coordinates would show here:
    // a row of 250 in an x field breaks the limit of 120.
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(x[i], 0);
        EXPECT_GE(y[i], 0);
        EXPECT_LT(x[i], 120);
        EXPECT_LT(y[i], 300);
    }
    CBarcodeReader::FreeTextResults(&results);
}
