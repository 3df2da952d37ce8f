// The edge steps one by one: side search, dot-row test and score, grid measurement, edge
// evaluation and candidates, side judgement, wrong-edge correction, classification, rectification.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"
#include "imaging/GeometricTransforms.h"
#include "tests/dpm/DPMTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace dpmtest;

namespace {

// Dots of the given diameter and grey at every pitch from (x0, y0), cols x rows of them, softened
// as a lens would.
cv::Mat DotGrid(int w, int h, int x0, int y0, int cols, int rows, int pitch, int diameter, int dotGrey = 60) {
    // The discs have radius diameter / 2 and the first centre is at (x0, y0), so ten at pitch 12
    // from 60 reach 168. The blur has to come after the drawing, or the dots would keep hard
    // edges.
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(200));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cv::circle(m, cv::Point(x0 + c * pitch, y0 + r * pitch), diameter / 2, cv::Scalar(dotGrey), -1, cv::LINE_AA);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 1.0);
    return m;
}

// Side i runs from corner i to corner i + 1, with & 3 closing the ring. For corners ordered as in
// kBox the indices mean 0 top, 1 right, 2 bottom, 3 left, and the flag arrays and expected lists
// below use the same order.
std::vector<DPMEdgeLine> SquareSides(const VLPoint_<int> c[4]) {
    std::vector<DPMEdgeLine> s;
    for (int i = 0; i < 4; ++i) s.emplace_back(VL_LineSegmentEnhanced(c[i], c[(i + 1) & 3]));
    return s;
}

const VLPoint_<int> kBox[4] = {{20, 20}, {120, 20}, {120, 120}, {20, 120}};

}  // namespace

TEST(DPMSideSearch, FailsForASideOutsideTheImageOrWithoutDots) {
    const int counts[2] = {10, 10};
    const uint8_t top[4] = {1, 0, 0, 0};
    {
        DPMCodeAreaUnit unit = MakeUnit(Filled(300, 300, 200), kBox, 10, 10, 6);
        unit.SetSidePitches();
        const VLPoint_<int> out[4] = {{20, -5}, {120, -5}, {120, 120}, {20, 120}};
        std::vector<DPMEdgeLine> sides = SquareSides(out);
        EXPECT_FALSE(SearchSideLine(unit, sides, VLPoint_<int>(70, 60), 1, counts, top, 60.0f));
        EXPECT_EQ(-5, sides[0].line.start.y);  // failed before any move
    }
    {
        // Uniform grey: every round shifts the side one step in, 100 rounds, then the search gives up.
        DPMCodeAreaUnit unit = MakeUnit(Filled(300, 300, 200), kBox, 10, 10, 6);
        unit.SetSidePitches();
        // The box is large so that 100 steps fit: the top side goes from y = 20 to 120 and has not
        // yet reached the centre at 150. A failed search leaves the side where it stopped, so a
        // caller that needs the old position has to keep it.
        const VLPoint_<int> big[4] = {{20, 20}, {280, 20}, {280, 280}, {20, 280}};
        std::vector<DPMEdgeLine> sides = SquareSides(big);
        EXPECT_FALSE(SearchSideLine(unit, sides, VLPoint_<int>(150, 150), 1, counts, top, 60.0f));
        EXPECT_EQ(120, sides[0].line.start.y);
    }
}

TEST(DPMSideSearch, MarchesOntoTheOuterRowOfDots) {
    // A 10 x 10 grid of dots at pitch 12 from (60, 60); the side starts 9 px above the top row.
    DPMCodeAreaUnit unit = MakeUnit(Grey(DotGrid(260, 260, 60, 60, 10, 10, 12, 8)), kBox, 12, 12, 8);
    unit.SetSidePitches();
    const VLPoint_<int> c[4] = {{54, 51}, {174, 51}, {174, 174}, {54, 174}};
    std::vector<DPMEdgeLine> sides = SquareSides(c);
    const int counts[2] = {10, 10};
    const uint8_t top[4] = {1, 0, 0, 0};
    ASSERT_TRUE(SearchSideLine(unit, sides, VLPoint_<int>(114, 114), 1, counts, top, 100.0f));
    // The tolerance of 4 is the radius of a dot, so the side must cross the first row and cannot
    // have run on to the next one at 72. Taking the mean of the ends leaves room for a slight
    // tilt.
    EXPECT_NEAR(60, (sides[0].line.start.y + sides[0].line.end.y) / 2.0, 4.0);
}

