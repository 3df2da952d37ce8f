// Bytes -> grey profile -> 1D deblur decode. The first byte picks the strip height (1 to 8
// rows), the format masks and whether the strip counts as equalised; every further byte is
// the grey value of one column, repeated down the rows.
#include <cstddef>
#include <cstdint>

#include "decode/OnedDeblurDecode.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const uint8_t mode = data[0];
    const int rows = 1 + (mode & 7);
    const int cols = static_cast<int>(size - 1);
    VLRef<VLMatrix> strip(new VLMatrix(rows, cols, CV_8UC1));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) strip->Mat().at<uint8_t>(r, c) = data[1 + c];
    const int32_t masks[2] = {(mode & 8) ? 0x3007FF : ((mode & 16) ? 0x1 : 0x1E6), 0};
    int moduleSize = 0;
    OnedDeblurDecode(nullptr, strip, nullptr, nullptr, &moduleSize, masks, (mode & 32) != 0);
    return 0;
}
