// Dot-grid fitting: grid-line detection, coverage retry, pitch repair, border snapping, extension
// to the code bounds and the whole fit on rectified dot renders.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "dpm/DPMGridSteps.h"
#include "dpm/DPMMeasures.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

// A rectified unit over the image: the code area is the axis-parallel box (x0, y0)-(x1, y1), the
// finder L runs down the left side and along the bottom.
struct RectifiedFixture {
    DPMCodeAreaUnit unit;
    DPMRectifiedArea area;
    DPMDataMatrixDecoder decoder;

    RectifiedFixture(const cv::Mat& grey, int x0, int y0, int x1, int y1, int pitch, int dot, bool marks = true)
        : unit(MakeUnit(Grey(grey), Box(x0, y0, x1, y1).data(), pitch, pitch, dot,
                        marks ? std::vector<VLPoint_<int>>{{x0 + 1, y0 + 1}} : std::vector<VLPoint_<int>>{})),
          decoder(&unit) {
        const std::vector<VLPoint_<int>> c = Box(x0, y0, x1, y1);
        area.quad.SetCorners(c.data());
        area.cornerBounds = {x0, x1, y0, y1};
        for (int i = 0; i < 4; ++i) unit.sideLines.emplace_back(VL_LineSegmentEnhanced(c[i], c[(i + 1) & 3]));
        unit.solidSides = {3, 2};
        unit.clockSides = {0, 1};
        unit.SetSidePitches();
        unit.codeAreaHasNoMarks = marks ? 0 : 1;
        decoder.codeBounds = area.cornerBounds;
        decoder.validRect[0] = 2;
        decoder.validRect[1] = grey.cols - 3;
        decoder.validRect[2] = 2;
        decoder.validRect[3] = grey.rows - 3;
    }

    static std::vector<VLPoint_<int>> Box(int x0, int y0, int x1, int y1) {
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
};

// Module grid of a DataMatrix-like symbol: solid L on the left and bottom, alternating clock
// tracks on the top and right, a fixed pseudo-random interior.
std::vector<std::vector<bool>> Symbol(int cols, int rows) {
    std::vector<std::vector<bool>> m(static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(cols)));
    unsigned s = 12345u;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            s = s * 1103515245u + 12345u;
            bool dark = ((s >> 16) & 1) != 0;
            if (c == 0 || r == rows - 1) dark = true;
            else if (r == 0) dark = c % 2 == 0;
            else if (c == cols - 1) dark = r % 2 == 1;
            m[static_cast<size_t>(r)][static_cast<size_t>(c)] = dark;
        }
    return m;
}

// Round anti-aliased dots (grey 60 on 200) of the given diameter, drawn four times larger and shrunk;
// modules pitchX wide and pitchY high.
cv::Mat DotRender(const std::vector<std::vector<bool>>& cells, int w, int h, int x0, int y0, int pitchX, int pitchY,
                  double dot) {
    const int k = 4;
    cv::Mat big(h * k, w * k, CV_8UC1, cv::Scalar(200));
    for (size_t r = 0; r < cells.size(); ++r)
        for (size_t c = 0; c < cells[r].size(); ++c)
            if (cells[r][c])
                cv::circle(big, cv::Point(static_cast<int>((x0 + (c + 0.5) * pitchX) * k), static_cast<int>((y0 + (r + 0.5) * pitchY) * k)),
                           static_cast<int>(dot * k / 2), cv::Scalar(60), -1, cv::LINE_AA);
    cv::Mat out;
    cv::resize(big, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    return out;
}

cv::Mat DotRender(const std::vector<std::vector<bool>>& cells, int w, int h, int x0, int y0, int pitch, double dot) {
    return DotRender(cells, w, h, x0, y0, pitch, pitch, dot);
}

std::string Describe(const std::vector<DPMGridLine>& lines, int axis) {
    std::string s;
    for (const DPMGridLine& l : lines)
        s += "[" + std::to_string(AxisCoord(l.firstBorder.start, axis)) + "," +
             std::to_string(AxisCoord(l.secondBorder.start, axis)) + "] ";
    return s;
}

}  // namespace