TEST(DPMSideSearch, TiltedFanSize) {
    std::vector<DPMEdgeLine> fan;
    const VL_LineSegmentEnhanced line(VLPoint_<int>(0, 100), VLPoint_<int>(200, 100));
    MakeTiltedCandidates(line, 3, fan);
    // Entry 0 is the unturned line; entry 5 ends the turns one way and entry 10 those the other
    // way. Five pixels at both ends of a 200 px line are a slope of 10 / 200, about 3 degrees.
    ASSERT_EQ(11u, fan.size());
    EXPECT_EQ(line.start, fan[0].line.start);
    EXPECT_EQ(VLPoint_<int>(0, 105), fan[5].line.start);  // ends turned by 5 px either way
    EXPECT_EQ(VLPoint_<int>(200, 95), fan[5].line.end);
    EXPECT_EQ(VLPoint_<int>(0, 95), fan[10].line.start);
    // The list is replaced, not appended to, and 0 leaves just the unturned line.
    MakeTiltedCandidates(line, 0, fan);
    EXPECT_EQ(1u, fan.size());

    // The whole fan moves by the displacement of its first line.
    MakeTiltedCandidates(line, 3, fan);
    ShiftCandidates(fan, 1, 4);
    EXPECT_EQ(VLPoint_<int>(0, 104), fan[0].line.start);
    EXPECT_EQ(VLPoint_<int>(0, 109), fan[5].line.start);
}

TEST(DPMSideSearch, MarksNearALineKeepTheirLargestDepthGroup) {
    const VL_LineSegmentEnhanced line(VLPoint_<int>(0, 0), VLPoint_<int>(100, 0));
    std::vector<VLPoint_<int>> out;
    // Inside (below) only, closer than 10; three kept marks are output as they come.
    CollectMarksNearLine({{10, 5}, {20, -5}, {30, 12}, {40, 6}}, line, out, 10.0f);
    // (20, -5) lies on the other side of the line and (30, 12) is too far away, so two marks
    // remain and no grouping takes place.
    EXPECT_EQ((std::vector<VLPoint_<int>>{{10, 5}, {40, 6}}), out);
    // Four or more: the largest group of similar distances, its seed first.
    CollectMarksNearLine({{10, 2}, {20, 8}, {30, 8}, {40, 9}, {50, 3}}, line, out, 10.0f);
    // The distances are 2, 8, 8, 9 and 3: the group 8, 8, 9 has three members, 2 and 3 make a
    // group of two. The mark at 9 is the seed, and the others follow in input order.
    EXPECT_EQ((std::vector<VLPoint_<int>>{{40, 9}, {20, 8}, {30, 8}}), out);
}

TEST(DPMDotRow, DotRowTestTable) {
    const cv::Mat dots = DotGrid(220, 100, 20, 50, 17, 1, 10, 6);
    const cv::Mat faint = DotGrid(220, 100, 20, 50, 17, 1, 10, 6, 180);
    // The line runs through the dot centres. Before the blur, dots of 60 on 200 differ by 140,
    // above the 60 asked for but below 300; the faint ones of 180 differ by 20 and fail.
    struct Case {
        const cv::Mat* image;
        float contrast;
        bool row;
    } cases[] = {{&dots, 60.0f, true}, {&faint, 60.0f, false}, {&dots, 300.0f, false}};
    for (const Case& c : cases) {
        DPMCodeAreaUnit unit = MakeUnit(Grey(*c.image), kBox, 10, 10, 6);
        std::vector<int> positions;
        const VL_LineSegmentEnhanced line(VLPoint_<int>(10, 50), VLPoint_<int>(200, 50));
        EXPECT_EQ(c.row, LineCrossesDotRow(unit, line, 8, 10, positions, c.contrast)) << c.contrast;
    }
}

