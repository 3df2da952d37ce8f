// The MaxiCode bull's-eye locator and the stacked-row extent of the direct scan.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "DirectScanTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

constexpr uint32_t kMaxiCode = 0x20000000u;

// Three dark rings 10 px wide around a light disc 30 px across, as a MaxiCode bull's-eye.
VLRef<VLMatrix> BullsEye(int size, int cx, int cy) {
    VLRef<VLMatrix> image(new VLMatrix(size, size, 0));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const bool dark = d >= 15 && d < 65 && static_cast<int>((d - 15) / 10) % 2 == 0;
            image->Ptr<uint8_t>(y)[x] = dark ? 0 : 255;
        }
    return image;
}

// Horizontal stripes 10 px high, only in a column 7 px wide: equal runs down the column but
// not across it.
VLRef<VLMatrix> StripedColumn(int size, int cx) {
    VLRef<VLMatrix> image(new VLMatrix(size, size, 0));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image->Ptr<uint8_t>(y)[x] = std::abs(x - cx) <= 3 && y >= 40 && y < 160 && (y / 10) % 2 == 1 ? 0 : 255;
    return image;
}

VL_LineSegmentEnhanced Vertical(int x, int y0, int y1) {
    return VL_LineSegmentEnhanced(VLPoint_<int>(x, y0), VLPoint_<int>(x, y1));
}

}  // namespace

