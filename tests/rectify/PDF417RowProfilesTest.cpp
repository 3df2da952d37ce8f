// Row-level helpers of the PDF417 deblur: step searches, extremes cut into codewords, band darkness.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "pdf417/PDF417CodewordTables.h"
#include "rectify/PDF417Deblur.h"
#include "tests/pdf417/Pdf417GridFixture.h"

using namespace velorin;
using namespace velorin::qtx;

TEST(PDF417RowProfiles, SteepestStepAndStrongestGradient) {
    const float v[7] = {10, 12, 30, 31, 60, 20, 20};
    struct Step {
        int start, end;
        bool rising;
        int result;
    };
    // Rises 2, 18, 1, 29 then a fall of 40: the first largest step wins, start when none.
    for (const Step& t : {Step{0, 6, true, 4}, Step{0, 6, false, 5}, Step{0, 3, true, 2}, Step{4, 6, true, 4},
                          Step{3, 3, true, 3}, Step{0, 20, true, 4}}) {
        int result = -9;
        PDF417_Deblur::FindSteepestStep(v, 7, t.start, t.end, &result, t.rising);
        EXPECT_EQ(t.result, result) << t.start << ".." << t.end << (t.rising ? " rising" : " falling");
    }
    const float g[5] = {0, -3, 5, -5, 2};
    const float flat[3] = {0, 0, 0};
    EXPECT_EQ(2, PDF417_Deblur::FindStrongestGradient(0, 5, g));
    EXPECT_EQ(3, PDF417_Deblur::FindStrongestGradient(3, 5, g));
    EXPECT_EQ(-1, PDF417_Deblur::FindStrongestGradient(5, 5, g));
    EXPECT_EQ(-1, PDF417_Deblur::FindStrongestGradient(0, 3, flat));
}

TEST(PDF417RowProfiles, WeakestNeighbouringPairIsRemoved) {
    // Ten extremes with a weak bump (positions 4, 5) in the middle.
    const float v[10] = {200, 20, 200, 20, 120, 100, 200, 20, 200, 20};
    const int extremes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int> group;
    PDF417_Deblur::PruneExtremesByPairs(10, extremes, v, group);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 6, 7, 8, 9}), group);
    PDF417_Deblur::PruneExtremesByPairs(8, extremes, v, group);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), group);
}

TEST(PDF417RowProfiles, RowExtremesCutIntoCodewords) {
    const int w = 4;
    const std::array<int32_t, 8> first = zxing::pdf417::SymbolModuleRow(100), second = zxing::pdf417::SymbolModuleRow(900);
    std::vector<float> sharp(4, 20.0f);
    std::vector<int> extremes;
    int x = 4;
    for (const auto& counts : {first, second})
        for (int i = 0; i < 8; ++i) {
            extremes.push_back(x + counts[static_cast<size_t>(i)] * w / 2);
            sharp.insert(sharp.end(), static_cast<size_t>(counts[static_cast<size_t>(i)] * w), i % 2 ? 20.0f : 230.0f);
            x += counts[static_cast<size_t>(i)] * w;
        }
    sharp.insert(sharp.end(), 6, 20.0f);
    std::vector<float> v = sharp;
    for (size_t i = 1; i + 1 < sharp.size(); ++i) v[i] = (sharp[i - 1] + 2 * sharp[i] + sharp[i + 1]) / 4;
    // The second codeword lost its last two extremes.
    extremes.resize(14);
    const std::vector<int> secondKept(extremes.begin() + 8, extremes.end());
    std::vector<uint8_t> flags;
    std::vector<float> peaks, valleys;
    PDF417_Deblur::SplitRowExtremesIntoCodewords(v.data(), static_cast<int>(v.size()), {10, 82, 150}, extremes, 3, 5,
                                                 flags, peaks, valleys);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0}), flags);
    ASSERT_EQ(16u, extremes.size());
    // Padded with copies of its last extreme, a space: the lowest bar value is that space's.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(secondKept[i], extremes[8 + i]);
    EXPECT_EQ(secondKept[5], extremes[14]);
    EXPECT_EQ(secondKept[5], extremes[15]);
    EXPECT_EQ((std::vector<float>{230.0f, 20.0f, 256.0f}), peaks);
    EXPECT_EQ((std::vector<float>{20.0f, 20.0f, -1.0f}), valleys);
}

