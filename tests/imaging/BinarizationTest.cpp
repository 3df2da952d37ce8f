#include "imaging/Binarization.h"
#include "imaging/BlockVacancyJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/VLMatrix.h"
#include "params/ModeEntries.h"

using namespace velorin;
using velorin::qtx::BinarizationModeEntry;

namespace {

VLRef<VLMatrix> Wrap(const cv::Mat& m) {
    VLRef<VLMatrix> v(new VLMatrix());
    v->m_mat = m;
    return v;
}

// Dark rectangle (grey 30) on a light background (grey 220), both with a little texture.
cv::Mat DarkBlockImage(int rows, int cols, const cv::Rect& block) {
    cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(220));
    m(block).setTo(30);
    cv::Mat noise(rows, cols, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 7);
    m += noise;
    return m;
}

int CountLight(const cv::Mat& bin, const cv::Rect& r) { return cv::countNonZero(bin(r)); }

}  // namespace

TEST(BinarizeImage, BlockSizeFollowsImageSizeAndOddRule) {
    struct Case {
        int rows, cols, bw, bh, usedW, usedH;
    };
    const Case cases[] = {
        {1000, 1000, 0, 0, 21, 21},  {1000, 1500, 0, 0, 51, 51}, {1500, 2500, 0, 0, 101, 101},
        {1000, 1000, 10, 0, 11, 21}, {100, 100, 1, 2, 3, 3},     {100, 100, 4, 7, 5, 7},
        {100, 100, -5, 4, 21, 5},    {40, 100, 51, 51, 36, 36},
    };
    for (const Case& c : cases) {
        VLRef<VLMatrix> src = Wrap(cv::Mat(c.rows, c.cols, CV_8UC1, cv::Scalar(128)));
        VLMatrix dst;
        int sizes[2] = {0, 0};
        BinarizeImage(*src, dst, c.bw, c.bh, 10, -1, nullptr, sizes);
        EXPECT_EQ(sizes[0], c.usedW) << c.rows << "x" << c.cols << " " << c.bw;
        EXPECT_EQ(sizes[1], c.usedH) << c.rows << "x" << c.cols << " " << c.bh;
        EXPECT_TRUE(dst.IsBinary());
    }
}

TEST(BinImgWithFillInnerSpace, ReturnsTheBlockWidthUsed) {
    VLRef<VLMatrix> src = Wrap(cv::Mat(1000, 1000, CV_8UC1, cv::Scalar(128)));
    VLMatrix dst;
    EXPECT_EQ(BinImgWithFillInnerSpace(*src, dst, 30, 0, 10, 4, true, -1), 31);
    EXPECT_EQ(BinImgWithFillInnerSpace(*src, dst, 0, 0, 10, 4, false, -1), 21);

    // An already-binary source is copied, not thresholded.
    cv::Mat pattern(20, 20, CV_8UC1, cv::Scalar(255));
    pattern(cv::Rect(3, 3, 5, 5)).setTo(0);
    VLRef<VLMatrix> bin = Wrap(pattern);
    bin->SetBinary(true);
    VLMatrix copy;
    EXPECT_EQ(BinImgWithFillInnerSpace(*bin, copy, 0, 0, 10, 4, true, -1), 0);
    EXPECT_TRUE(copy.IsBinary());
    EXPECT_EQ(cv::countNonZero(copy.m_mat != pattern), 0);
    EXPECT_NE(copy.m_mat.data, pattern.data);
}

