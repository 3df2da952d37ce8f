/*
 * Checks how the standard image is enlarged or reduced before decoding. A table first pins the
 * factor that ChooseScaleUpFactor picks; the later tests run ScaleStdImage or ScaleUpStdImage on
 * units built over flat grey images. Most of those tests fill pStdImg by hand, run the step and
 * read the outcome from stdWork, where image, transform and area have to describe the same
 * scaling. Flat pages are enough because sizes, corners and matrices are compared. The remaining
 * cases cover the limits: coordinates at the int range, very large factors, narrow axes, plug-in
 * output and a second entry after a first.
 */
#include <gtest/gtest.h>

#include <climits>

#include "DecodeTestSupport.h"
#include "decode/ScaleUpStep.h"

using namespace decodetest;

namespace {

// Used with a module threshold of 5 and a target of 7. Module 1.5 asks for 7 / 1.5 = 4.67 and gets
// 8; module 0.1 asks for 70 and gets 32. A module of 6 lies above the threshold and gets no
// factor.
ScaleUpModeEntry Explicit(int mode, int angleThreshold, int moduleThreshold, int target) {
    return ScaleUpModeEntry(mode, angleThreshold, moduleThreshold, target);
}

}  // namespace

TEST(ScaleUpStep, FactorRules) {
    struct Case {
        const char* what;
        ScaleUpModeEntry entry;
        int group;
        float c;
        int width;  // located box width in pixels (module size = c)
        int deblurMode;
        float factor;  // below 0: none
        int interpolation;
    };
    // The default entry leaves the choice to the format group, the module size and the deblur
    // mode.
    const ScaleUpModeEntry automatic;
    // Neighbouring rows pin the limits: a QR module of 3.49 is enlarged to 4 pixels and 3.5 is
    // left alone. In mode 4 the 1D rule depends on the number of modules: 200 / 4 = 50 gives 1.5,
    // while 1000 / 4 = 250 gives none. Mode 128 aims at 6 pixels, so module 20 gives 6 / 20 = 0.3,
    // and module 2, which would need 3, gets nothing.
    const Case cases[] = {
        {"QR module 2", automatic, 8, 2.0f, 100, 1, 2.0f, 1},
        {"QR module 13", automatic, 8, 13.0f, 100, 1, 6.0f / 13.0f, 1},
        {"QR module 8", automatic, 8, 8.0f, 100, 1, -1.0f, 1},
        {"QR module 3.49", automatic, 8, 3.49f, 100, 1, 4.0f / 3.49f, 1},
        {"QR module 3.5", automatic, 8, 3.5f, 100, 1, -1.0f, 1},
        {"PDF417 1.97", automatic, 2, 1.97f, 100, 1, 4.0f / 1.97f, 1},
        {"PDF417 1.98", automatic, 2, 1.98f, 100, 1, -1.0f, 1},
        {"1D large", automatic, 1, 11.0f, 100, 1, 6.0f / 11.0f, 1},
        {"1D small", automatic, 1, 1.5f, 100, 1, 4.0f / 1.5f, 1},
        {"1D mode 4, 50 modules", automatic, 1, 4.0f, 200, 4, 1.5f, 1},
        {"1D mode 4, 250 modules", automatic, 1, 4.0f, 1000, 4, -1.0f, 1},
        {"MaxiCode auto", automatic, 64, 1.0f, 100, 1, -1.0f, 1},
        {"combined group", automatic, 12, 1.0f, 100, 1, -1.0f, 1},
        {"skip", Explicit(0, -1, 0, 0), 8, 1.0f, 100, 1, -1.0f, 1},
        {"explicit 1.5 -> 8", Explicit(2, -1, 5, 7), 8, 1.5f, 100, 1, 8.0f, 1},
        {"explicit 0.1 -> 32", Explicit(2, -1, 5, 7), 8, 0.1f, 100, 1, 32.0f, 1},
        {"explicit unknown module", Explicit(2, -1, 5, 7), 8, -1.0f, 100, 1, 2.0f, 1},
        {"explicit nearest", Explicit(4, -1, 5, 7), 1, 1.5f, 100, 1, 8.0f, 0},
        {"explicit above threshold", Explicit(2, -1, 5, 7), 8, 6.0f, 100, 1, -1.0f, 1},
        {"explicit angle not above: group rule", Explicit(2, 10, 5, 7), 8, 1.5f, 100, 1, 4.0f / 1.5f, 1},
        {"mode 128 reduces", automatic, 4, 20.0f, 100, 128, 0.3f, 0},
        {"mode 128 never enlarges", automatic, 4, 2.0f, 100, 128, -1.0f, 0},
    };
    for (const Case& k : cases) {
        // The box angle of 10 equals the threshold in the angle row, so that row shows that the
        // angle has to exceed the threshold for the explicit rule to apply.
        VLRef<QTX_CodeArea> area = MakeBox(k.group, 10, 10, k.width, 40, k.c, 10);
        const ScaleUpChoice choice = ChooseScaleUpFactor(k.entry, *area, k.c, false, k.deblurMode);
        if (k.factor < 0) {
            // No factor may be reported as 0 or as a negative number, and the interpolation is not
            // compared then.
            EXPECT_LE(choice.factor, 0.0f) << k.what;
        } else {
            EXPECT_FLOAT_EQ(k.factor, choice.factor) << k.what;
            EXPECT_EQ(k.interpolation, choice.interpolation) << k.what;
        }
    }
}

