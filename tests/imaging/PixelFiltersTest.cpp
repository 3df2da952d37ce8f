/*
 * Runs the pixel filters on images of a few pixels and compares the results with values worked out
 * by hand, with OpenCV, or with an integer formula written out in the test. Some filters fill a
 * VLMatrix the caller passes in, others hand back a VLRef. A refused request therefore shows
 * either as an empty matrix or as a null reference, and several tests reuse an output that is
 * already filled to show that a refusal clears it.
 */
#include "imaging/PixelFilters.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using velorin::VLMatrix;
using velorin::VLRef;

using velorin::test::FromMat;

namespace {

VLMatrix Constant(int rows, int cols, int type, const cv::Scalar& value) {
    return FromMat(cv::Mat(rows, cols, type, value));
}

// Row comes before column, as in OpenCV. The image must have one 8-bit channel, since the pixel is
// read as a single byte.
int At(const VLMatrix& m, int y, int x) { return m.Mat().at<unsigned char>(y, x); }

bool Same(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first because cv::norm raises an error on matrices that differ in
    // either. A largest difference of 0 then means that every value is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST(PixelFilters, SharpenKeepsFlatAreasAndReflectsAtTheEdge) {
    VLMatrix flat = Constant(5, 5, CV_8UC1, cv::Scalar(90));
    // A flat area is unchanged because the weights add up to 1: 9 x 90 - 8 x 90 = 90.
    VLRef<VLMatrix> same(velorin::SharpenImage(&flat, 3));
    EXPECT_TRUE(Same(same->Mat(), flat.Mat()));

    VLMatrix spot = Constant(5, 5, CV_8UC1, cv::Scalar(0));
    spot.Mat().at<unsigned char>(2, 2) = 100;
    // The centre comes to 9 x 100 = 900 and saturates at 255. A neighbour comes to 0 - 100 and is
    // cut to 0 instead of wrapping round to 156.
    VLRef<VLMatrix> s(velorin::SharpenImage(&spot, 7));
    EXPECT_EQ(At(*s, 2, 2), 255);
    EXPECT_EQ(At(*s, 1, 1), 0);
    EXPECT_EQ(At(*s, 2, 3), 0);

    // Reflect-101 mirrors around the edge pixel: a corner of 138 on 128 gives
    // 9 x 138 - 8 x 128 = 218 (a repeated edge would give 188).
    VLMatrix corner = Constant(5, 5, CV_8UC1, cv::Scalar(128));
    corner.Mat().at<unsigned char>(0, 0) = 138;
    VLRef<VLMatrix> c(velorin::SharpenImage(&corner, 3));
    EXPECT_EQ(At(*c, 0, 0), 218);
    EXPECT_FALSE(c->IsBinary());
    EXPECT_FALSE(velorin::SharpenImage(nullptr, 3));
}

TEST(PixelFilters, GaussianBlurImageAndRow) {
    VLMatrix impulse = Constant(5, 5, CV_8UC1, cv::Scalar(0));
    impulse.Mat().at<unsigned char>(2, 2) = 160;
    EXPECT_FALSE(velorin::GaussianBlurImage(&impulse, 1, 3, 3, 0, 0));
    EXPECT_FALSE(velorin::GaussianBlurImage(nullptr, 0, 3, 3, 0, 0));
    EXPECT_FALSE(velorin::GaussianBlurImage(&impulse, 0, 4, 4, 0, 0));  // even size refused

    // With sigma 0 and size 3 the kernel is 1 2 1 in each direction, 16 in total. The side
    // neighbour gets 160 x 2 / 16 = 20 and the diagonal one 160 x 1 / 16 = 10.
    VLRef<VLMatrix> b(velorin::GaussianBlurImage(&impulse, 0, 3, 3, 0, 0));
    ASSERT_TRUE(b);
    EXPECT_EQ(At(*b, 2, 2), 40);  // 160 x 4 / 16
    EXPECT_EQ(At(*b, 2, 1), 20);
    EXPECT_EQ(At(*b, 1, 1), 10);
    EXPECT_EQ(At(*b, 0, 0), 0);

    // One row equals that row of the whole-image blur, also at the edges.
    cv::Mat noise(9, 12, CV_8UC1);
    cv::randu(noise, 0, 256);
    VLMatrix src = FromMat(noise);
    VLRef<VLMatrix> whole(velorin::GaussianBlurImage(&src, 0, 5, 5, 1.2, 1.2));
    // Rows 0 and 8 are the first and last of nine, where a kernel five high reaches two rows past
    // the image. Row 1 reaches one row past it, and row 4 lies wholly inside.
    for (int row : {0, 1, 4, 8}) {
        VLMatrix dst;
        velorin::GaussianBlurRow(&src, &dst, row, 5, 5, 1.2, 1.2);
        ASSERT_EQ(dst.Cols(), 12);
        EXPECT_TRUE(Same(dst.Mat().row(0), whole->Mat().row(row))) << row;
    }
    // A single-row source with a 1 x N kernel falls to a copy when N is 1.
    VLMatrix single = FromMat(noise.row(3));
    VLMatrix dst;
    velorin::GaussianBlurRow(&single, &dst, 0, 1, 5, 0, 0);
    EXPECT_TRUE(Same(dst.Mat(), single.Mat()));
}

TEST(PixelFilters, MorphologyByEngineIndex) {
    // An isolated dark pixel and an isolated light pixel.
    VLMatrix dark = Constant(7, 7, CV_8UC1, cv::Scalar(255));
    dark.Mat().at<unsigned char>(3, 3) = 0;
    dark.SetBinary(true);
    VLMatrix light = Constant(7, 7, CV_8UC1, cv::Scalar(0));
    light.Mat().at<unsigned char>(3, 3) = 255;

    // The zeros field is the number of dark pixels expected among the 49. Light is the foreground
    // here, so dilation takes the brightest pixel under the element and erosion the darkest.
    struct Case { const VLMatrix* src; int index; int zeros; };
    const Case cases[] = {
        {&dark, 0, 0},    // dilation removes the dark pixel
        {&dark, 1, 9},    // erosion grows it to 3 x 3
        {&dark, 2, 0},    // closing removes it
        {&dark, 3, 1},    // opening keeps it
        {&light, 3, 49},  // opening removes a light speck
        {&light, 2, 48},  // closing keeps it
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> out;
        velorin::ApplyMorphology(&out, c.src, c.index, 0, 3, 3);
        ASSERT_TRUE(out) << c.index;
        EXPECT_EQ(49 - cv::countNonZero(out->Mat()), c.zeros) << "index " << c.index;
        // Only the dark image carries the binary flag, so the cases cover both a set and an unset
        // flag being passed on.
        EXPECT_EQ(out->IsBinary(), c.src->IsBinary());
    }

    // Pixels outside the image never win: eroding an all-light image keeps it light.
    VLMatrix white = Constant(4, 4, CV_8UC1, cv::Scalar(255));
    VLRef<VLMatrix> eroded;
    // The 5 x 5 element hangs over the edge at each of the 16 pixels. If the outside counted as
    // dark, the whole image would turn dark.
    velorin::ApplyMorphology(&eroded, &white, 1, 0, 5, 5);
    EXPECT_EQ(cv::countNonZero(eroded->Mat()), 16);
    VLMatrix black = Constant(4, 4, CV_8UC1, cv::Scalar(0));
    VLRef<VLMatrix> dilated;
    velorin::ApplyMorphology(&dilated, &black, 0, 0, 5, 5);
    EXPECT_EQ(cv::countNonZero(dilated->Mat()), 0);

    // A given element: a horizontal 1 x 3 erosion.
    VLRef<VLMatrix> kernel(new VLMatrix(1, 3, CV_8UC1));
    kernel->Mat().setTo(1);
    VLRef<VLMatrix> h;
    velorin::ApplyMorphologyWithKernel(&h, &dark, 1, &kernel);
    ASSERT_TRUE(h);
    // The element is one row high, so the dark pixel spreads by one to the left and right but not
    // up or down: 3 dark pixels where the 3 x 3 erosion gave 9.
    EXPECT_EQ(49 - cv::countNonZero(h->Mat()), 3);

    // The reference starts out holding a matrix, so finding it null afterwards shows that a
    // missing source clears the old result.
    VLRef<VLMatrix> out(new VLMatrix());
    velorin::ApplyMorphology(&out, nullptr, 0, 0, 3, 3);
    EXPECT_FALSE(out);
    velorin::ApplyMorphologyWithKernel(&out, &dark, 0, nullptr);
    EXPECT_FALSE(out);
}

TEST(PixelFilters, GreyConversions) {
    VLMatrix colours = FromMat((cv::Mat_<cv::Vec3b>(1, 3) << cv::Vec3b(0, 0, 255), cv::Vec3b(0, 255, 0),
                                cv::Vec3b(255, 0, 0)));
    VLMatrix grey;
    // The weights are in thousandths and follow the byte order blue, green, red. With all the
    // weight on red, the red pixel gives 255 and the green one 0.
    velorin::ConvertColorToGrayWeighted(&colours, &grey, 0, 0, 1000);
    EXPECT_EQ(At(grey, 0, 0), 255);
    EXPECT_EQ(At(grey, 0, 1), 0);

    // Weights that do not sum to 1000 fall back to the standard coefficients.
    // (The library's own grey conversion rounds differently on some pixels.)
    cv::Mat noise(6, 17, CV_8UC3);
    cv::RNG rng(12345);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    VLMatrix src = FromMat(noise);
    cv::Mat reference(noise.rows, noise.cols, CV_8UC1);
    for (int y = 0; y < noise.rows; ++y)
        for (int x = 0; x < noise.cols; ++x) {
            const cv::Vec3b p = noise.at<cv::Vec3b>(y, x);
            // The three factors add up to 16384, which is 2 to the power of 14, so white stays 255
            // after the shift. Adding 8192, half of that, rounds to the nearest level instead of
            // down.
            reference.at<uint8_t>(y, x) = static_cast<uint8_t>((p[0] * 1868 + p[1] * 9617 + p[2] * 4899 + 8192) >> 14);
        }
    velorin::ConvertColorToGrayWeighted(&src, &grey, 300, 300, 300);
    EXPECT_TRUE(Same(grey.Mat(), reference));
    // These weights do sum to 1000, so it is the negative one that brings in the standard
    // coefficients.
    velorin::ConvertColorToGrayWeighted(&src, &grey, -100, 600, 500);
    EXPECT_TRUE(Same(grey.Mat(), reference));

    // A fourth byte is skipped.
    cv::Mat bgra;
    cv::cvtColor(noise, bgra, cv::COLOR_BGR2BGRA);
    VLMatrix src4 = FromMat(bgra);
    velorin::ConvertColorToGrayWeighted(&src4, &grey, 200, 500, 300);
    const cv::Vec4b p = bgra.at<cv::Vec4b>(2, 5);
    // The weights are scaled to 14 bits and cut off, not rounded: 200 x 16384 / 1000 = 3276.8
    // becomes 3276, and 300 becomes 4915 from 4915.2.
    EXPECT_EQ(At(grey, 2, 5), (p[0] * 3276 + p[1] * 8192 + p[2] * 4915 + 8192) >> 14);

    // Fixed codes.
    VLMatrix seven = Constant(2, 2, CV_8UC1, cv::Scalar(7));
    VLMatrix dst;
    // Set before the conversion, because the destination's own resolution has to survive being
    // given new pixels.
    dst.SetResolution(300, 300);
    velorin::ConvertColor(&seven, &dst, 8);
    ASSERT_EQ(dst.Type(), CV_8UC3);
    EXPECT_EQ(dst.Mat().at<cv::Vec3b>(1, 1), cv::Vec3b(7, 7, 7));
    EXPECT_EQ(dst.GetXResolution(), 300);
    // The destination still holds the three-channel image of the call before, so its being empty
    // shows that a refused code clears it.
    velorin::ConvertColor(&seven, &dst, 3);
    EXPECT_TRUE(dst.IsEmpty());
    velorin::ConvertColor(&seven, &dst, 6);  // a grey source cannot be read as colour
    EXPECT_TRUE(dst.IsEmpty());
    // Code 7 is OpenCV's RGB to grey, so the first byte is weighted as red although these pixels
    // are stored blue first. The reference is made with the same code.
    velorin::ConvertColor(&src, &dst, 7);
    cv::cvtColor(noise, reference, cv::COLOR_RGB2GRAY);
    EXPECT_TRUE(Same(dst.Mat(), reference));

    velorin::ExtractChannel(&colours, &dst, 2);
    EXPECT_EQ(At(dst, 0, 0), 255);
    EXPECT_EQ(At(dst, 0, 1), 0);
}

// Hue is spread over 0 to 255 for the full circle, not OpenCV's usual 0 to 179. Blue at 240
// degrees gives 240 x 255 / 360 = 170, and magenta gives 212.5, cut to 212. Grey has no hue and is
// given 0.
TEST(PixelFilters, HueSaturationValue) {
    struct Case { cv::Vec3b bgr, hsv; };
    const Case cases[] = {
        {{255, 0, 0}, {170, 255, 255}},
        {{0, 255, 0}, {85, 255, 255}},
        {{0, 0, 255}, {0, 255, 255}},
        {{128, 128, 128}, {0, 0, 128}},
        {{255, 0, 255}, {212, 255, 255}},  // magenta: 300 degrees
    };
    for (const Case& c : cases) {
        VLMatrix src = FromMat(cv::Mat(1, 1, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2])));
        VLRef<VLMatrix> out;
        velorin::ConvertBgrToHsv(&out, &src);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Mat().at<cv::Vec3b>(0, 0), c.hsv) << c.bgr;
    }
}