TEST(BinImgWithFillInnerSpace, SourceTooSmallToThresholdIsNotFilled) {
    // A one-row image cannot be thresholded; the stale destination of another size must be
    // left alone rather than filled as if it belonged to this source.
    VLRef<VLMatrix> src = Wrap(cv::Mat(1, 50, CV_8UC1, cv::Scalar(30)));
    VLMatrix dst;
    dst.m_mat = cv::Mat(300, 300, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(BinImgWithFillInnerSpace(*src, dst, 0, 0, 10, 4, true, -1), 21);
    EXPECT_EQ(dst.m_mat.rows, 300);
    EXPECT_EQ(cv::countNonZero(dst.m_mat), 0);
}

TEST(BinImgWithFillInnerSpace, RefillsTheHollowCoreOfThickDarkAreas) {
    struct Case {
        const char* name;
        int rows, cols;
        cv::Rect block;
        int threads;
    };
    const Case cases[] = {
        // Touches the top and bottom edge: filled pixel by pixel against the local mean.
        {"bar across the image", 200, 300, cv::Rect(100, 0, 100, 200), 4},
        // Enclosed by dark pixels all round: filled whole.
        {"square inside", 200, 300, cv::Rect(100, 50, 100, 100), 4},
        // Spans the border of two strips: the upper strip leaves it to the lower one.
        {"square across strips", 400, 300, cv::Rect(100, 150, 100, 150), 2},
        {"square in one strip", 400, 300, cv::Rect(100, 150, 100, 150), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLRef<VLMatrix> src = Wrap(DarkBlockImage(c.rows, c.cols, c.block));
        const cv::Rect core(c.block.x + 12, c.block.y + (c.block.y ? 12 : 0), c.block.width - 24,
                            c.block.height - (c.block.y ? 24 : 0));
        VLMatrix hollow, filled;
        EXPECT_EQ(BinImgWithFillInnerSpace(*src, hollow, 21, 21, 10, c.threads, false, -1), 21);
        EXPECT_EQ(CountLight(hollow.m_mat, core), core.area()) << "the local threshold should hollow the core";
        EXPECT_EQ(BinImgWithFillInnerSpace(*src, filled, 21, 21, 10, c.threads, true, -1), 21);
        EXPECT_EQ(CountLight(filled.m_mat, core), 0);
        EXPECT_TRUE(filled.IsBinary());
        // Nothing outside the dark area is darkened.
        cv::Mat outside = cv::Mat::ones(c.rows, c.cols, CV_8UC1);
        outside(c.block).setTo(0);
        EXPECT_EQ(cv::countNonZero((filled.m_mat == 0) & outside), 0);
    }
}

TEST(BinImgWithFillInnerSpace, CandidatesAreFilledByCellThresholdAndSurroundings) {
    // A light core inside a dark ring is a candidate when its grey is within the cell threshold
    // of the ring's dark pixels, and filled only when the ring pixels around it are within 15
    // grey levels of it. Outside the dark area nothing changes.
    struct Case {
        const char* why;
        int background, ringGrey;
        cv::Rect ring;
        int coreGrey;
        cv::Rect core, inner;
        bool filled;
        cv::Rect mayChange;  // the fill's reach: the core, or the ring's whole hollow
    };
    const cv::Rect ring30(92, 42, 116, 116), core30(100, 50, 100, 100), inner30(102, 52, 96, 96);
    const cv::Rect ring130(100, 50, 100, 100), core130(120, 70, 60, 60);
    const Case cases[] = {
        // Ring grey 30: cell threshold 56.
        {"like its ring", 220, 30, ring30, 40, core30, inner30, true, core30},
        {"15 or more from its ring", 220, 30, ring30, 50, core30, inner30, false, core30},
        // Ring grey 130: min(mean + 1, the dark pixels' maximum) = 130.
        {"at the dark maximum", 250, 130, ring130, 130, core130, core130, true, ring130},
        {"above the dark maximum", 250, 130, ring130, 131, core130, core130, false, ring130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cv::Mat m(200, 300, CV_8UC1, cv::Scalar(c.background));
        m(c.ring).setTo(c.ringGrey);
        m(c.core).setTo(c.coreGrey);
        VLRef<VLMatrix> src = Wrap(m);
        VLMatrix hollow, filled;
        BinImgWithFillInnerSpace(*src, hollow, 21, 21, 10, 4, false, -1);
        ASSERT_EQ(CountLight(hollow.m_mat, c.inner), c.inner.area());
        BinImgWithFillInnerSpace(*src, filled, 21, 21, 10, 4, true, -1);
        EXPECT_EQ(CountLight(filled.m_mat, c.inner), c.filled ? 0 : c.inner.area());
        cv::Mat outside = cv::Mat::ones(200, 300, CV_8UC1);
        outside(c.mayChange).setTo(0);
        EXPECT_EQ(cv::countNonZero((filled.m_mat != hollow.m_mat) & outside), 0);
    }
}

TEST(BinImgWithFillInnerSpace, TexturedScenesGiveTheirRecordedImages) {
    // Soft shapes and sensor noise over one to four strips: many candidate regions, some across
    // strip borders, some abandoned. The dark count and an FNV-1a hash of each filled image were
    // recorded from the fill as it was before its visited pixels moved into the candidate mask.
    struct Case {
        int rows, cols, threads;
        uint64_t seed;
        int dark, changed;  // dark pixels, pixels the fill changed
        uint64_t hash;
    };
    const Case cases[] = {
        {200, 260, 4, 1, 21690, 10043, 0xa1f0da383be056a5ull},    {400, 300, 2, 2, 37607, 16979, 0x513f8a2cc6b452e4ull},
        {600, 500, 4, 3, 99954, 54762, 0x99e52020811e7259ull},    {600, 500, 1, 3, 99954, 54762, 0x99e52020811e7259ull},
        {1100, 700, 4, 4, 216494, 140255, 0x0ef6c83a8c5c3a0dull}, {1100, 700, 3, 5, 200552, 120413, 0x3e1ac3604b2eafe7ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " threads " << c.threads);
        cv::RNG rng(c.seed);
        cv::Mat scene(c.rows, c.cols, CV_32FC1, cv::Scalar(128));
        for (int i = 0; i < 40; ++i) {
            const cv::Point centre(rng.uniform(0, c.cols), rng.uniform(0, c.rows));
            const cv::Size axes(rng.uniform(8, 90), rng.uniform(8, 90));
            cv::ellipse(scene, centre, axes, rng.uniform(0, 180), 0, 360, cv::Scalar(rng.uniform(10, 245)), -1);
        }
        cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.5);
        cv::Mat noise(c.rows, c.cols, CV_32FC1);
        rng.fill(noise, cv::RNG::NORMAL, 0, 6);
        scene += noise;
        cv::Mat grey;
        scene.convertTo(grey, CV_8UC1);
        VLRef<VLMatrix> src = Wrap(grey);
        VLMatrix hollow, filled;
        BinImgWithFillInnerSpace(*src, hollow, 21, 21, 10, c.threads, false, -1);
        BinImgWithFillInnerSpace(*src, filled, 21, 21, 10, c.threads, true, -1);
        uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < filled.m_mat.rows; ++y)
            for (int x = 0; x < filled.m_mat.cols; ++x) hash = (hash ^ filled.m_mat.at<uint8_t>(y, x)) * 1099511628211ull;
        EXPECT_EQ(c.rows * c.cols - cv::countNonZero(filled.m_mat), c.dark);
        EXPECT_EQ(cv::countNonZero(filled.m_mat != hollow.m_mat), c.changed);
        EXPECT_EQ(hash, c.hash);
    }
}

TEST(ComputeCellFillThreshold, Examples) {
    const int cases[][3] = {{0, 255, 1},   {5, 255, 17},  {10, 255, 30},  {20, 255, 40},  {21, 255, 41},
                            {50, 255, 81}, {80, 255, 100}, {99, 255, 100}, {150, 255, 151}, {150, 140, 140}};
    for (const auto& c : cases) EXPECT_EQ(ComputeCellFillThreshold(c[0], c[1]), c[2]) << "mean " << c[0];
}

TEST(FillCellVacancies, MarksDarkEnoughLightPixelsOnly) {
    cv::Mat mask = (cv::Mat_<uint8_t>(2, 3) << 255, 255, 0, 255, 0, 255);
    const cv::Mat grey = (cv::Mat_<uint8_t>(2, 3) << 10, 60, 10, 50, 20, 51);
    EXPECT_EQ(FillCellVacancies(mask, grey, cv::Rect(0, 0, 3, 2), 50), 2);
    const cv::Mat expected = (cv::Mat_<uint8_t>(2, 3) << 0, 255, 255, 0, 255, 255);
    EXPECT_EQ(cv::countNonZero(mask != expected), 0);
}

// The byte loops run sixteen pixels a step: every cell width, offset and threshold (out of
// range ones included) must give what the plain per-pixel rule gives.
TEST(FillCellVacancies, VectorLoopMatchesThePerPixelRule) {
    cv::RNG rng(49);
    const int thresholds[] = {-300, -1, 0, 1, 17, 128, 254, 255, 256, 1000};
    for (int round = 0; round < 200; ++round) {
        // The listed thresholds over wide rows, so that the vector steps meet them.
        const int rows = rng.uniform(1, 9), cols = round < 10 ? 80 : rng.uniform(1, 90);
        cv::Mat grey(rows, cols, CV_8UC1), mask(rows, cols, CV_8UC1);
        const int threshold = round < 10 ? thresholds[round] : rng.uniform(-2, 258);
        rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
        // Plenty of the edge values: black, white and the threshold itself.
        cv::Mat pick(rows, cols, CV_8UC1);
        rng.fill(pick, cv::RNG::UNIFORM, 0, 6);
        grey.setTo(0, pick == 0);
        grey.setTo(255, pick == 1);
        grey.setTo(std::min(std::max(threshold, 0), 255), pick == 2);
        rng.fill(mask, cv::RNG::UNIFORM, 0, 3);
        mask.setTo(255, mask == 2);  // 0, 1 and 255: only 255 counts as light
        const int x = rng.uniform(0, cols), y = rng.uniform(0, rows);
        const cv::Rect rect = round < 10 ? cv::Rect(0, 0, cols, rows)
                                         : cv::Rect(x, y, rng.uniform(1, cols - x + 1), rng.uniform(1, rows - y + 1));

        cv::Mat expected = mask.clone();
        int expectedCount = 0;
        for (int r = rect.y; r < rect.y + rect.height; ++r)
            for (int c = rect.x; c < rect.x + rect.width; ++c) {
                const bool hit = expected.at<uint8_t>(r, c) == 255 && grey.at<uint8_t>(r, c) <= threshold;
                expected.at<uint8_t>(r, c) = hit ? 0 : 255;
                expectedCount += hit;
            }
        EXPECT_EQ(FillCellVacancies(mask, grey, rect, threshold), expectedCount) << "round " << round;
        EXPECT_EQ(cv::countNonZero(mask != expected), 0) << "round " << round;
    }
}

TEST(AccumulateDarkStats, VectorLoopMatchesThePerPixelRule) {
    cv::RNG rng(7);
    for (int round = 0; round < 300; ++round) {
        const int n = rng.uniform(0, 140);
        std::vector<uint8_t> bin(static_cast<size_t>(n) + 1), grey(static_cast<size_t>(n) + 1);
        // Mostly light, mostly dark or mixed rows; binary values other than 0 and 255 count as light.
        const int darkShare = rng.uniform(0, 4);
        for (int i = 0; i < n; ++i) {
            const bool dark = rng.uniform(0, 3) < darkShare;
            bin[static_cast<size_t>(i)] = dark ? 0 : static_cast<uint8_t>(rng.uniform(0, 2) ? 255 : 7);
            grey[static_cast<size_t>(i)] = static_cast<uint8_t>(rng.uniform(0, 256));
        }
        DarkPixelStats expected;
        expected.sum = 11;  // added to what the stats already hold
        expected.count = 2;
        expected.low = 40;
        expected.high = 60;
        DarkPixelStats got = expected;
        for (int i = 0; i < n; ++i) {
            if (bin[static_cast<size_t>(i)] != 0) continue;
            const uint8_t g = grey[static_cast<size_t>(i)];
            expected.sum += g;
            ++expected.count;
            expected.low = std::min(expected.low, g);
            expected.high = std::max(expected.high, g);
        }
        AccumulateDarkStats(bin.data(), grey.data(), n, got);
        EXPECT_EQ(got.sum, expected.sum) << "round " << round;
        EXPECT_EQ(got.count, expected.count) << "round " << round;
        EXPECT_EQ(got.low, expected.low) << "round " << round;
        EXPECT_EQ(got.high, expected.high) << "round " << round;
    }
}

TEST(ThresholdImage, LowAndHighBounds) {
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) ramp.at<uint8_t>(0, i) = static_cast<uint8_t>(i);
    VLRef<VLMatrix> src = Wrap(ramp);
    struct Case {
        int low, high, darkFrom, darkTo;  // dark (0) exactly on [darkFrom, darkTo]
    };
    const Case cases[] = {{128, -1, 0, 128}, {50, 100, 50, 99}, {50, 356, 50, 99}, {100, 50, 1, 0}, {0, -1, 0, 0}};
    for (const Case& c : cases) {
        VLRef<VLMatrix> out = ThresholdImage(*src, static_cast<uint8_t>(c.low), c.high);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->IsBinary());
        for (int i = 0; i < 256; ++i) {
            const int expected = (i >= c.darkFrom && i <= c.darkTo) ? 0 : 255;
            ASSERT_EQ(out->m_mat.at<uint8_t>(0, i), expected) << "low " << c.low << " high " << c.high << " at " << i;
        }
    }
    EXPECT_FALSE(ThresholdImage(VLMatrix(), 10, -1));
}

