/*
 * Pins down rules of region decoding that surrounding code relies on, using exact boundary values
 * rather than scanned pages. Regions, areas and results come from the shared support helpers, and
 * each test builds its own. The region id counter is the exception: it outlives a single test, so
 * a test that expects particular ids has to reset it first.
 */
#include <gtest/gtest.h>

#include "RegionTestSupport.h"

using namespace regiontest;
using velorin::qtx::IsResultReliable;
using velorin::qtx::StackBitMatrices;

TEST(RegionObject, IdsRestartWithTheCounterAndFieldsStartEmpty) {
    // Regions made by earlier tests in the same process advance the counter, so without this reset
    // ids 0 and 1 would depend on test order.
    QtxImgROI::ResetRoiIdCounter();
    QtxImgROI first("named", velorin::VLRect{1, 2, 30, 40}, Template());
    QtxImgROI second("", velorin::VLRect{0, 0, 8, 8}, Template());
    EXPECT_EQ(0, first.m_roiId);
    EXPECT_EQ(1, second.m_roiId);
    EXPECT_EQ("named", first.GetName());
    EXPECT_EQ("", second.GetName());
    EXPECT_EQ(30, first.GetRect().width);
    EXPECT_EQ(2, first.m_localizationMode);
    EXPECT_EQ(-1, first.m_binarizationCount);
    EXPECT_EQ(-1, first.m_predetectedThreshold);
    // A copy keeps the id: the image keeps its regions by value.
    QtxImgROI copy(first);
    // An id drawn afresh for the copy would be 2 here.
    EXPECT_EQ(0, copy.m_roiId);
}

TEST(RegionObject, ModeNames) {
    // Names are compared letter for letter. The preprocessing name appends its second argument
    // even to the fallback, so (3, 0) gives "unkown0".
    struct Case {
        std::string name, expected;
    } cases[] = {
        {QtxImgROI::GetLocalizationModeName(3), "unkown"},
        {QtxImgROI::GetLocalizationModeName(static_cast<int>(0x80000000u)), "REV"},
        {QtxImgROI::GetLocalizationModeName(256), "ONED_FAST_SCAN"},
        {QtxImgROI::GetPreprocessingModeName(2, 1), "IPM_GENERAL1"},
        {QtxImgROI::GetPreprocessingModeName(3, 0), "unkown0"},
        {QtxImgROI::GetPreprocessingModeName(32, 12), "IPM_MORPHOLOGY12"},
        {QtxImgROI::GetBinarizationModeName(2), "binMode2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.name);
}

TEST(RegionObject, ReliableResults) {
    // Neighbouring values fix each limit: Code 128 fails at 49 and passes at 50, DataBar fails at
    // 15 and passes at 16, while a QR code passes even at 0.
    struct Case {
        int format, format2, confidence;
        bool reliable;
    } cases[] = {
        {BF_CODE_128, 0, 15, false}, {BF_CODE_128, 0, 49, false},   {BF_CODE_128, 0, 50, true},
        {BF_GS1_DATABAR_OMNIDIRECTIONAL, 0, 15, false},              {BF_GS1_DATABAR_OMNIDIRECTIONAL, 0, 16, true},
        {0, BF2_PHARMACODE_ONE_TRACK, 15, false}, {BF_QR_CODE, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reliable, IsResultReliable(MakeResult(c.format, "text", c.confidence, c.format2).Get()))
            << c.format << " " << c.confidence;
    EXPECT_FALSE(IsResultReliable(nullptr));
}

TEST(RegionObject, StackedMatricesPutTheSecondOnTop) {
    // Unequal sizes show that the result takes the larger width, 20, and the summed height, 3 + 2
    // = 5.
    zxing::BitMatrix first(10, 3), second(20, 2);
    for (int x = 0; x < 10; ++x) first.Set(x, 1);
    second.Set(19, 0);
    second.Set(3, 1);
    VLRef<zxing::BitMatrix> stacked = StackBitMatrices(first, second);
    ASSERT_EQ(20, stacked->GetWidth());
    ASSERT_EQ(5, stacked->GetHeight());
    EXPECT_TRUE(stacked->Get(19, 0));
    EXPECT_TRUE(stacked->Get(3, 1));
    for (int x = 0; x < 20; ++x) {
        // Rows 2 and 4 are first's empty rows 0 and 2, moved down by second's height of 2.
        EXPECT_FALSE(stacked->Get(x, 2));
        EXPECT_EQ(x < 10, stacked->Get(x, 3)) << x;  // first's row 1, clear beyond its width
        EXPECT_FALSE(stacked->Get(x, 4));
    }
}

TEST(RegionObject, ClearDerivedKeepsUnitsButDropsBlockIndexes) {
    QtxImgROI region = MakeRegion(Template());
    VLRef<QTX_CodeArea> area = MakeArea(0, 0, 10, 10, 1);
    area->memberList = {3, 4};
    VLRef<zxing::Result> result = MakeResult(BF_CODE_128, "1234", 80);
    region.m_codeAreaUnits.push_back(DecodedUnit(area, result));
    region.ClearDerived();
    ASSERT_EQ(1u, region.m_codeAreaUnits.size());
    EXPECT_EQ(result.Get(), velorin::qtx::GetUnitResult(*region.m_codeAreaUnits[0]));
    // Read through the test's own handle, so the list was emptied in the area itself.
    EXPECT_TRUE(area->memberList.empty());
}

TEST(RegionObject, LocationConfidenceByGroup) {
    velorin::qtx::BarcodeFormatContainer c;
    // Distinct values reveal which slot was read: group 8 is bit 3 and gives 13, but 2048 is bit
    // 11 and reads slot 10, giving 20.
    for (int i = 0; i < 11; ++i) c.formatConfidence[i] = static_cast<uint8_t>(10 + i);
    struct Case {
        int group, expected;
    } cases[] = {{1, 10}, {33, 10}, {2, 11}, {8, 13}, {512, 19}, {2048, 20}, {1024, 0}, {6, 0}, {0, 0}};
    for (const Case& k : cases) EXPECT_EQ(k.expected, c.GetLocationConfidence(k.group)) << k.group;
}
