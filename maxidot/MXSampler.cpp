/*
 * Starts a MaxiCode sampler: the base class gets the whole binary and grey images, the region's
 * own pair stays here, and the search fields get neutral values until orientation and pitch are
 * measured.
 */
#include "maxidot/MXSampler.h"

#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

MXSampler::MXSampler(const VLRef<VLMatrix>& regionGrey_, const VLRef<VLMatrix>& regionBinary_,
                     const VLRef<VLMatrix>& binImage_, const VLRef<VLMatrix>& grayImage_, CImageParameters* params,
                     VLContourImg* region_, void* context)
    : QTXBarocdeModuleSampler(binImage_, grayImage_, context),
      imageParameters(params),
      region(region_),
      regionGrey(regionGrey_),
      regionBinary(regionBinary_),
      chosenGroups{0, 0, 0, 0, 0, 0},
      rowPitch(0.0f),
      columnPitch(0.0f),
      mirrorMode(1),
      mirrored(false) {
    for (VLPoint_<int>& p : orientationPoints) p = VLPoint_<int>(-1, -1);
    for (VLPoint_<int>& p : corners) p = VLPoint_<int>(0, 0);
    // Without params or an entry for this format, mirrorMode stays 1, the normal search.
    const CFormatParameters* spec = params ? params->FindFormatParameters(0x20000000) : nullptr;
    if (spec) mirrorMode = spec->GetMirrorMode();
}

MXSampler::~MXSampler() {}

}  // namespace qtx
}  // namespace velorin