TEST(DPMDotRow, ScoreOfAFlatLine) {
    // A flat line scores 0.125 deviation + 10 min(10, 100 / mean), plus 8 with marks, halved when
    // no extrema spread over half the line; without marks mode it is rejected.
    struct Case {
        // The deviation is 0. Grey 200 gives (10 * 0.5 + 8) / 2 = 6.5; for grey 8 the quotient
        // 12.5 is capped at 10, so (100 + 8) / 2 = 54. The 0 of the rejected row is a filler that
        // is not compared.
        int grey;
        uint8_t marksMode;
        bool accepted;
        float score;
    } cases[] = {{200, 1, true, 6.5f}, {8, 1, true, 54.0f}, {200, 0, false, 0.0f}};
    for (const Case& c : cases) {
        DPMCodeAreaUnit unit = MakeUnit(Filled(100, 100, c.grey), kBox, 10, 10, 6);
        unit.statisticMarksMode = c.marksMode;
        DPMEdgeLine cand(VL_LineSegmentEnhanced(VLPoint_<int>(10, 50), VLPoint_<int>(90, 50)));
        EXPECT_EQ(c.accepted, ScoreLineOnGray(unit, cand, {}, 10, 30.0f, 10.0f)) << c.grey;
        if (c.accepted) EXPECT_FLOAT_EQ(c.score, cand.score);
    }
}

TEST(DPMDotRow, ValleyFilterNeedsThreeValleysForAReference) {
    const std::vector<double> p = {200, 50, 200, 60, 200, 55, 200};
    std::vector<int> out = {42};
    // A single valley returns 1 without writing the output, so the old 42 stays and a caller must
    // not read the list as the result. Two valleys give 0 and an emptied list. Three, with the
    // similar depths 150, 140 and 145, are kept.
    EXPECT_EQ(1, FilterValleysByContrast(p, {1}, 2, out, 0.3f));
    EXPECT_EQ((std::vector<int>{42}), out);
    EXPECT_EQ(0, FilterValleysByContrast(p, {1, 3}, 2, out, 0.3f));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(3, FilterValleysByContrast(p, {1, 3, 5}, 2, out, 0.3f));
}

TEST(DPMGridMeasure, PitchIsReestimatedOnlyWhenNotTrusted) {
    const cv::Mat grid = DotGrid(260, 260, 60, 60, 10, 10, 12, 8);
    const VLPoint_<int> c[4] = {{52, 52}, {168, 52}, {168, 168}, {52, 168}};
    // The image has pitch 12 throughout. Regularity 100 with equal pitches is trusted; unequal
    // pitches or a regularity of 50 lead to a new estimate, while a dot of 3 leaves even unequal
    // pitches as they are.
    struct Case {
        int regularity, p0, p1, dot;
        bool reestimated;
    } cases[] = {{100, 12, 12, 8, false}, {100, 12, 14, 8, true}, {100, 12, 14, 3, false}, {50, 12, 12, 8, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.regularity << " " << k.p0 << "/" << k.p1 << " dot " << k.dot);
        DPMCodeAreaUnit unit = MakeUnit(Grey(grid), c, k.p0, k.p1, k.dot);
        unit.codeArea->markRegularity() = k.regularity;
        // 99 is far from the pitch of this grid, so finding it afterwards shows that sidePitch was
        // not written.
        std::fill(unit.sidePitch, unit.sidePitch + 4, 99);
        uint8_t changed = 0;
        float contrast = 0;
        int counts[2] = {0, 0};
        ASSERT_TRUE(MeasureGridByGrayProjection(unit, changed, contrast, counts));
        if (k.reestimated) {
            EXPECT_EQ(12, unit.sidePitch[0]);
            EXPECT_EQ(12, unit.sidePitch[2]);
        } else {
            EXPECT_EQ(99, unit.sidePitch[0]);
        }
        EXPECT_GT(contrast, 20.0f);
        EXPECT_GE(counts[0], 8);
    }
}

