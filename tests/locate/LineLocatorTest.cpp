// The line-segment locators: seed classification, bar-line groups, the 1D, DataMatrix and QR
// line locators and the pass over a region's lines.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "contour/ContourLineMerging.h"
#include "locate/BarLineGroups.h"
#include "locate/DMLineLocator.h"
#include "locate/LineLocalisation.h"
#include "locate/LineLocatorBase.h"
#include "locate/OneDLineLocator.h"
#include "locate/QRLineLocator.h"
#include "tests/locate/LocateTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using velorin::test::Install;
using velorin::test::WhiteImage;

namespace {

typedef VLPoint_<int> P;

// A region whose lines are extracted from the drawn binary image.
struct LineRegion {
    VLContourImg image;
    // The mask is taken as 64 bits so that values with the top bit set pass unchanged; the cast
    // keeps the low 32 bits, which turns the default 0xFFFFFFFF into -1, every bit set. It is
    // stored before the extraction runs, so the lines are built with the mask already in place.
    explicit LineRegion(const VLRef<VLMatrix>& binary, int64_t formats = 0xFFFFFFFF) {
        Install(image, binary);
        image.m_formatIds = static_cast<int32_t>(formats);
        ExtractAndMergeContourLines(&image, -1);
    }
    std::vector<VL_ContourLine>& Lines() { return RegionLines(&image); }
    // The longest line whose midpoint is nearest to p.
    int LineNear(const P& p) {
        // Stays -1 for a region without lines, so callers must check before indexing.
        int best = -1;
        float bestD = 1e9f;
        for (size_t i = 0; i < Lines().size(); ++i) {
            const P m = Lines()[i].GetMidPoint();
            const float d = std::hypot(float(m.x - p.x), float(m.y - p.y));
            // The strict comparison lets the lowest index win between equally near midpoints. Only
            // the distance decides.
            if (d < bestD) {
                bestD = d;
                best = static_cast<int>(i);
            }
        }
        return best;
    }
};

// Vertical bars of the given widths (spaces between them of the given widths), height h, from x0.
VLRef<VLMatrix> DrawBars(int rows, int cols, int x0, int y0, int h, const std::vector<int>& bars,
                         const std::vector<int>& spaces) {
    VLRef<VLMatrix> m = WhiteImage(rows, cols);
    int x = x0;
    for (size_t i = 0; i < bars.size(); ++i) {
        cv::rectangle(m->Mat(), cv::Rect(x, y0, bars[i], h), cv::Scalar(0), cv::FILLED);
        // The last bar needs no space after it, so one space fewer than bars is enough. A space
        // missing earlier counts as 0 and would fuse two neighbouring bars into one.
        x += bars[i] + (i < spaces.size() ? spaces[i] : 0);
    }
    return m;
}

}  // namespace


namespace {

// A region holding hand-made lines, indexed at every level; no image contours.
struct SyntheticLines {
    VLContourImg image;
    SyntheticLines(int rows, int cols, const std::vector<std::pair<P, P>>& segments) {
        Install(image, WhiteImage(rows, cols));
        for (const auto& s : segments) {
            VL_ContourLine l;
            l.SetEndPoints(s.first, s.second);
            RegionLines(&image).push_back(l);
        }
        // Inserted only after the last push_back, so the index covers the complete list. A line's
        // index equals its place in the segments argument, which the tests rely on when they name
        // seeds and partners.
        EnsureLineIndex(&image)->InsertLines(RegionLines(&image), true);
    }
    int Kind(int seed, LinePartnerPair& pair) {
        // The classifier gets a local holder because a stop writes -1 through it; the caller's
        // seed number stays usable.
        int holder = seed;
        return ClassifyLineByEndNeighbours(&image, &holder, pair, false);
    }
};

// Record with nothing but a spacing in position, the form the regular-spacing test below is fed.
// In a group built by CollectParallelBarLines the same field holds the signed offset from the
// seed.
BarLineRecord Gap(float gap) {
    BarLineRecord r;
    r.position = gap;
    return r;
}

}  // namespace

