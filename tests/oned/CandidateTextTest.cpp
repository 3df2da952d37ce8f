/*
 * These tests check how a sequence of decoded units, each holding scored candidate patterns,
 * becomes text, with no image involved. Each test builds a QTXOnedDecoderBase, sets its format,
 * and appends units in reading order with AddUnit, which also records their ids in unitSequence.
 * The finished sequence goes either to DecodeTextFromCandidates, which tries alternatives through
 * the decoder's fragmentDecoder, or straight to one fragment decoder's BuildText. The first way
 * needs fragmentDecoder set beforehand, and the EAN tests also call FillCandidateTexts once their
 * units are final.
 */
#include <gtest/gtest.h>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Score and raw score start out equal. The default of six elements suits a Code 128 or Code 93
// character; other symbologies and most guards pass their own count.
OnedPattern Candidate(int value, int score, int elements = 6) {
    OnedPattern p;
    p.value = value;
    p.score = p.rawScore = score;
    p.elementCount = elements;
    return p;
}

// Appends a unit to the end of the sequence, so calls must follow the reading order. The returned
// id lets a test look at the unit's candidates after decoding.
int AddUnit(QTXOnedDecoderBase& d, int kind, std::initializer_list<OnedPattern> candidates) {
    const int id = d.AddOnedUnit();
    d.Unit(id).kind = kind;
    int i = 0;
    for (const OnedPattern& p : candidates) {
        // The first three candidates stay in the unit and later ones spill over, so a fourth would
        // land in pairCandidates[0].
        if (i < 3) d.Unit(id).candidates[i] = p;
        else d.Unit(id).pairCandidates[i - 3] = p;
        ++i;
    }
    // With an empty list this copies the score of an untouched first candidate, which is how a
    // position without any reading is made.
    d.Unit(id).score = d.Unit(id).candidates[0].score;
    d.unitSequence.push_back(id);
    return id;
}

// Start B, "A" (value 33) with an alternative, its check character (34), stop.
int Code128Sequence(QTXOnedDecoderBase& d, int firstScore) {
    d.formatBits = oned::kCode128;
    d.fragmentDecoder = &Code128FragmentDecoder();
    AddUnit(d, kUnitStart, {Candidate(4, 90)});
    // Only 33 fits the check character that follows. Choosing 34 would need 104 + 34 = 138, which
    // is 35 modulo 103.
    const int character = AddUnit(d, kUnitCharacter, {Candidate(33, firstScore), Candidate(34, 60)});
    // Start B counts 104 and the character 33 x 1, so the check is 137 mod 103 = 34.
    AddUnit(d, kUnitCharacter, {Candidate(34, 90)});
    AddUnit(d, kUnitStop, {Candidate(3, 90, 7)});
    return character;
}

// Counts the texts it is asked to build and accepts none.
class RefusingDecoder : public QTXIFragmentDecoder {
public:
    bool DecodeCharacter(FragmentDecodeContext*, const int*, int*, bool*, bool*, int*, OnedUnit&,
                         OnedUnit&) const override {
        return false;
    }
    bool DecodeCharacterByPattern(FragmentDecodeContext*, std::vector<OnedPattern>&, std::vector<OnedPattern>&,
                                  OnedPattern&, int*, const int*, int, const int*, int, bool*) const override {
        return false;
    }
    void GetSymbologyDescriptor(OnedSymbologyDescriptor&, bool) const override {}
    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern&, bool) const override {}
    bool BuildText(QTXOnedDecoderBase&, std::string&, std::string&, const std::vector<int>*, std::vector<int>&, bool*,
                   int*, int*) const override {
        ++calls;
        return false;
    }
    // Mutable because BuildText is const and still has to count.
    mutable int calls = 0;
};

}  // namespace

TEST(CandidateText, Code128AlternativesBelow72AreEnumerated) {
    // The two scores sit on either side of the limit, so a shift of one in either direction fails
    // the test.
    for (int score : {72, 71}) {
        QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
        const int character = Code128Sequence(d, score);
        std::string text, bytes;
        std::vector<int> counts;
        int confidence = 100;
        bool composite = false;
        ASSERT_TRUE(d.DecodeTextFromCandidates(text, bytes, counts, {}, false, &confidence, &composite, false, {}));
        EXPECT_EQ("A", text);
        // At 72 the first candidate is taken as settled and the alternative's score is cleared to
        // 0; at 71 the alternative keeps its 60.
        EXPECT_EQ(score == 72 ? 0 : 60, d.Unit(character).candidates[1].score) << score;
        // One entry per element over start, character, check and stop, 25 in all.
        EXPECT_EQ(6 + 6 + 6 + 7, static_cast<int>(counts.size()));
    }
}