TEST(PixelFilters, InvertKeepsFlagAndWorksInPlace) {
    VLMatrix m = Constant(2, 3, CV_8UC1, cv::Scalar(255));
    m.Mat().at<unsigned char>(0, 1) = 0;
    m.SetBinary(true);
    VLMatrix other;
    velorin::InvertImage(&m, &other);
    EXPECT_TRUE(other.IsBinary());
    EXPECT_EQ(At(other, 0, 1), 255);
    EXPECT_EQ(At(other, 1, 1), 0);
    // Source and destination are the same object here. The earlier result in the other matrix is
    // the reference, since the original pixels are gone after this call.
    velorin::InvertImage(&m, &m);
    EXPECT_TRUE(Same(m.Mat(), other.Mat()));
    EXPECT_TRUE(m.IsBinary());
}

TEST(PixelFilters, EqualisationKeepsTheExtremeLevels) {
    cv::Mat halves(4, 4, CV_8UC1, cv::Scalar(50));
    halves.rowRange(2, 4).setTo(100);
    VLMatrix src = FromMat(halves);
    for (int range : {0, 1}) {
        VLMatrix dst;
        // Half the pixels are 50 and half are 100, so the lower level lands on 0 and the upper on
        // 255. Both levels lie inside either range, so narrowing it to 10 to 245 changes nothing.
        velorin::EqualizeImageHistogram(&src, &dst, range ? 10 : 0, range ? 245 : 255);
        EXPECT_EQ(At(dst, 0, 0), 0);
        EXPECT_EQ(At(dst, 3, 3), 255);
    }
    // Levels 5 (below low) and 250 (above high) keep their values.
    cv::Mat spread(1, 4, CV_8UC1);
    spread.at<unsigned char>(0, 0) = 5;
    spread.at<unsigned char>(0, 1) = 60;
    spread.at<unsigned char>(0, 2) = 120;
    spread.at<unsigned char>(0, 3) = 250;
    VLMatrix s = FromMat(spread);
    VLMatrix dst;
    // The two outer pixels still count in the distribution though they keep their own values.
    // Leaving out the lowest level's one pixel, 60 gets 1/3 of 255 = 85 and 120 gets 2/3 = 170.
    velorin::EqualizeImageHistogram(&s, &dst, 10, 245);
    EXPECT_EQ(At(dst, 0, 0), 5);
    EXPECT_EQ(At(dst, 0, 1), 85);
    EXPECT_EQ(At(dst, 0, 2), 170);
    EXPECT_EQ(At(dst, 0, 3), 250);
    // One level only: a copy.
    VLMatrix flat = Constant(3, 3, CV_8UC1, cv::Scalar(33));
    velorin::EqualizeImageHistogram(&flat, &dst, 0, 255);
    EXPECT_EQ(At(dst, 1, 1), 33);
}

