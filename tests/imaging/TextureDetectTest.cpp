/*
 * Checks texture detection by run widths, from the scoring of a single histogram up to the verdict
 * on a whole image. Striped images give known run widths, and ready-made run lists can be passed
 * in place of them.
 */
#include "imaging/TextureDetect.h"

#include <gtest/gtest.h>

#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

// Vertical stripes, starting with a light one. The pattern repeats every 2 * width columns, and
// that period is the mean width expected below: 4 for width 2, 8 for width 4.
VLMatrix Stripes(int size, int width) {
    VLMatrix m(size, size, CV_8UC1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) m.Mat().at<uint8_t>(y, x) = (x / width) % 2 ? 0 : 255;
    return m;
}

}  // namespace

TEST(TextureDetect, RunLengthScores) {
    // Widths count from 1, so the entry at index 1 is reported as peak 2. Its 100 runs exceed the
    // 90 asked for, but the score stops at 100.
    int h[10] = {0, 100, 0, 0, 0, 0, 0, 0, 0, 0};
    int peak = 0, total = 0;
    float share = 0;
    PeakConcentration(h, &peak, &total, &share, 10);
    EXPECT_EQ(peak, 2);
    EXPECT_EQ(total, 100);
    EXPECT_FLOAT_EQ(share, 1.0f);
    EXPECT_EQ(ScoreRunLengthHistogram(h, &peak, 10, 4, 90), 100);

    int h4[10] = {0, 0, 0, 50, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ScoreRunLengthHistogram(h4, &peak, 10, 4, 90), 55);  // count factor 50 / 90
    int h8[10] = {0, 0, 0, 0, 0, 0, 0, 25, 0, 0};
    EXPECT_EQ(ScoreRunLengthHistogram(h8, &peak, 10, 4, 90), 0);   // peak twice the expected width

    // Without any runs the share must be 0 and not the result of a division by zero.
    int zeros[4] = {};
    PeakConcentration(zeros, &peak, &total, &share, 4);
    EXPECT_EQ(peak, 4);
    EXPECT_EQ(share, 0.0f);
}

TEST(TextureDetect, StripesBySensitivity) {
    struct Case {
        int width, sensitivity;
        bool textured;
        int meanWidth;
    };
    const Case cases[] = {
        {2, 1, true, 4}, {2, 5, true, 4}, {2, 8, true, 4}, {2, 9, true, 0}, {2, 0, false, 4},
        {4, 7, false, 0}, {4, 8, true, 8},
        {8, 8, false, 0},
    };
    for (const Case& c : cases) {
        VLMatrix img = Stripes(400, c.width);
        int meanWidth = -1;
        EXPECT_EQ(DetectTextureByRunWidths(img, &meanWidth, c.sensitivity), c.textured)
            << "width " << c.width << " sensitivity " << c.sensitivity;
        if (c.textured) {
            EXPECT_EQ(meanWidth, c.meanWidth) << "width " << c.width;
        }
    }
}

// Even sensitivity 9, which accepts the stripes above, must not accept a side of 14, and the mean
// width is reset to 0.
TEST(TextureDetect, SmallImagesAreNeverTextured) {
    VLMatrix img(14, 400, CV_8UC1);
    img.Mat().setTo(255);
    int meanWidth = -1;
    EXPECT_FALSE(DetectTextureByRunWidths(img, &meanWidth, 9));
    EXPECT_EQ(meanWidth, 0);
}

TEST(TextureDetect, RunListsVotePerList) {
    // The pixels are not set here, so the verdict has to come from the lists.
    VLMatrix img(400, 400, CV_8UC1);
    std::vector<VLRunRecordList> lists(5);
    for (auto& l : lists)
        for (int i = 0; i < 200; ++i) l.push_back({i * 2, 2});
    int meanWidth = 0;
    EXPECT_TRUE(DetectTextureByRunWidths(img, &meanWidth, 5, &lists));
    EXPECT_EQ(meanWidth, 4);
}
