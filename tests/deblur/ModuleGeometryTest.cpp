#include <gtest/gtest.h>

#include "deblur/OnedDebluring.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Elements of the given pixel widths laid end to end, plus the closing record.
std::vector<DeblurElement> OfWidths(const std::vector<int>& widths, double module = 4.0) {
    std::vector<DeblurElement> out;
    int x = 0;
    for (int w : widths) {
        DeblurElement e;
        e.start = e.sampledStart = x;
        x += w;
        e.end = e.sampledEnd = x - 1;
        e.centre = (e.start + e.end + 1) / 2.0;
        e.moduleWidth = module;
        e.fitCount = e.count = std::max(1, static_cast<int>(std::lround(w / module)));
        out.push_back(e);
    }
    out.push_back(DeblurElement());
    return out;
}

std::vector<int> Repeat(const std::vector<int>& pattern, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(pattern[i % pattern.size()]);
    return out;
}

}  // namespace

TEST(RefineModuleWidth, ModeOfTheSingleModuleWidthsPerColour) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    // Bars and spaces alike: 4, 4, 4, 5, 4 and some wider elements.
    std::vector<DeblurElement> both = OfWidths({4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 8, 12, 8});
    EXPECT_FLOAT_EQ(4.0f, d.RefineModuleWidth(both, 4.0f));
    // Single modules a little narrower than the estimate: the weighted mode is taken.
    std::vector<DeblurElement> narrow = OfWidths({3, 3, 3, 4, 3, 3, 4, 3, 3, 3, 8});
    EXPECT_FLOAT_EQ(3.2f, d.RefineModuleWidth(narrow, 4.0f));  // (4 x 3 + 4) / 5 per colour
    // Only one colour has single modules.
    std::vector<DeblurElement> barsOnly = OfWidths({4, 8, 4, 8, 4, 8, 4});
    EXPECT_FLOAT_EQ(-1.0f, d.RefineModuleWidth(barsOnly, 4.0f));
}

TEST(CutAtWideGap, DropsTheQuietZoneSideAndGuessesTheFormat) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<int> widths = Repeat({4, 8, 4, 4}, 59);
    widths[2] = 40;  // a quiet zone as the third record
    d.elements = OfWidths(widths);
    const int secondBar = d.elements[4].start;
    d.CutAtWideGap(4.0f);
    ASSERT_EQ(56u, d.elements.size());
    EXPECT_EQ(secondBar, d.elements[0].start);  // still a bar first
    EXPECT_EQ(2, d.format);                     // 55 elements: 6 k + 1

    // Beyond the middle: the tail goes, and one more so that a bar stays last.
    widths = Repeat({4, 8, 4, 4}, 39);
    widths[34] = 40;
    d.elements = OfWidths(widths);
    d.elements[38].moduleWidth = 1.0;
    d.CutAtWideGap(3.5f);
    ASSERT_EQ(34u, d.elements.size());
    EXPECT_EQ(256, d.format);
    EXPECT_DOUBLE_EQ(3.5, d.elements[10].moduleWidth);

    // No gap: only the module width is set.
    d.elements = OfWidths(Repeat({4, 8}, 19));
    d.format = 0;
    d.CutAtWideGap(4.5f);
    EXPECT_EQ(20u, d.elements.size());
    EXPECT_EQ(0, d.format);
    EXPECT_DOUBLE_EQ(4.5, d.elements[18].moduleWidth);
}

TEST(WidenNarrowElements, NeighboursGiveWidthInProportion) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<DeblurElement> list = OfWidths({1, 8, 1, 12, 1}, 5.0);
    d.WidenNarrowElements(list);
    // The inner bar (1 px against 5 px) takes 4 px from its spaces, 8:12, shares 1.6 and 2.4.
    EXPECT_EQ(8 - 2, list[1].end);
    EXPECT_EQ(10 + 2, list[3].start);
    EXPECT_EQ(list[1].end, list[2].start);
    EXPECT_EQ(list[3].start, list[2].end);
    // The first and the last element stay as narrow as they were.
    EXPECT_EQ(0, list[0].start);
    EXPECT_EQ(0, list[0].end);
    EXPECT_EQ(list[4].start, list[4].end);
}

