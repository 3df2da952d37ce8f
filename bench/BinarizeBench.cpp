// Local-block binarization of a 12-megapixel grey image against the library's mean
// adaptive threshold with the same block size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/Binarization.h"
#include "imaging/Threshold.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

// Rows times columns is 12,000,000, so each iteration over the image counts as 12 Mpix in the rate
// counters.
constexpr int kRows = 3000;
constexpr int kCols = 4000;
// cv::adaptiveThreshold accepts only odd block sizes above 1, so any replacement value has to stay
// odd.
constexpr int kBlock = 101;  // what the automatic rule picks at this size

// The image is built on the first call and kept for the life of the process. The benchmarks call
// this before their timed loops, so the drawing cost stays out of the results.
const cv::Mat& TestImage() {
    static const cv::Mat image = [] {
        // Smooth shading with printed-looking bars and noise on top.
        cv::Mat m(kRows, kCols, CV_8UC1);
        for (int y = 0; y < kRows; ++y) {
            uint8_t* p = m.ptr<uint8_t>(y);
            for (int x = 0; x < kCols; ++x) {
                // Shade runs from 120 at the top left to 120 + 6998 / 100 = 189 at the bottom
                // right. With at most 15 of noise added the sum peaks at 204, so the 8-bit
                // addition never saturates.
                const int shade = 120 + (x + y) / 100;
                // Bars are 13 pixels wide and repeat every 39: columns 0 to 12 are dark, 13 to 38
                // light. They appear in alternate bands of 400 rows, so rows 400 to 799 hold
                // shading alone.
                const bool bar = ((x / 13) % 3 == 0) && (y / 400) % 2 == 0;
                p[x] = static_cast<uint8_t>(bar ? shade / 4 : shade);
            }
        }
        cv::Mat noise(kRows, kCols, CV_8UC1);
        cv::RNG rng(42);
        // The upper bound is exclusive, giving noise of 0 to 15. The fixed seed above keeps the
        // pixels the same from run to run.
        rng.fill(noise, cv::RNG::UNIFORM, 0, 16);
        m += noise;
        return m;
    }();
    return image;
}

// Times f separately for each run, sorts the durations and returns the element at size / 2, so a
// single slow run does not shift the result. Five runs give the third smallest; an even count
// gives the upper of the two middle values. At least one run is required.
double MedianSeconds(const std::function<void()>& f, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void BM_BinarizeImageLocalBlock(benchmark::State& state) {
    VLMatrix src;
    src.m_mat = TestImage();
    VLMatrix dst;
    for (auto _ : state) {
        BinarizeImage(src, dst, kBlock, kBlock, 10, -1);
        benchmark::DoNotOptimize(dst.m_mat.data);
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kRows) * kCols * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BinarizeImageLocalBlock)->Unit(benchmark::kMillisecond);

void BM_OpenCvAdaptiveThresholdMean(benchmark::State& state) {
    const cv::Mat& src = TestImage();
    // Declared outside the loop so that OpenCV can keep the output buffer: size and type do not
    // change, and only the first iteration allocates.
    cv::Mat dst;
    for (auto _ : state) {
        cv::adaptiveThreshold(src, dst, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, kBlock, 10);
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kRows) * kCols * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCvAdaptiveThresholdMean)->Unit(benchmark::kMillisecond);

// The local block threshold with the vacancy fill after it (cell statistics, candidate marking
// and region growing): the fill's share over the threshold alone.
void BM_BinImgWithFillInnerSpace(benchmark::State& state) {
    VLMatrix src;
    src.m_mat = TestImage();
    VLMatrix dst;
    for (auto _ : state) {
        BinImgWithFillInnerSpace(src, dst, kBlock, kBlock, 10, 1, true, -1);
        benchmark::DoNotOptimize(dst.m_mat.data);
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kRows) * kCols * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BinImgWithFillInnerSpace)->Unit(benchmark::kMillisecond);

// Both in one run so the printed ratio compares like with like.
void BM_BinarizeVsOpenCvRatio(benchmark::State& state) {
    VLMatrix src;
    src.m_mat = TestImage();
    VLMatrix dst;
    cv::Mat ref;
    double ratio = 0.0;
    for (auto _ : state) {
        // Ours runs five times in a row, then the library five times; each side contributes its
        // median.
        const double ours = MedianSeconds([&] { BinarizeImage(src, dst, kBlock, kBlock, 10, -1); }, 5);
        const double lib = MedianSeconds(
            [&] { cv::adaptiveThreshold(src.m_mat, ref, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, kBlock, 10); },
            5);
        // Below 1 the engine is faster: 12 ms against 10 ms gives 1.2.
        ratio = ours / lib;
        state.counters["ours_ms"] = ours * 1e3;
        state.counters["opencv_ms"] = lib * 1e3;
    }
    state.counters["ratio"] = ratio;
    std::printf("BinarizeImage / cv::adaptiveThreshold (block %d, %dx%d): %.2f\n", kBlock, kCols, kRows, ratio);
}
// One iteration is enough because it already holds ten timed calls. The time the framework prints
// covers all ten, so the counters carry the result.
BENCHMARK(BM_BinarizeVsOpenCvRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
