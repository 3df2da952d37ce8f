// The postal locators' building blocks: the bar statistics that seed a group, the checks a
// group must pass, the verification of a fitted area and the line locator's gap allowance.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <numeric>

#include "contour/VLContourImg.h"
#include "postal/PostalAreaFitting.h"
#include "postal/PostalBarGroupChecks.h"
#include "postal/PostalBarStatistics.h"
#include "postal/PostalCodeContourLocator.h"
#include "postal/PostalCodeLineLocator.h"
#include "locate/LineLocatorBase.h"
#include <cmath>

namespace {

using namespace velorin;
using namespace velorin::qtx;
typedef VLPoint_<int> P;

VLRef<VLMatrix> WhiteImage(int width, int height) {
    const double white = 255;
    return VLRef<VLMatrix>(new VLMatrix(height, width, CV_8UC1, &white, true));
}

// A vertical bar block one pixel wide: ends 0-1 and 2-3, direction across it 0 degrees.
CodeConnBlock VerticalBar(int x, int top, int bottom) {
    CodeConnBlock b;
    b.corners[0] = P(x, top);
    b.corners[1] = P(x + 1, top);
    b.corners[2] = P(x + 1, bottom);
    b.corners[3] = P(x, bottom);
    b.centre = P(x, (top + bottom) / 2);
    b.length = bottom - top;
    b.width = 1;
    b.angle = 0;
    b.longSidesFirst = true;
    return b;
}

CodeConnBlock HorizontalBar(int x, int y) {
    CodeConnBlock b = VerticalBar(x, y - 1, y + 1);
    b.angle = 90;
    b.longSidesFirst = false;
    return b;
}

struct BlockRegion : VLContourImg {
    BlockRegion() {
        m_binaryImage = WhiteImage(64, 64);
        m_width = m_height = 64;
    }
};

TEST(PostalBarWidths, UniformityByMeanAndSpread) {
    struct Case {
        std::vector<int> widths;
        bool uniform;
    } cases[] = {
        {{4, 4, 5, 4}, true},    // spread 0.088
        {{2, 6, 2, 6}, false},   // spread 0.5
        {{3, 5}, true},          // spread 0.25, mean 4
        {{6, 10}, false},        // spread 0.25, mean 8
        {{}, false},             // nothing to measure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.widths));
        float mean = -1.0f;
        EXPECT_EQ(c.uniform, IsBarWidthUniform(c.widths, &mean));
        if (!c.widths.empty()) {
            const float sum = static_cast<float>(std::accumulate(c.widths.begin(), c.widths.end(), 0));
            EXPECT_FLOAT_EQ(sum / c.widths.size(), mean);
        }
    }
}

TEST(PostalBarWidths, TwoBlocksAreRejectedBeforeAnyMeasurement) {
    BlockRegion region;
    region.m_oneDBlocks = {VerticalBar(10, 10, 30), VerticalBar(14, 10, 30)};
    ContourBlockZone zone;
    zone.blocks = {0, 1};
    EXPECT_FALSE(LocatePostalCodeByBarContours(&region, zone));
    EXPECT_FALSE(region.m_blockIndex);
}

TEST(PostalBarWidths, PairedLinesMustBeTwoFifthsOfTheGroup) {
    // Bars 2 px wide every 4 px; one record per bar, on the light column left of it, the first
    // paired into bars. 6 paired of 15 records are enough, of 16 not.
    struct Case {
        int records, paired;
        bool verified;
    } cases[] = {{15, 6, true}, {16, 6, false}, {16, 8, true}};
    for (const Case& c : cases) {
        const int records = c.records;
        BlockRegion region;
        region.m_binaryImage = WhiteImage(120, 40);
        for (int i = 0; i < 20; ++i)
            cv::rectangle(region.m_binaryImage->Mat(), cv::Point(10 + 4 * i, 5), cv::Point(11 + 4 * i, 34),
                          cv::Scalar(0), cv::FILLED);
        std::vector<VL_ContourLine>& lines = RegionLines(&region);
        std::vector<PostalBarLineRecord> group;
        for (int k = 0; k < records; ++k) {
            const int x = 9 + 4 * k;
            lines.push_back(k % 2 ? VL_ContourLine(P(x, 34), P(x, 5), 0, 0, 0) : VL_ContourLine(P(x, 5), P(x, 34), 0, 0, 0));
            PostalBarLineRecord r;
            r.index = k;
            r.position = 4.0f * k;
            r.sameDirection = k % 2 ? 0 : 1;
            r.paired = k < c.paired;
            r.pairDistance = k < c.paired ? 1.0f : -1.0f;
            group.push_back(r);
        }
        EXPECT_EQ(c.verified, VerifyPostalBarLines(&region, group)) << records << " " << c.paired;
    }
}

// 15 blocks in one 16-pixel cell: `bars` upright bars and the rest lying across them.
std::vector<CodeConnBlock> CellOfBlocks(int bars) {
    std::vector<CodeConnBlock> blocks;
    for (int i = 0; i < 15; ++i) blocks.push_back(i < bars ? VerticalBar(16 + i, 8, 32) : HorizontalBar(16 + i, 20));
    // Listed against their order along the code.
    std::reverse(blocks.begin(), blocks.end());
    return blocks;
}

TEST(PostalContourLocator, AFailedFitLeavesTheBlocksFlaggedAsTheCallerAsked) {
    // Three bars far apart: the zone grows no further and the fit wants eight blocks.
    struct Case {
        bool statisticsMode, keepUsed;
        std::vector<uint8_t> flags;
    } cases[] = {
        {false, false, {1, 1, 1}},  // the incoming blocks, exactly
        {false, true, {0, 1, 0}},   // the group the locator ended with: the longest bar alone
        {true, true, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        BlockRegion region;
        region.m_oneDBlocks = {VerticalBar(5, 10, 30), VerticalBar(30, 10, 34), VerticalBar(55, 10, 30)};
        QTXPostalCodeContourLocator locator(&region);
        ContourBlockZone group;
        group.blocks = {0, 1, 2};
        std::vector<uint8_t> used = {2, 2, 2};
        std::vector<VLRef<QTXCodeAreaUnit>> out;
        bool tooLarge = false;
        EXPECT_FALSE(locator.LocatePostalCode(out, 0, group, c.statisticsMode, used.data(), c.keepUsed, &tooLarge));
        EXPECT_EQ(c.flags, used) << c.statisticsMode << c.keepUsed;
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(tooLarge);
        // The bar-end index is built once and kept.
        VLSpatialIndexOfPolygons* index = locator.GetBarEndIndex();
        EXPECT_TRUE(index);
        EXPECT_EQ(index, locator.GetBarEndIndex());
    }
}

TEST(PostalContourLocator, EightyBlocksAreTooManyForOneArea) {
    // A field of upright bars 2 px wide every 4 px, one block each, handed in whole; specks are
    // small blocks in the gaps, drawn nowhere, that the area collects. Specks crossing the code
    // at another angle than the bars are noise and leave the count alone; specks lying like
    // bars count.
    struct Case {
        int bars, specks, speckAngle;
        bool appended;
    } cases[] = {{79, 0, 0, true}, {80, 0, 0, false}, {60, 30, 45, true}, {60, 20, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bars << " bars, " << c.specks << " specks at " << c.speckAngle);
        BlockRegion region;
        region.m_binaryImage = WhiteImage(4 * c.bars + 20, 40);
        region.m_width = region.m_binaryImage->Cols();
        region.m_height = 40;
        ContourBlockZone group;
        for (int i = 0; i < c.bars; ++i) {
            cv::rectangle(region.m_binaryImage->Mat(), cv::Point(10 + 4 * i, 5), cv::Point(11 + 4 * i, 34),
                          cv::Scalar(0), cv::FILLED);
            region.m_oneDBlocks.push_back(VerticalBar(10 + 4 * i, 5, 34));
            group.blocks.push_back(i);
        }
        for (int i = 0; i < c.specks; ++i) {
            region.m_oneDBlocks.push_back(VerticalBar(13 + 4 * i, 18, 20));
            region.m_oneDBlocks.back().angle = c.speckAngle;
        }
        const size_t total = region.m_oneDBlocks.size();
        std::vector<uint8_t> used(total, 0);
        for (int id : group.blocks) used[static_cast<size_t>(id)] = 2;
        QTXPostalCodeContourLocator locator(&region);
        std::vector<VLRef<QTXCodeAreaUnit>> out;
        bool tooLarge = false;
        EXPECT_EQ(c.appended, locator.LocatePostalCode(out, 0, group, true, used.data(), true, &tooLarge));
        EXPECT_EQ(c.appended ? 1u : 0u, out.size());
        EXPECT_EQ(!c.appended, tooLarge);
        EXPECT_EQ(total, group.blocks.size());
        // Taken either way, so that the caller does not try them again.
        EXPECT_EQ(static_cast<long>(total), std::count_if(used.begin(), used.end(), [](uint8_t u) { return (u & 1) != 0; }));
    }
}

TEST(PostalAreaFitting, OnlyTheBlockFitTurnsABackwardCodeRound) {
    // Eight bars 2 px wide every 4 px and 60 px tall: a field taller than long, so the code axis
    // comes from the bars' direction, 179 degrees, a code pointing backwards.
    BlockRegion region;
    region.m_binaryImage = WhiteImage(60, 80);
    region.m_width = 60;
    region.m_height = 80;
    ContourBlockZone group;
    std::vector<PostalBarLineRecord> records;
    std::vector<VL_ContourLine>& lines = RegionLines(&region);
    for (int i = 0; i < 8; ++i) {
        const int x = 10 + 4 * i;
        cv::rectangle(region.m_binaryImage->Mat(), cv::Point(x, 10), cv::Point(x + 1, 69), cv::Scalar(0), cv::FILLED);
        region.m_oneDBlocks.push_back(VerticalBar(x, 10, 69));
        region.m_oneDBlocks.back().angle = 179;
        group.blocks.push_back(i);
        // The two edges of the bar, a pixel off upright so that they run at 89 and 269 degrees.
        lines.push_back(VL_ContourLine(P(x, 10), P(x + 1, 69), 0, 0, 0));
        lines.push_back(VL_ContourLine(P(x + 3, 69), P(x + 2, 10), 0, 0, 0));
        for (int e = 0; e < 2; ++e) {
            PostalBarLineRecord r;
            r.index = 2 * i + e;
            r.position = static_cast<float>(x + 2 * e);
            r.sameDirection = e == 0;
            r.paired = 1;
            r.pairDistance = 2.0f;
            records.push_back(r);
        }
    }
    QTXPostalCodeLocatorBase locator(&region);
    QTX_CodeArea byBlocks(60, 80), byLines(60, 80);
    ASSERT_TRUE(locator.FitAreaToBlocks(byBlocks, group));
    ASSERT_TRUE(locator.FitAreaToBarLines(byLines, records));
    EXPECT_EQ(0, byBlocks.angle);
    EXPECT_EQ(P(10, 10), byBlocks.corners[0]);
    EXPECT_EQ(179, byLines.angle);
    EXPECT_EQ(P(41, 69), byLines.corners[0]);
}

TEST(PostalBarStatistics, GroupNeedsMoreThanTenBarsOfOneDirection) {
    struct Case {
        int bars;
        int angle;
        size_t groupSize;
        int freeAfter;
    } cases[] = {
        {11, 0, 11, 15},  // 11 bars after the ordering: a group, nothing marked yet
        {10, -1, 0, 5},   // 10 bars: no group, the ten bars are spent
        {8, -1, 0, 0},    // the peak holds 8 of 15 (below 60 %): every block is spent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bars);
        BlockRegion region;
        region.m_oneDBlocks = CellOfBlocks(c.bars);
        PostalBarBlockStatistics stats;
        stats.Init(&region);
        ContourBlockZone group;
        EXPECT_EQ(c.angle, stats.NextBarGroup(group));
        EXPECT_EQ(c.groupSize, group.blocks.size());
        EXPECT_EQ(c.freeAfter, std::count(stats.used.begin(), stats.used.end(), 0));
        if (c.groupSize) {
            // A vertical bar direction orders by x: left to right, as the first bar's ends say.
            for (size_t i = 1; i < group.blocks.size(); ++i)
                EXPECT_LT(stats.Block(group.blocks[i - 1]).centre.x, stats.Block(group.blocks[i]).centre.x);
        }
    }
}

TEST(PostalBarStatistics, UsedBlocksLeaveTheCellCounts) {
    BlockRegion region;
    region.m_oneDBlocks = CellOfBlocks(15);
    PostalBarBlockStatistics stats;
    stats.Init(&region);
    ContourBlockZone group;
    ASSERT_EQ(0, stats.NextBarGroup(group));
    stats.MarkGroupUsed(std::vector<int>(group.blocks.begin(), group.blocks.end()));
    EXPECT_EQ(-1, stats.NextBarGroup(group));
    EXPECT_TRUE(stats.exhausted);

    // An area already decoded takes its blocks out before the search.
    PostalBarBlockStatistics again;
    again.Init(&region);
    const P box[4] = {P(10, 0), P(40, 0), P(40, 40), P(10, 40)};
    again.ExcludeArea(VL_Quad(box));
    EXPECT_EQ(-1, again.NextBarGroup(group));
    EXPECT_EQ(0, std::count(again.used.begin(), again.used.end(), 0));
}

TEST(PostalBarStatistics, PeaksAndPitch) {
    // The angle peak's mass takes four bins on each side, round the end of the circle.
    int mass = 0;
    EXPECT_EQ(178, FindAnglePeak({178, 178, 2, 3, 10}, &mass));
    EXPECT_EQ(3, mass);
    // Pairs of similar length vote; a pair seen backwards votes for the same direction.
    const std::vector<P> centres = {P(0, 0), P(10, 1), P(20, 2)};
    EXPECT_EQ(6, FindPitchDirection(centres, {10.0f, 10.0f, 10.0f}, 0));
    EXPECT_EQ(6, FindPitchDirection({P(20, 2), P(10, 1), P(0, 0)}, {10.0f, 10.0f, 10.0f}, 0));
    EXPECT_EQ(40, FindPitchDirection(centres, {10.0f, 20.0f, 40.0f}, 40));  // no pair of one length
    // A pitch 3 degrees below a reference of 10 is 177 (not 23): the difference is folded into -90..90.
    EXPECT_EQ(177, FindPitchDirection({P(0, 0), P(20, -1)}, {10.0f, 10.0f}, 10));
    std::vector<CircularPeak> peaks;
    FindCircularHistogramPeaks({0, 0, 0, 1, 179, 90}, 180, 5, 3, peaks);
    ASSERT_EQ(1u, peaks.size());
    EXPECT_EQ(0, peaks[0].position);
    EXPECT_EQ(175, peaks[0].start);
    EXPECT_EQ(5, peaks[0].end);
    EXPECT_EQ(5, peaks[0].mass);
}

// One 32-pixel cell of 40 lines 20 px long: `bars` vertical bar edges (both directions in
// turn) and the rest at scattered angles, none of them three alike.
void FillLineCell(VLContourImg& region, int bars) {
    std::vector<VL_ContourLine>& lines = RegionLines(&region);
    for (int k = 0; k < bars; ++k) {
        const P top(2 + 2 * k, 6), bottom(2 + 2 * k, 26);
        lines.push_back(k % 2 ? VL_ContourLine(bottom, top, 0, 0, 0) : VL_ContourLine(top, bottom, 0, 0, 0));
    }
    for (int a = 0; static_cast<int>(lines.size()) < 40; a += 4) {
        const int angle = a <= 60 ? a : a + 56;
        const double r = angle * 3.141592653 / 180.0;
        const P d(static_cast<int>(std::lround(10 * std::cos(r))), static_cast<int>(std::lround(10 * std::sin(r))));
        lines.push_back(VL_ContourLine(P(16 - d.x, 16 - d.y), P(16 + d.x, 16 + d.y), 0, 0, 0));
    }
}

TEST(PostalBarStatistics, LinePeaksNeedTenLinesAndAFailedCellIsNotTriedAgain) {
    for (int bars : {10, 9}) {
        SCOPED_TRACE(bars);
        BlockRegion region;
        FillLineCell(region, bars);
        PostalBarLineStatistics stats;
        stats.Init(&region);
        std::vector<PostalBarLineRecord> records;
        if (bars == 9) {
            EXPECT_FALSE(stats.NextBarGroup(records));
            EXPECT_FALSE(stats.NextBarGroup(records));
            continue;
        }
        ASSERT_TRUE(stats.NextBarGroup(records));
        ASSERT_EQ(10u, records.size());
        // Ordered across the bars (x descending for a bar angle below 91), offsets from the first.
        std::vector<float> offsets;
        for (const PostalBarLineRecord& r : records) offsets.push_back(r.position);
        EXPECT_EQ((std::vector<float>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}), offsets);
        EXPECT_EQ(1, records[0].sameDirection);
        EXPECT_EQ(0, records[1].sameDirection);
    }
}

TEST(PostalLineLocator, GapAllowanceGrowsWithTiltAndShrinksWithTheLevel) {
    struct Case {
        float width;
        int direction, shift, cells;
    } cases[] = {
        {4.0f, 0, 0, 26},   // 4 x 6.5
        {4.0f, 45, 0, 52},  // a 45-degree tilt doubles it
        {4.0f, 135, 0, 52},
        {4.0f, 100, 0, 32},  // 10 degrees off: 4 x 6.5 x 10 / 45 + 26
        {8.0f, 0, 1, 26},
        {4.0f, 0, 4, 6},     // never below 6 cells
        {0.0f, 0, 0, 6},     // no paired lines: 6
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cells, QTXPostalCodeLineLocator::GapAllowance(c.width, c.direction, c.shift))
            << c.width << " " << c.direction << " " << c.shift;
}

TEST(PostalLineLocator, ANeighbourJoinsWithinEightDegreesAndFiveTimesTheLength) {
    // A seed line 40 px long at 90 degrees and one line beside it, its midpoint level with the
    // seed's. Too few lines make no area; the group they grew is what the test reads.
    struct Case {
        P start, end;
        bool joins;
    } cases[] = {
        {P(56, 60), P(73, 181), true},   // 82 degrees
        {P(55, 60), P(74, 180), false},  // 81 degrees
        {P(64, 21), P(64, 220), true},   // 199 px
        {P(64, 20), P(64, 220), false},  // 200 px, five times the seed
        {P(64, 116), P(64, 125), true},  // 9 px
        {P(64, 116), P(64, 124), false}, // 8 px, a fifth of the seed
    };
    for (const Case& c : cases) {
        BlockRegion region;
        region.m_binaryImage = WhiteImage(200, 260);
        region.m_width = 200;
        region.m_height = 260;
        std::vector<VL_ContourLine>& lines = RegionLines(&region);
        lines.push_back(VL_ContourLine(P(60, 100), P(60, 140), 0, 0, 0));
        lines.push_back(VL_ContourLine(c.start, c.end, 0, 0, 0));
        EnsureLineIndex(&region)->InsertLines(lines, true);
        std::vector<uint8_t> flags(lines.size(), 0);
        QTXPostalCodeLineLocator locator(&region, flags.data(), 0);
        std::vector<VLRef<QTX_CodeArea>> out;
        std::vector<PostalBarLineRecord> records;
        int seed = 0;
        EXPECT_FALSE(locator.LocatePostalCode(out, records, &seed, 0, false));
        EXPECT_EQ(c.joins ? 2u : 1u, records.size()) << c.start.x << "," << c.start.y << " " << c.end.x << "," << c.end.y;
        EXPECT_EQ(std::vector<uint8_t>(2, 0), flags);
        EXPECT_EQ(0, seed);
    }
}

TEST(PostalLineLocator, MoreThan160LinesMakeNoArea) {
    // 80 bars 2 px wide every 4 px, each with its two edge lines; once more with one edge in
    // two pieces, 161 lines.
    for (bool split : {false, true}) {
        BlockRegion region;
        region.m_binaryImage = WhiteImage(340, 40);
        region.m_width = 340;
        region.m_height = 40;
        std::vector<VL_ContourLine>& lines = RegionLines(&region);
        std::vector<PostalBarLineRecord> records;
        auto add = [&](const P& a, const P& b, int x, bool same) {
            PostalBarLineRecord r;
            r.index = static_cast<int>(lines.size());
            r.position = static_cast<float>(x - 10);
            r.sameDirection = same;
            records.push_back(r);
            lines.push_back(VL_ContourLine(a, b, 0, 0, 0));
        };
        for (int i = 0; i < 80; ++i) {
            const int x = 10 + 4 * i;
            cv::rectangle(region.m_binaryImage->Mat(), cv::Point(x, 5), cv::Point(x + 1, 34), cv::Scalar(0), cv::FILLED);
            if (split && i == 40) {
                add(P(x, 5), P(x, 19), x, true);
                add(P(x, 20), P(x, 34), x, true);
            } else {
                add(P(x, 5), P(x, 34), x, true);
            }
            add(P(x + 1, 34), P(x + 1, 5), x + 1, false);
        }
        EnsureLineIndex(&region)->InsertLines(lines, true);
        std::vector<uint8_t> flags(lines.size(), 0);
        QTXPostalCodeLineLocator locator(&region, flags.data(), 0);
        std::vector<VLRef<QTX_CodeArea>> out;
        int seed = records.front().index;
        EXPECT_EQ(!split, locator.LocatePostalCode(out, records, &seed, 0, true)) << records.size();
        EXPECT_EQ(split ? 0u : 1u, out.size());
    }
}

TEST(PostalAreaFitting, BarEndRunLimitsFollowTheModuleSize) {
    struct Case {
        float module;
        int limits[4];
    } cases[] = {
        {3.0f, {1, 5, 1, 8}},
        {10.0f, {7, 13, 5, 25}},
        {6.0f, {4, 8, 3, 15}},
    };
    for (const Case& c : cases) {
        int limits[4];
        GetBarEndRunLimits(c.module, limits);
        EXPECT_EQ(std::vector<int>(c.limits, c.limits + 4), std::vector<int>(limits, limits + 4)) << c.module;
    }
}

// `bars` upright bars 2 px wide, 2 px apart, inside the area's corners.
int ClassifyBarField(int bars, float* module, VLRef<QTX_CodeArea>& area) {
    const int width = 4 * bars + 20;
    VLRef<VLMatrix> image = WhiteImage(width, 40);
    for (int i = 0; i < bars; ++i)
        cv::rectangle(image->Mat(), cv::Point(10 + 4 * i, 5), cv::Point(11 + 4 * i, 34), cv::Scalar(0), cv::FILLED);
    area = VLRef<QTX_CodeArea>(new QTX_CodeArea(width, 40));
    const P c[4] = {P(10, 5), P(10 + 4 * bars - 3, 5), P(10 + 4 * bars - 3, 34), P(10, 34)};
    area->SetCorners(c);
    return ClassifyPostalArea(image.Get(), *area, false, module);
}

TEST(PostalAreaFitting, MoreThanEightyRegularBarsAreNoPostalCode) {
    float module = 0.0f;
    VLRef<QTX_CodeArea> area;
    EXPECT_EQ(3, ClassifyBarField(80, &module, area));
    EXPECT_FLOAT_EQ(2.0f, module);
    EXPECT_EQ(100, area->barRegularity);
    EXPECT_EQ(4, ClassifyBarField(81, nullptr, area));
    EXPECT_EQ(3, ClassifyBarField(20, nullptr, area));
}

TEST(PostalAreaFitting, EndsReachTheBarsTheCentreLineMisses) {
    // Two-state bars 3 px wide, 6 px apart: every third one tall, the rest in the lower half,
    // so the centre line meets only the tall ones, 15 px apart. The area covers the right half.
    BlockRegion region;
    region.m_binaryImage = WhiteImage(300, 60);
    for (int i = 0; i < 40; ++i)
        cv::rectangle(region.m_binaryImage->Mat(), cv::Point(20 + 6 * i, i % 3 == 0 ? 10 : 26),
                      cv::Point(22 + 6 * i, 41), cv::Scalar(0), cv::FILLED);
    QTX_CodeArea area(300, 60);
    const P c[4] = {P(140, 10), P(256, 10), P(256, 41), P(140, 41)};
    area.SetCorners(c);
    area.moduleSize = 3.0f;
    QTXPostalCodeLocatorBase locator(&region);
    locator.TightenPostalAreaEdges(area);
    EXPECT_LE(area.corners[0].x, 20);
    EXPECT_GE(area.corners[0].x, 17);
    EXPECT_GE(area.corners[1].x, 256);
    EXPECT_LE(area.corners[1].x, 259);
}

TEST(PostalAreaFitting, EndsOfATurnedCodeReachItsLastBars) {
    // 40 bars 2 px wide and 2 px apart, 20 px tall, the code turned by 30 degrees and thresholded
    // above middle grey, as a local threshold beside white paper does (the bars grow, the gaps
    // narrow); the area found covers the first 15 bars. Bridging across the gaps once made two
    // bars one dark run and stopped the walk there.
    cv::Mat upright(60, 200, CV_8UC1, cv::Scalar(255));
    for (int i = 0; i < 40; ++i)
        cv::rectangle(upright, cv::Point(20 + 4 * i, 20), cv::Point(21 + 4 * i, 39), cv::Scalar(0), cv::FILLED);
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(100, 30), 30, 1.0);
    turn.at<double>(1, 2) += 60;  // the raised end stays on the page
    cv::Mat turned;
    cv::warpAffine(upright, turned, turn, cv::Size(200, 150), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);
    BlockRegion region;
    region.m_binaryImage = WhiteImage(200, 150);
    cv::threshold(turned, region.m_binaryImage->Mat(), 200, 255, cv::THRESH_BINARY);
    auto at = [&](double x, double y) {
        const double u = turn.at<double>(0, 0) * x + turn.at<double>(0, 1) * y + turn.at<double>(0, 2);
        const double v = turn.at<double>(1, 0) * x + turn.at<double>(1, 1) * y + turn.at<double>(1, 2);
        return P(static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)));
    };
    QTX_CodeArea area(200, 150);
    const P c[4] = {at(20, 20), at(78, 20), at(78, 40), at(20, 40)};
    area.SetCorners(c);
    area.moduleSize = 2.0f;
    QTXPostalCodeLocatorBase locator(&region);
    locator.TightenPostalAreaEdges(area);
    auto distance = [](const P& p, const P& q) { return std::hypot(p.x - q.x, p.y - q.y); };
    // Edge 1 moves out to the last bar; edge 3 stays at the first.
    EXPECT_LE(distance(area.corners[1], at(178, 20)), 3.0) << area.corners[1].x << "," << area.corners[1].y;
    EXPECT_LE(distance(area.corners[2], at(178, 40)), 3.0) << area.corners[2].x << "," << area.corners[2].y;
    EXPECT_LE(distance(area.corners[0], at(20, 20)), 3.0) << area.corners[0].x << "," << area.corners[0].y;
}

}  // namespace
