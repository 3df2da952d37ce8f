// Random quadrilaterals over random binary images through the pixel boundary
// searcher and the bound adjusters: every search ends, inside bounded time,
// with lines of finite coordinates (run under the sanitizers).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <random>

#include "classify/LargeDisExtendBdAdjuster.h"
#include "classify/SmallStepBoundAdjuster.h"
#include "geometry/CodeArea.h"
#include "locate/PixBoundSearcher.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

// Builds one of three kinds of image: noise with about 40 % dark pixels, rectangles with random
// width and height, or bars as tall as the image. The parameters are width then height, while
// WhiteImage takes height first.
VLRef<VLMatrix> RandomImage(std::mt19937& rng, int w, int h) {
    VLRef<VLMatrix> m = test::WhiteImage(h, w);
    std::uniform_int_distribution<int> kind(0, 2);
    const int k = kind(rng);
    if (k == 0) {
        // Salt and pepper.
        std::bernoulli_distribution dark(0.4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m->Mat().at<unsigned char>(y, x) = dark(rng) ? 0 : 255;
    } else {
        // Blocks and bars.
        std::uniform_int_distribution<int> count(1, 40), px(-20, w + 20), py(-20, h + 20), sz(1, 60);
        // Rectangles may start up to 20 pixels outside the image on either axis; cv::rectangle
        // clips them, so partly visible and wholly invisible shapes both occur.
        const int n = count(rng);
        for (int i = 0; i < n; ++i)
            cv::rectangle(m->Mat(), cv::Rect(px(rng), py(rng), sz(rng), k == 1 ? sz(rng) : h), cv::Scalar(0),
                          cv::FILLED);
    }
    return m;
}

TEST(BoundsPropertyTest, RandomQuadsOverRandomImagesTerminate) {
    // The fixed seed makes a failing round repeatable with the same build. The distributions and
    // the evaluation order of arguments that draw from rng are left to the implementation, so
    // another toolchain may see other shapes.
    std::mt19937 rng(20261213u);
    const int32_t groups[] = {1, 2, 4, 8, 16, 32, 33, 64, 256, 264, 0};
    const int modes[] = {-1, 2, 4, 8, 16};
    const auto begin = std::chrono::steady_clock::now();
    for (int round = 0; round < 60; ++round) {
        std::uniform_int_distribution<int> dim(8, 160);
        const int w = dim(rng), h = dim(rng);
        VLRef<VLMatrix> image = RandomImage(rng, w, h);
        // Corners reach 30 pixels beyond the image and are drawn independently, so the
        // quadrilateral can be crossed, collapsed or wholly outside.
        std::uniform_int_distribution<int> cx(-30, w + 30), cy(-30, h + 30);
        VLPoint_<int> corners[4];
        for (VLPoint_<int>& c : corners) c = VLPoint_<int>(cx(rng), cy(rng));
        QTX_CodeArea area(w, h);
        area.SetCorners(corners);
        area.formatContainer.locatedFormatGroup = groups[rng() % (sizeof groups / sizeof groups[0])];
        area.localisationMode = modes[rng() % 5];
        // One round in three has no module size (-1); the others get 0.5 to 11.5 in steps of one.
        area.moduleSize = (rng() % 3 == 0) ? -1.0f : static_cast<float>(rng() % 12) + 0.5f;
        area.barcodeColourMode = rng() % 4 == 0 ? 32 : 1;
        area.pdf417Flag = rng() % 5 == 0;
        for (int i = 0; i < 4; ++i) {
            area.sideBorders[i].type = static_cast<int32_t>(rng() % 6);
            area.sideStates[i] = static_cast<int32_t>(rng() % 2);
            // About a third of the corners carry evidence centred on the corner itself, with a
            // module size from 0 to 5, so zero is covered too.
            if (rng() % 3 == 0) {
                area.cornerEvidence[i].score = 50;
                area.cornerEvidence[i].moduleSize = static_cast<float>(rng() % 6);
                area.cornerEvidence[i].centreX = static_cast<float>(corners[i].x);
                area.cornerEvidence[i].centreY = static_cast<float>(corners[i].y);
            }
        }
        const int32_t directions[4] = {0, 3, 1, 2};
        VL_LineSegmentEnhanced starts[4];
        // Copied before an adjuster moves area.edges: the searcher and both adjusters are handed
        // the lines as first located.
        for (int i = 0; i < 4; ++i) starts[i] = area.edges[i];

        PixBoundSearcher searcher(image.Get());
        searcher.codeArea = rng() % 4 ? &area : nullptr;
        const uint8_t flags[4] = {1, 0, 1, 0};
        searcher.sideFlags = rng() % 2 ? flags : nullptr;
        searcher.mode = rng() % 3 == 0 ? 4 : 0;
        for (int side = 0; side < 4; ++side) {
            // Gives -1 to 4, one step outside the four sides at both ends, so the index cannot be
            // assumed to fit the four side flags.
            searcher.sideIndex = static_cast<int>(rng() % 6) - 1;
            VL_LineSegmentEnhanced out;
            // Zero is finite, so a search that gives up without writing these outputs still passes
            // the checks below.
            float mean = 0.0f, contrast = 0.0f;
            bool good = false;
            const int limits[2] = {static_cast<int>(rng() % 20), static_cast<int>(rng() % 20)};
            const int pivot = static_cast<int>(rng() % 3) - 1;
            // When a reference line is passed it is the opposite side: (side + 2) & 3 pairs 0 with
            // 2 and 1 with 3.
            searcher.SearchBoundOnProbeLine(starts[side], directions[side], rng() % 2 == 0,
                                            static_cast<int>(rng() % 8), out, mean, good,
                                            rng() % 2 ? &starts[(side + 2) & 3] : nullptr, rng() % 2 == 0,
                                            static_cast<int>(rng() % 10), rng() % 2 == 0, pivot,
                                            rng() % 2 ? limits : nullptr, &contrast, false);
            EXPECT_TRUE(std::isfinite(mean));
            EXPECT_TRUE(std::isfinite(contrast));
        }

        SmallStepBoundAdjuster small(&area, image.Get(), directions, starts);
        for (int side = 0; side < 4; ++side) {
            small.AdjustBdLine(side, 1 + static_cast<int>(rng() % 6));
            const VL_LineSegmentEnhanced& e = area.edges[side];
            // The corners start between -30 and 190, so this wide range lets ordinary steps
            // through and catches a coordinate that has run away.
            EXPECT_GE(e.start.x, -10000);
            EXPECT_LE(e.start.x, 10000);
        }

        // Works on the area the small steps have already moved, while starts still holds the
        // original edges.
        LargeDisExtendBdAdjuster large(&area, image.Get(), directions, starts);
        large.InitExtensionSettings(rng() % 2 == 0);
        // The settings come first, then the choice of sides, then the caps, because extending
        // relies on all three; retracting comes last, once the chosen sides have moved.
        const std::vector<int32_t> sides = large.SelectSidesToExtend();
        large.SetMaxExtension();
        for (int side : sides) large.ExtendBdLine(side, starts);
        large.RetractExtendedSides();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Covers all 60 rounds together, an average of two seconds a round, which leaves room for slow
    // sanitizer builds.
    EXPECT_LT(seconds, 120.0);
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
