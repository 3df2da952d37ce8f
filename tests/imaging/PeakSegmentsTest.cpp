/*
 * Runs the peak functions on small hand-made histograms whose peaks, bounds and sums can be read
 * off. A segment holds the peak bin, first bin, last bin and mass in that order. Successive
 * FindNextPeakSegment calls share one segments vector, and the values stay const, so a later call
 * moves on to the next peak without the histogram being changed.
 */
#include "imaging/PeakSegments.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace velorin;

// The bounds include the bin where the walk stops: from 9 it ends on the 4s, under half of 9,
// giving bins 1 to 3 and 4 + 9 + 4 = 17. From 6 it ends on the zeros at 5 and 7.
TEST(PeakSegments, FindNextSegmentWalksToHalfHeightAndZeroBins) {
    const int values[] = {0, 4, 9, 4, 0, 0, 6, 0};
    std::vector<std::vector<int>> segments;
    ASSERT_TRUE(FindNextPeakSegment(values, &segments, 8));
    EXPECT_EQ(segments.back(), (std::vector<int>{2, 1, 3, 17}));
    ASSERT_TRUE(FindNextPeakSegment(values, &segments, 8));
    EXPECT_EQ(segments.back(), (std::vector<int>{6, 5, 7, 6}));
    EXPECT_FALSE(FindNextPeakSegment(values, &segments, 8));
    EXPECT_EQ(segments.size(), 2u);
}

TEST(PeakSegments, MeasureExtentOfEmptyProfileWritesNothing) {
    const int zeros[6] = {};
    // Distinct starting values show that a result of -1 leaves all three outputs as they were.
    int first = 77, last = 78, peak = 79;
    EXPECT_EQ(MeasurePeakExtent(zeros, 6, &first, &last, &peak, 3), -1);
    EXPECT_EQ(first, 77);
    EXPECT_EQ(last, 78);
    EXPECT_EQ(peak, 79);
    EXPECT_EQ(MeasurePeakExtent(zeros, 0, &first, &last, &peak, 3), -1);
}

TEST(PeakSegments, MeasureExtentCoversTheMainPeak) {
    std::vector<int> values(64, 1);
    const int bump[] = {10, 40, 90, 160, 200, 150, 80, 30, 10};
    for (int i = 0; i < 9; ++i) values[20 + i] = bump[i];
    int first = -1, last = -1, peak = -1;
    int mass = MeasurePeakExtent(values.data(), 64, &first, &last, &peak, 4);
    EXPECT_EQ(peak, 24);
    EXPECT_LE(first, 22);
    EXPECT_GE(last, 26);
    EXPECT_GE(mass, 90 + 160 + 200 + 150 + 80);
    EXPECT_LE(mass, std::accumulate(values.begin(), values.end(), 0));
}

TEST(PeakSegments, WidenWithoutWrapKeepsTheLowerSideOnBinZero) {
    const int values[] = {50, 40, 30, 20, 10, 0, 0, 0};
    int first = 0, last = 2;
    // The peak sits on bin 0, so with wrap off the lower side must not carry on at bin 7.
    WidenPeakExtent(values, &first, &last, 2, 8, 9, 1.0f, false);
    EXPECT_EQ(first, 0);
    EXPECT_GE(last, 2);
    EXPECT_LT(last, 8);
}

TEST(PeakSegments, DecomposeSeparatesTwoModes) {
    std::vector<int> values(100, 0);
    for (int i = -4; i <= 4; ++i) {
        values[25 + i] = 100 - 20 * std::abs(i);
        values[70 + i] = 60 - 12 * std::abs(i);
    }
    for (bool wrap : {false, true}) {
        std::vector<std::vector<int>> segments;
        DecomposePeakSegments(values.data(), &segments, 100, 4, 5, wrap);
        ASSERT_EQ(segments.size(), 2u) << wrap;
        EXPECT_EQ(segments[0][0], 25);
        EXPECT_EQ(segments[1][0], 70);
        for (const auto& s : segments) {
            EXPECT_LE(s[1], s[0]);
            EXPECT_GE(s[2], s[0]);
        }
        // The vector still holds two segments here, so a size of 1 also shows that the call
        // replaces the old list.
        DecomposePeakSegments(values.data(), &segments, 100, 1, 5, wrap);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0][0], 25) << "the lower peak is dropped first";
    }
    std::vector<std::vector<int>> none;
    std::vector<int> zeros(10, 0);
    DecomposePeakSegments(zeros.data(), &none, 10, 3, 5, false);
    EXPECT_TRUE(none.empty());
}
