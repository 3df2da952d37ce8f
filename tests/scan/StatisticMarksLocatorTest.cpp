#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "scan/StatisticMarksLocator.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;

// A light image with dark squares of the given side centred on the points.
VLRef<VLMatrix> DotImage(int width, int height, const std::vector<P>& centres, int side) {
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, 0, &white, true));
    for (const P& c : centres)
        cv::rectangle(image->Mat(), cv::Point(c.x - side / 2, c.y - side / 2),
                      cv::Point(c.x - side / 2 + side - 1, c.y - side / 2 + side - 1), cv::Scalar(0), cv::FILLED);
    return image;
}

std::vector<P> Grid(int x0, int y0, int columns, int rows, int pitch) {
    std::vector<P> out;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) out.emplace_back(x0 + c * pitch, y0 + r * pitch);
    return out;
}

VLRef<QTX_CodeArea> Area(P a, P b, P c, P d, int score, int size, int leftover, size_t marks = 20) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(1000, 1000));
    const P corners[4] = {a, b, c, d};
    std::copy(corners, corners + 4, area->dpmCorners);
    area->SetCorners(corners);
    area->latticeScore = score;
    area->sizeInMarks = size;
    area->leftoverPercent = leftover;
    area->marks.assign(marks, P(0, 0));
    return area;
}

VLRef<QTX_CodeArea> Box(int x, int y, int w, int h, int score, size_t marks = 20) {
    return Area(P(x, y), P(x + w, y), P(x + w, y + h), P(x, y + h), score, 50, 0, marks);
}

// The locator's state after one sweep's mark detection and grouping of a dot image.
struct Sweep {
    explicit Sweep(const VLRef<VLMatrix>& image, int mode = 1) : image(image), locator(image.Get(), nullptr, nullptr, mode) {
        locator.workImage = VLMatrix::Clone(*image);
        locator.ExtractContours(locator.workImage);
    }
    std::vector<int> Detect() {
        std::vector<int> marks;
        locator.DetectMarks(marks);
        return marks;
    }
    VLRef<VLMatrix> image;
    QTXStatisticMarksLocator locator;
};

// ---- passes ----

TEST(StatisticMarksPassTest, WeakFirstAreaStartsTheFillHolesPass) {
    const struct {
        int score, size, leftover;
        bool fill;
    } cases[] = {{80, 100, 35, false}, {79, 100, 35, true}, {80, 101, 35, true}, {80, 100, 36, true}};
    for (const auto& c : cases) {
        CodeAreaRefList areas = {Area(P(0, 0), P(1, 0), P(1, 1), P(0, 1), c.score, c.size, c.leftover)};
        EXPECT_EQ(NeedsFillHolesPass(areas), c.fill) << c.score << " " << c.size << " " << c.leftover;
    }
    EXPECT_TRUE(NeedsFillHolesPass(CodeAreaRefList()));
}

TEST(StatisticMarksPassTest, FollowUpAttemptByAreaAndCurrentOperation) {
    // s = 12: I = (s + u - 1) >> 2, H = (s + u - 1) >> 1.
    const struct {
        int score, size, leftover, op, u;
        bool accepted, retry;
        int nextOp, nextSize;
    } cases[] = {
        {80, 100, 34, 3, 1, true, false, 0, 0},   // good: accepted in its sweep
        {80, 100, 35, 3, 1, false, true, 0, 6},   // after the unaltered sweep: dilate H
        {80, 100, 35, 0, 3, false, true, 2, 4},   // after a dilate: close I... grown past u
        {80, 100, 35, 2, 3, false, true, 2, 4},   // after a close: close u + 1
        {79, 100, 10, 3, 1, false, false, 0, 3},  // weak lattice: dilate I
        {90, 101, 10, 0, 3, false, true, 0, 7},   // too large, firm: dilate max(u + 1, H)
        {90, 101, 10, 3, 3, false, true, 0, 6},   // too large after another: max(u + 1, s >> 1)
        {70, 101, 10, 0, 3, false, false, 0, 14}, // too large, weak: max(u + 1, s + u - 1)
        {70, 101, 10, 2, 3, false, false, 0, 12}, // ... after a close: max(u + 1, s)
    };
    for (const auto& c : cases) {
        const FollowUp f = ChooseFollowUpAttempt(c.score, c.size, c.leftover, 12, c.op, c.u);
        SCOPED_TRACE(::testing::Message() << c.score << "/" << c.size << "/" << c.leftover << " op " << c.op);
        EXPECT_EQ(f.accepted, c.accepted);
        if (c.accepted) continue;
        EXPECT_EQ(f.retry, c.retry);
        EXPECT_EQ(f.attempt.operation, c.nextOp);
        EXPECT_EQ(f.attempt.kernelSize, c.nextSize);
        EXPECT_EQ(f.attempt.score, c.score);
    }
}

