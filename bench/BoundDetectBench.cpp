// Bound detection of one located 1D area: a 60-bar code drawn 3 pixels per
// module, handed in with sides 4 to 8 pixels off; areas per second.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "classify/CodeAreaBoundDetector.h"
#include "region/QtxImgROI.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

void BM_DetectBoundOneD(benchmark::State& state) {
    double white = 255;
    VLRef<VLMatrix> img(new VLMatrix(240, 640, CV_8UC1, &white, true));
    int x = 80;
    for (int i = 0; i < 60; ++i) {
        // Widths cycle through 3, 12, 9 and 6 pixels, 30 for every four elements. Sixty elements
        // take 450, so x ends at 530, inside the 640 columns. Even elements are drawn, odd ones
        // are left as spaces.
        const int w = 3 * (1 + (i * 7) % 4);
        if (i % 2 == 0) cv::rectangle(img->Mat(), cv::Rect(x, 60, w, 120), cv::Scalar(0), cv::FILLED);
        x += w;
    }
    VLRef<CImageParameters> params(new CImageParameters());
    params->SetBarcodeFormatIds(0x3007FF);
    VLRef<QtxImgROI> region(new QtxImgROI("bench", VLRect{0, 0, img->Cols(), img->Rows()}, params));
    region->m_binaryImage = img;
    region->m_width = img->Cols();
    region->m_height = img->Rows();
    // With x at 530 the corners are (74,66), (538,55), (534,186) and (76,175). The bars cover rows
    // 60 to 179, so the top and bottom sides start slanted, each crossing the true edge.
    const VLPoint_<int> loose[4] = {{74, 66}, {x + 8, 55}, {x + 4, 186}, {76, 175}};
    for (auto _ : state) {
        // Rebuilt every pass because the detector receives a pointer to it; each detection then
        // starts from the same loose corners.
        QTX_CodeArea area(img->Cols(), img->Rows());
        area.SetCorners(loose);
        area.formatContainer.locatedFormatGroup = LFG_ONED;
        area.localisationMode = kLocalisedByConnectedBlocks;
        CodeAreaBoundDetector detector(&area, img.Get(), params.Get(), region.Get());
        int32_t status = -1;
        benchmark::DoNotOptimize(detector.DetectBound(status));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectBoundOneD)->Unit(benchmark::kMicrosecond);

}  // namespace