TEST(PDF417RowProfiles, BandDarknessMeans) {
    // One codeword column two image columns wide; the band from y = 5 to 25 is trimmed to 7..22.
    VLMatrix image(30, 2, CV_8UC1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 2; ++x) image.Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(y >= 7 && y < 23 ? 255 - 10 * y : 0);
    PDF417RowGrid grid;
    grid.Reset(2, 1);
    grid.Line(0)[0].first = 5;
    grid.Line(1)[0].first = 25;
    std::vector<float> means[3];
    PDF417_Deblur::ComputeRowBandDarknessMeans(image, {0, 2}, grid, 0, means);
    // 16 sorted darkness values 70..220: middle ten 100..190, from the quarter 110..190, below it 100.
    EXPECT_EQ((std::vector<float>{145.0f, 145.0f}), means[0]);
    EXPECT_EQ((std::vector<float>{150.0f, 150.0f}), means[1]);
    EXPECT_EQ((std::vector<float>{100.0f, 100.0f}), means[2]);
    // An empty band ends the row.
    grid.Line(1)[0].first = 5;
    PDF417_Deblur::ComputeRowBandDarknessMeans(image, {0, 2}, grid, 0, means);
    EXPECT_TRUE(means[0].empty());
}

namespace {

// A zint symbol drawn upright at m px a module and h px a row, quiet zone q modules, then sheared
// by `shear` px per row (x grows downwards).
VLRef<VLMatrix> DrawSymbol(const std::vector<std::vector<int>>& modules, int m, int h, int q, double shear) {
    const int width = static_cast<int>(modules.front().size());
    cv::Mat image(static_cast<int>(modules.size()) * h + 2 * q * m, (width + 2 * q) * m, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const int r = (y - q * m) / h, c = static_cast<int>(std::floor((x - shear * y) / m)) - q;
            if (y >= q * m && r < static_cast<int>(modules.size()) && c >= 0 && c < width &&
                modules[static_cast<size_t>(r)][static_cast<size_t>(c)])
                image.at<uint8_t>(y, x) = 0;
        }
    return VLMatrix::FromRawMatrix(image);
}

}  // namespace

TEST(PDF417RowProfiles, ColumnBoundaryLinesFollowTheCodewordStarts) {
    // Start pattern and codeword columns begin at X = (q + 17 k) m.
    const auto modules = pdf417test::ReadGridModules("text-c2-e1");
    const int m = 4, q = 6;
    struct Case {
        const char* name;
        double shear;  // px per row
        int offset;    // probe x - X
        int top, bottom;  // line x - X at y = 5 and at the last probed row
    };
    const Case cases[] = {
        {"on the edge", 0.0, 0, 0, 0},
        {"left of the edge", 0.0, -3, 0, 0},
        {"right of the edge", 0.0, 3, 0, 0},
        // The search lands on the edge 10 px away: too far, the probe stays.
        {"inside the first bar", 0.0, 10, 10, 10},
        {"slanted edge", 0.05, 3, 1, 7},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const VLRef<VLMatrix> image = DrawSymbol(modules, m, 12, q, t.shear);
        std::vector<int> probes;
        for (int k = 0; k <= 4; ++k) probes.push_back((q + 17 * k) * m + t.offset);
        std::vector<VL_LineSegmentEnhanced> lines;
        ASSERT_TRUE(PDF417_Deblur::TraceColumnBoundaryLines(*image, probes, lines));
        ASSERT_EQ(probes.size(), lines.size());
        for (size_t k = 0; k < probes.size(); ++k) {
            const int X = probes[k] - t.offset;
            EXPECT_EQ(VLPoint_<int>(X + t.top, 5), lines[k].start) << "column " << k;
            EXPECT_EQ(VLPoint_<int>(X + t.bottom, image->Rows() - 6), lines[k].end) << "column " << k;
        }
    }
    const VLRef<VLMatrix> image = DrawSymbol(modules, m, 12, q, 0.0);
    std::vector<VL_LineSegmentEnhanced> lines;
    // A probe in the quiet zone finds the start pattern 12 px away and is kept; one off the image
    // is not searched.
    ASSERT_TRUE(PDF417_Deblur::TraceColumnBoundaryLines(*image, {12, -40, image->Cols() + 3}, lines));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(VLPoint_<int>(12, 5), lines[0].start);
    EXPECT_EQ(VLPoint_<int>(12, image->Rows() - 6), lines[0].end);
    EXPECT_EQ(VLPoint_<int>(-40, 5), lines[1].start);
    EXPECT_EQ(VLPoint_<int>(image->Cols() + 3, image->Rows() - 6), lines[2].end);
    // Too low to probe, or no grey image: no lines.
    VLMatrix low(11, 200, CV_8UC1), colour(40, 40, CV_8UC3);
    low.Mat().setTo(255);
    EXPECT_FALSE(PDF417_Deblur::TraceColumnBoundaryLines(low, {20}, lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(PDF417_Deblur::TraceColumnBoundaryLines(colour, {20}, lines));
    EXPECT_FALSE(PDF417_Deblur::TraceColumnBoundaryLines(VLMatrix(), {20}, lines));
}
