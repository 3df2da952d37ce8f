// GS1 DataBar Expanded: zint's symbols in every encodation method through the row decoder, the
// finder acceptance, the symbol check, the compressed fields and the finder-sequence check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataBarTestSupport.h"
#include "databar/DataBarExpanded.h"
#include "oned/OnedFormats.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using Fragment = QTXDatabarExpandedFragmentDecoder;

bool ReadRow(const std::vector<int>& modules, OnedLineResult& line) {
    CImageParameters params;
    QTXDatabarExpandedDecoder decoder(nullptr, &params);
    decoder.fragmentDecoder = &DataBarExpandedFragmentDecoder();
    OnedRegionRecord region;
    return decoder.DecodeRegion(line, databartest::RunsOf(modules, 10), {}, false, 3, oned::kDataBarExpanded, 0,
                                &region, true, 10);
}

// The runs a thresholded scan line gives at 1.5 px a module: every edge on a whole pixel, so a
// 2-module element reads 2 or 4 px by where it starts, and widths in hundredths of a pixel.
std::vector<ProbeLineRun> RunsAtModuleAndAHalf(const std::vector<int>& modules) {
    std::vector<ProbeLineRun> runs = databartest::RunsOf(modules, 100, 1);
    int boundary = 0, x = 0, start = 0;
    for (ProbeLineRun& r : runs) {
        boundary += r.length;
        // 1.5 x boundary; a half-covered pixel turns dark, so bars take it from their spaces.
        const int end = r.colour == 0 ? (3 * boundary + 1) / 2 : 3 * boundary / 2;
        r.length = end - x;
        r.width = 100 * r.length;
        r.start = start;
        r.startSample = r.firstX = x;
        r.lastSample = r.lastX = end - 1;
        x = end;
        start += r.width;
    }
    return runs;
}

std::string Bits(long long value, int length) {
    std::string s;
    for (int b = length - 1; b >= 0; --b) s += ((value >> b) & 1) ? '1' : '0';
    return s;
}

}  // namespace

TEST(DataBarExpandedRow, ZintSymbolsInEveryMethod) {
    const std::vector<databartest::RowFixture> rows = databartest::LoadRows(31);
    ASSERT_GE(rows.size(), 12u);
    for (const auto& f : rows) {
        OnedLineResult line;
        ASSERT_TRUE(ReadRow(f.modules, line)) << f.label;
        EXPECT_EQ(line.text, f.text) << f.label;
        EXPECT_EQ(line.format, oned::kDataBarExpanded);
        EXPECT_EQ(line.width, 3);
    }
}

// Below two pixels a module, with bars a pixel wider and spaces a pixel narrower at half the
// edges, the rounded element widths of a character may still total 17 and give a wrong value:
// every character is read from its pair sums instead. Of 22 characters one still reads wrong,
// which the symbol check refuses.
TEST(DataBarExpandedRow, FineModulesReadFromPairSums) {
    const std::vector<databartest::RowFixture> rows = databartest::LoadRows(31);
    ASSERT_GE(rows.size(), 12u);
    for (const auto& f : rows) {
        CImageParameters params;
        QTXDatabarExpandedDecoder decoder(nullptr, &params);
        decoder.fragmentDecoder = &DataBarExpandedFragmentDecoder();
        OnedRegionRecord region;
        OnedLineResult line;
        const bool read = decoder.DecodeRegion(line, RunsAtModuleAndAHalf(f.modules), {}, false, 3,
                                               oned::kDataBarExpanded, 0, &region, true, 10);
        if (f.label == "long, eleven finders") {
            EXPECT_TRUE(!read || line.text == f.text) << f.label;
            continue;
        }
        EXPECT_TRUE(read) << f.label;
        EXPECT_EQ(line.text, f.text) << f.label;
    }
}

