// The format families a located area may still hold, with one confidence per
// family. Held by value in every code area and in the bound-search records.
#pragma once

#include <cstdint>

#include "core/VLObject.h"

namespace velorin {
namespace qtx {

// Bits of a located format group.
enum LocatedFormatGroup : int32_t {
    LFG_ONED = 1,
    LFG_PDF417 = 2,
    LFG_DATAMATRIX = 4,
    LFG_QR = 8,
    LFG_AZTEC = 16,
    LFG_GS1_DATABAR = 32,
    LFG_MAXICODE = 64,
    LFG_MICRO_PDF417 = 128,
    LFG_MICRO_QR = 256,
    LFG_POSTAL = 512,
    LFG_LINEAR_UNCONFIRMED = 1024,  // linear structure seen, no format
    LFG_DOTCODE = 2048,
};

class BarcodeFormatContainer : public VLObjectBase {
public:
    BarcodeFormatContainer();

    // Writes only the group, from the template's two format masks. The
    // statistics mode never yields MaxiCode or Micro PDF417.
    static void SetFromFormatMask(int32_t formatIds, int32_t formatIds2, BarcodeFormatContainer& container,
                                  bool fromStatisticsMode);
    // Writes only the group, from the first format mask alone: the composite bit
    // counts as 1D only, and skipExtraFamilies leaves out MaxiCode and Micro PDF417.
    static void SetFromFormatIds(int32_t formatIds, BarcodeFormatContainer& container, bool skipExtraFamilies);

    // One or more of 1D, PDF417, DataBar, Micro PDF417 and nothing but those
    // and the unconfirmed-linear marker.
    bool IsLinearGroup() const;
    bool IsPDF417Group() const;
    bool IsQRGroup() const;

    // Location confidence byte of one family: odd groups count as 1D; 2 .. 512 and 2048 pick
    // the later bytes; any other group gives 0.
    int GetLocationConfidence(int32_t group) const;

    int32_t locatedFormatGroup;
    // Slot k for bit k (k = 0..9), slot 10 for DotCode; 0..100.
    uint8_t formatConfidence[11];
};

}  // namespace qtx
}  // namespace velorin
