// The orientation field, tracing group ends along it, the walks beside reference lines, and the
// linking of group ends into chains.
#include <gtest/gtest.h>

#include "LineSetFixture.h"

using namespace velorin::qtx;
using namespace deformtest;

namespace {

// Short horizontal and vertical segments all over a 200 x 200 image.
std::vector<std::array<int, 4>> Lattice() {
    std::vector<std::array<int, 4>> s;
    for (int y = 4; y < 200; y += 12)
        for (int x = 0; x < 184; x += 20) s.push_back({x, y, x + 16, y});
    for (int x = 6; x < 200; x += 12)
        for (int y = 2; y < 184; y += 20) s.push_back({x, y, x, y + 16});
    return s;
}

}  // namespace

TEST(OrientationField, TolerancesWidenWithEachRefinement) {
    LineSet set(200, 200, 8.0f, Lattice());
    OrientationVectorField& field = set.UseField();
    const VLPoint_<int> p(100, 100);
    struct Answer {
        int angle0, angle1, tolerance;
    };
    auto ask = [&]() {
        Answer a{-1, -1, -1};
        int t0 = -1, t1 = -1;
        a.angle0 = field.GetOrientation(p, 0, t0);
        a.angle1 = field.GetOrientation(p, 1, t1);
        EXPECT_EQ(t0, t1);
        a.tolerance = t0;
        return a;
    };
    // Fresh: the default directions; then 7 after the build, 9 and 11 after reweights.
    std::vector<int> tolerances;
    Answer a = ask();
    EXPECT_EQ(a.angle0, 0);
    EXPECT_EQ(a.angle1, 90);
    tolerances.push_back(a.tolerance);
    field.BuildFromSegments(false, velorin::VL_Quad());
    for (int i = 0; i < 3; ++i) {
        if (i) field.Reweight();
        a = ask();
        EXPECT_EQ(a.angle0, 0);
        EXPECT_EQ(a.angle1, 90);
        tolerances.push_back(a.tolerance);
    }
    EXPECT_EQ(tolerances, (std::vector<int>{5, 7, 9, 11}));

    for (auto& cell : field.cells) cell.direction[1][0] = cell.direction[1][1] = 0;
    int kept = 42;
    EXPECT_EQ(field.GetOrientation(p, 1, kept), -1);
    EXPECT_EQ(kept, 42);
    EXPECT_EQ(field.GetOrientationOneSided(p, 0, kept, true), 0);
}

TEST(OrientationField, SegmentsTiltTheCellsNearThem) {
    // Rows tilted by about 11 degrees: the built field follows them, the fresh one does not.
    std::vector<std::array<int, 4>> rows;
    for (int y = 10; y < 190; y += 12)
        for (int x = 0; x < 180; x += 20) rows.push_back({x, y, x + 15, y + 3});
    LineSet set(200, 200, 8.0f, rows);
    OrientationVectorField& field = set.UseField();
    int t = -1;
    field.BuildFromSegments(false, velorin::VL_Quad());
    EXPECT_EQ(field.GetOrientation(VLPoint_<int>(100, 100), 0, t), 11);
    // A quad overrides the segments inside it: its top and bottom edges run at 0 degrees.
    const VLPoint_<int> c[4] = {{40, 40}, {160, 40}, {160, 160}, {40, 160}};
    field.BuildFromSegments(true, velorin::VL_Quad(c));
    EXPECT_EQ(field.GetOrientation(VLPoint_<int>(100, 100), 0, t), 0);
    EXPECT_EQ(field.GetOrientation(VLPoint_<int>(100, 100), 1, t), 90);
}

