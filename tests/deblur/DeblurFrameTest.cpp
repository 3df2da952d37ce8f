// Side edges, rectification and the rescale and boundary steps of the 2D deblur frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "deblur/CodeAreaRectification.h"
#include "deblur/Deblur2DBase.h"
#include "deblur/DeblurMicroQRCode.h"
#include "deblur/DeblurQRCode.h"
#include "deblur/SideEdgeSearch.h"
#include "decode/QRCodeReader.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// The context holds a pointer to the image, not a copy, so the matrix must outlive every search
// made with it. Fields not set here keep the defaults of EdgeSearchContext.
EdgeSearchContext ContextOf(const VLMatrix& image, int scoreMode = 0) {
    EdgeSearchContext ctx;
    ctx.image = &image;
    ctx.width = image.Cols();
    ctx.height = image.Rows();
    ctx.scoreMode = scoreMode;
    return ctx;
}

// A frame object whose own steps do nothing, to drive the shared ones.
class FrameOnly : public Deblur2DBase {
public:
    FrameOnly(const VLMatrix* image, const int area[4], int passes, bool square)
        : Deblur2DBase(image, nullptr, area, passes, square) {}
    // The tests call the shared steps one by one, so this override only makes the class concrete;
    // it never starts a decode.
    bool DeblurAndDecode() override { return false; }
    void OnImageRescaled() override { ++rescaled; }
    void MapPointBack(const VLMatrix&) override { ++mapped; }
    // Counts the calls of the hook, so a test can tell that it ran even when the scale factor was
    // 1.
    int rescaled = 0;
    // Tells whether RefineBoundary rectified the code: the tests below expect 0 for an upright
    // code and 1 for a tilted one handled in a single pass.
    int mapped = 0;
};

}  // namespace

TEST(SideEdgeSearch, LongLinesAreSampledEveryOtherPixel) {
    // Dark left of column 2, light right of it: every sample adds 255 to the contrast.
    VLMatrix image(1100, 4, CV_8UC1);
    image.Mat().setTo(255);
    // With depth 1 a line on column 2 compares column 3 (255) with column 1 (0), which gives the
    // 255 per sample.
    image.Mat().colRange(0, 2).setTo(0);
    const EdgeSearchContext ctx = ContextOf(image);
    struct Case {
        int length, samples;
    };
    // Both ends of the line count. From 0 to 1024 in steps of two there are 513 samples, from 0 to
    // 768 there are 385, but a length of 767 is still sampled at each of its 768 pixels. The step
    // therefore changes between 767 and 768.
    for (const Case& c : {Case{1024, 513}, Case{768, 385}, Case{767, 768}}) {
        const VL_LineSegmentEnhanced line(VLPoint_<int>(2, 0), VLPoint_<int>(2, c.length));
        // The score is the sum over the samples divided by five, not by the sample count. A line
        // just under the limit thus scores 255 * 768 / 5 = 39168, about twice the 19635 of the
        // line one pixel longer.
        EXPECT_EQ(ScoreEdgeLine(ctx, line, true, 128, true, 1), 255 * c.samples / 5) << c.length;
    }
}

TEST(SideEdgeSearch, LinesRunningOutOfTheImageScoreTheSamplesInside) {
    // Row r holds grey 10 r. A line from x = -5 to 14 has 20 samples: the five left of the image
    // have no nearest pixel and add nothing; each inside adds the sum below minus the sum above,
    // of the pixels in the image (row 1 with depth 3 has only row 0 above it).
    VLMatrix image(10, 20, CV_8UC1);
    for (int r = 0; r < 10; ++r) image.Mat().row(r).setTo(10 * r);
    const EdgeSearchContext ctx = ContextOf(image);
    struct Case {
        int row, depth, score;
    };
    // The three scores are 15 * 60 / 5 = 180, 15 * 90 / 5 = 270 and 15 * -90 / 5 = -270. The
    // line's own row enters neither sum, and the sign is kept, so light above dark scores
    // negative. For row 8 only row 9 lies below it inside the image.
    for (const Case& c : {Case{5, 2, 15 * ((60 + 70) - (40 + 30)) / 5}, Case{1, 3, 15 * ((20 + 30 + 40) - 0) / 5},
                          Case{8, 3, 15 * (90 - (70 + 60 + 50)) / 5}}) {
        const VL_LineSegmentEnhanced line(VLPoint_<int>(-5, c.row), VLPoint_<int>(14, c.row));
        EXPECT_EQ(ScoreEdgeLine(ctx, line, true, 128, true, c.depth), c.score) << c.row;
    }
}

