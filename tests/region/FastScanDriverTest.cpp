// Decisions and geometry of the fast-scan driver: area angles, the turned pass's angles, corner
// order of reversed results, which result a fallback decode keeps, which candidates the second
// phase retries and the area it rebuilds along the bars.
#include <gtest/gtest.h>

#include <cmath>

#include "region/FastScanDriver.h"
#include "scan/FastScanLocator.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

int Angle(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return (static_cast<int>(std::lround(std::atan2(b.y - a.y, b.x - a.x) * 180.0 / 3.14159265358979)) + 360) % 360;
}

}  // namespace

TEST(FastScanDriver, AreaAngles) {
    struct Case {
        VLPoint_<int> c[4];
        int H, V;
        bool antiparallel, skewed;
    } cases[] = {
        {{{10, 10}, {110, 10}, {110, 40}, {10, 40}}, 0, 270, true, false},
        {{{20, 10}, {120, 10}, {100, 50}, {0, 50}}, 0, 297, true, true},  // bars leaning right going up
        {{{10, 110}, {10, 10}, {40, 10}, {40, 110}}, 270, 180, true, false},
    };
    for (const Case& c : cases) {
        const FastScanAreaAngles a = MeasureFastScanArea(c.c);
        EXPECT_EQ(c.H, a.H);
        EXPECT_EQ(c.V, a.V);
        EXPECT_EQ(c.antiparallel, a.antiparallel);
        EXPECT_EQ(c.skewed, a.skewed);
    }
}

TEST(FastScanDriver, TurnedPassAngles) {
    const int cases[][2] = {{3, 90}, {357, 90}, {40, 130}, {0, 90}, {5, 90}, {6, 96}, {354, 84}, {355, 90}, {360, 90}};
    for (const auto& c : cases) EXPECT_EQ(c[1], FastScanVerticalAngle(c[0])) << c[0];
}

TEST(FastScanDriver, ReversedResultsTakeTheCornersFromTheOtherEnd) {
    const VLPoint_<int> in[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    VLPoint_<int> out[4];
    FastScanResultCornerOrder(true, in, out);
    EXPECT_EQ((std::vector<int>{3, 4, 1, 2}), (std::vector<int>{out[0].x, out[1].x, out[2].x, out[3].x}));
    FastScanResultCornerOrder(false, in, out);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), (std::vector<int>{out[0].x, out[1].x, out[2].x, out[3].x}));
}

TEST(FastScanDriver, WhichResultAndWhichCandidateGoOn) {
    // The scan-line result stays when the full decode's confidence is more than 30 below it.
    EXPECT_TRUE(KeepScanResult(61, 30));
    EXPECT_FALSE(KeepScanResult(60, 30));
    EXPECT_FALSE(KeepScanResult(55, 80));
    // The second phase takes candidates above the threshold whose scan covered enough.
    struct Case {
        float confidence;
        int threshold, verdict;
        bool retried;
    } cases[] = {{60.0f, 60, 0, false}, {60.5f, 60, 0, true}, {95.0f, 60, 2, false}, {0.5f, 0, 0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.retried, IsFastScanRetryCandidate(c.confidence, c.threshold, c.verdict)) << c.confidence;
}

TEST(FastScanDriver, SecondPhaseAreaFollowsTheBars) {
    // Bars leaning by 0.5 (26 degrees): the rebuilt area's sides run along them at 116 and 296
    // degrees, its upper and lower edges across them at 26 and 206 degrees.
    const VLPoint_<int> c[4] = {{100, 100}, {300, 100}, {250, 200}, {50, 200}};
    VLPoint_<int> q[4];
    BuildSlopeAlignedQuad(c, 0.5f, 1000, 1000, q);
    EXPECT_NEAR(26, Angle(q[0], q[1]), 1);
    EXPECT_NEAR(116, Angle(q[1], q[2]), 1);
    EXPECT_NEAR(206, Angle(q[2], q[3]), 1);
    EXPECT_NEAR(296, Angle(q[3], q[0]), 1);
    EXPECT_LE(q[0].y, q[3].y);  // the first pair is the upper edge
    // Corners are kept inside the image.
    BuildSlopeAlignedQuad(c, 0.5f, 200, 150, q);
    for (const VLPoint_<int>& p : q) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 200);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, 150);
    }
}
