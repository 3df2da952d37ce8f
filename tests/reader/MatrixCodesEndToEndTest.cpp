// Micro QR and bent multi-region DataMatrix symbols read end to end through the public reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

struct Read {
    std::string format, text;
};

std::vector<Read> Collect(CBarcodeReader& reader) {
    std::vector<Read> found;
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    if (!results) return found;
    for (int i = 0; i < results->resultsCount; ++i) {
        const char* format = results->results[i]->barcodeFormatString;
        const char* text = results->results[i]->barcodeText;
        found.push_back({format ? format : "", text ? text : ""});
    }
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

std::vector<std::pair<std::string, std::string>> Manifest(const std::string& topic, size_t textColumn) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA "/") + topic + "/" + (topic == "microqr" ? "images.tsv" : "manifest.tsv"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        if (f.size() > textColumn) out.emplace_back(f[0], f[textColumn]);
    }
    return out;
}

}  // namespace

TEST(MatrixCodesEndToEnd, MicroQRImagesOfEverySizeAndTurn) {
    const auto files = Manifest("microqr", 1);
    ASSERT_EQ(5u, files.size());
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/microqr/") + file).c_str(), ""));
        const std::vector<Read> found = Collect(reader);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ("Micro QR", found[0].format);
        EXPECT_EQ(text, found[0].text);
    }
}

TEST(MatrixCodesEndToEnd, BentDataMatrixSymbolsReadRegionByRegion) {
    const auto files = Manifest("dmwarp", 1);
    ASSERT_EQ(3u, files.size());
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/dmwarp/") + file).c_str(), ""));
        const std::vector<Read> found = Collect(reader);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(text, found[0].text);
    }
}
