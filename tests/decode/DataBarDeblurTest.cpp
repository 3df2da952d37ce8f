// The DataBar deblur path: the band of the strip the 1D deblur reads, the equalised retry with
// its confidences, the rows of a stacked strip, and the placing of a reversed result on the area.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decode/DataBarDeblurDecode.h"
#include "matrix/DecoderResult.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

VLRef<zxing::Result> ResultOf(int confidence) {
    VLRef<zxing::Result> r(new zxing::Result("20012345678909", zxing::NewByteArrayOf(0), zxing::NewByteArrayOf(0),
                                             zxing::ResultPointList(), 0x800, 1));
    r->SetConfidence(confidence);
    return r;
}

// A flat grey strip (the equalisation test holds) of the given height.
VLRef<VLMatrix> Strip(int rows) {
    VLRef<VLMatrix> m(new VLMatrix(rows, 40, CV_8UC1));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 40; ++x) m->Ptr(y)[x] = static_cast<uint8_t>(120 + (x / 4) % 2 * 10);
    return m;
}

}  // namespace

TEST(DataBarDeblurStrip, BandHeightAndEqualisedRetry) {
    struct Case {
        const char* name;
        int rows;
        int first, second;  // confidences of the plain and the equalised decode (-1: none)
        int bandRows;
        int calls;
        int confidence;  // of the result kept, -1 for none
        bool secondKept;
    } cases[] = {
        {"21 rows: the middle 7", 21, 70, -1, 7, 1, 60, false},
        {"20 rows: whole", 20, 70, -1, 20, 1, 60, false},
        {"50, then equalised 55: the second at 40", 20, 50, 55, 20, 2, 40, true},
        {"50, then equalised 45: the first at 40", 20, 50, 45, 20, 2, 40, false},
        {"60: no retry, 50", 20, 60, 55, 20, 1, 50, false},
        {"nothing decodes", 30, -1, 80, 10, 1, -1, false},
    };
    for (const Case& c : cases) {
        std::vector<int> bands;
        std::vector<bool> equalised;
        VLRef<zxing::Result> second;
        const VLRef<zxing::Result> r = DecodeDataBarStrip(Strip(c.rows), [&](const VLRef<VLMatrix>& band, bool eq) {
            bands.push_back(band->Rows());
            equalised.push_back(eq);
            const int conf = eq ? c.second : c.first;
            VLRef<zxing::Result> out = conf < 0 ? VLRef<zxing::Result>() : ResultOf(conf);
            if (eq) second = out;
            return out;
        });
        ASSERT_EQ(static_cast<int>(bands.size()), c.calls) << c.name;
        EXPECT_EQ(bands[0], c.bandRows) << c.name;
        EXPECT_FALSE(equalised[0]) << c.name;
        if (c.calls > 1) {
            EXPECT_TRUE(equalised[1]) << c.name;
        }
        if (c.confidence < 0) {
            EXPECT_FALSE(r) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->GetConfidence(), c.confidence) << c.name;
        EXPECT_EQ(r.Get() == second.Get(), c.secondKept) << c.name;
    }
}

TEST(DataBarDeblurStrip, ReversedResultTakesTheCornersTurned) {
    const VLPoint_<int> image[4] = {{10, 20}, {110, 25}, {108, 60}, {8, 55}};
    const VLPoint_<int> strip[4] = {{8, 8}, {108, 8}, {108, 43}, {8, 43}};
    for (bool reversed : {false, true}) {
        VLRef<zxing::Result> r = ResultOf(70);
        r->SetReversed(reversed);
        PlaceDataBarDeblurResult(*r, image, 3, strip, 6.0f);
        const int order[4] = {reversed ? 2 : 0, reversed ? 3 : 1, reversed ? 0 : 2, reversed ? 1 : 3};
        ASSERT_EQ(r->GetResultPoints().size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r->GetResultPoints()[k]->GetX(), image[order[k]].x);
            EXPECT_EQ(r->GetResultPoints()[k]->GetY(), image[order[k]].y);
        }
        EXPECT_EQ(r->GetAngle(), reversed ? 183 : 3);
        EXPECT_EQ(r->GetBarcodeWidth(), 100);
        EXPECT_EQ(r->GetBarcodeHeight(), 35);
        EXPECT_EQ(r->GetModuleSize(), 6);
    }
}