TEST(BinarizeImageByMode, Dispatch) {
    cv::Mat ramp(8, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) ramp.col(i).setTo(i);
    VLRef<VLMatrix> src = Wrap(ramp), dst;
    BinarizationModeEntry fixed(4, 0, 0, 0, -1, 0, 128);
    ASSERT_EQ(fixed.BinarizationThreshold, 128);
    ASSERT_TRUE(BinarizeImageByMode(fixed, src, dst, 4, -1, nullptr));
    ASSERT_TRUE(dst);
    EXPECT_TRUE(dst->IsBinary());
    EXPECT_EQ(cv::countNonZero(dst->m_mat.colRange(0, 129)), 0);
    EXPECT_EQ(cv::countNonZero(dst->m_mat.colRange(129, 256)), 8 * 127);

    BinarizationModeEntry skip(0, 0, 0, 0, 0, 0, 0), automatic(1, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(BinarizeImageByMode(skip, src, dst, 4, -1, nullptr));
    EXPECT_FALSE(BinarizeImageByMode(automatic, src, dst, 4, -1, nullptr));
    VLRef<VLMatrix> none;
    EXPECT_FALSE(BinarizeImageByMode(fixed, none, dst, 4, -1, nullptr));

    // A plug-in that cannot be loaded counts as success and leaves dst as it was.
    BinarizationModeEntry plugin;
    plugin.LibraryFileName = "NoSuchBinarizer";
    VLRef<VLMatrix> kept = dst;
    EXPECT_TRUE(BinarizeImageByMode(plugin, src, dst, 4, -1, nullptr));
    EXPECT_EQ(dst.Get(), kept.Get());
}

TEST(BinarizeImageByMode, LocalBlockWithAndWithoutVacancyFill) {
    const cv::Rect bar(100, 0, 100, 200), core(112, 0, 76, 200);
    VLRef<VLMatrix> src = Wrap(DarkBlockImage(200, 300, bar));
    for (int fill : {0, 1}) {
        BinarizationModeEntry entry;  // BM_LOCAL_BLOCK with automatic blocks
        entry.EnableFillBinaryVacancy = fill;
        VLRef<VLMatrix> dst;
        int blockSize = -1;
        ASSERT_TRUE(BinarizeImageByMode(entry, src, dst, 4, -1, &blockSize));
        ASSERT_TRUE(dst);
        EXPECT_EQ(blockSize, 21);
        EXPECT_EQ(CountLight(dst->m_mat, core), fill ? 0 : core.area()) << "fill " << fill;
    }
}

TEST(BinarizeImageByMode, AutomaticThreshold) {
    // Two grey populations: the automatic threshold separates them.
    cv::Mat two(64, 64, CV_8UC1, cv::Scalar(200));
    two(cv::Rect(0, 0, 32, 64)).setTo(40);
    cv::Mat noise(64, 64, CV_8UC1);
    cv::RNG rng(9);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 9);
    two += noise;
    VLRef<VLMatrix> src = Wrap(two), dst;
    const int t = GetAutoBinarizationThreshold(*src, -1, -1, -1, -1);
    EXPECT_GT(t, 50);
    EXPECT_LT(t, 200);
    BinarizationModeEntry automatic(4, 0, 0, 0, -1, 0, -1);
    ASSERT_TRUE(BinarizeImageByMode(automatic, src, dst, 4, -1, nullptr));
    EXPECT_EQ(cv::countNonZero(dst->m_mat.colRange(0, 32)), 0);
    EXPECT_EQ(cv::countNonZero(dst->m_mat.colRange(32, 64)), 32 * 64);

    // Three rows leave no histogram rows: no threshold, and the entry fails instead of
    // handing on an all-dark image.
    VLRef<VLMatrix> flat = Wrap(cv::Mat(3, 200, CV_8UC1, cv::Scalar(90)));
    EXPECT_EQ(GetAutoBinarizationThreshold(*flat, -1, -1, -1, -1), -1);
    VLRef<VLMatrix> untouched = dst;
    EXPECT_FALSE(BinarizeImageByMode(automatic, flat, dst, 4, -1, nullptr));
    EXPECT_EQ(dst.Get(), untouched.Get());
}

