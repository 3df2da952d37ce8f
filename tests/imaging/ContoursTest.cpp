/*
 * Checks contour tracing, stopping and input refusal, then the area, line, polynomial, labelling
 * and flood fill helpers. Dark pixels with value 0 are the objects and everything else is
 * background, the reverse of what cv::findContours traces. The contour tests draw a small image
 * with MakeImage, FillRect or DotGrid, run FindContours, and compare points and hierarchy with
 * values worked out by hand or with the library's own result. StopRecorder stands in for the
 * caller's stop callback and counts how often it is asked. Outputs are often filled beforehand,
 * because a refused call, a stopped call and an empty result treat old content differently.
 */
#include "imaging/Contours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include <opencv2/imgproc.hpp>

using namespace velorin;

namespace {

// White image (255) with the listed pixels dark.
VLMatrix MakeImage(int rows, int cols, const std::vector<std::pair<int, int>>& darkXY) {
    double white = 255;
    VLMatrix m(rows, cols, CV_8UC1, &white, true);
    // The pairs are (x, y) while at() takes row then column, hence the swap: {2, 0} darkens row 0,
    // column 2.
    for (const auto& p : darkXY) m.Mat().at<uint8_t>(p.second, p.first) = 0;
    return m;
}

// Both corners are included, so 1, 1 to 3, 3 fills nine pixels. They must lie inside the matrix,
// as nothing is clipped here.
void FillRect(VLMatrix& m, int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) m.Mat().at<uint8_t>(y, x) = v;
}

// A set loses order and repeated points, so tests that care about either check the size or the
// sequence separately.
std::set<std::pair<int, int>> AsSet(const ContourPoints& pts) {
    std::set<std::pair<int, int>> s;
    for (const auto& p : pts) s.insert({p.x, p.y});
    return s;
}

// Answers true on one call only and false on later ones, so a test can see whether the scan's stop
// is followed by another question. With stopOnCall at -1 it never stops, since calls starts
// counting from 1.
struct StopRecorder {
    int calls = 0;
    int stopOnCall = -1;  // 1-based call that answers true
    static bool Callback(void* arg) {
        auto* self = static_cast<StopRecorder*>(arg);
        ++self->calls;
        return self->calls == self->stopOnCall;
    }
};

// Isolated dark pixels on odd coordinates: one contour each.
VLMatrix DotGrid(int side) {
    VLMatrix m = MakeImage(side, side, {});
    // A step of two leaves a light pixel between dots even diagonally, so they never join. The
    // light frame is kept as well: side 70 gives coordinates 1 to 67, which is 34 per axis.
    for (int y = 1; y < side - 1; y += 2)
        for (int x = 1; x < side - 1; x += 2) m.Mat().at<uint8_t>(y, x) = 0;
    return m;
}

}  // namespace

TEST(ContoursTest, SquareGivesOneContourOfItsBoundary) {
    VLMatrix img = MakeImage(5, 5, {});
    FillRect(img, 1, 1, 3, 3, 0);
    std::vector<ContourPoints> contours;
    std::vector<ContourHierarchyRecord> hierarchy;
    // Mode 3 and method 1 have the values of cv::RETR_TREE and cv::CHAIN_APPROX_NONE. Method 2,
    // used below, is cv::CHAIN_APPROX_SIMPLE.
    ASSERT_TRUE(VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, nullptr, nullptr));
    ASSERT_EQ(contours.size(), 1u);
    ASSERT_EQ(contours[0].size(), 8u);
    std::set<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}};
    EXPECT_EQ(AsSet(contours[0]), expected);
    // Consecutive points are boundary neighbours.
    for (size_t i = 0; i < contours[0].size(); ++i) {
        const auto& a = contours[0][i];
        const auto& b = contours[0][(i + 1) % contours[0].size()];
        EXPECT_LE(std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)), 1);
    }
    ASSERT_EQ(hierarchy.size(), 1u);
    // The fields are next, previous, first child and parent, with -1 for none, so a lone contour
    // has four times -1.
    EXPECT_EQ(hierarchy[0], (ContourHierarchyRecord{-1, -1, -1, -1}));

    // The end-point approximation keeps only the four corners.
    contours.clear();
    ASSERT_TRUE(VLContour::FindContours(&img, 3, 2, &contours, false));
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(AsSet(contours[0]), (std::set<std::pair<int, int>>{{1, 1}, {3, 1}, {3, 3}, {1, 3}}));
}

