// Bytes -> grey image, area and module size -> QR, Micro QR, DataMatrix or Aztec deblur entry.
// Fields: mode byte (bit 0 Micro QR, bit 1 Model 1 or for DataMatrix ECC 000-140 first, bit 2 keep
// finder lines, bit 3 a 1 ms decode budget instead of 2 s, bit 4 DataMatrix, bit 5 Aztec with bit 6
// its full-range flag), width and height (up to 512), the area {top, bottom, left, right} as signed
// 16-bit values, a module size selector (0, NaN, 0.1, 1e6, or the next byte / 8), for DataMatrix the
// expected counts as two signed bytes, for Aztec four bull's-eye corners (signed 16-bit pairs), and
// the grey pixels, repeated when short. The caller's pixels must come back untouched.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzInput.h"
#include "contour/VLContourImg.h"
#include "deblur/DeblurAztecCode.h"
#include "deblur/DeblurDataMatrix.h"
#include "deblur/DeblurMicroQRCode.h"
#include "deblur/DeblurQRCode.h"
#include "matrix/Result.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int width = 8 + in.U16() % 505, height = 8 + in.U16() % 505;
    int area[4];
    for (int& v : area) v = in.I16();
    float moduleSize;
    switch (in.Byte() % 6) {
        case 0: moduleSize = 0.0f; break;
        case 1: moduleSize = std::numeric_limits<float>::quiet_NaN(); break;
        case 2: moduleSize = 0.1f; break;
        case 3: moduleSize = 1e6f; break;
        default: moduleSize = in.Byte() / 8.0f; break;
    }
    int expected[2] = {-1, -1};
    VLPoint_<int> corners[4];
    if (mode & 32) {
        for (VLPoint_<int>& p : corners) {
            p.x = in.I16();
            p.y = in.I16();
        }
    } else if (mode & 16) {
        expected[0] = static_cast<int8_t>(in.Byte());
        expected[1] = static_cast<int8_t>(in.Byte());
    }
    const uint8_t* pixels = in.Rest();
    const size_t count = in.RestSize();
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->Mat().at<uint8_t>(y, x) = count ? pixels[(static_cast<size_t>(y) * width + x) % count] : 255;
    const std::vector<uint8_t> before(image->Data(), image->Data() + static_cast<size_t>(width) * height);
    // A decode budget as the reader gives one: slow inputs end without a result, never hang.
    VLContourImg stop;
    stop.m_timeOutVal = (mode & 8) ? 1 : 2000;
    VLRef<zxing::Result> result;
    if (mode & 32) {
        RunDeblurAztecCode(&result, image.Get(), area, corners, (mode & 64) != 0, nullptr, nullptr, &stop);
        if (std::memcmp(before.data(), image->Data(), before.size()) != 0) std::abort();
        return 0;
    }
    if (mode & 16)
        RunDeblurDataMatrix(&result, image.Get(), area, (mode & 2) != 0, expected, nullptr, moduleSize, nullptr, &stop);
    else if (mode & 1)
        RunDeblurMicroQRCode(&result, image.Get(), area, nullptr, nullptr, &stop, moduleSize);
    else
        RunDeblurQRCode(&result, image.Get(), area, (mode & 2) != 0, nullptr, nullptr, moduleSize, &stop,
                        (mode & 4) != 0);
    if (std::memcmp(before.data(), image->Data(), before.size()) != 0) std::abort();
    // The DataMatrix deblur reads such areas at one pixel a module; the QR deblurs refuse them.
    if (!(mode & 16) && (!std::isfinite(moduleSize) || moduleSize < 1) && result) std::abort();
    return 0;
}
