/*
 * Runs QTXContourClassifier over fixtures and drawn shapes and checks what it leaves in the
 * VLContourImg. The constructor sets size limits on the image, and ClassifyContours then files
 * contour indices and blocks into the image's lists and verdict bits into the contour records. The
 * image must therefore be installed before the classifier is constructed, and it carries the
 * results from one run to the next. The tests cover the limits, the filed blocks, repeated runs,
 * colour modes, table grids, the time limit and the Aztec shape test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "BlocksTestSupport.h"
#include "blocks/ContourClassifier.h"

using namespace blockstest;
using velorin::kVerdictUnclaimed;
using velorin::qtx::QTXContourClassifier;

// The expected limits fit rows / 30 with a floor of 30 and rows / 16 with a floor of 10: 1200 rows
// give 40 and 75, 900 give 30 and 56, and 159 give 10 where the division alone would give 9.
TEST(ContourClassifier, TuningFollowsTheBinaryImage) {
    struct Case {
        int rows, cols;
        int dmContourLength, maxCharSize;
    } cases[] = {
        {0, 0, 30, 10}, {159, 2000, 30, 10}, {160, 2000, 30, 10}, {899, 899, 30, 56},
        {900, 1800, 30, 56}, {1200, 1500, 40, 75},
    };
    for (const Case& c : cases) {
        VLContourImg image;
        // With 0 rows no binary image is installed, and the constructor must still set the floor
        // values.
        if (c.rows > 0) Install(image, Light(c.rows, c.cols));
        // A value other than 0 goes in first, so that the check below shows the constructor
        // resetting it.
        image.m_minDMBlockSide = 7;
        QTXContourClassifier classifier(&image);
        EXPECT_EQ(c.dmContourLength, image.m_minDMContourLength) << c.rows << "x" << c.cols;
        EXPECT_EQ(c.maxCharSize, image.m_maxCharSize) << c.rows << "x" << c.cols;
        EXPECT_EQ(0, image.m_minDMBlockSide);
        EXPECT_EQ(16, image.m_minContourPoints);
        EXPECT_EQ(9, image.m_minBlockArea);
        EXPECT_TRUE(classifier.m_textDetection);
    }
}

TEST(ContourClassifier, SymbolsFileTheirFinders) {
    struct Case {
        const char* file;
        size_t qr, dm, oneD;
    } cases[] = {
        {"qr.png", 3, 0, 0},
        {"datamatrix.png", 0, 1, 0},
        {"code128.png", 0, 0, 20},
        // The start and stop patterns' bars are bars to the 1D test too.
        {"pdf417.png", 0, 0, 8},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> binary = Fixture(c.file);
        ASSERT_TRUE(binary) << c.file;
        VLContourImg image;
        Install(image, binary);
        QTXContourClassifier classifier(&image);
        classifier.ClassifyContours();
        // The finder count must match exactly; the Data Matrix and 1D counts are lower bounds, as
        // other contours may pass those tests too.
        EXPECT_EQ(c.qr, image.m_qrBlocks.size()) << c.file;
        EXPECT_LE(c.dm, image.m_dmBlockIndices.size()) << c.file;
        if (c.oneD) {
            EXPECT_LE(c.oneD, image.m_oneDBlocks.size()) << c.file;
        }
        for (const velorin::CodeConnBlock& b : image.m_qrBlocks) {
            EXPECT_GT(b.patternInfo, 80);
            EXPECT_LE(b.patternInfo, 100);
        }
        EXPECT_TRUE(std::is_sorted(image.m_oneDBlocks.begin(), image.m_oneDBlocks.end(),
                                   velorin::qtx::CompareBlocksByLength));
        // Accepted blocks no longer count as unclaimed.
        for (const velorin::CodeConnBlock& b : image.m_qrBlocks)
            EXPECT_EQ(0u, image.GetContourInfos()[static_cast<size_t>(b.contourIndex)].typeFlags & kVerdictUnclaimed);
    }
}

// Both the same classifier and a new one on the same image must add nothing, so the mark of a
// finished run has to live in the image and not in the classifier. A repeated run that appended
// its blocks would change the counts.
TEST(ContourClassifier, SecondRunIsANoOp) {
    VLContourImg image;
    Install(image, Fixture("qr.png"));
    QTXContourClassifier classifier(&image);
    classifier.ClassifyContours();
    const size_t blocks = image.m_blockIndices.size(), qr = image.m_qrBlocks.size();
    ASSERT_GT(blocks, 0u);
    classifier.ClassifyContours();
    QTXContourClassifier again(&image);
    again.ClassifyContours();
    EXPECT_EQ(blocks, image.m_blockIndices.size());
    EXPECT_EQ(qr, image.m_qrBlocks.size());
}

TEST(ContourClassifier, HoleColourModeKeepsOddDepthsOnly) {
    VLContourImg image;
    Install(image, Fixture("qr.png"), 0xFFFFFFFF, 0, 0x20);
    QTXContourClassifier classifier(&image);
    classifier.ClassifyContours();
    EXPECT_TRUE(image.m_qrBlocks.empty());
    EXPECT_TRUE(image.m_dmBlockIndices.empty());
    // An empty list would let the loop below pass without checking a single depth.
    ASSERT_FALSE(image.m_blockIndices.empty());
    for (int32_t c : image.m_blockIndices) EXPECT_EQ(1, image.GetContourInfos()[static_cast<size_t>(c)].depth % 2);
}

// The grid has the same place and size in both images, so only the step from 700 to 701 pixels can
// change the outcome.
TEST(ContourClassifier, TableGridsOnlyOnLargeImages) {
    for (int size : {700, 701}) {
        VLRef<VLMatrix> binary = Light(size, size);
        // An 8 x 8 grid of lines with a dot in every cell: 64 grandchildren.
        for (int k = 0; k <= 8; ++k) {
            // Nine lines each way, at 20, 100, up to 660, join into one dark shape. Its 64 cells
            // are the holes inside it, and the dots drawn below lie one level deeper.
            cv::line(binary->Mat(), cv::Point(20 + 80 * k, 20), cv::Point(20 + 80 * k, 660), cv::Scalar(0), 3);
            cv::line(binary->Mat(), cv::Point(20, 20 + 80 * k), cv::Point(660, 20 + 80 * k), cv::Scalar(0), 3);
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                cv::rectangle(binary->Mat(), cv::Rect(50 + 80 * x, 50 + 80 * y, 20, 20), cv::Scalar(0), cv::FILLED);
        VLContourImg image;
        Install(image, binary);
        QTXContourClassifier classifier(&image);
        classifier.ClassifyContours();
        int grids = 0;
        for (const velorin::VLContourInfo& r : image.GetContourInfos()) grids += (r.typeFlags & 0x2) ? 1 : 0;
        // Exactly one record may carry the flag: that of the grid's outer contour, not those of
        // the cells or dots.
        EXPECT_EQ(size == 701 ? 1 : 0, grids) << size;
    }
}

TEST(ContourClassifier, CharacterSizeHintsFromMoreThan200Blocks) {
    for (int count : {200, 201}) {
        VLContourImg image;
        // Sides run from 5 to 9 at a pitch of 14, which leaves at least 5 light pixels between
        // squares, so each one stays a contour of its own.
        Install(image, Squares(count, 5, 14, 320, 320, 4));
        QTXContourClassifier classifier(&image);
        classifier.ClassifyContours();
        ASSERT_EQ(static_cast<size_t>(count), image.m_unclassifiedBlocks.size());
        if (count == 200) {
            // At 200 blocks the constructor's values still stand: 320 rows fall under the floor,
            // which gives 30, and the block side stays 0.
            EXPECT_EQ(30, image.m_minDMContourLength);
            EXPECT_EQ(0, image.m_minDMBlockSide);
        } else {
            // Sides 5 to 9: modal width and height of 7 agree, side 14, length 56.
            EXPECT_EQ(56, image.m_minDMContourLength);
            EXPECT_EQ(14, image.m_minDMBlockSide);
        }
    }
}

TEST(ContourClassifier, StopTestEvery1024Contours) {
    for (bool expired : {false, true}) {
        VLContourImg image;
        Install(image, Squares(1500, 6, 12, 480, 600));
        ASSERT_EQ(1500u, image.GetContourSet(true).size());
        if (expired) {
            // A limit of 0 with a start one second in the past has run out before the first
            // contour is judged.
            image.m_timeOutVal = 0;
            image.m_algorithmBeginTime = velorin::GetDecodeClockMs() - 1000;
        }
        QTXContourClassifier classifier(&image);
        classifier.ClassifyContours();
        // The clock is first looked at on the 1024th contour, before that one is filed, so indices
        // 0 to 1022 remain: 1023 blocks. Because the test runs so rarely, even an expired run
        // files this many.
        EXPECT_EQ(expired ? 1023u : 1500u, image.m_blockIndices.size()) << expired;
    }
}

TEST(ContourClassifier, SmallAztecBullseyesAreFoundAtAnyTurn) {
    // Bull's eyes of 3-pixel modules are small enough for the shape test by corners: a turned
    // square must pass it as an upright one does (the plain box ratio fails past 13 degrees).
    for (const char* name : {"compact2_rot30", "compact2_rot45", "full4_rot30", "full12_rot45"}) {
        SCOPED_TRACE(name);
        // Fixture looks in the blocks folder by default, so the name climbs out of it into the
        // aztec folder beside it.
        VLRef<VLMatrix> binary = Fixture(std::string("../aztec/") + name + ".png");
        ASSERT_TRUE(binary);
        VLContourImg image;
        Install(image, binary);
        QTXContourClassifier classifier(&image);
        classifier.ClassifyContours();
        EXPECT_EQ(1u, image.m_aztecBlocks.size());
    }
}

TEST(ContourClassifier, RoundRingsAreNoAztecBullseye) {
    // Five rings of 3-pixel modules, alternately dark and light from the outside, drawn as squares
    // turned by 30 degrees and as circles: the squares make a bull's eye, the circles do not.
    for (bool round : {false, true}) {
        SCOPED_TRACE(round ? "circles" : "turned squares");
        VLRef<VLMatrix> binary = Light(120, 120);
        // Half widths in pixels, one module of 3 apart. The shapes are filled from the largest
        // down, so each covers the middle of the one before and leaves a ring one module wide.
        const float radii[5] = {13.5f, 10.5f, 7.5f, 4.5f, 1.5f};
        for (int k = 0; k < 5; ++k) {
            const cv::Scalar colour(k % 2 == 0 ? 0 : 255);
            if (round) {
                // cv::circle takes a whole radius, so 13.5 is drawn as 14 and 1.5 as 2.
                cv::circle(binary->Mat(), cv::Point(60, 60), static_cast<int>(radii[k] + 0.5f), colour, cv::FILLED);
            } else {
                // The size is the full side, twice the half width: 27, 21, 15, 9 and 3 pixels, or
                // 9, 7, 5, 3 and 1 modules.
                const cv::RotatedRect square(cv::Point2f(60, 60), cv::Size2f(2 * radii[k], 2 * radii[k]), 30);
                cv::Point2f v[4];
                square.points(v);
                std::vector<cv::Point> corners;
                for (const cv::Point2f& p : v) corners.emplace_back(cvRound(p.x), cvRound(p.y));
                cv::fillConvexPoly(binary->Mat(), corners, colour);
            }
        }
        VLContourImg image;
        Install(image, binary);
        QTXContourClassifier classifier(&image);
        classifier.ClassifyContours();
        EXPECT_EQ(round ? 0u : 1u, image.m_aztecBlocks.size());
    }
}
