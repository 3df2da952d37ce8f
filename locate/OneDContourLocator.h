// Turns a zone of parallel contour blocks into a linear code area: the run of
// bars around the seed closed by two cross lines at the bars' ends.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/CodeConnBlock.h"
#include "contour/VLContourImg.h"
#include "geometry/CodeArea.h"
#include "locate/ZoneLocator.h"

namespace velorin {
namespace qtx {

// Both blocks marked and their marked edges running the same way.
bool SameMarkedEdgeDirection(const CodeConnBlock& a, const CodeConnBlock& b);

class QTX1DContourLocator : public QTXBarcodeZoneContourLocator {
public:
    explicit QTX1DContourLocator(VLContourImg* region);
    ~QTX1DContourLocator() override = default;

    // True when an area was appended.
    bool LocateOneDCodeArea(std::vector<VLRef<QTX_CodeArea>>& areas, int seed, ContourBlockZone& zone,
                            uint8_t* blockFlags);
    bool IsBarSideRagged(const CodeConnBlock& block) const;
    // Whether the region really shows bars: false only when more than 14
    // long contours exist and fewer than 40 % of them are upright bars.
    // minPoints <= 0 derives the long-contour bound from the image size.
    bool RejudgeOneDCodeBlock(int minPoints);

    const std::vector<CodeConnBlock>* blocks;
    std::vector<VLContourInfo>* contourInfos;
    bool pdf417Requested;
    bool microPdf417Requested;
    bool oneDRequested;
    bool dataBarRequested;
};

}  // namespace qtx
}  // namespace velorin
