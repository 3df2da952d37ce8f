#include "imaging/ObliqueWarpWindow.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;

namespace {

// The warp taking the source's corners to four points of the destination.
cv::Mat QuadWarp(int cols, int rows, const std::vector<cv::Point2f>& to) {
    const std::vector<cv::Point2f> from = {{0, 0}, {cols - 1.0f, 0}, {cols - 1.0f, rows - 1.0f}, {0, rows - 1.0f}};
    return cv::getPerspectiveTransform(from, to);
}

// Every window of each warp, both interpolations and both borders, against the same pixels of the
// whole warp OpenCV draws. A position rounded one step off moves an edge by a pixel.
void ExpectWindowsMatch(const std::string& name, const cv::Mat& src, const cv::Mat& forward, cv::Size size,
                        std::mt19937& rng, int* compared) {
    for (const int interpolation : {cv::INTER_NEAREST, cv::INTER_LINEAR}) {
        for (const double fill : {255.0, 0.0}) {
            const cv::Scalar border = cv::Scalar::all(fill);
            cv::Mat whole;
            cv::warpPerspective(src, whole, forward, size, interpolation, cv::BORDER_CONSTANT, border);
            std::vector<cv::Rect> rects = {cv::Rect(0, 0, size.width, size.height),
                                           cv::Rect(size.width - 1, size.height - 1, 1, 1),
                                           cv::Rect(size.width / 3, 0, size.width - size.width / 3, 1)};
            for (const cv::Rect& r : test::RandomWindows(size, 5, rng)) rects.push_back(r);
            for (const cv::Rect& r : rects) {
                cv::Mat window;
                ASSERT_TRUE(WarpObliqueWindow(src, window, forward, size, r, interpolation, border))
                    << name << " window " << r;
                ASSERT_EQ(window.size(), r.size()) << name;
                EXPECT_EQ(cv::countNonZero(window != whole(r)), 0)
                    << name << " interpolation " << interpolation << " border " << fill << " window " << r
                    << " matrix " << forward;
                ++*compared;
            }
        }
    }
}

}  // namespace

