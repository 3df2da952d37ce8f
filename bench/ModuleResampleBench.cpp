// Redrawing a split module grid upright: ResampleModules over 64 x 64 module cells (10 px
// source cells on a gently waved grid, 8 px output modules) beside OpenCV warping the same
// cells (getPerspectiveTransform, warpPerspective INTER_NEAREST).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/MatrixBenchSupport.h"
#include "deform/ModuleSplitter.h"

using namespace velorin;
using namespace velorin::qtx;
using matrixbench::MedianSeconds;

namespace {

// Times the engine's module resampling and a per-cell OpenCV warp on the same random image. Data()
// builds one Setup on first use and the benchmarks share it. Ours works from the edge lists stored
// in the splitter, while OpenCv calls RowEdge and ColumnEdge again, so both see the same cells
// only while Setup fills its lists from these two functions.
constexpr int kModules = 64;
constexpr int kPitch = 10;
constexpr int kOut = 8;

// The overrides are stubs that neither sample nor adjust anything; the grid is the one Setup
// writes into the fields.
struct BenchSplitter : ModuleSplitter {
    explicit BenchSplitter(const VLRef<VLMatrix>& image)
        : ModuleSplitter(image, QTX_CodeArea(image->Cols(), image->Rows()), nullptr, nullptr, kPitch, nullptr) {}
    bool TryDirectSample(int) override { return false; }
    bool SampleModules(VLMatrix&, ModuleCentres&) override { return false; }
    void AdjustGridAlongAxis(bool) override {}
};

// Edge positions of row r (x) and of column c (y), waving by up to two pixels.
int RowEdge(int r, int i) { return kPitch + i * kPitch + static_cast<int>(2 * std::sin(r * 0.3 + i * 0.1)); }
// The cast truncates toward zero: ColumnEdge(0, 10) is 10 + 100 + int(1.99) = 111. An offset of at
// most two pixels against a pitch of 10 keeps successive edges in increasing order and inside the
// 660-pixel image.
int ColumnEdge(int c, int i) { return kPitch + i * kPitch + static_cast<int>(2 * std::sin(c * 0.2 + i * 0.15)); }

struct Setup {
    VLRef<VLMatrix> image;
    VLRef<BenchSplitter> splitter;
    ModuleCentres centres;
    Setup() {
        const int side = (kModules + 2) * kPitch;
        image = VLRef<VLMatrix>(new VLMatrix(side, side, CV_8UC1));
        cv::randu(image->Mat(), 0, 256);
        splitter = VLRef<BenchSplitter>(new BenchSplitter(image));
        BenchSplitter& s = *splitter;
        // Must come before the assignments below, so that nothing it sets can replace the
        // hand-made grid.
        s.Initialize();
        s.columns = s.rows = kModules;
        cv::threshold(image->Mat(), s.binaryImage->Mat(), 128, 255, cv::THRESH_BINARY);
        s.pixelsPerModule = kOut;
        s.rowEdges.assign(kModules, ModuleEdgeList());
        s.columnEdges.assign(kModules, ModuleEdgeList());
        // Each of the 64 rows and columns gets 65 edges, since n cells have n + 1 borders; only
        // the position differs between entries.
        for (int k = 0; k < kModules; ++k)
            for (int i = 0; i <= kModules; ++i) {
                s.rowEdges[static_cast<size_t>(k)].push_back({RowEdge(k, i), 0.0f, 0, 1.0f, 0, -1});
                s.columnEdges[static_cast<size_t>(k)].push_back({ColumnEdge(k, i), 0.0f, 0, 1.0f, 0, -1});
            }
        centres.Reset(kModules, kModules);
        // A centre holds grid indices with x as the column, not pixels: Cell(2, 5) is (5, 2).
        for (int r = 0; r < kModules; ++r)
            for (int c = 0; c < kModules; ++c) centres.Cell(r, c) = VLPoint_<int>(c, r);
    }
};

const Setup& Data() {
    static const Setup s;
    return s;
}

void Ours(VLMatrix& out) {
    Setup& s = const_cast<Setup&>(Data());
    s.splitter->ResampleModules(out, s.centres);
}

void OpenCv(cv::Mat& out) {
    const cv::Mat& src = Data().image->Mat();
    for (int r = 0; r < kModules; ++r)
        for (int c = 0; c < kModules; ++c) {
            const float x0 = static_cast<float>(RowEdge(r, c)), x1 = static_cast<float>(RowEdge(r, c + 1));
            const float y0 = static_cast<float>(ColumnEdge(c, r)), y1 = static_cast<float>(ColumnEdge(c, r + 1));
            // Both corner lists run clockwise from the top left and must keep the same order. Cell
            // (0, 0) spans 10 to 20 both ways and lands on pixels 8 to 15 of the output.
            const cv::Point2f from[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            const float n = kOut;
            const cv::Point2f to[4] = {{0, 0}, {n, 0}, {n, n}, {0, n}};
            const cv::Mat M = cv::getPerspectiveTransform(from, to);
            // The roi is a view into out, already of the right size and type, so the warp writes
            // in place; the + 1 leaves a border one module wide.
            cv::Mat roi = out(cv::Rect((c + 1) * kOut, (r + 1) * kOut, kOut, kOut));
            cv::warpPerspective(src, roi, M, roi.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        }
}

void BM_ResampleModules64x64(benchmark::State& state) {
    VLMatrix out((kModules + 2) * kOut, (kModules + 2) * kOut, CV_8UC1);
    for (auto _ : state) Ours(out);
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(kModules) * kModules * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleModules64x64)->Unit(benchmark::kMicrosecond);

void BM_OpenCvWarpModules64x64(benchmark::State& state) {
    cv::Mat out((kModules + 2) * kOut, (kModules + 2) * kOut, CV_8UC1, cv::Scalar(0));
    for (auto _ : state) {
        OpenCv(out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvWarpModules64x64)->Unit(benchmark::kMicrosecond);

void BM_ResampleModulesVsOpenCvRatio(benchmark::State& state) {
    VLMatrix ours((kModules + 2) * kOut, (kModules + 2) * kOut, CV_8UC1);
    cv::Mat ref((kModules + 2) * kOut, (kModules + 2) * kOut, CV_8UC1, cv::Scalar(0));
    double ratio = 0;
    for (auto _ : state) {
        const double a = MedianSeconds([&] { Ours(ours); }, 9, 5);
        const double b = MedianSeconds([&] { OpenCv(ref); }, 9, 5);
        // Below 1 the engine is faster. Each median covers 9 runs of 5 calls, and the counters
        // keep the values of the last iteration.
        ratio = a / b;
        state.counters["ours_us"] = a * 1e6;
        state.counters["opencv_us"] = b * 1e6;
    }
    state.counters["ratio"] = ratio;
    std::printf("ResampleModules / per-cell cv::warpPerspective (64 x 64 modules, 8 px): %.2f\n", ratio);
}
BENCHMARK(BM_ResampleModulesVsOpenCvRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