TEST(GuessCode39Direction, StartAndStopPatternsAtBothEnds) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    const std::vector<int> P = {1, 3, 1, 1, 3, 1, 3, 1, 1};
    std::vector<int> counts = P;
    counts.push_back(1);
    for (int k : {3, 1, 1, 1, 1, 3, 1, 1, 3}) counts.push_back(k);  // 'A'
    counts.push_back(1);
    counts.insert(counts.end(), P.begin(), P.end());
    std::vector<DeblurElement> e;
    for (int c : counts) {
        DeblurElement x;
        x.fitCount = c;
        e.push_back(x);
    }
    e.push_back(DeblurElement());
    d.elements = e;
    EXPECT_EQ(0, d.GuessCode39Direction(2));
    EXPECT_EQ(1, d.GuessCode39Direction(1));  // 200 > 141
    std::reverse(d.elements.begin(), d.elements.end() - 1);
    EXPECT_EQ(-1, d.GuessCode39Direction(1));
    // Three mismatches at each end score 70, which counts as nothing.
    d.elements = e;
    for (int k : {0, 2, 4, 20, 22, 24}) d.elements[k].fitCount = 2;
    EXPECT_EQ(0, d.GuessCode39Direction(1));
}

TEST(PromoteDarkTwoModuleBars, NeedsSixDarkThreeModuleBars) {
    std::vector<double> profile(200, 250.0);
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    auto build = [&](int threes) {
        std::vector<int> widths;
        for (int k = 0; k < threes; ++k) widths.insert(widths.end(), {12, 4});
        widths.insert(widths.end(), {8, 4, 4});
        d.elements = OfWidths(widths);
        for (size_t i = 0; i + 1 < d.elements.size(); ++i) d.elements[i].level = i % 2 ? 20.0f : 250.0f;
    };
    d.profile = profile.data();
    d.profileLength = 200;
    build(5);
    d.PromoteDarkTwoModuleBars();
    EXPECT_EQ(2, d.elements[10].count);
    build(6);
    // Cores of 10 samples: a two-module bar needs 9 dark samples, and has 6.
    d.PromoteDarkTwoModuleBars();
    EXPECT_EQ(2, d.elements[12].count);
    d.elements[12].end += 4;  // now 12 px wide with 10 dark inner samples
    d.PromoteDarkTwoModuleBars();
    EXPECT_EQ(3, d.elements[12].count);
    EXPECT_EQ(2, d.elements[12].altCount);
    EXPECT_FLOAT_EQ(12.0f, d.elements[12].altWidth);
}

TEST(LevelClusters, WidthAtACommonLevelAndSinglesByLevelGap) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<double> profile = {0, 0, 100, 200, 200, 100, 0, 0};
    d.profile = profile.data();
    d.profileLength = static_cast<int>(profile.size());
    d.elements = OfWidths({8, 4, 4});
    d.elements[0].levelIndex = 3;
    d.elements[0].level = 200;
    d.darkestSpaceLevel = 45;
    // Level 50: crossings at 1.5 and 5.5; level 200 - 20: at 2.8 and 4.2.
    std::pair<float, float> w = d.WidthAtLevel(0, -1);
    EXPECT_FLOAT_EQ(4.0f, w.first);
    EXPECT_FLOAT_EQ(5.5f, w.second);
    EXPECT_NEAR(1.4f, d.WidthAtLevel(0, 20).first, 1e-5);

    // Bars: the lighter cluster below the first gap above 0.7 of the largest is one module.
    d.elements = OfWidths({8, 4, 8, 4, 8, 4, 8, 4, 8});
    const float levels[9] = {150, 90, 230, 20, 152, 88, 232, 22, 148};
    for (int i = 0; i < 9; ++i) d.elements[i].level = levels[i];
    std::vector<std::pair<int, float>> widths;
    EXPECT_TRUE(d.MeasureLevelClusters(true, 0, 8, widths));
    EXPECT_EQ(1, d.elements[0].count);
    EXPECT_EQ(1, d.elements[4].count);
    EXPECT_EQ(1, d.elements[8].count);
    EXPECT_EQ(2, d.elements[2].count);
    ASSERT_EQ(2u, widths.size());
    // Spaces: the darker ones above the last gap over half the largest.
    widths.clear();
    for (int i = 1; i < 9; i += 2) d.elements[i].count = d.elements[i].fitCount = 2;
    EXPECT_TRUE(d.MeasureLevelClusters(false, 0, 8, widths));
    EXPECT_EQ(2, d.elements[3].count);
    EXPECT_EQ(1, d.elements[1].count);
    EXPECT_EQ(1, d.elements[5].count);
    EXPECT_EQ(2u, widths.size());
    // Levels within 15 of each other hold no clusters.
    for (int i = 0; i < 9; ++i) d.elements[i].level = 100.0f + i;
    EXPECT_FALSE(d.MeasureLevelClusters(true, 0, 8, widths));
}
