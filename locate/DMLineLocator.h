// DataMatrix areas from the L of two solid legs seen as contour lines.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

struct InnerLineRecord {
    int32_t line;
    float length;
};

class QTXDMLineLocator : public QTXLineSegsLocatorBase {
public:
    QTXDMLineLocator(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask)
        : QTXBarcodeZoneLocatorBase(region), QTXLineSegsLocatorBase(region, lineFlags, formatMask) {}
    ~QTXDMLineLocator() override = default;

    // Appends the parallelogram completed from the L of the seed (*seedHolder) and its partner
    // when the L encloses a textured square; a stop writes -1 into *seedHolder. A partner found
    // by the gap test is replaced by its continuation line in pair.
    bool LocateDMCodeFromLine(std::vector<VLRef<QTX_CodeArea>>& out, LinePartnerPair& pair, int* seedHolder);
    // Lines starting in the area's cells with both ends inside it.
    void CollectLinesInsideArea(const VLPoint_<int> corners[4], std::vector<InnerLineRecord>& out) const;
};

}  // namespace qtx
}  // namespace velorin
