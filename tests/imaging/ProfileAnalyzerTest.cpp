/*
 * Checks the one-dimensional profile and histogram routines: mirrored window sums, the search for
 * extrema, the choice of two modes, and the extent and peeling of peaks. Inputs are short literal
 * profiles or 256-bin histograms painted from flat runs and Gaussian bumps, so the expected
 * positions can be worked out by hand. A VLProfileAnalyzer is built over the raw data and asked to
 * search before its peaks and valleys are read, and the vector it was given stays alive as long as
 * it does. The window sum is compared with a slow reference instead of fixed numbers.
 */
#include "imaging/ProfileAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velorin;

namespace {

// Reference sum, not divided by the window length. Indices beyond an end are reflected about the
// end element, which is not repeated: -1 reads 1 and count reads count - 2. Capping n at (count -
// 1) / 2 means one reflection lands inside the vector. For {1, 2, 3} and half-width 5, n becomes 1
// and the result is 5, 6, 7. Fewer than three elements or a half-width of 0 or less give back a
// plain copy.
std::vector<int> NaiveWindowSum(const std::vector<int>& v, int halfWidth) {
    const int count = static_cast<int>(v.size());
    if (count < 3 || halfWidth <= 0) return v;
    const int n = std::min(halfWidth, (count - 1) / 2);
    std::vector<int> out(count, 0);
    for (int p = 0; p < count; ++p) {
        for (int q = p - n; q <= p + n; ++q) {
            const int m = q < 0 ? -q : (q >= count ? 2 * (count - 1) - q : q);
            out[p] += v[m];
        }
    }
    return out;
}

// Bumps add up, so several calls build one histogram. The cast truncates each contribution, which
// gives the tails a finite end: with height 1000 and sigma 2, the bin 7 away from the centre gets
// 2 and the bin 8 away gets 0.
void AddBump(std::vector<int>& h, double centre, double sigma, double height) {
    for (int i = 0; i < static_cast<int>(h.size()); ++i)
        h[i] += static_cast<int>(height * std::exp(-(i - centre) * (i - centre) / (2 * sigma * sigma)));
}

// The size test comes first so that want[i] stays in range. Order counts: the same extrema in
// another sequence do not match.
bool SameExtrema(const std::vector<VLExtremum>& got, const std::vector<std::pair<int, int>>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].position != want[i].first || got[i].height != want[i].second) return false;
    return true;
}

}  // namespace

TEST(MovingWindowSum, MirrorsEndsAndLimitsTheWindow) {
    const std::vector<std::vector<int>> profiles = {
        {7}, {3, 9}, {1, 2, 3}, {5, 0, 9, 2, 8, 1, 7}, std::vector<int>(256, 0)};
    std::vector<int> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = (i * 37) % 101;
    std::vector<std::vector<int>> all = profiles;
    all.push_back(ramp);
    for (const auto& p : all) {
        // The half-widths cover the plain copy (-1 and 0), ordinary windows, and one wider than
        // the longest profile, which must be cut down.
        for (int hw : {-1, 0, 1, 2, 5, 300}) {
            // Prefilled with -1, which no sum of these non-negative profiles can give, so an
            // element left unwritten shows up.
            std::vector<int> out(p.size(), -1);
            MovingWindowSum(p.data(), out.data(), static_cast<int>(p.size()), hw);
            EXPECT_EQ(out, NaiveWindowSum(p, hw)) << "size " << p.size() << " half-width " << hw;
        }
    }
}

