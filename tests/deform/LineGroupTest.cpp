// Line groups: positions along their chains and polylines, merging, joining segments end to end,
// and the grid-line operations on finished groups.
#include <gtest/gtest.h>

#include "LineSetFixture.h"

using namespace velorin::qtx;
using namespace deformtest;

TEST(LineGroup, PositionsAlongChainAndPolyline) {
    LineSet set(100, 60, 6.0f, {{10, 20, 50, 24}});
    LineGroup& g = set.G(set.Group({0}));
    struct Case {
        int v, near, onPolyline;
    };
    // Step 6: up to one step past either end the segment's line is extrapolated; beyond, only
    // extension points answer. The polyline holds its end values and truncates.
    const Case cases[] = {{30, 22, 22}, {35, 23, 22}, {56, 25, 24}, {57, -1, 24}, {4, 19, 20}, {3, -1, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(g.PositionNear(c.v), c.near);
        EXPECT_EQ(g.PositionOnPolyline(c.v), c.onPolyline);
    }
    // With tail points the reach grows to 70. Halfway between (60, 26) and (70, 30) both methods
    // give 28, while 75 lies past the last tail point and is refused, as no step is added there.
    g.tailPoints = Pts({{60, 26}, {70, 30}});
    EXPECT_EQ(g.PositionNear(65), 28);
    EXPECT_EQ(g.PositionOnPolyline(65), 28);
    EXPECT_EQ(g.PositionNear(75), -1);
}

TEST(LineGroup, DistancesToSegmentsAndChains) {
    const velorin::VL_LineSegmentEnhanced seg(VLPoint_<int>(0, 0), VLPoint_<int>(10, 0));
    struct Case {
        int x, y;
        float distance;
        bool interior;
    };
    // The first two points lie 3 px past an end and 4 px to the side, so the distance to that end
    // is 5. The third projects inside the segment and takes its perpendicular distance.
    const Case cases[] = {{-3, 4, 5.0f, false}, {13, 4, 5.0f, false}, {5, -3, 3.0f, true}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // it unwritten.
        bool interior = !c.interior;
        EXPECT_FLOAT_EQ(DistancePointToSegment(VLPoint_<int>(c.x, c.y), seg, interior), c.distance);
        EXPECT_EQ(interior, c.interior);
    }

    LineSet set(100, 60, 6.0f, {{10, 20, 30, 20}, {40, 22, 60, 22}, {15, 26, 25, 26}, {45, 27, 55, 27}, {70, 27, 80, 27}});
    const LineGroup& g = set.G(set.Group({0, 1}));
    EXPECT_FLOAT_EQ(g.DistanceToChain(VLPoint_<int>(10, 25)), 5.0f);  // the chain's first coordinate
    EXPECT_EQ(g.DistanceToChain(VLPoint_<int>(9, 25)), -1.0f);
    EXPECT_EQ(g.DistanceToChain(VLPoint_<int>(61, 25)), -1.0f);
    // The gap is bridged by the line from (30, 20) to (40, 22), direction (10, 2). The point is
    // (5, 5) away from its start, so the cross product 10 * 5 - 2 * 5 = 40 over the length
    // sqrt(104) is the distance.
    EXPECT_NEAR(g.DistanceToChain(VLPoint_<int>(35, 25)), 40.0 / std::sqrt(104.0), 1e-4);  // on the gap
    // Midpoints (20, 26) and (50, 27) count; (75, 27) lies beyond the chain.
    EXPECT_FLOAT_EQ(g.MeanDistanceOf(set.G(set.Group({2, 3}))), 5.5f);
    // The one midpoint is beyond the chain, so nothing is left to average and -1 is returned; a
    // caller must not take it for a small distance.
    EXPECT_EQ(g.MeanDistanceOf(set.G(set.Group({4}))), -1.0f);
}

TEST(LineGroup, TracerWalksACopyOfThePolyline) {
    LineSet set(100, 60, 6.0f, {{10, 20, 30, 20}, {40, 22, 60, 22}, {70, 40, 90, 40}});
    LineGroup& g = set.G(set.Group({0, 1}));
    g.headPoints = Pts({{4, 20}});
    g.tailPoints = Pts({{66, 22}, {72, 22}});
    // The second argument picks the starting piece: 0 the very first, 1 the first segment after
    // the head points, 2 the last piece of the tail. Seven points make six pieces, so these are
    // indexes 0, 1 and 5.
    GroupLineSegmentTracer fromStart(g, 0), fromSegments(g, 1), fromTail(g, 2);
    EXPECT_EQ(fromStart.pointCount, 7);
    EXPECT_EQ(fromStart.polyline, Pts({{4, 20}, {10, 20}, {30, 20}, {40, 22}, {60, 22}, {66, 22}, {72, 22}}));
    EXPECT_EQ(fromSegments.index, 1);
    EXPECT_EQ(fromTail.index, 5);
    EXPECT_TRUE(fromTail.more);
    g.tailPoints.clear();  // the tracer keeps its copy
    EXPECT_EQ(fromTail.polyline.size(), 7u);
    // At the last piece Next fails and clears more, after which Previous fails too.
    EXPECT_FALSE(fromTail.Next());
    EXPECT_FALSE(fromTail.Previous());
    EXPECT_TRUE(fromStart.Next());
    EXPECT_EQ(fromStart.index, 1);

    // Asked to start in the tail of a group without tail points, the tracer has no piece to stand
    // on and reports that through more.
    const GroupLineSegmentTracer noTail(set.G(set.Group({2})), 2);
    EXPECT_FALSE(noTail.more);
}

TEST(LineGroup, MergeKeepsOrderAndRenamesTheAbsorbed) {
    for (bool atHead : {true, false}) {
        SCOPED_TRACE(atHead);
        LineSet set(100, 60, 6.0f, {{10, 20, 20, 20}, {25, 20, 35, 20}, {40, 20, 60, 20}});
        // Group ids follow creation order, so a is 0 and b is 1. The values 8 and 5 appear in the
        // lists of both groups on purpose, to show that merging removes duplicates.
        const int a = set.Group({2}), b = set.Group({0, 1});
        set.G(a).side3Neighbours = {7, 8};
        set.G(a).relatedGroups = {1, 5};
        set.G(a).headPoints = Pts({{38, 20}});
        set.G(b).side3Neighbours = {8, 9};
        set.G(b).relatedGroups = {3, 5};
        set.G(b).headPoints = Pts({{4, 20}});
        set.G(b).headBlockers = {4};
        set.G(a).MergeGroup(b, atHead);
        const LineGroup& g = set.G(a);
        // The absorbed group keeps its place in the vector but carries the survivor's id, and its
        // segments are renamed too, so an old index still leads to the survivor.
        EXPECT_EQ(set.G(b).id, a);
        EXPECT_EQ(set.Info(0).groupId, a);
        EXPECT_EQ(set.Info(1).groupId, a);
        EXPECT_EQ(g.relatedGroups, (std::vector<int>{1, 3, 5}));
        // Merging at the head puts the absorbed group's segments and neighbours first and takes
        // over its head points and blockers, since its start is now the start of the chain. In the
        // other case the surviving head stays. The related groups come out sorted either way.
        if (atHead) {
            EXPECT_EQ(g.segments, (std::vector<int>{0, 1, 2}));
            EXPECT_EQ(g.side3Neighbours, (std::vector<int>{8, 9, 7}));
            EXPECT_EQ(g.headPoints, Pts({{4, 20}}));
            EXPECT_EQ(g.headBlockers, std::vector<int>{4});
        } else {
            EXPECT_EQ(g.segments, (std::vector<int>{2, 0, 1}));
            EXPECT_EQ(g.side3Neighbours, (std::vector<int>{7, 8, 9}));
            EXPECT_EQ(g.headPoints, Pts({{38, 20}}));
        }
        EXPECT_EQ(set.G(b).segments, (std::vector<int>{0, 1}));  // the absorbed group keeps its vectors
    }
}

TEST(LineGroup, JoinsTheContinuationAndThePiecesOnTheGap) {
    // 0 the seed, 1 its continuation 20 px before it, 2 a piece on the gap, 3 a line 7 px above.
    enum FieldKind { kNoField, kFreshField, kNoDirection };
    // Without a field, and with a fresh one, the seed takes in the continuation and then the piece
    // on the gap, giving 1, 2, 0 from left to right. A field whose direction is zero everywhere
    // supports no join, so the seed stays alone.
    struct Case {
        FieldKind field;
        std::vector<int> segments;
    };
    const Case cases[] = {{kNoField, {1, 2, 0}}, {kFreshField, {1, 2, 0}}, {kNoDirection, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        LineSet set(120, 80, 6.0f, {{40, 50, 70, 50}, {5, 50, 20, 50}, {24, 50, 30, 50}, {5, 43, 35, 43}});
        if (c.field != kNoField) {
            OrientationVectorField& field = set.UseField();
            if (c.field == kNoDirection)
                for (auto& cell : field.cells) cell.direction[0][0] = cell.direction[0][1] = 0;
        }
        LineGroup& g = set.G(set.Group({0}));
        // Each successful call may open the way for another, so joining repeats until it fails;
        // the cap of 10 keeps a faulty join from looping forever.
        for (int i = 0; i < 10 && g.JoinAtHead(30, 10); ++i) {
        }
        EXPECT_EQ(g.segments, c.segments);
        if (c.field != kNoDirection) {
            EXPECT_EQ(set.Info(1).groupId, 0);
            EXPECT_EQ(set.Info(2).groupId, 0);
            // The line above lies alongside at 7 px (under 1.3 modules) on the 3 side.
            EXPECT_EQ(g.side3Neighbours, std::vector<int>{3});
        }
        // Being a neighbour is not membership: the line above stays without a group in each case.
        EXPECT_EQ(set.Info(3).groupId, -1);
    }
}

TEST(LineGroup, ExtensionsBetweenNeighboursReachTheBorders) {
    struct Case {
        int start;
        std::vector<VLPoint_<int>> head;
    };
    // Step 6: a start under one step from 0 gets no head points, one between one and two steps two.
    const Case cases[] = {{10, Pts({{4, 32}, {0, 32}})}, {5, {}}, {18, Pts({{12, 32}, {6, 32}, {0, 32}})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        LineSet set(100, 60, 6.0f, {{0, 20, 99, 20}, {0, 44, 99, 44}, {c.start, 32, 88, 32}});
        const int lower = set.Group({0}), upper = set.Group({1});
        LineGroup& g = set.G(set.Group({2}));
        // The numbers 0, 1 and 2 are grid positions of lower, this group and upper, so y is 20 +
        // 24 * 1 / 2 = 32. The tail steps from 88 to 94 and is then cut to the last column, 99.
        g.FillExtensionsBetween(1, set.G(lower), 0, set.G(upper), 2);
        EXPECT_EQ(g.headPoints, c.head);
        EXPECT_EQ(g.tailPoints, Pts({{94, 32}, {99, 32}}));
    }
    // Three lines at positions 0, 1 and 3: a third of the way from the lower line.
    LineSet set(100, 60, 6.0f, {{0, 20, 99, 20}, {0, 50, 99, 50}, {50, 30, 88, 30}});
    const int lower = set.Group({0}), upper = set.Group({1});
    LineGroup& g = set.G(set.Group({2}));
    g.FillExtensionsBetween(1, set.G(lower), 0, set.G(upper), 3);
    // Here y is 20 + 30 * 1 / 3 = 30, and the point nearest the segment comes first, one step
    // before its start: 50 - 6 = 44.
    EXPECT_EQ(g.headPoints.front(), VLPoint_<int>(44, 30));
}

TEST(LineGroup, IntersectionsOfRowAndColumnGroups) {
    LineSet set(100, 60, 6.0f,
                {{10, 30, 45, 31}, {55, 31, 90, 33}, {50, 5, 51, 55}, {80, 5, 80, 55}, {10, 40, 90, 40}});
    LineGroup& row = set.G(set.Group({0, 1}));
    LineGroup& column = set.G(set.Group({2}));
    LineGroup& secondColumn = set.G(set.Group({3}));
    LineGroup& otherRow = set.G(set.Group({4}));
    VLPoint_<int> p(0, 0);
    // Two rows have no crossing, and a failed call overwrites the point with INT_MIN, so a caller
    // cannot go on with a stale position.
    EXPECT_FALSE(row.IntersectWith(otherRow, p));
    EXPECT_EQ(p, VLPoint_<int>(INT_MIN, INT_MIN));
    // One tracer walks the row across the columns in order.
    EXPECT_TRUE(row.IntersectWith(column, p));
    EXPECT_EQ(p, VLPoint_<int>(51, 31));
    EXPECT_TRUE(row.IntersectWith(secondColumn, p));
    EXPECT_EQ(p, VLPoint_<int>(80, 32));
    // Swapping the roles must not move the crossing. Near y = 31 the column's x is about 50.5,
    // rounded to 51, and the row's gap is level at 31 there.
    EXPECT_TRUE(column.IntersectWith(row, p));
    EXPECT_EQ(p, VLPoint_<int>(51, 31));
}

TEST(LineGroup, ChainLengthFractionsAndSamples) {
    LineSet set(100, 60, 6.0f, {{10, 20, 30, 20}, {40, 20, 60, 20}, {20, 40, 60, 40}});
    const LineGroup& g = set.G(set.Group({0, 1}));
    // The chain length includes the gap: 20 + 10 + 20 = 50. Fraction 0.5 is therefore 25 px from
    // the start, at x = 35 inside the gap. Fractions below 0 fail and leave the point untouched.
    EXPECT_FLOAT_EQ(g.GetChainLength(), 50.0f);
    struct Case {
        float fraction;
        bool ok;
        VLPoint_<int> point;
    };
    const Case cases[] = {{0.0f, true, {10, 20}}, {1.0f, true, {60, 20}}, {0.5f, true, {35, 20}}, {-0.1f, false, {-1, -1}}};
    for (const Case& c : cases) {
        VLPoint_<int> p(-1, -1);
        EXPECT_EQ(g.GetPointAtFraction(c.fraction, p), c.ok);
        EXPECT_EQ(p, c.point);
    }
    // Fractions measure the segments only, skipping the gap.
    std::vector<VLPoint_<int>> points;
    // The fractions are steps that add up, measured over 40 px of segments: 0.25 is 10 px, at x =
    // 20, and 0.75 is 30 px, which is 10 px into the second segment, at x = 50. The first and last
    // outputs are the chain's own ends.
    g.SampleByFractions({0.25f, 0.5f, 0.25f}, points);
    EXPECT_EQ(points, Pts({{10, 20}, {20, 20}, {50, 20}, {60, 20}}));
    std::vector<VLPoint_<int>> beyond;
    // The running sum reaches 0.5 + 0.75 = 1.25, past the end, so that slot is left at (0, 0)
    // while the end point is still written. The output keeps one more point than there are
    // fractions.
    g.SampleByFractions({0.5f, 0.75f, 0.25f}, beyond);
    EXPECT_EQ(beyond, Pts({{10, 20}, {30, 20}, {0, 0}, {60, 20}}));

    const int upper = 0, lower = set.Group({2});
    EXPECT_TRUE(CompareGroupPosition(set.frame->groups, upper, lower));
    EXPECT_FALSE(CompareGroupPosition(set.frame->groups, lower, upper));
}

TEST(LineGroup, ExtensionOffsetMeetsWhereTheRangesMeet) {
    // Disjoint ranges [0, 20] and [30, 40]: measured at 25, beyond both near ends.
    EXPECT_EQ(ExtensionOffset(Pts({{0, 10}, {10, 10}, {20, 12}}), Pts({{30, 15}, {40, 15}}), 0), -3);
    EXPECT_EQ(ExtensionOffset(Pts({{0, 10}, {20, 12}, {40, 14}}), Pts({{10, 20}, {30, 22}}), 0), -10);
    // Axis 1 swaps the coordinates: y is the position along the lines and x is compared. The
    // result is first minus second, hence negative when the first has the smaller coordinate.
    EXPECT_EQ(ExtensionOffset(Pts({{10, 0}, {12, 20}}), Pts({{20, 5}, {21, 30}}), 1), -9);
    // An empty polyline has no position to measure, so the offset is 0.
    EXPECT_EQ(ExtensionOffset({}, Pts({{1, 1}}), 0), 0);
}
