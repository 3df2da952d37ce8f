// Which four-state format a bar list is read as, in which direction, and from which window.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

// Runs plain state lists through DecodeGivenStates and checks which format, direction and stretch
// of bars the result reports. Decode builds a new area and decoder for each list, so the outcome
// depends only on the states and on the parameters, whose mask selects the formats and whose pairs
// set how a format may be read. Turned gives the list of a symbol rotated by half a turn, in
// reversed order with states 1 and 2 swapped; a mirror image is the reversed order alone. The
// longer lists put foreign bars round a symbol, and StatesOf must then return just the symbol's
// own.
std::vector<int> Turned(std::vector<int> s) {
    std::reverse(s.begin(), s.end());
    for (int& v : s) v = v == 1 ? 2 : (v == 2 ? 1 : v);
    return s;
}

VLRef<zxing::Result> Decode(const std::vector<int>& states, CImageParameters* params) {
    // Declared before the decoder, which gets a raw pointer to it, so the area outlives the
    // decoder.
    VLRef<QTX_CodeArea> area = Area(400, 40);
    QTXFourStateBarcodeDecoder decoder(nullptr, area.Get(), params, nullptr);
    return decoder.DecodeGivenStates(states);
}

const char* const kImb = "01234567094987654321-01234567891";

TEST(FourStateSelection, ShortOrUnknownListsGiveNothing) {
    VLRef<CImageParameters> params = Params();
    EXPECT_FALSE(Decode(std::vector<int>(9, 0), params.Get()));
    EXPECT_FALSE(Decode({1, 3, 0, 0, 0, 0, 0, 0, 3, 3}, params.Get()));  // 10 bars of no format
}

TEST(FourStateSelection, IntelligentMailOnlyWhenRequested) {
    const std::vector<int> imb = FixtureStates("USPS_IMAIL", kImb);
    // The other formats stay enabled, and none of them may claim these 65 bars.
    VLRef<CImageParameters> without = Params(kAllPostal & ~0x100000);
    EXPECT_FALSE(Decode(imb, without.Get()));
    VLRef<CImageParameters> with = Params(0x100000);
    VLRef<zxing::Result> r = Decode(imb, with.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ(0x100000, r->GetBarcodeFormat2());
}

TEST(FourStateSelection, TurnedAustraliaPostIsTurnedBackAndItsAngleTurned) {
    VLRef<CImageParameters> params = Params(kAllPostal, {{0x800000, 1}});
    const std::vector<int> upright = FixtureStates("AUSPOST", "12345678");
    const std::vector<int> turned = Turned(upright);
    ASSERT_EQ(37u, turned.size());
    // The upright symbol ends in 1, 3; reversed that is 3, 1 and with the swap 3, 2, which tells a
    // turned list from an upright one.
    EXPECT_EQ((std::vector<int>{3, 2}), std::vector<int>(turned.begin(), turned.begin() + 2));
    VLRef<zxing::Result> a = Decode(upright, params.Get());
    VLRef<zxing::Result> b = Decode(turned, params.Get());
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->GetText(), b->GetText());
    EXPECT_EQ(0, a->GetAngle());
    EXPECT_EQ(180, b->GetAngle());
    // The bars come back in reading order, so only the angle still shows that the list was turned.
    EXPECT_EQ(upright, StatesOf(*b));
    EXPECT_EQ(0, b->isMirrored);
}

TEST(FourStateSelection, MirrorOnlyReadsRoyalMailReversed) {
    const std::vector<int> upright = FixtureStates("RM4SCC", "SN34RD1A");
    const std::vector<int> mirrored(upright.rbegin(), upright.rend());
    // Option 2 allows the mirror image only, so even the upright symbol must be refused.
    VLRef<CImageParameters> mirror = Params(kAllPostal, {{0x1000000, 2}});
    EXPECT_FALSE(Decode(upright, mirror.Get()));
    VLRef<zxing::Result> r = Decode(mirrored, mirror.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ("SN34RD1A", r->GetText());
    EXPECT_EQ(1, r->isMirrored);
    // As printed only: the mirror image is not read.
    VLRef<CImageParameters> normal = Params(kAllPostal, {{0x1000000, 1}});
    EXPECT_FALSE(Decode(mirrored, normal.Get()));
    // Option 4 allows both readings, and the result must still say that this one was mirrored.
    VLRef<CImageParameters> both = Params(kAllPostal, {{0x1000000, 4}});
    r = Decode(mirrored, both.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ(1, r->isMirrored);
}

TEST(FourStateSelection, IntelligentMailIsFoundInsideALongerList) {
    const std::vector<int> imb = FixtureStates("USPS_IMAIL", kImb);
    // Three bars before and two after the 65. An Intelligent Mail symbol has no start or stop
    // bars, so only its content can show that it begins at index 3.
    std::vector<int> longer = {3, 0, 3};
    longer.insert(longer.end(), imb.begin(), imb.end());
    longer.insert(longer.end(), {3, 3});
    ASSERT_EQ(70u, longer.size());
    VLRef<CImageParameters> params = Params();
    VLRef<zxing::Result> r = Decode(longer, params.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ("0123456709498765432101234567891", r->GetText());
    EXPECT_EQ(imb, StatesOf(*r));
    EXPECT_EQ(0, r->isMirrored);
}

TEST(FourStateSelection, AustraliaPostIsFoundBetweenItsStartAndStopBars) {
    const std::vector<int> aus = FixtureStates("AUSPOST", "12345678");
    // The added bars hold no 1 followed by 3, the pair at the symbol's ends, so they offer no
    // false start or stop.
    std::vector<int> longer = {0, 2, 0};
    longer.insert(longer.end(), aus.begin(), aus.end());
    longer.insert(longer.end(), {0, 2, 0});
    ASSERT_EQ(43u, longer.size());  // no count of a format: searched
    VLRef<CImageParameters> params = Params();
    VLRef<zxing::Result> r = Decode(longer, params.Get());
    ASSERT_TRUE(r);
    EXPECT_EQ(0x800000, r->GetBarcodeFormat2());
    EXPECT_EQ(aus, StatesOf(*r));
    // Without the Australia Post bit no other format may make something of the 43 bars.
    VLRef<CImageParameters> noAustralia = Params(kAllPostal & ~0x800000);
    EXPECT_FALSE(Decode(longer, noAustralia.Get()));
}

TEST(FourStateSelection, AustraliaPostBytesLeaveOutTheSeparators) {
    VLRef<CImageParameters> params = Params();
    VLRef<zxing::Result> r = Decode(FixtureStates("AUSPOST", "12345678"), params.Get());
    ASSERT_TRUE(r);
    const std::string text = r->GetText();
    ASSERT_EQ(23u, text.size());
    EXPECT_EQ("11,12345678,", text.substr(0, 12));
    // Two digits, eight digits and four parity values of two digits: 2 + 8 + 8 = 18.
    ASSERT_EQ(18, r->GetRawBytes()->Length());
    // The parity values start at 12, 15, 18 and 21; the steps of three skip the space after each.
    std::string expected = "1112345678" + text.substr(12, 2) + text.substr(15, 2) + text.substr(18, 2) + text.substr(21, 2);
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()), 18));
}

}  // namespace
}  // namespace postaltest
