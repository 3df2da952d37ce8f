/*
 * Tests how a one-dimensional barcode decoder chooses its pixel rows, samples them and cuts them
 * to the part worth decoding. The tests drive single steps of the decoder rather than a whole
 * decode: they set its public fields by hand (format, binary image, width statistics, row plan),
 * call one step and read back the fields it wrote. Row planning fills a list of y positions,
 * sampling turns those into rows of runs, and later steps work on these shared rows, so a test of
 * a later step first supplies what the earlier ones would have left. Images are either drawn pixel
 * by pixel, so that expected columns can be worked out by hand, or loaded from named fixtures.
 */
#include <gtest/gtest.h>

#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedAreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The decoder gets no code area here, so the plan follows from the image height and the format
// alone; the pixels are never filled in.
std::vector<int32_t> PlanFor(int height, int64_t format = oned::kCode128) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = format;
    decoder.binaryImage = VLRef<VLMatrix>(new VLMatrix(height, 4, CV_8UC1));
    decoder.PlanScanRowOrder();
    return decoder.rowPlan;
}

// The plan halves the span between two edge rows again and again, rounding down, and puts the
// edges themselves last. For height 100 the edges are 6 and 94: the middle is 50, then (6 + 50) /
// 2 = 28 and (50 + 94) / 2 = 72, then 17, 39, 61 and 83 between those. Very low images are not
// freed of duplicates: height 2 gives row 1 twice.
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
    // Guards the iterator and index arithmetic below, which would run outside a shorter plan.
    ASSERT_GE(plan.size(), 5u);
    // The same halving with edges 15 and 985: (15 + 500) / 2 = 257 and (500 + 985) / 2 = 742, both
    // rounded down. The edge margin is 15 rows for 1000, not ten times the 6 rows kept for 100.
    EXPECT_EQ((std::vector<int32_t>{500, 257, 742}), std::vector<int32_t>(plan.begin(), plan.begin() + 3));
    EXPECT_EQ(15, plan[plan.size() - 2]);
    EXPECT_EQ(985, plan.back());
    EXPECT_EQ(plan, PlanFor(1000, oned::kDataBarExpandedStacked));
}

TEST(ScanRowPlan, NonConvexAreaPlansNothing) {
    QTX_CodeArea area(40, 40);
    // In this order the sides (0,0)-(30,30) and (30,0)-(0,30) cross at (15,15), so the corners
    // enclose no convex area.
    const VLPoint_<int> bowTie[4] = {{0, 0}, {30, 30}, {30, 0}, {0, 30}};
    area.SetCorners(bowTie);
    QTXOnedDecoderBase decoder(nullptr, &area, nullptr, nullptr);
    decoder.binaryImage = VLRef<VLMatrix>(new VLMatrix(40, 40, CV_8UC1));
    decoder.PlanScanRowOrder();
    EXPECT_TRUE(decoder.rowPlan.empty());
}

TEST(FirstRows, EanUpcAndNarrowModulesStartWithFive) {
    // Five rows are wanted for the EAN/UPC formats even with wide 4 px modules. For the others the
    // limit is 2 px: 1.9 still gives five, exactly 2.0 gives three, and an unknown width counts as
    // narrow.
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
        // Bars and spaces get the same width in every entry, so the result does not depend on
        // which entry is consulted.
        for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = c.module;
        EXPECT_EQ(c.rows, decoder.FirstRowCount()) << c.format << " " << c.module;
    }
}

