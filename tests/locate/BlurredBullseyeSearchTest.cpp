#include "locate/BlurredBullseyeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/BarcodeFormatContainer.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const std::string kData = std::string(KORVATH_TEST_DATA) + "/deblur/";

VLRef<VLMatrix> Load(const std::string& path) {
    int error = 0;
    return VLMatrix::LoadFromFile(path.c_str(), &error, 0);
}

// Compact rings (the centre module and four rings) of m px modules centred on (c, c), light around.
VLMatrix Rings(int side, float c, int m) {
    VLMatrix image;
    image.Mat() = cv::Mat(side, side, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int i = static_cast<int>(std::floor((x + 0.5f - c) / m + 0.5f));
            const int j = static_cast<int>(std::floor((y + 0.5f - c) / m + 0.5f));
            const int ring = std::max(std::abs(i), std::abs(j));
            if (ring <= 4 && ring % 2 == 0) image.Ptr<uint8_t>(y)[x] = 0;
        }
    return image;
}

}  // namespace

TEST(BlurredBullseyeSearch, RingScoreAtTheRightScaleAndPhaseOnly) {
    const VLMatrix image = Rings(80, 40.0f, 5);
    struct Case {
        float x, y, m;
        bool high;
    };
    const Case cases[] = {
        {40, 40, 5, true},
        {45, 40, 5, false},   // a module aside: the rings' parity flips
        {40, 40, 7.5, false},
        {40, 40, 3.5, false},
    };
    for (const Case& c : cases) {
        const float s = BullseyeRingScore(image, c.x, c.y, c.m, 4);
        if (c.high)
            EXPECT_GT(s, 0.95f) << c.x << " " << c.m;
        else
            EXPECT_LT(s, 0.5f) << c.x << " " << c.m;
    }
    EXPECT_LT(BullseyeRingScore(image, 40, 40, 5, 6), 0.95f);     // full-range rings: two rings too many
    EXPECT_FLOAT_EQ(BullseyeRingScore(image, 10, 40, 5, 4), -1.0f);  // rings off the image
    EXPECT_FLOAT_EQ(BullseyeRingScore(VLMatrix(), 40, 40, 5, 4), -1.0f);
}

// Symbols blurred by 0.6 to 0.85 module (the reader's fixtures): one bull's eye each, within a
// module of the true centre, of the symbol's kind and module size.
TEST(BlurredBullseyeSearch, FindsTheBullseyeOfHeavilyBlurredSymbols) {
    const char* names[] = {"azh-c2", "azh-c3", "azh-c4-mirror", "azh-f2-tilt", "azh-f3", "azh-f5"};
    for (const char* name : names) {
        std::ifstream in(kData + "aztec-heavy/" + name + ".json");
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string json = ss.str();
        // The bull's eye's corners and the kind from the sidecar.
        float p[8];
        const char* at = json.c_str() + json.find("\"bullseye\"") + 11;
        for (float& v : p) {
            while (*at && !(std::isdigit(static_cast<unsigned char>(*at)) || *at == '-')) ++at;
            char* end = nullptr;
            v = std::strtof(at, &end);
            at = end;
        }
        const bool compact = json.find("\"compact\": true") != std::string::npos;
        const float cx = (p[0] + p[2] + p[4] + p[6]) / 4, cy = (p[1] + p[3] + p[5] + p[7]) / 4;
        const float module = std::hypot(p[2] - p[0], p[3] - p[1]) / (compact ? 9.0f : 13.0f);
        VLRef<VLMatrix> image = Load(kData + "aztec-heavy/" + name + ".png");
        ASSERT_TRUE(image) << name;
        const std::vector<BlurredBullseye> found = FindBlurredBullseyes(*image);
        ASSERT_EQ(found.size(), 1u) << name;
        const BlurredBullseye& e = found[0];
        EXPECT_LE(std::hypot(e.x - cx, e.y - cy), module) << name;
        EXPECT_EQ(e.fullRange, !compact) << name;
        EXPECT_NEAR(e.moduleSize, module, 0.1f * module) << name;
    }
}

// Blurred QR and DataMatrix symbols hold no bull's eye: no Aztec area, no deblur spent on them.
TEST(BlurredBullseyeSearch, NoBullseyeInOtherBlurredSymbols) {
    const char* files[] = {"qr-heavy/qr-v2-s070.png", "qr-heavy/mqr-m3-s070.png", "datamatrix-blur/dm-22-s075.png",
                           "datamatrix-blur/dm-16x36-s070.png"};
    for (const char* file : files) {
        VLRef<VLMatrix> image = Load(kData + file);
        ASSERT_TRUE(image) << file;
        EXPECT_TRUE(FindBlurredBullseyes(*image).empty()) << file;
    }
}

TEST(BlurredBullseyeSearch, AreaAroundTheBlobWithTheBullseyeAsEvidence) {
    BlurredBullseye compact;
    compact.x = 50.5f;
    compact.y = 60.5f;
    compact.moduleSize = 3.0f;
    compact.halfExtent = 36.0f;
    BlurredBullseye full = compact;
    full.fullRange = true;
    BlurredBullseye edge = compact;
    edge.x = 10.0f;  // the bull's eye leaves the image
    const std::vector<QTX_CodeArea> areas = AreasFromBlurredBullseyes({compact, full, edge}, 120, 130);
    ASSERT_EQ(areas.size(), 2u);
    const int ring[2][4][2] = {{{37, 47}, {64, 47}, {64, 74}, {37, 74}}, {{31, 41}, {70, 41}, {70, 80}, {31, 80}}};
    for (int a = 0; a < 2; ++a) {
        const QTX_CodeArea& area = areas[static_cast<size_t>(a)];
        EXPECT_EQ(area.formatContainer.locatedFormatGroup, LFG_AZTEC);
        EXPECT_EQ(area.aztecKind, a == 0 ? 1 : 0);
        EXPECT_FLOAT_EQ(area.aztecModuleSize, 3.0f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(area.aztecCorners[k].x, ring[a][k][0]) << a << " " << k;
            EXPECT_EQ(area.aztecCorners[k].y, ring[a][k][1]) << a << " " << k;
        }
        // The blob and a module around it, clipped to the image.
        EXPECT_EQ(area.corners[0].x, 12);
        EXPECT_EQ(area.corners[0].y, 22);
        EXPECT_EQ(area.corners[2].x, 90);
        EXPECT_EQ(area.corners[2].y, 100);
    }
}
