/*
 * Checks how contours are cut into straight lines. The finder is built on an image,
 * FindAllContourLines goes through the image's contours and fills its line list, and the tests
 * compare that list with the contours and the per-point link table. The static steps, which
 * measure deviations, extend line ends and set direction codes, are called on hand-made lines.
 * Lines refer to contour points by index, so start and end have to agree with the points at
 * firstIndex and lastIndex.
 */
#include "contour/ContourLineExtraction.h"

#include <gtest/gtest.h>

#include <set>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;

using velorin::test::WhiteImage;
using velorin::test::Install;

namespace {

typedef VLPoint_<int> P;

void Fill(VLMatrix& m, int x0, int y0, int x1, int y1) {
    // Both corners are filled, so 10 to 49 gives 40 pixels; 0 is dark on the white image.
    cv::rectangle(m.Mat(), cv::Point(x0, y0), cv::Point(x1, y1), cv::Scalar(0), cv::FILLED);
}

VL_ContourLine LineOnContour(const ContourPoints& q, int first, int last) {
    VL_ContourLine line;
    line.Set(q[static_cast<size_t>(first)], q[static_cast<size_t>(last)], first, last, static_cast<int>(q.size()));
    return line;
}

}  // namespace

TEST(ContourLineExtractionTest, RectangleGivesFourSidesMeetingAtCorners) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(60, 80);
    Fill(*binary, 10, 12, 49, 41);
    Install(image, binary);
    VLContourLineFinder finder(&image);
    finder.FindAllContourLines(false);

    const std::vector<VL_ContourLine>& lines = finder.GetContourLines();
    ASSERT_EQ(lines.size(), 4u);
    const ContourPoints& q = image.GetContourSet(false)[0];
    std::multiset<int> codes;
    std::set<int> firsts, lasts;
    for (const VL_ContourLine& line : lines) {
        codes.insert(line.directionCode);
        firsts.insert(line.firstIndex);
        lasts.insert(line.lastIndex);
        EXPECT_EQ(line.start, q[static_cast<size_t>(line.firstIndex)]);
        EXPECT_EQ(line.end, q[static_cast<size_t>(line.lastIndex)]);
        EXPECT_EQ(line.pointCount, line.GetPixelSpan());
        ASSERT_EQ(line.pieces.size(), 1u);
        // A freshly extracted line has one piece record: first index, last index, point count and
        // contour number, here contour 0.
        EXPECT_EQ(line.pieces[0], (std::vector<int>{line.firstIndex, line.lastIndex, line.pointCount, 0}));
        EXPECT_EQ(line.endLinks[0], 0);
        EXPECT_EQ(line.endLinks[1], 0);
    }
    EXPECT_EQ(codes, (std::multiset<int>{kLineXGrows, kLineXShrinks, kLineYGrows, kLineYShrinks}));
    EXPECT_EQ(firsts, lasts) << "each side starts where another ends";
    ASSERT_EQ(image.m_pointLineLinks.size(), 1u);
    EXPECT_EQ(image.m_pointLineLinks[0].size(), q.size());
    // Extraction gives the link table one entry per contour point but leaves the links at -1; they
    // are filled in a later step.
    EXPECT_EQ(image.m_pointLineLinks[0][0].arriving, -1);
}

TEST(ContourLineExtractionTest, CurvedContourIsCutIntoStraightPieces) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(120, 120);
    cv::circle(binary->Mat(), cv::Point(60, 60), 40, cv::Scalar(0), cv::FILLED);
    Install(image, binary);
    VLContourLineFinder finder(&image);
    finder.FindAllContourLines(false);

    const ContourPoints& q = image.GetContourSet(false)[0];
    const std::vector<VL_ContourLine>& lines = finder.GetContourLines();
    ASSERT_GT(lines.size(), 8u);
    int covered = 0;
    for (const VL_ContourLine& line : lines) {
        // These two are assertions because a bad index would make the reads of q below run out of
        // range.
        ASSERT_GE(line.firstIndex, 0);
        ASSERT_LT(line.lastIndex, static_cast<int>(q.size()));
        EXPECT_EQ(line.start, q[static_cast<size_t>(line.firstIndex)]);
        EXPECT_EQ(line.end, q[static_cast<size_t>(line.lastIndex)]);
        EXPECT_LE(line.maxPositiveDeviation, 2);
        EXPECT_LE(line.maxNegativeDeviation, 2);
        EXPECT_NE(line.directionCode, 0);
        covered += line.pointCount;
    }
    EXPECT_GT(covered, static_cast<int>(q.size()) * 3 / 4);
}

