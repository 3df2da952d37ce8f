// Bounding boxes and areas of the dark components of a 12-megapixel grey image: the engine's
// run-based pass against the library's labelling with statistics, at both connectivities.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "SmoothNoiseField.h"
#include "imaging/DarkComponents.h"

using namespace velorin;

namespace {

constexpr int kLevel = 100;

// 4000 x 3000: smooth shading with blobs at several scales and fine noise, like a blurred photo;
// about an eighth of it at or below the level.
const cv::Mat& BlurredPhoto() {
    static const cv::Mat image = [] {
        const int rows = 3000, cols = 4000;
        cv::RNG rng(271828);
        const int cells[] = {6, 30, 150, 750};
        const float weights[] = {20, 30, 25, 20};
        const cv::Mat acc = imagebench::SmoothNoiseField(rows, cols, rng, cells, weights, 6.0, 128.0f);
        cv::Mat grey;
        acc.convertTo(grey, CV_8U);
        return grey;
    }();
    return image;
}

// Serial, as the reader runs the library during a read.
struct SerialLibrary {
    int before = cv::getNumThreads();
    SerialLibrary() { cv::setNumThreads(1); }
    ~SerialLibrary() { cv::setNumThreads(before); }
};

void BM_EngineDarkComponents(benchmark::State& state) {
    VLMatrix grey;
    grey.Mat() = BlurredPhoto();
    const int connectivity = static_cast<int>(state.range(0));
    size_t count = 0;
    for (auto _ : state) {
        const std::vector<DarkComponent> found = FindDarkComponents(grey, kLevel, connectivity);
        count = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["components"] = static_cast<double>(count);
}
BENCHMARK(BM_EngineDarkComponents)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_LibraryComponentsWithStats(benchmark::State& state) {
    const cv::Mat& grey = BlurredPhoto();
    const int connectivity = static_cast<int>(state.range(0));
    const SerialLibrary serial;
    int count = 0;
    for (auto _ : state) {
        cv::Mat labels, stats, centroids;
        count = cv::connectedComponentsWithStats(grey <= kLevel, labels, stats, centroids, connectivity, CV_32S) - 1;
        benchmark::DoNotOptimize(stats.data);
    }
    state.counters["components"] = static_cast<double>(count);
}
BENCHMARK(BM_LibraryComponentsWithStats)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
