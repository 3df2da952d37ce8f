// GS1 DataBar Omnidirectional: width-set values, finder search, characters, the modulo-79 check
// and GTIN, and whole rows of zint's symbols through the row decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataBarTestSupport.h"
#include "databar/DataBarDecoder.h"
#include "databar/DataBarFragmentDecoders.h"
#include "oned/OnedFormats.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using Base = QTXDatabarFragmentDecoder;
const QTXDataBarOmnidirectionalFragmentDecoder& Omni() { return DataBarOmnidirectionalFragmentDecoder(); }

struct RowRead {
    bool ok = false;
    OnedLineResult line;
};

RowRead ReadRow(const std::vector<int>& modules, int rowNumber = 7) {
    CImageParameters params;
    QTXDatabarDecoder decoder(nullptr, &params);
    decoder.fragmentDecoder = &Omni();
    RowRead r;
    OnedRegionRecord region;
    r.ok = decoder.DecodeRegion(r.line, databartest::RunsOf(modules, 10), {}, false, rowNumber, oned::kDataBarOmni, 0,
                                &region, true, 10);
    return r;
}

}  // namespace

TEST(DataBarWidths, CombinationsAndWidthSetValues) {
    EXPECT_EQ(Base::Combinations(17, 5), 6188);
    EXPECT_EQ(Base::Combinations(4, 0), 1);
    EXPECT_EQ(Base::Combinations(3, 5), 0);
    const int narrowFirst[4] = {1, 1, 1, 9}, wideFirst[4] = {9, 1, 1, 1}, mixed[4] = {2, 3, 1, 6};
    EXPECT_EQ(Base::GetWidthsValue(narrowFirst, 4, 9, true), 0);
    EXPECT_EQ(Base::GetWidthsValue(wideFirst, 4, 9, true), 164);
    EXPECT_EQ(Base::GetWidthsValue(mixed, 4, 8, false), 52);
    // Outside 2..7 elements or at 20 modules the value is 0.
    const int one[1] = {3}, eight[8] = {1, 1, 1, 1, 1, 1, 1, 1}, wide[4] = {5, 5, 5, 5};
    EXPECT_EQ(Base::GetWidthsValue(one, 1, 8, false), 0);
    EXPECT_EQ(Base::GetWidthsValue(eight, 8, 8, false), 0);
    EXPECT_EQ(Base::GetWidthsValue(wide, 4, 8, false), 0);
}

TEST(DataBarWidths, ElementWidthsFromPairSums) {
    // Widths 2 1 3 1 1 2 (10 modules): sums 3 4 4 2; read back with the first width forced to 1
    // and the smallest odd-index width brought to 1.
    const int sums[4] = {3, 4, 4, 2};
    int w[6];
    Base::ElementWidthsFromPairSums(sums, w, 10, 3);
    EXPECT_EQ(std::vector<int>(w, w + 6), (std::vector<int>{2, 1, 3, 1, 1, 2}));
    EXPECT_FLOAT_EQ(Base::FinderRatioScore(10, 2), 100.0f);
    EXPECT_FLOAT_EQ(Base::FinderRatioScore(5, 2), 50.0f);
    EXPECT_FLOAT_EQ(Base::FinderRatioScore(15, 2), 75.0f);
    EXPECT_FLOAT_EQ(Base::FinderRatioScore(1, 0), 0.0f);
}

TEST(DataBarGtin, CheckCombinationAndLinkage) {
    struct Case {
        const char* name;
        int values[4];
        int portions[4];
        int combination;
        bool ok;
        const char* text;
        bool linked;
    } cases[] = {
        {"finders 8 and 8: 80 becomes 78", {0, 0, 0, 1}, {78, 0, 0, 0}, 80, true, "00000000000017", false},
        {"78 without both decrements fails", {0, 0, 0, 1}, {80, 0, 0, 0}, 80, false, "", false},
        {"combination 0 stays 0", {0, 0, 0, 0}, {79, 0, 0, 0}, 0, true, "00000000000000", false},
        {"10^13: linkage and fourteen zeros", {1380, 202, 621, 1489}, {0, 0, 0, 0}, 0, true, "00000000000000", true},
        {"2·10^13 or more is no GTIN", {2760, 404, 1242, 2978}, {0, 0, 0, 0}, 0, false, "", false},
    };
    for (const Case& c : cases) {
        std::string text;
        bool linked = false;
        EXPECT_EQ(QTXDataBarOmnidirectionalFragmentDecoder::BuildGtinText(c.values, c.portions, text, c.combination,
                                                                          &linked),
                  c.ok)
            << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(linked, c.linked) << c.name;
    }
}

