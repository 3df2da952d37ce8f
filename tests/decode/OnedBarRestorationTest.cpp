// Restoration of melted bar groups in binarised linear-code candidates.
#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "decode/OnedBarRestoration.h"

using namespace decodetest;

namespace {

// A mid-grey band (a group of narrow bars blurred together) at columns [60, 100) on light
// ground: dark in the light-peak threshold image and in the block binarisation, light in the
// dark-peak threshold image.
struct BandScene {
    VLRef<VLMatrix> S, B, T1, T2;
    VLRef<CImageParameters> params = AllFormats();
    VLRef<CodeAreaDecodeUnit> unit;

    BandScene(int scanTop, int scanBottom, float moduleSize) {
        S = Grey(200, 60, 230);
        S->Mat().colRange(60, 100).setTo(120);
        B = Grey(200, 60, 255);
        B->Mat().colRange(60, 100).setTo(0);
        T1 = Grey(200, 60, 255);
        T2 = Grey(200, 60, 255);
        T2->Mat().colRange(60, 100).setTo(0);
        unit = MakeUnit(S, MakeBox(1, 10, scanTop, 180, scanBottom - scanTop, moduleSize), params.Get());
        CodeAreaDecodeUnit& u = *unit;
        u.iScanTop = scanTop;
        u.iScanBottom = scanBottom;
        u.iOuterTop = scanTop;
        u.iOuterBottom = scanBottom;
        u.iLightLevel = 230;
        u.iDarkLevel = 20;
        u.peakClass = 0;
        u.codeArea.moduleSize = moduleSize;
    }

    int Changed(const VLRef<VLMatrix>& before) const {
        return cv::countNonZero(before->Mat() != B->Mat());
    }
    VLRef<VLMatrix> Copy() const { return VLMatrix::Clone(*B); }
};

}  // namespace

TEST(OnedBarRestoration, AMeltedBandIsRedrawnAsStripes) {
    BandScene scene(10, 50, 4.0f);
    const VLRef<VLMatrix> before = scene.Copy();
    RestoreOnedBars(*scene.unit, scene.S, scene.B, scene.T1, scene.T2);
    EXPECT_GT(scene.Changed(before), 0);
    // Nine 4-pixel stripes from column 62, black first after the light left side.
    const cv::Mat& b = scene.B->Mat();
    for (int x : {62, 65, 70, 94, 97}) EXPECT_EQ(0, b.at<uint8_t>(30, x)) << x;
    for (int x : {66, 69, 90, 93}) EXPECT_EQ(255, b.at<uint8_t>(30, x)) << x;
}

TEST(OnedBarRestoration, NarrowWindowsAndUnmeasuredModulesAreLeftAlone) {
    struct Case {
        int top, bottom;
        float moduleSize;
        uint8_t peakClass;
    } cases[] = {
        {10, 20, 4.0f, 0},   // a scan window of 10 rows
        {10, 50, -1.0f, 0},  // no module size: no stripe width
        {10, 50, 0.6f, 0},   // r = trunc(0.9) = 0
        {10, 50, 0.4f, 1},   // r = trunc(0.9) = 0
    };
    for (const Case& c : cases) {
        BandScene scene(c.top, c.bottom, c.moduleSize);
        scene.unit->peakClass = c.peakClass;
        const VLRef<VLMatrix> before = scene.Copy();
        RestoreOnedBars(*scene.unit, scene.S, scene.B, scene.T1, scene.T2);
        EXPECT_EQ(0, scene.Changed(before)) << c.top << ".." << c.bottom << " m " << c.moduleSize;
    }
    // An eleven-row window is restored.
    BandScene scene(10, 21, 4.0f);
    const VLRef<VLMatrix> before = scene.Copy();
    RestoreOnedBars(*scene.unit, scene.S, scene.B, scene.T1, scene.T2);
    EXPECT_GT(scene.Changed(before), 0);
}

TEST(OnedBarRestoration, ARunTouchingTheLeftEdgeIsNotRestored) {
    BandScene scene(10, 50, 4.0f);
    // The band starts 3 columns from the edge, closer than r = 4.
    for (VLRef<VLMatrix>* img : {&scene.B, &scene.T2}) {
        (*img)->Mat().setTo(255);
        (*img)->Mat().colRange(3, 43).setTo(0);
    }
    const VLRef<VLMatrix> before = scene.Copy();
    RestoreOnedBars(*scene.unit, scene.S, scene.B, scene.T1, scene.T2);
    EXPECT_EQ(0, scene.Changed(before));
}

