// Turned Aztec images through the public reader: compact, full-range (with its reference grid),
// GS1 and rune symbols come back with their bytes and layer numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../matrix/QRFixture.h"
#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

TEST(AztecDecode, TurnedImagesDecodeThroughTheReader) {
    const std::string dir = KORVATH_TEST_DATA "/aztec/";
    std::ifstream list(dir + "images.txt");
    int count = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream s(line);
        std::string name, hex;
        s >> name >> hex;
        SCOPED_TRACE(name);
        ++count;
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        EXPECT_EQ(0, reader.DecodeFile((dir + name + ".png").c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        ASSERT_EQ(results->resultsCount, 1);
        const tagTextResult* r = results->results[0];
        EXPECT_STREQ(r->barcodeFormatString, "AZTEC");
        const uint8_t* bytes = r->barcodeBytes;
        const int length = r->barcodeBytesLength;
        const std::string got(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        if (name == "rune7") {
            // A rune's text is its value in digits; its one byte is the value itself.
            EXPECT_STREQ(r->barcodeText, "7");
            EXPECT_EQ(got, "\x07");
        } else {
            EXPECT_EQ(got, FromHex(hex));
        }
        // The records are packed: fields are read by value, never bound to references.
        const void* detail = r->detailedResult;
        ASSERT_NE(detail, nullptr);
        tagAztecDetails details;
        std::memcpy(&details, detail, sizeof(details));
        const int layer = details.layerNumber;
        if (name.rfind("full12", 0) == 0) {
            EXPECT_EQ(layer, 12);
        }
        if (name == "compact3") {
            EXPECT_EQ(layer, -3);
        }
        if (name == "rune7") {
            EXPECT_EQ(layer, 0);
        }
        CBarcodeReader::FreeTextResults(&results);
    }
    EXPECT_EQ(count, 12);  // eight images, four of them also turned by 30 or 45 degrees at 3 px a module
}

TEST(AztecDecode, SparseFullRangeSymbolsReadAtEveryModuleSize) {
    // 500 x "a" leaves the outer layers of these symbols mostly light: the located area stops
    // short of the edge, and the crop must still hold the whole symbol.
    struct Case {
        const char* grid;
        std::vector<int> scales;
    } cases[] = {{"sparse16", {2, 3, 4, 5, 6, 7, 8}}, {"sparse20", {4, 5, 6}}, {"sparse24", {1, 2, 6, 8}}};
    for (const Case& c : cases) {
        QRFixture f;
        ASSERT_TRUE(LoadQRFixture(c.grid, f, std::string(KORVATH_TEST_DATA "/aztec")));
        const int d = static_cast<int>(f.rows.size());
        for (int scale : c.scales) {
            SCOPED_TRACE(std::string(c.grid) + " at " + std::to_string(scale) + " px");
            const int quiet = 4, size = (d + 2 * quiet) * scale;
            std::vector<unsigned char> pixels(static_cast<size_t>(size) * static_cast<size_t>(size), 255);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int mx = x / scale - quiet, my = y / scale - quiet;
                    if (mx >= 0 && my >= 0 && mx < d && my < d && f.rows[static_cast<size_t>(my)][static_cast<size_t>(mx)])
                        pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] = 0;
                }
            CBarcodeReader reader;
            readertest::AllowAllTheTimeNeeded(reader);
            ASSERT_EQ(0, reader.DecodeBuffer(pixels.data(), size, size, size, IPF_GRAYSCALE));
            readertest::ResultsHolder results;
            ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
            ASSERT_TRUE(results.array);
            ASSERT_EQ(results.Count(), 1);
            EXPECT_STREQ(results[0].barcodeFormatString, "AZTEC");
            EXPECT_EQ(std::string(results[0].barcodeText), f.expected);
        }
    }
}

namespace {

// Every image of the directory's expected.tsv gives one Aztec result with its text.
void ExpectEachFixtureReadsAsOneAztec(const std::string& dir) {
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(dir + "expected.tsv")) {
        ASSERT_EQ(2u, row.size());
        SCOPED_TRACE(row[0]);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        const readertest::FormatTexts found = readertest::DecodeFileTexts(reader, dir + row[0]);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ("AZTEC", found[0].first);
        EXPECT_EQ(row[1], found[0].second);
    }
}

}  // namespace

TEST(AztecDecode, KeystonedSymbolsAreTypedFromTheWholeArea) {
    // Far edge at 35-40 % of the near edge, or at 50-60 % and shifted sideways: no bull's-eye
    // contour is found, and the symbol reads only when the format classifier confirms the bull's
    // eye with ring and centre lines placed by the width of the area at the centre, not by its
    // far edge.
    ExpectEachFixtureReadsAsOneAztec(KORVATH_TEST_DATA "/aztec/keystone/");
}

TEST(AztecDecode, KeystonedLayersReadFromTheBullsEyesPerspective) {
    // Far edge at 30-50 % of the near edge, or at 50-65 % and shifted sideways: the mode message
    // reads, but corners extended along the bull's-eye diagonals in proportion put the outer
    // layers a module off; the grid placed by the bull's eye's own perspective reads (from the
    // mode-message ring's corners, or from the outer light ring's fitted sides).
    ExpectEachFixtureReadsAsOneAztec(KORVATH_TEST_DATA "/aztec/keystone-ring/");
}

TEST(AztecDecode, NoisyAndSlantedPhotosReadFromTheGreyImage) {
    // Speckled ring edges (1-bit photos) and a far edge at half the near edge put the bull's-eye
    // corners of the binarised crop 2-3 px off: these compact symbols read only through the deep
    // analysis of the grey image, which needs the bull's-eye corners as located.
    ExpectEachFixtureReadsAsOneAztec(KORVATH_TEST_DATA "/aztecphoto/");
}
