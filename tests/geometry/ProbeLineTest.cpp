#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <vector>

#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

typedef VLPoint_<int> P;

// A binary image whose rows all repeat the given pixel row.
VLMatrix RowImage(const std::vector<int>& row, int rows = 3) {
    VLMatrix m(rows, static_cast<int>(row.size()), CV_8UC1);
    for (int y = 0; y < rows; ++y)
        for (size_t x = 0; x < row.size(); ++x) m.Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(row[x]);
    return m;
}

// Pixel row from alternating run lengths, the first of the given colour.
std::vector<int> RunsRow(const std::vector<int>& lengths, int firstColour) {
    std::vector<int> row;
    int colour = firstColour;
    for (int len : lengths) {
        row.insert(row.end(), static_cast<size_t>(len), colour);
        colour = 255 - colour;
    }
    return row;
}

// Runs shorter and longer than eight pixels (the row walk tests eight at a time).
const std::vector<int> kMixedLengths = {9, 1, 8, 2, 17, 7, 1, 1, 3, 16, 5, 24, 1, 11};

// Pixel row from alternating run lengths, the first of the given colour, its white pixels of
// several non-zero values.
std::vector<int> ShadedRow(const std::vector<int>& lengths, int firstColour) {
    std::vector<int> row;
    const int shades[] = {1, 128, 255};
    int colour = firstColour, shade = 0;
    for (int len : lengths) {
        for (int i = 0; i < len; ++i) row.push_back(colour == 0 ? 0 : shades[shade++ % 3]);
        colour = 255 - colour;
    }
    return row;
}

BinaryProbeLineParams Params(const VLMatrix& img, P s, P e, int mode, int startColour) {
    BinaryProbeLineParams p;
    p.image = &img;
    p.start = s;
    p.end = e;
    p.runMode = mode;
    p.startColour = startColour;
    return p;
}

std::vector<int> Lengths(const std::vector<ProbeLineRun>& runs) {
    std::vector<int> v;
    for (const auto& r : runs) v.push_back(r.length);
    return v;
}

std::vector<int> Colours(const std::vector<ProbeLineRun>& runs) {
    std::vector<int> v;
    for (const auto& r : runs) v.push_back(r.colour);
    return v;
}

ProbeLineRun MakeRunRecord(int length, int startSample, int colour) {
    ProbeLineRun r{};
    r.length = length;
    r.startSample = startSample;
    r.colour = colour;
    r.width = r.start = -1;
    return r;
}

}  // namespace

TEST(ProbeLineTest, ProbePointsFollowFractions) {
    VLMatrix img(120, 120, CV_8UC1);
    img.Mat().setTo(255);
    BinaryProbeLineParams p = Params(img, P(5, 0), P(5, 9), 0, 2);
    p.step = 3;
    p.build = false;
    VL_BinaryImageProbeLine v(p, 0);
    ASSERT_EQ(10u, v.probePoints.size());
    EXPECT_EQ(P(5, 0), v.probePoints.front());
    EXPECT_EQ(P(5, 9), v.probePoints.back());
    EXPECT_TRUE(v.allInside);

    p = Params(img, P(0, 0), P(100, 0), 0, 2);
    p.startFraction = 2500;
    p.endFraction = 7500;
    VL_BinaryImageProbeLine h(p, 0);
    ASSERT_EQ(51u, h.probePoints.size());
    EXPECT_EQ(25, h.probePoints.front().x);
    EXPECT_EQ(75, h.probePoints.back().x);
    EXPECT_EQ(25, h.startOffset);
    // Same stretch walked from the other end: the offset is still counted from the start.
    p = Params(img, P(100, 0), P(0, 0), 0, 2);
    p.startFraction = 2500;
    p.endFraction = 7500;
    VL_BinaryImageProbeLine r(p, 0);
    EXPECT_EQ(75, r.probePoints.front().x);
    EXPECT_EQ(25, r.startOffset);

    // Diagonal lines use the stepped pixel walk; neighbours lie across the line.
    p = Params(img, P(0, 0), P(20, 10), 1, 2);
    p.step = 2;
    VL_BinaryImageProbeLine d(p, 0);
    EXPECT_EQ(P(0, 0), d.probePoints[0]);
    EXPECT_EQ(P(2, 1), d.probePoints[1]);
    ASSERT_EQ(1u, d.neighbourOffsets.size());
    EXPECT_EQ(P(-1, 2), d.neighbourOffsets[0]);
    EXPECT_FALSE(d.allInside);  // the first point's neighbour (-1, 2) is outside
}

