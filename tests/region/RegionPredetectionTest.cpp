// Region predetection: the settings an entry gives, the entry point's paths, the whole-image
// fallback, and the steps of the colour-block search on hand-filled pyramids.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include <opencv2/core.hpp>

#include "imaging/ImageModuleLoaders.h"
#include "region/ColourBlockSearch.h"
#include "region/RegionPredetection.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

RegionPredetectionModeEntry Entry(int mode, std::vector<std::vector<int>> colours = {}, int blockSize = 5) {
    RegionPredetectionModeEntry e;
    e.Mode = mode;
    e.SpatialIndexBlockSize = blockSize;
    for (const auto& c : colours) {
        ColourTriple t;
        for (int i = 0; i < 3; ++i) t.Values[i] = c[static_cast<size_t>(i)];
        e.ForeAndBackgroundColours.push_back(t);
    }
    return e;
}

VLMatrix Image(int rows, int cols, int type, int value = 200) {
    const double fill[4] = {double(value), double(value), double(value), 0};
    return VLMatrix(rows, cols, type, fill, true);
}

// A search state over a grey image's pyramid whose cells the test fills itself.
struct HandPyramid {
    VLMatrix image;
    ColourBlockSearchState state;
    HandPyramid(int rows, int cols, int kind, int channels = 1) : image(Image(rows, cols, channels == 1 ? CV_8UC1 : CV_8UC3)) {
        ColourBlockSettings s;
        s.colourMode = 1;
        s.baseLog2 = 5;
        VLRef<VLSpatialIndexOfColors> index(new VLSpatialIndexOfColors(image, s));
        for (int l = 0; l < index->GetLevelCount(); ++l)
            for (int r = 0; r < index->GetLevelRows(l); ++r)
                for (int c = 0; c < index->GetLevelCols(l); ++c) index->StatisticsCell(l, r, c) = SpatialColourCell{};
        state.SetKind(kind);
        state.Attach(&image, index);
    }
    ColourBlockCell& Cell(int level, int r, int c) { return state.Cell(level, r, c); }
};

// Counts the stop tests; answers true on the stopAt-th (1-based).
struct StopCounter {
    int asks = 0;
    int stopAt = -1;
    static bool Ask(void* self) {
        StopCounter& c = *static_cast<StopCounter*>(self);
        return ++c.asks == c.stopAt;
    }
};

}  // namespace

TEST(RegionPredetection, EntryArgumentsBecomeSearchSettings) {
    RegionSearchSettings s;
    // Hue degrees go to the 0..255 scale; -1 stays.
    ASSERT_TRUE(MakeRegionSearchSettings(Entry(16, {{200, -1, 30}}), 4, s));
    EXPECT_EQ(kStatisticsHsv, s.kind);
    EXPECT_EQ((std::vector<std::vector<int>>{{142, -1, 21}}), s.colourTriples);
    EXPECT_EQ(1, s.hsvFlag);
    EXPECT_EQ((std::array<int32_t, 4>{{-1, INT_MAX, -1, INT_MAX}}), s.sizeLimits);
    // Colour and grey contrast order the first two values.
    for (int mode : {4, 8}) {
        ASSERT_TRUE(MakeRegionSearchSettings(Entry(mode, {{200, 50, 10}}), 4, s));
        EXPECT_EQ((std::vector<std::vector<int>>{{50, 200, 10}}), s.colourTriples) << mode;
        EXPECT_EQ(mode == 8 ? kStatisticsGrey : kStatisticsRgb, s.kind);
    }
    // The block exponent: 3..10 as given, 5 otherwise.
    struct Case {
        int given, used;
    } cases[] = {{2, 5}, {11, 5}, {3, 3}, {10, 10}, {6, 6}};
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeRegionSearchSettings(Entry(4, {}, c.given), 1, s));
        EXPECT_EQ(c.used, s.blockExponent) << c.given;
    }
    RegionPredetectionModeEntry hsv = Entry(16, {{0, -1, 20}});
    hsv.WidthRange.push_back(ValueRange(100, 900));
    hsv.FindAccurateBoundary = 1;
    ASSERT_TRUE(MakeRegionSearchSettings(hsv, 1, s));
    EXPECT_EQ((std::array<int32_t, 4>{{100, 900, -1, INT_MAX}}), s.sizeLimits);
    EXPECT_EQ(1, s.accurateBoundary);
    EXPECT_FALSE(MakeRegionSearchSettings(Entry(16), 1, s));  // no colour to look for
}

