#include <gtest/gtest.h>

#include <algorithm>

#include "DecodeTestSupport.h"
#include "decode/DeblurModeImages.h"
#include "modules/QTXModuleLoader.h"
#include "region/QtxImgROI.h"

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
        // Margins of 10 on each side. DotCode always reads the image; whether the other groups
        // get it follows module-table entries that other tests of this program bind and unbind,
        // so only their corners and transform are checked here.
        EXPECT_EQ(std::max(c.outW, c.outH) + 20, unit->iDeepAnalysisLongSide) << c.group;
        if (c.group == 2048) {
            ASSERT_TRUE(unit->pDeepAnalysisImg);
            EXPECT_EQ(cv::Size(c.outW + 20, c.outH + 20), unit->pDeepAnalysisImg->Mat().size());
        }
        ASSERT_TRUE(unit->pDeepAnalysisTransform) << c.group;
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
    EXPECT_EQ(0, unit->iDeepAnalysisLongSide);
    EXPECT_FLOAT_EQ(7.0f, unit->codeArea.startCodewordWidth);
}

// The built-in QR and Aztec readers refuse some areas from their geometry alone: the image,
// which for an area grown over a page is as large as the page, is then not made, while the
// corners and transform still are.
TEST(DeblurModeImages, DeepAnalysisImageOnlyWhereTheReaderReadsIt) {
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    VLRef<CImageParameters> params = AllFormats();
    DeblurImageSettings settings;
    struct Case {
        const char* name;
        int group, side, at;  // image side, located top-left corner (700 x 700 or 100 x 100 area)
        float moduleSize;
        int eye;  // Aztec: top-left corner of the 30 x 30 bull's eye
        bool made;
    };
    const Case cases[] = {
        // 720 pixels across with margins: at most 300 modules of 2.4 pixels.
        {"QR, 288 modules", 8, 800, 50, 2.5f, 0, true},
        {"QR, 360 modules", 8, 800, 50, 2.0f, 0, false},
        {"QR, module under a pixel", 8, 200, 20, 0.9f, 0, false},
        // The Aztec reader starts from the bull's eye, which must lie in the image, wherever the
        // area lies in the page.
        {"Aztec, bull's eye inside", 16, 200, 60, 4.0f, 95, true},
        {"Aztec, bull's eye beyond the image's margin", 16, 200, 20, 4.0f, 5, false},
    };
    for (const Case& c : cases) {
        const int w = c.side == 800 ? 701 : 101;
        VLRef<QTX_CodeArea> area = MakeBox(c.group, c.at, c.at, w, w, c.moduleSize);
        const P eye[4] = {P(c.eye, c.eye), P(c.eye + 30, c.eye), P(c.eye + 30, c.eye + 30), P(c.eye, c.eye + 30)};
        std::copy(eye, eye + 4, area->aztecCorners);
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(c.side, c.side, 128), area, params.Get());
        PrepareDeblurGrayImg(*unit, settings);
        EXPECT_EQ(c.made, static_cast<bool>(unit->pDeepAnalysisImg)) << c.name;
        EXPECT_EQ(w + 19, unit->iDeepAnalysisLongSide) << c.name;
        EXPECT_TRUE(unit->pDeepAnalysisTransform) << c.name;
        EXPECT_EQ(P(10, 10), unit->codeArea.corners[0]) << c.name;
        // The bull's eye follows into the image the reader gets (mapped coordinates truncate).
        if (c.group == 16) {
            EXPECT_NEAR(c.eye - c.at + 10, unit->codeArea.aztecCorners[0].x, 1) << c.name;
            EXPECT_NEAR(c.eye - c.at + 10, unit->codeArea.aztecCorners[0].y, 1) << c.name;
        }
    }
}

TEST(DeblurModeImages, PreparationRunsTheStandardImageAndScaleUpOnce) {
    VLRef<CImageParameters> params = AllFormats();
    DeblurImageSettings settings;
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(200, 150, 120), MakeBox(8, 40, 40, 81, 61, 2.0f), params.Get());
    EXPECT_TRUE(PrepareDeblurModeImage(*unit, settings, 1, *unit->pLocArea, ScaleUpModeEntry()));
    EXPECT_TRUE(settings.bCollectPdf417Infos);
    ASSERT_TRUE(unit->bStdImgReady && unit->pStdImg && unit->stdWork.pImg);
    // Module 2 doubles the standard image; the saved set keeps the unscaled transform.
    EXPECT_EQ(2 * unit->pStdImg->Cols(), unit->stdWork.pImg->Cols());
    ASSERT_TRUE(unit->stdSaved.pTransform);
    EXPECT_EQ(P(10, 10), Map(*unit->stdSaved.pTransform, P(40, 40)));
    EXPECT_EQ(P(20, 20), Map(*unit->stdWork.pTransform, P(40, 40)));
    EXPECT_TRUE(PrepareDeblurModeImage(*unit, settings, 4, *unit->pLocArea, ScaleUpModeEntry()));
    EXPECT_TRUE(unit->pEqualizedImg);
    EXPECT_TRUE(PrepareDeblurModeImage(*unit, settings, 32, *unit->pLocArea, ScaleUpModeEntry()));
    EXPECT_FALSE(settings.bCollectPdf417Infos);

    // An area no crop can be cut from fails the unit.
    VLRef<CodeAreaDecodeUnit> lost = MakeUnit(Grey(200, 150, 120), MakeBox(8, 900, 900, 50, 50, 2.0f), params.Get());
    EXPECT_FALSE(PrepareDeblurModeImage(*lost, settings, 1, *lost->pLocArea, ScaleUpModeEntry()));
    EXPECT_TRUE(lost->bFailed);
}