TEST(VacancyJudge, RefillsThickDarkAreasBlockByBlock) {
    struct Case {
        const char* name;
        cv::Rect block, core;
    };
    const Case cases[] = {
        {"bar across the image", cv::Rect(100, 0, 100, 200), cv::Rect(112, 0, 76, 200)},
        {"square inside", cv::Rect(100, 50, 100, 100), cv::Rect(112, 62, 76, 76)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLRef<VLMatrix> src = Wrap(DarkBlockImage(200, 300, c.block));
        VLMatrix hollow, filled;
        EXPECT_EQ(VacancyJudge::BinImgWithFillInnerSpace(*src, hollow, 21, 21, 10, 4, false, -1), 21);
        ASSERT_EQ(CountLight(hollow.m_mat, c.core), c.core.area());
        EXPECT_EQ(VacancyJudge::BinImgWithFillInnerSpace(*src, filled, 21, 21, 10, 4, true, -1), 21);
        EXPECT_LT(CountLight(filled.m_mat, c.core), c.core.area() / 20);
        cv::Mat outside = cv::Mat::ones(200, 300, CV_8UC1);
        outside(c.block).setTo(0);
        EXPECT_EQ(cv::countNonZero((filled.m_mat == 0) & outside), 0);
    }
    VLRef<VLMatrix> tiny = Wrap(cv::Mat(1, 40, CV_8UC1, cv::Scalar(30)));
    VLMatrix stale;
    stale.m_mat = cv::Mat(50, 50, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(VacancyJudge::BinImgWithFillInnerSpace(*tiny, stale, 0, 0, 10, 4, true, -1), 21);
    EXPECT_EQ(stale.m_mat.rows, 50);
}

TEST(VacancyJudge, ClassifiesBlocksByTheirConfidentPixels) {
    // Block (0,0) all confidently dark within 24 levels, block (1,0) all confidently light
    // within 24 levels, block (2,0) light over a wide range.
    cv::Mat grey(32, 96, CV_8UC1), bin(32, 96, CV_8UC1), mark(32, 96, CV_8UC1);
    cv::Mat sums(32, 96, CV_32SC1, cv::Scalar(100));  // local mean 100 everywhere (area 1)
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 96; ++x) {
            const int block = x / 32;
            grey.at<uint8_t>(y, x) = static_cast<uint8_t>(block == 0 ? 20 + (x % 20) : (block == 1 ? 200 : 120 + (x % 32) * 4));
            bin.at<uint8_t>(y, x) = block == 0 ? 0 : 255;
        }
    }
    VacancyJudge judge(grey, bin, mark, sums, 1, 5);
    ASSERT_EQ(judge.Side(), 32);
    ASSERT_EQ(judge.BlocksX(), 3);
    judge.MarkConfidentPixels();
    for (int x = 0; x < 3; ++x) judge.ClassifyBlock(judge.Block(x, 0));
    const VacancyJudgeBlock& dark = judge.Block(0, 0);
    EXPECT_EQ(dark.type, VacancyJudgeBlock::kDark);
    EXPECT_EQ(dark.darkMax, 39);
    EXPECT_EQ(dark.threshold, 35);  // 0.9 x 39, truncated
    EXPECT_TRUE(dark.done);
    EXPECT_EQ(dark.referenceLevel, 98);  // min(mean dark 28 + 70, mean local mean 100)
    const VacancyJudgeBlock& light = judge.Block(1, 0);
    EXPECT_EQ(light.type, VacancyJudgeBlock::kLight);
    EXPECT_EQ(light.threshold, 190);
    const VacancyJudgeBlock& spread = judge.Block(2, 0);
    EXPECT_EQ(spread.type, VacancyJudgeBlock::kLight);
    EXPECT_TRUE(spread.done);
    EXPECT_LT(spread.threshold, 240);
}

TEST(ProbeFirstMarkedPixel, Cases) {
    const cv::Mat mark = (cv::Mat_<uint8_t>(1, 6) << 255, 255, 0, 255, 77, 255);
    const cv::Mat bytes = (cv::Mat_<uint8_t>(1, 6) << 1, 2, 3, 4, 5, 6);
    const cv::Mat ints = (cv::Mat_<int32_t>(1, 6) << 10, 20, 30000, 40, 50, 60);
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, bytes, 0, 0, 3, 5), 3);
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, ints, 0, 0, 3, 5), 30000);
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, bytes, 0, 0, 3, 1), -1);  // nothing within one step
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, bytes, 3, 0, 3, 5), 77);  // a mark of its own
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, bytes, 5, 0, 3, 5), -1);  // leaves the image
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, bytes, 5, 0, 2, 5), 77);
    EXPECT_EQ(ProbeFirstMarkedPixel(mark, bytes, 2, 0, 0, 5), -1);
}
