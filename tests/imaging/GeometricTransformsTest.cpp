/*
 * Checks turning, scaling, warping, matrix building and point mapping on small synthetic images.
 * Expected results come from numbers worked out by hand, from a direct OpenCV warp, or, for the
 * window functions, from cropping the result of the whole operation. The helpers build double
 * matrices and images with predictable pixels, so a misplaced pixel or a swapped coefficient shows
 * up as a difference. Several tests also reuse one object as source and destination, or preset an
 * output to show whether a call wrote to it.
 */
#include "imaging/GeometricTransforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using velorin::VLMatrix;
using velorin::VLRef;

using velorin::test::FromMat;

namespace {

// Values are given row by row and stored as doubles. The list must hold at least rows * cols
// numbers, since the iterator is not checked against its end.
VLMatrix Matrix(int rows, int cols, std::initializer_list<double> values) {
    cv::Mat m(rows, cols, CV_64F);
    auto it = values.begin();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m.at<double>(r, c) = *it++;
    return FromMat(m);
}

// The elements are read as doubles, so the matrix must be CV_64F. A wrong size ends this helper
// before any element is read, but the calling test goes on.
void ExpectMatrix(const VLMatrix& m, int rows, int cols, std::initializer_list<double> values) {
    ASSERT_EQ(m.Rows(), rows);
    ASSERT_EQ(m.Cols(), cols);
    auto it = values.begin();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) EXPECT_NEAR(m.Mat().at<double>(r, c), *it++, 1e-9) << r << "," << c;
}

// Pixels count up from 1 in row order, so 0 can serve as a border value that no pixel of a small
// ramp has. Values wrap past 255: a 4 x 6 ramp holds 1 to 24, while a 40 x 60 one repeats.
cv::Mat Ramp(int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.at<unsigned char>(y, x) = static_cast<unsigned char>(y * cols + x + 1);
    return m;
}

}  // namespace

TEST(GeometricTransforms, RotateImageCanvasAndForwardMatrix) {
    VLMatrix src = FromMat(cv::Mat(100, 200, CV_8UC1, cv::Scalar(50)));
    struct Case { double angle; int cols, rows; };
    // The canvas is the rounded bounding box of the turned 200 x 100 source. At -30 degrees the
    // width is 200 * 0.866 + 100 * 0.5 = 223.2, giving 223, and the height is 100 * 0.866 + 200 *
    // 0.5 = 186.6, giving 187, so truncation would fail here.
    const Case cases[] = {{90, 100, 200}, {45, 212, 212}, {0, 200, 100}, {-30, 223, 187}};
    for (const Case& c : cases) {
        VLMatrix dst, transform;
        velorin::RotateImage(&src, &dst, 1, &transform, 0, 0, c.angle, nullptr);
        EXPECT_EQ(dst.Cols(), c.cols) << c.angle;
        EXPECT_EQ(dst.Rows(), c.rows) << c.angle;
        // The source centre lands on the canvas centre.
        const cv::Mat& M = transform.Mat();
        ASSERT_EQ(M.rows, 2);
        // The centre is taken as half the size, (100, 50) for this source, not as the middle
        // pixel's index. The outside masks depend on this half-pixel convention.
        EXPECT_NEAR(M.at<double>(0, 0) * 100 + M.at<double>(0, 1) * 50 + M.at<double>(0, 2), c.cols * 0.5, 1e-9);
        EXPECT_NEAR(M.at<double>(1, 0) * 100 + M.at<double>(1, 1) * 50 + M.at<double>(1, 2), c.rows * 0.5, 1e-9);
    }
    VLMatrix dst, transform;
    cv::Mat ramp = Ramp(4, 6);
    VLMatrix small = FromMat(ramp);
    // A turn by 0 must copy the pixels exactly and report the identity matrix.
    velorin::RotateImage(&small, &dst, 0, &transform, 0, 0, 0, nullptr);
    EXPECT_EQ(cv::norm(dst.Mat(), ramp, cv::NORM_INF), 0);
    ExpectMatrix(transform, 2, 3, {1, 0, 0, 0, 1, 0});

    // In place.
    velorin::RotateImage(&small, &small, 0, nullptr, 0, 0, 90, nullptr);
    // The 4 x 6 source now has its own turned size, which shows that the result replaced it.
    EXPECT_EQ(small.Rows(), 6);
}

