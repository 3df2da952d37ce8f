#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <opencv2/imgproc.hpp>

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
        // The confidence is the fit of the element centres to the decoded pattern.
        EXPECT_GT(r->GetConfidence(), 0) << file;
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
    // A held result reports its fit score (ten points over it when the decode was sure).
    EXPECT_GT(r->GetConfidence(), 50);
    EXPECT_EQ(std::min(r->GetConfidence(), 100), r->samplingConfidence);
    // Formats outside the masks are never tried.
    const int32_t code128Only[2] = {0x2, 0};
    EXPECT_FALSE(OnedDeblurDecode(nullptr, FixtureStrip("ean13_6.png"), nullptr, nullptr, &size, code128Only, false));
}

TEST(OnedDeblurDecode, InterleavedStartAmongTheDataIsNoCode) {
    // Module widths of a blurred Interleaved 2 of 5 strip (6319274412) whose own start
    // guard merged into 1 1 1 3. Four narrow elements after a three-module space in the
    // data look like a start but lack its quiet zone: read from there, the code would
    // lose its first two digit pairs (19274412).
    const std::vector<int> widths = {1, 1, 1, 3, 1, 3, 3, 3, 3, 1, 1, 1, 1, 1, 3, 1, 1, 3, 1, 1, 1, 3, 3, 1, 1, 1, 3, 1, 1,
                                     1, 1, 3, 3, 3, 1, 1, 1, 1, 3, 3, 1, 1, 3, 3, 3, 1, 1, 3, 1, 1, 1, 1, 3, 3, 3, 1, 1};
    CImageParameters settings;
    std::vector<DirectionVote> votes;
    const VLRef<zxing::Result> r = DecodeWidthList(widths, &settings, nullptr, votes, 0, 0x10);
    EXPECT_FALSE(r) << r->GetText();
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

// Hostile profiles end without a result or a fault: a seeded set of random columns with flat
// runs of random length (strips of 2 to 600 columns, 1 to 4 rows), and the shapes that reach
// the deepest paths: one flat strip, single-column bars, and bar-like waves of drifting period
// whose depth and noise change from column to column.
TEST(OnedDeblurDecode, SurvivesRandomProfiles) {
    std::mt19937 rng(28);
    const int32_t masks[2] = {0x3007FF, 0};
    std::vector<VLRef<VLMatrix>> strips;
    for (int trial = 0; trial < 20; ++trial) {
        const int cols = 2 + static_cast<int>(rng() % 600), rows = 1 + static_cast<int>(rng() % 4);
        VLRef<VLMatrix> strip(new VLMatrix(rows, cols, CV_8UC1));
        int value = 128;
        for (int c = 0; c < cols; ++c) {
            if (rng() % 3 == 0) value = static_cast<int>(rng() % 256);
            for (int r = 0; r < rows; ++r) strip->Mat().at<uint8_t>(r, c) = static_cast<uint8_t>(value);
        }
        strips.push_back(strip);
    }
    const int cols = 400;
    VLRef<VLMatrix> flat(new VLMatrix(2, cols, CV_8UC1)), single(new VLMatrix(1, cols, CV_8UC1)),
        wave(new VLMatrix(3, cols, CV_8UC1));
    double phase = 0;
    for (int c = 0; c < cols; ++c) {
        phase += 0.5 + 0.4 * std::sin(c * 0.05) + (rng() % 100) / 250.0;
        const double depth = 40 + static_cast<double>(rng() % 100);
        for (int r = 0; r < 3; ++r) {
            if (r < 2) flat->Mat().at<uint8_t>(r, c) = 90;
            if (r < 1) single->Mat().at<uint8_t>(r, c) = c % 2 == 0 ? 0 : 255;
            const double v = 128 + depth * std::sin(phase) + static_cast<double>(rng() % 21) - 10;
            wave->Mat().at<uint8_t>(r, c) = static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
        }
    }
    strips.insert(strips.end(), {flat, single, wave});
    for (size_t k = 0; k < strips.size(); ++k) {
        for (bool equalised : {false, true}) {
            if (k < 20 && equalised != (k % 2 == 1)) continue;
            int size = 0;
            EXPECT_FALSE(OnedDeblurDecode(nullptr, strips[k], nullptr, nullptr, &size, masks, equalised)) << k;
        }
    }
}

namespace {

// A Code 128 result over elements laid out exactly at 4 px a module.
struct Code128Fit {
    std::vector<int> W = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 3, 1, 1, 1, 3, 2, 3, 2, 3, 3, 1, 1, 1, 2};
    std::vector<DeblurElement> elements;
    VLRef<zxing::Result> result;
    explicit Code128Fit(int32_t format = 0x2) {
        int x = 0;
        for (int c : W) {
            DeblurElement e;
            e.start = x;
            x += 4 * c;
            e.end = x - 1;
            e.centre = (e.start + e.end + 1) / 2.0;
            e.level = c > 1 ? 250.0f : 180.0f;
            elements.push_back(e);
        }
        elements.push_back(DeblurElement());
        result = new zxing::Result("AA", zxing::ByteArrayRef(), zxing::ByteArrayRef(), zxing::ResultPointList(),
                                   format, 4);
        result->elementWidths.assign(W.begin(), W.end());
    }
    int Score() const { return ScoreDeblurredResult(elements, *result, 0, static_cast<int>(W.size()) - 1); }
};

}  // namespace