TEST(StatisticMarksPassTest, BestAreaIsKeptFromFifteenMarks) {
    for (size_t marks : {14u, 15u}) {
        CodeAreaRefList out;
        AppendBestArea(out, Box(0, 0, 10, 10, 60, marks), nullptr);
        EXPECT_EQ(out.size(), marks == 15u ? 1u : 0u) << marks;
    }
    CodeAreaRefList out;
    AppendBestArea(out, VLRef<QTX_CodeArea>(), nullptr);
    EXPECT_TRUE(out.empty());
}

TEST(StatisticMarksPassTest, HostileInputsFindNothing) {
    CodeAreaRefList out = {Box(0, 0, 5, 5, 90)};
    LocateStatisticMarks(nullptr, nullptr, nullptr, &out, 1);
    EXPECT_TRUE(out.empty());
    const VLRef<VLMatrix> blank = DotImage(64, 48, {}, 0);
    for (int mode : {0, 1, 2, 3, 4}) {
        LocateStatisticMarks(blank.Get(), nullptr, nullptr, &out, mode);
        EXPECT_TRUE(out.empty()) << mode;
    }
    VLRef<VLMatrix> colour(new VLMatrix(40, 40, CV_8UC3));
    LocateStatisticMarks(colour.Get(), nullptr, nullptr, &out, 1);
    EXPECT_TRUE(out.empty());
    LocateStatisticMarks(blank.Get(), nullptr, nullptr, nullptr, 1);
}

// Mode 3 reads a checkerboard of dots (a DotCode lattice, module 6) along its rows and columns
// and reports half the spacing of dots along them; mode 1 reads a square lattice 12 apart.
TEST(StatisticMarksPassTest, DotCodeModeReportsHalfPitches) {
    std::vector<P> checker;
    for (const P& p : Grid(60, 50, 25, 17, 6))
        if ((((p.x - 60) / 6 + (p.y - 50) / 6) & 1) == 0) checker.push_back(p);
    const struct {
        int mode;
        std::vector<P> dots;
        int pitch;
    } cases[] = {{3, checker, 6}, {1, Grid(60, 50, 13, 9, 12), 12}};
    for (const auto& c : cases) {
        const VLRef<VLMatrix> image = DotImage(320, 260, c.dots, 4);
        CodeAreaRefList out;
        LocateStatisticMarks(image.Get(), nullptr, nullptr, &out, c.mode);
        ASSERT_FALSE(out.empty()) << c.mode;
        EXPECT_EQ(out[0]->pitch1, c.pitch) << c.mode;
        EXPECT_EQ(out[0]->pitch2, c.pitch) << c.mode;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[0]->corners[i], out[0]->dpmCorners[i]);
    }
}

// ---- marks and groups ----

TEST(StatisticMarksDetectionTest, ShapeTestsOfMarks) {
    const double white = 255;
    const struct {
        const char* name;
        int w, h;
        bool ring, rebuilt, accepted;
    } cases[] = {
        {"10 x 30", 10, 30, false, false, true},
        {"10 x 31", 10, 31, false, false, false},
        {"31 x 10", 31, 10, false, false, false},
        {"one pixel", 1, 1, false, false, false},
        {"thin cross", 20, 20, true, false, false},
        {"thin cross after morphology", 20, 20, true, true, true},
    };
    for (const auto& c : cases) {
        VLRef<VLMatrix> image(new VLMatrix(80, 80, 0, &white, true));
        if (c.ring) {
            cv::line(image->Mat(), cv::Point(20, 30), cv::Point(39, 30), cv::Scalar(0));
            cv::line(image->Mat(), cv::Point(30, 20), cv::Point(30, 39), cv::Scalar(0));
        } else {
            cv::rectangle(image->Mat(), cv::Point(20, 20), cv::Point(20 + c.w - 1, 20 + c.h - 1), cv::Scalar(0),
                          cv::FILLED);
        }
        Sweep s(image);
        s.locator.contoursRebuilt = c.rebuilt;
        const std::vector<int> marks = s.Detect();
        EXPECT_EQ(marks.size(), c.accepted ? 1u : 0u) << c.name;
        if (c.accepted && !marks.empty()) EXPECT_EQ(s.locator.markCentres[0], P(20 + c.w / 2, 20 + c.h / 2)) << c.name;
    }
}