TEST(RowSampling, ScanLineEntryReadsAtMostEightRows) {
    VLRef<VLMatrix> grey = onedtest::LoadGrey("code128_m30");
    ASSERT_TRUE(grey);
    VLRef<VLMatrix> binary = onedtest::Binarize(*grey);
    std::vector<int> runs, bars;
    // Starts at a value no real count has, so an output left unwritten fails the check.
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
        // All runs begin at the same sample and hold none, so the distance in samples between the
        // guards is zero and gives no scale to map with. The starts and widths stay distinct so
        // that any rewrite of them would show.
        runs[i].startSample = 5;
        runs[i].length = 0;
        runs[i].start = 100 * i;
        runs[i].width = 100;
        runs[i].colour = i % 2 ? 0 : 255;
    }
    VLRef<QTXOnedRowDecoder> row = decoder.CreateRow(10, runs);
    // A row stores only the ids of its guards; the units themselves live in the decoder's list and
    // are reached through Unit().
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
    // A leftover span from earlier work: with no rows to align, it must be replaced by a negative
    // value rather than kept.
    decoder.codeSpan = 300;
    decoder.AlignRowEnds(false);
    EXPECT_LT(decoder.codeSpan, 0);
    EXPECT_EQ(0.0f, decoder.MeanModuleWidth(-1));
}

}  // namespace

namespace {

// Bars and spaces of 2 px from x 10 to 199, a 20 px gap, an "add-on" to 259,
// quiet zones around; flipped mirrors it (the add-on on the left).
VLRef<VLMatrix> MainAndAddOn(bool flipped) {
    VLRef<VLMatrix> image(new VLMatrix(20, 280, CV_8UC1));
    for (int y = 0; y < 20; ++y) {
        unsigned char* p = image->Ptr<unsigned char>(y);
        for (int x = 0; x < 280; ++x) {
            const bool dark = (x >= 10 && x < 200 && ((x - 10) / 2) % 2 == 0) ||
                              (x >= 220 && x < 260 && ((x - 220) / 2) % 2 == 0);
            // Mirroring moves the white gap from columns 200 to 219 to columns 60 to 79. All pixel
            // rows are alike, so every sampled row sees the gap in the same place.
            p[flipped ? 279 - x : x] = dark ? 0 : 255;
        }
    }
    return image;
}

struct AddOnSearch {
    bool found = false;
    int range[2] = {-1, -1};
    bool reversed = false;
};

AddOnSearch SearchAddOnGap(bool flipped, bool reversedRows) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = oned::kEan13;
    decoder.binaryImage = MainAndAddOn(flipped);
    // At 2 px a module the 20 px gap is ten modules wide, enough to be taken for the gap before an
    // add-on.
    for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 2.0f;
    for (int y : {10, 6, 14, 3, 17}) decoder.rows.push_back(decoder.CreateRowAt(y, reversedRows));
    AddOnSearch s;
    s.found = decoder.FindAddOnGap(s.range, &s.reversed);
    if (s.found) {
        EXPECT_TRUE(decoder.rangeHint);
        // The expectation above does not stop the test, so the hint is checked again before it is
        // dereferenced.
        if (decoder.rangeHint) {
            EXPECT_EQ(s.range[0], (*decoder.rangeHint)[0]);
        }
    }
    return s;
}

}  // namespace

TEST(AddOnGap, RowsAreLimitedToTheMainSymbolsSideOfTheGap) {
    // Gap from x 200 to 219: its centre is 210 read rightwards, 209 read leftwards.
    const struct {
        bool flipped, reversedRows;
        int range0, range1;
        // Tells on which side the main symbol lies, not how the rows were read: it is true just
        // for the mirrored image, whose range runs from the gap's centre to the last column, 279.
        bool reversed;
    } cases[] = {
        {false, false, 0, 210, false},
        {false, true, 0, 209, false},
        {true, false, 70, 279, true},
        {true, true, 69, 279, true},
    };
    for (const auto& c : cases) {
        const AddOnSearch s = SearchAddOnGap(c.flipped, c.reversedRows);
        ASSERT_TRUE(s.found) << c.flipped << c.reversedRows;
        EXPECT_EQ(c.range0, s.range[0]) << c.flipped << c.reversedRows;
        EXPECT_EQ(c.range1, s.range[1]) << c.flipped << c.reversedRows;
        EXPECT_EQ(c.reversed, s.reversed) << c.flipped << c.reversedRows;
    }
}

