// Fuzz target: the MaxiCode sampler on a small grey image with a bull's-eye area of the input's
// choosing, both passes, and the decode of what it samples.
// Layout: width byte, height byte, centre x and y (bytes), radius byte, bull's-eye width and height
// (bytes, 0 = not measured), mirror-mode byte, then the grey pixels row by row (missing ones light).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "maxidot/MXSampler.h"
#include "maxidot/MaxiCodeDecoder.h"

using velorin::VLMatrix;
using velorin::VLRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 8 + in.Byte() % 120, height = 8 + in.Byte() % 120;
    const int cx = in.Byte() % width, cy = in.Byte() % height;
    const float radius = static_cast<float>(in.Byte() % 64);
    const int bw = in.Byte(), bh = in.Byte();
    const int modes[3] = {1, 2, 4};
    const int mirrorMode = modes[in.Byte() % 3];
    const double white = 255;
    VLRef<VLMatrix> grey(new VLMatrix(height, width, CV_8UC1, &white, true));
    const uint8_t* pixels = in.Rest();
    const size_t available = in.RestSize();
    for (size_t i = 0; i < static_cast<size_t>(width) * height && i < available; ++i)
        grey->Data()[(i / width) * grey->Step() + i % width] = pixels[i];
    VLRef<VLMatrix> binary = VLMatrix::Clone(*grey);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t& v = binary->Data()[y * binary->Step() + x];
            v = v < 128 ? 0 : 255;
        }
    binary->SetBinary(true);
    velorin::qtx::QTX_CodeArea area(width, height);
    area.bullsEyeCentre[0] = cx;
    area.bullsEyeCentre[1] = cy;
    area.bullsEyeRadius = radius;
    area.bullsEyeWidth = bw ? bw : -1;
    area.bullsEyeHeight = bh ? bh : -1;
    VLRef<velorin::qtx::MXSampler> sampler(
        new velorin::qtx::MXSampler(grey, binary, binary, grey, nullptr, nullptr, nullptr));
    sampler->mirrorMode = mirrorMode;
    VLRef<velorin::qtx::QTXSamplerResult> sampled;
    VLRef<VLMatrix> moduleGrey;
    const int status = sampler->SampleHexGrid(&sampled, &moduleGrey, &area, false, true);
    KORVATH_FUZZ_CHECK(status >= -1 && status <= 1);
    if (sampled && sampled->GetBitMatrix()) {
        KORVATH_FUZZ_CHECK(sampled->GetBitMatrix()->GetWidth() == 30 && sampled->GetBitMatrix()->GetHeight() == 33);
        KORVATH_FUZZ_CHECK(sampled->GetConfidence() >= 0 && sampled->GetConfidence() <= 100);
        velorin::qtx::DecodeMaxiCodeBitMatrix(sampled->GetBitMatrix());
    }
    if (status == 1) sampler->SampleHexGrid(&sampled, &moduleGrey, &area, true, true);
    return 0;
}
