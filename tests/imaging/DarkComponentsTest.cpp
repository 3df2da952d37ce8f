#include "imaging/DarkComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

using namespace velorin;

namespace {

VLMatrix Grey(const cv::Mat& m) {
    VLMatrix g;
    g.Mat() = m;
    return g;
}

// The library's measure of the same pixels, component for component and in its label order.
void ExpectLikeLibrary(const cv::Mat& grey, int level, int connectivity, const std::string& what) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(grey <= level, labels, stats, centroids, connectivity, CV_32S);
    const std::vector<DarkComponent> found = FindDarkComponents(Grey(grey), level, connectivity);
    ASSERT_EQ(found.size(), static_cast<size_t>(count - 1)) << what;
    for (int c = 1; c < count; ++c) {
        const DarkComponent& d = found[static_cast<size_t>(c - 1)];
        const bool same = d.left == stats.at<int32_t>(c, cv::CC_STAT_LEFT) &&
                          d.top == stats.at<int32_t>(c, cv::CC_STAT_TOP) &&
                          d.width == stats.at<int32_t>(c, cv::CC_STAT_WIDTH) &&
                          d.height == stats.at<int32_t>(c, cv::CC_STAT_HEIGHT) &&
                          d.area == stats.at<int32_t>(c, cv::CC_STAT_AREA) &&
                          static_cast<double>(d.sumX) / d.area == centroids.at<double>(c, 0) &&
                          static_cast<double>(d.sumY) / d.area == centroids.at<double>(c, 1);
        ASSERT_TRUE(same) << what << " component " << c << " of " << count - 1;
    }
}

}  // namespace

// Random pixels of every density and smooth blobs of several sizes, widths on and off the
// 64-pixel words, both connectivities, serial and (large images) on the library's threads.
TEST(DarkComponents, SameComponentsInTheSameOrderAsTheLibrary) {
    cv::RNG rng(20261218);
    const int before = cv::getNumThreads();
    for (int trial = 0; trial < 300; ++trial) {
        const bool large = trial % 60 == 0;
        const int rows = large ? 1000 + rng.uniform(0, 40) : rng.uniform(1, 90);
        const int cols = large ? 1300 + rng.uniform(0, 70) : rng.uniform(1, 200);
        cv::Mat grey(rows, cols, CV_8UC1);
        if (trial % 2 == 0) {
            rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
        } else {
            // Smooth noise: large, winding components with holes.
            const int cell = rng.uniform(2, 12);
            cv::Mat small(rows / cell + 2, cols / cell + 2, CV_8UC1);
            rng.fill(small, cv::RNG::UNIFORM, 0, 256);
            cv::resize(small, grey, grey.size(), 0, 0, cv::INTER_LINEAR);
        }
        const int level = rng.uniform(0, 256);
        cv::setNumThreads(trial % 3 == 0 ? before : 1);
        for (const int connectivity : {4, 8})
            ExpectLikeLibrary(grey, level, connectivity,
                              "trial " + std::to_string(trial) + " " + std::to_string(rows) + "x" +
                                  std::to_string(cols) + " level " + std::to_string(level) + " connectivity " +
                                  std::to_string(connectivity));
    }
    cv::setNumThreads(before);
}

// 8-connected sets are numbered by their first 2 x 2 block, 4-connected ones by their first pixel:
// a set starting a row lower but further left comes first only in blocks.
TEST(DarkComponents, OrderOfSetsStartingInOnePairOfRows) {
    cv::Mat grey(4, 8, CV_8UC1, cv::Scalar(200));
    grey.at<uint8_t>(0, 6) = 10;  // B: first pixel (6, 0), block (3, 0)
    grey.at<uint8_t>(1, 2) = 10;  // A: first pixel (2, 1), block (1, 0)
    grey.at<uint8_t>(2, 2) = 10;
    struct Case {
        int connectivity, firstLeft, firstArea;
    };
    for (const Case& c : {Case{8, 2, 2}, Case{4, 6, 1}}) {
        const std::vector<DarkComponent> found = FindDarkComponents(Grey(grey), 10, c.connectivity);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].left, c.firstLeft) << c.connectivity;
        EXPECT_EQ(found[0].area, c.firstArea) << c.connectivity;
    }
}

// The level itself counts as dark; below every pixel nothing does, at 255 everything does.
TEST(DarkComponents, LevelBounds) {
    cv::Mat grey(3, 70, CV_8UC1, cv::Scalar(100));
    grey.at<uint8_t>(1, 65) = 101;
    struct Case {
        int level;
        size_t count;
        int area;
    };
    for (const Case& c : {Case{-1, 0, 0}, Case{99, 0, 0}, Case{100, 1, 209}, Case{255, 1, 210}}) {
        const std::vector<DarkComponent> found = FindDarkComponents(Grey(grey), c.level, 4);
        ASSERT_EQ(found.size(), c.count) << c.level;
        if (c.count) {
            EXPECT_EQ(found[0].area, c.area) << c.level;
            EXPECT_EQ(found[0].width, 70) << c.level;
            EXPECT_EQ(found[0].height, 3) << c.level;
        }
    }
}
