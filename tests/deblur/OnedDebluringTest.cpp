#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "BarStrips.h"
#include "deblur/OnedDebluring.h"
#include "geometry/CodeArea.h"
#include "oned/StackedRows.h"

using namespace velorin;
using namespace velorin::qtx;

TEST(GuessDeblurFormats, FormatsByElementCount) {
    struct Case {
        int n;
        std::vector<int> expected;
    } cases[] = {
        {19, {2, 4, 1}}, {37, {2, 4, 16}}, {33, {256}}, {13, {}}, {59, {160, 1}}, {7, {16}}, {49, {2, 4, 1}},
        {-3, {16}},
    };
    for (const Case& c : cases) {
        std::vector<int> formats = {99};
        GuessDeblurFormats(formats, c.n);
        std::vector<int> expected = {99};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(expected, formats) << "n = " << c.n;
    }
}

TEST(QuantizeModules, NearestCountOrNarrowWide) {
    struct Case {
        bool twoWidth;
        int maxModules;
        float width, module;
        int count;
    } cases[] = {
        {false, 4, 10.0f, 3.0f, 3}, {false, 4, 4.5f, 3.0f, 1}, {true, 4, 5.9f, 3.0f, 1},
        {true, 4, 6.0f, 3.0f, 3},   {false, 4, 30.0f, 3.0f, 4}, {false, 0, 3.0f, 3.0f, 0},
        // A DataBar finder's widest element spans 9 modules, and nothing wider is ever counted.
        {false, 9, 27.0f, 3.0f, 9}, {false, 8, 27.0f, 3.0f, 8}, {false, 12, 36.0f, 3.0f, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.count, QuantizeModules(c.twoWidth, c.maxModules, c.width, c.module).first)
            << c.width << " / " << c.module;
    EXPECT_FLOAT_EQ(2.0f, QuantizeModules(true, 4, 6.0f, 3.0f).second);
}

TEST(OnedDeblurEntries, ParametersKeepNegativesAndCheckTheHandle) {
    VLRef<OneD_Debluring> d(new OneD_Debluring(nullptr, nullptr, VLRef<VLMatrix>()));
    SetOnedDeblurParameters(d, -1.0f, 0.2f, -0.5f, 0.0f);
    EXPECT_FLOAT_EQ(4.0f, d->minModuleWidth);
    EXPECT_FLOAT_EQ(0.2f, d->widthQuantileLow);
    EXPECT_FLOAT_EQ(0.3f, d->widthQuantileHigh);
    EXPECT_FLOAT_EQ(0.0f, d->moduleWidthFraction);
    // A handle that is no deblur object, or none, is left alone.
    SetOnedDeblurParameters(VLRef<VLObjectBase>(new VLArray<int>(1)), 1, 1, 1, 1);
    SetOnedDeblurParameters(VLRef<VLObjectBase>(), 1, 1, 1, 1);
    // The row entry measures nothing without a grey band and a row to fill.
    EXPECT_EQ(1, DecodeWithOnedDeblur(d, d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, 0));
}

TEST(FindGradientPeaks, AlternatingPeaksAndTheClosingLow) {
    // Two clear humps: maxima at 3 and 9, minima between and after.
    const double v[] = {0, 10, 40, 80, 40, 10, 0, 20, 60, 90, 50, 10, 0, 0};
    std::vector<int> highs, lows;
    FindGradientPeaks(v, 14, highs, lows, 2, false, 3.8f, -256, 256);
    EXPECT_EQ((std::vector<int>{3, 9}), highs);
    EXPECT_EQ((std::vector<int>{6, 12}), lows);

    // A single step up and no return: one rise, and the lowest value after it closes it.
    const double step[] = {0, 0, 0, 50, 0, 0, -2, 0};
    highs.clear();
    lows.clear();
    FindGradientPeaks(step, 8, highs, lows, 2, false, 3.8f, -256, 256);
    ASSERT_EQ(1u, highs.size());
    EXPECT_EQ(3, highs[0]);
    ASSERT_EQ(1u, lows.size());
    EXPECT_EQ(6, lows[0]);
}

TEST(FindGradientPeaks, TheSearchStartsAtTheCandidateNotAtZero) {
    // Every value is negative: a maximum still lands on its own index, never on index 0.
    const double v[] = {-100, -90, -50, -10, -50, -90, -100, -100};
    std::vector<int> highs, lows;
    FindGradientPeaks(v, 8, highs, lows, 2, false, 3.8f, -256, 256);
    ASSERT_FALSE(highs.empty());
    EXPECT_EQ(3, highs[0]);
}

TEST(FindProfileExtremes, DropsALeadingMinimumAndAlternates) {
    const double v[] = {30, 20, 10, 20, 80, 90, 80, 20, 10, 20, 80, 95, 80, 20, 10, 10};
    std::vector<int> maxima, minima, a = {1}, b = {2};
    FindProfileExtremes(v, 16, maxima, minima, a, b, true, 3);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    ASSERT_FALSE(maxima.empty());
    EXPECT_EQ(5, maxima[0]);
    for (int m : minima) EXPECT_GT(m, maxima[0]);
}

TEST(QuantileMean, TakesTheQuantileRange) {
    std::vector<float> w = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(3, QuantileMean(w, 0.0f, 0.2f).first);
    EXPECT_FLOAT_EQ(2.0f, QuantileMean(w, 0.0f, 0.2f).second);
    EXPECT_FLOAT_EQ(3.0f, QuantileMean(w, 0.1f, 0.3f).second);
    float mean = 0, deviation = 0;
    QuantileMeanAndDeviation(w, mean, deviation, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(3.5f, mean);
    EXPECT_FLOAT_EQ(1.5f, deviation);
}

TEST(MeasureEdgeSteepness, OneSampleRisesAreVerticalAndNoBarsLeaveDefaults) {
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    double p[] = {0, 0, 200, 200, 0, 0, 200, 200, 0, 0};
    d.profile = p;
    d.profileLength = 10;
    d.barCentres = {2, 6};
    d.spaceCentres = {4, 8};
    EXPECT_FALSE(d.MeasureEdgeSteepness());
    EXPECT_EQ(100, d.edgeSteepness);
    d.barCentres.clear();
    EXPECT_FALSE(d.MeasureEdgeSteepness());
    EXPECT_EQ(-1, d.edgeSteepness);
    EXPECT_FLOAT_EQ(255.0f, d.barLevel);
}

TEST(PrepareElements, RescalesSmallModulesAndResetsToTheSampledEdges) {
    // Code 128 start B, "A", stop at 1.5 px a module with a one-pixel blur.
    const std::vector<int> modules = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2};
    OneD_Debluring d(nullptr, nullptr, StripOf(modules, 1.5, 0));
    d.PrepareElements(false);
    // Widths count both edge samples, so 1.5 px modules measure about 2.3 px: ceil(4 / 2.3) = 2.
    EXPECT_FLOAT_EQ(2.0f, d.stripScale);
    EXPECT_EQ(2, d.stripScaleInt);
    ASSERT_EQ(modules.size() + 1, d.elements.size());
    std::vector<DeblurElement> sampled = d.elements;
    d.elements[3].count = 7;
    d.elements[3].fixed = 1;
    d.PrepareElements(true);
    d.PrepareElements(true);
    for (size_t k = 0; k < sampled.size(); ++k) {
        EXPECT_EQ(sampled[k].sampledStart + 1, d.elements[k].start);
        EXPECT_EQ(sampled[k].sampledEnd, d.elements[k].end);
        EXPECT_EQ(0, d.elements[k].count);
        EXPECT_EQ(0, d.elements[k].fixed);
    }
}

TEST(PrepareElements, LargeModulesAreHalvedOnce) {
    const std::vector<int> modules = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2};
    OneD_Debluring d(nullptr, nullptr, StripOf(modules, 12, 3));
    d.PrepareElements(false);
    EXPECT_FLOAT_EQ(0.5f, d.stripScale);
    EXPECT_EQ(0, d.stripScaleInt);  // halving truncates
    EXPECT_EQ(modules.size() + 1, d.elements.size());
}