TEST(ScoreDeblurredResult, FitOfTheElementCentresToTheDecodedPattern) {
    Code128Fit perfect;
    const int best = perfect.Score();
    EXPECT_GE(best, 80);
    // Read backwards: the records are reversed before the gaps are measured.
    Code128Fit backward;
    std::reverse(backward.elements.begin(), backward.elements.end() - 1);
    backward.result->SetReversed(true);
    EXPECT_EQ(best, backward.Score());
    // The score follows the second weakest character: one character half a module off its
    // pattern leaves it, two lower it.
    Code128Fit shifted;
    shifted.elements[9].centre += 2;
    EXPECT_EQ(best, shifted.Score());
    shifted.elements[15].centre += 2;
    EXPECT_LT(shifted.Score(), best - 20);
    // Formats without a character geometry and ranges outside the records score 0.
    EXPECT_EQ(0, Code128Fit(0x800).Score());
    EXPECT_EQ(0, ScoreDeblurredResult(perfect.elements, *perfect.result, 5, 40));
}

namespace {

// EAN-13 4538914032726 in module counts, bar first, guards included.
const std::vector<int> kEan13 = {1, 1, 1, 1, 2, 3, 1, 1, 1, 4, 1, 1, 2, 1, 3, 3, 1, 1, 2, 1, 2, 2, 2, 2, 3, 1, 1, 1, 1, 1,
                                 1, 1, 3, 2, 1, 1, 1, 4, 1, 1, 2, 1, 2, 2, 1, 3, 1, 2, 2, 1, 2, 2, 1, 1, 1, 4, 1, 1, 1};

// A sharp strip of the pattern at 4 px a module whose bars print a pixel thin, 10 modules of
// quiet zone, mirrored when asked; the result spans its bars.
struct PrintedEan {
    VLRef<VLMatrix> strip;
    float left = 0, right = 0;
    explicit PrintedEan(bool mirrored) {
        std::vector<unsigned char> row(40, 255);
        for (size_t k = 0; k < kEan13.size(); ++k)
            row.insert(row.end(), static_cast<size_t>(4 * kEan13[k] + (k % 2 == 0 ? -1 : 1)), k % 2 == 0 ? 0 : 255);
        row.insert(row.end(), 40, 255);
        if (mirrored) std::reverse(row.begin(), row.end());
        left = 40;
        right = static_cast<float>(row.size() - 40);
        strip = new VLMatrix();
        strip->Mat() = cv::Mat(6, static_cast<int>(row.size()), CV_8UC1);
        for (int y = 0; y < 6; ++y) std::copy(row.begin(), row.end(), strip->Ptr(y));
    }
    VLRef<zxing::Result> Read(const std::vector<int>& pattern, bool reversed) const {
        zxing::ResultPointList points;
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(reversed ? right : left, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(reversed ? left : right, 0.0f)));
        VLRef<zxing::Result> r(new zxing::Result("4538914032726", zxing::ByteArrayRef(), zxing::ByteArrayRef(),
                                                 points, 0x20, 4));
        r->elementWidths.assign(pattern.begin(), pattern.end());
        r->SetReversed(reversed);
        return r;
    }
};

}  // namespace

TEST(CountMisfitEdgePairs, ThinBarsFitTheirPatternAndAMisreadDoesNot) {
    // Bar-and-space pairs keep their width under thin bars, forwards and mirrored.
    for (bool mirrored : {false, true}) {
        const PrintedEan ean(mirrored);
        EXPECT_EQ(0, CountMisfitEdgePairs(*ean.strip, *ean.Read(kEan13, mirrored))) << mirrored;
    }
    // 8538811032726 passes the check digit: its fifth digit 8 (even parity) for 9 and its seventh
    // 1 (odd parity) for 4 each move one edge inside the character, two pairs apiece.
    std::vector<int> misread = kEan13;
    const int eight[] = {3, 1, 2, 1}, one[] = {2, 2, 2, 1};
    std::copy(eight, eight + 4, misread.begin() + 15);
    std::copy(one, one + 4, misread.begin() + 23);
    const PrintedEan ean(false);
    EXPECT_EQ(4, CountMisfitEdgePairs(*ean.strip, *ean.Read(misread, false)));
    // Not measured: a pattern with another element count, and a blurred strip whose narrow
    // elements no longer reach their levels.
    EXPECT_EQ(-1, CountMisfitEdgePairs(*ean.strip, *ean.Read(std::vector<int>(kEan13.begin(), kEan13.end() - 2), false)));
    PrintedEan blurred(false);
    cv::GaussianBlur(blurred.strip->Mat(), blurred.strip->Mat(), cv::Size(0, 0), 4.0, 0.5);
    EXPECT_EQ(-1, CountMisfitEdgePairs(*blurred.strip, *blurred.Read(kEan13, false)));
}