TEST(DPMGridMeasure, UniformAreaKeepsTheWholeCrop) {
    DPMCodeAreaUnit unit = MakeUnit(Filled(200, 200, 180), kBox, 10, 10, 6);
    uint8_t changed = 9;
    // The contrast and the counts start at -1, so the zeros below must have been written by the
    // call. Finding no grid is not a failure here: the call returns true and the corners stay
    // within 2 px of the box.
    float contrast = -1;
    int counts[2] = {-1, -1};
    ASSERT_TRUE(MeasureGridByGrayProjection(unit, changed, contrast, counts));
    EXPECT_EQ(0, counts[0]);
    EXPECT_EQ(0, counts[1]);
    EXPECT_FLOAT_EQ(0.0f, contrast);
    EXPECT_FLOAT_EQ(180.0f * 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(kBox[i].x, unit.codeArea->dpmCorners[i].x, 2) << i;
        EXPECT_NEAR(kBox[i].y, unit.codeArea->dpmCorners[i].y, 2) << i;
    }
}

TEST(DPMGridMeasure, DegenerateQuadrilateralFailsWithoutHugeWarps) {
    // Corners far outside the image: the rectified area would be far larger than the image.
    const VLPoint_<int> c[4] = {{-3000, -3000}, {3000, -3000}, {3000, 3000}, {-3000, 3000}};
    // The quadrilateral is 6000 x 6000 px against an image of 200 x 200, 900 times its area. The
    // call has to give up before it writes the corners, so that they still hold the input
    // afterwards.
    DPMCodeAreaUnit unit = MakeUnit(Filled(200, 200, 180), c, 10, 10, 6);
    uint8_t changed = 0;
    float contrast = 0;
    int counts[2] = {0, 0};
    EXPECT_FALSE(MeasureGridByGrayProjection(unit, changed, contrast, counts));
    EXPECT_EQ(c[2], unit.codeArea->dpmCorners[2]);  // the unit stands as it was
}

TEST(DPMEdgeEvaluation, WhiteLineInMarksModeIsClearAtOnce) {
    DPMCodeAreaUnit unit = MakeUnit(Filled(100, 100, 255), kBox, 10, 10, 6);
    unit.statisticMarksMode = 1;
    DPMEdgeLine line(VL_LineSegmentEnhanced(VLPoint_<int>(10, 50), VLPoint_<int>(90, 50)));
    // Preset to 7 so that the zeros below show the early exit resetting both counts instead of
    // leaving old ones behind.
    line.peakCount = line.valleyCount = 7;
    EXPECT_TRUE(EvaluateEdgeLine(unit, line, line, 60.0f, 60.0f, 10.0f, 6.0f));
    EXPECT_EQ(0, line.peakCount);
    EXPECT_EQ(0, line.valleyCount);

    // A line entirely outside: no profile, no runs.
    unit.statisticMarksMode = 0;
    DPMEdgeLine outside(VL_LineSegmentEnhanced(VLPoint_<int>(-50, -5), VLPoint_<int>(-10, -5)));
    EvaluateEdgeLine(unit, outside, outside, 60.0f, 60.0f, 10.0f, 6.0f);
    EXPECT_FLOAT_EQ(0.0f, outside.lowGrey);
    EXPECT_TRUE(outside.fullRun.empty());
}

TEST(DPMEdgeEvaluation, ARowOfDotsIsNotClear) {
    DPMCodeAreaUnit unit = MakeUnit(Grey(DotGrid(220, 100, 20, 50, 17, 1, 10, 6)), kBox, 10, 10, 6);
    DPMEdgeLine row(VL_LineSegmentEnhanced(VLPoint_<int>(10, 50), VLPoint_<int>(200, 50)));
    DPMEdgeLine quiet(VL_LineSegmentEnhanced(VLPoint_<int>(10, 80), VLPoint_<int>(200, 80)));
    // The reference is the side as measured before: here the row itself.
    EvaluateEdgeLine(unit, row, row, 100.0f, 60.0f, 10.0f, 6.0f);
    EXPECT_FALSE(EvaluateEdgeLine(unit, row, row, 100.0f, 60.0f, 10.0f, 6.0f));
    EXPECT_GE(row.fullRun.size(), 15u);
    EXPECT_TRUE(EvaluateEdgeLine(unit, quiet, row, 100.0f, 60.0f, 10.0f, 6.0f));
}

