// Module cells and feature levels: what one cell collects and the features made of it, the finder
// sides of a window, and the levels learnt from a feature's histogram.
#include <gtest/gtest.h>

#include <cmath>

#include "dpm/DPMModuleSteps.h"
#include "tests/dpm/DPMModuleTestSupport.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

const VLPoint_<int> kNoCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// A cell holding the given greys, darkest first.
DPMModuleCell CellOf(const std::vector<int>& greys) {
    DPMModuleCell c;
    for (int g : greys) c.pixels.push_back({0, 0, static_cast<uint8_t>(g)});
    c.pixelCount = static_cast<int32_t>(greys.size());
    return c;
}

// The whole window of a rows x cols grid.
DPMGridWindow WholeWindow(int rows, int cols) {
    std::vector<DPMGridWindow> w;
    BuildGridWindows(rows, cols, w);
    return w[0];
}

}  // namespace

TEST(DPMModuleCells, OneCellMeasuredAndCondensed) {
    // 40 x 40 light image, a 5 x 5 dark square (50) in the middle of the cell 5..15 x 5..15.
    cv::Mat img(40, 40, CV_8UC1, cv::Scalar(200));
    img(cv::Rect(8, 8, 5, 5)).setTo(50);
    DPMCodeAreaUnit unit = MakeUnit(Grey(img), kNoCorners, 10, 10, 6);
    DPMDataMatrixDecoder decoder(&unit);
    SetGridLines(decoder, 2, 2, 10, 5, 40, 40);
    DPMRectifiedArea area;
    area.dotSizes[0] = area.dotSizes[1] = 6;
    DPMCellGrid grid;
    MeasureModuleCells(decoder, area, grid);
    ASSERT_EQ(2u, grid.size());
    ASSERT_EQ(2u, grid[0].size());
    DPMModuleCell& c = grid[0][0];
    const VLPoint_<int> corners[4] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
    const VLPoint_<int> core[4] = {{8, 8}, {12, 8}, {12, 12}, {8, 12}};  // shrunk by round(2.5) = 3
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corners[k], c.corners[k]);
        EXPECT_EQ(core[k], c.core[k]);
    }
    EXPECT_EQ(121, c.pixelCount);             // the 40 outline pixels and the 81 inside
    EXPECT_EQ(25u, c.corePixels.size());      // the core with its outline: the dark square
    EXPECT_EQ(96, c.ringCount);
    EXPECT_EQ(25, c.darkCount);
    EXPECT_EQ(16, c.perimeterCount);          // the square's own outline
    EXPECT_EQ(VLPoint_<int>(10, 9), c.darkCentre);  // the first 10 of the core in scan order: rows 8, 9
    c.ComputeFeatures();
    const struct {
        int id;
        float value;
    } expected[] = {
        {0, (25 * 50 + 96 * 200) / 121.0f},
        {1, 150.0f},                          // 18 brightest minus 18 darkest
        {2, -150.0f},
        {3, -7.8297f},                        // the middle row counts to the top half, the middle
        {4, -7.8297f},                        // column to the left: 65 pixels against 56
        {11, 25.0f},
        {12, 1600.0f / (2.0f * std::sqrt(25.0f * 3.141592653f))},
        {13, 0.0f},                           // the dots' centre is the cell's
    };
    for (const auto& e : expected) EXPECT_NEAR(e.value, c.features[e.id].value, 1e-3) << "feature " << e.id;

    // The light cell beside it: no dark pixel, no centroid.
    DPMModuleCell& light = grid[0][1];
    light.ComputeFeatures();
    EXPECT_EQ(0, light.darkCount);
    EXPECT_FLOAT_EQ(0.0f, light.features[12].value);
    EXPECT_FLOAT_EQ(-1.0f, light.features[13].value);
}

TEST(DPMModuleCells, CellOffTheImageHasNoFeatureValues) {
    DPMCodeAreaUnit unit = MakeUnit(Filled(40, 40, 200), kNoCorners, 10, 10, 6);
    DPMDataMatrixDecoder decoder(&unit);
    SetGridLines(decoder, 1, 1, 10, 100, 40, 40);  // the cell 100..110 lies outside
    DPMRectifiedArea area;
    DPMCellGrid grid;
    MeasureModuleCells(decoder, area, grid);
    ASSERT_EQ(1u, grid.size());
    DPMModuleCell& c = grid[0][0];
    c.ComputeFeatures();
    EXPECT_FALSE(c.HasFeatures());
    for (const DPMFeature& f : c.features) EXPECT_FALSE(std::isnan(f.value));
    DPMFeature dark;
    dark.featureId = 0;
    dark.darkLevel = 60;
    dark.lightLevel = 200;
    EXPECT_EQ(3, ClassifyModuleByFeature(c, dark));
}

