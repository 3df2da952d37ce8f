// The PDF417 direct-scan locator: start and stop patterns told apart from eight run widths,
// found again on rows above and below, and turned into an area over the pattern.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "tests/scan/DirectScanTestSupport.h"
#include "tests/support/Pdf417AreaFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace scantest;

namespace {

constexpr uint32_t kPdf417 = 0x2000000u;

struct RingCase {
    int runs[8];
    bool reversed;
    int kind;
};

}  // namespace

TEST(PDF417DirectScan, EightRunsAreStartOrStopPatterns) {
    const RingCase cases[] = {
        {{16, 2, 2, 2, 2, 2, 2, 6}, false, kPdf417Start},          // widest 16/34, nearer 8/17
        {{6, 2, 2, 2, 2, 2, 2, 16}, true, kPdf417StartReversed},   // the same read from the white end
        {{14, 2, 2, 6, 2, 2, 2, 4}, false, kPdf417Stop},           // widest 14/34, nearer 7/17
        {{4, 2, 2, 2, 6, 2, 2, 14}, true, kPdf417StopReversed},
        {{15, 2, 2, 4, 2, 2, 2, 5}, false, kPdf417Stop},           // between the two: the better score
        {{4, 4, 4, 4, 4, 4, 4, 4}, false, kPdf417None},
    };
    for (const RingCase& c : cases) {
        int sum = 0, widest = 0;
        for (int w : c.runs) {
            sum += w;
            widest = std::max(widest, w);
        }
        int kind = kPdf417None;
        QTXPDF417DirectScanLocator::ClassifyStartStop(c.runs, 0, sum, c.reversed, static_cast<float>(widest) / sum,
                                                      kind);
        EXPECT_EQ(c.kind, kind) << c.runs[0] << "," << c.runs[1] << "," << c.runs[3] << "," << c.runs[7];
    }
    // The ring is read from its oldest run wherever that sits.
    const int rotated[8] = {2, 2, 6, 16, 2, 2, 2, 2};
    EXPECT_FLOAT_EQ(1.0f, QTXPDF417DirectScanLocator::ScoreStartStopPattern(rotated, 34, 3, kPdf417Start));
    EXPECT_EQ(0.0f, QTXPDF417DirectScanLocator::ScoreStartStopPattern(rotated, 34, 3, 6));
}

TEST(PDF417DirectScan, RowWindowLeavesOutTheWideElement) {
    // Quiet zone, start pattern at 2 px a module from column 20, then a light tail.
    ScanRegion s(RowPattern(120, 5, 20, 0, 4, {16, 2, 2, 2, 2, 2, 2, 6, 2, 30}), kPdf417);
    QTXPDF417DirectScanLocator locator(&s.region);
    int window[2] = {0, 0};
    EXPECT_EQ(kPdf417Start, locator.FindPatternOnRow(2, -5, 200, window, 0, 16));
    EXPECT_EQ(36, window[0]);  // first pixel after the wide bar
    EXPECT_EQ(53, window[1]);  // last pixel of the 3-module space
    // A wide bar far off the expected width is not this pattern.
    EXPECT_EQ(kPdf417None, locator.FindPatternOnRow(2, -5, 200, window, 0, 30));
    EXPECT_EQ(kPdf417None, locator.FindPatternOnRow(5, -5, 200, window, 0, 16));  // below the image

    // The same pattern read from its white end.
    ScanRegion r(RowPattern(120, 5, 20, 0, 4, {30, 6, 2, 2, 2, 2, 2, 2, 16}), kPdf417);
    QTXPDF417DirectScanLocator reversed(&r.region);
    EXPECT_EQ(kPdf417StartReversed, reversed.FindPatternOnRow(2, -5, 200, window, 255, 16));
    EXPECT_EQ(50, window[0]);
    EXPECT_EQ(67, window[1]);
}

