// Region predetection: the parts of an image worth decoding, found by a user plug-in or by
// the built-in colour-block search, as one group of regions per colour triple.
#pragma once

#include "imaging/VLMatrix.h"
#include "params/ModeEntries.h"
#include "region/ColourBlockSearch.h"

namespace velorin {
namespace qtx {

// Runs the plug-in named by the entry, or the built-in search chosen by the entry's mode (an
// already binary image always takes the binary path). True when the search ran over the
// block pyramid or the plug-in answered true; a too small image or a thread count of -1
// still leaves one whole-image region in groups. A stop test, when given, may end the built-in
// search early (see RegionSearchSettings).
bool PredetectRegionsOfInterest(const VLMatrix* image, RegionOfInterestGroups& groups, int threadCount,
                                int textureFlag, const RegionPredetectionModeEntry& entry,
                                bool (*stop)(void*) = nullptr, void* stopArgument = nullptr);

// The search settings an entry gives on a colour or grey image; false when the mode has no
// built-in search.
bool MakeRegionSearchSettings(const RegionPredetectionModeEntry& entry, int threadCount,
                              RegionSearchSettings& settings);

}  // namespace qtx
}  // namespace velorin