TEST(SideEdgeSearch, ScoreModeTwoScoresNothingSoTheFirstCandidateWins) {
    VLMatrix image(40, 40, CV_8UC1);
    image.Mat().setTo(255);
    image.Mat().rowRange(20, 40).setTo(0);
    const VL_LineSegmentEnhanced side(VLPoint_<int>(5, 15), VLPoint_<int>(35, 15));
    VL_LineSegmentEnhanced out;
    EdgeSearchContext ctx = ContextOf(image, 2);
    // Candidates are tried from the most negative shift upwards. When they all score the same, the
    // first one stays, which is row 15 - 4 = 11.
    ASSERT_TRUE(BestParallelShift(ctx, false, side, 4, 128, out));
    EXPECT_EQ(out.start.y, 11);
    ctx.scoreMode = 0;
    // A range of 6 covers rows 9 to 21 and so reaches past the edge at row 20. With the polarity
    // false the most negative score wins, which is light above and dark below.
    ASSERT_TRUE(BestParallelShift(ctx, false, side, 6, 128, out));
    EXPECT_EQ(out.start.y, 19);  // rows 19 and 20 straddle the edge equally; the first wins
}

TEST(SideEdgeSearch, DarkSquareCornersFromABoxThreePixelsOff) {
    VLMatrix image(120, 120, CV_8UC1);
    image.Mat().setTo(230);
    image.Mat()(cv::Rect(40, 30, 50, 60)).setTo(25);  // columns 40..89, rows 30..89
    // The order is top, bottom, left, right, with both ends inclusive. Top and bottom lie three
    // pixels inside the square, left and right three pixels outside, so the search has to move
    // sides both inwards and outwards.
    const int box[4] = {33, 86, 37, 92};
    for (bool binarized : {false, true}) {
        EdgeSearchContext ctx = ContextOf(image);
        VLPoint_<float> corners[4];
        ASSERT_TRUE(FindSideEdgeInBand(ctx, box, 9, binarized, 0, 1, corners, 16, false, nullptr)) << binarized;
        // Corners come in the order top right, top left, bottom left, bottom right. A border lies
        // between two pixels: the first dark column is 40 and the last is 89, hence 39.5 and 89.5.
        const float expected[4][2] = {{89.5f, 29.5f}, {39.5f, 29.5f}, {39.5f, 89.5f}, {89.5f, 89.5f}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].x, expected[i][0], 1.0f) << binarized << " corner " << i;
            EXPECT_NEAR(corners[i].y, expected[i][1], 1.0f) << binarized << " corner " << i;
        }
    }
}