TEST(RegionPredetection, EntryPointPaths) {
    const VLMatrix colour = Image(300, 300, CV_8UC3);
    for (int mode : {0, 2, 16, int(0x80000000u), 32}) {
        RegionOfInterestGroups groups;
        EXPECT_FALSE(PredetectRegionsOfInterest(&colour, groups, 1, 0, Entry(mode))) << mode;
        EXPECT_TRUE(groups.empty()) << mode;
    }
    RegionOfInterestGroups groups;
    EXPECT_FALSE(PredetectRegionsOfInterest(nullptr, groups, 1, 0, Entry(4)));
    // A plug-in that cannot be loaded finds nothing, whatever the mode.
    for (int mode : {0, 4, 8, 16}) {
        RegionPredetectionModeEntry e = Entry(mode, {{0, 255, 10}});
        e.LibraryFileName = "no_such_predetection_plugin";
        RegionOfInterestGroups none;
        EXPECT_FALSE(PredetectRegionsOfInterest(&colour, none, 1, 0, e)) << mode;
        EXPECT_TRUE(none.empty());
    }
    // An already binary image is searched for texture with k = 4 whatever the entry says.
    VLMatrix binary = Image(129, 128, CV_8UC1, 255);
    binary.SetBinary(true);
    EXPECT_TRUE(PredetectRegionsOfInterest(&binary, groups, 1, 0, Entry(16, {{0, -1, 20}})));
    ASSERT_EQ(1u, groups.size());
    EXPECT_TRUE(groups[0].empty());  // a white page has no texture
}

TEST(RegionPredetection, SmallImagesAndNoThreadsGiveTheWholeImage) {
    struct Case {
        int rows, cols, k, threads;
        bool searched;
    } cases[] = {{128, 128, 5, 1, false}, {128, 129, 5, 1, true}, {256, 256, 6, 1, false},
                 {256, 257, 6, 1, true},  {400, 400, 5, -1, false}};
    for (const Case& c : cases) {
        const VLMatrix grey = Image(c.rows, c.cols, CV_8UC1);
        RegionSearchSettings s = RegionSearchSettings::ForColourContrast(c.k, c.threads, {});
        s.kind = kStatisticsGrey;
        RegionOfInterestGroups groups;
        ColourBlockSearchState state;
        EXPECT_EQ(c.searched, PredetectRegionsByColourBlocks(state, grey, groups, s)) << c.rows << "x" << c.cols;
        if (c.searched) continue;
        ASSERT_EQ(1u, groups.size());
        ASSERT_EQ(1u, groups[0].size());
        const VL_RegionOfInterest& r = *groups[0][0];
        EXPECT_EQ(VLPoint_<int>(0, 0), r.corners[0]);
        EXPECT_EQ(VLPoint_<int>(c.cols - 1, c.rows - 1), r.corners[2]);
        EXPECT_EQ(-1, r.regionLevel);
    }
    // Colour kinds need three channels; the groups stay as they were.
    const VLMatrix grey = Image(300, 300, CV_8UC1);
    RegionOfInterestGroups groups(2);
    ColourBlockSearchState state;
    EXPECT_FALSE(PredetectRegionsByColourBlocks(state, grey, groups, RegionSearchSettings::ForColourContrast(5, 1, {})));
    EXPECT_EQ(2u, groups.size());
}

TEST(ColourBlockSearch, NewStateAndThresholds) {
    ColourBlockSearchState state;
    EXPECT_EQ(0, state.m_colourIndex);
    EXPECT_EQ(0, state.m_regionCounter);
    EXPECT_TRUE(state.m_cellQueue.empty());
    EXPECT_TRUE(state.m_colourList.empty());
    state.SetKind(kStatisticsBinary);
    EXPECT_EQ(55, state.m_floorThreshold);
    EXPECT_EQ(80, state.m_startThreshold);
    for (int kind : {kStatisticsGrey, kStatisticsRgb, kStatisticsHsv}) {
        state.SetKind(kind);
        EXPECT_EQ(70, state.m_floorThreshold);
        EXPECT_EQ(90, state.m_startThreshold);
    }
}

