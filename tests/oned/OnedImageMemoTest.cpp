#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/SamePixels.h"
#include "oned/OnedImageMemo.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Bars of differing heights and gaps, bright (255) on dark, 24 x 11.
VLRef<VLMatrix> BarPicture() {
    cv::Mat m(24, 11, CV_8UC1, cv::Scalar(0));
    const int spans[11][2] = {{0, 24}, {2, 4},  {5, 7},   {0, 3}, {20, 24}, {6, 12},
                              {9, 10}, {1, 23}, {11, 15}, {0, 0}, {3, 9}};
    for (int x = 0; x < 11; ++x) m.colRange(x, x + 1).rowRange(spans[x][0], spans[x][1]).setTo(255);
    VLRef<VLMatrix> image = VLMatrix::FromRawMatrix(m);
    image->SetBinary(true);
    return image;
}

// The library's opening of rows [top, top + rows) alone, by a column height pixels tall.
cv::Mat Expected(const VLMatrix& image, int top, int rows, int height) {
    cv::Mat part = image.Mat().rowRange(top, top + rows).clone(), out;
    cv::morphologyEx(part, out, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, height)));
    return out;
}

}  // namespace

TEST(OnedImageWork, OpeningsEqualTheLibraryOnesWithOrWithoutMemo) {
    const VLRef<VLMatrix> image = BarPicture();
    const int cases[][3] = {{0, 24, 3}, {0, 24, 4}, {0, 24, 9}, {10, 6, 3}, {10, 6, 6}, {10, 6, 13}};
    OnedImageMemo memo;
    for (const auto& c : cases) {
        const cv::Mat expected = Expected(*image, c[0], c[1], c[2]);
        OnedImageWork alone(image);
        const VLRef<VLMatrix> a = alone.Open(c[0], c[1], c[2]);
        ASSERT_TRUE(a);
        EXPECT_TRUE(SamePixels(expected, a->Mat())) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_TRUE(a->IsBinary());
        const OnedImageMemo::Scope scope(&memo);
        OnedImageWork kept(image);
        const VLRef<VLMatrix> b = kept.Open(c[0], c[1], c[2]);
        ASSERT_TRUE(b);
        EXPECT_TRUE(SamePixels(expected, b->Mat())) << c[0] << " " << c[1] << " " << c[2];
    }
}

TEST(OnedImageWork, RowsBeyondTheOpenedOnesCountAsNeutral) {
    // A bright stretch of two rows at the top of the opened rows survives a three-pixel column:
    // the dark row above it lies outside and is not read.
    cv::Mat m(8, 1, CV_8UC1, cv::Scalar(0));
    m.rowRange(3, 5).setTo(255);
    const VLRef<VLMatrix> image = VLMatrix::FromRawMatrix(m);
    OnedImageWork openings(image);
    const VLRef<VLMatrix> band = openings.Open(3, 3, 3);
    ASSERT_TRUE(band);
    const std::vector<uint8_t> column(band->Mat().begin<uint8_t>(), band->Mat().end<uint8_t>());
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 0}), column);
    const VLRef<VLMatrix> whole = openings.Open(0, 8, 3);
    EXPECT_EQ(0, cv::countNonZero(whole->Mat()));
}

TEST(OnedImageWork, MemoOpensEqualPixelsOnce) {
    OnedImageMemo memo;
    const OnedImageMemo::Scope scope(&memo);
    const VLRef<VLMatrix> image = BarPicture();
    const VLRef<VLMatrix> first = OnedImageWork(image).Open(0, 24, 4);
    // Another image of the same pixels: the kept opening.
    const VLRef<VLMatrix> twin = VLMatrix::Clone(*image);
    EXPECT_EQ(first.Get(), OnedImageWork(twin).Open(0, 24, 4).Get());
    // Other rows or another height: opened anew.
    EXPECT_NE(first.Get(), OnedImageWork(twin).Open(0, 23, 4).Get());
    EXPECT_NE(first.Get(), OnedImageWork(twin).Open(0, 24, 5).Get());
    // One pixel changed: its own opening.
    const VLRef<VLMatrix> changed = VLMatrix::Clone(*image);
    changed->Mat().at<uint8_t>(12, 9) = 255;
    const VLRef<VLMatrix> other = OnedImageWork(changed).Open(0, 24, 4);
    EXPECT_NE(first.Get(), other.Get());
    EXPECT_TRUE(SamePixels(Expected(*changed, 0, 24, 4), other->Mat()));
}

namespace {

std::vector<std::vector<int>> RunFields(const std::vector<ProbeLineRun>& runs) {
    std::vector<std::vector<int>> out;
    for (const ProbeLineRun& r : runs)
        out.push_back({r.runIndex, r.length, r.width, r.startSample, r.start, r.firstX, r.firstY, r.colour,
                       r.lastSample, r.lastX, r.lastY});
    return out;
}

}  // namespace

TEST(OnedImageWork, RowRunsEqualTheProbeLineWithOrWithoutMemo) {
    const VLRef<VLMatrix> image = BarPicture();
    // Rows both ways, a row that starts outside the image, a slanted line and a column.
    const int lines[][4] = {{0, 5, 10, 5}, {10, 5, 0, 5}, {0, 12, 10, 12},
                            {-3, 8, 10, 8}, {0, 2, 10, 20}, {7, 0, 7, 23}};
    OnedImageMemo memo;
    const OnedImageMemo::Scope scope(&memo);
    for (const auto& l : lines) {
        std::vector<ProbeLineRun> expected, first, again, twin;
        OnedImageWork::SampleLine(image.Get(), l[0], l[1], l[2], l[3], 20, expected);
        ASSERT_FALSE(expected.empty());
        OnedImageWork(image).SampleRuns(l[0], l[1], l[2], l[3], 20, first);
        OnedImageWork(image).SampleRuns(l[0], l[1], l[2], l[3], 20, again);
        OnedImageWork(VLMatrix::Clone(*image)).SampleRuns(l[0], l[1], l[2], l[3], 20, twin);
        EXPECT_EQ(RunFields(expected), RunFields(first)) << l[0] << "," << l[1] << " " << l[2] << "," << l[3];
        EXPECT_EQ(RunFields(expected), RunFields(again));
        EXPECT_EQ(RunFields(expected), RunFields(twin));
    }
    // A pixel changed on a kept row: that image's own runs.
    const VLRef<VLMatrix> changed = VLMatrix::Clone(*image);
    changed->Mat().at<uint8_t>(5, 4) = 255;
    std::vector<ProbeLineRun> before, after;
    OnedImageWork(image).SampleRuns(0, 5, 10, 5, 20, before);
    OnedImageWork(changed).SampleRuns(0, 5, 10, 5, 20, after);
    EXPECT_EQ(before.size() + 2, after.size());
}
