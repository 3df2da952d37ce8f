// DataMatrix layout from the finder and the clock tracks: region counts, modules per region,
// the tracks between regions and the region corners.
#include <gtest/gtest.h>

#include "DataMatrixDrawing.h"

using namespace velorin::qtx;
using namespace deformtest;

namespace {

// The dewrinkle fit of a drawn symbol; the image outlives the fit.
struct Fitted {
    // Draws the symbol with a quiet zone of three modules, 24 px at module 8, and runs the whole
    // fit in the constructor, so the tests only read the finished fields.
    Fitted(int rows, int columns, int down, int across, int module)
        : symbol(DrawDataMatrix(rows, columns, down, across, module, 3 * module)),
          fit(new ResistDeformationDataMatrix(*symbol.image, Area(symbol.corners), 1,
                                              DeformationResistingModeEntry(kDrmDewrinkle, 0), nullptr,
                                              static_cast<float>(module), nullptr)) {}
    // Must stay declared before the fit: members are built in this order, and the fit's
    // constructor already reads the image and corners.
    DrawnSymbol symbol;
    std::unique_ptr<ResistDeformationDataMatrix> fit;
};

}  // namespace

// The count changes at 29, 58 and 112 modules, halfway between the square sizes 26 and 32, 52 and
// 64, 104 and 120. A track miscounted by a module or two thus still gets the right number of
// regions.
TEST(DataMatrixLayout, RegionsPerSideFromModuleCount) {
    const int cases[][2] = {{10, 1}, {26, 1}, {28, 1}, {29, 2}, {52, 2}, {57, 2}, {58, 4},
                            {104, 4}, {111, 4}, {112, 6}, {144, 6}, {0, 1}};
    // Even 0 modules give one region, so the result can be used as a divisor.
    for (const auto& c : cases) EXPECT_EQ(ResistDeformationDataMatrix::RegionCountForModules(c[0]), c[1]) << c[0];
}

