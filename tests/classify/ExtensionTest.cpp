// The large-distance extension: distance picking, caps, settings, the end
// confirmation and a partly located bar code extended to its real end.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <vector>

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

// Elements across x from x0 (module widths, the first one dark when darkFirst), rows y0..y1.
void DrawRow(VLMatrix& image, int x0, int y0, int y1, const std::vector<int>& widths, int module, bool darkFirst) {
    int x = x0;
    bool dark = darkFirst;
    for (int w : widths) {
        if (dark) cv::rectangle(image.Mat(), cv::Rect(x, y0, w * module, y1 - y0 + 1), cv::Scalar(0), cv::FILLED);
        x += w * module;
        dark = !dark;
    }
}

// A stacked DataBar Expanded area holding one row (y 20..80) and a row below its side 2: only
// a row with an Expanded finder of the area's module and direction carries the side over it,
// to the row's far border (y 140); nothing lies above side 0.
TEST(LargeDisExtendBdAdjusterTest, SideReachesOverTheNeighbouringStackedRow) {
    const std::vector<int> chars = {2, 1, 3, 1, 1, 2, 2, 1, 1, 3, 2, 1, 1, 2, 4, 3};
    // Finder A read forward, a space first: 1 8 4 1 1.
    std::vector<int> withFinder(chars.begin(), chars.begin() + 8);
    withFinder.insert(withFinder.end(), {2, 1, 8, 4, 1, 1, 2});
    withFinder.insert(withFinder.end(), chars.begin() + 8, chars.end());
    // A row of another DataBar symbol: the finder 2 5 6 1 1 of DataBar Omnidirectional.
    std::vector<int> omniFinder(chars.begin(), chars.begin() + 8);
    omniFinder.insert(omniFinder.end(), {2, 2, 5, 6, 1, 1, 2});
    omniFinder.insert(omniFinder.end(), chars.begin() + 8, chars.end());
    const std::vector<int> plain = {2, 1, 3, 1, 1, 2, 2, 1, 1, 3, 2, 1, 1, 2, 3, 3, 2, 1, 1, 2, 3, 1, 2, 1};
    struct Case {
        const char* what;
        const std::vector<int>* row;
        int module;  // of the row below
        bool stackedFound;
        int moved;  // 0: the side stays
    } cases[] = {
        {"Expanded row below", &withFinder, 3, true, 60},
        {"DataBar finder row below", &omniFinder, 3, true, 0},
        {"bars without a finder", &plain, 3, true, 0},
        {"finder of twice the module", &withFinder, 6, true, 0},
        {"area without stacked rows", &withFinder, 3, false, 0},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> image = WhiteImage(240, 400);
        DrawRow(*image, 20, 20, 80, withFinder, 3, true);
        DrawRow(*image, 20, 90, 139, *c.row, c.module, true);
        QTX_CodeArea area(400, 240);
        const VLPoint_<int> corners[4] = {VLPoint_<int>(20, 20), VLPoint_<int>(300, 20), VLPoint_<int>(300, 80),
                                          VLPoint_<int>(20, 80)};
        area.SetCorners(corners);
        area.formatContainer.locatedFormatGroup = 33;
        area.localisationMode = 2;
        area.moduleSize = 3.0f;
        area.onedInfo.dataBarConfirmed = 1;
        area.onedInfo.stackedFound = c.stackedFound ? 1 : 0;
        const int32_t directions[4] = {0, 3, 1, 2};
        VL_LineSegmentEnhanced starts[4];
        for (int k = 0; k < 4; ++k) starts[k] = area.edges[k];
        LargeDisExtendBdAdjuster a(&area, image.Get(), directions, starts);
        EXPECT_EQ(a.ReachOverNeighbourRow(0), 0) << c.what;
        EXPECT_EQ(area.edges[0].start.y, 20) << c.what;
        EXPECT_EQ(a.ReachOverNeighbourRow(2), c.moved) << c.what;
        const int y = c.moved ? 140 : 80;
        EXPECT_EQ(area.edges[2].start.y, y) << c.what;
        EXPECT_EQ(area.edges[2].end.y, y) << c.what;
    }
}

// Each end side is measured from the outer edge of the finder lying farthest towards it, over
// every finder row. The first row here is the short last row of an Expanded Stacked symbol and
// the full row is scanned from right to left, so neither the first row alone nor the scan order
// gives the outer finders: both would measure the left side 140 px away and carry it inward.
TEST(LargeDisExtendBdAdjusterTest, DataBarEndsMeasuredFromTheOutermostFinders) {
    const struct {
        const char* what;
        int right;  // x of the area's right side (side 3)
        int category[2];
        float distance[2];
    } cases[] = {
        {"both finders inside", 220, {3, 3}, {40.0f, 30.0f}},
        {"right finder beyond side 3", 180, {3, 1}, {40.0f, -10.0f}},
    };
    for (const auto& c : cases) {
        QTX_CodeArea area(240, 100);
        const VLPoint_<int> corners[4] = {{c.right, 90}, {20, 90}, {20, 10}, {c.right, 10}};
        area.SetCorners(corners);
        area.moduleSize = 2.0f;
        OnedInfoRecord& info = area.onedInfo;
        info.sequenceFlags = 3;
        info.rowCount = 2;
        info.groups[0].cellCount = 1;
        info.groups[0].cells[0].positions = 90;
        info.groups[0].cells[0].startPoint = VLPoint_<int>(130, 70);
        info.groups[0].cells[0].endPoint = VLPoint_<int>(100, 70);
        OnedInfoGroup& full = info.groups[1];
        full.cellCount = 2;
        full.cells[0].positions = 30;
        full.cells[0].startPoint = VLPoint_<int>(190, 30);
        full.cells[0].endPoint = VLPoint_<int>(160, 30);
        full.cells[1].positions = 130;
        full.cells[1].startPoint = VLPoint_<int>(90, 30);
        full.cells[1].endPoint = VLPoint_<int>(60, 30);
        int category[2];
        float distance[2];
        ASSERT_TRUE(LargeDisExtendBdAdjuster::GetDataBarFinderSideDistances(area, category, distance)) << c.what;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(c.category[i], category[i]) << c.what << " end " << i;
            EXPECT_NEAR(c.distance[i], distance[i], 0.5f) << c.what << " end " << i;
        }
    }
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
