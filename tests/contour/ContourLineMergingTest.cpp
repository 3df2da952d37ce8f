/*
 * Checks how extracted lines are joined into longer ones. MergeLines works on the image's line
 * list: it tries joins at line ends in passes, the third of which tolerates a small offset,
 * bridges gaps over dark pixels and drops lines that are too short or have no direction code. Its
 * steps are also called on their own with synthetic lines. A spatial index narrows the search for
 * partners, so it has to match the current list. The module entry runs extraction, merging and
 * linking in that order, and ends early when time is up.
 */
#include "contour/ContourLineMerging.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;

using velorin::test::WhiteImage;
using velorin::test::Install;

namespace {

typedef VLPoint_<int> P;

// A piece with its direction code and one piece record; count 0 means one
// point per pixel of span.
VL_ContourLine Piece(P a, P b, int count = 0, int contour = 0) {
    VL_ContourLine line;
    line.SetEndPoints(a, b);
    line.pointCount = count > 0 ? count : line.GetPixelSpan();
    // The indexes are made up, 0 to pointCount - 1, and need not match points of a real contour.
    // The piece record repeats them with the contour number, so pieces can be told apart after a
    // join.
    line.firstIndex = 0;
    line.lastIndex = line.pointCount - 1;
    VLContourLineFinder::SetLineDirectionCode(line);
    line.pieces.assign(1, std::vector<int>{0, line.pointCount - 1, line.pointCount, contour});
    return line;
}

// The synthetic lines on a white image, ready for MergeLines.
struct LineImage {
    VLContourImg image;
    explicit LineImage(const std::vector<VL_ContourLine>& lines, int rows = 64, int cols = 64) {
        Install(image, WhiteImage(rows, cols));
        image.GetContourSet(true);
        image.m_contourLines = new VLVector<VL_ContourLine>();
        image.m_contourLines->Values() = lines;
    }
    std::vector<VL_ContourLine>& Lines() { return image.m_contourLines->Values(); }
};

// Runs one merge attempt of line 0 at its end (e = 0) over the cells of K.
int TryAtEndOfFirst(std::vector<VL_ContourLine>& lines, int pass, std::vector<VL_ContourLine>& out) {
    VLSpatialIndexOfLines index(64, 64, 4);
    index.InsertLines(lines, false);
    // The trailing parentheses set the flags to false, so no line starts out as already used.
    std::unique_ptr<bool[]> flags(new bool[lines.size()]());
    const P k = lines[0].end;
    // Just the 16-pixel cell holding the joining point is searched, so a partner must be listed
    // there to be found.
    std::vector<P> cells = {P(k.x >> 4, k.y >> 4)};
    return TryMergeAtEnd(lines[0], 0, 0, flags.get(), lines, cells, index, out, pass, {});
}

}  // namespace

TEST(ContourLineMergingTest, CoincidingCollinearEndsMergeInTheFirstPass) {
    LineImage li({Piece(P(10, 5), P(30, 5), 21, 1), Piece(P(2, 5), P(10, 5), 9, 0)});
    VLContourLineFinder(&li.image).MergeLines(-1);
    ASSERT_EQ(li.Lines().size(), 1u);
    const VL_ContourLine& merged = li.Lines()[0];
    EXPECT_EQ(merged.start, P(2, 5));
    EXPECT_EQ(merged.end, P(30, 5));
    // Point counts add up, 21 + 9, so the shared end (10, 5) counts twice although the line spans
    // 29 pixels.
    EXPECT_EQ(merged.pointCount, 30);
    EXPECT_EQ(merged.directionCode, kLineXGrows);
    ASSERT_EQ(merged.pieces.size(), 2u);
    std::set<int> contours = {merged.pieces[0][3], merged.pieces[1][3]};
    EXPECT_EQ(contours, (std::set<int>{0, 1}));
    // The final index holds the merged line on every level it reaches.
    EXPECT_FALSE(li.image.m_lineIndex->GetLineCells(0, 0).empty());
}

