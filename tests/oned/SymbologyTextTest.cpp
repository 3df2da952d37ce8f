#include <gtest/gtest.h>

#include <algorithm>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

void Append(std::vector<int>& m, const int* row, int n) { m.insert(m.end(), row, row + n); }

// Quiet zone, Code 128 start row, the values, their check character, stop, quiet zone.
std::vector<int> Code128Line(int startRow, const std::vector<int>& values, int checkOffset = 0) {
    OnedSymbologyDescriptor d;
    Code128FragmentDecoder().GetSymbologyDescriptor(d, false);
    std::vector<int> m{10};
    Append(m, GuardPatternTable::kStart[startRow], 6);
    int sum = startRow + 100;
    for (size_t i = 0; i < values.size(); ++i) {
        Append(m, d.Row(values[i]), 6);
        sum += values[i] * static_cast<int>(i + 1);
    }
    Append(m, d.Row((sum + checkOffset) % 103), 6);
    Append(m, GuardPatternTable::kStop[3], 7);
    m.push_back(10);
    return m;
}

std::vector<int> Code39Line(const std::string& text) {
    static const std::string kSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    OnedSymbologyDescriptor d;
    Code39FragmentDecoder().GetSymbologyDescriptor(d, false);
    std::vector<int> m{10};
    Append(m, GuardPatternTable::kStart[7], 9);
    for (char c : text) {
        m.push_back(1);
        Append(m, d.Row(static_cast<int>(kSet.find(c))), 9);
    }
    m.push_back(1);
    Append(m, GuardPatternTable::kStop[5], 9);
    m.push_back(10);
    return m;
}

std::vector<int> Code93Line(const std::vector<int>& data, int kOffset = 0) {
    OnedSymbologyDescriptor d;
    Code93FragmentDecoder().GetSymbologyDescriptor(d, false);
    std::vector<int> values = data;
    int c = 0, k = 0;
    for (size_t i = 0; i < values.size(); ++i) c += values[values.size() - 1 - i] * static_cast<int>(i % 20 + 1);
    values.push_back(c % 47);
    for (size_t i = 0; i < values.size(); ++i) k += values[values.size() - 1 - i] * static_cast<int>(i % 15 + 1);
    values.push_back((k + kOffset) % 47);
    std::vector<int> m{10};
    Append(m, GuardPatternTable::kStart[2], 6);
    for (int v : values) Append(m, d.Row(v), 6);
    Append(m, GuardPatternTable::kStop[2], 7);
    m.push_back(10);
    return m;
}

// Quiet zone, guard, the left-set rows (10 to 19: number set B), middle guard,
// the right-set rows, guard, quiet zone.
std::vector<int> EanLine(const std::vector<int>& left, const std::vector<int>& right) {
    OnedSymbologyDescriptor l, r;
    EanUpcFragmentDecoder().GetSymbologyDescriptor(l, false);
    EanUpcFragmentDecoder().GetSymbologyDescriptor(r, true);
    std::vector<int> m{10, 1, 1, 1};
    for (int v : left) Append(m, l.Row(v), 4);
    m.insert(m.end(), {1, 1, 1, 1, 1});
    for (int v : right) Append(m, r.Row(v), 4);
    m.insert(m.end(), {1, 1, 1, 10});
    return m;
}

bool Decode(const std::vector<int>& modules, int64_t format, OnedLineResult& result,
            const OnedDecodeControl* control = nullptr) {
    static CImageParameters parameters;
    QTXOnedDecoderBase decoder(nullptr, control ? &parameters : nullptr, control);
    int length = 0;
    const std::vector<ProbeLineRun> runs = ExactRuns(modules, &length);
    OnedRegionRecord region;
    return decoder.DecodeRegion(result, runs, {}, false, length, format, 0, &region, true, 10);
}

}  // namespace

TEST(Code128Text, CodeSetsShiftAndFunctionCharacters) {
    struct Case {
        const char* what;
        int startRow;
        std::vector<int> values;
        std::string text;
        std::string raw;
    };
    const Case cases[] = {
        {"set C digit pair", 5, {5}, "05", "05"},
        // FNC4 characters are ISO-8859-1: UTF-8 in the text, one byte each in the raw bytes.
        {"one FNC4", 4, {100, 33, 34}, "\u00C1" "B", "\xC1" "B"},
        {"two FNC4 latch", 4, {100, 100, 33, 34}, "\u00C1\u00C2", "\xC1\xC2"},
        {"FNC4 inside the latch", 4, {100, 100, 33, 100, 34, 35}, "\u00C1" "B" "\u00C3", "\xC1" "B" "\xC3"},
        {"shift from A", 3, {33, 98, 65, 65}, "Aa\x01", "Aa\x01"},
        {"FNC1 first", 4, {102, 33, 102, 34}, "{GS}A{GS}B", "\x1D" "A\x1D" "B"},
        {"FNC1 later", 4, {33, 102, 34}, "AB", "AB"},
        {"FNC2 and FNC3", 4, {97, 33, 96, 34}, "AB", "AB"},
        {"code set change", 4, {33, 99, 12}, "A12", "A12"},
        {"line feed after a single FNC4 inside the latch", 3, {101, 101, 101, 74}, "\n", "\n"},
    };
    for (const Case& c : cases) {
        OnedLineResult result;
        ASSERT_TRUE(Decode(Code128Line(c.startRow, c.values), oned::kCode128, result)) << c.what;
        EXPECT_EQ(c.text, result.text) << c.what;
        EXPECT_EQ(c.raw, std::string(result.rawBytes.begin(), result.rawBytes.end())) << c.what;
        EXPECT_EQ(0, result.startCharacter) << c.what;
    }
    OnedLineResult wrong;
    EXPECT_FALSE(Decode(Code128Line(4, {33, 34}, 1), oned::kCode128, wrong));  // check character off by one
}

