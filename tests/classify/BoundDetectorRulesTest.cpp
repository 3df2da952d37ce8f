#include "classify/BoundDetectorRules.h"

#include <gtest/gtest.h>

#include <set>

using namespace velorin;
using namespace velorin::qtx;

namespace {

QTX_CodeArea MakeArea(std::initializer_list<VLPoint_<int>> corners, int width = 1000, int height = 1000) {
    QTX_CodeArea area(width, height);
    VLPoint_<int> c[4];
    int i = 0;
    for (const auto& p : corners) c[i++] = p;
    area.SetCorners(c);
    return area;
}

}  // namespace

TEST(BoundDetectorRulesTest, GroupDecidedExactlyForSingleFamiliesAndTheUsualPairs) {
    const std::set<int32_t> decided = {1, 2, 4, 8, 12, 16, 32, 33, 64, 128, 129, 256, 264, 512, 2048};
    for (int32_t g = 0; g < 4096; ++g) EXPECT_EQ(decided.count(g) == 1, IsGroupDecided(g)) << g;
    EXPECT_FALSE(IsGroupDecided(1024 | 1));
}

TEST(BoundDetectorRulesTest, OutwardDirectionsFollowTheFlatterTopEdge) {
    const struct {
        VLPoint_<int> c[4];
        int32_t expected[4];
    } cases[] = {
        // Upright, clockwise: edge 0 on top.
        {{{0, 0}, {400, 0}, {400, 100}, {0, 100}}, {kSideTop, kSideRight, kSideBottom, kSideLeft}},
        // The same box with corner 0 at the bottom left: edge 1 is the top.
        {{{0, 100}, {0, 0}, {400, 0}, {400, 100}}, {kSideLeft, kSideTop, kSideRight, kSideBottom}},
        // Tilted: the highest corner is 1; its next edge is steep, so the previous edge is the top.
        {{{0, 30}, {100, 0}, {130, 100}, {30, 130}}, {kSideTop, kSideRight, kSideBottom, kSideLeft}},
        // Tilted the other way: the highest corner 0 with a flat next edge.
        {{{10, 0}, {110, 20}, {90, 120}, {-10, 100}}, {kSideTop, kSideRight, kSideBottom, kSideLeft}},
    };
    for (const auto& c : cases) {
        QTX_CodeArea area = MakeArea({c.c[0], c.c[1], c.c[2], c.c[3]});
        int32_t out[4] = {-1, -1, -1, -1};
        AssignOutwardDirections(area.edges, out);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(c.expected[k], out[k]) << "edge " << k;
    }
}

TEST(BoundDetectorRulesTest, OppositeSidesMustStayThreePixelsApartInOrder) {
    QTX_CodeArea area = MakeArea({{0, 0}, {400, 0}, {400, 100}, {0, 100}});
    int32_t dirs[4];
    AssignOutwardDirections(area.edges, dirs);
    EXPECT_TRUE(AreBoundsWellFormed(area.edges, dirs));

    // Bottom side two pixels below the top: too close.
    VL_LineSegmentEnhanced edges[4] = {area.edges[0], area.edges[1], area.edges[2], area.edges[3]};
    edges[2].SetEndPoints(400, 2, 0, 2);
    EXPECT_FALSE(AreBoundsWellFormed(edges, dirs));
    edges[2].SetEndPoints(400, 3, 0, 3);
    EXPECT_TRUE(AreBoundsWellFormed(edges, dirs));
    // Crossed over: the bottom side above the top.
    edges[2].SetEndPoints(400, -10, 0, -10);
    EXPECT_FALSE(AreBoundsWellFormed(edges, dirs));
    // Left and right swapped in x.
    VL_LineSegmentEnhanced lr[4] = {area.edges[0], area.edges[1], area.edges[2], area.edges[3]};
    lr[1].SetEndPoints(-5, 0, -5, 100);
    EXPECT_FALSE(AreBoundsWellFormed(lr, dirs));
    // An edge shorter than 5 pixels.
    VL_LineSegmentEnhanced shortEdge[4] = {area.edges[0], area.edges[1], area.edges[2], area.edges[3]};
    shortEdge[1].SetEndPoints(400, 0, 400, 4);
    EXPECT_FALSE(AreBoundsWellFormed(shortEdge, dirs));
    // A strip four rows tall passes with a floor of 3; three rows stay too close.
    VL_LineSegmentEnhanced strip[4];
    strip[0].SetEndPoints(0, 0, 400, 0);
    strip[1].SetEndPoints(400, 0, 400, 3);
    strip[2].SetEndPoints(400, 3, 0, 3);
    strip[3].SetEndPoints(0, 3, 0, 0);
    EXPECT_FALSE(AreBoundsWellFormed(strip, dirs));
    EXPECT_TRUE(AreBoundsWellFormed(strip, dirs, 3.0f));
    strip[2].SetEndPoints(400, 2, 0, 2);
    EXPECT_FALSE(AreBoundsWellFormed(strip, dirs, 3.0f));
}

