#include <gtest/gtest.h>

#include "DeblurTestElements.h"
#include "deblur/OnedDebluring.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A deblur object reading the given darkness profile (no strip).
struct ProfileFixture {
    std::vector<double> values;
    OneD_Debluring d{nullptr, nullptr, VLRef<VLMatrix>()};
    explicit ProfileFixture(std::vector<double> v) : values(std::move(v)) {
        d.profile = values.data();
        d.profileLength = static_cast<int>(values.size());
    }
};

DeblurElement Element(int start, int end, double moduleWidth) {
    DeblurElement e;
    e.start = e.sampledStart = start;
    e.end = e.sampledEnd = end;
    e.moduleWidth = moduleWidth;
    return e;
}

std::vector<double> TwoBars() {
    std::vector<double> p(20, 0.0);
    for (int k : {5, 6, 7, 12, 13, 14}) p[k] = 255;
    return p;
}

}  // namespace

TEST(FindElementWindow, DarkestOrLightestWindowLeftmostOnTies) {
    ProfileFixture f(TwoBars());
    const struct {
        int n;
        bool bar;
        double lo, hi, centre;
    } cases[] = {
        {3, true, 0, 15, 6.5},    // two equally dark windows: the left one
        {3, true, 0, 30, 6.5},    // the upper bound is pulled inside the profile
        {2, false, 4, 9, 9.0},    // the lightest two samples after the first bar
        {3, true, 10, 8, 1.5},    // empty range: the window starts at 0
        {3, true, 25, 30, -1.0},  // starts beyond the profile
        {3, true, 0, -5, -1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.centre, f.d.FindElementWindow(c.n, c.bar, 1.0, c.lo, c.hi)) << c.lo << " " << c.hi;
    EXPECT_DOUBLE_EQ(255.0, f.d.MeanProfile(5, 7));
    EXPECT_DOUBLE_EQ(191.25, f.d.MeanProfile(4, 7));
    EXPECT_DOUBLE_EQ(0.0, f.d.MeanProfile(-1, 3));
    EXPECT_DOUBLE_EQ(0.0, f.d.MeanProfile(18, 20));
}

// 1.45 modules quantise to one module but are fitted one and a half modules wide.
TEST(PlaceElements, HalfModuleOffWidthsKeepTheirExcessInTheFit) {
    std::vector<double> p(40, 0.0);
    p[10] = 255;
    ProfileFixture f(p);
    f.d.elements = {Element(10, 10, 1.0), DeblurElement()};
    f.d.barSpaceBias = 0.9f;
    f.d.PlaceElements(false, true);
    const DeblurElement& e = f.d.elements[0];
    EXPECT_EQ(1, e.fitCount);
    EXPECT_DOUBLE_EQ(10.5, e.centre);
    EXPECT_DOUBLE_EQ(9.75, e.fitStart);
    EXPECT_DOUBLE_EQ(11.25, e.fitEnd);
    EXPECT_EQ(5, f.d.elements[1].fitCount);
}

TEST(FixStartStopPatterns, WrittenWhenAtMostFourElementsMiss) {
    const std::vector<int> star = {1, 3, 1, 1, 3, 1, 3, 1, 1};
    for (int missing : {4, 5}) {
        std::vector<int> counts = star;
        for (int k = 0; k < missing; ++k) counts[2 * k] = 2;
        counts.push_back(1);
        counts.insert(counts.end(), star.begin(), star.end());
        ProfileFixture f({});
        f.d.elements = Counted(counts);
        f.d.format = 1;
        f.d.direction = 1;
        f.d.mode = 1;
        f.d.FixStartStopPatterns();
        for (int k = 0; k < 9; ++k) {
            const DeblurElement& e = f.d.elements[k];
            EXPECT_EQ(missing == 4 ? star[k] : counts[k], e.count) << missing << " " << k;
            EXPECT_EQ(missing == 4 ? 1 : 0, e.fixed) << missing << " " << k;
        }
        // The stop is "*" in list order, written from the end.
        for (int k = 10; k < 19; ++k) EXPECT_EQ(1, f.d.elements[k].fixed) << k;
    }
}

TEST(FixStartStopPatterns, Code128ForwardAlwaysGetsItsStop) {
    ProfileFixture f({});
    f.d.elements = Counted(std::vector<int>(19, 1));
    f.d.format = 2;
    f.d.direction = 1;
    f.d.mode = 1;
    f.d.FixStartStopPatterns();
    const int stop[7] = {2, 3, 3, 1, 1, 1, 2};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(stop[k], f.d.elements[12 + k].count) << k;
        EXPECT_EQ(1, f.d.elements[12 + k].fixed) << k;
    }
    const int start[3] = {2, 1, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(1, f.d.elements[k].fixed) << k;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(start[k], f.d.elements[k].fitCount) << k;
        EXPECT_EQ(1, f.d.elements[k].count) << k;  // only the fit takes the start
    }
    // Mode 0 writes nothing.
    f.d.elements = Counted(std::vector<int>(19, 1));
    f.d.mode = 0;
    f.d.FixStartStopPatterns();
    EXPECT_EQ(1, f.d.elements[12].count);
    EXPECT_EQ(0, f.d.elements[12].fixed);
}

