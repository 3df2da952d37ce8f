// Turns the region's QR finder-pattern blocks into analysed pattern records
// and assembles QR areas from them.
#pragma once

#include <vector>

#include "locate/QRLocatorBase.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

class QTXQRContourLocator : public QTXBarcodeZoneContourLocator, public QTXQRLocatorBase {
public:
    explicit QTXQRContourLocator(VLContourImg* region);
    ~QTXQRContourLocator() override = default;

    // Appends the assembled areas.
    void GetAssembledQRCodeArea(std::vector<VLRef<QTX_CodeArea>>& areas);
    // Corners, centre, aspect class, module size, area and score of a block,
    // before the side analysis.
    static void FillPatternRecord(const CodeConnBlock& block, QRPatternRecord& record);
};

}  // namespace qtx
}  // namespace velorin
