// Grid lines, grid blocks and module colours of the 2D deblurs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TickingClock.h"
#include "contour/VLContourImg.h"
#include "deblur/GridBlocks.h"
#include "deblur/GridLines.h"
#include "deblur/ImageModuleInfo.h"
#include "deblur/RegionOfInterest1D.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

std::vector<ProfileExtremum> At(std::initializer_list<int> indices, int strength = -10) {
    std::vector<ProfileExtremum> out;
    for (int i : indices) out.push_back({i, strength});
    return out;
}

std::vector<int> Indices(const std::vector<ProfileExtremum>& list) {
    std::vector<int> out;
    for (const ProfileExtremum& e : list) out.push_back(e.index);
    return out;
}

}  // namespace

TEST(RegionOfInterest1D, FlatStripHasNoExtremaAndNoModuleSize) {
    VLMatrix image(60, 60, CV_8UC1);
    image.Mat().setTo(128);
    const RegionOfInterest1D region(&image, VL_LineSegmentEnhanced(VLPoint_<int>(5, 5), VLPoint_<int>(50, 5)),
                                    VL_LineSegmentEnhanced(VLPoint_<int>(5, 50), VLPoint_<int>(50, 50)), 0, true,
                                    VLRef<VLArray<int>>(), 0.0f);
    EXPECT_TRUE(region.horizontal);
    EXPECT_TRUE(region.peaks.empty());
    EXPECT_TRUE(region.valleys.empty());
    EXPECT_EQ(region.moduleSize, 0.0f);
}

TEST(RegionOfInterest1D, StripedStripGivesTheStripeSpacing) {
    // Horizontal stripes 8 rows high: the gradient profile has an edge every 8 rows.
    VLMatrix image(120, 60, CV_8UC1);
    for (int y = 0; y < 120; ++y) image.Mat().row(y).setTo((y / 8) % 2 ? 220 : 30);
    const RegionOfInterest1D region(&image, VL_LineSegmentEnhanced(VLPoint_<int>(5, 10), VLPoint_<int>(50, 10)),
                                    VL_LineSegmentEnhanced(VLPoint_<int>(5, 100), VLPoint_<int>(50, 100)), 0, true,
                                    VLRef<VLArray<int>>(), 0.0f);
    EXPECT_NEAR(region.moduleSize, 8.0f, 0.5f);
    ASSERT_GE(region.peaks.size(), 8u);
    // An edge between rows 7 and 8 peaks on row 7 (the first of two equal sums).
    for (const ProfileExtremum& p : region.peaks) EXPECT_EQ((region.crossStart + p.index) % 8, 7) << p.index;
}

// Contrast over a range of the profile: the peaks' mean over the valleys' mean, extrema outside
// [lo, hi] left out, and no valley in range gives 0.
TEST(RegionOfInterest1D, PeakValleyContrastOverARange) {
    VLMatrix image(60, 60, CV_8UC1);
    image.Mat().setTo(128);
    RegionOfInterest1D region(&image, VL_LineSegmentEnhanced(VLPoint_<int>(5, 5), VLPoint_<int>(50, 5)),
                              VL_LineSegmentEnhanced(VLPoint_<int>(5, 50), VLPoint_<int>(50, 50)), 0, true,
                              VLRef<VLArray<int>>(), 0.0f);
    const int values[10] = {200, 40, 180, 60, 220, 20, 100, 50, 90, 10};
    region.profile = VLRef<VLArray<int>>(new VLArray<int>(10));
    for (int i = 0; i < 10; ++i) (*region.profile)[i] = values[i];
    region.peaks = At({0, 2, 4, 6, 8}, 10);
    region.valleys = At({1, 3, 5, 7, 9});
    struct Case {
        int lo, hi;
        float ratio, valleyMean;
    };
    const Case cases[] = {
        {0, 9, 158.0f / 36.0f, 36.0f},  // (200+180+220+100+90)/5 over (40+60+20+50+10)/5
        {2, 5, 200.0f / 40.0f, 40.0f},  // peaks 2, 4 over valleys 3, 5
        {4, 4, 0.0f, 0.0f},             // no valley in range
    };
    for (const Case& c : cases) {
        const std::pair<float, float> r = region.PeakValleyContrast(c.lo, c.hi);
        EXPECT_FLOAT_EQ(r.first, c.ratio) << c.lo << ".." << c.hi;
        EXPECT_FLOAT_EQ(r.second, c.valleyMean) << c.lo << ".." << c.hi;
    }
    // The range means beside it, over [first, end) of ints and of floats.
    EXPECT_DOUBLE_EQ(SpreadOf(std::vector<int>{1, 2, 3, 6}, 1, 3).mean, 2.5);
    EXPECT_DOUBLE_EQ(SpreadOf(std::vector<int>{1, 2, 3, 6}, 1, 3).deviation, 0.5);
    EXPECT_DOUBLE_EQ(SpreadOf(std::vector<float>{0.5f, 1.5f, 4.0f}, 0, 3).mean, 2.0);
    EXPECT_DOUBLE_EQ(SpreadOf(std::vector<int>{7}, 1, 1).mean, 0.0);
}

