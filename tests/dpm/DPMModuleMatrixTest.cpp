// Module classification and module matrices: the neighbourhood vote and radius, one feature's
// matrix, orientation, finder painting, border trimming and the bounded decoding of uncertain
// modules.
#include <gtest/gtest.h>

#include "dpm/DPMModuleSteps.h"
#include "tests/dpm/DPMModuleTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

VLMatrix Turned(const VLMatrix& m, int code) {
    VLMatrix out;
    cv::rotate(m.Mat(), out.Mat(), code);
    return out;
}

bool Decode(const VLMatrix& m, std::string& text, int* attempts = nullptr) {
    VLRef<zxing::DecoderResult> result;
    VLRef<zxing::BitMatrix> bits;
    return DecodeModuleMatrix(m, text, result, bits, attempts);
}

// One row of cells whose feature 1 takes the given values.
DPMCellGrid CellRow(const std::vector<float>& values) {
    DPMCellGrid grid(1, std::vector<DPMModuleCell>(values.size()));
    for (size_t c = 0; c < values.size(); ++c) {
        grid[0][c].pixelCount = 10;
        grid[0][c].features[1].value = values[c];
    }
    return grid;
}

}  // namespace

TEST(DPMModuleClassify, NeighbourWindowRadius) {
    const std::pair<int, int> cases[] = {{8, 3}, {10, 3}, {24, 4}, {48, 8}, {65, 10}, {72, 10}, {144, 10}};
    for (const auto& c : cases) EXPECT_EQ(c.second, NeighbourRadius(c.first)) << c.first;
}

