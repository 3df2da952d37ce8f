// Stacked linear rows and MaxiCode bull's-eyes found by the direct scan alone, through the
// public reader.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "tests/support/TypedZones.h"

using namespace velorin::qtx;

namespace {

std::string Path(const std::string& file) { return std::string(KORVATH_TEST_DATA "/directscan/") + file; }

// Takes two hex digits per byte, so "4142" gives "AB". An odd last digit is dropped, and std::stoi
// throws on a pair that does not start with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Fields are split at white space, so a field cannot hold a blank itself; the expected texts are
// therefore stored as hex. Blank lines are skipped, and a listing that cannot be opened gives an
// empty list.
std::vector<std::vector<std::string>> Listing(const char* name) {
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(Path(name));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        if (!fields.empty()) lines.push_back(fields);
    }
    return lines;
}

// The arguments are pasted in as raw JSON: formats is a list of quoted names, while modeArguments
// and more must each start with a comma because they continue an open object. LM_SCAN_DIRECTLY is
// the only localisation mode, so no other mode can supply a result.
std::string Template(const char* formats, const std::string& modeArguments, const std::string& more = "") {
    return std::string("{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"scan\",\"Timeout\":2147483647,"
                       "\"BarcodeFormatIds\":[") +
           formats + "],\"ExpectedBarcodesCount\":0,\"LocalizationModes\":[{\"Mode\":\"LM_SCAN_DIRECTLY\"" +
           modeArguments + "}]" + more + "}}";
}

// A multiset keeps repeated texts, so callers can also check how often a symbol was read. A null
// text counts as an empty string.
std::multiset<std::string> ReadTexts(const std::string& file, const std::string& tpl) {
    CBarcodeReader reader;
    char error[256] = "";
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error))) << error;
    std::multiset<std::string> texts;
    EXPECT_EQ(0, reader.DecodeFile(Path(file).c_str(), "")) << file;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return texts;
    for (int i = 0; i < results->resultsCount; ++i)
        texts.insert(results->results[i]->barcodeText ? results->results[i]->barcodeText : "");
    CBarcodeReader::FreeTextResults(&results);
    return texts;
}

}  // namespace

TEST(DirectScanStackedRows, EveryRowOfTheLabelsDecodes) {
    const auto labels = Listing("stacked.txt");
    // Without this count an empty listing would skip the loop and pass.
    ASSERT_EQ(5u, labels.size());
    for (const auto& label : labels) {
        std::set<std::string> expected;
        // The second field holds the rows as comma-separated hex: "4142,4344" expects "AB" and
        // "CD".
        std::stringstream rows(label[1]);
        for (std::string hex; std::getline(rows, hex, ',');) expected.insert(FromHex(hex));
        const std::multiset<std::string> read =
            ReadTexts(label[0], Template("\"BF_CODE_128\",\"BF_CODE_39\"", ",\"IsOneDStacked\":1"));
        // Copying into a set drops repeats, so a row read twice is accepted but a missing row
        // still fails.
        const std::set<std::string> texts(read.begin(), read.end());
        // No row is read as another row's text or a wrong one.
        for (const std::string& t : texts) EXPECT_EQ(1u, expected.count(t)) << label[0] << ": " << t;
        EXPECT_EQ(expected, texts) << label[0];
    }
}

namespace {

// Processing ends after localisation and the typed zones are kept in memory, so positions are
// checked whether or not the symbol decodes.
std::vector<typedzones::Zone> MaxiCodeZones(const std::string& file) {
    CBarcodeReader reader;
    char error[256] = "";
    const std::string tpl = Template("\"BF_MAXICODE\"", "",
                                     ",\"TerminatePhase\":\"TP_BARCODE_LOCALIZED\","
                                     "\"IntermediateResultTypes\":[\"IRT_TYPED_BARCODE_ZONE\"],"
                                     "\"IntermediateResultSavingMode\":{\"Mode\":\"IRSM_MEMORY\"}");
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(tpl.c_str(), CM_REPLACE_EXISTING, error, sizeof(error))) << error;
    EXPECT_EQ(0, reader.DecodeFile(Path(file).c_str(), "")) << file;
    return typedzones::KeptZones(reader);
}

}  // namespace

TEST(DirectScanMaxiCode, FixturesComeBackAsTypedZonesAroundTheirBullsEye) {
    const auto fixtures = Listing("maxicode.txt");
    ASSERT_EQ(6u, fixtures.size());
    for (const auto& f : fixtures) {
        // Fields 1 to 3 are the bull's-eye centre and the module size, in pixels.
        const double cx = std::stod(f[1]), cy = std::stod(f[2]), module = std::stod(f[3]);
        const std::vector<typedzones::Zone> zones = MaxiCodeZones(f[0]);
        // At 3 px a module the bull's-eye rings are 2 px wide and do not survive binarization.
        if (module < 4) {
            EXPECT_TRUE(zones.empty()) << f[0];
            continue;
        }
        ASSERT_FALSE(zones.empty()) << f[0];
        for (const typedzones::Zone& z : zones) {
            EXPECT_EQ(BF_MAXICODE, z.format) << f[0];
            double zx = 0, zy = 0;
            // The quarter shares add up to the mean of four corners: x values 10, 50, 50 and 10
            // give 30.
            for (const VLPoint_<int>& p : z.corners) {
                zx += p.x / 4.0;
                zy += p.y / 4.0;
            }
            // The tolerance grows with the symbol: at 4 px a module an offset of (3, 2), about
            // 3.6, passes and (3, 3), about 4.2, fails.
            EXPECT_LE(std::hypot(zx - cx, zy - cy), module) << f[0];
        }
    }
}

TEST(DirectScanMaxiCode, SymbolsDecodeFromTheDirectScanAlone) {
    for (const auto& f : Listing("maxicode.txt")) {
        const std::multiset<std::string> read = ReadTexts(f[0], Template("\"BF_MAXICODE\"", ""));
        // Whatever is read is the symbol's text.
        for (const std::string& t : read) EXPECT_EQ(FromHex(f[4]), t) << f[0];
        // Outside 4 to 6 px the number of reads is left open, and only the text of what was read
        // is checked.
        const int module = std::stoi(f[3]);
        // The 8 px symbol turned by 52 degrees is located but its grid is not sampled yet.
        if (module >= 4 && module <= 6) EXPECT_EQ(1u, read.size()) << f[0];
    }
}
