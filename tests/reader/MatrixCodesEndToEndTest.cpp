// Micro QR, bent multi-region and thin rectangular-extension DataMatrix symbols read end to end through the
// public reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

// One decoded symbol; CollectFormatTexts gives the format first and the text second, and Collect
// keeps that order.
struct Read {
    std::string format, text;
};

std::vector<Read> Collect(CBarcodeReader& reader) {
    std::vector<Read> found;
    for (const auto& r : readertest::CollectFormatTexts(reader)) found.push_back({r.first, r.second});
    return found;
}

// Returns the first field and the one at textColumn of each tab-separated line. A line with too
// few fields is skipped, and so is one that ends right after its tab, because getline yields no
// empty last field. A file that cannot be opened gives an empty list, so callers compare the size
// with a known count.
std::vector<std::pair<std::string, std::string>> Manifest(const std::string& topic, size_t textColumn) {
    std::vector<std::pair<std::string, std::string>> out;
    // The microqr folder names its table images.tsv; the other topics use manifest.tsv.
    std::ifstream in(std::string(KORVATH_TEST_DATA "/") + topic + "/" + (topic == "microqr" ? "images.tsv" : "manifest.tsv"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        if (f.size() > textColumn) out.emplace_back(f[0], f[textColumn]);
    }
    return out;
}

// Every image of a topic's manifest reads as exactly one code of that text (and format, when given).
void ExpectEveryImageReads(const std::string& topic, size_t count, const char* format) {
    const auto files = Manifest(topic, 1);
    // Without this count a missing or shortened manifest would let the loop below pass with
    // nothing read.
    ASSERT_EQ(count, files.size());
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA "/") + topic + "/" + file).c_str(), ""));
        const std::vector<Read> found = Collect(reader);
        ASSERT_EQ(1u, found.size());
        // A null format checks the text alone.
        if (format) {
            EXPECT_EQ(format, found[0].format);
        }
        EXPECT_EQ(text, found[0].text);
    }
}

}  // namespace

TEST(MatrixCodesEndToEnd, MicroQRImagesOfEverySizeAndTurn) { ExpectEveryImageReads("microqr", 5, "Micro QR"); }

TEST(MatrixCodesEndToEnd, DataMatrixRectangularExtensionsOfEightAndTwelveRows) {
    // 8 x 48 up to 12 x 88: thinner than any square or standard rectangular size.
    ExpectEveryImageReads("dmre", 36, "DATAMATRIX");
}

TEST(MatrixCodesEndToEnd, BentDataMatrixSymbolsReadRegionByRegion) { ExpectEveryImageReads("dmwarp", 3, nullptr); }

TEST(MatrixCodesEndToEnd, DataMatrixEcc000To140ImagesReadOnlyWhenTheFormatSpecificationEnablesThem) {
    // Hand-built symbols of every level; the turned ones do not measure as odd squares, so they
    // read only because the reader tries the other family after ECC 200.
    const auto files = Manifest("ecc000", 1);
    ASSERT_EQ(5u, files.size());
    // The switch sits in the format specification, which takes effect through the image parameter
    // that lists it by the name "dm".
    const char* enable =
        "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"dm\", \"BarcodeFormatIds\": "
        "[\"BF_DATAMATRIX\"], \"EnableDataMatrixECC000-140\": 1}, "
        "\"ImageParameter\": {\"Name\": \"s\", \"FormatSpecificationNameArray\": [\"dm\"]}}";
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        const std::string path = std::string(KORVATH_TEST_DATA "/ecc000/") + file;
        CBarcodeReader plain;
        readertest::AllowAllTheTimeNeeded(plain);
        ASSERT_EQ(0, plain.DecodeFile(path.c_str(), ""));
        // Finding nothing is not an error: DecodeFile returned 0 above, and the result list is
        // simply empty.
        EXPECT_TRUE(Collect(plain).empty());

        CBarcodeReader reader;
        char error[256] = {};
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(enable, CM_REPLACE_EXISTING, error, sizeof error)) << error;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile(path.c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        ASSERT_EQ(1, results->resultsCount);
        const TextResult& r = *results->results[0];
        // A null text is compared as an empty string, since a std::string cannot be compared with
        // a null pointer.
        EXPECT_EQ(text, r.barcodeText ? r.barcodeText : "");
        const auto* details = static_cast<const DataMatrixDetails*>(r.detailedResult);
        ASSERT_TRUE(details);
        // "eccNNN_" takes seven characters, so the size starts at index 7: "ecc050_13_" gives 13.
        // For a one-digit size the two characters are like "9_", and stoi stops at the underscore.
        const int size = std::stoi(file.substr(7, 2));  // eccNNN_SIZE_...
        EXPECT_EQ(size, details->rows);
        EXPECT_EQ(size, details->columns);
        // The region is expected one row smaller than the symbol, so 13 rows give 12.
        EXPECT_EQ(size - 1, details->dataRegionRows);
        EXPECT_EQ(1, details->dataRegionNumber);
        // r and details point into this array, so it is released only after the last check on
        // them.
        CBarcodeReader::FreeTextResults(&results);
    }
}
