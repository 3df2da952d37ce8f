// Bound lines with their neighbours, the bound-line judgement and the
// small-step side search.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "classify/BdProbeLineWithNeighbour.h"
#include "classify/SmallStepBoundAdjuster.h"
#include "geometry/CodeArea.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

using test::WhiteImage;

TEST(BdProbeLineTest, ModuleDistanceIndexAndImageTest) {
    VLRef<VLMatrix> m = WhiteImage(100, 100);
    struct Case {
        int y;
        int moduleDistance;
        int stepUnit;
        int index;
        int offset9;
    } cases[] = {{50, 3, 1, 9, 3}, {50, 3, 2, 9, 6}, {50, 4, 1, 6, 0}, {50, 0, 1, 8, 0}, {2, 3, 1, 1, 0}};
    for (const Case& c : cases) {
        BdProbeLineWithNeighbour l(10, c.y, 90, c.y, 0, c.moduleDistance, m.Get(), c.stepUnit);
        EXPECT_EQ(l.moduleIndex, c.index) << c.y << " " << c.moduleDistance;
        EXPECT_EQ(l.offsets.size(), 10u);
        EXPECT_EQ(l.offsets[9], c.offset9);
    }
}

TEST(BdProbeLineTest, NeighboursMoveAlongTheNormalAndSamplesAlongTheAxis) {
    VLRef<VLMatrix> m = WhiteImage(100, 100);
    BdProbeLineWithNeighbour flat(10, 50, 90, 50, 1, 1, m.Get(), 2);
    flat.RequestNearNeighbours();
    flat.RequestOwnLine();
    EXPECT_EQ(flat.GetNeighbourResult(1).y0, 52);
    EXPECT_EQ(flat.GetNeighbourResult(0).y0, 48);
    EXPECT_EQ(flat.GetNeighbourResult(8).y0, 50);
    // Slope 0.5, four pixels toward smaller y: ends move by -4 in y and +2 in x.
    BdProbeLineWithNeighbour sloped(10, 50, 50, 70, 0, 1, m.Get(), 1);
    const int idx = sloped.FindOrAddNeighbour(4);
    EXPECT_EQ(sloped.GetNeighbourResult(idx).x0, 12);
    EXPECT_EQ(sloped.GetNeighbourResult(idx).y0, 46);
    EXPECT_EQ(sloped.GetNeighbourPoints(idx)[0].x, 10);
    EXPECT_EQ(sloped.GetNeighbourPoints(idx)[0].y, 46);
    // An offset already present is found, not added.
    EXPECT_EQ(sloped.FindOrAddNeighbour(4), idx);
    EXPECT_EQ(sloped.FindOrAddNeighbour(-1), 0);
}

TEST(BdProbeLineTest, LongLinesAreSampledSparsely) {
    VLRef<VLMatrix> m = WhiteImage(50, 700);
    BdProbeLineWithNeighbour l(0, 20, 599, 20, 0, 1, m.Get(), 1);
    l.RequestOwnLine();
    EXPECT_EQ(l.sampleStep, 3);
    EXPECT_EQ(l.pointCount, 201);  // every third pixel and the end point
}

