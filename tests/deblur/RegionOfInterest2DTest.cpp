// Two-axis strip trees and the grid-line box refinement of the DataMatrix and Aztec deblurs.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "deblur/RegionOfInterest2D.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A checkerboard of n x n modules of m pixels at (origin, origin) on white, Gaussian-blurred by
// sigma pixels (none for 0); finder adds a solid left column and bottom row.
VLMatrix Checkerboard(int n, int m, int origin, int size, double sigma, bool finder = false) {
    VLMatrix image(size, size, CV_8UC1);
    image.Mat().setTo(235);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if ((r + c) % 2 == 0)
                image.Mat()(cv::Rect(origin + c * m, origin + r * m, m, m)).setTo(25);
    if (finder) {
        image.Mat()(cv::Rect(origin, origin, m, n * m)).setTo(25);
        image.Mat()(cv::Rect(origin, origin + (n - 1) * m, n * m, m)).setTo(25);
    }
    if (sigma > 0) cv::GaussianBlur(image.Mat(), image.Mat(), cv::Size(0, 0), sigma);
    return image;
}

// A strip over a flat image whose extrema the test sets by hand.
VLRef<RegionOfInterest1D> Strip(const VLMatrix& image, int level, const std::vector<int>& peaks, int strength,
                                float moduleSize) {
    VLRef<RegionOfInterest1D> strip(new RegionOfInterest1D(
        &image, VL_LineSegmentEnhanced(VLPoint_<int>(2, 2), VLPoint_<int>(30, 2)),
        VL_LineSegmentEnhanced(VLPoint_<int>(2, 30), VLPoint_<int>(30, 30)), level, true, VLRef<VLArray<int>>(), 0));
    strip->peaks.clear();
    strip->valleys.clear();
    for (int p : peaks) strip->peaks.push_back({p, strength});
    strip->peakWeights = VLRef<VLArray<int>>(new VLArray<int>(static_cast<int>(peaks.size())));
    strip->valleyWeights = VLRef<VLArray<int>>(new VLArray<int>(0));
    strip->moduleSize = moduleSize;
    return strip;
}

std::vector<int> Weights(const RegionOfInterest1D& strip) {
    return std::vector<int>(strip.peakWeights->Data(), strip.peakWeights->Data() + strip.peakWeights->Length());
}

VLMatrix FlatImage() {
    VLMatrix image(40, 40, CV_8UC1);
    image.Mat().setTo(128);
    return image;
}

}  // namespace

TEST(RegionOfInterest2D, RobustMeanDropsOnlyTheLargestThatWidenTheSpread) {
    struct Case {
        std::vector<float> values;
        float mean;
    };
    const Case cases[] = {
        {{9.5f, 8, 9}, 8.8333f},      // spread within a tenth of the mean: all kept
        {{10, 30, 10, 10}, 10.0f},    // an outlier above
        {{4, 40}, 22.0f},             // never fewer than two
        {{7}, 0.0f},                  // too few
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RobustMeanTrimTop(c.values.data(), static_cast<int>(c.values.size())), c.mean, 1e-3)
            << c.values.size();
}

