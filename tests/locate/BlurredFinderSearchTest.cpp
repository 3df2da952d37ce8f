/*
 * Checks the path from a blurred grey image to candidate symbol areas: an edge sharpness measure
 * that tells whether an image is blurred, a search for finder centres, and the joining of three
 * finders into a square area. The sharpness checks use a synthetic step and the search a rendered
 * symbol, whose finders then go on to the area step. The last test skips the image and feeds
 * handmade finders to the area step, so that each geometric rule can be broken alone.
 */
#include "locate/BlurredFinderSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/BarcodeFormatContainer.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A dark left half against a light right half, so every row crosses the same single edge. Zero
// sigma leaves the step unblurred.
VLRef<VLMatrix> StepImage(double sigma) {
    cv::Mat m(40, 40, CV_8UC1, cv::Scalar(255));
    m(cv::Rect(0, 0, 20, 40)).setTo(0);
    // The zero kernel size makes OpenCV derive it from sigma.
    if (sigma > 0) cv::GaussianBlur(m, m, cv::Size(0, 0), sigma);
    VLRef<VLMatrix> image(new VLMatrix(40, 40, CV_8UC1));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) image->Ptr<uint8_t>(y)[x] = m.at<uint8_t>(y, x);
    return image;
}

TEST(BlurredFinderSearch, RowEdgeSharpnessTellsBlurredSteps) {
    EXPECT_FLOAT_EQ(RowEdgeSharpness(*StepImage(0)), 1.0f);
    EXPECT_GT(RowEdgeSharpness(*StepImage(0.5)), 0.5f);
    // A Gaussian of sigma 2 spreads the step so far that neighbouring pixels differ by at most
    // about a fifth of its height.
    EXPECT_LT(RowEdgeSharpness(*StepImage(2.0)), 0.35f);
    // Too flat to tell: counted sharp, so the search does not run.
    VLMatrix flat(40, 40, CV_8UC1);
    // The values run from 100 to 119 only.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) flat.Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(100 + (x + y) % 20);
    EXPECT_FLOAT_EQ(RowEdgeSharpness(flat), 1.0f);
}

// A version 2 symbol at 3 px modules blurred by 0.75 module: its finders sit 3.5 modules in from
// the corners of the 78 px symbol at (22, 22).
TEST(BlurredFinderSearch, FindsTheFindersOfABlurredSymbolAndItsArea) {
    int error = 0;
    const std::string path = std::string(KORVATH_TEST_DATA) + "/deblur/qr-blur/qr-blur-03.png";
    VLRef<VLMatrix> image = VLMatrix::LoadFromFile(path.c_str(), &error, 0);
    ASSERT_TRUE(image);
    EXPECT_LT(RowEdgeSharpness(*image), 0.35f);
    const std::vector<BlurredFinder> finders = FindBlurredFinders(*image);
    // The centres are 54 px apart, 18 modules of 3 px, because a 25-module symbol has its finder
    // centres 25 - 7 modules apart.
    const float expected[3][2] = {{34, 34}, {88, 34}, {34, 88}};
    for (const auto& e : expected) {
        int hits = 0;
        // Blur makes the finders look larger than their 3 px modules, hence 3.4. Exactly one hit
        // is wanted: a centre reported twice fails as well as a missing one.
        for (const BlurredFinder& f : finders)
            if (std::hypot(f.x - e[0], f.y - e[1]) <= 1.5f && std::fabs(f.moduleSize - 3.4f) < 0.2f) ++hits;
        EXPECT_EQ(hits, 1) << e[0] << "," << e[1];
    }
    const std::vector<QTX_CodeArea> areas = AreasFromBlurredFinders(finders, image->Cols(), image->Rows());
    ASSERT_EQ(areas.size(), 1u);
    const QTX_CodeArea& a = areas[0];
    const int corners[4][2] = {{22, 22}, {100, 22}, {100, 100}, {22, 100}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(a.corners[k].x, corners[k][0], 1) << k;
        EXPECT_NEAR(a.corners[k].y, corners[k][1], 1) << k;
    }
    // 25 modules over the 78 px between the finders' outer edges.
    EXPECT_NEAR(a.moduleSize, 78.0f / 25.0f, 0.05f);
    EXPECT_TRUE(a.formatContainer.locatedFormatGroup & LFG_QR);
    // Slots follow the corners clockwise from the top left, so 0, 1 and 3 are the corners with a
    // finder. Slot 2, the bottom right, has none and keeps -1.
    for (int slot : {0, 1, 3}) {
        EXPECT_EQ(a.cornerEvidence[slot].score, 60) << slot;
        EXPECT_FLOAT_EQ(a.cornerEvidence[slot].moduleSize, a.moduleSize) << slot;
    }
    EXPECT_EQ(a.cornerEvidence[2].score, -1);
}