TEST(GroupTracing, TraceRunsToTheBorderJoinsOrStops) {
    struct Case {
        const char* what;
        std::vector<std::array<int, 4>> segments;
        std::vector<int> segmentsAfter;
        std::vector<VLPoint_<int>> head;
        std::vector<int> blockers;
    };
    const Case cases[] = {
        {"open", {{40, 30, 70, 30}}, {0}, Pts({{34, 30}, {28, 30}, {22, 30}, {16, 30}, {10, 30}, {4, 30}, {0, 30}}), {}},
        // The facing end of a group on the line is merged; the trace goes on from its head.
        {"joins", {{40, 30, 70, 30}, {20, 31, 26, 31}}, {1, 0}, Pts({{14, 31}, {8, 31}, {2, 31}, {0, 31}}), {}},
        // A steep piece on the way stops the trace and is recorded.
        {"blocked", {{40, 30, 70, 30}, {20, 30, 26, 32}}, {0}, Pts({{34, 30}, {28, 30}}), {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineSet set(100, 60, 6.0f, c.segments);
        set.UseField();
        const int id = set.Group({0});
        if (c.segments.size() > 1) set.Group({1});
        LineGroup& g = set.G(id);
        int steps = 0;
        while (g.TraceHeadStep(-1) && steps < 100) ++steps;
        EXPECT_EQ(g.segments, c.segmentsAfter);
        EXPECT_EQ(g.headPoints, c.head);
        EXPECT_EQ(g.headBlockers, c.blockers);
    }
    LineSet set(100, 60, 6.0f, {{40, 30, 70, 30}, {50, 0, 50, 20}});
    set.UseField();
    LineGroup& row = set.G(set.Group({0}));
    while (row.TraceTailStep(-1)) {
    }
    EXPECT_EQ(row.tailPoints, Pts({{76, 30}, {82, 30}, {88, 30}, {94, 30}, {99, 30}}));
    // A column already touching the top border ends without a point.
    LineGroup& column = set.G(set.Group({1}));
    EXPECT_FALSE(column.TraceHeadStep(-1));
    EXPECT_TRUE(column.headPoints.empty());
}

TEST(GroupTracing, WalksEndWithoutDirectionOrProgress) {
    // A module under half a pixel gives a trace step of 0: no step makes progress.
    LineSet tiny(100, 60, 0.4f, {{40, 30, 70, 30}});
    tiny.UseField();
    EXPECT_FALSE(tiny.G(tiny.Group({0})).TraceHeadStep(-1));
    EXPECT_TRUE(tiny.G(0).headPoints.empty());
    tiny.frame->TraceAllGroups();
    EXPECT_EQ(tiny.frame->rootGroupCount, 1);

    // A field with no row direction anywhere: nothing extends, nothing walks.
    LineSet set(200, 100, 6.0f, {{10, 50, 40, 50}, {100, 50, 130, 50}, {10, 60, 190, 60}});
    for (auto& cell : set.UseField().cells) cell.direction[0][0] = cell.direction[0][1] = 0;
    LineGroup& g = set.G(set.Group({0}));
    const int preferred = set.Group({1}), reference = set.Group({2});
    EXPECT_FALSE(g.TraceTailStep(-1));
    int p = preferred, q = reference;
    const int excluded[2] = {-1, -1};
    EXPECT_TRUE(g.BridgeTailTo(VLPoint_<int>(40, 50), VLPoint_<int>(150, 50), p, q, excluded));
    EXPECT_TRUE(g.ExtendAlongReference({reference}, false, false, 1, false));
    EXPECT_EQ(g.segments, std::vector<int>{0});
    EXPECT_TRUE(g.tailPoints.empty());
}

TEST(GroupWalks, BridgeJoinsThePreferredGroupOnly) {
    LineSet set(200, 100, 6.0f, {{10, 50, 40, 50}, {100, 50, 130, 50}, {70, 51, 90, 51}});
    set.UseField();
    LineGroup& g = set.G(set.Group({0}));
    int preferred = set.Group({1}), reference = -1;
    const int other = set.Group({2});
    const int excluded[2] = {-1, -1};
    EXPECT_TRUE(g.BridgeTailTo(VLPoint_<int>(40, 50), VLPoint_<int>(150, 50), preferred, reference, excluded));
    EXPECT_EQ(g.segments, (std::vector<int>{0, 1}));
    EXPECT_EQ(set.G(other).id, other);
    // An offset beyond three lines does nothing.
    EXPECT_FALSE(g.ExtendAlongReference({other}, false, true, 4, false));
    EXPECT_EQ(g.segments, (std::vector<int>{0, 1}));
}

TEST(GroupWalks, ExtendAlongReferenceJoinsAtTheExpectedSpacing) {
    // Reference row at y = 40; the group at y = 46 continues at x 100..130 after a gap without
    // edges; a piece at y = 52 (two lines away) must not be taken.
    LineSet set(200, 100, 6.0f, {{10, 40, 190, 40}, {10, 46, 40, 46}, {100, 46, 130, 46}, {60, 52, 90, 52}});
    set.UseField();
    const int reference = set.Group({0});
    LineGroup& g = set.G(set.Group({1}));
    const int far = set.Group({2}), wrong = set.Group({3});
    EXPECT_TRUE(g.ExtendAlongReference({reference}, false, true, 1, false));
    EXPECT_EQ(g.segments, (std::vector<int>{1, 2}));
    EXPECT_EQ(set.G(far).id, set.G(g.id).id);
    EXPECT_EQ(set.G(wrong).id, wrong);
}

TEST(GroupLinking, SingleChainMergesFromScore26) {
    // G's head neighbour B scores 50 without a reference group, 10 less when B has no tail
    // blockers, halved when B was blocked at its head too.
    struct Case {
        bool tailBlocked, headBlocked;
        int score;
        bool merged;
    };
    const Case cases[] = {{true, true, 25, false}, {true, false, 50, true}, {false, true, 20, false}, {false, false, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        LineSet set(200, 100, 6.0f,
                    {{100, 50, 140, 50}, {150, 50, 180, 50}, {30, 50, 60, 50}, {70, 50, 90, 50}, {10, 80, 40, 80}});
        const int g = set.Group({0, 1}), b = set.Group({2, 3}), other = set.Group({4});
        set.G(g).headNeighbours = {b};
        if (c.tailBlocked) set.G(b).tailBlockers = {other};
        if (c.headBlocked) set.G(b).headBlockers = {other};
        std::vector<LineGroup::ChainCandidate> candidates;
        set.G(g).FindEndChains(true, candidates);
        ASSERT_EQ(candidates.size(), 1u);
        ASSERT_EQ(candidates[0].links.size(), 1u);
        EXPECT_EQ(candidates[0].links[0].from, g);
        EXPECT_EQ(candidates[0].links[0].to, b);
        EXPECT_EQ(candidates[0].links[0].score, c.score);
        set.frame->LinkGroupEnds();
        EXPECT_EQ(set.G(b).id == g, c.merged);
        EXPECT_EQ(set.G(g).segments, c.merged ? (std::vector<int>{2, 3, 0, 1}) : (std::vector<int>{0, 1}));
    }
}

TEST(GroupLinking, ThreeNeighboursGiveNoChain) {
    LineSet set(200, 100, 6.0f,
                {{100, 50, 140, 50}, {30, 50, 60, 50}, {10, 80, 40, 80}, {5, 20, 30, 20}, {150, 50, 190, 50}});
    const int g = set.Group({0}), a = set.Group({1}), b = set.Group({2}), c = set.Group({3}), behind = set.Group({4});
    // A neighbour behind the head is dropped when the list is cleaned.
    set.G(g).headNeighbours = {a, b, behind};
    std::vector<LineGroup::ChainCandidate> candidates;
    set.G(g).FindEndChains(true, candidates);
    EXPECT_EQ(candidates.size(), 2u);
    EXPECT_EQ(set.G(g).headNeighbours, (std::vector<int>{a, b}));
    set.G(g).headNeighbours = {a, b, c};
    set.G(g).FindEndChains(true, candidates);
    EXPECT_TRUE(candidates.empty());
}

TEST(GroupLinking, EndNeighboursFromBlockersAndExtensionPoints) {
    LineSet set(200, 100, 6.0f, {{100, 50, 140, 50}, {150, 50, 180, 50}, {40, 50, 60, 50}, {65, 50, 80, 50},
                                 {20, 80, 60, 80}, {62, 80, 90, 80}});
    const int g = set.Group({0, 1}), beyond = set.Group({2, 3}), blocked = set.Group({4, 5});
    LineGroup& G = set.G(g);
    G.headPoints = Pts({{94, 50}, {88, 50}, {82, 50}});
    // The blocker, itself blocked, ends beyond G's head; the tail points of the group on the line
    // lie in G's head region.
    G.headBlockers = {blocked};
    set.G(blocked).tailBlockers = {g};
    set.G(beyond).tailPoints = Pts({{86, 50}});
    set.frame->pointIndex.Insert(VLPoint_<int>(86, 50), beyond, 0);
    EXPECT_TRUE(G.CollectEndNeighbours(true));
    EXPECT_EQ(G.headNeighbours, (std::vector<int>{beyond, blocked}));
    EXPECT_EQ(set.G(beyond).tailNeighbours, std::vector<int>{g});
    EXPECT_EQ(set.G(blocked).tailNeighbours, std::vector<int>{g});
    // Never blocked and with points in the region: alongside, as far as G knows.
    EXPECT_EQ(G.relatedGroups, std::vector<int>{beyond});
    EXPECT_FALSE(G.CollectEndNeighbours(false));
}

TEST(GroupLinking, AChainsSecondClaimOnAGroupJoinsNothing) {
    // B (y 52) lies beyond the heads of rows G (y 50) and C (y 54): the chain of G links (G, B) and
    // then (C, B). G takes B; C must not then take G, which would join two rows.
    LineSet set(200, 100, 6.0f, {{100, 50, 140, 50}, {30, 52, 70, 52}, {100, 54, 140, 54}, {10, 90, 40, 90}});
    const int g = set.Group({0}), b = set.Group({1}), c = set.Group({2}), x = set.Group({3});
    set.G(g).headPoints = Pts({{94, 50}, {88, 50}, {82, 50}, {76, 50}});
    set.G(g).headNeighbours = {b};
    set.G(b).tailPoints = Pts({{76, 52}, {82, 52}, {88, 52}, {94, 52}});
    set.G(b).tailNeighbours = {c};
    set.G(c).headPoints = Pts({{94, 54}, {88, 54}, {82, 54}, {76, 54}});
    set.G(c).headBlockers = {x};
    std::vector<LineGroup::ChainCandidate> candidates;
    set.G(g).FindEndChains(true, candidates);
    ASSERT_EQ(candidates.size(), 1u);
    ASSERT_EQ(candidates[0].links.size(), 2u);
    EXPECT_EQ(candidates[0].links[1].from, c);
    EXPECT_EQ(candidates[0].links[1].to, b);
    set.frame->LinkGroupEnds();
    EXPECT_EQ(set.G(b).id, g);
    EXPECT_EQ(set.G(g).segments, (std::vector<int>{1, 0}));
    EXPECT_EQ(set.G(c).id, c);
    EXPECT_EQ(set.G(c).segments, std::vector<int>{2});
}
