// The QR deformation fitter: light spans of the blank-region probes, the finder lattices and
// their synthetic lines, the timing tracks, the alignment grid, the grid lines and the output.
#include <gtest/gtest.h>

#include <climits>

#include "DeformTestSupport.h"
#include "deform/ResistDeformationQRCode.h"

using namespace velorin::qtx;
using namespace deformtest;
using velorin::VL_ContourLine;
using velorin::VL_LineSegmentEnhanced;

namespace {

using QR = ResistDeformationQRCode;

const VLPoint_<int> kCorners[4] = {{20, 20}, {230, 20}, {230, 230}, {20, 230}};

// A fitter over a blank image: nothing is found, so each test sets the state it needs.
struct BlankFit {
    VLRef<VLMatrix> image = Grey(300, 300, 255);
    QTX_CodeArea area = Area(kCorners, 8);
    QR fit{*image, area, 1, DeformationResistingModeEntry(kDrmDewrinkle, 0), nullptr, 10.0f, nullptr};
    std::vector<VL_ContourLine> seedLine{VL_ContourLine({0, 0}, {10, 0}, 0, 0, 0)};
};

// count groups named 0.. with no segments (a group is seeded from a line, then emptied).
void MakeGroups(BlankFit& f, int count) {
    f.fit.context.contourLines = &f.seedLine;
    for (int i = 0; i < count; ++i) {
        f.fit.groups.emplace_back(&f.fit.context, i, 0);
        f.fit.groups.back().segments.clear();
    }
}

}  // namespace

