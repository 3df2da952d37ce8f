/*
 * Checks how a located code area is cut out of its source image, how the records kept with the
 * area follow that cut, and how areas and decoded corners are compared. The crop tests build an
 * area and a synthetic grey image, let the crop fill a cut and a 3x3 transform, then send known
 * points through that transform to see where they land in the cut. The pattern test skips the crop
 * and supplies a fixed transform, so its expected numbers can be worked out by hand. The matching
 * tests need no pixels at all. Each test builds its own data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/GeometricTransforms.h"
#include "scan/CodeAreaCrop.h"
#include "scan/CodeAreaMatch.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

typedef VLPoint_<int> P;

// The corners are stored in the order given, and edge 0 runs from a to b, so callers list them
// around the outline. The angle is only a stored field: it is not computed from the corners, and a
// test may give an upright box a tilt.
QTX_CodeArea Area(int group, P a, P b, P c, P d, float moduleSize = -1.0f, int angle = 0) {
    QTX_CodeArea area(1000, 1000);
    const P corners[4] = {a, b, c, d};
    area.SetCorners(corners);
    area.formatContainer.locatedFormatGroup = group;
    area.moduleSize = moduleSize;
    area.angle = angle;
    return area;
}

// Corners are inclusive pixels, hence the - 1: x = 20 with w = 61 puts the right corners at 80.
QTX_CodeArea Box(int group, int x, int y, int w, int h, float moduleSize = -1.0f, int angle = 0) {
    return Area(group, P(x, y), P(x + w - 1, y), P(x + w - 1, y + h - 1), P(x, y + h - 1), moduleSize, angle);
}

// Smooth grey pattern: interpolation moves a value by little, so pixels can be compared
// after warps.
VLRef<VLMatrix> Gradient(int w, int h) {
    VLRef<VLMatrix> m(new VLMatrix(h, w, CV_8UC1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m->Mat().at<uint8_t>(y, x) = static_cast<uint8_t>((x + 2 * y) % 256);
    return m;
}

// The result is a whole-pixel point, so tests compare exact positions or allow one pixel for
// rounding.
P Map(const VLMatrix& t, P p) {
    P out;
    TransformPointPerspective(&p, &out, &t);
    return out;
}

// The entries are doubles, and the rotation test reads them back as such; another depth would make
// at<double> misread them.
VLRef<VLMatrix> Identity() {
    VLRef<VLMatrix> t(new VLMatrix());
    t->Mat() = cv::Mat::eye(3, 3, CV_64F);
    return t;
}

}  // namespace

TEST(CodeAreaCrop, MarginFollowsTheLocatedGroup) {
    struct Case {
        int group;
        int w, h;
        float module;
        bool compositeLinear;
        int margin;
    };
    // For group 1 the shorter side is divided by 8 and kept within 5 to 32. Group 33 gives 10 or
    // 32 for the same box, depending only on the composite flag. In group 8 the module size is
    // truncated, 12.7 to 12. For the last row a quarter of 36 is 9, which is raised to 10.
    const Case cases[] = {
        {1, 100, 40, 2.0f, false, 5},      // 40 / 8
        {1, 400, 300, 2.0f, false, 32},    // 37 clamped
        {512, 24, 24, 2.0f, false, 5},     // 3 raised
        {33, 400, 300, 2.0f, true, 10},
        {33, 400, 300, 2.0f, false, 32},
        {2, 400, 300, 2.0f, false, 15},
        {8, 100, 100, 12.7f, false, 12},
        {8, 100, 100, 10.0f, false, 10},
        {64, 100, 100, 15.0f, false, 15},
        {2048, 100, 100, 3.5f, false, 13},
        {2048, 100, 100, -1.0f, false, 10},
        {4, 100, 100, 30.0f, false, 10},
        {16, 60, 100, 4.0f, false, 25},  // a quarter of the longer side
        {16, 36, 30, 2.0f, false, 10},
    };
    for (const Case& c : cases) {
        QTX_CodeArea area = Box(c.group, 50, 50, c.w, c.h, c.module);
        area.IsCompositeLinear = c.compositeLinear;
        EXPECT_EQ(c.margin, GetCodeAreaCropMargin(area)) << "group " << c.group;
    }
}

TEST(CodeAreaCrop, UnrotatedCropIsTheMarginBoxWithATranslation) {
    VLRef<VLMatrix> src = Gradient(200, 100);
    QTX_CodeArea area = Box(1, 20, 10, 61, 41);  // corners 20..80 x 10..50
    VLMatrix out;
    VLRef<VLMatrix> t = Identity();
    ASSERT_TRUE(CropCodeAreaImage(src.Get(), &area, 1, &out, 0, 0, t.Get(), nullptr, 1, false));
    // Margin 0: the corner box less its last column and row.
    EXPECT_EQ(60, out.Cols());
    EXPECT_EQ(40, out.Rows());
    EXPECT_EQ(src->Mat().at<uint8_t>(10, 20), out.Mat().at<uint8_t>(0, 0));
    EXPECT_EQ(P(0, 0), Map(*t, P(20, 10)));
    EXPECT_EQ(P(20, 10), area.corners[0]);  // the crop never moves the area's corners

    // Scale 2 works on a source twice as large; upsampling by 2 doubles the cut and the transform.
    VLRef<VLMatrix> big = Gradient(400, 200);
    // Corners 20..80 by 10..50 become 40..160 by 20..100 in the doubled source, a cut of 120 by
    // 80, and upsampling makes that 240 by 160. The transform still takes unscaled area
    // coordinates: (80 - 20) * 2 * 2 = 240.
    VLMatrix up;
    VLRef<VLMatrix> t2 = Identity();
    ASSERT_TRUE(CropCodeAreaImage(big.Get(), &area, 2, &up, 0, 0, t2.Get(), nullptr, 2, false));
    EXPECT_EQ(240, up.Cols());
    EXPECT_EQ(160, up.Rows());
    EXPECT_EQ(P(240, 160), Map(*t2, P(80, 50)));

    // A box touching the left edge starts at 0, not before it.
    QTX_CodeArea edge = Box(1, 3, 10, 40, 41);
    VLRef<VLMatrix> t3 = Identity();
    // With a margin of 10 the left side would be 3 - 10 = -7 and is held at 0, while the top is
    // exactly 10 - 10 = 0. A cut that really began at -7 would send the corner to (10, 10).
    ASSERT_TRUE(CropCodeAreaImage(src.Get(), &edge, 1, &out, 10, 0, t3.Get(), nullptr, 1, false));
    EXPECT_EQ(P(3, 10), Map(*t3, P(3, 10)));  // x0 = 0 and y0 = 0

    // A null source and an area wholly outside the 200 by 100 image are both reported by a false
    // return.
    EXPECT_FALSE(CropCodeAreaImage(nullptr, &area, 1, &out, 0, 0, t.Get(), nullptr, 1, false));
    QTX_CodeArea outside = Box(1, 500, 500, 20, 20);
    EXPECT_FALSE(CropCodeAreaImage(src.Get(), &outside, 1, &out, 0, 0, nullptr, nullptr, 1, false));
}

TEST(CodeAreaCrop, RotationDependsOnAngleAndGroup) {
    VLRef<VLMatrix> src = Gradient(300, 300);
    struct Case {
        int group;
        int angle;
        bool rotated;
    };
    // The boxes are all upright, so only the group and the stored angle differ. Group 1 tolerates
    // a small tilt, also around 180 (2 and 181 are left alone, 5 is not), whereas group 2 is
    // turned for a single degree.
    const Case cases[] = {{1, 2, false}, {1, 181, false}, {1, 5, true},   {2, 1, true},
                          {2, 0, false}, {8, -1, true},   {64, 2, false}, {4, 359, true}};
    for (const Case& c : cases) {
        QTX_CodeArea area = Box(c.group, 100, 100, 80, 60, 4.0f, c.angle);
        VLMatrix out;
        VLRef<VLMatrix> t = Identity();
        ASSERT_TRUE(CropCodeAreaImage(src.Get(), &area, 1, &out, -1, 0, t.Get(), nullptr, 1, true));
        // A plain translation leaves these three entries exactly 0, 0 and 1, so exact comparison
        // works. A turn of one degree would already put about 0.017 in the off-diagonal entries.
        const bool pureShift = t->Mat().at<double>(0, 1) == 0.0 && t->Mat().at<double>(1, 0) == 0.0 &&
                               t->Mat().at<double>(0, 0) == 1.0;
        EXPECT_EQ(c.rotated, !pureShift) << "group " << c.group << " angle " << c.angle;
    }
}

TEST(CodeAreaCrop, RotatedCropTurnsTheAreaUprightAndKeepsPixelsWithTheTransform) {
    // A 1D area tilted by 20 degrees (edge 0 pointing 20 degrees below the x axis).
    const double a = 20.0 * CV_PI / 180.0;
    // Centre and half sizes of the tilted box. Rounding its corners to whole pixels bends the tilt
    // a little: corners 0 and 1 become (93, 73) and (224, 120), about 19.7 degrees instead of 20,
    // which is why the checks below allow one pixel.
    const double cx = 150, cy = 120, hw = 70, hh = 25;
    P c[4];
    const double sx[4] = {-hw, hw, hw, -hw}, sy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i)
        c[i] = P(static_cast<int>(std::lround(cx + sx[i] * std::cos(a) - sy[i] * std::sin(a))),
                 static_cast<int>(std::lround(cy + sx[i] * std::sin(a) + sy[i] * std::cos(a))));
    QTX_CodeArea area = Area(1, c[0], c[1], c[2], c[3], 3.0f, 20);
    VLRef<VLMatrix> src = Gradient(320, 260);
    VLMatrix out;
    VLRef<VLMatrix> t = Identity();
    ASSERT_TRUE(CropCodeAreaImage(src.Get(), &area, 1, &out, -1, 0, t.Get(), nullptr, 1, false));
    P m[4];
    for (int i = 0; i < 4; ++i) m[i] = Map(*t, c[i]);
    EXPECT_LE(std::abs(m[1].y - m[0].y), 1);  // edge 0 is horizontal now
    EXPECT_LE(std::abs(m[2].x - m[1].x), 1);
    // Vertical fit of a linear area: the cut spans exactly its corners' rows.
    const int top = std::min(std::min(m[0].y, m[1].y), std::min(m[2].y, m[3].y));
    const int bottom = std::max(std::max(m[0].y, m[1].y), std::max(m[2].y, m[3].y));
    // The last corner row belongs to this cut, hence the + 1. The unrotated crop with margin 0
    // differs: rows 10..50 give 40 there, not 41.
    EXPECT_EQ(0, top);
    EXPECT_EQ(bottom - top + 1, out.Rows());
    // Interior points keep their grey values through the transform.
    for (const P& p : {P(150, 120), P(120, 110), P(180, 130)}) {
        // The pattern wraps at 256, so these points are chosen away from the jump: their values
        // are 134, 84 and 184. One pixel of rounding on both axes changes a value by 1 + 2 = 3,
        // within the tolerance of 4.
        const P q = Map(*t, p);
        ASSERT_TRUE(out.IsInside(q.x, q.y));
        EXPECT_NEAR(src->Mat().at<uint8_t>(p.y, p.x), out.Mat().at<uint8_t>(q.y, q.x), 4);
    }
}

TEST(CodeAreaCrop, PatternRecordsFollowTheTransform) {
    VLMatrix t;
    // Sends each coordinate v to 2v - 5, so (10, 20) becomes (15, 35).
    t.Mat() = (cv::Mat_<double>(3, 3) << 2, 0, -5, 0, 2, -5, 0, 0, 1);

    QTX_CodeArea qr = Box(8, 0, 0, 40, 40, 2.0f);
    qr.cornerEvidence[0].moduleSize = 2.0f;
    qr.cornerEvidence[0].centreX = 10.0f;
    qr.cornerEvidence[0].centreY = 20.0f;
    qr.cornerEvidence[0].corners[2] = P(3, 4);
    // The score decides whether a timing record is in use: the one with 1 moves to 2 * 1 - 5 = -3,
    // with no clamp at 0, and the one with -1 keeps its start.
    qr.timingRecords[0].score = 1;
    qr.timingRecords[0].start = P(1, 1);
    qr.timingRecords[0].moduleSize = 2.0f;
    qr.timingRecords[1].score = -1;
    qr.timingRecords[1].start = P(1, 1);
    TransformCodeAreaPatternPoints(&qr, &t, 2, nullptr);
    EXPECT_FLOAT_EQ(15.0f, qr.cornerEvidence[0].centreX);
    EXPECT_FLOAT_EQ(35.0f, qr.cornerEvidence[0].centreY);
    EXPECT_FLOAT_EQ(4.0f, qr.cornerEvidence[0].moduleSize);
    EXPECT_EQ(P(1, 3), qr.cornerEvidence[0].corners[2]);
    EXPECT_EQ(P(-3, -3), qr.timingRecords[0].start);
    EXPECT_FLOAT_EQ(4.0f, qr.timingRecords[0].moduleSize);
    EXPECT_EQ(P(1, 1), qr.timingRecords[1].start);
    EXPECT_FLOAT_EQ(-1.0f, qr.cornerEvidence[1].moduleSize);  // unused records stay

    QTX_CodeArea pdf = Box(2, 0, 0, 40, 40);
    pdf.startCodewordWidth = 3.0f;
    // A width of -1 means no value and must not be scaled to -2. The stop side, which is not
    // marked as found here either, keeps its segment too.
    pdf.stopCodewordWidth = -1.0f;
    pdf.startPatternFound = true;
    pdf.startPatternSegment[0] = P(10, 10);
    pdf.stopPatternSegment[0] = P(10, 10);
    TransformCodeAreaPatternPoints(&pdf, &t, 2, nullptr);
    EXPECT_FLOAT_EQ(6.0f, pdf.startCodewordWidth);
    EXPECT_FLOAT_EQ(-1.0f, pdf.stopCodewordWidth);
    EXPECT_EQ(P(15, 15), pdf.startPatternSegment[0]);
    EXPECT_EQ(P(10, 10), pdf.stopPatternSegment[0]);

    // MaxiCode: the kept transform maps source pixels (area x scale) into the crop.
    QTX_CodeArea maxi = Box(64, 0, 0, 40, 40);
    maxi.bullsEyeCentre[0] = 10;
    maxi.bullsEyeCentre[1] = 20;
    VLMatrix source(4, 4, CV_8UC1);
    TransformCodeAreaPatternPoints(&maxi, &t, 2, &source);
    // The centre from before the mapping is saved here, while bullsEyeCentre itself moves into the
    // crop.
    EXPECT_EQ(10, maxi.sourceCentre[0]);
    EXPECT_EQ(2, maxi.sourceScale);
    EXPECT_EQ(15, maxi.bullsEyeCentre[0]);
    EXPECT_EQ(35, maxi.bullsEyeCentre[1]);
    const VLMatrix* kept = dynamic_cast<const VLMatrix*>(maxi.sourceTransform.Get());
    ASSERT_NE(nullptr, kept);
    // Source pixel (20, 40) is area point (10, 20) times the scale 2, so the kept transform must
    // undo that scale first to arrive at (15, 35).
    EXPECT_EQ(P(15, 35), Map(*kept, P(20, 40)));
    // A source no counted reference holds is not kept; a counted one outlives its caller's hold.
    EXPECT_FALSE(maxi.sourceImage);
    VLRef<VLMatrix> held(new VLMatrix(4, 4, CV_8UC1));
    const VLMatrix* raw = held.Get();
    // The area was already transformed above, so its centre moves a second time; only the
    // ownership of the image is checked after this call.
    TransformCodeAreaPatternPoints(&maxi, &t, 2, held.Get());
    held = VLRef<VLMatrix>();
    ASSERT_TRUE(maxi.sourceImage);
    EXPECT_EQ(raw, maxi.sourceImage.Get());
    // A count of 1 shows that the area is the sole owner once the caller has let go.
    EXPECT_EQ(1, maxi.sourceImage->GetRefCount());
}

TEST(CodeAreaMatch, SameAreaMatchesCornersInAnyOrderWithinStrictTolerance) {
    const QTX_CodeArea a = Box(8, 10, 10, 50, 50);
    bool same = false;
    // The return value says whether the corners agree within the tolerance, while the flag says
    // whether they agree exactly. The flag is preset to the opposite of the expected answer, so a
    // call that never wrote it would fail the test.
    EXPECT_TRUE(IsSameCodeArea(a, a, 3, 3, &same, false));
    EXPECT_TRUE(same);

    // The same quadrilateral listed from its third corner.
    const QTX_CodeArea rotated = Area(8, a.corners[2], a.corners[3], a.corners[0], a.corners[1]);
    same = false;
    EXPECT_TRUE(IsSameCodeArea(a, rotated, 3, 3, &same, false));
    EXPECT_TRUE(same);

    QTX_CodeArea near = a;
    P c[4] = {a.corners[0], a.corners[1], a.corners[2], a.corners[3]};
    c[1].x += 2;
    near.SetCorners(c);
    same = true;
    EXPECT_TRUE(IsSameCodeArea(a, near, 3, 3, &same, false));
    EXPECT_FALSE(same);
    // The shift is now 3 in all, and a difference has to be below the tolerance to match. Passing
    // null for the flag is allowed.
    c[1].x += 1;  // off by exactly the tolerance
    near.SetCorners(c);
    EXPECT_FALSE(IsSameCodeArea(a, near, 3, 3, nullptr, false));

    QTX_CodeArea other = a;
    other.formatContainer.locatedFormatGroup = 4;
    // Different groups never match by default, even with identical corners; the last argument
    // lifts that condition.
    EXPECT_FALSE(IsSameCodeArea(a, other, 3, 3, nullptr, false));
    EXPECT_TRUE(IsSameCodeArea(a, other, 3, 3, nullptr, true));
}

TEST(CodeAreaMatch, ResultCornersMapBackWidenedForTwoDimensionalResults) {
    auto result = [](int format, int x, int y, int side) {
        zxing::ResultPointList pts;
        pts.push_back(new zxing::ResultPoint(static_cast<float>(x), static_cast<float>(y)));
        pts.push_back(new zxing::ResultPoint(static_cast<float>(x + side), static_cast<float>(y)));
        pts.push_back(new zxing::ResultPoint(static_cast<float>(x + side), static_cast<float>(y + side)));
        pts.push_back(new zxing::ResultPoint(static_cast<float>(x), static_cast<float>(y + side)));
        return VLRef<zxing::Result>(
            new zxing::Result("x", zxing::ByteArrayRef(), zxing::ByteArrayRef(), pts, format, 2, side, side, 0));
    };
    struct Case {
        int format;
        int side;
        int widen;
    };
    // Widening pushes the corners outwards: side 40 gives 297 and 343. It is 5 at side 80 and
    // still 5 at 200, and the other format gets none. Starting at 300 in a 1000 pixel image keeps
    // the clamp out of these cases.
    const Case cases[] = {{0x4000000, 40, 3}, {0x4000000, 200, 5}, {0x4000000, 80, 5}, {0x2, 40, 0}};
    for (const Case& c : cases) {
        P out[4];
        ASSERT_TRUE(MapResultCornersToImage(*result(c.format, 300, 300, c.side), out, 0, 0, 1000, 1000, 1.0f));
        EXPECT_EQ(P(300 - c.widen, 300 - c.widen), out[0]) << c.side;
        EXPECT_EQ(P(300 + c.side + c.widen, 300 + c.side + c.widen), out[2]) << c.side;
    }
    // Offsets, the scale divisor (truncating) and the clamp into the image.
    P out[4];
    // The offsets are subtracted before dividing: (21 - 10) / 2 = 5.5 becomes 5. The far corner
    // comes to 155 and is held at 99, the last pixel of the image.
    ASSERT_TRUE(MapResultCornersToImage(*result(0x2, 21, 31, 300), out, 10, 20, 100, 100, 2.0f));
    EXPECT_EQ(P(5, 5), out[0]);
    EXPECT_EQ(P(99, 99), out[2]);
    // A divisor of 0 is taken as 1.
    ASSERT_TRUE(MapResultCornersToImage(*result(0x2, 21, 31, 30), out, 10, 20, 100, 100, 0.0f));
    EXPECT_EQ(P(11, 11), out[0]);
    // Fewer than four points: nothing to map.
    VLRef<zxing::Result> short3 = result(0x2, 0, 0, 10);
    short3->GetResultPoints().pop_back();
    // Preset to -1 so that a write to the output on the failing path would show.
    P kept[4] = {P(-1, -1), P(-1, -1), P(-1, -1), P(-1, -1)};
    EXPECT_FALSE(MapResultCornersToImage(*short3, kept, 0, 0, 100, 100, 1.0f));
    EXPECT_EQ(P(-1, -1), kept[0]);
}

TEST(CodeAreaCrop, RotatedRectCorners) {
    P c[4];
    // Here the corners are the geometric ends, without the - 1 of inclusive pixels: width 4 around
    // 10 gives 8 and 12. The order starts at the lower left, as y grows downwards, and goes on
    // through the upper left.
    GetRotatedRectCorners(cv::RotatedRect(cv::Point2f(10, 10), cv::Size2f(4, 2), 0), c);
    EXPECT_EQ(P(8, 11), c[0]);
    EXPECT_EQ(P(8, 9), c[1]);
    EXPECT_EQ(P(12, 9), c[2]);
    EXPECT_EQ(P(12, 11), c[3]);
    // The order turns with the rectangle: the first corner's offset (-2, 1) from the centre
    // becomes (-1, -2), which is (9, 8).
    GetRotatedRectCorners(cv::RotatedRect(cv::Point2f(10, 10), cv::Size2f(4, 2), 90), c);
    EXPECT_EQ(P(9, 8), c[0]);
    EXPECT_EQ(P(11, 8), c[1]);
}
