#include <gtest/gtest.h>

#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

std::vector<int32_t> PlanFor(int height, int64_t format = oned::kCode128) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = format;
    decoder.binaryImage = VLRef<VLMatrix>(new VLMatrix(height, 4, CV_8UC1));
    decoder.PlanScanRowOrder();
    return decoder.rowPlan;
}

TEST(ScanRowPlan, MiddleFirstEdgesLast) {
    const struct {
        int height;
        std::vector<int32_t> plan;
    } cases[] = {
        {100, {50, 28, 72, 17, 39, 61, 83, 11, 22, 33, 44, 55, 66, 77, 88, 6, 94}},
        {10, {5, 3, 7, 1, 9}},
        {1, {0}},
        {2, {1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.plan, PlanFor(c.height)) << c.height;
}

TEST(ScanRowPlan, TallAreasGrowTheDivisor) {
    const std::vector<int32_t> plan = PlanFor(1000);
    ASSERT_GE(plan.size(), 5u);
    EXPECT_EQ((std::vector<int32_t>{500, 257, 742}), std::vector<int32_t>(plan.begin(), plan.begin() + 3));
    EXPECT_EQ(15, plan[plan.size() - 2]);
    EXPECT_EQ(985, plan.back());
    EXPECT_EQ(plan, PlanFor(1000, oned::kDataBarExpandedStacked));
}

TEST(ScanRowPlan, NonConvexAreaPlansNothing) {
    QTX_CodeArea area(40, 40);
    const VLPoint_<int> bowTie[4] = {{0, 0}, {30, 30}, {30, 0}, {0, 30}};
    area.SetCorners(bowTie);
    QTXOnedDecoderBase decoder(nullptr, &area, nullptr, nullptr);
    decoder.binaryImage = VLRef<VLMatrix>(new VLMatrix(40, 40, CV_8UC1));
    decoder.PlanScanRowOrder();
    EXPECT_TRUE(decoder.rowPlan.empty());
}

TEST(FirstRows, EanUpcAndNarrowModulesStartWithFive) {
    const struct {
        int64_t format;
        float module;  // -1: no width known
        int rows;
    } cases[] = {
        {oned::kEan13, 4.0f, 5}, {oned::kUpcE, 4.0f, 5}, {oned::kCode128, 1.9f, 5},
        {oned::kCode128, 2.0f, 3}, {oned::kCode93, 3.0f, 3}, {oned::kCode128, -1.0f, 5},
    };
    for (const auto& c : cases) {
        QTXOnedDecoder decoder(nullptr, nullptr);
        decoder.formatBits = c.format;
        for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = c.module;
        EXPECT_EQ(c.rows, decoder.FirstRowCount()) << c.format << " " << c.module;
    }
}

TEST(RowSampling, ScanLineEntryReadsAtMostEightRows) {
    VLRef<VLMatrix> grey = onedtest::LoadGrey("code128_m30");
    ASSERT_TRUE(grey);
    VLRef<VLMatrix> binary = onedtest::Binarize(*grey);
    std::vector<int> runs, bars;
    int count = -1;
    DecodeOnedScanLines(&runs, &bars, &count, binary.Get(), nullptr, nullptr);
    EXPECT_EQ(8, count);
    ASSERT_EQ(8u, runs.size());
    ASSERT_EQ(8u, bars.size());
    // The middle row crosses every element of the code (a 3-pixel module).
    EXPECT_EQ(63, runs[0]);
    EXPECT_GT(bars[0], 0);
}

TEST(RowSampling, GuardsWithoutSamplesLeaveTheRowUnchanged) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    std::vector<ProbeLineRun> runs(3);
    for (int i = 0; i < 3; ++i) {
        runs[i].startSample = 5;
        runs[i].length = 0;
        runs[i].start = 100 * i;
        runs[i].width = 100;
        runs[i].colour = i % 2 ? 0 : 255;
    }
    VLRef<QTXOnedRowDecoder> row = decoder.CreateRow(10, runs);
    row->startUnit = decoder.AddOnedUnit();
    row->stopUnit = decoder.AddOnedUnit();
    decoder.Unit(row->startUnit).firstRun = decoder.Unit(row->startUnit).lastRun = 0;
    decoder.Unit(row->stopUnit).firstRun = decoder.Unit(row->stopUnit).lastRun = 1;
    EXPECT_FALSE(decoder.MapRowToCodeScale(*row));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(100 * i, row->runs[i].start);
        EXPECT_EQ(100, row->runs[i].width);
    }
}

TEST(RowSampling, NoCompleteRowLeavesTheSpanUnknown) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.codeSpan = 300;
    decoder.AlignRowEnds(false);
    EXPECT_LT(decoder.codeSpan, 0);
    EXPECT_EQ(0.0f, decoder.MeanModuleWidth(-1));
}

}  // namespace
