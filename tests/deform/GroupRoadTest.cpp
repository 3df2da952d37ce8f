// The grouping road on the contour lines of bent DataMatrix fixtures: seeded and joined groups,
// the field built from them, tracing and linking.
#include <gtest/gtest.h>

#include <algorithm>

#include "LineSetFixture.h"

using namespace velorin::qtx;
using namespace deformtest;

namespace {

// The dewrinkle frame without the DataMatrix layout: groups seeded and joined as a first grouping
// pass does, then the field built from them.
struct Road : ResistDeformationByLines {
    Road(const VLMatrix& image, const QTX_CodeArea& area, float m)
        : ResistDeformationByLines(image, area, 1, DeformationResistingModeEntry(kDrmDewrinkle, 0), nullptr, m,
                                   nullptr) {
        CreateLineInfos();
        const int d = velorin::RoundHalfAway(m);
        for (int i = 0; i < lineInfos->Length(); ++i) {
            LineInfo& info = (*lineInfos)[static_cast<size_t>(i)];
            if (!info.usable || info.groupId != -1) continue;
            const int id = static_cast<int>(groups.size());
            groups.emplace_back(&context, id, i);
            info.groupId = id;
            while (groups.back().JoinAtHead(d, 5)) {
            }
            while (groups.back().JoinAtTail(d, 5)) {
            }
        }
        context.orientationField = orientationField.get();
        orientationField->BuildFromSegments(false, velorin::VL_Quad());
    }

    int Roots() const {
        int n = 0;
        for (size_t i = 0; i < groups.size(); ++i) n += groups[i].id == static_cast<int>(i);
        return n;
    }
};

}  // namespace

TEST(GroupRoad, BentDataMatrixBoundariesBecomeLongOrderedLines) {
    for (const char* name : {"dm-bend.png", "dm-slight.png", "dm-cyl-r30.png"}) {
        SCOPED_TRACE(name);
        const BentCase c = BentCaseNamed(name);
        ASSERT_FALSE(c.file.empty());
        const VLRef<VLMatrix> image = Load(c.file);
        ASSERT_TRUE(image);
        Road road(*image, Area(c.corners), static_cast<float>(c.module));
        ASSERT_GT(road.groups.size(), 100u);
        road.TraceAllGroups();
        const int traced = road.Roots();
        road.LinkGroupEnds();
        EXPECT_LT(road.Roots(), traced);

        // 24 x 24 modules: 25 boundaries each way, most of them found along most of the symbol.
        const int W = image->Cols(), H = image->Rows();
        const float side = c.corners[1].x - c.corners[0].x;
        int longLines[2] = {0, 0};
        std::vector<int> owner(road.context.contourLines->size(), -1);
        for (size_t i = 0; i < road.groups.size(); ++i) {
            const LineGroup& g = road.groups[i];
            if (g.id != static_cast<int>(i)) continue;
            for (size_t k = 0; k < g.segments.size(); ++k) {
                const int s = g.segments[k];
                EXPECT_EQ(owner[static_cast<size_t>(s)], -1) << "segment " << s << " in two groups";
                owner[static_cast<size_t>(s)] = static_cast<int>(i);
                EXPECT_EQ(RootOf(road.groups, (*road.lineInfos)[static_cast<size_t>(s)].groupId), static_cast<int>(i));
                if (k)
                    EXPECT_GE(AlongOf(g.Segment(s).start, g.axis),
                              AlongOf(g.Segment(g.segments[k - 1]).end, g.axis) - c.module);
            }
            for (const PointList* points : {&g.headPoints, &g.tailPoints})
                for (const VLPoint_<int>& p : *points) {
                    EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < W && p.y < H);
                }
            const float span = AlongOf(g.LastSegment().end, g.axis) - AlongOf(g.FirstSegment().start, g.axis);
            if (span > 0.6f * side) ++longLines[g.axis];
        }
        EXPECT_GE(longLines[0], 15);
        EXPECT_GE(longLines[1], 15);
        EXPECT_LE(longLines[0], 27);
        EXPECT_LE(longLines[1], 27);
    }
}

TEST(GroupRoad, FlatDataMatrixGivesItsModuleBoundaries) {
    // 10 x 10 modules of 6 px from (24, 24): boundaries at 24 + 6 k, the contour of a dark module
    // lying on its own last pixel row or column.
    const VLRef<VLMatrix> image = Load(KORVATH_TEST_DATA "/deform/dm-flat-10.png");
    ASSERT_TRUE(image);
    const VLPoint_<int> corners[4] = {{24, 24}, {84, 24}, {84, 84}, {24, 84}};
    Road road(*image, Area(corners), 6.0f);
    road.TraceAllGroups();
    road.LinkGroupEnds();
    std::vector<int> boundaries[2];
    for (size_t i = 0; i < road.groups.size(); ++i) {
        const LineGroup& g = road.groups[i];
        if (g.id != static_cast<int>(i)) continue;
        const int span = AlongOf(g.LastSegment().end, g.axis) - AlongOf(g.FirstSegment().start, g.axis);
        if (span < 30) continue;
        const int across = AcrossOf(g.FirstSegment().start, g.axis);
        const int k = (across - 24 + 1) / 6;
        EXPECT_LE(std::abs(across - (24 + 6 * k)), 1) << "axis " << g.axis << " at " << across;
        boundaries[g.axis].push_back(k);
    }
    for (std::vector<int>& b : boundaries) {
        std::sort(b.begin(), b.end());
        // One group per boundary: a straight line split in two is a missed join.
        EXPECT_TRUE(std::adjacent_find(b.begin(), b.end()) == b.end());
        EXPECT_EQ(b.front(), 0);  // the top clock track and the left finder bar
    }
    EXPECT_GE(boundaries[0].size(), 9u);
    EXPECT_GE(boundaries[1].size(), 7u);
    EXPECT_EQ(boundaries[0].back(), 10);  // the bottom finder bar
}