TEST(StatisticMarksDetectionTest, GroupsNeedTwentyMarksInTheDensestCell) {
    for (int count : {31, 40}) {
        std::vector<P> dots = Grid(4, 4, 8, 8, 8);
        dots.resize(static_cast<size_t>(count));
        Sweep s(DotImage(64, 64, dots, 3));
        const std::vector<int> marks = s.Detect();
        ASSERT_EQ(marks.size(), static_cast<size_t>(count));
        s.locator.GroupMarksBySize(marks, s.locator.markCentres);
        ASSERT_EQ(s.locator.groups.size(), count == 40 ? 1u : 0u) << count;
        if (count == 40) {
            const MarkGroup& g = s.locator.groups[0];
            EXPECT_EQ(g.widthMode, 3);
            EXPECT_EQ(g.heightMode, 3);
            EXPECT_EQ(s.locator.groupMarks[0].size(), 40u);
        }
    }
}

TEST(StatisticMarksDetectionTest, SizeClassesOfTwoMarkSizes) {
    // 30 small and 30 large dots side by side: two classes, every mark in its own.
    std::vector<P> small = Grid(8, 8, 6, 5, 10), large = Grid(80, 10, 6, 5, 16);
    Sweep s([&] {
        VLRef<VLMatrix> image = DotImage(180, 96, small, 4);
        for (const P& c : large)
            cv::rectangle(image->Mat(), cv::Point(c.x - 4, c.y - 4), cv::Point(c.x + 5, c.y + 5), cv::Scalar(0),
                          cv::FILLED);
        return image;
    }());
    const std::vector<int> marks = s.Detect();
    ASSERT_EQ(marks.size(), 60u);
    s.locator.GroupMarksBySize(marks, s.locator.markCentres);
    ASSERT_EQ(s.locator.groups.size(), 2u);
    size_t total = 0;
    for (size_t k = 0; k < 2; ++k) {
        total += s.locator.groupMarks[k].size();
        const MarkGroup& g = s.locator.groups[k];
        EXPECT_TRUE(g.widthMode == 4 || g.widthMode == 10) << g.widthMode;
        EXPECT_EQ(g.widthLow, g.widthMode);
        EXPECT_EQ(g.widthHigh, g.widthMode);
    }
    EXPECT_EQ(total, 60u);
}

TEST(StatisticMarksDetectionTest, HistogramPeaksAndRanges) {
    // Bins 0..9: a peak of 12 at bin 3 with shoulders, a second of 8 at bin 8.
    const std::vector<int> h = {0, 2, 6, 12, 6, 3, 0, 4, 8, 3};
    std::vector<int> peaks;
    std::vector<std::pair<int, int>> ranges;
    ASSERT_TRUE(FindHistogramPeakRange(h, peaks, ranges, 10, 3));
    EXPECT_EQ(peaks, std::vector<int>{3});
    EXPECT_EQ(ranges[0], std::make_pair(2, 5));
    ASSERT_TRUE(FindHistogramPeakRange(h, peaks, ranges, 10, 3));
    EXPECT_EQ(peaks[1], 8);
    EXPECT_EQ(ranges[1], std::make_pair(7, 9));
    EXPECT_FALSE(FindHistogramPeakRange(h, peaks, ranges, 10, 3));  // what is left holds under 6
    EXPECT_EQ(peaks.size(), 2u);

    const struct {
        int a, b;
        bool merged;
    } pairs[] = {{10, 12, true}, {12, 10, false}, {10, 13, false}, {11, 13, true}};  // 12 / 10 is 1.2: not inside
    for (const auto& c : pairs) {
        std::vector<int> p = {c.a, c.b};
        std::vector<std::pair<int, int>> r = {{c.a - 1, c.a + 1}, {c.b - 1, c.b + 1}};
        MergeSimilarPeaks(r, p);
        EXPECT_EQ(p.size(), c.merged ? 1u : 2u) << c.a << "/" << c.b;
        if (c.merged) EXPECT_EQ(r[0], std::make_pair(std::min(c.a, c.b) - 1, std::max(c.a, c.b) + 1));
    }
}

