// PDF417 and Micro PDF417 data codewords to text and bytes: the compaction modes, ECI designators,
// the Macro PDF417 control block, and streams that must give no result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf417/PDF417BitStreamParser.h"
#include "Pdf417TestSupport.h"

using velorin::VLRef;
using zxing::DecoderResult;
using zxing::pdf417::CodewordList;
using zxing::pdf417::DecodeBase900toBase10;
using zxing::pdf417::DecodeMacroBlock;
using zxing::pdf417::DecodePdf417Codewords;
using zxing::pdf417::PDF417ResultMetadata;
using pdf417test::Entries;

namespace {

// Parse's outcome laid out flat for the checks. When the decoder refuses a stream, ok stays false,
// the strings stay empty and both references stay null, so a test has to check ok before it
// follows result or metadata.
struct Decoded {
    bool ok = false;
    std::string text;
    std::string bytes;
    VLRef<PDF417ResultMetadata> metadata;
    VLRef<DecoderResult> result;
};

// A PDF417 stream: the length descriptor, the data, then check codewords (their values are only
// there to be read by mistake).
std::vector<int> Symbol(const std::vector<int>& data, const std::vector<int>& check = {40, 50}) {
    // The descriptor counts itself and the data but not the check codewords: {1, 67} becomes {3,
    // 1, 67, 40, 50}.
    std::vector<int> all{static_cast<int>(data.size()) + 1};
    all.insert(all.end(), data.begin(), data.end());
    all.insert(all.end(), check.begin(), check.end());
    return all;
}

// Runs the decoder once and copies out what the tests compare. The count is for Micro PDF417
// streams, where no descriptor states it; the tests of full symbols leave it at 0.
Decoded Parse(const std::vector<int>& codewords, bool micro = false, int count = 0, int ecLevel = 2) {
    Decoded d;
    d.result = DecodePdf417Codewords(Entries(codewords), ecLevel, count, micro, false);
    if (!d.result) return d;
    d.ok = true;
    d.text = d.result->GetText();
    const auto raw = d.result->GetRawBytes();
    // The length is passed explicitly because the bytes may hold zeros, as in the 924 case with
    // binary data, where a C string would end at the first one.
    d.bytes.assign(reinterpret_cast<const char*>(raw->Data()), static_cast<size_t>(raw->Length()));
    d.metadata = d.result->GetPDF417Metadata();
    return d;
}

// Text-compaction values two to a codeword, an odd one padded with a punctuation shift.
std::vector<int> TextCodewords(std::vector<int> values) {
    // The pad completes the last pair without adding a character. The seven values of the "Ab1!"
    // case become eight, and the last codeword is 10 * 30 + 29 = 329.
    if (values.size() % 2) values.push_back(29);
    std::vector<int> codewords;
    // The first value of a pair is the high one: C is 2 and H is 7, so "CH" is 2 * 30 + 7 = 67.
    for (size_t i = 0; i < values.size(); i += 2) codewords.push_back(values[i] * 30 + values[i + 1]);
    return codewords;
}

// Six bytes as the five base-900 codewords of byte compaction.
std::vector<int> SixBytes(const std::string& six) {
    // Six bytes take 48 bits, which fit here without overflow, and 2^48 is below 900^5, so five
    // codewords are enough for any input of six bytes.
    uint64_t value = 0;
    // The loop variable is unsigned so that a byte such as 0xFF adds 255; as a signed char it
    // would add -1 and spoil the number.
    for (unsigned char c : six) value = value * 256 + c;
    std::vector<int> codewords(5);
    // Remainders come out lowest first, so the array is filled from its end. All five places are
    // written, which keeps leading zero codewords; a decoder finds groups by counting five.
    for (int i = 4; i >= 0; --i) {
        codewords[static_cast<size_t>(i)] = static_cast<int>(value % 900);
        value /= 900;
    }
    return codewords;
}

// Numeric compaction of a digit string: groups of 44 digits, each with a leading 1, in base 900
// by long division.
std::vector<int> NumericCodewords(const std::string& digits) {
    std::vector<int> codewords;
    for (size_t at = 0; at < digits.size(); at += 44) {
        // The leading 1 keeps leading zeros of the digits from vanishing in the number. The last
        // group may be shorter, as substr stops at the end: fifty digits split into 44 and 6.
        std::string number = "1" + digits.substr(at, 44);
        std::vector<int> group;
        // Each pass divides the decimal string by 900 and yields one codeword. "9200" becomes
        // 19200 = 21 * 900 + 300, so the first pass gives 300, the second 21, and the group is
        // {21, 300}.
        while (number != "0") {
            std::string quotient;
            int remainder = 0;
            for (char c : number) {
                remainder = remainder * 10 + (c - '0');
                // The remainder carried over is below 900, so with one more digit it is at most
                // 8999 and the quotient digit is a single 0 to 9. Zeros are skipped until the
                // first nonzero digit, so the string shrinks and the loop ends.
                if (!quotient.empty() || remainder / 900) quotient.push_back(static_cast<char>('0' + remainder / 900));
                remainder %= 900;
            }
            // The lowest base-900 digit is found first, so each later one goes in front of it.
            group.insert(group.begin(), remainder);
            number = quotient.empty() ? "0" : quotient;
        }
        codewords.insert(codewords.end(), group.begin(), group.end());
    }
    return codewords;
}

// Lets a case put literal latches such as {902} around the codewords that the helpers compute.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(PDF417BitStreamParser, Compactions) {
    const std::string fifty = "12345678901234567890123456789012345678901234567890";
    struct Case {
        const char* name;
        std::vector<int> data;
        std::string text;
        // Left empty where text and bytes agree, as for plain ASCII; the loop below then compares
        // the bytes with text.
        std::string bytes;  // when it differs from text
    };
    // In the alpha shift case, 810 is 27 * 30 + 0, the latch to lower and "a", and 27 is "a" and a
    // shift to one capital. The byte shift then uses up that pending shift and loses its own byte,
    // so codeword 1 reads "ab". In byte mode 901, five codewords form a group of six bytes only
    // when more data follows, hence the two cases with and without a sixth codeword. Mode 924
    // groups at the end too and drops the two codewords left over.
    const Case cases[] = {
        {"numeric group", {902, 1, 624, 434, 632, 282, 200}, "000213298174000", ""},
        {"numeric over two groups", Join({{902}, NumericCodewords(fifty)}), fifty, ""},
        {"numeric, latch to text without digits", {902, 900, 1, 67}, "ABCH", ""},
        {"text by default", {1, 67}, "ABCH", ""},
        {"text by default, one codeword", {38}, "BI", ""},
        {"lower, mixed, punctuation shift", TextCodewords({0, 27, 1, 28, 1, 29, 10}), "Ab1!", ""},
        {"alpha shift in lower", TextCodewords({27, 0, 27, 1, 2}), "aBc", ""},
        {"mixed to punctuation and back to alpha", TextCodewords({28, 1, 25, 0, 29, 0}), "1;A", ""},
        {"mixed table",
         TextCodewords({28, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26}),
         "0123456789&\r\t,:#-.$/+%*=^ ", ""},
        {"punctuation table",
         TextCodewords({28, 25, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                        24, 25, 26, 27, 28}),
         ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'", ""},
        {"byte shift in text", {1, 913, 200, 1}, "AB\xC3\x88" "AB", "AB\xC8" "AB"},
        {"byte shift in alpha shift is lost", {810, 27, 913, 200, 1}, "aaab", ""},
        {"byte shift as the last data codeword carries nothing", {1, 913}, "AB", ""},
        {"byte 901: a group of six and a single byte", Join({{901}, SixBytes("ABCDEF"), {71}}), "ABCDEFG", ""},
        {"byte 901: five codewords at the end are single bytes", {901, 65, 66, 67, 68, 69}, "ABCDE", ""},
        {"byte 901: Latin-1 bytes", {901, 233, 116, 233}, "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        {"byte 924: seven codewords give six bytes", Join({{924}, SixBytes("PDF417"), {10, 20}}), "PDF417", ""},
        {"byte 924, then text", Join({{924}, SixBytes("abcdef"), {900, 1}}), "abcdefAB", ""},
        {"byte 924 with binary", Join({{924}, SixBytes(std::string("\0\xFF\x80\x01 z", 6))}),
         std::string("\0\xC3\xBF\xC2\x80\x01 z", 8), std::string("\0\xFF\x80\x01 z", 6)},
        {"byte 901 then a latch at once", {901, 900, 1}, "AB", ""},
        {"padding after the data", {1, 900, 900, 900}, "AB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Parse(Symbol(c.data));
        // A failed ASSERT leaves the whole test, so the cases after a refused one do not run; the
        // EXPECT lines let the loop go on.
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.bytes, c.bytes.empty() ? c.text : c.bytes);
    }
}

// ECI designators switch the character set of what follows, wherever they stand, and are never
// read as data themselves.
TEST(PDF417BitStreamParser, EciDesignators) {
    struct Case {
        const char* name;
        std::vector<int> data;
        std::string text;
        std::string bytes;
    };
    // ECI 26 is UTF-8 and 7 is ISO 8859-5, where byte 0xD0 is U+0430, so text gets two UTF-8 bytes
    // while the raw bytes keep the one. The designator inside numeric data also closes the digit
    // group: 9200 after it is a group with its own leading 1. Designator 926 takes two parameters
    // and 925 one, and the codeword 1 behind them still reads "AB".
    const Case cases[] = {
        {"UTF-8 before byte data", {927, 26, 901, 0xC3, 0xA9}, "\xC3\xA9", "\xC3\xA9"},
        {"Cyrillic inside text", {1, 927, 7, 913, 0xD0}, "AB\xD0\xB0", "AB\xD0"},
        {"inside byte data, which goes on after it", {901, 65, 927, 26, 0xC3, 0xA9}, "A\xC3\xA9", "A\xC3\xA9"},
        {"inside numeric data, which goes on after it", Join({{902, 1, 624, 434, 632, 282, 200, 927, 26}, NumericCodewords("9200")}),
         "000213298174000" "9200", "000213298174000" "9200"},
        {"two-codeword designator", {926, 0, 0, 1}, "AB", "AB"},
        {"user-defined designator", {925, 5, 1}, "AB", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Parse(Symbol(c.data));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.bytes, c.bytes);
    }
}

TEST(PDF417BitStreamParser, MacroControlBlock) {
    struct Case {
        const char* name;
        std::vector<int> data;
        int segmentIndex;
        int segmentCount;
        std::string fileId;
        bool last;
        std::vector<int32_t> optional;
    };
    // The segment index is two codewords in numeric form: 111 * 900 + 103 = 100003, and without
    // the leading 1 that is 00003. Each file ID codeword gives three digits, so 17 and 5 make
    // "017005"; reading on into the check codewords would add "040050". Field 1 after 923 holds
    // the segment count, coded like the index. The optional data keeps the codewords behind each
    // 923, except that field 1 leaves only its own number there.
    const Case cases[] = {
        {"last segment", {1, 928, 111, 103, 17, 5, 922}, 3, 0, "017005", true, {}},
        {"file ID stops at the data count", {1, 928, 111, 103, 17, 5}, 3, 0, "017005", false, {}},
        {"segment count", {1, 928, 111, 100, 17, 923, 1, 111, 105}, 0, 5, "017", false, {1}},
        {"two optional fields, a 1 in the first one's data",
         {1, 928, 111, 101, 17, 923, 0, 1, 67, 923, 1, 111, 105}, 1, 5, "017", false, {0, 1, 67, 1}},
        {"optional field then last", {1, 928, 111, 102, 923, 1, 111, 105, 922}, 2, 5, "", true, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Parse(Symbol(c.data));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.text, "AB");
        // The metadata is dereferenced in the next lines, so a null one has to end the test here.
        ASSERT_TRUE(d.metadata);
        EXPECT_EQ(d.metadata->GetSegmentIndex(), c.segmentIndex);
        EXPECT_EQ(d.metadata->GetSegmentCount(), c.segmentCount);
        EXPECT_EQ(d.metadata->GetFileId(), c.fileId);
        EXPECT_EQ(d.metadata->IsLastSegment(), c.last);
        EXPECT_EQ(d.metadata->GetOptionalData(), c.optional);
    }

    // The reader's macro prefix comes from the attached block.
    const Decoded d = Parse(Symbol({1, 928, 111, 103, 17, 5, 922}));
    ASSERT_TRUE(d.ok);
    // The prefix holds the file ID and then 3 twice, although these same codewords report a
    // segment index of 3 and a segment count of 0 in the first case above.
    const auto prefixed = d.result->GetBytesWithMacroPrefix();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(prefixed->Data()), static_cast<size_t>(prefixed->Length())),
              "{017005_3_3}AB");
    // Without a control block the metadata is there but empty.
    const Decoded plain = Parse(Symbol({1, 67}));
    ASSERT_TRUE(plain.metadata);
    // An index of -1 tells a symbol without a control block from the first segment of a file,
    // whose index is 0.
    EXPECT_EQ(plain.metadata->GetSegmentIndex(), -1);
    EXPECT_EQ(plain.metadata->GetFileId(), "");
}