TEST(Deblur, FitsTheModuleCountsOfABlurredCode) {
    const std::vector<int> modules = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2};
    OneD_Debluring d(nullptr, nullptr, StripOf(modules, 3, 1.5));
    // As the decode plan runs mode 1: on the elements restored to their sampled edges.
    d.PrepareElements(false);
    d.PrepareElements(true);
    d.mode = 1;
    int twoWidth = -1, moduleSize = -1;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> out;
    ASSERT_EQ(0, d.Deblur(nullptr, &twoWidth, sequence, groups, out, &moduleSize, nullptr, 0));
    EXPECT_EQ(0, twoWidth);
    ASSERT_EQ(modules.size(), out.size());
    for (size_t k = 0; k < modules.size(); ++k) EXPECT_EQ(modules[k], out[k].count) << k;
    // No profile: nothing to fit.
    OneD_Debluring empty(nullptr, nullptr, VLRef<VLMatrix>());
    std::vector<DeblurElementOutput> none;
    EXPECT_EQ(-1, empty.Deblur(nullptr, &twoWidth, sequence, groups, none, &moduleSize, nullptr, 0));
    EXPECT_TRUE(none.empty());
}

TEST(Deblur, Code93WithoutEnoughVotesFails) {
    const std::vector<int> modules = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2};
    OneD_Debluring d(nullptr, nullptr, StripOf(modules, 3, 1.5));
    d.PrepareElements(false);
    std::vector<DirectionVote> votes(2);
    votes[0].format = 2;
    votes[1].format = 4;
    votes[1].forwardVotes = 20;
    d.directionVotes = &votes;
    d.format = 4;
    int twoWidth = 0, moduleSize = 0;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> out;
    EXPECT_EQ(-1, d.Deblur(nullptr, &twoWidth, sequence, groups, out, &moduleSize, nullptr, 0));
    votes[1].forwardVotes = 21;
    d.PrepareElements(true);
    d.format = 4;
    EXPECT_EQ(0, d.Deblur(nullptr, &twoWidth, sequence, groups, out, &moduleSize, nullptr, 0));
    EXPECT_EQ(1, d.direction);
}

