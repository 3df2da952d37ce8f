/*
 * Drains the two enumerators and compares what they yield with hand-written lists, with a count,
 * or with the values of the previous step. The helpers turn an enumeration into a plain list: one
 * builds groups whose candidate values equal their indices, and the walkers collect each yield
 * until the end. The two Next conventions are opposite: the subset enumerator returns true when it
 * has finished, the group enumerator returns true while it has something to yield.
 */
#include "imaging/Enumerators.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace velorin;

namespace {

// Next returns true at the end, so the loop collects while it is false. Neither the empty set nor
// the full set is yielded, which is why n = 1 gives an empty list.
std::vector<std::vector<int>> AllSubsets(int n) {
    VLSubsetEnumerator e(n);
    std::vector<std::vector<int>> out;
    while (!e.Next()) out.push_back(e.indices);
    EXPECT_TRUE(e.done);
    EXPECT_TRUE(e.indices.empty());
    return out;
}

// Groups are numbered by the order passed in, so a test with keys can tell the visiting order from
// the slot a value lands in. Without keys all groups tie at 0.
std::vector<VLCandidateGroup> MakeGroups(const std::vector<int>& candidateCounts, const std::vector<int>& keys = {}) {
    std::vector<VLCandidateGroup> groups;
    for (size_t i = 0; i < candidateCounts.size(); ++i) {
        VLCandidateGroup g;
        for (int c = 0; c < candidateCounts[i]; ++c) g.candidates.push_back(c);  // value == candidate index
        g.key = keys.empty() ? 0 : keys[i];
        g.slot = static_cast<int>(i);
        groups.push_back(g);
    }
    return groups;
}

// Every yielded assignment, as the candidate index of each slot.
std::vector<std::vector<int>> Walk(int levels, std::vector<VLCandidateGroup>& groups) {
    VLCandidateGroupEnumerator e(levels, &groups);
    std::vector<std::vector<int>> out;
    // The guard turns an enumeration that never ends into a failed comparison instead of a hanging
    // test.
    for (int guard = 0; guard < 1000 && e.Next(); ++guard) out.push_back(e.values);
    for (int v : e.values) EXPECT_EQ(v, 0) << "values must return to their defaults";
    EXPECT_FALSE(e.Next()) << "stays ended";
    return out;
}

}  // namespace

TEST(SubsetEnumerator, OrdersBySizeThenLexicographically) {
    const std::vector<std::vector<int>> expected = {{0}, {1}, {2}, {3}, {0, 1}, {0, 2}, {0, 3}, {1, 2},
                                                    {1, 3}, {2, 3}, {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    EXPECT_EQ(AllSubsets(4), expected);
    EXPECT_TRUE(AllSubsets(1).empty());

    // An exhausted enumerator must be reusable: after Reset(2) the first yield is {0} again.
    VLSubsetEnumerator e(3);
    while (!e.Next()) {}
    e.Reset(2);
    EXPECT_FALSE(e.done);
    EXPECT_FALSE(e.Next());
    EXPECT_EQ(e.indices, std::vector<int>{0});
}

TEST(CandidateGroupEnumerator, YieldOrders) {
    struct Case {
        std::string name;
        int levels;
        std::vector<int> candidateCounts;
        std::vector<int> keys;
        std::vector<std::vector<int>> expected;
    };
    // Each list leaves out the all-default assignment. With counts 2, 1, 3 there are 2 * 1 * 3 - 1
    // = 5 rows, and slot 1 stays 0 throughout because its group has a single candidate.
    const std::vector<Case> cases = {
        {"one level, three groups", 1, {2, 2, 2}, {},
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}},
        // Keys 5, 9, 1: group 1 first, then 0, then 2; values stay in the slots as passed.
        {"sorted by key", 1, {2, 2, 2}, {5, 9, 1},
         {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}},
        {"two levels, two groups of three", 2, {3, 3}, {},
         {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 0}, {0, 2}, {2, 2}}},
        {"two levels, uneven candidates", 2, {2, 1, 3}, {},
         {{1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 2}, {0, 0, 2}}},
        {"single group", 3, {4}, {}, {{1}, {2}, {3}}},
        {"no levels", 0, {2, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<VLCandidateGroup> groups = MakeGroups(c.candidateCounts, c.keys);
        EXPECT_EQ(Walk(c.levels, groups), c.expected) << c.name;
    }
}

TEST(CandidateGroupEnumerator, TwoLevelsCoverEveryAssignmentOnce) {
    std::vector<VLCandidateGroup> groups = MakeGroups({3, 3, 3});
    std::vector<std::vector<int>> seen = Walk(2, groups);
    std::set<std::vector<int>> unique(seen.begin(), seen.end());
    EXPECT_EQ(seen.size(), unique.size());
    EXPECT_EQ(seen.size(), 26u);  // 3^3 minus the all-default assignment
}

TEST(CandidateGroupEnumerator, ChangeListNamesChangedSlots) {
    std::vector<VLCandidateGroup> groups = MakeGroups({3, 3, 3});
    VLCandidateGroupEnumerator e;
    e.Init(2, &groups, true, true);
    // Taken before the first Next, so the first yield is compared with the starting values.
    std::vector<int> previous = e.values;
    while (e.Next()) {
        std::set<int> listed;
        // The list ends at -1 or when full; the bound is tested first so that changes is not read
        // past its end.
        for (int k = 0; k < VLCandidateGroupEnumerator::kMaxChanges && e.changes[k] != -1; ++k)
            listed.insert(e.changes[k]);
        std::set<int> differing;
        for (size_t s = 0; s < e.values.size(); ++s)
            if (e.values[s] != previous[s]) differing.insert(static_cast<int>(s));
        EXPECT_FALSE(e.changesOverflowed);
        // Every slot that differs is named; a listed slot written an odd number of times differs.
        for (int s : differing) EXPECT_TRUE(listed.count(s)) << "slot " << s;
        previous = e.values;
    }
}
