#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "databar/DataBarFinderSearch.h"
#include "locate/ElementWidthScoring.h"
#include "tests/classify/ClassifyTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::DrawBars;
using velorin::test::WhiteImage;

namespace {

VL_Quad Rect(int x0, int y0, int x1, int y1) {
    const VLPoint_<int> c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return VL_Quad(c);
}

// A finder (3 8 2 1 1, first element a bar) between narrow elements, at px pixels a module.
const std::vector<int> kFinderRow = {1, 1, 3, 8, 2, 1, 1, 1, 1};

}  // namespace

TEST(DataBarFinderSearch, ProbeLineCountFollowsModuleAndHeight) {
    const VLRef<VLMatrix> img = WhiteImage(1200, 200);
    struct Case {
        float module;
        int height;
        size_t lines;
    } cases[] = {{-1.0f, 400, 5}, {1.0f, 400, 5}, {2.0f, 160, 10}, {2.0f, 40, 5}, {2.0f, 1100, 32}, {3.0f, 400, 16}};
    for (const Case& c : cases) {
        DataBarScanArea area;
        area.Init(img.Get(), Rect(10, 10, 150, 10 + c.height), false, nullptr, c.module);
        std::vector<ProbeLineTriple> lines;
        BuildProbeLines(area, lines, area.quad);
        EXPECT_EQ(c.lines, lines.size()) << c.module << " " << c.height;
    }
}

// Two stripes of the same finder, crossed by lines 1 and 3 only: the pair fails the group test
// (two members) but still gives a record when the lines lie far enough apart.
TEST(DataBarFinderSearch, PairOfLinesGivesRecordWhenFarApart) {
    struct Case {
        int height;  // of the area; lines at 0.1, 0.3, 0.5, 0.7, 0.9 of it
        bool twoStripes;
        size_t records;
    } cases[] = {{200, true, 1}, {200, false, 0}};
    for (const Case& c : cases) {
        const VLRef<VLMatrix> img = WhiteImage(c.height + 40, 200);
        const int top = 20, px = 4;
        const int y1 = top + static_cast<int>(0.3 * c.height), y3 = top + static_cast<int>(0.7 * c.height);
        DrawBars(*img, 30, y1 - 3, y1 + 4, px, kFinderRow);
        if (c.twoStripes) DrawBars(*img, 30, y3 - 3, y3 + 4, px, kFinderRow);
        DataBarScanArea area;
        area.Init(img.Get(), Rect(10, top, 180, top + c.height), false, nullptr, -1.0f);
        std::vector<ProbeLineTriple> lines;
        BuildProbeLines(area, lines, area.quad);
        std::vector<DataBarFinderGroup> groups;
        CollectFinderGroups(area, lines, 0, groups);
        if (c.twoStripes) {
            ASSERT_EQ(1u, groups.size());
            int count = 0, score = 0;
            float mp = 0.0f, ms = 0.0f;
            EXPECT_FALSE(EvaluateFinderGroup(area, groups[0], 0, count, score, mp, ms));
            EXPECT_EQ(2, count);
            EXPECT_GT(score, 60);
            EXPECT_NEAR(4.0f, mp, 0.2f);
        }
        std::vector<FinderRecord> records;
        EXPECT_EQ(c.records > 0, FindFinderRecords(area, lines, 0, records));
        ASSERT_EQ(c.records, records.size());
        if (records.empty()) continue;
        const FinderRecord& r = records[0];
        EXPECT_EQ(0, r.table);
        EXPECT_EQ(0, r.pattern);
        EXPECT_FALSE(r.firstIsSpace);
        EXPECT_EQ(30 + 2 * px, r.startPoint.x);
        EXPECT_EQ(30 + 17 * px - 1, r.endPoint.x);
        EXPECT_EQ(static_cast<int>(0.4 * c.height), r.maxDistance - r.minDistance);
    }
}