TEST(Code128Text, Gs1FixtureCarriesSeparators) {
    for (const LineFixture& f : LoadFixtures("gs1_128")) {
        int length = 0;
        const std::vector<ProbeLineRun> runs = ExactRuns(f.modules, &length);
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        OnedLineResult result;
        OnedRegionRecord region;
        ASSERT_TRUE(decoder.DecodeRegion(result, runs, {}, false, length, oned::kCode128, 0, &region, true, 10));
        EXPECT_EQ(f.expected, result.text);
        EXPECT_EQ(0x1D, result.rawBytes.at(0));
        EXPECT_EQ(1, region.firstRun);
        EXPECT_EQ(static_cast<int>(runs.size()) - 2, region.lastRun);
        // Start/stop scoring looks at the region's own runs, quiet zones left out.
        const std::vector<ProbeLineRun> code(runs.begin() + 1, runs.end() - 1);
        OnedRegionRecord scored;
        Code128FragmentDecoder().ScoreStartStopPatterns(code, &scored, oned::kCode128, false);
        EXPECT_EQ(96, scored.endScore);  // (97 + 96) >> 1: six and seven perfect elements
    }
}

TEST(Code39Text, StartStopDetailsAndFullAscii) {
    OnedLineResult result;
    // The mod-43 check character of "ABC" is "C" (10 + 11 + 12 = 33 -> "X"); it stays in the text.
    ASSERT_TRUE(Decode(Code39Line("ABCX"), oned::kCode39, result));
    EXPECT_EQ("ABCX", result.text);
    EXPECT_EQ('*', result.startCharacter);
    EXPECT_EQ('*', result.stopCharacter);

    struct Case {
        std::string line;
        int32_t mask;
        int64_t decodeAs;
        std::string text;
        int64_t format;
    };
    const Case cases[] = {
        {"+A", 0x401, 0x1, "a", 0x400},       // validated Full ASCII
        {"+A", 0x400, 1025, "a", 0x400},      // Full ASCII, not validated
        {"+A", 0x1, 0x1, "+A", 0x1},          // plain
        {"+1", 0x401, 0x1, "+1", 0x1},        // a pair that means nothing: the whole code is plain
        {"+1X", 0x400, 1025, "+1X", 0x400},   // not validated: the shift stays as a character
        {"/D%U+Z", 0x401, 0x1, std::string("$\0z", 3), 0x400},
        {"+A", 0x401, 1025, "a", 0x400},      // the group value reports by the requested mask
        {"+A", 0x1, 1025, "+A", 0x1},
        {"ABC-1", 0x401, 0x1, "ABC-1", 0x1},  // no Full ASCII pair: plain Code 39
        {"AB$", 0x401, 0x1, "AB$", 0x1},      // a trailing shift is no pair and stays in the text
        {"A+BC", 0x401, 0x1, "AbC", 0x400},   // one pair makes it Code 39 Extended
        {"ABC", 0x400, 1025, "ABC", 0x400},   // only Code 39 Extended requested
    };
    for (const Case& c : cases) {
        OnedDecodeControl control;
        control.formatBits = c.mask;
        OnedLineResult r;
        ASSERT_TRUE(Decode(Code39Line(c.line), c.decodeAs, r, &control)) << c.line;
        EXPECT_EQ(c.text, r.text) << c.line << " mask " << c.mask;
        EXPECT_EQ(c.format, r.format) << c.line << " mask " << c.mask;
        EXPECT_EQ(std::string(c.line), std::string(r.rawBytes.begin(), r.rawBytes.end()));
    }
}

TEST(Code93Text, ChecksAreVerifiedAndRemoved) {
    OnedLineResult result;
    // T E S T with the shift (+) before E: "TeST".
    ASSERT_TRUE(Decode(Code93Line({29, 46, 14, 28, 29}), oned::kCode93, result));
    EXPECT_EQ("TeST", result.text);
    EXPECT_EQ('*', result.startCharacter);
    OnedLineResult broken;
    EXPECT_FALSE(Decode(Code93Line({29, 14, 28, 29}, 1), oned::kCode93, broken));  // K off by one
}