TEST(ColourBlockSearch, EmissionRectangleAndColourThreshold) {
    HandPyramid p(1024, 1024, kStatisticsGrey);  // 32 x 32 cells of 32 pixels
    p.state.m_colourList = {10, 12, 12, 14, 80};
    EXPECT_EQ(29, p.state.ComputeColourThreshold());
    std::vector<VLRef<VL_RegionOfInterest>> group;
    p.state.EmitRegion(group, CellBox{2, 4, 3, 9}, 32);
    p.state.EmitRegion(group, CellBox{2, 4, 3, 9}, 0);
    p.state.EmitRegion(group, CellBox{2, 4, 28, 31}, 32);
    ASSERT_EQ(3u, group.size());
    EXPECT_EQ(VLPoint_<int>(64, 32), group[0]->corners[0]);
    EXPECT_EQ(VLPoint_<int>(352, 32), group[0]->corners[1]);
    EXPECT_EQ(VLPoint_<int>(352, 192), group[0]->corners[2]);
    EXPECT_EQ(VLPoint_<int>(64, 192), group[0]->corners[3]);
    EXPECT_EQ(29, group[0]->regionLevel);
    EXPECT_EQ(VLPoint_<int>(96, 64), group[1]->corners[0]);
    EXPECT_EQ(VLPoint_<int>(320, 160), group[1]->corners[2]);
    EXPECT_EQ(1023, group[2]->corners[2].x);  // the right image border
}

TEST(ColourBlockSearch, FillThresholdAndWholeImageGroups) {
    ColourBlockSearchState state;
    state.SetKind(kStatisticsBinary);
    EXPECT_EQ(30, state.GetFillThreshold(CellBox{0, 4, 0, 19}));  // 19 >= 4 x 4
    EXPECT_EQ(60, state.GetFillThreshold(CellBox{0, 4, 0, 14}));  // 14 < 16
    state.SetKind(kStatisticsGrey);
    EXPECT_EQ(50, state.GetFillThreshold(CellBox{0, 4, 0, 19}));

    const VLMatrix image = Image(100, 100, CV_8UC1);
    state.m_image = &image;
    auto region = [](int x0, int y0, int x1, int y1) {
        VLRef<VL_RegionOfInterest> r(new VL_RegionOfInterest());
        r->SetCorners(PixelRect::FromBounds(x0, y0, x1, y1).c);
        r->regionLevel = 40;
        return r;
    };
    // 95 x 95 covers 90 % of the image; 10 x 10 and 30 x 20 are ordered largest first.
    RegionOfInterestGroups groups{{region(0, 0, 95, 95)}, {region(0, 0, 10, 10), region(50, 50, 80, 70)}};
    FinishRegionGroups(state, groups, image);
    ASSERT_EQ(1u, groups[0].size());
    EXPECT_EQ(VLPoint_<int>(99, 99), groups[0][0]->corners[2]);
    EXPECT_EQ(-1, groups[0][0]->regionLevel);
    ASSERT_EQ(2u, groups[1].size());
    EXPECT_EQ(VLPoint_<int>(50, 50), groups[1][0]->corners[0]);
}

TEST(ColourBlockSearch, TrimRegionBoxDropsSparseRows) {
    HandPyramid p(1024, 1024, kStatisticsHsv);
    // 8 rows x 20 columns: rows 0..2 hold one flagged cell, rows 3.. hold 15.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < (r < 3 ? 1 : 15); ++c) p.Cell(0, r, c + 2).colourFlags = 1;
    CellBox box{0, 7, 0, 19};
    p.state.TrimRegionBox(box);
    EXPECT_EQ(3, box.firstRow);
    EXPECT_EQ(7, box.lastRow);
    // With no flagged cell at all every side would pass the other: the box is kept.
    HandPyramid empty(1024, 1024, kStatisticsHsv);
    CellBox whole{0, 7, 0, 19};
    empty.state.TrimRegionBox(whole);
    EXPECT_EQ(0, whole.firstRow);
    EXPECT_EQ(19, whole.lastCol);
}

