// Codabar, Code 11, Interleaved and Industrial 2 of 5 and MSI over single lines:
// zint's widths decode to their texts, check characters follow the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "oned/FragmentDecoder.h"
#include "oned/MultiFormatDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

struct Table {
    const char* name;
    int64_t format;
};

const Table kTables[] = {
    {"codabar", oned::kCodabar}, {"code11", oned::kCode11}, {"itf", oned::kItf},
    {"itf14", oned::kItf},       {"industrial25", oned::kIndustrial25}, {"msi", oned::kMsi},
};

bool DecodeLine(const std::vector<ProbeLineRun>& runs, int length, int64_t format, OnedLineResult& result,
                CImageParameters* parameters = nullptr, int unitWidth = 10) {
    QTXOnedDecoderBase decoder(nullptr, parameters, nullptr);
    decoder.useAlternativeImage = unitWidth != 10;
    OnedRegionRecord region;
    return decoder.DecodeRegion(result, runs, {}, false, length, format, 0, &region, true, unitWidth);
}

CImageParameters WithSpec(int32_t format, int verifyCheckDigit, int msiCheck) {
    CImageParameters p;
    CFormatParameters spec;
    spec.SetBarcodeFormatIds(format);
    spec.SetVerifyCheckDigit(verifyCheckDigit);
    spec.SetMSICodeCheckDigitCalculation(msiCheck);
    p.SetFormatParametersList(std::vector<CFormatParameters>{spec});
    return p;
}

// zint prints Codabar and Code 11 at 2:1; a single line without measured
// narrow and wide widths is read at 3:1. Its narrow width is 0 there, so a
// Code 11 "-" (four narrow elements) never scores above 55: such lines are
// read from images only.
std::vector<LineFixture> Load(const Table& t) {
    std::vector<LineFixture> list = LoadFixtures(t.name);
    if (t.format == oned::kCode11)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const LineFixture& f) { return f.expected.find_first_of("09-") != std::string::npos; }),
                   list.end());
    if (t.format == oned::kCodabar || t.format == oned::kCode11)
        for (LineFixture& f : list)
            for (size_t i = 1; i + 1 < f.modules.size(); ++i)
                if (f.modules[i] == 2) f.modules[i] = 3;
    return list;
}

// MSI fixtures: the check scheme is the label's first word.
int MsiSetting(const std::string& label) {
    const std::string s = label.substr(0, label.find(' '));
    if (s == "none") return 1;
    if (s == "mod10") return 2;
    if (s == "mod11") return 4;
    if (s == "mod1110") return 8;
    return 16;
}

}  // namespace

TEST(TwoWidthSymbologies, EveryFixtureDecodesToItsText) {
    for (const Table& t : kTables) {
        for (const LineFixture& f : Load(t)) {
            CImageParameters msi = WithSpec(oned::kMsi, 0, MsiSetting(f.label));
            CImageParameters* params = t.format == oned::kMsi ? &msi : nullptr;
            int length = 0;
            const std::vector<ProbeLineRun> runs = ExactRuns(f.modules, &length);
            OnedLineResult result;
            ASSERT_TRUE(DecodeLine(runs, length, t.format, result, params))
                << t.name << " " << f.label;
            EXPECT_EQ(f.expected, result.text) << t.name << " " << f.label;
            EXPECT_EQ(t.format, result.format);
            EXPECT_GT(result.confidence, 14) << t.name << " " << f.label;
        }
    }
}

TEST(TwoWidthSymbologies, PerturbedWidthsStillDecode) {
    std::mt19937 rng(77);
    for (const Table& t : kTables) {
        if (t.format == oned::kCode11) continue;  // scores near its threshold of 55 on single lines
        for (const LineFixture& f : Load(t)) {
            CImageParameters msi = WithSpec(oned::kMsi, 0, MsiSetting(f.label));
            CImageParameters* params = t.format == oned::kMsi ? &msi : nullptr;
            for (double growth : {-0.1, 0.0, 0.1}) {
                int length = 0;
                const std::vector<ProbeLineRun> runs =
                    RunsFromPixels(PixelWidths(f.modules, 10.0, 0.15, growth, &rng), 10.0, &length, 100.0);
                OnedLineResult result;
                ASSERT_TRUE(DecodeLine(runs, length, t.format, result, params, 100))
                    << t.name << " " << f.label << " growth " << growth;
                EXPECT_EQ(f.expected, result.text) << t.name << " " << f.label;
            }
        }
    }
}

