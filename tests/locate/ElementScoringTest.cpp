/*
 * Checks the arithmetic that turns measured run widths into scores, from single elements up to
 * whole finder patterns. An element's code times the module size gives its expected width, and the
 * deviation from that, a tolerance and a weight decide its score. Accumulated totals are passed by
 * pointer and carry over from call to call, so the expected numbers depend on the order of the
 * calls. Pattern matching then scores five widths against each row of a table, in one or both
 * directions. Probe line runs are covered as well: merging, module size, colour share and
 * regularity.
 */
#include <gtest/gtest.h>

#include "locate/ElementWidthScoring.h"
#include "locate/ProbeLineRunStats.h"

#include <vector>

using namespace velorin;

TEST(ExpectedElementWidth, ToleranceAndWeightByModuleCount) {
    struct Case {
        int count, width, mw, expected, deviation, allowed, weight;
    };
    // With code 2 and a module of 10 the expected width is 20, so a measured 27 deviates by 7,
    // within the allowed 8. A weight of 99 is the starting value below: counts 0, 4 and 12 have no
    // weight of their own and leave the caller's value alone.
    const Case cases[] = {
        {2, 27, 10, 20, 7, 8, 6}, {1, 10, 10, 10, 0, 7, 5},     {3, 25, 10, 30, 5, 9, 7},
        {4, 40, 10, 40, 0, 10, 99}, {10, 90, 10, 100, 10, 100, 8}, {15, 150, 10, 150, 0, 100, 9},
        {20, 200, 10, 200, 0, 100, 10}, {25, 250, 10, 250, 0, 100, 12}, {30, 300, 10, 300, 0, 100, 14},
        {12, 120, 10, 120, 0, 100, 99}, {0, 5, 10, 0, 5, 10, 99},
    };
    for (const Case& c : cases) {
        int e = 0, allowed = 0, weight = 99;
        const int d = ExpectedElementWidth(0, &c.count, &c.width, c.mw, &e, &allowed, &weight);
        EXPECT_EQ(c.expected, e) << c.count;
        EXPECT_EQ(c.deviation, d) << c.count;
        EXPECT_EQ(c.allowed, allowed) << c.count;
        EXPECT_EQ(c.weight, weight) << c.count;
    }
}

TEST(AccumulateElementScore, ScoresSkipsAndIgnores) {
    const int counts[] = {2};
    const int widths[] = {27};
    int dev = 0, minScore = 100, sum = 0;
    bool skipped = false;
    // The numbers fit a squared falloff: 7 x 6 / 8 rounds down to 5, 1 - 5 / 20 is 0.75, and 100 x
    // 0.75 squared is 56. The deviation total grows by 7 + 1.
    AccumulateElementScore(0, 20, nullptr, counts, widths, 10, 1, 7, 6, &dev, &skipped, &minScore, &sum);
    EXPECT_EQ(56, minScore);
    EXPECT_EQ(56, sum);
    EXPECT_EQ(8, dev);
    EXPECT_FALSE(skipped);

    // A flag of 0 skips the element: it scores 100, so the sum goes from 56 to 156, and the lowest
    // score is unaffected.
    const int flags[] = {0};
    AccumulateElementScore(0, 20, flags, counts, widths, 10, 1, 7, 6, &dev, &skipped, &minScore, &sum);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(156, sum);

    // An expected width below 1 adds only to the deviation total.
    const int zero[] = {0};
    // The total was 8 after the first call and gained another 8 from the skipped element; the
    // deviation of 5 plus one brings it to 22.
    AccumulateElementScore(0, 0, nullptr, zero, widths, 10, 1, 5, 8, &dev, &skipped, &minScore, &sum);
    EXPECT_EQ(156, sum);
    EXPECT_EQ(22, dev);

    // A capped deviation with a large weight scores 0 instead of rising again.
    const int wide[] = {1};
    const int measured[] = {30};
    int m2 = 100, s2 = 0, d2 = 0;
    // A deviation of 20 is twice the expected width. Without the cap the factor would go negative,
    // and its square would give a bad element a good score.
    AccumulateElementScore(0, 10, nullptr, wide, measured, 10, 1, 20, 14, &d2, &skipped, &m2, &s2);
    EXPECT_EQ(0, m2);
}