TEST(ColourBlockSearch, SeedsAndChildOrder) {
    HandPyramid p(1024, 1024, kStatisticsGrey);
    const int n = p.state.LevelCount();
    std::vector<int8_t> best(static_cast<size_t>(n));
    std::vector<int32_t> pos(2 * static_cast<size_t>(n));
    // Level 2 (8 x 8 cells): the last row and column are never seeds; equal scores keep the first.
    p.Cell(2, 7, 3).scores[0] = 95;
    p.Cell(2, 1, 5).scores[0] = 92;
    p.Cell(2, 4, 1).scores[0] = 92;
    for (int r = 2; r < 4; ++r)
        for (int c = 8; c < 12; ++c) p.Cell(1, r, c).scores[0] = 40;
    for (int r = 2; r < 4; ++r)
        for (int c = 10; c < 12; ++c) p.Cell(1, r, c).scores[0] = 40;
    for (int r = 8; r < 10; ++r)
        for (int c = 2; c < 4; ++c) p.Cell(1, r, c).scores[0] = 40;
    int lowest = 0;
    p.state.FindLevelSeeds(best.data(), pos.data(), lowest, n - 1, false);
    EXPECT_EQ(92, best[2]);
    EXPECT_EQ(1, pos[4]);
    EXPECT_EQ(5, pos[5]);
    // A grey level-1 cell needs three children above 29, an HSV one two.
    HandPyramid q(1024, 1024, kStatisticsGrey);
    q.Cell(1, 3, 3).scores[0] = 91;
    q.Cell(0, 6, 6).scores[0] = 30;
    q.Cell(0, 6, 7).scores[0] = 30;
    q.state.FindLevelSeeds(best.data(), pos.data(), lowest, n - 1, false);
    EXPECT_EQ(0, best[1]);
    q.state.SetKind(kStatisticsHsv);
    lowest = 1;
    q.state.FindLevelSeeds(best.data(), pos.data(), lowest, n - 1, false);
    EXPECT_EQ(91, best[1]);

    // A block that does not qualify, reached from its right neighbour, queues its children
    // top-right, top-left, bottom-right, bottom-left.
    HandPyramid g(1024, 1024, kStatisticsGrey);
    g.Cell(1, 2, 2).entryDirection = 1;
    g.state.VisitCell(1, 2, 2, 0);
    EXPECT_EQ((std::vector<int32_t>{0, 4, 5, 0, 4, 4, 0, 5, 5, 0, 5, 4}), g.state.m_cellQueue);
}

TEST(ColourBlockSearch, BinaryCellsJoinByRelaxedThreshold) {
    HandPyramid p(1024, 1024, kStatisticsBinary);
    p.Cell(0, 5, 5).scores[0] = 40;
    EXPECT_FALSE(p.state.IsCellAccepted(0, 5, 5, 90 - 66 - 10));  // relax 14: 40 < 41
    EXPECT_TRUE(p.state.IsCellAccepted(0, 5, 5, 16));            // relax 16: 40 >= 39
    p.Cell(0, 5, 7).colourFlags = 1;                              // flagged cell two columns away
    EXPECT_TRUE(p.state.IsCellAccepted(0, 5, 5, 0));
}

TEST(ColourBlockSearch, TextureTestOfBinaryBlocks) {
    struct Case {
        const char* name;
        int period;    // bar period in pixels along x (0: none)
        bool stripes;  // horizontal stripes instead of bars
        bool textureFlag;
        bool accepted;
    } cases[] = {
        {"bars of 6 pixels", 6, false, false, true},
        {"fine bars without the texture check", 4, false, false, true},
        {"fine regular bars with the texture check", 4, false, true, false},
        {"white block", 0, false, false, false},
    };
    for (const Case& c : cases) {
        VLMatrix img = Image(256, 256, CV_8UC1, 255);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (c.period && ((c.stripes ? y : x) % c.period) < c.period / 2) img.Ptr(y)[x] = 0;
        img.SetBinary(true);
        ColourBlockSettings s;
        s.colourMode = 0;
        s.baseLog2 = 4;
        VLRef<VLSpatialIndexOfColors> index(new VLSpatialIndexOfColors(img, s));
        ColourBlockSearchState state;
        state.SetKind(kStatisticsBinary);
        state.Attach(&img, index);
        EXPECT_EQ(c.accepted, state.PassesBinaryTextureTest(1, 2, 2, c.textureFlag)) << c.name;
        // The verdict is kept in the cell.
        EXPECT_EQ(c.accepted ? 2 : 1, state.Cell(1, 2, 2).textureVerdict) << c.name;
    }
}