TEST(VLProfileAnalyzer, FindExtremaCases) {
    struct Case {
        std::vector<int> profile;
        int halfWidth;
        bool pad;
        // The expected lists show what kind selects: 0 fills peaks only, 1 valleys only, 2 both,
        // and another value such as 7 neither. The same {10, 0, 10, 0, 10} profile runs with 2, 1
        // and 7 to show this. Its last 10 is no peak, because without the zero extension nothing
        // falls after it.
        int minSpan, minStep, kind;
        std::vector<std::pair<int, int>> peaks, valleys;
    };
    const Case cases[] = {
        {{5}, -1, false, 0, 3, 2, {}, {}},
        {{0, 5, 0}, -1, false, 0, 3, 2, {{1, 5}}, {}},
        // The extension's zeros let a profile that is still rising close with a peak.
        {{0, 5, 9}, 0, true, 0, 3, 2, {{2, 9}}, {}},
        {{0, 5, 9}, 0, false, 0, 3, 2, {}, {}},
        // Before the first extremum the comparison is against 0: a high start is a peak.
        {{10, 0, 10, 0, 10}, -1, false, 0, 3, 2, {{0, 10}, {2, 10}}, {{1, 0}, {3, 0}}},
        {{10, 0, 10, 0, 10}, -1, false, 0, 3, 1, {}, {{1, 0}, {3, 0}}},
        {{10, 0, 10, 0, 10}, -1, false, 0, 3, 7, {}, {}},
        // Steps below minStep are ignored.
        {{0, 2, 0, 2, 0}, -1, false, 0, 3, 2, {}, {}},
        // minSpan holds back an extremum until the span from the previous one is wide enough.
        {{0, 9, 0, 0, 9, 0}, -1, false, 3, 3, 0, {{1, 9}, {4, 9}}, {}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        VLProfileAnalyzer a(c.profile.data(), static_cast<int>(c.profile.size()), c.halfWidth, c.pad);
        a.FindExtrema(c.minSpan, c.minStep, c.kind);
        EXPECT_TRUE(SameExtrema(a.peaks, c.peaks)) << "case " << i;
        EXPECT_TRUE(SameExtrema(a.valleys, c.valleys)) << "case " << i;
    }
}

// Sorting reorders peaks by height but leaves peaksByPosition in position order, and GetEdgeWidth
// has to translate a rank in the sorted list back to the position before it looks at neighbours.
// Two analyzers over the same data make this visible, one sorted and one not.
TEST(VLProfileAnalyzer, EdgeWidthOfASortedPeakMatchesItsPositionOrderRank) {
    std::vector<int> h(60, 0);
    AddBump(h, 12, 2, 100);
    AddBump(h, 30, 4, 300);
    AddBump(h, 47, 3, 200);
    VLProfileAnalyzer plain(h.data(), 60, -1, false);
    plain.FindExtrema(0, 3, 2);
    ASSERT_EQ(plain.peaks.size(), 3u);
    VLProfileAnalyzer sorted(h.data(), 60, -1, false);
    sorted.FindExtrema(0, 3, 2);
    sorted.SortExtrema(2, true);
    ASSERT_EQ(sorted.peaks[0].position, 30);
    ASSERT_EQ(sorted.peaksByPosition[0].position, 12);
    // Rank 0 after sorting is the middle peak, rank 1 before sorting.
    EXPECT_EQ(sorted.GetEdgeWidth(0, true), plain.GetEdgeWidth(1, true));
    const int width = plain.GetEdgeWidth(1, true);
    // Loose bounds keep the equality above from passing on two equal but meaningless widths. Rank
    // 5 does not exist among three peaks and yields 0.
    EXPECT_GT(width, 2);
    EXPECT_LT(width, 20);
    EXPECT_EQ(plain.GetEdgeWidth(5, true), 0);
}

// A peak is reported by bin, and the return value is the bin of the highest one, or -1 when none
// reaches the minimum height of 6. Both ends of the histogram can hold a peak.
TEST(FindHistogramPeaks, PlateausAndEnds) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::pair<int, int>, int>> spans;  // ((first, last), value)
        std::vector<int> peaks;
        int best;
    };
    const Case cases[] = {
        {"plateau counts once at its right bin", {{{100, 103}, 50}}, {103}, 103},
        {"plateau reaching bin 0 is only a left end", {{{0, 103}, 50}}, {0}, 0},
        {"below minimum height", {{{100, 100}, 5}}, {}, -1},
        {"right end", {{{100, 100}, 40}, {{255, 255}, 60}}, {100, 255}, 255},
        {"equal heights keep the first best", {{{60, 60}, 40}, {{120, 120}, 40}}, {60, 120}, 60},
    };
    for (const Case& c : cases) {
        std::vector<int> h(256, 0);
        for (const auto& s : c.spans)
            for (int i = s.first.first; i <= s.first.second; ++i) h[i] = s.second;
        std::vector<int> out = {999};  // stale content is dropped
        EXPECT_EQ(FindHistogramPeaks(&out, h.data(), 6), c.best) << c.name;
        EXPECT_EQ(out, c.peaks) << c.name;
    }
}

