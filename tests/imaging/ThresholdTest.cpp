/*
 * Checks thresholding, the neighbour ring and thinning on small grey images. The adaptive
 * threshold gets most of the attention: its block sums and pixels are compared with a direct
 * computation, then its rounding, refusals, in-place use and time budget are tested one by one.
 * Images are cv::Mat objects wrapped without copying, so tests that write in place or compare with
 * the original clone first. Light is 255 and dark is 0 throughout.
 */
#include "imaging/Threshold.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

// The upper bound 256 is exclusive, so the full range 0 to 255 occurs. The same seed gives the
// same image.
cv::Mat RandomGrey(int rows, int cols, unsigned seed) {
    cv::Mat m(rows, cols, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The result shares its pixels with m, so a write through one is seen in the other.
VLMatrix Wrap(const cv::Mat& m) {
    VLMatrix v;
    v.m_mat = m;
    return v;
}

// Straightforward block sum with replicated edges, anchor at (bw / 2, bh / 2).
int NaiveBlockSum(const cv::Mat& m, int x, int y, int bw, int bh) {
    int s = 0;
    for (int dy = 0; dy < bh; ++dy) {
        for (int dx = 0; dx < bw; ++dx) {
            // Clamping repeats the edge pixel outside the image. With an even side the block
            // reaches further back than forward: width 4 covers x - 2 to x + 1.
            const int yy = std::min(std::max(y - bh / 2 + dy, 0), m.rows - 1);
            const int xx = std::min(std::max(x - bw / 2 + dx, 0), m.cols - 1);
            s += m.at<uint8_t>(yy, xx);
        }
    }
    return s;
}

}  // namespace

TEST(AdaptiveThresholdMatrix, MatchesExactBlockSumsForOddEvenAndCappedBlocks) {
    struct Case {
        int rows, cols, bw, bh, type;
        double compensation;
        // Block sides after capping by the image. The expected values fit nine tenths of the
        // shorter side: 40 gives 36 and 9 gives 8.
        int usedW, usedH;
    };
    const Case cases[] = {
        {23, 31, 5, 5, 0, 10.0, 5, 5},     {23, 31, 4, 7, 0, -3.0, 4, 7},   {17, 40, 1, 9, 1, 2.5, 1, 9},
        {40, 100, 51, 51, 0, 10.0, 36, 36}, {12, 9, 3, 31, 0, 0.0, 3, 8},    {30, 30, 27, 3, 1, -7.5, 27, 3},
        // Rows read sixteen pixels at a time with a tail, and compensations beyond +-256.
        {60, 200, 51, 51, 0, 10.0, 51, 51}, {40, 67, 9, 9, 0, 300.0, 9, 9},  {40, 67, 9, 9, 1, -300.0, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " block " << c.bw << "x" << c.bh);
        const cv::Mat grey = RandomGrey(c.rows, c.cols, c.rows * 131 + c.bw);
        VLMatrix src = Wrap(grey), dst, sums;
        int sizes[2] = {-1, -1};
        AdaptiveThresholdMatrix(&src, &dst, 0, c.type, c.bw, c.bh, 255, c.compensation, -1, &sums, sizes);
        // These must hold before the pixel loop, which uses the capped block for its area and
        // sums.
        ASSERT_EQ(sizes[0], c.usedW);
        ASSERT_EQ(sizes[1], c.usedH);
        ASSERT_TRUE(dst.IsBinary());
        ASSERT_EQ(sums.m_mat.type(), CV_32SC1);
        const int A = c.usedW * c.usedH;
        // A fractional compensation is rounded up for type 0 and down for type 1: 2.5 with type 1
        // counts as 2, and -7.5 as -8.
        const int K = c.type == 0 ? static_cast<int>(std::ceil(c.compensation))
                                  : static_cast<int>(std::floor(c.compensation));
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < c.cols; ++x) {
                const int s = NaiveBlockSum(grey, x, y, c.usedW, c.usedH);
                ASSERT_EQ(sums.m_mat.at<int32_t>(y, x), s) << x << "," << y;
                // Compares the block mean with pixel + K, multiplied out by the area so that no
                // division rounds. Type 0 turns such pixels light, and type 1 turns them dark.
                const bool below = s < A * (grey.at<uint8_t>(y, x) + K);
                const int expected = (below == (c.type == 0)) ? 255 : 0;
                ASSERT_EQ(dst.m_mat.at<uint8_t>(y, x), expected) << x << "," << y;
            }
        }
    }
}

