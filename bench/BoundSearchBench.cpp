// Side-line search costs: the pixel boundary search of one side and the
// small-step bound adjustment of one side.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "classify/SmallStepBoundAdjuster.h"
#include "geometry/CodeArea.h"
#include "locate/PixBoundSearcher.h"

namespace {

using namespace velorin;
using namespace velorin::qtx;

// Draws a dark square over the middle half of a white image. For size 200 it covers pixels 50 to
// 149 in both directions.
VLRef<VLMatrix> SquareImage(int size) {
    VLRef<VLMatrix> m(new VLMatrix(size, size, CV_8UC1));
    m->Mat().setTo(cv::Scalar(255));
    cv::rectangle(m->Mat(), cv::Rect(size / 4, size / 4, size / 2, size / 2), cv::Scalar(0), cv::FILLED);
    return m;
}

void BM_PixBoundSearch(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    VLRef<VLMatrix> m = SquareImage(size);
    PixBoundSearcher searcher(m.Get());
    // The start line lies inside the dark square, a tenth of the size below its top edge. For size
    // 200 it is row 70, from column 55 to 145, with the edge 20 rows above.
    const int y = size / 4 + size / 10;
    VL_LineSegmentEnhanced start(VLPoint_<int>(size / 4 + 5, y), VLPoint_<int>(3 * size / 4 - 5, y)), out;
    for (auto _ : state) {
        // Reset on every pass so that no search begins with outputs left by the one before.
        float mean = 0.0f;
        bool good = false;
        searcher.SearchBoundOnProbeLine(start, 0, false, 0, out, mean, good, nullptr, false, 0, false, -1, nullptr,
                                        nullptr, false);
        benchmark::DoNotOptimize(out.start.y);
    }
}
BENCHMARK(BM_PixBoundSearch)->Arg(200)->Arg(800);

void BM_SmallStepAdjustSide(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    VLRef<VLMatrix> m = SquareImage(size);
    // For size 200 the top corners sit at row 70 while the square starts at 50. The other three
    // sides already lie on its outermost dark pixels, columns 50 and 149 and row 149.
    const int q = size / 4, in = size / 10;
    const VLPoint_<int> c[4] = {VLPoint_<int>(q, q + in), VLPoint_<int>(3 * q - 1, q + in),
                                VLPoint_<int>(3 * q - 1, 3 * q - 1), VLPoint_<int>(q, 3 * q - 1)};
    const int32_t directions[4] = {0, 3, 1, 2};
    for (auto _ : state) {
        // The area and the start lines are made afresh so that one adjustment cannot feed the
        // next; their construction is therefore part of the measured time.
        QTX_CodeArea area(size, size);
        area.SetCorners(c);
        area.formatContainer.locatedFormatGroup = 8;
        VL_LineSegmentEnhanced starts[4] = {area.edges[0], area.edges[1], area.edges[2], area.edges[3]};
        SmallStepBoundAdjuster adjuster(&area, m.Get(), directions, starts);
        benchmark::DoNotOptimize(adjuster.AdjustBdLine(0, 4));
    }
}
BENCHMARK(BM_SmallStepAdjustSide)->Arg(200)->Arg(800);

}  // namespace