TEST(LineLocatorTest, SeedKindFollowsTheLinesTouchingItsEnds) {
    struct Case {
        const char* what;
        std::vector<std::pair<P, P>> lines;  // line 0 is the seed
        int kind;
        int startPartner, endPartner;
    };
    // Most rows change one condition from a neighbouring row. The rejected seed is 20 pixels long
    // and its neighbour 120, six times as much. The touching rule is probed at an offset of (1,
    // 1), which still joins, and of (2, 0), which no longer does.
    const Case cases[] = {
        {"no touching line: bar edge", {{P(40, 40), P(40, 100)}}, kKindBar, -1, -1},
        {"a similar perpendicular at each end: QR ring side",
         {{P(40, 40), P(40, 100)}, {P(40, 40), P(100, 40)}, {P(40, 100), P(100, 100)}}, kKindQRSide, 1, 2},
        {"one similar perpendicular at one end: DataMatrix L side",
         {{P(40, 40), P(40, 100)}, {P(40, 100), P(100, 100)}}, kKindDMSide, -1, 1},
        {"a neighbour more than five times longer: rejected",
         {{P(40, 40), P(40, 60)}, {P(40, 60), P(160, 60)}}, kKindRejected, -1, -1},
        {"touching one pixel apart diagonally still touches",
         {{P(40, 40), P(40, 100)}, {P(41, 101), P(100, 101)}}, kKindDMSide, -1, 1},
        {"two pixels apart does not touch", {{P(40, 40), P(40, 100)}, {P(42, 100), P(100, 100)}}, kKindBar, -1, -1},
    };
    for (const Case& c : cases) {
        SyntheticLines r(200, 200, c.lines);
        LinePartnerPair pair;
        EXPECT_EQ(c.kind, r.Kind(0, pair)) << c.what;
        // The partners of a rejected seed are not part of the expectation; the -1 values in that
        // row are placeholders.
        if (c.kind == kKindRejected) continue;
        EXPECT_EQ(c.startPartner, pair.partners[0].line) << c.what;
        EXPECT_EQ(c.endPartner, pair.partners[1].line) << c.what;
    }
}

TEST(LineLocatorTest, FourLinesAtOneEndRejectTheSeed) {
    // The four lines sharing the end (40, 100) are about 50 pixels long against a seed of 60, so
    // the length rule cannot be what rejects it; their number is.
    SyntheticLines r(200, 200, {{P(40, 40), P(40, 100)}, {P(40, 100), P(90, 100)}, {P(40, 100), P(90, 110)},
                                {P(40, 100), P(90, 90)}, {P(40, 100), P(90, 105)}});
    LinePartnerPair pair;
    EXPECT_EQ(kKindRejected, r.Kind(0, pair));
}

TEST(LineLocatorTest, StopInsideTheCellWalkIsReportedThroughTheSeedHolder) {
    // 600 short lines in the seed's end cell: the stop test runs at the 500th entry.
    std::vector<std::pair<P, P>> lines{{P(10, 10), P(10, 60)}};
    // One-pixel lines spread over columns 3 to 12, 60 to each column, all just below the seed's
    // end at (10, 60). More than 500 are needed, since a shorter walk would end before the stop
    // test is reached.
    for (int i = 0; i < 600; ++i) lines.push_back({P(3 + i % 10, 62), P(3 + i % 10, 63)});
    SyntheticLines r(100, 100, lines);
    // A limit of 0 with a time value of 1 makes the stop due the first time it is tested.
    r.image.m_timeOutVal = 0;
    r.image.m_externalTimeValue = 1;
    int holder = 0;
    std::vector<EndNeighbourRecord> out;
    // The point is a grid cell, column 0 and row 3, not a pixel position.
    EXPECT_FALSE(CollectEndNeighbourLines(&r.image, P(0, 3), &holder, 1, out, false));
    // The -1 tells the caller that the walk was stopped, which the false result alone would not
    // say.
    EXPECT_EQ(-1, holder);
    LinePartnerPair pair;
    // Kind starts with a fresh holder, but the region is still out of time, so the stop inside the
    // walk surfaces as a rejection of the seed.
    EXPECT_EQ(kKindRejected, r.Kind(0, pair));

    std::vector<VLRef<QTX_CodeArea>> areas;
    LocateCodeAreasByLines(nullptr, &areas, -1, false);  // no region: nothing
    EXPECT_TRUE(areas.empty());
}

