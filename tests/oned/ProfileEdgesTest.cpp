// Edge columns of a standardised linear code from its darkness profile.
#include <gtest/gtest.h>

#include <vector>

#include "oned/ProfileEdges.h"

using namespace velorin::qtx;

namespace {

// Quiet zone, then bars of 200 at [30, 34), [38, 42), [46, 50) on 0, over 120 columns; the
// fall after the last bar can be made gentle.
std::vector<double> ThreeBars(double trailingFall = 0.0) {
    std::vector<double> p(120, 0.0);
    for (int start : {30, 38, 46})
        for (int x = start; x < start + 4; ++x) p[x] = 200.0;
    if (trailingFall > 0.0)
        for (int x = 50; x < 120; ++x) p[x] = std::max(0.0, 200.0 - trailingFall * (x - 49));
    return p;
}

}  // namespace

TEST(ProfileEdges, MonotoneTestIgnoresSmallSteps) {
    const double rising[] = {10, 20, 30, 29, 50, 50};
    const double falling[] = {50, 40, 41, 20, 20};
    const struct {
        const double* p;
        int length, k;
        bool noRise, ok;
    } cases[] = {
        {rising, 6, 0, true, true},   {rising, 6, 5, true, true},  // no two neighbours
        {rising, 6, 2, true, false},  {rising, 6, 2, false, true},
        {rising, 6, 3, false, true},                                // the dip of 1 is ignored
        {falling, 5, 2, true, true},                                // the bump of 1 is ignored
        {falling, 5, 2, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ok, IsMonotoneAt(c.p, c.length, c.k, c.noRise)) << c.k << " " << c.noRise;
}

TEST(ProfileEdges, EdgesAreTheSteepestStepsBetweenCentres) {
    const std::vector<double> p = ThreeBars();
    std::vector<int32_t> A = {32, 40, 49}, B = {36, 44}, out;
    ASSERT_TRUE(PairAndRefineEdges(p.data(), 120, A, B, out, 120, 40));
    // Leading: the column before the first rise; falls: the column behind; rises: before.
    EXPECT_EQ((std::vector<int32_t>{29, 34, 37, 42, 45, 50}), out);
}

TEST(ProfileEdges, PairingNeedsOneMoreBarThanSpaces) {
    const std::vector<double> p = ThreeBars();
    std::vector<int32_t> A = {32, 40, 49}, B = {24, 36, 44}, out;
    // A space centre before the first bar is dropped.
    ASSERT_TRUE(PairAndRefineEdges(p.data(), 120, A, B, out, 120, 40));
    EXPECT_EQ(6u, out.size());
    std::vector<int32_t> A2 = {32, 40, 49, 60}, B2 = {36}, out2;
    EXPECT_FALSE(PairAndRefineEdges(p.data(), 120, A2, B2, out2, 120, 40));
    std::vector<int32_t> none, out3;
    std::vector<int32_t> A3 = {32};
    EXPECT_FALSE(PairAndRefineEdges(p.data(), 120, A3, none, out3, 120, 40));
}

TEST(ProfileEdges, AGentleTrailingFallDropsTheLastEdge) {
    const std::vector<double> p = ThreeBars(3.0);
    std::vector<int32_t> A = {32, 40, 49}, B = {36, 44}, out;
    ASSERT_TRUE(PairAndRefineEdges(p.data(), 120, A, B, out, 120, 40));
    EXPECT_EQ((std::vector<int32_t>{29, 34, 37, 42}), out);
}

TEST(ProfileEdges, AWideQuietGapEndsTheCodeOnlyAfterSixElements) {
    // Eight bars 8 apart from 32, and a speck at 2 before a 22-pixel gap.
    const std::vector<int32_t> bars = {2, 32, 40, 48, 56, 64, 72, 80, 88};
    const std::vector<int32_t> spaces = {10, 36, 44, 52, 60, 68, 76, 84};
    std::vector<int32_t> A = bars, B = spaces;
    int32_t left = -1, right = -1;
    TrimEdgesToCode(A, B, 70, left, right, 200);
    EXPECT_EQ(10, left);
    EXPECT_EQ(200, right);
    EXPECT_EQ(32, A.front());
    EXPECT_EQ(8u, A.size());
    EXPECT_EQ(7u, B.size());
    // From column 44 the gap is met within the first six elements: the speck stays.
    A = bars;
    B = spaces;
    TrimEdgesToCode(A, B, 44, left, right, 200);
    EXPECT_EQ(0, left);
    EXPECT_EQ(2, A.front());
    EXPECT_EQ(9u, A.size());
}
