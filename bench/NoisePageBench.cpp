// A 4000 x 4000 page of random black and white pixels through the whole engine with the default
// template: every localisation mode finds candidates everywhere and no code. The limit is
// lifted so that the whole work is measured, not the part that fits into the time limit; the
// time is the decoding thread's processor time (OpenCV's worker threads are not counted).
#include <benchmark/benchmark.h>

#include <ctime>

#include <opencv2/core.hpp>

#include "Korvath.h"

using velorin::qtx::CBarcodeReader;

namespace {

const cv::Mat& NoisePage() {
    static const cv::Mat image = [] {
        // The same page as the time-limit test.
        cv::RNG rng(11);
        cv::Mat m(4000, 4000, CV_8UC1);
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) m.at<uchar>(y, x) = rng.uniform(0, 2) ? 255 : 0;
        return m;
    }();
    return image;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_NoisePageDefaultTemplate(benchmark::State& state) {
    const cv::Mat& page = NoisePage();
    for (auto _ : state) {
        CBarcodeReader reader;
        reader.InitRuntimeSettingsWithString(
            "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"noise\", \"Timeout\": 1000000}}",
            CM_REPLACE_EXISTING);
        const double start = ThreadCpuSeconds();
        const int code = reader.DecodeBuffer(page.data, page.cols, page.rows, static_cast<int>(page.step[0]),
                                             IPF_GRAYSCALE, "noise");
        state.SetIterationTime(ThreadCpuSeconds() - start);
        if (code != 0) state.SkipWithError("decode failed");
    }
}
BENCHMARK(BM_NoisePageDefaultTemplate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