// Whether the mode at 135 survives depends on the valley between it and the mode at 100. With the
// plateau at 880 the valley is about 93 % of 950, so 135 is dropped and 220 becomes the second
// mode, 120 away. At 700 it is about 74 %, so 135 stays, 35 away.
TEST(VLProfileAnalyzer, FindTwoModesDropsANearModeBehindAShallowValley) {
    struct Case {
        int plateau;
        int second;
        int distance;
    };
    // Modes at 100 (1000) and 135 (950) on a plateau, a third mode at 220 (500).
    const Case cases[] = {{880, 220, 120}, {700, 135, 35}};
    for (const Case& c : cases) {
        std::vector<int> h(256, 0);
        for (int i = 95; i <= 140; ++i) h[i] = c.plateau;
        // The shoulders are written after the plateau fill, which would otherwise overwrite them,
        // and give each mode a slope on both sides.
        h[99] = h[101] = c.plateau + 60;
        h[100] = 1000;
        h[134] = h[136] = c.plateau + 30;
        h[135] = 950;
        h[219] = h[221] = 250;
        h[220] = 500;
        VLProfileAnalyzer a(h.data(), 256, -1, false);
        std::vector<int> list;
        int secondPos = -1, firstPos = -1, secondHeight = 0, firstHeight = 0;
        // The outputs come second before first, for the positions and again for the heights.
        a.FindTwoModes(&list, &secondPos, &firstPos, &secondHeight, &firstHeight, 30, false);
        EXPECT_EQ(firstPos, 100);
        EXPECT_EQ(firstHeight, 1000);
        EXPECT_EQ(secondPos, c.second) << "plateau " << c.plateau;
        EXPECT_EQ(secondHeight, h[c.second]);
        EXPECT_EQ(a.GetMainPeakDistance(), c.distance);
        // The spread is 220 - 100 in both cases: it spans the outermost modes, even when the
        // second mode chosen is the nearer one.
        EXPECT_EQ(a.GetModeSpread(), 120);
    }
}

// With one mode there is no valley to place edges around. The mode keeps its own value on its side
// and the other level becomes half of it: 80 gives dark 80 and light 40, while 200 gives light 200
// and dark 100. In this fallback light may therefore lie below dark.
TEST(VLProfileAnalyzer, FindTwoMainPeaksWithASingleMode) {
    struct Case {
        int mode, dark, light;
    };
    const Case cases[] = {{80, 80, 40}, {200, 100, 200}};
    for (const Case& c : cases) {
        std::vector<int> h(256, 0);
        AddBump(h, c.mode, 3, 500);
        VLProfileAnalyzer a(h.data(), 256, 5, false);
        EXPECT_EQ(a.GetMainPeakDistance(), 0);
        int dark = -1, light = -1, lightPeak = -7, darkPeak = -7;
        std::vector<int> result;
        a.FindTwoMainPeaks(&dark, &light, true, true, &lightPeak, &darkPeak, nullptr, &result);
        EXPECT_EQ(dark, c.dark);
        EXPECT_EQ(light, c.light);
        EXPECT_EQ(lightPeak, -7);  // nothing else is written
        EXPECT_TRUE(result.empty());
    }
    // With no mode at all even dark and light keep their old values. This call also passes null
    // for the four optional outputs.
    std::vector<int> empty(256, 0);
    VLProfileAnalyzer a(empty.data(), 256, 5, false);
    int dark = -1, light = -1;
    a.FindTwoMainPeaks(&dark, &light, true, true, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(dark, -1);
    EXPECT_EQ(light, -1);
}

// The edges must satisfy darkPeak <= dark < light <= lightPeak, and the first result is their
// midpoint rounded down, so edges 60 and 171 would give 115. In the 60/160 case bins 66 to 153 are
// zero before smoothing.
TEST(VLProfileAnalyzer, FindTwoMainPeaksPlacesEdgesBetweenTheModes) {
    struct Case {
        double darkMode, lightMode, sigma;
        bool refine;
        int tolerance;  // mirrored smoothing pulls a mode at the border onto the end bin
    };
    // Modes against either end exercise the flank windows at the histogram's borders; the
    // narrow modes leave runs of empty bins inside the walks.
    const Case cases[] = {{40, 200, 10, true, 1}, {40, 200, 10, false, 1}, {3, 252, 2, true, 3},
                          {3, 252, 2, false, 3}, {60, 160, 1.5, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.darkMode << "/" << c.lightMode << " refine " << c.refine);
        std::vector<int> h(256, 0);  // on the heap so reads past bin 255 are caught
        AddBump(h, c.darkMode, c.sigma, 1000);
        AddBump(h, c.lightMode, c.sigma, 3000);
        VLProfileAnalyzer a(h.data(), 256, 5, false);
        int dark = -1, light = -1, lightPeak = -1, darkPeak = -1;
        unsigned char flag = 0;
        std::vector<int> result;
        a.FindTwoMainPeaks(&dark, &light, c.refine, c.refine, &lightPeak, &darkPeak, &flag, &result);
        EXPECT_NEAR(darkPeak, c.darkMode, c.tolerance);
        EXPECT_NEAR(lightPeak, c.lightMode, c.tolerance);
        EXPECT_GE(dark, darkPeak);
        EXPECT_LT(dark, light);
        EXPECT_LE(light, lightPeak);
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result[0], (dark + light) >> 1);
        EXPECT_EQ(flag, 0);
    }
}

