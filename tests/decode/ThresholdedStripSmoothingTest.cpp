// A deblur strip from a thresholded image smoothed along its rows; a grey one left alone.
#include <gtest/gtest.h>

#include "decode/ThresholdedStripSmoothing.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A 60 x 6 image of bars of the given period (pixels per bar and per space) from x = 10 to 49,
// drawn 0 and 255, or with one grey pixel at each bar's edges.
VLMatrix Bars(int period, bool greyEdges) {
    VLMatrix m(6, 60, CV_8UC1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool bar = x >= 10 && x < 50 && ((x - 10) / period) % 2 == 0;
            unsigned char v = bar ? 0 : 255;
            if (greyEdges && bar && ((x - 10) % period == 0)) v = 128;
            m.Ptr(y)[x] = v;
        }
    return m;
}

}  // namespace

TEST(ThresholdedStripSmoothing, SmoothsOnlyThresholdedImagesByHalfTheCommonestRun) {
    const VLPoint_<int> whole[4] = {{0, 0}, {59, 0}, {59, 5}, {0, 5}};
    struct Case {
        const char* name;
        int period;
        bool greyEdges;
        bool smoothed;
        int edgeLevel;  // at the first bar's left pixel after smoothing (-1: not smoothed)
    };
    const Case cases[] = {
        // Runs of 2: sigma 1, the edge pixel of the first bar gets part of the white beside it.
        {"two-pixel runs", 2, false, true, 92},
        // Runs of 4: sigma 2, more of it.
        {"four-pixel runs", 4, false, true, 112},
        // A pixel in every four of the bars is grey: a grey image, left as it is.
        {"grey edges", 4, true, false, -1},
    };
    for (const Case& c : cases) {
        const VLMatrix strip = Bars(c.period, c.greyEdges);
        VLMatrix out;
        ASSERT_EQ(c.smoothed, SmoothThresholdedStrip(strip, whole, strip, out)) << c.name;
        if (!c.smoothed) {
            EXPECT_TRUE(out.IsEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(strip.Rows(), out.Rows()) << c.name;
        ASSERT_EQ(strip.Cols(), out.Cols()) << c.name;
        EXPECT_EQ(c.edgeLevel, out.Ptr(3)[10]) << c.name;
        // Along the rows only: every row alike.
        for (int y = 0; y < out.Rows(); ++y)
            for (int x = 0; x < out.Cols(); ++x) ASSERT_EQ(out.Ptr(0)[x], out.Ptr(y)[x]) << c.name;
    }
}