namespace {

// An upright strip area: corners (x0, y0) .. (x1, y1), module size m, row table of (top, bottom) percents.
QTX_CodeArea StripArea(int x0, int y0, int x1, int y1, float m, const std::vector<std::pair<int, int>>& table) {
    QTX_CodeArea area(x1 + 20, y1 + 20);
    const VLPoint_<int> corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    area.SetCorners(corners);
    area.moduleSize = m;
    area.onedInfo.rowCount = static_cast<uint8_t>(table.size());
    for (size_t r = 0; r < table.size(); ++r)
        area.onedInfo.groups[r].range = static_cast<int16_t>(table[r].first | (table[r].second << 8));
    return area;
}

}  // namespace

// Row bands from the row table: percent of the height between the long edges' midpoints, offset by
// the top; a band taller than 20 pixels keeps its middle third; a band clipped to nothing fails.
TEST(DataBarDeblurStrip, StackedRowBandsFromTheRowTable) {
    struct Case {
        const char* name;
        QTX_CodeArea area;
        int stripHeight;
        std::vector<DataBarStripRow> bands;
    } cases[] = {
        {"two tall rows", StripArea(10, 12, 200, 72, 2.0f, {{0, 45}, {55, 100}}), 90, {{21, 9}, {54, 9}}},
        {"a band of 20 kept whole", StripArea(10, 0, 200, 40, 2.0f, {{0, 50}, {50, 100}}), 60, {{0, 20}, {20, 20}}},
        {"bottom limited to the area", StripArea(10, 10, 200, 40, 2.0f, {{0, 50}, {60, 120}}), 60,
         {{10, 15}, {28, 12}}},
        {"band beyond the strip", StripArea(10, 10, 200, 40, 2.0f, {{0, 50}, {95, 100}}), 30, {}},
    };
    for (const Case& c : cases) {
        const std::vector<DataBarStripRow> got = CutDataBarStripRows(c.area, 220, c.stripHeight);
        ASSERT_EQ(c.bands.size(), got.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.bands[i].top, got[i].top) << c.name << " row " << i;
            EXPECT_EQ(c.bands[i].height, got[i].height) << c.name << " row " << i;
        }
    }
}

// The classifier's rows carry finder records but no percents: each row reaches halfway to its
// neighbours' finder lines, the outer rows to the edges, in top-to-bottom order.
TEST(DataBarDeblurStrip, RowsKnownByTheirFindersTakeTheirPercents) {
    QTX_CodeArea area = StripArea(10, 10, 200, 110, 2.0f, {{0, 0}, {0, 0}, {0, 0}});
    const int lines[3] = {80, 30, 100};  // finder lines; the table lists the middle row first
    for (int r = 0; r < 3; ++r) {
        OnedInfoGroup& g = area.onedInfo.groups[r];
        g.cellCount = 1;
        g.cells[0].startPoint = VLPoint_<int>(40 + r, lines[r] - 2);
        g.cells[0].endPoint = VLPoint_<int>(90, lines[r] + 2);
    }
    ASSERT_TRUE(RangeRowsByTheirFinders(area));
    const int expected[3][2] = {{0, 45}, {45, 80}, {80, 100}};
    const int firstX[3] = {41, 40, 42};
    for (int r = 0; r < 3; ++r) {
        const OnedInfoGroup& g = area.onedInfo.groups[r];
        EXPECT_EQ(expected[r][0], g.range & 0xFF) << r;
        EXPECT_EQ(expected[r][1], (g.range >> 8) & 0xFF) << r;
        EXPECT_EQ(firstX[r], g.cells[0].startPoint.x) << r;
    }
    // Rows that have their percents, or a row without records, are left alone.
    EXPECT_FALSE(RangeRowsByTheirFinders(area));
    QTX_CodeArea bare = StripArea(10, 10, 200, 110, 2.0f, {{0, 0}, {0, 0}});
    bare.onedInfo.groups[0].cellCount = 1;
    EXPECT_FALSE(RangeRowsByTheirFinders(bare));
    EXPECT_EQ(0, bare.onedInfo.groups[0].range);
}