// Widths from a hostile line reach hundreds of millions: deviation times weight
// must not overflow (f = 1/2 scores 25, f = 0 scores 0).
TEST(ElementScore, HugeWidthsScoreWithoutOverflow) {
    // At full deviation the product with weight 8 is 2^31, one more than a 32-bit int can hold.
    const int e = 1 << 28;
    EXPECT_EQ(25, detail::ElementScore(e, e / 2, 8));
    EXPECT_EQ(0, detail::ElementScore(e, e, 8));
    EXPECT_EQ(100, detail::ElementScore(e, 0, 8));
}

TEST(MergeNarrowRuns, MergesShortRunsIntoTheRunBefore) {
    // Colours alternate from 0 and widths are ten times the lengths, so a merge that forgets to
    // add either one shows up.
    auto make = [](std::initializer_list<int> lengths) {
        std::vector<ProbeLineRun> runs;
        int colour = 0, x = 0;
        for (int l : lengths) {
            ProbeLineRun r{};
            r.length = l;
            r.width = l * 10;
            r.firstX = x;
            r.colour = colour;
            x += l;
            runs.push_back(r);
            colour = 255 - colour;
        }
        return runs;
    };
    // The run of 1 joins the dark run before it, and the dark run after it then has the same
    // colour and joins too: 5 + 1 + 5 = 11. This counts as one merge and the colours still
    // alternate.
    std::vector<ProbeLineRun> runs = make({5, 1, 5, 6, 5});
    EXPECT_EQ(1, MergeNarrowRuns(runs, 2, 2));
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ(11, runs[0].length);
    EXPECT_EQ(110, runs[0].width);
    EXPECT_EQ(0, runs[0].colour);
    EXPECT_EQ(255, runs[1].colour);

    // A short first run has no run before it, so the next one absorbs it: the colour is that of
    // the longer run, but firstX moves back to the start.
    runs = make({1, 5, 5});
    EXPECT_EQ(1, MergeNarrowRuns(runs, 2, 2));
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ(6, runs[0].length);
    EXPECT_EQ(255, runs[0].colour);
    EXPECT_EQ(0, runs[0].firstX);

    // With no neighbour on either side the short run is dropped, so callers can be left with an
    // empty list.
    runs = make({1});
    EXPECT_EQ(1, MergeNarrowRuns(runs, 2, 2));
    EXPECT_TRUE(runs.empty());
}

TEST(ProbeLineRunStats, ModuleSizeFromWidths) {
    float m = 0.0f;
    // Nine of the ten widths agree. The size is exactly 3, not the mean of 3.3, so the single
    // double width does not pull it.
    EXPECT_EQ(90, EstimateModuleSizeFromRunWidths({3, 3, 3, 6, 3, 3, 3, 3, 3, 3}, -1, -1, 1, &m, false, 0.0f));
    EXPECT_FLOAT_EQ(3.0f, m);
    // Widths that are all zero score 0.
    EXPECT_EQ(0, EstimateModuleSizeFromRunWidths({0, 0, 0}, -1, -1, 1, &m, false, 0.0f));
    EXPECT_EQ(0, EstimateModuleSizeFromRunWidths({3, 3}, -1, -1, 5, &m, false, 0.0f));
    // Five perfect widths: 100, damped by (5 / 10)^2.
    EXPECT_EQ(25, EstimateModuleSizeFromRunWidths({4, 4, 4, 4, 4}, -1, -1, 1, &m, true, 0.0f));
}

TEST(ProbeLineRunStats, ColourPercentageAndRegularity) {
    EXPECT_EQ(0, GetRunColourPercentage({2, 8, 2}, true));
    // 8 of 12 is 66.7 %, rounded to 67. Empty and all-zero input give 0, as there is no total to
    // divide by.
    EXPECT_EQ(67, GetRunColourPercentage({2, 8, 2}, false));
    EXPECT_EQ(0, GetRunColourPercentage({}, true));
    EXPECT_EQ(0, GetRunColourPercentage({0, 0}, true));

    std::vector<ProbeLineRun> runs;
    for (int i = 0; i < 12; ++i) {
        ProbeLineRun r{};
        r.length = 3;
        r.colour = i % 2 ? 255 : 0;
        runs.push_back(r);
    }
    int dark = 0, light = 0;
    float darkMean = 0, lightMean = 0, regularity = 0;
    // The outputs are overwritten by each call, not added up: six dark runs are reported after
    // three passes over the same line.
    for (int mode : {0, 1, 2}) EXPECT_TRUE(JudgeRegularBarRuns(runs, &dark, &light, &darkMean, &lightMean, false, &regularity, mode));
    EXPECT_FLOAT_EQ(1.0f, regularity);
    EXPECT_EQ(6, dark);
    // Four runs are too few, however regular they are.
    std::vector<ProbeLineRun> two(runs.begin(), runs.begin() + 4);
    EXPECT_FALSE(JudgeRegularBarRuns(two, &dark, &light, &darkMean, &lightMean, false, nullptr, 0));
    // A run that is neither 0 nor 255 makes the line fail.
    runs[3].colour = 7;
    EXPECT_FALSE(JudgeRegularBarRuns(runs, &dark, &light, &darkMean, &lightMean, true, nullptr, 0));
}