BlurredFinder Finder(float x, float y, float module, float inner) {
    BlurredFinder f;
    f.x = x;
    f.y = y;
    f.moduleSize = module;
    f.innerModuleSize = inner;
    return f;
}

TEST(BlurredFinderSearch, AreasComeOnlyFromRightAngledTriples) {
    struct Case {
        const char* name;
        std::vector<BlurredFinder> finders;
        std::vector<float> modules;  // one per area, in order
    };
    // The rejected cases each break one rule: legs of 60 and 100 px, a 60 degree corner, legs of
    // 20 px or 10 modules, and modules of 2 against 3 px.
    const std::vector<Case> cases = {
        // 60 px legs and 7 px half finders: a 74 px symbol of 37 modules.
        {"upright", {Finder(90, 30, 2, 2), Finder(30, 90, 2, 2), Finder(30, 30, 2, 2)}, {2.0f}},
        {"mirrored order", {Finder(30, 90, 2, 2), Finder(30, 30, 2, 2), Finder(90, 30, 2, 2)}, {2.0f}},
        // Module sizes 1.7 and 2 allow 41 and 37 modules, the nearer to 74 / 1.85 first.
        {"two counts", {Finder(30, 30, 2, 1.7f), Finder(90, 30, 2, 1.7f), Finder(30, 90, 2, 1.7f)}, {74.0f / 41.0f, 2.0f}},
        {"unequal legs", {Finder(30, 30, 2, 2), Finder(90, 30, 2, 2), Finder(30, 130, 2, 2)}, {}},
        {"no right angle", {Finder(30, 30, 2, 2), Finder(90, 30, 2, 2), Finder(60, 82, 2, 2)}, {}},
        {"legs under 12 modules", {Finder(30, 30, 2, 2), Finder(50, 30, 2, 2), Finder(30, 50, 2, 2)}, {}},
        {"module sizes apart", {Finder(30, 30, 2, 2), Finder(90, 30, 3, 3), Finder(30, 90, 2, 2)}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<QTX_CodeArea> areas = AreasFromBlurredFinders(c.finders, 200, 200);
        ASSERT_EQ(areas.size(), c.modules.size()) << c.name;
        for (size_t i = 0; i < areas.size(); ++i) {
            EXPECT_NEAR(areas[i].moduleSize, c.modules[i], 1e-4f) << c.name;
            // The accepted cases share one square: the centres at 30 and 90 pushed out by 7 px
            // give 23 and 97, whatever the order of the finders or the module count.
            const int corners[4][2] = {{23, 23}, {97, 23}, {97, 97}, {23, 97}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(areas[i].corners[k].x, corners[k][0]) << c.name << " " << k;
                EXPECT_EQ(areas[i].corners[k].y, corners[k][1]) << c.name << " " << k;
            }
        }
    }
    // A symbol running off the image gives no area.
    EXPECT_TRUE(AreasFromBlurredFinders({Finder(5, 30, 2, 2), Finder(65, 30, 2, 2), Finder(5, 90, 2, 2)}, 200, 200).empty());
}

}  // namespace
