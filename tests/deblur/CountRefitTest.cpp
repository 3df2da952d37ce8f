/*
 * Checks how module counts of bars and spaces are revised, offered a second value or split, and
 * how grey levels and gaps are summarised. The tests fill the element list and other fields of a
 * debluring object by hand, call one step directly and read the result back from those same
 * fields. No image is passed in, so the outcome rests on the counts, pixel edges, fitted edges and
 * levels set beforehand.
 */
#include <gtest/gtest.h>

#include "DeblurTestElements.h"
#include "deblur/OnedDebluring.h"

using namespace velorin;
using namespace velorin::qtx;

TEST(ChangeCount, FittedWidthMustAgreeUnlessForcedOrANeighbourIsDoubtful) {
    const struct {
        int mode;
        double span;  // fitted span in modules of 4 px
        bool force, doubtfulNeighbour, changed;
        int count, altCount;
    } cases[] = {
        {1, 1.0, false, false, false, 1, 0},  // 1 module off a count of 2: beyond 0.85
        {1, 1.0, true, false, true, 2, 1},    // forced: the old count stays as the alternative
        {1, 1.0, false, true, true, 2, 0},
        {1, 1.2, false, false, true, 2, 0},   // 0.8 off: within 0.85
        {3, 1.2, false, false, true, 2, 0},   // within 0.8 in mode 3
        {3, 1.15, false, false, false, 1, 0},  // 0.85 off: beyond 0.8 in mode 3
    };
    // A fresh object for each row keeps an accepted change from leaking into the next one.
    for (const auto& c : cases) {
        OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
        d.mode = c.mode;
        d.elements = Counted({1, 1, 1});
        DeblurElement& e = d.elements[1];
        // Moving the fitted end alone sets the width that the new count is judged against. A span
        // of 1.2 is 4.8 px, so growing from 1 to 2 misses by 0.8 of a module; a span of 1.15
        // misses by 0.85.
        e.fitEnd = e.fitStart + c.span * 4;
        // An open second choice on the left neighbour is what makes it doubtful. It admits a
        // change a full module off but, unlike force, leaves no alternative behind.
        if (c.doubtfulNeighbour) d.elements[0].altCount = 2;
        EXPECT_EQ(c.changed, d.ChangeCount(d.elements, 1, 0, false, true, false, c.force)) << c.mode << " " << c.span;
        EXPECT_EQ(c.count, e.count) << c.mode << " " << c.span;
        EXPECT_EQ(c.altCount, e.altCount) << c.mode << " " << c.span;
        EXPECT_EQ(c.changed ? 1 : 0, e.countChange);
    }
    // A shrink to 0 and a single module for an element called wide are refused.
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Counted({1, 2, 1});
    EXPECT_FALSE(d.TryChangeCount(false, true, d.elements, 0, 1, 2, 3, false, true, true));
    d.elements[1].keepAboveOne = true;
    EXPECT_FALSE(d.TryChangeCount(false, true, d.elements, 1, 2, 2, 3, false, true, true));
    EXPECT_EQ(2, d.elements[1].count);
}

TEST(OfferSecondChoices, WideThreesAndOverlappingFits) {
    const struct {
        int sampled;         // pixels of a three-module element at 10 px a module
        double previousEnd;  // its fitted end, overlapping a two-module element fitted at 100..110
        int threeAlt, twoAlt;
    } cases[] = {
        {36, 103.1, 4, 1},  // 3.6 modules; 31 % overlap
        {35, 103.0, 0, 0},  // 3.5 modules; 30 % overlap
    };
    for (const auto& c : cases) {
        OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
        d.elements.assign(4, DeblurElement());
        for (DeblurElement& e : d.elements) e.moduleWidth = 10;
        DeblurElement& three = d.elements[0];
        three.count = 3;
        three.start = 60;
        // The sampled end is inclusive, hence the -1: 36 px run from 60 to 95 and make 3.6
        // modules.
        three.end = 60 + c.sampled - 1;
        three.fitStart = 70;
        three.fitEnd = c.previousEnd;
        DeblurElement& two = d.elements[1];
        two.count = 2;
        two.start = 100;
        two.end = 109;
        two.fitStart = 100;
        two.fitEnd = 110;
        // This module starts exactly where the previous fit ends, so the only overlap is on the
        // left: 103.1 - 100 = 3.1 px, or 31 % of a module.
        d.elements[2].count = 1;
        d.elements[2].fitStart = 110;
        d.elements[2].fitEnd = 120;
        d.OfferSecondChoices();
        EXPECT_EQ(c.threeAlt, three.altCount) << c.sampled;
        EXPECT_EQ(c.twoAlt, two.altCount) << c.previousEnd;
    }
}

