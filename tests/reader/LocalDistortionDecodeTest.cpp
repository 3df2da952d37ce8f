// Locally wrinkled DataMatrix and QR labels through the public reader: the default template
// misses them; DRM_LOCAL_REFERENCE splits them module by module, and a broad warp that finds no
// fit falls back to the same split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using velorin::qtx::CBarcodeReader;

namespace {

struct LocalCase {
    std::string file, symbology, text;
    double corners[8];
};

std::vector<LocalCase> LocalCases() {
    std::vector<LocalCase> cases;
    std::ifstream in(KORVATH_TEST_DATA "/deform/local.tsv");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');) f.push_back(cell);
        if (f.size() != 13) continue;
        LocalCase c;
        c.file = std::string(KORVATH_TEST_DATA "/deform/") + f[0];
        c.symbology = f[1];
        c.text = f[2];
        for (int i = 0; i < 8; ++i) c.corners[i] = std::stod(f[5 + static_cast<size_t>(i)]);
        cases.push_back(c);
    }
    return cases;
}

struct Found {
    std::string text;
    int x[4], y[4];
};

std::vector<Found> Read(const std::string& file, const char* modes) {
    CBarcodeReader reader;
    readertest::UseDeformationModes(reader, "\"BF_DATAMATRIX\",\"BF_QR_CODE\"", modes);
    EXPECT_EQ(0, reader.DecodeFile(file.c_str(), ""));
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    std::vector<Found> found;
    for (int i = 0; results && i < results->resultsCount; ++i) {
        const tagTextResult* r = results->results[i];
        const tagLocalizationResult* l = r->localizationResult;
        Found f = {r->barcodeText ? r->barcodeText : "", {l->x1, l->x2, l->x3, l->x4}, {l->y1, l->y2, l->y3, l->y4}};
        found.push_back(f);
    }
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

}  // namespace

TEST(LocalDistortionDecode, SplittingReadsWhatThePlainPathMisses) {
    const std::vector<LocalCase> cases = LocalCases();
    ASSERT_EQ(cases.size(), 4u);
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(Read(c.file, nullptr).empty());
        EXPECT_TRUE(Read(c.file, "\"DRM_SKIP\"").empty());
        const std::vector<Found> read = Read(c.file, "\"DRM_LOCAL_REFERENCE\"");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].text, c.text);
        // Corners back in the image, within two modules (12 px) of the label's true corners.
        for (int i = 0; i < 4; ++i) {
            double best = 1e9;
            for (int j = 0; j < 4; ++j)
                best = std::min(best, std::hypot(read[0].x[i] - c.corners[2 * j], read[0].y[i] - c.corners[2 * j + 1]));
            EXPECT_LT(best, 12.0) << "corner " << i << " at " << read[0].x[i] << "," << read[0].y[i];
        }
    }
}

TEST(LocalDistortionDecode, BroadWarpOnLocalDistortionGivesTheTextOrNothing) {
    // A broad warp that fits resamples the whole symbol (no split follows); one that finds no fit
    // hands the area to the splitter. Either way no QR fixture reads wrong, and one reads.
    int readCount = 0;
    for (const LocalCase& c : LocalCases()) {
        if (c.symbology != "QR") continue;
        SCOPED_TRACE(c.file);
        const std::vector<Found> read = Read(c.file, "\"DRM_BROAD_WARP\"");
        ASSERT_LE(read.size(), 1u);
        for (const Found& f : read) EXPECT_EQ(f.text, c.text);
        readCount += static_cast<int>(read.size());
    }
    EXPECT_GE(readCount, 1);
}
