// Warping a fitted module grid into an upright image: the grid resampling (30 x 30 cells into
// 300 x 300 pixels) and the cell warp of the broad-warp unrolling's second pass, each beside
// OpenCV warping the same cells (getPerspectiveTransform, warpPerspective INTER_NEAREST).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/MatrixBenchSupport.h"
#include "deform/ResistDeformationByLines.h"

using namespace velorin;
using namespace velorin::qtx;
using matrixbench::MedianSeconds;

namespace {

// Draws a checkerboard with wavy cell edges and times several ways of straightening it into cells
// of 10 x 10 pixels. Data() holds the picture and its node positions, which all the routines
// share. GridRun copies the nodes into the engine's grid for ResampleGrid, while UnrollCells and
// OpenCvCells compute one perspective transform per cell from the same nodes. RatioToOpenCv
// measures either engine path against OpenCvCells.
constexpr int kCells = 30;
constexpr int kPitch = 11;  // source pixels per cell

struct Frame : ResistDeformationByLines {
    Frame(const VLMatrix& image, const QTX_CodeArea& area)
        : ResistDeformationByLines(image, area, 1, DeformationResistingModeEntry(kDrmBroadWarp, 0), nullptr, 10.0f,
                                   nullptr) {
        // These are set after the base constructor has taken the broad-warp entry, so the later
        // ResampleGrid call finds the dewrinkle mode instead.
        useBroadWarp = false;
        mode = kDrmDewrinkle;
    }
};

// A checkerboard of kCells x kCells cells on a gently waved grid.
struct Setup {
    cv::Mat image;
    std::vector<cv::Point2f> nodes;  // (kCells + 1)^2, row-major
    Setup() {
        // The side is 32 * 11 = 352 pixels, which leaves a border one cell wide. The wave moves
        // nodes by at most 3 pixels, so they stay between 8 and 344, inside the image.
        const int side = (kCells + 2) * kPitch;
        image = cv::Mat(side, side, CV_8UC1, cv::Scalar(255));
        // Columns shift with the row and rows with the column. Node (5, 0), for example, lies at x
        // = 11 + 3 * sin(1.0) = 13.52 and y = 11 + 55 = 66.
        for (int r = 0; r <= kCells; ++r)
            for (int c = 0; c <= kCells; ++c)
                nodes.emplace_back(static_cast<float>(kPitch + c * kPitch + 3 * std::sin(r * 0.2)),
                                   static_cast<float>(kPitch + r * kPitch + 3 * std::sin(c * 0.2)));
        for (int r = 0; r < kCells; ++r)
            for (int c = 0; c < kCells; ++c)
                if ((r + c) % 2) {
                    // The corners go round the cell; listing them row by row would make the
                    // outline cross itself.
                    const cv::Point p[4] = {Node(r, c), Node(r, c + 1), Node(r + 1, c + 1), Node(r + 1, c)};
                    cv::fillConvexPoly(image, p, 4, cv::Scalar(0));
                }
    }
    // Converting to cv::Point rounds to the nearest pixel, so 13.52 becomes 14. Drawing and the
    // engine's grid use these rounded nodes, while the per-cell transforms use the fractional ones
    // from NodeF.
    cv::Point Node(int r, int c) const { return nodes[static_cast<size_t>(r * (kCells + 1) + c)]; }
    cv::Point2f NodeF(int r, int c) const { return nodes[static_cast<size_t>(r * (kCells + 1) + c)]; }
};

const Setup& Data() {
    static const Setup s;
    return s;
}

// OpenCV: each cell's transform and a nearest-neighbour warp into its output rectangle.
void OpenCvCells(const cv::Mat& src, cv::Mat& out, int cellSize) {
    // create() allocates only when size or type changes, so a caller that keeps its output matrix
    // pays for the memory once.
    out.create(kCells * cellSize, kCells * cellSize, CV_8UC1);
    const Setup& s = Data();
    for (int c = 0; c < kCells; ++c)
        for (int r = 0; r < kCells; ++r) {
            // Source and target corners must be listed in the same order, because the transform
            // pairs them by index.
            const cv::Point2f from[4] = {s.NodeF(r, c), s.NodeF(r, c + 1), s.NodeF(r + 1, c + 1), s.NodeF(r + 1, c)};
            const float n = static_cast<float>(cellSize);
            const cv::Point2f to[4] = {{0, 0}, {n, 0}, {n, n}, {0, n}};
            const cv::Mat M = cv::getPerspectiveTransform(from, to);
            // The region is a view of out's pixels. It already has the requested size and type, so
            // the warp writes straight into the shared output.
            cv::Mat roi = out(cv::Rect(c * cellSize, r * cellSize, cellSize, cellSize));
            cv::warpPerspective(src, roi, M, roi.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(255));
        }
}

struct GridRun {
    VLRef<VLMatrix> image;
    QTX_CodeArea area;
    Frame* frame = nullptr;
    GridRun() : area(1, 1) {
        image = VLRef<VLMatrix>(new VLMatrix());
        // Assigning a cv::Mat shares its pixels, so the picture is not copied here.
        image->Mat() = Data().image;
        const VLPoint_<int> c[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        area.SetCorners(c);
        frame = new Frame(*image, area);
        // Thirty cells need 31 nodes in each direction.
        frame->grid = VLRef<GridPointPositionInfo>(new GridPointPositionInfo(kCells + 1, kCells + 1));
        for (int r = 0; r <= kCells; ++r)
            for (int col = 0; col <= kCells; ++col) {
                const cv::Point p = Data().Node(r, col);
                frame->grid->At(r, col) = VLPoint_<int>(p.x, p.y);
            }
        // From here frameRef holds the object for as long as GridRun lives, and the raw pointer is
        // just used for calls.
        frameRef = VLRef<Frame>(frame);
    }
    bool Run(VLRef<VLMatrix>& out) {
        // Each run gets its own copy of the area, so changes made to it during resampling cannot
        // reach the next run.
        QTX_CodeArea a = area;
        return frame->ResampleGrid(a, out, 1, 10);
    }
    VLRef<Frame> frameRef;
};

void BM_ResampleGrid30x30(benchmark::State& state) {
    GridRun run;
    VLRef<VLMatrix> out;
    for (auto _ : state) benchmark::DoNotOptimize(run.Run(out));
    // One iteration handles 900 cells; the rate flag divides the total by the elapsed time.
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(kCells) * kCells * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleGrid30x30)->Unit(benchmark::kMicrosecond);

void BM_OpenCvWarpCells30x30(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        OpenCvCells(Data().image, out, 10);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvWarpCells30x30)->Unit(benchmark::kMicrosecond);

// Ours beside OpenCV's per-cell warp in one run, so the printed ratio compares like with like.
void RatioToOpenCv(benchmark::State& state, const std::function<void()>& ours, const char* label) {
    cv::Mat ref;
    double ratio = 0;
    for (auto _ : state) {
        const double a = MedianSeconds(ours, 9, 5);
        const double b = MedianSeconds([&] { OpenCvCells(Data().image, ref, 10); }, 9, 5);
        // Below 1 our code is faster: 300 us against 600 us gives 0.50. Each iteration overwrites
        // the values, so the last one is reported.
        ratio = a / b;
        state.counters["ours_us"] = a * 1e6;
        state.counters["opencv_us"] = b * 1e6;
    }
    state.counters["ratio"] = ratio;
    std::printf("%s / per-cell cv::warpPerspective (30 x 30 cells, 300 x 300 px): %.2f\n", label, ratio);
}

void BM_ResampleGridVsOpenCvRatio(benchmark::State& state) {
    GridRun run;
    VLRef<VLMatrix> out;
    RatioToOpenCv(state, [&] { run.Run(out); }, "ResampleGrid");
}
// The count is fixed because each iteration already takes medians over repeated runs of both
// sides.
BENCHMARK(BM_ResampleGridVsOpenCvRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

// The unrolling's cell warp over the same cells: each cell's transform, inverted, fills its
// destination quadrilateral row by row between the crossings of its edges.
void UnrollCells(const VLMatrix& src, VLMatrix& out) {
    const Setup& s = Data();
    for (int c = 0; c < kCells; ++c)
        for (int r = 0; r < kCells; ++r) {
            const cv::Point2f from[4] = {s.NodeF(r, c), s.NodeF(r, c + 1), s.NodeF(r + 1, c + 1), s.NodeF(r + 1, c)};
            // Targets are in output pixels: the cell at row 2, column 3 covers x from 30 to 40 and
            // y from 20 to 30.
            const VLPoint_<float> to[4] = {VLPoint_<float>(c * 10.0f, r * 10.0f), VLPoint_<float>(c * 10.0f + 10, r * 10.0f),
                                           VLPoint_<float>(c * 10.0f + 10, r * 10.0f + 10),
                                           VLPoint_<float>(c * 10.0f, r * 10.0f + 10)};
            // These are the same four corners in OpenCV's point type, since the transform function
            // and WarpCell take different ones.
            const cv::Point2f dst[4] = {{to[0].x, to[0].y}, {to[1].x, to[1].y}, {to[2].x, to[2].y}, {to[3].x, to[3].y}};
            VLRef<VLMatrix> M(new VLMatrix());
            M->Mat() = cv::getPerspectiveTransform(from, dst);
            ResistDeformationByLines::WarpCell(src, out, M, to, 0);
        }
}

void BM_UnrollCellWarpVsOpenCvRatio(benchmark::State& state) {
    VLMatrix src;
    src.Mat() = Data().image;
    VLMatrix out;
    // The output must have its full 300 x 300 size before the run, because UnrollCells does not
    // allocate it.
    out.Mat() = cv::Mat(kCells * 10, kCells * 10, CV_8UC1, cv::Scalar(0));
    RatioToOpenCv(state, [&] { UnrollCells(src, out); }, "Unrolling cell warp");
}
BENCHMARK(BM_UnrollCellWarpVsOpenCvRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
