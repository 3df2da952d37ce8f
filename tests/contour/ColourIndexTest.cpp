/*
 * Builds spatial colour indexes over synthetic images and checks the statistics they hold. The
 * constructor does the whole computation, so the tests paint first, pick a mode through Settings,
 * and then read cells by level, row and column. Modes 0 to 3 are checked through the score and
 * match bytes of the statistics cells, mode 6 through the brightness map, histogram and brightness
 * bins. An image without pixels has to leave the index invalid.
 */
#include "contour/ColourIndex.h"

#include <gtest/gtest.h>

#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

ColourBlockSettings Settings(int mode) {
    ColourBlockSettings s;
    s.colourMode = mode;
    s.baseLog2 = 3;  // 8-pixel cells; a 64-pixel image gives four levels
    return s;
}

// Fills the first `dark` pixels (row by row) of the 8x8 cell at (row, col) with 0.
void DarkenCell(VLMatrix& m, int row, int col, int dark) {
    // A cell holds 64 pixels, so a larger count would run on into the cell below.
    for (int i = 0; i < dark; ++i) m.Mat().at<uint8_t>(row * 8 + i / 8, col * 8 + i % 8) = 0;
}

}  // namespace

TEST(ColourIndex, TwoLevelDarknessScores) {
    VLMatrix img(64, 64, CV_8UC1);
    img.Mat().setTo(255);
    DarkenCell(img, 0, 0, 40);  // 62 % dark: int(62 * 1.42) = 88
    DarkenCell(img, 0, 1, 62);  // 96 % dark: too dark to be a code
    VLSpatialIndexOfColors index(img, Settings(0));
    ASSERT_FALSE(index.IsInvalid());
    ASSERT_GE(index.GetCoarsestLevel(), 3);

    const SpatialColourCell& mid = index.StatisticsCell(0, 0, 0);
    // 40 of 64 pixels give 62 %, which scores 88 but is expected back as 80, so the byte does not
    // keep the last digit.
    EXPECT_EQ(mid.bytes[kColourCellScores], 80);  // level 0 + 80
    EXPECT_EQ(mid.bytes[kColourCellMatchBits] & 1, 1);
    const SpatialColourCell& black = index.StatisticsCell(0, 0, 1);
    EXPECT_EQ(black.bytes[kColourCellScores], 0);
    EXPECT_EQ(black.bytes[kColourCellMatchBits], 0);
    const SpatialColourCell& white = index.StatisticsCell(0, 1, 1);
    EXPECT_EQ(white.bytes[kColourCellScores], 0);
}

TEST(ColourIndex, GreyModesAgreeAndScoreTwoModes) {
    VLMatrix img(64, 64, CV_8UC1);
    // Columns alternate in pairs between 40 and 200, giving each 8-pixel cell 32 pixels of either
    // value and so two equal peaks.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) img.Mat().at<uint8_t>(y, x) = (x / 2) % 2 ? 200 : 40;
    VLSpatialIndexOfColors grey(img, Settings(1));
    VLSpatialIndexOfColors colour(img, Settings(2));  // one channel: behaves as grey
    EXPECT_EQ(colour.GetMode(), 1);
    const SpatialColourCell& cell = grey.StatisticsCell(0, 0, 0);
    EXPECT_EQ(cell.bytes[kColourCellMatchBits] & 1, 1) << "no descriptors: slot 0 takes the score";
    EXPECT_GE(cell.bytes[kColourCellScores], 70);
    for (int L = 0; L <= grey.GetCoarsestLevel(); ++L)
        for (int r = 0; r < grey.GetLevelRows(L); ++r)
            for (int c = 0; c < grey.GetLevelCols(L); ++c)
                for (int b = 1; b < 28; ++b)
                    ASSERT_EQ(grey.StatisticsCell(L, r, c).bytes[b], colour.StatisticsCell(L, r, c).bytes[b]);
}

TEST(ColourIndex, BrightnessSkipsSaturatedPixels) {
    VLMatrix img(64, 64, CV_8UC3);
    img.Mat().setTo(cv::Scalar(0, 0, 255));  // pure red everywhere
    VLSpatialIndexOfColors index(img, Settings(6));
    ASSERT_FALSE(index.IsInvalid());
    // Grey levels scale to at most 22 (255 * 0.08627451), so 255 cannot be a brightness and marks
    // pixels or cells that have none.
    EXPECT_EQ(cv::countNonZero(index.GetBrightnessMap()->Mat() != 255), 0);
    for (int L = 0; L <= index.GetCoarsestLevel(); ++L)
        for (int r = 0; r < index.GetLevelRows(L); ++r)
            for (int c = 0; c < index.GetLevelCols(L); ++c) EXPECT_EQ(index.BrightnessCell(L, r, c).bin, 255);

    img.Mat().setTo(cv::Scalar(128, 128, 128));
    VLSpatialIndexOfColors grey(img, Settings(6));
    // 128 * 0.08627451 + 0.5 is 11.54, cut to 11; the histogram and the cell bins below use the
    // same value.
    EXPECT_EQ(grey.GetBrightnessMap()->Mat().at<uint8_t>(5, 5), static_cast<int>(128 * 0.08627451f + 0.5f));
    EXPECT_EQ(grey.GetWholeImageHistogram()->Data()[11], 64 * 64);
    EXPECT_EQ(grey.BrightnessCell(0, 0, 0).bin, 11);
}

TEST(ColourIndex, HueCellsNeedEnoughSaturatedPixels) {
    VLMatrix img(64, 64, CV_8UC3);
    img.Mat().setTo(cv::Scalar(128, 128, 128));
    img.Mat().at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);  // 1 of 64 pixels: below a tenth
    ColourBlockSettings s = Settings(3);
    s.descriptors = {{0, -1, 20}};
    s.acceptSinglePeak = 1;
    VLSpatialIndexOfColors index(img, s);
    for (int b = 1; b < 28; ++b) EXPECT_EQ(index.StatisticsCell(0, 0, 0).bytes[b], 0);

    const int r[3] = {77, 12, 252};
    // Both peaks lie 2 bins from their targets, 12 against 10 and 252 against 250, so the score
    // passes unreduced.
    EXPECT_EQ(index.HueMatchScore(r, {10, 250, 20}, true), 77);
    const int single[3] = {60, 3, -1};
    EXPECT_EQ(index.HueMatchScore(single, {0, -1, 20}, true), 60);
    const int farther[3] = {60, 9, -1};  // 9 bins away: 5 beyond the free band, x = 15 / 20
    // The tolerance of 20 less the 5 excess bins leaves 15 / 20, and 60 * 0.75 is 45.
    EXPECT_EQ(index.HueMatchScore(farther, {0, -1, 20}, true), 45);
}

TEST(ColourIndex, EmptyImageIsInvalid) {
    VLMatrix empty;
    VLSpatialIndexOfColors index(empty, Settings(1));
    EXPECT_TRUE(index.IsInvalid());
}