TEST(GeometricTransforms, RotateImageBinaryBorderFlagAndOutsideMask) {
    VLMatrix bin = FromMat(cv::Mat(40, 60, CV_8UC1, cv::Scalar(0)));
    bin.SetBinary(true);
    VLMatrix nearest;
    velorin::RotateImage(&bin, &nearest, 0, nullptr, 0, 0, 30, nullptr);
    EXPECT_EQ(nearest.Mat().at<unsigned char>(0, 0), 255);  // light border despite value 0
    EXPECT_EQ(nearest.Mat().at<unsigned char>(nearest.Rows() / 2, nearest.Cols() / 2), 0);
    EXPECT_TRUE(nearest.IsBinary());

    // With interpolation 1 the destination's binary flag is left as it was, so both starting
    // values are tried.
    for (bool before : {false, true}) {
        VLMatrix linear;
        linear.SetBinary(before);
        velorin::RotateImage(&bin, &linear, 1, nullptr, 0, 0, 30, nullptr);
        EXPECT_EQ(linear.IsBinary(), before);
    }

    VLMatrix grey = FromMat(cv::Mat(40, 60, CV_8UC1, cv::Scalar(200)));
    VLRef<VLMatrix> mask;
    VLMatrix dst;
    // At 30 degrees the canvas corners fall outside the source: they take the border value 7 in
    // the image and 255 in the mask, while the centre is 0 in the mask.
    velorin::RotateImage(&grey, &dst, 1, nullptr, 0, 7, 30, &mask);
    EXPECT_EQ(dst.Mat().at<unsigned char>(0, 0), 7);
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->Mat().size(), dst.Mat().size());
    EXPECT_EQ(mask->Mat().at<unsigned char>(0, 0), 255);
    EXPECT_EQ(mask->Mat().at<unsigned char>(mask->Rows() - 1, mask->Cols() - 1), 255);
    EXPECT_EQ(mask->Mat().at<unsigned char>(mask->Rows() / 2, mask->Cols() / 2), 0);

    // Nothing outside: the reference keeps what it held.
    VLMatrix* held = new VLMatrix();
    VLRef<VLMatrix> keep(held);
    // The pointer is compared, not the contents: a turn by 0 covers the whole canvas, so no new
    // mask may be put in the reference.
    velorin::RotateImage(&grey, &dst, 1, nullptr, 0, 0, 0, &keep);
    EXPECT_EQ(keep.Get(), held);
}

// The outside mask is worked out from coordinates, not drawn: it must still match, pixel for
// pixel, a nearest-neighbour warp of an all-inside image, including the rounding at the source's
// edges, odd sizes and steep or near-quarter turns.
TEST(GeometricTransforms, OutsideMaskMatchesANearestWarpOfAnAllInsideImage) {
    // Quarter and half turns also leave a strip outside. Because half sizes are matched, a turn by
    // 180 sends column x to cols - x, so canvas column 0 would need source column cols, which does
    // not exist. That is why a mask is demanded for each case.
    const struct {
        int rows, cols;
        double angle;
    } cases[] = {{40, 60, 30}, {61, 37, -17.5}, {120, 90, 88}, {33, 33, 45}, {200, 151, -4}, {17, 250, 133},
                   {50, 70, 90}, {45, 46, 180}, {30, 80, -90}, {64, 48, 0.5}, {39, 41, -150}};
    for (const auto& c : cases) {
        VLMatrix grey = FromMat(Ramp(c.rows, c.cols));
        VLRef<VLMatrix> mask;
        VLMatrix dst, transform;
        velorin::RotateImage(&grey, &dst, 1, &transform, 0, 0, c.angle, &mask);
        ASSERT_TRUE(mask) << c.angle;
        cv::Mat expected;
        // The source is all 0 and the border 255, so a 255 in the result marks a pixel whose
        // nearest source position lies outside. warpAffine inverts the forward matrix itself.
        cv::warpAffine(cv::Mat::zeros(c.rows, c.cols, CV_8UC1), expected, transform.Mat(), dst.Mat().size(),
                       cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(255));
        ASSERT_EQ(mask->Mat().size(), expected.size()) << c.angle;
        EXPECT_EQ(cv::countNonZero(mask->Mat() != expected), 0) << c.rows << "x" << c.cols << " at " << c.angle;
    }
}

