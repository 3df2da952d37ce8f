// Region predetection of a 12-megapixel colour scene (colour, grey and hue contrast) against
// the least a caller would do by hand: cv::cvtColor to HSV plus cv::inRange.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <opencv2/imgproc.hpp>

#include "MatrixBenchSupport.h"
#include "imaging/VLMatrix.h"
#include "region/RegionPredetection.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Draws one synthetic scene, keeps it and its grey version in function-level statics, and runs
// region predetection over it in modes 4, 8 and 16. The plain benchmarks report predetection and
// the OpenCV colour threshold separately, while the last one times both in a single run and prints
// their ratios. Predetect builds its image wrapper, its settings entry and its result groups anew
// on each call, so that cost is part of the measured time.
constexpr int kRows = 3000;
constexpr int kCols = 4000;
constexpr int kThreads = 4;  // the template's default MaxAlgorithmThreadCount

const cv::Mat& Scene() {
    static const cv::Mat image = [] {
        // Shaded paper, rows of dark word boxes, a red label holding a black-and-white block
        // pattern, and some noise.
        cv::Mat m(kRows, kCols, CV_8UC3);
        for (int x = 0; x < kCols; ++x) {
            // Integer division makes the shade fall in steps of one every 200 columns, from 226 at
            // the left edge to 207 at the right.
            const int shade = 226 - 20 * x / kCols;
            m.col(x).setTo(cv::Scalar(shade, shade + 4, shade + 8));
        }
        for (int y = 200; y < 1300; y += 40)
            for (int x = 200; x < 1500; x += 120) cv::rectangle(m, {x, y + 4}, {x + 90, y + 18}, {70, 70, 70}, cv::FILLED);
        // Channels are in BGR order, so (40, 40, 205) is red.
        m(cv::Rect(2300, 1250, 1200, 900)).setTo(cv::Scalar(40, 40, 205));
        // This is a view into m, not a copy: what is drawn into it lands in the scene, inside the
        // red label.
        cv::Mat code = m(cv::Rect(2750, 1550, 330, 330));
        code.setTo(cv::Scalar(255, 255, 255));
        for (int y = 40; y < 290; y += 10)
            for (int x = 40; x < 290; x += 10)
                if (((x * 7 + y * 13) / 10) % 3 == 0) code(cv::Rect(x, y, 10, 10)).setTo(cv::Scalar(0, 0, 0));
        cv::Mat noise(kRows, kCols, CV_8UC3);
        // The fixed seed gives the same noise in every run. The upper bound is exclusive, so the
        // values are 0 to 7, and the addition saturates at 255 on the white cells.
        cv::RNG rng(32);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
        m += noise;
        return m;
    }();
    return image;
}

const cv::Mat& GreyScene() {
    static const cv::Mat grey = [] {
        cv::Mat g;
        cv::cvtColor(Scene(), g, cv::COLOR_BGR2GRAY);
        return g;
    }();
    return grey;
}

RegionPredetectionModeEntry Entry(int mode) {
    RegionPredetectionModeEntry e;
    e.Mode = mode;
    // Only mode 16 is given a colour triple; the other modes run with the entry's defaults.
    if (mode == 16) {
        ColourTriple red;
        red.Values[0] = 0;
        red.Values[1] = -1;
        red.Values[2] = 20;
        e.ForeAndBackgroundColours.push_back(red);
    }
    return e;
}

size_t Predetect(int mode) {
    VLMatrix image;
    // Mode 8 gets the single-channel scene, the others the BGR one. Assigning a cv::Mat shares its
    // pixels, so no 12-megapixel copy enters the time.
    image.m_mat = mode == 8 ? GreyScene() : Scene();
    RegionOfInterestGroups groups;
    PredetectRegionsOfInterest(&image, groups, kThreads, 0, Entry(mode));
    // Counts the regions of the first group only, and zero when no group was produced.
    return groups.empty() ? 0 : groups[0].size();
}

void HsvInRange(cv::Mat& hsv, cv::Mat& mask) {
    // The label's base colour has hue 0, saturation about 205 and value 205, well inside the
    // saturation and value limits below.
    cv::cvtColor(Scene(), hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, cv::Scalar(0, 70, 50), cv::Scalar(10, 255, 255), mask);
}

void BM_Predetection(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    size_t regions = 0;
    for (auto _ : state) benchmark::DoNotOptimize(regions = Predetect(mode));
    state.counters["regions"] = static_cast<double>(regions);
    // Each iteration covers 3000 * 4000 / 1e6 = 12 megapixels, and kIsRate divides the total by
    // the elapsed time.
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kRows) * kCols * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Predetection)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_OpenCvHsvInRange(benchmark::State& state) {
    // Kept outside the loop so that OpenCV reuses the buffers after the first pass instead of
    // allocating them each time.
    cv::Mat hsv, mask;
    for (auto _ : state) {
        HsvInRange(hsv, mask);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_OpenCvHsvInRange)->Unit(benchmark::kMillisecond);

// Each mode and the OpenCV pair in one run so the printed ratios compare like with like.
void BM_PredetectionVsOpenCvRatio(benchmark::State& state) {
    cv::Mat hsv, mask;
    for (auto _ : state) {
        // The OpenCV pair is measured once, and all three modes are divided by that same figure. A
        // mode at 30 ms against 20 ms prints 1.50; below 1 predetection is the faster.
        const double lib = matrixbench::MedianSeconds([&] { HsvInRange(hsv, mask); }, 5, 1);
        state.counters["opencv_ms"] = lib * 1e3;
        for (int mode : {4, 8, 16}) {
            const double ours = matrixbench::MedianSeconds([&] { Predetect(mode); }, 5, 1);
            state.counters["mode" + std::to_string(mode) + "_ms"] = ours * 1e3;
            std::printf("Predetection mode %d / (cv::cvtColor HSV + cv::inRange) (%dx%d): %.2f ms / %.2f ms = %.2f\n",
                        mode, kCols, kRows, ours * 1e3, lib * 1e3, ours / lib);
        }
    }
}
BENCHMARK(BM_PredetectionVsOpenCvRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
