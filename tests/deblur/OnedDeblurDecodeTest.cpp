#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "decode/OnedDeblurDecode.h"
#include "decode/StripDeblurDecode.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The code rows of a fixture (10 white rows above and below), read as the strip.
VLRef<VLMatrix> FixtureStrip(const std::string& file) {
    int error = 0;
    VLRef<VLMatrix> image = VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA) + "/deblur/" + file).c_str(), &error, 0);
    if (!image || image->Rows() < 30) return VLRef<VLMatrix>();
    return VLRef<VLMatrix>(new VLMatrix(*image, 0, 12, image->Cols(), image->Rows() - 24));
}

}  // namespace

// Blurred strips decode from their grey profile; none of the harder ones may misread.
TEST(OnedDeblurDecode, BlurredStripsDecodeOrGiveNothing) {
    const int32_t masks[2] = {0x3007FF, 0};
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/deblur/truth.tsv");
    std::string line;
    int decoded = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string file, name, text;
        std::getline(f, file, '\t');
        std::getline(f, name, '\t');
        std::getline(f, text, '\t');
        int size = 0;
        VLRef<zxing::Result> r = OnedDeblurDecode(nullptr, FixtureStrip(file), nullptr, nullptr, &size, masks, false);
        if (!r) continue;
        ++decoded;
        // UPC-A reads as EAN-13 with a leading 0 here; the reader reports it as requested.
        EXPECT_TRUE(r->GetText() == text || r->GetText() == "0" + text) << file << " read " << r->GetText();
        EXPECT_GT(r->GetConfidence(), 34) << file;
        EXPECT_EQ(4u, r->GetResultPoints().size()) << file;
    }
    EXPECT_GE(decoded, 4);
}

TEST(OnedDeblurDecode, HoldsAConfidentResultAndReportsTheModuleSize) {
    const int32_t masks[2] = {0x3007FF, 0};
    int size = 0;
    VLRef<zxing::Result> r = OnedDeblurDecode(nullptr, FixtureStrip("ean13_6.png"), nullptr, nullptr, &size, masks, false);
    ASSERT_TRUE(r);
    EXPECT_EQ("4006381333931", r->GetText());
    EXPECT_EQ(2, size);  // 2 px modules in the image
    // A confident result gets ten points over its fit score.
    EXPECT_GT(r->GetConfidence(), 80);
    // Formats outside the masks are never tried.
    const int32_t code128Only[2] = {0x2, 0};
    EXPECT_FALSE(OnedDeblurDecode(nullptr, FixtureStrip("ean13_6.png"), nullptr, nullptr, &size, code128Only, false));
}

TEST(OnedDeblurDecode, EmptyOrBlankStripsGiveNothing) {
    const int32_t masks[2] = {0x3007FF, 0};
    int size = 0;
    EXPECT_FALSE(OnedDeblurDecode(nullptr, VLRef<VLMatrix>(), nullptr, nullptr, &size, masks, false));
    const double white = 255;
    VLRef<VLMatrix> blank(new VLMatrix(10, 200, CV_8UC1, &white, true));
    EXPECT_FALSE(OnedDeblurDecode(nullptr, blank, nullptr, nullptr, &size, masks, false));
    EXPECT_FALSE(OnedDeblurDecode(nullptr, FixtureStrip("ean13_6.png"), nullptr, nullptr, &size, nullptr, false));
}

TEST(DeblurFormatMask, TwoWidthWidthCountAndFormatUnderTrial) {
    struct Case {
        bool twoWidth;
        int format;
        size_t widths;
        int32_t mask1, expected;
    } cases[] = {
        {true, 0, 29, 0x3007FF, 0x619},  {true, 0, 29, 0x1, 0x1},        {true, 0, 29, 0x3007FE, 0x618},
        {false, 0, 49, 0x3007FF, 0x1E6}, {false, 0, 50, 0x3007FF, 0xA6}, {false, 2, 49, 0x3007FF, 0x6},
        {true, 1, 29, 0x3007FF, 0x401},  {false, 160, 59, 0x3007FF, 0xA0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, DeblurFormatMask(c.twoWidth, c.format, c.widths, c.mask1))
            << c.twoWidth << " " << c.format << " " << c.widths;
}

TEST(StripScaleFactor, SmallModulesEnlargedLargeOnesHalved) {
    const struct {
        float m, factor;
    } cases[] = {{1.5f, 4.0f}, {3.0f, 2.0f}, {6.0f, 1.0f}, {20.0f, 0.25f}, {2000.0f, 1.0f / 256}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.factor, StripScaleFactor(c.m)) << c.m;
}

// Hostile profiles (random columns, flat runs, single columns, one-row strips) end without
// a result or a fault.
TEST(OnedDeblurDecode, SurvivesRandomProfiles) {
    std::mt19937 rng(28);
    const int32_t masks[2] = {0x3007FF, 0};
    for (int trial = 0; trial < 60; ++trial) {
        const int cols = 2 + static_cast<int>(rng() % 600), rows = 1 + static_cast<int>(rng() % 4);
        VLRef<VLMatrix> strip(new VLMatrix(rows, cols, CV_8UC1));
        int value = 128;
        for (int c = 0; c < cols; ++c) {
            if (rng() % 3 == 0) value = static_cast<int>(rng() % 256);
            for (int r = 0; r < rows; ++r) strip->Mat().at<uint8_t>(r, c) = static_cast<uint8_t>(value);
        }
        int size = 0;
        VLRef<zxing::Result> r = OnedDeblurDecode(nullptr, strip, nullptr, nullptr, &size, masks, trial % 2 == 1);
        if (r) EXPECT_GT(r->GetConfidence(), 34);
    }
}
