#include "locate/AlignmentPatternFinder.h"

#include <gtest/gtest.h>

#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using velorin::test::WhiteImage;
using zxing::qrcode::AlignmentPattern;
using zxing::qrcode::AlignmentPatternFinder;

namespace {

using P = VLPoint_<int>;

// A 5 x 5-module alignment pattern of module 4 whose centre module covers
// pixels 48..51 in both directions.
VLRef<VLMatrix> AlignmentImage() {
    VLRef<VLMatrix> img = WhiteImage(100, 100);
    cv::rectangle(img->Mat(), cv::Rect(40, 40, 20, 20), cv::Scalar(0), cv::FILLED);
    cv::rectangle(img->Mat(), cv::Rect(44, 44, 12, 12), cv::Scalar(255), cv::FILLED);
    cv::rectangle(img->Mat(), cv::Rect(48, 48, 4, 4), cv::Scalar(0), cv::FILLED);
    return img;
}

}  // namespace

TEST(AlignmentPatternFinderTest, RunRatios) {
    AlignmentPatternFinder finder(AlignmentImage(), 0, 0, 100, 100, 4.0f);
    const struct {
        int32_t counts[3];
        bool expected;
    } cases[] = {
        {{4, 4, 4}, true}, {{1, 4, 4}, true}, {{0, 4, 4}, false}, {{7, 4, 4}, true}, {{7, 7, 4}, false},
        // The sum may miss 3 modules (12) by less than 1.14 modules (4.56): 16 passes, 17 does not.
        {{6, 6, 4}, true}, {{7, 6, 4}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, finder.CheckRunRatios(c.counts)) << c.counts[0] << " " << c.counts[1];
    // No module size: nothing matches (the bounds are strict).
    AlignmentPatternFinder zero(AlignmentImage(), 0, 0, 100, 100, 0.0f);
    const int32_t none[3] = {0, 0, 0};
    EXPECT_FALSE(zero.CheckRunRatios(none));
}

TEST(AlignmentPatternFinderTest, SingleSightingComesBackAtTheEnd) {
    // A window of one row sees the pattern once.
    AlignmentPatternFinder finder(AlignmentImage(), 30, 50, 40, 1, 4.0f);
    VLRef<AlignmentPattern> p = finder.Find();
    ASSERT_TRUE(p);
    ASSERT_EQ(1u, finder.possibleCenters.size());
    EXPECT_EQ(finder.possibleCenters[0], p);
    EXPECT_FLOAT_EQ(49.5f, p->GetX());
    EXPECT_FLOAT_EQ(49.5f, p->GetY());
    EXPECT_FLOAT_EQ(4.0f, p->estimatedModuleSize);
    EXPECT_EQ(P(49, 43), p->ringPoints->top);
    EXPECT_EQ(P(49, 56), p->ringPoints->bottom);
    EXPECT_EQ(P(43, 50), p->ringPoints->left);
    EXPECT_EQ(P(56, 50), p->ringPoints->right);
}

TEST(AlignmentPatternFinderTest, SecondSightingMergesAtOnce) {
    AlignmentPatternFinder finder(AlignmentImage(), 30, 30, 40, 40, 4.0f);
    VLRef<AlignmentPattern> p = finder.Find();
    ASSERT_TRUE(p);
    ASSERT_EQ(1u, finder.possibleCenters.size());
    EXPECT_NE(finder.possibleCenters[0], p);
    EXPECT_EQ(finder.possibleCenters[0]->ringPoints, p->ringPoints);
    EXPECT_NEAR(49.5f, p->GetX(), 0.01f);
    EXPECT_NEAR(49.5f, p->GetY(), 0.01f);
}

TEST(AlignmentPatternFinderTest, RowEndingInTheLightRunIsStillTested) {
    // The window ends at column 54, inside the light run after the centre.
    AlignmentPatternFinder finder(AlignmentImage(), 30, 50, 24, 1, 4.0f);
    VLRef<AlignmentPattern> p = finder.Find();
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(48.5f, p->spanCentre.GetX());  // counts 4, 4, 2 ending at column 54
    EXPECT_FLOAT_EQ(49.5f, p->runCentre.GetX());
}

TEST(AlignmentPatternFinderTest, DiagonalLightRunLimits) {
    AlignmentPatternFinder finder(AlignmentImage(), 0, 0, 100, 100, 4.0f);
    // The up-right light run has 4 pixels: it fails at max count 4 only.
    EXPECT_FALSE(finder.CheckDiagonalRuns(49, 49, 4, 12));
    EXPECT_TRUE(finder.CheckDiagonalRuns(49, 49, 5, 12));
    EXPECT_FALSE(finder.CheckDiagonalRuns(49, 49, 5, 60));  // totals too far apart
}

TEST(AlignmentPatternFinderTest, LightDiagonalRunEndsAtTheBorder) {
    // A dark block in the corner with nothing around it: the light diagonal
    // runs out of the image instead of reading past it.
    VLRef<VLMatrix> img = WhiteImage(8, 8);
    cv::rectangle(img->Mat(), cv::Rect(2, 2, 4, 4), cv::Scalar(0), cv::FILLED);
    AlignmentPatternFinder finder(img, 0, 0, 8, 8, 2.0f);
    EXPECT_FALSE(finder.CheckDiagonalRuns(3, 3, 100, 6));
    EXPECT_FALSE(finder.Find());
}

TEST(AlignmentPatternFinderTest, WindowOutsideTheImageFindsNothing) {
    AlignmentPatternFinder finder(AlignmentImage(), 500, 0, 40, 40, 4.0f);
    EXPECT_FALSE(finder.Find());
    AlignmentPatternFinder tall(AlignmentImage(), 30, 90, 40, 400, 4.0f);
    EXPECT_FALSE(tall.Find());
}
