// Probe lines across a 12-megapixel binary image: 10,000 lines per iteration.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/ProbeLine.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

const int kWidth = 4000;
const int kHeight = 3000;
const int kLines = 10000;

// Vertical bars of varying width, so every line cuts many runs.
const VLMatrix& BarImage() {
    static VLMatrix image = [] {
        VLMatrix m(kHeight, kWidth, CV_8UC1);
        std::vector<uint8_t> row(kWidth);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> widths(2, 9);
        int x = 0, colour = 0;
        while (x < kWidth) {
            const int w = widths(rng);
            for (int i = 0; i < w && x < kWidth; ++i) row[static_cast<size_t>(x++)] = static_cast<uint8_t>(colour);
            colour = 255 - colour;
        }
        for (int y = 0; y < kHeight; ++y) std::copy(row.begin(), row.end(), m.Ptr<uint8_t>(y));
        return m;
    }();
    return image;
}

std::vector<std::pair<VLPoint_<int>, VLPoint_<int>>> Lines() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> xs(0, kWidth - 1), ys(0, kHeight - 1), lens(100, 1500);
    std::uniform_real_distribution<double> angles(-0.6, 0.6);
    std::vector<std::pair<VLPoint_<int>, VLPoint_<int>>> lines;
    for (int i = 0; i < kLines; ++i) {
        const VLPoint_<int> s(xs(rng), ys(rng));
        const double a = angles(rng);
        const int len = lens(rng);
        lines.emplace_back(s, VLPoint_<int>(s.x + static_cast<int>(len * std::cos(a)),
                                            s.y + static_cast<int>(len * std::sin(a))));
    }
    return lines;
}

void BM_BinaryProbeLines(benchmark::State& state) {
    const VLMatrix& image = BarImage();
    const auto lines = Lines();
    BinaryProbeLineParams p;
    p.image = &image;
    p.runMode = static_cast<int32_t>(state.range(0));
    p.voteNeighbours = 2;
    p.runReserve = 256;
    int64_t runs = 0, samples = 0;
    for (auto _ : state) {
        for (const auto& l : lines) {
            p.start = l.first;
            p.end = l.second;
            VL_BinaryImageProbeLine line(p, 1);
            line.NormalizeRuns(true);
            runs += static_cast<int64_t>(line.runs.size());
            samples += static_cast<int64_t>(line.probePoints.size());
            benchmark::DoNotOptimize(line.runs.data());
        }
    }
    state.counters["runs/line"] = benchmark::Counter(static_cast<double>(runs) / (state.iterations() * kLines));
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BinaryProbeLines)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GreyProbeLines(benchmark::State& state) {
    const VLMatrix& image = BarImage();
    const auto lines = Lines();
    int64_t samples = 0;
    for (auto _ : state) {
        for (const auto& l : lines) {
            VL_ScaleImageProbeLine line(&image, l.first, l.second, 2);
            samples += line.greyValues->Length();
            benchmark::DoNotOptimize(line.greyValues->Data());
        }
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GreyProbeLines)->Unit(benchmark::kMillisecond);

}  // namespace
