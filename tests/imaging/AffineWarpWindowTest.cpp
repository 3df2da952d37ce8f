/*
 * Checks that WarpAffineWindow, which computes only one rectangle of a warped image, gives exactly
 * the pixels that cv::warpAffine gives there. Each comparison warps the whole image once with
 * OpenCV as the reference, then cuts the same rectangle from it and counts differing pixels, with
 * no tolerance. The first test uses chosen rotations and a shear with two interpolations, the
 * second random matrices with linear interpolation only. The last covers arguments that must be
 * refused.
 */
#include "imaging/AffineWarpWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/GeometricTransforms.h"
#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;

namespace {

// Returns the matrix from source to output and writes the size of the turned canvas through size,
// which must not be null. Both belong together: the warp needs the canvas that the matrix was made
// for.
cv::Mat Rotation(int cols, int rows, double angle, cv::Size* size) {
    cv::Mat forward;
    GetRotationCanvas(cols, rows, angle, &size->width, &size->height, &forward);
    return forward;
}

}  // namespace

// Every window of the turned image must equal the same pixels of the whole warp: one rounding
// step off moves a border edge by a pixel and changes a read.
TEST(AffineWarpWindow, WindowsMatchTheWholeWarpPixelForPixel) {
    struct Case {
        std::string name;
        int cols, rows;
        cv::Mat forward;
        cv::Size size;
    };
    std::vector<Case> cases;
    for (const double angle : {30.0, -60.0, 17.0, 93.0, 60.0}) {
        Case c{"rotate " + std::to_string(angle), 157, 131, cv::Mat(), cv::Size()};
        // Rotation also fills c.size, so it has to run before the case is copied into the list.
        c.forward = Rotation(c.cols, c.rows, angle, &c.size);
        cases.push_back(c);
    }
    // Scale and shear: the column and row terms carry fractions of every size.
    const cv::Mat shear = (cv::Mat_<double>(2, 3) << 1.37, 0.21, 5.3, -0.18, 0.83, 11.7);
    cases.push_back({"shear", 120, 90, shear, cv::Size(190, 101)});

    // A fixed seed repeats the same draws on each run, so a failing window can be reproduced.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const cv::Mat src = test::ShadedNoise(c.cols, c.rows, static_cast<unsigned>(c.cols * 31 + c.rows));
        for (const int interpolation : {cv::INTER_NEAREST, cv::INTER_LINEAR}) {
            cv::Mat whole;
            cv::warpAffine(src, whole, c.forward, c.size, interpolation, cv::BORDER_CONSTANT, cv::Scalar::all(255));
            // The two fixed windows are the extremes: the full canvas and the single last pixel,
            // where an error in the offset would be largest.
            std::vector<cv::Rect> rects = {cv::Rect(0, 0, c.size.width, c.size.height),
                                           cv::Rect(c.size.width - 1, c.size.height - 1, 1, 1)};
            for (int k = 0; k < 6; ++k) {
                std::uniform_int_distribution<int> x0(0, c.size.width - 2), y0(0, c.size.height - 2);
                const int x = x0(rng), y = y0(rng);
                // The size is drawn after the corner, because it may only reach the canvas edge.
                // On a canvas 200 wide, x = 150 allows widths 1 to 50.
                std::uniform_int_distribution<int> w(1, c.size.width - x), h(1, c.size.height - y);
                rects.emplace_back(x, y, w(rng), h(rng));
            }
            for (const cv::Rect& r : rects) {
                cv::Mat window;
                const cv::Scalar white = cv::Scalar::all(255);
                ASSERT_TRUE(WarpAffineWindow(src, window, c.forward, c.size, r, interpolation, white)) << c.name;
                // Checked before the pixels, as comparing matrices of different sizes throws
                // instead of failing the test.
                ASSERT_EQ(window.size(), r.size()) << c.name;
                // countNonZero accepts one channel only, so the source must be a single-channel
                // image.
                EXPECT_EQ(cv::countNonZero(window != whole(r)), 0)
                    << c.name << " interpolation " << interpolation << " window " << r;
            }
        }
    }
}