TEST(DataBarExpandedText, CompressedFieldsByMethod) {
    const std::string gtinGroups = Bits(0, 10) + Bits(0, 10) + Bits(0, 10) + Bits(0, 10);  // 9000000000000
    const std::string gtin = "0190000000000003";
    const long long feb3rd2001 = 1 * 384 + 1 * 32 + 3;
    struct Case {
        const char* name;
        std::string bits;
        bool ok;
        std::string text;
    } cases[] = {
        {"0101, weight 10500 is 3203 with 500", "0" "0101" + gtinGroups + Bits(10500, 15), true, gtin + "3203000500"},
        {"0101, weight 9999 is 3202", "0" "0101" + gtinGroups + Bits(9999, 15), true, gtin + "3202009999"},
        {"0100, 3103", "0" "0100" + gtinGroups + Bits(1750, 15), true, gtin + "3103001750"},
        {"0111000 with date", "0" "0111000" + gtinGroups + Bits(201750, 20) + Bits(feb3rd2001, 16), true,
         gtin + "3102001750" "11010203"},
        {"0111111: 320 and 17", "0" "0111111" + gtinGroups + Bits(201750, 20) + Bits(feb3rd2001, 16), true,
         gtin + "3202001750" "17010203"},
        {"date value 38400: no date AI", "0" "0111000" + gtinGroups + Bits(201750, 20) + Bits(38400, 16), true,
         gtin + "3102001750"},
        {"a weight field above 999999 fails", "0" "0111000" + gtinGroups + Bits(1000000, 20) + Bits(38400, 16),
         false, ""},
        {"a year above 99 fails", "0" "0111000" + gtinGroups + Bits(201750, 20) + Bits(38784, 16), false, ""},
        {"method 1, indicator digit 1", "0" "1" "00" + Bits(1, 4) + gtinGroups, true, "0110000000000007"},
        {"method 1, indicator 12 fails", "0" "1" "00" + Bits(12, 4) + gtinGroups, false, ""},
        {"group value above 999 fails", "0" "0100" + Bits(1000, 10) + Bits(0, 30) + Bits(1, 15), false, ""},
        {"00: general purpose only", "0" "00" "00" + Bits(8 + 11 * 1 + 2, 7), true, "12"},
        {"compressed bits cut short", "0" "0100" + gtinGroups, false, ""},
        {"01101, 3932 and currency", "0" "01101" "00" + gtinGroups + Bits(2, 2) + Bits(978, 10), true,
         gtin + "3932978"},
        {"01101, a currency above 999 fails", "0" "01101" "00" + gtinGroups + Bits(2, 2) + Bits(1000, 10), false, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Fragment::DecodeEncodationMethod(text, c.bits), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
}

TEST(DataBarExpandedText, SymbolCheckOfSixCharacters) {
    // check, A1, right, left, B2, right, left, B1, right: six data characters.
    CImageParameters params;
    QTXDatabarExpandedDecoder decoder(nullptr, &params);
    auto add = [&](int elements, int position, int value) {
        const int id = decoder.AddOnedUnit();
        OnedUnit& u = decoder.Unit(id);
        u.kind = kUnitCharacter;
        u.dataBarCode = position;
        OnedPattern& p = u.candidates[0];
        p = OnedPattern();
        p.score = p.rawScore = 90;
        p.elementCount = elements;
        p.value = p.finderValue = value;
        if (elements == 8) p.moduleWidths[0] = 1;  // each portion is the first weight of its row
        decoder.unitSequence.push_back(id);
    };
    // First data value: linkage 0, method 00, two spare bits, then the numeric pair 12.
    const int values[5] = {0x015, 0, 0, 0, 0};
    for (int check : {554, 132}) {
        decoder.unitSequence.clear();
        add(8, kDbxLeftCharacter, check);
        add(5, kDbxFinder, 0);
        add(8, kDbxRightCharacter, values[0]);
        add(8, kDbxLeftCharacter, values[1]);
        add(5, kDbxFinder, 3);
        add(8, kDbxRightCharacter, values[2]);
        add(8, kDbxLeftCharacter, values[3]);
        add(5, kDbxFinder, 2);
        add(8, kDbxRightCharacter, values[4]);
        std::string text, raw;
        std::vector<int> modules;
        bool linked = true;
        int lowest = 100, average = 0;
        // S = 1 + 185 + 113 + 193 + 62 = 554: the check value is 211 x (6 - 4) + 554 mod 211.
        const bool ok = DataBarExpandedFragmentDecoder().BuildText(decoder, text, raw, nullptr, modules, &linked,
                                                                   &lowest, &average);
        EXPECT_EQ(ok, check == 554) << check;
        if (ok) {
            EXPECT_EQ(text, "12");
            EXPECT_FALSE(linked);
            EXPECT_EQ(modules.size(), 6u * 8 + 3 * 5);
        }
    }
}

TEST(DataBarExpandedSequence, LengthsAndFinderSequences) {
    CImageParameters params;
    auto build = [&](QTXDatabarExpandedDecoder& decoder, int characters, int missingFinder) {
        decoder.unitSequence.clear();
        for (int p = 0, j = 0; j < characters; ++p) {
            const int id = decoder.AddOnedUnit();
            OnedUnit& u = decoder.Unit(id);
            const bool finder = p >= 1 && (p - 1) % 3 == 0;
            u.kind = finder && p == missingFinder ? kUnitGap : kUnitCharacter;
            u.candidates[0] = OnedPattern();
            u.candidates[0].score = 80;
            u.candidates[0].elementCount = finder ? 5 : 8;
            u.candidates[0].finderValue = finder ? 11 : -1;
            if (!finder) ++j;
            decoder.unitSequence.push_back(id);
        }
    };
    auto finderIndexes = [](QTXDatabarExpandedDecoder& decoder) {
        std::vector<int> out;
        for (size_t p = 1; p < decoder.unitSequence.size(); p += 3)
            out.push_back(decoder.Unit(decoder.unitSequence[p]).candidates[0].finderValue);
        return out;
    };
    QTXDatabarExpandedDecoder three(nullptr, &params), four(nullptr, &params), longest(nullptr, &params),
        gap(nullptr, &params);
    build(three, 3, -1);
    EXPECT_FALSE(three.ValidateUnitSequence());
    build(four, 4, -1);
    ASSERT_TRUE(four.ValidateUnitSequence());
    EXPECT_EQ(finderIndexes(four), (std::vector<int>{0, 1}));
    build(longest, 22, -1);
    ASSERT_TRUE(longest.ValidateUnitSequence());
    EXPECT_EQ(finderIndexes(longest), (std::vector<int>{0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10}));
    // Ten characters: A1 E2 B1 D2 C1; the missing third finder becomes a pseudo finder B1.
    build(gap, 10, 7);
    ASSERT_TRUE(gap.ValidateUnitSequence());
    const OnedUnit& pseudo = gap.Unit(gap.unitSequence[7]);
    EXPECT_EQ(pseudo.kind, kUnitCharacter);
    EXPECT_EQ(pseudo.score, 60);
    EXPECT_EQ(pseudo.candidates[0].rawScore, 60);
    EXPECT_EQ(pseudo.candidates[0].elementCount, 0);
    EXPECT_EQ(finderIndexes(gap), (std::vector<int>{0, 9, 2, 7, 4}));
}