// Keystones, turns, scales and shears of the kind a symbol is straightened by, sources and
// destinations narrower and lower than one block of the warp (64 x 16 pixels), and warps that
// map much of the window off the source.
TEST(ObliqueWarpWindow, WindowsMatchTheWholeWarpPixelForPixel) {
    struct Case {
        std::string name;
        int cols, rows;  // of the source
        cv::Mat forward;
        cv::Size size;  // of the destination
    };
    std::vector<Case> cases;
    cases.push_back({"keystone", 160, 140, QuadWarp(160, 140, {{30, 10}, {130, 12}, {155, 135}, {2, 130}}),
                     cv::Size(160, 140)});
    cases.push_back({"straighten", 150, 120, QuadWarp(150, 120, {{0, 0}, {140, 8}, {149, 119}, {6, 110}}).inv(),
                     cv::Size(147, 131)});
    cases.push_back({"enlarge", 60, 50, QuadWarp(60, 50, {{5, 3}, {170, 20}, {160, 150}, {0, 140}}), cv::Size(181, 163)});
    cases.push_back({"shrink", 200, 170, QuadWarp(200, 170, {{3, 2}, {60, 8}, {58, 49}, {0, 45}}), cv::Size(71, 57)});
    // Source steps in hundredths and half-pixel shifts put many positions on a rounding tie,
    // where the order of the sums decides: the warp sums from each block's first column, and its
    // blocks are wider on a destination under 16 rows.
    const cv::Mat decimal = (cv::Mat_<double>(3, 3) << 0.85, 0.4, 7.5, 0.38, 0.05, 1, 0, 0, 1);
    cases.push_back({"decimal steps", 300, 100, decimal.inv(), cv::Size(300, 40)});
    cases.push_back({"decimal steps, low", 300, 100, decimal.inv(), cv::Size(300, 9)});
    // Positions beyond int's range further right: the clamped path, all border here.
    const cv::Mat far = (cv::Mat_<double>(3, 3) << 4e7, 0.3, 2, 0.2, 1.1, 1, 1e-4, 0, 1);
    cases.push_back({"beyond int", 90, 70, far.inv(), cv::Size(120, 30)});
    cases.push_back({"half steps", 90, 70, (cv::Mat_<double>(3, 3) << 0.5, 0, 2.5, 0, 0.5, 1.5, 0, 0, 1), cv::Size(90, 70)});
    cases.push_back({"mostly off", 80, 60, QuadWarp(80, 60, {{60, 40}, {140, 45}, {150, 120}, {55, 110}}),
                     cv::Size(100, 77)});
    cases.push_back({"low", 70, 9, QuadWarp(70, 9, {{0, 0}, {100, 2}, {98, 11}, {3, 12}}), cv::Size(101, 13)});
    cases.push_back({"narrow", 9, 80, QuadWarp(9, 80, {{1, 0}, {12, 3}, {10, 70}, {0, 75}}), cv::Size(13, 77)});
    cases.push_back({"one row", 40, 1, (cv::Mat_<double>(3, 3) << 1.1, 0.2, 0.3, 0.01, 1, 0.2, 0.001, 0.002, 1),
                     cv::Size(45, 3)});
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-0.25, 0.25), tilt(-0.002, 0.002);
    for (int k = 0; k < 12; ++k) {
        cv::Mat m = (cv::Mat_<double>(3, 3) << 1 + jitter(rng), jitter(rng), 10 * jitter(rng), jitter(rng),
                     1 + jitter(rng), 10 * jitter(rng), tilt(rng), tilt(rng), 1);
        cases.push_back({"random " + std::to_string(k), 120, 100, m, cv::Size(130 + k, 95 + 3 * k)});
    }
    int compared = 0;
    for (const Case& c : cases) {
        const cv::Mat src = test::ShadedNoise(c.cols, c.rows, static_cast<unsigned>(c.cols * 31 + c.rows));
        ExpectWindowsMatch(c.name, src, c.forward, c.size, rng, &compared);
    }
    EXPECT_GT(compared, 600);
}

// What it cannot match it leaves to the caller, the destination untouched.
TEST(ObliqueWarpWindow, RefusesWhatItCannotMatch) {
    const cv::Mat src = test::ShadedNoise(40, 30, 1);
    const cv::Size size(40, 30);
    const cv::Mat forward = QuadWarp(40, 30, {{2, 1}, {38, 3}, {39, 29}, {0, 27}});
    // The source's divisor is zero at destination column 20.
    const cv::Mat divisor = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, -0.05, 0, 1);
    const cv::Mat horizon = divisor.inv();
    struct Refused {
        const char* why;
        cv::Mat source, matrix;
        cv::Rect window;
        int interpolation;
    };
    const Refused refused[] = {
        {"window past the right edge", src, forward, cv::Rect(size.width - 5, 0, 6, 4), cv::INTER_LINEAR},
        {"window before the left edge", src, forward, cv::Rect(-1, 0, 4, 4), cv::INTER_LINEAR},
        {"cubic", src, forward, cv::Rect(0, 0, 4, 4), cv::INTER_CUBIC},
        {"2 x 3 matrix", src, forward.rowRange(0, 2), cv::Rect(0, 0, 4, 4), cv::INTER_LINEAR},
        {"no source", cv::Mat(), forward, cv::Rect(0, 0, 4, 4), cv::INTER_LINEAR},
        {"horizon inside the window", src, horizon, cv::Rect(10, 5, 20, 10), cv::INTER_NEAREST},
    };
    for (const Refused& r : refused) {
        cv::Mat out;
        EXPECT_FALSE(WarpObliqueWindow(r.source, out, r.matrix, size, r.window, r.interpolation, cv::Scalar::all(255)))
            << r.why;
        EXPECT_TRUE(out.empty()) << r.why;
    }
    // The same warp beside its horizon is drawn.
    cv::Mat out;
    EXPECT_TRUE(WarpObliqueWindow(src, out, horizon, size, cv::Rect(0, 5, 15, 10), cv::INTER_LINEAR, cv::Scalar::all(0)));
}
