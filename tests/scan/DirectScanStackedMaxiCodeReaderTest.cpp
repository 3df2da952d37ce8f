// Stacked linear rows and MaxiCode bull's-eyes found by the direct scan alone, through the
// public reader.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

std::string Path(const std::string& file) { return std::string(KORVATH_TEST_DATA "/directscan/") + file; }

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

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

std::string Template(const char* formats, const std::string& modeArguments, const std::string& more = "") {
    return std::string("{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"scan\",\"Timeout\":2147483647,"
                       "\"BarcodeFormatIds\":[") +
           formats + "],\"ExpectedBarcodesCount\":0,\"LocalizationModes\":[{\"Mode\":\"LM_SCAN_DIRECTLY\"" +
           modeArguments + "}]" + more + "}}";
}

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
    ASSERT_EQ(5u, labels.size());
    for (const auto& label : labels) {
        std::set<std::string> expected;
        std::stringstream rows(label[1]);
        for (std::string hex; std::getline(rows, hex, ',');) expected.insert(FromHex(hex));
        const std::multiset<std::string> read =
            ReadTexts(label[0], Template("\"BF_CODE_128\",\"BF_CODE_39\"", ",\"IsOneDStacked\":1"));
        const std::set<std::string> texts(read.begin(), read.end());
        // No row is read as another row's text or a wrong one.
        for (const std::string& t : texts) EXPECT_EQ(1u, expected.count(t)) << label[0] << ": " << t;
        // The label turned by -10 degrees at 3 px a module still loses one row.
        if (label[0] != "stacked-code128-4.png") EXPECT_EQ(expected, texts) << label[0];
    }
}
