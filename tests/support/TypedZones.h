// The typed barcode zones a reader kept in memory after its last decode.
#pragma once

#include <cstdint>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"

namespace typedzones {

// Holds plain copies of the reader's values, so a zone stays usable after the results it came from
// are freed.
struct Zone {
    VLPoint_<int> corners[4];
    int32_t format;
    int32_t format2;
    int32_t localizationMode;
    int32_t angle;
};

// Zones keep the order of the results and of the entries within each; a failed call or a null
// array gives an empty vector, just as when no result has the typed-zone type.
inline std::vector<Zone> KeptZones(velorin::qtx::CBarcodeReader& reader) {
    std::vector<Zone> zones;
    tagIntermediateResultArray* results = nullptr;
    if (reader.GetIntermediateResults(&results) != 0 || !results) return zones;
    for (int i = 0; i < results->resultsCount; ++i) {
        const tagIntermediateResult& r = *results->results[i];
        // This check must come before the cast below, which reads each entry as a
        // tagLocalizationResult.
        if (r.resultType != IRT_TYPED_BARCODE_ZONE) continue;
        for (int k = 0; k < r.resultsCount; ++k) {
            const tagLocalizationResult& l = *static_cast<const tagLocalizationResult*>(r.results[k]);
            Zone z;
            // Corner c takes xy[2c] and xy[2c + 1], so c = 2 gets x3 and y3.
            const int xy[8] = {l.x1, l.y1, l.x2, l.y2, l.x3, l.y3, l.x4, l.y4};
            for (int c = 0; c < 4; ++c) z.corners[c] = VLPoint_<int>(xy[2 * c], xy[2 * c + 1]);
            z.format = l.barcodeFormat;
            z.format2 = l.barcodeFormat_2;
            // Comes from the enclosing result, not the entry, so zones from one result share it.
            z.localizationMode = r.localizationMode;
            z.angle = l.angle;
            zones.push_back(z);
        }
    }
    // Must follow the loops, since r and l refer into this array.
    velorin::qtx::CBarcodeReader::FreeIntermediateResults(&results);
    return zones;
}

}  // namespace typedzones
