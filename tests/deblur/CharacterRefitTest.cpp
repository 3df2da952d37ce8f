#include <gtest/gtest.h>

#include "DeblurTestElements.h"
#include "deblur/OnedDebluring.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// EAN-13 of twelve zeros read forward: guards, L/R patterns 3 2 1 1.
std::vector<int> EanZeros() {
    std::vector<int> counts = {1, 1, 1};
    for (int k = 0; k < 6; ++k) counts.insert(counts.end(), {3, 2, 1, 1});
    counts.insert(counts.end(), {1, 1, 1, 1, 1});
    for (int k = 0; k < 6; ++k) counts.insert(counts.end(), {3, 2, 1, 1});
    counts.insert(counts.end(), {1, 1, 1});
    return counts;
}

}  // namespace

TEST(RankShiftCandidates, CostsOfWidthAndOverlap) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<DeblurElement> e = Counted({4, 2, 2, 2, 1});
    std::vector<std::pair<int, int>> ranked;
    // A count of 5 is never chosen; the space grown to 3 misses its 8 px by 4 px (40) and
    // overlaps its neighbour by 2 px, doubled at the range end (400 / 4 x 0.6 = 60).
    EXPECT_EQ(1, d.RankShiftCandidates(e, 0, 1, 1, true, ranked, false));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 100}, {0, 99999}}), ranked);
    // Strict ranking refuses elements with an alternative; with nothing finite the list empties.
    e[1].altCount = 3;
    EXPECT_EQ(-1, d.RankShiftCandidates(e, 0, 1, 1, true, ranked, true));
    EXPECT_TRUE(ranked.empty());
    EXPECT_EQ(-1, d.RankShiftCandidates(e, 2, 1, 1, true, ranked, false));
    // A single module cannot shrink, and one kept above one cannot reach it.
    e[3].keepAboveOne = true;
    EXPECT_EQ(-1, d.RankShiftCandidates(e, 3, 4, -1, true, ranked, false));
    EXPECT_TRUE(ranked.empty());
    e[3].keepAboveOne = false;
    EXPECT_EQ(3, d.RankShiftCandidates(e, 3, 4, -1, true, ranked, false));
}

TEST(CheckEanCharacters, SettlesDigitsAndDecidesTheDirection) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<DeblurElement> e = Counted(EanZeros());
    ASSERT_EQ(60u, e.size());
    int dir = 0;
    std::vector<int> settled = {7};
    d.CheckEanCharacters(e, dir, settled);
    EXPECT_EQ(1, dir);
    EXPECT_EQ(12u, settled.size());
    EXPECT_EQ(1, e[3].fixed);
    EXPECT_EQ(1, e[51].fixed);
    EXPECT_EQ(0, e[27].fixed);  // the middle guard is no digit
    EXPECT_EQ(0, EanCharacterValue(e, 11, 1));

    // A digit measured 3 1 1 1 with the alternative 2 for its second element takes it.
    e = Counted(EanZeros());
    e[8].count = e[8].fitCount = 1;
    e[8].altCount = 2;
    e[8].altWidth = 8;
    dir = 1;
    d.CheckEanCharacters(e, dir, settled);
    EXPECT_EQ(12u, settled.size());
    EXPECT_EQ(2, e[8].count);
    EXPECT_EQ(2, e[8].fitCount);
    EXPECT_EQ(0, e[8].altCount);

    // Any other number of records: nothing.
    e = Counted(EanZeros());
    e.erase(e.begin());
    dir = 0;
    d.CheckEanCharacters(e, dir, settled);
    EXPECT_TRUE(settled.empty());
    EXPECT_EQ(0, dir);
    for (const DeblurElement& x : e) EXPECT_EQ(0, x.fixed);
}