TEST(SideEdgeSearch, ShiftAndTiltPicksTheLineEveryCandidateScoreElectsAlsoAtTheBorder) {
    // The search scores shifts from shared column sums; it must elect exactly the line that
    // scoring every candidate on its own elects, first of equals kept, also where candidates
    // leave the image or turn steep.
    VLMatrix image(90, 900, CV_8UC1);
    cv::randu(image.Mat(), 0, 256);
    // An empty kernel size makes OpenCV derive it from the sigma of 1.2.
    cv::GaussianBlur(image.Mat(), image.Mat(), cv::Size(0, 0), 1.2);
    // This matrix is a view that shares its pixels with the image, so the subtraction below
    // darkens the image itself. 8-bit values saturate at 0 instead of wrapping round.
    cv::Mat code = image.Mat()(cv::Rect(20, 25, 60, 45));
    code -= cv::Scalar(90);
    struct Case {
        VLPoint_<int> from, to;
        int range;
        float angle;
        // A bit mask on the shift: bit 1 rules out negative shifts and bit 2 positive ones. Tilts
        // are not affected.
        int barred;
    };
    const Case cases[] = {
        {{10, 24}, {95, 27}, 9, -1.0f, 0},  // top side, fine and coarse
        {{81, 2}, {79, 87}, 6, -1.0f, 2},   // right side reaching the top and bottom rows
        {{3, 70}, {100, 68}, 12, 10.0f, 1},
        {{1, 5}, {2, 84}, 5, -1.0f, 0},     // left border: most shifts leave the image
        {{30, 40}, {36, 44}, 4, -1.0f, 0},  // short: large tilts turn the line steep
        {{5, 40}, {890, 46}, 6, -1.0f, 0},  // long: sampled every other pixel
        {{5, 60}, {890, 57}, 8, 10.0f, 0},
    };
    for (int scoreMode : {0, 1})
        for (const Case& c : cases)
            for (bool fine : {false, true})
                for (bool polarity : {false, true}) {
                    // From here to the final check the test repeats the search by brute force.
                    // Bounds, visiting order and tie rule must stay the same as those of
                    // BestShiftAndTilt, or the two may elect different lines of equal score.
                    EdgeSearchContext ctx = ContextOf(image, scoreMode);
                    const VL_LineSegmentEnhanced side(c.from, c.to);
                    // A steep side is moved along x, any other along y. A side at exactly 45
                    // degrees counts as not steep.
                    const bool steep = std::abs(c.to.x - c.from.x) < std::abs(c.to.y - c.from.y);
                    const int extent = steep ? image.Cols() : image.Rows();
                    const int majorLength = steep ? std::abs(c.to.y - c.from.y) : std::abs(c.to.x - c.from.x);
                    // The largest tilt, in pixels at each end. A negative angle allows the full
                    // range; otherwise the angle limits it. For the side from (3, 70) to (100, 68)
                    // at 10 degrees, tan(10) * 97 / 2 = 8.55 gives 8, below the range of 12. Over
                    // a length of 885 the same angle would allow 78, so the range of 8 caps it.
                    const int v = c.angle >= 0 ? static_cast<int>(std::min(
                                                     std::tan(c.angle * 3.14159265358979323846 / 180.0) * majorLength * 0.5,
                                                     static_cast<double>(c.range)))
                                               : c.range;
                    const int m0 = steep ? std::min(c.from.x, c.to.x) : std::min(c.from.y, c.to.y);
                    const int m1 = steep ? std::max(c.from.x, c.to.x) : std::max(c.from.y, c.to.y);
                    // Without an angle limit both ends must stay in a band around the side,
                    // clipped to the image. For the first case, with rows 24 to 27 and range 9,
                    // the band is 15 to 36. With an angle limit only the image bounds apply.
                    const int lo = c.angle >= 0 ? 0 : std::max(0, m0 - c.range);
                    // The upper bound is exclusive. In the first case an end at row 27 + 9 = 36 is
                    // already out, so the untilted shift by +9 is not a candidate, while the one
                    // by -9 is.
                    const int hi = c.angle >= 0 ? extent : std::min(m1 + c.range, extent);
                    // Fine scoring sums up to three pixels on each side of the line, and fewer for
                    // small ranges: a range of 4 or 5 gives 2. Coarse scoring compares single
                    // pixels.
                    const int depth = fine ? (c.range <= 5 ? c.range / 2 : 3) : 1;
                    // The unmoved side (D = 0, t = 0) passes the bounds in every case above, so
                    // this ends up true and the points compared at the end are real candidates.
                    bool found = false;
                    int best = 0;
                    VLPoint_<int> bestFrom(0, 0), bestTo(0, 0);
                    // The nesting, shift outside and tilt inside, both ascending, decides which of
                    // several equal candidates comes first.
                    for (int D = (c.barred & 1) ? 0 : -c.range; D <= ((c.barred & 2) ? 0 : c.range); ++D)
                        for (int t = -v; t <= v; ++t) {
                            // The ends move by D + t and D - t, so a tilt turns the side about its
                            // middle and changes its slope by 2t. For the short side from (30, 40)
                            // to (36, 44), t = -3 raises the height difference from 4 to 10
                            // against a width of 6, which makes the line steep.
                            VLPoint_<int> p = c.from, q = c.to;
                            (steep ? p.x : p.y) += D + t;
                            (steep ? q.x : q.y) += D - t;
                            const int mp = steep ? p.x : p.y, mq = steep ? q.x : q.y;
                            // One end out of bounds is enough to drop the candidate; it is not
                            // clipped.
                            if (mp < lo || mq < lo || mp >= hi || mq >= hi) continue;
                            const int score = ScoreEdgeLine(ctx, VL_LineSegmentEnhanced(p, q), polarity, 100, fine, depth);
                            // The strict comparison keeps the first of equals. Polarity true looks
                            // for the largest score, false for the smallest.
                            if (!found || (polarity ? score > best : score < best)) {
                                best = score;
                                bestFrom = p;
                                bestTo = q;
                                found = true;
                            }
                        }
                    VL_LineSegmentEnhanced out;
                    ASSERT_EQ(BestShiftAndTilt(ctx, polarity, side, c.range, c.angle, 100, out, c.barred, fine), found);
                    EXPECT_TRUE(out.start == bestFrom && out.end == bestTo)
                        << "mode " << scoreMode << " side " << c.from.x << "," << c.from.y << " fine " << fine
                        << " polarity " << polarity << ": got " << out.start.x << "," << out.start.y << " "
                        << out.end.x << "," << out.end.y << ", every candidate elects " << bestFrom.x << ","
                        << bestFrom.y << " " << bestTo.x << "," << bestTo.y;
                }
}

