// Bytes -> a small binary image -> the direct-scan aggregator with every locator over every
// row and a byte-chosen segment, then the width-list 1D decode of each linear area it reports.
#include <cstddef>
#include <cstdint>

#include "oned/OnedEntries.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"
#include "scan/DirectScanAggregator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 4) return 0;
    const int width = 16 + data[0] % 112, height = 8 + data[1] % 120;
    const int x0 = data[2] % width - 8, x1 = width - 1 - data[3] % width + 8;
    const double white = 255;
    VLRef<VLMatrix> image(new VLMatrix(height, width, CV_8UC1, &white, true));
    // One bit per pixel, repeated when the input runs out.
    const size_t avail = size - 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(y) * width + x;
            if (avail && (data[4 + (bit / 8) % avail] >> (bit % 8)) & 1) row[x] = 0;
        }
    }
    VLRef<CImageParameters> params(new CImageParameters());
    params->SetBarcodeFormatIds(static_cast<int32_t>(0x8033FFFFu | 0x44000000u | 0x8000000u | 0x10000000u));
    QtxImgROI region("fuzz", VLRect{0, 0, width, height}, params);
    region.m_runTimeParameter = new CRunTimeParameter();
    region.m_binaryImage = image;
    region.m_width = width;
    region.m_height = height;
    region.m_formatIds = params->GetBarcodeFormatIds();
    ModuleObjectRef locator;
    CreateDirectScanLocator(&locator, &region, params.Get());
    for (int y = -1; y <= height; ++y) {
        const int code = ScanRowDirectly(locator, y, x0, x1, (y & 1) != 0);
        VLRef<QTX_CodeArea> area = GetDirectScanCodeArea(locator, code);
        if (code == 0 && area)
            DecodeOned(&region, params.Get(), image.Get(), area.Get(), GetDirectScanState(locator));
    }
    return 0;
}