// Without single-module spaces the bias comes from the three narrowest spaces.
TEST(EstimateBiasFromNarrowElements, NarrowestSpacesStandInForSingleModules) {
    ProfileFixture f({});
    const int widths[9] = {4, 9, 5, 7, 4, 8, 6, 10, 4};
    int x = 0;
    for (int k = 0; k < 9; ++k) {
        DeblurElement e = Element(x, x + widths[k] - 1, 4.0);
        e.fitCount = k % 2 == 0 ? 1 : 2;
        f.d.elements.push_back(e);
        x += widths[k];
    }
    f.d.elements.push_back(DeblurElement());
    f.d.EstimateBiasFromNarrowElements(f.d.elements, false);
    // Bars 4 4 4 5 6: mean of 4 4 5; spaces 7 8 9: mean of 7 8.
    EXPECT_NEAR(7.5 - 13.0 / 3, f.d.barSpaceBias, 1e-5);
}

TEST(JoinNeighbourEdges, GapsAndOverlapsMeetAtTheMidpoint) {
    ProfileFixture f({});
    std::vector<DeblurElement> list(4);
    for (DeblurElement& e : list) e.end = 3;
    list[0].fitEnd = 10.0;
    list[1].fitStart = 10.2;
    list[1].fitEnd = 20.2;
    list[2].fitStart = 20.0;
    list[2].fitEnd = 30.0;
    list[3].fitStart = 31.0;  // the closing record is not joined
    f.d.JoinNeighbourEdges(list);
    EXPECT_DOUBLE_EQ(10.1, list[0].fitEnd);
    EXPECT_DOUBLE_EQ(10.1, list[1].fitStart);
    EXPECT_DOUBLE_EQ(20.1, list[1].fitEnd);
    EXPECT_DOUBLE_EQ(20.1, list[2].fitStart);
    EXPECT_DOUBLE_EQ(30.0, list[2].fitEnd);
}

// A bar with light on its left and dark on its right leans to the light side.
TEST(ShiftElementsByContrast, BarMovesTowardsTheLighterSide) {
    std::vector<double> p(30, 0.0);
    for (int k = 10; k < 30; ++k) p[k] = 200;
    ProfileFixture f(p);
    f.d.edgeSteepness = 50;  // gain min(0.9, 1.5 x 0.9^2) = 0.9
    f.d.spaceLevel = 0;
    f.d.barLevel = 200;
    DeblurElement e = Element(10, 13, 2.0);
    e.count = 2;
    e.fitStart = 10;
    e.fitEnd = 14;
    f.d.elements = {e, DeblurElement()};
    f.d.ShiftElementsByContrast(f.d.elements);
    // L = 200 / 3 over samples 10, 9, 8; R = 200; shift = (133.3 / 133.3 x 0.9 / 2) x 2 = 0.9.
    EXPECT_NEAR(9.1, f.d.elements[0].fitStart, 1e-9);
    EXPECT_NEAR(13.1, f.d.elements[0].fitEnd, 1e-9);
    EXPECT_FALSE(f.d.elements[0].dirty);
}
