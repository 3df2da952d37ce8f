/*
 * Turns barcode format masks into a group word with one bit per symbol family, and answers
 * questions about that word. Both setters work out the 1D base first, then let a shared helper add
 * the other families; they replace the stored group and leave the confidences alone. The group
 * tests and the confidence lookup read only what is stored, so they follow the last setter call or
 * direct write.
 */
#include "geometry/BarcodeFormatContainer.h"

namespace velorin {
namespace qtx {

namespace {

// Only bits of `allowed`, and at least one of `needed`.
bool GroupWithin(int32_t group, uint32_t allowed, uint32_t needed) {
    const uint32_t g = static_cast<uint32_t>(group);
    // A group of 0 fails through the second test. With allowed 0x4A3 and needed 0xA3, 0x401
    // passes, 0x400 alone lacks a needed bit and 0x5 has the foreign bit 0x4.
    return (g & ~allowed) == 0 && (g & needed) != 0;
}

// The families of the first mask beyond the 1D base; MaxiCode and Micro PDF417
// only with withExtraFamilies.
int32_t GroupFromFirstMask(uint32_t w1, int32_t group, bool withExtraFamilies) {
    if (w1 & 0x2000000u) group |= LFG_PDF417;
    if (w1 & 0x4000000u) group |= LFG_QR;
    if (w1 & 0x8000000u) group |= LFG_DATAMATRIX;
    if (w1 & 0x10000000u) group |= LFG_AZTEC;
    // Any one of these seven bits is enough.
    if (w1 & 0x3F800u) group |= LFG_GS1_DATABAR;
    if (w1 & 0x40000000u) group |= LFG_MICRO_QR;
    if (withExtraFamilies) {
        if (w1 & 0x80000u) group |= LFG_MICRO_PDF417;
        if (w1 & 0x20000000u) group |= LFG_MAXICODE;
    }
    return group;
}

}  // namespace

BarcodeFormatContainer::BarcodeFormatContainer() : locatedFormatGroup(0), formatConfidence{} {}

void BarcodeFormatContainer::SetFromFormatMask(int32_t formatIds, int32_t formatIds2,
                                               BarcodeFormatContainer& container, bool fromStatisticsMode) {
    const uint32_t w1 = static_cast<uint32_t>(formatIds);
    const uint32_t w2 = static_cast<uint32_t>(formatIds2);
    int32_t base;
    if (w1 & 0x80000000u)  // GS1 Composite: linear part plus DataBar
        base = LFG_ONED | LFG_GS1_DATABAR;
    else
        base = ((w1 & 0x3207FFu) || (w2 & 0x4u)) ? LFG_ONED : 0;
    container.locatedFormatGroup = GroupFromFirstMask(w1, base, !fromStatisticsMode);
}

void BarcodeFormatContainer::SetFromFormatIds(int32_t formatIds, BarcodeFormatContainer& container,
                                              bool skipExtraFamilies) {
    const uint32_t w = static_cast<uint32_t>(formatIds);
    // Unlike in SetFromFormatMask, bit 31 alone gives just the 1D family here, without DataBar.
    const int32_t base = (w & (0x3207FFu | 0x80000000u)) ? LFG_ONED : 0;
    container.locatedFormatGroup = GroupFromFirstMask(w, base, !skipExtraFamilies);
}

bool BarcodeFormatContainer::IsLinearGroup() const { return GroupWithin(locatedFormatGroup, 0x4A3, 0xA3); }

bool BarcodeFormatContainer::IsPDF417Group() const { return GroupWithin(locatedFormatGroup, 0x82, 0x82); }

bool BarcodeFormatContainer::IsQRGroup() const { return GroupWithin(locatedFormatGroup, 0x108, 0x108); }

int BarcodeFormatContainer::GetLocationConfidence(int32_t group) const {
    // Bit 0 wins over all others, so 0x81 reads slot 0.
    if (group & 1) return formatConfidence[0];
    // Other groups must equal one entry exactly: 8 reads slot 3 and 2048 slot 10, while 1024 or a
    // mix such as 0x82 gives 0.
    static const int32_t kGroups[10] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 2048};
    for (int i = 0; i < 10; ++i)
        if (group == kGroups[i]) return formatConfidence[i + 1];
    return 0;
}

}  // namespace qtx
}  // namespace velorin
