/*
 * Feeds widths with known answers to the base decoder's measuring methods and checks the numbers
 * that come back. Tests over rows turn pixel widths into runs and runs into decoder rows, and only
 * then estimate, because the estimates are taken from the stored rows. Other tests write the width
 * statistics directly or pass bare width lists, which isolates the limits in the getters from the
 * measuring itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "imaging/ProfileAnalyzer.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Code 39 rows of random characters: bars 4 / 12 px, spaces 6 / 18 px.
void AddCode39Rows(QTXOnedDecoderBase& decoder, int rowCount) {
    OnedSymbologyDescriptor d;
    Code39FragmentDecoder().GetSymbologyDescriptor(d, false);
    // The fixed seed gives the same characters on every run, so the exact widths expected below
    // stay reproducible.
    std::mt19937 rng(5);
    for (int r = 0; r < rowCount; ++r) {
        std::vector<int> px;
        for (int c = 0; c < 20; ++c) {
            const int* row = d.Row(static_cast<int>(rng() % 43));
            // Even elements are bars and odd ones spaces. A wide element has row value 3, giving 3
            // x 4 = 12 px for a bar and 3 x 6 = 18 px for a space.
            for (int e = 0; e < 9; ++e) px.push_back((e % 2 == 0 ? 4 : 6) * row[e]);
            px.push_back(6);  // inter-character space
        }
        // Drops the gap after the last character, so the row ends on a bar: 20 x 10 - 1 = 199
        // elements.
        px.pop_back();
        std::vector<ProbeLineRun> runs;
        int pos = 0;
        RunsFromWidths(px, runs, &pos, false);
        decoder.rows.push_back(decoder.CreateRow(pos - 1, runs));
    }
}

}  // namespace

TEST(ModuleWidths, Code39BarsAndSpacesMeasuredApart) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = oned::kCode39;
    AddCode39Rows(decoder, 4);
    int flags = -1;
    decoder.EstimateModuleWidths(true, &flags, false, nullptr, false);
    EXPECT_EQ(1, flags);  // spaces and bars differ, halves and quarters agree
    // The flags come back through the pointer; the test stores them in the decoder before reading
    // widths, as the getters take them into account.
    decoder.widthFlags = flags;
    // Mean of the 4 px bar and the 6 px space: (4 + 6) / 2 = 5.
    EXPECT_FLOAT_EQ(5.0f, decoder.MeanModuleWidth(-1));
    EXPECT_FLOAT_EQ(5.0f, decoder.GetModuleWidth(false, -1));
    // With a span of 500 the relative results are twenty times the pixel ones: the 5 px module
    // reads 100 and the 1 px correction reads 20.
    decoder.codeSpan = 500;
    EXPECT_FLOAT_EQ(100.0f, decoder.GetModuleWidth(true, -1));
    const std::pair<float, float> px = decoder.GetWidthCorrections(false);
    EXPECT_FLOAT_EQ(1.0f, px.first);  // spaces 2 px wider: half of it on each side
    EXPECT_FLOAT_EQ(1.0f, px.second);
    EXPECT_EQ(20, static_cast<int>(decoder.GetWidthCorrections(true).first));
}

// The multi-format decoder measures with a mask of every linear format: its mean module width
// reads the narrow widths, so those must be filled too, or every space judges non-uniform.
TEST(ModuleWidths, MixedFormatMaskFillsNarrowAndModuleWidths) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = oned::kClassicMask;
    AddCode39Rows(decoder, 4);
    int flags = -1, uniform = -1;
    decoder.EstimateModuleWidths(true, &flags, true, &uniform, true);
    EXPECT_EQ(1, flags);
    // Each entry has to be filled, in its narrow and its module fields alike, with bars and spaces
    // kept apart.
    for (const QuarterWidths& q : decoder.widthStats) {
        EXPECT_FLOAT_EQ(4.0f, q.values[kBarNarrow]);
        EXPECT_FLOAT_EQ(6.0f, q.values[kSpaceNarrow]);
        EXPECT_FLOAT_EQ(4.0f, q.values[kBarModule]);
        EXPECT_FLOAT_EQ(6.0f, q.values[kSpaceModule]);
    }
    EXPECT_FLOAT_EQ(5.0f, decoder.MeanModuleWidth(-1));
    EXPECT_EQ(1, uniform);  // four of five spaces are narrow
}

TEST(ModuleWidths, SmallOrSplitEstimatesAreNotUsed) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = oned::kCode128;
    EXPECT_FLOAT_EQ(0.0f, decoder.MeanModuleWidth(-1));  // nothing measured
    // A mean of 3 px is still reported by MeanModuleWidth, but GetModuleWidth answers 0 for it. It
    // accepts 6 here and 5 in the Code 39 test.
    for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 3.0f;
    EXPECT_FLOAT_EQ(3.0f, decoder.MeanModuleWidth(-1));
    EXPECT_FLOAT_EQ(0.0f, decoder.GetModuleWidth(false, -1));
    for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 6.0f;
    EXPECT_FLOAT_EQ(6.0f, decoder.GetModuleWidth(false, -1));
    EXPECT_FLOAT_EQ(0.0f, decoder.GetModuleWidth(true, -1));  // no span and no image
    // Flags of 2 make GetModuleWidth answer 0 for index 0 although the mean there is still 6, so a
    // 0 does not imply that nothing was measured.
    decoder.widthFlags = 2;
    EXPECT_FLOAT_EQ(0.0f, decoder.GetModuleWidth(false, 0));
    EXPECT_FLOAT_EQ(6.0f, decoder.MeanModuleWidth(0));
    // Industrial 2 of 5 measures bars only.
    QTXOnedDecoderBase industrial(nullptr, nullptr, nullptr);
    industrial.formatBits = oned::kIndustrial25;
    // Only one entry is filled. The result of 4 shows that the space value 9 is left out, which
    // would give 6.5, and that the unfilled entries do not pull the mean down.
    industrial.widthStats[2].values[kBarNarrow] = 4.0f;
    industrial.widthStats[2].values[kSpaceNarrow] = 9.0f;
    EXPECT_FLOAT_EQ(4.0f, industrial.MeanModuleWidth(-1));
    // Flags of 1 mean that bars and spaces differ, yet the correction stays 0: the 9 px space
    // value must not be compared with the bars for this format.
    industrial.widthFlags = 1;
    industrial.EstimateGrowthCorrections();
    EXPECT_FLOAT_EQ(0.0f, industrial.barCorrectionPx);
}

TEST(ElementWidthEstimate, BandMeanAndItsLimits) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    // No width is negative, so -7 reveals any write to the output by an estimate that is refused.
    float out = -7.0f;
    EXPECT_FALSE(decoder.EstimateElementWidth({5, 5, 5, 5, 5, 5, 5, 5, 5}, &out, true, 20, false, 0.0f, false));
    EXPECT_FLOAT_EQ(-7.0f, out);
    // The plain mean of these 60 widths would be (40 x 4 + 20 x 12) / 60 = 6.67; an estimate of 4
    // shows that the wide group is kept out of the band.
    std::vector<int> widths(40, 4);
    widths.insert(widths.end(), 20, 12);
    EXPECT_TRUE(decoder.EstimateElementWidth(widths, &out, true, 20, false, 0.0f, true));
    EXPECT_FLOAT_EQ(4.0f, out);
    float narrow = 0.0f, wide = 0.0f;
    EXPECT_TRUE(decoder.EstimateNarrowWideWidths(widths, &narrow, &wide, false));
    EXPECT_FLOAT_EQ(4.0f, narrow);
    EXPECT_FLOAT_EQ(12.0f, wide);
    float bar = 0.0f, space = 0.0f;
    EXPECT_FALSE(decoder.CompareBarSpaceWidths(widths, widths, &bar, &space, false, true));  // under 175 widths
}

TEST(ElementWidthEstimate, BarGrowthOfAWidthList) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    std::vector<int> px;
    for (int i = 0; i < 40; ++i) px.push_back(i % 2 == 0 ? 12 : 8);  // bars 12, spaces 8
    std::vector<ProbeLineRun> runs;
    int pos = 0;
    RunsFromWidths(px, runs, &pos, true);  // ten width units per sample
    decoder.rows.push_back(decoder.CreateRow(pos - 1, runs));
    // The sign follows spaces minus bars: wider bars give a negative growth here, while the wider
    // spaces of the Code 39 test give a positive correction.
    EXPECT_FLOAT_EQ(-20.0f, decoder.EstimateBarGrowth());
    QTXOnedDecoderBase even(nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(0.0f, even.EstimateBarGrowth());  // no rows
    std::vector<int> same(40, 10);
    // The runs and the position still describe the previous list; both are reset so that pos - 1
    // is the end of this row alone.
    runs.clear();
    pos = 0;
    RunsFromWidths(same, runs, &pos, true);
    even.rows.push_back(even.CreateRow(pos - 1, runs));
    EXPECT_FLOAT_EQ(0.0f, even.EstimateBarGrowth());

    const int src[5] = {1, 2, 3, 4, 5};
    int dst[5];
    MovingWindowSum(src, dst, 5, 1);
    // Each output sums an element and one neighbour on each side, 1 + 2 + 3 = 6 for the second. At
    // the ends the missing neighbour is mirrored: 2 + 1 + 2 = 5 and 4 + 5 + 4 = 13.
    EXPECT_EQ((std::vector<int>{5, 6, 9, 12, 13}), std::vector<int>(dst, dst + 5));
}
