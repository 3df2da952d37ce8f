// The PDF417 bar test on single contours: a straight long side with a serrated far side is a
// start or stop bar; plain rectangles and stubby shapes are not.
#include <gtest/gtest.h>

#include <algorithm>

#include "blocks/Pdf417ContourClassifier.h"
#include "blocks/TextDetection.h"
#include "tests/blocks/BlocksTestSupport.h"

using namespace blockstest;
using velorin::VLContourInfo;

using velorin::qtx::QTXPdf417ContourClassifier;
using velorin::kVerdictPdf417Bar;

namespace {

// Dark 2-row teeth of the given depth on the right of a bar from x, every other pair of rows.
void SerrateRight(VLMatrix& m, int x, int y0, int y1, int depth) {
    for (int y = y0; y + 1 <= y1; y += 4) cv::rectangle(m.Mat(), cv::Rect(x, y, depth, 2), cv::Scalar(0), cv::FILLED);
}

}  // namespace

TEST(Pdf417Contour, StraightRunsAllowATenthOfTheirSpan) {
    struct Case {
        VLPoint_<int> p, q;
        int count;
        bool straight;
    } cases[] = {
        {{0, 0}, {28, 0}, 29, true},   // 29 points over 29 pixels
        {{0, 0}, {28, 0}, 32, true},   // 3 more: the tolerance is round(2.9) = 3
        {{0, 0}, {28, 0}, 33, false},
        {{0, 0}, {5, 9}, 12, true},    // short: the tolerance is at least 2
        {{0, 0}, {5, 9}, 13, false},
        {{10, 40}, {10, 0}, 41, true},  // either direction
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.straight, QTXPdf417ContourClassifier::IsStraightRun(c.p, c.q, c.count))
            << c.q.x << "," << c.q.y << " " << c.count;
}

TEST(Pdf417Contour, OnlyASerratedBarIsMarked) {
    struct Case {
        const char* name;
        bool marked;
        int sideX;  // x of the returned side's corners, -1 for no straight side
    } cases[] = {
        {"rectangle 40 x 8", false, -2},        // long straight side, opposite side straight too
        {"serrated bar", true, 20},              // straight left side, teeth on the right
        {"stub with serrated long sides", false, -2},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> binary = Light(160, 120);
        const std::string name = c.name;
        if (name == "rectangle 40 x 8") {
            cv::rectangle(binary->Mat(), cv::Rect(20, 20, 40, 8), cv::Scalar(0), cv::FILLED);
        } else if (name == "serrated bar") {
            cv::rectangle(binary->Mat(), cv::Rect(20, 20, 12, 100), cv::Scalar(0), cv::FILLED);
            SerrateRight(*binary, 32, 20, 119, 10);
        } else {
            // Teeth on both long sides: the only straight side is a short end, under 1/1.5 of
            // its neighbours.
            cv::rectangle(binary->Mat(), cv::Rect(40, 20, 20, 100), cv::Scalar(0), cv::FILLED);
            SerrateRight(*binary, 60, 24, 119, 8);
            for (int y = 24; y + 1 <= 119; y += 4) cv::rectangle(binary->Mat(), cv::Rect(32, y, 8, 2), 0, cv::FILLED);
        }
        VLContourImg image;
        Install(image, binary);
        ASSERT_EQ(1u, image.GetContourSet(true).size()) << c.name;
        image.ComputeContourInfo(0);
        std::vector<VLContourInfo>& records = image.GetContourInfos();
        QTXPdf417ContourClassifier classifier(&image);
        int skew = -1;
        const int side = classifier.JudgePdf417PatternContour(records, 0, image.GetContourSet(false), &skew);
        EXPECT_EQ(c.marked, (records[0].typeFlags & kVerdictPdf417Bar) != 0) << c.name;
        ASSERT_GE(side, 0) << c.name;
        const auto& a = records[0].corners[side];
        const auto& b = records[0].corners[(side + 1) & 3];
        if (c.sideX >= 0) {
            EXPECT_EQ(c.sideX, a.x) << c.name;
            EXPECT_EQ(c.sideX, b.x) << c.name;
        }
        // The longest straight side: for the rectangle one of its 40-pixel sides.
        if (name == "rectangle 40 x 8") {
            EXPECT_EQ(a.y, b.y);
        }
        EXPECT_EQ(-1, skew) << c.name;  // no leaning short sides here
    }
}
