// The character-rectangle filter: its histogram helpers, the height statistics, the step
// tolerance, the guide-line classification and whole rows typed by the lines they touch.
#include <gtest/gtest.h>

#include "blocks/CharRectTypeFilter.h"

using velorin::CharRectRecord;
using velorin::FindHistogramPeaks;
using velorin::HeightTolerance;
using velorin::VL_PolynomialCurve;
using velorin::VLCharRectTypeFilter;
using velorin::VLRect;
using velorin::VLRef;

TEST(CharRectTypeFilter, HistogramPeaksAndHeightTolerance) {
    struct PeakCase {
        std::vector<int> values;
        std::vector<std::pair<int, int>> peaks;
    } peakCases[] = {
        {{}, {}},
        {{4}, {}},
        {{0, 3, 3, 1}, {{1, 3}}},   // a plateau reached by a strict rise: its first index
        {{5, 1, 2}, {{2, 2}}},      // the last index counts, index 0 never
        {{1, 4, 2, 6, 6}, {{1, 4}, {3, 6}}},
    };
    for (const PeakCase& c : peakCases)
        EXPECT_EQ(c.peaks, FindHistogramPeaks(c.values.data(), static_cast<int>(c.values.size())));

    const std::pair<int, float> tolerances[] = {{-1, 0.0f}, {0, 1.0f},  {7, 1.0f},  {8, 2.0f},
                                                {15, 2.0f}, {16, 3.2f}, {50, 10.0f}, {100, 15.0f}};
    for (const auto& t : tolerances) EXPECT_FLOAT_EQ(t.second, HeightTolerance(t.first)) << t.first;
}

TEST(CharRectTypeFilter, NewFilterAndRowsItLeavesAlone) {
    const std::vector<VLRect> rects = {{0, 0, 4, 10}, {6, 2, 4, 8}};
    VLCharRectTypeFilter filter(rects);
    ASSERT_EQ(2u, filter.charRecords.size());
    for (const CharRectRecord& r : filter.charRecords) {
        EXPECT_EQ(4, r.rectType);
        EXPECT_EQ(velorin::kNoCharRectLabel, r.groupLabel);
        EXPECT_EQ(-1, r.topLine);
        for (const auto& c : r.lineContacts) EXPECT_FALSE(c.isSet);
    }
    EXPECT_EQ(VLPoint_<int>(8, 9), filter.charRecords[1].bottomPoint);
    EXPECT_TRUE(filter.rectGroups.empty());
    EXPECT_EQ(-1, filter.shortHeight);

    // A type list of another length changes nothing.
    std::vector<int> types = {4};
    VLRef<VL_PolynomialCurve> lines[4];
    filter.Run(types, lines, 3, 1, 0.6f);
    EXPECT_EQ(std::vector<int>{4}, types);
    EXPECT_EQ(4, filter.charRecords[0].rectType);
    const std::vector<VLRect> none;
    VLCharRectTypeFilter empty(none);
    std::vector<int> noTypes;
    empty.Run(noTypes, lines, 3, 1, 0.6f);
    for (const auto& l : lines) EXPECT_FALSE(l);
}

TEST(CharRectTypeFilter, HeightStatisticsAndStepTolerance) {
    // One height only: the smoothed mode sits one below it and no pair is found.
    std::vector<VLRect> same;
    for (int k = 0; k < 5; ++k) same.push_back({k * 10, 0, 6, 12});
    VLCharRectTypeFilter flat(same);
    flat.ComputeHeightStatistics(0);
    EXPECT_EQ(11, flat.modeHeight);
    EXPECT_EQ(-1, flat.shortHeight);
    EXPECT_EQ(-1, flat.tallHeight);

    // Heights 10 and 20: smoothed peaks at 9 and 19, a pair in the window 0.33 .. 0.67.
    std::vector<VLRect> row = {{0, 10, 6, 10}, {8, 0, 6, 20}, {16, 10, 6, 10}, {24, 10, 6, 10}, {32, 0, 6, 20}};
    VLCharRectTypeFilter pairs(row);
    pairs.ComputeHeightStatistics(0);
    EXPECT_EQ(9, pairs.shortHeight);
    EXPECT_EQ(19, pairs.tallHeight);
    // The triple search needs a third, completing peak: none here.
    VLCharRectTypeFilter triples(row);
    triples.ComputeHeightStatistics(3);
    EXPECT_EQ(-1, triples.shortHeight);
    // Four-state bars: tracker 10, ascender and descender 20, full 30.
    std::vector<VLRect> bars = {{0, 10, 3, 10}, {6, 0, 3, 20}, {12, 10, 3, 20}, {18, 0, 3, 30}, {24, 10, 3, 10}};
    VLCharRectTypeFilter postal(bars);
    postal.ComputeHeightStatistics(3);
    EXPECT_EQ(9, postal.shortHeight);
    EXPECT_EQ(19, postal.tallHeight);

    // Top offsets of 10 between neighbours: the peak less 15 % is 8, more than half the short
    // height, so 0.3 of it (2.7) truncated; 0.4 of the short height is within bounds.
    EXPECT_EQ(2, pairs.ComputeStepTolerance());
    std::vector<VLRect> jitter = {{0, 10, 6, 40}, {8, 13, 6, 40}, {16, 10, 6, 40}, {24, 13, 6, 40}};
    VLCharRectTypeFilter shifted(jitter);
    shifted.ComputeHeightStatistics(0);
    EXPECT_EQ(39, shifted.modeHeight);
    EXPECT_EQ(9, shifted.ComputeStepTolerance());  // below 0.1 x 39: a quarter of the mode height
    // A single rectangle: the height clamp alone, never below 2.
    const std::vector<VLRect> one = {{0, 0, 5, 6}};
    VLCharRectTypeFilter single(one);
    single.ComputeHeightStatistics(0);
    EXPECT_EQ(5, single.modeHeight);
    EXPECT_EQ(2, single.ComputeStepTolerance());
}