TEST(ProbeLineRunStats, PixelValueRatioAlongASegment) {
    const double white = 255.0;
    VLMatrix image(10, 20, CV_8UC1, &white, true);
    // Half of row 5 is dark, ten of its twenty pixels.
    for (int x = 0; x < 10; ++x) image.Ptr(5)[x] = 0;
    VL_LineSegmentEnhanced inside(VLPoint_<int>(0, 5), VLPoint_<int>(19, 5));
    EXPECT_FLOAT_EQ(0.5f, GetLinePixelValueRatio(image, inside, 0, false, 0));
    EXPECT_FLOAT_EQ(0.5f, GetLinePixelValueRatio(image, inside, 0, true, 2));
    // The segment leaves the image at both ends. The result is 0, not the ratio of the part
    // inside, which would be above zero.
    VL_LineSegmentEnhanced outside(VLPoint_<int>(-3, 5), VLPoint_<int>(30, 5));
    EXPECT_FLOAT_EQ(0.0f, GetLinePixelValueRatio(image, outside, 0, true, 1));
}

TEST(ScoreFiveElementPattern, PenaltyRejectionAndScore) {
    const int pattern[] = {3, 8, 2, 1, 1};
    const int perfect[] = {30, 80, 20, 10, 10};
    const int offByThree[] = {33, 80, 20, 10, 10};
    const int tooWide[] = {40, 80, 20, 10, 10};
    const int skip[] = {0, 1, 1, 1, 1};
    // Deviation totals count one per element: 100 - 100 x 5 / 100 / 2.
    EXPECT_EQ(97, ScoreFiveElementPattern(10, perfect, 5, pattern, nullptr));
    EXPECT_EQ(87, ScoreFiveElementPattern(10, offByThree, 5, pattern, nullptr));
    // Code 3 allows a deviation of 9, and 40 is 10 away from 30, so the whole pattern scores 0
    // although the other four elements are perfect.
    EXPECT_EQ(0, ScoreFiveElementPattern(10, tooWide, 5, pattern, nullptr));
    EXPECT_EQ(0, ScoreFiveElementPattern(10, tooWide, 5, pattern, skip));  // tolerance still applies
    EXPECT_EQ(0, ScoreFiveElementPattern(0, perfect, 5, pattern, nullptr));
    EXPECT_EQ(0, ScoreFiveElementPattern(10, perfect, 0, pattern, nullptr));
}

TEST(ReconstructElementWidths, FromNeighbourSums) {
    // Each sum covers two neighbours. Starting from 1, the rest follows: 5 - 1 = 4, 7 - 4 = 3, and
    // the last takes what is left of the total, 14 - 8 = 6.
    const int sums[] = {5, 7};
    int widths[4] = {};
    ReconstructElementWidths(sums, widths, 14, 2);
    EXPECT_EQ((std::vector<int>{1, 4, 3, 6}), std::vector<int>(widths, widths + 4));
}

TEST(ScoreWidthRatio, PeakBetweenFiveAndSix) {
    // The ratios are 5.5, 7 and 4. The last two fit a loss relative to the nearer end of the
    // range: 7 is 1 above 6 and loses a sixth, 4 is 1 below 5 and loses a fifth.
    EXPECT_FLOAT_EQ(100.0f, ScoreWidthRatio(33, 6));
    EXPECT_NEAR(83.33f, ScoreWidthRatio(42, 6), 0.01f);
    EXPECT_FLOAT_EQ(80.0f, ScoreWidthRatio(24, 6));
    EXPECT_FLOAT_EQ(0.0f, ScoreWidthRatio(24, 0));
}

namespace {

// Each row adds up to 15 modules and ends in two single modules. Those tell the direction: read
// backwards, a finder starts with them.
const int kOmniFinders[9][5] = {{3, 8, 2, 1, 1}, {3, 5, 5, 1, 1}, {3, 3, 7, 1, 1}, {3, 1, 9, 1, 1}, {2, 7, 4, 1, 1},
                                {2, 5, 6, 1, 1}, {2, 3, 8, 1, 1}, {1, 5, 7, 1, 1}, {1, 3, 9, 1, 1}};
const int kExpandedFinders[6][5] = {{1, 8, 4, 1, 1}, {3, 6, 4, 1, 1}, {3, 4, 6, 1, 1},
                                    {3, 2, 8, 1, 1}, {2, 6, 5, 1, 1}, {2, 2, 9, 1, 1}};

}  // namespace