TEST(DeblurModeImages, LocatedBinaryCropOfModeBasedOnLocBin) {
    VLRef<CImageParameters> params = AllFormats();
    velorin::qtx::QtxImgROI region("r", velorin::VLRect{0, 0, 1200, 900}, params);
    region.m_binaryImage = Grey(1200, 900, 255);
    region.m_binaryImage->SetBinary(true);
    region.m_grayImage = Grey(1200, 900, 200);
    struct Case {
        float module;
        int w, h;
        bool reduced;
    };
    // The default entry rescales only modules above 10 pixels in crops of 1001 pixels or more.
    for (const Case& c : {Case{8.0f, 1100, 800, false}, Case{20.0f, 1100, 800, true}, Case{20.0f, 600, 400, false}}) {
        VLRef<CodeAreaDecodeUnit> unit(new CodeAreaDecodeUnit(&region, params.Get(), MakeBox(4, 40, 40, c.w, c.h, c.module), 1));
        PrepareLocBinImg(*unit, ScaleUpModeEntry());
        ASSERT_TRUE(unit->pLocBinImg) << c.module;
        ASSERT_TRUE(unit->pLocGrayImg) << c.module;
        const int margin = 10;
        const int cutWidth = std::min(40 + c.w - 1 + margin, 1200) - (40 - margin);
        EXPECT_EQ(c.reduced ? static_cast<int>(std::lround(cutWidth * 0.3)) : cutWidth, unit->pLocBinImg->Cols())
            << c.module;
        EXPECT_EQ(unit->pLocBinImg->Cols(), unit->pLocGrayImg->Cols()) << c.module;
        // The area's corners follow into the crop.
        const P mapped = Map(*unit->pLocBinTransform, P(40, 40));
        EXPECT_EQ(mapped, unit->codeArea.corners[0]) << c.module;
    }
}

TEST(CodeAreaDecodeUnit, RebasesAreasNearTheBorderOfAnOffsetRegion) {
    VLRef<CImageParameters> params = AllFormats();
    struct Case {
        int rx, ry;  // region offset
        int x;       // area's left corner (region coordinates, scale 2)
        bool rebased;
    };
    for (const Case& c : {Case{0, 0, 2, false}, Case{100, 50, 2, true}, Case{100, 50, 20, false}}) {
        velorin::qtx::QtxImgROI region("r", velorin::VLRect{c.rx, c.ry, 200, 150}, params);
        region.m_preprocessedImage = Grey(200, 150, 128);
        region.m_fullResolutionImage = Grey(800, 600, 128);
        VLRef<QTX_CodeArea> area = MakeBox(8, c.x, 20, 30, 30, 4.0f);
        area->cornerEvidence[0].moduleSize = 4.0f;
        area->cornerEvidence[0].centreX = 30.0f;
        CodeAreaDecodeUnit unit(&region, params.Get(), area, 2);
        EXPECT_EQ(c.rebased, unit.bFullImage) << c.rx << " " << c.x;
        EXPECT_EQ(c.rebased ? 1 : 2, unit.iScale);
        if (c.rebased) {
            EXPECT_EQ(region.m_fullResolutionImage.Get(), unit.pImgAfterPrePro.Get());
            EXPECT_EQ(P(c.x * 2 + c.rx, 20 * 2 + c.ry), unit.pLocArea->corners[0]);
            EXPECT_EQ(unit.pLocArea->corners[0], unit.codeArea.corners[0]);
            EXPECT_FLOAT_EQ(30.0f * 2 + c.rx, unit.pLocArea->cornerEvidence[0].centreX);
            // The record's finder square was never written: it starts at the origin and moves too.
            EXPECT_EQ(P(c.rx, c.ry), unit.pLocArea->cornerEvidence[0].corners[3]);
            EXPECT_EQ(P(c.x, 20), area->corners[0]);  // the located area itself is left alone
        }
    }
}

// A region cut out of the image keeps that image as its parent: the offset is measured there.
TEST(CodeAreaDecodeUnit, RebaseGoesToTheImageTheRegionWasCutFrom) {
    VLRef<CImageParameters> params = AllFormats();
    velorin::qtx::QtxImgROI region("r", velorin::VLRect{100, 50, 400, 300}, params);
    region.m_preprocessedImage = Grey(200, 150, 128);
    region.m_fullResolutionImage = Grey(400, 300, 128);
    region.m_parentImage = Grey(1000, 800, 128);
    CodeAreaDecodeUnit unit(&region, params.Get(), MakeBox(8, 2, 20, 30, 30, 4.0f), 2);
    ASSERT_TRUE(unit.bFullImage);
    EXPECT_EQ(region.m_parentImage.Get(), unit.pImgAfterPrePro.Get());
    EXPECT_EQ(1000, unit.pLocArea->imageWidth);
}
