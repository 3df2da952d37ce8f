// The broad-warp road: least-squares fits, the border fit and the unrolling.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "DeformTestSupport.h"
#include "deform/LeastSquaresFits.h"

using namespace velorin::qtx;
using namespace deformtest;

// Coefficients come lowest power first: c[0] is the constant, c[1] the slope and c[2] the
// curvature. The second argument limits how many of the points are used.
TEST(LeastSquaresFits, LinesAndParabolas) {
    double c[4] = {9, 9, 9, 9};
    // Two points with the same x determine no slope, and neither does a single point, so both
    // calls must fail.
    EXPECT_FALSE(FitLine({{3, 1}, {3, 7}}, 2, c));
    EXPECT_FALSE(FitLine({{3, 1}}, 1, c));
    ASSERT_TRUE(FitLine({{0, 1}, {2, 5}, {4, 9}, {100, 100}}, 3, c));  // only the first three
    EXPECT_NEAR(c[0], 1, 1e-9);
    EXPECT_NEAR(c[1], 2, 1e-9);
    // The array starts out filled with nines, so this shows that a line fit clears the curvature
    // and does not leave an old value behind.
    EXPECT_EQ(c[2], 0);

    double p[3];
    ASSERT_TRUE(FitPolynomial({{0, 3}, {1, 5}, {2, 7}}, 3, 3, p));  // collinear: no curvature
    EXPECT_NEAR(p[2], 0, 1e-9);
    EXPECT_NEAR(p[1], 2, 1e-9);
    ASSERT_TRUE(FitPolynomial({{-2, 7}, {0, 1}, {1, 4}, {3, 22}}, 4, 3, p));  // 1 + x + 2 x^2
    EXPECT_NEAR(p[0], 1, 1e-9);
    EXPECT_NEAR(p[1], 1, 1e-9);
    EXPECT_NEAR(p[2], 2, 1e-9);
    // Too few points or one abscissa: a zero pivot fails instead of giving infinite coefficients.
    EXPECT_FALSE(FitPolynomial({{1, 2}, {4, 3}}, 2, 3, p));
    // There are enough points here, but all share x = 5, so the normal equations are singular just
    // as they are with too few points.
    EXPECT_FALSE(FitPolynomial({{5, 2}, {5, 3}, {5, 9}}, 3, 3, p));
    EXPECT_FALSE(FitPolynomial({}, 0, 3, p));
    ResistDeformationByLines::EdgeCurve curve;
    EXPECT_FALSE(ResistDeformationByLines::FitCurve({{1, 2}, {4, 3}}, curve, 3, 1));
}

TEST(BroadWarpFit, CircleBranchFollowsTheBulge) {
    // A top border bulging upward in the middle: the centre lies below the points.
    std::vector<VLPoint_<int>> arc;
    // The points lie on a circle about (50, 450) with radius 250. With y growing downward the
    // border is at 200 in the middle and at 205 at both ends. So flat an arc, rounded to whole
    // pixels, fixes the centre only loosely, hence the wide tolerances below.
    for (int x = 0; x <= 100; x += 10) arc.emplace_back(x, static_cast<int>(std::lround(200 - std::sqrt(250.0 * 250 - (x - 50.0) * (x - 50.0)) + 250)));
    ResistDeformationByLines::EdgeCurve c;
    ASSERT_TRUE(ResistDeformationByLines::FitCurve(arc, c, 3, 2));
    // The sign picks the root: -1 takes the centre ordinate minus the square root, which is the
    // upper arc. With the other sign the curve would run below the centre, near 700 instead of
    // 200.
    EXPECT_EQ(c.c[3], -1);
    EXPECT_NEAR(c.c[0], 50, 2);
    EXPECT_GT(c.c[1], 250);
    EXPECT_NEAR(ResistDeformationByLines::EvaluateCurve(2, c, 50), 200, 1.0);
    // Out of the circle's reach the centre ordinate comes back and the root is flagged.
    bool negative = false;
    // At x = 5000 the distance from the centre is far more than the radius, so the value under the
    // root is negative. A caller has to look at the flag, because the returned ordinate by itself
    // looks like an ordinary one.
    EXPECT_EQ(ResistDeformationByLines::EvaluateCurve(2, c, 5000, &negative), c.c[1]);
    EXPECT_TRUE(negative);
}

