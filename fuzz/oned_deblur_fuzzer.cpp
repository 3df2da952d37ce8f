// Bytes -> grey profile -> 1D deblur decode. The first byte picks the strip height (1 to 8
// rows), the format masks and whether the strip counts as equalised; every further byte is
// the grey value of one column, repeated down the rows. With bit 6 the strip (eight times as
// tall) is read as a stacked DataBar area of two or three rows (bit 7) whose rows are known
// only by finder records placed by the first bytes.
#include <cstddef>
#include <cstdint>

#include "decode/DataBarDeblurDecode.h"
#include "decode/OnedDeblurDecode.h"
#include "params/ImageParameters.h"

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
    if (mode & 64) {
        const int tall = 8 * rows;
        VLRef<VLMatrix> stacked(new VLMatrix(tall, cols, CV_8UC1));
        for (int r = 0; r < tall; ++r)
            for (int c = 0; c < cols; ++c) stacked->Mat().at<uint8_t>(r, c) = data[1 + (c + r / 8) % cols];
        QTX_CodeArea area(cols, tall);
        const VLPoint_<int> corners[4] = {{0, 0}, {cols - 1, 0}, {cols - 1, tall - 1}, {0, tall - 1}};
        area.SetCorners(corners);
        area.moduleSize = 1.0f + (data[1] & 3);
        area.onedInfo.rowCount = (mode & 128) ? 3 : 2;
        for (int g = 0; g < area.onedInfo.rowCount; ++g) {
            OnedInfoGroup& group = area.onedInfo.groups[g];
            group.cellCount = 1;
            const int y = data[1 + g % cols] % (tall + 4) - 2;
            group.cells[0].startPoint = VLPoint_<int>(0, y);
            group.cells[0].endPoint = VLPoint_<int>(cols, y);
        }
        RangeRowsByTheirFinders(area);
        CImageParameters params;
        int found = 0;
        DecodeDataBarStackStrip(*stacked, area, nullptr, &params, &found);
        return 0;
    }
    const int32_t masks[2] = {(mode & 8) ? 0x3007FF : ((mode & 16) ? 0x1 : 0x1E6), 0};
    int moduleSize = 0;
    OnedDeblurDecode(nullptr, strip, nullptr, nullptr, &moduleSize, masks, (mode & 32) != 0);
    return 0;
}
