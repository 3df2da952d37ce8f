// GS1 DataBar Limited through the generic 1D decoder: zint's symbols, the character spans, the
// check character and the linkage value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DataBarTestSupport.h"
#include "databar/DataBarLimited.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const QTXDatabarLimitedFragmentDecoder& Limited() { return DataBarLimitedFragmentDecoder(); }

bool ReadRow(const std::vector<int>& modules, OnedLineResult& line) {
    CImageParameters params;
    QTXOnedDecoder decoder(nullptr, &params);
    OnedRegionRecord region;
    return decoder.DecodeRegion(line, databartest::RunsOf(modules, 10), {}, false, 5, oned::kDataBarLimited, 0,
                                &region, true, 10);
}

}  // namespace

TEST(DataBarLimitedRow, ZintSymbolsReadAsGtin) {
    const std::vector<databartest::RowFixture> rows = databartest::LoadRows(30);
    ASSERT_GE(rows.size(), 4u);
    for (const auto& f : rows) {
        OnedLineResult line;
        ASSERT_TRUE(ReadRow(f.modules, line)) << f.text;
        EXPECT_EQ(line.text, f.text);
        EXPECT_EQ(line.format, oned::kDataBarLimited);
    }
}

TEST(DataBarLimitedRow, CharacterSpansMustFit) {
    // The right character one module short (25 of 26): no position of the row fits.
    std::vector<int> modules = databartest::LoadRows(30).front().modules;
    OnedLineResult line;
    ASSERT_TRUE(ReadRow(modules, line));
    int k = 1 + 28;
    while (modules[static_cast<size_t>(k)] < 2) ++k;
    --modules[static_cast<size_t>(k)];
    EXPECT_FALSE(ReadRow(modules, line));
}

TEST(DataBarLimitedRow, ModuleGrowingAlongTheRow) {
    // Each element's width grows with its place along the row, as on a symbol seen at a slant.
    // At 12 % the one module of the whole symbol puts the left character at 25 modules and the
    // right one at 27; each outer character taking its own module still finds the symbol. At
    // 50 % the outer modules differ by more than a fifth.
    const databartest::RowFixture f = databartest::LoadRows(30).front();
    const struct {
        double growth;
        bool reads;
    } cases[] = {{0.0, true}, {0.12, true}, {0.5, false}};
    for (const auto& c : cases) {
        std::vector<ProbeLineRun> runs = databartest::RunsOf(f.modules, 100);
        const double total = runs.back().start + runs.back().width;
        int start = 0;
        for (ProbeLineRun& r : runs) {
            const double centre = r.start + r.width / 2.0;
            r.width = static_cast<int>(std::lround(r.width * (1.0 + c.growth * centre / total)));
            r.start = start;
            start += r.width;
        }
        CImageParameters params;
        QTXOnedDecoder decoder(nullptr, &params);
        OnedRegionRecord region;
        OnedLineResult line;
        EXPECT_EQ(c.reads, decoder.DecodeRegion(line, runs, {}, false, 5, oned::kDataBarLimited, 0, &region, true, 10))
            << c.growth;
        if (c.reads) { EXPECT_EQ(f.text, line.text) << c.growth; }
    }
}

TEST(DataBarLimitedCheck, PairSumsAndModuleWidth) {
    databar::MatchContext mc(oned::kDataBarLimited);
    auto decode = [&](std::vector<int> w) {
        OnedUnit unit;
        return Limited().DecodeCharacter(&mc.ctx, w.data(), unit);
    };
    // 3 + 4 of 17 modules scale to a pair of 7: refused; all-zero widths: no module width.
    EXPECT_FALSE(decode({30, 40, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}));
    EXPECT_FALSE(decode(std::vector<int>(14, 0)));
    OnedPattern p;
    const int zeros[14] = {};
    EXPECT_FALSE(QTXDatabarLimitedFragmentDecoder::DecodeDataCharacter(&mc.ctx, p, zeros, 0));
}

TEST(DataBarLimitedText, LinkageValueAndCheck) {
    CImageParameters params;
    QTXOnedDecoder decoder(nullptr, &params);
    auto unit = [&](int value) {
        const int id = decoder.AddOnedUnit();
        OnedPattern& p = decoder.Unit(id).candidates[0];
        p = OnedPattern();
        p.score = p.rawScore = 90;
        p.elementCount = 14;
        p.value = value;
        p.moduleWidths[0] = 1;  // checksum portions: the first weight of each side
        decoder.unitSequence.push_back(id);
        return id;
    };
    struct Case {
        int left, check, right;
        bool ok;
        const char* text;
        bool linked;
    } cases[] = {
        {1000776, 21, 5, true, "00000000000055", true},  // 1 + 20 = 21; the linkage part dropped
        {1000775, 21, 5, true, "20151315175304", false},
        {0, 20, 5, false, "", false},
    };
    for (const Case& c : cases) {
        decoder.unitSequence.clear();
        unit(c.left);
        unit(c.check);
        unit(c.right);
        std::string text, raw;
        std::vector<int> modules;
        bool linked = false;
        int lowest = 100, average = 0;
        EXPECT_EQ(Limited().BuildText(decoder, text, raw, nullptr, modules, &linked, &lowest, &average), c.ok) << c.left;
        EXPECT_EQ(text, c.text) << c.left;
        EXPECT_EQ(linked, c.linked) << c.left;
    }
}

// The row-by-row reading of whole areas: one row into left, check and right character, whose text
// is the symbol's.
TEST(DataBarLimitedRow, RowReaderForWholeAreas) {
    for (const auto& f : databartest::LoadRows(30)) {
        CImageParameters params;
        QTXOnedDecoder decoder(nullptr, &params);
        decoder.fragmentDecoder = &Limited();
        const std::vector<ProbeLineRun> runs = databartest::RunsOf(f.modules, 10);
        int first = -1, last = -1;
        ASSERT_TRUE(ReadLimitedRow(decoder, runs, &first, &last)) << f.text;
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 42);
        std::string text, bytes;
        std::vector<int> modules;
        int confidence = 100;
        bool composite = true;
        ASSERT_TRUE(decoder.DecodeTextFromCandidates(text, bytes, modules, {}, false, &confidence, &composite, false,
                                                     runs));
        EXPECT_EQ(text, f.text);
        EXPECT_FALSE(composite);
        // Too few elements for a symbol: nothing, and an empty sequence.
        const std::vector<ProbeLineRun> cut(runs.begin(), runs.begin() + 42);
        EXPECT_FALSE(ReadLimitedRow(decoder, cut, &first, &last)) << f.text;
        EXPECT_TRUE(decoder.unitSequence.empty());
    }
}
