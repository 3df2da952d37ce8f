/*
 * Checks the state an image object carries between contour steps: the index of listed contours,
 * the results that rotation invalidates, and what each clearing operation drops or keeps. The
 * tests install a binary image, fill members directly to imitate earlier steps, run one operation
 * and inspect the members afterwards. Flags and the data they describe are separate members, so
 * both are checked.
 */
#include "contour/VLContourImg.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;

using velorin::test::WhiteImage;
using velorin::test::Install;

namespace {

typedef VLPoint_<int> P;

}  // namespace

TEST(VLContourImgTest, ContourIndexEntersEachListedContourOncePerCell) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(400, 400);
    Install(image, binary);
    image.GetContourSet(true);
    // Setting the found flag by hand makes the three empty contours below stand as the search
    // result, and clearing the sized flag lets GetContourInfos bring its list to the same length.
    image.m_contoursFound = true;
    image.m_contourInfosSized = false;
    image.m_contourSet->m_contours.resize(3);
    std::vector<VLContourInfo>& infos = image.GetContourInfos();
    ASSERT_EQ(infos.size(), 3u);
    infos[2].blockCells = {P(2, 3), P(2, 4), P(2, 3), P(0, 1)};
    infos[1].blockCells = {P(0, 1)};
    // Position 0 refers to contour 2 and position 1 to contour 1. Entry 7 has no contour among the
    // three and must add nothing.
    image.m_blockIndices = {2, 1, 7};

    image.BuildContourSpatialIndex();
    ASSERT_TRUE(image.m_contourIndex);
    const VLSpatialIndexOfContours& index = *image.m_contourIndex;
    EXPECT_EQ(index.GetBaseLog2(), 6);
    // P(2, 3) is column 2, row 3, whereas Cell takes the row first. Contour 2 lists that cell
    // twice but is entered once.
    EXPECT_EQ(index.Cell(3, 2).items, std::vector<int>{0}) << "positions in the list, not contour numbers";
    EXPECT_EQ(index.Cell(4, 2).items, std::vector<int>{0});
    EXPECT_EQ(index.Cell(1, 0).items, (std::vector<int>{0, 1}));

    // Building again must not append the same positions a second time.
    image.BuildContourSpatialIndex();
    EXPECT_EQ(index.Cell(3, 2).items.size(), 1u);
}

TEST(VLContourImgTest, RotationKeepsTheOriginalAndForcesNewContours) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(100, 200);
    cv::rectangle(binary->Mat(), cv::Rect(20, 20, 30, 10), cv::Scalar(0), cv::FILLED);
    Install(image, binary);
    ASSERT_EQ(image.GetContourSet(true).size(), 1u);
    // Placed here so that its removal by the rotation can be observed.
    image.m_contourIndex = new VLSpatialIndexOfContours(100, 200, 6);

    image.RotateImage(0);
    EXPECT_EQ(image.m_originalBinaryImage.Get(), binary.Get());
    ASSERT_TRUE(image.m_binaryImage);
    EXPECT_NE(image.m_binaryImage.Get(), binary.Get()) << "even 0 degrees gives a new image";
    EXPECT_FALSE(image.m_contoursFound);
    EXPECT_FALSE(image.m_contourIndex);
    EXPECT_TRUE(image.m_inverseRotationMatrix);

    // A quarter turn swaps the sides, from 200 wide and 100 high to 100 by 200, and the one
    // rectangle must be found again in the turned image.
    image.RotateImage(90);
    EXPECT_EQ(image.m_rotationAngle, 90);
    EXPECT_EQ(image.m_width, 100);
    EXPECT_EQ(image.m_height, 200);
    EXPECT_EQ(image.GetContourSet(true).size(), 1u);
}

TEST(VLContourImgTest, BlockSizeAfterRotationFollowsTheWidth) {
    const struct {
        int width, blockSize;
    } cases[] = {{899, 30}, {900, 30}, {1800, 60}};
    // The expected sizes fit a thirtieth of the width with a floor of 30: 1800 / 30 = 60, while
    // 899 / 30 = 29 is raised to 30.
    for (const auto& c : cases) {
        VLContourImg image;
        Install(image, WhiteImage(4, c.width));
        image.m_qrBlocks.resize(2);
        image.m_intList1 = {1};
        image.m_minContourPoints = 3;
        image.ResetBlocksAfterRotation();
        EXPECT_EQ(image.m_minDMContourLength, c.blockSize) << c.width;
        EXPECT_TRUE(image.m_qrBlocks.empty());
        // The list keeps its entry although the blocks are emptied, and the minimum point count
        // goes from 3 back to 16.
        EXPECT_EQ(image.m_intList1.size(), 1u);
        EXPECT_EQ(image.m_minContourPoints, 16);
    }
}

TEST(VLContourImgTest, ClearingOperationsDropWhatTheyOwn) {
    VLContourImg image;
    EXPECT_EQ(image.m_colourModeMask, -1);
    EXPECT_EQ(image.m_scale, 1);
    EXPECT_EQ(image.m_maxCharSize, -1);
    VLRef<VLMatrix> grey = WhiteImage(10, 10), source = WhiteImage(10, 10);
    Install(image, WhiteImage(10, 10));
    image.m_grayImage = grey;
    image.m_sourceImage = source;
    image.m_roiRect = {1, 2, 3, 4};
    image.m_contourLines = new VLVector<VL_ContourLine>();
    image.m_linesExtracted = true;
    image.m_contourIndexFilled = true;
    image.m_qrBlocks.resize(1);
    image.m_pointLineLinks.resize(2);
    image.m_lineIndex = new VLSpatialIndexOfLines(10, 10, 4);

    // Copying shares the referenced line list but duplicates the block vector, so clearing one
    // object leaves the other's contents intact.
    VLContourImg copy(image);
    EXPECT_EQ(copy.m_contourLines.Get(), image.m_contourLines.Get());
    EXPECT_EQ(copy.m_qrBlocks.size(), 1u);

    image.ClearDerived();
    EXPECT_EQ(image.m_sourceImage.Get(), source.Get());
    EXPECT_EQ(image.m_grayImage.Get(), grey.Get());
    // The reported width is that of the rectangle set above, 3, not the 10 of the images.
    EXPECT_EQ(image.GetImageInfo()->width, 3);
    EXPECT_FALSE(image.m_binaryImage);
    EXPECT_FALSE(image.m_contourLines);
    EXPECT_FALSE(image.m_lineIndex);
    EXPECT_FALSE(image.m_linesExtracted);
    EXPECT_FALSE(image.m_contourIndexFilled);
    EXPECT_TRUE(image.m_qrBlocks.empty());
    EXPECT_TRUE(image.m_pointLineLinks.empty());
    EXPECT_TRUE(copy.m_contourLines) << "the copy keeps its reference";

    copy.ReleaseImages();
    EXPECT_FALSE(copy.m_sourceImage);
    EXPECT_FALSE(copy.m_grayImage);
    EXPECT_FALSE(copy.m_contourLines);
    // After ReleaseImages a set flag no longer implies that the lines exist; only Reset clears it.
    EXPECT_TRUE(copy.m_linesExtracted) << "flags stay";

    copy.Reset();
    EXPECT_FALSE(copy.m_linesExtracted);
    EXPECT_EQ(copy.m_roiRect.x, 1) << "the rectangle survives a reset";
}
