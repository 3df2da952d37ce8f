// Contour lines on a 12-megapixel binary image: the engine's contour scan,
// extraction and merging against the library's findContours followed by
// approxPolyDP on every contour.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "contour/ContourLineMerging.h"

using namespace velorin;

namespace {

// 4000 x 3000, 255 light and 0 dark: blocks of bars at several angles,
// rectangles, rings and speckle, the kind of straight-edged content the
// line localisation works on.
const cv::Mat& DocumentLikeBinary() {
    static const cv::Mat image = [] {
        const int rows = 3000, cols = 4000;
        cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(255));
        // A fixed seed makes the image repeatable. All the shapes below draw from this one
        // generator, so adding or moving a draw changes everything after it.
        cv::RNG rng(4242);
        for (int block = 0; block < 60; ++block) {
            // A block reaches at most 158 pixels sideways and 80 up or down from its centre, about
            // 177 to a corner. The 200-pixel margin therefore keeps it inside the image at any
            // angle.
            const cv::Point2f centre(rng.uniform(200.f, cols - 200.f), rng.uniform(200.f, rows - 200.f));
            const float angle = rng.uniform(0.f, 180.f);
            const int bars = rng.uniform(15, 40);
            float x = -150.f;
            // Stops at the drawn bar count or once the next bar would start 150 or more right of
            // the centre, whichever comes first. Bars and gaps are each 2 to 8 pixels, as the
            // upper bound 9 is exclusive.
            for (int b = 0; b < bars && x < 150.f; ++b) {
                const float w = static_cast<float>(rng.uniform(2, 9));
                // The bar is first laid out upright, and its corners are then turned about the
                // block centre rather than its own. That keeps the bars parallel and their spacing
                // intact.
                cv::RotatedRect bar(centre + cv::Point2f(x + w / 2, 0), cv::Size2f(w, 160.f), 0.f);
                cv::Point2f p[4];
                bar.points(p);
                std::vector<cv::Point> poly;
                const float a = angle * static_cast<float>(CV_PI) / 180.f;
                for (const cv::Point2f& q : p) {
                    const cv::Point2f d = q - centre;
                    // Standard rotation of the offset: at 90 degrees (10, 0) becomes (0, 10).
                    // Rounding to whole pixels gives slanted bars slightly uneven edges.
                    poly.emplace_back(cvRound(centre.x + d.x * std::cos(a) - d.y * std::sin(a)),
                                      cvRound(centre.y + d.x * std::sin(a) + d.y * std::cos(a)));
                }
                cv::fillConvexPoly(m, poly, cv::Scalar(0));
                x += w + static_cast<float>(rng.uniform(2, 9));
            }
        }
        for (int k = 0; k < 400; ++k) {
            // The margins match the largest rectangle: the last column is 3919 + 79 = 3998 and the
            // last row 2939 + 59 = 2998, so none is clipped.
            const cv::Point p(rng.uniform(0, cols - 80), rng.uniform(0, rows - 60));
            cv::rectangle(m, cv::Rect(p.x, p.y, rng.uniform(8, 80), rng.uniform(8, 60)), cv::Scalar(0),
                          rng.uniform(0, 2) ? cv::FILLED : 2);
        }
        // The radius is at most 39, so with a 3-pixel line the rings stay within the 50-pixel
        // margin.
        for (int k = 0; k < 150; ++k)
            cv::circle(m, cv::Point(rng.uniform(50, cols - 50), rng.uniform(50, rows - 50)), rng.uniform(5, 40),
                       cv::Scalar(0), 3);
        // Specks have radius 1 or 2 and may fall anywhere, so some are clipped at the border or
        // merge with other shapes.
        for (int k = 0; k < 20000; ++k)
            cv::circle(m, cv::Point(rng.uniform(0, cols), rng.uniform(0, rows)), rng.uniform(1, 3), cv::Scalar(0),
                       cv::FILLED);
        return m;
    }();
    return image;
}

// Builds a new contour image on every call, so extraction and merging never find lines left by an
// earlier pass. The set-up ends before the clock starts.
double RunEngine(size_t* lineCount) {
    VLContourImg image;
    image.m_binaryImage = new VLMatrix();
    image.m_binaryImage->Mat() = DocumentLikeBinary();
    image.m_width = image.m_binaryImage->Cols();
    image.m_height = image.m_binaryImage->Rows();
    auto t0 = std::chrono::steady_clock::now();
    ExtractAndMergeContourLines(&image, -1);
    auto t1 = std::chrono::steady_clock::now();
    // The line list may be null after the call; that is reported as zero lines.
    if (lineCount) *lineCount = image.m_contourLines ? image.m_contourLines->Size() : 0;
    return std::chrono::duration<double>(t1 - t0).count();
}

double RunLibrary(const cv::Mat& objects, size_t* segmentCount) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(objects, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    size_t segments = 0;
    std::vector<cv::Point> poly;
    for (const auto& c : contours) {
        // Short contours are not approximated, but finding them is still part of the measured
        // time.
        if (c.size() < 10) continue;
        // The curve is closed, so a polygon with k vertices also has k sides and the vertex count
        // serves as the segment count. The tolerance is 1.5 pixels.
        cv::approxPolyDP(c, poly, 1.5, true);
        segments += poly.size();
    }
    auto t1 = std::chrono::steady_clock::now();
    if (segmentCount) *segmentCount = segments;
    return std::chrono::duration<double>(t1 - t0).count();
}

// Alternates the two so that both see the same machine load; reports the
// ratio of the best times (engine / library).
void BM_ContourLineRatio(benchmark::State& state) {
    // Made once before the loop so that the inversion is not charged to the library.
    const cv::Mat objects = DocumentLikeBinary() == 0;
    double bestEngine = 1e30, bestLibrary = 1e30;
    size_t lines = 0, segments = 0;
    for (auto _ : state) {
        bestEngine = std::min(bestEngine, RunEngine(&lines));
        bestLibrary = std::min(bestLibrary, RunLibrary(objects, &segments));
    }
    const double ratio = bestEngine / bestLibrary;
    state.counters["engine_ms"] = bestEngine * 1000.0;
    state.counters["library_ms"] = bestLibrary * 1000.0;
    state.counters["ratio"] = ratio;
    // The two counts measure different things, merged lines and polygon vertices, and need not
    // agree.
    std::printf("contour lines 4000x3000: engine extract+merge %.1f ms (%zu lines), "
                "findContours+approxPolyDP %.1f ms (%zu polygon vertices), ratio %.3f\n",
                bestEngine * 1000.0, lines, bestLibrary * 1000.0, segments, ratio);
}
BENCHMARK(BM_ContourLineRatio)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