TEST(ProbeLineTest, RunsByStartColourAndOpenRun) {
    const VLMatrix img = RowImage({0, 0, 255, 255, 255, 0});
    struct Case {
        int startColour;
        bool dropOpen;
        int limit;
        std::vector<int> lengths;
        std::vector<int> colours;
    };
    const Case cases[] = {
        {0, false, INT_MAX, {2, 3, 1}, {0, 255, 0}},
        {0, true, INT_MAX, {2, 3}, {0, 255}},
        {255, false, INT_MAX, {3, 1}, {255, 0}},
        {2, false, 2, {2, 3}, {0, 255}},
        {2, false, INT_MAX, {2, 3, 1}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        BinaryProbeLineParams p = Params(img, P(0, 1), P(5, 1), 0, c.startColour);
        p.dropOpenRun = c.dropOpen;
        p.runLimit = c.limit;
        VL_BinaryImageProbeLine l(p, 0);
        EXPECT_EQ(c.lengths, Lengths(l.runs)) << "start colour " << c.startColour;
        EXPECT_EQ(c.colours, Colours(l.runs));
    }
    BinaryProbeLineParams p = Params(img, P(0, 1), P(5, 1), 0, 255);
    VL_BinaryImageProbeLine l(p, 0);
    ASSERT_EQ(2u, l.runs.size());
    EXPECT_EQ(2, l.runs[0].startSample);
    EXPECT_EQ(4, l.runs[0].lastSample);
    EXPECT_EQ(P(2, 1), P(l.runs[0].firstX, l.runs[0].firstY));
    EXPECT_EQ(1, l.runs[1].runIndex);
    EXPECT_EQ(-1, l.runs[1].width);

    // Read right to left, the same row gives the mirrored runs, placed from the right end.
    VL_BinaryImageProbeLine back(Params(img, P(5, 1), P(0, 1), 0, 2), 0);
    EXPECT_EQ((std::vector<int>{1, 3, 2}), Lengths(back.runs));
    EXPECT_EQ((std::vector<int>{0, 255, 0}), Colours(back.runs));
    EXPECT_EQ(P(4, 1), P(back.runs[1].firstX, back.runs[1].firstY));
    EXPECT_EQ(P(2, 1), P(back.runs[1].lastX, back.runs[1].lastY));

    // A line that leaves the image ends there; one entirely outside has no runs.
    VL_BinaryImageProbeLine out(Params(img, P(10, 10), P(30, 10), 0, 2), 0);
    EXPECT_TRUE(out.runs.empty());
    VL_BinaryImageProbeLine part(Params(img, P(-3, 1), P(9, 1), 0, 2), 0);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), Lengths(part.runs));
    EXPECT_EQ(255, part.runs.back().colour);  // cut by the border
}

TEST(ProbeLineTest, LongRowRunsBothWays) {
    // Runs shorter and longer than eight pixels, at both row ends, with white
    // pixels of any non-zero value: the row walk tests several pixels at a time.
    const std::vector<int> lengths = kMixedLengths;
    const std::vector<int> row = ShadedRow(lengths, 0);
    const VLMatrix img = RowImage(row);
    const int last = static_cast<int>(row.size()) - 1;
    std::vector<int> colours;
    for (size_t i = 0; i < lengths.size(); ++i) colours.push_back(i % 2 == 0 ? 0 : 255);

    VL_BinaryImageProbeLine forward(Params(img, P(0, 1), P(last, 1), 0, 2), 0);
    EXPECT_EQ(lengths, Lengths(forward.runs));
    EXPECT_EQ(colours, Colours(forward.runs));
    ASSERT_EQ(lengths.size(), forward.runs.size());
    EXPECT_EQ(P(9 + 1 + 8, 1), P(forward.runs[3].firstX, forward.runs[3].firstY));
    EXPECT_EQ(P(last, 1), P(forward.runs.back().lastX, forward.runs.back().lastY));

    VL_BinaryImageProbeLine backward(Params(img, P(last, 1), P(0, 1), 0, 2), 0);
    EXPECT_EQ(std::vector<int>(lengths.rbegin(), lengths.rend()), Lengths(backward.runs));
    EXPECT_EQ(std::vector<int>(colours.rbegin(), colours.rend()), Colours(backward.runs));
    ASSERT_EQ(lengths.size(), backward.runs.size());
    EXPECT_EQ(P(last - 11, 1), P(backward.runs[1].firstX, backward.runs[1].firstY));
    EXPECT_EQ(P(0, 1), P(backward.runs.back().lastX, backward.runs.back().lastY));
}

