// The per-format direct-scan locators and the probe-line helpers they share.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/scan/DirectScanTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace scantest;

namespace {

VL_LineSegmentEnhanced Row(int y, int x0, int x1) { return VL_LineSegmentEnhanced(VLPoint_<int>(x0, y), VLPoint_<int>(x1, y)); }

// The first code the aggregator reports over the page's rows, with its code.
int FirstFind(QTX_BarcodeZoneDirectScanLocator& agg, const VLMatrix& image) {
    for (int y = 0; y < image.Rows(); y += 2) {
        const int code = agg.ScanRow(y, 0, image.Cols() - 1, false);
        if (code != 10) return code;
    }
    return 10;
}

// Square rings one module wide around a centre: dark where the ring index is even, up to
// `rings`, light outside.
VLRef<VLMatrix> BullsEye(int size, int module, int rings) {
    VLRef<VLMatrix> image(new VLMatrix(size, size, 0));
    const int c = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int r = std::max(std::abs((x - c + module / 2 + 100 * module) / module - 100),
                                   std::abs((y - c + module / 2 + 100 * module) / module - 100));
            image->Ptr<uint8_t>(y)[x] = r <= rings && r % 2 == 0 ? 0 : 255;
        }
    return image;
}

TEST(DirectScanHelpers, FinderCrossingTypes) {
    QTXDirectScanLocatorBase* none = nullptr;
    (void)none;
    ScanRegion s(RowPattern(100, 3, 20, 0, 2, {4, 4, 12, 4, 4}), 0x4000000u);
    QTXQRDirectScanLocator q(&s.region);
    VL_LineSegmentEnhanced crossing;
    int type = 0;
    ASSERT_TRUE(q.FindFinderCrossing(Row(1, 5, 90), &crossing, false, -1, &type, false, nullptr));
    EXPECT_EQ(5, type);
    EXPECT_EQ(20, crossing.start.x);
    EXPECT_EQ(47, crossing.end.x);

    // Along the solid outer ring: one dark run measured against the expected width 28.
    ScanRegion ring(RowPattern(100, 3, 20, 0, 2, {27}), 0x4000000u);
    QTXQRDirectScanLocator q2(&ring.region);
    ASSERT_TRUE(q2.FindFinderCrossing(Row(1, 5, 90), &crossing, true, 28, &type, true, nullptr));
    EXPECT_EQ(1, type);
    EXPECT_EQ(20, crossing.start.x);
    EXPECT_EQ(46, crossing.end.x);
    ScanRegion wide(RowPattern(100, 3, 20, 0, 2, {34}), 0x4000000u);
    QTXQRDirectScanLocator q3(&wide.region);
    EXPECT_FALSE(q3.FindFinderCrossing(Row(1, 5, 90), &crossing, true, 28, &type, true, nullptr));
    // Without the partial forms a lone run is no finder.
    EXPECT_FALSE(q2.FindFinderCrossing(Row(1, 5, 90), &crossing, false, 28, &type, true, nullptr));
}

TEST(DirectScanHelpers, RingWindowsNeedTheirRunCount) {
    // Nine equal runs from column 20 (dark first), light beyond.
    ScanRegion ok(RowPattern(100, 3, 20, 0, 2, {4, 4, 4, 4, 4, 4, 4, 4, 4}), 0x10000000u);
    QTXAztecDirectScanLocator a(&ok.region);
    VL_LineSegmentEnhanced crossing;
    // 8 runs along the line: too few for a centred ring in ring mode.
    EXPECT_FALSE(a.IsRingPatternCentred(Row(1, 20, 51), &crossing, false));
    // 9 runs: the crossing spans the seven runs around the centre one.
    ASSERT_TRUE(a.IsRingPatternCentred(Row(1, 20, 55), &crossing, false));
    EXPECT_EQ(24, crossing.start.x);
    EXPECT_EQ(51, crossing.end.x);
    std::vector<ScanCrossingCandidate> list;
    QTXQRDirectScanLocator q(&ok.region);  // not ring mode: 10 runs are too few
    q.FindRingPatternsOnLine(Row(1, 20, 59), list, false);
    EXPECT_TRUE(list.empty());
}

