// Rows blurred into each other come back flat: each band's grey as it was before the blur.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "pdf417/MicroPDF417RowDemix.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Two element columns of 10 px over rows 6 px high from y = 12, each row's grey per column from
// the table, quiet (255) above and below; blurred vertically by sigma px.
struct Bands {
    VLMatrix image;
    PDF417RowGrid grid;
    std::vector<int> boundaries{0, 10, 20};
};

const int kGreys[2][6] = {{20, 230, 40, 200, 30, 240}, {240, 30, 220, 60, 250, 20}};

Bands Draw(float sigma) {
    Bands b;
    const int rows = 6, top = 12, height = 6, H = 2 * top + rows * height;
    cv::Mat m(H, 20, CV_8UC1, cv::Scalar(255));
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < rows; ++r) m(cv::Rect(10 * c, top + r * height, 10, height)).setTo(kGreys[c][r]);
    if (sigma > 0.0f) {
        cv::Mat f;
        m.convertTo(f, CV_32F);
        cv::GaussianBlur(f, f, cv::Size(1, 0), 0.01, sigma, cv::BORDER_REPLICATE);
        f.convertTo(m, CV_8U);
    }
    b.image.Mat() = m;
    b.grid.Reset(rows + 1, 2);
    for (int k = 0; k <= rows; ++k)
        for (int c = 0; c < 2; ++c) b.grid.Line(k)[c].first = top + k * height;
    return b;
}

}  // namespace

TEST(MicroPDF417RowDemix, BlurredRowsComeBackFlat) {
    // A row-high blur leaves the thin rows' middles far from their greys; unmixed, every band
    // is within rounding of the drawing.
    Bands b = Draw(3.0f);
    EXPECT_GT(std::abs(b.image.Ptr<uint8_t>(12 + 6 + 3)[5] - kGreys[0][1]), 40);
    VLMatrix out;
    ASSERT_TRUE(DemixRows(b.image, b.grid, b.boundaries, 3.0f, out));
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 6; ++r)
            for (int y = 12 + 6 * r; y < 18 + 6 * r; ++y) {
                SCOPED_TRACE("column " + std::to_string(c) + " row " + std::to_string(r));
                EXPECT_NEAR(kGreys[c][r], out.Ptr<uint8_t>(y)[10 * c + 4], 3);
            }
    EXPECT_NEAR(255, out.Ptr<uint8_t>(2)[4], 3);
}

TEST(MicroPDF417RowDemix, RefusesWhatItCannotUnmix) {
    Bands b = Draw(0.0f);
    VLMatrix out;
    EXPECT_FALSE(DemixRows(VLMatrix(), b.grid, b.boundaries, 2.0f, out));
    EXPECT_FALSE(DemixRows(b.image, b.grid, b.boundaries, 0.0f, out));
    // A column whose lines are missing is copied as it was.
    b.grid.Line(3)[1].first = -1;
    ASSERT_TRUE(DemixRows(b.image, b.grid, b.boundaries, 2.0f, out));
    EXPECT_EQ(0, cv::norm(b.image.Mat()(cv::Rect(10, 0, 10, b.image.Rows())), out.Mat()(cv::Rect(10, 0, 10, out.Rows())),
                          cv::NORM_INF));
}