TEST(ProbeLineTest, NeighbourBridgingAndGaps) {
    // A black bar three rows high with one white pixel in its middle row.
    VLMatrix img = RowImage(RunsRow({4, 10, 4}, 255));
    img.Ptr<uint8_t>(1)[9] = 255;
    VL_BinaryImageProbeLine plain(Params(img, P(0, 1), P(17, 1), 0, 2), 0);
    EXPECT_EQ((std::vector<int>{4, 5, 1, 4, 4}), Lengths(plain.runs));
    VL_BinaryImageProbeLine bridged(Params(img, P(0, 1), P(17, 1), 1, 2), 0);
    EXPECT_EQ((std::vector<int>{4, 10, 4}), Lengths(bridged.runs));
    EXPECT_TRUE(bridged.bridgedGaps.empty());
    VL_BinaryImageProbeLine marked(Params(img, P(0, 1), P(17, 1), 2, 2), 0);
    EXPECT_EQ((std::vector<int>{4, 10, 4}), Lengths(marked.runs));
    ASSERT_EQ(1u, marked.bridgedGaps.size());
    EXPECT_EQ(9, marked.bridgedGaps[0].sampleIndex);
    EXPECT_EQ(1, marked.bridgedGaps[0].runIndex);
    EXPECT_EQ(9, marked.bridgedGaps[0].x);
}

TEST(ProbeLineTest, DiagonalBridgingOnEitherSide) {
    // Two black bands across the diagonal, each with a white hole on the line that one
    // neighbour (one on each side of the line) bridges. At size 20 every neighbour lies inside
    // the image, at size 19 the last point's neighbour does not.
    for (int size : {20, 19}) {
        SCOPED_TRACE(size);
        VLMatrix img(size, size, CV_8UC1);
        img.Mat().setTo(255);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int s = x + y;
                if (std::abs(x - y) <= 2 && ((s >= 10 && s <= 18) || (s >= 24 && s <= 30))) img.Ptr<uint8_t>(y)[x] = 0;
            }
        // The line's neighbour offset is (-1, 1): (7, 7) keeps (6, 8), (13, 13) keeps (14, 12).
        for (P white : {P(7, 7), P(8, 6), P(13, 13), P(12, 14)}) img.Ptr<uint8_t>(white.y)[white.x] = 255;
        VL_BinaryImageProbeLine plain(Params(img, P(2, 2), P(18, 18), 0, 2), 0);
        EXPECT_EQ((std::vector<int>{3, 2, 1, 2, 2, 1, 1, 2, 3}), Lengths(plain.runs));
        VL_BinaryImageProbeLine bridged(Params(img, P(2, 2), P(18, 18), 1, 2), 0);
        EXPECT_EQ((std::vector<int>{3, 5, 2, 4, 3}), Lengths(bridged.runs));
        EXPECT_EQ((std::vector<int>{255, 0, 255, 0, 255}), Colours(bridged.runs));
    }
}

