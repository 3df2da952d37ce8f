/*
 * Checks how contours are judged to be the solid L of a DataMatrix symbol and how the accepted
 * ones are listed. Most tests build a region with real contours and then overwrite the contour
 * records, so angles, side states and point counts can be set exactly; the last one computes the
 * records from rendered symbols. In both cases the contours must exist and their indices must be
 * in m_dmBlockIndices before LocateDMBlocks runs, since that list is where the tests put its
 * candidates.
 */
#include "locate/DMContourLocator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using P = VLPoint_<int>;

// A region with `count` separate blobs, so that it has that many contours
// whose records the tests then shape.
struct DMRegion {
    // Blobs are 10 px wide and start every 20 px, so a 10 px gap keeps their contours apart. The
    // contours are collected here because ShapeL indexes their records.
    explicit DMRegion(int count) {
        VLRef<VLMatrix> img = test::WhiteImage(40, 20 * count + 10);
        for (int i = 0; i < count; ++i)
            cv::rectangle(img->Mat(), cv::Rect(5 + 20 * i, 5, 10, 10), cv::Scalar(0), cv::FILLED);
        test::Install(region, img);
        region.m_minDMContourLength = 30;
        region.m_minDMBlockSide = 0;
        region.GetContourSet(true);
    }
    // Corners A (the vertex, corner v), then around: A + legs; sides of the
    // vertex straight, the others not.
    void ShapeL(int c, int v, float legDeviation, int pointCount, float leg = 1000.0f) {
        // The reference points into the region, so the writes below change the record that the
        // locator reads.
        VLContourInfo& info = region.GetContourInfos()[c];
        const double a = (90.0 - legDeviation) * std::acos(-1.0) / 180.0;
        // B lies along the x axis and C at 90 - legDeviation degrees from it: a deviation of 42
        // puts C at (769, 843). Long legs keep the rounding to whole pixels well below a degree,
        // so 42 and 43 stay distinct.
        const P A(100, 100), B(100 + int(leg), 100), C(100 + int(std::lround(leg * std::cos(a))),
                                                      100 + int(std::lround(leg * std::sin(a))));
        const P D(B.x + C.x - A.x, B.y + C.y - A.y);
        const P order[4] = {A, B, D, C};
        // D closes the parallelogram. The corners go in the order A, B, D, C from index v,
        // wrapping at 4, and side k runs from corner k to corner k + 1. The vertex therefore joins
        // sides v and v + 3.
        for (int i = 0; i < 4; ++i) info.corners[(v + i) & 3] = ContourCorner{order[i].x, order[i].y, 0};
        for (int k = 0; k < 4; ++k) info.sideStates[k] = -1;
        info.sideStates[v] = 1;            // A -> B
        info.sideStates[(v + 3) & 3] = 1;  // C -> A
        info.sideLengths[0] = leg;
        info.sideLengths[1] = info.sideLengths[2] = info.sideLengths[3] = leg;
        info.pointCount = pointCount;
        region.m_dmBlockIndices.push_back(c);
    }

    // Locators are built on the address of this region, so a DMRegion has to outlive them.
    VLContourImg region;
};

}  // namespace

TEST(DMContourLocatorTest, LegsUpTo42DegreesOffTheRightAngleAreAnL) {
    const struct {
        float deviation;
        int score;
        bool kept;
    } cases[] = {{0, 100, true}, {42, 81, true}, {43, 80, false}};
    // Scores 81 and 80 sit on either side of the limit: a contour is kept only above 80.
    for (const auto& c : cases) {
        DMRegion r(1);
        r.ShapeL(0, 2, c.deviation, 500);
        QTXDMContourLocator locator(&r.region);
        CodeConnBlock record;
        EXPECT_EQ(c.score, locator.JudgeDMLShape(r.region.GetContourInfos()[0], 0, record)) << c.deviation;
        // The flag is read before LocateDMBlocks is called, so judging alone must set it. The
        // contour is still listed afterwards.
        EXPECT_EQ(c.kept, (r.region.GetContourInfos()[0].typeFlags & kContourDataMatrixL) != 0);
        EXPECT_EQ(c.kept ? 1u : 0u, locator.LocateDMBlocks().size());
    }
}

