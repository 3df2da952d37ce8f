/*
 * Checks circular and linear histogram functions on small hand-built data whose sums, peaks and
 * clusters can be worked out on paper. Several cases place a mode across the join between the last
 * and the first bin, where a plain index walk would split it. A flat top is expected to report its
 * last bin, a rule that many expected values here depend on. Outputs are often preset to odd
 * values, so a check can tell a written result from an untouched one.
 */
#include "imaging/CircularHistogram.h"

#include <gtest/gtest.h>

using namespace velorin;

TEST(CircularHistogram, SumCircularRunWrapsThroughZero) {
    int h[256] = {};
    for (int b = 250; b < 256; ++b) h[b] = 10 + b - 250;
    for (int b = 0; b <= 3; ++b) h[b] = 20 + b;
    int expected = 0;
    for (int v : h) expected += v;
    int first = -1, last = -1;
    // The run covers bins 250 to 255 (sum 75) and 0 to 3 (sum 86), so starting at bin 1 must give
    // 161.
    EXPECT_EQ(SumCircularRun(h, &first, &last, 1, 5, true), expected);
    EXPECT_EQ(first, 250);
    EXPECT_EQ(last, 3);

    // Without wrap the walks stop at the ends and leave the outputs unwritten.
    first = last = -7;
    EXPECT_EQ(SumCircularRun(h, &first, &last, 0, 5, false), 20 + 21 + 22 + 23);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(first, -7);

    // Every bin above the threshold: the walk still ends.
    int full[256];
    for (int& v : full) v = 1;
    // Bins equal to the threshold belong to the run, and 256 means that the wrapping walk counts
    // each bin once.
    EXPECT_EQ(SumCircularRun(full, &first, &last, 17, 1, true), 256);
}

TEST(CircularHistogram, CircularPeaksSeeNeighboursAcrossTheWrap) {
    int h[256] = {};
    h[0] = 50;
    h[253] = 40;
    h[2] = 45;  // within five bins to the right of 253 and of 0: 253 must exceed it
    std::vector<int> peaks;
    EXPECT_EQ(FindCircularPeaks(&peaks, h, 255, 6), 0);
    EXPECT_EQ(peaks, std::vector<int>{0});

    int plateau[256] = {};
    // On a plateau only the last bin, 102, is a peak: a bin may equal its left neighbour but not
    // its right one.
    plateau[100] = plateau[101] = plateau[102] = 30;
    peaks.clear();
    EXPECT_EQ(FindCircularPeaks(&peaks, plateau, 255, 6), 102);
    EXPECT_EQ(peaks, std::vector<int>{102});
}

TEST(CircularHistogram, DominantCircularValue) {
    struct Case {
        std::vector<int> values;
        int period, tolerance, expected, cluster;
    };
    const Case cases[] = {
        {{358, 359, 0, 1, 2}, 360, 30, 0, 5},
        {{0, 10, 20, 340, 350}, 360, 30, 10, 4},
        {{100, 102, 104, 250}, 360, 30, 102, 3},
    };
    for (const Case& c : cases) {
        std::vector<int> v = c.values;
        int size = -1;
        EXPECT_EQ(FindDominantCircularValue(&v, c.period, c.tolerance, &size), c.expected);
        EXPECT_EQ(size, c.cluster);
    }
}