TEST(CandidateText, EanOneAndSevenAreAlwaysEnumerated) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    d.formatBits = oned::kEan8;
    d.fragmentDecoder = &EanUpcFragmentDecoder();
    AddUnit(d, kUnitStart, {Candidate(0, 90, 3)});
    int confused = -1, clear = -1;
    const char* digits = "96385074";
    for (int i = 0; i < 8; ++i) {
        if (i == 4) {
            OnedPattern guard = Candidate(1000, 90, 5);
            AddUnit(d, kUnitMiddleGuard, {guard});
        }
        const int v = digits[i] - '0';
        if (i == 5) confused = AddUnit(d, kUnitLeftHalf, {Candidate(v, 100, 4), Candidate(1, 95, 4)});  // 0 and 1: clear
        else if (i == 7) clear = AddUnit(d, kUnitLeftHalf, {Candidate(v, 100, 4), Candidate(7, 40, 4)});  // 4 and 7
        else AddUnit(d, kUnitLeftHalf, {Candidate(v, 90, 4)});
    }
    AddUnit(d, kUnitStop, {Candidate(0, 90, 3)});
    // A 1 beside a 7 is ambiguous whatever the scores.
    d.Unit(confused).candidates[0].value = 7;
    d.Unit(confused).candidates[0].score = 100;
    // Called after the 0 has been turned into a 7, so the texts are filled from the final
    // candidates.
    d.FillCandidateTexts();
    std::string text, bytes;
    std::vector<int> counts;
    int confidence = 100;
    bool composite = false;
    // The result is not asserted: with 7 or 1 in place of the 0 the weighted sum is 93 or 87,
    // which calls for check digit 7 or 3, not the 4 in the sequence.
    d.DecodeTextFromCandidates(text, bytes, counts, {}, false, &confidence, &composite, false, {});
    // The first candidate scores 100, well above the limit in the Code 128 test, yet the 1
    // survives because it competes with a 7.
    EXPECT_EQ(95, d.Unit(confused).candidates[1].score);
    // A 4 against a 7 is no such pair, so the high first score clears the alternative.
    EXPECT_EQ(0, d.Unit(clear).candidates[1].score);
}

TEST(CandidateText, AtMostSixteenTexts) {
    QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
    RefusingDecoder refusing;
    d.formatBits = oned::kCode93;
    d.fragmentDecoder = &refusing;
    AddUnit(d, kUnitStart, {Candidate(0, 90)});
    // Three candidates at six positions give 3^6 = 729 combinations, far more than the cap. Every
    // first score is 50, low enough for the alternatives to stay in play.
    for (int i = 0; i < 6; ++i) AddUnit(d, kUnitCharacter, {Candidate(1, 50), Candidate(2, 40), Candidate(3, 30)});
    AddUnit(d, kUnitStop, {Candidate(0, 90)});
    std::string text, bytes;
    std::vector<int> counts;
    int confidence = 100;
    bool composite = false;
    EXPECT_FALSE(d.DecodeTextFromCandidates(text, bytes, counts, {}, false, &confidence, &composite, false, {}));
    // No text is ever accepted, so only the cap can end the enumeration and the count shows it
    // exactly.
    EXPECT_EQ(16, refusing.calls);
}

// Sequences a text cannot be built from fail cleanly.
TEST(CandidateText, IncompleteSequencesFail) {
    const QTXIFragmentDecoder* decoders[] = {&Code128FragmentDecoder(), &Code39FragmentDecoder(),
                                             &Code93FragmentDecoder(), &EanUpcFragmentDecoder()};
    // Runs parallel to decoders: index k picks both the format and its decoder.
    const int64_t formats[] = {oned::kCode128, oned::kCode39, oned::kCode93, oned::kEan8};
    for (int k = 0; k < 4; ++k) {
        // Start and stop only: no character to average over.
        QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
        d.formatBits = formats[k];
        AddUnit(d, kUnitStart, {Candidate(4, 90, 9)});
        AddUnit(d, kUnitStop, {Candidate(3, 90, 9)});
        std::string text, raw;
        std::vector<int> counts;
        int confidence = 0, average = 0;
        EXPECT_FALSE(decoders[k]->BuildText(d, text, raw, nullptr, counts, nullptr, &confidence, &average)) << k;
        // Only Code 128 may leave element counts behind when it fails; the others must leave the
        // vector empty.
        EXPECT_TRUE(counts.empty() || k == 0);
    }
    // A Code 39 or Code 93 position without any candidate fails the code.
    for (int k = 1; k <= 2; ++k) {
        QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
        d.formatBits = formats[k];
        AddUnit(d, kUnitStart, {Candidate(0, 90, 9)});
        // Four readable characters come first, so the sequence is not short and the empty position
        // after them is what is being tested.
        for (int i = 0; i < 4; ++i) AddUnit(d, kUnitCharacter, {Candidate(10 + i, 90, k == 1 ? 9 : 6)});
        AddUnit(d, kUnitCharacter, {});
        AddUnit(d, kUnitStop, {Candidate(0, 90, 9)});
        std::string text, raw;
        std::vector<int> counts;
        int confidence = 0, average = 0;
        EXPECT_FALSE(decoders[k]->BuildText(d, text, raw, nullptr, counts, nullptr, &confidence, &average)) << k;
    }
}