TEST(AddOnGap, NoSharedWideSpaceOrNoRowsFindsNothing) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    decoder.formatBits = oned::kEan13;
    decoder.binaryImage = MainAndAddOn(false);
    int range[2] = {-1, -1};
    EXPECT_FALSE(decoder.FindAddOnGap(range, nullptr));  // no rows
    for (int y : {10, 6, 14}) decoder.rows.push_back(decoder.CreateRowAt(y, false));
    // Modules of 4 px: the 20 px gap is under the 24 px a gap needs.
    for (QuarterWidths& q : decoder.widthStats) q.values[kSpaceModule] = q.values[kBarModule] = 4.0f;
    EXPECT_FALSE(decoder.FindAddOnGap(range, nullptr));
    EXPECT_FALSE(decoder.rangeHint);
}

TEST(RowSampling, OpeningClosesSpecksThatSpreadTheRunCounts) {
    // 150 bars of 2 px; on row y, y + 1 bars are white for that row only, so
    // every row has its own run count (301 - 2 (y + 1)).
    const int H = 12, W = 610;
    VLRef<VLMatrix> image(new VLMatrix(H, W, CV_8UC1));
    for (int y = 0; y < H; ++y) {
        unsigned char* p = image->Ptr<unsigned char>(y);
        for (int x = 0; x < W; ++x) p[x] = (x >= 4 && x < 604 && ((x - 4) / 2) % 2 == 0) ? 0 : 255;
        // Whitens bars 3k + y. Neighbouring rows never share such a bar, so each speck has dark
        // pixels directly above or below it. Each lost bar merges with its two spaces and costs
        // two runs: row 6 loses seven bars and has 301 - 14 = 287 runs.
        for (int k = 0; k <= y; ++k) p[4 + 4 * (3 * k + y)] = p[5 + 4 * (3 * k + y)] = 255;
    }
    image->SetBinary(true);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
    area->moduleSize = 2.0f;
    QTXOnedDecoderBase decoder(nullptr, area.Get(), nullptr, nullptr);
    decoder.formatBits = oned::kCode128;
    decoder.binaryImage = image;
    // Set by hand in place of a computed plan; these rows have 287, 293, 281, 297 and 277 runs,
    // which is the spread tested below.
    decoder.rowPlan = {6, 3, 9, 1, 11};
    decoder.SampleRows(false, 0);
    ASSERT_TRUE(decoder.IsRunCountSpread());
    decoder.ResampleAfterOpening(false, 0);
    EXPECT_EQ(0, decoder.widthFlags & 0x100);
    ASSERT_EQ(5u, decoder.rows.size());
    for (const auto& row : decoder.rows) EXPECT_EQ(301, row->RunCount()) << row->GetRowIndex();
    // Column 28 is bar 6, whitened on row 6 for k = 0. The opened image must be a separate one,
    // since the decoder shares the caller's image by reference.
    EXPECT_EQ(0, decoder.binaryImage->Ptr<unsigned char>(6)[4 + 4 * 6]);  // the speck is dark again
    EXPECT_EQ(255, image->Ptr<unsigned char>(6)[4 + 4 * 6]);              // the caller's image is kept
}

