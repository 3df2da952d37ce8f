// The colour index built in stripes gives the same cells as a build on one thread: each stripe
// sums into scratch histograms of its own.
#include <gtest/gtest.h>

#include <cstring>

#include "contour/ColourIndex.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

TEST(ColourIndexStripes, StripesGiveTheSameCellsAsOneThread) {
    VLMatrix img(300, 420, CV_8UC3);
    cv::RNG rng(5);
    rng.fill(img.Mat(), cv::RNG::UNIFORM, 0, 256);
    for (int y = 0; y < img.Rows(); y += 40) img.Mat().row(y).setTo(cv::Scalar(20, 40, 200));
    for (int mode : {1, 2, 3}) {
        ColourBlockSettings s;
        s.colourMode = mode;
        s.baseLog2 = 3;
        s.descriptors = {{0, 200, 40}, {40, 250, 30}};
        s.acceptSinglePeak = 1;
        s.scratchCount = 1;
        VLSpatialIndexOfColors one(img, s);
        s.scratchCount = 8;
        VLSpatialIndexOfColors many(img, s);
        ASSERT_EQ(one.GetLevelCount(), many.GetLevelCount());
        int differing = 0;
        for (int l = 0; l < one.GetLevelCount(); ++l)
            for (int r = 0; r < one.GetLevelRows(l); ++r)
                for (int c = 0; c < one.GetLevelCols(l); ++c)
                    differing += std::memcmp(one.StatisticsCell(l, r, c).bytes, many.StatisticsCell(l, r, c).bytes,
                                             sizeof(SpatialColourCell)) != 0;
        EXPECT_EQ(0, differing) << "mode " << mode;
    }
}