TEST(ColourBlockSearch, SparseAreaGivesAtMostSevenComponents) {
    // Nine 4 x 4 blobs of one area, 4 cells apart.
    auto nineBlobs = [](HandPyramid& p) {
        p.state.m_regionCounter = 1;
        p.state.m_colourList = {20};
        for (int by = 0; by < 3; ++by)
            for (int bx = 0; bx < 3; ++bx)
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        ColourBlockCell& cell = p.Cell(0, 2 + 8 * by + r, 2 + 8 * bx + c);
                        cell.colourLabel = 1;
                        cell.regionNumber = 1;
                    }
    };
    HandPyramid p(1024, 1024, kStatisticsGrey);
    nineBlobs(p);
    std::vector<VLRef<VL_RegionOfInterest>> group;
    p.state.SplitSparseRegion(CellBox{2, 21, 2, 21}, 50, group);
    EXPECT_EQ(7u, group.size());
    // Every mark is undone: the area's cells carry the colour label again.
    EXPECT_EQ(1, p.Cell(0, 2, 2).colourLabel);
    EXPECT_EQ(1, p.Cell(0, 21, 21).colourLabel);

    // A stop before the third erosion pass: no component is grown back or emitted, and the
    // marks are undone all the same.
    HandPyramid q(1024, 1024, kStatisticsGrey);
    nineBlobs(q);
    StopCounter third;
    third.stopAt = 3;
    q.state.m_stop = &StopCounter::Ask;
    q.state.m_stopArgument = &third;
    group.clear();
    q.state.SplitSparseRegion(CellBox{2, 21, 2, 21}, 50, group);
    EXPECT_EQ(3, third.asks);
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(1, q.Cell(0, 2, 2).colourLabel);
    EXPECT_EQ(1, q.Cell(0, 21, 21).colourLabel);
}

TEST(HsvBoundary, HueOfColours) {
    struct Case {
        float r, g, b;
        int hue;
    } cases[] = {{1, 0, 0, 0},        {0, 1, 0, 85},      {0, 0, 1, 170},     {0.1f, 0.1f, 0.5f, 170},
                 {0.15f, 0.15f, 0.15f, -1}, {0.19f, 0.1f, 0.1f, -1}};
    for (const Case& c : cases) EXPECT_EQ(c.hue, ConvertRgbToHsv(c.r, c.g, c.b)) << c.r << "," << c.g << "," << c.b;
}

TEST(HsvBoundary, RefinementNeedsMoreThan32RowsAndTallSplitsEnd) {
    HandPyramid p(512, 512, kStatisticsHsv, 3);
    p.state.m_colourTriples = {{0, -1, 14}};
    // A red block of rows 100..299, columns 100..399 on grey.
    p.image.Mat()(cv::Rect(100, 100, 300, 200)).setTo(cv::Scalar(30, 30, 220));
    for (int& h : p.state.m_sideHues) h = 0;
    PixelRect low = PixelRect::FromBounds(90, 150, 410, 182);  // y1 - y0 = 32
    EXPECT_FALSE(p.state.RefineHsvBoundary(low, nullptr, 1));
    PixelRect tall = PixelRect::FromBounds(90, 150, 410, 183);  // 33: searched
    ASSERT_TRUE(p.state.RefineHsvBoundary(tall, nullptr, 1));
    EXPECT_NEAR(100, tall.Y0(), 1);
    EXPECT_NEAR(299, tall.Y1(), 1);
    EXPECT_NEAR(100, tall.X0(), 1);
    EXPECT_NEAR(399, tall.X1(), 1);
    // Fewer than 16 rows: the row step is 0 and the tall split finds no split row.
    std::vector<VLRef<VL_RegionOfInterest>> group;
    EXPECT_FALSE(p.state.SplitTallHsvRegion(100, 100, 300, 15, group));
    EXPECT_TRUE(group.empty());
}