// A DataBar row: guard bar, a 16-module character, a 2 5 6 1 1 finder and a 15-module character,
// 4 px a module except the finder's elements at 5 px. The module is taken from the finder window
// the row table places on the row when its five elements read as a finder; otherwise the element
// widths give it as they would without a table.
TEST(EstimateModuleWidth, TakenFromTheRowsFinderWindow) {
    const std::vector<int> modules = {1, 1, 2, 6, 1, 2, 1, 1, 2, 2, 5, 6, 1, 1, 2, 1, 1, 2, 1, 2, 4, 2, 1};
    std::vector<DeblurElement> list;
    int x = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        const int w = modules[i] * (i >= 9 && i <= 13 ? 5 : 4);
        DeblurElement e;
        e.start = e.sampledStart = x;
        e.end = e.sampledEnd = x + w - 1;
        x += w;
        list.push_back(e);
    }
    list.push_back(DeblurElement());
    const float finderFirst = static_cast<float>(list[9].start), finderLast = static_cast<float>(list[13].end);
    QTX_CodeArea area(x, 20);
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.stripScaleInt = 1;
    d.profileLength = x;
    d.mode = 1;
    const float fromWidths = d.EstimateModuleWidth(list, false, false, -1, -1);
    EXPECT_GT(fromWidths, 0.0f);
    EXPECT_NE(5.0f, fromWidths);
    d.dataBarValue = 0;
    d.dataBarContext = &area;
    const struct {
        const char* what;
        float first, last, module;
    } cases[] = {{"the finder window", finderFirst, finderLast, 5.0f},
                 {"read from its other end", finderLast, finderFirst, 5.0f},
                 {"two modules early: not five elements", finderFirst - 8, finderLast - 8, fromWidths},
                 {"five elements of the first character: no finder", 40, 67, fromWidths}};
    for (const auto& c : cases) {
        d.dataBarFinders = {{c.first, c.last}};
        EXPECT_FLOAT_EQ(c.module, d.EstimateModuleWidth(list, false, false, -1, -1)) << c.what;
    }
}

