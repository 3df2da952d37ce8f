// Side-line judging, the pixel boundary detector with its 1D limits, and the
// searcher's detector choice.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <vector>

#include "geometry/CodeArea.h"
#include "locate/PixBoundSearcher.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace velorin {
namespace qtx {
namespace {

using test::WhiteImage;

// A dark square on a light 200 x 200 image: rows and columns 50..149.
VLRef<VLMatrix> SquareImage() {
    VLRef<VLMatrix> m = WhiteImage(200, 200);
    cv::rectangle(m->Mat(), cv::Rect(50, 50, 100, 100), cv::Scalar(0), cv::FILLED);
    return m;
}

// The view keeps only the matrix's address, so the matrix must outlive it; each test holds its
// image in a VLRef for the whole test body.
SideLineImage View(const VLMatrix& m) {
    SideLineImage v;
    v.image = &m;
    v.width = m.Cols();
    v.height = m.Rows();
    return v;
}

// The three rows fix the verdict codes: on row 50, the first dark row, the verdict is 1; two rows
// inside the square it is 2; two rows outside it is 3. The segment stays ten columns clear of both
// vertical edges, so that the square's corners stay out of the judgement.
TEST(SideLineJudgeTest, UpperEdgeInsideAndOutsideOfASquare) {
    VLRef<VLMatrix> m = SquareImage();
    struct Case {
        int row;
        int verdict;
    } cases[] = {{50, 1}, {52, 2}, {48, 3}};
    for (const Case& c : cases) {
        const int seg[4] = {60, c.row, 139, c.row};  // 80 points
        LineJudgement j;
        sideline::JudgeSideLine(View(*m), seg, 0, true, 0, false, j);
        EXPECT_EQ(j.verdict, c.verdict) << "row " << c.row;
        // Ratios are checked only for the line on the edge: the inner side is fully dark and the
        // outer side fully light over both halves, and with equal halves the tilt is 0.
        if (c.verdict == 1) {
            EXPECT_FLOAT_EQ(j.inner.firstRatio, 1.0f);
            EXPECT_FLOAT_EQ(j.inner.secondRatio, 1.0f);
            EXPECT_FLOAT_EQ(j.outer.firstRatio, 0.0f);
            EXPECT_FLOAT_EQ(j.outer.secondRatio, 0.0f);
            EXPECT_EQ(j.tilt, 0);
        }
    }
}

// Expects the same verdict codes from the judge by thirds, with lines ten rows from the edge
// instead of two. Each segment has 81 points, which divide into three equal parts of 27.
TEST(SideLineJudgeTest, ThirdsJudgementOnTheSameSquare) {
    VLRef<VLMatrix> m = SquareImage();
    LineJudgement j;
    const int onEdge[4] = {60, 50, 140, 50};
    sideline::JudgeSideLineByThirds(View(*m), onEdge, 0, true, false, j);
    EXPECT_EQ(j.verdict, 1);
    const int inside[4] = {60, 60, 140, 60};
    sideline::JudgeSideLineByThirds(View(*m), inside, 0, true, false, j);
    EXPECT_EQ(j.verdict, 2);
    const int outside[4] = {60, 40, 140, 40};
    sideline::JudgeSideLineByThirds(View(*m), outside, 0, true, false, j);
    EXPECT_EQ(j.verdict, 3);
}

// The ratio divides by the points inside the image: of the 80 points from x = -40 to 39 only the
// 40 from x = 0 on lie inside, all dark, so the result is 40 / 40 = 1 and not 40 / 80. They form
// one dark run.
TEST(SideLineJudgeTest, BlackRatioCountsOnlyPointsInsideTheImage) {
    VLRef<VLMatrix> m = WhiteImage(50, 50);
    m->Mat().setTo(cv::Scalar(0));
    // Half of the segment lies left of the image.
    const int seg[4] = {-40, 10, 39, 10};
    int runs = 0;
    EXPECT_FLOAT_EQ(sideline::GetSegmentBlackRatio(View(*m), seg, &runs), 1.0f);
    EXPECT_EQ(runs, 1);
    // This segment ends at x = -10, so no point is inside; the ratio must then be 0 and not the
    // result of a division by zero.
    const int away[4] = {-40, 10, -10, 10};
    EXPECT_FLOAT_EQ(sideline::GetSegmentBlackRatio(View(*m), away, &runs), 0.0f);
}

TEST(SideLineJudgeTest, ShortAndEmptyLinesHaveDefinedRatios) {
    VLRef<VLMatrix> m = SquareImage();
    LineJudgement j;
    const int point[4] = {60, 50, 60, 50};  // one point: the halves are empty
    sideline::JudgeSideLine(View(*m), point, 0, true, 5, false, j);
    // Row 50 is dark inside the square, so a ratio of 0 here comes from the empty half and not
    // from a light pixel.
    EXPECT_FLOAT_EQ(j.inner.firstRatio, 0.0f);
    sideline::JudgeSideLineByThirds(View(*m), point, 0, true, false, j);
    EXPECT_FLOAT_EQ(j.outer.firstRatio, 0.0f);
    // A line wholly off the image gets verdict 3, the same as a line in the light area around the
    // square.
    const int off[4] = {-100, -100, -50, -100};
    sideline::JudgeSideLine(View(*m), off, 0, true, 0, false, j);
    EXPECT_EQ(j.verdict, 3);
}

TEST(SideLineJudgeTest, UniformSegmentBetweenGuides) {
    VLRef<VLMatrix> m = SquareImage();
    // From inside the square out to a light row above it.
    VL_LineSegmentEnhanced ref(VLPoint_<int>(60, 70), VLPoint_<int>(140, 70));
    // The target goes in as the far guide and is read back as the result, which must lie above row
    // 50, in the light area.
    int target[4] = {60, 30, 140, 30};
    ASSERT_TRUE(sideline::FindUniformSegmentBetween(View(*m), ref, target, false));
    EXPECT_LT(target[1], 50);
    EXPECT_LT(target[3], 50);
    // No dark line lies between two light rows.
    VL_LineSegmentEnhanced light(VLPoint_<int>(60, 10), VLPoint_<int>(140, 10));
    // On failure the target keeps its values, so row 30 must still be there afterwards.
    int far[4] = {60, 30, 140, 30};
    EXPECT_FALSE(sideline::FindUniformSegmentBetween(View(*m), light, far, true));
    EXPECT_EQ(far[1], 30);
}

// Records the row of every judged position.
class TracingDetector : public PixBoundDetector {
public:
    explicit TracingDetector(const VLMatrix* m) : PixBoundDetector(m) {}
    void ProcessProbeLine() override {
        // The base class has to judge first: only afterwards do currentState and verdict describe
        // the same position, which keeps the two lists aligned entry by entry.
        PixBoundDetector::ProcessProbeLine();
        rows.push_back(currentState.y1);
        verdicts.push_back(verdict);
    }
    std::vector<int> rows, verdicts;
};

// Verdict 2 moves the line outward by the step of 4, giving rows 60, 56, 52 and 48. Row 48 is
// outside the square, verdict 3, so the search comes back by 2 to row 50, where verdict 1 confirms
// the edge.
TEST(PixBoundDetectorTest, LineInsideASquareStepsOutAndLandsOnTheTopRow) {
    VLRef<VLMatrix> m = SquareImage();
    TracingDetector d(m.Get());
    VL_LineSegmentEnhanced start(VLPoint_<int>(60, 60), VLPoint_<int>(139, 60)), out;
    float mean = 0.0f;
    bool good = false;
    d.SearchBoundOnProbeLine(start, 0, false, 4, out, mean, good, nullptr, false, 0, false, -1, nullptr, nullptr,
                             false);
    // Must be an ASSERT, because the comparisons below read five entries from begin(). Positions
    // judged after the fifth are left open.
    ASSERT_GE(d.rows.size(), 5u);
    EXPECT_EQ(std::vector<int>(d.rows.begin(), d.rows.begin() + 5), (std::vector<int>{60, 56, 52, 48, 50}));
    EXPECT_EQ(std::vector<int>(d.verdicts.begin(), d.verdicts.begin() + 5), (std::vector<int>{2, 2, 2, 3, 1}));
    EXPECT_EQ(out.start.y, 50);
    EXPECT_EQ(out.end.y, 50);
    EXPECT_TRUE(good);
    EXPECT_FLOAT_EQ(mean, 1.0f);
    // Side index -1 keeps the result in the best-state record.
    EXPECT_EQ(d.bestState.y1, 50);
    EXPECT_EQ(d.roundLimit, 25);
}

// Starts ten rows above the square. A first verdict of 3 gives a round limit of 30, where the
// start inside the square gave 25, and the line moves down instead of up.
TEST(PixBoundDetectorTest, LineOutsideRaisesTheRoundLimitAndMovesInward) {
    VLRef<VLMatrix> m = SquareImage();
    TracingDetector d(m.Get());
    d.sideIndex = 0;
    VL_LineSegmentEnhanced start(VLPoint_<int>(60, 40), VLPoint_<int>(140, 40)), out;
    float mean = 0.0f;
    bool good = false;
    d.SearchBoundOnProbeLine(start, 0, false, 4, out, mean, good, nullptr, false, 0, false, -1, nullptr, nullptr,
                             false);
    EXPECT_EQ(d.firstVerdict, 3);
    EXPECT_EQ(d.roundLimit, 30);
    // Row 49 is the last light row and row 50 the first dark one; either is accepted as the
    // landing place.
    EXPECT_GE(out.start.y, 49);
    EXPECT_LE(out.start.y, 50);
    // With sideIndex set to 0 the result is also stored in that side's slot, which must agree with
    // the output line.
    EXPECT_EQ(d.sideResults[0].y1, out.start.y);
}

TEST(PixBoundDetectorTest, LineLeavingTheImageEndsClamped) {
    VLRef<VLMatrix> m = WhiteImage(100, 100);
    m->Mat().setTo(cv::Scalar(0));  // all dark: the code goes on outward everywhere
    PixBoundDetector d(m.Get());
    VL_LineSegmentEnhanced start(VLPoint_<int>(10, 20), VLPoint_<int>(90, 20)), out;
    float mean = 0.0f;
    bool good = false;
    // Steps of 8 from row 20 lead to rows 12 and 4, and the next would be row -4, so the ends must
    // be held at row 0.
    d.SearchBoundOnProbeLine(start, 0, false, 8, out, mean, good, nullptr, false, 0, false, -1, nullptr, nullptr,
                             false);
    EXPECT_EQ(out.start.y, 0);
    EXPECT_EQ(out.end.y, 0);
}

// A 1D area whose shortest edge is 30 pixels.
struct OneDArea {
    // The top and bottom edges are 80 long, the left and right ones 30. The expected limits in the
    // tests below are derived from these lengths.
    OneDArea() : area(200, 200) {
        VLPoint_<int> c[4] = {VLPoint_<int>(60, 60), VLPoint_<int>(140, 60), VLPoint_<int>(140, 90),
                              VLPoint_<int>(60, 90)};
        area.SetCorners(c);
        area.formatContainer.locatedFormatGroup = 1;
        area.localisationMode = 2;
    }
    QTX_CodeArea area;
};

// Calls the stages of the 1D search one by one, so the test itself sets the state they read: the
// lines, the first judgement and the first verdict.
TEST(PixBoundDetectorTest, OneDLimitsWidenThenFallBackToTheFirstJudgement) {
    VLRef<VLMatrix> m = SquareImage();
    OneDArea a;
    PixBoundDetector_1D d(m.Get());
    d.codeArea = &a.area;
    d.oneDMode = true;
    const uint8_t flags[4] = {0, 0, 0, 0};
    d.sideFlags = flags;
    d.ResetThresholds();
    EXPECT_TRUE(d.limitFlag);
    // limitA is 0.67 x 30 = 20.1, from the shortest edge; limitB starts at a third of that, 6.7.
    EXPECT_NEAR(d.limitA, 20.1f, 1e-4);
    EXPECT_NEAR(d.limitB, 6.7f, 1e-4);

    // Start and current line both deep inside the dark square: no clean line.
    VL_LineSegmentEnhanced start(VLPoint_<int>(60, 100), VLPoint_<int>(140, 100)), out;
    // The detector holds raw pointers to these two lines, so they must stay alive until the last
    // CompleteSide, which delivers its answer through outputLine.
    d.startLine = &start;
    d.outputLine = &out;
    d.currentLine.SetEndPoints(60, 120, 140, 120);
    d.currentState.SetLine(60, 120, 140, 120);
    d.firstJudgement.SetLine(60, 100, 140, 100);
    d.firstVerdict = 2;
    EXPECT_TRUE(d.PreCheckSide());
    // Starting with true proves that the first call clears the flag. Each unsuccessful call widens
    // limitB by 6.7, to 13.4 and then 20.1. Once limitB has reached limitA, the third call ends
    // the side with the first judgement, row 100 and verdict 2, and not with the current row 120.
    bool done = true;
    d.CompleteSide(done);
    EXPECT_FALSE(done);
    EXPECT_NEAR(d.limitB, 13.4f, 1e-4);
    d.CompleteSide(done);
    EXPECT_FALSE(done);
    EXPECT_NEAR(d.limitB, 20.1f, 1e-4);
    d.CompleteSide(done);
    EXPECT_TRUE(done);
    EXPECT_EQ(out.start.y, 100);
    EXPECT_EQ(d.verdict, 2);
    EXPECT_FALSE(d.useBest);

    // Keep-start: step 1 and A = B = 7.5.
    d.keepStart = true;
    // keepStart takes effect through a new reset, which also replaces the limitB of 20.1 left by
    // the widening above.
    d.ResetThresholds();
    EXPECT_EQ(d.step, 1);
    EXPECT_NEAR(d.limitA, 7.5f, 1e-4);
    EXPECT_NEAR(d.limitB, 7.5f, 1e-4);
}

TEST(PixBoundDetectorTest, OneDLimitsWithoutASideFlagBlockTakeEveryEdge) {
    VLRef<VLMatrix> m = SquareImage();
    OneDArea a;
    PixBoundDetector_1D d(m.Get());
    d.codeArea = &a.area;
    d.oneDMode = true;
    d.sideFlags = nullptr;
    d.ResetThresholds();
    EXPECT_NEAR(d.limitA, 20.1f, 1e-4);
    // Flagged short sides drop out: the shortest unflagged edge is 80.
    const uint8_t flags[4] = {0, 1, 0, 1};
    // Flags are indexed by edge: entries 1 and 3 remove the two 30-pixel sides, which leaves 80
    // and a limit of 53.6.
    d.sideFlags = flags;
    d.ResetThresholds();
    EXPECT_NEAR(d.limitA, 0.67f * 80.0f, 1e-3);
    // Statistics areas keep no limits.
    a.area.localisationMode = 4;
    // Mode 4 switches the limits off although the area keeps its group and the flags are still
    // set; PreCheckSide then returns false.
    d.ResetThresholds();
    EXPECT_FALSE(d.limitFlag);
    EXPECT_FALSE(d.PreCheckSide());
}

TEST(PixBoundSearcherTest, DetectorFollowsTheAreaGroup) {
    VLRef<VLMatrix> m = SquareImage();
    PixBoundSearcher s(m.Get());
    // Without an area there is no group to go by, so the generic detector is the default.
    EXPECT_EQ(&s.SelectDetector(), &s.genericDetector);
    QTX_CodeArea area(200, 200);
    s.codeArea = &area;
    struct Case {
        int group;
        bool pdf417;
        PixBoundDetector* expected;
    } cases[] = {{33, false, &s.oneDDetector},   {64, false, &s.maxiCodeDetector}, {65, false, &s.genericDetector},
                 {1, true, &s.pdf417Detector},   {8, false, &s.genericDetector},   {0, false, &s.genericDetector}};
    // Group 33 is 32 + 1 and goes to the 1D detector, while 65 is 64 + 1 and falls back to the
    // generic one, so a match on the 64 bit alone would be wrong. The area is changed in place,
    // which shows that the choice is made anew on each call.
    for (const Case& c : cases) {
        area.formatContainer.locatedFormatGroup = c.group;
        area.pdf417Flag = c.pdf417;
        EXPECT_EQ(&s.SelectDetector(), c.expected) << c.group;
    }
}

// The line is vertical and belongs to side 2, the left one: outward from x = 70 means towards
// smaller x, ending on column 50, the first dark one.
TEST(PixBoundSearcherTest, SearchHandsTheSettingsToTheDetector) {
    VLRef<VLMatrix> m = SquareImage();
    PixBoundSearcher s(m.Get());
    s.sideIndex = 2;
    VL_LineSegmentEnhanced start(VLPoint_<int>(70, 60), VLPoint_<int>(70, 140)), out;
    float mean = 0.0f, contrast = 0.0f;
    bool good = false;
    EXPECT_TRUE(s.SearchBoundOnProbeLine(start, 2, false, 0, out, mean, good, nullptr, false, 0, false, -1, nullptr,
                                         &contrast, false));
    EXPECT_EQ(out.start.x, 50);
    EXPECT_TRUE(good);
    EXPECT_GT(contrast, 1.5f);
    // The result sits in slot 2 of the detector, so the searcher's own sideIndex must have been
    // passed on.
    EXPECT_EQ(s.genericDetector.sideResults[2].x1, 50);
}

TEST(PixBoundSearcherTest, SweepTurnsALineOntoASlantedEdge) {
    // A dark region below the line y = 50 + x / 10.
    VLRef<VLMatrix> m = WhiteImage(200, 200);
    std::vector<cv::Point> poly = {{0, 50}, {199, 70}, {199, 199}, {0, 199}};
    cv::fillPoly(m->Mat(), std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(0));
    PixBoundSearcher s(m.Get());
    // At x = 20 the edge is at 50 + 2 = 52, so the fixed end is already right; at x = 180 it is at
    // 50 + 18 = 68. The sweep has to bring the free end down by 16 rows.
    const int seg[4] = {20, 52, 180, 52};  // fixed at its first end
    float in[2] = {0, 0}, outR[2] = {0, 0};
    VL_LineSegmentEnhanced out;
    const float best = s.SweepSideLine(seg, 0, in, outR, 0, -100.0f, 1.0f, out, 10, 1, 2);
    EXPECT_GT(best, 1.5f);
    EXPECT_EQ(out.start.y, 52);
    EXPECT_NEAR(out.end.y, 68, 2);
}

}  // namespace
}  // namespace qtx
}  // namespace velorin