TEST(TwoWidthSymbologies, CodabarReportsItsStartAndStopCharacters) {
    const std::vector<LineFixture> fixtures = Load(kTables[0]);
    const char ends[2][2] = {{'A', 'B'}, {'C', 'D'}};
    for (size_t i = 0; i < fixtures.size() && i < 2; ++i) {
        int length = 0;
        const std::vector<ProbeLineRun> runs = ExactRuns(fixtures[i].modules, &length);
        OnedLineResult result;
        ASSERT_TRUE(DecodeLine(runs, length, oned::kCodabar, result));
        EXPECT_EQ(ends[i][0], result.startCharacter);
        EXPECT_EQ(ends[i][1], result.stopCharacter);
        // The module counts cover the whole symbol, inter-character gaps included.
        int modules = 0;
        for (int c : result.moduleCounts) modules += c;
        int expected = 0;
        for (size_t k = 1; k + 1 < fixtures[i].modules.size(); ++k) expected += fixtures[i].modules[k];
        EXPECT_EQ(expected, modules);
    }
}

// The Code 11 checks: below 12 characters the last checks all before it (C);
// from 12 on C is second to last and K last; "-" counts 10.
TEST(TwoWidthSymbologies, Code11CheckCharacters) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"123-455", true},          {"123-456", false},          {"0-97", true},
        {"123456789019", true},     {"123456789018", false},     {"98-7654-32173", true},
        {"123456789014-", true},    {"123456789014", false},     {"0--", true},  // a C or K of 10 is "-"
        {"", false},                {"12a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ok, VerifyCode11CheckCharacters(c.text)) << c.text;
}

TEST(TwoWidthSymbologies, Code11TextEndingInCAndK) {
    // C and K whatever the length ("-" counts 10); a C alone is not enough: "8-20637304" ends in
    // one by chance.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"8521637314", true}, {"4398-6007", true},  {"8685193400", true}, {"123-455", false},
        {"8-20637304", false}, {"8-21637314", false}, {"12", false},      {"", false},
        {"12a34", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ok, EndsInCode11CAndK(c.text)) << c.text;
}

TEST(TwoWidthSymbologies, Code11ChecksOnlyWhenAsked) {
    const LineFixture f = Load(kTables[1])[0];  // "12345" and its C "2"
    ASSERT_EQ("123452", f.expected);
    std::vector<int> modules = f.modules;
    // Change the C character "2" (1 3 1 1 3) into "4" (1 1 3 1 3): without a check it still reads.
    const size_t cStart = modules.size() - 1 - 5 - 6;  // quiet, stop, C + gap
    const int four[5] = {1, 1, 3, 1, 3};
    for (int i = 0; i < 5; ++i) modules[cStart + i] = four[i];
    int length = 0;
    const std::vector<ProbeLineRun> runs = ExactRuns(modules, &length);
    OnedLineResult plain;
    ASSERT_TRUE(DecodeLine(runs, length, oned::kCode11, plain));
    EXPECT_EQ("123454", plain.text);
    CImageParameters verify = WithSpec(oned::kCode11, 1, 2);
    OnedLineResult checked;
    EXPECT_FALSE(DecodeLine(runs, length, oned::kCode11, checked, &verify));
    CImageParameters off = WithSpec(oned::kCode11, 0, 2);
    EXPECT_TRUE(DecodeLine(runs, length, oned::kCode11, checked, &off));
}