TEST(EanUpcText, FirstDigitParityAndStartPosition) {
    const std::vector<LineFixture> ean13 = LoadFixtures("ean13");
    const LineFixture* ones = nullptr;
    for (const LineFixture& f : ean13)
        if (f.expected[0] == '1') ones = &f;
    ASSERT_NE(nullptr, ones);
    OnedLineResult result;
    ASSERT_TRUE(Decode(ones->modules, oned::kEan13, result));
    EXPECT_EQ(ones->expected, result.text);  // L L G L G G: first digit 1
    EXPECT_EQ(13u, result.text.size());
    EXPECT_LT(result.startRange[0], 0.2f);
    EXPECT_GT(result.middleRange[0], 0.4f);
    EXPECT_GT(result.endRange[1], 0.8f);

    // Narrow elements before the start pattern push it past the first quarter of the runs.
    for (const char* name : {"ean13", "ean8"}) {
        const LineFixture f = LoadFixtures(name).front();
        std::vector<int> shifted{10};
        for (int i = 0; i < 15; ++i) shifted.insert(shifted.end(), {1, 3});
        shifted.push_back(10);
        shifted.insert(shifted.end(), f.modules.begin() + 1, f.modules.end());
        OnedLineResult r;
        EXPECT_FALSE(Decode(shifted, std::string(name) == "ean13" ? oned::kEan13 : oned::kEan8, r)) << name;
    }

    const LineFixture upce = LoadFixtures("upce").front();
    OnedLineResult u;
    ASSERT_TRUE(Decode(upce.modules, oned::kUpcE, u));
    EXPECT_EQ(8u, u.text.size());
    EXPECT_EQ('0', u.text[0]);
}

TEST(EanUpcText, EvenParityInALeftHalfWithoutParityPatternIsRefused) {
    // 3271354 with its check digit 1; the same widths read backwards give set-B digits.
    const struct {
        const char* what;
        std::vector<int> left, right;
        int64_t format;
        const char* text;  // null: no text
    } cases[] = {
        {"EAN-8", {3, 2, 7, 1}, {3, 5, 4, 1}, oned::kEan8, "32713541"},
        {"EAN-8 with set B", {3, 12, 17, 1}, {3, 5, 4, 1}, oned::kEan8, nullptr},
        {"UPC-A", {0, 3, 6, 0, 0, 0}, {2, 9, 1, 4, 5, 2}, oned::kUpcA, "036000291452"},
        {"UPC-A with set B", {0, 13, 6, 0, 0, 0}, {2, 9, 1, 4, 5, 2}, oned::kUpcA, nullptr},
    };
    for (const auto& c : cases) {
        OnedLineResult result;
        const bool read = Decode(EanLine(c.left, c.right), c.format, result);
        EXPECT_EQ(c.text != nullptr, read) << c.what;
        if (read && c.text) {
            EXPECT_EQ(c.text, result.text) << c.what;
        }
    }
}

// A line feed is data like any other character: it stays in the text and the
// bytes on every route a symbology has to it, also as the only character.
TEST(SymbologyText, LineFeedsAreKept) {
    struct Case {
        const char* label;  // row of the line-feed fixtures
        int64_t decodeAs;
        int32_t mask;  // requested formats; 0: none given
        std::string bytes;
        int64_t format;
    };
    const Case cases[] = {
        {"CODE128 C\\nD", oned::kCode128, 0, "C\nD", oned::kCode128},        // code set A value 74
        {"CODE128 c\\nd", oned::kCode128, 0, "c\nd", oned::kCode128},        // shift from code set B
        {"CODE128 a\\n\\nb", oned::kCode128, 0, "a\n\nb", oned::kCode128},  // Code A, then a shift back
        {"CODE128 \\n", oned::kCode128, 0, "\n", oned::kCode128},
        {"EXCODE39 A\\nB", 1025, 0x400, "A$JB", 0x400},  // the bytes keep the plain characters
        {"EXCODE39 A\\nB", oned::kCode39, 0x401, "A$JB", 0x400},  // validated Full ASCII
        {"EXCODE39 \\n", 1025, 0x400, "$J", 0x400},
        {"CODE93 A\\nB", oned::kCode93, 0, "A\nB", oned::kCode93},
        {"CODE93 \\n", oned::kCode93, 0, "\n", oned::kCode93},
    };
    const std::vector<LineFixture> fixtures = LoadFixtures("linefeed");
    for (const Case& c : cases) {
        const auto f = std::find_if(fixtures.begin(), fixtures.end(),
                                    [&](const LineFixture& x) { return x.label == c.label; });
        ASSERT_NE(fixtures.end(), f) << c.label;
        OnedDecodeControl control;
        control.formatBits = c.mask;
        OnedLineResult r;
        ASSERT_TRUE(Decode(f->modules, c.decodeAs, r, c.mask ? &control : nullptr)) << c.label;
        EXPECT_EQ(f->expected, r.text) << c.label;
        EXPECT_EQ(c.bytes, std::string(r.rawBytes.begin(), r.rawBytes.end())) << c.label;
        EXPECT_EQ(c.format, r.format) << c.label;
    }
}