// A window of the turned canvas is what the crop code keeps of the whole turn: it must equal that
// crop pixel for pixel (one rounding step off moves an edge by a pixel and changes a read), with
// the same flag and outside mask, and be empty where the crop is, for windows clipped at every
// side of the canvas.
TEST(GeometricTransforms, RotateImageWindowEqualsTheCropOfTheWholeTurn) {
    const struct {
        int rows, cols;
        double angle;
    } turns[] = {{131, 157, 30}, {90, 120, -60}, {61, 37, -17.5}, {120, 90, 88}, {33, 250, 133},
                 {50, 70, 90}, {45, 46, 180}, {64, 48, 1}, {200, 151, 271.5}, {39, 41, -150}};
    // Windows as fractions of the canvas (x, y, width, height); the last run past the canvas or
    // start outside it.
    const double windows[][4] = {{0.1, 0.2, 0.5, 0.4}, {0, 0, 1, 1},         {0.3, 0, 0.7, 0.1},
                                 {0, 0.6, 0.2, 0.4},   {0.5, 0.5, 0.9, 0.9}, {0.9, 0.05, 0.5, 0.05},
                                 {1.0, 0.2, 0.3, 0.3}, {0.2, 0.3, 0, 0.3}};
    for (const auto& t : turns) {
        const cv::Mat pixels = velorin::test::ShadedNoise(t.cols, t.rows, static_cast<unsigned>(t.rows + t.cols));
        for (const bool binary : {false, true}) {
            // The comparison gives an image of 0 and 255, which suits the binary flag; the grey
            // run keeps the noise.
            VLMatrix src = FromMat(binary ? (pixels > 100) : pixels);
            src.SetBinary(binary);
            // Binary images are read by nearest neighbour and grey ones with interpolation 1, so
            // both the flag and the blending of pixels are covered.
            const int interpolation = binary ? 0 : 1;
            VLMatrix whole;
            VLRef<VLMatrix> wholeMask;
            // The mask is requested in the grey runs alone; the binary runs pass null and so cover
            // the path without a mask.
            velorin::RotateImage(&src, &whole, interpolation, nullptr, 0, 9, t.angle, binary ? nullptr : &wholeMask);
            for (const auto& w : windows) {
                // Fractions are truncated to pixels. A start of 1.0 gives x equal to the canvas
                // width, just past the last column, and 0.5 with a width of 0.9 runs beyond the
                // right side.
                const int x = static_cast<int>(w[0] * whole.Cols()), y = static_cast<int>(w[1] * whole.Rows());
                const int width = static_cast<int>(w[2] * whole.Cols()), height = static_cast<int>(w[3] * whole.Rows());
                // The crop constructor supplies the reference for clipping: its size, flag and
                // emptiness are what the window call must reproduce.
                const VLMatrix expected(whole, x, y, width, height);
                VLMatrix part;
                VLRef<VLMatrix> mask;
                velorin::RotateImageWindow(&src, &part, interpolation, 9, t.angle, x, y, width, height,
                                           binary ? nullptr : &mask);
                const std::string what = std::to_string(t.angle) + (binary ? " binary " : " grey ") +
                                         std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(width) + "x" + std::to_string(height);
                ASSERT_EQ(part.Mat().size(), expected.Mat().size()) << what;
                EXPECT_EQ(part.IsBinary(), expected.IsBinary()) << what;
                // An empty window must not produce a mask even if the whole turn has one. There
                // are no pixels left to compare, so the loop moves on.
                if (expected.IsEmpty()) {
                    EXPECT_FALSE(mask) << what;
                    continue;
                }
                EXPECT_EQ(cv::countNonZero(part.Mat() != expected.Mat()), 0) << what;
                // Whether a mask exists is decided by the whole turn, not by the window: a window
                // lying wholly inside the source still gets one, filled with 0, if the full canvas
                // has outside pixels.
                ASSERT_EQ(static_cast<bool>(mask), static_cast<bool>(wholeMask)) << what;
                if (mask) {
                    const VLMatrix expectedMask(*wholeMask, x, y, width, height);
                    ASSERT_EQ(mask->Mat().size(), expectedMask.Mat().size()) << what;
                    EXPECT_EQ(cv::countNonZero(mask->Mat() != expectedMask.Mat()), 0) << what;
                }
            }
        }
    }
}

