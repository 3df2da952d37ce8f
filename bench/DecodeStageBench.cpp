// Decode-stage image preparation: the upright crop of a rotated code area against a plain
// library rotation of the same cut, and the standard image with its binarised candidates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "MatrixBenchSupport.h"
#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "params/ImageParameters.h"
#include "scan/CodeAreaCrop.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Times two stages of decode preparation on one synthetic page of vertical stripes with noise.
// CropOnce and PlainRotateOnce start from the same tilted area, so their medians can be divided
// into a ratio. The candidate benchmark skips the crop and hands the whole page to a decode unit
// as its preprocessed image. The page is built on first use and then shared, and its fixed seed
// gives the same pixels in each run.
VLRef<VLMatrix> Page() {
    static const VLRef<VLMatrix> page = [] {
        VLRef<VLMatrix> m(new VLMatrix(1500, 2000, CV_8UC1));
        cv::RNG rng(7);
        for (int y = 0; y < 1500; ++y) {
            uint8_t* p = m->Ptr<uint8_t>(y);
            for (int x = 0; x < 2000; ++x) p[x] = static_cast<uint8_t>(((x / 7) % 2 ? 200 : 40) + rng.uniform(0, 12));
        }
        return m;
    }();
    return page;
}

// Turns a 600 x 240 rectangle by 20 degrees about (1000, 750) and cuts the results to whole
// pixels. The corners run clockwise on screen from the unrotated top-left, which lands at 1000 -
// 281.9 + 41.0 = 759 and 750 - 102.6 - 112.8 = 534.
QTX_CodeArea TiltedArea(int group) {
    QTX_CodeArea area(2000, 1500);
    const double a = 20.0 * CV_PI / 180.0, cx = 1000, cy = 750, hw = 300, hh = 120;
    const double sx[4] = {-hw, hw, hw, -hw}, sy[4] = {-hh, -hh, hh, hh};
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = VLPoint_<int>(static_cast<int>(cx + sx[i] * std::cos(a) - sy[i] * std::sin(a)),
                             static_cast<int>(cy + sx[i] * std::sin(a) + sy[i] * std::cos(a)));
    area.SetCorners(c);
    area.formatContainer.locatedFormatGroup = group;
    area.moduleSize = 3.0f;
    area.angle = 20;
    return area;
}

void CropOnce() {
    QTX_CodeArea area = TiltedArea(8);
    VLMatrix out;
    VLMatrix t;
    // The transform starts as the identity, so it carries no earlier mapping into the crop.
    t.Mat() = cv::Mat::eye(3, 3, CV_64F);
    CropCodeAreaImage(Page().Get(), &area, 1, &out, -1, 0, &t, nullptr, 1, false);
}

// The corner box (without margin) rotated by the library alone: no margin rules, no
// transform bookkeeping, no final cut.
void PlainRotateOnce() {
    const QTX_CodeArea area = TiltedArea(8);
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point>{
        cv::Point(area.corners[0].x, area.corners[0].y), cv::Point(area.corners[1].x, area.corners[1].y),
        cv::Point(area.corners[2].x, area.corners[2].y), cv::Point(area.corners[3].x, area.corners[3].y)});
    // Intersecting with the page keeps the cut inside the image, since OpenCV rejects a region
    // that reaches outside. The clone is part of the measured work.
    const cv::Mat cut = Page()->Mat()(box & cv::Rect(0, 0, 2000, 1500)).clone();
    // Onto a canvas that holds the whole turned cut, as the crop's rotation does.
    const double sn = std::sin(20 * CV_PI / 180), cs = std::cos(20 * CV_PI / 180);
    // For this area the cut is 646 x 432, which gives a canvas of 755 x 627.
    const cv::Size canvas(static_cast<int>(cut.rows * sn + cut.cols * cs + 0.5),
                          static_cast<int>(cut.cols * sn + cut.rows * cs + 0.5));
    cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(cut.cols * 0.5f, cut.rows * 0.5f), 20, 1.0);
    // The rotation keeps the cut's centre in place, so half the size difference is added to move
    // it to the canvas centre, here by 54.5 and 97.5 pixels. Without this shift, turned corners
    // would fall outside the canvas.
    r.at<double>(0, 2) += (canvas.width - cut.cols) * 0.5;
    r.at<double>(1, 2) += (canvas.height - cut.rows) * 0.5;
    cv::Mat out;
    cv::warpAffine(cut, out, r, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
}

void BM_CropCodeAreaRotated(benchmark::State& state) {
    for (auto _ : state) CropOnce();
    // The library may call this function several times while it settles the iteration count; the
    // static flag keeps the comparison to one printout.
    static bool printed = false;
    if (!printed) {
        printed = true;
        const double ours = matrixbench::MedianSeconds(CropOnce, 21, 1);
        const double plain = matrixbench::MedianSeconds(PlainRotateOnce, 21, 1);
        std::printf("rotated crop: %.3f ms, plain library rotation of the cut: %.3f ms, ratio %.2f\n", ours * 1e3,
                    plain * 1e3, ours / plain);
    }
}
BENCHMARK(BM_CropCodeAreaRotated)->Unit(benchmark::kMillisecond);

void BM_StdImageAndCandidates(benchmark::State& state) {
    VLRef<CImageParameters> params(new CImageParameters());
    params->SetBarcodeFormatIds(0xFFFFFFFFu);
    FormatMaskRecord masks;
    masks.BarcodeFormat = 0x4000000u;
    for (auto _ : state) {
        // Area and unit are made anew in each iteration, so no prepared state carries over, and
        // their construction counts in the time.
        VLRef<QTX_CodeArea> area = TiltedArea(8).Clone();
        VLRef<CodeAreaDecodeUnit> unit(new CodeAreaDecodeUnit(nullptr, params.Get(), area, 1));
        unit->pImgAfterPrePro = Page();
        unit->PrepareStdImage();
        unit->ScaleStdImage(1);
        const int n = unit->ListBlockSizeCandidates(1);
        // The index is held below both the returned count and the list's size, so the list is not
        // read past its end.
        for (int i = 0; i < n && i < static_cast<int>(unit->blockSizeExps.size()); ++i)
            benchmark::DoNotOptimize(MakeBinCandidateImage(*unit, unit->blockSizeExps[i], 1, masks, 0).Get());
    }
}
BENCHMARK(BM_StdImageAndCandidates)->Unit(benchmark::kMillisecond);

}  // namespace