TEST(ContourLineMergingTest, JoinTestsByPassAngleAndDirection) {
    // The angle allowed narrows with the span of the first line: span 2 joins at 56 degrees and
    // not at 63, span 3 at 45 and not at 56, span 9 at 14 and not at 27. A second line going 2
    // across and 3 down has atan(3/2), about 56 degrees. Passes count from 0, so the third pass is
    // 2.
    const struct {
        const char* what;
        P l0, l1, q0, q1;
        int pass;
        bool joined;
    } cases[] = {
        {"one pixel apart, first pass", P(2, 5), P(20, 5), P(21, 6), P(40, 6), 0, false},
        {"one pixel apart, second pass", P(2, 5), P(20, 5), P(21, 6), P(40, 6), 1, false},
        {"one pixel apart, third pass", P(2, 5), P(20, 5), P(21, 6), P(40, 6), 2, true},
        {"lying back over L", P(2, 5), P(20, 5), P(8, 5), P(20, 5), 0, false},
        {"opposite direction codes", P(2, 5), P(20, 5), P(40, 5), P(20, 5), 0, false},
        {"span 3 at 45 degrees", P(10, 10), P(12, 10), P(12, 10), P(16, 14), 0, true},
        {"span 3 at 56 degrees", P(10, 10), P(12, 10), P(12, 10), P(14, 13), 0, false},
        {"span 2 at 56 degrees", P(10, 10), P(11, 10), P(11, 10), P(13, 13), 0, true},
        {"span 2 at 63 degrees", P(10, 10), P(11, 10), P(11, 10), P(13, 14), 0, false},
        {"long pieces at 14 degrees", P(0, 10), P(8, 10), P(8, 10), P(16, 12), 0, true},
        {"long pieces at 27 degrees", P(0, 10), P(8, 10), P(8, 10), P(16, 14), 0, false},
    };
    for (const auto& c : cases) {
        std::vector<VL_ContourLine> lines = {Piece(c.l0, c.l1), Piece(c.q0, c.q1)};
        std::vector<VL_ContourLine> out;
        EXPECT_EQ(TryAtEndOfFirst(lines, c.pass, out), c.joined ? 1 : 0) << c.what;
        if (c.joined && !out.empty()) {
            EXPECT_EQ(out[0].start, c.l0) << c.what;
            EXPECT_EQ(out[0].end, c.q1) << c.what;
        }
    }
}

TEST(ContourLineMergingTest, JoinedLineTakesFarEndsAndCombinedCode) {
    const struct {
        int countL, countQ, code;
    } cases[] = {{5, 5, 2}, {2, 2, 2}, {5, 2, 130}, {2, 5, 10}};
    for (const auto& c : cases) {
        VL_ContourLine L = Piece(P(10, 10), P(20, 10), c.countL), Q = Piece(P(20, 10), P(30, 10), c.countQ);
        // 130 is 2 + 128 and 10 is 2 + 8. With equal counts the joined line keeps the shared bit,
        // 130 & 10 = 2; with 5 points against 2 it takes the code of the line with more points.
        L.directionCode = 130;
        Q.directionCode = 10;
        L.SetEndLinks(4, 5);
        Q.SetEndLinks(6, 7);
        VL_ContourLine M;
        JoinLines(L, 0, Q, 1, M);  // L's end meets Q's start
        EXPECT_EQ(M.directionCode, c.code) << c.countL << "/" << c.countQ;
        EXPECT_EQ(M.pointCount, c.countL + c.countQ);
        EXPECT_EQ(M.start, P(10, 10));
        EXPECT_EQ(M.end, P(30, 10));
        // The links at the joint, 5 and 6, are dropped; the outer ones stay with the far ends.
        EXPECT_EQ(M.endLinks[0], 4);
        EXPECT_EQ(M.endLinks[1], 7);
        EXPECT_EQ(M.pieces.size(), 2u);
    }
    // Joined at L's start: the merged line runs from Q's far end to L's end.
    VL_ContourLine L = Piece(P(20, 10), P(30, 10)), Q = Piece(P(10, 10), P(20, 10)), M;
    // End 1 is a line's start and 0 its end, so here the far end of Q becomes the start of the
    // joined line.
    JoinLines(L, 1, Q, 0, M);
    EXPECT_EQ(M.start, P(10, 10));
    EXPECT_EQ(M.end, P(30, 10));
}

