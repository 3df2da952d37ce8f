/*
 * Tests the located-code area: its defaults, corners and edges, cached edge length, copying, point
 * lookup, distortion check and the small unit that holds an area by reference. Corners can be set
 * directly or derived from the four edges by Refresh, which also drops the cached length. Several
 * tests depend on that order of calls, since values computed earlier survive a plain change of
 * corners.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "geometry/CodeArea.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;

// Takes the base class, so an area can be passed as it is. Corner order is kept; the rectangles
// below run top left, top right, bottom right, bottom left.
void SetQuad(VL_Quad& q, P a, P b, P c, P d) {
    const P pts[4] = {a, b, c, d};
    q.SetCorners(pts);
}

}  // namespace

TEST(CodeAreaTest, NewAreaDefaults) {
    QTX_CodeArea area(640, 480);
    EXPECT_EQ(-1.0f, area.moduleSize);
    // Unset is not one common value: the angle uses INT_MIN, many other fields -1, and some start
    // at a real setting such as 2 or 100.
    EXPECT_EQ(INT_MIN, area.angle);
    EXPECT_EQ(-1, area.localisationMode);
    EXPECT_EQ(0, area.formatContainer.locatedFormatGroup);
    EXPECT_EQ(2, area.evidenceMode);
    EXPECT_EQ(-1, area.elementCount);
    EXPECT_EQ(640, area.imageWidth);
    EXPECT_EQ(2, area.maxiCodeCount);
    EXPECT_EQ(100, area.cornerEvidence[3].patternConfidence);
    EXPECT_EQ(P(-1, -1), area.timingRecords[7].end);
    EXPECT_EQ(-1, area.onedInfo.rowHeight);
    // High indices are probed in the nested arrays to show that elements past the first are
    // initialised too.
    EXPECT_EQ(255, area.onedInfo.groups[10].cells[10].widestElement);
    EXPECT_EQ(P(-1, -1), area.onedInfo.groups[0].cells[0].startPoint);
    EXPECT_EQ(5, area.sideBorders[3].type);
    EXPECT_EQ(-1.0f, area.sideBorders[3].moduleSize);
    EXPECT_EQ(-1, area.compositeColumnCount);
    EXPECT_EQ(2, area.aztecKind);
    EXPECT_EQ(1, area.locationState);
    EXPECT_EQ(1, area.barcodeColourMode);
    EXPECT_TRUE(area.onedRecheckAllowed);
}

TEST(CodeAreaTest, CornersFromEdgesStayInsideTheImage) {
    QTX_CodeArea area(640, 480);
    // Edges 0 and 3 meet at (-5, 500).
    area.edges[0] = VL_LineSegmentEnhanced(P(-5, 500), P(100, 500));
    area.edges[1] = VL_LineSegmentEnhanced(P(100, 500), P(100, 600));
    area.edges[2] = VL_LineSegmentEnhanced(P(100, 600), P(-5, 600));
    // This edge stops at y = 550, short of edge 0 at y = 500, so the corner comes from the
    // extended lines, not from touching end points.
    area.edges[3] = VL_LineSegmentEnhanced(P(-5, 600), P(-5, 550));
    area.Refresh();
    // Corners are clamped one pixel inside the border, x to 1..638 and y to 1..478 for 640 x 480,
    // so (-5, 500) becomes (1, 478). The edge start has to follow, or edges and corners would
    // disagree.
    EXPECT_EQ(P(1, 478), area.corners[0]);
    EXPECT_EQ(P(1, 478), area.edges[0].start);
    EXPECT_FALSE(area.IsInsideImage() && area.corners[0].y > 478);
    for (const P& c : area.corners) {
        EXPECT_GE(c.x, 1);
        EXPECT_LE(c.x, 638);
        EXPECT_GE(c.y, 1);
        EXPECT_LE(c.y, 478);
    }
    EXPECT_TRUE(area.IsInsideImage());
}

TEST(CodeAreaTest, TextForms) {
    QTX_CodeArea area(100, 100);
    SetQuad(area, P(1, 2), P(3, 4), P(5, 6), P(7, 8));
    area.moduleSize = 2.5f;
    area.formatContainer.locatedFormatGroup = 8;
    EXPECT_EQ("(1,2) (3,4) (5,6) (7,8), 2.50, format 8", area.ToString());
    // The call through the base reference must give the area's own text, which shows that ToString
    // is dispatched virtually.
    const VL_Quad& asQuad = area;
    EXPECT_EQ("(1,2) (3,4) (5,6) (7,8), 2.50, format 8", asQuad.ToString());
    EXPECT_EQ("1,2,3,4", FormatRectText(1, 2, 3, 4));
}

TEST(CodeAreaTest, MaxEdgeLengthCache) {
    QTX_CodeArea area(100, 100);
    SetQuad(area, P(10, 10), P(13, 10), P(13, 14), P(10, 14));
    // The sides are 3 and 4 long; this first call stores 4, which the next calls return although
    // the quad has grown.
    EXPECT_EQ(4, area.GetMaxEdgeLength());
    SetQuad(area, P(10, 10), P(50, 10), P(50, 14), P(10, 14));
    EXPECT_EQ(4, area.GetMaxEdgeLength());  // SetCorners keeps it
    area.Expand(1);
    EXPECT_EQ(4, area.GetMaxEdgeLength());  // so does Expand
    area.Refresh();
    // Expand moved each end of the 40 pixel side out by 1, so the recomputed length is 40 + 2 =
    // 42.
    EXPECT_EQ(42, area.GetMaxEdgeLength());
}

TEST(CodeAreaTest, CloneAndAssignCopyEverything) {
    QTX_CodeArea area(320, 240);
    SetQuad(area, P(10, 10), P(60, 10), P(60, 40), P(10, 40));
    // Requested before cloning because two null transforms would also compare equal below.
    area.GetRectifyTransform();
    area.moduleSize = 3.0f;
    area.elementWidthLists.push_back({1, 2, 3});
    area.sourceTransform = new VLObjectBase();
    VLRef<QTX_CodeArea> copy = area.Clone();
    EXPECT_EQ(1, copy->GetRefCount());
    EXPECT_EQ(320, copy->imageWidth);
    EXPECT_EQ(3.0f, copy->moduleSize);
    EXPECT_EQ(area.ToString(), copy->ToString());
    EXPECT_EQ(area.rectifyTransform.Get(), copy->rectifyTransform.Get());
    EXPECT_EQ(area.sourceTransform.Get(), copy->sourceTransform.Get());
    // One reference from each area: the clone shares the transform objects, while the width lists
    // are copied in depth, as the write of 9 shows.
    EXPECT_EQ(2, area.sourceTransform->GetRefCount());
    copy->elementWidthLists[0][0] = 9;
    EXPECT_EQ(1, area.elementWidthLists[0][0]);

    QTX_CodeArea& self = *copy;
    // Self-assignment through an alias; an operator that cleared its lists before copying would
    // lose the three widths.
    self = *copy;
    EXPECT_EQ(3u, copy->elementWidthLists[0].size());
}

TEST(CodeAreaTest, PointInAnyQuad) {
    QTX_CodeArea a(100, 100), b(100, 100);
    SetQuad(a, P(0, 0), P(10, 0), P(10, 10), P(0, 10));
    SetQuad(b, P(50, 50), P(60, 50), P(60, 60), P(50, 60));
    std::vector<VL_Quad*> quads = {&a};
    // x = 10 lies exactly on the right side of the first quad, so the border counts as inside.
    EXPECT_TRUE(IsPointInAnyQuad(P(10, 5), quads));
    EXPECT_FALSE(IsPointInAnyQuad(P(55, 55), quads));
    quads.push_back(&b);
    EXPECT_TRUE(IsPointInAnyQuad(P(55, 55), quads));
    EXPECT_FALSE(IsPointInAnyQuad(P(5, 5), {}));
}

TEST(CodeAreaTest, DistortionByFormatGroup) {
    struct Case {
        P c[4];
        int group;
        float moduleSize;
        bool distorted;
    };
    // The same sheared corners appear with groups 1 and 32 and give opposite answers, so the group
    // selects the rule. The shear is 20 pixels over a height of 30; the QR trapezoid leans only 4
    // over 40 on each side and is still distorted.
    const Case cases[] = {
        {{P(10, 10), P(90, 10), P(90, 40), P(10, 40)}, 1, 2, false},   // upright 1D rectangle
        {{P(10, 10), P(90, 10), P(110, 40), P(30, 40)}, 1, 2, true},   // sheared 1D area
        {{P(10, 10), P(90, 10), P(110, 40), P(30, 40)}, 32, 2, false},  // DataBar alone is never distorted
        {{P(10, 10), P(50, 10), P(50, 50), P(10, 50)}, 4, 2, false},    // square DataMatrix
        {{P(10, 10), P(50, 10), P(60, 50), P(20, 50)}, 4, 2, true},     // no two neighbouring right angles
        {{P(10, 10), P(50, 10), P(50, 50), P(10, 50)}, 8, 2, false},    // square QR
        {{P(10, 10), P(50, 10), P(54, 50), P(6, 50)}, 8, 2, true},      // QR trapezoid
    };
    for (const Case& c : cases) {
        QTX_CodeArea area(200, 200);
        area.SetCorners(c.c);
        area.formatContainer.locatedFormatGroup = c.group;
        area.moduleSize = c.moduleSize;
        EXPECT_EQ(c.distorted, area.IsDistortedQuad()) << area.ToString();
    }
}

TEST(CodeAreaTest, AreaUnit) {
    QTXCodeAreaUnit made(64, 48, 3);
    ASSERT_TRUE(made.area);
    EXPECT_EQ(48, made.area->imageHeight);
    EXPECT_EQ(3, made.binarizationCount);
    EXPECT_EQ(0, made.flags);
    // Built from an existing area, the unit shares it instead of cloning it, hence the count of 2
    // below.
    QTXCodeAreaUnit held(made.area, 7);
    EXPECT_EQ(made.area.Get(), held.area.Get());
    EXPECT_EQ(2, made.area->GetRefCount());
}