TEST(ScaleUpStep, ScaledImageTransformAndAreaMoveTogether) {
    VLRef<CImageParameters> params = AllFormats();
    VLRef<QTX_CodeArea> area = MakeBox(8, 10, 10, 60, 60, 2.0f);
    area->cornerEvidence[0].moduleSize = 2.0f;
    area->cornerEvidence[0].centreX = 20.0f;
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(100, 80, 128), area, params.Get());
    unit->pStdImg = Grey(100, 80, 128);
    unit->ScaleStdImage(1);
    ASSERT_TRUE(unit->stdWork.pImg);
    EXPECT_EQ(200, unit->stdWork.pImg->Cols());
    EXPECT_EQ(160, unit->stdWork.pImg->Rows());
    EXPECT_TRUE(unit->bScaledImgMade);
    EXPECT_FLOAT_EQ(2.0f, unit->fScaleUpFactor);
    EXPECT_EQ(P(20, 20), Map(*unit->stdWork.pTransform, P(10, 10)));
    // A box of 60 pixels that starts at 10 ends at pixel 69, which doubles to 138.
    EXPECT_EQ(P(138, 138), unit->codeArea.corners[2]);
    EXPECT_FLOAT_EQ(4.0f, unit->codeArea.moduleSize);
    EXPECT_FLOAT_EQ(40.0f, unit->codeArea.cornerEvidence[0].centreX);
    EXPECT_EQ(P(0, 0), unit->codeArea.cornerEvidence[0].corners[3]);  // never written
    ASSERT_TRUE(unit->stdWork.pArea);
    // The area in the work set has to carry the scaled corners too, or it would no longer match
    // the image beside it.
    EXPECT_EQ(P(138, 138), unit->stdWork.pArea->corners[2]);

    // No factor: a private copy of the standard image.
    VLRef<CodeAreaDecodeUnit> plain = MakeUnit(Grey(100, 80, 128), MakeBox(8, 10, 10, 60, 60, 8.0f), params.Get());
    plain->pStdImg = Grey(100, 80, 128);
    plain->ScaleStdImage(1);
    ASSERT_TRUE(plain->stdWork.pImg);
    EXPECT_FALSE(plain->bScaledImgMade);
    // The buffers must differ, so that a step writing into the work image leaves pStdImg intact
    // for a later entry.
    EXPECT_NE(plain->pStdImg->Data(), plain->stdWork.pImg->Data());
    EXPECT_EQ(100, plain->stdWork.pImg->Cols());

    // No standard image at all: the unit fails.
    VLRef<CodeAreaDecodeUnit> none = MakeUnit(Grey(100, 80, 128), MakeBox(8, 10, 10, 60, 60, 8.0f), params.Get());
    none->ScaleStdImage(1);
    EXPECT_TRUE(none->bFailed);
}