TEST(ColourBlockSearch, MergesDropRegionsInsideOthers) {
    HandPyramid p(1024, 1024, kStatisticsGrey);
    auto region = [](int x0, int y0, int x1, int y1, int id) {
        VLRef<VL_RegionOfInterest> r(new VL_RegionOfInterest());
        r->SetCorners(PixelRect::FromBounds(x0, y0, x1, y1).c);
        r->regionLevel = id;
        return r;
    };
    // Colour groups: a region inside another goes when the ids differ by at most 20.
    struct Case {
        int innerId;
        size_t kept;
    } cases[] = {{55, 1u}, {61, 2u}};
    for (const Case& c : cases) {
        RegionOfInterestGroups groups{{region(100, 100, 200, 200, c.innerId), region(0, 0, 500, 500, 40)}};
        p.state.MergeColourRegions(groups, 0);
        EXPECT_EQ(c.kept, groups[0].size()) << c.innerId;
    }
    // Two overlapping near-square binary regions are never merged.
    p.state.SetKind(kStatisticsBinary);
    std::vector<VLRef<VL_RegionOfInterest>> binary{region(0, 0, 100, 100, -1), region(50, 50, 150, 150, -1)};
    p.state.MergeBinaryRegions(binary);
    EXPECT_EQ(2u, binary.size());
}

#ifdef KORVATH_TEST_PLUGIN
// The test plug-in's record of its calls (tests/core/plugin).
struct KvTestState {
    int calls;
    const void* args[3];
    int ints[2];
    double factors[2];
    bool boolResult;
    unsigned char byteResult;
};

TEST(RegionPredetection, NamedPluginAnswersInsteadOfTheBuiltInSearch) {
    KvTestState* state = static_cast<KvTestState*>(
        velorin::VLImgProModuleLoader::GetInstance().GetPluginFunction(KORVATH_TEST_PLUGIN, "kvtest_state"));
    ASSERT_NE(nullptr, state);
    const VLMatrix colour = Image(300, 300, CV_8UC3);
    RegionPredetectionModeEntry e = Entry(4, {{0, 255, 10}});
    e.LibraryFileName = KORVATH_TEST_PLUGIN;
    for (unsigned char answer : {0, 1}) {
        state->byteResult = answer;
        const int before = state->calls;
        RegionOfInterestGroups groups;
        EXPECT_EQ(answer != 0, PredetectRegionsOfInterest(&colour, groups, 3, 1, e));
        EXPECT_EQ(before + 1, state->calls);
        EXPECT_EQ(&colour, state->args[0]);
        EXPECT_EQ(3, state->ints[0]);
        EXPECT_EQ(1, state->ints[1]);
        EXPECT_TRUE(groups.empty());  // the plug-in wrote nothing; no built-in search ran
    }
}
#endif

// The block search over a binary page of noise is asked before each seed and each erosion pass;
// a stop ends it with the regions found so far.
TEST(RegionPredetection, StopTestEndsTheBlockSearch) {
    // Patches of noise, some joined by thin noisy strips, on a white page.
    VLMatrix noise = Image(1024, 1024, CV_8UC1, 255);
    cv::RNG rng(11);
    auto patch = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) noise.Mat().at<uint8_t>(y, x) = rng.uniform(0, 2) ? 255 : 0;
    };
    for (int k = 0; k < 9; ++k) patch(40 + 320 * (k % 3), 40 + 320 * (k / 3), 200, 200);
    patch(240, 130, 120, 20);
    patch(130, 240, 20, 120);
    noise.SetBinary(true);
    StopCounter all;
    RegionOfInterestGroups whole;
    EXPECT_TRUE(PredetectRegionsOfInterest(&noise, whole, 1, 0, Entry(0), &StopCounter::Ask, &all));
    ASSERT_GT(all.asks, 2);
    size_t found = 0;
    for (const auto& g : whole) found += g.size();

    StopCounter first;
    first.stopAt = 1;
    RegionOfInterestGroups none;
    EXPECT_TRUE(PredetectRegionsOfInterest(&noise, none, 1, 0, Entry(0), &StopCounter::Ask, &first));
    EXPECT_EQ(1, first.asks);
    for (const auto& g : none) EXPECT_TRUE(g.empty());

    StopCounter half;
    half.stopAt = all.asks / 2;
    RegionOfInterestGroups some;
    EXPECT_TRUE(PredetectRegionsOfInterest(&noise, some, 1, 0, Entry(0), &StopCounter::Ask, &half));
    EXPECT_EQ(all.asks / 2, half.asks);
    size_t partial = 0;
    for (const auto& g : some) partial += g.size();
    EXPECT_LE(partial, found);
}
