// The postal locator on bar lines: from one or more bar edges it walks the line index across
// the bars for further edges of the same direction and similar length until a gap of empty
// cells, repeats from the new outermost edges, pairs the edges into bars and fits the area.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "locate/BarLineGroups.h"
#include "locate/LineLocatorBase.h"
#include "postal/PostalAreaFitting.h"
#include "postal/PostalBarGroupChecks.h"

namespace velorin {
namespace qtx {

class QTXPostalCodeLineLocator : public QTXLineSegsLocatorBase, public QTXPostalCodeLocatorBase {
public:
    QTXPostalCodeLineLocator(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask)
        : QTXBarcodeZoneLocatorBase(region),
          QTXLineSegsLocatorBase(region, lineFlags, formatMask),
          QTXPostalCodeLocatorBase(region) {}

    // Appends the postal area grown from the records (the seed line in *seedHolder alone when
    // they are empty); true when one was appended. A stop writes -1 into *seedHolder. The line
    // flags are restored, apart from the mark of an appended area's lines.
    bool LocatePostalCode(std::vector<VLRef<QTX_CodeArea>>& out, std::vector<BarLineRecord>& group, int* seedHolder,
                          int level, bool forced);

    // Gap allowance in cells of 2^shift pixels for a seed direction and mean bar width (<= 0: none).
    static int GapAllowance(float meanBarWidth, int seedDirection, int shift);
};

}  // namespace qtx
}  // namespace velorin