TEST(QrDeformation, LightSpanNeedsOneRunOverTheMiddle) {
    struct Case {
        const char* what;
        std::vector<int> dark;  // dark columns of row 5
        VLPoint_<int> from, to;
        bool ok;
        int count;
    };
    // Along x from 0 to 39 the run must start before 6 and end after 33.
    const Case cases[] = {
        {"all light", {}, {0, 5}, {39, 5}, true, 40},
        {"dark ends outside 15-85 %", {2, 37}, {0, 5}, {39, 5}, true, 34},
        {"run starts at 15 %", {6}, {0, 5}, {39, 5}, false, 33},
        {"two runs covering it together", {20}, {0, 5}, {39, 5}, false, 20},
        {"walked right to left", {2, 37}, {39, 5}, {0, 5}, true, 34},
        {"end outside the image", {}, {0, 5}, {40, 5}, false, 0},
        {"all dark", {-1}, {0, 5}, {39, 5}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VLRef<VLMatrix> image = Grey(40, 10, 255);
        for (int x : c.dark) {
            if (x < 0)
                image->Mat().setTo(0);
            else
                image->Mat().at<uint8_t>(5, x) = 0;
        }
        int count = -1;
        EXPECT_EQ(QR::MeasureLightSpan(*image, VL_LineSegmentEnhanced(c.from, c.to), count), c.ok);
        EXPECT_EQ(count, c.count);
    }
}

TEST(QrDeformation, FinderFractionsFromTheGaps) {
    std::vector<float> seven, five;
    const float gaps[5] = {8, 12, 33, 9, 10};
    QR::FinderModuleFractions(gaps, seven, five);
    const std::vector<float> s = {8 / 72.0f, 12 / 72.0f, 11 / 72.0f, 11 / 72.0f, 11 / 72.0f, 9 / 72.0f, 10 / 72.0f};
    const std::vector<float> f = {12 / 54.0f, 11 / 54.0f, 11 / 54.0f, 11 / 54.0f, 9 / 54.0f};
    ASSERT_EQ(seven.size(), 7u);
    ASSERT_EQ(five.size(), 5u);
    for (size_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(seven[i], s[i]) << i;
    for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(five[i], f[i]) << i;
    // A gap of 0 is a gap; a negative one makes the finder uniform.
    const float zero[5] = {0, 12, 33, 9, 10};
    QR::FinderModuleFractions(zero, seven, five);
    EXPECT_FLOAT_EQ(seven[0], 0.0f);
    EXPECT_FLOAT_EQ(five[0], 12 / 54.0f);
    const float negative[5] = {8, 12, 33, -1, 10};
    QR::FinderModuleFractions(negative, seven, five);
    EXPECT_EQ(seven, std::vector<float>(7, 1.0f / 7.0f));
    EXPECT_EQ(five, std::vector<float>(5, 0.2f));
}

TEST(QrDeformation, FinderLinesThroughBandsAndCentreStone) {
    QR::Lattice T;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            T[i][j].r = VLPoint_<int>(10 * j, 10 * i);
            T[i][j].c = VLPoint_<int>(10 * j + 1, 10 * i + 1);
        }
    std::vector<VL_ContourLine> lines(5);
    int32_t rows[8], columns[8];
    std::fill(rows, rows + 8, -1);
    std::fill(columns, columns + 8, -1);
    QR::AppendFinderLines(T, lines, rows, columns);
    ASSERT_EQ(lines.size(), 5u + 44u);
    // Outer band first: a column piece across rows 0-1, then a row piece across columns 0-1.
    EXPECT_EQ(lines[5].start, VLPoint_<int>(10, 0));
    EXPECT_EQ(lines[5].end, VLPoint_<int>(10, 10));
    EXPECT_EQ(lines[6].start, VLPoint_<int>(1, 11));
    EXPECT_EQ(lines[6].end, VLPoint_<int>(11, 11));
    // The centre stone: column 3, row 3, column 4, row 4 after the 12 + 8 band pieces.
    EXPECT_EQ(columns[3], 25);
    EXPECT_EQ(rows[3], 26);
    EXPECT_EQ(columns[4], 27);
    EXPECT_EQ(rows[4], 28);
    EXPECT_EQ(lines[25].start, VLPoint_<int>(30, 20));
    EXPECT_EQ(lines[25].end, VLPoint_<int>(30, 50));
    EXPECT_EQ(lines[28].start, VLPoint_<int>(21, 41));
    EXPECT_EQ(lines[28].end, VLPoint_<int>(51, 41));
    EXPECT_EQ(rows[0], -1);
    // The far outer band ends the list with the row piece across columns 6-7 of row 6.
    EXPECT_EQ(lines.back().start, VLPoint_<int>(61, 61));
    EXPECT_EQ(lines.back().end, VLPoint_<int>(71, 61));
}

TEST(QrDeformation, FinderSidesMirrorPerCorner) {
    BlankFit f;
    QR::Lattice T;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) T[i][j].r = T[i][j].c = VLPoint_<int>(10 * j, 10 * i);
    T[7][7].r = VLPoint_<int>(70, 74);
    struct Case {
        VLPoint_<int> start[2];
        int length[2];
        int angle[2];
    };
    // Each finder starts its tracks on its inner edge, in the middle of the facing module, and
    // its directions point away from it.
    const Case cases[4] = {{{{70, 65}, {65, 72}}, {10, 10}, {0, 90}},
                           {{{0, 65}, {5, 70}}, {10, 10}, {180, 90}},
                           {{{0, 5}, {5, 0}}, {10, 10}, {180, 270}},
                           {{{70, 5}, {65, 0}}, {10, 10}, {0, 270}}};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        f.fit.MeasureFinderSides(c, T);
        for (int a = 0; a < 2; ++a) {
            EXPECT_EQ(f.fit.finderTimingStart[c][a], cases[c].start[a]) << a;
            EXPECT_EQ(f.fit.finderModuleLength[c][a], c == 0 && a == 0 ? 11 : cases[c].length[a]) << a;
            EXPECT_EQ(f.fit.finderAngle[c][a], cases[c].angle[a]) << a;
        }
    }
}