TEST(GeometricTransforms, QuarterTurnsMoveEveryPixelWhereTheMatrixSays) {
    const cv::Mat grey = (cv::Mat_<unsigned char>(2, 3) << 1, 2, 3, 4, 5, 6);
    VLMatrix src = FromMat(grey);
    src.SetBinary(true);
    VLMatrix turned, transform;
    velorin::RotateNew(&src, &turned, 1, &transform);
    // One turn is counterclockwise: the last column, 3 and 6, becomes the top row, and a 2 x 3
    // image becomes 3 x 2.
    const cv::Mat expected = (cv::Mat_<unsigned char>(3, 2) << 3, 6, 2, 5, 1, 4);
    EXPECT_EQ(cv::norm(turned.Mat(), expected, cv::NORM_INF), 0);
    EXPECT_TRUE(turned.IsBinary());

    cv::Mat colour(3, 5, CV_8UC3);
    cv::randu(colour, 0, 256);
    // The colour image checks that the three bytes of a pixel move together and keep their order.
    for (const cv::Mat& image : {Ramp(3, 5), colour}) {
        VLMatrix s = FromMat(image);
        for (unsigned turns = 0; turns < 4; ++turns) {
            VLMatrix d, m;
            velorin::RotateNew(&s, &d, turns, &m);
            ASSERT_EQ(m.Rows(), 2);
            for (int y = 0; y < image.rows; ++y)
                for (int x = 0; x < image.cols; ++x) {
                    // The target starts at (-1, -1), so a mapping that writes nothing fails the
                    // bounds check instead of reading a plausible pixel.
                    VLPoint from(x, y), to(-1, -1);
                    velorin::TransformPointsAffine(&from, &to, 1, &m);
                    ASSERT_TRUE(d.IsInside(to.x, to.y)) << turns;
                    const size_t bytes = image.elemSize();
                    // Compares elemSize() bytes at the mapped position, which ties the reported
                    // matrix to where the pixels really went. Zero turns are included, so a matrix
                    // is expected there too.
                    EXPECT_EQ(0, std::memcmp(d.Mat().ptr(to.y) + to.x * bytes, image.ptr(y) + x * bytes, bytes))
                        << "turn " << turns << " at " << x << "," << y;
                }
        }
    }
    VLMatrix untouched = FromMat(Ramp(2, 2));
    VLMatrix m0 = Matrix(1, 1, {5});
    // Four turns are not reduced to zero: the call is ignored, and both the image and the matrix
    // keep their earlier contents.
    velorin::RotateNew(&src, &untouched, 4, &m0);
    EXPECT_EQ(untouched.Rows(), 2);
    EXPECT_EQ(untouched.Mat().at<unsigned char>(0, 0), 1);
    EXPECT_EQ(m0.Rows(), 1);
}

