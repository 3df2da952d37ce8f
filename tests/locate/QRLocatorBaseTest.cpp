#include "locate/QRLocatorBase.h"

#include <gtest/gtest.h>

#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using P = VLPoint_<int>;

QRPatternRecord Pattern(int cx, int cy) { return test::FinderRecord(cx, cy); }

// Top-left at (100, 100), the bottom-left partner below it (linked across
// its top side) and the top-right partner `right` pixels to its right.
std::vector<QRPatternRecord> LShape(int right) {
    std::vector<QRPatternRecord> p = {Pattern(100, 200), Pattern(100, 100), Pattern(100 + right, 100)};
    p[1].links[1] = 2;
    p[1].links[2] = 0;
    p[0].linkedSide = 0;
    p[2].linkedSide = 3;
    return p;
}

struct QRRegion {
    QRRegion() { test::Install(region, test::WhiteImage(400, 400)); }
    VLContourImg region;
};

}  // namespace

TEST(QRLocatorBaseTest, ExactLFormsATripleAndACodeArea) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = LShape(100);
    p[2].timingRecords[0].score = 90;
    p[2].timingRecords[0].start = P(120, 96);
    QRPatternTriple t;
    ASSERT_TRUE(base.FormTriple(p, t, 1));
    EXPECT_EQ(0, t.firstPartner);
    EXPECT_EQ(1, t.topLeft);
    EXPECT_EQ(2, t.secondPartner);
    EXPECT_EQ(0, t.kind);
    EXPECT_TRUE(p[0].used && p[1].used && p[2].used);
    EXPECT_EQ(1, p[1].linkedSide);
    EXPECT_EQ(2, p[1].secondLinkedSide);

    QTX_CodeArea area(400, 400);
    ASSERT_TRUE(base.BuildCodeAreaFromTriple(area, t, p));
    EXPECT_EQ(P(83, 83), area.corners[0]);
    EXPECT_EQ(P(218, 83), area.corners[1]);
    EXPECT_EQ(P(218, 218), area.corners[2]);  // where the partners' far edges meet
    EXPECT_EQ(P(83, 218), area.corners[3]);
    EXPECT_EQ(LFG_QR, area.formatContainer.locatedFormatGroup);
    EXPECT_EQ(100, area.formatContainer.formatConfidence[3]);
    EXPECT_FLOAT_EQ(5.0f, area.moduleSize);
    EXPECT_EQ(90, area.cornerEvidence[1].score);
    EXPECT_FLOAT_EQ(200.0f, area.cornerEvidence[1].centreX);
    EXPECT_EQ(2, area.cornerEvidence[0].anchorIndex);
    EXPECT_EQ(P(120, 96), area.timingRecords[2].start);
    EXPECT_EQ(-1, area.timingRecords[3].score);
    EXPECT_EQ(-1, area.cornerEvidence[2].score);
}

TEST(QRLocatorBaseTest, LegRatioAgainstTheAspectClass) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    const struct {
        uint8_t aspectClass;
        int right;
        int expected;
    } cases[] = {{0, 160, -2}, {1, 160, 1}, {0, 120, 0}, {0, 140, 1}, {2, 185, 1}, {2, 195, -2}};
    for (const auto& c : cases) {
        std::vector<QRPatternRecord> p = LShape(c.right);
        p[1].aspectClass = c.aspectClass;
        EXPECT_EQ(c.expected, base.JudgeTriple(p, 1, 0, 2)) << int(c.aspectClass) << " " << c.right;
    }
    // A partner whose linked side does not face the top-left is no partner.
    std::vector<QRPatternRecord> p = LShape(100);
    p[2].linkedSide = 1;
    EXPECT_EQ(-2, base.JudgeTriple(p, 1, 0, 2));
    EXPECT_EQ(-2, base.JudgeTriple(p, 1, 0, 0));
    QRPatternTriple t;
    EXPECT_FALSE(base.FormTriple(p, t, 1));
    EXPECT_FALSE(p[1].used);
}

TEST(QRLocatorBaseTest, ParallelFarEdgesGiveNoArea) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = LShape(100);
    QRPatternTriple t;
    ASSERT_TRUE(base.FormTriple(p, t, 1));
    p[2].linkedSide = 0;  // its far edge now runs parallel to the other partner's
    QTX_CodeArea area(400, 400);
    const P before = area.corners[2];
    EXPECT_FALSE(base.BuildCodeAreaFromTriple(area, t, p));
    EXPECT_EQ(before, area.corners[2]);
    EXPECT_EQ(0, area.formatContainer.locatedFormatGroup);
}

TEST(QRLocatorBaseTest, TripleAreaHoldingASimilarPatternIsRejected) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = LShape(100);
    QRPatternTriple t;
    ASSERT_TRUE(base.FormTriple(p, t, 1));
    EXPECT_TRUE(base.CheckTripleArea(p, t));
    p.push_back(Pattern(160, 160));
    p.back().area = 35.0f * 35.0f * 0.5f;  // half the size: not a finder of this symbol
    EXPECT_TRUE(base.CheckTripleArea(p, t));
    p.back().area = 35.0f * 35.0f * 1.1f;
    EXPECT_FALSE(base.CheckTripleArea(p, t));
}