// A finder spanning every line forms one group that passes on its own.
TEST(DataBarFinderSearch, FullHeightFinderPasses) {
    const VLRef<VLMatrix> img = WhiteImage(140, 200);
    DrawBars(*img, 30, 10, 130, 3, kFinderRow);
    DataBarScanArea area;
    area.Init(img.Get(), Rect(10, 10, 180, 130), false, nullptr, -1.0f);
    std::vector<FinderRecord> records;
    ASSERT_TRUE(SearchScanArea(area, records));
    ASSERT_EQ(1u, records.size());
    EXPECT_GT(records[0].score, 75);
    EXPECT_NEAR(3.0f, records[0].modulePixels, 0.1f);
}

// The matcher alone accepts a 14-pixel window, the search never hands it one.
TEST(DataBarFinderSearch, FourteenPixelWindowIsNeverMatched) {
    const std::vector<int> row = {1, 1, 3, 7, 2, 1, 1, 1, 1};
    const int widths[5] = {3000, 7000, 2000, 1000, 1000};
    static const int kFinders[1][5] = {{3, 8, 2, 1, 1}};
    FinderPatternMatch match;
    bool reversed = false;
    ASSERT_TRUE(MatchFinderPatternBothWays(kFinders, 1, 933, widths, &match, false, &reversed));
    ASSERT_GT(match.score, 60);

    const VLRef<VLMatrix> img = WhiteImage(140, 100);
    DrawBars(*img, 30, 10, 130, 1, row);
    DataBarScanArea area;
    area.Init(img.Get(), Rect(10, 10, 80, 130), false, nullptr, -1.0f);
    std::vector<ProbeLineTriple> lines;
    BuildProbeLines(area, lines, area.quad);
    std::vector<DataBarFinderGroup> groups;
    CollectFinderGroups(area, lines, 0, groups);
    EXPECT_TRUE(groups.empty());
}

// The stretch of probe lines takes two figures without walking: the span RefineRuns adds to a
// line and the last sample of a line between two points. On a noisy image, over lines of every
// slope, some with an end outside it, both must equal what the walk and the built line give.
TEST(DataBarFinderSearch, StretchFiguresWithoutWalkMatchTheWalk) {
    const int W = 160, H = 120;
    const VLRef<VLMatrix> img = WhiteImage(H, W);
    uint32_t seed = 12345u;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img->Ptr<uint8_t>(y)[x] = next(3) == 0 ? 0 : 255;
    int spans = 0, samples = 0;
    for (int k = 0; k < 400; ++k) {
        const VLPoint_<int> a(next(W + 40) - 20, next(H + 40) - 20);
        VLPoint_<int> b(next(W + 40) - 20, next(H + 40) - 20);
        if (k % 8 == 0) b.y = a.y;  // rows and columns take their own paths through the builder
        if (k % 8 == 1) b.x = a.x;
        for (int mode : {0, 1}) {
            const std::shared_ptr<VL_BinaryImageProbeLine> line = MakeDataBarProbeLine(img.Get(), a, b, mode);
            int span = -1;
            if (SpanToBorderWithoutWalk(*line, span)) {
                const size_t u = line->runs.size();
                VL_BinaryImageProbeLine walked = *line;
                walked.RefineRuns(INT_MAX);
                ASSERT_GT(walked.runs.size(), 4u) << k;
                const ProbeLineRun& first = walked.runs[u - 1];
                const ProbeLineRun& last = walked.runs.back();
                const double dx = first.firstX - last.lastX, dy = first.firstY - last.lastY;
                EXPECT_EQ(RoundHalfAway(static_cast<float>(std::sqrt(dx * dx + dy * dy))), span) << k;
                ++spans;
            }
            const int offset = LastSampleWithoutBuild(img.Get(), a, b);
            if (offset >= 0) {
                EXPECT_EQ(line->runs.back().lastSample, offset) << k;
                EXPECT_EQ(MakeDataBarProbeLine(img.Get(), b, a, mode)->runs.back().lastSample, offset) << k;
                ++samples;
            } else {
                EXPECT_FALSE(img->IsPointInside(a) && img->IsPointInside(b)) << k;
            }
        }
    }
    // Most lines take the short way: the test sees it.
    EXPECT_GT(spans, 200);
    EXPECT_GT(samples, 200);
}
