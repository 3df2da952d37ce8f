#include "contour/QuadWarp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "contour/SpatialIndex.h"

using namespace velorin;

namespace {

VLMatrix Plain(int rows, int cols, double value) { return VLMatrix(rows, cols, CV_8UC1, &value, true); }

}  // namespace

TEST(QuadWarpTest, WarpSizesAndMargins) {
    struct Case {
        const char* name;
        int w, h, mx, my;
        int outCols, outRows;
        int points[8];
    };
    const Case cases[] = {
        {"derived margins", 100, 50, -1, -1, 120, 70, {10, 10, 109, 10, 109, 59, 10, 59}},
        {"no room for margins", 299, 199, -1, -1, 299, 199, {0, 0, 298, 0, 298, 198, 0, 198}},
        {"explicit margins", 100, 50, 3, 0, 106, 50, {3, 0, 102, 0, 102, 49, 3, 49}},
    };
    VLMatrix src = Plain(200, 300, 128);
    const int corners[8] = {20, 20, 280, 20, 280, 180, 20, 180};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLMatrix dst, transform;
        int points[8] = {};
        WarpQuadToRect(&src, corners, &dst, c.w, c.h, &transform, points, c.mx, c.my);
        EXPECT_EQ(dst.Cols(), c.outCols);
        EXPECT_EQ(dst.Rows(), c.outRows);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(points[i], c.points[i]) << i;
        ASSERT_EQ(transform.Rows(), 3);
        ASSERT_EQ(transform.Cols(), 3);
        // The transform maps corner p2 onto the bottom-right destination point.
        std::vector<cv::Point2f> in = {{280.f, 180.f}}, out;
        cv::perspectiveTransform(in, out, transform.Mat());
        EXPECT_NEAR(out[0].x, c.points[4], 1e-3);
        EXPECT_NEAR(out[0].y, c.points[5], 1e-3);
    }
}

TEST(QuadWarpTest, WarpPlacesCornersAndKeepsBinaryTwoLevel) {
    // Light patch at p0 only; the quad is turned so that p0 is the bottom-right
    // source corner.
    VLMatrix src = Plain(100, 100, 0);
    cv::rectangle(src.Mat(), cv::Rect(86, 86, 6, 6), cv::Scalar(255), cv::FILLED);
    cv::circle(src.Mat(), cv::Point(50, 50), 17, cv::Scalar(255), cv::FILLED);
    src.SetBinary(true);
    const int corners[8] = {90, 90, 10, 90, 10, 10, 90, 10};
    VLMatrix dst;
    WarpQuadToRect(&src, corners, &dst, 41, 41, nullptr, nullptr, 0, 0);
    ASSERT_EQ(dst.Rows(), 41);
    EXPECT_EQ(dst.Mat().at<uint8_t>(0, 0), 255);
    EXPECT_EQ(dst.Mat().at<uint8_t>(40, 40), 0);
    EXPECT_EQ(dst.Mat().at<uint8_t>(20, 20), 255);
    for (int y = 0; y < dst.Rows(); ++y)
        for (int x = 0; x < dst.Cols(); ++x) {
            const uint8_t v = dst.Mat().at<uint8_t>(y, x);
            ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
        }

    // A grey source is interpolated.
    src.SetBinary(false);
    const int skew[8] = {13, 7, 91, 19, 83, 88, 5, 77};
    WarpQuadToRect(&src, skew, &dst, 57, 43, nullptr, nullptr, 0, 0);
    int between = 0;
    for (int y = 0; y < dst.Rows(); ++y)
        for (int x = 0; x < dst.Cols(); ++x) between += dst.Mat().at<uint8_t>(y, x) % 255 != 0;
    EXPECT_GT(between, 0);
}

TEST(QuadWarpTest, RasterizeQuad) {
    VLMatrix img = Plain(20, 20, 0);
    const int rect[8] = {2, 3, 10, 3, 10, 8, 2, 8};
    RasterizeQuad(&img, rect, nullptr, nullptr, 9);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(img.Mat().at<uint8_t>(y, x), (x >= 2 && x <= 10 && y >= 3 && y <= 8) ? 9 : 0) << x << "," << y;

    // The right edge reaches x = 20 (one past the border) only on row 10:
    // exactly that row is skipped, the others are filled edge to edge.
    VLMatrix clip = Plain(20, 20, 0);
    const int slanted[8] = {2, 2, 12, 2, 20, 10, 2, 10};
    RasterizeQuad(&clip, slanted, nullptr, nullptr, 7);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = y >= 2 && y <= 9 && x >= 2 && x <= 10 + y;
            EXPECT_EQ(clip.Mat().at<uint8_t>(y, x), inside ? 7 : 0) << x << "," << y;
        }

    // Cells of the filled area with a 16-pixel index.
    VLSpatialIndex index;
    index.Init(64, 64, 4, 4);
    VLMatrix big = Plain(64, 64, 0);
    const int quad[8] = {10, 10, 40, 10, 40, 20, 10, 20};
    std::vector<VLPoint_<int>> cells;
    RasterizeQuad(&big, quad, &index, &cells, 1);
    const std::vector<VLPoint_<int>> expected = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    EXPECT_EQ(cells, expected);
}

