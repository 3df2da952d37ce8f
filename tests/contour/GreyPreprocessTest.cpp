/*
 * Checks grey-image preprocessing against small synthetic images whose right answer is known
 * beforehand or is recomputed with OpenCV inside the test. The helpers in the unnamed namespace
 * build those images, make a mode entry and compare results pixel by pixel. Identity matters as
 * much as content: a step with nothing to change hands the source matrix itself back through the
 * destination reference, while a step that changes pixels must deliver a different matrix. Later
 * tests cover the neighbouring helpers for morphology, scaling, power-of-two reduction and outer
 * contours.
 */
#include "contour/GreyPreprocess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "imaging/ImageModuleLoaders.h"
#include "core/VLLogger.h"
#include "imaging/PixelFilters.h"

using namespace velorin;
using qtx::ImagePreprocessingModeEntry;

namespace {

VLRef<VLMatrix> Image(const cv::Mat& m) {
    VLRef<VLMatrix> v(new VLMatrix());
    // The clone gives the new matrix its own pixels, so a cv::Mat that the caller goes on using
    // shares no memory with the matrix under test.
    v->Mat() = m.clone();
    return v;
}

// A grey image with some structure everywhere, so every filter changes it.
VLRef<VLMatrix> Textured(int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC1);
    // Steps of 37 across and 91 down, taken modulo 251, make neighbours differ and keep values
    // within 0..250; pixel (1, 1) is 128. The pattern is deterministic, so a second call gives a
    // reference copy of an earlier image.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.at<unsigned char>(y, x) = static_cast<unsigned char>((x * 37 + y * 91) % 251);
    return Image(m);
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
    // Size and type come first because cv::norm throws when they differ. A largest absolute
    // difference of 0 then means that every pixel matches.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

ImagePreprocessingModeEntry Entry(int mode) {
    ImagePreprocessingModeEntry e;
    // The remaining fields keep their defaults, so each test sets just the ones it is about.
    e.Mode = mode;
    return e;
}

// Grey levels spread as triangles around two centres, so each main mode sits exactly on its centre.
VLRef<VLMatrix> TwoModes(int low, int high) {
    cv::Mat m(40, 100, CV_8UC1);
    int i = 0;
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x, ++i) {
            const int centre = (x < m.cols / 2) ? low : high;
            // i runs on from row to row, and 100 % 16 is 4, so each row starts the 16-step pattern
            // 4 places further on.
            const int k = i % 16;  // offsets 0, ±1, ±1, ±2, ±2, ... : a triangle around the centre
            // Out of 16 pixels, 6 land on the centre, 2 on each of ±1 and ±2, and 1 on each of ±3,
            // which makes the centre the single highest peak. Both centres must stay at least 3
            // away from 0 and 255, or the cast to unsigned char would wrap.
            const int offset = (k < 6) ? 0 : (k < 10) ? ((k % 2) ? 1 : -1) : (k < 14) ? ((k % 2) ? 2 : -2)
                                                                                    : ((k % 2) ? 3 : -3);
            m.at<unsigned char>(y, x) = static_cast<unsigned char>(centre + offset);
        }
    return Image(m);
}

}  // namespace