// The locator's own area covers the pattern with its wide bar (the boundary search finds the
// rest of the symbol); turned by 180 degrees the same pattern gives the same area turned.
TEST(PDF417DirectScan, RenderedSymbolGivesAnAreaOverItsStartPattern) {
    const std::vector<pdf417areas::Fixture> fixtures = pdf417areas::Load();
    ASSERT_FALSE(fixtures.empty());
    const pdf417areas::Fixture& fx = fixtures[0];  // straight, 3 px a module
    VLRef<VLMatrix> image = pdf417areas::LoadBinary(fx.file);
    ASSERT_TRUE(image);
    const int W = image->Cols(), H = image->Rows();
    const int y = (fx.corners[0].y + fx.corners[3].y) / 2;
    const int left = fx.corners[0].x, top = fx.corners[0].y, bottom = fx.corners[3].y;

    ScanRegion s(image, kPdf417);
    QTX_BarcodeZoneDirectScanLocator aggregator(&s.region, s.params.Get());
    ASSERT_EQ(kPdf417Start, aggregator.ScanRow(y, 0, W - 1, false));
    VLRef<QTX_CodeArea> area = aggregator.GetCodeArea(kPdf417Start);
    ASSERT_TRUE(area);
    const VLPoint_<int> expected[4] = {{left, top}, {left + 17 * 3 - 1, top}, {left + 17 * 3 - 1, bottom},
                                       {left, bottom}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(expected[k].x, area->corners[k].x, 1) << k;
        EXPECT_NEAR(expected[k].y, area->corners[k].y, 1) << k;
    }
    EXPECT_FLOAT_EQ(3.0f, area->moduleSize);
    EXPECT_EQ(0, area->angle);
    EXPECT_EQ(LFG_PDF417, area->formatContainer.locatedFormatGroup);
    EXPECT_EQ(16, area->localisationMode);
    EXPECT_EQ(1, area->barOrientation);
    // The same row again: the start pattern's area is not kept twice, and the scan goes on to
    // the stop pattern.
    EXPECT_EQ(kPdf417Stop, aggregator.ScanRow(y, 0, W - 1, false));
    EXPECT_EQ(2u, aggregator.m_pdf417->m_locatedAreas.size());

    VLRef<VLMatrix> turned(new VLMatrix(H, W, 0));
    cv::rotate(image->Mat(), turned->Mat(), cv::ROTATE_180);
    ScanRegion t(turned, kPdf417);
    QTX_BarcodeZoneDirectScanLocator turnedAggregator(&t.region, t.params.Get());
    // From right of the stop pattern on, the row meets the start pattern from its white end.
    ASSERT_EQ(kPdf417StartReversed, turnedAggregator.ScanRow(H - 1 - y, W - 1 - (left + 17 * 3 + 5), W - 1, false));
    VLRef<QTX_CodeArea> back = turnedAggregator.GetCodeArea(kPdf417StartReversed);
    ASSERT_TRUE(back);
    for (int k = 0; k < 4; ++k) {
        const VLPoint_<int>& c = back->corners[(k + 2) & 3];
        EXPECT_NEAR(W - 1 - area->corners[k].x, c.x, 1) << k;
        EXPECT_NEAR(H - 1 - area->corners[k].y, c.y, 1) << k;
    }
    // The angle runs across the area from its left side; the kind tells the reading direction.
    EXPECT_EQ(0, back->angle);
    EXPECT_FLOAT_EQ(area->moduleSize, back->moduleSize);
}

// Bars that repeat row after row beyond the pattern's outer side belong to a linear code.
TEST(PDF417DirectScan, LinearBarsBeyondThePatternRejectTheArea) {
    const std::vector<int> start = {24, 3, 3, 3, 3, 3, 3, 9, 3, 6, 3};
    struct Case {
        std::vector<int> before;  // runs left of the wide bar, starting dark
        bool located;
    } cases[] = {
        {{3, 4, 6, 3, 3, 5, 9, 3, 3, 3, 6, 4, 3, 6}, false},
        {{3, 60}, true},  // a lone bar beyond the quiet zone
    };
    for (const Case& c : cases) {
        std::vector<int> runs = c.before;
        runs.insert(runs.end(), start.begin(), start.end());
        int width = 0;
        for (size_t k = 0; k + start.size() < runs.size(); ++k) width += runs[k];
        ScanRegion s(RowPattern(260, 90, 10, 10, 80, runs), kPdf417);
        QTXPDF417DirectScanLocator locator(&s.region);
        const int wideStart = 10 + width, hitStart = wideStart + 24;
        EXPECT_EQ(c.located, locator.LocateFromHit(kPdf417Start, 45, hitStart, hitStart + 9 * 3 - 1, 24))
            << c.before.size();
    }
}

// A short band: the pattern recurs H below the hit row but not H above it nor 1.5 H below; half
// way down confirms it, and the hit row becomes the band's top.
TEST(PDF417DirectScan, ShortBandIsConfirmedHalfWayDown) {
    const int top = 40, H = 6;  // t = 27 pixels: H = max(6, 0.15 t)
    ScanRegion s(RowPattern(200, 80, 20, top, top + H + 1, {24, 3, 3, 3, 3, 3, 3, 9, 3, 6, 3}), kPdf417);
    QTXPDF417DirectScanLocator locator(&s.region);
    ASSERT_TRUE(locator.LocateFromHit(kPdf417Start, top, 44, 44 + 27 - 1, 24));
    const QTX_CodeArea& area = *locator.m_currentArea;
    EXPECT_NEAR(top, std::min(area.corners[0].y, area.corners[1].y), 1);
    EXPECT_NEAR(top + H + 1, std::max(area.corners[2].y, area.corners[3].y), 1);
    EXPECT_NEAR(20, area.corners[0].x, 1);  // snapped onto the wide bar's outer edge
    // A pattern on the hit row alone is no band.
    ScanRegion lone(RowPattern(200, 80, 20, top, top + 2, {24, 3, 3, 3, 3, 3, 3, 9, 3, 6, 3}), kPdf417);
    QTXPDF417DirectScanLocator single(&lone.region);
    EXPECT_FALSE(single.LocateFromHit(kPdf417Start, top + 1, 44, 44 + 27 - 1, 24));
}