TEST(ContoursTest, HoleIsChildOfOuterBoundary) {
    VLMatrix img = MakeImage(7, 7, {});
    FillRect(img, 1, 1, 5, 5, 0);
    img.Mat().at<uint8_t>(3, 3) = 255;
    std::vector<ContourPoints> contours;
    std::vector<ContourHierarchyRecord> hierarchy;
    ASSERT_TRUE(VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, nullptr, nullptr));
    ASSERT_EQ(contours.size(), 2u);
    // The 5 x 5 square has 25 pixels, 9 of them inside, which leaves 16 on its boundary.
    EXPECT_EQ(contours[0].size(), 16u);
    // The outer contour names contour 1 as its child, and the hole names contour 0 as its parent.
    EXPECT_EQ(hierarchy[0], (ContourHierarchyRecord{-1, -1, 1, -1}));
    EXPECT_EQ(hierarchy[1], (ContourHierarchyRecord{-1, -1, -1, 0}));
}

// Dark pixels on the first or last row or column yield no contour. The call still succeeds, and it
// empties the outputs.
TEST(ContoursTest, OutermostFrameIsBackground) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> dark;
    };
    const Case cases[] = {
        {"top row", {{2, 0}}},
        {"bottom row", {{2, 4}}},
        {"left column", {{0, 2}}},
        {"right column", {{4, 2}}},
        {"corner", {{4, 4}}},
        {"whole frame", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 4}, {4, 4}, {0, 2}, {4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLMatrix img = MakeImage(5, 5, c.dark);
        std::vector<ContourPoints> contours(3);  // stale content must go
        std::vector<ContourHierarchyRecord> hierarchy;
        ASSERT_TRUE(VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, nullptr, nullptr));
        EXPECT_TRUE(contours.empty());
        EXPECT_TRUE(hierarchy.empty());
    }

    // An all-dark image is traced inside its frame only; only 0 is dark.
    VLMatrix dark = MakeImage(5, 5, {});
    dark.Mat().setTo(0);
    // A value of 1 already counts as light, so the centre becomes a hole in the 3 x 3 area inside
    // the frame. That gives the second contour, whose parent is 0.
    dark.Mat().at<uint8_t>(2, 2) = 1;
    std::vector<ContourPoints> contours;
    std::vector<ContourHierarchyRecord> hierarchy;
    ASSERT_TRUE(VLContour::FindContours(&dark, 3, 1, &contours, &hierarchy, false, nullptr, nullptr));
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(AsSet(contours[0]),
              (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}}));
    EXPECT_EQ(hierarchy[1][kHierarchyParent], 0);
}

TEST(ContoursTest, StopCallbackIsAskedEvery512ContoursAndBeforeTheCopy) {
    VLMatrix small = DotGrid(70);   // 34 x 34 = 1156 contours
    VLMatrix large = DotGrid(520);  // 259 x 259 = 67081 one-point contours
    struct Case {
        const VLMatrix* image;
        int stopOnCall;
        int expectedCalls;
        size_t expectedContours;
    };
    const Case cases[] = {
        {&small, -1, 4, 1156},  // asked before contours 1, 513 and 1025, then before the copy
        {&small, 1, 1, 0},      // nothing traced: nothing to copy
        {&small, 2, 3, 512},
        {&small, 3, 4, 1024},
        {&small, 4, 4, 0},  // a stop before the copy: as a stop before the first contour
        // 132 asks during the scan, one before the copy and one after 65536 copied points.
        {&large, -1, 134, 67081},
        {&large, 134, 134, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopOnCall);
        const VLMatrix& img = *c.image;
        StopRecorder rec;
        rec.stopOnCall = c.stopOnCall;
        std::vector<ContourPoints> contours;
        std::vector<ContourHierarchyRecord> hierarchy;
        // A stop is not a failure: the call returns true even when the result is partial or empty.
        ASSERT_TRUE(
            VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, &StopRecorder::Callback, &rec));
        EXPECT_EQ(rec.calls, c.expectedCalls);
        ASSERT_EQ(contours.size(), c.expectedContours);
        if (c.expectedContours == 0) {
            EXPECT_TRUE(hierarchy.empty());
            continue;
        }
        ASSERT_EQ(hierarchy.size(), c.expectedContours);
        // The partial hierarchy links only contours of the partial result.
        const int n = static_cast<int>(c.expectedContours);
        for (const auto& h : hierarchy)
            for (int v : h) EXPECT_TRUE(v >= -1 && v < n);
    }
}

// A stop on the very first question clears the contours but not the hierarchy, so the two outputs
// can differ in size. Callers should go by the contours.
TEST(ContoursTest, StopBeforeFirstContourLeavesHierarchyAsItWas) {
    VLMatrix img = DotGrid(10);
    StopRecorder rec;
    rec.stopOnCall = 1;
    std::vector<ContourPoints> contours(2);
    std::vector<ContourHierarchyRecord> hierarchy(1, ContourHierarchyRecord{7, 7, 7, 7});
    ASSERT_TRUE(VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, &StopRecorder::Callback, &rec));
    EXPECT_TRUE(contours.empty());
    ASSERT_EQ(hierarchy.size(), 1u);
    EXPECT_EQ(hierarchy[0][0], 7);
}

