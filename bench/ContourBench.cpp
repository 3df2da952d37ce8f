// Contour extraction on a 12-megapixel binary photo-like image: the engine's
// dark-pixel scan against the library's findContours on the same objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "SmoothNoiseField.h"
#include "imaging/Contours.h"

using namespace velorin;

namespace {

// 4000 x 3000: blobs at several scales (shading, print, texture) plus a block
// of bars, thresholded to 0/255 with dark objects.
const cv::Mat& PhotoLikeBinary() {
    // Built once and then shared, so the benchmarks trace identical pixels and none of them times
    // the drawing.
    static const cv::Mat image = [] {
        const int rows = 3000, cols = 4000;
        cv::RNG rng(12345);
        const int cells[] = {8, 40, 200, 1000};
        const float weights[] = {0.8f, 1.0f, 0.7f, 0.5f};
        cv::Mat binary = imagebench::SmoothNoiseField(rows, cols, rng, cells, weights, 0.05) > 0.1f;  // 255 light, 0 dark
        // Bars go on after thresholding, so they stay solid black whatever the noise left there.
        // There are 100 of them, at columns 600 to 1788, covering rows 1200 to 1699.
        for (int x = 600; x < 1800; x += 12) {
            // Widths cycle from 3 to 7: column 600 gives 3 + 50 % 5 = 3, column 612 gives 4. With
            // a step of 12 the space to the next bar is 9 down to 5 pixels, so neighbouring bars
            // never touch.
            const int w = 3 + (x / 12) % 5;
            cv::rectangle(binary, cv::Rect(x, 1200, w, 500), cv::Scalar(0), cv::FILLED);
        }
        return binary;
    }();
    return image;
}

const cv::Mat& PhotoLikeObjects() {
    // findContours traces nonzero pixels, while the engine is given the image with dark objects.
    // Comparing with 0 turns the dark pixels into 255, and keeping the result static leaves the
    // inversion out of the library's time.
    static const cv::Mat objects = PhotoLikeBinary() == 0;
    return objects;
}

// Returns the seconds of one extraction. The vectors start empty, so their growth is timed, but
// they are freed after the second clock reading. The count is written only when a pointer is
// given.
double RunEngine(const VLMatrix& img, size_t* count) {
    std::vector<ContourPoints> contours;
    std::vector<ContourHierarchyRecord> hierarchy;
    auto t0 = std::chrono::steady_clock::now();
    VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, nullptr, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    if (count) *count = contours.size();
    return std::chrono::duration<double>(t1 - t0).count();
}

double RunLibrary(const cv::Mat& objects, size_t* count) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    auto t0 = std::chrono::steady_clock::now();
    // RETR_TREE builds the full nesting and CHAIN_APPROX_NONE stores every boundary point, so the
    // library does not save time by compressing the output.
    cv::findContours(objects, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    auto t1 = std::chrono::steady_clock::now();
    if (count) *count = contours.size();
    return std::chrono::duration<double>(t1 - t0).count();
}

// Ignores its argument, so the null passed beside it is fine. RunEngine passes no callback at all.
bool NeverStop(void*) { return false; }

void BM_EngineFindContours(benchmark::State& state) {
    VLMatrix img;
    img.Mat() = PhotoLikeBinary();
    size_t count = 0;
    for (auto _ : state) {
        // Being local to the loop body, the vectors are allocated and freed inside the measured
        // time, unlike in RunEngine.
        std::vector<ContourPoints> contours;
        std::vector<ContourHierarchyRecord> hierarchy;
        VLContour::FindContours(&img, 3, 1, &contours, &hierarchy, false, &NeverStop, nullptr);
        count = contours.size();
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(count);
}
BENCHMARK(BM_EngineFindContours)->Unit(benchmark::kMillisecond);

void BM_LibraryFindContours(benchmark::State& state) {
    const cv::Mat& objects = PhotoLikeObjects();
    size_t count = 0;
    for (auto _ : state) {
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(objects, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        count = contours.size();
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(count);
}
BENCHMARK(BM_LibraryFindContours)->Unit(benchmark::kMillisecond);

// Alternates the two so that both see the same machine load; reports the
// ratio of the best times (engine / library, target at most 1.3).
void BM_ContourRatio(benchmark::State& state) {
    VLMatrix img;
    img.Mat() = PhotoLikeBinary();
    const cv::Mat& objects = PhotoLikeObjects();
    // Larger than any real duration, so the first pass always replaces it.
    double bestEngine = 1e30, bestLibrary = 1e30;
    size_t nEngine = 0, nLibrary = 0;
    for (auto _ : state) {
        // Keeping the minimum discards passes slowed by other work on the machine; the counts are
        // those of the last pass.
        bestEngine = std::min(bestEngine, RunEngine(img, &nEngine));
        bestLibrary = std::min(bestLibrary, RunLibrary(objects, &nLibrary));
    }
    // For example, 26 ms against 20 ms gives 1.3, right at the target.
    const double ratio = bestEngine / bestLibrary;
    state.counters["engine_ms"] = bestEngine * 1000.0;
    state.counters["library_ms"] = bestLibrary * 1000.0;
    state.counters["ratio"] = ratio;
    std::printf("contour extraction 4000x3000: engine %.1f ms (%zu contours), findContours %.1f ms (%zu contours), "
                "ratio %.3f\n",
                bestEngine * 1000.0, nEngine, bestLibrary * 1000.0, nLibrary, ratio);
}
// Eight passes give each side eight chances at its best time. The time shown by the framework is
// for an engine and library pair together.
BENCHMARK(BM_ContourRatio)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