TEST(RegionOfInterest2D, TrimmedGapMeanCutsDoubledGaps) {
    struct Case {
        std::vector<int> gaps;
        float mean;
    };
    const Case cases[] = {
        {{8, 16, 8, 8, 8}, 8.0f},  // one missed line
        {{7, 8}, 7.5f},
        {{8, 8, 9, 8, 17, 16}, 8.25f},
        {{5}, -1.0f},
        {{}, -1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(TrimmedGapMean(c.gaps), c.mean, 1e-3) << c.gaps.size();
}

TEST(RegionOfInterest2D, MatchedExtremaWeighRunsAndCloseSingles) {
    const VLMatrix image = FlatImage();
    // 10/11 and 20/20 form a run; 30/34 closes it too far off (>= 0.3 m) and is left out;
    // 50/51 matches one entry further on in B, alone, but close enough to count.
    VLRef<RegionOfInterest1D> a = Strip(image, 0, {10, 20, 30, 50}, 5, 0);
    VLRef<RegionOfInterest1D> b = Strip(image, 1, {11, 20, 34, 40, 51}, -3, 0);
    RegionOfInterest2D::MatchExtremaWeights(*a, *b, 10.0f);
    EXPECT_EQ(Weights(*a), (std::vector<int>{40, 80, 0, 40}));
    EXPECT_EQ(Weights(*b), (std::vector<int>{40, 80, 0, 0, 40}));
    // Votes add up.
    RegionOfInterest2D::MatchExtremaWeights(*a, *b, 10.0f);
    EXPECT_EQ(Weights(*a), (std::vector<int>{80, 160, 0, 80}));
}

TEST(RegionOfInterest2D, StrongPeakSpacingFallsBackToTheStripSizesWhenTheyAgree) {
    const VLMatrix image = FlatImage();
    struct Case {
        int spacing;
        float expected;
    };
    // Strips measured 8, 9 and 9.5 (within a quarter of the smallest).
    for (const Case& c : {Case{12, 8.8333f}, Case{10, 10.0f}}) {
        std::vector<int> peaks;
        for (int i = 0; i < 6; ++i) peaks.push_back(5 + i * c.spacing);
        RegionOfInterest2D::StripTree strips = {Strip(image, 0, peaks, 50, 8), Strip(image, 1, {1, 9}, 50, 9),
                                                Strip(image, 1, {2, 12}, 50, 9.5f)};
        for (auto& s : strips) s->DefaultWeights();
        EXPECT_NEAR(RegionOfInterest2D::StrongPeakSpacing(strips, 0, strips.size()), c.expected, 1e-3) << c.spacing;
    }
}

TEST(RegionOfInterest2D, StrongPeakSpacingSkipsWeakPeaks) {
    const VLMatrix image = FlatImage();
    // The weak peak at 18 splits a 12 gap; only gaps between two strong peaks count.
    RegionOfInterest2D::StripTree strips = {Strip(image, 0, {0, 12, 18, 24, 36, 48}, 50, 12)};
    (*strips[0]->peakWeights)[2] = 1;
    strips[0]->DefaultWeights();
    EXPECT_NEAR(RegionOfInterest2D::StrongPeakSpacing(strips, 0, 1), 12.0f, 1e-3);
    RegionOfInterest2D::StripTree empty = {Strip(image, 0, {}, 50, 12)};
    EXPECT_EQ(RegionOfInterest2D::StrongPeakSpacing(empty, 0, 1), -1.0f);
}

TEST(RegionOfInterest2D, LightLineTest) {
    VLMatrix image(120, 120, CV_8UC1);
    for (int y = 0; y < 120; ++y) image.Mat().row(y).setTo((y / 8) % 2 ? 220 : 30);
    struct Case {
        int position, c;
        bool light;
    };
    const Case cases[] = {
        {12, 3, true},    // middle of a light stripe
        {20, 3, false},   // middle of a dark stripe
        {15, 3, false},   // on the edge: dark line beside it
        {12, 50, false},  // the module is too large for the span
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLightLine(&image, c.position, true, 10, 110, c.c), c.light) << c.position << " " << c.c;
}

TEST(RegionOfInterest2D, SubdivideBuildsLevelOrderedTrees) {
    const VLMatrix image = Checkerboard(21, 8, 40, 248, 1.5);
    const int box[4] = {40, 207, 40, 207};
    const int margins[2] = {24, 24};
    RegionOfInterest2D region(&image, box, margins);
    ASSERT_EQ(region.rowRegions.size(), 1u);
    region.Subdivide();
    region.Subdivide();
    ASSERT_EQ(region.rowRegions.size(), 7u);
    ASSERT_EQ(region.columnRegions.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(region.rowRegions[i]->level, i == 0 ? 0 : i < 3 ? 1 : 2) << i;
    // Node 1 splits into 3 and 4: the quarters cover the first half.
    EXPECT_EQ(region.columnRegions[3]->alongStart, region.columnRegions[1]->alongStart);
    EXPECT_EQ(region.columnRegions[4]->alongEnd, region.columnRegions[1]->alongEnd);
}

TEST(RegionOfInterest2D, RefinementMeasuresBlurredModules) {
    const VLMatrix image = Checkerboard(21, 8, 40, 248, 1.5);
    int box[4] = {40, 207, 40, 207};
    const float in[2] = {8, 8};
    float out[2] = {0, 0}, floor[2] = {0, 0};
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, box, in, out, floor, nullptr, nullptr, 4));
    EXPECT_NEAR(out[0], 8.0f, 0.3f);
    EXPECT_NEAR(out[1], 8.0f, 0.3f);
    EXPECT_EQ(box[0], 40);
    EXPECT_EQ(box[3], 207);
}

TEST(RegionOfInterest2D, RefinementMovesBlurredSidesOntoTheOuterLines) {
    // 21 modules of 12 pixels at 40..292 with a solid left column and bottom row; heavy blur
    // leaves narrow valley floors.
    const VLMatrix image = Checkerboard(21, 12, 40, 340, 4.0, true);
    // A box three pixels inside the symbol on every side.
    int box[4] = {43, 288, 43, 288};
    const float in[2] = {12, 12};
    float out[2], floor[2];
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, box, in, out, floor, nullptr, nullptr, 4095));
    ASSERT_LT(floor[0], 0.28f);
    ASSERT_LT(floor[1], 0.28f);
    EXPECT_NEAR(out[0], 12.0f, 0.2f);
    EXPECT_NEAR(box[0], 40, 2);
    EXPECT_NEAR(box[1], 292, 2);
    EXPECT_NEAR(box[2], 40, 2);
    EXPECT_NEAR(box[3], 292, 2);
    // The measuring mode leaves the sides where they were.
    int kept[4] = {43, 288, 43, 288};
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, kept, in, out, floor, nullptr, nullptr, 4));
    EXPECT_EQ(kept[0], 43);
    EXPECT_EQ(kept[2], 43);
}