// Block sizes below 3 become 3 and even ones go up to the next odd number, so 4 x 2 blurs as 5 x 3
// and 0 x -4 as 3 x 3. cv::GaussianBlur throws on an even kernel size, so the sizes cannot be
// passed on as they are.
TEST(GreyPreprocess, SmoothingKernelsAreOddAndAtLeastThree) {
    VLRef<VLMatrix> src = Textured(20, 24);
    struct Case {
        int mode, x, y, kx, ky;
    };
    const Case cases[] = {
        {8, 3, 3, 3, 3}, {8, 4, 2, 5, 3}, {8, 0, -4, 3, 3}, {8, 6, 7, 7, 7}, {16, 4, 2, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.x << "x" << c.y);
        ImagePreprocessingModeEntry e = Entry(c.mode);
        e.SmoothBlockSizeX = c.x;
        e.SmoothBlockSizeY = c.y;
        VLRef<VLMatrix> dst;
        EXPECT_EQ(PreprocessGrayImgByMode(e, src, dst), 1);
        ASSERT_TRUE(dst);

        cv::Mat expected = src->Mat().clone();
        // Mode 16 sharpens first and then smooths with the same size rule. The weights sum to 9 -
        // 8 = 1, so flat areas keep their grey level.
        if (c.mode == 16) {
            const float k[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
            cv::filter2D(src->Mat(), expected, -1, cv::Mat(3, 3, CV_32F, const_cast<float*>(k)), cv::Point(-1, -1), 0,
                         cv::BORDER_REFLECT_101);
        }
        // Sigma 0 makes OpenCV derive it from the kernel size. The blur replicates border pixels
        // while the sharpening reflects them; since Same allows no difference, both border modes
        // have to match the implementation.
        cv::GaussianBlur(expected, expected, cv::Size(c.kx, c.ky), 0, 0, cv::BORDER_REPLICATE);
        EXPECT_TRUE(Same(dst->Mat(), expected));
        EXPECT_TRUE(Same(src->Mat(), Textured(20, 24)->Mat()));  // the source is left alone
    }
}

TEST(GreyPreprocess, SharpenBlockSizeDoesNotChangeTheFilter) {
    VLRef<VLMatrix> src = Textured(16, 16);
    ImagePreprocessingModeEntry a = Entry(16), b = Entry(16);
    // The smoothing sizes stay equal in both entries, so a difference between the results could
    // come from these two fields alone.
    b.SharpenBlockSizeX = 9;
    b.SharpenBlockSizeY = 11;
    VLRef<VLMatrix> da, db;
    PreprocessGrayImgByMode(a, src, da);
    PreprocessGrayImgByMode(b, src, db);
    ASSERT_TRUE(da && db);
    EXPECT_TRUE(Same(da->Mat(), db->Mat()));
}

TEST(GreyPreprocess, ModesWithoutGreyTreatmentShareTheSource) {
    VLRef<VLMatrix> src = Textured(8, 8);
    // The last value sets just the top bit, which makes the mode a negative int.
    for (int mode : {0, 1, 2, 32, 64, static_cast<int>(0x80000000u)}) {
        SCOPED_TRACE(mode);
        // The destination starts out with a matrix of its own, so equal pointers afterwards prove
        // that the reference was replaced and nothing was copied into the old matrix.
        VLRef<VLMatrix> dst(new VLMatrix());
        EXPECT_EQ(PreprocessGrayImgByMode(Entry(mode), src, dst), 1);
        EXPECT_EQ(dst.Get(), src.Get());
    }
}

TEST(GreyPreprocess, EqualisationThresholdFollowsSensitivity) {
    // Main-mode distance d is equalised when d <= threshold(s).
    struct Case {
        int sensitivity, low, high;
        bool equalise;
    };
    // Pairs one grey level apart pin the threshold from both sides: with sensitivity 5 a distance
    // of 50 is equalised and 51 is not. The distance is that between the two centres given to
    // TwoModes.
    const Case cases[] = {
        {0, 100, 110, false},  // never
        {9, 10, 240, true},    // always, even at full contrast
        {1, 60, 100, false},   // 40 > 10
        {5, 60, 110, true},    // 50 <= 50
        {5, 60, 111, false},   // 51 > 50
        {6, 60, 161, true},    // 101 <= 101
        {6, 60, 162, false},   // 102 > 101
        {8, 20, 224, true},    // 204 <= 204
        {8, 20, 225, false},   // 205 > 204
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << c.sensitivity << " modes " << c.low << ", " << c.high);
        VLRef<VLMatrix> src = TwoModes(c.low, c.high);
        // The decision is tested alone first, then through the whole step, where a refusal shows
        // as a shared source and a return value that is still 1.
        EXPECT_EQ(ShouldEqualizeGrayImage(*src, c.sensitivity), c.equalise);

        ImagePreprocessingModeEntry e = Entry(4);
        e.Sensitivity = c.sensitivity;
        VLRef<VLMatrix> dst;
        EXPECT_EQ(PreprocessGrayImgByMode(e, src, dst), 1);
        ASSERT_TRUE(dst);
        if (c.equalise) {
            EXPECT_NE(dst.Get(), src.Get());
            VLMatrix expected;
            EqualizeImageHistogram(src.Get(), &expected, 0, 255);
            EXPECT_TRUE(Same(dst->Mat(), expected.Mat()));
        } else {
            EXPECT_EQ(dst.Get(), src.Get());
        }
    }
}