TEST(BroadWarpFit, SingleDominantPeak) {
    struct Case {
        std::vector<int> profile;
        int window;
        bool single;
    };
    // In the middle cases the peak is 30 at index 2, so the limit is 10. Index 4 is exactly the
    // window of 2 away and already counts as a rival: 12 there breaks the dominance, 10 does not.
    const Case cases[] = {
        {{9, 3}, 2, false},                              // two bins
        {{0, 2, 30, 3, 0, 1, 0}, 2, true},
        {{0, 2, 30, 3, 12, 1, 0}, 2, false},             // a bin a window away above a third
        {{0, 2, 30, 3, 10, 1, 0}, 2, true},              // exactly a third is not above it
        {{0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0}, 1, false},   // five peaks
    };
    for (const Case& c : cases) {
        int out[2] = {-1, -1};
        EXPECT_EQ(ResistDeformationByLines::HasSingleDominantPeak(c.profile, out, c.window), c.single);
    }
    int out[2];
    // Bins 2 and 3 tie at 30 and the first one is reported: out[0] is its index and out[1] its
    // height. The return value is not looked at here.
    ResistDeformationByLines::HasSingleDominantPeak({1, 5, 30, 30, 2}, out, 1);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 30);
}

namespace {

// A copy of what one fit leaves behind, so that it can be compared after the fit object is gone.
struct FitOutcome {
    bool ok = false;
    ResistDeformationByLines::EdgeCurve curves[4];
    int kinds[4];
    int traceStep = 0;
};

FitOutcome FitOnce(const VLMatrix& image, const QTX_CodeArea& area, float m) {
    // The constructor runs the whole fit, so the results can be read from the object straight
    // away.
    ResistDeformationDataMatrix fit(image, area, 1, DeformationResistingModeEntry(kDrmBroadWarp, 0), nullptr, m,
                                    nullptr);
    FitOutcome out;
    out.ok = fit.broadWarpResult;
    for (int e = 0; e < 4; ++e) {
        out.curves[e] = fit.edgeCurves[e];
        out.kinds[e] = fit.edgeFitKinds[e];
    }
    out.traceStep = fit.context.traceStep;
    return out;
}

}  // namespace

TEST(BroadWarpFit, SameCurvesOnEveryRunAndThread) {
    const BentCase c = BentCaseNamed("dm-cyl-r30.png");
    ASSERT_FALSE(c.file.empty());
    const VLRef<VLMatrix> image = Load(c.file);
    const QTX_CodeArea area = Area(c.corners);
    // Module 3.6 seeds the fit with 4; the curves depend on nothing else.
    const FitOutcome first = FitOnce(*image, area, 3.6f);
    EXPECT_EQ(first.traceStep, 4);
    FitOutcome threaded[3];
    std::vector<std::thread> threads;
    // The threads share the image and the area by reference, and each writes only to its own
    // outcome. Any state shared between fits could show up as differing curves.
    for (FitOutcome& o : threaded) threads.emplace_back([&o, &image, &area] { o = FitOnce(*image, area, 3.6f); });
    // Joining comes before the comparison, since the outcomes are not complete until then, and a
    // std::thread destroyed while still joinable terminates the program.
    for (std::thread& t : threads) t.join();
    for (const FitOutcome& o : {FitOnce(*image, area, 3.6f), threaded[0], threaded[1], threaded[2]}) {
        EXPECT_EQ(o.ok, first.ok);
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(o.kinds[e], first.kinds[e]);
            // The comparison is exact, without a tolerance, because a repeated fit must give the
            // same coefficients and not merely close ones.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(o.curves[e].c[k], first.curves[e].c[k]);
        }
    }
}