TEST(ContourLineExtractionTest, SmallAndExcludedContoursGiveNoLines) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(60, 80);
    Fill(*binary, 5, 5, 25, 25);
    Fill(*binary, 40, 5, 60, 25);
    Fill(*binary, 40, 40, 41, 42);  // 2 x 3 block: 6 contour points
    Install(image, binary);
    const std::vector<ContourPoints>& contours = image.GetContourSet(true);
    ASSERT_EQ(contours.size(), 3u);
    int small = -1, excluded = -1;
    // Either big square may become the excluded one: the loop keeps the later of the two, and the
    // other then gives the 4 lines expected.
    for (int i = 0; i < 3; ++i) {
        if (contours[static_cast<size_t>(i)].size() < 10)
            small = i;
        else
            excluded = i;
    }
    ASSERT_GE(small, 0);
    image.GetContourInfos()[static_cast<size_t>(excluded)].excluded = true;

    VLContourLineFinder finder(&image);
    finder.SetMinContourPoints(0);  // ignored
    EXPECT_EQ(finder.GetMinContourPoints(), 10);
    finder.FindAllContourLines(false);
    EXPECT_EQ(finder.GetContourLines().size(), 4u);
    // A skipped contour keeps its place in the link table with an empty entry, so contour numbers
    // still match.
    EXPECT_TRUE(image.m_pointLineLinks[static_cast<size_t>(small)].empty());
    EXPECT_TRUE(image.m_pointLineLinks[static_cast<size_t>(excluded)].empty());
    for (const VL_ContourLine& line : finder.GetContourLines()) EXPECT_NE(line.endLinks[0], excluded);
}

TEST(ContourLineExtractionTest, StopTestRunsOncePer1024Lines) {
    VLContourImg image;
    VLRef<VLMatrix> binary = WhiteImage(200, 200);
    for (int y = 2; y < 195; y += 10)
        for (int x = 2; x < 195; x += 10) Fill(*binary, x, y, x + 5, y + 5);  // 400 squares
    Install(image, binary);
    ASSERT_EQ(image.GetContourSet(true).size(), 400u);

    // The full run uses a copy and comes before the time values change, so it isn't stopped and
    // leaves the line list of the first image unfilled.
    VLContourImg unstopped(image);
    VLContourLineFinder(&unstopped).FindAllContourLines(false);
    ASSERT_EQ(unstopped.m_contourLines->Size(), 1600u);

    // The stop test answers true from now on; it is first asked once the
    // output holds 1024 lines, so the contour that crossed 1024 is the last.
    image.m_timeOutVal = 0;
    image.m_externalTimeValue = 1;
    VLContourLineFinder finder(&image);
    finder.FindAllContourLines(false);
    // Each square gives 4 lines, so 256 squares make exactly 1024 and the other 144 add nothing.
    EXPECT_EQ(finder.GetContourLines().size(), 1024u);
    EXPECT_EQ(image.m_exitErrorCode, kErrorRecognitionTimeout);
}

TEST(ContourLineExtractionTest, DeviationsMeasureEachSideOfTheLine) {
    const ContourPoints q = {P(0, 0), P(1, 0), P(2, 1), P(3, 0), P(4, -2), P(5, 0), P(6, 0)};
    // The line runs along y = 0, so a point's deviation is the size of its y: 1 for (2, 1) and 2
    // for (4, -2). End points are left out of the means, so the positive side has four points: (1,
    // 0), (3, 0), (5, 0) and one of the two outliers.
    VL_ContourLine line = LineOnContour(q, 0, 6);
    line.SetEndLinks(3, 4);
    VLContourLineFinder::ComputeLineDeviations(line, q);
    // (4, -2) lies on one side, (2, 1) on the other; points on the line count
    // as positive.
    const bool dipPositive = line.GetSignedDistance(P(4, -2)) > 0;
    // Which side counts as positive is asked of the line itself, so the test holds for either sign
    // convention.
    const uint8_t bumpMax = dipPositive ? line.maxNegativeDeviation : line.maxPositiveDeviation;
    const uint8_t dipMax = dipPositive ? line.maxPositiveDeviation : line.maxNegativeDeviation;
    const int32_t* dipPoint = dipPositive ? line.farthestPositivePoint : line.farthestNegativePoint;
    EXPECT_EQ(dipMax, 2);
    EXPECT_EQ(bumpMax, 1);
    EXPECT_EQ(dipPoint[0], 4);
    // The second entry comes from the end links: the first link for the positive side, the second
    // for the negative.
    EXPECT_EQ(line.farthestPositivePoint[1], 3);
    EXPECT_EQ(line.farthestNegativePoint[1], 4);
    if (dipPositive) {
        EXPECT_EQ(line.meanPositiveDeviation, 1);  // (0 + 0 + 2 + 0) / 4 rounds up
        EXPECT_EQ(line.meanNegativeDeviation, 1);
    } else {
        EXPECT_EQ(line.meanPositiveDeviation, 0);  // (0 + 1 + 0 + 0) / 4
        EXPECT_EQ(line.meanNegativeDeviation, 2);
    }
}

