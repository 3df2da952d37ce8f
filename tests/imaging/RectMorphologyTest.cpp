/*
 * Compares RectMorphology pixel for pixel with OpenCV's morphologyEx over random images, and
 * checks which inputs it turns down. Its return value tells whether it did the work: false means
 * the caller still has to use the library.
 */
#include "imaging/RectMorphology.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// Maps the operation index taken by RectMorphology to the library constant. The index must be 0 to
// 3, as it is not checked here.
int LibraryOp(int index) {
    const int ops[4] = {cv::MORPH_DILATE, cv::MORPH_ERODE, cv::MORPH_CLOSE, cv::MORPH_OPEN};
    return ops[index];
}

}  // namespace

// Against the library's morphology with a rectangle and its default constant border: every
// operation, odd and even sides (the anchor then sits off the middle), images thinner than the
// rectangle, grey and two-level pixels.
TEST(RectMorphology, EqualsTheLibraryForEveryOperationAndSide) {
    // The fixed seed makes a failure repeatable.
    cv::RNG rng(49);
    const cv::Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {3, 2}, {17, 13}, {64, 31}};
    const cv::Size sides[] = {{1, 1}, {1, 2}, {1, 3}, {1, 6}, {1, 9}, {2, 1}, {4, 3}, {3, 3}, {5, 8}, {12, 12}};
    int compared = 0;
    for (const cv::Size& size : sizes)
        for (int twoLevel = 0; twoLevel < 2; ++twoLevel) {
            cv::Mat src(size, CV_8UC1);
            rng.fill(src, cv::RNG::UNIFORM, 0, 256);
            if (twoLevel) cv::threshold(src, src, 100, 255, cv::THRESH_BINARY);
            for (const cv::Size& side : sides)
                for (int index = 0; index < 4; ++index) {
                    // A deep copy, since assigning a cv::Mat would share the pixels and hide a
                    // write to the source.
                    const cv::Mat before = src.clone();
                    cv::Mat expected, got;
                    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, side);
                    cv::morphologyEx(src, expected, LibraryOp(index), element, cv::Point(-1, -1), 1,
                                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
                    ASSERT_TRUE(velorin::RectMorphology(src, got, index, side.width, side.height));
                    // Sizes must agree first, because cv::norm throws on matrices of different
                    // size. A maximum difference of 0 then means that all pixels are equal.
                    ASSERT_EQ(got.size(), expected.size());
                    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0)
                        << "image " << size << " side " << side << " index " << index << " two-level " << twoLevel;
                    EXPECT_EQ(cv::norm(src, before, cv::NORM_INF), 0) << "the source was written";
                    ++compared;
                }
        }
    EXPECT_EQ(compared, 6 * 2 * 10 * 4);
}

// Three channels, 16-bit pixels, an index past 3 and a side of 0 are each refused, and dst must
// stay unallocated through all four.
TEST(RectMorphology, LeavesOtherInputsToTheLibrary) {
    cv::Mat colour(4, 4, CV_8UC3, cv::Scalar::all(7)), grey(4, 4, CV_8UC1, cv::Scalar(7)), dst;
    EXPECT_FALSE(velorin::RectMorphology(colour, dst, 0, 3, 3));
    EXPECT_FALSE(velorin::RectMorphology(cv::Mat(4, 4, CV_16UC1), dst, 0, 3, 3));
    EXPECT_FALSE(velorin::RectMorphology(grey, dst, 4, 3, 3));
    EXPECT_FALSE(velorin::RectMorphology(grey, dst, 1, 0, 3));
    EXPECT_TRUE(dst.empty());
}