TEST(QrDeformation, MeanAngleTakesTheShorterArc) {
    const int cases[][3] = {{10, 10, 10}, {90, 180, 135}, {350, 10, 0}, {10, 350, 0}, {0, 270, 315}, {0, 180, 90}};
    for (const auto& c : cases) EXPECT_EQ(QR::MeanAngle(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(QrDeformation, TimingTracksRunBetweenTheFoundFinders) {
    struct Case {
        bool found[4];
        int horizontalFrom, verticalFrom;  // -1: no track
        bool side[4];                       // bottom, left, right, top
    };
    const Case cases[] = {{{true, true, false, true}, 0, 0, {false, true, false, true}},
                          {{false, true, true, true}, 3, 1, {true, false, true, false}},
                          {{true, true, true, false}, 0, 1, {false, false, true, true}},
                          {{true, false, false, false}, -1, -1, {false, false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.horizontalFrom * 10 + c.verticalFrom);
        BlankFit f;
        for (int i = 0; i < 4; ++i) {
            f.fit.finderFound[i] = c.found[i];
            // Starts on the finders' inner edges, one module long steps.
            f.fit.finderTimingStart[i][0] = VLPoint_<int>(i == 1 || i == 2 ? 160 : 90, i < 2 ? 85 : 165);
            f.fit.finderTimingStart[i][1] = VLPoint_<int>(i == 1 || i == 2 ? 165 : 85, i < 2 ? 90 : 160);
            f.fit.finderModuleLength[i][0] = f.fit.finderModuleLength[i][1] = 10;
            f.fit.finderAngle[i][0] = 0;
            f.fit.finderAngle[i][1] = 90;
        }
        f.fit.dimension = 7;
        f.fit.TraceTimingTracks();
        EXPECT_EQ(f.fit.dimension, -1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.fit.timingSide[i], c.side[i]) << i;
        // Nothing crosses a blank track: it runs from its start to the far finder's start.
        if (c.horizontalFrom < 0) {
            EXPECT_TRUE(f.fit.timingPoints[0].empty());
            EXPECT_TRUE(f.fit.timingPoints[1].empty());
            continue;
        }
        const int horizontalTo = c.horizontalFrom == 0 ? 1 : 2, verticalTo = c.verticalFrom == 0 ? 3 : 2;
        const std::vector<VLPoint_<int>> h = {f.fit.finderTimingStart[c.horizontalFrom][0],
                                              f.fit.finderTimingStart[horizontalTo][0]};
        const std::vector<VLPoint_<int>> v = {f.fit.finderTimingStart[c.verticalFrom][1],
                                              f.fit.finderTimingStart[verticalTo][1]};
        EXPECT_EQ(f.fit.timingPoints[0], h);
        EXPECT_EQ(f.fit.timingPoints[1], v);
        EXPECT_TRUE(f.fit.timingLineGroups[0].empty());
    }
}

TEST(QrDeformation, AlignmentGridFromTheTrackLength) {
    // 12 points a track: 25 modules, version 2, one pattern besides the three finder places.
    BlankFit f;
    MakeGroups(f, 64);
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 2; ++a)
            for (int k = 0; k < 8; ++k) f.fit.finderLineGroups[c][a][k] = 16 * a + k + (c % 2 ? 8 : 0);
    for (int i = 0; i < 4; ++i) f.fit.finderFound[i] = i != 2;
    for (int i = 0; i < 12; ++i) {
        f.fit.timingPoints[0].push_back(VLPoint_<int>(70 + 10 * i, 65));
        f.fit.timingPoints[1].push_back(VLPoint_<int>(65, 70 + 10 * i));
    }
    f.fit.BuildAlignmentPatternGrid();
    EXPECT_EQ(f.fit.dimension, 25);
    ASSERT_EQ(f.fit.alignmentCount, 2);
    ASSERT_TRUE(f.fit.alignmentRows);
    const auto& grid = *f.fit.alignmentRows;
    EXPECT_EQ(grid[0][0].state, 0);
    EXPECT_EQ(grid[0][1].state, 0);
    EXPECT_EQ(grid[1][0].state, 0);
    EXPECT_EQ(grid[1][1].state, 2);  // searched on a blank image: not found
    // Top-left: its finder's lines 5, 6, 7 as the boundaries before the centre module and after it.
    const int topLeft[8] = {5, 6, 7, -1, 21, 22, 23, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(grid[0][0].groups[i], topLeft[i]) << i;
    // Top-right: a right finder's column lines 0, 1, 2 go to the slots from the centre module on.
    const int topRight[8] = {13, 14, 15, -1, -1, 24, 25, 26};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(grid[0][1].groups[i], topRight[i]) << i;
    // The seeds: timing point 18 - 6 = 12, clipped to 11, of the top track and of the left one.
    EXPECT_EQ(grid[0][1].position, f.fit.timingPoints[0][11]);
    EXPECT_EQ(grid[1][0].position, f.fit.timingPoints[1][11]);
    // The blank image leaves the field flat: the walks from both seeds meet at their crossing.
    EXPECT_EQ(grid[1][1].position, VLPoint_<int>(180, 180));

    // 8 points: version 1, which has no alignment pattern.
    BlankFit g;
    for (int a = 0; a < 2; ++a) g.fit.timingPoints[a].assign(8, VLPoint_<int>(50, 50));
    g.fit.BuildAlignmentPatternGrid();
    EXPECT_EQ(g.fit.dimension, 21);
    EXPECT_FALSE(g.fit.alignmentRows);
    // Tracks of different lengths give no size.
    g.fit.dimension = -1;
    g.fit.timingPoints[1].pop_back();
    g.fit.BuildAlignmentPatternGrid();
    EXPECT_EQ(g.fit.dimension, -1);
}

TEST(QrDeformation, AlignmentGridFromTheOppositeFinder) {
    // The top-left finder is missing: columns count from the right, rows from the bottom, and the
    // first row's seeds come from the bottom track read backwards.
    BlankFit f;
    for (int i = 0; i < 4; ++i) f.fit.finderFound[i] = i != 0;
    for (int i = 0; i < 12; ++i) {
        f.fit.timingPoints[0].push_back(VLPoint_<int>(70 + 10 * i, 165));
        f.fit.timingPoints[1].push_back(VLPoint_<int>(165, 70 + 10 * i));
    }
    f.fit.BuildAlignmentPatternGrid();
    EXPECT_TRUE(f.fit.alignmentFromRight);
    EXPECT_TRUE(f.fit.alignmentFromBottom);
    ASSERT_TRUE(f.fit.alignmentRows);
    const auto& grid = *f.fit.alignmentRows;
    EXPECT_EQ(grid[0][0].state, 2);
    EXPECT_EQ(grid[1][1].state, 0);
    EXPECT_EQ(grid[1][0].position, f.fit.timingPoints[0][11]);
    EXPECT_EQ(grid[0][1].position, f.fit.timingPoints[1][11]);
    EXPECT_EQ(grid[1][1].position, f.fit.timingPoints[0][0]);
}

TEST(QrDeformation, GridLinesFromFindersAndTimingTracks) {
    BlankFit f;
    MakeGroups(f, 100);
    // Finder c's lines of axis a are groups 20 c + 10 a + k; the tracks cross groups 80 + k / 90 + k.
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 2; ++a)
            for (int k = 0; k < 8; ++k) f.fit.finderLineGroups[c][a][k] = 20 * c + 10 * a + k;
    for (int i = 0; i < 4; ++i) f.fit.finderFound[i] = i != 2;
    f.fit.dimension = 21;
    for (int a = 0; a < 2; ++a) {
        f.fit.timingPoints[a].assign(8, VLPoint_<int>(0, 0));
        for (int k = 0; k < 6; ++k) f.fit.timingLineGroups[a].push_back(80 + 10 * a + k);
    }
    f.fit.AssignGridLines();
    ASSERT_TRUE(f.fit.gridLinesAssigned);
    ASSERT_EQ(f.fit.gridLines[0].size(), 22u);
    ASSERT_EQ(f.fit.gridLines[1].size(), 22u);
    std::vector<int> rows, columns;
    for (int k = 0; k < 8; ++k) rows.push_back(k);  // top-left finder's rows
    for (int k = 0; k < 6; ++k) rows.push_back(90 + k);  // the vertical track
    for (int k = 0; k < 8; ++k) rows.push_back(60 + k);  // bottom-left finder's rows
    for (int k = 0; k < 8; ++k) columns.push_back(10 + k);
    for (int k = 0; k < 6; ++k) columns.push_back(80 + k);
    for (int k = 0; k < 8; ++k) columns.push_back(30 + k);
    EXPECT_EQ(f.fit.gridLines[0], rows);
    EXPECT_EQ(f.fit.gridLines[1], columns);

    // A line the track did not cross is dropped from the grid.
    f.fit.timingLineGroups[1][2] = -1;
    f.fit.AssignGridLines();
    f.fit.BuildModuleGrid();
    EXPECT_EQ(f.fit.gridLines[0].size(), 21u);
    EXPECT_EQ(f.fit.gridLines[1].size(), 22u);
    EXPECT_EQ(std::find(f.fit.gridLines[0].begin(), f.fit.gridLines[0].end(), -1), f.fit.gridLines[0].end());

    // A track whose crossings do not match its points assigns nothing.
    f.fit.timingLineGroups[0].pop_back();
    f.fit.AssignGridLines();
    EXPECT_FALSE(f.fit.gridLinesAssigned);
}

TEST(QrDeformation, MarginRingOneModuleOutsideWithinTheImage) {
    // 22 x 22 crossings 10 px apart from (25, 25): the grid with its ring is 24 x 24.
    GridPointPositionInfo inner(22, 22);
    for (int r = 0; r < 22; ++r)
        for (int c = 0; c < 22; ++c) inner.At(r, c) = VLPoint_<int>(25 + 10 * c, 25 + 10 * r);
    inner.At(5, 0).x = 3;      // closer to the left border than a module
    inner.At(0, 7).y = 4;      // and to the top
    inner.At(21, 3).y = 295;   // and to the bottom
    VLRef<GridPointPositionInfo> g = QR::AddMarginRing(inner, 10, 300, 300);
    ASSERT_EQ(g->rows, 24);
    ASSERT_EQ(g->columns, 24);
    EXPECT_EQ(g->At(1, 1), inner.At(0, 0));
    EXPECT_EQ(g->At(3, 0), VLPoint_<int>(15, 45));
    EXPECT_EQ(g->At(6, 0), VLPoint_<int>(0, 75));
    EXPECT_EQ(g->At(3, 23), VLPoint_<int>(245, 45));
    EXPECT_EQ(g->At(0, 8), VLPoint_<int>(95, 0));
    EXPECT_EQ(g->At(23, 4), VLPoint_<int>(55, 299));
    EXPECT_EQ(g->At(0, 0), VLPoint_<int>(15, 15));
    EXPECT_EQ(g->At(23, 23), VLPoint_<int>(245, 245));
}

TEST(QrDeformation, OutputOfAVersionOneGrid) {
    BlankFit f;
    VLRef<GridPointPositionInfo> grid(new GridPointPositionInfo(24, 24));
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c) grid->At(r, c) = VLPoint_<int>(20 + 10 * c, 20 + 10 * r);
    f.fit.grid = grid;
    for (int i = 0; i < 4; ++i) f.fit.finderFound[i] = i != 2;
    QTX_CodeArea area = f.area;
    area.cornerEvidence[2].score = 70;
    VLRef<VLMatrix> out;
    ASSERT_TRUE(f.fit.ApplyToDecodeUnit(area, out, 1));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Cols(), 230);
    EXPECT_EQ(out->Rows(), 230);
    EXPECT_FLOAT_EQ(area.moduleSize, 10.0f);
    const VLPoint_<float> centres[4] = {{45, 45}, {185, 45}, {0, 0}, {45, 185}};
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(area.cornerEvidence[i].score, 90) << i;
        EXPECT_FLOAT_EQ(area.cornerEvidence[i].centreX, centres[i].x) << i;
        EXPECT_FLOAT_EQ(area.cornerEvidence[i].centreY, centres[i].y) << i;
        EXPECT_FLOAT_EQ(area.cornerEvidence[i].moduleSize, 10.0f) << i;
    }
    EXPECT_EQ(area.cornerEvidence[2].score, -1);
    const VLPoint_<int> square[4] = {{10, 10}, {80, 10}, {80, 80}, {10, 80}};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(area.cornerEvidence[0].corners[k], square[k]) << k;
    EXPECT_EQ(area.cornerEvidence[1].corners[0], VLPoint_<int>(150, 10));
}

