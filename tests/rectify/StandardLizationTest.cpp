/*
 * Runs the straightening of located codes on computed grey pages and one warped QR picture, then
 * measures where corners, points and pixels land. Small helpers paint pages with known grey
 * values, pack corners into a code area and push points through a 3x3 transform. The tests follow
 * the same path: build a page and four corners, call a crop, turn or warp, and compare the
 * returned corners with positions worked out by hand or with the returned transform. Corners keep
 * their index through a call, so corner i of the result belongs to corner i of the input even
 * where the layout moves it to another side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/imgproc.hpp>

#include "rectify/StandardLization.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;
typedef VLPoint_<float> F;

// Grey value x + 2y modulo 256, so neighbouring pixels differ and a shifted crop shows. The pixel
// at (100, 80) holds 260 % 256 = 4.
VLRef<VLMatrix> Gradient(int w, int h) {
    VLRef<VLMatrix> m(new VLMatrix(h, w, CV_8UC1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m->Mat().at<uint8_t>(y, x) = static_cast<uint8_t>((x + 2 * y) % 256);
    return m;
}

// Rounds the corners to whole pixels, because the area stores integer corners. Tests that need
// exact agreement must therefore read the corners back from the area and not from the floats
// passed in.
QTX_CodeArea Area(int group, const F c[4], int angle) {
    QTX_CodeArea a(1000, 1000);
    P p[4];
    for (int i = 0; i < 4; ++i) p[i] = P(static_cast<int>(std::lround(c[i].x)), static_cast<int>(std::lround(c[i].y)));
    a.SetCorners(p);
    a.formatContainer.locatedFormatGroup = group;
    a.angle = angle;
    return a;
}

// Applies the full projective mapping: the third row gives W, and dividing by it is what makes
// perspective warps come out right. The matrix must be 3x3 of doubles, since the elements are read
// as double without a check.
F MapF(const VLMatrix& t, F p) {
    const cv::Mat& m = t.Mat();
    const double X = m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2);
    const double Y = m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2);
    const double W = m.at<double>(2, 0) * p.x + m.at<double>(2, 1) * p.y + m.at<double>(2, 2);
    return F(static_cast<float>(X / W), static_cast<float>(Y / W));
}

}  // namespace

// With no tilt the result is a pure shift, which lets sizes, corners, list points and a pixel be
// checked exactly. The second list is empty, so the call must also cope with a list that has no
// points.
TEST(StandardLization, UprightRectangleIsCroppedWithItsMargins) {
    VLRef<VLMatrix> image = Gradient(300, 200);
    const F c[4] = {F(100, 80), F(180, 80), F(180, 120), F(100, 120)};
    QTX_CodeArea area = Area(2, c, 0);
    All_StandardLization base;
    VLMatrix out;
    F corners[4];
    StandardPointList lists[2] = {{F(110, 90)}, {}};
    // Width 80 + 33 = 113: columns 100 to 180 are 81 pixels with both ends counted, plus 16 on
    // either side. The shift is 84 in x, so corner 100 becomes 16 and list point 110 becomes 26,
    // rewritten in place.
    ASSERT_TRUE(base.CropAndRotateUpright(*image, area, 1, out, corners, lists));
    // First crop 32 around the corners, then 16 around them again.
    EXPECT_EQ(80 + 33, out.Cols());
    EXPECT_EQ(40 + 33, out.Rows());
    EXPECT_FLOAT_EQ(16.0f, corners[0].x);
    EXPECT_FLOAT_EQ(16.0f, corners[0].y);
    EXPECT_FLOAT_EQ(26.0f, lists[0][0].x);
    EXPECT_EQ(image->Mat().at<uint8_t>(80, 100), out.Mat().at<uint8_t>(16, 16));
}

TEST(StandardLization, TiltedRectangleIsTurnedLevel) {
    VLRef<VLMatrix> image = Gradient(300, 300);
    const double a = 30.0 * CV_PI / 180.0;
    F c[4];
    const double sx[4] = {-60, 60, 60, -60}, sy[4] = {-20, -20, 20, 20};
    // Turns a 120 by 40 rectangle about (150, 150) by 30 degrees. Corner 0, at offset (-60, -20),
    // lands near (108.0, 102.7).
    for (int i = 0; i < 4; ++i)
        c[i] = F(static_cast<float>(150 + sx[i] * std::cos(a) - sy[i] * std::sin(a)),
                 static_cast<float>(150 + sx[i] * std::sin(a) + sy[i] * std::cos(a)));
    All_StandardLization base;
    BarcodeFormatContainer format;
    format.locatedFormatGroup = 2;
    VLMatrix out;
    F corners[4] = {c[0], c[1], c[2], c[3]}, outCorners[4];
    ASSERT_TRUE(base.RotateUpright(*image, 1, format, corners, out, outCorners, nullptr));
    // Equal y for corners 0 and 1 means a level top side, equal x for 0 and 3 an upright left
    // side. The length check then shows that turning did not scale the code.
    EXPECT_NEAR(outCorners[0].y, outCorners[1].y, 1.0f);
    EXPECT_NEAR(outCorners[0].x, outCorners[3].x, 1.0f);
    EXPECT_NEAR(120.0f, outCorners[1].x - outCorners[0].x, 1.5f);
}

TEST(StandardLization, TrapezoidLayoutsBySymbology) {
    VLRef<VLMatrix> image = Gradient(300, 300);
    const F c[4] = {F(100, 100), F(200, 110), F(190, 200), F(95, 190)};
    All_StandardLization base;
    struct Case {
        int group;
        int topLeft;   // corner that lands at the top left
        int topRight;  // corner that lands at the top right
    };
    // Group 2 keeps corners 0 and 1 on top, group 4 puts side 1-2 on top, and group 8 puts side
    // 0-1 on top with its ends swapped. Code that reads the output corners by index depends on
    // this.
    for (const Case& k : {Case{2, 0, 1}, Case{4, 1, 2}, Case{8, 1, 0}}) {
        BarcodeFormatContainer format;
        format.locatedFormatGroup = k.group;
        VLMatrix out;
        F outCorners[4];
        VLMatrix t;
        // Starting from the identity makes the result the plain page-to-output mapping, with
        // nothing from an earlier step mixed in.
        t.Mat() = cv::Mat::eye(3, 3, CV_64F);
        ASSERT_TRUE(base.RectifyByCorners(*image, c, 10, format, out, outCorners, nullptr, &t, nullptr)) << k.group;
        EXPECT_NEAR(10.0f, outCorners[k.topLeft].x, 1.0f) << k.group;
        EXPECT_NEAR(10.0f, outCorners[k.topLeft].y, 1.0f) << k.group;
        EXPECT_NEAR(outCorners[k.topLeft].y, outCorners[k.topRight].y, 1.0f) << k.group;
        EXPECT_GT(outCorners[k.topRight].x, outCorners[k.topLeft].x + 50) << k.group;
        // The returned corners and the returned transform are two accounts of the same warp, and
        // callers may use either, so they must agree closely for all four corners.
        for (int i = 0; i < 4; ++i) {
            const F m = MapF(t, c[i]);
            EXPECT_NEAR(outCorners[i].x, m.x, 0.01f) << k.group;
            EXPECT_NEAR(outCorners[i].y, m.y, 0.01f) << k.group;
        }
    }
    // A quadrilateral that throws the page far away is refused.
    const F degenerate[4] = {F(100, 100), F(200, 100), F(101, 101), F(100, 101)};
    BarcodeFormatContainer format;
    format.locatedFormatGroup = 2;
    VLMatrix out;
    F outCorners[4];
    // The top side is 100 px long and the bottom side 1 px, an extreme perspective. The call has
    // to report this by returning false, here with no transform requested.
    EXPECT_FALSE(base.RectifyByCorners(*image, degenerate, 10, format, out, outCorners, nullptr, nullptr, nullptr));
}

// Only the cut around the corners is drawn of the page's warp: each pixel of it must show the page
// where the returned transform puts it, whatever the layout, and also when the margin reaches past
// the warped page. A ramp of 3 and 5 grey levels a pixel shows a cut shifted by one pixel.
TEST(StandardLization, RectifiedCutShowsThePageWhereTheTransformPutsIt) {
    constexpr int kSide = 260;
    VLRef<VLMatrix> page(new VLMatrix(kSide, kSide, CV_8UC1));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) page->Mat().at<uint8_t>(y, x) = static_cast<uint8_t>((3 * x + 5 * y) % 256);
    const F trapezoid[4] = {F(100, 100), F(200, 110), F(190, 200), F(95, 190)};
    const F keystone[4] = {F(80, 70), F(190, 72), F(205, 190), F(62, 188)};
    const struct {
        // Each group runs with both quadrilaterals. The margins span 0, where the cut ends at the
        // corners, to 200, where it extends beyond the warped page.
        int group;
        const F* corners;
        int margin;
    } cases[] = {{2, trapezoid, 10}, {4, trapezoid, 10}, {8, trapezoid, 16}, {4, keystone, 10},
                 {8, keystone, 200}, {2, keystone, 0}};
    All_StandardLization base;
    for (const auto& k : cases) {
        BarcodeFormatContainer format;
        format.locatedFormatGroup = k.group;
        VLMatrix out, t;
        F outCorners[4];
        t.Mat() = cv::Mat::eye(3, 3, CV_64F);
        const std::string what = "group " + std::to_string(k.group) + " margin " + std::to_string(k.margin) +
                                 (k.corners == keystone ? " keystone" : " trapezoid");
        ASSERT_TRUE(base.RectifyByCorners(*page, k.corners, k.margin, format, out, outCorners, nullptr, &t, nullptr))
            << what;
        // The inverse leads from an output pixel back to its page position, where the expected
        // grey value can be computed instead of looked up.
        VLMatrix back;
        back.Mat() = t.Mat().inv();
        int compared = 0, wrong = 0;
        for (int y = 0; y < out.Rows(); ++y)
            for (int x = 0; x < out.Cols(); ++x) {
                const F s = MapF(back, F(static_cast<float>(x), static_cast<float>(y)));
                // Skips pixels that come from outside the page or its outermost rim, where
                // interpolation could mix in values that are not part of the ramp.
                if (s.x < 1 || s.y < 1 || s.x > kSide - 2 || s.y > kSide - 2) continue;
                const double ramp = 3.0 * s.x + 5.0 * s.y;
                // Near a wrap from 255 to 0 interpolation blends two unrelated values. A ramp of
                // 250 is skipped because 238 and 262 fall into different periods; 100 is compared
                // because 88 and 112 share one.
                if (std::floor((ramp - 12) / 256) != std::floor((ramp + 12) / 256)) continue;  // wraps nearby
                ++compared;
                // One level of tolerance absorbs rounding, yet a shift of one pixel changes the
                // value by 3 in x or 5 in y and is counted.
                if (std::fabs(out.Mat().at<uint8_t>(y, x) - std::fmod(ramp, 256.0)) > 1.0) ++wrong;
            }
        // Without this floor the test could pass by skipping nearly every pixel.
        EXPECT_GT(compared, out.Cols() * out.Rows() / 3) << what;
        EXPECT_EQ(wrong, 0) << what;
    }
}

TEST(StandardLization, QrStandardiserMapsWarpedFixtureCornersAndCentres) {
    const std::string dir = std::string(KORVATH_TEST_DATA) + "/decode/";
    int error = 0;
    VLRef<VLMatrix> image = VLMatrix::LoadFromFile((dir + "qr_warped.png").c_str(), &error, 0);
    ASSERT_TRUE(image && !image->IsEmpty());
    std::ifstream in(dir + "corners.txt");
    std::string line;
    F truth[4];
    // A line holds a name followed by x and y of four corners; only the one named for this picture
    // is kept.
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string name;
        s >> name;
        if (name == "qr_warped")
            for (F& p : truth) s >> p.x >> p.y;
    }
    for (int angle : {0, 30}) {
        QTX_CodeArea area = Area(8, truth, angle);
        // Record 0 has a valid score and a centre 10 px from its corner in x and y; record 1 is
        // marked invalid by the score -1.
        area.cornerEvidence[0].score = 60;
        area.cornerEvidence[0].centreX = truth[0].x + 10;
        area.cornerEvidence[0].centreY = truth[0].y + 10;
        area.cornerEvidence[1].score = -1;
        area.cornerEvidence[1].centreX = 5.0f;
        // Copied before the call, because Standardize overwrites the centre in the area with its
        // output position. The page position is needed afterwards to map it through the transform.
        const F centre(area.cornerEvidence[0].centreX, area.cornerEvidence[0].centreY);
        QR_StandardLization qr;
        VLMatrix out;
        F corners[4];
        VLRef<VLMatrix> t;
        ASSERT_TRUE(qr.Standardize(*image, area, 1, out, corners, t)) << angle;
        for (int i = 0; i < 4; ++i) {
            // Uses the rounded corners stored in the area, which still hold page coordinates after
            // the call.
            const F m = MapF(*t, F(static_cast<float>(area.corners[i].x), static_cast<float>(area.corners[i].y)));
            EXPECT_NEAR(corners[i].x, m.x, 1.0f) << angle << " corner " << i;
            EXPECT_NEAR(corners[i].y, m.y, 1.0f) << angle << " corner " << i;
            EXPECT_GE(corners[i].x, 0.0f);
            EXPECT_LT(corners[i].x, static_cast<float>(out.Cols()));
        }
        const F mc = MapF(*t, centre);
        EXPECT_NEAR(mc.x, area.cornerEvidence[0].centreX, 1.0f) << angle;
        EXPECT_NEAR(mc.y, area.cornerEvidence[0].centreY, 1.0f) << angle;
        EXPECT_FLOAT_EQ(5.0f, area.cornerEvidence[1].centreX);  // invalid records are not touched
        // QR layout: corner 1 top left, corner 0 top right (the quadrilateral warp takes
        // integer corners, so the level holds within 2 pixels).
        EXPECT_NEAR(corners[1].y, corners[0].y, 2.0f) << angle;
        EXPECT_LT(corners[1].x, corners[0].x);
    }
}

namespace {

// A white page with a dark quadrilateral (corners in order), grey 30 on 220.
VLRef<VLMatrix> DarkQuad(int w, int h, const F c[4]) {
    VLRef<VLMatrix> m(new VLMatrix(h, w, CV_8UC1));
    m->Mat().setTo(220);
    std::vector<cv::Point> poly;
    for (int i = 0; i < 4; ++i) poly.emplace_back(static_cast<int>(std::lround(c[i].x)), static_cast<int>(std::lround(c[i].y)));
    cv::fillConvexPoly(m->Mat(), poly, cv::Scalar(30));
    return m;
}

}  // namespace

TEST(StandardLization, RotateByAngleTurnsOnlyByTheGivenWholeAngle) {
    VLRef<VLMatrix> image = Gradient(300, 200);
    All_StandardLization base;
    BarcodeFormatContainer format;
    format.locatedFormatGroup = 2;
    // Angle 0: no turn; the level rectangle is cut out with 16 px around it.
    {
        F c[4] = {F(100, 80), F(180, 80), F(180, 120), F(100, 120)};
        VLMatrix out;
        F corners[4];
        ASSERT_TRUE(base.RotateByAngleUpright(*image, 1, format, 0, c, out, corners));
        EXPECT_EQ(80 + 33, out.Cols());
        EXPECT_EQ(40 + 33, out.Rows());
        EXPECT_FLOAT_EQ(16.0f, corners[0].x);
        EXPECT_FLOAT_EQ(16.0f, corners[0].y);
    }
    // A rectangle turned by 30 degrees and the angle 30: level after the turn, a plain crop.
    {
        // A 100 by 40 rectangle centred on (150, 100), turned by the same angle that is passed to
        // the call, so the turn has to cancel it.
        const double a = 30.0 * 3.141592653 / 180.0;
        const float cx = 150, cy = 100;
        const F local[4] = {F(-50, -20), F(50, -20), F(50, 20), F(-50, 20)};
        F c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = F(static_cast<float>(cx + local[i].x * std::cos(a) - local[i].y * std::sin(a)),
                     static_cast<float>(cy + local[i].x * std::sin(a) + local[i].y * std::cos(a)));
        VLMatrix out;
        F corners[4];
        ASSERT_TRUE(base.RotateByAngleUpright(*image, 1, format, 30, c, out, corners));
        EXPECT_NEAR(corners[0].y, corners[1].y, 0.5f);
        EXPECT_NEAR(corners[0].x, corners[3].x, 0.5f);
        EXPECT_NEAR(100.0f, corners[1].x - corners[0].x, 0.5f);
        // The margin is measured from the leftmost corner, and after a small rounding error that
        // may be either end of the left side.
        EXPECT_NEAR(16.0f, std::min(corners[0].x, corners[3].x), 1.0f);
    }
    // A negative or unknown angle never turns.
    {
        F c[4] = {F(100, 80), F(180, 80), F(180, 120), F(100, 120)};
        VLMatrix out;
        F corners[4];
        ASSERT_TRUE(base.RotateByAngleUpright(*image, 1, format, -20, c, out, corners));
        EXPECT_FLOAT_EQ(16.0f, corners[0].x);
    }
}

TEST(StandardLization, CornersRefinedOntoTheCodeBorder) {
    const F truth[4] = {F(60, 50), F(200, 50), F(200, 150), F(60, 150)};
    VLRef<VLMatrix> grey = DarkQuad(260, 200, truth);
    All_StandardLization base;
    // The PDF417 layout keeps corner 0 at the top left when the refined quadrilateral is rectified.
    QTX_CodeArea area = Area(2, truth, 0);
    // Loose corners, 3 to 6 px off the border (inside and outside).
    const P loose[4] = {P(55, 46), P(204, 53), P(197, 154), P(64, 146)};
    // Replaces the true corners set just above, so the real border can only be found from the
    // image.
    area.SetCorners(loose);
    VLMatrix cropGrey, binary;
    P c[4];
    base.CropAndBinarizeAroundCorners(*grey, area, 1, cropGrey, binary, c);
    ASSERT_FALSE(binary.IsEmpty());
    EXPECT_EQ(cropGrey.Cols(), binary.Cols());
    // The crop starts 32 px before the smallest corner coordinates.
    EXPECT_EQ(P(55 - 23, 46 - 14), c[0]);
    F refined[4];
    ASSERT_TRUE(base.RefineCornersOnBinaryImage(binary, c, refined));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(truth[i].x - 23, refined[i].x, 2.0f) << i;
        EXPECT_NEAR(truth[i].y - 14, refined[i].y, 2.0f) << i;
    }
    VLMatrix out;
    F corners[4];
    // Runs the whole chain from the page and the loose corners. The expected 140 by 100 is the
    // size of the dark shape, not of the loose outline.
    ASSERT_TRUE(base.RefineCornersAndStandardize(*grey, area, 1, out, corners));
    EXPECT_NEAR(140.0f, corners[1].x - corners[0].x, 3.0f);
    EXPECT_NEAR(100.0f, corners[3].y - corners[0].y, 3.0f);
    EXPECT_NEAR(16.0f, corners[0].x, 2.0f);
}

TEST(StandardLization, ShortSidesStayAndParallelNeighboursFail) {
    All_StandardLization base;
    VLMatrix binary(120, 120, CV_8UC1);
    // A uniform image offers no border, so the results below follow from the given corners alone.
    binary.Mat().setTo(255);
    // Sides of 50 px or less are not searched: the corners come back clamped into the image.
    const P small[4] = {P(-5, 10), P(40, 10), P(40, 50), P(0, 50)};
    F out[4];
    // The sides are 45, 40, 40 and about 40.3 px long, all under the limit. Only corner 0 lies
    // outside, and its x of -5 becomes 0.
    ASSERT_TRUE(base.RefineCornersOnBinaryImage(binary, small, out));
    EXPECT_FLOAT_EQ(0.0f, out[0].x);
    EXPECT_FLOAT_EQ(10.0f, out[0].y);
    EXPECT_FLOAT_EQ(40.0f, out[2].x);
    // Corners 0, 1 and 2 on one line: sides 0-1 and 1-2 never cross.
    const P flat[4] = {P(10, 10), P(30, 10), P(40, 10), P(10, 40)};
    // These sides are also short, so their directions come straight from the corners. Corner 1
    // would be the crossing of two parallel lines, which does not exist.
    EXPECT_FALSE(base.RefineCornersOnBinaryImage(binary, flat, out));
    // The same corners succeeded above, so the refusal comes from the empty image.
    EXPECT_FALSE(base.RefineCornersOnBinaryImage(VLMatrix(), small, out));
}