TEST(DPMEdgeCandidates, SidesMoveOutToTheLastDotRow) {
    // Grid rows at y = 60 .. 168; the top side starts on the second row.
    const VLPoint_<int> c[4] = {{54, 72}, {174, 72}, {174, 174}, {54, 174}};
    const uint8_t topOnly[4] = {1, 0, 0, 0};
    {
        // Marks mode runs no border test: the side walks out to the outermost line with dots.
        DPMCodeAreaUnit unit = MakeUnit(Grey(DotGrid(260, 260, 60, 60, 10, 10, 12, 8)), c, 12, 12, 8);
        unit.SetSidePitches();
        unit.statisticMarksMode = 1;
        // A leftover entry, so that the empty list below shows the call dropping the known solid
        // sides. Code that needs the two lists has to fill them again afterwards.
        unit.solidSides = {1};
        std::vector<DPMEdgeLine> sides = SquareSides(c);
        ASSERT_TRUE(AdjustEdgesByCandidates(unit, sides, topOnly, 100.0f));
        // The outer row has its centre at y = 60 and its dots reach up to 56, so 52 to 60 means
        // that the side moved out by a row from 72 and stopped at the outer dots.
        EXPECT_GE(sides[0].line.start.y, 52);
        EXPECT_LE(sides[0].line.start.y, 60);
        EXPECT_TRUE(unit.solidSides.empty());
        EXPECT_TRUE(unit.clockSides.empty());
    }
    // Nothing but quiet zone outside: the side stays.
    const uint8_t all[4] = {1, 1, 1, 1};
    DPMCodeAreaUnit unit = MakeUnit(Filled(260, 260, 200), c, 12, 12, 8);
    unit.SetSidePitches();
    std::vector<DPMEdgeLine> sides = SquareSides(c);
    ASSERT_TRUE(AdjustEdgesByCandidates(unit, sides, all, 100.0f));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], sides[static_cast<size_t>(i)].line.start);
}

TEST(DPMSideJudgement, WrongSidesByMarks) {
    std::vector<VLPoint_<int>> full, noLeftColumn;
    // Marks stand at 25, 35 and so on up to 115, 5 px inside the box. Without the column at 25 the
    // nearest marks are 15 px from the left side, one pitch more than at the other sides, and flag
    // 3 is raised.
    for (int y = 25; y < 120; y += 10)
        for (int x = 25; x < 120; x += 10) {
            full.emplace_back(x, y);
            if (x > 25) noLeftColumn.emplace_back(x, y);
        }
    cv::Mat solidLeft(140, 140, CV_8UC1, cv::Scalar(255));
    solidLeft.colRange(20, 30).setTo(0);
    struct Case {
        const std::vector<VLPoint_<int>>* marks;
        uint8_t marksMode;
        cv::Mat image;
        std::vector<int> wrong;
    } cases[] = {
        {&full, 0, cv::Mat(140, 140, CV_8UC1, cv::Scalar(200)), {0, 0, 0, 0}},
        {&noLeftColumn, 0, cv::Mat(140, 140, CV_8UC1, cv::Scalar(200)), {0, 0, 0, 1}},
        {&noLeftColumn, 1, solidLeft, {0, 0, 0, 0}},  // a strong edge clears the flag in marks mode
    };
    for (const Case& k : cases) {
        DPMCodeAreaUnit unit = MakeUnit(Grey(k.image), kBox, 10, 10, 6, *k.marks);
        unit.SetSidePitches();
        unit.statisticMarksMode = k.marksMode;
        uint8_t wrong[4] = {0, 0, 0, 0};
        FlagWrongSidesByMarks(unit, SquareSides(kBox), wrong);
        EXPECT_EQ(k.wrong, std::vector<int>(wrong, wrong + 4));
    }
    // A single inside mark gives no tilt, only the balance verdict.
    DPMCodeAreaUnit lone = MakeUnit(Filled(140, 140, 200), kBox, 10, 10, 6, {{25, 25}});
    lone.SetSidePitches();
    uint8_t wrong[4] = {0, 0, 0, 0};
    // The mark is 5 px from the top and left sides and 95 px from the right and bottom ones, so
    // those two are flagged.
    FlagWrongSidesByMarks(lone, SquareSides(kBox), wrong);
    EXPECT_EQ((std::vector<int>{0, 1, 1, 0}), std::vector<int>(wrong, wrong + 4));
}

