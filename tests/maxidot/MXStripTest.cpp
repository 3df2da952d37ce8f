#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/GeometricTransforms.h"
#include "maxidot/MXSampler.h"
#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

// A strip of the turned image drawn band by band over the columns the image reaches must equal
// one warp of the whole strip: a pixel missed beside the outline changes a side's tilt.
TEST(MXStrip, StripsMatchOneWarpOfTheStrip) {
    const cv::Mat src = test::ShadedNoise(173, 151, 3);
    for (const double angle : {60.0, -60.0, 30.0, 7.0}) {
        cv::Size canvas;
        cv::Mat forward;
        GetRotationCanvas(src.cols, src.rows, angle, &canvas.width, &canvas.height, &forward);
        // Strips from above the image's top corner, through its middle, to below its bottom.
        const int bands[][2] = {{0, 37}, {20, 71}, {canvas.height / 2 - 40, canvas.height / 2 + 45},
                                {canvas.height - 60, canvas.height - 1}};
        for (const auto& band : bands) {
            for (const int left : {0, 9}) {
                cv::Mat shifted = forward.clone();
                shifted.at<double>(0, 2) -= left;
                shifted.at<double>(1, 2) -= band[0];
                const cv::Size size(canvas.width - 2 * left, band[1] - band[0] + 1);
                double px[4], py[4];
                const double corners[4][2] = {{-1.0, -1.0}, {src.cols + 0.0, -1.0}, {src.cols + 0.0, src.rows + 0.0},
                                              {-1.0, src.rows + 0.0}};
                for (int k = 0; k < 4; ++k) {
                    px[k] = shifted.at<double>(0, 0) * corners[k][0] + shifted.at<double>(0, 1) * corners[k][1] +
                            shifted.at<double>(0, 2);
                    py[k] = shifted.at<double>(1, 0) * corners[k][0] + shifted.at<double>(1, 1) * corners[k][1] +
                            shifted.at<double>(1, 2);
                }
                cv::Mat whole, strip;
                cv::warpAffine(src, whole, shifted, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
                DrawMaxiCodeStrip(src, shifted, size, px, py, strip);
                ASSERT_EQ(strip.size(), size);
                EXPECT_EQ(cv::countNonZero(strip != whole), 0) << "angle " << angle << " rows " << band[0] << "-"
                                                                << band[1] << " left " << left;
                // Rows needed by a band that tilts reach further at the sides than in the middle
                // (one column needs a single row, one none): those rows as the whole warp, any
                // other pixel as the whole warp or white.
                std::vector<int> from(static_cast<size_t>(size.width)), to(from.size());
                for (int x = 0; x < size.width; ++x) {
                    const int move = std::abs(x - size.width / 2) / 6;
                    from[static_cast<size_t>(x)] = size.height / 3 - move;
                    to[static_cast<size_t>(x)] = size.height / 2 + move;
                }
                to[7] = from[7];
                to[size.width / 2 + 1] = from[size.width / 2 + 1] - 1;
                cv::Mat part;
                DrawMaxiCodeStrip(src, shifted, size, px, py, part, from.data(), to.data());
                ASSERT_EQ(part.size(), size);
                int wrong = 0;
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x) {
                        const bool needed = y >= from[static_cast<size_t>(x)] && y <= to[static_cast<size_t>(x)];
                        const uchar v = part.at<uchar>(y, x), w = whole.at<uchar>(y, x);
                        wrong += v != w && (needed || v != 255);
                    }
                EXPECT_EQ(wrong, 0) << "needed rows, angle " << angle << " rows " << band[0] << "-" << band[1]
                                    << " left " << left;
            }
        }
    }
}