TEST(ProbeLineTest, RebuiltLineEqualsANewOne) {
    // One line rebuilt through settings of every kind ends as a line newly made of each.
    VLMatrix img(40, 60, CV_8UC1);
    cv::RNG(3).fill(img.Mat(), cv::RNG::UNIFORM, 0, 2);
    img.Mat() *= 255;
    std::vector<BinaryProbeLineParams> settings = {
        Params(img, P(0, 5), P(59, 5), 0, 2),     Params(img, P(3, 2), P(50, 37), 1, 255),
        Params(img, P(55, 1), P(4, 30), 2, 0),    Params(img, P(10, 39), P(10, 0), 3, 2),
        Params(img, P(-5, 20), P(70, 22), 1, 2),  Params(img, P(2, 2), P(57, 36), 0, 2),
    };
    settings[1].startFraction = 2500;
    settings[1].endFraction = 6000;
    settings[3].voteNeighbours = 2;
    settings[5].step = 3;
    settings[5].extend = true;
    VL_BinaryImageProbeLine reused(settings.back(), 1);
    for (const BinaryProbeLineParams& p : settings) {
        SCOPED_TRACE(p.runMode);
        reused.Rebuild(p, 0);
        const VL_BinaryImageProbeLine fresh(p, 0);
        EXPECT_EQ(Lengths(fresh.runs), Lengths(reused.runs));
        EXPECT_EQ(Colours(fresh.runs), Colours(reused.runs));
        ASSERT_EQ(fresh.runs.size(), reused.runs.size());
        for (size_t i = 0; i < fresh.runs.size(); ++i) {
            EXPECT_EQ(fresh.runs[i].startSample, reused.runs[i].startSample);
            EXPECT_EQ(P(fresh.runs[i].lastX, fresh.runs[i].lastY), P(reused.runs[i].lastX, reused.runs[i].lastY));
        }
        EXPECT_EQ(fresh.bridgedGaps.size(), reused.bridgedGaps.size());
        EXPECT_EQ(fresh.probePoints, reused.probePoints);
        EXPECT_EQ(fresh.neighbourOffsets, reused.neighbourOffsets);
        EXPECT_EQ(fresh.allInside, reused.allInside);
        EXPECT_EQ(fresh.GetPixelSpan(), reused.GetPixelSpan());
        EXPECT_EQ(fresh.GetLength(), reused.GetLength());
        EXPECT_EQ(fresh.weakEdge, reused.weakEdge);
    }
}

TEST(ProbeLineTest, VoteRunsMergeShortRuns) {
    struct Case {
        std::vector<int> pattern;  // black first
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {{12, 2, 12, 10, 1}, {26, 10}},
        {{12, 5, 12, 10, 1}, {12, 5, 12, 10}},
    };
    for (const Case& c : cases) {
        const VLMatrix img = RowImage(RunsRow(c.pattern, 0));
        const int w = img.Cols();
        BinaryProbeLineParams p = Params(img, P(0, 1), P(w - 1, 1), 3, 0);
        p.dropOpenRun = true;
        VL_BinaryImageProbeLine l(p, 0);
        EXPECT_EQ(c.lengths, Lengths(l.runs));
    }
    // All samples vote white: nothing matches start colour 0.
    const VLMatrix white = RowImage(std::vector<int>(20, 255));
    BinaryProbeLineParams p = Params(white, P(0, 1), P(19, 1), 3, 0);
    p.voteNeighbours = 1;
    VL_BinaryImageProbeLine none(p, 1);
    EXPECT_TRUE(none.runs.empty());
}

TEST(ProbeLineTest, VoteRulesWithNeighbours) {
    // Middle row white at x = 5, rows above and below black there.
    VLMatrix img = RowImage(std::vector<int>(10, 0));
    img.Ptr<uint8_t>(1)[5] = 255;
    BinaryProbeLineParams p = Params(img, P(0, 1), P(9, 1), 3, 0);
    p.voteNeighbours = 1;
    p.build = false;
    VL_BinaryImageProbeLine l(p, 0);
    int votes = 0;
    l.voteRule = 0;
    EXPECT_EQ(0, l.GetVoteColour(P(5, 1), &votes));
    EXPECT_EQ(2, votes);
    l.voteRule = 2;
    EXPECT_EQ(255, l.GetVoteColour(P(5, 1), &votes));
    l.voteRule = 1;
    img.Ptr<uint8_t>(0)[5] = 255;  // one black neighbour is enough for rule 1
    EXPECT_EQ(0, l.GetVoteColour(P(5, 1), &votes));
    l.voteRule = 0;
    EXPECT_EQ(255, l.GetVoteColour(P(5, 1), &votes));
}

TEST(ProbeLineTest, VoteRunsCountOnlyTheNeighboursInsideTheImage) {
    // Rows 0 and 2 black at x = 4..7, row 1 white. Along row 1 both neighbours vote; along the
    // bottom row the one below is missing and the vote there is one against one.
    VLMatrix img = RowImage(std::vector<int>(12, 255));
    for (int x = 4; x < 8; ++x) img.Ptr<uint8_t>(0)[x] = img.Ptr<uint8_t>(2)[x] = 0;
    struct Case {
        int row, rule;
        std::vector<int> lengths, colours;
    };
    const Case cases[] = {
        {1, 0, {4, 4, 4}, {255, 0, 255}},  // two black neighbours outvote the white point
        {2, 0, {12}, {255}},               // a tie is white
        {1, 1, {4, 4, 4}, {255, 0, 255}},
        {2, 1, {4, 4, 4}, {255, 0, 255}},
        {1, 2, {12}, {255}},  // the point's own colour
        {2, 2, {4, 4, 4}, {255, 0, 255}},
    };
    for (const Case& c : cases) {
        BinaryProbeLineParams p = Params(img, P(0, c.row), P(11, c.row), 3, 2);
        p.voteNeighbours = 1;
        p.voteRule = c.rule;
        VL_BinaryImageProbeLine l(p, 0);
        EXPECT_EQ(c.lengths, Lengths(l.runs)) << "row " << c.row << " rule " << c.rule;
        EXPECT_EQ(c.colours, Colours(l.runs)) << "row " << c.row << " rule " << c.rule;
    }
}