TEST(DPMDotGridFitting, CleanRenderGivesOneLinePerModuleAtThePitch) {
    struct Case {
        int modules, pitch;
        double dot;
    } cases[] = {{12, 10, 8}, {14, 10, 7}, {16, 12, 9}, {12, 12, 6}, {10, 8, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modules);
        const int x0 = 30, span = c.modules * c.pitch, size = span + 60;
        RectifiedFixture f(DotRender(Symbol(c.modules, c.modules), size, size, x0, x0, c.pitch, c.dot), x0, x0,
                           x0 + span, x0 + span, c.pitch, static_cast<int>(c.dot));
        FitDotGrid(f.decoder, f.area);
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(Describe(f.decoder.gridLines[a], a));
            EXPECT_EQ(static_cast<size_t>(c.modules), f.decoder.gridLines[a].size());
            EXPECT_EQ(c.pitch, f.unit.sidePitch[2 * a]);
        }
    }
}

namespace {

// Lines of one axis with the given first and second border positions across [0, 99].
std::vector<DPMGridLine> Lines(int axis, const std::vector<std::pair<int, int>>& borders, int runIndex = 0) {
    std::vector<DPMGridLine> out;
    for (const auto& b : borders) {
        DPMGridLine l;
        l.firstBorder = AxisBorder(axis, b.first, 0, 99);
        l.secondBorder = AxisBorder(axis, b.second, 0, 99);
        l.runIndex = runIndex;
        out.push_back(l);
    }
    return out;
}

std::vector<std::pair<int, int>> Borders(const std::vector<DPMGridLine>& lines, int axis) {
    std::vector<std::pair<int, int>> out;
    for (const DPMGridLine& l : lines)
        out.emplace_back(AxisCoord(l.firstBorder.start, axis), AxisCoord(l.secondBorder.start, axis));
    return out;
}

// Contiguous lines from start at the given spacings.
std::vector<std::pair<int, int>> Contiguous(int start, const std::vector<int>& spacings) {
    std::vector<std::pair<int, int>> out;
    for (int s : spacings) {
        out.emplace_back(start, start + s);
        start += s;
    }
    return out;
}

// An image whose every column has the grey of the profile: its column profile is the profile.
cv::Mat ColumnImage(const std::vector<int>& profile, int rows) {
    cv::Mat m(rows, static_cast<int>(profile.size()), CV_8UC1);
    for (int x = 0; x < m.cols; ++x) m.col(x).setTo(profile[static_cast<size_t>(x)]);
    return m;
}

// Ring dots in the profile: each module makes two valleys (60) around a weak peak (120) between
// light gaps (200).
std::vector<int> RingProfile(const std::vector<int>& moduleStarts, int n) {
    std::vector<int> f(static_cast<size_t>(n), 200);
    for (int p : moduleStarts) {
        const int shape[5] = {140, 60, 120, 60, 140};
        for (int i = 0; i < 5; ++i) f[static_cast<size_t>(p + 1 + i)] = shape[i];
    }
    return f;
}

}  // namespace

TEST(DPMGridLineDetection, RingDotPairsFollowTheirSpacing) {
    // Pair lines join while the spacing stays within 2 px (or 1.2 times) of the running mean: 12
    // after 10, 10 joins, 13 breaks and the one pair after the break is too short a run. The last
    // ring has no gap beyond it to be told from a single dot by, and stays out.
    struct Case {
        std::vector<int> modules;
        std::vector<std::pair<int, int>> lines;
    } cases[] = {
        {{5, 15, 25, 37, 47}, {{6, 10}, {16, 20}, {26, 30}, {38, 42}}},
        {{5, 15, 25, 38, 48}, {{6, 10}, {16, 20}, {26, 30}}},
    };
    for (const Case& c : cases) {
        const cv::Mat img = ColumnImage(RingProfile(c.modules, c.modules.back() + 20), 20);
        const VLPoint_<int> box[4] = {{0, 0}, {img.cols - 1, 0}, {img.cols - 1, 19}, {0, 19}};
        DPMCodeAreaUnit unit = MakeUnit(Grey(img), box, 10, 10, 4);
        std::fill(unit.sidePitch, unit.sidePitch + 4, 10);
        DPMDataMatrixDecoder decoder(&unit);
        decoder.codeBounds = {0, img.cols - 1, 0, 19};
        std::vector<double> profile(img.cols);
        for (int x = 0; x < img.cols; ++x) profile[static_cast<size_t>(x)] = img.at<uint8_t>(0, x);
        std::vector<DPMGridLine> lines;
        FindGridLines(decoder, profile, 0, lines, true);
        EXPECT_EQ(c.lines, Borders(lines, 0));
        for (const DPMGridLine& l : lines) EXPECT_EQ(1, l.isPairLine);
    }
}

