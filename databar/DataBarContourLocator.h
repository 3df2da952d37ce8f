// Chains the DataBar bars of the contour classification into symbol areas: from each bar it
// walks both ways across the symbol through parallel bars of similar length.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/CodeConnBlock.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "locate/ZoneLocator.h"
#include "modules/ModuleFunctionTable.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

class QTXDataBarContourLocator : public QTXBarcodeZoneContourLocator {
public:
    explicit QTXDataBarContourLocator(QtxImgROI* region);
    ~QTXDataBarContourLocator() override = default;

    // Runs Locate from every bar not yet in a symbol, then orders the whole list by area.
    void LocateAll(CodeAreaRefList* out);
    // Appends the area of the symbol holding the start bar; its angle through `angle`.
    bool Locate(CodeAreaRefList* out, int startBlock, int* angle);

    // One long side of the bar, turned to the bar's angle and stretched to its length; the side
    // facing the reference direction, or (kNoDirection) the one facing 90 degrees left of the bar.
    static void BuildBarSegment(const CodeConnBlock& block, VL_LineSegmentEnhanced& out, int referenceAngle);

private:
    QtxImgROI* m_roi;
    std::vector<uint8_t> m_marks;  // 1 in a located symbol, 2 in the chain being built
};

// The module-table entry: one locator over the region.
void BuiltinLocateDataBarZones(CodeAreaRefList* out, QtxImgROI* region);

}  // namespace qtx
}  // namespace velorin