TEST(GeometricTransforms, ScaleKeepsFlagOnlyForNearest) {
    VLMatrix bin = FromMat(cv::Mat(50, 100, CV_8UC1, cv::Scalar(255)));
    bin.SetBinary(true);
    VLMatrix half;
    velorin::scale(&bin, &half, 0, 0.5, 0.5);
    EXPECT_EQ(half.Cols(), 50);
    EXPECT_EQ(half.Rows(), 25);
    EXPECT_TRUE(half.IsBinary());

    VLMatrix twice;
    // Set on the destination beforehand to show that scaling by two leaves its resolution at 300.
    twice.SetResolution(300, 300);
    velorin::scale(&bin, &twice, 1, 2, 2);
    EXPECT_EQ(twice.Cols(), 200);
    EXPECT_FALSE(twice.IsBinary());
    EXPECT_EQ(twice.GetXResolution(), 300);

    // In place with unequal factors: 100 * 0.25 and 50 * 0.5 both give 25.
    velorin::scale(&bin, &bin, 3, 0.25, 0.5);
    EXPECT_EQ(bin.Cols(), 25);
    EXPECT_EQ(bin.Rows(), 25);
    velorin::scale(&bin, &bin, 1, 0, 0);  // empty output size: ignored
    EXPECT_EQ(bin.Cols(), 25);
}

TEST(GeometricTransforms, MatrixConstructionAndComposition) {
    // Maps x to 2x + 10 and y to 2y + 20, so the inverse is 0.5x - 5 and 0.5y - 10, completed by
    // the row 0, 0, 1.
    VLMatrix affine = Matrix(2, 3, {2, 0, 10, 0, 2, 20});
    VLRef<VLMatrix> h;
    velorin::InvertAffineToHomography(&h, &affine);
    ASSERT_TRUE(h);
    ExpectMatrix(*h, 3, 3, {0.5, 0, -5, 0, 0.5, -10, 0, 0, 1});
    // The determinant is 1 * 4 - 2 * 2 = 0. Such a matrix yields a 3 x 3 of zeros, not an empty
    // reference; callers can't detect it by testing the reference.
    VLMatrix singular = Matrix(2, 3, {1, 2, 0, 2, 4, 0});
    velorin::InvertAffineToHomography(&h, &singular);
    ExpectMatrix(*h, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    // A null input clears the reference, although it held a matrix from the previous call.
    velorin::InvertAffineToHomography(&h, nullptr);
    EXPECT_FALSE(h);

    VLMatrix t = Matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The offset is subtracted: the point (5, 7) moves to the origin.
    velorin::ComposeTranslation(&t, 5, 7);
    ExpectMatrix(t, 3, 3, {1, 0, -5, 0, 1, -7, 0, 0, 1});
    // Scaling acts after what the matrix already does, so the translation is scaled too: -5
    // becomes -10 and -7 becomes -14.
    velorin::ComposeScale(&t, 2, 2);
    ExpectMatrix(t, 3, 3, {2, 0, -10, 0, 2, -14, 0, 0, 1});
    // x becomes 2 * (2x - 10) + 10 = 4x - 10 and y becomes 2 * (2y - 14) + 20 = 4y - 8.
    velorin::ComposeAffine(&t, &affine);  // applied after the scale
    ExpectMatrix(t, 3, 3, {4, 0, -10, 0, 4, -8, 0, 0, 1});
    VLMatrix swap = Matrix(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1});
    // Multiplying from the left applies the swap last, which exchanges the first two rows.
    // Multiplying from the right would exchange the columns instead.
    velorin::PreMultiply(&t, &swap);
    ExpectMatrix(t, 3, 3, {0, 4, -8, 4, 0, -10, 0, 0, 1});

    VLRef<VLMatrix> r;
    // The matrix maps (x, y) to (y + 10, 10 - x), which leaves the centre (10, 0) in place.
    velorin::GetRotationMatrix(&r, VLPoint2f(10, 0), 90, 1);
    ExpectMatrix(*r, 2, 3, {0, 1, 10, -1, 0, 10});
}