TEST(DirectScanHelpers, SegmentHalvesAndRunSequences) {
    // Eleven one-pixel runs over columns 30 .. 40.
    ScanRegion s(RowPattern(80, 3, 30, 0, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 0);
    const VLMatrix& image = *s.region.m_binaryImage;
    struct Case {
        int x0, x1, verdict;
    } cases[] = {{0, 20, 0}, {10, 49, -1}, {30, 59, 1}, {30, 50, 2}, {70, 90, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict, QTXDirectScanLocatorBase::ClassifySegmentHalves(image, Row(1, c.x0, c.x1))) << c.x0;

    EXPECT_FLOAT_EQ(1.0f, QTX1DDirectScanLocator::ScoreRunSequence({2, 4, 6}, 12, {1, 2, 3}, 6));
    EXPECT_FLOAT_EQ(0.0f, QTX1DDirectScanLocator::ScoreRunSequence({}, 0, {1}, 1));
    EXPECT_FLOAT_EQ((0.5f + 1.0f) / 2.0f, QTX1DDirectScanLocator::ScoreRunSequence({2, 4}, 6, {4, 4}, 6));
}

TEST(DirectScanHelpers, RegularRunSets) {
    std::vector<int> even(40, 3), spaces(40, 3);
    EXPECT_TRUE(QTX1DDirectScanLocator::IsRegularRunSet(even, spaces));
    // Module widths 1 to 4 as a real code has them.
    std::vector<int> mixed;
    for (int i = 0; i < 40; ++i) mixed.push_back(3 * (1 + i % 4));
    std::sort(mixed.begin(), mixed.end());
    EXPECT_FALSE(QTX1DDirectScanLocator::IsRegularRunSet(mixed, mixed));
    // One regular list gives 50; the mixed one about 6.9 + 8.9 more: under 70.5.
    EXPECT_FALSE(QTX1DDirectScanLocator::IsRegularRunSet(even, mixed));
    // Half the entries at the median and half three times as wide: 50 + 13.9 + 17.9.
    std::vector<int> half(20, 3);
    for (int i = 0; i < 20; ++i) half.push_back(9);
    EXPECT_TRUE(QTX1DDirectScanLocator::IsRegularRunSet(even, half));
}

TEST(DMDirectScan, TraceStartsWithinThreeModules) {
    // A dark column (a solid edge walked along x) 9 or 10 pixels right of the start.
    for (int gap : {9, 10}) {
        VLRef<VLMatrix> image = RowPattern(100, 20, 20 + gap, 5, 14, {40});
        ScanRegion s(image, 0x8000000u);
        QTXDMDirectScanLocator dm(&s.region);
        DMEdgeTrace out;
        dm.TraceEdge(20, 10, out, 30, 50, 3.0f, 0, 2, 1, false);
        EXPECT_EQ(gap == 9 ? 1 : -1, out.kind) << gap;
        if (out.kind == 1) {
            EXPECT_EQ(29, out.segment.start.x);
            EXPECT_EQ(68, out.segment.end.x);
        }
    }
}

TEST(DMDirectScan, ClockEdgesNeedMoreThanFourRuns) {
    struct Case {
        int runs;
        int kind;
    } cases[] = {{4, -1}, {5, 0}, {8, 0}};
    for (const Case& c : cases) {
        std::vector<int> widths(static_cast<size_t>(c.runs), 3);
        widths.push_back(30);  // the quiet zone ends the walk
        ScanRegion s(RowPattern(120, 20, 20, 5, 14, widths), 0x8000000u);
        QTXDMDirectScanLocator dm(&s.region);
        DMEdgeTrace out;
        dm.TraceEdge(18, 10, out, 3 * c.runs - 3, 3 * c.runs + 6, 3.0f, 0, 2, 0, false);
        EXPECT_EQ(c.kind, out.kind) << c.runs;
    }
}

TEST(DMDirectScan, UprightSymbolHasSolidLeftEdgeConfiguration) {
    VLRef<VLMatrix> page = LoadBinary("busy_datamatrix.png");
    ASSERT_TRUE(page);
    ScanRegion s(page, 0x8000000u);
    QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
    ASSERT_EQ(7, FirstFind(agg, *page));
    const QTX_CodeArea& area = *agg.GetCodeArea(7);
    EXPECT_EQ(LFG_DATAMATRIX, area.formatContainer.locatedFormatGroup & LFG_DATAMATRIX);
    EXPECT_EQ(16, area.localisationMode);
    // The clock track is on top: the left edge traced downward is solid.
    const uint8_t expected[4] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], agg.m_dm->m_edgeSides[i]) << i;
    const int borderTypes[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(borderTypes[i], area.sideBorders[i].type);
    // The symbol is pasted at (60, 50) and is 208 x 96 pixels: the corners lie near its box.
    EXPECT_NEAR(60, area.corners[0].x, 8);
    EXPECT_NEAR(50, area.corners[0].y, 8);
    EXPECT_NEAR(60 + 208, area.corners[2].x, 8);
    EXPECT_NEAR(50 + 96, area.corners[2].y, 8);
    // The same symbol from a later row is no new area.
    const size_t located = agg.m_dm->m_locatedAreas.size();
    EXPECT_FALSE(agg.m_dm->AcceptCurrentArea());
    EXPECT_EQ(located, agg.m_dm->m_locatedAreas.size());
}

TEST(AztecDirectScan, BullsEyeBoxIsPushedOutOnlyWhenTwoMoreModulesAreThere) {
    struct Case {
        int rings;
        bool innerOnly;
    } cases[] = {{4, true}, {8, false}};
    for (const Case& c : cases) {
        VLRef<VLMatrix> image = BullsEye(121, 5, c.rings);
        ScanRegion s(image, 0x10000000u);
        QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
        ASSERT_EQ(6, FirstFind(agg, *image)) << c.rings;
        const QTX_CodeArea& area = *agg.GetCodeArea(6);
        EXPECT_EQ(LFG_AZTEC, area.formatContainer.locatedFormatGroup);
        EXPECT_EQ(c.innerOnly, area.aztecInnerBoxOnly) << c.rings;
        EXPECT_NEAR(60, area.aztecCentreX, 3);
        EXPECT_NEAR(60, area.aztecCentreY, 3);
        EXPECT_NEAR(5.0f, area.aztecModuleSize, 1.0f);
    }
}

TEST(AztecDirectScan, ZintSymbolIsLocatedAroundItsCentre) {
    VLRef<VLMatrix> page = LoadBinary("aztec.png");
    ASSERT_TRUE(page);
    ScanRegion s(page, 0x10000000u);
    QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
    ASSERT_EQ(6, FirstFind(agg, *page));
    const QTX_CodeArea& area = *agg.GetCodeArea(6);
    EXPECT_NEAR(96, area.aztecCentreX, 6);
    EXPECT_NEAR(96, area.aztecCentreY, 6);
    EXPECT_EQ(16, area.localisationMode);
}

TEST(QRDirectScan, MicroQRFinderStandsAlone) {
    VLRef<VLMatrix> page = LoadBinary("microqr.png");
    ASSERT_TRUE(page);
    ScanRegion s(page, 0x40000000u);  // Micro QR only
    QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
    ASSERT_EQ(1, FirstFind(agg, *page));
    const QTX_CodeArea& area = *agg.GetCodeArea(1);
    EXPECT_NE(0, area.formatContainer.locatedFormatGroup & (LFG_QR | LFG_MICRO_QR));
    // The symbol spans 20 .. 149 on both axes.
    EXPECT_TRUE(area.LocatePoint(VLPoint_<int>(85, 85), 1) != 5);
}

TEST(QRDirectScan, VerticalCrossingMustReachPastTheRow) {
    VLRef<VLMatrix> page = LoadBinary("broken_qr.png");
    ASSERT_TRUE(page);
    ScanRegion s(page, 0x4000000u);
    QTX_BarcodeZoneDirectScanLocator agg(&s.region, s.params.Get());
    // Top-left finder: columns and rows 20 .. 61. Through its middle the QR area is built.
    EXPECT_TRUE(agg.m_qr->LocateFromFinderRow(41, 20, 61));
    EXPECT_EQ(LFG_QR, agg.m_qr->m_currentArea->formatContainer.locatedFormatGroup & LFG_QR);
    // Again from another row: the same area is not accepted twice.
    EXPECT_FALSE(agg.m_qr->LocateFromFinderRow(43, 20, 61));
    EXPECT_EQ(1u, agg.m_qr->m_locatedAreas.size());
    // One pixel below the finder's top row the crossing reaches less than a quarter above.
    agg.ClearResults();
    EXPECT_FALSE(agg.m_qr->LocateFromFinderRow(21, 20, 61));
    EXPECT_TRUE(agg.m_qr->m_locatedAreas.empty());
}

}  // namespace