TEST(ProbeLineTest, NormalizeRuns) {
    const VLMatrix img = RowImage(std::vector<int>(200, 255));
    BinaryProbeLineParams p = Params(img, P(0, 1), P(199, 1), 0, 2);
    p.build = false;
    VL_BinaryImageProbeLine l(p, 0);
    l.runs = {MakeRunRecord(30, 0, 0), MakeRunRecord(20, 30, 255), MakeRunRecord(50, 50, 0)};
    l.NormalizeRuns(false);
    const int widths[] = {3000, 2000, 5000}, starts[] = {0, 3000, 5000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(widths[i], l.runs[static_cast<size_t>(i)].width);
        EXPECT_EQ(starts[i], l.runs[static_cast<size_t>(i)].start);
    }
    l.runs = {MakeRunRecord(30, 0, 255), MakeRunRecord(20, 30, 0), MakeRunRecord(50, 50, 255),
              MakeRunRecord(20, 100, 0)};
    l.NormalizeRuns(true);
    ASSERT_EQ(3u, l.runs.size());
    const int widths2[] = {2222, 5555, 2222}, starts2[] = {0, 2222, 7777};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, l.runs[static_cast<size_t>(i)].runIndex);
        EXPECT_EQ(widths2[i], l.runs[static_cast<size_t>(i)].width);
        EXPECT_EQ(starts2[i], l.runs[static_cast<size_t>(i)].start);
    }
    l.runs = {MakeRunRecord(30, 0, 255)};
    l.NormalizeRuns(true);
    EXPECT_TRUE(l.runs.empty());
}

TEST(ProbeLineTest, BlackRatioAndCounts) {
    const VLMatrix img = RowImage(RunsRow({10, 30}, 0));
    VL_BinaryImageProbeLine built(Params(img, P(0, 1), P(39, 1), 0, 0), 0);
    EXPECT_FLOAT_EQ(0.25f, built.GetBlackRatio());
    // A line that starts on a white sample counts its black runs, not its first ones.
    VL_BinaryImageProbeLine fromWhite(Params(img, P(39, 1), P(0, 1), 0, 2), 0);
    EXPECT_FLOAT_EQ(0.25f, fromWhite.GetBlackRatio());
    BinaryProbeLineParams p = Params(img, P(0, 1), P(39, 1), 0, 0);
    p.build = false;
    VL_BinaryImageProbeLine counted(p, 0);
    EXPECT_FLOAT_EQ(0.25f, counted.GetBlackRatio());
    EXPECT_EQ(10, counted.CountBlackPixels(INT_MIN, INT_MAX));
    EXPECT_EQ(5, counted.CountBlackPixels(5, 20));
    EXPECT_EQ(0, counted.CountBlackPixels(0, 0));
    // Points outside the image count as white.
    p = Params(img, P(-10, 1), P(39, 1), 0, 0);
    p.build = false;
    VL_BinaryImageProbeLine outside(p, 0);
    EXPECT_EQ(10, outside.CountBlackPixels(INT_MIN, INT_MAX));
    VL_BinaryImageProbeLine gone(Params(img, P(100, 100), P(120, 100), 0, 0), 0);
    EXPECT_EQ(FLT_MAX, gone.GetBlackRatio());
}

TEST(ProbeLineTest, GreyValuesAreNeighbourhoodMeans) {
    VLMatrix grey(3, 5, CV_8UC1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) grey.Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(10 * x + 100 * y);
    VL_ScaleImageProbeLine l(&grey, P(0, 1), P(4, 1), 1);
    ASSERT_EQ(5, l.greyValues->Length());
    for (int x = 0; x < 5; ++x) EXPECT_EQ(10 * x + 100, (*l.greyValues)[static_cast<size_t>(x)]);
    // On the border only the neighbours inside are averaged; points outside stay 0.
    VL_ScaleImageProbeLine edge(&grey, P(0, 0), P(6, 0), 1);
    ASSERT_EQ(7, edge.greyValues->Length());
    EXPECT_EQ(50, (*edge.greyValues)[0]);  // (0 + 100) / 2
    EXPECT_EQ(0, (*edge.greyValues)[6]);
}