TEST(DPMSideJudgement, WrongSidesByContrast) {
    cv::Mat m(140, 140, CV_8UC1, cv::Scalar(200));
    // The step from 200 to 20 is 180, well over the 50 asked for. The right and left sides meet
    // the band in just 4 of their 100 pixels and the bottom side not at all, so these three are
    // flagged.
    m.rowRange(20, 24).setTo(20);  // the top side runs along a strong edge
    DPMCodeAreaUnit unit = MakeUnit(Grey(m), kBox, 10, 10, 6);
    unit.SetSidePitches();
    uint8_t wrong[4] = {0, 0, 0, 0};
    FlagWrongSidesByContrast(unit, SquareSides(kBox), wrong, 50.0f);
    EXPECT_EQ((std::vector<int>{0, 1, 1, 1}), std::vector<int>(wrong, wrong + 4));
}

TEST(DPMWrongEdge, SidesStayWhenNothingBeatsTheUnturnedSide) {
    // On a uniform image no turned position scores better, so flagged and unflagged sides both
    // stay. The call returns true even so; its result does not tell whether a side moved.
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        DPMCodeAreaUnit unit = MakeUnit(Filled(200, 200, 200), kBox, 10, 10, 6);
        unit.SetSidePitches();
        std::vector<DPMEdgeLine> sides = SquareSides(kBox);
        const int counts[2] = {0, 0};
        const uint8_t wrong[4] = {flag, flag, flag, flag};
        EXPECT_TRUE(AdjustWrongEdgeByGrayProjection(unit, sides, counts, wrong, 60.0f));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(kBox[i], sides[static_cast<size_t>(i)].line.start);
            EXPECT_EQ(kBox[(i + 1) & 3], sides[static_cast<size_t>(i)].line.end);
        }
    }
}

TEST(DPMWrongEdge, ATiltedSideTurnsOntoTheDotRows) {
    // Dot rows run level; the bottom side drops by 12 px (about 6 degrees) or 30 px (about 14,
    // beyond the 10 degrees of the rotation search, which the re-fit after it makes up).
    struct Case {
        int drop;
        uint8_t marksMode;
        bool level;
    } cases[] = {{12, 0, true}, {12, 1, true}, {30, 0, true}, {30, 1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "drop " << k.drop << " marks mode " << int(k.marksMode));
        DPMCodeAreaUnit unit = MakeUnit(Grey(DotGrid(260, 260, 60, 60, 10, 10, 12, 8)), kBox, 12, 12, 8);
        unit.SetSidePitches();
        unit.statisticMarksMode = k.marksMode;
        // Corner 3 carries the drop, so the bottom side slopes over 120 px: atan(12 / 120) is 5.7
        // degrees and atan(30 / 120) is 14. Its right end is already on the lowest dot row at y =
        // 168.
        const VLPoint_<int> c[4] = {{54, 54}, {174, 54}, {174, 168}, {54, 168 + k.drop}};
        std::vector<DPMEdgeLine> sides = SquareSides(c);
        const int counts[2] = {10, 10};
        const uint8_t wrong[4] = {0, 0, 1, 0};
        ASSERT_TRUE(AdjustWrongEdgeByGrayProjection(unit, sides, counts, wrong, 100.0f));
        const VL_LineSegmentEnhanced& bottom = sides[2].line;
        EXPECT_EQ(k.level, std::abs(bottom.start.y - bottom.end.y) <= 4)
            << bottom.start.x << "," << bottom.start.y << " " << bottom.end.x << "," << bottom.end.y;
    }
}