TEST(FindBestPatternCandidate, BelowFortyLeavesRecordAlone) {
    const int widths[] = {90, 10, 90, 90, 10};
    FinderPatternMatch match;
    match.score = 7;
    // When no row is good enough the record keeps the score set before the call, so callers must
    // go by the returned index and not by the record.
    EXPECT_EQ(-1, FindBestPatternCandidate(kOmniFinders, 9, 10, widths, &match));
    EXPECT_EQ(7, match.score);
    EXPECT_EQ(0, match.codes[0]);
    const int exact[] = {20, 50, 60, 10, 10};
    // The widths are row 5 times 10, and the row's codes are copied into the record.
    EXPECT_EQ(5, FindBestPatternCandidate(kOmniFinders, 9, 10, exact, &match));
    EXPECT_EQ(2, match.codes[0]);
    EXPECT_EQ(6, match.codes[2]);
}

TEST(FindBestPatternCandidate, ElementAtItsToleranceIsStillScored) {
    // Code 1 at unit 10 allows a deviation of 7: 17 is scored (and weighed down), 18 rejects.
    FinderPatternMatch match;
    const int atEdge[] = {20, 50, 60, 17, 10};
    EXPECT_EQ(5, FindBestPatternCandidate(kOmniFinders, 9, 10, atEdge, &match));
    EXPECT_EQ(57, match.score);
    // The score is reset because the record still holds 57 from the accepted call.
    match.score = 7;
    const int past[] = {20, 50, 60, 18, 10};
    EXPECT_EQ(-1, FindBestPatternCandidate(kOmniFinders, 9, 10, past, &match));
    EXPECT_EQ(7, match.score);
}

TEST(MatchFinderPatternBothWays, ReadsFindersInEitherDirection) {
    struct Case {
        bool expanded;
        int widths[5];
        bool parity;
        int index;
        bool reversed;
        // When reversed, the plain table reports the codes in table order, starting with 3, while
        // the expanded one reports them in reading order, starting with 1.
        int firstCode;
    };
    const Case cases[] = {
        {false, {30, 80, 20, 10, 10}, false, 0, false, 3},
        {false, {10, 10, 20, 80, 30}, false, 0, true, 3},
        {false, {10, 50, 70, 10, 10}, false, 7, false, 1},
        {true, {30, 40, 60, 10, 10}, false, 5, false, 3},  // doubled to 4, odd for a clear parity flag
        {true, {30, 40, 60, 10, 10}, true, 4, false, 3},
        {true, {10, 10, 60, 40, 30}, true, 4, true, 1},  // reversed: 2 x 2 + 1, then even for the flag
        {true, {10, 10, 60, 40, 30}, false, 5, true, 1},
    };
    for (const Case& c : cases) {
        FinderPatternMatch match;
        // Starts as the opposite of the expected value, so the check fails if the call does not
        // write it.
        bool reversed = !c.reversed;
        const bool ok = c.expanded
                            ? MatchFinderPatternBothWays(kExpandedFinders, 6, 10, c.widths, &match, c.parity, &reversed)
                            : MatchFinderPatternBothWays(kOmniFinders, 9, 10, c.widths, &match, c.parity, &reversed);
        ASSERT_TRUE(ok) << c.widths[0] << c.widths[1];
        EXPECT_EQ(c.index, match.index);
        EXPECT_EQ(c.reversed, reversed);
        EXPECT_EQ(c.firstCode, match.codes[0]);
        EXPECT_EQ(10, match.unit);
    }
    // 0.6 x 97 of the candidate plus 0.4 x 100 of the ratio prior.
    FinderPatternMatch match;
    const int perfect[] = {30, 80, 20, 10, 10};
    ASSERT_TRUE(MatchFinderPattern(kOmniFinders, 9, 10, perfect, 100, &match));
    EXPECT_EQ(98, match.score);
    // Every row ends in two single modules, and 30 is 20 away from the expected 10, far over the
    // allowed 7, so neither direction can match.
    const int flat[] = {30, 30, 30, 30, 30};
    bool reversed = false;
    EXPECT_FALSE(MatchFinderPatternBothWays(kOmniFinders, 9, 10, flat, &match, false, &reversed));
}
