// Following a DataMatrix clock track: the dark probe, the solid-bar test, the track walker, the
// fit of the line beside a track and the crossing of two tracks.
#include <gtest/gtest.h>

#include "DataMatrixDrawing.h"

using namespace velorin::qtx;
using namespace deformtest;
using velorin::VL_ContourLine;

namespace {

const VLPoint_<int> kNone(-1, -1);

// A fit that fitted nothing, for the primitives that read only a binary image or given lines.
struct Bare {
    explicit Bare(float m)
        : image(Grey(8, 8, 255)),
          fit(*image, Area(corners), 1, DeformationResistingModeEntry(kDrmDewrinkle, 0), nullptr, 0.0f, nullptr) {
        fit.context.moduleSize = m;
    }
    VLPoint_<int> corners[4] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    VLRef<VLMatrix> image;
    ResistDeformationDataMatrix fit;
};

// One horizontal track of dark and light runs (pixel widths, dark first) from x0, rows y0..y0+h-1.
VLRef<VLMatrix> DrawTrack(int width, int height, int x0, int y0, int h, const std::vector<int>& runs) {
    VLRef<VLMatrix> image = Grey(width, height, 255);
    int x = x0;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i % 2 == 0) cv::rectangle(image->Mat(), cv::Rect(x, y0, runs[i], h), cv::Scalar(0), cv::FILLED);
        x += runs[i];
    }
    return image;
}

struct TrackFit {
    TrackFit(const VLRef<VLMatrix>& drawn, int m)
        : image(drawn),
          fit(*image, Area(corners), 1, DeformationResistingModeEntry(kDrmDewrinkle, 0), nullptr,
              static_cast<float>(m), nullptr) {}
    VLPoint_<int> corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    VLRef<VLMatrix> image;
    ResistDeformationDataMatrix fit;
};

}  // namespace

TEST(DataMatrixTrack, DarkProbeCountsOnlyPixelsInsideTheImage) {
    Bare b(8.0f);
    // Columns 0-1 dark, 2-9 light; rows 0-9.
    VLRef<VLMatrix> image = Grey(10, 10, 255);
    cv::rectangle(image->Mat(), cv::Rect(0, 0, 2, 10), cv::Scalar(0), cv::FILLED);
    b.fit.context.binaryImage = image;
    struct Case {
        VLPoint_<int> p;
        int a;
        bool dark;
    };
    const Case cases[] = {
        {{1, 5}, 1, true},     // 6 of 9 dark
        {{2, 5}, 1, false},    // 3 of 9
        {{1, 5}, 0, true},
        {{2, 5}, 0, false},
        {{0, 0}, 1, true},     // 4 counted, all dark
        {{2, 0}, 1, false},    // 6 counted, 2 dark
        {{1, 5}, 2, false},    // 20 counted, 10 dark: exactly half is not dark
        {{0, 5}, 1, true},     // 6 counted, all dark
        {{-5, 5}, 1, false},   // wholly outside
    };
    for (const Case& c : cases) EXPECT_EQ(b.fit.IsMostlyDark(c.p, c.a), c.dark) << c.p.x << "," << c.p.y << " a " << c.a;
}

TEST(DataMatrixTrack, SolidEdgeNeedsMoreDarkThanLightProbes) {
    Bare b(4.0f);  // probes 2 px across, 2 px in from the ends, window 3 x 3
    std::vector<VL_ContourLine> lines = {VL_ContourLine({10, 20}, {30, 20}, 0, 0, 0),
                                         VL_ContourLine({10, 40}, {30, 40}, 0, 0, 0)};
    b.fit.context.contourLines = &lines;
    b.fit.CreateLineInfos();
    b.fit.groups.emplace_back(&b.fit.context, 0, 0);
    b.fit.groups[0].segments = {0, 1};
    struct Case {
        std::vector<cv::Rect> dark;
        bool towardLower;
        bool solid;
    };
    const Case cases[] = {
        {{cv::Rect(0, 17, 50, 3)}, true, false},                        // 3 dark, 3 light: a tie
        {{cv::Rect(0, 17, 50, 3), cv::Rect(0, 37, 21, 3)}, true, true},  // 5 dark, 1 light
        {{cv::Rect(0, 17, 50, 3), cv::Rect(0, 37, 21, 3)}, false, false},
        {{cv::Rect(0, 21, 50, 3), cv::Rect(0, 41, 50, 3)}, false, true},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> image = Grey(60, 60, 255);
        for (const cv::Rect& r : c.dark) cv::rectangle(image->Mat(), r, cv::Scalar(0), cv::FILLED);
        b.fit.context.binaryImage = image;
        EXPECT_EQ(b.fit.IsSolidEdge(0, c.towardLower), c.solid);
    }
    b.fit.groups[0].segments.clear();
    EXPECT_FALSE(b.fit.IsSolidEdge(0, true));
}