TEST(DPMWrongEdge, MarksTiltedAgainstTheCorrectedSideRevertIt) {
    // The same tilted bottom side; marks along it that lean by 10 degrees outvote the projection.
    std::vector<VLPoint_<int>> leaning;
    // 0.176 is the tangent of 10 degrees, written in thousandths because the sum is in integers;
    // the multiplication comes first, as 176 / 1000 alone would be 0. The marks go from (60, 166)
    // down to (168, 185), while the given side rises to the right.
    for (int i = 0; i < 10; ++i) leaning.emplace_back(60 + 12 * i, 166 + (12 * i * 176) / 1000);
    for (bool withMarks : {false, true}) {
        DPMCodeAreaUnit unit = MakeUnit(Grey(DotGrid(260, 260, 60, 60, 10, 10, 12, 8)), kBox, 12, 12, 8,
                                        withMarks ? leaning : std::vector<VLPoint_<int>>{});
        unit.SetSidePitches();
        const VLPoint_<int> c[4] = {{54, 54}, {174, 54}, {174, 168}, {54, 180}};
        std::vector<DPMEdgeLine> sides = SquareSides(c);
        const int counts[2] = {10, 10};
        const uint8_t wrong[4] = {0, 0, 1, 0};
        ASSERT_TRUE(AdjustWrongEdgeByGrayProjection(unit, sides, counts, wrong, 100.0f));
        // Without marks the correction stands. With them the side returns to the exact corners it
        // came with; it does not take on the direction of the marks.
        if (withMarks) {
            EXPECT_EQ(c[2], sides[2].line.start);
            EXPECT_EQ(c[3], sides[2].line.end);
        } else {
            EXPECT_LE(std::abs(sides[2].line.start.y - sides[2].line.end.y), 4);
        }
    }
}

TEST(DPMClassify, SolidAndClockSidesTable) {
    // In the first three rows the means are equal, so the answer follows from the lists alone.
    // Facing sides are of different kinds: solid 0 makes 2 a clock side, and clock 1 makes 3
    // solid. In the measured rows the two light sides differ by 2 or by 50, and the clear case
    // leaves the clock list empty. The order within a list is compared too, so {3, 2} and {2, 3}
    // are different results.
    struct Case {
        std::vector<int> solidIn, clockIn;
        int means[4];
        std::vector<int> solid, clock;
    } cases[] = {
        {{1, 2}, {}, {200, 200, 200, 200}, {1, 2}, {0, 3}},
        {{0}, {1}, {200, 200, 200, 200}, {0, 3}, {1, 2}},
        {{}, {0, 1}, {200, 200, 200, 200}, {2, 3}, {0, 1}},
        {{}, {}, {200, 198, 100, 104}, {3, 2}, {}},        // the clear case: the two darkest neighbours
        {{0, 2}, {}, {200, 198, 100, 104}, {3, 2}, {}},    // opposite sides known: measured again
        {{}, {}, {200, 150, 100, 104}, {2, 3}, {0, 1}},    // no clear case: the scores decide
    };
    for (const Case& k : cases) {
        cv::Mat m(120, 120, CV_8UC1, cv::Scalar(255));
        // Side lines that share no pixel, each painted with its mean.
        const VLPoint_<int> ends[4][2] = {{{25, 20}, {95, 20}}, {{100, 25}, {100, 95}},
                                          {{95, 100}, {25, 100}}, {{20, 95}, {20, 25}}};
        DPMCodeAreaUnit unit = MakeUnit(Grey(m), kBox, 10, 10, 0);
        for (int i = 0; i < 4; ++i) {
            cv::line(unit.grayImage->Mat(), cv::Point(ends[i][0].x, ends[i][0].y), cv::Point(ends[i][1].x, ends[i][1].y),
                     cv::Scalar(k.means[i]));
            unit.sideLines.emplace_back(VL_LineSegmentEnhanced(ends[i][0], ends[i][1]));
        }
        unit.solidSides = k.solidIn;
        unit.clockSides = k.clockIn;
        DPMDataMatrixDecoder decoder(&unit);
        ClassifySides(decoder, 30.0f);
        EXPECT_EQ(k.solid, unit.solidSides);
        EXPECT_EQ(k.clock, unit.clockSides);
    }
}

TEST(DPMRefinement, SmallPitchesCropAndEnlargeByTwo) {
    struct Case {
        // A pitch of 8 brings the enlargement even though the other pair is 12, and both pairs
        // double, to 16 and 24. At 9 the image keeps its size.
        int pitches[4];
        int scale;
    } cases[] = {{{8, 8, 12, 12}, 2}, {{9, 9, 9, 9}, 1}};
    for (const Case& k : cases) {
        DPMCodeAreaUnit unit = MakeUnit(Filled(200, 200, 200), kBox, 12, 12, 1);
        unit.codeArea->markRegularity() = 100;
        // MakeUnit got equal pitches and the regularity is 100, so the grid measurement trusts the
        // unit and leaves sidePitch alone. Otherwise the values copied here would be estimated
        // anew.
        std::copy(k.pitches, k.pitches + 4, unit.sidePitch);
        unit.AdjustQuadEdges();  // a uniform area has no dot rows: the search fails after the crop
        EXPECT_EQ(k.scale, unit.imageScale);
        if (k.scale == 2) {
            EXPECT_EQ(16, unit.sidePitch[0]);
            EXPECT_EQ(24, unit.sidePitch[2]);
            // The crop is twice the measured box (about 100 px) each way, then doubled.
            EXPECT_GE(unit.grayImage->Cols(), 380);
            EXPECT_LE(unit.grayImage->Cols(), 400);
        }
    }
}