// The mean equals each pixel, so the sign alone decides: 25 * 90 is less than 25 * 100 with
// compensation 10, but not less than 25 * 80 with -10.
TEST(AdaptiveThresholdMatrix, ConstantImageFollowsCompensationSign) {
    VLMatrix src = Wrap(cv::Mat(20, 20, CV_8UC1, cv::Scalar(90))), dst;
    AdaptiveThresholdMatrix(&src, &dst, 0, 0, 5, 5, 255, 10, -1);
    EXPECT_EQ(cv::countNonZero(dst.m_mat == 255), 400);
    AdaptiveThresholdMatrix(&src, &dst, 0, 0, 5, 5, 255, -10, -1);
    EXPECT_EQ(cv::countNonZero(dst.m_mat), 0);
}

TEST(AdaptiveThresholdMatrix, FractionalCompensationRoundsByType) {
    const cv::Mat grey = RandomGrey(30, 30, 7);
    VLMatrix src = Wrap(grey);
    auto run = [&](int type, double c) {
        VLMatrix dst;
        AdaptiveThresholdMatrix(&src, &dst, 0, type, 7, 7, 255, c, -1);
        return dst.m_mat.clone();
    };
    // Integer compensations 2 and 3 must differ on this image, or the test shows nothing.
    ASSERT_GT(cv::countNonZero(run(0, 2) != run(0, 3)), 0);
    EXPECT_EQ(cv::countNonZero(run(0, 2.5) != run(0, 3)), 0);
    EXPECT_EQ(cv::countNonZero(run(1, 2.5) != run(1, 2)), 0);
}

// When no usable block remains, the destination pixels, its binary mark and the reported sizes all
// keep their old values. A 4096 x 4096 block of 255s would sum to 4278190080, beyond a signed
// 32-bit integer. The image is only 50 x 50, so this size has to be refused as requested, not
// after capping.
TEST(AdaptiveThresholdMatrix, UnusableInputLeavesDestinationAlone) {
    const cv::Mat sentinel(3, 3, CV_8UC1, cv::Scalar(77));
    struct Case {
        int rows, cols, bw, bh;
    };
    // A 1 x 1 image caps the block at 0; 4096 x 4096 exceeds the exact-sum area.
    const Case cases[] = {{1, 1, 3, 3}, {50, 50, 4096, 4096}, {1, 200, 3, 3}};
    for (const Case& c : cases) {
        VLMatrix src = Wrap(RandomGrey(c.rows, c.cols, 1)), dst = Wrap(sentinel.clone());
        int sizes[2] = {-1, -1};
        AdaptiveThresholdMatrix(&src, &dst, 0, 0, c.bw, c.bh, 255, 10, -1, nullptr, sizes);
        EXPECT_EQ(dst.m_mat.size(), sentinel.size());
        EXPECT_EQ(cv::countNonZero(dst.m_mat != 77), 0);
        EXPECT_FALSE(dst.IsBinary());
        EXPECT_EQ(sizes[0], -1);
    }
    // Null matrices must be tolerated; the test passes if the call returns.
    AdaptiveThresholdMatrix(nullptr, nullptr, 0, 0, 3, 3, 255, 10, -1);
}