TEST(ProbeLineTest, BorderPoints) {
    VLMatrix img(50, 100, CV_8UC1);
    struct Case { P s, e, first, second; };
    const Case cases[] = {
        {P(10, 20), P(30, 20), P(0, 20), P(99, 20)},
        {P(90, 20), P(80, 20), P(99, 20), P(0, 20)},
        {P(40, 10), P(40, 30), P(40, 0), P(40, 49)},
        {P(10, 10), P(20, 20), P(0, 0), P(49, 49)},
    };
    for (const Case& c : cases) {
        P a(-1, -1), b(-1, -1);
        ASSERT_TRUE(GetLineImageBorderPoints(VL_LineSegmentEnhanced(c.s, c.e), &img, a, b));
        EXPECT_EQ(c.first, a) << c.s.x << "," << c.s.y;
        EXPECT_EQ(c.second, b);
    }
    P a(-1, -1), b(-1, -1);
    EXPECT_FALSE(GetLineImageBorderPoints(VL_LineSegmentEnhanced(P(5, 5), P(5, 5)), &img, a, b));
    EXPECT_EQ(P(-1, -1), a);
}

TEST(ProbeLineTest, ExtendRunsToTheBorders) {
    const VLMatrix img = RowImage(RunsRow({20, 20, 20}, 0));
    BinaryProbeLineParams p = Params(img, P(10, 1), P(45, 1), 0, 2);
    p.extend = true;
    VL_BinaryImageProbeLine l(p, 0);
    ASSERT_EQ((std::vector<int>{20, 20, 6}), Lengths(l.runs));
    EXPECT_EQ(P(0, 1), l.start);
    EXPECT_EQ(P(0, 1), l.probePoints.front());
    EXPECT_EQ(0, l.runs[0].startSample);
    EXPECT_EQ(20, l.runs[1].startSample);
    EXPECT_EQ(40, l.runs[2].startSample);

    l.RefineRuns(INT_MAX);
    ASSERT_EQ((std::vector<int>{20, 20, 20}), Lengths(l.runs));
    EXPECT_EQ(40, l.runs[2].startSample);
    EXPECT_EQ(59, l.runs[2].lastSample);
    EXPECT_EQ(P(59, 1), l.end);
    EXPECT_EQ(60u, l.probePoints.size());
}

TEST(ProbeLineTest, ExtensionBridgesGapsAndStopsAtTheRunLimit) {
    // Four runs of 10 from white; the last black bar has a white pixel in its middle row, which
    // the rows above and below bridge. The line covers the first run and a half.
    VLMatrix img = RowImage(RunsRow({10, 10, 10, 10}, 255));
    img.Ptr<uint8_t>(1)[34] = 255;
    struct Case {
        int runMode, runLimit;
        std::vector<int> lengths;
        size_t gaps, points;
        P end;
    };
    const Case cases[] = {
        {2, INT_MAX, {10, 10, 10, 10}, 1, 40, P(39, 1)},
        {1, INT_MAX, {10, 10, 10, 10}, 0, 40, P(39, 1)},
        {0, INT_MAX, {10, 10, 10, 4, 1, 5}, 0, 40, P(39, 1)},
        {2, 1, {10, 10, 10}, 0, 30, P(29, 1)},  // the sample that opens the next run is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runMode * 100 + (c.runLimit == INT_MAX ? 0 : c.runLimit));
        VL_BinaryImageProbeLine l(Params(img, P(0, 1), P(15, 1), c.runMode, 2), 0);
        l.RefineRuns(c.runLimit);
        EXPECT_EQ(c.lengths, Lengths(l.runs));
        ASSERT_EQ(c.gaps, l.bridgedGaps.size());
        if (c.gaps == 1) {
            EXPECT_EQ(34, l.bridgedGaps[0].sampleIndex);
            EXPECT_EQ(3, l.bridgedGaps[0].runIndex);
            EXPECT_EQ(34, l.bridgedGaps[0].x);
        }
        EXPECT_EQ(c.points, l.probePoints.size());
        EXPECT_EQ(c.end, l.end);
        EXPECT_EQ(c.end, l.probePoints.back());
    }
}

