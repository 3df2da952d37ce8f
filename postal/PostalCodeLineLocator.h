// The postal-code locator on bar lines, as the lines mode calls it. Postal codes are not read
// by the engine yet: the bar test says no and the locator finds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

class QTXPostalCodeLineLocator : public QTXLineSegsLocatorBase {
public:
    QTXPostalCodeLineLocator(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask)
        : QTXBarcodeZoneLocatorBase(region), QTXLineSegsLocatorBase(region, lineFlags, formatMask) {}

    // Appends the postal area of the group; true when one was appended.
    bool LocatePostalCode(std::vector<VLRef<QTX_CodeArea>>& out, std::vector<BarLineRecord>& group, int* seedHolder,
                          int level, bool forced);
};

// Whether the paired lines of the group look like the bars of a postal code.
bool VerifyPostalBarLines(const VLContourImg* region, const std::vector<BarLineRecord>& group);

}  // namespace qtx
}  // namespace velorin