TEST(CheckCharacters, Code128CharactersWithAnAlternative) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    // Start B, 'A' (1 1 1 3 2 3), 'B' (1 3 1 1 2 3), stop.
    std::vector<int> counts = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 3, 1, 3, 1, 1, 2, 3, 2, 3, 3, 1, 1, 1, 2};
    std::vector<DeblurElement> e = Counted(counts);
    e[9].count = e[9].fitCount = 2;  // 'A' measured 1 1 1 2 2 3, second choice 3
    e[9].altCount = 3;
    e[14].count = e[14].fitCount = 2;  // 'B' with one module too many and no alternative
    std::vector<int> settled;
    d.CheckCharacters(e, 1, settled, 2);
    EXPECT_EQ(std::vector<int>{0}, settled);
    EXPECT_EQ(3, e[9].count);
    EXPECT_EQ(0, e[9].altCount);
    EXPECT_EQ(1, e[6].fixed);
    EXPECT_EQ(0, e[12].fixed);
    // Formats without a table settle nothing.
    d.CheckCharacters(e, 1, settled, 1);
    EXPECT_TRUE(settled.empty());
}

TEST(RefitCharacter, AddsTheMissingModuleWhereTheWidthFits) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    // Start B, 'A' (1 1 1 3 2 3), 'B', stop; 'A' is laid out true but its bar counted 2.
    const std::vector<int> counts = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 3, 1, 3, 1, 1, 2, 3, 2, 3, 3, 1, 1, 1, 2};
    std::vector<DeblurElement> e = Counted(counts);
    e[9].count = e[9].fitCount = 2;
    // Its cheapest growth costs 0, the next 100 (no open choice): the 12 px bar takes 3.
    EXPECT_EQ(1, d.RefitCharacter(e, 2, 1, 0, true, false, false));
    EXPECT_EQ(3, e[9].count);
    EXPECT_EQ(2, e[9].altCount);
    EXPECT_EQ(3, e[9].fitCount);
    // Consistent, but an alternative is still in play: 0; without it 1, and nothing changes.
    EXPECT_EQ(0, d.RefitCharacter(e, 2, 1, 0, true, false, false));
    e[9].altCount = 0;
    const std::vector<DeblurElement> before = e;
    EXPECT_EQ(1, d.RefitCharacter(e, 2, 1, 0, true, false, false));
    for (size_t k = 0; k < e.size(); ++k) EXPECT_EQ(before[k].count, e[k].count);
    // A settled character is not touched.
    e[6].fixed = 1;
    e[9].count = e[9].fitCount = 2;
    EXPECT_EQ(0, d.RefitCharacter(e, 2, 1, 0, true, false, false));
    EXPECT_EQ(2, e[9].count);
    // No group: a character beyond the list, or a format without characters.
    EXPECT_EQ(0, d.RefitCharacter(e, 2, 1, 5, true, false, false));
    EXPECT_EQ(0, d.RefitCharacter(e, 16, 1, 0, true, false, false));
}

TEST(RefitCharacter, Code39AlternativeThatCompletesTheSumIsKept) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<int> counts(29, 1);
    for (int k : {1, 4, 6, 10, 15, 18, 21, 24, 26}) counts[k] = 3;  // start, 'A' (3 1 1 1 1 3 1 1 3), stop
    std::vector<DeblurElement> e = Counted(counts);
    e[15].count = e[15].fitCount = 2;  // sum 14; the alternative 3 makes 15
    e[15].altCount = 3;
    EXPECT_EQ(0, d.RefitCharacter(e, 1, 1, 0, true, true, false));
    EXPECT_EQ(2, e[15].count);
    EXPECT_EQ(3, e[15].altCount);
    // Two alternatives in play: nothing to decide.
    e[10].altCount = 1;
    EXPECT_EQ(0, d.RefitCharacter(e, 1, 1, 0, true, true, false));
}

TEST(ApplyFormatRules, NeighboursOfSettledDigitsAreRequantised) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<DeblurElement> e = Counted(EanZeros());
    e[27].fitEnd = e[27].fitStart + 8;  // the centre guard's first bar fitted two modules wide
    d.ApplyFormatRules(e, 160);
    EXPECT_EQ(1, d.direction);
    EXPECT_EQ(1, e[26].fixed);
    EXPECT_EQ(2, e[27].fitCount);
    EXPECT_DOUBLE_EQ(e[27].centre - 4, e[27].fitStart);
    EXPECT_EQ(1, e[28].fitCount);
    // Code 39 has no character check here: nothing is settled or moved.
    std::vector<DeblurElement> f = Counted(EanZeros());
    f[27].fitEnd = f[27].fitStart + 8;
    d.ApplyFormatRules(f, 1);
    EXPECT_EQ(0, f[26].fixed);
    EXPECT_EQ(1, f[27].fitCount);
}