TEST(GreyPreprocess, EqualisationSamplesEveryHundredthOfTheRows) {
    // Rows divisible by 10 hold one narrow grey mode; the others hold black and white.
    // Sampling every tenth row of 1000 sees only the flat rows; 50 rows are all sampled.
    struct Case {
        int rows;
        bool equalise;
    };
    // With 1000 rows the sampled ones hold greys 100..102, so the modes lie at most 2 apart,
    // within the 10 that sensitivity 1 allows. With 50 rows, 45 of them are black and white, and a
    // distance of 255 is refused.
    for (const Case& c : {Case{1000, true}, Case{50, false}}) {
        SCOPED_TRACE(c.rows);
        cv::Mat m(c.rows, 64, CV_8UC1);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                m.at<unsigned char>(y, x) =
                    (y % 10 == 0) ? static_cast<unsigned char>(100 + x % 3) : (x < 32 ? 0 : 255);
        EXPECT_EQ(ShouldEqualizeGrayImage(*Image(m), 1), c.equalise);
    }
}

TEST(GreyPreprocess, EqualisationNeverWritesIntoTheSharedSource) {
    // After a mode that shares the source, the same destination reference is reused for
    // equalisation: the result must go to a new matrix, not into the region's grey image.
    VLRef<VLMatrix> src = TwoModes(100, 120);
    // A deep copy is needed here; a plain cv::Mat assignment would share the pixels and change
    // along with the source.
    const cv::Mat original = src->Mat().clone();
    VLRef<VLMatrix> dst;
    PreprocessGrayImgByMode(Entry(2), src, dst);
    ASSERT_EQ(dst.Get(), src.Get());

    ImagePreprocessingModeEntry e = Entry(4);
    e.Sensitivity = 9;
    PreprocessGrayImgByMode(e, src, dst);
    EXPECT_NE(dst.Get(), src.Get());
    EXPECT_TRUE(Same(src->Mat(), original));
    EXPECT_FALSE(Same(dst->Mat(), original));

    // Source and destination given as one reference.
    VLRef<VLMatrix> both = TwoModes(100, 120);
    VLMatrix* before = both.Get();
    // The call replaces the only other reference to this matrix, so the extra Retain keeps it
    // alive for the checks below. The Release at the end balances it.
    before->Retain();
    PreprocessGrayImgByMode(e, both, both);
    EXPECT_NE(both.Get(), before);
    EXPECT_TRUE(Same(before->Mat(), original));
    before->Release();
}

// A named library that cannot be loaded still yields 1, and the destination keeps the matrix it
// had. Callers therefore cannot tell from the return value whether anything was processed.
TEST(GreyPreprocess, MissingPlugInCountsAsSuccessAndLeavesDestination) {
    VLRef<VLMatrix> src = Textured(8, 8);
    // The raw pointer serves for identity checks; dst holds the reference that keeps the matrix
    // alive.
    VLMatrix* kept = new VLMatrix();
    VLRef<VLMatrix> dst(kept);
    ImagePreprocessingModeEntry e = Entry(8);
    e.LibraryFileName = "kv_absent_preprocess_plugin";
    EXPECT_EQ(PreprocessGrayImgByMode(e, src, dst), 1);
    EXPECT_EQ(dst.Get(), kept);

    qtx::ScaleUpModeEntry s;
    s.LibraryFileName = "kv_absent_scale_plugin";
    ScaleImageByMode(s, src, dst, 1, 2.0, 2.0);
    EXPECT_EQ(dst.Get(), kept);
    EXPECT_TRUE(kept->IsEmpty());
}

