/*
 * Checks the three builders that turn one contour's record into a CodeConnBlock. The 1D and
 * DataBar tests make the record by hand through Quad, so the expected angles and lengths can be
 * worked out on paper. The Aztec test instead draws a square and lets VLContourImg find the
 * contour and compute its record first.
 */
#include <gtest/gtest.h>

#include "BlocksTestSupport.h"
#include "blocks/ConnBlockRecords.h"
#include "geometry/LineSegment.h"

using namespace blockstest;
using velorin::CodeConnBlock;
using velorin::ContourCorner;
using velorin::VLContourInfo;

namespace {

VLContourInfo Quad(std::initializer_list<std::pair<int, int>> corners) {
    VLContourInfo r;
    int k = 0;
    for (const auto& c : corners) r.corners[k++] = ContourCorner{c.first, c.second, 0};
    r.ComputeSideLengths();
    return r;
}

}  // namespace

TEST(BlockRecords, OneDAngleAcrossZeroDegrees) {
    // The top side leans by 5 degrees and the bottom side, walked from (100, 30) to (0, 39), by
    // 175, so a plain mean would give 90 and not the expected 95.
    VLContourInfo r = Quad({{0, 0}, {100, 9}, {100, 30}, {0, 39}});
    ASSERT_EQ(5, velorin::DirectionAngleOf(100, 9));
    ASSERT_EQ(175, velorin::DirectionAngleOf(-100, 9));
    // Quad fills only the corners and side lengths, so the box is set by hand.
    r.boundingRect = velorin::VLRect{0, 0, 101, 40};
    const CodeConnBlock b = velorin::qtx::BuildOneDBlock(r, 4, 1, true);
    EXPECT_EQ(95, b.angle);
    EXPECT_EQ(95, r.classifierAngle);
    EXPECT_EQ(4, b.contourIndex);
    EXPECT_FALSE(b.isDarkOnLight);
    EXPECT_TRUE(b.isPostal);
    EXPECT_FALSE(b.longSidesFirst);
    EXPECT_EQ(static_cast<int>(r.sideLengths[0] + r.sideLengths[2]) / 2, b.length);
    EXPECT_EQ(50, b.centre.x);
    EXPECT_EQ(20, b.centre.y);
}

TEST(BlockRecords, DataBarLengthWhereTheSineVanishes) {
    VLContourInfo r = Quad({{0, 0}, {40, 0}, {40, 10}, {0, 10}});
    r.classifierAngle = 33;
    for (int angle : {0, 180}) {
        const CodeConnBlock b = velorin::qtx::BuildDataBarBlock(r, 1, -1, angle);
        EXPECT_EQ(10, std::abs(b.length)) << angle;  // the distance itself, not a division by 0
        EXPECT_TRUE(b.isWide);
        EXPECT_EQ(33, b.angle);
    }
    // The 10 pixels across are divided by the sine: 10 / 0.5 = 20.
    EXPECT_EQ(20, velorin::qtx::BuildDataBarBlock(r, 1, -1, 30).length);
    const CodeConnBlock across = velorin::qtx::BuildDataBarBlock(r, 1, 1, 90);
    EXPECT_FALSE(across.isWide);
}

TEST(BlockRecords, CompactAztecWithoutRingsTriplesItsQuad) {
    VLRef<VLMatrix> binary = Light(100, 100);
    cv::rectangle(binary->Mat(), cv::Rect(40, 40, 21, 21), cv::Scalar(0), cv::FILLED);
    VLContourImg image;
    Install(image, binary);
    ASSERT_EQ(1u, image.GetContourSet(true).size());
    image.ComputeContourInfo(0);
    const velorin::VLContourInfo& r = image.GetContourInfos()[0];
    const CodeConnBlock b = velorin::qtx::BuildAztecBlock(image, 0);
    EXPECT_TRUE(b.isCompact);
    EXPECT_EQ(50, b.centre.x);
    EXPECT_EQ(50, b.centre.y);
    for (int k = 0; k < 4; ++k) {
        // A corner at x = 40 is expected at 40 + 2 * (40 - 50) = 20.
        EXPECT_EQ(r.corners[k].x + 2 * (r.corners[k].x - 50), b.corners[k].x) << k;
        EXPECT_EQ(r.corners[k].y + 2 * (r.corners[k].y - 50), b.corners[k].y) << k;
    }
}
