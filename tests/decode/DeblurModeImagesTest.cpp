#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "decode/DeblurModeImages.h"

using namespace decodetest;

namespace {

std::vector<int> Modes(const std::vector<DeblurModeEntry>& list) {
    std::vector<int> out;
    for (const DeblurModeEntry& e : list) out.push_back(e.Mode);
    return out;
}

std::vector<DeblurModeEntry> Entries(std::initializer_list<int> modes) {
    std::vector<DeblurModeEntry> out;
    for (int m : modes) out.push_back(DeblurModeEntry(m));
    return out;
}

}  // namespace

TEST(DeblurModeList, DefaultsFollowLevelAndGroup) {
    struct Case {
        int group;
        int level;
        std::vector<int> modes;
    };
    const Case cases[] = {
        {1, 9, {128, 2, 2, 1, 32, 8, 4, 16}},
        {1, 0, {128, 2, 2}},
        {1, 5, {128, 2, 2, 1, 8}},
        {2, 5, {128, 2, 1, 8}},
        {2, 9, {128, 2, 1, 8, 4, 16, 32}},
        {8, 9, {128, 2, 1, 32, 8, 4, 16}},
        {8, 3, {128, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<DeblurModeEntry> out;
        BuildDeblurModeList(out, nullptr, {}, c.level, c.group);
        EXPECT_EQ(c.modes, Modes(out)) << "group " << c.group << " level " << c.level;
    }
}

TEST(DeblurModeList, GivenListIsFilteredByTemplateOrLevel) {
    const std::vector<DeblurModeEntry> given = Entries({1, 2, 4, 8, 16, 32, 64, 128});
    std::vector<DeblurModeEntry> out;
    BuildDeblurModeList(out, &given, {}, 5, 1);
    EXPECT_EQ((std::vector<int>{1, 2, 8, 128}), Modes(out));
    BuildDeblurModeList(out, &given, Entries({64, 4}), 0, 1);
    EXPECT_EQ((std::vector<int>{4, 64}), Modes(out));
    // No given list: the template's own list as it is.
    BuildDeblurModeList(out, nullptr, Entries({64, 4}), 9, 1);
    EXPECT_EQ((std::vector<int>{64, 4}), Modes(out));
}

TEST(DeblurModeList, ModesTriedPerGroup) {
    for (int m : {1, 2, 4, 8, 16, 32, 64, 128, 256}) {
        EXPECT_EQ(m == 1 || m == 2 || m == 8, IsDeblurModeTried(m, 64, true, 0)) << m;
        EXPECT_EQ(m != 32, IsDeblurModeTried(m, 512, true, 0)) << m;
    }
    EXPECT_FALSE(IsDeblurModeTried(0, 1, true, 0));
    EXPECT_TRUE(IsDeblurModeTried(2, 1, false, 0));
    EXPECT_FALSE(IsDeblurModeTried(2, 1, false, 4));  // one-track Pharmacode: no second threshold pass
    EXPECT_TRUE(IsDeblurModeTried(2, 1, true, 4));
    EXPECT_STREQ("unkown", GetDeblurModeName(64));
    EXPECT_STREQ("BASED_ON_LOC_BIN", GetDeblurModeName(128));
}

TEST(DeblurModeImages, SmoothingAndMorphingRecipes) {
    VLRef<CImageParameters> params = AllFormats();
    DeblurImageSettings settings;
    // A QR area 250 modules across (module 1) is not smoothed unless the decoder asks for it.
    VLRef<CodeAreaDecodeUnit> qr = MakeUnit(Grey(300, 300, 100), MakeBox(8, 20, 20, 251, 251, 1.0f), params.Get());
    qr->stdWork.pImg = Grey(300, 300, 100);
    PrepareSmoothedImg(*qr, settings);
    EXPECT_FALSE(qr->pSmoothedImg);
    settings.bConstructFlag = true;
    PrepareSmoothedImg(*qr, settings);
    EXPECT_TRUE(qr->pSmoothedImg);
    settings.bConstructFlag = false;
    VLRef<CodeAreaDecodeUnit> oned = MakeUnit(Grey(300, 300, 100), MakeBox(1, 20, 20, 251, 51, 1.0f), params.Get());
    oned->stdWork.pImg = Grey(300, 300, 100);
    PrepareSmoothedImg(*oned, settings);
    EXPECT_TRUE(oned->pSmoothedImg);
    // A confident unit makes no further image and drops the one it had.
    oned->iBestConfidence = 31;
    PrepareSmoothedImg(*oned, settings);
    EXPECT_FALSE(oned->pSmoothedImg);

    // Morphing needs a binary standard image; the kernel is half the module, at least 3.
    VLRef<CodeAreaDecodeUnit> grey = MakeUnit(Grey(60, 60, 255), MakeBox(8, 5, 5, 50, 50, 9.0f), params.Get());
    grey->stdWork.pImg = Grey(60, 60, 255);
    PrepareMorphedImg(*grey, settings, *grey->pLocArea);
    EXPECT_FALSE(grey->pMorphedImg);
    grey->stdWork.pImg->SetBinary(true);
    grey->stdWork.pImg->Mat().at<uint8_t>(30, 30) = 0;  // one dark pixel grows to the kernel (4 x 4)
    PrepareMorphedImg(*grey, settings, *grey->pLocArea);
    ASSERT_TRUE(grey->pMorphedImg);
    EXPECT_EQ(16, cv::countNonZero(grey->pMorphedImg->Mat() == 0));
}

TEST(DeblurModeImages, DeepAnalysisSizesBySymbology) {
    VLRef<CImageParameters> params = AllFormats();
    DeblurImageSettings settings;
    struct Case {
        int group;
        int w, h;  // located sides
        int outW, outH;
    };
    const Case cases[] = {{4, 100, 105, 105, 105}, {4, 100, 120, 100, 120}, {8, 100, 120, 120, 120},
                          {2048, 100, 120, 100, 120}};
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = MakeBox(c.group, 20, 20, c.w + 1, c.h + 1, 4.0f);
        area->startCodewordWidth = 7.0f;
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(200, 200, 128), area, params.Get());
        PrepareDeblurGrayImg(*unit, settings);
        ASSERT_TRUE(unit->pDeepAnalysisImg) << c.group;
        EXPECT_EQ(c.outW - 1, unit->codeArea.corners[1].x - unit->codeArea.corners[0].x) << c.group;
        EXPECT_EQ(c.outH - 1, unit->codeArea.corners[3].y - unit->codeArea.corners[0].y) << c.group;
        // The transform carries the located corners onto the new ones.
        const P mapped = Map(*unit->pDeepAnalysisTransform, area->corners[2]);
        EXPECT_NEAR(unit->codeArea.corners[2].x, mapped.x, 1) << c.group;
        EXPECT_NEAR(unit->codeArea.corners[2].y, mapped.y, 1) << c.group;
    }
    // PDF417: no image, but the located PDF417 data is copied.
    VLRef<QTX_CodeArea> pdf = MakeBox(2, 20, 20, 101, 41, 2.0f);
    pdf->startCodewordWidth = 7.0f;
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(200, 200, 128), pdf, params.Get());
    unit->codeArea.startCodewordWidth = 0.0f;
    PrepareDeblurGrayImg(*unit, settings);
    EXPECT_FALSE(unit->pDeepAnalysisImg);
    EXPECT_FLOAT_EQ(7.0f, unit->codeArea.startCodewordWidth);
}