TEST(BdProbeLineTest, RunsOfSixPoints) {
    // White, white, black, black, black, white along row 5.
    VLRef<VLMatrix> m = WhiteImage(10, 10);
    for (int x = 2; x <= 4; ++x) m->Mat().at<unsigned char>(5, x) = 0;
    BdProbeLineWithNeighbour l(0, 5, 5, 5, 0, 1, m.Get(), 1);
    l.RequestOwnLine();
    const BdProbeResult& r = l.GetNeighbourResult(8);
    EXPECT_EQ(r.runLengths, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(r.runCount, 3);
    EXPECT_FLOAT_EQ(r.meanRunLength, 2.0f);
    EXPECT_EQ(r.changesFirstHalf, 1);
    EXPECT_EQ(r.changesSecondHalf, 2);
    EXPECT_NE(r.firstColour, 0);
    EXPECT_EQ(r.blackCount, 3);
    EXPECT_EQ(r.blackThirds[0], 0);
    EXPECT_EQ(r.blackThirds[1], 2);
    EXPECT_EQ(r.blackThirds[2], 1);
}

TEST(BdProbeLineTest, ShortLinesAndCopies) {
    VLRef<VLMatrix> m = WhiteImage(10, 10);
    m->Mat().setTo(cv::Scalar(0));
    // Two points: no thirds, and their ratios are 0 rather than a division by zero.
    BdProbeLineWithNeighbour two(3, 5, 4, 5, 0, 1, m.Get(), 1);
    two.RequestOwnLine();
    EXPECT_FLOAT_EQ(two.GetNeighbourResult(8).blackRatioThirds[0], 0.0f);
    EXPECT_FLOAT_EQ(two.GetNeighbourResult(8).blackRatioFirstHalf, 1.0f);
    // A copy keeps the results and grows on its own.
    BdProbeLineWithNeighbour copy = two;
    EXPECT_TRUE(copy.IsNeighbourCalculated(8));
    copy.FindOrAddNeighbour(3);
    EXPECT_EQ(two.offsets.size(), 10u);
    EXPECT_EQ(copy.offsets.size(), 11u);
    // Points outside the image are skipped; a union reports only black points.
    BdProbeLineWithNeighbour edge(0, 0, 9, 0, 0, 1, m.Get(), 1);
    edge.RequestNeighbour(1);
    EXPECT_EQ(edge.GetNeighbourResult(1).blackCount, 0);
    const int idx[2] = {0, 1};
    edge.RequestNeighbour(0);
    BdProbeResult u;
    edge.CalcUnionResult(idx, 2, u);
    EXPECT_EQ(u.blackCount, 10);
    EXPECT_EQ(u.runCount, 1);
}

VLRef<VLMatrix> SpeckledImage(int rows, int cols, uint64_t seed) {
    cv::Mat grey(rows, cols, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    VLRef<VLMatrix> m = WhiteImage(rows, cols);
    cv::threshold(grey, m->Mat(), 127, 255, cv::THRESH_BINARY);
    return m;
}

// Every field of a count, the run lengths apart.
std::vector<double> CountFields(const BdProbeResult& r) {
    return {static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
            static_cast<double>(r.y1), static_cast<double>(r.blackFirstHalf), static_cast<double>(r.blackSecondHalf),
            static_cast<double>(r.blackMiddle), static_cast<double>(r.blackThirds[0]),
            static_cast<double>(r.blackThirds[1]), static_cast<double>(r.blackThirds[2]),
            r.blackRatioFirstHalf, r.blackRatioSecondHalf, r.blackRatioThirds[0], r.blackRatioThirds[1],
            r.blackRatioThirds[2], static_cast<double>(r.changesFirstHalf), static_cast<double>(r.changesSecondHalf),
            static_cast<double>(r.runCount), static_cast<double>(r.blackCount), static_cast<double>(r.patternFlag),
            r.meanRunLength, static_cast<double>(r.firstColour)};
}

void ExpectSameResult(const BdProbeResult& a, const BdProbeResult& b, const std::string& what) {
    EXPECT_EQ(CountFields(a), CountFields(b)) << what;
    EXPECT_EQ(a.runLengths, b.runLengths) << what;
}

// A line reset onto another place takes points and counts over from the line before; every
// neighbour must still count exactly as on a line built there afresh.
TEST(BdProbeLineTest, AResetLineCountsLikeANewLine) {
    VLRef<VLMatrix> speckles = SpeckledImage(120, 160, 7);
    VLRef<VLMatrix> other = SpeckledImage(120, 160, 8);
    struct Move {
        int x0, y0, x1, y1, direction, moduleDistance;
        bool otherImage;
    } moves[] = {
        {20, 60, 130, 64, 0, 3, false},   // the first line
        {20, 61, 130, 65, 0, 3, false},   // one pixel out
        {20, 58, 130, 62, 0, 3, false},   // three back
        {20, 61, 130, 65, 0, 3, false},   // back to the line two resets ago
        {20, 61, 130, 65, 0, 3, true},    // its points in another image
        {20, 60, 130, 64, 0, 3, false},   // back to the first line
        {20, 62, 130, 66, 0, 3, false},   // between kept lines: some neighbours seen, some not
        {20, 60, 130, 66, 0, 3, false},   // a neighbour's first point seen before, other shape
        {20, 58, 130, 62, 1, 3, false},   // the same line facing the other way
        {20, 58, 131, 66, 1, 3, false},   // one end turned
        {20, 62, 131, 70, 1, 3, false},   // the turned line moved
        {20, 62, 131, 70, 1, 3, true},    // the same place in another image
        {21, 62, 132, 70, 1, 3, true},    // moved along the line
        {70, 4, 74, 110, 2, 5, true},     // upright
        {72, 4, 76, 110, 3, 5, true},     // upright, moved out
        {72, 0, 76, 106, 3, 5, true},     // upright, moved along, one end on the border
        {-3, 0, 40, 119, 3, 2, true},     // partly outside the image
        {-1, 0, 42, 119, 3, 2, true},
    };
    const int extraOffsets[2] = {3, -6};
    BdProbeLineWithNeighbour reused;
    for (const Move& mv : moves) {
        const VLMatrix* image = mv.otherImage ? other.Get() : speckles.Get();
        reused.Reset(mv.x0, mv.y0, mv.x1, mv.y1, mv.direction, mv.moduleDistance, image, 1);
        BdProbeLineWithNeighbour fresh(mv.x0, mv.y0, mv.x1, mv.y1, mv.direction, mv.moduleDistance, image, 1);
        // Asked in two rounds, as the judgement asks.
        for (BdProbeLineWithNeighbour* l : {&reused, &fresh}) {
            l->RequestNearNeighbours();
            l->RequestOwnLine();
            int32_t runs[6];
            l->RequestFarNeighbours(runs);
            for (int off : extraOffsets) l->FindOrAddNeighbour(off);
        }
        ASSERT_EQ(reused.offsets, fresh.offsets);
        EXPECT_EQ(reused.pointCount, fresh.pointCount);
        for (size_t i = 0; i < fresh.offsets.size(); ++i)
            ExpectSameResult(reused.GetNeighbourResult(static_cast<int>(i)),
                             fresh.GetNeighbourResult(static_cast<int>(i)),
                             "line (" + std::to_string(mv.x0) + "," + std::to_string(mv.y0) + ")-(" +
                                 std::to_string(mv.x1) + "," + std::to_string(mv.y1) + ") neighbour " +
                                 std::to_string(i));
        const int both[2] = {1, 5};
        BdProbeResult u1, u2;
        reused.CalcUnionResult(both, 2, u1);
        fresh.CalcUnionResult(both, 2, u2);
        ExpectSameResult(u1, u2, "union");
        // A copy made now starts from the same points.
        BdProbeLineWithNeighbour copy = reused;
        copy.Reset(mv.x0, mv.y0 + 1, mv.x1, mv.y1 + 1, mv.direction, mv.moduleDistance, image, 1);
        BdProbeLineWithNeighbour moved(mv.x0, mv.y0 + 1, mv.x1, mv.y1 + 1, mv.direction, mv.moduleDistance, image, 1);
        copy.RequestNearNeighbours();
        moved.RequestNearNeighbours();
        ExpectSameResult(copy.GetNeighbourResult(0), moved.GetNeighbourResult(0), "copy, neighbour 0");
        ExpectSameResult(copy.GetNeighbourResult(1), moved.GetNeighbourResult(1), "copy, neighbour 1");
    }
}

// A count point by point, each tested against the image: what the counts read from a byte per
// point must give.
BdProbeResult CountPointByPoint(const std::vector<VLPoint_<int>>& points, const VLMatrix& image) {
    BdProbeResult r;
    const int n = static_cast<int>(points.size()), h = (n + 1) / 2, t = n / 3;
    int previous = -1, runStart = -1;
    double meanSum = 0.0;
    for (int i = 0; i < n; ++i) {
        const VLPoint_<int>& p = points[static_cast<size_t>(i)];
        if (p.x < 0 || p.y < 0 || p.x >= image.Cols() || p.y >= image.Rows()) continue;
        const int c = image.Mat().at<unsigned char>(p.y, p.x) ? 255 : 0;
        if (c == 0) {
            ++r.blackCount;
            r.blackFirstHalf += i < h;
            r.blackSecondHalf += i >= n - h;
            ++r.blackThirds[i < t ? 0 : i < n - t ? 1 : 2];
        }
        if (previous >= 0 && previous != c) {
            r.runLengths.push_back(i - runStart);
            meanSum += i - runStart;
            r.changesFirstHalf += i < h;
            r.changesSecondHalf += i > h;
            runStart = i;
        }
        if (previous < 0) {
            r.firstColour = static_cast<int8_t>(c == 0 ? 0 : -1);
            runStart = i;
        }
        previous = c;
    }
    r.blackMiddle = r.blackThirds[1];
    const int closing = runStart < 0 ? n + 1 : n - runStart;
    r.runLengths.push_back(closing);
    meanSum += closing;
    ++r.changesSecondHalf;
    r.runCount = static_cast<int32_t>(r.runLengths.size());
    r.meanRunLength = static_cast<float>(meanSum / r.runCount);
    r.blackRatioFirstHalf = h > 0 ? static_cast<float>(r.blackFirstHalf) / h : 0.0f;
    r.blackRatioSecondHalf = h > 0 ? static_cast<float>(r.blackSecondHalf) / h : 0.0f;
    for (int k = 0; k < 3; ++k) r.blackRatioThirds[k] = t > 0 ? static_cast<float>(r.blackThirds[k]) / t : 0.0f;
    return r;
}

// Every neighbour's count, read from a byte per point, equals the count point by point: lines
// inside the image, leaving it at either end or wholly outside, short and sparsely sampled, over
// speckles whose runs end at every position of an eight-point group.
TEST(BdProbeLineTest, CountsEqualACountPointByPoint) {
    const VLRef<VLMatrix> speckles = SpeckledImage(90, 140, 11);
    const struct {
        int x0, y0, x1, y1, direction;
    } lines[] = {{10, 40, 120, 44, 0}, {10, 40, 120, 44, 1}, {30, 5, 33, 80, 2},   {30, 5, 33, 80, 3},
                 {-7, 20, 60, 30, 0},  {80, 60, 150, 66, 1}, {50, -9, 55, 70, 2},  {70, 10, 62, 99, 3},
                 {3, 88, 130, 89, 0},  {20, 30, 22, 30, 0},  {0, 45, 139, 46, 1},  {-20, -20, -5, -20, 0},
                 {5, 2, 135, 2, 0},    {138, 5, 138, 85, 2}};
    for (const auto& l : lines) {
        BdProbeLineWithNeighbour line(l.x0, l.y0, l.x1, l.y1, l.direction, 3, speckles.Get(), 1);
        line.RequestNearNeighbours();
        line.RequestOwnLine();
        int32_t runs[6];
        line.RequestFarNeighbours(runs);
        std::vector<int> asked = {0, 1, line.moduleIndex, 8, 2, 3, 4, 5, 6, 7};
        for (const int off : {2, -5, 13}) asked.push_back(line.FindOrAddNeighbour(off));
        // Every neighbour asked for is counted, the module-distance one last of the near three.
        for (const int i : asked) EXPECT_TRUE(line.IsNeighbourCalculated(i)) << "neighbour " << i;
        for (size_t i = 0; i < line.offsets.size(); ++i) {
            if (!line.IsNeighbourCalculated(static_cast<int>(i))) continue;
            BdProbeResult expected = CountPointByPoint(line.GetNeighbourPoints(static_cast<int>(i)), *speckles);
            const BdProbeResult& got = line.GetNeighbourResult(static_cast<int>(i));
            expected.x0 = got.x0;
            expected.y0 = got.y0;
            expected.x1 = got.x1;
            expected.y1 = got.y1;
            expected.patternFlag = got.patternFlag;
            ExpectSameResult(got, expected,
                             "line (" + std::to_string(l.x0) + "," + std::to_string(l.y0) + ")-(" +
                                 std::to_string(l.x1) + "," + std::to_string(l.y1) + ") neighbour " +
                                 std::to_string(i));
        }
    }
}

// Exposes the per-side set-up of the adjuster.
class TestAdjuster : public SmallStepBoundAdjuster {
public:
    using SmallStepBoundAdjuster::SmallStepBoundAdjuster;
    using SmallStepBoundAdjuster::ApplyNextMove;
    using SmallStepBoundAdjuster::InitSearchLimits;
    using SmallStepBoundAdjuster::ResetSideState;
};

struct AreaFixture {
    AreaFixture(int group, int mode, const VLPoint_<int> c[4], int w = 300, int h = 300)
        : area(w, h) {
        area.SetCorners(c);
        area.formatContainer.locatedFormatGroup = group;
        area.localisationMode = mode;
        for (int i = 0; i < 4; ++i) starts[i] = area.edges[i];
    }
    QTX_CodeArea area;
    int32_t directions[4] = {0, 3, 1, 2};
    VL_LineSegmentEnhanced starts[4];
};

TEST(SmallStepBoundAdjusterTest, SearchLimitsAndIterationLimits) {
    VLRef<VLMatrix> m = WhiteImage(300, 300);
    // Edges 1 and 3 of lengths 60 and 66.
    const VLPoint_<int> c[4] = {VLPoint_<int>(20, 20), VLPoint_<int>(120, 20), VLPoint_<int>(120, 80),
                                VLPoint_<int>(20, 86)};
    AreaFixture oned(1, 2, c);
    TestAdjuster a(&oned.area, m.Get(), oned.directions, oned.starts);
    a.sideIndex = 0;
    a.ResetSideState();
    a.InitSearchLimits(-1);
    EXPECT_EQ(a.maxOutwardShift, 40);
    EXPECT_EQ(a.maxMidShift, 13);
    EXPECT_EQ(a.maxIterations, 999);
    a.InitSearchLimits(7);
    EXPECT_EQ(a.maxOutwardShift, 7);
    EXPECT_EQ(a.maxMidShift, 7);

    AreaFixture dm(4, 8, c);
    TestAdjuster d(&dm.area, m.Get(), dm.directions, dm.starts);
    struct Case {
        int side;
        int iterations;
    } cases[] = {{0, 300}, {1, 300}, {2, 100}, {3, 100}};
    for (const Case& k : cases) {
        d.sideIndex = k.side;
        d.ResetSideState();
        d.InitSearchLimits(-1);
        EXPECT_EQ(d.maxIterations, k.iterations) << k.side;
    }
}

TEST(SmallStepBoundAdjusterTest, RotationStaysFiniteForLargeTurnsAndZeroLengthLines) {
    VLRef<VLMatrix> m = WhiteImage(100, 100);
    const VLPoint_<int> c[4] = {VLPoint_<int>(20, 20), VLPoint_<int>(80, 20), VLPoint_<int>(80, 80),
                                VLPoint_<int>(20, 80)};
    AreaFixture f(8, 2, c, 100, 100);
    TestAdjuster a(&f.area, m.Get(), f.directions, f.starts);
    a.sideIndex = 0;
    a.ResetSideState();
    // A 100-pixel line turned by 4 about its midpoint: each end travels a chord of 4.
    const double line[4] = {0.0, 50.0, 100.0, 50.0};
    std::copy(line, line + 4, a.currentLine);
    a.rotate = 4;
    a.ApplyNextMove();
    EXPECT_NEAR(std::hypot(a.currentLine[0] - 0.0, a.currentLine[1] - 50.0), 4.0, 1e-6);
    EXPECT_NEAR(std::hypot(a.currentLine[2] - 100.0, a.currentLine[3] - 50.0), 4.0, 1e-6);
    // A turn far wider than the line is clamped to a half turn, not a square root of a negative.
    const double shortLine[4] = {40.0, 50.0, 44.0, 50.0};
    std::copy(shortLine, shortLine + 4, a.currentLine);
    a.rotate = 30;
    a.ApplyNextMove();
    for (double v : a.currentLine) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(a.currentLine[0], 44.0, 1e-6);
    EXPECT_NEAR(a.currentLine[2], 40.0, 1e-6);
    // A zero-length line is left where it is.
    const double dot[4] = {30.0, 30.0, 30.0, 30.0};
    std::copy(dot, dot + 4, a.currentLine);
    a.rotate = 6;
    a.ApplyNextMove();
    EXPECT_EQ(a.currentLine[0], 30.0);
    EXPECT_EQ(a.currentLine[3], 30.0);
}

TEST(BoundLineJudgementTest, BorderLineTurnsTowardTheBusierOuterHalf) {
    // Dark block below row 50; row 49 dark at 30 % of the first half and 10 % of the second.
    VLRef<VLMatrix> m = WhiteImage(200, 300);
    cv::rectangle(m->Mat(), cv::Rect(100, 51, 100, 100), cv::Scalar(0), cv::FILLED);
    for (int i = 0; i < 100; ++i) {
        const bool dark = i < 50 ? i % 10 < 3 : i % 10 == 0;
        if (dark) m->Mat().at<unsigned char>(49, 100 + i) = 0;
    }
    const VLPoint_<int> c[4] = {VLPoint_<int>(100, 50), VLPoint_<int>(199, 50), VLPoint_<int>(199, 150),
                                VLPoint_<int>(100, 150)};
    AreaFixture f(1, 2, c, 300, 200);
    SmallStepBoundAdjuster a(&f.area, m.Get(), f.directions, f.starts);
    BdProbeLineWithNeighbour line(100, 50, 199, 50, 0, 1, m.Get(), 1);
    a.JudgeBdLine(line, 0);
    EXPECT_EQ(line.boundaryResult, 1);
    EXPECT_FLOAT_EQ(line.GetNeighbourResult(1).blackRatioFirstHalf, 0.3f);
    EXPECT_FLOAT_EQ(line.GetNeighbourResult(1).blackRatioSecondHalf, 0.1f);
    EXPECT_EQ(line.rotateDir, 1);

    // A clean border: inner dark, outer light, outer score 100.
    VLRef<VLMatrix> clean = WhiteImage(200, 300);
    cv::rectangle(clean->Mat(), cv::Rect(100, 51, 100, 100), cv::Scalar(0), cv::FILLED);
    SmallStepBoundAdjuster b(&f.area, clean.Get(), f.directions, f.starts);
    BdProbeLineWithNeighbour onBorder(100, 50, 199, 50, 0, 1, clean.Get(), 1);
    int score = 0;
    EXPECT_TRUE(b.IsGoodBdLine(onBorder, 0, &score));
    EXPECT_EQ(onBorder.rotateDir, 0);
    EXPECT_EQ(onBorder.pixScore, 100 + 100);
    // Light on both sides: outside.
    BdProbeLineWithNeighbour away(100, 20, 199, 20, 0, 1, clean.Get(), 1);
    b.JudgeBdLine(away, 0);
    EXPECT_EQ(away.boundaryResult, 3);
    // Dark beyond: inside.
    BdProbeLineWithNeighbour deep(100, 90, 199, 90, 0, 1, clean.Get(), 1);
    b.JudgeBdLine(deep, 0);
    EXPECT_EQ(deep.boundaryResult, 2);
}

TEST(SmallStepBoundAdjusterTest, SideMovesOntoTheBorder) {
    VLRef<VLMatrix> m = WhiteImage(200, 300);
    cv::rectangle(m->Mat(), cv::Rect(100, 51, 100, 100), cv::Scalar(0), cv::FILLED);
    // The area's upper side lies 12 rows inside the block.
    const VLPoint_<int> c[4] = {VLPoint_<int>(100, 63), VLPoint_<int>(199, 63), VLPoint_<int>(199, 150),
                                VLPoint_<int>(100, 150)};
    AreaFixture f(8, 2, c, 300, 200);
    SmallStepBoundAdjuster a(&f.area, m.Get(), f.directions, f.starts);
    a.AdjustBdLine(0, 4);
    EXPECT_NEAR(f.area.edges[0].start.y, 50, 1);
    EXPECT_NEAR(f.area.edges[0].end.y, 50, 1);
    EXPECT_EQ(f.area.sideStates[0], 1);
    EXPECT_GT(f.area.sideScores[0], 170);
}

TEST(SmallStepBoundAdjusterTest, TheSameLineAThirdTimeEndsTheSide) {
    // All dark: the side keeps stepping out and is put back onto row 1 at the border.
    VLRef<VLMatrix> m = WhiteImage(60, 120);
    m->Mat().setTo(cv::Scalar(0));
    const VLPoint_<int> c[4] = {VLPoint_<int>(10, 10), VLPoint_<int>(110, 10), VLPoint_<int>(110, 50),
                                VLPoint_<int>(10, 50)};
    AreaFixture f(8, 2, c, 120, 60);
    SmallStepBoundAdjuster a(&f.area, m.Get(), f.directions, f.starts);
    a.AdjustBdLine(0, 4);
    EXPECT_EQ(a.revisitCount, 2);
    EXPECT_EQ(a.iteration, 6);
    EXPECT_EQ(f.area.edges[0].start.y, 1);
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
