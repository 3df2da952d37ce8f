#include "locate/OneDContourLocator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/DecodeClock.h"
#include "locate/OneDRunHelpers.h"
#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::Bar;
using velorin::test::ZoneRegion;

namespace {

using P = VLPoint_<int>;

// n upright bars of length 40 every 6 pixels from x = 100, seeded in the middle.
struct LocatedRun {
    LocatedRun(int n, int width, uint8_t polarity = 1, std::vector<int> widths = {}) {
        std::vector<CodeConnBlock> bars;
        for (int i = 0; i < n; ++i)
            bars.push_back(Bar(100 + 12 * i, 50, widths.empty() ? width : widths[i], 40, 0, polarity));
        zr.reset(new ZoneRegion(bars));
        zr->region.m_formatIds = static_cast<int32_t>(0xFE3FFFFFu);
        seed = n / 2;
        zr->Grow(seed, zone);
        QTX1DContourLocator locator(&zr->region);
        found = locator.LocateOneDCodeArea(areas, seed, zone, zr->flags.data());
    }
    std::unique_ptr<ZoneRegion> zr;
    ContourBlockZone zone;
    std::vector<VLRef<QTX_CodeArea>> areas;
    int seed;
    bool found;
};

std::vector<BarLineRecord> Gaps(const std::vector<float>& gaps) {
    std::vector<BarLineRecord> g;
    for (size_t i = 0; i < gaps.size(); ++i) {
        BarLineRecord r;
        r.index = static_cast<int>(i);
        r.position = gaps[i];
        g.push_back(r);
    }
    return g;
}

}  // namespace

TEST(OneDContourLocatorTest, RunOfBarsBecomesALinearArea) {
    LocatedRun run(12, 4);
    ASSERT_TRUE(run.found);
    ASSERT_EQ(1u, run.areas.size());
    const QTX_CodeArea& a = *run.areas[0];
    // Outer edges of the first and last bar, closed at the bars' ends.
    std::vector<P> corners(a.corners, a.corners + 4);
    for (const P& expected : {P(100, 50), P(236, 50), P(236, 90), P(100, 90)})
        EXPECT_NE(corners.end(), std::find(corners.begin(), corners.end(), expected)) << expected.x << "," << expected.y;
    EXPECT_EQ(0x23, a.formatContainer.locatedFormatGroup);
    EXPECT_EQ(2, a.localisationMode);
    EXPECT_EQ(1, a.barSideMarker);
    EXPECT_EQ(85, a.linearConfidence);
    EXPECT_EQ(1, a.barcodeColourMode);
    EXPECT_EQ(12u, a.memberList.size());
    for (uint8_t f : run.zr->flags) EXPECT_EQ(kBlockConsumed, f);
}

TEST(OneDContourLocatorTest, LinearConfidenceFromElevenBars) {
    for (int n : {10, 11}) {
        LocatedRun run(n, 4);
        ASSERT_TRUE(run.found) << n;
        EXPECT_EQ(n == 11 ? 85 : 0, run.areas[0]->linearConfidence) << n;
    }
}

TEST(OneDContourLocatorTest, TwoBarsNeedUnequalWidths) {
    for (int wide : {9, 10}) {
        LocatedRun run(2, 0, 1, {3, wide});
        EXPECT_EQ(wide == 10, run.found) << wide;
        for (uint8_t f : run.zr->flags) EXPECT_EQ(kBlockConsumed, f);
    }
}

TEST(OneDContourLocatorTest, LightBarsGiveColourMode32) {
    LocatedRun run(6, 4, 0);
    ASSERT_TRUE(run.found);
    EXPECT_EQ(32, run.areas[0]->barcodeColourMode);
}

TEST(OneDContourLocatorTest, MarkedEdgeDirections) {
    CodeConnBlock a = Bar(0, 0, 4, 40), b = Bar(10, 0, 4, 40);
    EXPECT_FALSE(SameMarkedEdgeDirection(a, b));
    a.sideIndex = 1;  // P1 -> P2 runs down
    b.sideIndex = 3;  // P3 -> P0 runs up
    EXPECT_FALSE(SameMarkedEdgeDirection(a, b));
    b.sideIndex = 1;
    EXPECT_TRUE(SameMarkedEdgeDirection(a, b));
}