TEST(ProbeLineRunsTest, MatchingAgainstItself) {
    const VLMatrix img = RowImage(RunsRow({5, 3, 8, 3, 5, 6, 4, 3, 7, 5, 3, 9, 4, 5}, 0));
    VL_BinaryImageProbeLine l(Params(img, P(0, 1), P(img.Cols() - 1, 1), 0, 2), 0);
    l.NormalizeRuns(false);
    EXPECT_EQ(100, VL_BinaryImageProbeLine::GetRunMatchScore(l.runs, l.runs, l.runs, 2, false, 0.4f, 0.2f));
    // A line with other widths matches only in part.
    const VLMatrix other = RowImage(RunsRow({5, 3, 8, 3, 15, 2, 4, 13, 7, 5, 3, 9, 4, 5}, 0));
    VL_BinaryImageProbeLine o(Params(other, P(0, 1), P(other.Cols() - 1, 1), 0, 2), 0);
    o.NormalizeRuns(false);
    const int partial = VL_BinaryImageProbeLine::GetRunMatchScore(l.runs, o.runs, l.runs, 2, false, 0.25f, 0.2f);
    EXPECT_LT(partial, 100);
    EXPECT_GT(partial, 0);
    EXPECT_EQ(0, VL_BinaryImageProbeLine::GetRunMatchScore({}, o.runs, l.runs, 2, false, 0.4f, 0.2f));
}

TEST(ProbeLineRunsTest, WidthConsistency) {
    const VLMatrix img = RowImage(std::vector<int>(100, 255));
    BinaryProbeLineParams p = Params(img, P(0, 1), P(99, 1), 0, 2);
    p.build = false;
    VL_BinaryImageProbeLine l(p, 0);
    float mean = 0;
    std::vector<int> a = {10, 30, 10, 10, 10}, b = {10, 10, 10, 10, 10};
    EXPECT_EQ(80, l.GetWidthConsistency(a, b, 5, 5, mean));
    EXPECT_FLOAT_EQ(10.0f, mean);
    std::vector<int> c(8, 7), d(8, 7);
    EXPECT_EQ(100, l.GetWidthConsistency(c, d, 8, 8, mean));
    std::vector<int> e(5, 10), f(5, 40);
    EXPECT_EQ(0, l.GetWidthConsistency(e, f, 5, 5, mean));
    EXPECT_FLOAT_EQ(25.0f, mean);
}

