// QR finder patterns from the U of a ring side and its two partners seen as contour lines.
#pragma once

#include <cstdint>
#include <vector>

#include "locate/LineLocatorBase.h"
#include "locate/QRLocatorBase.h"

namespace velorin {
namespace qtx {

// A line inside a pattern: kind 0 parallel to the seed, 1 to the partners, -1 neither.
struct PatternInnerLine {
    int32_t line;
    int32_t kind;
};

struct OuterSideRecord {
    int32_t line = -1;
    uint8_t found = 0;
};

class QTXQRLineLocator : public QTXLineSegsLocatorBase, public QTXQRLocatorBase {
public:
    QTXQRLineLocator(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask)
        : QTXBarcodeZoneLocatorBase(region),
          QTXLineSegsLocatorBase(region, lineFlags, formatMask),
          QTXQRLocatorBase(region) {}
    ~QTXQRLineLocator() override = default;

    // Appends one finder-pattern record when the seed's U belongs to a finder pattern; a stop
    // writes -1 into *seedHolder.
    bool LocateQRPatternFromLine(const LinePartnerPair& pair, std::vector<QRPatternRecord>& patterns,
                                 int* seedHolder);
    // The lines inside the pattern (both ends inside the area grown a little); returns the long
    // ones, -1 after a stop.
    int CollectLinesInsidePattern(std::vector<PatternInnerLine>& out, const VLPoint_<int> corners[4],
                                  const LinePartnerPair& pair, const float moduleSizes[2], int* seedHolder,
                                  int seedAngle, int partnerAngle);
    // The side closing the U at the partners' far ends; corners 2 and 3 move onto it.
    bool FindPatternClosingSide(VLPoint_<int> corners[4], int* seedHolder, const LinePartnerPair& pair,
                                float& length);
    void FindOuterRingLines(const VL_LineSegmentEnhanced sides[4], OuterSideRecord records[4],
                            const float moduleSizes[2], bool ringBoundary);
    // Whether p -> q crosses the 1:1:3:1:1 profile of a finder pattern.
    bool HasFinderProfile(const VLPoint_<int>& p, const VLPoint_<int>& q) const;
};

}  // namespace qtx
}  // namespace velorin