TEST(OneDContourLocatorTest, PDF417StartStopJudgement) {
    const struct {
        int a, b, c, d;
        int group, confidence1, confidence7;
        bool start, stop;
    } cases[] = {
        {4, 5, 0, 0, 0x2, 100, 0, true, true},  {5, 5, 0, 0, 0x2, 90, 0, true, true},
        {4, 2, 0, 0, 0x2, 80, 0, true, false},   {3, 4, 1, 2, 0x80, 0, 100, true, true},
        {3, 4, 0, 0, 0x82, 0, 65, false, false}, {3, 1, 1, 2, 0x80, 0, 80, true, false},
    };
    const CodeConnBlock startBar = Bar(100, 50, 28, 40), stopBar = Bar(300, 50, 36, 40);
    const VL_LineSegmentEnhanced first(P(100, 50), P(100, 90)), last(P(336, 50), P(336, 90));
    for (const auto& c : cases) {
        QTX_CodeArea area(400, 200);
        onedruns::JudgePDF417StartStop(area, c.a, c.b, c.c, c.d, &startBar, &stopBar, first, last);
        EXPECT_EQ(c.group, area.formatContainer.locatedFormatGroup) << c.a << c.b << c.c << c.d;
        EXPECT_EQ(c.confidence1, area.formatContainer.formatConfidence[1]);
        EXPECT_EQ(c.confidence7, area.formatContainer.formatConfidence[7]);
        EXPECT_EQ(c.start, area.startPatternFound);
        EXPECT_EQ(c.stop, area.stopPatternFound);
    }
    // Widths: the start bar 28 pixels from the first edge over 14 modules,
    // the stop bar 36 pixels from the last edge over 18.
    QTX_CodeArea area(400, 200);
    onedruns::JudgePDF417StartStop(area, 4, 5, 0, 0, &startBar, &stopBar, first, last);
    EXPECT_FLOAT_EQ(2.0f, area.startCodewordWidth);
    EXPECT_FLOAT_EQ(2.0f, area.stopCodewordWidth);
}

TEST(OneDContourLocatorTest, SplitRunsByGap) {
    std::vector<std::pair<int, int>> runs;
    // All gaps below the threshold: one run of every record.
    EXPECT_EQ(0, onedruns::SplitBarRunsByGap(Gaps({1, 1, 1, 2147483648.0f}), runs, 2, 5));
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(std::make_pair(0, 3), runs[0]);
    // Threshold 0: every record its own run, the first one the main run.
    onedruns::SplitBarRunsByGap(Gaps({1, 1, 2147483648.0f}), runs, 0, 0);
    EXPECT_EQ(std::make_pair(0, 0), runs[0]);
    // Runs of 7 and 6 records 1.5 v apart merge; the run of 5 after them
    // does not, nor does it form a side group.
    std::vector<float> gaps = {1, 1, 1, 1, 1, 1, 7.5f, 1, 1, 1, 1, 1, 7.5f, 1, 1, 1, 1, 2147483648.0f};
    EXPECT_EQ(0, onedruns::SplitBarRunsByGap(Gaps(gaps), runs, 3, 5));
    EXPECT_EQ(std::make_pair(0, 12), runs[0]);
    EXPECT_EQ(1u, runs.size());
    EXPECT_EQ(-1, onedruns::SplitBarRunsByGap(Gaps(gaps), runs, 99, 5));
}