TEST(SideEdgeSearch, BoxBeyondTheImageFails) {
    VLMatrix image(50, 50, CV_8UC1);
    image.Mat().setTo(200);
    EdgeSearchContext ctx = ContextOf(image);
    VLPoint_<float> corners[4];
    // Only the top side, at row -8, is outside the image; the other three are within it.
    const int above[4] = {-8, 40, 10, 40};
    EXPECT_FALSE(FindSideEdgeInBand(ctx, above, 5, false, 0, 1, corners, 0, false, nullptr));
    // Only the right side is outside: column 56 in an image whose last column is 49.
    const int right[4] = {10, 40, 10, 56};
    EXPECT_FALSE(FindSideEdgeInBand(ctx, right, 5, false, 0, 1, corners, 0, false, nullptr));
}

TEST(CodeAreaRectification, TargetSize) {
    struct Case {
        float aspect;
        int W, H;
    };
    // The order is top right, top left, bottom left, bottom right, here around a square of side
    // 100.
    const VLPoint_<int> corners[4] = {{200, 100}, {100, 100}, {100, 200}, {200, 200}};
    // A margin of 16 on each side turns 100 into 132. A negative aspect keeps the measured shape.
    // A positive one is width over height and is reached by enlarging one side: 132 * 1.25 = 165
    // in width, or 132 / 0.9 = 146.7, rounded to 147, in height.
    for (const Case& c : {Case{-1.0f, 132, 132}, Case{1.25f, 165, 132}, Case{0.9f, 132, 147}}) {
        int W = 0, H = 0;
        EXPECT_TRUE(RectifiedTargetSize(1000, 1000, corners, c.aspect, W, H));
        EXPECT_EQ(W, c.W);
        EXPECT_EQ(H, c.H);
    }
    // At the image's left edge there is no left margin; a square beyond the limit fails.
    const VLPoint_<int> left[4] = {{100, 100}, {0, 100}, {0, 200}, {100, 200}};
    // Only the right margin is added to the width here: 100 + 16 = 116.
    int W = 0, H = 0;
    EXPECT_TRUE(RectifiedTargetSize(1000, 1000, left, -1.0f, W, H));
    EXPECT_EQ(W, 116);
    const VLPoint_<int> huge[4] = {{60000, 0}, {0, 0}, {0, 60000}, {60000, 60000}};
    // The quad lies within the 70000 x 70000 image, so it is its size that is refused, not its
    // position.
    EXPECT_FALSE(RectifiedTargetSize(70000, 70000, huge, -1.0f, W, H));
}

TEST(CodeAreaRectification, WarpsTheQuadUpright) {
    VLMatrix image(200, 200, CV_8UC1);
    image.Mat().setTo(255);
    const std::vector<cv::Point> diamond = {{150, 100}, {100, 50}, {50, 100}, {100, 150}};
    cv::fillConvexPoly(image.Mat(), diamond, cv::Scalar(0));
    // The right tip of the diamond is given as the top right corner, the top tip as the top left,
    // and so on round. The warp therefore has to turn the code by 45 degrees.
    const VLPoint_<int> corners[4] = {{150, 100}, {100, 50}, {50, 100}, {100, 150}};
    VLRef<VLMatrix> out, transform;
    VLPoint_<float> mapped[4];
    ASSERT_TRUE(RectifyCodeArea(image, corners, out, mapped, transform, 1.0f));
    // The corners become an axis-aligned square of side W.
    EXPECT_NEAR(mapped[0].y, mapped[1].y, 0.01f);
    EXPECT_NEAR(mapped[1].x, mapped[2].x, 0.01f);
    EXPECT_NEAR(mapped[0].x - mapped[1].x, mapped[2].y - mapped[1].y, 0.01f);
    const int cx = static_cast<int>((mapped[0].x + mapped[1].x) / 2), cy = static_cast<int>((mapped[1].y + mapped[2].y) / 2);
    // A dark centre shows that the pixels were warped along with the corners, not just the corner
    // coordinates.
    EXPECT_EQ(out->Mat().at<uint8_t>(cy, cx), 0);
    // A perspective that throws an image corner far away fails.
    const VLPoint_<int> steep[4] = {{101, 5}, {99, 5}, {0, 195}, {199, 195}};
    // The quad is 2 pixels wide at the top and 199 at the bottom.
    EXPECT_FALSE(RectifyCodeArea(image, steep, out, mapped, transform, -1.0f));
}