TEST(QrDeformation, NothingFoundLeavesTheAreaAlone) {
    for (int mode : {kDrmDewrinkle, kDrmBroadWarp}) {
        SCOPED_TRACE(mode);
        BlankFit f;
        QTX_CodeArea area = f.area;
        area.edgeFoundFlags[1] = false;
        area.cornerEvidence[0].score = 80;
        area.cornerEvidence[0].centreX = 40;
        QR fit(*f.image, area, 2, DeformationResistingModeEntry(mode, 0), nullptr, 10.0f, nullptr);
        EXPECT_FALSE(fit.grid);
        EXPECT_FALSE(fit.broadWarpResult);
        QTX_CodeArea after = area;
        VLRef<VLMatrix> out;
        EXPECT_FALSE(fit.ApplyToDecodeUnit(after, out, 2));
        EXPECT_FALSE(out);
        EXPECT_EQ(after.corners[0], area.corners[0]);
        EXPECT_EQ(after.cornerEvidence[0].score, 80);
        EXPECT_EQ(fit.mode, mode);
        if (mode != kDrmBroadWarp) continue;
        // Eight reference points: the corners, then the known finder centres, all at the scale.
        EXPECT_EQ(fit.referencePointCount, 8);
        EXPECT_TRUE(fit.squareOutput);
        EXPECT_EQ(fit.referencePoints[2], VLPoint_<int>(460, 460));
        EXPECT_EQ(fit.referencePoints[4], VLPoint_<int>(80, 0));
        EXPECT_FLOAT_EQ(fit.patternRecords[0].moduleSize, area.cornerEvidence[0].moduleSize * 2);
    }
}