TEST(ProbeLineRunsTest, ClassificationAndSymmetry) {
    struct Case {
        std::vector<int> pattern;
        int firstColour;
        int startColour;
        int kind;
    };
    const Case cases[] = {
        {{90, 5, 5}, 255, 255, 1},                      // one white run fills the line
        {{90, 5, 5}, 0, 0, 2},                          // one black run fills the line
        {{10, 10, 10, 10}, 0, 0, 6},                    // four consistent runs: half score
        {{6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 0, 0, 3},      // a regular pattern
        {{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 17, 9, 2, 11, 4, 14, 1}, 0, 0, 4},
    };
    for (const Case& c : cases) {
        const VLMatrix img = RowImage(RunsRow(c.pattern, c.firstColour));
        VL_BinaryImageProbeLine l(Params(img, P(0, 1), P(img.Cols() - 1, 1), 0, c.startColour), 0);
        RunWidthClass k;
        l.ClassifyRunWidths(k, false);
        EXPECT_EQ(c.kind, k.kind) << "pattern of " << c.pattern.size() << " runs starting " << c.pattern[0];
        if (c.kind == 6) {
            EXPECT_EQ(50, k.score);
        }
        if (c.kind == 3) {
            EXPECT_FLOAT_EQ(6.0f, k.meanWidth);
        }
    }

    float mean = 0;
    const VLMatrix sym = RowImage(RunsRow({4, 4, 4, 4, 4, 4, 4, 4, 4}, 0));
    VL_BinaryImageProbeLine s(Params(sym, P(0, 1), P(sym.Cols() - 1, 1), 0, 0), 0);
    EXPECT_EQ(3, s.GetRunSymmetry(mean));
    const VLMatrix skew = RowImage(RunsRow({4, 4, 4, 4, 4, 4, 4, 4, 4, 40}, 0));
    VL_BinaryImageProbeLine k(Params(skew, P(0, 1), P(skew.Cols() - 1, 1), 0, 0), 0);
    EXPECT_EQ(4, k.GetRunSymmetry(mean));  // the middle of the line falls late in the runs
}

// The dark-run totals from the probe points alone equal those of the built runs: lines inside,
// across and partly off the image, rows, columns and slants, grey levels other than 0 and 255.
TEST(ProbeLineTest, DarkRunTotalsMatchBuiltRuns) {
    const int W = 23, H = 17;
    VLMatrix image(H, W, CV_8UC1);
    std::srand(7);
    const uint8_t levels[4] = {0, 0, 255, 128};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) image.Ptr<uint8_t>(y)[x] = levels[std::rand() % 4];
    const P ends[][2] = {
        {P(0, 5), P(22, 5)},    {P(22, 5), P(0, 5)},   {P(4, 0), P(4, 16)},   {P(0, 0), P(22, 16)},
        {P(3, 14), P(20, 2)},   {P(-5, 8), P(30, 8)},  {P(-5, 3), P(10, 12)}, {P(10, -4), P(12, 25)},
        {P(-9, -9), P(-1, -2)}, {P(6, 6), P(6, 6)},    {P(20, 1), P(26, 20)}, {P(1, 16), P(22, 0)},
        {P(3, 11), P(19, 11)},  {P(19, 12), P(2, 12)}, {P(0, 16), P(22, 16)},
    };
    for (const auto& e : ends) {
        BinaryProbeLineParams params;
        params.image = &image;
        params.start = e[0];
        params.end = e[1];
        const VL_BinaryImageProbeLine built(params, 0);
        int64_t length = 0;
        int count = 0;
        for (const ProbeLineRun& r : built.runs)
            if (r.colour == 0) {
                length += r.length;
                ++count;
            }
        params.build = false;
        const VL_BinaryImageProbeLine points(params, 0);
        int64_t fastLength = -1;
        int fastCount = -1;
        points.DarkRunTotals(fastLength, fastCount);
        EXPECT_EQ(fastLength, length) << e[0].x << "," << e[0].y << " " << e[1].x << "," << e[1].y;
        EXPECT_EQ(fastCount, count) << e[0].x << "," << e[0].y << " " << e[1].x << "," << e[1].y;
    }
}

// The 1D readers sample rows without a probe line: every field of every run as the probe line
// between the same points gives, over rows with runs shorter and longer than eight pixels, white
// pixels of any non-zero value, spans inside the row and both directions.
TEST(ProbeLineTest, RowRunsEqualTheProbeLineBetweenTheSamePoints) {
    const std::vector<int> row = ShadedRow(kMixedLengths, 255);
    const VLMatrix img = RowImage(row);
    const VLMatrix plain = RowImage(std::vector<int>(13, 0));
    const int last = static_cast<int>(row.size()) - 1;
    struct Case {
        const VLMatrix* image;
        int y, from, to;
    };
    const Case cases[] = {
        {&img, 0, 0, last}, {&img, 2, last, 0}, {&img, 1, 9, 10},  {&img, 1, 10, 9},    {&img, 1, 17, 17},
        {&img, 1, 3, 93},   {&img, 1, 93, 3},   {&img, 1, 0, 8},    {&plain, 1, 0, 12}, {&plain, 0, 12, 5},
    };
    for (const Case& c : cases) {
        const VL_BinaryImageProbeLine line(Params(*c.image, P(c.from, c.y), P(c.to, c.y), 0, 2), 0);
        std::vector<ProbeLineRun> runs(3);  // what the list held before is dropped
        SampleRowRuns(*c.image, c.y, c.from, c.to, runs);
        ASSERT_EQ(line.runs.size(), runs.size()) << c.from << " to " << c.to;
        for (size_t i = 0; i < runs.size(); ++i) {
            const ProbeLineRun &a = line.runs[i], &b = runs[i];
            EXPECT_EQ(std::vector<int>({a.runIndex, a.length, a.width, a.startSample, a.start, a.firstX, a.firstY,
                                        a.colour, a.lastSample, a.lastX, a.lastY}),
                      std::vector<int>({b.runIndex, b.length, b.width, b.startSample, b.start, b.firstX, b.firstY,
                                        b.colour, b.lastSample, b.lastX, b.lastY}))
                << c.from << " to " << c.to << ", run " << i;
        }
    }
}