TEST(QuadWarpTest, FillSpans) {
    VLMatrix img = Plain(32, 64, 0);
    VLSpatialIndex index;
    index.Init(32, 64, 4, 4);

    // Mode 1 without a copy source changes nothing.
    std::vector<VLPoint_<int>> pts = {{10, 17}, {40, 17}};
    std::vector<VLPoint_<int>> cells;
    FillSpans(&img, pts, 5, nullptr, 1, &index, &cells);
    EXPECT_EQ(cv::countNonZero(img.Mat()), 0);
    EXPECT_TRUE(cells.empty());

    FillSpans(&img, pts, 5, nullptr, 0, &index, &cells);
    EXPECT_EQ(cells, (std::vector<VLPoint_<int>>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(cv::countNonZero(img.Mat()), 31);

    // Rows of one cell row merge into one range; a row leaving the image is
    // skipped and lists no cells. The points arrive unsorted.
    VLMatrix src = Plain(32, 64, 200);
    VLMatrix copy = Plain(32, 64, 0);
    std::vector<VLPoint_<int>> outline = {{33, 18}, {-1, 20}, {2, 16}, {20, 20}, {5, 16}, {40, 18}};
    cells.clear();
    FillSpans(&copy, outline, 0, &src, 1, &index, &cells);
    EXPECT_EQ(cells, (std::vector<VLPoint_<int>>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(copy.Mat().at<uint8_t>(16, 2), 200);
    EXPECT_EQ(copy.Mat().at<uint8_t>(16, 6), 0);
    EXPECT_EQ(copy.Mat().at<uint8_t>(18, 40), 200);
    EXPECT_EQ(copy.Mat().at<uint8_t>(20, 10), 0);
    for (size_t i = 1; i < outline.size(); ++i) EXPECT_LE(outline[i - 1].y, outline[i].y);
}

TEST(QuadWarpTest, BoundingRect) {
    const VLRect one = GetBoundingRect({{5, 7}});
    EXPECT_EQ(one.x, 5);
    EXPECT_EQ(one.y, 7);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.height, 1);
    const VLRect none = GetBoundingRect({});
    EXPECT_EQ(none.x, -1);
    EXPECT_EQ(none.height, -1);
    const VLRect many = GetBoundingRect({{3, 9}, {-2, 4}, {6, 5}});
    EXPECT_EQ(many.x, -2);
    EXPECT_EQ(many.y, 4);
    EXPECT_EQ(many.width, 9);
    EXPECT_EQ(many.height, 6);
}

TEST(QuadWarpTest, ColumnDarknessProfile) {
    // Column 0 white, column 1 black, column 2 darkness i*i over 20 rows.
    VLMatrix img = Plain(20, 3, 255);
    for (int y = 0; y < 20; ++y) {
        img.Mat().at<uint8_t>(y, 1) = 0;
        img.Mat().at<uint8_t>(y, 2) = static_cast<uint8_t>(255 - std::min(255, y * y));
    }

    VLRef<VLArray<double>> full = ComputeColumnDarknessProfile(&img, 0, 2, 0, 19, false);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->Length(), 3);
    EXPECT_DOUBLE_EQ((*full)[0], 0.0);
    EXPECT_DOUBLE_EQ((*full)[1], 255.0);
    double sum = 0;
    for (int y = 0; y < 20; ++y) sum += std::min(255, y * y);
    EXPECT_DOUBLE_EQ((*full)[2], sum / 20);

    // 20 rows with trim: the 2 lowest and 2 highest values go, 16 remain.
    VLRef<VLArray<double>> trimmed = ComputeColumnDarknessProfile(&img, 2, 2, 0, 19, true);
    double kept = 0;
    for (int y = 2; y < 18; ++y) kept += std::min(255, y * y);
    EXPECT_DOUBLE_EQ((*trimmed)[0], kept / 16);

    // 9 rows with trim: all of them count.
    VLRef<VLArray<double>> nine = ComputeColumnDarknessProfile(&img, 2, 2, 0, 8, true);
    double all9 = 0;
    for (int y = 0; y < 9; ++y) all9 += y * y;
    EXPECT_DOUBLE_EQ((*nine)[0], all9 / 9);

    // Outside the image counts as white; empty row range gives zeros.
    VLRef<VLArray<double>> outside = ComputeColumnDarknessProfile(&img, 1, 4, 0, 19, false);
    EXPECT_DOUBLE_EQ((*outside)[0], 255.0);
    EXPECT_DOUBLE_EQ((*outside)[3], 0.0);
    VLRef<VLArray<double>> noRows = ComputeColumnDarknessProfile(&img, 0, 2, 5, 4, true);
    EXPECT_DOUBLE_EQ((*noRows)[1], 0.0);
    EXPECT_FALSE(ComputeColumnDarknessProfile(&img, 5, 2, 0, 19, false));
    EXPECT_FALSE(ComputeColumnDarknessProfile(nullptr, 0, 2, 0, 19, false));
}

// The profile is the mean of each column's sorted darkness values with a tenth cut at either
// end: against that, sorted for real, over noise and flat stretches, ranges over every border
// and row counts on both sides of the trimming limit of 10, bit for bit.
TEST(QuadWarpTest, ColumnDarknessProfileIsTheTrimmedSortedMean) {
    auto reference = [](const VLMatrix& image, int x0, int x1, int y0, int y1, bool trim) {
        std::vector<double> out(static_cast<size_t>(x1 - x0 + 1), 0.0);
        const int n = y1 - y0 + 1;
        if (n <= 0) return out;
        const int skip = trim ? (n - (n < 10 ? n - 1 : static_cast<int>(0.8 * n))) / 2 : 0;
        std::vector<int> values;
        for (int x = x0; x <= x1; ++x) {
            values.clear();
            for (int y = y0; y <= y1; ++y)
                values.push_back(image.IsInside(x, y) ? 255 - image.Mat().at<uint8_t>(y, x) : 0);
            std::sort(values.begin(), values.end());
            int64_t sum = 0;
            for (int i = skip; i < n - skip; ++i) sum += values[static_cast<size_t>(i)];
            out[static_cast<size_t>(x - x0)] = static_cast<double>(sum) / (n - 2 * skip);
        }
        return out;
    };
    VLMatrix image(37, 23, CV_8UC1);
    cv::randu(image.Mat(), 0, 256);
    image.Mat()(cv::Rect(5, 0, 4, 37)).setTo(17);  // ties all down a column
    image.Mat()(cv::Rect(12, 10, 3, 20)).setTo(255);
    image.Mat()(cv::Rect(16, 4, 3, 30)).setTo(0);  // darkness 255 among the kept values
    std::mt19937 rng(3);
    for (int k = 0; k < 400; ++k) {
        const int x0 = static_cast<int>(rng() % 33) - 5, x1 = x0 + static_cast<int>(rng() % 30) - 1;
        const int y0 = static_cast<int>(rng() % 47) - 5, y1 = y0 + static_cast<int>(rng() % 45) - 1;
        const bool trim = (k & 1) != 0;
        const VLRef<VLArray<double>> profile = ComputeColumnDarknessProfile(&image, x0, x1, y0, y1, trim);
        ASSERT_TRUE(profile);
        const std::vector<double> expected = reference(image, x0, x1, y0, y1, trim);
        ASSERT_EQ(static_cast<size_t>(profile->Length()), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ((*profile)[i], expected[i])
                << x0 << " " << x1 << " " << y0 << " " << y1 << " " << trim << " " << i;
    }
}

TEST(QuadWarpTest, TotalVariation) {
    const int W = 13, R = 8;
    VLMatrix rows = Plain(R, W, 0);
    for (int y = 1; y < R; y += 2) rows.Mat().row(y).setTo(255);
    EXPECT_EQ(MeasureTotalVariation(&rows, false), 255 * W * (R - 1));
    EXPECT_GE(MeasureTotalVariation(&rows, true), 255 * W * (R - 1));

    // Vertical stripes have no vertical differences; they count only through
    // the turned pass.
    VLMatrix stripes = Plain(R, W, 0);
    for (int x = 1; x < W; x += 2) stripes.Mat().col(x).setTo(255);
    EXPECT_EQ(MeasureTotalVariation(&stripes, false), 0);
    EXPECT_GE(MeasureTotalVariation(&stripes, true), 255 * R * (W - 1) / 2);

    VLMatrix floats(4, 4, CV_32FC1);
    EXPECT_EQ(MeasureTotalVariation(&floats, true), 0);
    EXPECT_EQ(MeasureTotalVariation(nullptr, true), 0);
}
