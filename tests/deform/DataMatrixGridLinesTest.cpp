// From DataMatrix region lines to the module grid: the assembled row and column lists, the
// long-group fallback cut to the symbol's outer edges, and the ring around the intersections.
#include <gtest/gtest.h>

#include "DataMatrixDrawing.h"

using namespace velorin::qtx;
using namespace deformtest;
using velorin::VL_ContourLine;
using velorin::VLArray;

namespace {

// A 10 x 10 symbol's lines, one group per straight line across a 120 x 120 image: rows at
// y = 10, 20, ..., 110 (top clock edge to bottom finder edge), columns at x = 10 .. 110 (left
// finder edge to right clock edge), and one stray long line outside the symbol on every side.
struct TenByTen {
    TenByTen()
        : image(Grey(120, 120, 255)),
          fit(*image, Area(corners), 1, DeformationResistingModeEntry(kDrmDewrinkle, 0), nullptr, 0.0f, nullptr) {
        fit.context.moduleSize = 10.0f;
        fit.context.binaryImage = image;
        AddLine({4, 4}, {116, 4});  // above the symbol
        for (int k = 1; k <= 11; ++k) rows.push_back(AddLine({4, 10 * k}, {116, 10 * k}));
        AddLine({4, 116}, {116, 116});  // below
        AddLine({4, 4}, {4, 116});      // left of it
        for (int k = 1; k <= 11; ++k) columns.push_back(AddLine({10 * k, 4}, {10 * k, 116}));
        AddLine({116, 4}, {116, 116});  // right of it
        fit.context.contourLines = &lines;
        fit.CreateLineInfos();
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            fit.groups.emplace_back(&fit.context, i, i);
            (*fit.lineInfos)[static_cast<size_t>(i)].groupId = i;
        }
        fit.borderGroups[0] = rows.back();
        fit.borderGroups[1] = columns.front();
        fit.borderGroups[2] = rows.front();
        fit.borderGroups[3] = columns.back();
        fit.regionCountX = fit.regionCountY = 1;
        fit.regionModulesX = fit.regionModulesY = 10;
        fit.symbolColumns = fit.symbolRows = 10;
        fit.regionsDetected = true;
        fit.regions = VLRef<VLArray<ResistDeformationDataMatrix::DataMatrixRegion>>(
            new VLArray<ResistDeformationDataMatrix::DataMatrixRegion>(1));
        fit.regionRows = VLRef<VLArray<ResistDeformationDataMatrix::DataMatrixRegion*>>(
            new VLArray<ResistDeformationDataMatrix::DataMatrixRegion*>(1));
        (*fit.regionRows)[0] = &(*fit.regions)[0];
        Region().rowLines.assign(rows.begin() + 1, rows.end());
        Region().columnLines.assign(columns.begin(), columns.end() - 1);
    }
    int AddLine(VLPoint_<int> a, VLPoint_<int> b) {
        lines.emplace_back(a, b, 0, 0, 0);
        return static_cast<int>(lines.size()) - 1;
    }
    ResistDeformationDataMatrix::DataMatrixRegion& Region() { return (*fit.regions)[0]; }

    VLPoint_<int> corners[4] = {{10, 10}, {110, 10}, {110, 110}, {10, 110}};
    VLRef<VLMatrix> image;
    ResistDeformationDataMatrix fit;
    std::vector<VL_ContourLine> lines;
    std::vector<int> rows, columns;
};

}  // namespace

TEST(DataMatrixGridLines, CompleteRegionListsBecomeTheGridLines) {
    TenByTen t;
    t.fit.AssembleGridLines();
    ASSERT_TRUE(t.fit.gridLinesAssigned);
    // Rows: the top clock edge, then the boundary below every module row; columns: the left
    // boundary of every module column, then the right clock edge.
    EXPECT_EQ(t.fit.gridLines[0], t.rows);
    EXPECT_EQ(t.fit.gridLines[1], t.columns);
    t.fit.BuildModuleGrid();
    ASSERT_TRUE(t.fit.grid);
    EXPECT_EQ(t.fit.grid->rows, 13);
    EXPECT_EQ(t.fit.grid->columns, 13);
    EXPECT_NE(t.fit.gridCorners[0].x, INT_MIN);
}