TEST(DMContourLocatorTest, RecordPutsTheVertexLastAndSortsByPointCount) {
    DMRegion r(3);
    r.ShapeL(0, 1, 0, 500);
    r.ShapeL(1, 3, 0, 800);
    r.ShapeL(2, 0, 0, 29);  // below the minimum point count: never judged
    QTXDMContourLocator locator(&r.region);
    // The result is a reference, so the locator has to stay alive while the blocks are read.
    const std::vector<CodeConnBlock>& blocks = locator.LocateDMBlocks();
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(1, blocks[0].contourIndex);
    EXPECT_EQ(800, blocks[0].pointCount);
    EXPECT_EQ(0, blocks[1].contourIndex);
    // Contour 1 already has its vertex at corner 3, so its corners appear in the record in their
    // own order: B, D, C, then A.
    EXPECT_EQ(P(100, 100), blocks[0].corners[3]);  // the vertex
    EXPECT_EQ(P(1100, 100), blocks[0].corners[0]);
    EXPECT_EQ(P(1100, 1100), blocks[0].corners[1]);
    EXPECT_EQ(P(100, 1100), blocks[0].corners[2]);
    EXPECT_EQ(-1, blocks[0].sideIndex);
    EXPECT_EQ(0u, r.region.GetContourInfos()[2].typeFlags & kContourDataMatrixL);
}

TEST(DMContourLocatorTest, ShapesThatAreNoL) {
    DMRegion r(1);
    r.ShapeL(0, 0, 0, 500);
    VLContourInfo& info = r.region.GetContourInfos()[0];
    QTXDMContourLocator locator(&r.region);
    CodeConnBlock record;
    const struct {
        int states[4];
        float lengths[4];
    } cases[] = {
        {{1, -1, 1, -1}, {1000, 1000, 1000, 1000}},  // two opposite sides: a bar
        {{1, 1, 1, 1}, {1000, 1000, 1000, 1000}},    // a square
        {{1, -1, -1, -1}, {1000, 1000, 1000, 1000}},  // one side
        {{1, 1, 1, -1}, {1000, 1000, 500, 1000}},     // three, no side much shorter
    };
    // Only side states and lengths change between cases; the corners keep the right-angled shape
    // from ShapeL, so the angle cannot be what rejects them. In the last case side 2 is 50 % of
    // side 0, too long to be ignored.
    for (const auto& c : cases) {
        for (int k = 0; k < 4; ++k) {
            info.sideStates[k] = c.states[k];
            info.sideLengths[k] = c.lengths[k];
        }
        EXPECT_EQ(0, locator.JudgeDMLShape(info, 0, record));
    }
    // Three straight sides where side 2 is less than 40 % of side 0: without
    // it, sides 0 and 1 meet at corner 1.
    const int states[4] = {1, 1, 1, -1};
    // 300 is 30 % of side 0, under the 40 % limit. Corner 1 is B, so the vertex moves there from
    // A.
    const float lengths[4] = {1000, 1000, 300, 1000};
    for (int k = 0; k < 4; ++k) {
        info.sideStates[k] = states[k];
        info.sideLengths[k] = lengths[k];
    }
    EXPECT_GT(locator.JudgeDMLShape(info, 0, record), 80);
    EXPECT_EQ(P(info.corners[1].x, info.corners[1].y), record.corners[3]);
}

TEST(DMContourLocatorTest, FindsTheLOfRenderedSymbols) {
    for (const test::LocateFixture& fx : test::LoadManifest()) {
        if (fx.name.rfind("dm_", 0) != 0) continue;
        SCOPED_TRACE(fx.name);
        VLRef<VLMatrix> img = test::LoadPbm(KORVATH_TEST_DATA "/locate/" + fx.name + ".pbm");
        ASSERT_TRUE(img);
        VLContourImg region;
        test::Install(region, img);
        region.m_minDMContourLength = 30;
        region.m_minDMBlockSide = 0;
        const int n = static_cast<int>(region.GetContourSet(true).size());
        // Each contour is offered as a candidate, so the locator itself has to pick out the L.
        for (int c = 0; c < n; ++c) {
            region.ComputeContourInfo(c);
            region.m_dmBlockIndices.push_back(c);
        }
        QTXDMContourLocator locator(&region);
        const std::vector<CodeConnBlock>& blocks = locator.LocateDMBlocks();
        ASSERT_FALSE(blocks.empty());
        // The largest L: its vertex at the symbol's bottom-left corner and its
        // legs' ends at the top-left and bottom-right, within two modules.
        const float tol = 2 * fx.module;
        // The tolerance applies to each axis separately. Fixture corners run from the top left
        // through the bottom right at 2 to the bottom left at 3.
        auto near = [&](const P& p, int corner) {
            return std::fabs(p.x - fx.corners[corner][0]) <= tol && std::fabs(p.y - fx.corners[corner][1]) <= tol;
        };
        const CodeConnBlock& l = blocks[0];
        EXPECT_TRUE(near(l.corners[3], 3));
        // The legs' ends are accepted in either order. Corner 1, opposite the vertex, is not
        // checked.
        EXPECT_TRUE((near(l.corners[0], 0) && near(l.corners[2], 2)) || (near(l.corners[0], 2) && near(l.corners[2], 0)));
    }
}