// Strips over an enlarged image run to millions of pixels. A column strip sums as the row strip
// of the transposed image does, and a budget that runs out while the pixels are summed leaves
// the strip empty instead of letting it read on.
TEST(RegionOfInterest1D, StripsOfALargeImageSumWithinTheBudget) {
    VLMatrix rows(1024, 1024, CV_8UC1);
    for (int y = 0; y < 1024; ++y) rows.Mat().row(y).setTo(((y / 8) % 2 ? 220 : 30) + (y * 7) % 13);
    VLMatrix columns;
    columns.Mat() = rows.Mat().t();
    struct Case {
        bool vertical;
        int budget;  // milliseconds of the ticking clock, -1 none
    };
    const Case cases[] = {{false, -1}, {true, -1}, {false, 4}, {true, 4}};
    std::vector<int> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertical ? "column strip" : "row strip") + " budget " + std::to_string(c.budget));
        ticking::Clock clock;
        VLContourImg stop;
        if (c.budget >= 0) stop.m_timeOutVal = c.budget;
        const VLMatrix& image = c.vertical ? columns : rows;
        const VL_LineSegmentEnhanced a = c.vertical ? VL_LineSegmentEnhanced(VLPoint_<int>(3, 0), VLPoint_<int>(3, 1023))
                                                    : VL_LineSegmentEnhanced(VLPoint_<int>(0, 3), VLPoint_<int>(1023, 3));
        const VL_LineSegmentEnhanced b = c.vertical
                                             ? VL_LineSegmentEnhanced(VLPoint_<int>(1020, 0), VLPoint_<int>(1020, 1023))
                                             : VL_LineSegmentEnhanced(VLPoint_<int>(0, 1020), VLPoint_<int>(1023, 1020));
        const RegionOfInterest1D strip(&image, a, b, 0, true, VLRef<VLArray<int>>(), 0.0f,
                                       c.budget >= 0 ? &stop : nullptr);
        ASSERT_EQ(strip.horizontal, !c.vertical);
        const std::vector<int> profile(strip.profile->Data(), strip.profile->Data() + strip.profile->Length());
        if (c.budget >= 0) {
            EXPECT_TRUE(profile.empty());
            EXPECT_TRUE(strip.peaks.empty() && strip.valleys.empty());
            EXPECT_EQ(strip.moduleSize, 0.0f);
            // Looked at every 64 image rows: it stopped a few looks after the budget ended.
            EXPECT_LT(ticking::Reads().load(), 12u);
            continue;
        }
        EXPECT_NEAR(strip.moduleSize, 8.0f, 0.5f);
        ASSERT_EQ(profile.size(), 1018u);
        if (reference.empty())
            reference = profile;
        else
            EXPECT_EQ(profile, reference);
    }
}

TEST(RegionOfInterest1D, SpacingChoiceFavoursTheTwoSidedEstimateOnlyWhenFarAbove) {
    struct Case {
        float trimmed, twoSided, chosen;
    };
    for (const Case& c : {Case{6, 19, 19}, Case{8, 21, 21}, Case{8, 12, 8}})
        EXPECT_EQ(ChooseSpacing(c.trimmed, c.twoSided), c.chosen) << c.trimmed << " " << c.twoSided;
}

