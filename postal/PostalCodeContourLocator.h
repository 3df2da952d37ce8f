// The postal-code locator on contour blocks, as the connected-blocks mode calls it. Postal
// codes are not read by the engine yet: the locator finds nothing and the bar test says no.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImg.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

class QTXPostalCodeContourLocator : public VLObjectBase {
public:
    explicit QTXPostalCodeContourLocator(VLContourImg* region) : m_region(region) {}

    // Appends the postal areas it finds in the zone to out (low-confidence units).
    void LocatePostalCode(std::vector<VLRef<QTXCodeAreaUnit>>& out, int binarizationCount,
                          const ContourBlockZone& zone, int mode, uint8_t* usedBlocks, bool isPostal);

    VLContourImg* m_region;  // not owned
};

// Whether the zone's blocks look like the bars of a postal code.
bool LocatePostalCodeByBarContours(VLContourImg* region, const ContourBlockZone& zone);

}  // namespace qtx
}  // namespace velorin
