// Contour tests of the GS1 DataBar and MaxiCode families as the classifier set calls them.
#pragma once

#include <cstdint>

#include "blocks/FinderShapeTests.h"
#include "contour/CodeConnBlock.h"
#include "databar/DataBarContourClassifier.h"

namespace velorin {
namespace qtx {

class QTXMaxicodeContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    // Above 0 when contour i is the outer ring of a bullseye.
    float JudgeMaxiCodeContour(ContourInfoList& records, int i, const ContourSet& contours,
                               const ContourHierarchy& hierarchy, VLPoint_<int>* centre, int* fitScore,
                               int* ringIndex, int* marker);
    void RemoveNestedMaxiCodeBlocks(ContourInfoList& records, const ContourSet& contours,
                                    const ContourHierarchy& hierarchy, std::vector<CodeConnBlock>& blocks);

    // Contour a as a ring of a bull's eye, followed inward and outward through the nesting: the
    // outermost ring's radius, or -1. Accepted rings get flag 0x200.
    float IsMaxiCodeRing(ContourInfoList& records, int a, const ContourSet& contours,
                         const ContourHierarchy& hierarchy, VLPoint_<int>* centre, int* bestScore, int* outermost,
                         int* ringCount);
    // Of two candidates whose centre lies in the other's box, the smaller one goes.
    void PruneMaxiCodeCandidates(const ContourInfoList& records, std::vector<CodeConnBlock>& candidates);
};

}  // namespace qtx
}  // namespace velorin