TEST(StatisticMarksDetectionTest, SizeBoundsAroundTheMode) {
    const struct {
        int mode, smallest, low, largest, high;
    } cases[] = {{10, 6, 8, 14, 14}, {10, 7, 7, 15, 13}, {4, 2, 3, 6, 5}, {5, 5, 5, 7, 6}, {5, 5, 5, 6, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(LowSizeBound(c.mode, c.smallest), c.low) << c.mode << " " << c.smallest;
        EXPECT_EQ(HighSizeBound(c.mode, c.largest), c.high) << c.mode << " " << c.largest;
    }
    const struct {
        size_t count;
        bool regroup;
    } leftovers[] = {{128, false}, {129, true}, {999, true}, {1000, false}};
    for (const auto& c : leftovers) EXPECT_EQ(ShouldRegroupLeftovers(c.count), c.regroup) << c.count;
}

// ---- lattice ----

TEST(StatisticMarksLatticeTest, PitchOfAGridIgnoresIsolatedMarks) {
    std::vector<P> dots = Grid(10, 10, 10, 10, 10);
    for (const P& extra : {P(150, 20), P(170, 90), P(140, 140)}) dots.push_back(extra);
    Sweep s(DotImage(192, 160, dots, 3));
    const std::vector<int> marks = s.Detect();
    s.locator.GroupMarksBySize(marks, s.locator.markCentres);
    ASSERT_EQ(s.locator.groups.size(), 1u);
    s.locator.markIndex->ResetAndInsertMarks(s.locator.groupMarks[0]);
    MarkBlock block;
    block.lastRow = 4;
    block.lastColumn = 5;
    EXPECT_EQ(s.locator.EstimateMarkPitch(block, 0), 10);

    std::vector<int> blockMarks;
    s.locator.CollectBlockMarks(block, blockMarks);
    EXPECT_EQ(blockMarks.size(), dots.size());
    std::vector<DirectionCandidate> directions;
    s.locator.EstimateLatticeDirections(blockMarks, 0, directions, 10);
    ASSERT_FALSE(directions.empty());
    EXPECT_EQ(directions[0].direction1, 0);
    EXPECT_EQ(directions[0].direction2, 90);
    EXPECT_GE(directions[0].score, 60);
}

TEST(StatisticMarksLatticeTest, PerpendicularPeakPairs) {
    std::vector<DirectionCandidate> out;
    // Mode 1 tolerates 14 degrees off perpendicular.
    EXPECT_FALSE(PairLatticePeaks({{0, 50}, {104, 45}}, 200, 100, 1, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].direction1, 0);
    EXPECT_EQ(out[0].direction2, 104);
    // min(100, 95 x 650 / 105) x 100 / 100
    EXPECT_EQ(out[0].score, 100);
    out.clear();
    EXPECT_FALSE(PairLatticePeaks({{0, 50}, {105, 45}}, 200, 100, 1, out));
    EXPECT_TRUE(out.empty());
    // A weak pair ends the search and is the last candidate.
    EXPECT_TRUE(PairLatticePeaks({{10, 50}, {100, 48}, {30, 47}, {120, 46}}, 5000, 100, 1, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].score, 98 * 650 / (5000 - 98));
}

TEST(StatisticMarksLatticeTest, HistogramSmoothingAndPeaks) {
    int values[180] = {0};
    values[0] = 10;
    values[179] = 4;
    values[90] = 6;
    int smooth[180];
    SmoothCircularHistogram(values, smooth, 180, 2);
    EXPECT_EQ(smooth[0], (14 >> 1) + (10 >> 1));
    EXPECT_EQ(smooth[179], (14 >> 1) + (4 >> 1));
    EXPECT_EQ(smooth[2], 10 >> 1);
    EXPECT_EQ(smooth[178], 14 >> 1);
    std::vector<std::pair<int, int>> peaks;
    FindCircularPeaks(peaks, smooth, 180, 4);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0], std::make_pair(0, 12));
    EXPECT_EQ(peaks[1], std::make_pair(90, 6));

    // A ring of three directions 60 degrees apart reads as a hexagonal lattice in mode 3.
    EXPECT_TRUE(HasRingTriple({{0, 40}, {60, 38}, {120, 37}}, 3));
    EXPECT_FALSE(HasRingTriple({{0, 40}, {90, 38}}, 3));
    EXPECT_FALSE(HasRingTriple({{0, 9}, {60, 9}, {120, 9}}, 3));
}

// Dots on a hexagonal lattice: in mode 3 the first pass sees the nearest ring only (0, 60 and 120
// degrees, no perpendicular pair); the ring's three directions bring the second pass, whose
// farther neighbours (30, 90, 150 degrees) give the pair.
TEST(StatisticMarksLatticeTest, HexagonalRingRunsTheSecondPass) {
    std::vector<P> dots;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c) dots.emplace_back(10 + 10 * c + 5 * (r & 1), 10 + (r * 866 + 50) / 100);
    Sweep s(DotImage(140, 120, dots, 3), 3);
    const std::vector<int> marks = s.Detect();
    s.locator.GroupMarksBySize(marks, s.locator.markCentres);
    ASSERT_EQ(s.locator.groups.size(), 1u);
    s.locator.markIndex->ResetAndInsertMarks(s.locator.groupMarks[0]);
    MarkBlock block;
    block.lastRow = 3;
    block.lastColumn = 4;
    std::vector<int> blockMarks;
    s.locator.CollectBlockMarks(block, blockMarks);
    const int pitch = s.locator.EstimateMarkPitch(block, 0);
    EXPECT_EQ(pitch, 9);  // rows at whole pixels bring some neighbours under 10
    std::vector<DirectionCandidate> directions;
    s.locator.EstimateLatticeDirections(blockMarks, 0, directions, pitch);
    ASSERT_FALSE(directions.empty());
    auto farRing = [](int a) { return std::abs(a - 30) <= 3 || std::abs(a - 90) <= 3 || std::abs(a - 150) <= 3; };
    EXPECT_TRUE(farRing(directions[0].direction1) || farRing(directions[0].direction2))
        << directions[0].direction1 << "/" << directions[0].direction2;
}

