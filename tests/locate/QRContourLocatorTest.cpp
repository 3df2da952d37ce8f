/*
 * Checks the way from finder-pattern blocks to pattern records and on to located QR areas. The
 * first tests feed single blocks and one drawn pattern to the locator's steps; the later ones run
 * the whole locator over rendered symbols from the fixture manifest. There the finder blocks come
 * once from the known corners, which tests the locator alone, and once from the contour
 * classifier. The stages share a VLContourImg: the image is installed first, then the requested
 * formats and the blocks are put in place, and only then is the locator asked for areas.
 */
#include "locate/QRContourLocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "blocks/ContourClassifier.h"
#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using P = VLPoint_<int>;

// Despite the name, length and width may differ, which the aspect cases rely on. Corners run
// clockwise from the top-left, and the score of 90 is the value expected back in the record.
CodeConnBlock SquareBlock(int x, int y, int length, int width) {
    CodeConnBlock b;
    b.corners[0] = P(x, y);
    b.corners[1] = P(x + length, y);
    b.corners[2] = P(x + length, y + width);
    b.corners[3] = P(x, y + width);
    b.centre = P(x + length / 2, y + width / 2);
    b.length = length;
    b.width = width;
    b.score = 90;
    return b;
}

// The finder-pattern block at symbol corner k (0 top-left, 1 top-right,
// 3 bottom-left) of a fixture, from its true corners.
CodeConnBlock FinderBlock(const test::LocateFixture& fx, int modules, int k) {
    // ex and ey are the steps of one module along the symbol's top and left edges, as vectors, so
    // turned symbols work too. A top edge from (0, 0) to (100, 0) with 25 modules gives ex = (4,
    // 0).
    const float ex[2] = {(fx.corners[1][0] - fx.corners[0][0]) / modules, (fx.corners[1][1] - fx.corners[0][1]) / modules};
    const float ey[2] = {(fx.corners[3][0] - fx.corners[0][0]) / modules, (fx.corners[3][1] - fx.corners[0][1]) / modules};
    float o[2] = {fx.corners[0][0], fx.corners[0][1]};
    // The origin is the pattern's own top-left corner. For the other two patterns it lies 7
    // modules back from the symbol corner, along the top or the left edge; any k but 1 and 3 gives
    // the top-left pattern.
    if (k == 1) {
        o[0] = fx.corners[1][0] - 7 * ex[0];
        o[1] = fx.corners[1][1] - 7 * ex[1];
    } else if (k == 3) {
        o[0] = fx.corners[3][0] - 7 * ey[0];
        o[1] = fx.corners[3][1] - 7 * ey[1];
    }
    CodeConnBlock b;
    const float steps[4][2] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    for (int i = 0; i < 4; ++i)
        b.corners[i] = P(static_cast<int>(std::lround(o[0] + steps[i][0] * ex[0] + steps[i][1] * ey[0])),
                         static_cast<int>(std::lround(o[1] + steps[i][0] * ex[1] + steps[i][1] * ey[1])));
    b.centre = P(static_cast<int>(std::lround(o[0] + 3.5f * (ex[0] + ey[0]))),
                 static_cast<int>(std::lround(o[1] + 3.5f * (ex[1] + ey[1]))));
    // One length serves for both sides, taken from the top edge, so the modules are assumed to be
    // square.
    b.length = b.width = static_cast<int>(std::lround(7 * std::hypot(ex[0], ex[1])));
    b.score = 90;
    return b;
}

// Every true corner has a located corner within two modules; the fourth, extended from two
// finder edges across the whole symbol, within three.
void ExpectCornersNearTruth(const QTX_CodeArea& a, const test::LocateFixture& fx) {
    // The locator may start its corners anywhere, so each true corner is compared with all four.
    // With a module of 4 pixels the tolerance per axis is 8, and 12 for corner 2.
    for (int k = 0; k < 4; ++k) {
        const float tol = (k == 2 ? 3 : 2) * fx.module;
        bool near = false;
        for (const P& c : a.corners)
            near = near || (std::fabs(c.x - fx.corners[k][0]) <= tol && std::fabs(c.y - fx.corners[k][1]) <= tol);
        EXPECT_TRUE(near) << k << ": " << a.ToString();
    }
}

}  // namespace

// The module size is the mean side over 7 modules, (length + width) / 14: 12 x 10 gives 22 / 14.
// Side ratios of 1.0, 1.2 and 1.7 fall into aspect classes 0, 1 and 2.
TEST(QRContourLocatorTest, RecordsFromBlocks) {
    const struct {
        int length, width;
        int aspectClass;
        float module;
    } cases[] = {{10, 10, 0, 20 / 14.0f}, {12, 10, 1, 22 / 14.0f}, {17, 10, 2, 27 / 14.0f}, {35, 35, 0, 5.0f}};
    for (const auto& c : cases) {
        QRPatternRecord r;
        QTXQRContourLocator::FillPatternRecord(SquareBlock(60, 60, c.length, c.width), r);
        EXPECT_EQ(c.aspectClass, r.aspectClass) << c.length;
        EXPECT_FLOAT_EQ(c.module, r.moduleSize) << c.length;
        EXPECT_EQ(90, r.score);
    }
    // Without blocks nothing is appended, and the index exists, empty.
    VLContourImg region;
    test::Install(region, test::WhiteImage(200, 200));
    region.m_qrPatternIndex = new VLSpatialIndexOfPolygons(200, 200, 4);
    // A leftover entry is planted so that the checks below prove the locator clears the index even
    // when there are no blocks.
    region.m_qrPatternIndex->AddItemAtPixel(20, 20, 0);
    std::vector<VLRef<QTX_CodeArea>> areas;
    QTXQRContourLocator locator(&region);
    locator.GetAssembledQRCodeArea(areas);
    EXPECT_TRUE(areas.empty());
    EXPECT_TRUE(region.m_qrPatternIndex->IsCleared());
    EXPECT_TRUE(region.m_qrPatternIndex->Cell(0, 1, 1).items.empty());
}