TEST(BoundDetectorRulesTest, StatisticsAreaStartsFromASmallCross) {
    QTX_CodeArea area = MakeArea({{0, 0}, {400, 0}, {400, 100}, {0, 100}});
    PrepareStatisticsCross(area);
    const int expected[4][4] = {{100, 46, 300, 46}, {267, 25, 267, 75}, {300, 54, 100, 54}, {133, 75, 133, 25}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(expected[k][0], area.edges[k].start.x) << k;
        EXPECT_EQ(expected[k][1], area.edges[k].start.y) << k;
        EXPECT_EQ(expected[k][2], area.edges[k].end.x) << k;
        EXPECT_EQ(expected[k][3], area.edges[k].end.y) << k;
    }
    EXPECT_EQ(0, area.corners[2].y - 100);  // corners untouched

    // A tall box: the width ratio scales the left and right offsets.
    QTX_CodeArea tall = MakeArea({{0, 0}, {100, 0}, {100, 400}, {0, 400}});
    PrepareStatisticsCross(tall);
    EXPECT_EQ(46, tall.edges[3].start.x);   // 50 - 100 * 0.25 / 6
    EXPECT_EQ(133, tall.edges[0].start.y);  // 200 - 400 / 6
}

TEST(BoundDetectorRulesTest, StatisticsCrossOfAnEmptyBoxIsDefined) {
    // Corners 0 and 2 equal: both ratios would divide by zero.
    QTX_CodeArea area(100, 100);
    const VLPoint_<int> c[4] = {{10, 10}, {10, 10}, {10, 10}, {10, 10}};
    area.SetCorners(c);
    PrepareStatisticsCross(area);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(10, area.edges[k].start.x);
        EXPECT_EQ(10, area.edges[k].end.y);
    }
}

TEST(BoundDetectorRulesTest, PlausibleAreasAreConvexAndNotTooThin) {
    EXPECT_TRUE(IsAreaPlausible(MakeArea({{0, 0}, {400, 0}, {400, 100}, {0, 100}})));
    // Opposite edges 200 and 9 pixels: more than 20 times apart.
    EXPECT_FALSE(IsAreaPlausible(MakeArea({{0, 0}, {200, 0}, {109, 100}, {100, 100}})));
    EXPECT_TRUE(IsAreaPlausible(MakeArea({{0, 0}, {200, 0}, {110, 100}, {100, 100}})));
    // A zero-length edge is never plausible (the ratio has no divisor).
    EXPECT_FALSE(IsAreaPlausible(MakeArea({{0, 0}, {0, 0}, {100, 100}, {0, 100}})));
}

TEST(BoundDetectorRulesTest, EndSideRefitNeedsALeadOfMoreThanTen) {
    EXPECT_EQ(1, ChooseEndSideTestQuad(40, 52));
    EXPECT_EQ(-1, ChooseEndSideTestQuad(40, 50));
    EXPECT_EQ(0, ChooseEndSideTestQuad(70, 40));
    EXPECT_EQ(-1, ChooseEndSideTestQuad(0, 0));
}

TEST(BoundDetectorRulesTest, DataBarSideWithoutStartLineKeepsTheFirstAlternative) {
    EXPECT_TRUE(KeepFirstDataBarSideAlternative(3, 10, false, 0, 0));
    EXPECT_TRUE(KeepFirstDataBarSideAlternative(1, 10, true, 2, 200));
    EXPECT_TRUE(KeepFirstDataBarSideAlternative(1, 180, true, 1, 170));
    EXPECT_FALSE(KeepFirstDataBarSideAlternative(1, 170, true, 1, 170));
    EXPECT_FALSE(KeepFirstDataBarSideAlternative(2, 190, true, 3, 10));
}

// A DataBar area stops its large steps once its rows hold both end finders and no row lies
// beyond a long side; a stacked symbol with such a row raises the step limit, up to ten.
TEST(BoundDetectorRulesTest, DataBarLargeStepDecision) {
    const struct {
        int32_t endFinders;  // sequence flags: 1 full row, 2 complete row
        uint8_t below, above, stackedFound;
        int32_t limit;
        int expected;
        int32_t limitAfter;
    } cases[] = {
        {3, 0, 0, 0, 4, 1, 4},
        {3, 0, 0, 1, 4, 1, 4},
        {1, 0, 0, 0, 4, 4, 4},
        {2, 0, 0, 1, 4, 4, 4},
        {0, 0, 0, 1, 4, 4, 4},
        {3, 1, 0, 1, 4, 4, 5},   // a row beyond keeps a complete symbol going
        {0, 0, 1, 1, 9, 4, 10},
        {0, 1, 1, 1, 10, 4, 10},  // capped
        {3, 1, 1, 0, 4, 4, 4},   // a row beyond without stacked rows found: no rise
    };
    for (const auto& c : cases) {
        OnedInfoRecord info;
        ResetOnedInfoRecord(info);
        info.sequenceFlags = c.endFinders;
        info.hasRecordA = c.below;
        info.hasRecordB = c.above;
        info.stackedFound = c.stackedFound;
        int32_t limit = c.limit;
        EXPECT_EQ(c.expected, DecideDataBarLargeStep(info, limit))
            << c.endFinders << " " << int(c.below) << int(c.above) << int(c.stackedFound);
        EXPECT_EQ(c.limitAfter, limit);
    }
}
