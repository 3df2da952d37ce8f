// Bytes -> a small binary image -> the direct-scan row scan with MaxiCode and stacked 1D rows
// requested, over every row of the image and of its turned copy's size; every area handed over
// is read back.
#include <cstddef>
#include <cstdint>

#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"
#include "scan/DirectScanAggregator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 4) return 0;
    const int width = 16 + data[0] % 160, height = 8 + data[1] % 120;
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
    params->SetBarcodeFormatIds(static_cast<int32_t>(0x20000000u | 0x3u));
    QtxImgROI region("fuzz", VLRect{0, 0, width, height}, params);
    region.m_runTimeParameter = new CRunTimeParameter();
    region.m_binaryImage = image;
    region.m_width = width;
    region.m_height = height;
    region.m_formatIds = params->GetBarcodeFormatIds();
    QTX_BarcodeZoneDirectScanLocator aggregator(&region, params.Get());
    if (aggregator.m_oned) aggregator.m_oned->m_isStacked = true;
    for (int y = -1; y <= height; ++y) {
        const int code = aggregator.ScanRow(y, x0, x1, (y & 1) != 0);
        VLRef<QTX_CodeArea> area = aggregator.GetCodeArea(code);
        if (area) (void)area->GetMaxEdgeLength();
    }
    aggregator.ClearResults();
    return 0;
}