TEST(PixelFilters, BrightnessAndContrast) {
    VLMatrix m = Constant(1, 2, CV_8UC1, cv::Scalar(100));
    m.Mat().at<unsigned char>(0, 1) = 200;
    VLRef<VLMatrix> out;
    velorin::AdjustBrightness(&out, &m, 150);  // clamped to 100
    ASSERT_TRUE(out);
    EXPECT_EQ(At(*out, 0, 0), 200);
    EXPECT_EQ(At(*out, 0, 1), 255);
    EXPECT_EQ(At(m, 0, 0), 100);  // the source is untouched

    // The offset keeps level 128 in place: 1.5 x 128 - 64 = 128. So 100 moves down to 86 and 200
    // up to 236.
    velorin::AdjustContrast(&out, &m, 50);  // gain 1.5, offset -64
    ASSERT_TRUE(out);
    EXPECT_EQ(At(*out, 0, 0), 86);
    EXPECT_EQ(At(*out, 0, 1), 236);

    // An amount of 0 yields no image at all, not a copy, and the contrast result still held in the
    // reference is dropped. A caller has to go on with the source in that case.
    velorin::AdjustBrightness(&out, &m, 0);
    EXPECT_FALSE(out);
    m.SetBinary(true);
    velorin::AdjustContrast(&out, &m, 20);
    EXPECT_FALSE(out);
}