TEST(QRLocatorBaseTest, TimingRunsBetweenPatterns) {
    QRRegion r;
    // Alternating 5-pixel modules along y = 50 from x = 20 to x = 119.
    for (int x = 20; x < 120; ++x)
        if (((x - 20) / 5) % 2 == 0) r.region.m_binaryImage->Ptr<uint8_t>(50)[x] = 0;
    QTXQRLocatorBase base(&r.region);
    EXPECT_TRUE(base.CheckTimingRuns(VL_LineSegmentEnhanced(P(20, 50), P(119, 50)), 5.0f));
    EXPECT_FALSE(base.CheckTimingRuns(VL_LineSegmentEnhanced(P(20, 60), P(119, 60)), 5.0f));  // all light
    EXPECT_FALSE(base.CheckTimingRuns(VL_LineSegmentEnhanced(P(20, 50), P(119, 50)), 0.0f));
    // One long dark bar is no timing pattern.
    for (int x = 20; x < 120; ++x) r.region.m_binaryImage->Ptr<uint8_t>(70)[x] = 0;
    EXPECT_FALSE(base.CheckTimingRuns(VL_LineSegmentEnhanced(P(20, 70), P(119, 70)), 5.0f));
}

namespace {

// Marks a pattern's inner sides (facing its symbol) and enters it into the
// region's pattern index.
void Enter(QTXQRLocatorBase& base, std::vector<QRPatternRecord>& p, int i, std::initializer_list<int> inner) {
    for (int k = 0; k < 4; ++k) p[i].sideScores[k] = -99;
    int o = 0;
    for (int k : inner) {
        p[i].sideScores[k] = 20;
        p[i].sideOrder[o++] = static_cast<uint8_t>(k);
    }
    for (int k = 0; k < 4; ++k)
        if (p[i].sideScores[k] < 0) p[i].sideOrder[o++] = static_cast<uint8_t>(k);
    base.PatternIndex()->AddItemAtPixel(p[i].centre.x, p[i].centre.y, i);
}

// Areas made from a triple (QR confidence 100), not by the supplements.
size_t TripleAreas(const std::vector<VLRef<QTX_CodeArea>>& areas) {
    size_t n = 0;
    for (const auto& a : areas) n += a->formatContainer.formatConfidence[3] == 100 ? 1 : 0;
    return n;
}

std::vector<QRPatternRecord> IndexedL(QTXQRLocatorBase& base, int rightY) {
    std::vector<QRPatternRecord> p = {Pattern(100, 200), Pattern(100, 100), Pattern(200, rightY)};
    Enter(base, p, 0, {0, 1});
    Enter(base, p, 1, {1, 2});
    Enter(base, p, 2, {3, 2});
    return p;
}

}  // namespace

TEST(QRLocatorBaseTest, AssemblesAnLOfIndexedPatterns) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = IndexedL(base, 100);
    std::vector<VLRef<QTX_CodeArea>> areas;
    base.AssembleQRPatterns(p, areas, true);
    ASSERT_EQ(1u, areas.size());
    EXPECT_EQ(P(218, 218), areas[0]->corners[2]);
    EXPECT_EQ(100, areas[0]->formatContainer.formatConfidence[3]);
    EXPECT_EQ(2, p[1].links[1]);
    EXPECT_EQ(0, p[1].links[2]);
    EXPECT_TRUE(p[0].used && p[1].used && p[2].used);
}

TEST(QRLocatorBaseTest, PartnerOffTheProbeDirectionIsNotLinked) {
    for (int rightY : {113, 117}) {  // about 7.4 and 9.6 degrees off the right-hand probe
        QRRegion r;
        QTXQRLocatorBase base(&r.region);
        std::vector<QRPatternRecord> p = IndexedL(base, rightY);
        std::vector<VLRef<QTX_CodeArea>> areas;
        base.AssembleQRPatterns(p, areas, true);
        EXPECT_EQ(rightY == 113 ? 1u : 0u, TripleAreas(areas)) << rightY;
        EXPECT_EQ(rightY == 113 ? 2 : -1, p[1].links[1]) << rightY;
    }
}

TEST(QRLocatorBaseTest, TripleWithoutAFourthCornerIsDroppedAndReleased) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = IndexedL(base, 100);
    // The right partner's far edge turned parallel to the lower partner's:
    // its corners rotated so that its linked side is side 0.
    QRPatternRecord& d = p[2];
    const P c0 = d.corners[0];
    d.corners[0] = d.corners[1];
    d.corners[1] = d.corners[2];
    d.corners[2] = d.corners[3];
    d.corners[3] = c0;
    std::vector<VLRef<QTX_CodeArea>> areas;
    base.AssembleQRPatterns(p, areas, false);
    // Released, the patterns went on to the pair and single-pattern areas.
    EXPECT_EQ(0u, TripleAreas(areas));
    EXPECT_FALSE(areas.empty());
    for (const auto& a : areas) EXPECT_NE(P(0, 0), a->corners[1]);
}

TEST(QRLocatorBaseTest, ZeroModuleSizeStillEndsTheSearch) {
    QRRegion r;
    QTXQRLocatorBase base(&r.region);
    std::vector<QRPatternRecord> p = {Pattern(100, 100), Pattern(300, 300)};
    p[0].moduleSize = 0.0f;
    Enter(base, p, 0, {1, 2});
    Enter(base, p, 1, {3, 0});
    std::vector<VLRef<QTX_CodeArea>> areas;
    base.AssembleQRPatterns(p, areas, true);
    EXPECT_EQ(0u, TripleAreas(areas));

    // A lone pattern keeps link score 100 for the single-pattern path.
    std::vector<QRPatternRecord> one = {Pattern(100, 100)};
    base.AssembleQRPatterns(one, areas, true);
    EXPECT_EQ(100, one[0].linkScore);
}
