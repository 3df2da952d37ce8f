// Grey import of a 12-megapixel 24-bit buffer against the library's own
// colour-to-grey conversion of the same buffer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/PixelImport.h"

namespace {

// Fills one buffer with repeatable pseudo-random bytes and times two ways of turning it into a
// grey image. ImportGrey and LibraryGrey each create their output matrix inside the call, so both
// pay for its memory. The benchmarks fetch the shared buffer before their timed loops, which keeps
// its generation out of the results.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> b(static_cast<size_t>(kWidth) * kHeight * 3);
        unsigned state = 12345;
        for (auto& v : b) {
            // Unsigned overflow wraps by definition, so the sequence is the same in each run. The
            // byte is taken from bits 16 to 23 because the lowest bits of such a generator repeat
            // after short periods.
            state = state * 1103515245u + 12345u;
            v = static_cast<unsigned char>(state >> 16);
        }
        return b;
    }();
    return buffer;
}

void ImportGrey(const std::vector<unsigned char>& b) {
    velorin::VLMatrix m;
    int error = 0;
    // Rows are packed without padding, so the stride is 4000 * 3 = 12000 bytes.
    velorin::ImportRawBuffer(b.data(), kWidth, kHeight, kWidth * 3, IPF_BGR_888, &error, 0, &m);
    benchmark::DoNotOptimize(m.Data());
}

void LibraryGrey(const std::vector<unsigned char>& b) {
    // The matrix wraps the buffer without a copy. Its constructor wants a non-const pointer, but
    // cvtColor only reads the source.
    const cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<unsigned char*>(b.data()));
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    benchmark::DoNotOptimize(grey.data);
}

void BM_ImportRawBufferToGrey(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) ImportGrey(b);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ImportRawBufferToGrey)->Unit(benchmark::kMillisecond);

void BM_CvtColorBgrToGrey(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) LibraryGrey(b);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CvtColorBgrToGrey)->Unit(benchmark::kMillisecond);

// Both conversions in each iteration; "ratio" is import time / library time
// (target: at most 1.5).
void BM_ImportVersusCvtColor(benchmark::State& state) {
    const auto& b = Buffer();
    using Clock = std::chrono::steady_clock;
    double importSeconds = 0, librarySeconds = 0;
    for (auto _ : state) {
        // The middle time stamp ends one measurement and starts the other, so both sides run back
        // to back under similar conditions.
        const auto t0 = Clock::now();
        ImportGrey(b);
        const auto t1 = Clock::now();
        LibraryGrey(b);
        const auto t2 = Clock::now();
        importSeconds += std::chrono::duration<double>(t1 - t0).count();
        librarySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["import_ms"] = importSeconds / n * 1000.0;
    state.counters["cvtColor_ms"] = librarySeconds / n * 1000.0;
    state.counters["ratio"] = librarySeconds > 0 ? importSeconds / librarySeconds : 0;
}
BENCHMARK(BM_ImportVersusCvtColor)->Unit(benchmark::kMillisecond);

}  // namespace