// The row table's finders move with the area onto the strip: each end keeps its share of the way
// from the middle of edge 3 to the middle of edge 1, here onto a strip turned end for end.
TEST(DataBarDeblurStrip, FindersPlacedAlongTheStrip) {
    OnedInfoRecord info{};
    info.rowCount = 2;
    info.groups[0].cellCount = 1;
    info.groups[0].cells[0].startPoint = VLPoint_<int>(60, 30);
    info.groups[0].cells[0].endPoint = VLPoint_<int>(90, 31);
    info.groups[1].cellCount = 1;
    info.groups[1].cells[0].startPoint = VLPoint_<int>(110, 70);
    info.groups[1].cells[0].endPoint = VLPoint_<int>(80, 70);
    // The area runs from x 10 to 210; the strip holds it 300 px long from x 320 back to 20.
    const VLPoint_<int> area[4] = {{10, 20}, {210, 20}, {210, 80}, {10, 80}};
    const VLPoint_<int> strip[4] = {{320, 50}, {20, 50}, {20, 10}, {320, 10}};
    PlaceFindersAlongStrip(info, area, strip);
    const int x[2][2] = {{245, 200}, {170, 215}};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(x[r][0], info.groups[r].cells[0].startPoint.x) << r;
        EXPECT_EQ(x[r][1], info.groups[r].cells[0].endPoint.x) << r;
        EXPECT_EQ(30, info.groups[r].cells[0].startPoint.y) << r;
    }
}

// A failed stacked strip read is replayed only under equal words: each input the read takes
// changes them, a field it does not take leaves them alone.
TEST(DataBarDeblurStrip, StackStripWordsFollowWhatTheStackedReadTakes) {
    QTX_CodeArea area(300, 100);
    const VLPoint_<int> corners[4] = {{10, 20}, {110, 20}, {110, 60}, {10, 60}};
    area.SetCorners(corners);
    area.moduleSize = 2.0f;
    area.formatContainer.locatedFormatGroup = 32;
    ResetOnedInfoRecord(area.onedInfo);
    area.onedInfo.rowCount = 2;
    for (int r = 0; r < 2; ++r) {
        area.onedInfo.groups[r].range = static_cast<int16_t>(r == 0 ? (50 << 8) : (100 << 8) | 50);
        area.onedInfo.groups[r].cellCount = 1;
        area.onedInfo.groups[r].cells[0].startPoint = VLPoint_<int>(20, 30 + 20 * r);
        area.onedInfo.groups[r].cells[0].endPoint = VLPoint_<int>(46, 30 + 20 * r);
    }
    CImageParameters params;
    params.SetDeblurLevel(9);
    const std::vector<int64_t> base = StackStripWords(area, &params);

    struct Case {
        const char* name;
        bool changes;
        std::function<void(QTX_CodeArea&, CImageParameters&)> edit;
    };
    const Case cases[] = {
        {"corner", true, [](QTX_CodeArea& a, CImageParameters&) {
             VLPoint_<int> c[4] = {a.corners[0], a.corners[1], a.corners[2], a.corners[3]};
             c[0].y += 1;
             a.SetCorners(c);
         }},
        {"module size", true, [](QTX_CodeArea& a, CImageParameters&) { a.moduleSize = 2.5f; }},
        {"not DataBar", true, [](QTX_CodeArea& a, CImageParameters&) { a.formatContainer.locatedFormatGroup = 1; }},
        {"row count", true, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.rowCount = 3; }},
        {"band", true, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.groups[1].range += 1; }},
        {"finder end", true, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.groups[0].cells[0].endPoint.x += 1; }},
        {"finder count", true, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.groups[0].cellCount = 2; }},
        {"format ids", true, [](QTX_CodeArea&, CImageParameters& p) { p.SetBarcodeFormatIds(0x3F800); }},
        {"deblur level", true, [](QTX_CodeArea&, CImageParameters& p) { p.SetDeblurLevel(5); }},
        // Read by the decode stage or the classifier only, not by the stacked read.
        {"1D or DataBar", false, [](QTX_CodeArea& a, CImageParameters&) { a.formatContainer.locatedFormatGroup = 33; }},
        {"record score", false, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.score = 77; }},
        {"finder flags", false, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.sequenceFlags = 3; }},
        {"row past the count", false, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.groups[5].range = 9; }},
        {"finder's y", false, [](QTX_CodeArea& a, CImageParameters&) { a.onedInfo.groups[0].cells[0].startPoint.y += 4; }},
    };
    for (const Case& c : cases) {
        // The same settings object, as the tasks of one area hand on one template.
        QTX_CodeArea edited(area);
        c.edit(edited, params);
        EXPECT_EQ(c.changes, StackStripWords(edited, &params) != base) << c.name;
        params.SetBarcodeFormatIds(CImageParameters().GetBarcodeFormatIds());
        params.SetDeblurLevel(9);
    }
    CImageParameters other;
    other.SetDeblurLevel(9);
    EXPECT_NE(StackStripWords(area, &other), base) << "another settings object";
}
