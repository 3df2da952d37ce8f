/*
 * Checks how PrepareStdImage cuts the standard image out of the page and which kind of crop it
 * picks. The tests build a located area, wrap it with a page in a unit, run the step, and then
 * read pStdImg, the transform in stdWork and the moved geometry in codeArea. Where the kind of
 * crop is the question, the area is upright, so that a plain cut gives a pure translation and a
 * perspective crop does not. The warped fixtures go further and compare corners and pixels through
 * the transform. Two tests at CodeAreaDecodeUnit cover the format masks and the corner and pixel
 * checks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DecodeTestSupport.h"

using namespace decodetest;

namespace {

// Exact comparison is intended: a plain cut leaves the factors at 1 and 0, and only the offsets in
// the last column may vary. The offsets are not looked at.
bool IsPureTranslation(const VLMatrix& t) {
    const cv::Mat& m = t.Mat();
    return m.at<double>(0, 0) == 1.0 && m.at<double>(1, 1) == 1.0 && m.at<double>(0, 1) == 0.0 &&
           m.at<double>(1, 0) == 0.0 && m.at<double>(2, 0) == 0.0 && m.at<double>(2, 1) == 0.0;
}

// A QR trapezoid the perspective crop applies to, with its cached edge lengths set.
VLRef<QTX_CodeArea> QrTrapezoid(float e0, float e1, float e2, float e3) {
    // The top edge is 100 pixels wide and the bottom edge 120, enough for IsDistortedQuad to hold.
    const P c[4] = {P(60, 50), P(160, 50), P(170, 150), P(50, 150)};
    VLRef<QTX_CodeArea> a = MakeArea(8, c, 3.0f, 0);
    const float lengths[4] = {e0, e1, e2, e3};
    // Overwrites the cached lengths only, so the corners stay the same in all cases and the choice
    // of crop can be steered by the lengths alone.
    for (int i = 0; i < 4; ++i) a->edges[i].length = lengths[i];
    return a;
}

}  // namespace

TEST(StdImageRecrop, QrEdgeSumsChooseTheCrop) {
    VLRef<CImageParameters> params = AllFormats();
    struct Case {
        float e[4];
        bool perspective;
    };
    // Opposite edges are summed: 50 + 50 = 100 against 200 + 200 = 400 is a ratio of 4 and still
    // gets the perspective crop. One pixel more, 401, tips it to the plain cut.
    const Case cases[] = {{{50, 200, 50, 200}, true}, {{50, 200, 50, 201}, false}, {{100, 100, 100, 100}, true}};
    for (const Case& c : cases) {
        VLRef<QTX_CodeArea> area = QrTrapezoid(c.e[0], c.e[1], c.e[2], c.e[3]);
        // Makes sure that the quad itself qualifies, so a plain cut can be put down to the edge
        // lengths.
        ASSERT_TRUE(area->IsDistortedQuad());
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(240, 200, 128), area, params.Get());
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed);
        ASSERT_TRUE(unit->pStdImg);
        EXPECT_EQ(c.perspective, !IsPureTranslation(*unit->stdWork.pTransform)) << c.e[3];
    }
}

TEST(StdImageRecrop, ComplementModeTwoNeedsThreeGoodFinders) {
    VLRef<CImageParameters> params = AllFormats();
    for (int good : {3, 4}) {
        // Equal edge lengths pass the edge rule of the test above, which leaves the number of good
        // finders to decide.
        VLRef<QTX_CodeArea> area = QrTrapezoid(100, 100, 100, 100);
        for (int i = 0; i < good; ++i) {
            area->cornerEvidence[i].moduleSize = 3.0f;
            area->cornerEvidence[i].score = 60;
            area->cornerEvidence[i].patternConfidence = 60;
        }
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(240, 200, 128), area, params.Get());
        unit->iComplementMode = 2;
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed);
        // Three good finders give the perspective crop, whereas a fourth one turns the choice to
        // the plain cut.
        EXPECT_EQ(good == 3, !IsPureTranslation(*unit->stdWork.pTransform)) << good;
    }
}

TEST(StdImageRecrop, DataMatrixEdgeKindsChooseTheCrop) {
    VLRef<CImageParameters> params = AllFormats();
    struct Case {
        int kinds[4];
        bool perspective;
    };
    // Two sides of one type and two of the other qualify, whether they alternate or lie next to
    // each other. Three against one does not.
    const Case cases[] = {{{1, 0, 1, 0}, true}, {{0, 0, 1, 1}, true}, {{1, 1, 1, 0}, false}};
    for (const Case& c : cases) {
        const P corners[4] = {P(60, 50), P(160, 50), P(170, 150), P(50, 150)};
        VLRef<QTX_CodeArea> area = MakeArea(4, corners, 3.0f, 0);
        for (int i = 0; i < 4; ++i) area->sideBorders[i].type = c.kinds[i];
        ASSERT_TRUE(area->IsDistortedQuad());
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(240, 200, 128), area, params.Get());
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed);
        EXPECT_EQ(c.perspective, !IsPureTranslation(*unit->stdWork.pTransform));
    }
}

TEST(StdImageRecrop, FillMaskNearTheBorderAndPostalFill) {
    VLRef<CImageParameters> params = AllFormats();
    // The two positions are one pixel apart and pin the limit: the rotated box at x = 31 gets a
    // fill mask, the one at 32 gets none.
    for (int x : {31, 32}) {
        VLRef<CodeAreaDecodeUnit> unit =
            MakeUnit(Grey(300, 200, 128), MakeBox(1, x, 60, 120, 41, 3.0f, 20), params.Get());
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed);
        EXPECT_EQ(x == 31, static_cast<bool>(unit->stdWork.pFillMask)) << x;
    }
    // Rotated crops of a flat grey page: the pixels beyond the page are white for postal areas
    // and black for every other area.
    for (int group : {512, 1}) {
        // This box starts at x = 10 and is turned by 20 degrees, so its crop reaches past the
        // page.
        VLRef<CodeAreaDecodeUnit> unit =
            MakeUnit(Grey(300, 200, 128), MakeBox(group, 10, 40, 200, 41, 3.0f, 20), params.Get());
        unit->PrepareStdImage();
        ASSERT_TRUE(unit->pStdImg);
        double lo = 0, hi = 0;
        // The page holds nothing but 128, so a maximum of 255 or a minimum of 0 can come only from
        // the fill.
        cv::minMaxLoc(unit->pStdImg->Mat(), &lo, &hi);
        EXPECT_EQ(group == 512 ? 255.0 : 128.0, hi) << group;
        EXPECT_EQ(group == 512 ? 128.0 : 0.0, lo) << group;
    }
}

TEST(StdImageRecrop, WarpedFixturesMapTheirTrueCornersIntoTheCropAndBack) {
    VLRef<CImageParameters> params = AllFormats();
    struct Case {
        const char* name;
        int group;
    };
    for (const Case& c : {Case{"qr_warped", 8}, Case{"datamatrix_warped", 4}, Case{"code128_warped", 1}}) {
        WarpedFixture f = LoadWarped(c.name);
        ASSERT_TRUE(f.image && !f.image->IsEmpty()) << c.name;
        P located[4];
        for (int i = 0; i < 4; ++i) located[i] = Rounded(f.corners[i]);
        // The angle of edge 0, as the locators measure it.
        const int angle = static_cast<int>(std::lround(
            std::atan2(f.corners[1].y - f.corners[0].y, f.corners[1].x - f.corners[0].x) * 180.0 / CV_PI));
        VLRef<QTX_CodeArea> area = MakeArea(c.group, located, f.moduleSize, angle);
        // Square codes take the perspective crop, the linear one the homography crop.
        ASSERT_EQ(c.group != 1, area->IsDistortedQuad()) << c.name;
        // Two sides of either type, as the DataMatrix rule demands; without this the DataMatrix
        // fixture would not get the perspective crop.
        for (int i = 0; i < 4; ++i) area->sideBorders[i].type = i < 2 ? 0 : 1;
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(f.image, area, params.Get());
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed) << c.name;
        ASSERT_TRUE(unit->pStdImg && unit->stdWork.pArea) << c.name;
        const VLMatrix& T = *unit->stdWork.pTransform;
        // Invert works in place, so it gets a clone. T belongs to the unit and is still needed for
        // the forward mapping below.
        VLRef<VLMatrix> back = VLMatrix::Clone(T);
        VLMatrix::Invert(back.Get());
        for (int i = 0; i < 4; ++i) {
            const P inCrop = Map(T, located[i]);
            // The transform and the moved corners are rounded on separate paths, so they may
            // differ by one pixel.
            EXPECT_NEAR(inCrop.x, unit->codeArea.corners[i].x, 1) << c.name << " corner " << i;
            EXPECT_NEAR(inCrop.y, unit->codeArea.corners[i].y, 1) << c.name << " corner " << i;
            EXPECT_TRUE(unit->pStdImg->IsInside(inCrop.x, inCrop.y)) << c.name;
            // Back from the integer crop corners: their truncation, enlarged by the warp's
            // local scale, allows 2 pixels.
            const P again = Map(*back, unit->codeArea.corners[i]);
            EXPECT_NEAR(located[i].x, again.x, 2) << c.name << " corner " << i;
            EXPECT_NEAR(located[i].y, again.y, 2) << c.name << " corner " << i;
        }
        // The symbol is upright in the crop: edge 0 runs level (square codes squared up).
        if (c.group != 1) {
            EXPECT_NEAR(unit->codeArea.corners[0].y, unit->codeArea.corners[1].y, 1) << c.name;
            EXPECT_NEAR(unit->codeArea.corners[0].x, unit->codeArea.corners[3].x, 1) << c.name;
        }
        // Pixels agree through the transform over a grid inside the symbol (a mirrored or
        // shifted crop would differ by about half the contrast).
        double diff = 0;
        int n = 0;
        for (int gy = 1; gy < 8; ++gy)
            for (int gx = 1; gx < 8; ++gx) {
                // u runs along edge 0 and v from edge 0 to the edge opposite; x and y blend the
                // four true corners. At u = v = 0.5 the result is their mean. Steps of 1/8 from
                // 1/8 to 7/8 give 7 x 7 = 49 points and stay off the symbol's border.
                const float u = gx / 8.0f, v = gy / 8.0f;
                const float x = (1 - v) * ((1 - u) * f.corners[0].x + u * f.corners[1].x) +
                                v * ((1 - u) * f.corners[3].x + u * f.corners[2].x);
                const float y = (1 - v) * ((1 - u) * f.corners[0].y + u * f.corners[1].y) +
                                v * ((1 - u) * f.corners[3].y + u * f.corners[2].y);
                // Truncated before the mapping, so that both images are read at the same whole
                // page pixel and its counterpart.
                const P p(static_cast<int>(x), static_cast<int>(y));
                const P q = Map(T, p);
                // The element access below does not check its range in release builds, so a point
                // outside the crop has to end the test first.
                ASSERT_TRUE(unit->pStdImg->IsInside(q.x, q.y)) << c.name;
                diff += std::abs(f.image->Mat().at<uint8_t>(p.y, p.x) - unit->pStdImg->Mat().at<uint8_t>(q.y, q.x));
                ++n;
            }
        // A mean over the grid is used because single points next to a bar or module edge may
        // differ strongly through interpolation.
        EXPECT_LT(diff / n, 30.0) << c.name;
    }
}

TEST(StdImageRecrop, PerspectiveCropOfLinearAndPdf417Areas) {
    VLRef<CImageParameters> params = AllFormats();
    for (int scale : {1, 2}) {
        const P c[4] = {P(40, 40), P(200, 40), P(210, 120), P(30, 120)};
        VLRef<QTX_CodeArea> area = MakeArea(2, c, 2.0f, 0);
        area->startPatternSegment[0] = P(40, 44);
        area->startPatternSegment[1] = P(32, 116);
        area->stopPatternSegment[0] = P(200, 44);
        area->stopPatternSegment[1] = P(208, 116);
        // The start width is given as larger than the stop width on purpose. The final check
        // expects the opposite order, which holds only if both are measured again in the crop.
        area->startCodewordWidth = 9.0f;
        area->stopCodewordWidth = 5.0f;
        ASSERT_TRUE(area->IsDistortedQuad());
        // The page grows with the scale while the area stays in located coordinates, so the unit
        // has to multiply the two together.
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(260 * scale, 180 * scale, 128), area, params.Get(), scale);
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed) << scale;
        EXPECT_TRUE(unit->bPdf417DeblurPending);
        const VLMatrix& T = *unit->stdWork.pTransform;
        EXPECT_FALSE(IsPureTranslation(T));
        // The handed-out transform takes located coordinates (before the scale) into the crop.
        for (int i = 0; i < 4; ++i) {
            const P m = Map(T, c[i]);
            EXPECT_NEAR(unit->codeArea.corners[i].x, m.x, 1) << scale << " corner " << i;
            EXPECT_NEAR(unit->codeArea.corners[i].y, m.y, 1) << scale << " corner " << i;
        }
        EXPECT_NEAR(unit->codeArea.corners[0].y, unit->codeArea.corners[1].y, 1);
        // The perspective crop keeps the module size of the scaled page: 2 at scale 1 and 4 at
        // scale 2.
        EXPECT_FLOAT_EQ(2.0f * scale, unit->codeArea.moduleSize);
        // Start and stop pairs move into the crop; their lengths are measured there, shorter first.
        const P s0 = Map(T, P(40, 44));
        EXPECT_NEAR(s0.x, unit->codeArea.startPatternSegment[0].x, 1);
        EXPECT_NEAR(s0.y, unit->codeArea.startPatternSegment[0].y, 1);
        EXPECT_GT(unit->codeArea.startCodewordWidth, 0.0f);
        EXPECT_LE(unit->codeArea.startCodewordWidth, unit->codeArea.stopCodewordWidth);
    }
}

TEST(CodeAreaDecodeUnit, LocatedGroupRequestedByTheFormatMasks) {
    struct Case {
        int group;
        uint32_t ids, ids2;
        bool requested;
    };
    // The mask 0x4000000 appears with groups 1, 8 and 4 and asks for group 8 alone. Group 0 is not
    // requested even when the whole first word is set.
    const Case cases[] = {
        {32, 0x80000000u, 0, true},  // DataBar area, only GS1 Composite requested
        {1, 0, 4, true},             // one-track Pharmacode
        {1, 0x4000000u, 0, false},   {8, 0x4000000u, 0, true},       {4, 0x4000000u, 0, false},
        {16, 0x1u, 0, true},         // Aztec: any first-word format
        {512, 0, 0x100000u, true},   {2048, 0, 0x1F00000u, false},   {0, 0xFFFFFFFFu, 0, false},
        {128, 0x80000u, 0, true},    {12, 0x8000000u, 0, false},  // QR bit decides before DataMatrix
    };
    for (const Case& c : cases) {
        CImageParameters params;
        params.SetBarcodeFormatIds(c.ids);
        params.SetBarcodeFormatIds_2(c.ids2);
        BarcodeFormatContainer container;
        container.locatedFormatGroup = c.group;
        EXPECT_EQ(c.requested, CodeAreaDecodeUnit::IsLocatedGroupRequested(container, &params)) << c.group;
    }
}

TEST(CodeAreaDecodeUnit, CornerAndPixelTests) {
    VLMatrix identity;
    identity.Mat() = cv::Mat::eye(3, 3, CV_64F);
    const P upright[4] = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    // The centre is (5, 5) in both lists. The first corner lies before it at (0, 0) and past it at
    // (10, 10).
    const P turned[4] = {P(10, 10), P(0, 10), P(0, 0), P(10, 0)};
    EXPECT_FALSE(CodeAreaDecodeUnit::IsFirstCornerPastCentre(upright, &identity));
    EXPECT_TRUE(CodeAreaDecodeUnit::IsFirstCornerPastCentre(turned, &identity));

    VLRef<CImageParameters> params = AllFormats();
    VLRef<VLMatrix> image = Grey(40, 40, 255);
    image->Mat()(cv::Rect(0, 0, 20, 40)).setTo(0);
    VLRef<CodeAreaDecodeUnit> unit = MakeUnit(image, MakeBox(8, 2, 2, 30, 30, 2.0f), params.Get());
    EXPECT_TRUE(unit->IsAreaBinary());
    // One grey pixel inside the box, which spans 2 to 31 both ways, is enough to change the
    // answer. The unit is not rebuilt, so the pixels are read anew at each call.
    image->Mat().at<uint8_t>(10, 25) = 128;
    EXPECT_FALSE(unit->IsAreaBinary());
    // A bounding box of one row reads no pixel.
    VLRef<CodeAreaDecodeUnit> flat = MakeUnit(image, MakeBox(8, 2, 10, 30, 1, 2.0f), params.Get());
    EXPECT_TRUE(flat->IsAreaBinary());
}

TEST(StdImageRecrop, PerspectiveCropMovesMicroQrFinderCentresOnlyWithTheRecordFlag) {
    VLRef<CImageParameters> params = AllFormats();
    for (int flag : {0, 1}) {
        const P c[4] = {P(40, 40), P(120, 40), P(126, 112), P(34, 112)};
        VLRef<QTX_CodeArea> area = MakeArea(256, c, 4.0f, 0);
        area->microQRRecordFlag = static_cast<uint8_t>(flag);
        area->cornerEvidence[0].score = 80;
        area->cornerEvidence[0].centreX = 55.7f;
        area->cornerEvidence[0].centreY = 54.2f;
        area->cornerEvidence[2].score = -1;  // no finder there: left alone
        area->cornerEvidence[2].centreX = 100.0f;
        area->cornerEvidence[2].centreY = 100.0f;
        ASSERT_TRUE(area->IsDistortedQuad());
        const int scale = 2;
        VLRef<CodeAreaDecodeUnit> unit = MakeUnit(Grey(180 * scale, 160 * scale, 128), area, params.Get(), scale);
        unit->PrepareStdImage();
        ASSERT_FALSE(unit->bFailed) << flag;
        const VLMatrix& T = *unit->stdWork.pTransform;
        // With a plain translation the expected values below would not exercise the perspective
        // division.
        ASSERT_FALSE(IsPureTranslation(T));
        const CodeAreaSideRecord& moved = unit->codeArea.cornerEvidence[0];
        if (flag) {
            // The scaled centre is truncated to whole pixels (111, 108) before the mapping;
            // T maps located coordinates, so (55.5, 54) lands on the same point.
            const cv::Mat& m = T.Mat();
            const double x = 55.5, y = 54.0;
            // The third row gives the divisor of the perspective mapping. The expected centre is
            // computed in double precision, since the stored centre keeps fractions and is
            // compared to 0.01.
            const double w = m.at<double>(2, 0) * x + m.at<double>(2, 1) * y + m.at<double>(2, 2);
            const double ex = (m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2)) / w;
            const double ey = (m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)) / w;
            EXPECT_NEAR(ex, moved.centreX, 0.01);
            EXPECT_NEAR(ey, moved.centreY, 0.01);
            // The centre has to move by more than 5 pixels in total, so one left in place cannot
            // pass.
            EXPECT_GT(std::abs(moved.centreX - 55.7f) + std::abs(moved.centreY - 54.2f), 5.0f);
        } else {
            EXPECT_FLOAT_EQ(55.7f, moved.centreX);
            EXPECT_FLOAT_EQ(54.2f, moved.centreY);
        }
        // Checked for both flag values: a negative score keeps the centre where it was even when
        // the flag is set.
        EXPECT_FLOAT_EQ(100.0f, unit->codeArea.cornerEvidence[2].centreX) << flag;
    }
}