// The DataBar row measure counts 9 modules only where a finder's wide element lies: at the middle
// of a whole two-row DataBar row, or the third of the five elements a finder window covers. A
// character's elements stop at 8; the classic codes keep their own limit.
TEST(MaxModulesAt, NineOnlyAtAFindersWideElement) {
    std::vector<DeblurElement> list(24);  // 23 elements and the closing record
    for (size_t i = 0; i < list.size(); ++i) list[i].start = 10 * static_cast<int>(i), list[i].end = list[i].start + 9;
    QTX_CodeArea area(240, 20);
    OneD_Debluring d(nullptr, nullptr, VLRef<VLMatrix>());
    d.maxBarModules = d.maxSpaceModules = 8;
    EXPECT_EQ(8, d.MaxModulesAt(list, 11)) << "not a DataBar measure";
    d.dataBarContext = &area;
    EXPECT_EQ(8, d.MaxModulesAt(list, 11)) << "no whole row and no finder";
    d.rowSpanModules = 48;
    const int counts[] = {8, 8, 9, 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(counts[i], d.MaxModulesAt(list, 9 + i)) << "whole row, element " << 9 + i;
    d.rowSpanModules = 0;
    d.dataBarFinders = {{42.0f, 88.0f}};  // over elements 4 to 8
    EXPECT_EQ(9, d.MaxModulesAt(list, 6));
    EXPECT_EQ(8, d.MaxModulesAt(list, 5));
    EXPECT_EQ(8, d.MaxModulesAt(list, 11));
    d.dataBarFinders = {{42.0f, 98.0f}};  // six elements: no finder
    EXPECT_EQ(8, d.MaxModulesAt(list, 6));
    d.dataBarFinders.clear();
    d.rowSpanModules = 48;
    list.insert(list.begin(), DeblurElement());
    EXPECT_EQ(8, d.MaxModulesAt(list, 12)) << "an even number of elements has no middle";
    list.erase(list.begin());
    d.maxBarModules = d.maxSpaceModules = 4;
    EXPECT_EQ(4, d.MaxModulesAt(list, 11)) << "a classic code's limit";
}

// A blurred whole top row of DataBar Stacked (48 modules from the first bar to the last) with
// the 3,1,9,1,1 finder: its middle space is measured as the 9 modules it spans.
TEST(DecodeWithOnedDeblur, AWholeDataBarRowCountsItsFindersNineModules) {
    const std::vector<int> modules = {1, 1, 5, 4, 1, 1, 1, 2, 1, 3, 1, 9, 1, 1, 2, 1, 3, 1, 1, 2, 1, 4, 1};
    VLRef<VLMatrix> band = StripOf(modules, 3, 1.2);
    QTX_CodeArea area(band->Cols(), band->Rows());
    area.formatContainer.locatedFormatGroup = LFG_GS1_DATABAR;
    VLRef<VLObjectBase> deblur;
    CreateOnedDeblur(&deblur, nullptr, nullptr);
    StackedRow row;
    StackedRowGroups groups;
    int count = 48, size = 0;
    ASSERT_EQ(0, DecodeWithOnedDeblur(deblur, band, &area, &count, &row, &groups, nullptr, &size, true, 0));
    std::vector<int> widths;
    for (const StackedRowEntry& e : row) widths.push_back(e.group < 0 ? e.width / 10 : -1);
    EXPECT_EQ(modules, widths);
}