TEST(RegionOfInterest1D, MissingExtremaFillGapsOfTwoToFourModules) {
    // m = 10, nothing in the other list: a gap of exactly 1.8 m gets no midpoint, 2.3 m both
    // thirds, 4.5 m nothing; 4 m three quarter points.
    struct Case {
        std::vector<int> in, out;
    };
    const Case cases[] = {
        {{100, 118}, {100, 118}},
        {{100, 123}, {100, 107, 115, 123}},
        {{100, 145}, {100, 145}},
        {{100, 140}, {100, 110, 120, 130, 140}},
    };
    for (const Case& c : cases) {
        std::vector<ProfileExtremum> list;
        for (int i : c.in) list.push_back({i, -5});
        FillMissingInList(list, {}, 10.0f, 400);
        EXPECT_EQ(Indices(list), c.out);
    }
    // A midpoint closer than a quarter module to a measured extremum of the other list is taken.
    std::vector<ProfileExtremum> list = At({100, 120});
    FillMissingInList(list, At({111}, 7), 10.0f, 400);
    EXPECT_EQ(Indices(list), (std::vector<int>{100, 120}));
}

TEST(RegionOfInterest1D, BlurredProfileTestSkipsUnevenLists) {
    VLMatrix image(40, 40, CV_8UC1);
    image.Mat().setTo(200);
    RegionOfInterest1D region(&image, VL_LineSegmentEnhanced(VLPoint_<int>(2, 2), VLPoint_<int>(30, 2)),
                              VL_LineSegmentEnhanced(VLPoint_<int>(2, 30), VLPoint_<int>(30, 30)), 0, true,
                              VLRef<VLArray<int>>(), 0.0f);
    region.peaks = At({1, 5, 9}, 10);
    region.valleys = At({3, 7, 11, 13, 15});
    EXPECT_TRUE(IsGridProfileBlurred(region, 4.0f));
}

TEST(GridLines, TraceWithValleysStepsToTheEnd) {
    const int range[4] = {0, 100, 0, 100};
    const float sizes[2] = {10.0f, 10.0f};
    GridLineLists lines;
    TraceGridLines(range, sizes, AxisRegions(), lines, false, false, nullptr);
    const std::vector<int> expected = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(lines.first, expected);
    EXPECT_EQ(lines.second, expected);
}

TEST(GridLines, TraceRefusesAStepThatCannotAdvance) {
    const int range[4] = {0, 100, 5, 50};
    const float sizes[2] = {0.0f, std::nanf("")};
    GridLineLists lines;
    TraceGridLines(range, sizes, AxisRegions(), lines, true, true, nullptr);
    EXPECT_EQ(lines.first, (std::vector<int>{0, 100}));
    EXPECT_EQ(lines.second, (std::vector<int>{5, 50}));
}

