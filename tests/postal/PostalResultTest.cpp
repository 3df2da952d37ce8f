// The result every bar decoder returns: its confidence, angle, corners and bar-state matrix.
#include <gtest/gtest.h>

#include "PostalTestSupport.h"

namespace postaltest {
namespace {

TEST(PostalResult, ConfidenceWeighsTheWeakestValueByCount) {
    struct Case {
        std::vector<int32_t> values;
        int expected;
    };
    std::vector<int32_t> ten80(10, 80), eleven(10, 90), twentyOne(20, 90);
    eleven.push_back(14);     // min 14, mean 83: 0.4 x 14 + 0.6 x 83
    twentyOne.push_back(13);  // min 13, mean 86: 0.2 x 13 + 0.8 x 86
    // The minimum's share falls as the list grows: {100, 40} has min 40 and mean 70, and 0.6 x 40
    // + 0.4 x 70 gives 52. An empty list gives 100, and the outcome is held between 0 and 100, as
    // the pairs of 150 and of -50 and 10 show.
    const Case cases[] = {
        {{}, 100}, {ten80, 80}, {{100, 40}, 52}, {eleven, 55}, {twentyOne, 71}, {{150, 150}, 100}, {{-50, 10}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, QTXMultiStateBarcodeDecoderBase::ComputeResultConfidence(c.values)) << c.values.size();
}

TEST(PostalResult, AngleTurnsWithTheUpsideDownFlag) {
    struct Case {
        int areaAngle;
        bool lineAngles, upsideDown;
        int expected;
    };
    // An area angle past 90 counts as its opposite below zero, so 179 becomes -1 and comes out as
    // 359; upside down then adds 180, taking 90 to 270. With line angles on, the stored 90 does
    // not show: Area() leaves the corners upright, and the result is 0 or 180.
    const Case cases[] = {
        {179, false, false, 359}, {90, false, true, 270}, {180, false, false, 0}, {180, false, true, 180},
        {0, false, true, 180},    {0, false, false, 0},   {90, true, false, 0},   {90, true, true, 180},
    };
    for (const Case& c : cases) {
        VLRef<CImageParameters> params = Params();
        params->SetUseLineAngles(c.lineAngles);
        VLRef<QTX_CodeArea> area = Area(100, 20, c.areaAngle);
        QTXPostBarcodeDecoder decoder(nullptr, area.Get(), params.Get(), nullptr);
        EXPECT_EQ(c.expected, decoder.ComputeResultAngle(c.upsideDown)) << c.areaAngle << " " << c.upsideDown;
    }
}

TEST(PostalResult, CornersStartFromCornerTwoForATurnedReading) {
    VLRef<QTX_CodeArea> upright = Area(100, 20);
    VLRef<QTX_CodeArea> backwards = Area(100, 20);
    const P reversed[4] = {P(99, 19), P(0, 19), P(0, 0), P(99, 0)};  // edge 0 points at 180 degrees
    backwards->SetCorners(reversed);
    struct Case {
        QTX_CodeArea* area;
        bool upsideDown;
        int firstCorner;
    };
    // The two turns cancel: corners that already run backwards, read upside down, start at corner
    // 0 again.
    const Case cases[] = {{upright.Get(), false, 0}, {upright.Get(), true, 2}, {backwards.Get(), false, 2},
                          {backwards.Get(), true, 0}};
    for (const Case& c : cases) {
        QTXPostBarcodeDecoder decoder(nullptr, c.area, nullptr, nullptr);
        int corners[8] = {0};
        decoder.ComputeResultCorners(corners, 0, 0, false, c.upsideDown);
        // The output holds x, y pairs, and the modulo wraps the order: starting at corner 2 it
        // runs 2, 3, 0, 1.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.area->corners[(c.firstCorner + i) % 4].x, corners[2 * i]);
            EXPECT_EQ(c.area->corners[(c.firstCorner + i) % 4].y, corners[2 * i + 1]);
        }
    }
}

TEST(PostalResult, AssemblyCarriesFormatSizeAndOneWordPerBar) {
    VLRef<QTX_CodeArea> area = Area(121, 31, 0, 2.5f);
    QTXPostBarcodeDecoder decoder(nullptr, area.Get(), nullptr, nullptr);
    decoder.formatWord = 0x1000000;
    // These two values give 52, while the bars below carry 90 each: the result's confidence comes
    // from this list, not from the bars.
    decoder.confidences = {100, 40};
    const int corners[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VLRef<zxing::Result> r = decoder.AssembleResult("AB", "AB", corners, 90, Bars({3, 1, 2, 0}));
    ASSERT_TRUE(r);
    EXPECT_EQ(0, r->GetBarcodeFormat());
    EXPECT_EQ(0x1000000, r->GetBarcodeFormat2());
    EXPECT_EQ(3, r->GetModuleSize());  // 2.5 half away from zero
    // Sides are measured between corner pixels, 0 to 120 and 0 to 30, so each is one less than the
    // area's size.
    EXPECT_EQ(120, r->GetBarcodeWidth());
    EXPECT_EQ(30, r->GetBarcodeHeight());
    EXPECT_EQ(90, r->GetAngle());
    EXPECT_EQ(52, r->GetConfidence());
    EXPECT_EQ(0, r->GetCandidateBytes()->Length());
    ASSERT_EQ(4u, r->GetResultPoints().size());
    EXPECT_EQ(7.0f, r->GetResultPoints()[3]->GetX());
    ASSERT_TRUE(r->samplingMatrix);
    // Four bars of 32 columns each, in a single row.
    EXPECT_EQ(128u, r->samplingMatrix->GetWidth());
    EXPECT_EQ(1u, r->samplingMatrix->GetHeight());
    EXPECT_EQ((std::vector<int>{3, 1, 2, 0}), StatesOf(*r));
}

}  // namespace
}  // namespace postaltest