TEST(AdaptiveThresholdMatrix, InPlaceGivesTheSameResult) {
    const cv::Mat grey = RandomGrey(40, 50, 3);
    // Separate clones, because the in-place call may overwrite its source while dst still has to
    // come from the untouched image.
    VLMatrix src = Wrap(grey.clone()), dst;
    AdaptiveThresholdMatrix(&src, &dst, 0, 0, 9, 9, 255, 5, -1);
    VLMatrix self = Wrap(grey.clone());
    VLMatrix alias(self);  // shares the pixels
    AdaptiveThresholdMatrix(&self, &self, 0, 0, 9, 9, 255, 5, -1);
    EXPECT_EQ(cv::countNonZero(self.m_mat != dst.m_mat), 0);
    AdaptiveThresholdMatrix(&alias, &alias, 0, 0, 9, 9, 255, 5, -1);
}

TEST(AdaptiveThresholdMatrix, RowsBeyondTheTimeBudgetComeOutLight) {
    // Wide enough that the budget is checked every 128 rows; tall enough that 1 ms runs out long
    // before the end even at the vectorised speed.
    const int rows = 1024, cols = 6600;
    cv::Mat grey(rows, cols, CV_8UC1);
    // Bands of three rows, 230 and 20, put dark rows into the full result, so rows filled with 255
    // after the cut can be told from computed ones.
    for (int y = 0; y < rows; ++y) grey.row(y).setTo((y / 3) % 2 ? 20 : 230);
    VLMatrix src = Wrap(grey), full, fullSums, part, partSums;
    AdaptiveThresholdMatrix(&src, &full, 0, 0, 21, 21, 255, 10, -1, &fullSums);
    part.m_mat = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(99));  // stale content must not survive
    AdaptiveThresholdMatrix(&src, &part, 0, 0, 21, 21, 255, 10, 1, &partSums);
    ASSERT_TRUE(part.IsBinary());
    int firstLight = rows;
    for (int y = 0; y < rows; ++y) {
        // A row of zero sums marks the cut reliably: the darkest pixel is 20, so a computed 21 x
        // 21 sum is at least 441 * 20 = 8820.
        if (cv::countNonZero(partSums.m_mat.row(y)) == 0) {
            firstLight = y;
            break;
        }
    }
    ASSERT_LT(firstLight, rows) << "the budget did not cut the pass short";
    // The clock is read between groups of 128 rows, so the pass can stop only at such a boundary.
    // Rows before it must equal the unlimited run, and rows after it must be light with sums of 0.
    EXPECT_EQ(firstLight % 128, 0);
    EXPECT_EQ(cv::countNonZero(part.m_mat.rowRange(0, firstLight) != full.m_mat.rowRange(0, firstLight)), 0);
    EXPECT_EQ(cv::countNonZero(partSums.m_mat.rowRange(0, firstLight) != fullSums.m_mat.rowRange(0, firstLight)), 0);
    EXPECT_EQ(cv::countNonZero(part.m_mat.rowRange(firstLight, rows) != 255), 0);
    EXPECT_EQ(cv::countNonZero(partSums.m_mat.rowRange(firstLight, rows)), 0);
}

TEST(ThresholdMatrix, MarksBinaryAndReturnsTheThresholdUsed) {
    cv::Mat grey(4, 10, CV_8UC1);
    for (int x = 0; x < 10; ++x) grey.col(x).setTo(x < 5 ? 20 : 200);
    VLMatrix src = Wrap(grey), dst;
    EXPECT_EQ(ThresholdMatrix(&src, &dst, 0, 100, 255), 100);
    EXPECT_TRUE(dst.IsBinary());
    EXPECT_EQ(dst.m_mat.at<uint8_t>(0, 4), 0);
    EXPECT_EQ(dst.m_mat.at<uint8_t>(0, 5), 255);
    // Here the threshold passed in does not count and the computed one is returned. Pixels above
    // it turn light, so 20 up to just under 200 separates the two greys.
    const double otsu = ThresholdMatrix(&src, &dst, 8, 0, 255);
    EXPECT_GE(otsu, 20);
    EXPECT_LT(otsu, 200);
    EXPECT_EQ(ThresholdMatrix(nullptr, &dst, 0, 100, 255), 0);
}

