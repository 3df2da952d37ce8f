// Width, height, postal kind, angle, module size, reference points and pixel bits -> a small
// binary image and postal area through module-table slots 8 (every kind), 9 (four scan lines)
// and 10 (two or three reference lines). The caller's image must stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "params/ImageParameters.h"
#include "geometry/CodeArea.h"
#include "matrix/Result.h"
#include "postal/PostalDecoding.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fixed fields take seven bytes and each reference point four more, so a 12-byte input has
    // room for one point and one byte of pixels.
    if (size < 12 || size > 16384) return 0;
    korvath_fuzz::FuzzInput in(data, size);
    const int width = 8 + in.Byte() % 249;
    const int height = 4 + in.Byte() % 125;
    // The signed remainder keeps its sign, so kinds run from -5 to 5 and negative ones are tried
    // too; the angle likewise runs from -399 to 399.
    const int kind = static_cast<int8_t>(in.Byte()) % 6;
    const int angle = static_cast<int16_t>(in.U16()) % 400;
    // Byte 0 gives -1.0, 16 gives 0.0 and 255 gives 14.9375, so zero and negative sizes are
    // covered.
    const float moduleSize = static_cast<float>(in.Byte()) / 16.0f - 1.0f;
    const uint8_t pointCount = in.Byte() % 8;
    std::vector<VLPoint_<int>> points;
    for (uint8_t i = 0; i < pointCount; ++i) {
        // Separate declarators fix x as read before y; constructor arguments would have no set
        // order. Points may lie outside the image.
        const int x = in.I16() % 400, y = in.I16() % 200;
        points.push_back(VLPoint_<int>(x, y));
    }
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
    image->Mat().setTo(255);
    // One bit per pixel, row after row; the bits repeat when the input runs out.
    const uint8_t* bits = in.Rest();
    const size_t bitCount = in.RestSize() * 8;
    // With no bytes left the modulo below would divide by zero, so the image stays white.
    if (bitCount) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // With width 10 and 16 bits, pixel (3, 2) is number 23, which wraps to bit 7 of
                // byte 0, counted from the lowest bit.
                const size_t k = static_cast<size_t>(y * width + x) % bitCount;
                if ((bits[k / 8] >> (k % 8)) & 1) image->Mat().at<uint8_t>(y, x) = 0;
            }
    }
    image->SetBinary(true);
    // Taken after the last pixel write and before the first decoder call. It reads width * height
    // bytes in one run, so the rows must lie without padding.
    std::vector<uint8_t> before(image->Data(), image->Data() + static_cast<size_t>(width) * height);

    VLRef<CImageParameters> params(new CImageParameters());
    params->SetBarcodeFormatIds(0);
    params->SetBarcodeFormatIds_2(0xFFFFFFFFu);
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(width, height));
    const VLPoint_<int> corners[4] = {VLPoint_<int>(0, 0), VLPoint_<int>(width - 1, 0),
                                      VLPoint_<int>(width - 1, height - 1), VLPoint_<int>(0, height - 1)};
    area->SetCorners(corners);
    area->angle = angle;
    area->moduleSize = moduleSize;
    area->postalKind = kind;
    area->postalReferencePoints = points;

    int override = 0x1F00000;
    ResultRef r = DecodePostalCodeArea(nullptr, area.Get(), params.Get(), image.Get(), (data[0] & 1) ? &override : nullptr);
    if (r) KORVATH_FUZZ_CHECK(r->GetConfidence() >= 0 && r->GetConfidence() <= 100);
    std::vector<int> counts;
    DecodePostBarcodeByScanLines(&counts, 4, image.Get(), nullptr, params.Get(), area.Get(), nullptr);
    // One entry is due per requested scan line, even when no line decodes.
    KORVATH_FUZZ_CHECK(counts.size() == 4);
    r = DecodePostalCodeFromReferenceLines(image.Get(), nullptr, params.Get(), area.Get());
    // Two points make a line, so a result is allowed only for two lines (4 points) or three (6).
    if (r) KORVATH_FUZZ_CHECK(points.size() == 4 || points.size() == 6);
    KORVATH_FUZZ_CHECK(std::memcmp(before.data(), image->Data(), before.size()) == 0);
    return 0;
}