TEST(GreyPreprocess, SharpenedImageIsSavedAsDebugFile) {
    std::string dir = std::string(KORVATH_TEST_TMP);
    mkdir(dir.c_str(), 0755);
    dir += "/greypre_debug/";
    // Starting from an empty directory keeps a picture or log left by an earlier run from
    // satisfying the checks. The path ends in a slash because file names are appended to it
    // directly.
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    mkdir(dir.c_str(), 0755);
    QTXImgIOModuleLoader::GetInstance().BindFunctions();
    VLLogger::GetInstance().SetLogging(VLLogger::kModeDebugFiles | VLLogger::kModeLogLines, 9, dir);
    VLRef<VLMatrix> dst;
    PreprocessGrayImgByMode(Entry(16), Textured(12, 12), dst);
    // The logger is a shared singleton, so logging is switched off again before the files are read
    // and before other tests run.
    VLLogger::GetInstance().SetLogging(0, 0, "");

    EXPECT_TRUE(std::ifstream(dir + "SharpenedImg.png").good());
    std::ifstream log(dir + "Korvath.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FuncStart PreprocessGrayImgByMode"), std::string::npos);
    EXPECT_NE(text.find("FuncEnd PreprocessGrayImgByMode, duration"), std::string::npos);
}

TEST(GreyPreprocess, MorphologyByEntry) {
    // White image with dark features; the names act on the dark features.
    cv::Mat line(24, 24, CV_8UC1, cv::Scalar(255));
    line.row(12).setTo(0);
    cv::Mat speck(24, 24, CV_8UC1, cv::Scalar(255));
    speck.at<unsigned char>(5, 5) = 0;
    cv::Mat square(16, 16, CV_8UC1, cv::Scalar(255));
    square(cv::Rect(5, 5, 5, 5)).setTo(0);

    struct Case {
        const char* name;
        cv::Mat image;
        int operation, shape, kx, ky;
        int darkPixels;  // dark pixels left
    };
    // Since the features are dark, eroding them means growing the white around them. Kernel sizes
    // of 0 act as 3 here: the one-pixel line vanishes, or grows to 3 rows of 24 pixels. The 5 x 5
    // square becomes 7 x 7 because 9 is cut to 3, and the cross leaves out its 4 corners, giving
    // 45.
    const Case cases[] = {
        {"Erode removes a thin dark line", line, 1, 1, 0, 0, 0},
        {"Dilate thickens it by one each side", line, 2, 1, 0, 0, 3 * 24},
        {"Open removes a dark speck", speck, 4, 1, 3, 3, 0},
        {"Close keeps the dark speck", speck, 8, 1, 3, 3, 1},
        {"unknown operation falls back to Close", speck, 3, 1, 3, 3, 1},
        {"kernel limited to 3 on a 16 x 16 image", square, 2, 1, 9, 9, 7 * 7},
        {"cross kernel grows without corners", square, 2, 2, 3, 3, 7 * 7 - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePreprocessingModeEntry e = Entry(32);
        e.MorphOperation = c.operation;
        e.MorphShape = c.shape;
        e.MorphOperationKernelSizeX = c.kx;
        e.MorphOperationKernelSizeY = c.ky;
        VLRef<VLMatrix> out = MorphImageByMode(e, Image(c.image));
        ASSERT_TRUE(out);
        // Total minus non-zero pixels counts the black ones.
        EXPECT_EQ(static_cast<int>(out->Mat().total()) - cv::countNonZero(out->Mat()), c.darkPixels);
    }

    // The preprocessing step itself does no morphology.
    VLRef<VLMatrix> src = Image(line), dst;
    PreprocessGrayImgByMode(Entry(32), src, dst);
    EXPECT_EQ(dst.Get(), src.Get());
    // A null image gives a null result instead of an empty matrix.
    EXPECT_TRUE(MorphImageByMode(Entry(32), VLRef<VLMatrix>()).IsNull());
}

TEST(GreyPreprocess, ScaleByModeResizesIntoTheDestination) {
    VLRef<VLMatrix> src = Textured(10, 20);
    VLRef<VLMatrix> dst(new VLMatrix());
    // The horizontal factor comes first: 20 columns x 2 give 40, and 10 rows x 3 give 30.
    ScaleImageByMode(qtx::ScaleUpModeEntry(), src, dst, 1, 2.0, 3.0);
    EXPECT_EQ(dst->Rows(), 30);
    EXPECT_EQ(dst->Cols(), 40);

    VLMatrix* kept = dst.Get();
    // A null source leaves both the destination reference and its contents as they were.
    ScaleImageByMode(qtx::ScaleUpModeEntry(), VLRef<VLMatrix>(), dst, 1, 2.0, 2.0);
    EXPECT_EQ(dst.Get(), kept);
    EXPECT_EQ(dst->Rows(), 30);
}

TEST(GreyPreprocess, DownscaleByPowerOfTwo) {
    VLRef<VLMatrix> src = Image(cv::Mat(450, 800, CV_8UC1, cv::Scalar(77)));
    struct Case {
        int target, factor, rows, cols;
    };
    // The factor is the smallest power of two that brings the 450-pixel side down to the target:
    // for 100, a factor of 4 leaves 112, so 8 is used and gives 56. A target of zero or less, or
    // one already met, gives factor 1.
    for (const Case& c : {Case{100, 8, 56, 100}, Case{225, 2, 225, 400}, Case{500, 1, 450, 800},
                          Case{450, 1, 450, 800}, Case{0, 1, 450, 800}, Case{-5, 1, 450, 800}}) {
        SCOPED_TRACE(c.target);
        VLRef<VLMatrix> dst;
        EXPECT_EQ(DownscaleByPowerOfTwo(src, dst, c.target), c.factor);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst->Rows(), c.rows);
        EXPECT_EQ(dst->Cols(), c.cols);
        // Factor 1 shares the source matrix, so a caller must not assume that the result is a
        // separate copy.
        EXPECT_EQ(dst.Get() == src.Get(), c.factor == 1);
    }

    VLRef<VLMatrix> none, dst;
    // A null source returns 0, which no successful call does, since those return at least 1.
    EXPECT_EQ(DownscaleByPowerOfTwo(none, dst, 100), 0);

    // A binary image shrinks by nearest neighbour and stays binary; one reference as both ends.
    cv::Mat bars(64, 64, CV_8UC1);
    // Bars 4 pixels wide reduce to one pixel each at factor 4.
    for (int x = 0; x < 64; ++x) bars.col(x).setTo((x / 4) % 2 ? 255 : 0);
    VLRef<VLMatrix> binary = Image(bars);
    binary->SetBinary(true);
    EXPECT_EQ(DownscaleByPowerOfTwo(binary, binary, 16), 4);
    ASSERT_EQ(binary->Cols(), 16);
    EXPECT_TRUE(binary->IsBinary());
    for (int x = 0; x < 16; ++x) {
        const int v = binary->Mat().at<unsigned char>(0, x);
        EXPECT_TRUE(v == 0 || v == 255) << x;
    }
}