TEST(OtsuThresholdInRect, Cases) {
    cv::Mat grey(10, 20, CV_8UC1);
    for (int x = 0; x < 20; ++x) grey.col(x).setTo(x < 10 ? 20 : 200);
    VLMatrix img = Wrap(grey);
    // The threshold belongs to the dark side, so the lowest split between 20 and 200 is 20 itself.
    EXPECT_EQ(OtsuThresholdInRect(&img, 0, 0, 20, 10), 20);
    EXPECT_EQ(OtsuThresholdInRect(nullptr, 0, 0, 20, 10), -1);
    // Cut by the image edge: the weights keep the full area, which moves the best split to 200.
    EXPECT_EQ(OtsuThresholdInRect(&img, -20, 0, 40, 10), 200);
    // Same pixels as before, so the fixed 128 can come only from the binary mark.
    VLMatrix bin = Wrap(grey);
    bin.SetBinary(true);
    EXPECT_EQ(OtsuThresholdInRect(&bin, 0, 0, 20, 10), 128);
}

// The ring runs clockwise from the upper left neighbour, and the arguments are row, then column.
// Around row 1, column 2 it reads 11, 12, 13, 18, 23, 22, 21, 16. A centre outside the image gives
// eight zeros instead of the fill value.
TEST(GetNeighbourRing, FillsNeighboursOutsideTheImage) {
    cv::Mat m(3, 5, CV_8UC1);
    // Linear indexing works because a newly allocated matrix has no gaps between rows.
    for (int i = 0; i < 15; ++i) m.data[i] = static_cast<uint8_t>(10 + i);
    std::vector<uint8_t> ring;
    GetNeighbourRing(m, 0, 0, ring, 99);
    EXPECT_EQ(ring, (std::vector<uint8_t>{99, 99, 99, 11, 16, 15, 99, 99}));
    GetNeighbourRing(m, 2, 4, ring, 99);
    EXPECT_EQ(ring, (std::vector<uint8_t>{18, 19, 99, 99, 99, 99, 99, 23}));
    GetNeighbourRing(m, 1, 2, ring, 99);
    EXPECT_EQ(ring, (std::vector<uint8_t>{11, 12, 13, 18, 23, 22, 21, 16}));
    GetNeighbourRing(m, 3, 0, ring, 99);
    EXPECT_EQ(ring, std::vector<uint8_t>(8, 0));
}

// Foreground is 0 on a 255 background. The last argument limits the passes, with -1 for no limit,
// and the return value is 1 even when nothing changes.
TEST(ThinImage, ReducesABarToAOnePixelSkeleton) {
    cv::Mat m(15, 30, CV_8UC1, cv::Scalar(255));
    m(cv::Rect(3, 4, 22, 7)).setTo(0);
    VLMatrix img = Wrap(m.clone());
    EXPECT_EQ(ThinImage(&img, 0, 0), 1);  // no pass allowed: unchanged
    EXPECT_EQ(cv::countNonZero(img.m_mat != m), 0);

    const int passes = ThinImage(&img, 0, -1);
    EXPECT_GT(passes, 1);
    const int left = 15 * 30 - cv::countNonZero(img.m_mat);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 22 * 7);
    // A full 2 x 2 block would mean that the line is still thicker than one pixel there. The loops
    // stop one short so that the neighbours at y + 1 and x + 1 exist.
    for (int y = 0; y + 1 < img.m_mat.rows; ++y)
        for (int x = 0; x + 1 < img.m_mat.cols; ++x)
            EXPECT_FALSE(img.m_mat.at<uint8_t>(y, x) == 0 && img.m_mat.at<uint8_t>(y, x + 1) == 0 &&
                         img.m_mat.at<uint8_t>(y + 1, x) == 0 && img.m_mat.at<uint8_t>(y + 1, x + 1) == 0)
                << "2x2 foreground block left at " << x << "," << y;
    cv::Mat thinned = img.m_mat.clone();
    EXPECT_EQ(ThinImage(&img, 0, -1), 1);  // a skeleton is stable
    EXPECT_EQ(cv::countNonZero(img.m_mat != thinned), 0);

    VLMatrix blank = Wrap(cv::Mat(5, 5, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(ThinImage(&blank, 0, -1), 1);
}
