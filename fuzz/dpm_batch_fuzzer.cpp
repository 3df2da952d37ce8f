// Bytes -> a grey image of up to 200 x 200 (a turned dot lattice with gaps and noise) and one to
// four fuzzed dot-marked DataMatrix candidates (corners up to 20 px outside, pitches, dot sizes,
// shared or distinct area ids, marks) through slot 58 of the module table. The caller's images
// stay untouched and every result is a dot-marked DataMatrix with finite corners.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fuzz/DotLatticeImage.h"

#include "dpm/DPMCodeAreaUnit.h"
#include "fuzz/FuzzInput.h"
#include "matrix/Result.h"
#include "modules/ModuleFunctionTable.h"

namespace {

using korvath_fuzz::FuzzInput;
using velorin::VLMatrix;
using velorin::VLRef;
using namespace velorin::qtx;

VLRef<QTX_CodeArea> Candidate(FuzzInput& in, int width, int height, int pitch, int dot) {
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(width, height));
    VLPoint_<int> corners[4];
    for (VLPoint_<int>& c : corners) {
        c.x = in.Byte() * (width + 40) / 255 - 20;
        c.y = in.Byte() * (height + 40) / 255 - 20;
    }
    for (int i = 0; i < 4; ++i) area->dpmCorners[i] = corners[i];
    area->SetCorners(corners);
    area->areaId() = in.Byte() % 3;
    area->modulePitch(0) = pitch + in.Byte() % 5 - 2;
    area->modulePitch(1) = pitch + in.Byte() % 5 - 2;
    area->dotSize(0) = dot;
    area->dotSize(1) = dot + in.Byte() % 3;
    area->areaAngle() = in.Byte() % 180;
    const int marks = in.Byte() % 30;
    for (int i = 0; i < marks; ++i) area->markPoints().emplace_back(in.Byte() * width / 255, in.Byte() * height / 255);
    return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    FuzzInput in(data, size);
    const int flags = in.Byte();
    const int width = 24 + in.Byte() % 177, height = 24 + in.Byte() % 177;
    const int pitch = 3 + in.Byte() % 18, dot = 1 + in.Byte() % pitch;
    const int light = 120 + in.Byte() % 136, dark = in.Byte() % 120;
    const double angle = (in.Byte() % 180) * 3.14159265358979 / 180.0;
    const int n = 2 + in.Byte() % 24;
    cv::Mat grey = korvath_fuzz::DotLatticeImage(flags, width, height, pitch, dot, light, dark, angle, n);
    for (int k = 0; k < 40 && in.RestSize() > 1; ++k) {
        const int x = in.Byte() % width, y = in.Byte() % height;
        grey.at<uint8_t>(y, x) = static_cast<uint8_t>(255 - grey.at<uint8_t>(y, x));
    }
    VLRef<VLMatrix> gray(new VLMatrix()), binary(new VLMatrix());
    gray->Mat() = grey;
    cv::threshold(grey, binary->Mat(), 128, 255, cv::THRESH_BINARY);
    // The region hands the same matrix as both images now and then.
    if (flags & 4) binary = gray;
    const cv::Mat grayBefore = gray->Mat().clone(), binaryBefore = binary->Mat().clone();

    std::vector<DPMCodeAreaUnit> units;
    const int count = 1 + in.Byte() % 4;
    for (int k = 0; k < count; ++k) units.emplace_back(binary, gray, nullptr, Candidate(in, width, height, pitch, dot), nullptr);
    QTXModuleFunctionTable table = {};
    FillBuiltInModuleFunctions(table);
    ResultRefList results;
    table.decodeDPMCodeAreas(&units, &results);

    KORVATH_FUZZ_CHECK(cv::countNonZero(grayBefore != gray->Mat()) == 0);
    KORVATH_FUZZ_CHECK(cv::countNonZero(binaryBefore != binary->Mat()) == 0);
    KORVATH_FUZZ_CHECK(results.size() <= units.size());
    for (const VLRef<zxing::Result>& r : results) {
        KORVATH_FUZZ_CHECK(r && r->isDPM && r->GetBarcodeFormat() == 0x8000000);
        for (const VLRef<zxing::ResultPoint>& p : r->GetResultPoints())
            KORVATH_FUZZ_CHECK(p && std::isfinite(p->GetX()) && std::isfinite(p->GetY()));
    }
    return 0;
}