TEST(Deblur2DBase, NormalizeScaleBringsModulesToFourToTwenty) {
    struct Case {
        float module;
        int rows, cols;
        float expected;
        // State 0 means unchanged, 1 enlarged and 2 shrunk. The factor alone does not tell the
        // direction: 4.0 and 20.5 both have factor 2, one multiplied and the other divided.
        int factor, state;
    };
    // The limits differ in kind: a module of exactly 4 is still doubled, while exactly 20 stays.
    // Doubling 1.5 gives only 3, so it goes on to factor 4 and 6.0. For 0.1 the factor stops at 8
    // although 0.8 is still below 4. The image with 3000 columns is not enlarged even though its
    // modules measure 3.
    const Case cases[] = {
        {4.0f, 100, 100, 8.0f, 2, 1},   {20.0f, 100, 100, 20.0f, 1, 0}, {20.5f, 100, 100, 10.25f, 2, 2},
        {3.0f, 100, 3000, 3.0f, 1, 0},  {1.5f, 100, 100, 6.0f, 4, 1},   {0.1f, 100, 100, 0.8f, 8, 1},
    };
    for (const Case& c : cases) {
        VLMatrix image(c.rows, c.cols, CV_8UC1);
        image.Mat().setTo(128);
        const int area[4] = {10, 50, 10, 51};
        FrameOnly frame(&image, area, 2, true);
        // The module size has to be set before NormalizeScale, which chooses the factor from it
        // and then rescales it.
        frame.moduleSize = c.module;
        ASSERT_TRUE(frame.NormalizeScale()) << c.module;
        EXPECT_FLOAT_EQ(frame.moduleSize, c.expected) << c.module;
        EXPECT_EQ(frame.rescaleFactor, c.factor) << c.module;
        EXPECT_EQ(frame.rescaleState, c.state) << c.module;
        // The hook runs once for each successful call, also when nothing was resized.
        EXPECT_EQ(frame.rescaled, 1);
        if (c.state == 1) { EXPECT_EQ(frame.area[3], 51 * c.factor); }
        if (c.state == 2) { EXPECT_EQ(frame.area[3], 26); }  // 25.5 rounded away from zero
    }
    // Zero, negative, NaN and infinite module sizes are all refused with false. NaN needs care
    // because every ordered comparison with it is false.
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        VLMatrix image(64, 64, CV_8UC1);
        const int area[4] = {0, 63, 0, 63};
        FrameOnly frame(&image, area, 2, true);
        frame.moduleSize = bad;
        EXPECT_FALSE(frame.NormalizeScale()) << bad;
    }
}

TEST(Deblur2DBase, RefineBoundary) {
    VLMatrix image(200, 200, CV_8UC1);
    image.Mat().setTo(230);
    {
        // No passes: true, area untouched.
        const int area[4] = {40, 160, 40, 160};
        FrameOnly frame(&image, area, 0, true);
        // A module of 5 lies in the range that NormalizeScale leaves alone, so the areas checked
        // in this test stay in the pixels of the drawn image.
        frame.moduleSize = 5.0f;
        ASSERT_TRUE(frame.NormalizeScale());
        EXPECT_TRUE(frame.RefineBoundary(8, nullptr, nullptr));
        EXPECT_EQ(frame.area[0], 40);
    }
    {
        // An upright square is taken as it is, snapped onto its borders.
        image.Mat()(cv::Rect(50, 50, 100, 100)).setTo(20);
        // Top and bottom start three pixels inside the square and left and right three outside.
        // The borders to find are 50 and 149, the first and last dark pixel.
        const int area[4] = {53, 146, 47, 152};
        FrameOnly frame(&image, area, 2, true);
        frame.moduleSize = 5.0f;
        ASSERT_TRUE(frame.NormalizeScale());
        ASSERT_TRUE(frame.RefineBoundary(8, nullptr, nullptr));
        EXPECT_NEAR(frame.area[0], 50, 1);
        EXPECT_NEAR(frame.area[1], 149, 1);
        EXPECT_NEAR(frame.area[2], 50, 1);
        EXPECT_NEAR(frame.area[3], 149, 1);
        // No point was mapped, so the square was snapped without rectification.
        EXPECT_EQ(frame.mapped, 0);
    }
    {
        // A tilted code under 40 % of the image is refused.
        VLMatrix big(400, 400, CV_8UC1);
        big.Mat().setTo(230);
        const std::vector<cv::Point> quad = {{200, 140}, {262, 200}, {200, 262}, {140, 200}};
        cv::fillConvexPoly(big.Mat(), quad, cv::Scalar(20));
        // The box around the tilted quad is 122 x 122, about 9 % of the 400 x 400 image.
        const int area[4] = {140, 262, 140, 262};
        FrameOnly frame(&big, area, 2, true);
        frame.moduleSize = 5.0f;
        ASSERT_TRUE(frame.NormalizeScale());
        EXPECT_FALSE(frame.RefineBoundary(8, nullptr, nullptr));
    }
}

