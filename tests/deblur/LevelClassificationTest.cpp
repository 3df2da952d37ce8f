#include <gtest/gtest.h>

#include "deblur/OnedDebluring.h"
#include "geometry/CodeArea.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Elements of the given counts laid end to end at 4 px a module, with the given darkness
// levels, plus the closing record.
std::vector<DeblurElement> Laid(const std::vector<int>& counts, const std::vector<float>& levels,
                                double module = 4.0) {
    std::vector<DeblurElement> out;
    int x = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        DeblurElement e;
        e.count = e.fitCount = counts[k];
        e.moduleWidth = module;
        e.start = e.sampledStart = x;
        x += static_cast<int>(counts[k] * module);
        e.end = e.sampledEnd = x - 1;
        e.centre = (e.start + e.end + 1) / 2.0;
        Recentre(e);
        e.level = levels[k];
        out.push_back(e);
    }
    out.push_back(DeblurElement());
    return out;
}

// Bars narrow at 150, wide at 230; spaces narrow at 90, wide at 20.
std::vector<float> Levels(const std::vector<int>& counts) {
    std::vector<float> levels;
    for (size_t k = 0; k < counts.size(); ++k)
        levels.push_back(k % 2 == 0 ? (counts[k] == 1 ? 150.0f : 230.0f) : (counts[k] == 1 ? 90.0f : 20.0f));
    return levels;
}

const std::vector<int> kCounts = {1, 1, 2, 1, 1, 2, 1, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 1, 1, 2};

}  // namespace

TEST(LevelTests, LocalRangeWindowAndClassCount) {
    std::vector<DeblurElement> e = Laid(kCounts, Levels(kCounts));
    // Range 20 .. 230: a bar at 150 is within 0.7 of it from the spaces, at 0.3 not.
    EXPECT_TRUE(IsLevelInLocalRange(e, 0, 0.7f));
    EXPECT_FALSE(IsLevelInLocalRange(e, 0, 0.3f));
    EXPECT_FALSE(IsLevelInLocalRange(e, 2, 0.7f));
    EXPECT_FALSE(IsLevelInLocalRange(e, 11, 0.7f));
    // A window of at most six elements says nothing.
    std::vector<DeblurElement> six = Laid({1, 2, 1, 3, 1, 1}, {150, 20, 150, 20, 230, 90});
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(IsLevelInLocalRange(six, i, 0.0f)) << i;

    // Levels below the narrow mean are single, above the wide mean plus half its spread wide.
    e[12].level = 140;
    EXPECT_EQ(1, LocalClassCount(e, 12, 0.5f));
    e[12].level = 240;
    EXPECT_EQ(2, LocalClassCount(e, 12, 0.5f));
    e[11].level = 95;  // a space lighter than the narrow spaces
    EXPECT_EQ(1, LocalClassCount(e, 11, 0.5f));
    // In between: the nearer class, undecided beyond factor of the gap.
    e[12].level = 170;  // 20 of 80 from the narrow mean
    EXPECT_EQ(1, LocalClassCount(e, 12, 0.3f));
    EXPECT_EQ(0, LocalClassCount(e, 12, 0.2f));
    // Two single-module bars are not enough to judge.
    std::vector<DeblurElement> few = Laid({1, 1, 2, 1, 1, 1, 3, 1, 2}, {150, 90, 230, 90, 150, 90, 230, 20, 230});
    EXPECT_EQ(0, LocalClassCount(few, 6, 0.5f));
}

TEST(LevelTests, RoomToGrowBesideLockedNeighbours) {
    std::vector<DeblurElement> e = Laid({1, 1, 2, 1, 2}, {150, 90, 230, 90, 230});
    // Centres 4 px and 6 px from the single space: 1.3 modules is 5.2 px.
    EXPECT_FALSE(HasRoomToGrow(e, 1, 0));
    EXPECT_TRUE(HasRoomToGrow(e, 1, 2));
    e[2].excluded = true;  // 6 + 2 - 2 x 4 / 2 = 4 is not below 2
    EXPECT_TRUE(HasRoomToGrow(e, 1, 2));
    e[2].fitCount = e[2].count = 4;
    EXPECT_FALSE(HasRoomToGrow(e, 1, 2));
    // The closing record is no neighbour.
    EXPECT_TRUE(HasRoomToGrow(e, 4, 100));
}

TEST(MarkWideElements, SettlesWeakSinglesAndKeepsTheCode128Start) {
    std::vector<int> counts = {2, 1, 1, 2, 3, 2, 1, 1, 2, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 1, 1, 2};
    std::vector<float> levels = Levels(counts);
    levels[4] = 150;  // a three-module bar as light as the single ones
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Laid(counts, levels, 3.0);
    d.elements[4].end -= 2;  // blurred to 7 px, under 2.8 modules
    d.format = 2;
    d.direction = 1;
    d.MarkWideElements();
    // Inside the start pattern it stays; narrow bars whose level says one module are settled.
    EXPECT_EQ(3, d.elements[4].fitCount);
    EXPECT_FALSE(d.elements[4].excluded);
    EXPECT_TRUE(d.elements[6].excluded);
    EXPECT_EQ(1, d.elements[6].fitCount);
    // Read backward the same bar is outside the end pattern: its level makes it one module.
    d.elements = Laid(counts, levels, 3.0);
    d.elements[4].end -= 2;
    d.direction = -1;
    d.MarkWideElements();
    EXPECT_EQ(1, d.elements[4].fitCount);
    EXPECT_TRUE(d.elements[4].excluded);
    EXPECT_DOUBLE_EQ(d.elements[4].centre - 1.5, d.elements[4].fitStart);
}

TEST(AdjustElementCounts, AWideTwoModuleBarBecomesThree) {
    std::vector<int> counts = {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Laid(counts, Levels(counts));
    d.elements[6].end += 3;  // 11 px against 8 px two-module bars
    std::vector<double> slope(64, 0.0);
    d.slope = slope.data();
    d.slopeLength = 64;
    d.AdjustElementCounts();
    EXPECT_EQ(3, d.elements[6].fitCount);
    EXPECT_TRUE(d.elements[6].excluded);
    EXPECT_EQ(2, d.elements[4].fitCount);
    // A slope inside the bar beyond its edges' slopes means two bars merged: left alone.
    d.elements = Laid(counts, Levels(counts));
    d.elements[6].end += 3;
    slope[d.elements[6].start + 4] = 50;
    d.AdjustElementCounts();
    EXPECT_EQ(2, d.elements[6].fitCount);
}

TEST(IsTwoWidthCode, WidesOutnumberTwosButNeverInADataBarArea) {
    // A narrow/wide code: ones and threes only.
    std::vector<int> counts = {1, 1, 3, 3, 1, 1, 3, 1, 1, 3, 1, 1, 3, 1, 1, 3, 3, 1, 1, 1, 3};
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Laid(counts, Levels(counts));
    EXPECT_TRUE(d.IsTwoWidthCode(false));
    QTX_CodeArea area(100, 100);
    area.formatContainer.locatedFormatGroup = LFG_GS1_DATABAR;
    d.dataBarContext = &area;
    EXPECT_FALSE(d.IsTwoWidthCode(false));
    d.dataBarContext = nullptr;
    // Twos in numbers make it a multi-width code.
    d.elements = Laid(kCounts, Levels(kCounts));
    EXPECT_FALSE(d.IsTwoWidthCode(false));
}
