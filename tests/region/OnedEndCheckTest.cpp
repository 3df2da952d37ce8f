#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "region/OnedEndCheck.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using P = VLPoint_<int>;

// A white 300 x 80 image with 2-pixel bars and spaces over x = x0..x1, rows 20..59.
VLRef<VLMatrix> Bars(int x0, int x1) {
    VLRef<VLMatrix> m(new VLMatrix());
    m->Mat() = cv::Mat(80, 300, CV_8UC1, cv::Scalar(255));
    for (int x = x0; x + 1 <= x1; x += 4)
        cv::rectangle(m->Mat(), cv::Point(x, 20), cv::Point(x + 1, 59), cv::Scalar(0), cv::FILLED);
    return m;
}

}  // namespace

TEST(OnedEndCheck, BarsGoingOnPastAnEndAreFound) {
    struct Case {
        const char* what;
        int barsFrom, barsTo;
        std::vector<P> corners;  // corner 0 to 1 along the code
        float module;
        bool goesOn;
    } cases[] = {
        {"whole code, quiet on both sides", 100, 199, {P(100, 20), P(200, 20), P(200, 60), P(100, 60)}, 2, false},
        {"read stops inside: bars on the right", 100, 199, {P(100, 20), P(150, 20), P(150, 60), P(100, 60)}, 2, true},
        {"read starts inside: bars on the left", 100, 199, {P(150, 20), P(200, 20), P(200, 60), P(150, 60)}, 2, true},
        {"corners from the other end", 100, 199, {P(150, 60), P(100, 60), P(100, 20), P(150, 20)}, 2, true},
        {"whole code, corners from the other end", 100, 199, {P(200, 60), P(100, 60), P(100, 20), P(200, 20)}, 2,
         false},
        // A rounded module of 1 still looks past a pixel or two of blur.
        {"module 1, read stops inside", 100, 199, {P(100, 20), P(150, 20), P(150, 60), P(100, 60)}, 1, true},
        // Bars up to the image's edge: that end cannot be judged and passes.
        {"code at the image's left edge", 0, 99, {P(0, 20), P(100, 20), P(100, 60), P(0, 60)}, 2, false},
        {"no module size", 100, 199, {P(100, 20), P(150, 20), P(150, 60), P(100, 60)}, 0, false},
    };
    for (const Case& c : cases) {
        const VLRef<VLMatrix> image = Bars(c.barsFrom, c.barsTo);
        const P corners[4] = {c.corners[0], c.corners[1], c.corners[2], c.corners[3]};
        EXPECT_EQ(c.goesOn, OnedBarsGoOnPastAnEnd(*image, corners, c.module)) << c.what;
    }
}

TEST(OnedEndCheck, JudgedFormats) {
    // Interleaved and Industrial 2 of 5, EAN-8 and UPC-E; not those with a fixed length no
    // longer code holds, nor those with a check character of their own.
    for (int64_t f : {0x10, 0x40, 0x100, 0x200}) EXPECT_TRUE(IsJudgedForCutEnds(f)) << f;
    for (int64_t f : {0x1, 0x2, 0x4, 0x8, 0x20, 0x80, 0x50}) EXPECT_FALSE(IsJudgedForCutEnds(f)) << f;
}