TEST(DataMatrixGridLines, IncompleteListsFallBackToLongGroupsCutAtTheOuterEdges) {
    struct Case {
        const char* name;
        bool dropRowLine;
        bool dropRightEdge;
        size_t rows, columns;
        bool cornersKnown;
    };
    const Case cases[] = {
        // The stray lines outside the symbol are cut off at the top clock and bottom finder edges.
        {"a row line missing", true, false, 11, 11, true},
        // Unknown right edge: that side is not cut and the corners are unknown, the grid is built.
        {"right edge unknown", false, true, 11, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TenByTen t;
        if (c.dropRowLine) t.Region().rowLines[3] = -1;
        if (c.dropRightEdge) t.fit.borderGroups[3] = -1;
        t.fit.AssembleGridLines();
        EXPECT_FALSE(t.fit.gridLinesAssigned);
        t.fit.BuildModuleGrid();
        ASSERT_EQ(t.fit.gridLines[0].size(), c.rows);
        ASSERT_EQ(t.fit.gridLines[1].size(), c.columns);
        EXPECT_EQ(t.fit.gridLines[0].front(), t.rows.front());
        EXPECT_EQ(t.fit.gridLines[0].back(), t.rows.back());
        EXPECT_EQ(t.fit.gridLines[1].front(), t.columns.front());
        ASSERT_TRUE(t.fit.grid);
        EXPECT_EQ(t.fit.grid->rows, static_cast<int>(c.rows) + 2);
        EXPECT_EQ(t.fit.grid->columns, static_cast<int>(c.columns) + 2);
        EXPECT_EQ(t.fit.gridCorners[0].x != INT_MIN, c.cornersKnown);
    }
}

TEST(DataMatrixGridLines, TrimKeepsListsWhoseBorderGroupsAreAbsent) {
    TenByTen t;
    t.fit.gridLines[0] = {3, 4, 5, 6, 7};
    t.fit.gridLines[1] = {20, 21, 22, 23};
    t.fit.TrimGridLines(4, 6, 11, 22);  // group 11 is not listed: no cut on the left
    EXPECT_EQ(t.fit.gridLines[0], (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(t.fit.gridLines[1], (std::vector<int>{20, 21, 22}));
    t.fit.TrimGridLines(-1, -1, -1, -1);
    EXPECT_EQ(t.fit.gridLines[0], (std::vector<int>{4, 5, 6}));
}

TEST(DataMatrixGridLines, FewerThanFiveLinesGiveNoGrid) {
    TenByTen t;
    t.Region().rowLines[3] = -1;
    // Rows y = 40 .. 116 become short: the long rows from the top clock edge down are three.
    for (int k = 4; k < 13; ++k) t.lines[static_cast<size_t>(k)] = VL_ContourLine({50, 10 * k}, {60, 10 * k}, 0, 0, 0);
    t.fit.AssembleGridLines();
    t.fit.BuildModuleGrid();
    EXPECT_EQ(t.fit.gridLines[0].size(), 3u);
    EXPECT_FALSE(t.fit.grid);
}

TEST(DataMatrixGridLines, RingOneMarginOutsideTheIntersections) {
    GridPointPositionInfo inner(5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) inner.At(r, c) = VLPoint_<int>(2 + 10 * c + r, 3 + 10 * r);
    const VLRef<GridPointPositionInfo> g = ResistDeformationDataMatrix::GridWithRing(inner, 8);
    ASSERT_EQ(g->rows, 7);
    ASSERT_EQ(g->columns, 7);
    struct Case {
        int r, c, x, y;
    };
    const Case cases[] = {
        {1, 1, 2, 3},      {3, 3, 24, 23},    // intersections shifted by one
        {1, 0, -6, 3},     {3, 0, -4, 23},    // left of the first column: x - w, negative kept
        {2, 6, 51, 13},                       // right of the last column
        {0, 2, 12, -5},    {6, 2, 16, 51},    // above the first row, below the last
        {0, 0, -6, -5},    {0, 6, 50, -5},    // ring corners: x from their column, y from their row
        {6, 0, -2, 51},    {6, 6, 54, 51},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g->At(c.r, c.c).x, c.x) << c.r << "," << c.c;
        EXPECT_EQ(g->At(c.r, c.c).y, c.y) << c.r << "," << c.c;
    }
}

TEST(DataMatrixGridLines, DrawnSymbolGivesElevenLinesEachWay) {
    const DrawnSymbol s = DrawDataMatrix(10, 10, 1, 1, 8, 24);
    ResistDeformationDataMatrix fit(*s.image, Area(s.corners), 1, DeformationResistingModeEntry(kDrmDewrinkle, 0),
                                    nullptr, 8.0f, nullptr);
    ASSERT_TRUE(fit.gridLinesAssigned);
    EXPECT_EQ(fit.gridLines[0].size(), 11u);
    EXPECT_EQ(fit.gridLines[1].size(), 11u);
    ASSERT_TRUE(fit.grid);
    EXPECT_EQ(fit.grid->rows, 13);
    EXPECT_EQ(fit.grid->columns, 13);
}
