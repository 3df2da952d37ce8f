/*
 * Checks how the finder and alignment pattern records turn raw estimates into their stored fields.
 * The finder record is built both from one point with two module sizes and from coordinate lists,
 * then handed to FinderPatternInfo, which assigns the corner roles by list position. The alignment
 * record is tested for matching a new estimate and for merging with it, which yields a new record
 * that still shares the ring points of the old one.
 */
#include "locate/QRPatternRecords.h"

#include <gtest/gtest.h>

using namespace zxing;
using namespace zxing::qrcode;
using velorin::VLRef;

TEST(QRPatternRecordsTest, FinderPatternFromCornerEvidence) {
    // The module size is the mean of the two sizes, (3 + 5) / 2 = 4. Only the base point is
    // clamped: x = -2 becomes 0 there, while centreEstimates[0] keeps -2 and the unset estimates
    // stay at -1.
    const float sizes[2] = {3.0f, 5.0f};
    FinderPattern p(sizes, -1, true, -2.0f, 7.5f);
    EXPECT_EQ(0.0f, p.GetX());  // the base point never goes negative
    EXPECT_EQ(7.5f, p.GetY());
    EXPECT_EQ(-2.0f, p.centreEstimates[0].GetX());
    EXPECT_EQ(-1.0f, p.centreEstimates[1].GetX());
    EXPECT_EQ(-1.0f, p.centreEstimates[2].GetY());
    EXPECT_EQ(4.0f, p.GetEstimatedModuleSize());
    EXPECT_EQ(1, p.count);
    EXPECT_TRUE(p.estimated);
    EXPECT_EQ(-1, p.tag);
    EXPECT_TRUE(p.horizontalRingPoints.empty());
}

TEST(QRPatternRecordsTest, FinderPatternFromLinesAndInfo) {
    const float xs[3] = {10.0f, 10.5f, -1.0f}, ys[3] = {20.0f, 19.5f, -1.0f}, sizes[2] = {2.0f, 2.5f};
    VLRef<FinderPattern> p(new FinderPattern(xs, ys, sizes));
    EXPECT_EQ(10.0f, p->GetX());
    EXPECT_EQ(19.5f, p->centreEstimates[1].GetY());
    EXPECT_EQ(-1.0f, p->centreEstimates[2].GetX());
    EXPECT_EQ(2.25f, p->GetEstimatedModuleSize());

    // A lone pattern takes the top-left role and leaves the others null. With three, the list
    // order is bottom-left, top-left, top-right.
    FinderPatternInfo single({p}, true);
    EXPECT_EQ(p, single.GetTopLeft());
    EXPECT_FALSE(single.GetBottomLeft());
    EXPECT_FALSE(single.GetTopRight());
    VLRef<FinderPattern> q(new FinderPattern(xs, ys, sizes)), r(new FinderPattern(xs, ys, sizes));
    FinderPatternInfo three({p, q, r}, false);
    EXPECT_EQ(p, three.GetBottomLeft());
    EXPECT_EQ(q, three.GetTopLeft());
    EXPECT_EQ(r, three.GetTopRight());

    FinderPatternRingPoints ring;
    EXPECT_EQ(-1, ring.lineIndex);
    EXPECT_EQ(-1, ring.centreEnd.x);
}

TEST(QRPatternRecordsTest, AlignmentEstimateMatchAndMerge) {
    // MatchesEstimate takes the size first, then row and column. The given size also bounds the
    // position: with 0.5, row 41 is 1 away from 40 and fails.
    const float xs[2] = {30.0f, 31.0f}, ys[2] = {40.0f, 41.0f};
    AlignmentPattern big(xs, ys, 3.0f);
    EXPECT_EQ(-1, big.ringPoints->top.x);
    EXPECT_TRUE(big.MatchesEstimate(0.5f, 40.0f, 30.0f));   // d = 2.5 <= own size 3
    EXPECT_FALSE(big.MatchesEstimate(0.5f, 41.0f, 30.0f));  // row off by more than the size
    AlignmentPattern small(xs, ys, 1.0f);
    EXPECT_FALSE(small.MatchesEstimate(3.0f, 40.0f, 30.0f));  // d = 2 above 1 and 1

    big.ringPoints->left = VLPoint_<int>(27, 40);
    // Rows go before columns here too. Each value is averaged with the old one: x (30 + 32) / 2 =
    // 31, run centre x (31 + 35) / 2 = 33, size (3 + 5) / 2 = 4.
    const float ys2[2] = {42.0f, 45.0f}, xs2[2] = {32.0f, 35.0f};
    VLRef<AlignmentPattern> merged = big.MergeEstimate(ys2, xs2, 5.0f);
    EXPECT_EQ(31.0f, merged->GetX());
    EXPECT_EQ(41.0f, merged->GetY());
    EXPECT_EQ(33.0f, merged->runCentre.GetX());
    EXPECT_EQ(43.0f, merged->runCentre.GetY());
    EXPECT_EQ(4.0f, merged->estimatedModuleSize);
    EXPECT_EQ(big.ringPoints, merged->ringPoints);  // shared, not a fresh record

    AlignmentPattern computed(-3.0f, 8.0f, 2.0f);
    EXPECT_EQ(0.0f, computed.GetX());
    EXPECT_EQ(0.0f, computed.spanCentre.GetX());
}
