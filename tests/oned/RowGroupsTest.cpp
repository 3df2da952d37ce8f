// Row groups of stacked codes, their record in the 1D information record, the
// finder details, and the decode of width lists from the 1D deblurring.
#include <gtest/gtest.h>

#include <cstring>

#include "matrix/Result.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedRowDecoder.h"
#include "oned/WidthListRuns.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A unit of the decoder whose first candidate has the value and element count.
int ValueUnit(QTXOnedDecoderBase& d, int value, int elements = 5) {
    const int id = d.AddOnedUnit();
    d.Unit(id).candidates[0].value = value;
    d.Unit(id).candidates[0].elementCount = elements;
    return id;
}

VLRef<QTXOnedRowDecoder> RowWithEnds(QTXOnedDecoderBase& d, int startValue, int stopValue, int rowIndex) {
    VLRef<QTXOnedRowDecoder> row = d.CreateRowFromWidths({2, 2, 2, 2, 2}, false);
    row->SetRowIndex(rowIndex);
    row->startUnit = ValueUnit(d, startValue);
    row->stopUnit = ValueUnit(d, stopValue);
    return row;
}

void SetArea(QTX_CodeArea& area, int x0, int y0, int x1, int y1) {
    const VLPoint_<int> c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    area.SetCorners(c);
}

uint8_t Position(const OnedInfoCell& c, int k) {
    if (k == 4) return c.lastPosition;
    uint8_t b[4];
    std::memcpy(b, &c.positions, 4);
    return b[k];
}

}  // namespace

TEST(RowGroups, UnitValueAgreement) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    const std::vector<int> mixed{ValueUnit(d, 3), ValueUnit(d, 3), ValueUnit(d, 3), ValueUnit(d, 5)};
    EXPECT_EQ(62, d.UnitValueAgreement(mixed, -1));  // nearest(0.75 x 75) + nearest(0.25 x 25)
    const std::vector<int> same{mixed[0], mixed[1], mixed[2]};
    EXPECT_EQ(100, d.UnitValueAgreement(same, -1));
    EXPECT_EQ(56, d.UnitValueAgreement(same, 4));  // three of four expected: nearest(0.75 x 75)
    EXPECT_EQ(0, d.UnitValueAgreement({}, -1));
}

TEST(RowGroups, ScoresByEndAgreementAndGroupSize) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    // One group whose rows agree on both ends: 100; stacked DataBar with one group: 0.
    std::vector<QTXOnedDecoderBase::RowList> one{{RowWithEnds(d, 1, 2, 0), RowWithEnds(d, 1, 2, 1)}};
    EXPECT_EQ(100, d.ScoreRowGroups(one).first);
    d.formatBits = 0x4000;
    EXPECT_EQ(0, d.ScoreRowGroups(one).first);
    d.formatBits = 0x8000;
    // Two groups of three rows: base 30; the second group's stop units disagree (1 and 2 of 3).
    std::vector<QTXOnedDecoderBase::RowList> two{
        {RowWithEnds(d, 1, 2, 0), RowWithEnds(d, 1, 2, 1), RowWithEnds(d, 1, 2, 2)},
        {RowWithEnds(d, 3, 4, 5), RowWithEnds(d, 3, 4, 6), RowWithEnds(d, 3, 6, 7)}};
    // Group 1: 15 + 50 = 65. Group 2: b = nearest(1/3 x 33) + nearest(2/3 x 66) = 11 + 44 = 55,
    // part = (100 + 55) / 2 = 77, 15 + 38.5 = 53. Mean 118 / 2 = 59, remainder 0.
    EXPECT_EQ(std::make_pair(59, 0), d.ScoreRowGroups(two));
}

TEST(RowGroups, RecordKeepsTheBetterGroupingWithItsRanges) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    QTX_CodeArea area(200, 120);
    SetArea(area, 0, 10, 199, 110);  // edges 0 and 2 at y 10 and 110: L = 100
    area.moduleSize = 2.0f;
    d.codeArea = &area;
    d.extraGroupScore = 50;
    std::vector<QTXOnedDecoderBase::RowList> groups{{RowWithEnds(d, 1, 2, 20), RowWithEnds(d, 1, 2, 40)},
                                                    {RowWithEnds(d, 3, 4, 120), RowWithEnds(d, 3, 4, 90)}};
    // Each group scores 10 x 2 x 0.5 + 100 x 0.5 = 60; 60 + 50 = 110 gives 55.
    ASSERT_TRUE(d.RecordRowGroups(groups, false));
    EXPECT_EQ(55, d.info.score);
    EXPECT_EQ(2, d.info.rowCount);
    EXPECT_EQ(10 | (30 << 8), d.info.groups[0].range);
    // A first row below the area counts as its top edge: 0 %; the last row at 90 gives 80 %.
    EXPECT_EQ(0 | (80 << 8), d.info.groups[1].range);
    EXPECT_EQ(255, d.info.groups[1].cells[10].widestElement);
    // The same grouping again is no better; a group of one row is refused.
    EXPECT_FALSE(d.RecordRowGroups(groups, false));
    d.extraGroupScore = 150;  // 60 + 150 = 210: 100
    std::vector<QTXOnedDecoderBase::RowList> single{{RowWithEnds(d, 1, 2, 20)}};
    EXPECT_FALSE(d.RecordRowGroups(single, false));
    EXPECT_TRUE(d.RecordRowGroups(groups, false));
    EXPECT_EQ(100, d.info.score);
}