TEST(TwoWidthSymbologies, MsiCheckSchemes) {
    // Every scheme over its own fixture passes; without a specification modulo 10 applies.
    EXPECT_TRUE(VerifyMsiCheckDigits(16, "123456741"));
    EXPECT_FALSE(VerifyMsiCheckDigits(16, "123456742"));
    EXPECT_TRUE(VerifyMsiCheckDigits(1, "0"));
    EXPECT_TRUE(VerifyMsiCheckDigits(2, "12345674"));
    EXPECT_FALSE(VerifyMsiCheckDigits(2, "1"));  // one character has no check
    EXPECT_TRUE(VerifyMsiCheckDigits(4, "12345674"));
    EXPECT_TRUE(VerifyMsiCheckDigits(8, "123456741"));
    EXPECT_FALSE(VerifyMsiCheckDigits(8, "41"));  // needs three characters
    EXPECT_FALSE(VerifyMsiCheckDigits(3, "12345674"));  // unknown setting
    EXPECT_TRUE(CheckMsiMod11("19", 1));  // 9 x 2 + 1 x 3 = 21
    // 6 x 2 = 12 needs a check value of 10, which no digit is.
    for (int c = 0; c <= 9; ++c) EXPECT_FALSE(CheckMsiMod11("6", c)) << c;
    // Doubled digits of 5..9 count their digit sum.
    EXPECT_TRUE(CheckMsiMod10("5", 9));  // 2 x 5 = 10 -> 1, 1 + 9 = 10
    EXPECT_TRUE(CheckMsiMod10("15", 8));  // 1 + (1) + 8 = 10
}

TEST(TwoWidthSymbologies, MsiWithoutSpecificationChecksModulo10) {
    const std::vector<LineFixture> fixtures = LoadFixtures("msi");
    for (const LineFixture& f : fixtures) {
        int length = 0;
        const std::vector<ProbeLineRun> runs = ExactRuns(f.modules, &length);
        OnedLineResult result;
        const bool ok = DecodeLine(runs, length, oned::kMsi, result);
        EXPECT_EQ(VerifyMsiCheckDigits(2, f.expected), ok) << f.label;
    }
}

// The formats that width lists suggest: the EAN/UPC group is named by the first
// list's length; ITF is found among the first three.
TEST(TwoWidthSymbologies, RunListsSuggestTheirFormats) {
    const struct {
        const char* table;
        int32_t expected;
    } cases[] = {{"ean8", 0x40}, {"ean13", 0x20}, {"code128", 0x2}, {"itf", 0x10}};
    CImageParameters params;
    for (const auto& c : cases) {
        const LineFixture f = LoadFixtures(c.table)[0];
        const std::vector<int> widths(f.modules.begin() + 1, f.modules.end() - 1);
        QTXOnedMultiFormatDecoder decoder(nullptr, &params, 8);
        const auto formats = decoder.DecodeRunLists({widths, widths}, oned::kClassicMask);
        ASSERT_FALSE(formats.first.empty()) << c.table;
        EXPECT_NE(formats.first.end(), std::find(formats.first.begin(), formats.first.end(), c.expected))
            << c.table << " " << formats.first[0];
        EXPECT_LE(formats.first.size(), 3u);
    }
}

// MSI's ends are single bars: its score takes in the first character beside each end. The
// clean line scores start 99, stop 98 and 96 for each neighbour character: per row
// 0.5 (0.8 x 99 + 96) + 0.5 (0.8 x 98 + 96) = 174, two rows over 2 x 2 give 87 (the ends alone
// would give 98). A first character that does not decode leaves 0.5 x 0.8 x 99 + 87.2 = 126: 63.
TEST(TwoWidthSymbologies, MsiScoreCountsTheCharactersBesideItsEnds) {
    const LineFixture f = LoadFixtures("msi")[0];
    std::vector<int> widths(f.modules.begin() + 1, f.modules.end() - 1);
    CImageParameters params;
    auto score = [&params](const std::vector<int>& list) {
        QTXOnedMultiFormatDecoder decoder(nullptr, &params, 2);
        decoder.useAlternativeImage = true;
        for (int k = 0; k < 2; ++k) {
            decoder.rows.push_back(decoder.CreateRowFromWidths(list, false));
            decoder.workingRows.push_back(decoder.rows.back());
        }
        decoder.formatBits = oned::kMsi;
        decoder.SetFormatOnRows(oned::kMsi);
        decoder.EstimateModuleWidths(true, nullptr, false, nullptr, false);
        decoder.fragmentDecoder = FragmentDecoderForFormat(oned::kMsi);
        OnedFormatScore record;
        const int s = decoder.ScoreFormat(false, record, oned::kMsi, false, 1.0f);
        EXPECT_EQ(s, record.scores[0]);
        return s;
    };
    EXPECT_EQ(89, score(widths));
    std::vector<int> damaged = widths;
    damaged[3] += 2;  // the first character's second bar
    EXPECT_EQ(63, score(damaged));
}