TEST(LineLocatorTest, WhiteRatioOfAnAreaWithoutPixelsIsZero) {
    SyntheticLines r(50, 50, {{P(10, 10), P(10, 40)}});
    std::vector<uint8_t> flags(1, 0);
    QTXDMLineLocator locator(&r.image, flags.data(), -1);
    const P outside[4] = {P(-30, -30), P(-20, -30), P(-20, -20), P(-30, -20)};
    const float ratio = locator.GetWhiteRatioInArea(outside);
    // The quadrilateral lies wholly at negative coordinates, so no pixel is counted. Comparing
    // with 0 also rules out a NaN from dividing 0 by 0, which the threshold comparison below would
    // let through.
    EXPECT_EQ(0.0f, ratio);
    EXPECT_FALSE(ratio > 0.15f);
    const P all[4] = {P(0, 0), P(49, 0), P(49, 49), P(0, 49)};
    EXPECT_FLOAT_EQ(1.0f, locator.GetWhiteRatioInArea(all));
}

TEST(LineLocatorTest, MarkingOneDZonesKeepsSpentLinesAndLinesOutsideTheGrownArea) {
    // Area 100 x 40: grown by round(0.25 x 40) = 10 pixels for the 1D mark.
    SyntheticLines r(200, 200, {{P(50, 50), P(50, 90)}, {P(105, 60), P(105, 80)}, {P(140, 40), P(140, 100)},
                                {P(60, 50), P(60, 90)}});
    std::vector<uint8_t> flags{0, 0, 0, 16};
    QTXDMLineLocator locator(&r.image, flags.data(), -1);
    const P area[4] = {P(40, 50), P(140, 50), P(140, 90), P(40, 90)};
    // The grown area spans x 30 to 150 and y 40 to 100. With true as the last argument the marked
    // lines get the found-area flag as well as the 1D flag.
    ASSERT_TRUE(locator.MarkLinesInArea(area, kLineUsedOned, true));
    EXPECT_EQ(kLineUsedOned | kLineInFoundArea, flags[0]);
    EXPECT_EQ(kLineUsedOned | kLineInFoundArea, flags[1]);
    EXPECT_EQ(kLineUsedOned | kLineInFoundArea, flags[2]) << "midpoint on the area's side";
    EXPECT_EQ(16, flags[3]) << "spent lines stay as they are";
    flags.assign(4, 0);
    const P small[4] = {P(40, 50), P(100, 50), P(100, 90), P(40, 90)};
    // The shorter side is still 40, so the margin stays 10 and the right limit becomes 110: the
    // midpoint at x = 105 is inside, the one at x = 140 is not. With false only the 1D flag is
    // set.
    ASSERT_TRUE(locator.MarkLinesInArea(small, kLineUsedOned, false));
    EXPECT_EQ(kLineUsedOned, flags[0]);
    EXPECT_EQ(kLineUsedOned, flags[1]) << "inside the grown area";
    EXPECT_EQ(0, flags[2]) << "beyond the grown area";
}