TEST(RegionOfInterest2D, RefinementKeepsSidesWhenValleyFloorsAreWide) {
    // Sharp edges: the gradient valleys are flat across each module.
    const VLMatrix image = Checkerboard(21, 8, 40, 248, 0);
    int box[4] = {43, 204, 43, 204};
    const float in[2] = {8, 8};
    float out[2], floor[2];
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, box, in, out, floor, nullptr, nullptr, 4095));
    EXPECT_GE(floor[0], 0.28f);
    EXPECT_EQ(box[0], 43);
    EXPECT_EQ(box[1], 204);
}

TEST(RegionOfInterest2D, RefinementFailures) {
    const float in[2] = {8, 8};
    float out[2] = {0, 0}, floor[2] = {0, 0};
    {
        // Too few extrema on both roots: no size.
        const VLMatrix image = Checkerboard(4, 8, 40, 112, 1.5);
        const int fixedBox[4] = {40, 71, 40, 71};
        const int margins[2] = {24, 24};
        const RegionOfInterest2D region(&image, fixedBox, margins);
        ASSERT_LE(region.rowRegions[0]->peaks.size() + region.rowRegions[0]->valleys.size(), 13u);
        ASSERT_LE(region.columnRegions[0]->peaks.size() + region.columnRegions[0]->valleys.size(), 13u);
        int box[4] = {40, 71, 40, 71};
        EXPECT_FALSE(RefineCodeBoxByGridLines(&image, box, in, out, floor, nullptr, nullptr, 4095));
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(out[1], -1.0f);
    }
    {
        const VLMatrix image = Checkerboard(21, 8, 40, 248, 1.5);
        int crossed[4] = {100, 100, 40, 207};
        EXPECT_FALSE(RefineCodeBoxByGridLines(&image, crossed, in, out, floor, nullptr, nullptr, 4));
        VLMatrix empty;
        int box[4] = {0, 10, 0, 10};
        EXPECT_FALSE(RefineCodeBoxByGridLines(&empty, box, in, out, floor, nullptr, nullptr, 4));
    }
}

TEST(RegionOfInterest2D, ModeFourClampsABoxPartlyOutside) {
    const VLMatrix image = Checkerboard(21, 8, 10, 190, 1.5);
    int box[4] = {-6, 200, 10, 177};
    const float in[2] = {8, 8};
    float out[2], floor[2];
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, box, in, out, floor, nullptr, nullptr, 4));
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 189);
    EXPECT_EQ(box[2], 10);
    EXPECT_EQ(box[3], 177);
}

TEST(RegionOfInterest2D, LimitQuadKeepsTheDarkestLineSearchInside) {
    // A black bar just below the symbol pulls the bottom side; a limit above the bar keeps it off.
    VLMatrix image = Checkerboard(21, 12, 40, 340, 4.0);
    image.Mat()(cv::Rect(40, 296, 252, 3)).setTo(0);
    int free[4] = {43, 288, 43, 288}, limited[4] = {43, 288, 43, 288};
    const float in[2] = {12, 12};
    float out[2], floor[2];
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, free, in, out, floor, nullptr, nullptr, 4095));
    EXPECT_EQ(free[1], 296 + 6);
    const VLPoint_<int> limit[4] = {{10, 10}, {330, 10}, {330, 295}, {10, 295}};
    ASSERT_TRUE(RefineCodeBoxByGridLines(&image, limited, in, out, floor, nullptr, limit, 4095));
    EXPECT_LT(limited[1], 294 + 6);
}