TEST(ContourLineExtractionTest, EndsExtendUnlessANeighbourStartsNextToThem) {
    // Left side of a rectangle contour, walked downward from index 0.
    ContourPoints q;
    // Indexes 0-19 are the left side, 20-38 the bottom, 39-56 the right side and 57-75 the top.
    for (int y = 0; y < 20; ++y) q.push_back(P(10, y));
    for (int x = 11; x < 30; ++x) q.push_back(P(x, 19));
    for (int y = 18; y > 0; --y) q.push_back(P(29, y));
    for (int x = 29; x > 10; --x) q.push_back(P(x, 0));
    const std::vector<ContourPoints> contours = {q};

    // The neighbouring ends are found among the accepted lines, or from the ends counted per
    // contour point, which follow the line as it moves.
    auto countEnds = [&q](const std::vector<VL_ContourLine>& lines) {
        std::vector<int32_t> counts(q.size(), 0);
        for (const VL_ContourLine& l : lines) {
            ++counts[static_cast<size_t>(l.firstIndex)];
            ++counts[static_cast<size_t>(l.lastIndex)];
        }
        return counts;
    };
    const struct {
        bool neighbour;
        int first, last;
    } cases[] = {{false, 0, 9}, {true, 0, 6}};
    for (const bool counted : {false, true})
        for (const auto& c : cases) {
            std::vector<VL_ContourLine> accepted = {LineOnContour(q, 3, 6)};
            if (c.neighbour) accepted.push_back(LineOnContour(q, 7, 12));
            std::vector<int32_t> counts = countEnds(accepted);
            // From 3 to 6 both ends can move by three points, to 0 and 9. With a neighbour
            // starting at 7, right next to 6, the last index stays, and the result is still true
            // because the first one moved.
            EXPECT_TRUE(VLContourLineFinder::ExtendLineEnds(accepted[0], 0, accepted, contours, 0,
                                                            counted ? &counts : nullptr));
            EXPECT_EQ(accepted[0].firstIndex, c.first) << c.neighbour << counted;
            EXPECT_EQ(accepted[0].lastIndex, c.last) << c.neighbour << counted;
            EXPECT_EQ(accepted[0].start, q[static_cast<size_t>(c.first)]);
            // The counts have to move with the line's ends; a stale table would show neighbours in
            // the wrong places to the next line extended.
            if (counted) EXPECT_EQ(counts, countEnds(accepted)) << c.neighbour;
        }

    // Along the bottom up to the corner: past it the walk turns away from the
    // line, and the start has a neighbour ending next to it.
    std::vector<VL_ContourLine> corner = {LineOnContour(q, 32, 38), LineOnContour(q, 25, 31)};
    std::vector<int32_t> counts = countEnds(corner);
    // Index 38 is the corner (29, 19) and 39 is (29, 18), off the line's row; the other line ends
    // at 31, next to 32. With both ends held the result is false, whichever way neighbours are
    // looked up.
    EXPECT_FALSE(VLContourLineFinder::ExtendLineEnds(corner[0], 0, corner, contours, 0));
    EXPECT_FALSE(VLContourLineFinder::ExtendLineEnds(corner[0], 0, corner, contours, 0, &counts));
}

TEST(ContourLineExtractionTest, DirectionCodesFromTheEndPoints) {
    const struct {
        int dx, dy, code;
    } cases[] = {
        {10, 0, 2},   {-10, 0, 8},  {0, 10, 128}, {0, -10, 32},
        {10, 6, 130}, {10, 4, 2},   {-6, -10, 40}, {5, 5, 130}, {-5, 5, 136},
    };
    // Codes add up: 2 and 8 for growing and shrinking x, 128 and 32 for growing and shrinking y.
    // The lesser direction joins in if it is large enough beside the greater: (10, 6) gives 2 +
    // 128 = 130, while (10, 4) stays at 2.
    for (const auto& c : cases) {
        VL_ContourLine line;
        line.SetEndPoints(50, 50, 50 + c.dx, 50 + c.dy);
        VLContourLineFinder::SetLineDirectionCode(line);
        EXPECT_EQ(line.directionCode, c.code) << c.dx << "," << c.dy;
    }
}
