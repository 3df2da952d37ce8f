/*
 * Checks how the text detection judges stroke shapes, finds the usual character size with its
 * mode, and reports both through its operation table. The first tests feed it hand-made records,
 * so that each peak can be counted by hand. The page test runs the contour classifier first,
 * because DetectText works from the unclassified blocks left in the shared image. Results are read
 * back from the detection itself, where -1 stands for a size or angle not found.
 */
#include <gtest/gtest.h>

#include <thread>

#include "BlocksTestSupport.h"
#include "blocks/ContourClassifier.h"

using namespace blockstest;
using velorin::VLContourInfo;
using velorin::VLTextDetection;
using velorin::qtx::VLTextDetectionModuleLoader;

TEST(TextDetection, StrokeShapes) {
    struct Case {
        float s[4];
        int mark;
        bool stroke;
    } cases[] = {
        {{10, 40, 10, 40}, 1, true},   // long along sides 1 and 3
        {{40, 10, 40, 10}, 2, true},
        {{10, 40, 4, 40}, 0, false},   // uneven short sides
        {{20, 30, 20, 30}, 0, false},  // not elongated
        {{20, 20, 20, 20}, 0, false},
    };
    for (const Case& c : cases) {
        VLContourInfo r;
        std::copy(c.s, c.s + 4, r.sideLengths);
        // Only 0x100 is compared below, so the 0x20 set here cannot pass for the stroke mark.
        r.typeFlags = 0x20;
        VLTextDetection::JudgeStrokeShape(r);
        EXPECT_EQ(c.mark, r.elongationClass);
        EXPECT_EQ(c.stroke, (r.typeFlags & 0x100) != 0);
    }
    VLContourInfo judged;
    std::copy(cases[0].s, cases[0].s + 4, judged.sideLengths);
    // With class 0 set beforehand, the sides that gave class 1 above must leave it at 0. The flags
    // must come out as exactly 0x20, so 0x100 stays clear.
    judged.elongationClass = 0;
    VLTextDetection::JudgeStrokeShape(judged);
    EXPECT_EQ(0, judged.elongationClass);
    EXPECT_EQ(0x20u, judged.typeFlags);
}

TEST(TextDetection, CharacterSizeModesAndTies) {
    VLContourImg image;
    std::vector<VLContourInfo> records(6);
    // Blocks 0 to 3 stay below the bound of 20 passed to each call; 4 and 5 exceed it in both
    // directions.
    const int sizes[6][2] = {{5, 8}, {5, 8}, {15, 8}, {15, 8}, {40, 40}, {41, 41}};
    for (int k = 0; k < 6; ++k) records[static_cast<size_t>(k)].boundingRect = velorin::VLRect{0, 0, sizes[k][0], sizes[k][1]};
    VLTextDetection detection(&image);
    // No block can have a size of -7, so a call that writes nothing fails the checks.
    int w = -7, h = -7;
    // Two equal width peaks: the smaller wins.
    detection.ComputeCharSize(records, {0, 1, 2, 3}, w, h, 20, 0, false, false);
    EXPECT_EQ(5, w);
    EXPECT_EQ(8, h);
    // Smoothed over five bins the first bin reaching the peak sum is taken.
    detection.ComputeCharSize(records, {0, 1, 2, 3}, w, h, 20, 2, false, false);
    // The two votes at width 5 give bins 3 to 7 the sum 2, and those at width 15 do the same for
    // bins 13 to 17, so the first is 3. The four votes at height 8 fill bins 6 to 10 alike, which
    // gives 6.
    EXPECT_EQ(3, w);
    EXPECT_EQ(6, h);
    // Heights agree, widths do not.
    EXPECT_EQ(2, detection.ComputeCharSize(records, {0, 1, 2, 3}, w, h, 20, 2, true, false));
    // Every block above the bound: nothing counted, sizes kept, no text.
    w = h = 3;
    EXPECT_EQ(0, detection.ComputeCharSize(records, {4, 5}, w, h, 20, 2, true, false));
    EXPECT_EQ(3, w);
    EXPECT_EQ(3, h);
}