TEST(PDF417BitStreamParser, MacroBlockAlone) {
    PDF417ResultMetadata metadata;
    int32_t next = -1;
    // Only the first count codewords belong to the block.
    const CodewordList list = Entries({111, 103, 17, 5, 922, 7});
    // The last argument is the end of the block: with 4, the terminator 922 at index 4 is not
    // read, so the segment is not the last and next stops at 4.
    ASSERT_TRUE(DecodeMacroBlock(list, 0, metadata, next, 4));
    EXPECT_EQ(metadata.GetFileId(), "017005");
    EXPECT_FALSE(metadata.IsLastSegment());
    EXPECT_EQ(next, 4);
    // With 6 the terminator is inside the block, and next points just behind it, at the 7, which
    // is not taken as file ID.
    ASSERT_TRUE(DecodeMacroBlock(list, 0, metadata, next, 6));
    EXPECT_TRUE(metadata.IsLastSegment());
    EXPECT_EQ(next, 5);
    // One codeword is too short for the two that the segment index needs.
    EXPECT_FALSE(DecodeMacroBlock(list, 0, metadata, next, 1));
    // 0 * 900 + 3 is 3, which does not begin with the required 1, so the index is refused.
    EXPECT_FALSE(DecodeMacroBlock(Entries({0, 3, 17}), 0, metadata, next, 3));
}