// An odd number of pieces keeps bars and spaces alternating for the elements that follow. Fitted
// counts 4 and 2 both give 3 pieces, while 5 stays 5.
TEST(SplitIntoSingleModules, OddNumberOfPiecesAtLeastThree) {
    std::vector<double> profile(20, 0.0);
    for (int fitCount : {4, 2, 5}) {
        OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
        d.profile = profile.data();
        d.profileLength = 20;
        d.elements = {DeblurElement(), DeblurElement()};
        d.elements[0].start = 0;
        d.elements[0].end = 14;
        d.elements[0].fitCount = fitCount;
        d.elements[0].moduleWidth = 3;
        d.SplitIntoSingleModules(d.elements, 0);
        const int pieces = fitCount == 5 ? 5 : 3;
        ASSERT_EQ(static_cast<size_t>(pieces + 1), d.elements.size()) << fitCount;
        for (int k = 0; k < pieces; ++k) {
            // The 15 px divide evenly either way: three pieces of 5 px or five of 3 px.
            EXPECT_EQ(k * (15 / pieces), d.elements[k].start) << fitCount;
            EXPECT_EQ(1, d.elements[k].count);
            EXPECT_TRUE(d.elements[k].splitPiece);
        }
        EXPECT_EQ(14, d.elements[pieces - 1].end);
    }
}

TEST(LevelStatistics, SpreadBimodalAndGaps) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.elements = Counted({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    const float close[6] = {100, 104, 110, 120, 128, 134};  // within 35 and below 150
    // Bars sit at the even indices, so eleven elements give six bar levels and five space levels.
    for (int k = 0; k < 6; ++k) d.elements[2 * k].level = close[k];
    d.CollectElementLevels();
    ASSERT_EQ(6u, d.barLevels.size());
    EXPECT_EQ(5u, d.spaceLevels.size());
    EXPECT_FALSE(d.AreBarLevelsSpread());
    d.elements[10].level = 200;
    d.CollectElementLevels();
    EXPECT_TRUE(d.AreBarLevelsSpread());
    EXPECT_TRUE(d.AreBarLevelsBimodal());  // a 72 gap above gaps of 10 at most
    // Sorted, the levels are now 60, 104, 110, 120, 128, 200, with gaps 44, 6, 10, 8, 72.
    d.elements[0].level = 60;
    d.CollectElementLevels();
    EXPECT_FALSE(d.AreBarLevelsBimodal());  // a second gap of 44

    // Of two equal largest gaps the earlier index wins; a largest gap that only equals the last
    // argument gives -1.
    EXPECT_EQ(3, OneD_Debluring::StrongestGap({1, 9, 4, 12, 12, 0}, 0, 5, 5));
    EXPECT_EQ(-1, OneD_Debluring::StrongestGap({1, 9, 4}, 0, 2, 9));
    const std::vector<float> gaps[4] = {{1, 2, 3, 10, 20}, {5, 5, 5}, {}, {4, 0, 4, 0}};
    float typical[4];
    OneD_Debluring::TypicalGaps(gaps, typical);
    EXPECT_FLOAT_EQ(2.0f, typical[0]);  // without the two largest
    // Three equal gaps are too few to give a typical one, whereas the four in the last list leave
    // 0 and 0, a valid result distinct from -1.
    EXPECT_FLOAT_EQ(-1.0f, typical[1]);
    EXPECT_FLOAT_EQ(-1.0f, typical[2]);
    EXPECT_FLOAT_EQ(0.0f, typical[3]);
}