TEST(DPMModuleClassify, NeighbourVote) {
    struct Case {
        int dark, uncertain, light, expected;
    } cases[] = {
        {2, 3, 3, 255},  // uncertain ties with light: light
        {3, 3, 1, 0},    // dark ties with uncertain: the earlier wins
        {2, 0, 2, 127},  // as many dark as light
        {0, 0, 0, 127},
        {1, 4, 0, 127},
        {0, 1, 2, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, VoteNeighbourDecisions(c.dark, c.uncertain, c.light))
            << c.dark << "/" << c.uncertain << "/" << c.light;
}

TEST(DPMModuleClassify, OneFeatureMatrixSettlesFromDecidedNeighbours) {
    // Dark level 100, light level 20 of feature 1 over a 3 x 5 block; no finder painted (no sides).
    DPMCellGrid grid(3, std::vector<DPMModuleCell>(5));
    const float values[3][5] = {{100, 20, 60, 20, 20}, {20, 20, 75, 100, 100}, {20, 20, 100, 100, 100}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            grid[r][c].pixelCount = 10;
            grid[r][c].features[1].value = values[r][c];
        }
    grid[2][0].pixelCount = 0;  // a cell without pixels stays unresolved
    DPMGridBlock block;
    block.features.assign(kDPMFeatureCount, DPMFeature());
    block.features[1].darkLevel = 100;
    block.features[1].lightLevel = 20;
    block.lastRow = 2;
    block.lastColumn = 4;
    VLMatrix m;
    ClassifyModulesByFeature(m, block, grid, 1, {}, {});
    // (0, 2) = 60 has only light decided neighbours besides the uncertain (1, 2): it stays uncertain;
    // (1, 2) = 75 sees light 20s and dark 100s: (11 x 20 + 19 x 100) / 30 = 70.7, so dark.
    const uint8_t expected[3][5] = {{0, 255, 127, 255, 255}, {255, 255, 0, 0, 0}, {200, 255, 0, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(expected[r][c], m.Mat().at<uint8_t>(r, c)) << r << "," << c;
}

TEST(DPMModuleClassify, LevelsAreInclusiveAndCellsWithoutPixelsUnresolved) {
    DPMFeature f;
    f.featureId = 1;
    f.darkLevel = 100;
    f.lightLevel = 20;
    f.darkMinimum = 90, f.darkMaximum = 110, f.lightMinimum = 10, f.lightMaximum = 30;
    // Normalised: light range up to 0.125, dark range from 0.875; thresholds 0.6 and 0.4.
    const std::pair<float, int> cases[] = {{20, 0}, {51, 0}, {52, 2}, {68, 2}, {69, 1}, {100, 1}};
    for (const auto& c : cases) {
        DPMCellGrid g = CellRow({c.first});
        EXPECT_EQ(c.second, ClassifyModuleByFeature(g[0][0], f)) << c.first;
    }
    DPMCellGrid empty = CellRow({50});
    empty[0][0].pixelCount = 0;
    EXPECT_EQ(3, ClassifyModuleByFeature(empty[0][0], f));
    // Features 11 to 13 never say dark.
    f.featureId = 12;
    DPMCellGrid g = CellRow({0});
    g[0][0].features[12].value = 100;
    EXPECT_EQ(3, ClassifyModuleByFeature(g[0][0], f));
    g[0][0].features[12].value = 200;
    EXPECT_EQ(0, ClassifyModuleByFeature(g[0][0], f));
}

TEST(DPMModuleMatrix, SolidPairTurnedToLeftAndBottom) {
    const VLMatrix upright = ModuleMatrix(Dpm2026());
    const struct {
        const char* name;
        int code;  // cv::rotate code of the symbol as found
    } cases[] = {{"L at top left", cv::ROTATE_90_CLOCKWISE}, {"L at top right", cv::ROTATE_180},
                 {"L at right bottom", cv::ROTATE_90_COUNTERCLOCKWISE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VLMatrix m = Turned(upright, c.code);
        NormalizeModuleMatrixOrientation(m);
        EXPECT_TRUE(SameModules(upright, m));
    }
    // Already upright: a full turn, re-threshold and repaint give the same modules back.
    VLMatrix same = ModuleMatrix(Dpm2026());
    NormalizeModuleMatrixOrientation(same);
    EXPECT_TRUE(SameModules(upright, same));
}

TEST(DPMModuleMatrix, TurnKeepsUncertainAndLightensUnresolved) {
    // 12 x 12, L top left, a 3 x 3 block of 127 and a 200 among light modules inside.
    VLMatrix m;
    m.Mat() = cv::Mat(12, 12, CV_8UC1, cv::Scalar(255));
    m.Mat().row(0).setTo(0);
    m.Mat().col(0).setTo(0);
    for (int k = 1; k < 12; k += 2) {
        m.Mat().at<uint8_t>(11, k) = 0;
        m.Mat().at<uint8_t>(k, 11) = 0;
    }
    m.Mat()(cv::Rect(3, 3, 3, 3)).setTo(127);
    m.Mat().at<uint8_t>(8, 7) = 200;
    NormalizeModuleMatrixOrientation(m);
    ASSERT_EQ(12, m.Rows());
    // Turned a quarter counter-clockwise: (r, c) goes to (11 - c, r).
    EXPECT_EQ(127, m.Mat().at<uint8_t>(11 - 4, 4));
    EXPECT_EQ(255, m.Mat().at<uint8_t>(11 - 7, 8));
    VLMatrix finder;
    finder.Mat() = m.Mat().clone();
    PaintStandardFinderPattern(finder);
    EXPECT_TRUE(SameModules(finder, m));
    EXPECT_EQ(0, m.Mat().at<uint8_t>(11, 5));
    EXPECT_EQ(255, m.Mat().at<uint8_t>(0, 5));

    // Lowest variation on the top and the bottom: opposite sides, left as it is.
    VLMatrix stripes;
    stripes.Mat() = cv::Mat(6, 6, CV_8UC1, cv::Scalar(255));
    stripes.Mat().at<uint8_t>(2, 0) = 0;
    stripes.Mat().at<uint8_t>(3, 5) = 0;
    const cv::Mat before = stripes.Mat().clone();
    NormalizeModuleMatrixOrientation(stripes);
    EXPECT_EQ(0, cv::countNonZero(before != stripes.Mat()));
}

TEST(DPMModuleMatrix, FinderPaintedFromTheFoundSides) {
    VLMatrix m;
    m.Mat() = cv::Mat(4, 6, CV_8UC1, cv::Scalar(127));
    // L along the top and the right: the clock tracks start dark next to it and meet light at the
    // bottom left.
    PaintFinderPattern(m, {0, 1}, {2, 3});
    const uint8_t expected[4][6] = {{0, 0, 0, 0, 0, 0}, {255, 127, 127, 127, 127, 0},
                                    {0, 127, 127, 127, 127, 0}, {255, 0, 255, 0, 255, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(expected[r][c], m.Mat().at<uint8_t>(r, c)) << r << "," << c;
}

TEST(DPMModuleMatrix, TrimsSpareLightBorderLines) {
    struct Case {
        int rows, cols;
        std::vector<int> lightRows, lightCols;
        int keptRows, keptCols, firstRow, firstCol;
    } cases[] = {
        {13, 12, {0, 12}, {}, 12, 12, 1, 0},     // odd rows: only the top goes
        {13, 12, {12}, {}, 12, 12, 0, 0},
        {12, 13, {}, {0, 12}, 12, 12, 0, 0},     // odd columns: only the right goes
        {12, 13, {}, {0}, 12, 12, 0, 1},
        {14, 12, {0, 13}, {}, 12, 12, 1, 0},     // even: both or neither
        {14, 12, {0}, {}, 14, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        VLMatrix m;
        m.Mat() = cv::Mat(c.rows, c.cols, CV_8UC1, cv::Scalar(0));
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.cols; ++k) m.Mat().at<uint8_t>(r, k) = static_cast<uint8_t>(r * 16 + k);
        for (int r : c.lightRows) m.Mat().row(r).setTo(255);
        for (int k : c.lightCols) m.Mat().col(k).setTo(255);
        const cv::Mat before = m.Mat().clone();
        TrimLightBorderLines(m);
        ASSERT_EQ(c.keptRows, m.Rows());
        ASSERT_EQ(c.keptCols, m.Cols());
        EXPECT_EQ(0, cv::countNonZero(before(cv::Rect(c.firstCol, c.firstRow, c.keptCols, c.keptRows)) != m.Mat()));
    }
}

TEST(DPMModuleMatrix, UncertainModulesTriedWithinTheBound) {
    std::string text;
    int attempts = 0;
    ASSERT_TRUE(Decode(ModuleMatrix(Dpm2026()), text, &attempts));
    EXPECT_EQ("DPM 2026", text);
    EXPECT_EQ(1, attempts);

    // Every module of the data uncertain: the first attempt takes them dark, then the bound ends it.
    VLMatrix all = ModuleMatrix(Dpm2026());
    all.Mat()(cv::Rect(1, 1, 12, 12)).setTo(127);
    text.clear();
    EXPECT_FALSE(Decode(all, text, &attempts));
    EXPECT_EQ(kMaxModuleDecodeAttempts, attempts);
    EXPECT_TRUE(text.empty());

    // Rectangular symbols decode too.
    ASSERT_TRUE(Decode(ModuleMatrix(RectangularA1()), text));
    EXPECT_EQ("A1", text);

    // Two uncertain modules on a blank matrix: four combinations, then nothing is left to try.
    VLMatrix blank;
    blank.Mat() = cv::Mat(10, 10, CV_8UC1, cv::Scalar(255));
    blank.Mat().at<uint8_t>(3, 3) = 127;
    blank.Mat().at<uint8_t>(4, 4) = 200;
    EXPECT_FALSE(Decode(blank, text, &attempts));
    EXPECT_EQ(4, attempts);
    EXPECT_FALSE(Decode(VLMatrix(), text, &attempts));
    EXPECT_EQ(0, attempts);
}