TEST(ScaleUpStep, ScaledCornersSaturateAtTheIntRange) {
    QTX_CodeArea area(100, 100);
    const P corners[4] = {P(1073741760, -1073741760), P(1073741824, 5), P(INT_MAX, INT_MIN), P(10, 20)};
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = LFG_AZTEC;
    area.aztecCentreY = INT_MIN;
    // A coordinate becomes (value - origin) * factor: with origin (-5, 0) and factor 2, the corner
    // (10, 20) goes to (30, 40).
    ScaleAreaGeometry(area, P(-5, 0), 2.0f);
    // 2^31 - 128 is the largest float below 2^31; from 2^31 on a coordinate saturates.
    EXPECT_EQ(P(2147483520, -2147483520), area.corners[0]);
    EXPECT_EQ(P(INT_MAX, 10), area.corners[1]);
    // INT_MAX + 5 exceeds an int even before the doubling, so moving by the origin must not wrap
    // either.
    EXPECT_EQ(P(INT_MAX, INT_MIN), area.corners[2]);
    EXPECT_EQ(P(30, 40), area.corners[3]);
    // Doubling INT_MIN in 32 bits would wrap to 0; the centre has to stay at the limit.
    EXPECT_EQ(INT_MIN, area.aztecCentreY);
}

TEST(ScaleUpStep, AnAxisNarrowerThanAModuleIsNotShrunk) {
    VLRef<CImageParameters> params = AllFormats();
    // Module 50 gives the factor 6 / 50 = 0.12. The height of 100 becomes 12, but the width of 40
    // is less than one module and stays, where scaling would leave under 5 pixels.
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(40, 100, 128), MakeBox(8, 0, 0, 40, 100, 50.0f), params.Get());
    unit->pStdImg = Grey(40, 100, 128);
    unit->ScaleStdImage(1);
    ASSERT_TRUE(unit->stdWork.pImg);
    EXPECT_EQ(40, unit->stdWork.pImg->Cols());
    EXPECT_EQ(12, unit->stdWork.pImg->Rows());
    // The transform follows the image: x unscaled, y by 0.12.
    EXPECT_EQ(P(30, 6), Map(*unit->stdWork.pTransform, P(30, 50)));
}

TEST(ScaleUpStep, PlugInOutputOfTheWrongSizeIsReplaced) {
    VLRef<CImageParameters> params = AllFormats();
    // The two library names must lead to the same image, scaled by the factor 2 that a QR module
    // of 2 asks for.
    for (const char* library : {KORVATH_TEST_PLUGIN, "kv_absent_scale_plugin"}) {
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(100, 80, 90), MakeBox(8, 10, 10, 60, 60, 2.0f), params.Get());
        unit->pStdImg = Grey(100, 80, 90);
        unit->scaleUpMode.LibraryFileName = library;
        unit->ScaleStdImage(1);
        // The test plug-in leaves its destination untouched; the image must still match the
        // transform that was composed with the factor.
        ASSERT_TRUE(unit->stdWork.pImg) << library;
        EXPECT_EQ(200, unit->stdWork.pImg->Cols()) << library;
        EXPECT_EQ(160, unit->stdWork.pImg->Rows()) << library;
        // Reading a pixel shows that the replacement was filled from the source; a new buffer of
        // the right size alone would pass the two size checks.
        EXPECT_EQ(90, unit->stdWork.pImg->Mat().at<uint8_t>(100, 100)) << library;
    }
}

