// The USPS Intelligent Mail, Australia Post and Royal Mail decoders on classified bar lists.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"
#include "postal/FourStateFormatDecoders.h"

namespace postaltest {
namespace {

// Gives bar lists of known states to the three four-state format decoders and compares the text,
// the direction flag and the number of confidences. The states come from FixtureStates or are
// written by hand, and Bars turns them into the records that DecodeStates takes. On success
// DecodeStates appends to the caller's text; on failure Intelligent Mail leaves that text alone
// while Royal Mail empties it. Tables, frame check and check character are also called directly,
// so a failure there shows the stage at fault. The correction test goes through DecodeGivenStates
// instead, because it also looks at the bars in the result.
TEST(IntelligentMail, CharacterTablesAndFrameCheck) {
    const int32_t* five = QTXUSPSIntelligentMailDecoder::FiveOfThirteenTable();
    const int32_t* two = QTXUSPSIntelligentMailDecoder::TwoOfThirteenTable();
    // Each character beside its bit reversal; the symmetric ones from the end of the table.
    EXPECT_EQ((std::vector<int32_t>{31, 7936}), std::vector<int32_t>(five, five + 2));
    // 3 is the two lowest of 13 bits; reversed they are the two highest, 3 << 11 = 6144.
    EXPECT_EQ((std::vector<int32_t>{3, 6144}), std::vector<int32_t>(two, two + 2));
    // 496 is bits 4 to 8, which reads the same from both ends of 13 bits. There are 1287 ways to
    // set five of 13 bits, so index 1286 is the last entry.
    EXPECT_EQ(496, five[1286]);
    EXPECT_EQ(160, two[77]);
    // 7 has three bits set, so a table of two-bit characters cannot hold it and the lookup gives
    // -1.
    EXPECT_EQ(-1, QTXUSPSIntelligentMailDecoder::LookupCodeword(two, 78, 7));
    uint8_t bytes[13] = {0};
    EXPECT_EQ(1760, QTXUSPSIntelligentMailDecoder::ComputeFrameCheck(bytes));
    // The last of the 13 bytes has to count as well: its lowest bit alone moves the check from
    // 1760 to 469.
    bytes[12] = 1;
    EXPECT_EQ(469, QTXUSPSIntelligentMailDecoder::ComputeFrameCheck(bytes));
}

TEST(IntelligentMail, RoutingCodeWidthFollowsItsValue) {
    struct Case {
        const char* input;
        const char* text;
    };
    // The 20 tracking digits are followed by 0, 5, 9 or 11 routing digits, and the input's hyphen
    // is not in the text. 00601 must keep both leading zeros, so the number has to be padded to
    // its width.
    const Case cases[] = {
        {"01234567094987654321", "01234567094987654321"},
        {"00040123456200800001-99999", "0004012345620080000199999"},
        {"01234567094987654321-00601", "0123456709498765432100601"},
        {"00040123456200800001-999999999", "00040123456200800001999999999"},
        {"01234567094987654321-01234567891", "0123456709498765432101234567891"},
    };
    for (const Case& c : cases) {
        BarStateList bars = Bars(FixtureStates("USPS_IMAIL", c.input));
        QTXUSPSIntelligentMailDecoder decoder;
        std::string text = "x";
        bool upsideDown = false;
        ASSERT_TRUE(decoder.DecodeStates(text, bars, "", upsideDown)) << c.input;
        EXPECT_EQ(std::string("x") + c.text, text);
        EXPECT_FALSE(upsideDown);
        // One confidence for each of the 65 bars, not for each digit.
        EXPECT_EQ(65u, decoder.confidences.size());
    }
}

TEST(IntelligentMail, UpsideDownSymbolReadsOnTheSecondReading) {
    std::vector<int> states = FixtureStates("USPS_IMAIL", "01234567094987654321-01234567891");
    std::reverse(states.begin(), states.end());
    // A half turn makes ascenders (1) into descenders (2) and back, while full bars (0) and
    // trackers (3) keep their state. Reversing the order alone would give a mirror image.
    for (int& s : states) s = s == 1 ? 2 : (s == 2 ? 1 : s);
    BarStateList bars = Bars(states);
    QTXUSPSIntelligentMailDecoder decoder;
    std::string text;
    bool upsideDown = false;
    ASSERT_TRUE(decoder.DecodeStates(text, bars, "", upsideDown));
    EXPECT_TRUE(upsideDown);
    EXPECT_EQ("0123456709498765432101234567891", text);
}

TEST(IntelligentMail, CharacterOfNeitherTableFailsTheReading) {
    const std::vector<int> states = FixtureStates("USPS_IMAIL", "01234567094987654321-01234567891");
    uint8_t up[65], down[65];
    for (int i = 0; i < 65; ++i) {
        // A full bar (0) counts in both arrays, a tracker (3) in neither.
        up[i] = states[static_cast<size_t>(i)] == 0 || states[static_cast<size_t>(i)] == 1;
        down[i] = states[static_cast<size_t>(i)] == 0 || states[static_cast<size_t>(i)] == 2;
    }
    int codewords[10], frameCheck = 0;
    ASSERT_TRUE(QTXUSPSIntelligentMailDecoder::BarsToCodewords(up, down, codewords, &frameCheck));
    // The first codeword is raised by 659 in the symbol when the top bit of the frame check is
    // set; the value handed back must be free of that offset.
    EXPECT_LT(codewords[0], 659);
    // One more descender: its character gets a bit count of neither table.
    down[0] = !down[0];
    EXPECT_FALSE(QTXUSPSIntelligentMailDecoder::BarsToCodewords(up, down, codewords, &frameCheck));
    BarStateList bars = Bars(states);
    // The same damage through DecodeStates: neither the upright nor the turned reading may
    // succeed, and the caller's text must survive.
    bars[0].hasDescender = !bars[0].hasDescender;
    QTXUSPSIntelligentMailDecoder decoder;
    std::string text = "kept";
    bool upsideDown = false;
    EXPECT_FALSE(decoder.DecodeStates(text, bars, "", upsideDown));
    EXPECT_EQ("kept", text);
}

TEST(AustraliaPost, TablesOfDigitsAndCharacters) {
    struct N {
        int a, b;
        char c;
    };
    // With a first bar of 0 to 2 these digits are 3 * a + b, so {1, 2} gives 5 and {2, 2} gives 8.
    // {0, 3} is no digit and comes back as a newline.
    for (const N& n : {N{0, 0, '0'}, N{2, 2, '8'}, N{1, 2, '5'}, N{3, 1, '9'}, N{3, 3, '9'}, N{0, 3, '\n'}})
        EXPECT_EQ(n.c, QTXAustralianPostDecoder::DecodeNTable(n.a, n.b)) << n.a << n.b;
    struct C {
        int a, b, c;
        char ch;
    };
    for (const C& c : {C{0, 0, 0, 'A'}, C{0, 0, 1, 'B'}, C{0, 0, 3, ' '}, C{0, 1, 3, '#'}, C{2, 2, 2, '0'},
                       C{3, 2, 2, '9'}, C{3, 3, 3, 'z'}, C{0, 2, 3, 'a'}, C{0, 3, 0, 'b'}})
        EXPECT_EQ(c.ch, QTXAustralianPostDecoder::DecodeCTable(c.a, c.b, c.c)) << c.a << c.b << c.c;
}

TEST(AustraliaPost, TwoBadSymbolsAreCorrectedInTheBars) {
    const std::vector<int> states = FixtureStates("AUSPOST", "12345678");
    std::vector<int> damaged = states;
    // Adding 1 or 2 modulo 4 changes any state. Symbols are triples from bar 2 on, so bar 12 lies
    // in symbol (12 - 2) / 3 = 3.
    damaged[2] = (damaged[2] + 1) % 4;   // symbol 0
    damaged[12] = (damaged[12] + 2) % 4; // symbol 3
    VLRef<CImageParameters> params = Params();
    VLRef<QTX_CodeArea> area = Area(400, 40);
    QTXFourStateBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
    VLRef<zxing::Result> r = decoder.DecodeGivenStates(damaged);
    ASSERT_TRUE(r);
    EXPECT_EQ("11,12345678,", r->GetText().substr(0, 12));
    // The result carries the corrected bars, not the damaged ones passed in.
    EXPECT_EQ(states, StatesOf(*r));
    // A third bad symbol is beyond the four parity symbols.
    damaged[20] = (damaged[20] + 1) % 4;
    // Bars 20, 29 and 32 lie in symbols 6, 9 and 10, so five of the 11 symbols are bad by now;
    // four parity symbols can correct two.
    damaged[29] = (damaged[29] + 1) % 4;
    damaged[32] = (damaged[32] + 1) % 4;
    EXPECT_FALSE(decoder.DecodeGivenStates(damaged));
}

TEST(AustraliaPost, CustomerFieldFollowsTheEncodingTable) {
    const std::vector<int> states = FixtureStates("AUSPOST", "12345678ABC12");
    ASSERT_EQ(52u, states.size());
    struct Case {
        const char* table;
        size_t fieldLength;  // between the commas
    };
    // The customer field is the 16 bars from 22 to 37. Table C takes three bars a character,
    // giving 8 + 5 = 13 with one bar left over; table N takes two a digit, giving 8 + 8 = 16. With
    // an empty or unknown table the field is left out, and decoding still succeeds.
    for (const Case& c : {Case{"C", 13}, Case{"N", 16}, Case{"", 8}, Case{"X", 8}}) {
        BarStateList bars = Bars(states);
        QTXAustralianPostDecoder decoder;
        std::string text;
        bool upsideDown = false;
        ASSERT_TRUE(decoder.DecodeStates(text, bars, c.table, upsideDown)) << c.table;
        const size_t a = text.find(','), b = text.rfind(',');
        EXPECT_EQ(c.fieldLength, b - a - 1) << c.table;
        // Two digits, a comma, the field, a comma, then four two-digit parity values with three
        // spaces between them, which makes 11.
        EXPECT_EQ(2 + 1 + c.fieldLength + 1 + 11, text.size()) << c.table;
        // The parity symbols are the triples from bar 38 on.
        char parity[12];
        std::snprintf(parity, sizeof parity, "%02d %02d %02d %02d", 16 * states[38] + 4 * states[39] + states[40],
                      16 * states[41] + 4 * states[42] + states[43], 16 * states[44] + 4 * states[45] + states[46],
                      16 * states[47] + 4 * states[48] + states[49]);
        EXPECT_EQ(parity, text.substr(b + 1)) << c.table;
        // Digits, field characters and parity symbols have one confidence each; commas and spaces
        // have none.
        EXPECT_EQ(2 + c.fieldLength + 4, decoder.confidences.size()) << c.table;
    }
    BarStateList bars = Bars(states);
    QTXAustralianPostDecoder decoder;
    std::string text;
    bool upsideDown = false;
    ASSERT_TRUE(decoder.DecodeStates(text, bars, "C", upsideDown));
    EXPECT_EQ("12345678ABC12", text.substr(3, 13));
}

TEST(RoyalMail, CheckCharacterFromRowAndColumnSums) {
    struct Case {
        std::string text;
        bool valid;
        std::string after;
    };
    // A is in row 2, column 5 and B in row 2, column 0, both counted modulo 6. The sums 4 and 5
    // point to M, which is then taken off the text. Z is row 0, column 0, the sum over no
    // characters, so it passes alone. A failure empties the text.
    const Case cases[] = {{"ABM", true, "AB"}, {"ABA", false, ""}, {"Z", true, ""}, {"", false, ""},
                          {"SN34RD1AX", false, ""}};
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.valid, QTXUKRoyalMailDecoder::ComputeCheckCharacter(text)) << c.text;
        EXPECT_EQ(c.after, text) << c.text;
    }
}

TEST(RoyalMail, CharactersAreFourBarGroupsBetweenStartAndStop) {
    struct Case {
        std::vector<int> states;
        bool ok;
        std::string text;
    };
    // Each list is a start bar 1, groups of four, and a stop bar 0, so n characters take 4n + 2
    // bars.
    const Case cases[] = {
        {{1, 0, 0, 3, 3, 0}, true, ""},                  // Z alone: its own check character
        {{1, 3, 3, 0, 0, 0}, false, ""},                 // 0 does not check itself
        {{1, 0, 0, 0, 0, 0}, false, ""},                 // four full bars are no character
        {{1, 3, 3, 0, 0, 3, 3, 0, 0, 0}, true, "0"},     // 0 checked by 0 (row 1, column 1)
    };
    for (const Case& c : cases) {
        BarStateList bars = Bars(c.states);
        QTXUKRoyalMailDecoder decoder;
        std::string text = "old";
        bool upsideDown = false;
        EXPECT_EQ(c.ok, decoder.DecodeStates(text, bars, "", upsideDown));
        EXPECT_EQ(c.ok ? "old" + c.text : "", text);
    }
}

}  // namespace
}  // namespace postaltest
