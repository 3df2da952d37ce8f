/*
 * Finds candidate regions in an image according to one predetection entry.
 * PredetectRegionsOfInterest hands the work to a library module if the entry names one, and
 * otherwise runs the colour block search. The settings for that search come from
 * MakeRegionSearchSettings, except for binary images, which get fixed ones. The stop callback is
 * added last, because building the settings replaces the whole structure.
 */
#include "region/RegionPredetection.h"

#include <algorithm>
#include <climits>

#include "imaging/ImageModuleLoaders.h"

namespace velorin {
namespace qtx {

namespace {

// Values from 3 to 10 are kept and all others become 5, so both 0 and 12 give 5.
int BlockExponent(const RegionPredetectionModeEntry& entry) {
    const int k = entry.SpatialIndexBlockSize;
    return k >= 3 && k <= 10 ? k : 5;
}

}  // namespace

bool MakeRegionSearchSettings(const RegionPredetectionModeEntry& entry, int threadCount,
                              RegionSearchSettings& settings) {
    std::vector<std::vector<int>> triples;
    switch (entry.Mode) {
        case 1:
        case 4:
        case 8:
            // The first two values are put in ascending order and the third stays: 200, 50, 10
            // becomes 50, 200, 10.
            for (const ColourTriple& t : entry.ForeAndBackgroundColours)
                triples.push_back({std::min(t.Values[0], t.Values[1]), std::max(t.Values[0], t.Values[1]), t.Values[2]});
            settings = RegionSearchSettings::ForColourContrast(BlockExponent(entry), threadCount, triples);
            if (entry.Mode == 8) settings.kind = kStatisticsGrey;
            return true;
        case 16: {
            if (entry.ForeAndBackgroundColours.empty()) return false;
            // Hue degrees to the 0..255 scale; -1 (any hue) stays.
            for (const ColourTriple& t : entry.ForeAndBackgroundColours) {
                std::vector<int> v(3);
                // 120 becomes 85 and 360 becomes 255; adding 0.5 rounds to the nearest integer.
                for (int i = 0; i < 3; ++i) v[i] = t.Values[i] < 0 ? t.Values[i] : static_cast<int>(t.Values[i] * 0.7083 + 0.5);
                triples.push_back(v);
            }
            // These defaults set no limit. Only the first width range and the first height range
            // are used.
            std::array<int32_t, 4> limits = {{-1, INT_MAX, -1, INT_MAX}};
            if (!entry.WidthRange.empty()) {
                limits[0] = entry.WidthRange[0].MinValue;
                limits[1] = entry.WidthRange[0].MaxValue;
            }
            if (!entry.HeightRange.empty()) {
                limits[2] = entry.HeightRange[0].MinValue;
                limits[3] = entry.HeightRange[0].MaxValue;
            }
            settings = RegionSearchSettings::ForHsvContrast(BlockExponent(entry), threadCount, triples, limits);
            settings.accurateBoundary = entry.FindAccurateBoundary != 0;
            return true;
        }
        default:
            return false;
    }
}

bool PredetectRegionsOfInterest(const VLMatrix* image, RegionOfInterestGroups& groups, int threadCount,
                                int textureFlag, const RegionPredetectionModeEntry& entry, bool (*stop)(void*),
                                void* stopArgument) {
    if (!image) return false;
    if (!entry.LibraryFileName.empty())
        return RegionDetectModuleLoader::GetInstance().PredetectRegions(*image, groups, threadCount, textureFlag, entry);
    RegionSearchSettings settings;
    // For a binary image the entry's mode and colours play no part, so even an unsupported mode is
    // searched.
    if (image->IsBinary()) {
        settings.kind = kStatisticsBinary;
        settings.blockExponent = 4;
        settings.threadCount = threadCount;
        settings.textureCheck = textureFlag != 0;
    } else if (!MakeRegionSearchSettings(entry, threadCount, settings)) {
        return false;
    }
    settings.stop = stop;
    settings.stopArgument = stopArgument;
    // Local to the call, so nothing carries over from one search to the next.
    ColourBlockSearchState state;
    return PredetectRegionsByColourBlocks(state, *image, groups, settings);
}

}  // namespace qtx
}  // namespace velorin