// A size class needs twenty marks before its dense blocks are searched.
TEST(StatisticMarksLatticeTest, GroupsOfNineteenMarksAreNotSearched) {
    for (int count : {19, 20}) {
        // The small dots fill the densest cell beside a class of larger dots.
        std::vector<P> small = Grid(6, 6, 5, 4, 6);
        small.resize(static_cast<size_t>(count));
        VLRef<VLMatrix> image = DotImage(96, 64, small, 3);
        for (const P& c : Grid(6, 40, 5, 4, 8))
            cv::rectangle(image->Mat(), cv::Point(c.x - 2, c.y - 2), cv::Point(c.x + 3, c.y + 3), cv::Scalar(0),
                          cv::FILLED);
        QTXStatisticMarksLocator locator(image.Get(), nullptr, nullptr, 1);
        locator.workImage = VLMatrix::Clone(*image);
        CodeAreaRefList found;
        locator.LocateInWorkImage(found, false);
        size_t smallGroup = 0;
        for (size_t k = 0; k < locator.groups.size(); ++k)
            if (locator.groups[k].widthMode == 3) smallGroup = locator.groupMarks[k].size();
        EXPECT_EQ(smallGroup, static_cast<size_t>(count));
        EXPECT_EQ(locator.blockSerial > 0, count == 20) << count;
    }
}

// ---- fitting ----

TEST(StatisticMarksFittingTest, ProfileExtent) {
    const struct {
        const char* name;
        std::vector<int> profile;
        bool dot, strict;
        int gap, first, end;
    } cases[] = {
        {"fullest band of 2", {0, 2, 2, 1, 0}, false, false, 4, 0, 0},
        {"run of two tried, then the next peak", {0, 5, 4, 0, 0, 0, 0, 3, 3, 3, 0}, false, false, 3, 7, 10},
        {"gap of empty bands ends the run", {3, 3, 0, 0, 4, 4, 4, 0, 0, 3}, false, false, 2, 4, 7},
        {"shorter gap is bridged", {3, 3, 0, 4, 4, 4}, false, false, 2, 0, 6},
        {"strict stops at the first empty band", {3, 3, 0, 4, 4, 4}, true, true, 2, 3, 6},
        {"a single mark needs a partner band", {3, 1, 1, 4, 4, 4}, false, false, 4, 3, 6},
        {"in a dot code it does not", {3, 1, 1, 4, 4, 4}, true, false, 4, 0, 6},
    };
    for (const auto& c : cases) {
        std::vector<int> profile = c.profile;
        const BandRange r = FindProfileExtent(profile, c.dot, c.strict, c.gap, nullptr);
        EXPECT_EQ(r.first, c.first) << c.name;
        EXPECT_EQ(r.end, c.end) << c.name;
    }
    // With extents the gap is measured in pixels between the bands' marks; the walk ends on the
    // band it stepped to, so the range reaches one band past the last one within the gap.
    std::vector<int> profile = {3, 3, 3, 0, 3, 3};
    std::vector<BandExtent> ext(6);
    const int lows[6] = {0, 10, 20, 0, 45, 52}, highs[6] = {8, 18, 28, 0, 48, 56};
    for (int i : {0, 1, 2, 4, 5}) ext[static_cast<size_t>(i)] = BandExtent{false, lows[i], highs[i]};
    std::vector<int> copy = profile;
    BandRange r = FindProfileExtent(copy, false, false, 16, &ext);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.end, 4);  // 45 - 28 = 17 > 16
    copy = profile;
    r = FindProfileExtent(copy, false, false, 17, &ext);
    EXPECT_EQ(r.end, 6);
}