TEST(GeometricTransforms, TransformsFromPointPairs) {
    // The pairs describe x -> 2x + 5 and y -> 2y + 5, so (5, 5) goes to (15, 15) and (10, 0) to
    // (25, 5).
    const std::vector<VLPoint2f> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<VLPoint2f> moved = {{5, 5}, {25, 5}, {25, 25}, {5, 25}};
    VLRef<VLMatrix> p;
    velorin::GetPerspectiveTransform(&p, square, moved);
    ASSERT_TRUE(p);
    // Starts with one entry to show that results are added behind what the vector already holds.
    std::vector<VLPoint2f> out = {{-1, -1}};
    velorin::TransformPoints({{5, 5}, {10, 0}}, out, p.Get());
    ASSERT_EQ(out.size(), 3u);  // appended
    EXPECT_NEAR(out[1].x, 15, 1e-4);
    EXPECT_NEAR(out[1].y, 15, 1e-4);
    EXPECT_NEAR(out[2].x, 25, 1e-4);

    // Coordinates are stored as x, y in turn. The fifth pair, (99, 99) to (0, 0), contradicts the
    // other four, so a fit that used it would differ from the four-pair result.
    const int from[] = {0, 0, 10, 0, 10, 10, 0, 10, 99, 99};
    const int to[] = {5, 5, 25, 5, 25, 25, 5, 25, 0, 0};
    VLRef<VLMatrix> n;
    velorin::GetPerspectiveTransformN(&n, from, to, 5);
    ASSERT_TRUE(n);
    EXPECT_LT(cv::norm(n->Mat(), p->Mat(), cv::NORM_INF), 1e-9);

    VLRef<VLMatrix> a;
    velorin::GetAffineTransform(&a, square, moved);
    ASSERT_TRUE(a);
    ExpectMatrix(*a, 2, 3, {2, 0, 5, 0, 2, 5});
    // Three sources against four targets is rejected, and the affine matrix still held from the
    // call above is dropped.
    velorin::GetPerspectiveTransform(&a, {{0, 0}, {1, 0}, {1, 1}}, moved);
    EXPECT_FALSE(a);
}

TEST(GeometricTransforms, PointMappingTruncatesTowardZero) {
    VLMatrix halfAffine = Matrix(2, 3, {0.5, 0, 0, 0, 0.5, 0});
    // (3, 4) maps to (1.5, 2) and (-3, 0) to (-1.5, 0). The negative one separates truncation,
    // which gives -1, from rounding down, which would give -2.
    const VLPoint from[] = {{3, 4}, {-3, 0}};
    VLPoint to[2];
    velorin::TransformPointsAffine(from, to, 2, &halfAffine);
    EXPECT_EQ(to[0], VLPoint(1, 2));
    EXPECT_EQ(to[1], VLPoint(-1, 0));
    // The inverse of a rotation is 3 x 3: its first two rows map, whatever the third says.
    VLMatrix inverse = Matrix(3, 3, {0.5, 0, 1, 0, 0.5, -1, 7, 7, 7});
    // (3, 4) maps to (2.5, 1). Had the third row been used as a divisor, it would be 7 * 3 + 7 * 4
    // + 7 = 56 and the result would collapse to zero.
    VLPoint back[2] = {{-9, -9}, {-9, -9}};
    velorin::TransformPointsAffine(from, back, 2, &inverse);
    EXPECT_EQ(back[0], VLPoint(2, 1));
    EXPECT_EQ(back[1], VLPoint(0, -1));  // (-0.5, -1) truncated

    // Perspective: (x, y) -> (x / w, y / w) with w = 0.5 x + 1.
    VLMatrix persp = Matrix(3, 3, {1, 0, 0, 0, 1, 0, 0.5, 0, 1});
    VLPoint q(-1, -1);
    const VLPoint p(2, 5);
    velorin::TransformPointPerspective(&p, &q, &persp);
    EXPECT_EQ(q, VLPoint(1, 2));  // (1, 2.5) truncated
    // A 2 x 3 matrix is mapped as affine here, with the same truncation of -1.5 to -1.
    velorin::TransformPointByMatrix(&from[1], &q, &halfAffine);
    EXPECT_EQ(q, VLPoint(-1, 0));
    // The points still hold the results of the first affine call, so a write would show.
    velorin::TransformPointsPerspective(from, to, 2, nullptr);  // null matrix: untouched
    EXPECT_EQ(to[0], VLPoint(1, 2));

    // The last row makes w zero for any point. (3, 4) has numerators 14 and 38, yet the result
    // must be (0, 0), not an infinity.
    VLMatrix flat = Matrix(3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0});
    std::vector<VLPoint2f> out;
    velorin::TransformPoints({{3, 4}, {-7, 1}}, out, &flat);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], VLPoint2f(0, 0));
    EXPECT_EQ(out[1], VLPoint2f(0, 0));
}

