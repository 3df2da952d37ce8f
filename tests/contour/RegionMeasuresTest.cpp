#include "contour/RegionMeasures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

#include <opencv2/imgproc.hpp>

using namespace velorin;

namespace {

std::vector<VLPoint_<int>> Circle(int cx, int cy, float r, int n) {
    std::vector<VLPoint_<int>> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        pts.push_back(VLPoint_<int>(static_cast<int>(std::lround(cx + r * std::cos(a))),
                                    static_cast<int>(std::lround(cy + r * std::sin(a)))));
    }
    return pts;
}

// The traced outline of a filled shape drawn at `scale` = 1 and enlarged by pixel repetition.
std::vector<VLPoint_<int>> TracedOutline(bool disc, int size, int scale, VLRect* box) {
    cv::Mat small(size + 4, size + 4, CV_8UC1, cv::Scalar(0));
    const int c = (size + 4) / 2, r = size / 2;
    if (disc) {
        cv::circle(small, {c, c}, r, cv::Scalar(255), cv::FILLED);
    } else {  // a diamond
        const std::vector<cv::Point> corners = {{c, c - r}, {c + r, c}, {c, c + r}, {c - r, c}};
        cv::fillConvexPoly(small, corners, cv::Scalar(255));
    }
    cv::Mat big;
    cv::resize(small, big, {}, scale, scale, cv::INTER_NEAREST);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(big, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    std::vector<VLPoint_<int>> pts;
    for (const cv::Point& p : contours.at(0)) pts.push_back(VLPoint_<int>(p.x, p.y));
    const cv::Rect b = cv::boundingRect(contours[0]);
    *box = {b.x, b.y, b.width, b.height};
    return pts;
}

}  // namespace

TEST(RegionMeasures, CircularContourScores) {
    int centre[2] = {0, 0};
    float radius = 0;
    const int score = ScoreCircularContour({0, 0, 33, 33}, Circle(16, 16, 16, 100), centre, &radius);
    EXPECT_NEAR(score, 98, 2);
    EXPECT_EQ(centre[0], 16);
    EXPECT_EQ(centre[1], 16);
    EXPECT_NEAR(radius, 16.0f, 1.0f);

    EXPECT_EQ(ScoreCircularContour({0, 0, 50, 20}, Circle(25, 10, 10, 100), centre, nullptr), 0);  // aspect 40
    EXPECT_EQ(ScoreCircularContour({0, 0, 40, 20}, Circle(20, 10, 10, 7), centre, nullptr), 0);   // 7 points

    // A square outline has the right length but corners far from the inscribed circle.
    std::vector<VLPoint_<int>> square;
    for (int i = 0; i < 25; ++i) square.push_back(VLPoint_<int>(i, 0));
    for (int i = 0; i < 25; ++i) square.push_back(VLPoint_<int>(25, i));
    for (int i = 0; i < 25; ++i) square.push_back(VLPoint_<int>(25 - i, 25));
    for (int i = 0; i < 25; ++i) square.push_back(VLPoint_<int>(0, 25 - i));
    EXPECT_LT(ScoreCircularContour({0, 0, 26, 26}, square, centre, nullptr), 90);
}

// A ring rendered coarsely and scaled up has a stair outline with far more points than a
// circle of its size; it must still count as round, and shapes that are not round must not.
TEST(RegionMeasures, StairOutlineOfAnEnlargedDiscIsRound) {
    struct Case {
        bool disc;
        int size, scale;
        int minScore, maxScore;
    };
    const Case cases[] = {
        {true, 40, 1, 90, 100},  // smooth: the point count alone decides
        {true, 14, 3, 80, 100},  // 3 px stairs
        {true, 24, 3, 80, 100},
        {false, 40, 1, 0, 0},    // a diamond's outline is too short, smoothed or not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.disc ? "disc " : "diamond ") << c.size << " x" << c.scale);
        VLRect box{};
        const std::vector<VLPoint_<int>> outline = TracedOutline(c.disc, c.size, c.scale, &box);
        int centre[2] = {0, 0};
        const int score = ScoreCircularContour(box, outline, centre, nullptr);
        EXPECT_GE(score, c.minScore);
        EXPECT_LE(score, c.maxScore);
    }
    // The 3 px stair outline has about a third more points than a circle of its size.
    VLRect box{};
    const std::vector<VLPoint_<int>> stairs = TracedOutline(true, 14, 3, &box);
    const float expected = 0.87f * 6.283185306f * box.width / 2;
    EXPECT_LT(expected / stairs.size(), 0.8f);
}

TEST(RegionMeasures, BimodalityOfStripesAndFlatGrey) {
    VLMatrix stripes(64, 64, CV_8UC1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) stripes.Mat().at<uint8_t>(y, x) = (x / 3) % 2 ? 30 : 220;
    VLMatrix flat(64, 64, CV_8UC1);
    flat.Mat().setTo(128);
    EXPECT_GT(ScoreRegionBimodality(stripes, {0, 0, 64, 64}), 300);
    EXPECT_EQ(ScoreRegionBimodality(flat, {0, 0, 64, 64}), 0);
    EXPECT_EQ(ScoreRegionBimodality(stripes, {0, 0, 15, 64}), 0);
    // Squares outside the image are left out, not read.
    EXPECT_LT(ScoreRegionBimodality(stripes, {40, 40, 64, 64}), ScoreRegionBimodality(stripes, {0, 0, 64, 64}));

    VLMatrix colour(64, 64, CV_8UC3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            colour.Mat().at<cv::Vec3b>(y, x) = (x / 3) % 2 ? cv::Vec3b(30, 30, 30) : cv::Vec3b(220, 220, 220);
    EXPECT_GT(ScoreRegionBimodality(colour, {0, 0, 64, 64}), 0);
}

TEST(RegionMeasures, EdgeLineOfAStepEdge) {
    VLMatrix img(100, 120, CV_8UC1);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) img.Mat().at<uint8_t>(y, x) = x < 60 ? 20 : 230;
    VLRect rect = {10, 10, 100, 80};
    VL_LineSegmentEnhanced edge(VLPoint_<int>(-1, -1), VLPoint_<int>(-1, -1));
    FindEdgeLineInRect(img, rect, edge, true, true, -1);
    EXPECT_NEAR(edge.start.x, 59, 1);
    EXPECT_NEAR(edge.end.x, 59, 1);
    EXPECT_NE(edge.start.y, edge.end.y);

    // Light to dark only: nothing found, the output keeps its value.
    VL_LineSegmentEnhanced untouched(VLPoint_<int>(-1, -1), VLPoint_<int>(-2, -2));
    rect = {10, 10, 100, 80};
    FindEdgeLineInRect(img, rect, untouched, true, false, -1);
    EXPECT_EQ(untouched.start.x, -1);
    EXPECT_EQ(untouched.end.x, -2);

    // A channel of a colour image: the rectangle moves to the origin, the line comes back.
    VLMatrix colour(100, 120, CV_8UC3);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) colour.Mat().at<cv::Vec3b>(y, x) = cv::Vec3b(0, y < 50 ? 10 : 240, 0);
    rect = {10, 10, 100, 80};
    VL_LineSegmentEnhanced horizontal(VLPoint_<int>(-1, -1), VLPoint_<int>(-1, -1));
    FindEdgeLineInRect(colour, rect, horizontal, false, true, 1);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_NEAR(horizontal.start.y, 49, 1);
    EXPECT_NEAR(horizontal.end.y, 49, 1);
}