TEST(StatisticMarksFittingTest, QuietZoneAndKeptCandidates) {
    QTXStatisticMarksLocator noSpec(nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(noSpec.QuietZoneWidth(), 4);
    VLRef<CImageParameters> params(new CImageParameters());
    QTXStatisticMarksLocator defaults(nullptr, nullptr, params.Get(), 3);
    EXPECT_EQ(defaults.QuietZoneWidth(), 4);

    const struct {
        int mode, area;
        size_t marks;
        bool kept;
    } cases[] = {{3, 26, 2999, true}, {3, 26, 3000, false}, {3, 25, 10, false}, {1, 25, 3000, true}, {2, 0, 5000, true}};
    for (const auto& c : cases) EXPECT_EQ(IsKeptCandidate(c.mode, c.area, c.marks), c.kept) << c.mode << " " << c.area;
}

TEST(StatisticMarksFittingTest, RectangleCornersFollowTheDirections) {
    MarkBlock block;  // one 32-pixel cell: X0 = Y0 = 0, X1 = Y1 = 32
    P c[4];
    QTXStatisticMarksLocator::RectangleFromExtents(c, 0, 90, 2, 3, BandRange{1, 5}, BandRange{2, 6}, block);
    // Lines across 0 are rows y = 32 - u (u = band x 3); across 90 columns x = u (u = band x 2).
    EXPECT_EQ(c[0], P(12, 29));
    EXPECT_EQ(c[1], P(4, 29));
    EXPECT_EQ(c[2], P(4, 17));
    EXPECT_EQ(c[3], P(12, 17));
}

TEST(StatisticMarksFittingTest, ProjectionNeverLeavesTheProfile) {
    // Marks far outside the block and a zero band width.
    const std::vector<P> dots = Grid(10, 10, 5, 5, 6);
    Sweep s(DotImage(200, 100, dots, 3));
    const std::vector<int> marks = s.Detect();
    s.locator.GroupMarksBySize(marks, s.locator.markCentres);
    s.locator.groups.assign(1, MarkGroup());
    s.locator.groupMarks.assign(1, {P(-500, -500), P(5000, 70), P(10, 10), P(12, 10), P(14, 10)});
    MarkBlock block;
    std::vector<int> profile;
    std::vector<BandExtent> ext;
    for (int t : {0, 45, 90, 135, 179})
        for (int band : {0, 1, 7}) {
            s.locator.ProjectMarks(t, block, {0, 1, 2, 3, 4, 99}, profile, band, 0, nullptr, &ext);
            EXPECT_EQ(profile.size(), ext.size());
        }
}

TEST(StatisticMarksFittingTest, TwoCodesInOneBlockGiveTwoAreasNeedingRefinement) {
    // Two lattices 40 pixels apart share the block; each becomes its own area.
    std::vector<P> dots = Grid(16, 16, 8, 8, 8), second = Grid(112, 16, 8, 8, 8);
    dots.insert(dots.end(), second.begin(), second.end());
    const VLRef<VLMatrix> image = DotImage(200, 96, dots, 4);
    CodeAreaRefList out;
    LocateStatisticMarks(image.Get(), nullptr, nullptr, &out, 1);
    ASSERT_EQ(out.size(), 2u);
    for (const VLRef<QTX_CodeArea>& a : out) {
        EXPECT_TRUE(a->needsEdgeRefinement);
        EXPECT_EQ(a->marks.size(), 64u);
    }
    EXPECT_NE(out[0]->id, out[1]->id);
}

TEST(StatisticMarksFittingTest, MarksInCellsBesideTheBlockAskForEdgeRefinement) {
    // The same 12 x 12 lattice of pitch 8, once alone and once with a 13th column at x = 60, the
    // only marks of their 64-pixel cell column: the dense block leaves that column out, so both
    // areas end at x = 64, one pitch short of the extra column, and only the grey edge refinement
    // can bring that side out.
    const P expected[4] = {P(160, 160), P(64, 160), P(64, 64), P(160, 64)};
    for (int columns : {12, 13}) {
        SCOPED_TRACE(columns);
        const VLRef<VLMatrix> image = DotImage(220, 220, Grid(68 - 8 * (columns - 12), 68, columns, 12, 8), 4);
        CodeAreaRefList out;
        LocateStatisticMarks(image.Get(), nullptr, nullptr, &out, 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0]->marks.size(), 144u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[0]->dpmCorners[i], expected[i]);
        EXPECT_EQ(out[0]->needsEdgeRefinement, columns == 13);
    }
}

// ---- chains of touching dots ----

