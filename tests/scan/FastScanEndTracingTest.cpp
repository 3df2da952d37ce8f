// Tracing a code's start over further lines: the outer bar of one line must show up on more than
// two others before the code grows, and a line that misses twice leaves the group.
#include <gtest/gtest.h>

#include <vector>

#include "FastScanTestSupport.h"
#include "scan/FastScanEndTracing.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

std::vector<ProbeLineRun> Runs(const std::vector<int>& widths, int x0, int y) {
    return scantest::RunsOfWidths(widths, x0, y);
}

struct Traced {
    size_t codeRuns = 0;
    size_t scores = 0;
    std::vector<int> startLineMisses;
};

// Six lines, rows 10 to 20, whose code starts at run 4. The first `withBar` lines also show the
// two bars before it; the others show other widths there.
Traced TraceStart(int withBar) {
    const std::vector<int> code = {3, 3, 6, 3, 3, 3, 9, 3, 3, 6, 3, 3};
    const std::vector<int> other = {12, 3, 15, 3, 3, 3, 9, 3, 3, 6, 3, 3};
    VLRef<VLMatrix> blank(new VLMatrix(30, 300, 0));
    BinarizationModeEntry entry;
    entry.Mode = 4;
    FastScanLocator locator(nullptr, entry, 0, blank, false);
    FastScanCandidate candidate;
    FastScanLineGroup group;
    for (int k = 0; k < 6; ++k) {
        FastScanLine line;
        line.runs = Runs(k < withBar ? code : other, 100, 10 + 2 * k);
        line.first = 4;
        line.last = 11;
        group[k] = line;
    }
    candidate.codeRuns.assign(group[0].runs.begin() + 4, group[0].runs.end());
    std::vector<float> scores(candidate.codeRuns.size(), 100.0f);
    VLPoint_<int> quad[4];
    // No rows are left above or below, so no line is added.
    FastScanEndTracer tracer(locator, candidate, quad, scores, 3.0f, 0.0f, 2, 4, 0, 29);
    tracer.Trace(true, group);
    Traced t;
    t.codeRuns = candidate.codeRuns.size();
    t.scores = scores.size();
    for (const FastScanLine& l : candidate.startLines) t.startLineMisses.push_back(l.misses);
    return t;
}

}  // namespace

TEST(FastScanEndTracing, AnExtensionNeedsMoreThanTwoConfirmingLines) {
    // Three lines with the bars: each is confirmed by two others only.
    const Traced refused = TraceStart(3);
    EXPECT_EQ(8u, refused.codeRuns);
    EXPECT_EQ(8u, refused.scores);
    // Four lines: the code grows by two bars and two spaces.
    const Traced grown = TraceStart(4);
    EXPECT_EQ(12u, grown.codeRuns);
    EXPECT_EQ(12u, grown.scores);
}

TEST(FastScanEndTracing, ASecondMissRetiresALine) {
    // The two lines without the bars stay after their first miss and leave after the second.
    const Traced t = TraceStart(4);
    ASSERT_EQ(6u, t.startLineMisses.size());
    EXPECT_EQ(2, t.startLineMisses[0]);
    EXPECT_EQ(2, t.startLineMisses[1]);
}

TEST(FastScanEndTracing, FindMatchingRunAndEndScores) {
    const std::vector<ProbeLineRun> reference = Runs({3, 3, 6, 3, 3}, 100, 10);
    struct Case {
        std::vector<int> widths;
        int x0;
        float slope;
        bool loose;
        int expected;
    } cases[] = {
        {{3, 3, 6, 3, 3}, 100, 0.0f, false, 2},
        {{3, 3, 6, 3, 3}, 96, 1.0f, false, 2},  // four rows lower along slope 1
        {{3, 3, 12, 3, 3}, 100, 0.0f, false, -1},
        {{3, 3, 12, 3, 3}, 100, 0.0f, true, 2},  // loose: the start lines up
        {{3, 3, 6, 3, 3}, 110, 0.0f, false, -1},  // starts past the tolerance
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FindMatchingRun(Runs(c.widths, c.x0, 14), reference, 2, c.loose, c.slope, 3.0f))
            << c.x0 << " " << c.loose;

    FastScanLineGroup group;
    for (int k = 0; k < 4; ++k) group[k].runs = Runs({3, 3, k == 3 ? 5 : 3, 3}, 0, k);
    // Lengths 3, 3, 3, 5 of the four lines: median 3, one deviation of 2.
    EXPECT_FLOAT_EQ(100.0f * (1.0f - 0.5f / 3.0f), ScoreEndRuns(group, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
    // Two of four lines listed: half the score.
    EXPECT_FLOAT_EQ(50.0f, ScoreEndRuns(group, {{0, 2}, {1, 2}}));
}
