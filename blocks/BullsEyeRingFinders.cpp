/*
 * Drops finder blocks that sit on or inside a bull's eye, by following a finder's contour up its
 * parent links until the bull's eye contour or the depth limit is met.
 */
#include "blocks/BullsEyeRingFinders.h"

namespace velorin {
namespace qtx {

namespace {

// Whether contour c is outer or lies inside it, at most depth levels down.
bool NestedIn(const ContourHierarchy& hierarchy, int c, int outer, int depth) {
    const int n = static_cast<int>(hierarchy.size());
    // The first round tests c itself; an index outside the hierarchy ends the walk.
    for (int k = 0; k <= depth && c >= 0 && c < n; ++k) {
        if (c == outer) return true;
        c = hierarchy[static_cast<size_t>(c)][kHierarchyParent];
    }
    return false;
}

}  // namespace

std::vector<CodeConnBlock> FindersOffBullsEyes(const std::vector<CodeConnBlock>& finders,
                                               const std::vector<CodeConnBlock>& bullsEyes,
                                               const ContourHierarchy& hierarchy) {
    std::vector<CodeConnBlock> kept;
    kept.reserve(finders.size());
    for (const CodeConnBlock& f : finders) {
        bool ring = false;
        // With sideIndex 4 the depth is 3, so the finder's own contour and up to three ancestors
        // are compared, enough to climb from a fourth nested ring to the outermost.
        for (const CodeConnBlock& b : bullsEyes)
            if (b.sideIndex >= kBullsEyeRingsNotFinder && NestedIn(hierarchy, f.contourIndex, b.contourIndex, b.sideIndex - 1))
                ring = true;
        if (!ring) kept.push_back(f);
    }
    return kept;
}

}  // namespace qtx
}  // namespace velorin
