// The deformation-resisting set-up of a decode unit: which entries and areas it touches, the
// enlargement, and the unit a successful fit leaves.
#include <gtest/gtest.h>

#include "../deform/DeformTestSupport.h"
#include "DecodeTestSupport.h"
#include "decode/DecodeSeams.h"
#include "deform/ResistDeformationByLines.h"
#include "region/QtxImgROI.h"
#include "imaging/GeometricTransforms.h"

using namespace decodetest;

namespace {

// The bent label of radius 24 and its true corners.
struct Bent {
    VLRef<VLMatrix> image;
    P corners[4];
};

Bent LoadBent() {
    const deformtest::BentCase c = deformtest::BentCaseNamed("dm-cyl-r24.png");
    Bent b;
    if (c.file.empty()) return b;
    b.image = deformtest::Load(c.file);
    for (int i = 0; i < 4; ++i) b.corners[i] = c.corners[i];
    return b;
}

DeformationResistingModeEntry Entry(int mode) { return DeformationResistingModeEntry(mode, 0); }

}  // namespace

TEST(DeformationSetup, UpscaleFactor) {
    struct Case {
        float u;
        int cols, rows, b;
    };
    const Case cases[] = {
        {4.5f, 500, 500, 3},     // ceiling of 2.22
        {6.0f, 7000, 7000, 2},   // 2 is applied whatever the size
        {3.0f, 5000, 100, 1},    // 4 would make 20,000 columns
        {3.0f, 3000, 3000, 4},
        {10.0f, 100, 100, 1},
        {-2.0f, 100, 100, 1},
        {0.0f, 100, 100, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DeformUpscaleFactor(c.u, c.cols, c.rows), c.b) << c.u << " " << c.cols;
}

TEST(DeformationSetup, EntriesAndAreasLeftAlone) {
    VLRef<CImageParameters> params = AllFormats();
    const Bent bent = LoadBent();
    ASSERT_TRUE(bent.image && !bent.image->IsEmpty());
    struct Case {
        int mode, group;
        bool clearFlag;
    };
    const Case cases[] = {
        {kDrmSkip, 4, true},        {kDrmGeneral, 4, true},  {kDrmAuto, 12, true},
        {kDrmAuto, 16, true},       {kDrmBroadWarp, 1, true},
        {kDrmBroadWarp, 4, false},  // every edge confirmed: nothing to do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.group);
        VLRef<QTX_CodeArea> area = MakeArea(c.group, bent.corners, 5.0f);
        area->edgeFoundFlags[0] = !c.clearFlag;
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(bent.image, area, params.Get());
        const VLMatrix* before = unit->pImgAfterPrePro.Get();
        ApplyDeformationResistingMode(*unit, Entry(c.mode));
        EXPECT_FALSE(unit->bDeformed);
        EXPECT_FALSE(unit->bFailed);
        EXPECT_EQ(unit->pImgAfterPrePro.Get(), before);
        EXPECT_EQ(unit->codeArea.corners[2].x, bent.corners[2].x);
        EXPECT_EQ(unit->iDeformUpscale, 1);
    }
}

TEST(DeformationSetup, FailedFitLeavesTheUnitAsBuilt) {
    VLRef<CImageParameters> params = AllFormats();
    const VLRef<VLMatrix> blank = Grey(200, 200, 230);
    const P c[4] = {P(40, 40), P(160, 40), P(160, 160), P(40, 160)};
    for (int mode : {kDrmBroadWarp, kDrmAuto, kDrmDewrinkle, kDrmLocalReference}) {
        SCOPED_TRACE(mode);
        VLRef<QTX_CodeArea> area = MakeArea(4, c, 5.0f);
        area->edgeFoundFlags[1] = false;
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(blank, area, params.Get());
        ApplyDeformationResistingMode(*unit, Entry(mode));
        EXPECT_FALSE(unit->bDeformed);
        EXPECT_FALSE(unit->bFailed);
        EXPECT_EQ(unit->pImgAfterPrePro.Get(), blank.Get());
        EXPECT_EQ(unit->iScale, 1);
        EXPECT_FALSE(unit->pDeformGrid);
    }
    // A QR area on the blank image: the QR fitter and the splitter find nothing either.
    VLRef<QTX_CodeArea> qr = MakeArea(8, c, 5.0f);
    qr->edgeFoundFlags[1] = false;
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(blank, qr, params.Get());
    ApplyDeformationResistingMode(*unit, Entry(kDrmBroadWarp));
    EXPECT_FALSE(unit->bDeformed);
}

TEST(DeformationSetup, BentLabelBecomesTheUnitsUprightImage) {
    VLRef<CImageParameters> params = AllFormats();
    const Bent bent = LoadBent();
    ASSERT_TRUE(bent.image && !bent.image->IsEmpty());
    struct Case {
        int mode;
        bool byBoundary;  // the side left off a good border by the boundary detector, not by the locator
    };
    for (const Case c : {Case{kDrmBroadWarp, false}, Case{kDrmAuto, false}, Case{kDrmBroadWarp, true}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.byBoundary);
        VLRef<QTX_CodeArea> area = MakeArea(4, bent.corners, 5.0f);
        (c.byBoundary ? area->sideGoodFlags : area->edgeFoundFlags)[0] = false;
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(bent.image, area, params.Get());
        ApplyDeformationResistingMode(*unit, Entry(c.mode));
        ASSERT_TRUE(unit->bDeformed);
        // 5-pixel modules are enlarged twice; the unrolled image replaces the unit's images.
        EXPECT_EQ(unit->iDeformUpscale, 2);
        EXPECT_EQ(unit->iScale, 1);
        EXPECT_FLOAT_EQ(unit->fDeformModuleSize, 10.0f);
        EXPECT_EQ(unit->pImgAfterPrePro.Get(), unit->pStdImg.Get());
        EXPECT_NE(unit->pImgAfterPrePro.Get(), bent.image.Get());
        EXPECT_FALSE(unit->pDeformGrid);  // a broad warp leaves no module grid
        ASSERT_TRUE(unit->pLocArea);
        EXPECT_EQ(unit->pLocArea->corners[2].x, unit->codeArea.corners[2].x);
        // The back transform takes the unrolled corners back onto the located ones.
        VLRef<VLMatrix> back = VLMatrix::Clone(*unit->pBackTransform);
        VLMatrix::Invert(back.Get());
        for (int i = 0; i < 4; ++i) {
            const P p = Map(*back, unit->codeArea.corners[i]);
            EXPECT_NEAR(p.x, bent.corners[i].x, 3) << i;
            EXPECT_NEAR(p.y, bent.corners[i].y, 3) << i;
        }
    }
}

TEST(DeformationSetup, GridViewAndRegionTransform) {
    // The grid a fit keeps, seen by the result points.
    VLRef<GridPointPositionInfo> grid(new GridPointPositionInfo(6, 7));
    grid->At(5, 6) = P(70, 80);
    const DeformGridView view = ViewDeformGrid(VLRef<VLObjectBase>(grid.Get()));
    EXPECT_EQ(view.rows, 6);
    EXPECT_EQ(view.cols, 7);
    ASSERT_EQ(view.nodes.size(), 42u);
    EXPECT_EQ(view.nodes[41].x, 70);
    EXPECT_EQ(view.nodes[41].y, 80);
    EXPECT_EQ(ViewDeformGrid(VLRef<VLObjectBase>()).rows, 0);
    EXPECT_EQ(ViewDeformGrid(VLRef<VLObjectBase>(new VLMatrix())).rows, 0);

    // A turned region maps points of its turned binary image back; an unturned one has none.
    VLRef<CImageParameters> params = AllFormats();
    QtxImgROI region("r", velorin::VLRect{0, 0, 120, 80}, params);
    region.m_binaryImage = Grey(120, 80, 255);
    region.m_width = 120;
    region.m_height = 80;
    EXPECT_FALSE(RegionOwnTransform(&region));
    EXPECT_FALSE(RegionOwnTransform(nullptr));
    region.RotateImage(90);
    const VLRef<VLMatrix> own = RegionOwnTransform(&region);
    ASSERT_TRUE(own);
    const P original(30, 10);
    P turned;
    TransformPointsAffine(&original, &turned, 1, region.m_rotationMatrix.Get());
    const P back = Map(*own, turned);
    EXPECT_NEAR(back.x, original.x, 1);
    EXPECT_NEAR(back.y, original.y, 1);
}

TEST(DeformationSetup, FailedBroadWarpHandsTheAreaToTheSplitter) {
    // A flat 10 x 10 symbol with one edge left unconfirmed: the broad warp finds no border fit and
    // ends with status 4, so the module splitter takes the area and reads it directly.
    VLRef<CImageParameters> params = AllFormats();
    const P c[4] = {P(24, 24), P(84, 24), P(84, 84), P(24, 84)};
    VLRef<QTX_CodeArea> area = MakeArea(4, c, 6.0f);
    area->edgeFoundFlags[0] = false;
    VLRef<CodeAreaDecodeUnit> unit =
        MakeUnit(deformtest::Load(KORVATH_TEST_DATA "/deform/dm-flat-10.png"), area, params.Get());
    ApplyDeformationResistingMode(*unit, Entry(kDrmBroadWarp));
    ASSERT_EQ(unit->results.size(), 1u);
    EXPECT_EQ(unit->results[0]->GetText(), "123456");
    EXPECT_TRUE(unit->bDeformed);
}