// Refusal returns false and keeps the old outputs, unlike an empty or stopped result, which
// returns true and clears the contours.
TEST(ContoursTest, RefusedInputLeavesOutputsUntouched) {
    VLMatrix wide = MakeImage(1, 100000, {});
    VLMatrix empty;
    VLMatrix colour(5, 5, CV_8UC3);
    VLMatrix ok = DotGrid(6);
    struct Case {
        const char* name;
        const VLMatrix* img;
        int mode;
        int method;
    };
    const Case cases[] = {
        {"null", nullptr, 3, 1},          {"100000 columns", &wide, 3, 1}, {"no pixels", &empty, 3, 1},
        {"three channels", &colour, 3, 1}, {"bad mode", &ok, 7, 1},         {"chain codes", &ok, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ContourPoints> contours(1, ContourPoints(1, VLPoint_<int>(9, 9)));
        std::vector<ContourHierarchyRecord> hierarchy(1, ContourHierarchyRecord{5, 5, 5, 5});
        EXPECT_FALSE(VLContour::FindContours(c.img, c.mode, c.method, &contours, &hierarchy, false, nullptr, nullptr));
        ASSERT_EQ(contours.size(), 1u);
        EXPECT_EQ(contours[0][0].x, 9);
        EXPECT_EQ(hierarchy[0][0], 5);
    }
    // The contour output is required; without it the call is refused even for a valid image.
    EXPECT_FALSE(VLContour::FindContours(&ok, 3, 1, nullptr, false));
}

TEST(ContoursTest, MatchesLibraryScanWhenFrameIsClear) {
    // Random blobs with nested holes, frame kept light: the result must be the
    // library's own contour set and hierarchy, in its order.
    cv::theRNG().state = 7;
    cv::Mat noise(96, 128, CV_8UC1);
    cv::randu(noise, 0, 256);
    // Blurring joins single noise pixels into larger blobs with holes, which gives the hierarchy
    // some depth to compare.
    cv::GaussianBlur(noise, noise, cv::Size(9, 9), 0);
    cv::Mat binary = noise > 127;  // 0 or 255
    // FindContours treats the frame as background, so dark pixels there could make its result
    // differ from the library's.
    cv::rectangle(binary, cv::Rect(0, 0, binary.cols, binary.rows), cv::Scalar(255), 1);
    VLMatrix img;
    img.Mat() = binary;

    std::vector<ContourPoints> contours;
    std::vector<ContourHierarchyRecord> hierarchy;
    ASSERT_TRUE(VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, nullptr, nullptr));

    // cv::findContours traces nonzero pixels, so the dark ones are turned into 255 first.
    cv::Mat objects = binary == 0;
    std::vector<std::vector<cv::Point>> ref;
    std::vector<cv::Vec4i> refHierarchy;
    cv::findContours(objects, ref, refHierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    // Guards against a comparison that passes because there is hardly anything to compare.
    ASSERT_GT(ref.size(), 5u);
    ASSERT_EQ(contours.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(contours[i].size(), ref[i].size()) << i;
        for (size_t k = 0; k < ref[i].size(); ++k) {
            EXPECT_EQ(contours[i][k].x, ref[i][k].x);
            EXPECT_EQ(contours[i][k].y, ref[i][k].y);
        }
        for (int f = 0; f < 4; ++f) EXPECT_EQ(hierarchy[i][static_cast<size_t>(f)], refHierarchy[i][f]);
    }
}

TEST(ContoursTest, ContourAreaSignFollowsDirection) {
    ContourPoints cw = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    // The same rectangle in reverse order: the unsigned area stays 10 x 5 = 50 and the signed one
    // changes sign. Which direction is positive is left open.
    ContourPoints ccw(cw.rbegin(), cw.rend());
    EXPECT_DOUBLE_EQ(ContourArea(cw, false), 50.0);
    EXPECT_DOUBLE_EQ(ContourArea(ccw, false), 50.0);
    EXPECT_DOUBLE_EQ(std::abs(ContourArea(cw, true)), 50.0);
    EXPECT_DOUBLE_EQ(ContourArea(cw, true), -ContourArea(ccw, true));
}

TEST(ContoursTest, FitLineToPoints) {
    double line[4] = {9, 9, 9, 9};
    ASSERT_TRUE(FitLineToPoints({{0, 0}, {1, 1}, {2, 2}}, line, 6, 0, 0.01, 0.01));
    // The first two values are the unit direction, 1/√2 each for y = x, and the last two a point
    // on the line. The direction may point either way, hence the absolute value.
    EXPECT_NEAR(std::abs(line[0]), 0.7071, 1e-3);
    EXPECT_NEAR(line[0], line[1], 1e-3);
    EXPECT_NEAR(line[2], line[3], 1e-3);

    double untouched[4] = {9, 9, 9, 9};
    // One point does not define a line; the call fails and leaves the output array alone.
    EXPECT_FALSE(FitLineToPoints({{3, 4}}, untouched, 6, 0, 0.01, 0.01));
    EXPECT_EQ(untouched[0], 9);
    EXPECT_FALSE(FitLineToPoints({{0, 0}, {1, 1}}, untouched, 99, 0, 0.01, 0.01));
}

TEST(ContoursTest, FitPolynomial) {
    std::vector<double> c;
    ASSERT_TRUE(FitPolynomial({{0, 1}, {1, 3}, {2, 5}}, 1, c));
    ASSERT_EQ(c.size(), 2u);
    // Coefficients run from the constant term upwards, so y = 1 + 2x gives 1, then 2.
    EXPECT_NEAR(c[0], 1.0, 1e-9);
    EXPECT_NEAR(c[1], 2.0, 1e-9);

    ASSERT_TRUE(FitPolynomial({{-1, 2}, {0, 1}, {1, 2}, {2, 5}}, 2, c));  // y = x^2 + 1
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], 1.0, 1e-9);
    EXPECT_NEAR(c[1], 0.0, 1e-9);
    EXPECT_NEAR(c[2], 1.0, 1e-9);

    EXPECT_FALSE(FitPolynomial({{0, 1}, {1, 3}}, 0, c));
    // Refusing degree 0 also empties the vector, which still held the three coefficients of the
    // fit before.
    EXPECT_TRUE(c.empty());
    EXPECT_FALSE(FitPolynomial({{0, 1}}, 1, c));

    // All points share one x: singular, zero coefficients.
    ASSERT_TRUE(FitPolynomial({{4, 1}, {4, 3}, {4, 5}}, 1, c));
    // The singular case still returns true, so the return value alone does not tell a caller that
    // the zeros are no real fit.
    EXPECT_EQ(c, (std::vector<double>{0.0, 0.0}));
}