// The rectified target adds the same margin to both sides of the code, which stretches the short
// axis of an elongated code far more than the long one; the stretch is kept per axis.
TEST(Deblur2DBase, RefineBoundaryKeepsEachAxisStretch) {
    VLMatrix image(140, 420, CV_8UC1);
    image.Mat().setTo(230);
    // 300 x 60, its right end 3 pixels lower than its left: not upright, so it is rectified.
    const std::vector<cv::Point> quad = {{60, 40}, {360, 43}, {360, 103}, {60, 100}};
    cv::fillConvexPoly(image.Mat(), quad, cv::Scalar(20));
    const int area[4] = {40, 103, 60, 360};
    FrameOnly frame(&image, area, 1, false);
    frame.moduleSize = 5.0f;
    ASSERT_TRUE(frame.NormalizeScale());
    ASSERT_TRUE(frame.RefineBoundary(4, nullptr, nullptr));
    EXPECT_EQ(frame.mapped, 1);
    // After rectification the area is in the coordinates of the rectified image, so its height and
    // width against the drawn 60 and 300 give the stretch of each axis.
    const float height = static_cast<float>(frame.area[1] - frame.area[0]);
    const float width = static_cast<float>(frame.area[3] - frame.area[2]);
    // Index 0 is the vertical stretch and index 1 the horizontal one.
    EXPECT_NEAR(frame.codeAxisScale[0], height / 60.0f, 0.04f);
    EXPECT_NEAR(frame.codeAxisScale[1], width / 300.0f, 0.02f);
    // About (60 + 32) / 60 against (300 + 32) / 300.
    EXPECT_GT(frame.codeAxisScale[0], 1.4f);
    // The two bounds, above 1.4 and below 1.15, cannot both hold for one factor shared by the
    // axes. The expected values are about 1.53 and 1.11.
    EXPECT_LT(frame.codeAxisScale[1], 1.15f);
    // An upright code is not rectified and keeps both at 1.
    VLMatrix upright(140, 420, CV_8UC1);
    upright.Mat().setTo(230);
    upright.Mat()(cv::Rect(60, 40, 300, 60)).setTo(20);
    // This box fits the dark rectangle exactly, with inclusive ends.
    const int box[4] = {40, 99, 60, 359};
    FrameOnly still(&upright, box, 1, false);
    still.moduleSize = 5.0f;
    ASSERT_TRUE(still.NormalizeScale());
    ASSERT_TRUE(still.RefineBoundary(4, nullptr, nullptr));
    EXPECT_EQ(still.mapped, 0);
    EXPECT_FLOAT_EQ(still.codeAxisScale[0], 1.0f);
    EXPECT_FLOAT_EQ(still.codeAxisScale[1], 1.0f);
}