TEST(LineLocatorTest, BarGroupsTakeOnlyParallelLinesOfSimilarLength) {
    // Seed x = 50 (length 100); candidates 8 pixels apart to its right.
    SyntheticLines r(300, 300, {{P(50, 50), P(50, 150)},
                                {P(58, 150), P(58, 50)},     // joins
                                {P(66, 50), P(66, 160)},     // 10 % longer: joins
                                {P(74, 40), P(74, 180)},     // 40 % longer: never
                                {P(82, 55), P(118, 149)},    // about 21 degrees off: never
                                {P(90, 150), P(90, 50)}});   // joins
    std::vector<uint8_t> flags(6, 0);
    std::vector<BarLineRecord> group;
    P corners[4];
    int holder = 0;
    CollectParallelBarLines(&r.image, &holder, 3, group, corners, false, flags.data());
    std::vector<int> members;
    for (const BarLineRecord& g : group) members.push_back(g.index);
    // Sorted because the order in which lines join the group is not part of the expectation.
    std::sort(members.begin(), members.end());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 5}), members);
    EXPECT_EQ(std::vector<uint8_t>(6, 0), flags) << "the group's flags are restored";
    for (const BarLineRecord& g : group) {
        const float expected = g.index == 0 ? 0.0f : (g.index == 1 ? -8.0f : (g.index == 2 ? -16.0f : -40.0f));
        EXPECT_NEAR(expected, g.position, 0.5f) << g.index;
        EXPECT_EQ(g.index == 0 || g.index == 2 ? 1 : 0, g.sameDirection) << g.index;
    }
}

TEST(LineLocatorTest, EvenlySpacedAndSparseGroupsAreNoBars) {
    // Nine records 10 apart around the middle: ruled lines.
    std::vector<BarLineRecord> even;
    // The spacings vary by half a pixel around 10 and still count as regular. The huge last value
    // closes the list, as the last record has no successor to measure to.
    for (float g : {10.0f, 10.0f, 10.0f, 10.0f, 10.5f, 9.5f, 10.0f, 10.0f, 3.4e38f}) even.push_back(Gap(g));
    EXPECT_TRUE(IsRegularlySpaced(even));
    std::vector<BarLineRecord> code;
    for (float g : {3.0f, 6.0f, 3.0f, 9.0f, 3.0f, 6.0f, 3.0f, 3.0f, 3.4e38f}) code.push_back(Gap(g));
    EXPECT_FALSE(IsRegularlySpaced(code));

    // Mean bar without the widest (2, 4 -> 3); spaces 15: 5 x, not more.
    const std::vector<BarBetweenLines> bars{{2, 0, 0}, {4, 0, 0}, {40, 0, 0}};
    // Dropping the bar of 40 leaves a mean of (2 + 4) / 2 = 3 and a limit of 5 x 3 = 15. Spaces of
    // exactly 15 pass; raising one of them to 16 is enough to fail.
    EXPECT_FALSE(AreSpacesTooWide({15.0f, 15.0f}, bars));
    EXPECT_TRUE(AreSpacesTooWide({15.0f, 16.0f}, bars));
    // Without the widest bar only a width of 0 remains. The mean is then 0, and the spaces must
    // count as too wide.
    EXPECT_TRUE(AreSpacesTooWide({15.0f}, {{0, 0, 0}, {4, 0, 0}}));

    // The points lie 0, 5 and 20 pixels off the segment, with 10 as the last argument. The
    // expected 50 is the mean of 100, 50 and 0, a linear fall that stops at zero for the far
    // point.
    EXPECT_FLOAT_EQ(50.0f, ScoreLineFit(VL_LineSegmentEnhanced(P(0, 0), P(100, 0)), {P(10, 0), P(20, 5), P(30, 20)},
                                        10.0f));
}