TEST(OnedBarRestoration, OnlyNearVerticalSlantsAreTraced) {
    const struct {
        int angle;
        bool traced;
    } cases[] = {{70, false}, {71, true}, {90, true}, {109, true}, {110, false}, {-1, false}};
    for (const auto& c : cases) EXPECT_EQ(c.traced, IsBarSlant(c.angle)) << c.angle;

    // The slant of a straight vertical edge is measured as 90, one leaning right as about 63.
    BandScene scene(0, 59, 4.0f);
    EXPECT_EQ(90, EstimateEdgeAngle(*scene.unit, *scene.T2, 30, 99, 4, 1, 0));
    VLRef<VLMatrix> slanted = Grey(200, 60, 255);
    for (int y = 0; y < 60; ++y) slanted->Mat().row(y).colRange(60 + y / 2, 100 + y / 2).setTo(0);
    const int a = EstimateEdgeAngle(*scene.unit, *slanted, 30, 114, 4, 1, 0);
    EXPECT_NEAR(63, a, 2);
    EXPECT_FALSE(IsBarSlant(a));
}

TEST(OnedBarRestoration, StripeCountsFollowTheSideColours) {
    const struct {
        float H;
        bool same;
        int n;
    } cases[] = {{4.2f, true, 5}, {3.4f, false, 4}, {5.0f, true, 5}, {4.6f, true, 5}, {0.4f, true, 1}, {0.4f, false, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.n, StripeCount(c.H, c.same)) << c.H << " " << c.same;
}

TEST(OnedBarRestoration, ShortLinesAndBandsPastTheBorderDrawNothing) {
    BandScene scene(10, 50, 4.0f);
    const VLRef<VLMatrix> before = scene.Copy();
    // Edge lines spanning 3 pixels are not redrawn.
    std::vector<VL_LineSegmentEnhanced> lines = {VL_LineSegmentEnhanced(P(60, 29), P(60, 31)),
                                                 VL_LineSegmentEnhanced(P(100, 29), P(100, 31))};
    RedrawBarStripes(*scene.unit, *scene.B, lines, 30, 4, 0, 0);
    EXPECT_EQ(0, scene.Changed(before));
    // A band wider than the columns left at the right border is not drawn.
    DrawBand(*scene.B, P(195, 10), P(195, 50), 5, 0);
    EXPECT_EQ(0, scene.Changed(before));
    DrawBand(*scene.B, P(194, 10), P(194, 50), 5, 0);
    EXPECT_EQ(41 * 5, scene.Changed(before));
    // r below 1 never divides by zero: nothing is drawn.
    const VLRef<VLMatrix> again = scene.Copy();
    lines = {VL_LineSegmentEnhanced(P(60, 10), P(60, 50)), VL_LineSegmentEnhanced(P(100, 10), P(100, 50))};
    RedrawBarStripes(*scene.unit, *scene.B, lines, 30, 0, 0, 0);
    EXPECT_EQ(0, scene.Changed(again));
}

TEST(OnedBarRestoration, DominantPairAngleNeedsAgreement) {
    std::vector<P> vertical = {P(10, 0), P(10, 10), P(10, 20), P(10, 30), P(10, 40)};
    bool confident = false;
    EXPECT_EQ(90, DominantPairAngle(vertical, confident, false));
    EXPECT_TRUE(confident);  // ten pairs, all at 90
    std::vector<P> scattered = {P(0, 0), P(10, 3), P(2, 10), P(-1, 50)};
    EXPECT_EQ(-1, DominantPairAngle(scattered, confident, false));
    EXPECT_FALSE(confident);
    // Six of ten pairs agree: too few for an answer, but pruning marks the point that
    // disagrees with the median, and without it the rest agree.
    std::vector<P> outlier = {P(10, 0), P(10, 10), P(10, 20), P(30, 30), P(10, 40)};
    EXPECT_EQ(-1, DominantPairAngle(outlier, confident, true));
    EXPECT_EQ(-1, outlier[3].x);
    EXPECT_EQ(10, outlier[0].x);
    EXPECT_EQ(90, DominantPairAngle(outlier, confident, false));
}