TEST(Deblur2DBase, FillEvenGridLinesRunsToOnePastTheEnd) {
    std::pair<std::vector<int>, std::vector<int>> lines;
    const int rect[4] = {0, 20, 10, 40};
    const int counts[2] = {4, 3};
    ASSERT_TRUE(Deblur2DBase::FillEvenGridLines(lines, rect, counts));
    // Four modules need five lines, the last of them on the end of the range itself: 20 / 4 = 5
    // pixels apart. The first list holds the rows and the second the columns.
    EXPECT_EQ(lines.first, (std::vector<int>{0, 5, 10, 15, 20}));
    EXPECT_EQ(lines.second, (std::vector<int>{10, 20, 30, 40}));
    // Top equals bottom, so there is no height to divide.
    const int flat[4] = {5, 5, 0, 10};
    lines = {};
    EXPECT_FALSE(Deblur2DBase::FillEvenGridLines(lines, flat, counts));
    // A count of zero is refused before it can serve as a divisor.
    const int none[2] = {0, 3};
    EXPECT_FALSE(Deblur2DBase::FillEvenGridLines(lines, rect, none));
}

TEST(Deblur2DBase, AlignmentRectAtTheTopLeftTakesTheOuterLines) {
    // The nodes are stored row by row, so index i is column i % 3 and row i / 3. Each found point
    // lies 10 pixels right of and below its predicted one, which lets the checks tell the two
    // apart.
    VLArray<Deblur2DBase::AlignmentPatternInfo> nodes(9);
    for (int i = 0; i < 9; ++i) {
        nodes[i].found = VLPoint_<int>(100 * (i % 3) + 10, 100 * (i / 3) + 10);
        nodes[i].predicted = VLPoint_<int>(100 * (i % 3), 100 * (i / 3));
    }
    const std::pair<std::vector<int>, std::vector<int>> lines = {{5, 100, 205}, {7, 100, 207}};
    Deblur2DBase::AlignmentRect rect;
    // Index -1 stands for the place before the first node row or column, where no node exists and
    // the outer grid lines have to supply the coordinate.
    rect.top = -1;
    rect.left = -1;
    rect.bottom = 0;
    rect.right = 0;
    rect.LocateCorners(3, nodes, lines, -1);
    // The x comes from the first column line (7) and the y from the first row line (5). Swapping
    // the two lists would give (5, 7).
    EXPECT_EQ(rect.imageCorners[0], VLPoint_<int>(7, 5));
    EXPECT_EQ(rect.referenceCorners[0], rect.imageCorners[0]);
    // Corner 2, the bottom right, falls on node 0. The image corner takes its found point and the
    // reference corner its predicted one.
    EXPECT_EQ(rect.imageCorners[2], VLPoint_<int>(10, 10));
    EXPECT_EQ(rect.referenceCorners[2], VLPoint_<int>(0, 0));
}