TEST(MaxiCodeDirectScan, CrossingSizesTheAreaAndTheSamplerRecord) {
    scantest::ScanRegion r(BullsEye(240, 120, 120), kMaxiCode);
    QTXMaxicodeDirectScanLocator locator(&r.region);
    // 54 x 72: a crossing 90 px long, so a module of 10.
    ASSERT_TRUE(locator.BuildArea(VL_LineSegmentEnhanced(VLPoint_<int>(100, 100), VLPoint_<int>(154, 172))));
    const QTX_CodeArea& a = *locator.m_currentArea;
    const VLPoint_<int> expected[4] = {{70, 70}, {184, 70}, {184, 202}, {70, 202}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(expected[k], a.corners[k]) << k;
    EXPECT_FLOAT_EQ(10.0f, a.moduleSize);
    EXPECT_EQ(127, a.bullsEyeCentre[0]);
    EXPECT_EQ(136, a.bullsEyeCentre[1]);
    EXPECT_FLOAT_EQ(55.0f, a.bullsEyeRadius);
    EXPECT_EQ(110, a.bullsEyeWidth);
    EXPECT_EQ(110, a.bullsEyeHeight);
    EXPECT_EQ(LFG_MAXICODE, a.formatContainer.locatedFormatGroup & LFG_MAXICODE);
    EXPECT_EQ(16, a.localisationMode);

    // Under 9 px there is no module: nothing is built.
    locator.m_currentArea = VLRef<QTX_CodeArea>();
    EXPECT_FALSE(locator.BuildArea(VL_LineSegmentEnhanced(VLPoint_<int>(10, 10), VLPoint_<int>(15, 16))));
    EXPECT_FALSE(locator.m_currentArea);
}

TEST(MaxiCodeDirectScan, RingsMustHoldOnTheTurnedLinesToo) {
    struct Case {
        const char* name;
        VLRef<VLMatrix> image;
        bool located;
    } cases[] = {
        {"bull's-eye", BullsEye(240, 120, 120), true},
        {"stripes down one column only", StripedColumn(240, 120), false},
    };
    for (Case& c : cases) {
        scantest::ScanRegion r(c.image, kMaxiCode);
        QTXMaxicodeDirectScanLocator locator(&r.region);
        EXPECT_EQ(c.located, locator.LocateOnLine(Vertical(120, 30, 210))) << c.name;
        if (!c.located) continue;
        const QTX_CodeArea& a = *locator.m_currentArea;
        EXPECT_NEAR(120, a.bullsEyeCentre[0], 1) << c.name;
        EXPECT_NEAR(120, a.bullsEyeCentre[1], 1) << c.name;
        // The last crossing runs from the outer light ring to the other side: about 110 px.
        EXPECT_NEAR(110.0f / 9.0f, a.moduleSize, 1.0f) << c.name;
    }
}

TEST(MaxiCodeDirectScan, TheSameBullsEyeTwiceGivesTwoAreas) {
    scantest::ScanRegion r(BullsEye(240, 120, 120), kMaxiCode);
    QTXMaxicodeDirectScanLocator locator(&r.region);
    ASSERT_TRUE(locator.LocateOnLine(Vertical(120, 30, 210)));
    const VLRef<QTX_CodeArea> first = locator.m_currentArea;
    ASSERT_TRUE(locator.LocateOnLine(Vertical(120, 30, 210)));
    EXPECT_NE(first.Get(), locator.m_currentArea.Get());
    EXPECT_TRUE(locator.m_locatedAreas.empty());
}

TEST(MaxiCodeDirectScan, StretchProbesEveryOtherRunFromTheFifth) {
    const int ring[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    const std::vector<int> extra = {5, 5, 5, 5, 5, 5};
    struct Case {
        int L;
        std::vector<int> columns;
    } cases[] = {{2, {122}}, {3, {122}}, {4, {122, 132}}, {6, {122, 132, 142}}};
    for (const Case& c : cases)
        EXPECT_EQ(c.columns, QTXMaxicodeDirectScanLocator::RingRunProbeColumns(100, ring, 0, extra, c.L)) << c.L;
    // The ring is read from its oldest run.
    const int turned[8] = {5, 5, 9, 5, 5, 5, 5, 5};
    EXPECT_EQ(std::vector<int>{124}, QTXMaxicodeDirectScanLocator::RingRunProbeColumns(100, turned, 6, extra, 2));
}

TEST(MaxiCodeDirectScan, RowScanHandsTheBullsEyeOverOnlyWhenMaxiCodeIsRequested) {
    const VLRef<VLMatrix> image = BullsEye(240, 120, 120);
    for (uint32_t formats : {kMaxiCode, 0x10000000u /* Aztec */}) {
        scantest::ScanRegion r(image, formats);
        QTX_BarcodeZoneDirectScanLocator aggregator(&r.region, r.params.Get());
        // The row through the centre shows a 1:1:3:1:1 light window.
        const int code = aggregator.ScanRow(120, 0, 239, false);
        if (formats == kMaxiCode) {
            ASSERT_EQ(8, code);
            const VLRef<QTX_CodeArea> area = aggregator.GetCodeArea(8);
            ASSERT_TRUE(area);
            EXPECT_NEAR(120, area->bullsEyeCentre[0], 1);
            EXPECT_NEAR(120, area->bullsEyeCentre[1], 1);
            aggregator.ClearResults();
            EXPECT_FALSE(aggregator.GetCodeArea(8));
        } else {
            EXPECT_NE(8, code);
            EXPECT_FALSE(aggregator.GetCodeArea(8));
        }
    }
}

TEST(MaxiCodeDirectScan, FixtureBullsEyesAreFoundWithinOneModule) {
    std::ifstream listing(KORVATH_TEST_DATA "/directscan/maxicode.txt");
    int count = 0;
    for (std::string line; std::getline(listing, line);) {
        std::istringstream in(line);
        std::string file, text;
        int cx = 0, cy = 0, module = 0;
        in >> file >> cx >> cy >> module >> text;
        int error = 0;
        VLRef<VLMatrix> grey = VLMatrix::LoadFromFile((KORVATH_TEST_DATA "/directscan/" + file).c_str(), &error, 0);
        ASSERT_TRUE(grey && !grey->IsEmpty()) << file;
        VLRef<VLMatrix> binary(new VLMatrix(grey->Rows(), grey->Cols(), 0));
        for (int y = 0; y < grey->Rows(); ++y)
            for (int x = 0; x < grey->Cols(); ++x) binary->Ptr<uint8_t>(y)[x] = grey->Ptr<uint8_t>(y)[x] < 128 ? 0 : 255;
        scantest::ScanRegion r(binary, kMaxiCode);
        QTX_BarcodeZoneDirectScanLocator aggregator(&r.region, r.params.Get());
        bool found = false;
        for (int y = 0; y < binary->Rows() && !found; ++y) {
            if (aggregator.ScanRow(y, 0, binary->Cols() - 1, false) != 8) continue;
            const VLRef<QTX_CodeArea> area = aggregator.GetCodeArea(8);
            found = std::hypot(area->bullsEyeCentre[0] - cx, area->bullsEyeCentre[1] - cy) <= module;
        }
        // At 3 and 4 px a module the binarized rings are too uneven for the ring tests.
        EXPECT_EQ(module >= 5, found) << file;
        ++count;
    }
    EXPECT_EQ(6, count);
}

TEST(StackedDirectScan, RotateRaysTurnsThreeDegreesAndFindsTheNewBorderPoint) {
    const int corner[2] = {100, 50};
    struct Case {
        int direction;
        int x, y;
    } cases[] = {{1, 0, 45}, {-1, 0, 55}};
    for (const Case& c : cases) {
        int border[4] = {0, 50, 0, 50};
        ASSERT_TRUE(QTX1DDirectScanLocator::RotateRays(border, corner, corner, c.direction, 99, 199)) << c.direction;
        EXPECT_EQ(c.x, border[0]) << c.direction;
        EXPECT_EQ(c.y, border[1]) << c.direction;
        EXPECT_EQ(c.y, border[3]) << c.direction;
    }
    // A ray pointing down the image leaves it through the last row, ahead of the corner.
    int down[4] = {100, 99, 100, 99};
    ASSERT_TRUE(QTX1DDirectScanLocator::RotateRays(down, corner, corner, 1, 99, 199));
    EXPECT_EQ(99, down[1]);
    EXPECT_EQ(97, down[0]);
    // A ray 8 px long does not move at 3 degrees: the turn grows to 4 degrees, whose line
    // crosses column 0 at row 50 - 100 / 8.
    int shortRay[4] = {92, 50, 92, 50};
    ASSERT_TRUE(QTX1DDirectScanLocator::RotateRays(shortRay, corner, corner, 1, 99, 199));
    EXPECT_EQ(0, shortRay[0]);
    EXPECT_EQ(38, shortRay[1]);
    // A ray of no length never moves: the turn gives up after 30 degrees.
    int none[4] = {100, 50, 100, 50};
    EXPECT_FALSE(QTX1DDirectScanLocator::RotateRays(none, corner, corner, 1, 99, 199));
    EXPECT_EQ(100, none[0]);
}

TEST(StackedDirectScan, FailingRowLeavesTheWidthsAndScanRunsAlone) {
    // Code-like runs on rows 40..52 from column 20; the band is the pattern's first six runs.
    const std::vector<int> runs = {2, 2, 4, 2, 2, 6, 2, 2, 4, 4, 2, 2, 6, 2, 2, 2, 4, 2};
    struct Case {
        const char* name;
        int left;  // band's left column
        bool grown;
    } cases[] = {
        // The band's corner at column 15 moves to 14 as the band widens: too near the border.
        {"band corner 15 px from the border", 11, false},
        {"band well inside", 40, true},
    };
    for (const Case& c : cases) {
        const VLRef<VLMatrix> image = scantest::RowPattern(200, 100, c.left, 40, 52, runs);
        scantest::ScanRegion r(image, 0x1u);
        QTX1DDirectScanLocator locator(&r.region, false, false);
        const VL_LineSegmentEnhanced sentinel(VLPoint_<int>(1, 2), VLPoint_<int>(3, 4));
        locator.m_scanRuns.assign(1, sentinel);
        std::vector<std::vector<int>> widths{{7}};
        const int w6 = 2 + 2 + 4 + 2 + 2 + 6;
        int quad[8] = {c.left + 4, 44, c.left + 4 + w6 - 1, 44, c.left + 4 + w6 - 1, 48, c.left + 4, 48};
        const bool grown = locator.GrowStackedArea(quad, widths, 8, 0);
        EXPECT_EQ(c.grown, grown) << c.name;
        if (!grown) {
            ASSERT_EQ(1u, locator.m_scanRuns.size()) << c.name;
            EXPECT_EQ(sentinel.start, locator.m_scanRuns[0].start) << c.name;
            EXPECT_EQ(std::vector<std::vector<int>>{{7}}, widths) << c.name;
            continue;
        }
        // The row is measured to its first and last bar on both edges.
        ASSERT_EQ(2u, locator.m_scanRuns.size()) << c.name;
        ASSERT_EQ(2u, widths.size()) << c.name;
        const std::vector<int> bars(runs.begin(), runs.end() - 1);  // the last light run is the quiet zone
        EXPECT_EQ(bars, widths[0]) << c.name;
        EXPECT_EQ(bars, widths[1]) << c.name;
        int total = 0;
        for (int w : bars) total += w;
        const int expected[8] = {c.left, 44, c.left + total - 1, 44, c.left + total - 1, 48, c.left, 48};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(expected[k], quad[k]) << c.name << " " << k;
    }
}

namespace {

// Twenty-four runs, dark first: a linear code's texture.
const std::vector<int> kCode = {3, 2, 5, 2, 3, 4, 2, 3, 5, 2, 4, 3, 3, 2, 5, 2, 3, 4, 2, 3, 5, 2, 4, 3};

// A row hit on runs first..first + 5 of the code painted from column x0.
struct StackedHit {
    int ring[8];
    DirectScanRowHit hit;
    StackedHit(int row, int x0, int first, const std::vector<int>& code = kCode) {
        for (int k = 0; k < 8; ++k) ring[k] = code[static_cast<size_t>(first + k)];
        hit.runWidths = ring;
        for (int k = 0; k < 6; ++k) hit.patternWidth += ring[k];
        hit.startX = x0;
        for (int k = 0; k < first; ++k) hit.startX += code[static_cast<size_t>(k)];
        hit.row = row;
        hit.firstRunColour = first % 2 == 0 ? 0 : 255;
    }
};

}  // namespace

TEST(StackedDirectScan, RowOfTenPixelsIsMeasuredToBothEnds) {
    // The code on rows 21..30 only: the band runs from row 21 to row 30, nine rows.
    const int x0 = 40;
    struct Case {
        const char* name;
        bool stacked;
        int first;  // the hit's first run
        int result;
    } cases[] = {
        {"ordinary code", false, 4, 10},
        {"stacked row", true, 4, 0},
        // Rays need two runs on each side to compare.
        {"stacked row with one bar left of the hit", true, 1, 10},
    };
    for (const Case& c : cases) {
        StackedHit h(30, x0, c.first);
        scantest::ScanRegion r(scantest::RowPattern(200, 60, x0, 21, 30, kCode), 0x2u);
        QTX1DDirectScanLocator oned(&r.region, false, false);
        oned.m_isStacked = c.stacked;
        const int startX = h.hit.startX;
        ASSERT_EQ(c.result, oned.LocateFromHit(30, startX, startX + h.hit.patternWidth - 1, h.hit)) << c.name;
        if (c.result != 0) {
            EXPECT_TRUE(oned.m_locatedAreas.empty()) << c.name;
            EXPECT_TRUE(oned.m_scanRuns.empty()) << c.name;
            continue;
        }
        const QTX_CodeArea& area = *oned.m_currentArea;
        // From the first bar to the last: the last light run merges with the quiet zone.
        const int last = x0 + 76 - 1 - 3;
        const VLPoint_<int> corners[4] = {{x0, 21}, {last, 21}, {last, 30}, {x0, 30}};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(corners[k], area.corners[k]) << c.name << " " << k;
        const std::vector<int> bars(kCode.begin(), kCode.end() - 1);
        ASSERT_EQ(2u, area.elementWidthLists.size()) << c.name;
        EXPECT_EQ(bars, area.elementWidthLists[0]) << c.name;
        EXPECT_EQ(bars, area.elementWidthLists[1]) << c.name;
        ASSERT_EQ(2u, oned.m_scanRuns.size()) << c.name;
        EXPECT_EQ(VLPoint_<int>(x0, 21), oned.m_scanRuns[0].start) << c.name;
        EXPECT_EQ(VLPoint_<int>(last, 30), oned.m_scanRuns[1].end) << c.name;
        EXPECT_EQ(0, area.angle) << c.name;
        EXPECT_FALSE(area.wideElements) << c.name;
    }
}

TEST(StackedDirectScan, RowEndsLeaningFromTheBandSideAreRefused) {
    // Rows 21..30: the three runs left of a wide light run move shift * (y - 21) / 9 further left
    // on each row, so the row's left end leans by atan(shift / 9) from the band's upright side
    // while the runs still match pair by pair (the light run within a fifth of its width).
    const std::vector<int> code = {3, 2, 5, 20, 3, 10, 2, 3, 5, 2, 4, 3, 3, 2, 5, 2, 3, 4, 2, 3, 5, 2, 4, 3};
    const int x0 = 40;
    struct Case {
        int shift;
        int result;
    } cases[] = {{2, 0} /* 12.5 degrees */, {4, 10} /* 24 degrees */};
    for (const Case& c : cases) {
        VLRef<VLMatrix> image = scantest::RowPattern(200, 60, x0, 0, -1, code);
        for (int y = 21; y <= 30; ++y) {
            const int s = c.shift * (y - 21) / 9;
            std::vector<int> row(code);
            row[3] += s;
            const VLRef<VLMatrix> drawn = scantest::RowPattern(200, 60, x0 - s, y, y, row);
            for (int x = 0; x < 200; ++x) image->Ptr<uint8_t>(y)[x] = drawn->Ptr<uint8_t>(y)[x];
        }
        StackedHit h(30, x0, 4, code);
        scantest::ScanRegion r(image, 0x2u);
        QTX1DDirectScanLocator oned(&r.region, false, false);
        oned.m_isStacked = true;
        ASSERT_EQ(c.result, oned.LocateFromHit(30, h.hit.startX, h.hit.startX + h.hit.patternWidth - 1, h.hit))
            << c.shift;
        if (c.result != 0) continue;
        const QTX_CodeArea& area = *oned.m_currentArea;
        EXPECT_EQ(VLPoint_<int>(x0, 21), area.corners[0]);
        EXPECT_EQ(VLPoint_<int>(x0 - c.shift, 30), area.corners[3]);
    }
}

TEST(StackedDirectScan, WideRowIsReadInRunModeOne) {
    // The code four times as wide: V = 2 x (8 + 20) = 56, so the rays, the corners and the edges
    // work in run mode 1 and the area asks for wide elements.
    std::vector<int> wide;
    for (int w : kCode) wide.push_back(4 * w);
    const int x0 = 40;
    scantest::ScanRegion r(scantest::RowPattern(400, 80, x0, 10, 50, wide), 0x2u);
    QTX1DDirectScanLocator oned(&r.region, false, false);
    oned.m_isStacked = true;
    StackedHit h(30, x0, 4, wide);
    ASSERT_EQ(0, oned.LocateFromHit(30, h.hit.startX, h.hit.startX + h.hit.patternWidth - 1, h.hit));
    const QTX_CodeArea& area = *oned.m_currentArea;
    const int last = x0 + 4 * (76 - 3) - 1;
    EXPECT_EQ(x0, area.corners[0].x);
    EXPECT_EQ(last, area.corners[1].x);
    EXPECT_EQ(last, area.corners[2].x);
    EXPECT_EQ(x0, area.corners[3].x);
    ASSERT_EQ(2u, area.elementWidthLists.size());
    EXPECT_EQ(std::vector<int>(wide.begin(), wide.end() - 1), area.elementWidthLists[0]);
    EXPECT_TRUE(area.wideElements);
}
