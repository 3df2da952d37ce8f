// Bytes -> a small binary image -> the direct-scan row scan with MaxiCode and stacked 1D rows
// requested over every row and a byte-chosen segment; every area handed over is read back.
#include <cstddef>
#include <cstdint>

#include "DirectScanFuzzRegion.h"
#include "scan/DirectScanAggregator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 4) return 0;
    // Striped inputs make every row a stacked band whose ends are swept: the image stays small.
    DirectScanFuzzRegion f(data, size, 128, 72, 0x20000000u | 0x3u);
    QTX_BarcodeZoneDirectScanLocator aggregator(&f.region, f.params.Get());
    if (aggregator.m_oned) aggregator.m_oned->m_isStacked = true;
    for (int y = -1; y <= f.height; ++y) {
        const int code = aggregator.ScanRow(y, f.x0, f.x1, (y & 1) != 0);
        VLRef<QTX_CodeArea> area = aggregator.GetCodeArea(code);
        if (area) (void)area->GetMaxEdgeLength();
    }
    aggregator.ClearResults();
    return 0;
}