TEST(OneDContourLocatorTest, LongRunWithUnevenEndsFitsLinesThroughTheBarEnds) {
    // 24 bars standing on y = 50, growing from 40 to 58 pixels.
    std::vector<CodeConnBlock> bars;
    for (int i = 0; i < 24; ++i) bars.push_back(Bar(100 + 10 * i, 50, 3, i < 10 ? 40 : std::min(58, 40 + 3 * (i - 9))));
    ZoneRegion zr(bars);
    zr.region.m_formatIds = static_cast<int32_t>(0xFE3FFFFFu);
    ContourBlockZone zone;
    zr.Grow(12, zone);
    ASSERT_EQ(24u, zone.members.size());
    std::vector<VLRef<QTX_CodeArea>> areas;
    QTX1DContourLocator locator(&zr.region);
    ASSERT_TRUE(locator.LocateOneDCodeArea(areas, 12, zone, zr.flags.data()));
    // The line through the bars' tops is y = 50; the one through their feet
    // runs from the short bars to the long ones.
    std::vector<P> corners(areas[0]->corners, areas[0]->corners + 4);
    std::sort(corners.begin(), corners.end(), [](const P& a, const P& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    EXPECT_NEAR(50, corners[0].y, 1);
    EXPECT_NEAR(50, corners[1].y, 1);
    EXPECT_NEAR(100, corners[0].x, 1);
    EXPECT_NEAR(333, corners[1].x, 1);
    EXPECT_GT(std::max(corners[2].y, corners[3].y), 100);
    EXPECT_LT(std::min(corners[2].y, corners[3].y), 100);
    EXPECT_EQ(85, areas[0]->linearConfidence);
}

namespace {

// Dark shapes on a light 200 x 300 image, six to a row in cells of 48 x 65.
enum Shape { kUpright60, kUpright40, kLying, kFilled, kFramed, kWide, kDot };

VLRef<VLMatrix> ShapesImage(const std::vector<Shape>& shapes) {
    VLRef<VLMatrix> m = velorin::test::WhiteImage(200, 300);
    for (size_t k = 0; k < shapes.size(); ++k) {
        const int x = 10 + 48 * static_cast<int>(k % 6), y = 5 + 65 * static_cast<int>(k / 6);
        cv::Mat& mat = m->Mat();
        auto fill = [&](int dx, int dy, int w, int h, int value) {
            cv::rectangle(mat, cv::Rect(x + dx, y + dy, w, h), cv::Scalar(value), cv::FILLED);
        };
        switch (shapes[k]) {
            case kUpright60: fill(0, 0, 4, 60, 0); break;
            case kUpright40: fill(0, 0, 4, 40, 0); break;
            case kLying: fill(0, 0, 40, 4, 0); break;
            case kFilled: fill(0, 0, 28, 46, 0); break;
            case kFramed: fill(0, 0, 28, 46, 0); fill(6, 11, 15, 24, 255); break;  // hole over half each way
            case kWide: fill(0, 0, 40, 46, 0); break;
            case kDot: fill(0, 0, 2, 2, 0); break;
        }
    }
    return m;
}

std::vector<Shape> Repeat(std::initializer_list<std::pair<Shape, int>> parts) {
    std::vector<Shape> v;
    for (const auto& p : parts) v.insert(v.end(), static_cast<size_t>(p.second), p.first);
    return v;
}

}  // namespace

// Long contours need 60 points (minimum 50); contours below 12 points and
// holes are no candidates; bars at least 48 high are tall.
TEST(OneDContourLocatorTest, RejudgeCountsUprightBarsAmongLongContours) {
    struct Case {
        const char* what;
        std::vector<Shape> shapes;
        int minPoints;
        bool expected;
        size_t candidates, tall;
    } cases[] = {
        {"14 long contours pass whatever their shapes", Repeat({{kLying, 14}}), 50, true, 14, 0},
        {"6 upright of 15 is the 40 % that passes", Repeat({{kUpright60, 3}, {kUpright40, 3}, {kLying, 9}}), 50,
         true, 15, 3},
        {"6 upright of 16 fails", Repeat({{kUpright60, 6}, {kLying, 10}}), 50, false, 0, 0},
        {"default bound of 160 points leaves no long contour", Repeat({{kLying, 15}}), 0, true, 15, 0},
        {"dark narrow boxes count, framed and wide ones do not",
         Repeat({{kDot, 3}, {kFilled, 6}, {kFramed, 5}, {kWide, 4}}), 50, true, 15, 0},
        {"5 dark narrow boxes of 15 fail", Repeat({{kFilled, 5}, {kFramed, 5}, {kWide, 5}}), 50, false, 0, 0},
    };
    for (const Case& c : cases) {
        VLContourImg region;
        velorin::test::Install(region, ShapesImage(c.shapes));
        QTX1DContourLocator locator(&region);
        EXPECT_EQ(c.expected, locator.RejudgeOneDCodeBlock(c.minPoints)) << c.what;
        EXPECT_TRUE(region.m_oneDBlocksJudged) << c.what;
        EXPECT_EQ(c.candidates, region.m_blockIndices.size()) << c.what;
        EXPECT_EQ(c.tall, region.m_intList1.size()) << c.what;
    }
}

// A crop of a bar field holds many contours of hundreds of points each: after the limit the
// contour measures stop within about 65536 points, not only every 256 contours.
TEST(OneDContourLocatorTest, RejudgeStopsByMeasuredPointsAfterTheLimit) {
    VLRef<VLMatrix> field = velorin::test::WhiteImage(400, 1210);
    for (int k = 0; k < 300; ++k)
        cv::rectangle(field->Mat(), cv::Rect(5 + 4 * k, 1, 2, 398), cv::Scalar(0), cv::FILLED);
    VLContourImg region;
    velorin::test::Install(region, field);
    const std::vector<ContourPoints>& contours = region.GetContourSet(true);
    ASSERT_EQ(300u, contours.size());
    const size_t pointsPerBar = contours[0].size();
    // The limit passed a second ago.
    region.m_timeOutVal = 0;
    region.m_algorithmBeginTime = GetDecodeClockMs() - 1000;
    QTX1DContourLocator locator(&region);
    locator.RejudgeOneDCodeBlock(-1);
    const size_t measured = region.m_blockIndices.size();
    EXPECT_GT(measured, 0u);
    EXPECT_LE((measured - 1) * pointsPerBar, 65536u) << measured << " contours of " << pointsPerBar << " points";
}