// The linear window blends without remap's maps: its rounding must equal remap's over warps
// of every kind, sources down to one pixel wide, windows partly and wholly off the source and
// either border value.
TEST(AffineWarpWindow, LinearWindowsMatchTheWarpOverRandomWarps) {
    struct Case {
        int cols, rows;
        double scale;  // of the random matrix's linear part
        double shift;  // range of its translation
    };
    // The sources of one column or one row lack a second neighbour to blend with, so the border
    // value enters there. In the last case the shift reaches 400 on an output of 65 by 49, which
    // pushes many windows off the source.
    const Case cases[] = {{157, 131, 1.0, 40.0}, {64, 48, 2.7, 20.0}, {90, 70, 0.35, 60.0},
                          {1, 17, 1.0, 3.0},     {23, 1, 1.0, 3.0},   {2, 2, 0.2, 2.0},
                          {40, 30, 1.0, 400.0}};
    std::mt19937 rng(11);
    int compared = 0;
    for (const Case& c : cases) {
        const cv::Mat src = test::ShadedNoise(c.cols, c.rows, static_cast<unsigned>(c.cols * 7 + c.rows));
        std::uniform_real_distribution<double> part(-c.scale, c.scale), shift(-c.shift, c.shift);
        for (int k = 0; k < 12; ++k) {
            // The translation is spread around half the source size. For 157 columns and a range
            // of 40 it lies between 38.5 and 118.5.
            const cv::Mat forward = (cv::Mat_<double>(2, 3) << part(rng), part(rng), shift(rng) + c.cols / 2.0,
                                     part(rng), part(rng), shift(rng) + c.rows / 2.0);
            // The warp reads the source through the inverse matrix, so matrices that are nearly
            // singular are left out.
            if (std::abs(cv::determinant(forward.colRange(0, 2))) < 1e-3) continue;
            const cv::Size size(c.cols + 25, c.rows + 19);
            // Even rounds use a black border and odd rounds a white one, so both values meet each
            // source size.
            const cv::Scalar border = cv::Scalar::all(k % 2 ? 255 : 0);
            cv::Mat whole;
            cv::warpAffine(src, whole, forward, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
            // The corner may be the last pixel; the size range then shrinks to exactly 1 and stays
            // valid.
            std::uniform_int_distribution<int> x0(0, size.width - 1), y0(0, size.height - 1);
            const int x = x0(rng), y = y0(rng);
            std::uniform_int_distribution<int> w(1, size.width - x), h(1, size.height - y);
            for (const cv::Rect& r : {cv::Rect(0, 0, size.width, size.height), cv::Rect(x, y, w(rng), h(rng))}) {
                cv::Mat window;
                ASSERT_TRUE(WarpAffineWindow(src, window, forward, size, r, cv::INTER_LINEAR, border));
                ASSERT_EQ(window.size(), r.size());
                EXPECT_EQ(cv::countNonZero(window != whole(r)), 0)
                    << c.cols << " x " << c.rows << " case " << k << " window " << r << " matrix " << forward;
                ++compared;
            }
        }
    }
    // Seven cases of 12 matrices with two windows each give at most 168 comparisons. The bound
    // makes the test fail if the singular check skips 34 or more matrices and leaves little
    // compared.
    EXPECT_GT(compared, 100);
}

TEST(AffineWarpWindow, RefusesWhatItCannotMatch) {
    const cv::Mat src = test::ShadedNoise(40, 30, 1);
    cv::Size size;
    const cv::Mat forward = Rotation(40, 30, 30.0, &size);
    cv::Mat out;
    const cv::Scalar white = cv::Scalar::all(255);
    const int linear = cv::INTER_LINEAR;
    // Starting 5 columns before the right edge with a width of 6, this window passes the canvas by
    // one column.
    EXPECT_FALSE(WarpAffineWindow(src, out, forward, size, cv::Rect(size.width - 5, 0, 6, 4), linear, white));
    EXPECT_FALSE(WarpAffineWindow(src, out, forward, size, cv::Rect(-1, 0, 4, 4), linear, white));
    EXPECT_FALSE(WarpAffineWindow(src, out, forward, size, cv::Rect(0, 0, 4, 4), cv::INTER_CUBIC, white));
    // The matrix must be 2 by 3; a 3 by 3 one is refused even though it is the identity.
    EXPECT_FALSE(WarpAffineWindow(src, out, cv::Mat::eye(3, 3, CV_64F), size, cv::Rect(0, 0, 4, 4), linear, white));
    EXPECT_FALSE(WarpAffineWindow(cv::Mat(), out, forward, size, cv::Rect(0, 0, 4, 4), linear, white));
    // The calls share one output, so this shows that none of the refusals allocated or wrote it.
    EXPECT_TRUE(out.empty());
}
