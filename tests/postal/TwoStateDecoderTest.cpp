// POSTNET and PLANET bar lists: frame bars, digit groups, check digit and readings.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

const int kNoMarks = 10, kThreeMarks = 11;

// Tall (1) and short (0) bars of the digits between two frame bars; kNoMarks and kThreeMarks
// stand for groups that are no digit.
std::vector<int> Postnet(const std::vector<int>& digits) {
    // The index is the digit, with the two non-digits at 10 and 11. The bars of a digit weigh 7,
    // 4, 2, 1 and 0 and two of them are tall: 01010 is 4 + 1 = 5. Zero is the exception, coded as
    // 7 + 4.
    static const char* kCodes[12] = {"11000", "00011", "00101", "00110", "01001", "01010",
                                     "01100", "10001", "10010", "10100", "00000", "11100"};
    std::vector<int> s = {1};
    for (int d : digits)
        for (const char* c = kCodes[d]; *c; ++c) s.push_back(*c - '0');
    s.push_back(1);
    return s;
}

VLRef<zxing::Result> Decode(const std::vector<int>& states, CImageParameters* params) {
    VLRef<QTX_CodeArea> area = Area(400, 40);
    QTXTwoStateBarcodeDecoder decoder(nullptr, area.Get(), params, nullptr);
    BarStateList bars = Bars(states);
    // A tall bar counts here as one with an ascender; the descender is cleared whatever
    // SetBarState made of the state.
    for (BarStateRecord& b : bars) b.hasAscender = b.state, b.hasDescender = 0;
    return decoder.DecodeBarStates(bars, false, false, nullptr);
}

TEST(TwoStateDecoder, DigitCountsOfTheSymbolSizes) {
    VLRef<CImageParameters> params = Params();
    struct Case {
        std::vector<int> digits;
        size_t bars;
    };
    // Each list ends in its check digit, which brings the sum to a multiple of 10 (1 + 2 + 3 + 4 +
    // 5 + 5 = 20). There are 5 bars per digit plus 2 for the frame, so 6 digits make 32.
    const Case cases[] = {{{1, 2, 3, 4, 5, 5}, 32}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 5}, 52},
                          {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 4}, 62}};
    for (const Case& c : cases) {
        const std::vector<int> states = Postnet(c.digits);
        ASSERT_EQ(c.bars, states.size());
        VLRef<zxing::Result> r = Decode(states, params.Get());
        ASSERT_TRUE(r) << c.bars;
        EXPECT_EQ(c.digits.size(), r->GetText().size());
        EXPECT_EQ(0x200000, r->GetBarcodeFormat2());
        EXPECT_EQ(c.bars, StatesOf(*r).size());
    }
}

TEST(TwoStateDecoder, MoreTallThanShortBarsIsPlanet) {
    std::vector<int> states = Postnet({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 4});
    // Swaps tall and short between the frame bars, which stay tall. Each group then has three tall
    // bars and two short ones: 38 tall against 24 short in all.
    for (size_t i = 1; i + 1 < states.size(); ++i) states[i] = 1 - states[i];
    VLRef<CImageParameters> params = Params();
    VLRef<zxing::Result> r = Decode(states, params.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ("123456789014", r->GetText());
    EXPECT_EQ(0x400000, r->GetBarcodeFormat2());
    VLRef<CImageParameters> postnetOnly = Params(0x200000);
    EXPECT_FALSE(Decode(states, postnetOnly.Get()));
}

TEST(TwoStateDecoder, BadDigitSumOrGroupFailsBothReadings) {
    // Mode 4 allows POSTNET in both directions, so no result means that neither reading passed.
    VLRef<CImageParameters> both = Params(kAllPostal, {{0x200000, 4}});
    struct Case {
        const char* name;
        std::vector<int> digits;
    };
    // The first sum, 21, is no multiple of 10. Leaving out the group of three marks would give ten
    // digits that sum to 20, so a bad group has to fail the whole reading.
    const Case cases[] = {
        {"digit sum 21", {2, 2, 3, 4, 5, 5}},
        // Skipping the group would leave seven digits that sum to 20.
        {"group of no marks", {1, 2, 3, 4, kNoMarks, 5, 5, 0}},
        {"group of three marks", {1, 2, 3, 4, 5, 5, kThreeMarks, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_FALSE(Decode(Postnet(c.digits), both.Get())) << c.name;
}

TEST(TwoStateDecoder, BarsOutsideTheFrameAreDropped) {
    std::vector<int> states = Postnet({1, 2, 3, 4, 5, 5});
    // Tall bars now stand at both ends, so the first and last tall bar are not the frame: the 32
    // bars have to be found among 38.
    states.insert(states.begin(), {1, 0});
    states.insert(states.end(), {0, 0, 0, 1});
    VLRef<CImageParameters> params = Params();
    VLRef<zxing::Result> r = Decode(states, params.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ("123455", r->GetText());
    EXPECT_EQ(32u, StatesOf(*r).size());
    EXPECT_EQ(Postnet({1, 2, 3, 4, 5, 5}), StatesOf(*r));
}

TEST(TwoStateDecoder, MirrorModeChoosesTheReadings) {
    const std::vector<int> states = Postnet({1, 2, 3, 4, 5, 5});
    const std::vector<int> reversed(states.rbegin(), states.rend());
    struct Case {
        int mode;
        bool normal, mirrored;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{4, true, true}}) {
        VLRef<CImageParameters> params = Params(kAllPostal, {{0x200000, c.mode}});
        VLRef<zxing::Result> a = Decode(states, params.Get()), b = Decode(reversed, params.Get());
        EXPECT_EQ(c.normal, static_cast<bool>(a)) << c.mode;
        EXPECT_EQ(c.mirrored, static_cast<bool>(b)) << c.mode;
        // The reversed list gives the same text, not the digits backwards; in mode 1 there is no
        // result to look at.
        if (b) {
            EXPECT_EQ("123455", b->GetText());
        }
    }
}

TEST(TwoStateDecoder, ReferenceLinesNeedABarOnTheUpperLine) {
    VLRef<QTX_CodeArea> area = Area(100, 20);
    VLRef<CImageParameters> params = Params();
    QTXTwoStateBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
    // An all-white image has no bar on either row, 15 or 5, so the four points give nothing; two
    // points alone describe just one line.
    decoder.image = WhiteImage(100, 20);
    EXPECT_FALSE(decoder.DecodeReferenceLines({P(0, 15), P(99, 15), P(0, 5), P(99, 5)}));
    EXPECT_FALSE(decoder.DecodeReferenceLines({P(0, 15), P(99, 15)}));
}

}  // namespace
}  // namespace postaltest