TEST(CharRectTypeFilter, GuideLinesDecideUndecidedRectangles) {
    // Guide lines y = 0, 10, 20, 30; rectangles whose tops and bottoms meet them, and one whose
    // top meets none (tol 2: nearness 3) but which stands on the baseline taller than x-height.
    const std::vector<VLRect> rects = {{0, 0, 4, 21}, {10, 10, 4, 11}, {20, 10, 4, 21}, {30, 0, 4, 31},
                                       {40, 5, 4, 16}};
    VLCharRectTypeFilter filter(rects);
    for (int k = 0; k < 4; ++k) {
        const std::vector<VLPoint_<int>> points = {{0, 10 * k}, {100, 10 * k}};
        velorin::FitGuideLine(filter.guideLines[k], points, 1, 7);
        ASSERT_TRUE(filter.guideLines[k]) << k;
    }
    filter.typeHeights[1] = 10;
    int nearest[2];
    const int expected[][4] = {
        // type, nearest top, nearest bottom, result
        {0, 0, 2, 1}, {1, 1, 2, 1}, {2, 1, 3, 1}, {3, 0, 3, 0}, {0, -1, 2, 1}};
    for (size_t i = 0; i < rects.size(); ++i) {
        CharRectRecord& r = filter.charRecords[i];
        const bool result = filter.ClassifyByGuideLines(r, nearest, 2);
        EXPECT_EQ(expected[i][0], r.rectType) << i;
        EXPECT_EQ(expected[i][1], nearest[0]) << i;
        EXPECT_EQ(expected[i][2], nearest[1]) << i;
        EXPECT_EQ(expected[i][3] != 0, result) << i;
    }
    // With tol 4 a top 6 rows off a line still meets it (1.5 tol), 7 rows off does not.
    const std::vector<VLRect> off = {{0, 6, 4, 15}, {0, 7, 4, 14}};
    VLCharRectTypeFilter near(off);
    near.guideLines[0] = filter.guideLines[0];
    near.guideLines[2] = filter.guideLines[2];
    near.ClassifyByGuideLines(near.charRecords[0], nearest, 4);
    EXPECT_EQ(0, nearest[0]);
    near.ClassifyByGuideLines(near.charRecords[1], nearest, 4);
    EXPECT_EQ(-1, nearest[0]);

    // Two points one above the other make no line at degree 1: the line stays as it was.
    VLRef<VL_PolynomialCurve> line;
    velorin::FitGuideLine(line, {{5, 0}, {5, 9}}, 1, 7);
    EXPECT_FALSE(line);
}

TEST(CharRectTypeFilter, RowOfLettersIsTypedByItsGuideLines) {
    // "xdxpxkxgx": x-height letters (12 high, top 20), ascenders (top 8), descenders (bottom 43).
    std::vector<VLRect> row;
    const char* letters = "xdxpxkxgx";
    for (int k = 0; letters[k]; ++k) {
        const int x = 10 + 12 * k;
        switch (letters[k]) {
            case 'x': row.push_back({x, 20, 9, 12}); break;
            case 'd': case 'k': row.push_back({x, 8, 9, 24}); break;
            default: row.push_back({x, 20, 9, 24}); break;
        }
    }
    VLCharRectTypeFilter filter(row);
    std::vector<int> types(row.size(), 4);
    types[1] = 0;  // a given type is kept whatever the filter finds
    VLRef<VL_PolynomialCurve> lines[4];
    filter.Run(types, lines, 0, 1, 0.6f);
    EXPECT_EQ((std::vector<int>{1, 0, 1, 2, 1, 0, 1, 2, 1}), types);
    ASSERT_TRUE(lines[1]);
    ASSERT_TRUE(lines[2]);
    EXPECT_NEAR(20.0f, lines[1]->Evaluate(60), 0.5f);
    EXPECT_NEAR(31.0f, lines[2]->Evaluate(60), 0.5f);
    EXPECT_GE(filter.stepTolerance, 2);
}