TEST(QRContourLocatorTest, SideAnalysisTypesByTheRequestedFormats) {
    VLContourImg region;
    test::Install(region, test::WhiteImage(200, 200));
    test::DrawFinderPattern(*region.m_binaryImage, 100, 100, 4);  // 28 x 28
    QTXQRContourLocator locator(&region);
    const struct {
        uint32_t mask;
        int type;
    } cases[] = {{0x4000000u, 1}, {0x40000000u, 2}, {0x44000000u, 3}};
    for (const auto& c : cases) {
        // The two format bits contribute 1 and 2 to the type, so both together give 3. The record
        // is rebuilt for each mask, so no result carries over.
        region.m_formatIds = static_cast<int32_t>(c.mask);
        QRPatternRecord r = QRPatternRecord();
        // Matches the drawn pattern: 7 x 4 = 28 pixels wide, starting at 100 - 14 = 86.
        const CodeConnBlock b = SquareBlock(86, 86, 28, 28);
        for (int k = 0; k < 4; ++k) r.corners[k] = b.corners[k];
        r.centre = b.centre;
        locator.AnalysePatternSides(r);
        EXPECT_FLOAT_EQ(4.0f, r.moduleSize);  // from the sides, 112 / 28
        EXPECT_EQ(0, r.aspectClass);
        EXPECT_EQ(c.type, r.type) << std::hex << c.mask;
        // A lone pattern in a light field: all four sides look outward, and
        // two are taken back as the inner pair, adjacent to each other.
        std::vector<int> inner;
        for (int k = 0; k < 4; ++k)
            if (r.sideScores[k] > 0) inner.push_back(k);
        ASSERT_EQ(2u, inner.size());
        // Opposite sides are 2 apart in index, as 0 and 2 or 1 and 3. A difference of 1, or of 3
        // for sides 0 and 3, means neighbours.
        EXPECT_NE(2, inner[1] - inner[0]);
        EXPECT_EQ(-1, r.timingRecords[0].score);
    }
}

TEST(QRContourLocatorTest, LocatesRenderedSymbolsFromTheirFinderBlocks) {
    int located = 0;
    for (const test::LocateFixture& fx : test::LoadManifest()) {
        if (fx.name.rfind("qr_v", 0) != 0) continue;
        SCOPED_TRACE(fx.name);
        // Skips the four characters of "qr_v"; atoi stops at the next non-digit, so "qr_v10_a33"
        // gives version 10 and 17 + 40 = 57 modules.
        const int version = std::atoi(fx.name.c_str() + 4);
        const int modules = 17 + 4 * version;
        VLRef<VLMatrix> img = test::LoadPbm(KORVATH_TEST_DATA "/locate/" + fx.name + ".pbm");
        ASSERT_TRUE(img);
        VLContourImg region;
        test::Install(region, img);
        region.m_formatIds = static_cast<int32_t>(0x44000000u);
        region.m_qrBlocks = {FinderBlock(fx, modules, 0), FinderBlock(fx, modules, 1), FinderBlock(fx, modules, 3)};
        std::vector<VLRef<QTX_CodeArea>> areas;
        QTXQRContourLocator locator(&region);
        locator.GetAssembledQRCodeArea(areas);
        ASSERT_EQ(1u, areas.size());
        const QTX_CodeArea& a = *areas[0];
        // Masked because the group may carry other bits besides LFG_QR.
        EXPECT_EQ(LFG_QR, a.formatContainer.locatedFormatGroup & LFG_QR);
        ExpectCornersNearTruth(a, fx);
        ++located;
    }
    // The exact count makes the test fail when the manifest is missing or empty, since the loop
    // would then check nothing.
    EXPECT_EQ(5, located);
}

TEST(QRContourLocatorTest, LocatesRenderedSymbolsFromClassifiedBlocks) {
    // The same fixtures, with the finder blocks found by the contour classification. Finder
    // rings of under 80 contour points whose corners come from the extreme points (turned more
    // than about 13 degrees) fail the classifier's diagonal-area test: those symbols are left to
    // the other localisation modes.
    int located = 0, rejected = 0;
    for (const test::LocateFixture& fx : test::LoadManifest()) {
        if (fx.name.rfind("qr_v", 0) != 0) continue;
        SCOPED_TRACE(fx.name);
        const bool smallAndTurned = fx.name == "qr_v4_a45" || fx.name == "qr_v10_a33";
        VLRef<VLMatrix> img = test::LoadPbm(KORVATH_TEST_DATA "/locate/" + fx.name + ".pbm");
        ASSERT_TRUE(img);
        VLContourImg region;
        test::Install(region, img);
        region.m_formatIds = static_cast<int32_t>(0x44000000u);
        QTXContourClassifier classifier(&region);
        // Has to run before the locator: no blocks are set by hand here, so the locator depends on
        // what the classifier leaves in the region.
        classifier.ClassifyContours();
        std::vector<VLRef<QTX_CodeArea>> areas;
        QTXQRContourLocator locator(&region);
        locator.GetAssembledQRCodeArea(areas);
        if (smallAndTurned) {
            EXPECT_TRUE(areas.empty());
            ++rejected;
            continue;
        }
        // Classified blocks may yield further areas, so only the first one is held against the
        // true corners.
        ASSERT_GE(areas.size(), 1u);
        const QTX_CodeArea& a = *areas[0];
        ExpectCornersNearTruth(a, fx);
        ++located;
    }
    EXPECT_EQ(3, located);
    EXPECT_EQ(2, rejected);
}