TEST(LineLocatorTest, OneDLocatorRejectsRuledLinesAndShortPdfSeeds) {
    // Twelve lines 10 pixels apart, directions alternating: evenly spaced, no bars.
    std::vector<std::pair<P, P>> lines;
    for (int i = 0; i < 12; ++i)
        lines.push_back(i % 2 == 0 ? std::make_pair(P(40 + 10 * i, 40), P(40 + 10 * i, 140))
                                   : std::make_pair(P(40 + 10 * i, 140), P(40 + 10 * i, 40)));
    SyntheticLines ruled(200, 300, lines);
    std::vector<uint8_t> flags(lines.size(), 0);
    int holder = 0;
    std::vector<BarLineRecord> group;
    P corners[4];
    // The returned median is handed on to the locator together with the group and corners, so this
    // call has to come first.
    const int median = CollectParallelBarLines(&ruled.image, &holder, 3, group, corners, false, flags.data());
    ASSERT_EQ(12u, group.size());
    QTX1DLineLocator locator(&ruled.image, flags.data(), -1);
    std::vector<VLRef<QTX_CodeArea>> out;
    // The locator works on a copy, so the second call below can start from the same untouched
    // group.
    std::vector<BarLineRecord> copy = group;
    EXPECT_FALSE(locator.LocateOneDCodeFromLines(out, copy, corners, &holder, false, median));
    EXPECT_TRUE(out.empty());
    // A rejected group still leaves a trace: each of its twelve lines is marked as tried.
    EXPECT_EQ(std::vector<uint8_t>(flags.size(), kLineTried), flags);

    // A PDF page pass ignores seeds under 640 pixels and marks nothing.
    std::fill(flags.begin(), flags.end(), 0);
    copy = group;
    // The lines are 100 pixels long, far below 640. The flags were cleared beforehand, so the
    // zeros checked next show that this early exit leaves them alone.
    EXPECT_FALSE(locator.LocateOneDCodeFromLines(out, copy, corners, &holder, true, median));
    EXPECT_EQ(std::vector<uint8_t>(flags.size(), 0), flags);
}

TEST(LineLocatorTest, OneDLocatorBuildsOneAreaAlongTheBars) {
    LineRegion r(DrawBars(200, 300, 40, 40, 100, {3, 6, 3, 9, 3, 6, 3, 3, 6, 3, 9, 3, 6, 3},
                          {3, 3, 6, 3, 3, 9, 3, 6, 3, 3, 3, 6, 3}));
    std::vector<VLRef<QTX_CodeArea>> out;
    // Without a region this call adds nothing, so the single area asserted below comes from
    // IterateLinesToAssembleCode.
    LocateCodeAreasByLines(nullptr, &out, -1, false);
    LineAssemblyContext context;
    context.region = &r.image;
    IterateLinesToAssembleCode(context, out, 0x2, false);  // Code 128 alone
    ASSERT_EQ(1u, out.size());
    const QTX_CodeArea& a = *out[0];
    EXPECT_EQ(8, a.localisationMode);
    EXPECT_EQ(1, a.barSideMarker);
    // Compared for equality rather than by bit, so an additional format group would fail the test.
    EXPECT_EQ(1, a.formatContainer.locatedFormatGroup) << "PDF417 and DataBar are not wanted";
    for (int i = 0; i < 4; ++i) {
        // The bars add up to 66 pixels and the spaces to 54, so the drawing covers x 40 to 160 and
        // y 40 to 140. The bounds allow the corners a pixel or two beyond that.
        EXPECT_GE(a.corners[i].x, 38);
        EXPECT_LE(a.corners[i].x, 162);
        EXPECT_GE(a.corners[i].y, 38);
        EXPECT_LE(a.corners[i].y, 141);
    }
}

TEST(LineLocatorTest, DataMatrixLegsNeedLengthAndTexture) {
    // An L of two solid legs around a checkerboard interior.
    auto draw = [](int leg, int square) {
        VLRef<VLMatrix> m = WhiteImage(leg + 80, leg + 80);
        cv::rectangle(m->Mat(), cv::Rect(40, 40, 6, leg), cv::Scalar(0), cv::FILLED);
        cv::rectangle(m->Mat(), cv::Rect(40, 40 + leg - 6, leg, 6), cv::Scalar(0), cv::FILLED);
        // Only whole squares are drawn, right of the left leg and above the bottom one. With a leg
        // of 110, squares of 10 give a 10 x 10 board, while squares of 35 give 2 x 2 with two dark
        // ones, too few edges for the line count.
        for (int y = 40; y + square <= 40 + leg - 6; y += square)
            for (int x = 46; x + square <= 40 + leg; x += square)
                if (((x - 46) / square + (y - 40) / square) % 2 == 0)
                    cv::rectangle(m->Mat(), cv::Rect(x, y, square, square), cv::Scalar(0), cv::FILLED);
        return m;
    };
    struct Case {
        int leg, square;
        bool found;
        const char* what;
    };
    const Case cases[] = {{110, 10, true, "textured square of 110 pixels"},
                          {110, 35, false, "a seed of 100 pixels or more needs 30 lines inside"},
                          {26, 4, false, "a seed under 30 pixels"}};
    for (const Case& c : cases) {
        LineRegion r(draw(c.leg, c.square), 0x8000000);
        std::vector<VLRef<QTX_CodeArea>> out;
        LineAssemblyContext context;
        context.region = &r.image;
        IterateLinesToAssembleCode(context, out, 0x8000000, false);
        bool dm = false;
        // Other areas may be reported too; one with the DataMatrix bit is enough, and in the
        // negative cases none may have it.
        for (const auto& a : out) dm = dm || (a->formatContainer.locatedFormatGroup & 4);
        EXPECT_EQ(c.found, dm) << c.what;
    }
}