TEST(PDF417BitStreamParser, BaseNineHundredToDecimal) {
    struct Case {
        std::vector<int32_t> values;
        bool ok;
        std::string text;
    };
    // The number must begin with a 1, which is dropped: 100003 gives "00003" and a lone 1 gives an
    // empty string. Zero and an empty list are accepted with an empty result, while 3 and 899 *
    // 900 + 899 = 809999 are refused.
    const Case cases[] = {
        {{111, 103}, true, "00003"},
        {{1, 624, 434, 632, 282, 200}, true, "000213298174000"},
        {{0, 0}, true, ""},
        {{}, true, ""},
        {{1}, true, ""},
        {{0, 3}, false, ""},
        {{899, 899}, false, ""},
        // 900^16, past any table of powers: 9^16 followed by 32 zeros.
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, "853020188851841" + std::string(32, '0')},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        EXPECT_EQ(DecodeBase900toBase10(c.values, text), c.ok) << c.values.size();
        // After a refusal only the return value is checked; what the output string then holds is
        // left open.
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// Streams that give no result: nothing to read, a malformed structure, or values no symbol holds.
TEST(PDF417BitStreamParser, RefusedStreams) {
    struct Case {
        const char* name;
        std::vector<int> codewords;  // complete, descriptor included
    };
    // Several of these would find a plausible codeword if the decoder read beyond the data count:
    // the check codewords 40 and 50 follow directly, so {1, 926, 5} could take 40 as its second
    // parameter.
    const Case cases[] = {
        {"no codewords", {}},
        {"descriptor only", {1, 40, 50}},
        {"data count past the list", {9, 1, 67}},
        {"negative data count", {-3, 1, 67}},
        {"value above 928 in the data", Symbol({1, 929, 67})},
        {"negative value in the data", Symbol({1, -1, 67})},
        {"segment index [0, 3]", Symbol({1, 928, 0, 3, 17, 5, 922})},
        {"control block cut short", Symbol({1, 928, 111})},
        {"segment count that does not convert", Symbol({1, 928, 111, 100, 923, 1, 0, 3})},
        {"terminator outside a control block", Symbol({1, 922, 67})},
        {"optional field outside a control block", Symbol({1, 923, 67})},
        {"ECI cut short by the data count", Symbol({1, 926, 5})},
        {"ECI parameter of 900 or more", Symbol({927, 900, 1})},
        {"latches only", Symbol({900, 901, 902})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This shows only that there was no result, not which rule refused the stream, so a new
        // case should carry a single defect.
        EXPECT_FALSE(Parse(c.codewords).ok);
    }
}

// A composite component's bytes are a GS1 bit stream: "ABC" is method 0 (top bit clear) and its
// numeric pairs 52, 23 and 08 are the element string.
TEST(PDF417BitStreamParser, CompositeBytesBecomeElementStrings) {
    // The bytes 0x41 0x42 0x43 without their top bit split into the 7-bit values 65, 33 and 16.
    // Each is 11 * first digit + second digit + 8, so 65 - 8 = 57 gives 5 and 2, 25 gives 2 and 3,
    // and 8 gives 0 and 8. The two bits left over add nothing.
    const Decoded d = Parse(Symbol({920, 901, 65, 66, 67}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.text, "522308");
}

// Micro PDF417 has no descriptor: the caller gives the data count, and data without a latch is bytes.
TEST(PDF417BitStreamParser, MicroStreams) {
    struct Case {
        const char* name;
        std::vector<int> codewords;
        // Counts the latch or designator as data too, so the numeric case has 7: the 902 and six
        // codewords. What follows, such as 300 and 301, is not data.
        int count;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"bytes by default", {65, 66, 67, 300, 301}, 3, true, "ABC"},
        {"text latch", {900, 1, 67, 7}, 3, true, "ABCH"},
        {"numeric latch", {902, 1, 624, 434, 632, 282, 200, 7}, 7, true, "000213298174000"},
        {"ECI, then bytes", {927, 26, 0xC3, 0xA9, 5}, 4, true, "\xC3\xA9"},
        {"data count past the list", {65, 66}, 3, false, ""},
        {"no data", {65, 66}, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Parse(c.codewords, true, c.count);
        // Stops on a mismatch; when both are false there is no text to compare.
        ASSERT_EQ(d.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(d.text, c.text);
        }
    }
}

TEST(PDF417BitStreamParser, ResultFields) {
    // Level 5 differs from Parse's default of 2, so the test sees that the level passed in reaches
    // the result, as a decimal string.
    const Decoded d = Parse(Symbol({1, 67}), false, 0, 5);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.result->GetECLevel(), "5");
    EXPECT_FALSE(d.result->pdf417Flag);
    EXPECT_EQ(d.result->GetByteSegments().size(), 0u);
}

TEST(PDF417BitStreamParser, Base928CompositeBits) {
    struct Case {
        const char* name;
        std::vector<int> codewords;
        int start;
        std::string bits;
    };
    // One codeword gives 9 bits, a pair 19 and a group of seven 69, so the last case has 69 + 19 =
    // 88. Its final 19 bits are 300 * 928 + 5 = 278405.
    const Case cases[] = {
        {"one codeword, 9 bits", {1}, 0, "000000001"},
        {"from the start index", {927, 1}, 1, "000000001"},
        {"a group of seven and one of two",
         {100, 200, 300, 400, 500, 600, 700, 300, 5},
         0,
         "0001101111000010001001110011110110100101001100101101011010001101111001000011111110000101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bits;
        // The third argument is an end index, not a length: starting at 1 in a list of two reads a
        // single codeword. The return value is the number of bits written.
        EXPECT_EQ(zxing::pdf417::UnpackBase928Bits(Entries(c.codewords), c.start, static_cast<int>(c.codewords.size()),
                                                   bits),
                  static_cast<int>(c.bits.size()));
        EXPECT_EQ(bits, c.bits);
    }
    // No bit is written past position 1600: 23 whole groups fit, a 24th does not.
    std::string bits;
    // 161 codewords are 23 groups of seven, which end at bit 1587.
    EXPECT_EQ(zxing::pdf417::UnpackBase928Bits(Entries(std::vector<int>(161, 1)), 0, 161, bits), 23 * 69);
    // A 24th group would end at bit 1656, and the whole call then returns -1 instead of a
    // shortened count.
    EXPECT_EQ(zxing::pdf417::UnpackBase928Bits(Entries(std::vector<int>(168, 1)), 0, 168, bits), -1);
}