TEST(CandidateText, Code93KMustBeReadNotChosen) {
    // X Q X V with C = 25 passes both checks with K = 32: a blurred XBWV once read so, its K
    // read as 16 (right) and 32 taken from the alternatives.
    const struct {
        int first, second;  // K's candidates
        int pick;           // the choice at K
        bool built;
    } cases[] = {
        {32, 16, 0, true},   // K read as 32
        {16, 32, 1, false},  // 32 only as an alternative
        {16, 32, 0, false},  // 16 fails the check
    };
    for (const auto& c : cases) {
        QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
        d.formatBits = oned::kCode93;
        AddUnit(d, kUnitStart, {Candidate(0, 90)});
        // Weights rise from the right: C is 31 + 2 x 33 + 3 x 26 + 4 x 33 = 307, which is 25
        // modulo 47. K adds C and shifts the weights: 25 + 62 + 99 + 104 + 165 = 455, which is 32
        // modulo 47.
        for (int v : {33, 26, 33, 31, 25}) AddUnit(d, kUnitCharacter, {Candidate(v, 90)});
        AddUnit(d, kUnitCharacter, {Candidate(c.first, 60), Candidate(c.second, 50)});
        AddUnit(d, kUnitStop, {Candidate(0, 90, 7)});
        std::string text, raw;
        std::vector<int> counts;
        // A single entry is enough because K is the only unit with more than one candidate.
        const std::vector<int> choices{c.pick};
        int confidence = 0, average = 0;
        EXPECT_EQ(c.built, Code93FragmentDecoder().BuildText(d, text, raw, &choices, counts, nullptr, &confidence,
                                                             &average))
            << c.first << " " << c.second << " pick " << c.pick;
        // The two check characters are verified but do not appear in the text.
        if (c.built) EXPECT_EQ("XQXV", text);
    }
}

TEST(CandidateText, InterleavedTwoOfFiveKeepsWholeDigitPairs) {
    // Start, digits alternating between the bars (17) and the spaces (33) of a pair, stop.
    for (const std::string digits : {"1234", "123"}) {
        QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
        d.formatBits = oned::kItf;
        AddUnit(d, kUnitStart, {Candidate(0, 90, 4)});
        for (size_t i = 0; i < digits.size(); ++i) {
            OnedPattern p = Candidate(digits[i] - '0', 90, 5);
            // The character is set by hand, as this test never calls FillCandidateTexts.
            p.text[0] = digits[i];
            AddUnit(d, i % 2 == 0 ? kUnitItfBar : kUnitItfSpace, {p});
        }
        AddUnit(d, kUnitStop, {Candidate(0, 90, 3)});
        std::string text, raw;
        std::vector<int> counts;
        int confidence = 0, average = 0;
        const bool built = ItfIndustrialFragmentDecoder().BuildText(d, text, raw, nullptr, counts, nullptr,
                                                                     &confidence, &average);
        // "123" ends on a bar digit with no space digit to complete the pair, so it must give no
        // text at all, not a shortened "12".
        EXPECT_EQ(digits.size() % 2 == 0, built) << digits;
        if (built) {
            EXPECT_EQ(digits, text);
        }
    }
}

TEST(CandidateText, EanRightHalfTakesOnlyNumberSetC) {
    // 381302 145457 1: even-parity digits (10..19) carry the first digit in the left half only. Rows
    // that chain a left-set pattern past the middle guard once gave 3813021434511, whose check
    // digit passes.
    const struct {
        // Values of 10 and above are even-parity forms of value - 10. In the last case 14 stands
        // for a 4, which would complete the correct number with a valid check digit, and it must
        // still be refused.
        std::vector<int> right;
        const char* text;  // null: no text
    } cases[] = {
        {{4, 5, 4, 5, 7, 1}, "3813021454571"},
        {{4, 13, 4, 5, 11, 1}, nullptr},
        {{14, 5, 4, 5, 7, 1}, nullptr},
    };
    for (const auto& c : cases) {
        QTXOnedDecoderBase d(nullptr, nullptr, nullptr);
        d.formatBits = oned::kEan13;
        d.fragmentDecoder = &EanUpcFragmentDecoder();
        AddUnit(d, kUnitStart, {Candidate(0, 90, 3)});
        // 13, 10 and 12 are 3, 0 and 2 in even parity. Even parity at the third, fourth and fifth
        // places encodes the leading 3, giving 3 813021.
        for (int v : {8, 1, 13, 10, 12, 1}) AddUnit(d, kUnitLeftHalf, {Candidate(v, 90, 4)});
        AddUnit(d, kUnitMiddleGuard, {Candidate(1000, 90, 5)});
        for (int v : c.right) AddUnit(d, kUnitCharacter, {Candidate(v, 90, 4)});
        AddUnit(d, kUnitStop, {Candidate(0, 90, 3)});
        d.FillCandidateTexts();
        std::string text, bytes;
        std::vector<int> counts;
        int confidence = 100;
        bool composite = false;
        const bool read = d.DecodeTextFromCandidates(text, bytes, counts, {}, false, &confidence, &composite, false, {});
        EXPECT_EQ(c.text != nullptr, read) << c.right[1];
        if (read && c.text) EXPECT_EQ(c.text, text);
    }
}