TEST(DPMModuleCells, ContrastTakesFifteenPercentOfThePixels) {
    // 13 pixels: n = 1; 14 pixels: n = 2.
    std::vector<int> greys13(11, 100), greys14(12, 100);
    greys13.insert(greys13.begin(), 0);
    greys13.push_back(200);
    greys14.insert(greys14.begin(), 0);
    greys14.push_back(200);
    DPMModuleCell a = CellOf(greys13), b = CellOf(greys14);
    a.ComputeFeatures();
    b.ComputeFeatures();
    EXPECT_FLOAT_EQ(200.0f, a.features[1].value);
    EXPECT_FLOAT_EQ(100.0f, b.features[1].value);
}

TEST(DPMFinderSides, VariationDecidesOnlyBeyondTen) {
    // Top row variation 30 (mean 177.5); the bottom row's mean is lower, its variation 38 or 45.
    struct Case {
        float bottomStep;
        int solidHorizontal;
    } cases[] = {{38, 2}, {45, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bottomStep);
        DPMCellGrid grid(4, std::vector<DPMModuleCell>(4));
        const float top[4] = {200, 170, 170, 170};
        const float bottom[4] = {100, 100 + k.bottomStep, 100 + k.bottomStep, 100 + k.bottomStep};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                grid[r][c].pixelCount = 1;
                grid[r][c].features[0].value = r == 0 ? top[c] : r == 3 ? bottom[c] : 150.0f;
            }
        // Left column dark and even, right column alternating (corners stay the rows').
        for (int r = 1; r < 3; ++r) {
            grid[r][0].features[0].value = 60;
            grid[r][3].features[0].value = r % 2 ? 60 : 200;
        }
        DPMCodeAreaUnit unit = MakeUnit(Filled(10, 10, 200), kNoCorners, 10, 10, 6);
        DPMDataMatrixDecoder decoder(&unit);
        DetectFinderSides(decoder, grid, WholeWindow(4, 4));
        EXPECT_EQ((std::vector<int>{k.solidHorizontal, 3}), unit.solidSides);
        EXPECT_EQ((std::vector<int>{k.solidHorizontal == 2 ? 0 : 2, 1}), unit.clockSides);
    }
}

TEST(DPMFeatureLevels, TwoPeaksMustStandThreeBinsApart) {
    // 10 x 10 cells whose feature 1 is 0 or the second value (and one 20 that fixes the bins at 2
    // wide); solid sides bottom and left hold the high value, the clock sides alternate.
    struct Case {
        float high;
        bool enabled;
    } cases[] = {{4, false}, {6, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.high);
        DPMCellGrid grid(10, std::vector<DPMModuleCell>(10));
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c) {
                grid[r][c].pixelCount = 1;
                const bool border = r == 9 || c == 0;
                grid[r][c].features[1].value = border || (r + c) % 2 ? k.high : 0.0f;
            }
        grid[4][4].features[1].value = 20;
        DPMCodeAreaUnit unit = MakeUnit(Filled(10, 10, 200), kNoCorners, 10, 10, 6);
        unit.solidSides = {2, 3};
        unit.clockSides = {0, 1};
        DPMDataMatrixDecoder decoder(&unit);
        DPMGridBlock block;
        LearnFeatureThresholds(decoder, grid, WholeWindow(10, 10), block);
        ASSERT_EQ(static_cast<size_t>(kDPMFeatureCount), block.features.size());
        const DPMFeature& f = block.features[1];
        EXPECT_EQ(k.enabled, f.enabled != 0);
        if (k.enabled) {
            EXPECT_EQ(1, f.featureId);
            EXPECT_FLOAT_EQ(k.high + 1.0f, f.darkLevel);  // peak bin 3 of width 2 from 0, its middle
            EXPECT_FLOAT_EQ(1.0f, f.lightLevel);
            EXPECT_GT(f.score, 0.2f);
        } else {
            EXPECT_EQ(0, f.featureId);
            EXPECT_FLOAT_EQ(0.0f, f.score);
        }
        EXPECT_FLOAT_EQ(k.high, f.darkMinimum);  // learnt from the solid sides either way
        // Features 11 to 13 are never enabled.
        for (int i = 11; i < kDPMFeatureCount; ++i) {
            EXPECT_EQ(0, block.features[i].enabled);
            EXPECT_EQ(i, block.features[i].featureId);
        }
    }
}

TEST(DPMFeatureLevels, HistogramOfEqualValuesHasNoPeak) {
    std::vector<float> same(50, 7.0f), few = {1.0f, 9.0f};
    std::vector<int> h, peaks;
    float width = -1.0f;
    BuildValueHistogram(same, h, width, peaks, 0.05555f);
    EXPECT_FLOAT_EQ(0.0f, width);
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(peaks.empty());
    BuildValueHistogram(few, h, width, peaks, 0.05555f);
    EXPECT_TRUE(peaks.empty());
}