TEST(LineLocatorTest, QRLineLocatorFindsAFinderPatternFromItsOuterSide) {
    VLRef<VLMatrix> m = WhiteImage(200, 200);
    velorin::test::DrawFinderPattern(*m, 100, 100, 8);
    LineRegion r(m, 0x4000000);
    // Seven modules of 8 pixels make 56, half of which is 28, so the outer left side lies near x =
    // 100 - 28 = 72.
    const int seed = r.LineNear(P(72, 100));  // the outer left side
    ASSERT_GE(seed, 0);
    LinePartnerPair pair;
    int holder = seed;
    // This call also fills the partner pair that LocateQRPatternFromLine builds on, so it must
    // succeed first.
    ASSERT_EQ(kKindQRSide, ClassifyLineByEndNeighbours(&r.image, &holder, pair, false));
    std::vector<uint8_t> flags(r.Lines().size(), 0);
    QTXQRLineLocator locator(&r.image, flags.data(), 0x4000000);
    std::vector<QRPatternRecord> patterns;
    ASSERT_TRUE(locator.LocateQRPatternFromLine(pair, patterns, &holder));
    ASSERT_EQ(1u, patterns.size());
    EXPECT_NEAR(100, patterns[0].centre.x, 2);
    EXPECT_NEAR(100, patterns[0].centre.y, 2);
    EXPECT_NEAR(8.0f, patterns[0].moduleSize, 0.6f);
    // The row through the centre crosses dark and light runs of 8, 8, 24, 8 and 8 pixels, the
    // 1:1:3:1:1 profile.
    EXPECT_TRUE(locator.HasFinderProfile(P(60, 100), P(140, 100)));
    EXPECT_FALSE(locator.HasFinderProfile(P(60, 80), P(60, 120))) << "along the dark ring";
}

TEST(LineLocatorTest, StraightContourLinesAndBarAreas) {
    SyntheticLines r(300, 300, {{P(10, 10), P(10, 209)}});
    VL_ContourLine& l = RegionLines(&r.image)[0];  // span 200: limits 3 and 4
    QTXDMLineLocator locator(&r.image, nullptr, -1);
    // Values are in the order mean and maximum positive, then mean and maximum negative deviation.
    // The sets differ only in the maximum positive one, 3 against 4, so reaching the limit of 4
    // already fails.
    const uint8_t straight[4] = {2, 3, 2, 3}, bent[4] = {2, 4, 2, 3};
    for (const uint8_t* d : {straight, bent}) {
        l.meanPositiveDeviation = d[0];
        l.maxPositiveDeviation = d[1];
        l.meanNegativeDeviation = d[2];
        l.maxNegativeDeviation = d[3];
        // Compares pointers, so it asks which of the two arrays is in use, not whether their
        // contents match.
        EXPECT_EQ(d == straight, locator.IsContourLineStraight(0, -1, -1));
    }
}