TEST(CircularHistogram, ClustersStepOntoTheEmptyNeighbour) {
    std::vector<int> angles;
    for (int b : {10, 11, 12})
        for (int i = 0; i < 5; ++i) angles.push_back(b);
    std::vector<VLAngleCluster> clusters;
    FindCircularClusters(&angles, &clusters, 180, 5, 3);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].peak, 12);
    EXPECT_EQ(clusters[0].first, 9);
    EXPECT_EQ(clusters[0].last, 12);
    EXPECT_EQ(clusters[0].count, 15);

    // Two groups across the wrap of a 180-bin circle and one far away.
    angles.clear();
    for (int b : {178, 179, 0, 1}) angles.insert(angles.end(), 6, b);
    angles.insert(angles.end(), 8, 90);
    clusters.clear();
    FindCircularClusters(&angles, &clusters, 180, 5, 3);
    int total = 0;
    for (const VLAngleCluster& k : clusters) total += k.count;
    // 4 bins of 6 angles plus 8 at 90 make 32, so the cluster counts must add up to the input
    // size.
    EXPECT_EQ(total, 32);

    std::vector<int> linear = {3, 3, 3, 4, 4, 20, 20, 20};
    clusters.clear();
    FindLinearClusters(&linear, &clusters, 2, 2);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].peak, 20);  // equal counts: the last bin scanned wins
    EXPECT_EQ(clusters[1].peak, 3);
    EXPECT_EQ(clusters[1].count, 5);
}

TEST(CircularHistogram, DominantHistogramValueOfTwoCompactModes) {
    int h[256] = {};
    for (int b = 50; b <= 55; ++b) h[b] = 100;
    for (int b = 150; b <= 155; ++b) h[b] = 90;
    std::vector<int> peaks;
    VLColourRecord rec = {};
    EXPECT_EQ(FindDominantHistogramValue(h, &peaks, 3, 6, &rec), 100);
    EXPECT_EQ(peaks, (std::vector<int>{55, 155}));
    EXPECT_EQ(rec.dominant, 55);
    // The first mode holds 600 of 1140 entries, 52.6 percent, which is rounded to 53.
    EXPECT_EQ(rec.share, 53);
    EXPECT_EQ(rec.lower, 55);
    EXPECT_EQ(rec.upper, 155);

    // Two peaks 20 bins apart count as one: score 0, the highest kept, the record untouched.
    int close[256] = {};
    close[60] = 100;
    close[80] = 70;
    VLColourRecord rec2 = {7, 8, 0, 0};
    peaks.clear();
    EXPECT_EQ(FindDominantHistogramValue(close, &peaks, 3, 6, &rec2), 0);
    EXPECT_EQ(peaks, std::vector<int>{60});
    EXPECT_EQ(rec2.dominant, 7);
    EXPECT_EQ(rec2.share, 8);
}

TEST(CircularHistogram, DominantHueAndColourWithoutPeaks) {
    int flat[256] = {};
    int mainPeak = 5, secondPeak = 5;
    EXPECT_EQ(FindDominantHue(flat, &mainPeak, &secondPeak, 6), 0);
    EXPECT_EQ(mainPeak, -1);
    EXPECT_EQ(secondPeak, -1);

    std::vector<int> channels(256 * 6, 0);
    for (int c = 0; c < 2; ++c) {
        // Each channel takes 512 ints and its modes go into the second half, so the third
        // channel's block at 1280 stays zero.
        int* block = channels.data() + 256 + 512 * c;
        for (int b = 40; b <= 45; ++b) block[b] = 100;
        for (int b = 200; b <= 205; ++b) block[b] = 100;
    }
    signed char best = 0;
    VLColourRecord rec = {};
    EXPECT_EQ(FindDominantColour(channels.data(), &best, 6, &rec), 0);  // the third channel has no peak
}

TEST(CircularHistogram, DominantHueFindsTwoPeaksInOrder) {
    int h[256] = {};
    for (int b = 250; b < 256; ++b) h[b] = 80;
    for (int b = 0; b < 3; ++b) h[b] = 100;
    for (int b = 120; b < 126; ++b) h[b] = 60;
    int mainPeak = -2, secondPeak = -2;
    int score = FindDominantHue(h, &mainPeak, &secondPeak, 6);
    EXPECT_GT(score, 50);
    EXPECT_LE(score, 100);
    // Bins 250 to 255 and 0 to 2 form one mode across the wrap, and its peak is the last bin of
    // the higher part.
    EXPECT_EQ(mainPeak, 2);
    EXPECT_EQ(secondPeak, 125);
}