TEST(StatisticMarksChainTest, VirtualMarksRaiseTheScoreOnlyWhenFew) {
    const struct {
        int score, added, block, result;
    } cases[] = {{50, 40, 100, 78}, {50, 60, 100, 50}, {50, 50, 100, 50}, {90, 40, 100, 100}, {50, 0, 100, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(RaiseScoreForVirtualMarks(c.score, c.added, c.block), c.result) << c.added << "/" << c.block;
}

TEST(StatisticMarksChainTest, ChainPointsStartHalfAMarkInside) {
    std::vector<P> points;
    ChainPoints(points, P(100, 50), 0, 25, 10, 6);
    EXPECT_EQ(points, (std::vector<P>{P(103, 50), P(113, 50), P(123, 50)}));
    points.clear();
    ChainPoints(points, P(20, 20), 90, 20, 10, 4);
    EXPECT_EQ(points, (std::vector<P>{P(20, 22), P(20, 32), P(20, 42)}));
    points.clear();
    ChainPoints(points, P(20, 20), 90, 20, 0, 4);
    EXPECT_TRUE(points.empty());
}

TEST(StatisticMarksChainTest, PeriodFromChainLengths) {
    EXPECT_EQ(PeriodDeviationScore({20, 30, 41}, 10), 3);  // (0 + 0 + 1) x 100 / 10 / 3 + 0.5
    EXPECT_EQ(PeriodDeviationScore({}, 10), 100);
    // Lengths that are multiples of 9 pull a period of 10 down to 9.
    int period = 10;
    FitPeriod(period, {9, 18, 27, 36, 45}, 4);
    EXPECT_EQ(period, 9);
    for (size_t n : {4u, 11u}) {
        period = 10;
        FitPeriod(period, std::vector<int>(n, 9), 4);
        EXPECT_EQ(period, 10) << n;
    }
    // The search may go one below half the period: multiples of 5 end there.
    period = 10;
    FitPeriod(period, {10, 20, 30, 40, 15}, 4);
    EXPECT_EQ(period, 5);
    // Lengths that fit period + 5 start below the threshold: nothing to refit.
    period = 10;
    FitPeriod(period, {30, 60, 30, 60, 15}, 4);
    EXPECT_EQ(period, 10);
}

// ---- clean-up ----

TEST(StatisticMarksCleanupTest, WithoutGoodAreasTheFirstBestStays) {
    CodeAreaRefList areas = {Box(0, 0, 10, 10, 60), Box(20, 0, 10, 10, 70), Box(40, 0, 10, 10, 70)};
    const QTX_CodeArea* second = areas[1].Get();
    int serial = 5;
    MergeDuplicateAreas(areas, serial, 1);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].Get(), second);
    EXPECT_EQ(serial, 5);
}

TEST(StatisticMarksCleanupTest, AreasOfOneBlockApartGetTheirOwnIds) {
    CodeAreaRefList areas = {Box(0, 0, 50, 50, 90), Box(10, 10, 30, 30, 90), Box(100, 0, 50, 50, 90)};
    for (VLRef<QTX_CodeArea>& a : areas) {
        a->id = 2;
        a->direction1 = 0;
        a->direction2 = 90;
    }
    areas[2]->direction1 = 30;  // not comparable: kept beside the others
    areas[2]->direction2 = 120;
    int serial = 7;
    MergeDuplicateAreas(areas, serial, 1);
    EXPECT_EQ(serial, 9);  // one per position a
    // The nested one shares the id and overlaps the first; on equal score and marks the later goes.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0]->id, 2);
    EXPECT_EQ(areas[1]->id, 8);
}

TEST(StatisticMarksCleanupTest, DotCodeAreasMuchLargerAndSparserThanTheirSiblingGo) {
    // Nested at one origin so that they keep one id: the smallest 100 x 100 with 400 marks, then
    // 1.4 and 1.2 times its area at half its density. Their directions keep them from overlap removal.
    const struct {
        int width;
        size_t marks;
        int direction;
    } boxes[] = {{100, 400, 0}, {140, 280, 40}, {120, 240, 70}};
    for (int mode : {3, 1}) {
        CodeAreaRefList areas;
        for (const auto& b : boxes) {
            areas.push_back(Box(0, 0, b.width, 100, 90, b.marks));
            areas.back()->id = 1;
            areas.back()->direction1 = b.direction;
            areas.back()->direction2 = b.direction + 90;
        }
        int serial = 1;
        MergeDuplicateAreas(areas, serial, mode);
        ASSERT_EQ(areas.size(), mode == 3 ? 2u : 3u);
        if (mode == 3) EXPECT_EQ(areas[1]->marks.size(), 240u);
    }
}

