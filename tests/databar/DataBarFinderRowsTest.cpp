/*
 * Checks how finder records found on scan lines are grouped into rows, and how finder patterns are
 * matched against their allowed sequences. Synthetic records, placed by module position and line
 * range, go through the grouping, which returns whether rows were formed and fills in a score, a
 * stacked flag and the rows. Row ids are also drawn from several threads at once, since they must
 * stay distinct there too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "databar/DataBarFinderRows.h"

using namespace velorin::qtx;

namespace {

// A finder record of 15 modules at 2 samples a module, starting at module `at`.
FinderRecord Finder(int table, int pattern, bool space, int at, int lineFrom, int lineTo, int score = 80) {
    FinderRecord r;
    r.table = table;
    r.pattern = pattern;
    r.firstIsSpace = space;
    r.score = score;
    r.moduleSamples = 2.0f;
    r.modulePixels = 2.0f;
    // Positions are given in modules but stored in samples, two to a module: a finder at module 45
    // covers samples 90 to 120.
    r.startSample = 2 * at;
    r.endSample = 2 * (at + 15);
    r.minDistance = lineFrom;
    r.maxDistance = lineTo;
    return r;
}

}  // namespace

TEST(DataBarFinderRows, SingleRecordScoresHalf) {
    int score = -1;
    bool stacked = false;
    FinderRowResult rows;
    // One record makes no row, yet it still reports half its score, 80 / 2 = 40. The empty list
    // below must overwrite that with 0.
    EXPECT_FALSE(GroupFinderRecordsIntoRows({Finder(0, 0, true, 0, 0, 10, 80)}, score, stacked, &rows));
    EXPECT_EQ(40, score);
    EXPECT_TRUE(rows.rows.empty());
    EXPECT_FALSE(GroupFinderRecordsIntoRows({}, score, stacked, &rows));
    EXPECT_EQ(0, score);
}

// Gap between the two finders of a row, in modules.
TEST(DataBarFinderRows, PairsJoinAtTheirSpacing) {
    struct Case {
        int table, firstPattern, secondPattern;
        bool mirrored;
        int gap;
        bool joins;
    } cases[] = {
        {0, 0, 0, true, 30, true},   {0, 0, 0, true, 24, false}, {0, 0, 0, true, 36, false},
        {0, 0, 0, false, 30, false}, {1, 0, 1, true, 34, true},  {1, 0, 1, true, 45, false},
        {1, 0, 0, true, 34, false},
    };
    // The first finder fills modules 0 to 15, so a gap of 30 starts the second at module 45. Table
    // 0 accepts 30 but neither 24 nor 36, and refuses even 30 when both finders start with a
    // space. In table 1 the patterns matter too: at gap 34, 0 with 1 joins and 0 with 0 does not.
    for (const Case& c : cases) {
        const std::vector<FinderRecord> list = {Finder(c.table, c.firstPattern, true, 0, 0, 10, 90),
                                                Finder(c.table, c.secondPattern, !c.mirrored, 15 + c.gap, 0, 10, 70)};
        int score = 0;
        bool stacked = false;
        FinderRowResult rows;
        EXPECT_EQ(c.joins, GroupFinderRecordsIntoRows(list, score, stacked, &rows)) << c.table << " " << c.gap;
        EXPECT_FALSE(stacked);
        if (!c.joins) continue;
        ASSERT_EQ(1u, rows.rows.size());
        EXPECT_EQ(2u, rows.rows[0].records.size());
        // The row's score is the mean of its two finders: (90 + 70) / 2 = 80.
        EXPECT_EQ(80, score);
        EXPECT_EQ(80, rows.meanScore);
    }
}

TEST(DataBarFinderRows, OverlappingRowsAreStackedWithDistinctIds) {
    const std::vector<FinderRecord> list = {Finder(0, 0, true, 0, 0, 10), Finder(0, 2, false, 45, 0, 10),
                                            Finder(0, 3, false, 2, 40, 50)};
    int score = 0;
    bool stacked = false;
    FinderRowResult rows;
    ASSERT_TRUE(GroupFinderRecordsIntoRows(list, score, stacked, &rows));
    EXPECT_TRUE(stacked);
    ASSERT_EQ(2u, rows.rows.size());
    EXPECT_GE(rows.rows[0].rowId, 0);
    EXPECT_GE(rows.rows[1].rowId, 0);
    EXPECT_NE(rows.rows[0].rowId, rows.rows[1].rowId);

    // Side by side along the line: two rows, not stacked.
    stacked = false;
    FinderRowResult apart;
    // Module 200 is well past the pair's end at 60, so nothing overlaps along the line.
    const std::vector<FinderRecord> side = {Finder(0, 0, true, 0, 0, 10), Finder(0, 2, false, 45, 0, 10),
                                            Finder(0, 3, false, 200, 40, 50)};
    ASSERT_TRUE(GroupFinderRecordsIntoRows(side, score, stacked, &apart));
    EXPECT_FALSE(stacked);
}

TEST(DataBarFinderRows, RowIdsStayDistinctAcrossThreads) {
    std::vector<int> ids(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ids, t] {
            // Each thread fills its own block of 1000 slots, so the vector needs no lock and the
            // id source is the one thing contended.
            for (int i = 0; i < 1000; ++i) ids[static_cast<size_t>(t * 1000 + i)] = NextFinderRowId();
        });
    for (std::thread& t : threads) t.join();
    // A set drops duplicates, so one repeated id would make it smaller than the vector.
    const std::set<int> unique(ids.begin(), ids.end());
    EXPECT_EQ(ids.size(), unique.size());
}

TEST(DataBarFinderRows, SequenceOffsets) {
    int d = -1;
    // Pattern 2 stands two places after pattern 0, which gives the offset 2. Pattern 5 below
    // occurs nowhere in the sequence, so no offset can match.
    EXPECT_TRUE(MatchFinderSequence({0, 2}, {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10, -1}, d));
    EXPECT_EQ(2, d);
    EXPECT_FALSE(MatchFinderSequence({0, 5}, {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10, -1}, d));
    std::vector<int> offsets;
    CollectSequenceOffsets(0, 2, offsets);  // A1 to B1: two apart wherever both occur
    EXPECT_EQ(std::vector<int>{2}, offsets);
    // The vector still holds 2 from the call above. The expected result lacks it, so each call
    // must replace the contents, not append.
    CollectSequenceOffsets(2, 7, offsets);  // B1 to D2, in sequence order, each distance once
    EXPECT_EQ((std::vector<int>{1, 5, 3}), offsets);
}
