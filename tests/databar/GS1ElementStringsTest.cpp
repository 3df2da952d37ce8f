// GS1 element strings from compacted bit streams: the general-purpose field with its three
// character sets and latches, the composite methods "10" and "11", the composite data bytes and
// the confidence arithmetic the PDF417 scanning decoder shares.
#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

#include "databar/GS1ElementStrings.h"

using namespace velorin::qtx;

namespace {

// Most significant bit first, zero-padded to length. Bits above length are dropped without notice,
// so a value has to fit its field: Bits(57, 5) would give "11001", which is 25.
std::string Bits(unsigned value, int length) {
    std::string s;
    for (int b = length - 1; b >= 0; --b) s += ((value >> b) & 1) ? '1' : '0';
    return s;
}

// A numeric pair as its 7-bit value (10 stands for FNC1).
std::string Pair(int d1, int d2) { return Bits(static_cast<unsigned>(8 + 11 * d1 + d2), 7); }

}  // namespace

// Each stream starts in the numeric set, where Pair(1, 2) is 8 + 11 + 2 = 21, or "0010101". The
// value 127 is 8 + 11 * 10 + 9, hence FNC1 then 9. A final 4-bit digit is stored plus one: 0101 is
// 4, while 1100 would be 11 and gives nothing.
TEST(GeneralPurposeData, CharacterSetsAndLatches) {
    // toIso is a latch out of the alphanumeric set, so the cases always put toAlpha in front of
    // it.
    const std::string toAlpha = "0000", toIso = "00100";
    // Offsets in the letter cases: digits are 5 + d in five bits, alphanumeric capitals start at
    // 32 (57 is Z), ISO/IEC 646 capitals at 64 (71 is H) and small letters at 90 (115 is z).
    struct Case {
        const char* name;
        std::string bits;
        const char* text;
    } cases[] = {
        {"numeric pairs", Pair(1, 2) + Pair(3, 4), "1234"},
        {"127: FNC1 then 9", "1111111", "9"},
        {"FNC1 as second digit drops it", Pair(7, 10) + Pair(0, 1), "701"},
        {"five bits left, 0101: the digit 4 ends the field", Pair(1, 2) + "01011", "124"},
        {"five bits left, 00000: latch, nothing more", Pair(1, 2) + "00000", "12"},
        {"final 4-bit value 12 names no digit", Pair(1, 2) + "1100", "12"},
        {"alphanumeric letters and digits", toAlpha + Bits(32, 6) + Bits(57, 6) + Bits(5 + 7, 5), "AZ7"},
        {"alphanumeric 58..62", toAlpha + Bits(58, 6) + Bits(62, 6), "*/"},
        {"alphanumeric 63 ends the field", toAlpha + Bits(63, 6) + Bits(32, 6), ""},
        {"alphanumeric back to numeric", toAlpha + Bits(33, 6) + "000" + Pair(5, 6), "B56"},
        {"alphanumeric FNC1 latches to numeric", toAlpha + Bits(33, 6) + "01111" + Pair(9, 9), "B99"},
        {"ISO/IEC 646 digits, capitals, small letters", toAlpha + toIso + Bits(5 + 3, 5) + Bits(64 + 7, 7) +
                                                            Bits(90 + 25, 7), "3Hz"},
        {"ISO/IEC 646 252 is a space, 232 an exclamation mark", toAlpha + toIso + Bits(252, 8) + Bits(232, 8) + "0",
         " !"},
        {"ISO/IEC 646 253 is past the table", toAlpha + toIso + Bits(253, 8) + Bits(232, 8), ""},
        {"ISO/IEC 646 back to alphanumeric", toAlpha + toIso + Bits(244, 8) + "00100" + Bits(34, 6), "/C"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        std::string text;
        DecodeGeneralPurposeData(text, c.bits, 0, kGpNumeric, false, nullptr);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(GeneralPurposeData, ExplorationStopsAtTheFirstFnc1) {
    const std::string bits = Pair(1, 2) + Pair(10, 3) + Pair(4, 5);
    std::string text;
    bool fnc1 = false;
    // 14 is the position after both 7-bit pairs: the pair holding the FNC1 counts as consumed, yet
    // its 3 is not written and 45 is not reached.
    EXPECT_EQ(DecodeGeneralPurposeData(text, bits, 0, kGpNumeric, false, &fnc1), 14);
    EXPECT_TRUE(fnc1);
    EXPECT_EQ(text, "12");
    // As the second digit of a pair it ends the exploration with the flag clear.
    text.clear();
    // The first call left the flag true; without this reset the check below could fail on that old
    // value.
    fnc1 = false;
    EXPECT_EQ(DecodeGeneralPurposeData(text, Pair(3, 10) + Pair(4, 5), 0, kGpNumeric, false, &fnc1), 7);
    EXPECT_FALSE(fnc1);
    // The AI-90 flag ends the field after the FNC1.
    text.clear();
    EXPECT_EQ(DecodeGeneralPurposeData(text, Pair(1, 10) + Pair(4, 5), 0, kGpNumeric, true, nullptr), 7);
    EXPECT_EQ(text, "1");
}

TEST(CompositeMethods, DateLotAndAi90) {
    // The 16-bit date is year * 384 + (month - 1) * 32 + day, so 419 is 01-02-03. The bit after it
    // picks AI 11 (0) or 17 (1). The largest valid date, 99 * 384 + 11 * 32 + 31 = 38399, starts
    // with bits 10, which leaves a leading "11" free to mean no date.
    const std::string date20010203 = Bits(1 * 384 + 1 * 32 + 3, 16);
    struct Case {
        const char* name;
        int method;
        std::string bits;
        const char* text;
    } cases[] = {
        {"10: no date, lot only", 10, "11" + Pair(1, 2), "1012"},
        {"10: date 0 is 000100", 10, std::string(16, '0') + "0", "11000100"},
        {"10: expiry date and a lot", 10, date20010203 + "1" + Pair(1, 2), "17010203" "10" "12"},
        {"10: date, FNC1 first: no lot AI", 10, date20010203 + "0" + Pair(10, 2) + Pair(3, 4), "11010203" "34"},
        {"11: alphanumeric data, then 8004", 11,
         "0" "11" + Bits(3, 5) + Bits(0, 4) + Bits(32, 6) + "01111" + Pair(1, 2), "903BA" "8004" "12"},
        {"11: numeric data, 10-bit number and letter", 11,
         "10" "0" + Bits(31, 5) + Bits(417, 10) + Bits(2, 5) + Pair(5, 6), "90417C56"},
        {"11: AI 21 follows", 11, "10" "10" + Bits(7, 5) + Bits(15, 4) + Pair(1, 10) + Pair(8, 9), "907Z1" "21" "89"},
    };
    for (const Case& c : cases) {
        std::string text;
        if (c.method == 10) DecodeCompositeMethod10(text, c.bits);
        else DecodeCompositeMethod11(text, c.bits);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// 100 * 384 = 38400 is one above the largest valid date and still starts with bits 10, so it is
// taken as a date and not as the "11" prefix.
TEST(CompositeMethods, YearAboveNinetyNineFailsTheText) {
    // Filled beforehand to show that a failure empties the text as well as returning -1.
    std::string text = "kept?";
    EXPECT_EQ(DecodeCompositeMethod10(text, Bits(100 * 384, 16) + "0" + Pair(1, 2)), -1);
    EXPECT_EQ(text, "");
}

// Both values fit their fields but not their meaning: ten bits reach 1023 where the number stops
// at 999, five bits reach 31 where Z is 25. The leading 31 selects this long form.
TEST(CompositeMethods, AnAi90NumberOrLetterOutOfRangeFailsTheText) {
    struct Case {
        const char* name;
        std::string bits;
    } cases[] = {
        {"number 1000", "10" "0" + Bits(31, 5) + Bits(1000, 10) + Bits(2, 5) + Pair(5, 6)},
        {"letter 26", "10" "0" + Bits(31, 5) + Bits(417, 10) + Bits(26, 5) + Pair(5, 6)},
    };
    for (const Case& c : cases) {
        std::string text = "kept?";
        EXPECT_EQ(DecodeCompositeMethod11(text, c.bits), -1) << c.name;
        EXPECT_EQ(text, "") << c.name;
    }
}

TEST(CompositeDataBytes, MethodFromTheFirstByte) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"empty input", "", ""},
        {"0: general purpose from the seven low bits", std::string(1, '\x15'), "12"},
        // 10 11 0010 | 101xxxxx: no date, then the pair 12 and a short tail.
        {"10: six low bits, then whole bytes", std::string("\xB2\xA0", 2), "1012"},
    };
    for (const Case& c : cases) {
        // The string is input and output at once: the raw bytes go in and the decoded text
        // replaces them.
        std::string text = c.bytes;
        DecodeCompositeDataBytes(text);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// The last value is 2^64, one more than an unsigned 64-bit integer holds. Leading zeros add no
// digits, and no bits at all still give "0".
TEST(BitsToDecimalText, ValuesBeyondSixtyFourBits) {
    EXPECT_EQ(BitsToDecimalText(""), "0");
    EXPECT_EQ(BitsToDecimalText("0001011"), "11");
    EXPECT_EQ(BitsToDecimalText("1" + std::string(64, '0')), "18446744073709551616");
}

TEST(ScanningConfidenceArithmetic, BlendScaleAndAverage) {
    // Minimum 10 weighted 0.65 plus mean 50 weighted 0.35: 6.5 + 17.5 = 24.
    EXPECT_EQ(MinMeanBlend({10, 50, 90}, 0.65f), 24);
    EXPECT_EQ(MinMeanBlend({}, 0.65f), 0);
    EXPECT_EQ(ScaledConfidence(40, 2, 8, 1.5f), 55);
    // A count of one is no plain average: 99 gives 33, while 198 over two gives 99. Zero and
    // negative counts give 0 instead of dividing.
    EXPECT_EQ(AverageOverCount(99, 1), 33);
    EXPECT_EQ(AverageOverCount(198, 2), 99);
    EXPECT_EQ(AverageOverCount(198, 0), 0);
    EXPECT_EQ(AverageOverCount(198, -3), 0);
}
