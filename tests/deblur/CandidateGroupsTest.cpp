#include <gtest/gtest.h>

#include "DeblurTestElements.h"
#include "deblur/OnedDebluring.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Code 128 start B, a character one module short (1 1 1 3 2 2), stop.
const std::vector<int> kCode128 = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2};

std::vector<int> Values(const std::vector<DeblurSequenceEntry>& sequence) {
    std::vector<int> v;
    for (const DeblurSequenceEntry& e : sequence) v.push_back(e.groupIndex < 0 ? e.value : -1 - e.groupIndex);
    return v;
}

}  // namespace

TEST(BuildCandidateGroups, EanNeedsExactlyFiftyNineElements) {
    for (int n : {58, 60}) {
        OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
        d.format = 160;
        d.elements = Counted(std::vector<int>(static_cast<size_t>(n), 1));
        d.elements[5].altCount = 2;
        std::vector<DeblurSequenceEntry> sequence(1);
        std::vector<DeblurCandidateGroup> groups(1);
        d.BuildCandidateGroups(false, sequence, groups);
        EXPECT_TRUE(sequence.empty()) << n;
        EXPECT_TRUE(groups.empty()) << n;
    }
}

// A start character is not looked up: its combinations are scored as a stretch, where a total
// of eleven modules costs 100 more than a total one module off.
TEST(BuildCandidateGroups, Code128StartCharacterScoredAsAStretch) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.format = 2;
    d.direction = 1;
    d.elements = Counted(kCode128);
    d.elements[3].altCount = 3;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    d.BuildCandidateGroups(false, sequence, groups);
    ASSERT_EQ(1u, groups.size());
    const DeblurCandidateGroup& g = groups[0];
    EXPECT_EQ(0, g.firstElement);
    EXPECT_EQ(5, g.lastElement);
    ASSERT_EQ(2, g.numCandidates);
    // 3 modules: fit error 40 + (100 x |12 - 11|) + 100; 2 modules: 0 + 200 + 100.
    EXPECT_EQ(std::vector<int32_t>({2, 1, 1, 3, 1, 4}), g.candidates[0].counts);
    EXPECT_EQ(240, g.candidates[0].score);
    EXPECT_EQ(std::vector<int32_t>({2, 1, 1, 2, 1, 4}), g.candidates[1].counts);
    EXPECT_EQ(300, g.candidates[1].score);
    EXPECT_EQ(-1, g.candidates[2].score);
    std::vector<int> expected = {-1};
    expected.insert(expected.end(), kCode128.begin() + 6, kCode128.end());
    EXPECT_EQ(expected, Values(sequence));
}

// A data character whose alternative forms a table row gets that row at score 0.
TEST(BuildCandidateGroups, Code128DataCharacterTakesTheTableRow) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.format = 2;
    d.direction = 1;
    d.elements = Counted(kCode128);
    d.elements[11].altCount = 3;  // 1 1 1 3 2 3 is a row
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    d.BuildCandidateGroups(false, sequence, groups);
    ASSERT_EQ(1u, groups.size());
    ASSERT_GE(groups[0].numCandidates, 1);
    EXPECT_EQ(std::vector<int32_t>({1, 1, 1, 3, 2, 3}), groups[0].candidates[0].counts);
    EXPECT_EQ(0, groups[0].candidates[0].score);
}

// Without a format, a doubtful element with a single usable count is written inline.
TEST(BuildCandidateGroups, OneCandidateGroupsAreWrittenInline) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Counted({1, 2, 1, 3, 1});
    d.elements[3].count = 0;
    d.elements[3].altCount = 3;
    d.elements[1].altCount = 3;  // two usable counts: stays a group
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    d.BuildCandidateGroups(false, sequence, groups);
    EXPECT_EQ(std::vector<int>({1, -1, 1, 3, 1}), Values(sequence));
    ASSERT_EQ(2u, groups.size());
    ASSERT_EQ(2, groups[0].numCandidates);
    EXPECT_EQ(std::vector<int32_t>({2}), groups[0].candidates[0].counts);  // fits 8 px exactly
    EXPECT_EQ(0, groups[0].candidates[0].score);
    EXPECT_EQ(40, groups[0].candidates[1].score);
}

TEST(RelayGroup, LaysOutFromBothEndsAndRequantisesTheMiddle) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Counted({1, 2, 1});
    d.elements[2].fitEnd = 17.5;
    // Ends: 0 + 4 = 4 and trunc(17.5) - 4 = 13; the middle spans 4..13 = 9 px: 2 modules, 1 px off.
    EXPECT_EQ(10, d.RelayGroup(d.elements, 0, 2, false, true));
    EXPECT_DOUBLE_EQ(4.0, d.elements[0].fitEnd);
    EXPECT_DOUBLE_EQ(13.0, d.elements[2].fitStart);
    EXPECT_DOUBLE_EQ(4.0, d.elements[1].fitStart);
    EXPECT_DOUBLE_EQ(13.0, d.elements[1].fitEnd);
    EXPECT_EQ(2, d.elements[1].fitCount);
    d.elements[0].fitCount = 2;
    // 8..13 = 5 px: one module, 1 px off.
    EXPECT_EQ(10, d.RelayGroup(d.elements, 0, 2, false, true));
    EXPECT_EQ(1, d.elements[1].fitCount);
}