namespace {

struct SampledFixture {
    VLRef<QTX_CodeArea> area;
    VLRef<VLMatrix> binary;
    int width = 0;
    // First and last dark pixel of a pixel row: the code's ends there.
    std::pair<int, int> DarkEnds(int y) const {
        const unsigned char* p = binary->Ptr<unsigned char>(y);
        // A row without dark pixels returns -1 for both ends.
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (p[x] == 0) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    // A Code 128 decoder over the fixture, ready to sample rows.
    void Prepare(QTXOnedDecoder& decoder) const {
        decoder.formatBits = oned::kCode128;
        decoder.binaryImage = binary;
        decoder.SelectFragmentDecoder(oned::kCode128, -1);
        decoder.FetchDescriptors();
        decoder.ResetCodeState(false);
    }
};

SampledFixture LoadSampled(const std::string& name) {
    SampledFixture out;
    for (const onedtest::AreaFixture& f : onedtest::LoadAreaFixtures()) {
        if (f.name != name) continue;
        VLRef<VLMatrix> grey = onedtest::LoadGrey(f.name);
        // Leaves the binary image empty, which callers must check before using the fixture.
        if (!grey) break;
        out.area = onedtest::AreaOf(f, grey->Cols(), grey->Rows());
        out.binary = onedtest::Binarize(*grey);
        out.width = grey->Cols();
    }
    return out;
}

TEST(RowSampling, RowsAreCutToTheirDecodableStretch) {
    const SampledFixture f = LoadSampled("code128_m30");
    ASSERT_TRUE(f.binary);
    for (bool keepRowEnds : {false, true}) {
        QTXOnedDecoder decoder(nullptr, f.area.Get(), nullptr);
        f.Prepare(decoder);
        decoder.rowPlan = {20, 24, 28};
        decoder.SampleAndCombineRows(false, keepRowEnds);
        ASSERT_EQ(3u, decoder.rows.size());
        for (const auto& row : decoder.rows) {
            // With the ends kept, no cut is made: the row still starts at column 0 and both sides
            // count as free.
            if (keepRowEnds) {
                EXPECT_EQ(0, row->startPoint[0]);
                EXPECT_TRUE(row->startSideFree && row->stopSideFree);
                continue;
            }
            // From the start guard's first pixel to the stop guard's last, on the code scale.
            const std::pair<int, int> ends = f.DarkEnds(row->GetRowIndex());
            EXPECT_EQ(ends.first, row->startPoint[0]) << row->GetRowIndex();
            EXPECT_EQ(ends.second, row->endPoint[0]) << row->GetRowIndex();
            EXPECT_EQ(ends.first, row->runs[static_cast<size_t>(row->firstRun)].firstX);
            // Positions on the code scale run from 0 at the start guard to about 10000 at the end
            // of the stop guard, whatever the pixel width.
            EXPECT_EQ(0, row->runs[static_cast<size_t>(row->firstRun)].start);
            const ProbeLineRun& last = row->runs[static_cast<size_t>(row->lastRun)];
            EXPECT_NEAR(10000, last.start + last.width, 2);
            EXPECT_FALSE(row->startSideFree || row->stopSideFree);
            EXPECT_TRUE(decoder.Unit(row->startUnit).kind == kUnitStart);
            EXPECT_TRUE(decoder.Unit(row->stopUnit).kind == kUnitStop);
        }
    }
}

TEST(RowSampling, DecodableRangeIsOrderedByXInBothDirections) {
    const SampledFixture f = LoadSampled("code128_upsidedown");
    ASSERT_TRUE(f.binary);
    QTXOnedDecoder decoder(nullptr, f.area.Get(), nullptr);
    f.Prepare(decoder);
    // Read backwards, the upside-down code's start guard lies at the right.
    VLRef<QTXOnedRowDecoder> row = decoder.CreateRowAt(24, true);
    // Filled as x, y, x, y with the smaller x first, even when the row is read from right to left.
    int range[4];
    decoder.GetDecodableRange(*row, true, range);
    ASSERT_TRUE(decoder.IsUnitId(row->startUnit) && decoder.IsUnitId(row->stopUnit));
    EXPECT_EQ(f.DarkEnds(24).first, range[0]);
    EXPECT_EQ(f.DarkEnds(24).second, range[2]);
    EXPECT_EQ(24, range[1]);
    // A row of white holds no guard: its own ends.
    VLRef<QTXOnedRowDecoder> blank = decoder.CreateRowAt(1, false);
    decoder.GetDecodableRange(*blank, false, range);
    EXPECT_EQ(blank->startPoint[0], range[0]);
    EXPECT_EQ(blank->endPoint[0], range[2]);
    // Without guards there is nothing to cut to, and the call reports this by returning false.
    EXPECT_FALSE(decoder.CutRowToDecodableRange(*blank, false));
}

}  // namespace