TEST(DataBarOmniCharacter, RepairOfOneModuleAndFailures) {
    // Inner left character of zint's 2001234567890 as read (DataBar position 2, elements 14..21).
    const std::vector<int> modules = databartest::LoadRows(29).front().modules;
    auto decode = [&](std::vector<int> widths, int position, OnedUnit& unit) {
        databar::MatchContext mc(oned::kDataBarOmni);
        unit = OnedUnit();
        unit.dataBarCode = position;
        return Omni().DecodeCharacter(&mc.ctx, widths.data(), unit);
    };
    std::vector<int> inner(modules.begin() + 14, modules.begin() + 22);
    for (int& w : inner) w *= 10;
    OnedUnit clean;
    ASSERT_TRUE(decode(inner, kDbInnerLeft, clean));
    // Row order 15 20 20 10 20 10 50 10 (reversed when read): half a module more on the wide
    // element rounds the total to 16; taking the module back there restores the character.
    std::vector<int> off = inner;
    off[6] += 5;
    OnedUnit unit;
    ASSERT_TRUE(decode(off, kDbInnerLeft, unit));
    EXPECT_EQ(unit.candidates[0].value, clean.candidates[0].value);
    // Half a module more on a narrow element: the wide element still scores best and takes the
    // correction (a different character, caught later by the check).
    off = inner;
    off[0] += 5;
    ASSERT_TRUE(decode(off, kDbInnerLeft, unit));
    EXPECT_EQ(std::vector<int>(unit.candidates[0].moduleWidths, unit.candidates[0].moduleWidths + 8),
              (std::vector<int>{1, 4, 1, 2, 1, 2, 2, 2}));
    // Two elements rounded up: two modules off, refused.
    off[2] += 5;
    EXPECT_FALSE(decode(off, kDbInnerLeft, unit));
    // An outer character (16 modules) with an odd sum of odd elements, and a zero module width.
    EXPECT_FALSE(decode({20, 10, 10, 10, 10, 10, 10, 80}, kDbOuterLeft, unit));
    EXPECT_FALSE(decode({1, 1, 1, 1, 1, 1, 1, 1}, kDbOuterLeft, unit));
    EXPECT_FALSE(decode({0, 0, 0, 0, 0, 0, 0, 0}, kDbInnerRight, unit));
}

TEST(DataBarOmniRow, ZintSymbolsReadAsGtin) {
    const std::vector<databartest::RowFixture> rows = databartest::LoadRows(29);
    ASSERT_GE(rows.size(), 5u);
    for (const auto& f : rows) {
        const RowRead r = ReadRow(f.modules, 9);
        ASSERT_TRUE(r.ok) << f.text;
        EXPECT_EQ(r.line.text, f.text);
        EXPECT_EQ(r.line.format, oned::kDataBarOmni);
        // The row number stands for width and height; the confidence is the text's times 2, uncapped.
        EXPECT_EQ(r.line.width, 9);
        EXPECT_EQ(r.line.height, 9);
        EXPECT_GT(r.line.confidence, 100) << f.text;
        EXPECT_EQ(r.line.moduleCounts.size(), 42u);
        std::vector<int> inner(f.modules.begin() + 1, f.modules.begin() + 43);
        std::vector<int> counted(r.line.moduleCounts.begin(), r.line.moduleCounts.end());
        EXPECT_EQ(counted, inner) << "module widths in row order";
    }
}

TEST(DataBarOmniRow, FinderPositionAndHalves) {
    const std::vector<int> modules = databartest::LoadRows(29).front().modules;
    // Guard bar and two character elements dropped: the left finder starts at element 7.
    EXPECT_FALSE(ReadRow(std::vector<int>(modules.begin() + 2, modules.end())).ok);
    // A row read backwards is no symbol for the forward search (its finders face the wrong way).
    std::vector<int> reversed(modules.rbegin(), modules.rend());
    EXPECT_FALSE(ReadRow(reversed).ok);
    // A changed character breaks the modulo-79 check.
    std::vector<int> changed = modules;
    std::swap(changed[3], changed[5]);
    const RowRead r = ReadRow(changed);
    EXPECT_FALSE(r.ok);
}

TEST(DataBarFinderSearch, OffsetLimitsByFormat) {
    const std::vector<int> modules = databartest::LoadRows(29).front().modules;
    auto leftFinder = [&](int64_t format, int extraPairs) {
        std::vector<int> m;
        for (int i = 0; i < extraPairs; ++i) m.push_back(1), m.push_back(1);
        m.insert(m.end(), modules.begin(), modules.end());
        const std::vector<ProbeLineRun> runs = databartest::RunsOf(m, 10);
        CImageParameters params;
        QTXDatabarDecoder decoder(nullptr, &params);
        databar::MatchContext mc(format);
        mc.ctx.decoder = &decoder;
        mc.ctx.runs = &runs;
        std::vector<int> ids, unused;
        if (!Omni().DecodeFragment(&mc.ctx, 0, static_cast<int>(runs.size()) - 1, ids, unused, true, false)) return -1;
        return decoder.Unit(ids.back()).firstRun;
    };
    // The finder lies 9 elements past the first bar; Omnidirectional looks at offsets 8..15.
    EXPECT_EQ(leftFinder(oned::kDataBarOmni, 0), 9);
    EXPECT_EQ(leftFinder(oned::kDataBarOmni, 3), 15);
    EXPECT_EQ(leftFinder(oned::kDataBarOmni, 4), -1);
    // Stacked Omnidirectional rows start at offset 0 and stop after 11.
    EXPECT_EQ(leftFinder(oned::kDataBarStackedOmni, 1), 11);
    EXPECT_EQ(leftFinder(oned::kDataBarStackedOmni, 2), -1);
}

TEST(DataBarOmniRow, TruncatedBelowTwentyFiveModulesAlongTheSide) {
    // 92 modules of 3 px from the first character to the last; upright and turned by 90 degrees.
    const struct {
        int corners[4][2];
        bool truncated;
    } cases[] = {
        {{{0, 0}, {276, 0}, {276, 72}, {0, 72}}, true},     // 24 modules
        {{{0, 0}, {276, 0}, {276, 75}, {0, 75}}, false},    // 25 modules
        {{{75, 0}, {75, 276}, {0, 276}, {0, 0}}, false},    // 25 modules, turned: no height in y
        {{{72, 0}, {72, 276}, {0, 276}, {0, 0}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(databar::IsTruncatedHeight(c.corners), c.truncated) << c.corners[3][1];
}
