// The postal locator on contour blocks: a group of bar blocks grows into a zone of neighbouring
// bars, is fitted and verified as a postal symbol, collects the further blocks inside and
// becomes a postal area (format group 512) in the caller's list.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImg.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "locate/ZoneLocator.h"
#include "postal/PostalAreaFitting.h"
#include "postal/PostalBarGroupChecks.h"

namespace velorin {
namespace qtx {

class QTXPostalCodeContourLocator : public QTXBarcodeZoneContourLocator, public QTXPostalCodeLocatorBase {
public:
    explicit QTXPostalCodeContourLocator(VLContourImg* region)
        : QTXBarcodeZoneLocatorBase(region), QTXBarcodeZoneContourLocator(region), QTXPostalCodeLocatorBase(region) {}

    // Appends the postal area grown from the group to out; true when one was appended. Used
    // flags per block id: bit 0 taken or rejected, bit 1 seed of a group. A group that grew to
    // 80 blocks or more sets *tooLarge and appends nothing.
    bool LocatePostalCode(std::vector<VLRef<QTXCodeAreaUnit>>& out, int binarizationCount, ContourBlockZone& group,
                          bool statisticsMode, uint8_t* used, bool keepUsedOnFailure, bool* tooLarge = nullptr);
    // The index of the blocks' two bar ends, built on first use.
    VLSpatialIndexOfPolygons* GetBarEndIndex();
    // Appends to the group every free block whose corners all lie in the area grown by about an
    // eighth of its length.
    void CollectBlocksInsideArea(const QTX_CodeArea& area, ContourBlockZone& group, uint8_t* used);

    VLRef<VLSpatialIndexOfPolygons> m_barEndIndex;
};

}  // namespace qtx
}  // namespace velorin