TEST(BroadWarpFit, FailuresLeaveNoResult) {
    const VLPoint_<int> c[4] = {{20, 20}, {140, 20}, {140, 140}, {20, 140}};
    // A blank image: the border scans find no dark pixel.
    const VLRef<VLMatrix> blank = Grey(160, 160, 230);
    ResistDeformationDataMatrix none(*blank, Area(c), 1, DeformationResistingModeEntry(kDrmBroadWarp, 0), nullptr,
                                     5.0f, nullptr);
    EXPECT_FALSE(none.broadWarpResult);
    EXPECT_LT(none.edgePoints[0].size(), 20u);
    // A dark square too small for 20 outer points along its top.
    VLRef<VLMatrix> small = Grey(160, 160, 230);
    // The square fills pixels 70 to 84 on both axes, which are the corners handed to the fit. Its
    // top is 15 px long, so a border scan can find it and still fall short of 20 points.
    cv::rectangle(small->Mat(), cv::Rect(70, 70, 15, 15), cv::Scalar(20), cv::FILLED);
    const VLPoint_<int> s[4] = {{70, 70}, {84, 70}, {84, 84}, {70, 84}};
    ResistDeformationDataMatrix tiny(*small, Area(s), 1, DeformationResistingModeEntry(kDrmBroadWarp, 0), nullptr,
                                     1.0f, nullptr);
    EXPECT_FALSE(tiny.broadWarpResult);
    // More than 10 points shows that the scan did meet the square, so this failure differs from
    // that of the blank image.
    EXPECT_GT(tiny.edgePoints[0].size(), 10u);
    EXPECT_LT(tiny.edgePoints[0].size(), 20u);
    VLRef<VLMatrix> out;
    QTX_CodeArea area = Area(s);
    // Without a successful fit there are no borders to unroll between, so resampling must refuse
    // and leave the caller's area alone.
    EXPECT_FALSE(tiny.ResampleGrid(area, out, 1, 10));
    EXPECT_EQ(area.corners[1].x, 84);  // untouched
}