TEST(DataMatrixTrack, WalkRecordsOneBoundaryPerModule) {
    struct Case {
        const char* name;
        std::vector<int> runs;    // dark first, pixels, from x = 16
        VLPoint_<int> start;
        VLPoint_<int> target;
        bool ok;
        std::vector<int> xs;      // recorded boundaries, all on row 19 unless guessed
        std::vector<int> guessed; // indices recorded without a crossing edge
    };
    const std::vector<int> clean(10, 8);
    std::vector<int> narrowOnce = {8, 8, 8, 8, 8, 3, 13, 8, 8, 8, 8, 8};
    std::vector<int> narrowTwice;
    for (int k = 0; k < 2; ++k) narrowTwice.insert(narrowTwice.end(), {8, 8, 8, 8, 8, 3, 13, 8});
    narrowTwice.insert(narrowTwice.end(), {8, 8, 8, 8});
    const Case cases[] = {
        // Left edge first (light before it), then every module boundary; the target ends it.
        {"clean", clean, {16, 20}, {96, 16}, true, {16, 23, 32, 39, 48, 55, 64, 71, 80, 87}, {}},
        // A 3 px light module: the step after it sees no change, the next edge has the wrong
        // colour before it, and the missed boundary is caught up once.
        {"one catch-up", narrowOnce, {16, 20}, {112, 20}, true, {16, 23, 32, 39, 48, 55, 63, 71, 80, 87, 96, 103}, {6}},
        {"second catch-up", narrowTwice, {16, 20}, kNone, false,
         {16, 23, 32, 39, 48, 55, 63, 71, 80, 87, 96, 103, 112, 119, 127, 135}, {6, 14}},
        // Starting inside a dark module: the start itself is caught up.
        {"start in a dark module", narrowTwice, {20, 20}, kNone, false, {20, 23, 32, 39, 48, 55, 63, 71}, {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackFit t(DrawTrack(220, 40, 16, 16, 8, c.runs), 8);
        std::vector<VLPoint_<int>> points;
        std::vector<int> crossing;
        EXPECT_EQ(t.fit.TraceClockTrack(points, crossing, c.start, true, 0, kNone, -1, 0, c.target), c.ok);
        ASSERT_EQ(points.size(), c.xs.size());
        ASSERT_EQ(crossing.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const bool guessed = std::count(c.guessed.begin(), c.guessed.end(), static_cast<int>(i)) > 0;
            EXPECT_EQ(points[i].x, c.xs[i]) << i;
            EXPECT_EQ(points[i].y, guessed ? 20 : 19) << i;
            EXPECT_EQ(crossing[i] == -1, guessed) << i;
        }
    }
}

TEST(DataMatrixTrack, WalkEndsAtTheStopGroupAndKeepsBoundariesWithoutEdges) {
    TrackFit t(DrawTrack(200, 40, 16, 16, 8, std::vector<int>(10, 8)), 8);
    std::vector<VLPoint_<int>> points;
    std::vector<int> crossing;
    ASSERT_TRUE(t.fit.TraceClockTrack(points, crossing, {16, 20}, true, 0, kNone, -1, 0, {96, 16}));
    ASSERT_EQ(points.size(), 10u);
    const std::vector<int> all = crossing;
    // The edge of the fifth boundary is the stop group: recorded, then the walk ends well.
    EXPECT_TRUE(t.fit.TraceClockTrack(points, crossing, {16, 20}, true, 0, kNone, all[4], 0, kNone));
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[4].x, 48);
    EXPECT_EQ(crossing[4], all[4]);
    // Without the fourth boundary's edge the colour change alone records it.
    for (int i = 0; i < t.fit.lineInfos->Length(); ++i)
        if ((*t.fit.lineInfos)[static_cast<size_t>(i)].groupId == all[3]) (*t.fit.lineInfos)[static_cast<size_t>(i)].usable = false;
    ASSERT_TRUE(t.fit.TraceClockTrack(points, crossing, {16, 20}, true, 0, kNone, -1, 0, {96, 16}));
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(points[3].x, 39);
    EXPECT_EQ(crossing[3], -1);
    EXPECT_EQ(crossing[4], all[4]);
}

TEST(DataMatrixTrack, WalkStopsAfter150Steps) {
    TrackFit t(DrawTrack(3300, 40, 16, 16, 8, std::vector<int>(400, 8)), 8);
    std::vector<VLPoint_<int>> points;
    std::vector<int> crossing;
    EXPECT_TRUE(t.fit.TraceClockTrack(points, crossing, {16, 20}, true, 0, kNone, -1, 0, kNone));
    ASSERT_EQ(points.size(), 150u);
    EXPECT_EQ(points.back().x, 1207);
}

TEST(DataMatrixTrack, EdgeFitNeedsFivePoints) {
    const DrawnSymbol s = DrawDataMatrix(10, 10, 1, 1, 8, 24);
    ResistDeformationDataMatrix fit(*s.image, Area(s.corners), 1, DeformationResistingModeEntry(kDrmDewrinkle, 0),
                                    nullptr, 8.0f, nullptr);
    const std::vector<VLPoint_<int>>& top = fit.outerClockPoints[0];
    ASSERT_EQ(top.size(), 10u);
    const int group = fit.FitTrackEdge(std::vector<VLPoint_<int>>(top.begin(), top.begin() + 5), 1, true, 0);
    ASSERT_GE(group, 0);
    // The group lies on the symbol's top edge, above the track.
    const VL_ContourLine& edge = (*fit.context.contourLines)[static_cast<size_t>(fit.groups[static_cast<size_t>(group)].segments.front())];
    EXPECT_EQ(edge.start.y, 24);
    EXPECT_EQ(fit.FitTrackEdge(std::vector<VLPoint_<int>>(top.begin(), top.begin() + 4), 1, true, 0), -1);
    // Below a pixel a module the extension step truncates to 0: the walk ends instead of standing still.
    fit.context.moduleSize = 0.9f;
    EXPECT_GE(fit.FitTrackEdge(top, 1, true, 0), 0);
}

TEST(DataMatrixTrack, CrossingOfTwoTracks) {
    Bare b(8.0f);
    struct Case {
        const char* name;
        std::vector<VLPoint_<int>> h;
        bool hAscending;
        std::vector<VLPoint_<int>> v;
        bool vAscending;
        VLPoint_<int> want;
    };
    const std::vector<VLPoint_<int>> row = {{0, 50}, {20, 50}, {40, 50}, {60, 50}};
    const std::vector<VLPoint_<int>> column = {{30, 0}, {30, 20}, {30, 40}, {30, 60}, {30, 80}};
    const Case cases[] = {
        {"inside both", row, true, column, true, {30, 50}},
        {"given backward", {row.rbegin(), row.rend()}, false, {column.rbegin(), column.rend()}, false, {30, 50}},
        // Less than a module short of the row: prolonged by one module.
        {"vertical short by 6", row, true, {{30, 0}, {30, 22}, {30, 44}}, true, {30, 50}},
        {"vertical short by 16", row, true, {{30, 0}, {30, 17}, {30, 34}}, true, {-1, -1}},
        {"horizontal short by 6", {{36, 50}, {50, 50}, {70, 50}}, true, column, true, {30, 50}},
        {"horizontal short by 16", {{46, 50}, {60, 50}, {70, 50}}, true, column, true, {-1, -1}},
        {"one point", {{30, 50}}, true, column, true, {-1, -1}},
    };
    for (const Case& c : cases) {
        VLPoint_<int> out(7, 7);
        b.fit.CrossTracks(out, c.h, c.hAscending, c.v, c.vAscending);
        EXPECT_EQ(out.x, c.want.x) << c.name;
        EXPECT_EQ(out.y, c.want.y) << c.name;
    }
}

TEST(DataMatrixTrack, WalkOnABarEdgeMovesToItsLowerSide) {
    // A bar whose top edge runs along the walk, a block above it from x = 64 on, and no usable
    // edge across the walk: only the colour change half a module above the edge records a boundary.
    VLRef<VLMatrix> image = Grey(200, 64, 255);
    cv::rectangle(image->Mat(), cv::Rect(0, 24, 200, 24), cv::Scalar(0), cv::FILLED);
    cv::rectangle(image->Mat(), cv::Rect(64, 8, 136, 16), cv::Scalar(0), cv::FILLED);
    TrackFit t(image, 8);
    VLPoint_<int> edge(-1, -1);
    for (int i = 0; i < t.fit.lineInfos->Length(); ++i) {
        auto& info = (*t.fit.lineInfos)[static_cast<size_t>(i)];
        const VL_ContourLine& s = t.fit.Segment(i);
        const bool across = std::abs(s.end.x - s.start.x) < std::abs(s.end.y - s.start.y);
        if (across) info.usable = false;
        if (!across && s.start.x < 20 && s.end.x > 40 && s.start.y > 16 && s.start.y < 32) edge = s.start;
    }
    ASSERT_NE(edge.x, -1);
    std::vector<VLPoint_<int>> points;
    std::vector<int> crossing;
    // Starting right on the edge line.
    t.fit.TraceClockTrack(points, crossing, edge, true, 0, kNone, -1, 0, kNone);
    // Steps of half a module from x = 1; the line ends at (64, 23), so half a module above it is 19.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], VLPoint_<int>(65, 19));
    EXPECT_EQ(crossing[0], -1);
}
