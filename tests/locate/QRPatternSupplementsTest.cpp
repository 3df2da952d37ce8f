/*
 * Tests the fallback that builds code areas when no full triple of finder patterns is found.
 * Single patterns go straight to SupplementPatternForType3, while the linked pair runs through
 * AssembleQRPatterns and so needs its side scores, side order and index entries set up first. The
 * patterns are synthetic 35-pixel squares on a white image, so the expected corners follow from
 * the records. The inner-corner guess and the point rotation are also tested on their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "locate/QRLocatorBase.h"
#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using P = VLPoint_<int>;

// Every side outer until a test marks it inner.
QRPatternRecord Pattern35(int cx, int cy, int type) {
    // A negative side score stands for an outer side; tests set 20 to make one inner. Centred on
    // 100, the square runs from 83 to 118.
    QRPatternRecord r = test::FinderRecord(cx, cy);
    for (int32_t& score : r.sideScores) score = -99;
    r.score = 80;
    r.type = type;
    return r;
}

struct QRRegion {
    QRRegion() { test::Install(region, test::WhiteImage(400, 400)); }
    VLContourImg region;
};

// Allows one pixel per axis, since rotated and scaled points are rounded to integers.
bool Near(const P& a, const P& b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

}  // namespace

TEST(QRPatternSupplementsTest, SinglePatternAreaByType) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    // From the outer corner at 83, type 1 extends three pattern widths (83 + 105 = 188) and type 2
    // about one and a half (83 + 53 = 136). Type 3 keeps the smaller size but carries both group
    // bits, 0x8 | 0x100. Those are bits 3 and 8, the same numbers that index formatConfidence
    // below.
    const struct {
        int type;
        int group;
        int far;  // corner 2 lies at (far, far)
    } cases[] = {{1, 0x8, 188}, {2, 0x100, 136}, {3, 0x108, 136}};
    for (const auto& c : cases) {
        std::vector<QRPatternRecord> p = {Pattern35(100, 100, c.type)};
        p[0].timingCorner = 2;
        p[0].timingRecords[0].score = 100;
        std::vector<VLRef<QTX_CodeArea>> areas;
        ASSERT_EQ(1, base.SupplementPatternForType3(p, areas));
        const QTX_CodeArea& a = *areas[0];
        EXPECT_EQ(c.group, a.formatContainer.locatedFormatGroup) << c.type;
        EXPECT_EQ(P(83, 83), a.corners[0]);
        EXPECT_EQ(P(c.far, 83), a.corners[1]);
        EXPECT_EQ(P(c.far, c.far), a.corners[2]);
        EXPECT_EQ(P(83, c.far), a.corners[3]);
        EXPECT_EQ(c.type == 2 ? 0 : 85, a.formatContainer.formatConfidence[3]);
        EXPECT_EQ(c.type == 1 ? 0 : 85, a.formatContainer.formatConfidence[8]);
        EXPECT_EQ(2, a.cornerEvidence[0].anchorIndex);
        EXPECT_EQ(100, a.timingRecords[0].score);
        EXPECT_EQ(-1, a.timingRecords[1].score);
        EXPECT_TRUE(p[0].used);
        EXPECT_EQ(0, base.SupplementPatternForType3(p, areas));  // used once
    }
}

TEST(QRPatternSupplementsTest, TimingScoresRaiseTheConfidence) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    // With the pattern score at 80, the expected values fit 70 plus 15 percent of each timing
    // score: 70 + 15 + 15 = 100, and 70 + 9 = 79 for a score of 60. A score of -1 means no timing
    // record and adds nothing, just like 0.
    const struct {
        int t0, t1, expected;
    } cases[] = {{100, 100, 100}, {100, -1, 85}, {0, -1, 70}, {-1, 60, 79}};
    for (const auto& c : cases) {
        std::vector<QRPatternRecord> p = {Pattern35(100, 100, 1)};
        p[0].timingRecords[0].score = c.t0;
        p[0].timingRecords[1].score = c.t1;
        std::vector<VLRef<QTX_CodeArea>> areas;
        base.SupplementPatternForType3(p, areas);
        EXPECT_EQ(c.expected, areas[0]->formatContainer.formatConfidence[3]) << c.t0 << " " << c.t1;
    }
}

TEST(QRPatternSupplementsTest, GuessedInnerCorner) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    // Sides run clockwise from the top, side k starting at corner k. Two inner neighbours give the
    // corner they share: right (1) and bottom (2) meet at corner 2, left (3) and top (0) at corner
    // 0. A single inner side gives one of its ends, and with none the result is corner 1.
    const struct {
        std::vector<int> inner;
        int corner;
    } cases[] = {{{1, 2}, 2}, {{3}, 0}, {{0, 3}, 0}, {{1}, 1}, {{}, 1}};
    for (const auto& c : cases) {
        QRPatternRecord p = Pattern35(100, 100, 1);
        for (int k : c.inner) p.sideScores[k] = 20;
        EXPECT_EQ(c.corner, base.GuessPatternOrientation(p));
    }
}

TEST(QRPatternSupplementsTest, LinkedPairWithoutItsThirdPattern) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = {Pattern35(100, 100, 1), Pattern35(235, 100, 1)};
    // The facing sides, right of the first and left of the second, are inner, and so is the bottom
    // of both. That places the symbol underneath the pair.
    p[0].sideScores[1] = p[0].sideScores[2] = 20;
    p[1].sideScores[3] = p[1].sideScores[2] = 20;
    // The inner sides must come first in sideOrder, in step with the scores set above.
    p[0].sideOrder[0] = 1;
    p[0].sideOrder[1] = 2;
    p[0].sideOrder[2] = 0;
    p[1].sideOrder[0] = 3;
    p[1].sideOrder[1] = 2;
    p[1].sideOrder[2] = 0;
    p[1].sideOrder[3] = 1;
    p[1].moduleSize = 6.0f;
    // The last argument is the pattern's position in p, so it has to follow the order of that
    // vector.
    base.PatternIndex()->AddItemAtPixel(100, 100, 0);
    base.PatternIndex()->AddItemAtPixel(235, 100, 1);
    std::vector<VLRef<QTX_CodeArea>> areas;
    base.AssembleQRPatterns(p, areas, true);
    ASSERT_EQ(1u, areas.size());
    const QTX_CodeArea& a = *areas[0];
    EXPECT_EQ(LFG_QR, a.formatContainer.locatedFormatGroup);
    EXPECT_EQ(90, a.formatContainer.formatConfidence[3]);
    // Mean of the two module sizes, (5 + 6) / 2.
    EXPECT_FLOAT_EQ(5.5f, a.moduleSize);
    // The symbol lies below the pair: the second pattern's outer corner at
    // slot 1, the square completed downward.
    EXPECT_EQ(P(83, 83), a.corners[0]);
    EXPECT_EQ(P(253, 83), a.corners[1]);
    EXPECT_TRUE(Near(P(253, 253), a.corners[2])) << a.ToString();
    EXPECT_TRUE(Near(P(83, 253), a.corners[3])) << a.ToString();
    EXPECT_FLOAT_EQ(235.0f, a.cornerEvidence[1].centreX);
    // Slot 2 has no finder pattern behind it, so its evidence stays unset.
    EXPECT_EQ(-1, a.cornerEvidence[2].score);
}

TEST(QRPatternSupplementsTest, RotateScalePointTurnsClockwiseOnScreen) {
    P out;
    // The second point turns about the first. With y pointing down, the offset (10, 0) turned by
    // 90 degrees is (0, 10), and scaled by 2 it gives (10, 30).
    RotateScalePoint(P(10, 10), P(20, 10), out, 90.0f, 2.0f);
    EXPECT_TRUE(Near(P(10, 30), out)) << out.x << "," << out.y;
    RotateScalePoint(P(10, 10), P(20, 10), out, -90.0f, 1.0f);
    EXPECT_TRUE(Near(P(10, 0), out)) << out.x << "," << out.y;
}
