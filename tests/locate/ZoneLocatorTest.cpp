#include "locate/ZoneLocator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::Bar;
using velorin::test::ZoneRegion;

namespace {

using P = VLPoint_<int>;

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(ZoneLocatorTest, AxisSegmentOfPlainAndMarkedBlocks) {
    CodeConnBlock bar = Bar(10, 20, 4, 40);
    VL_LineSegmentEnhanced seg;
    BuildBlockAxisSegment(bar, seg, kNoDirection);  // first long side runs down: faces 0 degrees
    EXPECT_EQ(P(14, 20), seg.start);
    EXPECT_EQ(P(14, 60), seg.end);
    BuildBlockAxisSegment(bar, seg, 180);
    EXPECT_EQ(P(10, 20), seg.start);
    EXPECT_EQ(P(10, 60), seg.end);

    // Marked corner 1: the marked edge P1P2, kept when the edge into the
    // corner runs along the direction, else moved across the block.
    bar.sideIndex = 1;
    BuildBlockAxisSegment(bar, seg, 0);
    EXPECT_EQ(P(14, 20), seg.start);
    EXPECT_EQ(P(14, 60), seg.end);
    BuildBlockAxisSegment(bar, seg, 180);
    EXPECT_EQ(P(10, 20), seg.start);
    EXPECT_EQ(P(10, 60), seg.end);
    bar.markedEdgeAngleOffset = 90;  // moved along d + offset - 90
    BuildBlockAxisSegment(bar, seg, 180);
    EXPECT_EQ(P(10, 20), seg.start);
}

TEST(ZoneLocatorTest, GrowsAZoneOfParallelBarsBothWays) {
    std::vector<CodeConnBlock> bars;
    for (int i = 0; i < 8; ++i) bars.push_back(Bar(100 + 6 * i, 50, 2, 40));
    bars.push_back(Bar(300, 50, 2, 40));  // far away: not part of the zone
    ZoneRegion zr(bars);
    ContourBlockZone zone;
    zr.Grow(3, zone);
    EXPECT_EQ(Sorted(zone.blocks), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Ordered along the zone: one end at the front, the other at the back.
    EXPECT_EQ(0, zone.blocks.front());
    EXPECT_EQ(7, zone.blocks.back());
    ASSERT_EQ(8u, zone.members.size());
    EXPECT_EQ(3, zone.members[0].index);
    EXPECT_EQ(0.0f, zone.members[0].position);
    EXPECT_EQ(P(120, 50), zone.axisLine.start);  // the seed's right edge
    // Signed distances from the axis: one sign on each side of it.
    for (const BarLineRecord& m : zone.members) {
        if (m.index == 3) continue;
        EXPECT_FLOAT_EQ(std::fabs(bars[m.index].centre.x - 120.0f), std::fabs(m.position)) << m.index;
        EXPECT_EQ(m.index > 3, m.position * zone.members[1].position > 0) << m.index;
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kBlockInZone, zr.flags[i]) << i;
    EXPECT_EQ(0, zr.flags[8]);
    EXPECT_FALSE(zone.hasMarkedBlock);
}

TEST(ZoneLocatorTest, SeedRejectedAtALengthOf128Widths) {
    for (int length : {127, 128}) {
        std::vector<CodeConnBlock> bars = {Bar(100, 20, 1, length), Bar(102, 20, 1, length)};
        ZoneRegion zr(bars);
        ContourBlockZone zone;
        zr.Grow(0, zone);
        if (length == 128) {
            EXPECT_TRUE(zone.blocks.empty());
            EXPECT_EQ(0, zr.flags[0]);
        } else {
            EXPECT_EQ(2u, zone.blocks.size());
        }
    }
    // A seed from the second list never starts a one-dimensional zone.
    ZoneRegion zr({Bar(100, 20, 2, 40)}, {Bar(106, 20, 2, 40)});
    ContourBlockZone zone;
    zr.Grow(1, zone);
    EXPECT_TRUE(zone.blocks.empty());
}

TEST(ZoneLocatorTest, AngleToleranceDependsOnTheBarLength) {
    const struct {
        int length, angle;
        bool joins;
    } cases[] = {
        {6, 16, true}, {6, 17, false}, {6, 164, true}, {7, 8, true}, {7, 9, false}, {7, 172, true},
    };
    for (const auto& c : cases) {
        // Seed of length 6 and width 1; its right edge is at x = 101, the
        // neighbour's centre one pixel beyond.
        std::vector<CodeConnBlock> bars = {Bar(100, 20, 1, 6)};
        CodeConnBlock q = Bar(102, 20, 1, c.length, c.angle);
        q.centre = P(102, 23);
        bars.push_back(q);
        ZoneRegion zr(bars);
        ContourBlockZone zone;
        zr.Grow(0, zone);
        EXPECT_EQ(c.joins ? 2u : 1u, zone.blocks.size()) << c.length << " " << c.angle;
    }
}

TEST(ZoneLocatorTest, LightBarsStayOutOfADarkZone) {
    std::vector<CodeConnBlock> bars = {Bar(100, 50, 2, 40), Bar(106, 50, 2, 40, 0, 0), Bar(94, 50, 2, 40)};
    ZoneRegion zr(bars);
    ContourBlockZone zone;
    zr.Grow(0, zone);
    EXPECT_EQ(Sorted(zone.blocks), (std::vector<int>{0, 2}));
    EXPECT_EQ(0, zr.flags[1]);
}

TEST(ZoneLocatorTest, NoFlagsStillJoinsEachBarOnce) {
    std::vector<CodeConnBlock> bars;
    for (int i = 0; i < 5; ++i) bars.push_back(Bar(100 + 6 * i, 50, 2, 40));
    ZoneRegion zr(bars);
    ContourBlockZone zone;
    QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(&zr.region, 2, zone, zr.entries, false, nullptr);
    EXPECT_EQ(Sorted(zone.blocks), (std::vector<int>{0, 1, 2, 3, 4}));
    ContourBlockZone none;
    QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(nullptr, 0, none, zr.entries, false, nullptr);
    QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(&zr.region, 99, none, zr.entries, false, nullptr);
    EXPECT_TRUE(none.blocks.empty());
}

TEST(ZoneLocatorTest, SearchQuadAndSweptQuad) {
    VL_LineSegmentEnhanced seg(P(10, 10), P(10, 30));  // runs down: 90 degrees
    P q[4];
    ASSERT_TRUE(BuildSearchQuadAtSegmentEnd(seg, q, 8, 14, 90, 0, 0));
    EXPECT_EQ(P(24, 24), q[0]);
    EXPECT_EQ(P(10, 24), q[1]);
    EXPECT_EQ(P(10, 16), q[2]);
    EXPECT_EQ(P(24, 16), q[3]);
    // Against the reference angle by 180: the same quad turned; 9 off fails.
    ASSERT_TRUE(BuildSearchQuadAtSegmentEnd(seg, q, 8, 14, 270, 0, 1));
    EXPECT_EQ(P(24, 6), q[0]);
    EXPECT_FALSE(BuildSearchQuadAtSegmentEnd(seg, q, 8, 14, 99, 0, 0));
    EXPECT_TRUE(BuildSearchQuadAtSegmentEnd(seg, q, 8, 14, 98, 0, 0));

    seg.GetSweptQuad(3, q);
    EXPECT_EQ(P(13, 10), q[0]);
    EXPECT_EQ(P(7, 10), q[1]);
    EXPECT_EQ(P(7, 30), q[2]);
    EXPECT_EQ(P(13, 30), q[3]);
    seg.GetSweptQuad(-1, q);  // ten lengths
    EXPECT_EQ(P(210, 10), q[0]);
}

TEST(ZoneLocatorTest, BarHeightModeJoinsBarsAlignedAtOneEnd) {
    // Tall and short bars standing on one line, as postal codes have them.
    std::vector<CodeConnBlock> bars;
    for (int i = 0; i < 8; ++i) {
        const int length = i % 2 == 0 ? 20 : 10;
        bars.push_back(Bar(100 + 5 * i, 70 - length, 2, length));
    }
    bars.push_back(Bar(120, 20, 2, 10));  // above the line: not a member
    ZoneRegion zr(bars);
    // The entry's own index lists the bars by their feet, where its search
    // quadrilaterals lie.
    zr.entries[0].anchorType = 2;  // the axis segment's end
    zr.entries[0].index = new VLSpatialIndexOfPolygons(200, 400, 4);
    for (size_t i = 0; i < bars.size(); ++i)
        zr.entries[0].index->AddItemAtPixel(bars[i].centre.x, bars[i].corners[2].y, static_cast<int>(i));
    ContourBlockZone zone;
    QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(&zr.region, 0, zone, zr.entries, true, zr.flags.data());
    EXPECT_EQ(Sorted(zone.blocks), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(zone.members.empty());  // members are kept in the one-dimensional mode only
    EXPECT_EQ(0, zr.flags[8]);

    // A marked seed never starts a bar-height zone.
    bars[0].sideIndex = 1;
    ZoneRegion marked(bars);
    ContourBlockZone none;
    QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(&marked.region, 0, none, marked.entries, true, nullptr);
    EXPECT_TRUE(none.blocks.empty());
}
