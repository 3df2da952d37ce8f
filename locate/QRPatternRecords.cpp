/*
 * Fills the result records of the finder- and alignment-pattern searches, with -1 standing for
 * ring pixels and finder centre estimates that were not measured. MatchesEstimate tells whether a
 * new measurement belongs to an alignment pattern already held, and MergeEstimate averages the two
 * into a new record, leaving the old one unchanged.
 */
#include "locate/QRPatternRecords.h"

#include <cmath>

namespace zxing {

using velorin::VLRef;

FinderPatternRingPoints::FinderPatternRingPoints()
    : lineIndex(-1),
      outerStart(-1, -1),
      outerEnd(-1, -1),
      innerStart(-1, -1),
      innerEnd(-1, -1),
      centreStart(-1, -1),
      centreEnd(-1, -1) {}

AlignPatternRingPoints::AlignPatternRingPoints() : top(-1, -1), bottom(-1, -1), left(-1, -1), right(-1, -1) {}

namespace qrcode {

FinderPattern::FinderPattern(const float moduleSizes[2], int32_t tag_, bool estimated_, float x, float y)
    : ResultPoint(x, y, false),
      estimatedModuleSize((moduleSizes[0] + moduleSizes[1]) / 2.0f),
      count(1),
      estimated(estimated_),
      tag(tag_),
      moduleSizeX(moduleSizes[0]),
      moduleSizeY(moduleSizes[1]),
      centreEstimates{ResultPoint(x, y, true), ResultPoint(-1.0f, -1.0f, true), ResultPoint(-1.0f, -1.0f, true)} {}

FinderPattern::FinderPattern(const float xs[3], const float ys[3], const float moduleSizes[2])
    : ResultPoint(xs[0], ys[0], false),
      estimatedModuleSize((moduleSizes[0] + moduleSizes[1]) / 2.0f),
      count(1),
      estimated(false),
      tag(0),
      moduleSizeX(moduleSizes[0]),
      moduleSizeY(moduleSizes[1]),
      centreEstimates{ResultPoint(xs[0], ys[0], true), ResultPoint(xs[1], ys[1], true),
                      ResultPoint(xs[2], ys[2], true)} {}

// A short list is allowed: the corners it does not reach stay null, so users of the getters must
// test for that. Entries past the third are ignored.
FinderPatternInfo::FinderPatternInfo(const std::vector<VLRef<FinderPattern>>& patterns, bool single) {
    if (single) {
        if (!patterns.empty()) topLeft = patterns[0];
        return;
    }
    if (patterns.size() > 0) bottomLeft = patterns[0];
    if (patterns.size() > 1) topLeft = patterns[1];
    if (patterns.size() > 2) topRight = patterns[2];
}

AlignmentPattern::AlignmentPattern(float x, float y, float moduleSize)
    : ResultPoint(x, y, false),
      estimatedModuleSize(moduleSize),
      spanCentre(0.0f, 0.0f, true),
      runCentre(0.0f, 0.0f, true),
      ringPoints(new AlignPatternRingPoints()) {}

AlignmentPattern::AlignmentPattern(const float xs[2], const float ys[2], float moduleSize)
    : ResultPoint(xs[0], ys[0], false),
      estimatedModuleSize(moduleSize),
      spanCentre(xs[0], ys[0], true),
      runCentre(xs[1], ys[1], true),
      ringPoints(new AlignPatternRingPoints()) {}

// The position must agree within the new module size on both axes; the sizes may differ by up to 1
// or up to the stored estimate. With 3 stored, 5.5 passes (2.5 <= 3) and 7 fails (4).
bool AlignmentPattern::MatchesEstimate(float moduleSize, float i, float j) const {
    if (std::fabs(i - GetY()) > moduleSize || std::fabs(j - GetX()) > moduleSize) return false;
    const float d = std::fabs(moduleSize - estimatedModuleSize);
    return d <= 1.0f || d <= estimatedModuleSize;
}

// Old and new weigh the same at each merge, so later measurements count more: 10, then 14, then 16
// gives 12 and then 14, not 13.3.
VLRef<AlignmentPattern> AlignmentPattern::MergeEstimate(const float ys[2], const float xs[2], float moduleSize) const {
    const float mx[2] = {(spanCentre.GetX() + xs[0]) / 2.0f, (runCentre.GetX() + xs[1]) / 2.0f};
    const float my[2] = {(spanCentre.GetY() + ys[0]) / 2.0f, (runCentre.GetY() + ys[1]) / 2.0f};
    VLRef<AlignmentPattern> merged(new AlignmentPattern(mx, my, (estimatedModuleSize + moduleSize) / 2.0f));
    // Replaces the unset ring points the constructor has just made; both patterns now refer to one
    // object.
    merged->ringPoints = ringPoints;
    return merged;
}

}  // namespace qrcode
}  // namespace zxing