TEST(StatisticMarksCleanupTest, OfTwoOverlappingAreasTheWeakerGoes) {
    const struct {
        int scoreA, scoreB;
        size_t marksA, marksB;
        int survivor;  // 0 a, 1 b
    } cases[] = {{90, 95, 20, 20, 1}, {95, 90, 20, 20, 0}, {90, 90, 30, 20, 0}, {90, 90, 20, 20, 0}};
    for (const auto& c : cases) {
        CodeAreaRefList areas = {Box(0, 0, 50, 50, c.scoreA, c.marksA), Box(20, 20, 50, 50, c.scoreB, c.marksB)};
        areas[0]->id = 1;
        areas[1]->id = 2;
        areas[0]->direction1 = 10;
        areas[0]->direction2 = 100;
        areas[1]->direction1 = 12;
        areas[1]->direction2 = 102;
        const QTX_CodeArea* expected = areas[static_cast<size_t>(c.survivor)].Get();
        int serial = 2;
        MergeDuplicateAreas(areas, serial, 1);
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(areas[0].Get(), expected) << c.scoreA << "/" << c.scoreB;
    }
    // Not comparable directions: both stay.
    CodeAreaRefList areas = {Box(0, 0, 50, 50, 90), Box(20, 20, 50, 50, 95)};
    areas[1]->id = 1;
    areas[1]->direction1 = 30;
    areas[1]->direction2 = 120;
    int serial = 1;
    MergeDuplicateAreas(areas, serial, 1);
    EXPECT_EQ(areas.size(), 2u);
}

TEST(StatisticMarksCleanupTest, AFinerLatticeOverlappingACodeDoesNotPushItOut) {
    // A dot code (pitch 20, 98 marks) whose edge meets a patch of noise specks fitted as a lattice
    // of the same directions and score with one mark more. Up to twice the pitch they are two fits
    // of one code and the one with fewer marks goes; beyond that both stay.
    const struct {
        int finePitch;
        size_t expected;
    } cases[] = {{2, 2u}, {9, 2u}, {10, 1u}, {20, 1u}};
    for (const auto& c : cases) {
        for (int mode : {3, 1}) {
            CodeAreaRefList areas = {Box(0, 0, 230, 160, 100, 98), Box(80, 150, 60, 40, 100, 99)};
            for (size_t k = 0; k < 2; ++k) {
                areas[k]->id = static_cast<int>(k);
                areas[k]->direction1 = 0;
                areas[k]->direction2 = 90;
                areas[k]->pitch1 = areas[k]->pitch2 = k == 0 ? 20 : c.finePitch;
            }
            const QTX_CodeArea* code = areas[0].Get();
            int serial = 1;
            MergeDuplicateAreas(areas, serial, mode);
            ASSERT_EQ(areas.size(), c.expected) << c.finePitch << " mode " << mode;
            EXPECT_EQ(areas[0].Get() == code, c.expected == 2u) << c.finePitch << " mode " << mode;
        }
    }
}

TEST(StatisticMarksCleanupTest, CornersOutsideComeOntoTheBorder) {
    P c[4] = {P(-5, 10), P(50, 10), P(50, 60), P(-5, 60)};
    EXPECT_TRUE(ClipAreaCornersToImage(c, 100, 100));
    EXPECT_EQ(c[0], P(0, 10));
    EXPECT_EQ(c[3], P(0, 60));
    EXPECT_EQ(c[1], P(50, 10));

    // A corner outside in x and y is moved twice.
    P d[4] = {P(-4, -6), P(40, -6), P(40, 40), P(-4, 40)};
    EXPECT_TRUE(ClipAreaCornersToImage(d, 100, 100));
    for (const P& p : d) {
        EXPECT_GE(p.x, 0);
        EXPECT_GE(p.y, 0);
    }

    // All four corners on one point outside: nothing can be moved, the area stays as it was.
    P e[4] = {P(-5, 5), P(-5, 5), P(-5, 5), P(-5, 5)};
    EXPECT_FALSE(ClipAreaCornersToImage(e, 100, 100));
    for (const P& p : e) EXPECT_EQ(p, P(-5, 5));
}

TEST(StatisticMarksCleanupTest, SidesNeedFifteenNearMarks) {
    for (int count : {14, 15}) {
        VLRef<QTX_CodeArea> area = Box(0, 0, 200, 100, 90);
        area->pitch1 = area->pitch2 = 10;
        area->marks.clear();
        for (int i = 0; i < count; ++i) area->marks.emplace_back(5 + 10 * i, 5);  // one row along side 0
        RefineAreaSides(*area);
        SCOPED_TRACE(count);
        if (count == 14) {
            EXPECT_EQ(area->markSides[0].sideAngle, 255);
            EXPECT_EQ(area->markSides[0].sideSupport, 0);
            EXPECT_EQ(area->dpmCorners[0], P(0, 0));
        } else {
            EXPECT_EQ(area->markSides[0].sideAngle, 0);
            EXPECT_EQ(area->markSides[0].sideSupport, 14 * 15 / 2);
            EXPECT_EQ(area->dpmCorners[0].y, 0);  // the row at 5 minus half a pitch
        }
        EXPECT_EQ(area->markSides[2].sideAngle, 255);
    }
}

}  // namespace