TEST(BroadWarpUnrolling, SampleColumns) {
    struct Case {
        int Wd, xL, last;
        std::vector<int> offsets;
    };
    std::vector<int> every21;
    for (int x = 0; x <= 231; x += 21) every21.push_back(x);
    // Offsets count from xL, so the far end is last - xL. In the second case 292 - 40 = 252 is 21
    // past 231 and gets a column. In the last case 50 - 40 = 10 is only 4 past 6 and gets none.
    const Case cases[] = {
        {200, 40, 280, every21},  // 240 - 231 = 9: no closing column
        {200, 40, 292, [&] { auto v = every21; v.push_back(252); return v; }()},
        {50, 40, 100, {6, 60}},   // the first gap beyond 5 is 6: the only offset, then the end
        {50, 40, 50, {6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResistDeformationByLines::SampleColumnOffsets(c.Wd, 10, c.xL, c.last), c.offsets) << c.Wd << " " << c.last;
}

TEST(BroadWarpUnrolling, OutputSizes) {
    struct Case {
        int Hi, Wi;
        bool square;
        int rows, cols;
        float stretch;
    };
    // A square output takes the longer side for both sizes. For 150 rows the stretch is 200 / 150
    // = 1.33, while for 195 it would be 1.026, so the rows keep their scale although the output
    // still has 200 of them.
    const Case cases[] = {
        {150, 200, true, 200, 200, 200.0f / 150.0f},
        {195, 200, true, 200, 200, 1.0f},  // below 1.05: rows not stretched
        {150, 200, false, 150, 200, 1.0f},
    };
    for (const Case& c : cases) {
        int rows = 0, cols = 0;
        float stretch = 0;
        ResistDeformationByLines::UnrolledSizeOf(c.Hi, c.Wi, c.square, rows, cols, stretch);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cols, c.cols);
        EXPECT_FLOAT_EQ(stretch, c.stretch);
    }
}

TEST(BroadWarpUnrolling, GridNeedsRoomAndSaneCurves) {
    const VLRef<VLMatrix> image = Grey(300, 300, 200);
    const VLPoint_<int> c[4] = {{50, 50}, {250, 50}, {250, 250}, {50, 250}};
    Frame frame(*image, Area(c), 1, kDrmBroadWarp, 5.0f);
    // Corners run round from the top left, but curves are ordered top, bottom, left, right. The
    // first two hold a y and the last two an x. Only c[0] and the kind are set, so the other
    // coefficients keep whatever they held.
    auto straight = [&](double x0, double x1, double y0, double y1) {
        frame.fittedCorners[0] = VLPoint_<double>(x0, y0);
        frame.fittedCorners[1] = VLPoint_<double>(x1, y0);
        frame.fittedCorners[2] = VLPoint_<double>(x1, y1);
        frame.fittedCorners[3] = VLPoint_<double>(x0, y1);
        for (int e = 0; e < 4; ++e) frame.edgeFitKinds[e] = 0;
        frame.edgeCurves[0].c[0] = y0;
        frame.edgeCurves[1].c[0] = y1;
        frame.edgeCurves[2].c[0] = x0;
        frame.edgeCurves[3].c[0] = x1;
    };
    straight(50, 69, 50, 250);  // 19 px apart
    EXPECT_FALSE(frame.BuildUnrollGrid(10, 10));
    straight(50, 250, 50, 250);
    ASSERT_TRUE(frame.BuildUnrollGrid(10, 10));
    EXPECT_EQ(frame.unrollLeft, 45);
    EXPECT_EQ(frame.sampleRowCount, 12);
    // The last offset needs a column of its own, so the width is one more than that offset,
    // rounded down.
    EXPECT_EQ(frame.intermediateImage->Cols(), static_cast<int>(std::floor(frame.sampleOffsets.back() + 1.0)));
    // The borders are 200 px apart and the image is 10 rows taller than that.
    EXPECT_EQ(frame.intermediateImage->Rows(), 210);
    EXPECT_FALSE(frame.BuildUnrollGrid(0, 10));
    // A top border gone wild would ask for an intermediate image of millions of columns.
    frame.edgeFitKinds[0] = 1;
    // Only the top border changes after a grid that was accepted, so the refusal comes from this
    // curve alone.
    frame.edgeCurves[0].c[2] = 1e6;
    EXPECT_FALSE(frame.BuildUnrollGrid(10, 10));
}

// The reference points are the area's corners times the scale of 2, for example (80, 20) becomes
// (160, 40), and they are set even though the fit fails.
TEST(DataMatrixDeformation, BroadWarpMapsTheCornersTimesTheScale) {
    // The fit fails on a blank image before unrolling: the reference points are as given.
    const VLRef<VLMatrix> blank = Grey(200, 200, 230);
    const VLPoint_<int> c[4] = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};
    ResistDeformationDataMatrix fit(*blank, Area(c), 2, DeformationResistingModeEntry(kDrmBroadWarp, 0), nullptr,
                                    8.0f, nullptr);
    EXPECT_EQ(fit.referencePointCount, 4);
    // The given corners form a 60 by 60 square, yet the flag stays false here, so equal sides
    // alone do not set it.
    EXPECT_FALSE(fit.squareOutput);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fit.referencePoints[i].x, c[i].x * 2);
        EXPECT_EQ(fit.referencePoints[i].y, c[i].y * 2);
    }
    EXPECT_FALSE(fit.broadWarpResult);
    // A failed fit does not change the mode, so broadWarpResult is what tells failure from
    // success.
    EXPECT_EQ(fit.mode, kDrmBroadWarp);
}