TEST(LineLocatorTest, BarAreaCheckNeedsSevenBarsOfClearlyDifferentWidths) {
    // Bars 100 high of widths 2..16 (R = 16 / 2 >= 6: width score 100), all of the area's height.
    auto region = [](const std::vector<int>& widths) {
        VLRef<VLMatrix> m = WhiteImage(200, 300);
        int x = 30;
        for (int w : widths) {
            cv::rectangle(m->Mat(), cv::Rect(x, 50, w, 100), cv::Scalar(0), cv::FILLED);
            x += w + 6;
        }
        return m;
    };
    struct Case {
        std::vector<int> widths;
        bool bars;
        const char* what;
    };
    const Case cases[] = {{{2, 4, 8, 16, 2, 4, 8, 16}, true, "eight bars, widths 2 to 16"},
                          {{2, 4, 8, 16, 2, 4}, false, "six bars"},
                          {{2, 4, 2, 4, 2, 4, 2, 4}, false, "only two widths: R = 2"}};
    for (const Case& c : cases) {
        VLContourImg image;
        Install(image, region(c.widths));
        const size_t n = image.GetContourSet(true).size();
        std::vector<VLContourInfo>& infos = image.GetContourInfos();
        for (size_t i = 0; i < n; ++i) {
            image.ComputeContourInfo(static_cast<int>(i));  // as the contour classification does
            // The classification step is not run here, so its result is set up by hand: the type
            // bit is added to whatever flags are present, and the contour is listed among the
            // blocks.
            infos[i].typeFlags |= 4;
            image.m_blockIndices.push_back(static_cast<int>(i));
        }
        QTXDMLineLocator locator(&image, nullptr, -1);
        // The area takes width before height, while WhiteImage takes rows before columns.
        QTX_CodeArea area(300, 200);
        const P corners[4] = {P(28, 49), P(230, 49), P(230, 150), P(28, 150)};
        area.SetCorners(corners);
        EXPECT_EQ(c.bars, locator.VerifyBarAreaByContours(area, 70, 70)) << c.what;
    }
}

TEST(LineLocatorTest, MicroPdf417AreaFromColumnLinesKeepsClockwiseCorners) {
    // A 6-row symbol whose column lines come out reversed: the area handed on must still turn
    // clockwise from the top-left corner, as every located area does, or bound finding drops it.
    VLRef<VLMatrix> img = test::LoadPbm(KORVATH_TEST_DATA "/micropdf417/missed/c3-r6-clean.pbm");
    ASSERT_TRUE(img);
    LineRegion r(img, 0x80000);
    std::vector<VLRef<QTX_CodeArea>> out;
    LocateCodeAreasByLines(nullptr, &out, -1, false);
    LineAssemblyContext context;
    context.region = &r.image;
    IterateLinesToAssembleCode(context, out, 0x80000, false);
    // Borrowed from an area that out keeps alive, so out must not be changed while this is in use.
    // If several areas match, the last one is kept.
    const QTX_CodeArea* micro = nullptr;
    for (const auto& a : out)
        if (a && a->formatContainer.locatedFormatGroup == 0x80) micro = a.Get();
    ASSERT_NE(nullptr, micro);
    EXPECT_TRUE(micro->pdf417ColumnStructure);
    const P* c = micro->corners;
    // Cross product of the first two sides; with y pointing down, a positive value means
    // clockwise. Corners (24, 24), (344, 24), (344, 60) give 320 x 36 = 11520, and the reversed
    // order gives -11520.
    const int64_t turn = int64_t(c[1].x - c[0].x) * (c[2].y - c[1].y) - int64_t(c[1].y - c[0].y) * (c[2].x - c[1].x);
    EXPECT_GT(turn, 0);
    // Corner 0 on the top left, corner 2 on the bottom right of the symbol (24..344, 24..60).
    EXPECT_LT(c[0].x, 60);
    // The turn alone would accept any starting corner; these bounds also fix which corner comes
    // first.
    EXPECT_LT(c[0].y, 40);
    EXPECT_GT(c[2].x, 300);
    EXPECT_GT(c[2].y, 40);
}