TEST(ContoursTest, LabelDarkComponents) {
    VLMatrix diag = MakeImage(4, 4, {{1, 1}, {2, 2}});
    VLMatrix labels;
    // The count includes the background label 0. The two diagonal pixels are separate with 4
    // neighbours, giving 3, and joined with 8, giving 2.
    EXPECT_EQ(LabelDarkComponents(&diag, &labels, 4), 3);
    EXPECT_EQ(LabelDarkComponents(&diag, &labels, 8), 2);
    ASSERT_EQ(labels.Type(), CV_16UC1);
    EXPECT_EQ(labels.Mat().at<uint16_t>(2, 2), 1);
    EXPECT_EQ(labels.Mat().at<uint16_t>(0, 0), 0);

    // Numbered by the first pixel in row-major order: the region starting on
    // row 0 comes first even though the other starts further left.
    VLMatrix order = MakeImage(4, 8, {{0, 1}, {0, 2}, {6, 0}, {6, 1}});
    // The same labels matrix last held a 4 x 4 result; reading column 6 below relies on the call
    // giving it the new size.
    EXPECT_EQ(LabelDarkComponents(&order, &labels, 8), 3);
    EXPECT_EQ(labels.Mat().at<uint16_t>(0, 6), 1);
    EXPECT_EQ(labels.Mat().at<uint16_t>(1, 0), 2);

    EXPECT_EQ(LabelDarkComponents(nullptr, &labels, 8), 0);
    EXPECT_EQ(LabelDarkComponents(&diag, nullptr, 8), 0);
}

TEST(ContoursTest, FloodFillImage) {
    VLMatrix img = MakeImage(5, 5, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}});  // dark wall in column 2
    const double value[4] = {100, 0, 0, 0};
    VLPoint_<int> seed(0, 0);
    // The wall in column 2 confines the fill to columns 0 and 1, and the result is the number of
    // filled pixels, 2 x 5 = 10.
    EXPECT_EQ(FloodFillImage(&img, &seed, value, 4), 10);
    EXPECT_EQ(img.Mat().at<uint8_t>(4, 1), 100);
    EXPECT_EQ(img.Mat().at<uint8_t>(0, 3), 255);

    // x = 5 is one past the last column, so nothing is filled and the result is 0.
    VLPoint_<int> outside(5, 0);
    EXPECT_EQ(FloodFillImage(&img, &outside, value, 4), 0);
    EXPECT_EQ(FloodFillImage(nullptr, &seed, value, 4), 0);
}