TEST(GreyPreprocess, OuterContourRegionsSkipHoles) {
    cv::Mat m(40, 40, CV_8UC1, cv::Scalar(255));
    m(cv::Rect(2, 2, 20, 20)).setTo(0);      // ring ...
    m(cv::Rect(6, 6, 12, 12)).setTo(255);    // ... with a hole ...
    m(cv::Rect(10, 10, 3, 3)).setTo(0);      // ... holding a dot
    m(cv::Rect(28, 30, 6, 4)).setTo(0);      // a separate block
    VLRef<VLMatrix> binary = Image(m);
    binary->SetBinary(true);

    // The one default element already in the list must survive, so the three shapes found bring
    // the size to 4 and the loop below starts at 1.
    std::vector<ContourRegion> regions(1);  // appends
    CollectOuterContourRegions(regions, binary);
    ASSERT_EQ(regions.size(), 4u);
    std::vector<std::array<int, 4>> rects;
    for (size_t i = 1; i < regions.size(); ++i) {
        const VLRect& r = regions[i].boundingRect;
        rects.push_back({r.x, r.y, r.width, r.height});
        EXPECT_FALSE(regions[i].points.empty());
        EXPECT_TRUE(regions[i].extra.empty());
    }
    // Sorting makes the comparison independent of the order in which the contours are found. The
    // hole at (6, 6) must be absent, while the dot inside it counts as an outer contour of its
    // own.
    std::sort(rects.begin(), rects.end());
    const std::vector<std::array<int, 4>> expected = {{2, 2, 20, 20}, {10, 10, 3, 3}, {28, 30, 6, 4}};
    EXPECT_EQ(rects, expected);

    CollectOuterContourRegions(regions, VLRef<VLMatrix>());
    EXPECT_EQ(regions.size(), 4u);
}