TEST(PixelFilters, SobelAndPadding) {
    // Vertical step edge: x gradient only.
    cv::Mat step(5, 6, CV_8UC1, cv::Scalar(0));
    step.colRange(3, 6).setTo(40);
    VLMatrix src = FromMat(step);
    VLMatrix gx, gy, both, none;
    velorin::SobelGradientImage(&src, &gx, 1, 0, 3);
    velorin::SobelGradientImage(&src, &gy, 0, 1, 3);
    velorin::SobelGradientImage(&src, &both, 1, 1, 3);
    velorin::SobelGradientImage(&src, &none, 0, 0, 3);
    // Column 2 lies next to the step, and the Sobel weights 1, 2, 1 give 4 x (40 - 0) = 160.
    // Asking for both directions takes half of each gradient, 160 / 2 + 0 / 2 = 80, and asking for
    // neither gives an empty image.
    EXPECT_EQ(At(gx, 2, 2), 160);
    EXPECT_EQ(cv::countNonZero(gy.Mat()), 0);
    EXPECT_EQ(At(both, 2, 2), 80);
    EXPECT_TRUE(none.IsEmpty());

    VLMatrix padded;
    // One row is added on top and two columns on the right, so 5 x 6 becomes 6 x 8, with 9 as the
    // fill value.
    velorin::PadImage(&src, &padded, 1, 0, 0, 2, 0, 9);
    EXPECT_EQ(padded.Rows(), 6);
    EXPECT_EQ(padded.Cols(), 8);
    EXPECT_EQ(At(padded, 0, 0), 9);
    EXPECT_EQ(At(padded, 3, 7), 9);
    // With 1 in place of 0 the border is taken from the image and the 9 is not used: column 7
    // continues the 40 of the right edge.
    velorin::PadImage(&src, &padded, 0, 0, 0, 2, 1, 9);
    EXPECT_EQ(At(padded, 2, 7), 40);
}
