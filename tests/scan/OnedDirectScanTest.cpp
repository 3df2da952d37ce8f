// The 1D direct-scan locator: the band of rows carrying a row hit, the code's extent along two
// rows, and the decode of the element widths it measured.
#include <gtest/gtest.h>

#include "oned/OnedEntries.h"
#include "tests/scan/DirectScanTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace scantest;

namespace {

// Twenty-four runs, dark first, widths 2 to 5: a linear code's texture.
const std::vector<int> kRuns = {3, 2, 5, 2, 3, 4, 2, 3, 5, 2, 4, 3, 3, 2, 5, 2, 3, 4, 2, 3, 5, 2, 4, 3};

struct Hit {
    int ring[8];
    DirectScanRowHit hit;
    explicit Hit(int row, int startX, int first) {
        for (int k = 0; k < 8; ++k) ring[k] = kRuns[static_cast<size_t>(first + k)];
        hit.runWidths = ring;
        hit.firstRun = 0;
        hit.patternWidth = 0;
        for (int k = 0; k < 6; ++k) hit.patternWidth += ring[k];
        hit.startX = startX;
        hit.row = row;
        hit.firstRunColour = first % 2 == 0 ? 0 : 255;
    }
};

TEST(OnedDirectScan, BandsOfNineRowsAreRefused) {
    // Hit at row 30 from column 40; the code on rows 21..30 gives a band from 21 to 30.
    Hit h(30, 40, 0);
    ScanRegion shallow(RowPattern(200, 60, 40, 21, 30, kRuns), 0x2u);
    QTX1DDirectScanLocator oned(&shallow.region, false, false);
    EXPECT_EQ(10, oned.LocateFromHit(30, 40, 40 + h.hit.patternWidth - 1, h.hit));
    EXPECT_TRUE(oned.m_locatedAreas.empty());

    ScanRegion tall(RowPattern(200, 60, 40, 10, 50, kRuns), 0x2u);
    QTX1DDirectScanLocator oned2(&tall.region, false, false);
    ASSERT_EQ(0, oned2.LocateFromHit(30, 40, 40 + h.hit.patternWidth - 1, h.hit));
    const QTX_CodeArea& area = *oned2.m_currentArea;
    EXPECT_EQ(LFG_ONED, area.formatContainer.locatedFormatGroup);
    EXPECT_EQ(16, area.localisationMode);
    EXPECT_EQ(85, area.linearConfidence);
    EXPECT_EQ(1, area.barOrientation);
    // The band grew to the painted rows (within a growth step) and the ends reached the code's.
    EXPECT_LE(area.corners[0].y, 14);
    EXPECT_GE(area.corners[2].y, 46);
    EXPECT_EQ(40, area.corners[0].x);
    EXPECT_EQ(40 + 76 - 1 - 3, area.corners[1].x);  // the last light run merges with the quiet zone
    ASSERT_EQ(2u, area.elementWidthLists.size());
    EXPECT_EQ(std::vector<int>(kRuns.begin(), kRuns.end() - 1), area.elementWidthLists[0]);
    EXPECT_EQ(0, area.angle);
    // The same hit again finds the same area: nothing new.
    EXPECT_EQ(10, oned2.LocateFromHit(30, 40, 40 + h.hit.patternWidth - 1, h.hit));
    EXPECT_EQ(1u, oned2.m_locatedAreas.size());
}

TEST(OnedDirectScan, ThinBandStandingAloneIsLocatedOnItsOwnRows) {
    // A code a few rows tall that the probes 6 rows away miss: its band is the rows that carry
    // the hit's pattern, taken only when 3 to 9 rows tall with white rows above and below.
    struct Case {
        int y0, y1;     // painted code rows
        int strokeRow;  // a dark pixel under the hit's window on this row (-1: none)
        bool located;
    };
    const Case cases[] = {
        {28, 31, -1, true},   // 4 rows
        {28, 30, -1, true},   // 3 rows
        {26, 34, -1, true},   // 9 rows
        {29, 30, -1, false},  // 2 rows: a stroke as much as a code
        {28, 31, 27, false},  // touches something above
        {28, 31, 32, false},  // and below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y0 << ".." << c.y1 << " stroke " << c.strokeRow);
        VLRef<VLMatrix> image = RowPattern(200, 60, 40, c.y0, c.y1, kRuns);
        if (c.strokeRow >= 0) image->Ptr<uint8_t>(c.strokeRow)[60] = 0;
        ScanRegion s(image, 0x2u);
        QTX1DDirectScanLocator oned(&s.region, false, false);
        Hit h(30, 40, 0);
        const int state = oned.LocateFromHit(30, 40, 40 + h.hit.patternWidth - 1, h.hit);
        EXPECT_EQ(c.located ? 0 : 10, state);
        if (!c.located || state != 0) continue;
        const QTX_CodeArea& area = *oned.m_currentArea;
        EXPECT_EQ(c.y0, area.corners[0].y);
        EXPECT_EQ(c.y1, area.corners[2].y);
        EXPECT_EQ(40, area.corners[0].x);
        EXPECT_EQ(40 + 76 - 1 - 3, area.corners[1].x);
        ASSERT_EQ(2u, area.elementWidthLists.size());
        EXPECT_EQ(std::vector<int>(kRuns.begin(), kRuns.end() - 1), area.elementWidthLists[0]);
    }
}

TEST(OnedDirectScan, StackedRowTooShortForTheProbesIsLocatedInItsMiddle) {
    // The hit's pattern is 19 px long, so the probes go 6 and 9 rows away; a row of a stacked
    // label 11 rows tall holds a pair of them only for a hit next to its top or bottom. For
    // other hits the band is the 8 rows in the middle of the rows that carry the pattern.
    struct Case {
        int y0, y1;  // painted code rows
        int hitRow;
        bool stacked;
        int top, bottom;  // the area's rows; -1: nothing located
    };
    const Case cases[] = {
        {25, 35, 30, true, 26, 34},   // 11 rows, the hit in the middle
        {25, 35, 26, true, 26, 35},   // near the top the probes 6 and 9 rows below still pair
        {25, 34, 29, true, 25, 33},   // 10 rows
        {25, 33, 29, true, 25, 33},   // 9 rows: the band takes them all
        {25, 32, 28, true, -1, -1},   // 8 rows: too few
        {25, 35, 30, false, -1, -1},  // not stacked: an ordinary code needs the probes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y0 << ".." << c.y1 << " hit " << c.hitRow << " stacked " << c.stacked);
        ScanRegion s(RowPattern(200, 60, 40, c.y0, c.y1, kRuns), 0x2u);
        QTX1DDirectScanLocator oned(&s.region, false, false);
        oned.m_isStacked = c.stacked;
        Hit h(c.hitRow, 59, 6);  // runs 6..11, inside the code
        const int state = oned.LocateFromHit(c.hitRow, 59, 59 + h.hit.patternWidth - 1, h.hit);
        EXPECT_EQ(c.top >= 0 ? 0 : 10, state);
        if (c.top < 0 || state != 0) continue;
        const QTX_CodeArea& area = *oned.m_currentArea;
        EXPECT_EQ(c.top, area.corners[0].y);
        EXPECT_EQ(c.top, area.corners[1].y);
        EXPECT_EQ(c.bottom, area.corners[2].y);
        EXPECT_EQ(c.bottom, area.corners[3].y);
        EXPECT_EQ(40, area.corners[0].x);
        ASSERT_EQ(2u, area.elementWidthLists.size());
        EXPECT_EQ(area.elementWidthLists[0], area.elementWidthLists[1]);
    }
}

TEST(OnedDirectScan, WideQuietWidthBridgesOnePixelGaps) {
    // Rows 0..40 carry the code from column 40; row 15 has a one-pixel gap in an outer bar.
    VLRef<VLMatrix> image = RowPattern(200, 41, 40, 0, 40, kRuns);
    const int gapX = 40 + 3 + 2 + 5 + 2 + 3 + 4 + 2 + 3 + 5 + 2 + 4 + 3 + 3 + 2 + 2;  // inside the 15th run
    image->Ptr<uint8_t>(15)[gapX] = 255;
    ScanRegion s(image, 0x2u);
    const int start = 40 + 19, end = start + 19 - 1;  // runs 6..11 are the pattern
    int widths[12];
    for (int k = 0; k < 12; ++k) widths[k] = kRuns[static_cast<size_t>(6 + k % 6)];
    const int rows[2] = {15, 25};
    for (int V : {39, 40}) {
        QTX1DDirectScanLocator oned(&s.region, false, false);
        int windows[4] = {start, end, start, end};
        uint8_t reject = 0;
        std::vector<std::vector<int>> lists;
        const bool clean = oned.FindRowEnds(windows, rows, lists, widths, V, reject, true);
        EXPECT_EQ(V >= 40, clean) << V;
        EXPECT_EQ(0, reject);
        // Both sides agree either way: the windows reach the code's ends.
        EXPECT_EQ(40, windows[0]) << V;
        EXPECT_EQ(40, windows[2]) << V;
        if (clean) {
            EXPECT_EQ(2u, oned.m_scanRuns.size());
            EXPECT_EQ(15, oned.m_scanRuns[0].start.y);
            EXPECT_EQ(lists[0], lists[1]);
        }
    }
}

TEST(OnedDirectScan, SecondVeryRegularBandIsRefused) {
    // Sixty equal runs: more than 39 bars and spaces of one width.
    std::vector<int> even(61, 3);
    ScanRegion s(RowPattern(400, 41, 40, 0, 40, even), 0x2u);
    int widths[12];
    for (int& w : widths) w = 3;
    const int rows[2] = {15, 25};
    QTX1DDirectScanLocator oned(&s.region, false, false);
    for (int pass = 0; pass < 2; ++pass) {
        int windows[4] = {100, 117, 100, 117};
        uint8_t reject = 0;
        std::vector<std::vector<int>> lists;
        oned.FindRowEnds(windows, rows, lists, widths, 40, reject, true);
        EXPECT_EQ(pass == 1 ? 1 : 0, reject) << pass;
    }
    EXPECT_EQ(2, oned.m_regularAreaCount);
}

TEST(OnedDirectScan, MeasuredWidthsDecode) {
    VLRef<VLMatrix> page = LoadBinary("border_code128.png");
    ASSERT_TRUE(page);
    ScanRegion s(page, 0x2u);
    ModuleObjectRef ref;
    CreateDirectScanLocator(&ref, &s.region, s.params.Get());
    int code = 10;
    for (int y = 10; y < page->Rows() && code == 10; y += 5) code = ScanRowDirectly(ref, y, 0, page->Cols() - 1, false);
    ASSERT_EQ(0, code);
    VLRef<QTX_CodeArea> area = GetDirectScanCodeArea(ref, 0);
    ASSERT_FALSE(area->elementWidthLists.empty());
    VLRef<zxing::Result> result =
        DecodeOned(&s.region, s.params.Get(), page.Get(), area.Get(), GetDirectScanState(ref));
    ASSERT_TRUE(result);
    EXPECT_EQ("SCAN-128", result->GetText());
    EXPECT_EQ(2, result->GetBarcodeFormat());
    // Located along the scan lines' area, which takes the code's corners.
    const zxing::ResultPointList& p = result->GetResultPoints();
    ASSERT_EQ(4u, p.size());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(area->corners[k].x, static_cast<int>(p[k]->GetX())) << k;
        EXPECT_EQ(area->corners[k].y, static_cast<int>(p[k]->GetY())) << k;
    }
    // The code's bars span x 30..275 over the whole 70-row page.
    EXPECT_NEAR(30, p[0]->GetX(), 1);
    EXPECT_NEAR(275, p[1]->GetX(), 1);
    EXPECT_NEAR(0, p[0]->GetY(), 3);
    EXPECT_NEAR(69, p[2]->GetY(), 3);
    EXPECT_NEAR(245, result->barcodeWidth, 2);
    // Without measured widths there is nothing to decode.
    area->elementWidthLists.clear();
    EXPECT_FALSE(DecodeOned(&s.region, s.params.Get(), page.Get(), area.Get(), nullptr));
}

}  // namespace