TEST(QRDeblurSteps, AreaChecks) {
    struct Case {
        int rows, cols;
        int area[4];
        float module;
        int maxModules;
        bool ok;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The module limit compares the image, not the area: with module 9 an area of 1000 pixels is
    // refused because 3000 exceeds 300 * 9 = 2700. Equality passes, as 3000 against 300 * 10
    // shows, and the longer side of 4000 does not count there.
    const Case cases[] = {
        {400, 400, {10, 300, 10, 300}, 0.5f, 300, false},
        {400, 400, {10, 300, 10, 300}, nan, 300, false},
        {400, 400, {10, 300, 10, 300}, 146.0f, 300, false},  // above half the longer side
        {3000, 4000, {0, 1000, 0, 1000}, 9.0f, 300, false},  // 3000 > 300 x 9
        {3000, 4000, {0, 1000, 0, 1000}, 10.0f, 300, true},
        {400, 400, {-20, 300, 10, 300}, 5.0f, 300, true},
        {400, 400, {410, 500, 10, 300}, 5.0f, 300, false},  // below the image
        {400, 400, {10, 300, 10, 300}, 10.0f, 30, false},    // Micro QR: 400 > 30 x 10
        {400, 400, {10, 300, 10, 300}, 14.0f, 30, true},
    };
    for (const Case& c : cases) {
        // The check clamps the area in place, so each case works on its own copy.
        int area[4] = {c.area[0], c.area[1], c.area[2], c.area[3]};
        EXPECT_EQ(CheckAndClampArea(area, c.rows, c.cols, c.module, c.maxModules), c.ok) << c.module;
        // In the case that starts at row -20 the area is accepted and its top is moved into the
        // image.
        if (c.ok) { EXPECT_GE(area[0], 0); }
    }
}

TEST(QRDeblurSteps, Dimensions) {
    struct Case {
        float v;
        int d0;
    };
    // The value is rounded to the nearest whole v and the dimension is 4v + 17: 45.7 becomes 46
    // and gives 201, while 45.4 becomes 45 and gives 197.
    for (const Case& c : {Case{46.2f, 201}, Case{45.7f, 201}, Case{45.4f, 197}, Case{1.0f, 21}})
        EXPECT_EQ(DeblurQRCode::DimensionFromFinderSpacing(c.v), c.d0) << c.v;
    struct Lines {
        int rows, columns, d;
    };
    // A grid of n modules has n + 1 lines, so 22 lines give 21. Counts that are too low are raised
    // to the smallest QR size, 21, even from 16 lines; 186 lines are too many and give 0.
    for (const Lines& c : {Lines{22, 22, 21}, Lines{20, 20, 21}, Lines{16, 16, 21}, Lines{30, 30, 29},
                           Lines{182, 182, 181}, Lines{186, 186, 0}})
        EXPECT_EQ(DeblurQRCode::DimensionFromLineCounts(c.rows, c.columns), c.d) << c.rows;
    // QR dimensions are odd, so a full set of lines has an even count. These four lines are kept
    // although the last gap is only 3 of 10 pixels; of the five below, the short last one is
    // dropped.
    std::vector<int> odd = {0, 10, 20, 23};
    DropShortLastLine(odd, 10.0f);
    EXPECT_EQ(odd.size(), 4u);
    std::vector<int> oddShort = {0, 10, 20, 30, 33};
    DropShortLastLine(oddShort, 10.0f);
    EXPECT_EQ(oddShort, (std::vector<int>{0, 10, 20, 30}));
}

TEST(QRDeblurSteps, ErrorCorrectionScores) {
    // The level comes back through the last argument. Starting from -1 shows that the call sets
    // it.
    int level = -1;
    EXPECT_EQ(QRCodeReader::ErrorCorrectionScore("M", 3000, level), 66);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(QRCodeReader::ErrorCorrectionScore("H", 100, level), 100);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(DeblurMicroQRCode::ErrorCorrectionScore("L"), 80);
    EXPECT_EQ(DeblurMicroQRCode::ErrorCorrectionScore("Q"), 100);
    EXPECT_EQ(DeblurMicroQRCode::ErrorCorrectionScore(""), 70);
}

TEST(MicroQRDeblurSteps, Dimensions) {
    EXPECT_EQ(DeblurMicroQRCode::DimensionFromFinder(29, 29, 2.5f), 11);  // (h + w) / 2c = 11.6
    EXPECT_EQ(DeblurMicroQRCode::DimensionFromFinder(115, 115, 5.0f), 23);  // (h + w) / 2c = 23: refused later
    // (10 + 10) / (2 * 5) is only 2 modules, far below the smallest Micro QR size of 11, and the
    // result is -1.
    EXPECT_EQ(DeblurMicroQRCode::DimensionFromFinder(10, 10, 5.0f), -1);
    struct Lines {
        int rows, columns, d;
    };
    // Again one line more than modules. The sizes run from 11 to 17, so 20 lines (19 modules) and
    // 8 lines (7 modules) both give 0; unlike for QR codes, a low count is not raised to the
    // smallest size.
    for (const Lines& c : {Lines{14, 14, 13}, Lines{12, 12, 11}, Lines{18, 18, 17}, Lines{20, 20, 0}, Lines{8, 8, 0}})
        EXPECT_EQ(DeblurMicroQRCode::DimensionFromLineCounts(c.rows, c.columns), c.d) << c.rows;
}

TEST(SideEdgeSearch, ClearLineTowardsTheBorder) {
    VLMatrix binary(60, 60, CV_8UC1);
    binary.Mat().setTo(255);
    binary.Mat().rowRange(10, 30).setTo(0);
    VL_LineSegmentEnhanced line(VLPoint_<int>(5, 25), VLPoint_<int>(45, 25));
    // The line is moved in place. Steps of three from row 25 meet row 10, which is still black,
    // and then row 7, which is clear.
    ASSERT_TRUE(FindClearLineTowardsBorder(binary, line, 0));
    EXPECT_LT(line.start.y, 10);
    EXPECT_GE(line.start.y, 6);  // steps of 3 while far from the border
    // All black up to the border: no clear line.
    binary.Mat().rowRange(0, 10).setTo(0);
    // A new segment is needed because the first one has already been moved out of the black rows.
    VL_LineSegmentEnhanced blocked(VLPoint_<int>(5, 25), VLPoint_<int>(45, 25));
    EXPECT_FALSE(FindClearLineTowardsBorder(binary, blocked, 0));
}