// Each found track records its module count divided by the regions, rounded up at a half, over the
// earlier value. The search ends at the first track that divides exactly into an even number.
TEST(DataMatrixLayout, ModulesPerRegionFromTheFirstEvenSplit) {
    auto track = [](int n, bool found) {
        ResistDeformationDataMatrix::ClockTrack t;
        t.found = found;
        // All points are the same because only their number counts here.
        t.points.assign(static_cast<size_t>(n), VLPoint_<int>(0, 0));
        return t;
    };
    struct Case {
        const char* name;
        std::vector<ResistDeformationDataMatrix::ClockTrack> tracks;
        int regions;
        int want;
    };
    // Worked through: 33 / 2 = 16.5 records 17, and a later 32 / 2 = 16 replaces it and stops. 30
    // / 2 = 15 is exact but odd, so the next track is read too, and 29 / 2 = 14.5 gives 15 again.
    const Case cases[] = {
        {"33 for 2 records 17", {track(33, true)}, 2, 17},
        {"33 then 32: the even split wins", {track(33, true), track(32, true)}, 2, 16},
        {"32 first stops the search", {track(32, true), track(33, true)}, 2, 16},
        {"30 splits evenly into odd halves: looks on", {track(30, true), track(29, true)}, 2, 15},
        {"tracks not found are skipped", {track(32, false), track(26, true)}, 1, 26},
        {"nothing found keeps the value", {track(32, false)}, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResistDeformationDataMatrix::ModulesPerRegion(c.tracks, c.regions, -1), c.want) << c.name;
}

TEST(DataMatrixLayout, ModuleCentreNeedsBothClockPoints) {
    const std::vector<VLPoint_<int>> points = {{10, 5}, {17, 6}, {26, 5}, {33, 4}};
    VLPoint_<int> c(0, 0);
    // The index names the boundary after the module, so 3 averages points 2 and 3: x = (26 + 33) /
    // 2 = 29 and y = (5 + 4) / 2 = 4, both cut to whole pixels.
    ASSERT_TRUE(ResistDeformationDataMatrix::ModuleCentre(points, 3, c));
    EXPECT_EQ(c.x, 29);
    EXPECT_EQ(c.y, 4);
    ASSERT_TRUE(ResistDeformationDataMatrix::ModuleCentre(points, 1, c));
    EXPECT_EQ(c.x, 13);
    EXPECT_EQ(c.y, 5);
    // Index 0 has no boundary before it, and 4 is already one past the last point.
    for (int idx : {0, 4, -1, 40}) EXPECT_FALSE(ResistDeformationDataMatrix::ModuleCentre(points, idx, c)) << idx;
}

TEST(DataMatrixLayout, OneRegionSymbols) {
    struct Case {
        int rows, columns;
        // Expected exactly, one pixel less each way than the drawn centre: for ten columns that is
        // 24 + 9 * 8 + 4 = 100 across and 28 down, against (99, 27) from the traced boundaries.
        VLPoint_<int> corner;
    };
    // Module 8, quiet zone 24: the corner is the centre of the top-right module.
    const Case cases[] = {{10, 10, {99, 27}}, {12, 26, {227, 27}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        Fitted f(c.rows, c.columns, 1, 1, 8);
        const ResistDeformationDataMatrix& d = *f.fit;
        ASSERT_NE(d.borderGroups[0], -1);
        ASSERT_NE(d.borderGroups[1], -1);
        EXPECT_TRUE(d.outerClockTracks[0].found);
        EXPECT_TRUE(d.outerClockTracks[1].found);
        EXPECT_EQ(d.outerClockTracks[0].points.size(), static_cast<size_t>(c.columns));
        EXPECT_EQ(d.outerClockTracks[1].points.size(), static_cast<size_t>(c.rows));
        // The right clock track runs from the bottom up, so its indices count modules from the
        // bottom.
        EXPECT_FALSE(d.outerClockTracks[1].ascending);
        EXPECT_TRUE(d.regionsDetected);
        EXPECT_EQ(d.regionCountX, 1);
        EXPECT_EQ(d.regionCountY, 1);
        EXPECT_EQ(d.regionModulesX, c.columns);
        EXPECT_EQ(d.regionModulesY, c.rows);
        EXPECT_EQ(d.symbolColumns, c.columns);
        EXPECT_EQ(d.symbolRows, c.rows);
        // No inner tracks: the top clock and the right clock alone.
        ASSERT_EQ(d.alignmentTracks[0].size(), 1u);
        ASSERT_EQ(d.alignmentTracks[1].size(), 1u);
        EXPECT_EQ(d.alignmentTracks[0][0].points.size(), static_cast<size_t>(c.columns));
        EXPECT_EQ(d.alignmentTracks[1][0].points.size(), static_cast<size_t>(c.rows));
        ASSERT_TRUE(d.regions);
        ASSERT_EQ(d.regions->Length(), 1);
        const ResistDeformationDataMatrix::DataMatrixRegion& r = (*d.regions)[0];
        EXPECT_EQ(r.corner.x, c.corner.x);
        EXPECT_EQ(r.corner.y, c.corner.y);
        // A region keeps one line per module, not one per boundary: ten columns have eleven
        // boundaries, and the right clock edge is not in this list. In the same way the row list
        // leaves out the top clock edge.
        EXPECT_EQ(r.columnLines.size(), static_cast<size_t>(c.columns));
        EXPECT_EQ(r.rowLines.size(), static_cast<size_t>(c.rows));
    }
}

TEST(DataMatrixLayout, FourRegionSymbolFindsTheTracksBetweenRegions) {
    Fitted f(32, 32, 2, 2, 8);
    const ResistDeformationDataMatrix& d = *f.fit;
    ASSERT_EQ(d.outerClockTracks[0].points.size(), 32u);
    EXPECT_EQ(d.regionCountX, 2);
    EXPECT_EQ(d.regionCountY, 2);
    EXPECT_EQ(d.regionModulesX, 16);
    EXPECT_EQ(d.regionModulesY, 16);
    // Tracks are ordered left to right and top to bottom, so the inner column track comes before
    // the right clock, but the inner row track comes after the top clock.
    ASSERT_EQ(d.alignmentTracks[1].size(), 2u);
    ASSERT_EQ(d.alignmentTracks[0].size(), 2u);
    // The inner column track starts in the centre of module 15 of the top clock track.
    VLPoint_<int> start(0, 0);
    // Boundaries 15 and 16 lie at x = 143 and 152, because a dark module's last pixel is recorded
    // at its right edge; their mean 147.5 is cut to 147.
    ASSERT_TRUE(ResistDeformationDataMatrix::ModuleCentre(d.outerClockTracks[0].points, 16, start));
    EXPECT_EQ(start.x, 147);
    const ResistDeformationDataMatrix::ClockTrack& column = d.alignmentTracks[1][0];
    EXPECT_TRUE(column.found);
    EXPECT_TRUE(column.ascending);
    EXPECT_EQ(column.points.size(), 32u);
    for (const VLPoint_<int>& p : column.points) EXPECT_LE(std::abs(p.x - start.x), 1);
    // The inner row track runs leftward from the right clock track's module 15.
    const ResistDeformationDataMatrix::ClockTrack& row = d.alignmentTracks[0][1];
    EXPECT_TRUE(row.found);
    EXPECT_FALSE(row.ascending);
    EXPECT_EQ(row.points.size(), 32u);
    // Every region corner is the centre of its top-right module, within a pixel.
    ASSERT_TRUE(d.regions);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const VLPoint_<int> c = (*d.regionRows)[static_cast<size_t>(j)][i].corner;
            // Top row and last column of region (j, i); adding 4, half a module, gives the centre.
            // For the lower right region the module starts at (272, 152), so its centre is (276,
            // 156).
            const VLPoint_<int> m = f.symbol.Module(16 * j, 16 * i + 15);
            EXPECT_LE(std::abs(c.x - (m.x + 4)), 1) << j << i;
            EXPECT_LE(std::abs(c.y - (m.y + 4)), 1) << j << i;
        }
}

TEST(DataMatrixLayout, NoFinderNoLayout) {
    // Only the clock tracks: no solid bar, so nothing is counted and no region is made.
    DrawnSymbol s = DrawDataMatrix(10, 10, 1, 1, 8, 24);
    // Painting over the left column and then the bottom row also removes the clock modules where
    // the tracks meet these bars.
    cv::rectangle(s.image->Mat(), cv::Rect(24, 24, 8, 80), cv::Scalar(255), cv::FILLED);
    cv::rectangle(s.image->Mat(), cv::Rect(24, 96, 80, 8), cv::Scalar(255), cv::FILLED);
    ResistDeformationDataMatrix d(*s.image, Area(s.corners), 1, DeformationResistingModeEntry(kDrmDewrinkle, 0),
                                  nullptr, 8.0f, nullptr);
    EXPECT_FALSE(d.regionsDetected);
    // -1 means never counted, which differs from the 1 that a count of zero modules would give.
    EXPECT_EQ(d.regionCountX, -1);
    EXPECT_FALSE(d.regions);
    EXPECT_FALSE(d.gridLinesAssigned);
}