TEST(GridLines, RegularizeKeepsFinderLinesOrSpreadsEvenly) {
    GridLineLists lines;
    for (int i = 0; i < 25; ++i) lines.first.push_back(i * 10);
    lines.second = {0, 30, 60};
    const int range[4] = {0, 240, 0, 100};
    const int dims[2] = {21, 4};
    RegularizeGridLines(range, dims, lines, 8);
    ASSERT_EQ(lines.first.size(), 22u);
    EXPECT_EQ(std::vector<int>(lines.first.begin(), lines.first.begin() + 8),
              (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(std::vector<int>(lines.first.end() - 8, lines.first.end()),
              (std::vector<int>{170, 180, 190, 200, 210, 220, 230, 240}));
    // Six lines spread evenly between 70 and 170.
    EXPECT_EQ(std::vector<int>(lines.first.begin() + 8, lines.first.begin() + 14),
              (std::vector<int>{84, 99, 113, 127, 141, 156}));
    EXPECT_EQ(lines.second, (std::vector<int>{0, 25, 50, 75, 100}));
}

TEST(GridLines, RobustPositiveMean) {
    struct Case {
        std::vector<float> values;
        float mean;
    };
    const Case cases[] = {
        {{-1.0f, 0.0f, 7.5f}, 7.5f},
        {{}, -1.0f},
        {{8.0f, 8.2f, 7.8f, 8.0f}, 8.0f},
        // A far outlier goes with the smallest value.
        {{8.0f, 8.0f, 8.0f, 8.0f, 30.0f}, 8.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RobustPositiveMean(c.values.data(), static_cast<int>(c.values.size())), c.mean);
}

TEST(GridLines, RunHistogramPeaksCountAsOneTwoThreeModules) {
    std::vector<int> h(20, 0);
    h[4] = 50;
    h[8] = 30;
    h[12] = 20;
    h[3] = h[5] = 10;
    h[7] = h[9] = 5;
    h[11] = h[13] = 2;
    EXPECT_FLOAT_EQ(ModuleSizeFromRunHistogram(h), 4.0f);
    EXPECT_FLOAT_EQ(ModuleSizeFromRunHistogram(std::vector<int>(20, 0)), -1.0f);
}

TEST(GridLines, DarkLineTest) {
    VLMatrix image(50, 50, CV_8UC1);
    image.Mat().setTo(220);
    image.Mat().rowRange(20, 23).setTo(20);
    EXPECT_TRUE(IsDarkLine(&image, 21, true, 5, 45));
    EXPECT_FALSE(IsDarkLine(&image, 35, true, 5, 45));
}

TEST(GridBlocks, AddPlacesTheBlockAndListsItAfterTheFirstEntry) {
    GridBlockMap map;
    GridLineLists whole;
    for (int i = 0; i <= 20; ++i) {
        whole.first.push_back(i * 5);
        whole.second.push_back(i * 5);
    }
    ResetGridBlocks(map, VLRef<GridBlock>(new GridBlock(0, 0, whole)));
    ASSERT_EQ(map.cellRows, 20);
    GridLineLists ten;
    for (int i = 0; i < 10; ++i) {
        ten.first.push_back(i * 5);
        ten.second.push_back(i * 5);
    }
    VLRef<GridBlock> b1(new GridBlock(-2, 0, ten)), b2(new GridBlock(0, 0, ten));
    AddGridBlock(map, b1);
    EXPECT_EQ(b1->firstCellRow, 2);
    EXPECT_EQ(b1->endCellRow, 9);
    AddGridBlock(map, b2);
    EXPECT_EQ(*map.CellList(3, 3), (std::vector<int32_t>{0, 2, 1}));
    int32_t bounds[4];
    ASSERT_TRUE(map.GetCellBounds(3, 3, bounds));
    EXPECT_EQ(bounds[0], 25);  // block 1's row 5 (grid row 3 + 2)
    // Shifting block 0 does nothing; moving block 2 (first cell row 0) down one row makes it
    // leave grid row 0, where block 1 is listed after it.
    ShiftGridBlock(map, 0, 1, 1);
    EXPECT_EQ(map.blocks[0]->rowOffset, 0);
    ShiftGridBlock(map, 2, 1, 0);
    EXPECT_EQ(b2->rowOffset, 1);
    EXPECT_EQ(b2->firstCellRow, 0);
    EXPECT_EQ(*map.CellList(0, 3), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(*map.CellList(1, 3), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_FALSE(map.GetCellBounds(20, 0, bounds));
}

TEST(GridBlocks, OffsetVote) {
    GridLineLists lines;
    for (int i = 0; i <= 8; ++i) {
        lines.first.push_back(100 + i * 10);
        lines.second.push_back(200 + i * 10);
    }
    GridBlock block(0, 0, lines);
    // Two points in block cells (2, 3) and (5, 1) expected at modules (12, 23) and (15, 21).
    EXPECT_EQ(VoteGridBlockOffset(block, {{235, 125}, {215, 155}}, {{12, 23}, {15, 21}}, 0x4000000), 0);
    EXPECT_EQ(block.rowOffset, 10);
    EXPECT_EQ(block.columnOffset, 20);
    // Above the first row line: no vote, both offsets kept.
    EXPECT_EQ(VoteGridBlockOffset(block, {{235, 95}}, {{1, 1}}, 0x4000000), 257);
    EXPECT_EQ(block.rowOffset, 10);
}

namespace {

// A grid of cells 10 px square whose means are given row by row.
VLRef<ImageModuleInfo> GridOf(VLMatrix& image, const std::vector<std::vector<int>>& means) {
    const int rows = static_cast<int>(means.size()), cols = static_cast<int>(means[0].size());
    image.Create(rows * 10, cols * 10, CV_8UC1);
    std::vector<int> rowLines, colLines;
    for (int r = 0; r <= rows; ++r) rowLines.push_back(r * 10);
    for (int c = 0; c <= cols; ++c) colLines.push_back(c * 10);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            image.Mat()(cv::Rect(c * 10, r * 10, 10, 10)).setTo(means[r][c]);
    return VLRef<ImageModuleInfo>(new ImageModuleInfo(&image, rowLines, colLines, false));
}

}  // namespace

TEST(ImageModuleInfo, CellMeansUseTheMiddleOfEachCell) {
    VLMatrix image(12, 12, CV_8UC1);
    image.Mat().setTo(0);
    image.Mat()(cv::Rect(3, 3, 3, 3)).setTo(90);  // the middle of the span [1, 7) is [3, 6)
    const ImageModuleInfo info(&image, {0, 7, 12}, {0, 7, 12}, false);
    EXPECT_EQ(info.Mean(0, 0), 90);
    EXPECT_EQ(info.Mean(1, 1), 0);
}

// A cell given by its four corner points is measured inside the quadrilateral whose corners
// moved a quarter of the way along the diagonals; a cell off the image has mean 0.
TEST(ImageModuleInfo, CornerGridMeasuresTheShrunkCell) {
    VLMatrix image(10, 20, CV_8UC1);
    image.Mat().setTo(0);
    image.Mat()(cv::Rect(1, 1, 8, 8)).setTo(120);   // cell (0, 0) shrinks to x, y 2..7
    image.Mat()(cv::Rect(11, 1, 8, 8)).setTo(200);  // cell (0, 1) shrinks to x 12..17
    const std::vector<std::vector<VLPoint_<int>>> corners = {
        {VLPoint_<int>(0, 0), VLPoint_<int>(10, 0), VLPoint_<int>(20, 0), VLPoint_<int>(300, 0)},
        {VLPoint_<int>(0, 10), VLPoint_<int>(10, 10), VLPoint_<int>(20, 10), VLPoint_<int>(300, 300)}};
    const ImageModuleInfo info(&image, corners);
    EXPECT_EQ(info.Mean(0, 0), 120);
    EXPECT_EQ(info.Mean(0, 1), 200);
    EXPECT_EQ(info.Mean(0, 2), 0);
}

TEST(ImageModuleInfo, HighContrastDecidesNearLevelsAtOnce) {
    struct Case {
        int light, darkMean;
        bool high;
    };
    for (const Case& c : {Case{230, 60, true}, Case{200, 50, false}}) {
        VLMatrix image;
        VLRef<ImageModuleInfo> info = GridOf(image, {{75, 75}, {75, 75}});
        const unsigned char d[4] = {static_cast<unsigned char>((c.darkMean + 10 + c.light) / 2),
                                    static_cast<unsigned char>(c.darkMean + 10), static_cast<unsigned char>(c.darkMean),
                                    static_cast<unsigned char>(c.darkMean - 10)};
        const unsigned char l[2] = {d[0], static_cast<unsigned char>(c.light)};
        info->VoteByLevels(d, l);
        EXPECT_EQ(info->Vote(0, 0), -1);
        info->ResolveUndecidedModules();
        EXPECT_EQ(info->highContrast, c.high);
        // 75 lies within 20 of the dark mean 60: dark by the threshold, confidence untouched.
        if (c.high) EXPECT_EQ(info->State(0, 0), ModuleState(kModuleDark, -1));
    }
}

TEST(ImageModuleInfo, NeighbourTieIsDarkWithConfidenceZero) {
    VLMatrix image;
    VLRef<ImageModuleInfo> info = GridOf(image, {{40, 100, 160}, {40, 100, 160}});
    const unsigned char d[4] = {120, 90, 60, 40};
    const unsigned char l[2] = {120, 150};
    info->VoteByLevels(d, l);
    ASSERT_EQ(info->Vote(0, 0), -4);
    ASSERT_EQ(info->Vote(0, 2), 2);
    info->DecideByNeighbours(0, 1);
    EXPECT_EQ(info->State(0, 1), ModuleState(kModuleDark, 0));
}

TEST(ImageModuleInfo, UnvotedModuleStaysUndecided) {
    VLMatrix image;
    VLRef<ImageModuleInfo> info = GridOf(image, {{40, 200}, {200, 40}});
    info->ResolveUndecidedModules();
    EXPECT_EQ(info->State(0, 0).first, kModuleUndecided);
}

TEST(ImageModuleInfo, MarkingRefusesGridsSmallerThanThePatterns) {
    VLMatrix image;
    VLRef<ImageModuleInfo> small = GridOf(image, std::vector<std::vector<int>>(5, std::vector<int>(5, 100)));
    unsigned char d[4] = {1, 2, 3, 4}, l[2] = {5, 6};
    EXPECT_FALSE(small->MarkQRFinderModules());
    EXPECT_FALSE(small->MeasureQRFinderLevels(d, l));
    EXPECT_EQ(d[0], 1);
    const int region[2] = {12, 12};
    EXPECT_FALSE(small->MarkDataMatrixFixedModules(region));
    int marks[12][2] = {};
    EXPECT_FALSE(small->MarkAztecFixedModules(false, marks, 0, false));
    // The Micro QR marking writes what fits.
    EXPECT_TRUE(small->MarkMicroQRFixedModules());
    EXPECT_EQ(small->State(0, 0).first, kModuleDark);
    EXPECT_EQ(small->State(1, 1).first, kModuleLight);
}

TEST(ImageModuleInfo, MicroQRLevelsOfAnElevenModuleGrid) {
    // Finder ring and timing modules light at 200, dark at 40, the rest 120: the light level is
    // the mean of the 16 ring modules and (0,7), (7,0), (0,9), (9,0).
    std::vector<std::vector<int>> means(11, std::vector<int>(11, 120));
    VLMatrix image;
    VLRef<ImageModuleInfo> info = GridOf(image, means);
    ASSERT_TRUE(info->MarkMicroQRFixedModules());
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 11; ++c) {
            const ModuleColorStatus s = info->State(r, c).first;
            if (s != kModuleUndecided) image.Mat()(cv::Rect(c * 10, r * 10, 10, 10)).setTo(s == kModuleLight ? 200 : 40);
        }
    image.Mat()(cv::Rect(70, 0, 10, 10)).setTo(232);  // (0, 7) lighter by 32: l[1] rises by 32 / 20
    info->ComputeCellMeans();
    unsigned char d[4], l[2];
    ASSERT_TRUE(info->MeasureMicroQRLevels(d, l));
    EXPECT_EQ(l[1], 201);
    // Six dark groups: four finder sides of five modules, two timing groups of two (8 and 10).
    EXPECT_EQ(d[1], 40);
    EXPECT_EQ(d[2], (4 * 200 + 2 * 80) / 30);
    EXPECT_EQ(d[3], 80 / 5);
    EXPECT_EQ(d[0], (40 + 201) / 2);
}

TEST(ImageModuleInfo, DotCodeGapModulesAndSharpening) {
    VLMatrix image(10, 10, CV_8UC1);
    const int counts[2] = {3, 5};
    ImageModuleInfo info(&image, counts);
    info.MarkDotCodeGapModules(1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ((*info.states)[i].first, (i % 2) ? kModuleLight : kModuleUndecided) << i;
    for (int i = 0; i < 15; ++i) (*info.means)[i] = 100;
    (*info.means)[7] = 110;
    info.SharpenCellMeans();
    EXPECT_EQ((*info.means)[7], 190);  // 9 x 110 - 8 x 100
    EXPECT_EQ((*info.means)[0], 100);
    EXPECT_EQ((*info.means)[2], 90);
}

TEST(ImageModuleInfo, ClearedDecisionsLetSharpenedMeansDecideAgain) {
    // A light module alone among dark ones, blurred to 110: decided dark by its firm neighbours.
    std::vector<std::vector<int>> means(3, std::vector<int>(3, 40));
    means[1][1] = 110;
    means[0][2] = 220;
    VLMatrix image;
    VLRef<ImageModuleInfo> info = GridOf(image, means);
    const unsigned char d[4] = {130, 60, 45, 42};
    const unsigned char l[2] = {130, 200};
    info->VoteByLevels(d, l);
    info->ResolveUndecidedModules();
    ASSERT_EQ(info->State(1, 1).first, kModuleDark);
    info->SharpenCellMeans();
    info->ClearDecisions();
    EXPECT_EQ(info->State(1, 1), ModuleState(kModuleUndecided, -1));
    EXPECT_EQ(info->Vote(1, 1), 0);
    info->VoteByLevels(d, l);
    info->ResolveUndecidedModules();
    EXPECT_EQ(info->State(1, 1).first, kModuleLight);
}

TEST(ImageModuleInfo, DataMatrixFixedModulesFollowTheRegions) {
    VLMatrix image;
    VLRef<ImageModuleInfo> info = GridOf(image, std::vector<std::vector<int>>(24, std::vector<int>(24, 100)));
    const int region[2] = {12, 12};
    ASSERT_TRUE(info->MarkDataMatrixFixedModules(region));
    for (int c = 0; c < 24; ++c) {
        for (int h : {0, 12}) {
            EXPECT_EQ(info->State(h, c).first, (c % 2) ? kModuleLight : kModuleDark) << h << "," << c;
            EXPECT_EQ(info->Vote(h, c), (c % 2) ? 2 : -4);
        }
        for (int f : {11, 23}) EXPECT_EQ(info->State(f, c).first, kModuleDark) << f << "," << c;
    }
    for (int r = 1; r < 11; ++r) {
        EXPECT_EQ(info->State(r, 0).first, kModuleDark);
        EXPECT_EQ(info->State(r, 12).first, kModuleDark);
        EXPECT_EQ(info->State(r, 11).first, (r % 2) ? kModuleDark : kModuleLight) << r;
        EXPECT_EQ(info->State(r, 5).first, kModuleUndecided);
    }
    // An even grid with the odd-size phase gets nothing.
    VLRef<ImageModuleInfo> odd(new ImageModuleInfo(&image, info->rowLines, info->colLines, true));
    ASSERT_TRUE(odd->MarkDataMatrixFixedModules(region));
    for (int i = 0; i < 24 * 24; ++i) EXPECT_EQ((*odd->states)[i].first, kModuleUndecided);
}

TEST(ImageModuleInfo, AztecReferenceGridOnlyForFullRange) {
    int marks[12][2];
    for (int i = 0; i < 12; ++i) {
        marks[i][0] = 2;
        marks[i][1] = 2 + i;
    }
    for (bool full : {true, false}) {
        VLMatrix image;
        VLRef<ImageModuleInfo> info = GridOf(image, std::vector<std::vector<int>>(19, std::vector<int>(19, 100)));
        ASSERT_TRUE(info->MarkAztecFixedModules(full, marks, 1, false));
        EXPECT_EQ(info->State(9, 9).first, kModuleDark);  // bull's-eye centre
        EXPECT_EQ(info->State(8, 9).first, kModuleLight);
        EXPECT_EQ(info->State(5, 9).first, kModuleDark);  // ring 4
        EXPECT_EQ(info->State(4, 9).first, full ? kModuleLight : kModuleUndecided);  // ring 5
        EXPECT_EQ(info->State(3, 10).first, full ? kModuleDark : kModuleUndecided);  // ring 6
        // Reference grid on row 9 and column 9 only, alternating from dark at the centre.
        EXPECT_EQ(info->State(9, 0).first, full ? kModuleLight : kModuleUndecided);
        EXPECT_EQ(info->State(0, 9).first, full ? kModuleLight : kModuleUndecided);
        EXPECT_EQ(info->State(0, 0).first, kModuleUndecided);
        // Rotation 1: marks 3, 4, 5, 7, 8, 9 dark, 6, 10, 11, 0, 1, 2 light.
        EXPECT_EQ(info->State(2, 2 + 3).first, kModuleDark);
        EXPECT_EQ(info->State(2, 2 + 6).first, kModuleLight);
    }
    VLMatrix image;
    VLRef<ImageModuleInfo> small = GridOf(image, std::vector<std::vector<int>>(11, std::vector<int>(11, 100)));
    EXPECT_FALSE(small->MarkAztecFixedModules(true, marks, 0, false));
}