TEST(DPMRectify, LCornerLandsTopLeft) {
    const VLPoint_<int> q[4] = {{30, 20}, {130, 20}, {130, 120}, {30, 120}};
    struct Case {
        // The L corner is the one both solid sides touch: sides 2 and 3 meet at corner 3, in
        // either order. Sides 0 and 2 face each other and share no corner; corner 0 is used then.
        std::vector<int> solid;
        int lCorner;
    } cases[] = {{{3, 2}, 3}, {{2, 3}, 3}, {{0, 3}, 0}, {{1, 2}, 2}, {{0, 1}, 1}, {{0, 2}, 0}};
    for (const Case& k : cases) {
        VLRef<VLMatrix> w;
        ComputeLTransform(q, k.solid, w);
        ASSERT_TRUE(w);
        VLPoint_<int> mapped[4];
        TransformPointsPerspective(q, mapped, 4, w.Get());
        SCOPED_TRACE(testing::Message() << k.solid[0] << k.solid[1]);
        // The transform may add a frame, so positions are taken relative to the smallest mapped x
        // and y. The opposite corner lying 100 px further on both axes shows that the square keeps
        // its size.
        int minX = mapped[0].x, minY = mapped[0].y;
        for (const VLPoint_<int>& p : mapped) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
        }
        EXPECT_NEAR(minX, mapped[k.lCorner].x, 1);
        EXPECT_NEAR(minY, mapped[k.lCorner].y, 1);
        EXPECT_NEAR(minX + 100, mapped[(k.lCorner + 2) & 3].x, 1);
        EXPECT_NEAR(minY + 100, mapped[(k.lCorner + 2) & 3].y, 1);
    }
}

TEST(DPMRectify, MarginGrowsWithTheArea) {
    struct Case {
        int span, margin;
    } cases[] = {{99, 5}, {400, 20}};
    for (const Case& k : cases) {
        const VLPoint_<int> c[4] = {{50, 50}, {50 + k.span, 50}, {50 + k.span, 50 + k.span}, {50, 50 + k.span}};
        DPMCodeAreaUnit unit = MakeUnit(Filled(600, 600, 200), c, 10, 10, 6, {{60, 70}});
        // Sides 0 and 3 meet at corner 0, which is top left already, so no turn enters the
        // expected positions.
        unit.solidSides = {0, 3};
        unit.sideLines = SquareSides(c);
        DPMDataMatrixDecoder decoder(&unit);
        DPMRectifiedArea r;
        VLMatrix t(3, 3, CV_64F);
        t.Mat() = cv::Mat::eye(3, 3, CV_64F);
        ASSERT_TRUE(Rectify(decoder, r, t));
        // The L transform of an upright square only adds the 5 px frame to the crop.
        EXPECT_EQ(VLPoint_<int>(k.margin + 5, k.margin + 5), r.quad.corners[0]);
        // The mark is 10 px right of corner 0 and 20 px below it, and keeps that offset: margin +
        // 5 + 10 and margin + 5 + 20.
        EXPECT_EQ(VLPoint_<int>(k.margin + 15, k.margin + 25), r.markPoints[0]);
        EXPECT_EQ(r.quad.corners[0].x, r.cornerBounds[0]);
        VLPoint_<int> mapped;
        const VLPoint_<int> corner(50, 50);
        TransformPointPerspective(&corner, &mapped, &t);
        // Ties the two outputs together: the original corner taken through t must land on the
        // corner that r reports, or points could not be carried from one image to the other.
        EXPECT_EQ(r.quad.corners[0], mapped);
        EXPECT_EQ(unit.grayImage->Cols(), unit.codeArea->imageWidth);
    }
}