TEST(TextDetection, NoUnclassifiedBlocksMeansNoText) {
    VLContourImg image;
    // Block indices alone are not enough: the unclassified list stays unfilled, and no records are
    // filed for these two.
    image.m_blockIndices = {0, 1};
    VLTextDetection detection(&image);
    detection.DetectText();
    EXPECT_EQ(0, detection.m_charSizeMode);
    EXPECT_EQ(-1, detection.m_charWidth);
    EXPECT_EQ(-1, detection.m_charHeight);
    EXPECT_TRUE(detection.m_charCandidates.empty());
}

TEST(TextDetection, PrintedTextPage) {
    VLContourImg image;
    Install(image, Fixture("text.png"));
    velorin::qtx::QTXContourClassifier classifier(&image);
    classifier.ClassifyContours();
    // Without unclassified blocks DetectText would report no text, as in the test above, and the
    // size checks would fail for the wrong reason.
    ASSERT_FALSE(image.m_unclassifiedBlocks.empty());
    VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
    loader.DetectText(classifier.m_textDetection);
    // Lower-case letters of about 12 pixels with taller capitals: the widths agree best.
    EXPECT_EQ(1, loader.GetCharSizeMode(classifier.m_textDetection));
    const int height = loader.GetCharHeight(classifier.m_textDetection);
    EXPECT_GE(height, 10);
    EXPECT_LE(height, 18);
    const int width = loader.GetCharWidth(classifier.m_textDetection);
    EXPECT_GE(width, 8);
    EXPECT_LE(width, 16);
    EXPECT_EQ(std::max(height, loader.GetCharWidth(classifier.m_textDetection)),
              loader.GetMaxCharSize(classifier.m_textDetection));
    // This has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(nullptr, loader.GetCharCandidates(classifier.m_textDetection));
    EXPECT_FALSE(loader.GetCharCandidates(classifier.m_textDetection)->empty());
}

TEST(TextDetection, TableBindsOnceAndEmptyPositionsDoNothing) {
    VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
    // Both threads bind the one shared loader at once. They hold it by reference and are joined
    // before its state is read.
    std::thread a([&loader] { loader.BindBuiltinFunctions(); });
    std::thread b([&loader] { loader.BindBuiltinFunctions(); });
    a.join();
    b.join();
    ASSERT_TRUE(loader.IsBound());

    VLContourImg image;
    velorin::qtx::TextDetectionRef detection;
    loader.CreateTextDetection(&detection, &image);
    ASSERT_TRUE(detection);
    detection->m_charWidth = 9;
    detection->m_charHeight = 4;
    detection->m_charSizeMode = 1;
    EXPECT_EQ(9, loader.GetMaxCharSize(detection));  // whatever the mode says
    // Without blocks the orientation estimate has no votes: the detection keeps its values.
    VLContourImg empty;
    velorin::qtx::TextDetectionRef other;
    loader.CreateTextDetection(&other, &empty);
    loader.EstimateTextOrientation(other, &empty.GetContourInfos());
    EXPECT_EQ(-1, loader.GetTextAngle(other));
    EXPECT_EQ(0, loader.GetTextDirection(other));
    // The reset drops the 9 and 4 set above, so the larger of the two sizes is -1 again.
    loader.ResetTextDetection(detection);
    EXPECT_EQ(-1, loader.GetCharWidth(detection));
    EXPECT_EQ(-1, loader.GetMaxCharSize(detection));
    EXPECT_EQ(0, loader.GetMaxCharSize(velorin::qtx::TextDetectionRef()) + 1);  // no detection: -1

    velorin::VLRef<velorin::VLSpatialIndexOfContours> index;
    // The image gets its page only after the detection was made, so the index handed out must be
    // the very object the image holds at the time of the call.
    Install(image, Light(200, 300));
    loader.GetContourSpatialIndex(detection, &index);
    ASSERT_TRUE(index);
    EXPECT_EQ(index.Get(), image.m_contourIndex.Get());
    detection->UpdateGridSize();
    // In 64-pixel cells, 200 rows take 200 / 64 = 3.1, rounded up to 4, and 300 columns take 4.7,
    // rounded up to 5.
    EXPECT_EQ(4, detection->m_gridRows);
    EXPECT_EQ(5, detection->m_gridCols);
    EXPECT_EQ(20, detection->m_gridCellCount);
}