TEST(GeometricTransforms, RotatedBoxes) {
    // The corner sums are 20 and 10; divided by 4 in whole numbers they give the centre (5, 2),
    // not (5, 2.5).
    const VLPoint quad[] = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    cv::RotatedRect box;
    velorin::InitRotatedBoxFromQuad(box, quad, 0);
    EXPECT_EQ(box.center, cv::Point2f(5, 2));
    EXPECT_EQ(box.size, cv::Size2f(10, 5));

    // The squared side lengths are 58, 26, 26 and 58 in order. Each pair of opposite sides has one
    // long and one short side, so width and height both come out as 7 when the longer one is
    // taken.
    const VLPoint skew[] = {{-3, -3}, {4, 0}, {5, 5}, {0, 4}};
    velorin::InitRotatedBoxFromQuad(box, skew, 17);
    EXPECT_EQ(box.center, cv::Point2f(1, 1));  // 6 / 4 and 6 / 4 toward zero
    EXPECT_EQ(box.size.width, 7);              // max(trunc sqrt 58, trunc sqrt 26)
    EXPECT_EQ(box.size.height, 7);             // max(trunc sqrt 58, trunc sqrt 26)
    EXPECT_EQ(box.angle, 17);

    velorin::InitRotatedBox(box, VLPoint2f(10, 10), 4, 2, 0);
    // The corners span 8 to 12 and 9 to 11. Both end pixels count, so the rectangle is 5 x 3 and
    // not 4 x 2.
    EXPECT_EQ(velorin::GetRotatedBoxBoundingRect(box), cv::Rect(8, 9, 5, 3));
}

TEST(GeometricTransforms, WarpsKeepFlagForNearestAndFillBorders) {
    cv::Mat ramp = Ramp(6, 8);
    VLMatrix src = FromMat(ramp);
    src.SetBinary(true);
    // Moves the image by two columns and one row, so source pixel (0, 0) is found at row 1, column
    // 2.
    VLMatrix shift = Matrix(2, 3, {1, 0, 2, 0, 1, 1});
    VLMatrix dst;
    velorin::WarpAffineImage(&src, &dst, &shift, 8, 6, 0);
    EXPECT_EQ(dst.Mat().at<unsigned char>(1, 2), ramp.at<unsigned char>(0, 0));
    EXPECT_EQ(dst.Mat().at<unsigned char>(0, 0), 0);
    EXPECT_TRUE(dst.IsBinary());

    VLMatrix persp = Matrix(3, 3, {1, 0, 2, 0, 1, 1, 0, 0, 1});
    VLMatrix out;
    // The shift is a whole number of pixels, so even interpolation 3 must return the exact source
    // value. The border 99 lies outside the ramp's 1 to 48.
    velorin::VLWarpPerspective(&src, &out, &persp, 10, 7, 3, 99);
    ASSERT_EQ(out.Cols(), 10);
    EXPECT_EQ(out.Mat().at<unsigned char>(1, 2), ramp.at<unsigned char>(0, 0));
    EXPECT_EQ(out.Mat().at<unsigned char>(0, 0), 99);
    EXPECT_FALSE(out.IsBinary());

    VLMatrix untouched;
    velorin::VLWarpPerspective(&src, &untouched, &persp, 0, 7, 0, 0);
    EXPECT_TRUE(untouched.IsEmpty());
    // Row 1, column 2 held 11 before the call and must now hold 1, the value from the top left
    // corner.
    velorin::VLWarpPerspective(&src, &src, &persp, 8, 6, 0, 0);  // in place
    EXPECT_EQ(src.Mat().at<unsigned char>(1, 2), ramp.at<unsigned char>(0, 0));
}

