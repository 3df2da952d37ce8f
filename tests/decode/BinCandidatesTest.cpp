#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "decode/BinCandidates.h"

using namespace decodetest;

namespace {

// Dark bars (40) on light ground (200), bars 4 pixels wide every 8 pixels.
VLRef<VLMatrix> Bars(int w, int h) {
    VLRef<VLMatrix> m = Grey(w, h, 200);
    for (int x = 0; x < w; ++x)
        if ((x / 4) % 2 == 0) m->Mat().col(x).setTo(40);
    return m;
}

FormatMaskRecord OnedMasks() {
    FormatMaskRecord m;
    m.BarcodeFormat = 0x3007FF;
    return m;
}

const FormatMaskRecord kMasks = OnedMasks();

}  // namespace

TEST(BinCandidates, BlockSizeExponentsBySize) {
    struct Case {
        int rows, cols;
        std::vector<int32_t> list;
    };
    const Case cases[] = {
        {300, 400, {3, 2, 4, 7}}, {10, 10, {3}}, {30, 60, {1, 4}}, {50, 50, {2, 3, 5}},
        {100, 120, {2, 3, 4, 6}}, {1000, 1000, {4, 2, 3, 9}}, {2, 50, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.list, BlockSizeExponentsOfSize(c.rows, c.cols)) << c.rows << "x" << c.cols;
}

TEST(BinCandidates, ModuleSizeRefinesTheList) {
    VLRef<CImageParameters> params = AllFormats();
    // 1D, module 3, list (1, 4): 12 and 18 have 4 and 5 binary digits, both taken, so 5 and 6.
    VLRef<CodeAreaDecodeUnit> oned = MakeUnit(Grey(30, 30, 128), MakeBox(1, 2, 2, 26, 26, 3.0f), params.Get());
    oned->stdWork.pImg = Grey(30, 30, 128);
    EXPECT_EQ(4, oned->ListBlockSizeCandidates(1));
    EXPECT_EQ((std::vector<int32_t>{1, 4, 5, 6}), oned->blockSizeExps);

    // QR, module 4, 33 modules across: w = 7, so 3 first, down to 2 (4 <= module), then up.
    VLRef<CodeAreaDecodeUnit> qr = MakeUnit(Grey(200, 200, 128), MakeBox(8, 10, 10, 133, 133, 4.0f), params.Get());
    qr->stdWork.pImg = Grey(200, 200, 128);
    EXPECT_EQ(4, qr->ListBlockSizeCandidates(1));
    EXPECT_EQ((std::vector<int32_t>{3, 2, 4, 5}), qr->blockSizeExps);

    // Unknown module size: the size list stays; modes without a source list nothing.
    VLRef<CodeAreaDecodeUnit> unknown = MakeUnit(Grey(300, 400, 128), MakeBox(8, 10, 10, 100, 100, -1.0f), params.Get());
    unknown->stdWork.pImg = Grey(400, 300, 128);
    unknown->ListBlockSizeCandidates(2);
    EXPECT_EQ((std::vector<int32_t>{3, 2, 4, 7}), unknown->blockSizeExps);
    EXPECT_EQ(1, unknown->ListBlockSizeCandidates(32));
    EXPECT_EQ(1, unknown->ListBlockSizeCandidates(4));  // no equalised image made
    EXPECT_TRUE(unknown->blockSizeExps.empty());
}

TEST(BinCandidates, CandidateImagesAreCachedPerValue) {
    VLRef<CImageParameters> params = AllFormats();
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Bars(64, 48), MakeBox(8, 4, 4, 56, 40, 4.0f), params.Get());
    unit->stdWork.pImg = Bars(64, 48);
    unit->ListBlockSizeCandidates(1);
    VLRef<VLMatrix> first = MakeBinCandidateImage(*unit, 3, 1, kMasks, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsBinary());
    EXPECT_EQ(0, first->Mat().at<uint8_t>(20, 1));
    EXPECT_EQ(255, first->Mat().at<uint8_t>(20, 5));
    EXPECT_EQ(first.Get(), MakeBinCandidateImage(*unit, 3, 1, kMasks, 0).Get());
    // A new list empties the cache.
    unit->ListBlockSizeCandidates(1);
    EXPECT_NE(first.Get(), MakeBinCandidateImage(*unit, 3, 1, kMasks, 0).Get());
    // Deep analysis has no binarised candidate.
    EXPECT_FALSE(MakeBinCandidateImage(*unit, 3, 32, kMasks, 0));
}

TEST(BinCandidates, ThresholdPassAndFillMask) {
    VLRef<CImageParameters> params = AllFormats();
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Bars(64, 48), MakeBox(1, 4, 4, 56, 40, 4.0f), params.Get());
    unit->stdWork.pImg = Bars(64, 48);
    const int n = unit->ListThresholdCandidates();
    ASSERT_GE(n, 1);
    EXPECT_EQ(static_cast<size_t>(n), unit->thresholdPolarity.size());
    EXPECT_EQ(0, unit->thresholdPolarity[0]);
    EXPECT_GT(unit->thresholds[0], 40);
    EXPECT_LT(unit->thresholds[0], 200);

    VLRef<VLMatrix> cut = MakeBinCandidateImage(*unit, 100, 2, kMasks, 0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(0, cut->Mat().at<uint8_t>(10, 0));
    EXPECT_EQ(255, cut->Mat().at<uint8_t>(10, 4));

    // Pixels a crop filled beyond its source are light in every candidate of modes 1 and 2.
    unit->stdWork.pFillMask = Grey(64, 48, 0);
    unit->stdWork.pFillMask->Mat().col(0).setTo(255);
    unit->binImgCache.clear();
    VLRef<VLMatrix> masked = MakeBinCandidateImage(*unit, 100, 2, kMasks, 0);
    ASSERT_TRUE(masked);
    EXPECT_EQ(255, masked->Mat().at<uint8_t>(10, 0));
    EXPECT_EQ(0, masked->Mat().at<uint8_t>(10, 1));

    // A candidate whose scan lines repeat an earlier one is dropped, and stays dropped.
    unit->binImgCache.clear();
    static int calls;  // static: the summary is a plain function pointer
    calls = 0;
    auto repeat = [](CodeAreaDecodeUnit&, const VLRef<VLMatrix>&, int, const FormatMaskRecord&, bool postal) {
        ++calls;
        return postal;
    };
    EXPECT_FALSE(MakeBinCandidateImage(*unit, 120, 2, kMasks, 0, repeat));
    EXPECT_FALSE(MakeBinCandidateImage(*unit, 120, 2, kMasks, 0, repeat));
    EXPECT_EQ(1, calls);
}