TEST(DPMGridLineDetection, SplitRegularRunsBreaksAtRatio128) {
    struct Case {
        std::vector<int> positions;
        std::vector<std::vector<int>> runs;
    } cases[] = {
        // 11 after a mean of 8.5 (difference 2.5, ratio 1.294) breaks; the stretch before is too short.
        {{0, 8, 17, 28, 39, 50}, {{17, 28, 39, 50}}},
        // 11 after a mean of 8.75 (ratio 1.257) joins.
        {{0, 8, 17, 26, 37}, {{0, 8, 17, 26, 37}}},
        // Outside [lo, hi] nothing counts.
        {{0, 10, 20, 30, 40, 200, 210}, {{0, 10, 20, 30, 40}}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<int>> runs = {{99}};
        SplitRegularRuns({}, c.positions, 0, 100, runs);
        EXPECT_EQ(c.runs, runs);
    }
}

TEST(DPMGridLineDetection, CleaningDropsDuplicatesInvertedLinesAndUnevenAxes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> in, out;
    } cases[] = {
        {"1 px apart is a duplicate", {{10, 20}, {11, 21}, {20, 30}}, {{10, 20}, {20, 30}}},
        {"2 px apart stays", {{10, 20}, {12, 22}}, {{10, 20}, {12, 22}}},
        {"inverted", {{10, 20}, {30, 25}, {20, 30}}, {{10, 20}, {20, 30}}},
        {"widths 10 and 19 empty the axis", {{10, 20}, {20, 39}, {39, 49}}, {}},
        {"widths 10 and 18 stay", {{10, 20}, {20, 38}}, {{10, 20}, {20, 38}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DPMGridLine> lines = Lines(1, c.in);
        CleanGridLines(lines, 1, 0);
        EXPECT_EQ(c.out, Borders(lines, 1));
    }
}

TEST(DPMGridCoverageRetry, RetriesAnAxisThatCoversTooLittleOrVariesInWidth) {
    struct Case {
        const char* name;
        std::vector<int> spacings;  // from x = 0 in a profile of 100 values
        bool retried;
    } cases[] = {
        {"coverage 0.35", {10, 10, 10, 5}, true},
        {"0.36, widths 5..11", {5, 11, 10, 10}, true},
        {"0.37, widths 8..13", {8, 13, 8, 8}, false},
        {"0.5, widths 5..11", {5, 11, 10, 10, 10, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectifiedFixture f(cv::Mat(120, 120, CV_8UC1, cv::Scalar(200)), 0, 0, 99, 99, 10, 6);
        f.decoder.grayProfiles[0].assign(100, 200.0);
        f.decoder.grayProfiles[1].assign(100, 200.0);
        f.decoder.gridLines[0] = Lines(0, Contiguous(0, c.spacings));
        f.decoder.gridLines[1] = Lines(1, Contiguous(0, std::vector<int>(9, 10)));
        RetryLowCoverage(f.decoder, f.area);
        int total = 0;
        for (int s : c.spacings) total += s;
        EXPECT_FLOAT_EQ(total / 100.0f, f.decoder.gridCoverage[0]);
        EXPECT_EQ(c.retried, static_cast<bool>(f.unit.retryGrayImage));
        // A blank binary image finds nothing better: the lines stay.
        EXPECT_EQ(c.spacings.size(), f.decoder.gridLines[0].size());
        EXPECT_EQ(f.unit.grayImage.Get(), f.unit.retryGrayImage ? f.unit.retryGrayImage.Get() : f.unit.grayImage.Get());
    }
}

TEST(DPMGridRepair, RebuildKeepsAnchorsAndBordersWholePitchesAway) {
    // Seven candidate borders (the first borders of lines 1..7), two of them on dark stripes: the
    // anchors. Target pitch 12, tolerance 2: 38 and 62 lie 12 from an anchor, 75 lies 25 away
    // (25 mod 12 = 1): kept; 52 is 2 from its anchor and 80 is 30 away (30 mod 12 = 6): dropped.
    cv::Mat img(100, 120, CV_8UC1, cv::Scalar(200));
    img.colRange(26, 30).setTo(0);
    img.colRange(50, 54).setTo(0);
    RectifiedFixture f(img, 0, 0, 110, 99, 12, 6);
    f.decoder.gridLines[0] = Lines(0, {{14, 26}, {26, 38}, {38, 50}, {50, 52}, {52, 62}, {62, 75}, {75, 80}, {80, 90}});
    RebuildAxisWithPitch(f.decoder, 0, 12);
    const std::vector<std::pair<int, int>> expected = {{26, 38}, {38, 50}, {50, 62}, {62, 75}};
    EXPECT_EQ(expected, Borders(f.decoder.gridLines[0], 0));
}

TEST(DPMGridRepair, RebuildTakesAtMostNineAnchors) {
    // 25 candidates 6 px apart with equal scores: the first nine are the anchors, and beyond them only
    // every second candidate (12 px steps from the last anchor) is kept.
    RectifiedFixture f(cv::Mat(100, 200, CV_8UC1, cv::Scalar(200)), 0, 0, 190, 99, 12, 6);
    std::vector<std::pair<int, int>> in;
    for (int i = 0; i <= 25; ++i) in.emplace_back(i * 6 - 6, i * 6);
    f.decoder.gridLines[0] = Lines(0, in);
    RebuildAxisWithPitch(f.decoder, 0, 12);
    std::vector<std::pair<int, int>> expected;
    for (int x = 0; x < 48; x += 6) expected.emplace_back(x, x + 6);
    for (int x = 48; x < 144; x += 12) expected.emplace_back(x, x + 12);
    EXPECT_EQ(expected, Borders(f.decoder.gridLines[0], 0));
}

TEST(DPMGridRepair, EqualisingMovesSharedBordersInLongRegularRunsOnly) {
    // Twelve lines with one 6/14 pair in a run of spacing 10 (7 of 11 neighbouring spacings agree).
    const std::vector<int> spacing = {10, 10, 10, 6, 14, 10, 10, 10, 10, 10, 10, 10};
    RectifiedFixture f(cv::Mat(100, 150, CV_8UC1, cv::Scalar(200)), 0, 0, 140, 99, 10, 6);
    f.decoder.gridLines[0] = Lines(0, Contiguous(0, spacing));
    EqualiseRunBorders(f.decoder);
    std::vector<std::pair<int, int>> expected = Contiguous(0, spacing);
    expected[2].second = expected[3].first = 28;
    expected[3].second = expected[4].first = 39;
    expected[4].second = expected[5].first = 49;
    EXPECT_EQ(expected, Borders(f.decoder.gridLines[0], 0));

    // Split into runs of 3 and 9 lines: neither is long enough.
    std::vector<DPMGridLine> lines = Lines(0, Contiguous(0, spacing));
    for (size_t i = 3; i < lines.size(); ++i) lines[i].runIndex = 1;
    f.decoder.gridLines[0] = lines;
    EqualiseRunBorders(f.decoder);
    EXPECT_EQ(Contiguous(0, spacing), Borders(f.decoder.gridLines[0], 0));
}

TEST(DPMGridSnapping, SmallDotsSearchOutwardOnlyLargeDotsMoveInward) {
    // One module column [20, 40] with a dot column of radius 4 at x = 30, rows every 10 px. Dots of
    // 5 px never search inward: the first step out is quiet. Dots of 9 px search 3 steps in, all
    // quiet before the dot edge.
    struct Case {
        int dot;
        std::pair<int, int> borders;
        int shift;
    } cases[] = {{5, {19, 41}, -1}, {9, {23, 37}, 3}};
    cv::Mat img(100, 60, CV_8UC1, cv::Scalar(200));
    for (int y = 5; y < 100; y += 10) cv::circle(img, cv::Point(30, y), 4, cv::Scalar(60), -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dot);
        RectifiedFixture f(img, 0, 0, 59, 99, 10, c.dot);
        f.decoder.gridLines[0] = Lines(0, {{20, 40}});
        SnapGridLineBorders(f.decoder);
        const DPMGridLine& l = f.decoder.gridLines[0][0];
        const std::vector<std::pair<int, int>> expected = {c.borders};
        EXPECT_EQ(expected, Borders(f.decoder.gridLines[0], 0));
        EXPECT_EQ(c.shift, l.borderShifts[0]);
        EXPECT_EQ(c.shift, l.borderShifts[3]);
        EXPECT_EQ(1, l.bordersSnapped);
        EXPECT_EQ(c.borders.first, l.firstBorder.end.x);  // moved in parallel
    }
}

TEST(DPMGridSnapping, OverlappingNeighboursMeetInTheMiddle) {
    RectifiedFixture f(cv::Mat(100, 60, CV_8UC1, cv::Scalar(200)), 0, 0, 59, 99, 10, 6);
    std::vector<DPMGridLine> lines = Lines(1, {{10, 24}, {20, 34}, {34, 44}});
    for (DPMGridLine& l : lines) l.bordersSnapped = 1;
    f.decoder.gridLines[1] = lines;
    SnapGridLineBorders(f.decoder);
    const std::vector<std::pair<int, int>> expected = {{10, 22}, {22, 34}, {34, 44}};
    EXPECT_EQ(expected, Borders(f.decoder.gridLines[1], 1));
}

TEST(DPMGridExtension, StepsStopAtTheMargin) {
    // Well-covered axes (coverage 0.9: no snapping) on a blank image. The margin is 1 px at pitch 5
    // and 5 px at pitch 10, 6 px when the end line is more than twice the dot size wide: a line one
    // pitch beyond an end line may reach at most that far past the bound.
    struct Case {
        int pitch, dot, lo, hi, start;
        size_t count;
        int first, last;
    } cases[] = {
        {5, 3, 20, 70, 24, 10, 19, 69},
        {5, 3, 20, 70, 23, 9, 23, 68},
        {10, 6, 20, 120, 26, 10, 16, 116},
        {10, 6, 20, 120, 24, 10, 24, 124},
        {10, 4, 20, 120, 24, 11, 14, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.dot << " " << c.start);
        RectifiedFixture f(cv::Mat(160, 160, CV_8UC1, cv::Scalar(200)), c.lo, c.lo, c.hi, c.hi, c.pitch, c.dot);
        const std::vector<std::pair<int, int>> borders = Contiguous(c.start, std::vector<int>(9, c.pitch));
        f.decoder.gridLines[0] = Lines(0, borders);
        f.decoder.gridLines[1] = Lines(1, borders);
        ExtendGridToBounds(f.decoder, f.area);
        for (int a = 0; a < 2; ++a) {
            ASSERT_EQ(c.count, f.decoder.gridLines[a].size());
            EXPECT_EQ(c.first, AxisCoord(f.decoder.gridLines[a][0].firstBorder.start, a));
            EXPECT_EQ(c.last, AxisCoord(f.decoder.gridLines[a].back().secondBorder.start, a));
        }
    }
}

TEST(DPMGridExtension, EmptyAxisIsBuiltFromTheLowerBound) {
    // A 10 x 10 symbol at pitch 10 from (30, 30); the column list is empty, the rows are known.
    const cv::Mat img = DotRender(Symbol(10, 10), 160, 160, 30, 30, 10, 7);
    RectifiedFixture f(img, 30, 30, 130, 130, 8, 7);
    f.decoder.gridLines[1] = Lines(1, Contiguous(30, std::vector<int>(10, 10)));
    for (DPMGridLine& l : f.decoder.gridLines[1]) {
        l.firstBorder = AxisBorder(1, l.firstBorder.start.y, 30, 130);
        l.secondBorder = AxisBorder(1, l.secondBorder.start.y, 30, 130);
    }
    ExtendGridToBounds(f.decoder, f.area);
    const std::vector<DPMGridLine>& columns = f.decoder.gridLines[0];
    SCOPED_TRACE(Describe(columns, 0));
    ASSERT_EQ(10u, columns.size());
    EXPECT_NEAR(30, AxisCoord(columns.front().firstBorder.start, 0), 2);
    EXPECT_NEAR(130, AxisCoord(columns.back().secondBorder.start, 0), 3);
    // The pitch of the new axis follows the spacing of the lines added, not the 8 it started with.
    EXPECT_EQ(10, f.unit.sidePitch[0]);
    EXPECT_EQ(10, f.unit.sidePitch[1]);
}

TEST(DPMGridExtension, OddAxisLosesItsQuietZoneEndLine) {
    // 8 module columns and a ninth line over the light quiet zone on the right; 10 rows.
    const cv::Mat img = DotRender(Symbol(8, 10), 140, 160, 30, 30, 10, 7);
    RectifiedFixture f(img, 30, 30, 110, 130, 10, 7);
    f.decoder.gridLines[0] = Lines(0, Contiguous(30, std::vector<int>(9, 10)));
    f.decoder.gridLines[1] = Lines(1, Contiguous(30, std::vector<int>(10, 10)));
    for (int a = 0; a < 2; ++a)
        for (DPMGridLine& l : f.decoder.gridLines[a]) {
            const int other = a == 0 ? 30 : 30, end = a == 0 ? 130 : 110;
            l.firstBorder = AxisBorder(a, AxisCoord(l.firstBorder.start, a), other, end);
            l.secondBorder = AxisBorder(a, AxisCoord(l.secondBorder.start, a), other, end);
        }
    DropSpuriousEndLine(f.decoder);
    EXPECT_EQ(Contiguous(30, std::vector<int>(8, 10)), Borders(f.decoder.gridLines[0], 0));
    EXPECT_EQ(10u, f.decoder.gridLines[1].size());

    // Even counts on both axes: nothing is tested.
    f.decoder.gridLines[0] = Lines(0, Contiguous(30, std::vector<int>(10, 10)));
    DropSpuriousEndLine(f.decoder);
    EXPECT_EQ(10u, f.decoder.gridLines[0].size());
}

TEST(DPMDotGridFitting, PitchIsTheMeanOfTheAgreeingSpacings) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> columns, rows;
        float pitch0, pitch1;
    } cases[] = {
        // Spacings 10, 10, 11, 20 on both borders: 20 agrees with no other, the mean is 10.33.
        {"outlier", {{0, 10}, {10, 20}, {20, 30}, {31, 41}, {51, 61}}, {}, 62.0f / 6.0f, 62.0f / 6.0f},
        // One line gives no spacing: the other axis' pitch serves both.
        {"one line", {{0, 12}}, {{0, 10}, {12, 22}, {24, 34}, {37, 47}, {50, 60}, {62, 72}}, 12.4f, 12.4f},
        // Lines at one place have spacing 0, which agrees with nothing.
        {"zero spacing", {{0, 10}, {0, 10}, {12, 22}}, {}, 12.0f, 12.0f},
        // Nothing measured: both keep what they had.
        {"nothing", {}, {{5, 9}}, 7.0f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectifiedFixture f(cv::Mat(100, 100, CV_8UC1, cv::Scalar(200)), 0, 0, 99, 99, 10, 6);
        f.decoder.gridLines[0] = Lines(0, c.columns);
        f.decoder.gridLines[1] = Lines(1, c.rows);
        std::pair<float, float> pitch[2] = {{7.0f, 7.0f}, {9.0f, 9.0f}};
        EstimateLinePitch(f.decoder, pitch);
        EXPECT_FLOAT_EQ(c.pitch0, pitch[0].first);
        EXPECT_FLOAT_EQ(c.pitch0, pitch[0].second);
        EXPECT_FLOAT_EQ(c.pitch1, pitch[1].first);
        EXPECT_FLOAT_EQ(c.pitch1, pitch[1].second);
    }
}

TEST(DPMDotGridFitting, DotPeenedFixturesFitTheirModuleGrid) {
    // The upright renders of tests/data/dpm: the code area is the outer edge of the module grid.
    std::ifstream units(std::string(KORVATH_TEST_DATA) + "/dpm/units.txt");
    ASSERT_TRUE(units.good());
    std::string name;
    int pitch, dot, x[4], y[4];
    int tried = 0;
    while (units >> name >> pitch >> dot >> x[0] >> y[0] >> x[1] >> y[1] >> x[2] >> y[2] >> x[3] >> y[3]) {
        if (name.find("tilted") != std::string::npos) continue;
        SCOPED_TRACE(name);
        const cv::Mat grey = LoadGrey(std::string(KORVATH_TEST_DATA) + "/dpm/" + name);
        ASSERT_FALSE(grey.empty());
        RectifiedFixture f(grey, x[0], y[0], x[2], y[2], pitch, dot);
        FitDotGrid(f.decoder, f.area);
        const size_t modules = static_cast<size_t>((x[2] - x[0]) / pitch);
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(Describe(f.decoder.gridLines[a], a));
            EXPECT_EQ(modules, f.decoder.gridLines[a].size());
            EXPECT_EQ(pitch, f.unit.sidePitch[2 * a]);
        }
        ++tried;
    }
    EXPECT_EQ(6, tried);
}

TEST(DPMDotGridFitting, PitchChecksAgainstDotSizeAndTheOtherAxis) {
    // Without marks a pitch over 1.8 dot sizes is not believed: the axis is cleared and rebuilt from
    // the lower bound at dot size + 1. With marks the axes are compared: one under 1/1.9 of the other
    // is rebuilt at the larger pitch.
    struct Case {
        const char* name;
        int px, py;
        double dot;
        bool marks;
        bool rebuilt;
    } cases[] = {
        {"no marks, 10 / 6 = 1.67", 10, 10, 6, false, false},
        {"no marks, 11 / 6 = 1.83", 11, 11, 6, false, true},
        {"marks, 11 / 6", 11, 11, 6, true, false},
        {"marks, 10 / 19 = 1.9", 10, 19, 8, true, false},
        {"marks, 6 / 12 = 2.0", 6, 12, 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int cols = 144 / c.px, rows = 12, x0 = 30;
        const cv::Mat img = DotRender(Symbol(cols, rows), cols * c.px + 60, rows * c.py + 60, x0, x0, c.px, c.py, c.dot);
        RectifiedFixture f(img, x0, x0, x0 + cols * c.px, x0 + rows * c.py, c.px, static_cast<int>(c.dot), c.marks);
        f.unit.sidePitch[0] = f.unit.sidePitch[1] = c.py;
        f.unit.sidePitch[2] = f.unit.sidePitch[3] = c.px;
        FitDotGrid(f.decoder, f.area);
        SCOPED_TRACE(Describe(f.decoder.gridLines[0], 0));
        if (!c.rebuilt) {
            EXPECT_EQ(static_cast<size_t>(cols), f.decoder.gridLines[0].size());
            EXPECT_EQ(static_cast<size_t>(rows), f.decoder.gridLines[1].size());
            EXPECT_EQ(c.px, f.unit.sidePitch[0]);
            EXPECT_EQ(c.py, f.unit.sidePitch[2]);
        } else if (c.marks) {
            // The columns take the rows' pitch.
            EXPECT_EQ(12, f.unit.sidePitch[0]);
            EXPECT_LT(f.decoder.gridLines[0].size(), static_cast<size_t>(cols));
        } else {
            // Rebuilt from dot size + 1 = 7: the lines now follow half modules.
            EXPECT_LT(f.unit.sidePitch[0], 8);
            EXPECT_GT(f.decoder.gridLines[0].size(), static_cast<size_t>(cols) + 6);
        }
    }
}

TEST(DPMGridLineHelpers, PairRunsWithStrongerCentresBecomeLinesBetweenTheCentres) {
    // Six pair lines [10, 20], [20, 30], ... with a dark band just right of each centre (x = 15, 25,
    // ...): the centres see 47 more contrast than the borders, so the run becomes the five lines
    // between consecutive centres. A run of plain lines is left alone.
    std::vector<int> profile(100, 200);
    for (int c = 15; c < 75; c += 10)
        for (int x = c + 1; x <= c + 3; ++x) profile[static_cast<size_t>(x)] = 60;
    RectifiedFixture f(ColumnImage(profile, 100), 0, 0, 99, 99, 10, 6);
    std::vector<std::vector<DPMGridLine>> runs = {Lines(0, Contiguous(10, std::vector<int>(6, 10))),
                                                  Lines(0, Contiguous(10, std::vector<int>(6, 10)))};
    for (DPMGridLine& l : runs[0]) l.isPairLine = 1;
    ResolvePairRuns(f.decoder, runs, 6, true);
    const std::vector<std::pair<int, int>> centres = {{15, 25}, {25, 35}, {35, 45}, {45, 55}, {55, 65}};
    EXPECT_EQ(centres, Borders(runs[0], 0));
    for (const DPMGridLine& l : runs[0]) EXPECT_EQ(0, l.isPairLine);
    EXPECT_EQ(Contiguous(10, std::vector<int>(6, 10)), Borders(runs[1], 0));
}

TEST(DPMGridLineHelpers, CheckRunLinesMovesAWeakLineOntoTheSpacing) {
    // Dark bands right of x = 10, 20, 30, 40: a line at 32 sees no contrast and moves to 30, where
    // both neighbours lie whole spacings away.
    std::vector<int> profile(60, 200);
    for (int c = 10; c <= 40; c += 10)
        for (int x = c + 1; x <= c + 3; ++x) profile[static_cast<size_t>(x)] = 60;
    RectifiedFixture f(ColumnImage(profile, 60), 0, 0, 59, 59, 10, 6);
    struct Case {
        const char* name;
        std::vector<int> in, out;
        bool handled;
    } cases[] = {
        {"weak line re-placed", {10, 20, 32, 40}, {10, 20, 30, 40}, true},
        {"five regular lines", {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}, false},
        {"all at one place", {20, 20, 20}, {20, 20, 20}, false},
        {"one line", {20}, {20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VL_LineSegmentEnhanced> lines;
        for (int x : c.in) lines.push_back(AxisBorder(0, x, 0, 59));
        EXPECT_EQ(c.handled, CheckRunLines(f.decoder, lines, 10, true));
        std::vector<int> out;
        for (const VL_LineSegmentEnhanced& l : lines) out.push_back(l.start.x);
        EXPECT_EQ(c.out, out);
    }
}

TEST(DPMDotGridFitting, FixturesFitAfterEdgeRefinementAndRectification) {
    // The whole road up to the grid: rough corners, edge refinement, the upright warp from the L, a
    // fresh binarization of the warped grey image, then the fit. Every render, the tilted one too,
    // gets one line per module at its pitch.
    const std::string data = std::string(KORVATH_TEST_DATA);
    std::ifstream units(data + "/dpm/units.txt");
    ASSERT_TRUE(units.good());
    std::string name;
    int pitch, dot, x[4], y[4];
    int tried = 0;
    while (units >> name >> pitch >> dot >> x[0] >> y[0] >> x[1] >> y[1] >> x[2] >> y[2] >> x[3] >> y[3]) {
        SCOPED_TRACE(name);
        const cv::Mat img = LoadGrey(data + "/dpm/" + name);
        ASSERT_FALSE(img.empty());
        VLPoint_<int> rough[4];
        const int jitter[4][2] = {{4, 3}, {-3, 4}, {-4, -2}, {3, -4}};
        for (int i = 0; i < 4; ++i) rough[i] = VLPoint_<int>(x[i] + jitter[i][0], y[i] + jitter[i][1]);
        DPMCodeAreaUnit unit = MakeUnit(Grey(img), rough, pitch, pitch, dot, DotCentres(img, 4));
        unit.SetSidePitches();
        DPMDataMatrixDecoder decoder(&unit);
        ASSERT_TRUE(RefineEdges(decoder));
        DPMRectifiedArea area;
        VLMatrix t(3, 3, CV_64F);
        t.Mat() = cv::Mat::eye(3, 3, CV_64F);
        ASSERT_TRUE(Rectify(decoder, area, t));
        VLRef<VLMatrix> binary(new VLMatrix());
        cv::threshold(unit.grayImage->Mat(), binary->Mat(), 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        unit.binaryImage = binary;
        FitDotGrid(decoder, area);
        const size_t modules =
            static_cast<size_t>(std::lround(std::hypot(x[1] - x[0], y[1] - y[0]) / pitch));
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(Describe(decoder.gridLines[a], a));
            EXPECT_EQ(modules, decoder.gridLines[a].size());
            EXPECT_EQ(pitch * unit.imageScale, unit.sidePitch[2 * a]);
        }
        ++tried;
    }
    EXPECT_EQ(7, tried);
}

TEST(DPMGridLineDetection, ShortOrFlatProfilesGiveNoLines) {
    // Nine values leave fewer than ten after trimming: no contrast to scale the search by. A flat
    // profile has no peaks.
    const std::vector<std::vector<int>> profiles = {{200, 60, 200, 60, 200, 60, 200, 60, 200},
                                                    std::vector<int>(100, 200)};
    for (const std::vector<int>& p : profiles) {
        RectifiedFixture f(ColumnImage(p, 20), 0, 0, static_cast<int>(p.size()) - 1, 19, 2, 1);
        std::vector<double> profile(p.begin(), p.end());
        std::vector<DPMGridLine> lines;
        FindGridLines(f.decoder, profile, 0, lines, true);
        EXPECT_TRUE(lines.empty()) << p.size();
    }
}