// A window of a perspective warp is read where the whole warp would have been cut: it must equal
// that cut pixel for pixel and keep the same flag, also where the warp's horizon crosses the canvas
// (drawn whole there and cut), for windows clipped at the canvas's sides, and be empty where the cut
// is.
TEST(GeometricTransforms, PerspectiveWindowEqualsTheCropOfTheWholeWarp) {
    // Maps the corners of the 120 x 90 source to an uneven quadrilateral, so the scale changes
    // across the canvas.
    const cv::Mat keystone = cv::getPerspectiveTransform(
        std::vector<cv::Point2f>{{0, 0}, {119, 0}, {119, 89}, {0, 89}},
        std::vector<cv::Point2f>{{30, 8}, {100, 4}, {128, 96}, {3, 101}});
    // Used as the canvas-to-source mapping, with its inverse passed as the forward matrix. Its
    // divisor 1 - 0.01x is zero at column 100, inside the 160-wide canvas.
    const cv::Mat horizon = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, -0.01, 0, 1);
    const struct {
        const char* name;
        cv::Mat forward;
        int width, height;  // of the whole warp
    } warps[] = {{"keystone", keystone, 131, 105},
                 {"shift", (cv::Mat_<double>(3, 3) << 1, 0, -17.5, 0, 1, 9.25, 0, 0, 1), 90, 70},
                 {"horizon", horizon.inv(), 160, 80},
                 {"narrow", keystone, 40, 12}};
    // Fractions of the warp's canvas as x, y, width, height. The last two give an empty result:
    // one starts at the right edge, the other has no width.
    const double windows[][4] = {{0.1, 0.2, 0.5, 0.4}, {0, 0, 1, 1},       {0.6, 0.5, 0.9, 0.9},
                                 {0.3, 0, 0.05, 1},    {1.0, 0.2, 0.3, 0.3}, {0.2, 0.3, 0, 0.3}};
    const cv::Mat pixels = velorin::test::ShadedNoise(120, 90, 7);
    for (const auto& w : warps) {
        const VLMatrix matrix = FromMat(w.forward);
        for (const bool binary : {false, true}) {
            VLMatrix src = FromMat(binary ? (pixels > 100) : pixels);
            src.SetBinary(binary);
            const int interpolation = binary ? 0 : 1;
            VLMatrix whole;
            velorin::VLWarpPerspective(&src, &whole, &matrix, w.width, w.height, interpolation, 7);
            for (const auto& f : windows) {
                const int x = static_cast<int>(f[0] * w.width), y = static_cast<int>(f[1] * w.height);
                const int width = static_cast<int>(f[2] * w.width), height = static_cast<int>(f[3] * w.height);
                const VLMatrix expected(whole, x, y, width, height);
                VLMatrix part;
                // The size of the whole canvas is passed with the window because the window is
                // clipped to it, not to the extent of the warped source.
                velorin::VLWarpPerspectiveWindow(&src, &part, &matrix, w.width, w.height, interpolation, 7, x, y,
                                                 width, height);
                const std::string what = std::string(w.name) + (binary ? " binary " : " grey ") +
                                         std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(width) + "x" + std::to_string(height);
                ASSERT_EQ(part.Mat().size(), expected.Mat().size()) << what;
                EXPECT_EQ(part.IsBinary(), expected.IsBinary()) << what;
                // Empty crops have been checked by size and flag already and have no pixels to
                // compare.
                if (!expected.IsEmpty()) EXPECT_EQ(cv::countNonZero(part.Mat() != expected.Mat()), 0) << what;
            }
        }
    }
}

TEST(GeometricTransforms, AffinePointIsTruncatedTowardZero) {
    // x' = 0.1 x - 1.0 and y' = 0.1 y + 2.4: -0.7 and 2.9 become 0 and 2.
    VLMatrix affine = Matrix(2, 3, {0.1, 0, -1.0, 0, 0.1, 2.4});
    const VLPoint p(3, 5);
    VLPoint q(9, 9);
    velorin::TransformPointAffine(&p, &q, &affine);
    EXPECT_EQ(q, VLPoint(0, 2));
    // Reset to a value the mapping would not give, so that the null matrix can be seen to leave
    // the point alone.
    q = VLPoint(9, 9);
    velorin::TransformPointByMatrix(&p, &q, nullptr);
    EXPECT_EQ(q, VLPoint(9, 9));
}