TEST(RowGroups, SplitByBarPatternDropsShortGroups) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    QTX_CodeArea area(100, 40);
    SetArea(area, 0, 0, 99, 30);
    d.codeArea = &area;
    const std::vector<int> a{4, 2, 4, 2, 8, 2, 2, 6, 4}, b{2, 8, 2, 2, 4, 6, 2, 2, 8}, c{12, 2, 2, 2, 2, 12, 4, 2, 2};
    for (int i = 0; i < 17; ++i) {
        // Runs as a scan row holds them: positions and widths in ten-thousandths of the row.
        std::vector<ProbeLineRun> runs;
        int position = 0;
        RunsFromWidths(i < 7 ? a : i < 14 ? b : c, runs, &position, false);
        for (size_t k = 0; k < runs.size(); ++k) runs[k].runIndex = static_cast<int>(k);
        const int points[4] = {0, i + 5, 35, i + 5};
        VLRef<QTXOnedRowDecoder> row(new QTXOnedRowDecoder(&d, points, runs));
        row->SetRowIndex(i + 5);
        d.rowsByPosition.push_back(row);
    }
    std::vector<QTXOnedDecoderBase::RowList> groups;
    EXPECT_EQ(100, d.SplitRowsIntoGroups(groups));
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ(7u, groups[0].size());
    EXPECT_EQ(7u, groups[1].size());
    EXPECT_EQ(12, groups[1].front()->GetRowIndex());
    // One pattern throughout: one group scores 0.
    d.rowsByPosition.resize(7);
    EXPECT_EQ(0, d.SplitRowsIntoGroups(groups));
    EXPECT_EQ(1u, groups.size());
}

TEST(RowGroups, FinderDetailsAndTheirReversal) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    QTX_CodeArea area(120, 20);
    SetArea(area, 10, 0, 110, 10);  // xL 10, D 100
    d.codeArea = &area;
    d.formatBits = 0x8000;
    VLRef<QTXOnedRowDecoder> row = d.CreateRowFromWidths({4, 10, 6, 20, 8, 12, 10}, false);
    for (ProbeLineRun& r : row->runs) r.firstX += 10, r.lastX = r.firstX + r.length - 1;
    const int finder = ValueUnit(d, 7);
    d.Unit(finder).firstRun = 1;
    d.Unit(finder).lastRun = 5;
    row->units = {finder};
    const int character = ValueUnit(d, 7, 4);  // not a finder
    d.workingRows = {row, d.CreateRowFromWidths({4, 10, 6}, false)};
    d.unitSequence = {character, finder};
    d.info.score = 0;
    d.extraGroupScore = 100;
    ASSERT_TRUE(d.AssembleOtherFormatCode(false));
    const OnedInfoGroup& g = d.info.groups[0];
    EXPECT_EQ(0x8000, d.info.format);
    EXPECT_EQ(100 << 8, g.range);
    ASSERT_EQ(1, g.cellCount);
    // Element centres at x 18, 26, 39, 53, 63 from xL 10 over 100 pixels.
    const uint8_t expected[5] = {8, 16, 29, 43, 53};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(expected[k], Position(g.cells[0], k)) << k;
    EXPECT_EQ(2, g.cells[0].widestElement);

    OnedInfoGroup reversed = g;
    d.ReverseGroupTexts(reversed);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(expected[4 - k], Position(reversed.cells[0], k)) << k;
    EXPECT_EQ(2, reversed.cells[0].widestElement);
    reversed.cells[0].widestElement = 0;
    d.ReverseGroupTexts(reversed);
    EXPECT_EQ(4, reversed.cells[0].widestElement);

    // Classic formats and one-track Pharmacode record nothing.
    for (int64_t f : {int64_t(0x2), int64_t(0x20000), int64_t(0x100000)}) {
        d.formatBits = f;
        EXPECT_FALSE(d.AssembleOtherFormatCode(false)) << f;
    }
    d.formatBits = 0x8000;
    d.formatBits2 = 4;
    EXPECT_FALSE(d.AssembleOtherFormatCode(false));
}

TEST(WidthLists, DecodeWithTheChosenFragmentDecoderInEitherDirection) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("code128")[0];
    std::vector<int> px;
    for (size_t i = 1; i + 1 < f.modules.size(); ++i) px.push_back(3 * f.modules[i]);
    CImageParameters params;
    for (bool reversed : {false, true}) {
        QTXOnedDecoder decoder(nullptr, &params);
        decoder.SelectFragmentDecoder(0x2, -1);
        std::vector<int> list = px;
        if (reversed) std::reverse(list.begin(), list.end());
        int best[2] = {0, 0};
        VLRef<zxing::Result> r = decoder.DecodeWidthLists({list, list}, {}, 0x2, reversed, best);
        ASSERT_TRUE(r) << reversed;
        EXPECT_EQ(f.expected, r->GetText());
        EXPECT_EQ(0x2, best[1]);
        EXPECT_GT(best[0], 0);
        // Without a line record the result has no points and spans the lists.
        EXPECT_TRUE(r->GetResultPoints().empty());
    }
    QTXOnedDecoder none(nullptr, &params);
    EXPECT_FALSE(none.DecodeWidthLists({px}, {}, 0x2, false, nullptr));  // no fragment decoder chosen
}
