// The large-distance extension: distance picking, caps, settings, the end
// confirmation and a partly located bar code extended to its real end.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "classify/LargeDisExtendBdAdjuster.h"
#include "geometry/CodeArea.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

using test::WhiteImage;

TEST(ExtensionDistanceTest, ThreeLinesAgreeOrNot) {
    struct Case {
        int d[3];
        int D;
        bool agreed;
    } cases[] = {{{37, 40, 38}, 40, true}, {{40, 20, 38}, 40, false}, {{40, 30, 20}, -1, false}};
    for (const Case& c : cases) {
        int d[3] = {c.d[0], c.d[1], c.d[2]};
        bool agreed = true;
        EXPECT_EQ(extension::PickThreeLineDistance(d, agreed), c.D);
        EXPECT_EQ(agreed, c.agreed);
        EXPECT_GE(d[0], d[1]);
        EXPECT_GE(d[1], d[2]);
    }
}

TEST(ExtensionDistanceTest, JumpsAreCapped) {
    EXPECT_EQ(extension::CapExtensionDistance(200, 60, 100, -1), 120);
    EXPECT_EQ(extension::CapExtensionDistance(200, 60, 100, 50), 50);
    EXPECT_EQ(extension::CapExtensionDistance(100, 60, 100, -1), 100);  // 60 x 2 = 120 is not below 100
    EXPECT_EQ(extension::CapExtensionDistance(200, 0, 100, -1), 200);
}

TEST(ExtensionDistanceTest, EndConfirmedOnAnotherLine) {
    // Bars up to x = 40, then light: an end at 36 is confirmed (last change at 40, 4 <= 5).
    VLRef<VLMatrix> m = WhiteImage(20, 120);
    for (int x = 0; x < 40; x += 4) cv::rectangle(m->Mat(), cv::Rect(x, 0, 2, 20), cv::Scalar(0), cv::FILLED);
    BinaryProbeLineParams p;
    p.image = m.Get();
    p.start = VLPoint_<int>(0, 10);
    p.end = VLPoint_<int>(119, 10);
    p.runReserve = -1;
    p.voteNeighbours = 1;
    VL_BinaryImageProbeLine line(p, 0);
    EXPECT_TRUE(extension::ConfirmEndOnLine(line, 36, 10.0f, 2.0f));
    EXPECT_FALSE(extension::ConfirmEndOnLine(line, 20, 10.0f, 2.0f));
    EXPECT_FALSE(extension::ConfirmEndOnLine(line, -1, 10.0f, 2.0f));
    // Past the line's end nothing is walked: a = 0 confirms.
    EXPECT_TRUE(extension::ConfirmEndOnLine(line, 500, 10.0f, 2.0f));
}

TEST(ExtensionDistanceTest, SmoothingMergesThinRuns) {
    std::vector<ProbeLineRun> runs;
    const int lens[] = {5, 1, 6, 4, 2, 3};
    int s = 0;
    for (int i = 0; i < 6; ++i) {
        ProbeLineRun r{};
        r.length = lens[i];
        r.startSample = s;
        r.colour = i % 2 ? 255 : 0;
        s += lens[i];
        runs.push_back(r);
    }
    std::vector<ProbeLineRun> out;
    extension::SmoothRuns(runs, 2, out);
    // 5 | 1 + 6 merge into 5 | 4 | 2 + 3 merge into 4.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].length, 12);
    EXPECT_EQ(out[1].length, 9);
}

struct BarArea {
    // Bars from x = 50 to 349 (widths 2, 4, 6 in turn), rows 50..149; the area covers x 50..200.
    BarArea() : image(WhiteImage(200, 400)), area(400, 200) {
        const int widths[] = {2, 4, 6, 2, 4, 2, 6, 4, 2, 6};
        bool dark = true;
        int x = 50, i = 0;
        while (x < 350) {
            const int w = std::min(widths[i++ % 10], 350 - x);
            if (dark) cv::rectangle(image->Mat(), cv::Rect(x, 50, w, 100), cv::Scalar(0), cv::FILLED);
            dark = !dark;
            x += w;
        }
        // The last element is a bar.
        cv::rectangle(image->Mat(), cv::Rect(346, 50, 4, 100), cv::Scalar(0), cv::FILLED);
        const VLPoint_<int> c[4] = {VLPoint_<int>(50, 50), VLPoint_<int>(200, 50), VLPoint_<int>(200, 149),
                                    VLPoint_<int>(50, 149)};
        area.SetCorners(c);
        area.formatContainer.locatedFormatGroup = 1;
        area.localisationMode = 2;
        for (int k = 0; k < 4; ++k) starts[k] = area.edges[k];
    }
    VLRef<VLMatrix> image;
    QTX_CodeArea area;
    int32_t directions[4] = {0, 3, 1, 2};
    VL_LineSegmentEnhanced starts[4];
};

TEST(LargeDisExtendBdAdjusterTest, SettingsFollowTheFamily) {
    BarArea b;
    LargeDisExtendBdAdjuster a(&b.area, b.image.Get(), b.directions, b.starts);
    b.area.formatContainer.locatedFormatGroup = 8;
    b.area.moduleSize = 4.0f;
    a.InitExtensionSettings(false);
    EXPECT_FLOAT_EQ(a.maxBlackInterval[2], 9.0f);
    b.area.formatContainer.locatedFormatGroup = 32;
    a.InitExtensionSettings(false);
    EXPECT_FLOAT_EQ(a.maxBlackInterval[0], 37.0f);
    b.area.formatContainer.locatedFormatGroup = 1;
    b.area.moduleSize = -1.0f;
    EXPECT_EQ(a.SelectSidesToExtend(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(a.GetOtherSides(), (std::vector<int32_t>{0, 2}));
    a.SetMaxExtension();
    EXPECT_EQ(a.maxExtension[1], 198);  // twice the mean length 99 of sides 1 and 3
}

TEST(LargeDisExtendBdAdjusterTest, PartlyLocatedBarsExtendToTheirEnd) {
    BarArea b;
    LargeDisExtendBdAdjuster a(&b.area, b.image.Get(), b.directions, b.starts);
    a.InitExtensionSettings(false);
    a.SelectSidesToExtend();
    a.SetMaxExtension();
    const int moved = a.ExtendBdLine(1, b.starts);
    EXPECT_GT(moved, 140);
    EXPECT_NEAR(b.area.edges[1].start.x, 350, 1);
    EXPECT_NEAR(b.area.edges[1].end.x, 350, 1);

    // Retracting pulls the side back to where the bars are dense next to the saved edge.
    a.RetractExtendedSides();
    EXPECT_LE(b.area.edges[1].start.x, 350);
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
