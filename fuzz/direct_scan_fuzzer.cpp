// Bytes -> a small binary image -> the direct-scan aggregator with every locator over every
// row and a byte-chosen segment, then the width-list 1D decode of each linear area it reports.
#include <cstddef>
#include <cstdint>

#include "DirectScanFuzzRegion.h"
#include "oned/OnedEntries.h"
#include "scan/DirectScanAggregator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velorin;
    using namespace velorin::qtx;
    if (size < 4) return 0;
    DirectScanFuzzRegion f(data, size, 128, 128, 0x8033FFFFu | 0x44000000u | 0x8000000u | 0x10000000u);
    ModuleObjectRef locator;
    CreateDirectScanLocator(&locator, &f.region, f.params.Get());
    for (int y = -1; y <= f.height; ++y) {
        const int code = ScanRowDirectly(locator, y, f.x0, f.x1, (y & 1) != 0);
        VLRef<QTX_CodeArea> area = GetDirectScanCodeArea(locator, code);
        if (code == 0 && area)
            DecodeOned(&f.region, f.params.Get(), f.image.Get(), area.Get(), GetDirectScanState(locator));
    }
    return 0;
}