TEST(ContourLineMergingTest, MergedDeviationsSampleEveryPiece) {
    std::vector<ContourPoints> contours(2);
    // Both outliers sit at index 4 of their contour: (4, 2) in contour 0 and (14, -3) in contour
    // 1. The farthest-point records hold that index and the contour number, so the second reads 4
    // and 1, not 14.
    for (int x = 0; x < 10; ++x) contours[0].push_back(P(x, x == 4 ? 2 : 0));
    for (int x = 10; x < 20; ++x) contours[1].push_back(P(x, x == 14 ? -3 : 0));
    VL_ContourLine M;
    M.SetEndPoints(0, 0, 19, 0);
    M.pointCount = 20;
    M.pieces = {{0, 9, 10, 0}, {0, 9, 10, 1}};
    RecomputeMergedDeviations(M, contours);
    const bool bumpPositive = M.GetSignedDistance(P(4, 2)) > 0;
    const int32_t* bump = bumpPositive ? M.farthestPositivePoint : M.farthestNegativePoint;
    const int32_t* dip = bumpPositive ? M.farthestNegativePoint : M.farthestPositivePoint;
    EXPECT_EQ(bumpPositive ? M.maxPositiveDeviation : M.maxNegativeDeviation, 2);
    EXPECT_EQ(bumpPositive ? M.maxNegativeDeviation : M.maxPositiveDeviation, 3);
    EXPECT_EQ(bump[0], 4);
    EXPECT_EQ(bump[1], 0);
    EXPECT_EQ(dip[0], 4);
    EXPECT_EQ(dip[1], 1);
}

TEST(ContourLineMergingTest, ShortAndDirectionlessLinesAreDropped) {
    VL_ContourLine noCode = Piece(P(40, 40), P(60, 40));
    noCode.directionCode = 0;
    LineImage li({Piece(P(2, 2), P(11, 2)),     // length 9
                  Piece(P(2, 30), P(14, 30)),   // length 12
                  Piece(P(2, 50), P(30, 50), 4), noCode});
    // With 5 the limit is 2 * 5 = 10: length 9 goes and length 12 stays. The third line is long
    // enough but has 4 points over a 29-pixel span, and the last has code 0, so both go as well.
    VLContourLineFinder(&li.image).MergeLines(5);
    ASSERT_EQ(li.Lines().size(), 1u);
    EXPECT_EQ(li.Lines()[0].start, P(2, 30));

    // Everything shorter than 2h: nothing is left and nothing more happens.
    LineImage gone({Piece(P(2, 2), P(11, 2))});
    VLContourLineFinder(&gone.image).MergeLines(5);
    EXPECT_TRUE(gone.Lines().empty());
}

