// Keeps the DataMatrix candidate contours whose quadrilateral shows a solid L
// and hands them on as blocks, the L's vertex last, largest contours first.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/CodeConnBlock.h"
#include "contour/VLContourImg.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

// Contour flag: accepted as a DataMatrix L.
constexpr uint32_t kContourDataMatrixL = 0x10;

class QTXDMContourLocator : public QTXBarcodeZoneContourLocator {
public:
    explicit QTXDMContourLocator(VLContourImg* region);
    ~QTXDMContourLocator() override = default;

    // Appends this call's accepted records to dmBlocks and returns it.
    std::vector<CodeConnBlock>& LocateDMBlocks();
    // Score 0..100 of the contour's L (0: none); above 80 the record gets the
    // corners P0..P3 = the corners after the vertex, the vertex last.
    int JudgeDMLShape(VLContourInfo& info, int contourIndex, CodeConnBlock& record);

    std::vector<CodeConnBlock> dmBlocks;
};

}  // namespace qtx
}  // namespace velorin
