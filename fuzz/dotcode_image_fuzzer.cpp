// Fuzz target: a grey image with a quadrilateral and a module size through the DotCode sampler
// (on its thresholded image) and the DotCode deblur path, then the periodic lattice on the image
// a fixed warp came from. Layout: width byte, height byte, module size byte (sixteenths of a
// pixel), four corners as pairs of signed 16-bit values, then the
// pixels row by row (repeated when short, white without any).
#include <cstddef>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "fuzz/FuzzInput.h"
#include "maxidot/DotCodeDeblur.h"
#include "maxidot/DotCodeSampler.h"

using velorin::VLMatrix;
using velorin::VLRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 8 + in.Byte() % 160, height = 8 + in.Byte() % 160;
    const float module = in.Byte() / 16.0f;
    VLPoint_<int> quad[4];
    for (VLPoint_<int>& p : quad) {
        p.x = in.I16() % 240;
        p.y = in.I16() % 240;
    }
    const uint8_t* pixels = in.Rest();
    const size_t count = in.RestSize();
    VLRef<VLMatrix> grey(new VLMatrix(height, width, CV_8UC1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey->Ptr<uint8_t>(y)[x] = count ? pixels[(static_cast<size_t>(y) * width + x) % count] : 255;
    VLRef<VLMatrix> binary(new VLMatrix());
    cv::threshold(grey->Mat(), binary->Mat(), 127, 255, cv::THRESH_BINARY);

    velorin::qtx::QTX_CodeArea area(width, height);
    area.SetCorners(quad);
    area.moduleSize = module;
    velorin::qtx::DotCodeSmapler sampler(binary, grey, nullptr);
    VLRef<velorin::qtx::QTXSamplerResult> sampled = sampler.Sample(&area);
    KORVATH_FUZZ_CHECK(!sampled == !(module > 0.0f));
    if (sampled) {
        KORVATH_FUZZ_CHECK(sampled->GetCornerPoints().size() == 4);
        VLRef<VLMatrix> moduleGrey;
        if (sampler.SampleBits(sampled, moduleGrey)) {
            KORVATH_FUZZ_CHECK(sampled->GetBitMatrix());
            KORVATH_FUZZ_CHECK(static_cast<int>(sampled->GetBitMatrix()->GetWidth()) == sampled->GetModuleCountX());
        }
    }

    velorin::qtx::DeblurDotCode deblur(grey, quad, nullptr, nullptr, nullptr, module);
    if (deblur.result) {
        KORVATH_FUZZ_CHECK(deblur.result->GetBarcodeFormat2() == 2);
        KORVATH_FUZZ_CHECK(deblur.result->GetResultPoints().size() == 4);
    } else {
        // The same quadrilateral as the warp of an image it was located in.
        VLMatrix warp;
        warp.Mat() = (cv::Mat_<double>(3, 3) << 1.25, 0.1, -3.0, 0.0, 0.8, 2.0, 0.0, 0.0, 1.0);
        if (deblur.DecodePeriodicLatticeOnSource(grey, warp)) {
            KORVATH_FUZZ_CHECK(deblur.result && deblur.result->ownCorners);
            KORVATH_FUZZ_CHECK(deblur.result->GetResultPoints().size() == 4);
        }
        KORVATH_FUZZ_CHECK(!deblur.beyondArea);
    }
    return 0;
}