TEST(ContourLineMergingTest, FlaggedLinesAreReplacedByTheLastOnes) {
    const struct {
        std::vector<bool> flags;
        std::vector<int> kept;
    } cases[] = {
        {{true, false, false, true}, {2, 1}},
        {{false, true, true, true}, {0}},
        {{true, true, true, true}, {}},
        {{false, false, false, false}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<VL_ContourLine> lines;
        for (int k = 0; k < 4; ++k) lines.push_back(Piece(P(k, 0), P(k, 9)));
        std::unique_ptr<bool[]> flags(new bool[4]);
        for (int k = 0; k < 4; ++k) flags[k] = c.flags[k];
        RemoveFlaggedLines(lines, flags.get());
        std::vector<int> kept;
        for (const VL_ContourLine& line : lines) kept.push_back(line.start.x);
        EXPECT_EQ(kept, c.kept);
        // All four flags are checked, also those past the shortened list, so the array can be used
        // again.
        for (int k = 0; k < 4; ++k) EXPECT_FALSE(flags[k]);
    }
}

TEST(ContourLineMergingTest, GapBridgedOverDarkPixels) {
    const struct {
        const char* what;
        int gapEnd;  // dark pixels run from x = 0 to this x on row 10
        bool joined;
    } cases[] = {{"dark gap", 63, true}, {"light gap", 30, false}};
    for (const auto& c : cases) {
        VLRef<VLMatrix> binary = WhiteImage(32, 64);
        // With gapEnd 30 the pixels 31 to 33 stay white between the two lines; with 63 the whole
        // row is dark.
        cv::line(binary->Mat(), cv::Point(0, 10), cv::Point(c.gapEnd, 10), cv::Scalar(0));
        cv::line(binary->Mat(), cv::Point(34, 10), cv::Point(63, 10), cv::Scalar(0));
        std::vector<VL_ContourLine> lines = {Piece(P(5, 10), P(30, 10)), Piece(P(34, 10), P(60, 10))};
        VLSpatialIndexOfLines index(32, 64, 4);
        index.InsertLines(lines, false);
        EXPECT_EQ(BridgeGapAtEnd(lines, 0, 1, index, *binary, {}), c.joined) << c.what;
        if (!c.joined) continue;
        EXPECT_EQ(lines[0].start, P(5, 10));
        EXPECT_EQ(lines[0].end, P(60, 10));
        // The three bridged pixels are not counted: the sum is 53, while 5 to 60 spans 56 pixels.
        EXPECT_EQ(lines[0].pointCount, 26 + 27);
        EXPECT_EQ(lines[0].pieces.size(), 2u);
        EXPECT_EQ(lines[1].directionCode, 0) << "the absorbed line is left for the cleanup";
    }
}

TEST(ContourLineMergingTest, GapBridgedAfterALateMerge) {
    // A chain of four pieces on row 40 keeps the first two passes busy. A and B on row 10
    // touch only within a pixel, so they join in the third pass; the bridge from their
    // joined end to C (too short to bridge from itself) must then find C in an index rebuilt
    // from the merged lines, where C has moved into B's place.
    LineImage li({Piece(P(2, 10), P(20, 10)), Piece(P(21, 10), P(30, 10)), Piece(P(34, 10), P(50, 10)),
                  Piece(P(2, 40), P(10, 40)), Piece(P(10, 40), P(18, 40)), Piece(P(18, 40), P(26, 40)),
                  Piece(P(26, 40), P(34, 40))});
    // Row 10 is drawn for the bridge over pixels 31 to 33; the chain on row 40 needs no dark
    // pixels, since its ends coincide.
    cv::line(li.image.m_binaryImage->Mat(), cv::Point(2, 10), cv::Point(50, 10), cv::Scalar(0));
    VLContourLineFinder(&li.image).MergeLines(-1);
    std::set<std::pair<int, int>> spans;
    for (const VL_ContourLine& line : li.Lines()) {
        // The spans keep x alone, so this check rules out a join across the two rows.
        EXPECT_EQ(line.start.y, line.end.y);
        spans.insert({line.start.x, line.end.x});
    }
    EXPECT_EQ(spans, (std::set<std::pair<int, int>>{{2, 50}, {2, 34}}));
}

TEST(ContourLineMergingTest, ModuleEntryRunsOnceAndLinksLineEnds) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(60, 80);
    cv::rectangle(binary->Mat(), cv::Rect(10, 12, 40, 30), cv::Scalar(0), cv::FILLED);
    Install(image, binary);
    ExtractAndMergeContourLines(&image, -1);
    ASSERT_TRUE(image.m_linesExtracted);
    const std::vector<VL_ContourLine>& lines = image.m_contourLines->Values();
    ASSERT_EQ(lines.size(), 4u);
    // The lines are already marked as extracted, so a second call must leave them as they are.
    ExtractAndMergeContourLines(&image, -1);
    EXPECT_EQ(lines.size(), 4u);

    const std::vector<PointLineLink>& links = image.m_pointLineLinks[0];
    for (size_t i = 0; i < lines.size(); ++i) {
        // At a corner shared by two sides one entry holds both: the side that arrives and the side
        // that leaves.
        EXPECT_EQ(links[static_cast<size_t>(lines[i].firstIndex)].leaving, static_cast<int>(i));
        EXPECT_EQ(links[static_cast<size_t>(lines[i].lastIndex)].arriving, static_cast<int>(i));
    }

    // Merging again over the same index finds the same lines.
    VLContourLineFinder(&image).MergeLines(-1);
    EXPECT_EQ(lines.size(), 4u);

    ExtractAndMergeContourLines(nullptr, -1);
}

TEST(ContourLineMergingTest, StopAfterExtractionSkipsMerging) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(60, 80);
    cv::rectangle(binary->Mat(), cv::Rect(10, 12, 40, 30), cv::Scalar(0), cv::FILLED);
    Install(image, binary);
    ASSERT_EQ(image.GetContourSet(true).size(), 1u);
    // The contours exist before time runs out here. Four lines are far below the 1024 at which
    // extraction first asks whether to stop, so the limit takes effect between extraction and
    // merging.
    image.m_timeOutVal = 0;
    image.m_externalTimeValue = 1;
    ExtractAndMergeContourLines(&image, -1);
    ASSERT_TRUE(image.m_contourLines);
    EXPECT_EQ(image.m_contourLines->Size(), 4u) << "the extracted lines stay";
    EXPECT_FALSE(image.m_lineIndex) << "merging never started";
    for (const PointLineLink& link : image.m_pointLineLinks[0]) EXPECT_EQ(link.leaving, -1);
    EXPECT_EQ(image.m_exitErrorCode, kErrorRecognitionTimeout);
}
