// Probe lines across a 12-megapixel binary image: 10,000 lines per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

using namespace velorin;

namespace {

// Times the walking of fixed pseudo-random lines over a barred image, once with binary probe lines
// that split into runs and once with grey probe lines that collect samples. The image is built
// once and kept, while the lines are generated again from the same seed before each benchmark's
// timed loop, so all benchmarks walk the same set. The last benchmark times the grey probe lines
// and cv::LineIterator in turn and reports the ratio of their times.
const int kWidth = 4000;
const int kHeight = 3000;
const int kLines = 10000;

// Vertical bars of varying width, so every line cuts many runs.
const VLMatrix& BarImage() {
    static VLMatrix image = [] {
        // One row of bars is composed and copied to every height, which makes the bars exactly
        // vertical.
        VLMatrix m(kHeight, kWidth, CV_8UC1);
        std::vector<uint8_t> row(kWidth);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> widths(2, 9);
        int x = 0, colour = 0;
        while (x < kWidth) {
            const int w = widths(rng);
            // The check on x inside the loop cuts the last bar at the right edge, so the row
            // buffer is never overrun.
            for (int i = 0; i < w && x < kWidth; ++i) row[static_cast<size_t>(x++)] = static_cast<uint8_t>(colour);
            // Flips between 0 and 255, beginning with a black bar at the left.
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
    // Angles stay within 0.6 radians of horizontal, about 34 degrees, so even the shortest line
    // advances 82 pixels in x and crosses several bars of 2 to 9 pixels.
    std::uniform_real_distribution<double> angles(-0.6, 0.6);
    std::vector<std::pair<VLPoint_<int>, VLPoint_<int>>> lines;
    for (int i = 0; i < kLines; ++i) {
        const VLPoint_<int> s(xs(rng), ys(rng));
        const double a = angles(rng);
        const int len = lens(rng);
        // Only the start is sure to lie in the image. A line of length 1500 starting near the
        // right edge ends far outside it, so both walkers have to cope with such ends.
        lines.emplace_back(s, VLPoint_<int>(s.x + static_cast<int>(len * std::cos(a)),
                                            s.y + static_cast<int>(len * std::sin(a))));
    }
    return lines;
}

void BM_BinaryProbeLines(benchmark::State& state) {
    const VLMatrix& image = BarImage();
    const auto lines = Lines();
    // One parameter block serves all lines; only start and end change, so its setup stays out of
    // the timed loop.
    BinaryProbeLineParams p;
    p.image = &image;
    // Takes the values 0, 1 and 3 from the registrations below.
    p.runMode = static_cast<int32_t>(state.range(0));
    p.voteNeighbours = 2;
    p.runReserve = 256;
    int64_t runs = 0, samples = 0;
    for (auto _ : state) {
        for (const auto& l : lines) {
            p.start = l.first;
            p.end = l.second;
            VL_BinaryImageProbeLine line(p, 1);
            // Done before the runs are counted, so runs/line describes the list after this step
            // and its cost is part of the time.
            line.NormalizeRuns(true);
            runs += static_cast<int64_t>(line.runs.size());
            samples += static_cast<int64_t>(line.probePoints.size());
            benchmark::DoNotOptimize(line.runs.data());
        }
    }
    // Dividing by iterations times lines gives an average: 3,000,000 runs over 2 iterations of
    // 10,000 lines is 150 a line.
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

// Nearest library equivalent: walking the same lines with cv::LineIterator into a buffer.
// Both run in one benchmark so the printed ratio compares like with like.
void BM_ProbeLinesVsLineIterator(benchmark::State& state) {
    const VLMatrix& image = BarImage();
    const auto lines = Lines();
    // An 8-connected walk visits one pixel per step of the longer axis, at most 1501 for these
    // lines, so the buffer bound in the loop below does not cut any short.
    std::vector<uint8_t> buffer(4096);
    double ratio = 0.0;
    auto ours = [&] {
        for (const auto& l : lines) {
            VL_ScaleImageProbeLine line(&image, l.first, l.second, 0);
            benchmark::DoNotOptimize(line.greyValues->Data());
        }
    };
    auto library = [&] {
        for (const auto& l : lines) {
            // LineIterator clips the line to the image, so ends beyond the border need no handling
            // here.
            cv::LineIterator it(image.Mat(), cv::Point(l.first.x, l.first.y), cv::Point(l.second.x, l.second.y), 8);
            // The first dereference of the iterator gives a pixel pointer, the second the grey
            // value.
            for (int i = 0; i < it.count && i < static_cast<int>(buffer.size()); ++i, ++it) buffer[i] = **it;
            benchmark::DoNotOptimize(buffer.data());
        }
    };
    auto seconds = [](const std::function<void()>& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        // Alternate the order so neither side runs on the other's warm cache only.
        const double a1 = seconds(ours), b1 = seconds(library), b2 = seconds(library), a2 = seconds(ours);
        // Overwritten on each pass, so the counter and the printed line show the last of the three
        // iterations.
        ratio = (a1 + a2) / (b1 + b2);
    }
    state.counters["ratio"] = ratio;
    std::printf("grey probe lines / cv::LineIterator (%d lines): %.2f\n", kLines, ratio);
}
BENCHMARK(BM_ProbeLinesVsLineIterator)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