// The extent runs outwards from the highest bin, and mass is what lies inside it while total is
// the whole array. In the last case the two peaks of 100 make the return value -1, yet the extent
// is still filled in for the first of them, with mass 100 of 200.
TEST(LocateMainPeakExtent, Cases) {
    struct Case {
        const char* name;
        std::vector<int> values;
        int result;
        VLPeakExtent extent;
    };
    const Case cases[] = {
        {"triangle", {0, 0, 0, 0, 10, 50, 100, 50, 10, 0, 0, 0}, 6, {4, 8, 220, 220, 6}},
        {"peak at the first bin", {100, 50, 10, 0, 0, 0, 0, 0}, 0, {0, 2, 160, 160, 0}},
        // The walk to the left never starts, so nothing is taken out of the mass.
        {"peak at the second bin", {50, 100, 50, 0, 0, 0, 0}, 1, {1, 2, 150, 200, 1}},
        {"peak at the last bin", {0, 0, 0, 0, 10, 60, 100}, 6, {4, 6, 170, 170, 6}},
        {"runs to the border", {40, 60, 80, 100, 80, 60, 40}, 3, {0, 6, 460, 460, 3}},
        {"two equal peaks", {0, 0, 100, 0, 0, 0, 0, 100, 0, 0}, -1, {0, 2, 100, 200, 2}},
    };
    for (const Case& c : cases) {
        // Preset to -9 so that a field left unwritten fails its comparison.
        VLPeakExtent e{-9, -9, -9, -9, -9};
        EXPECT_EQ(LocateMainPeakExtent(c.values.data(), static_cast<int>(c.values.size()), &e), c.result) << c.name;
        EXPECT_EQ(e.left, c.extent.left) << c.name;
        EXPECT_EQ(e.right, c.extent.right) << c.name;
        EXPECT_EQ(e.mass, c.extent.mass) << c.name;
        EXPECT_EQ(e.total, c.extent.total) << c.name;
        EXPECT_EQ(e.peak, c.extent.peak) << c.name;
    }
    // An array without mass and one without elements both return -1, and a null extent is
    // accepted.
    const std::vector<int> zeros(8, 0);
    EXPECT_EQ(LocateMainPeakExtent(zeros.data(), 8, nullptr), -1);
    EXPECT_EQ(LocateMainPeakExtent(zeros.data(), 0, nullptr), -1);
}

// Peaks are taken highest first and their bins are set to zero in the caller's array, so v is both
// input and remainder. The segments hold 220 and 130, which gives the returned 350. The 3 left
// over is under 1 % of the total of 353, so peeling stops and that bin keeps its value.
TEST(DecomposePeaks, PeelsPeaksUntilNearlyAllMassIsCovered) {
    std::vector<int> v(23, 0);
    const int a[] = {10, 50, 100, 50, 10};
    const int b[] = {5, 30, 60, 30, 5};
    for (int i = 0; i < 5; ++i) {
        v[3 + i] = a[i];
        v[14 + i] = b[i];
    }
    v[21] = 3;  // a crumb below the 5 % that may stay
    std::vector<VLPeakSegment> out;
    EXPECT_EQ(DecomposePeaks(&out, v.data(), 23), 350);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].peak, 5);
    EXPECT_EQ(out[0].left, 3);
    EXPECT_EQ(out[0].right, 7);
    EXPECT_EQ(out[1].peak, 16);
    EXPECT_EQ(out[1].mass, 130);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(v[i], 0) << i;
    EXPECT_EQ(v[21], 3);
}
