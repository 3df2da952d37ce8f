// The exhaustive region-grid line fit of a resampled (deformed) DataMatrix: one boundary of a
// 400 x 400 image at 10 px a module searched over 100 x 100 line pairs. Beside it the same pairs
// scored line by line through EdgeContrastScore (pixel walks), and the nearest OpenCV call:
// cv::LineIterator counting the dark pixels of every pair's line.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/VLObject.h"
#include "decode/DMSampler.h"
#include "imaging/VLMatrix.h"

using velorin::VLMatrix;
using velorin::VLRef;
using velorin::VL_LineSegmentEnhanced;
using velorin::qtx::DMSampler;

namespace {

const int kSize = 400;
const float kModule = 10.0f;

// A symbol's bottom solid side bent by a gentle wave, over random modules.
struct Scene {
    Scene() : bin(new VLMatrix(kSize, kSize, CV_8UC1)), grey(new VLMatrix(kSize, kSize, CV_8UC1)) {
        std::mt19937 rng(5);
        std::vector<uint8_t> modules(40 * 40);
        for (uint8_t& m : modules) m = rng() % 2;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const int bend = static_cast<int>(6 * std::sin(x / 60.0));
                const int my = (y + bend) / 10, mx = x / 10;
                const bool dark = my == 37 || (my < 37 && my > 1 && modules[static_cast<size_t>(my * 40 + mx)]);
                bin->Ptr<uint8_t>(y)[x] = dark ? 0 : 255;
                grey->Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(dark ? 30 + rng() % 30 : 200 + rng() % 40);
            }
    }
    VL_LineSegmentEnhanced Segment() const { return VL_LineSegmentEnhanced({20, 368}, {380, 372}); }
    VLRef<VLMatrix> bin, grey;
};

void BM_DMGridLineFitExhaustive(benchmark::State& state) {
    Scene scene;
    DMSampler sampler(scene.bin, scene.grey, nullptr, nullptr, false);
    for (auto _ : state) {
        VL_LineSegmentEnhanced segment = scene.Segment();
        benchmark::DoNotOptimize(sampler.FitGridLineExhaustive(segment, true, false, kModule));
    }
    state.counters["lines/s"] = benchmark::Counter(100.0 * 100.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DMGridLineFitExhaustive)->Unit(benchmark::kMillisecond);

// Every pair scored on its own (pixel walks): what the fit cost before its prefix tables.
void BM_DMGridLineScoreEachPair(benchmark::State& state) {
    Scene scene;
    DMSampler sampler(scene.bin, scene.grey, nullptr, nullptr, false);
    const VL_LineSegmentEnhanced base = scene.Segment();
    for (auto _ : state) {
        int best = INT_MIN;
        for (int a = 1; a <= 100; ++a)
            for (int b = 1; b <= 100; ++b) {
                VL_LineSegmentEnhanced line(base);
                line.start.y = base.start.y - 50 + a;
                line.end.y = base.end.y - 50 + b;
                best = std::max(best, sampler.EdgeContrastScore(line, true, false));
            }
        benchmark::DoNotOptimize(best);
    }
    state.counters["lines/s"] = benchmark::Counter(100.0 * 100.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DMGridLineScoreEachPair)->Unit(benchmark::kMillisecond);

// Nearest library equivalent: the dark pixels of every pair's line through cv::LineIterator.
void BM_DMGridLineCountVsLineIterator(benchmark::State& state) {
    Scene scene;
    const VL_LineSegmentEnhanced base = scene.Segment();
    for (auto _ : state) {
        int64_t dark = 0;
        for (int a = 1; a <= 100; ++a)
            for (int b = 1; b <= 100; ++b) {
                cv::LineIterator it(scene.bin->Mat(), cv::Point(base.start.x, base.start.y - 50 + a),
                                    cv::Point(base.end.x, base.end.y - 50 + b), 8);
                for (int i = 0; i < it.count; ++i, ++it) dark += **it == 0 ? 1 : 0;
            }
        benchmark::DoNotOptimize(dark);
    }
    state.counters["lines/s"] = benchmark::Counter(100.0 * 100.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DMGridLineCountVsLineIterator)->Unit(benchmark::kMillisecond);

}  // namespace