TEST(ScaleUpStep, ModeBasedOnLocBinLeavesTheStandardSetArea) {
    VLRef<CImageParameters> params = AllFormats();
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(100, 100, 128), MakeBox(4, 0, 0, 100, 100, 20.0f), params.Get());
    unit->pLocBinImg = Grey(100, 100, 255);
    unit->pLocBinImg->SetBinary(true);
    VLRef<QTX_CodeArea> kept = unit->codeArea.Clone();
    unit->stdWork.pArea = kept;
    // Group 4 with module 20 in mode 128 gives the factor 0.3, so 100 columns become 30. That mode
    // uses nearest-neighbour interpolation, which creates no grey values, and so the image can
    // remain binary.
    unit->ScaleUpStdImage(ScaleUpModeEntry(), unit->pLocBinImg, unit->pLocBinTransform, 128);
    ASSERT_TRUE(unit->pLocBinImg);
    EXPECT_EQ(30, unit->pLocBinImg->Cols());
    EXPECT_TRUE(unit->pLocBinImg->IsBinary());
    // Same pointer as before: scaling the pLocBinImg image must not swap the area that belongs to
    // the standard image.
    EXPECT_EQ(kept.Get(), unit->stdWork.pArea.Get());
}

TEST(ScaleUpStep, FactorsThatWouldMakeAGiantImageAreNotApplied) {
    VLRef<CImageParameters> params = AllFormats();
    // A module of 0.01 pixels asks for f = 400 on a 1000 x 1000 standard image.
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(1000, 1000, 128), MakeBox(1, 0, 0, 1000, 1000, 0.01f), params.Get());
    // Applied, 4 / 0.01 = 400 would make an image of 400000 x 400000 pixels.
    unit->pStdImg = Grey(1000, 1000, 128);
    unit->ScaleStdImage(1);
    ASSERT_TRUE(unit->stdWork.pImg);
    EXPECT_FALSE(unit->bScaledImgMade);
    EXPECT_EQ(1000, unit->stdWork.pImg->Cols());
    // The image kept its size, so a transform that already held the factor would send points far
    // outside it.
    EXPECT_TRUE(CodeAreaDecodeUnit::IsIdentityTransform(unit->stdWork));
}

TEST(ScaleUpStep, NextEntryStartsFromTheSavedStandardImage) {
    VLRef<CImageParameters> params = AllFormats();
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(100, 80, 128), MakeBox(8, 10, 10, 60, 60, 2.0f), params.Get());
    unit->pStdImg = Grey(100, 80, 128);
    // Saved before any scaling, so the copy holds the identity transform that the second entry
    // starts from.
    unit->stdSaved.CopyFrom(unit->stdWork);
    unit->ScaleStdImage(1);  // first entry: factor 2
    ASSERT_TRUE(unit->bScaledImgMade);
    // The nesting starts the next entry (here: skip) from the saved set; the image slot keeps
    // the previous entry's image.
    unit->stdWork.CopyFrom(unit->stdSaved);
    unit->scaleUpMode = ScaleUpModeEntry(0, -1, 0, 0);
    unit->bScaleTried = unit->bScaledImgMade = false;
    // Before this call the image is still 200 columns wide while the restored transform is the
    // identity. Even an entry that skips scaling therefore has to fetch the image from pStdImg
    // again.
    unit->ScaleStdImage(1);
    ASSERT_TRUE(unit->stdWork.pImg);
    EXPECT_EQ(100, unit->stdWork.pImg->Cols());  // image and saved transform agree again
    EXPECT_TRUE(CodeAreaDecodeUnit::IsIdentityTransform(unit->stdWork));
}

TEST(ScaleUpStep, NonPositiveRegionScaleCountsAsOne) {
    VLRef<CImageParameters> params = AllFormats();
    // The last argument is the region scale. Located coordinates are multiplied by it, so a kept 0
    // would collapse the area to a point.
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(100, 80, 128), MakeBox(8, 10, 10, 60, 60, 2.0f), params.Get(), 0);
    EXPECT_EQ(1, unit->iScale);
}
