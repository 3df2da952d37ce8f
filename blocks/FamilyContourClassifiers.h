// Contour tests of the GS1 DataBar and MaxiCode families as the classifier set calls them. Their
// stages are not in the engine yet: until they are, no contour is accepted.
#pragma once

#include <cstdint>

#include "blocks/FinderShapeTests.h"
#include "contour/CodeConnBlock.h"

namespace velorin {
namespace qtx {

class QTXDataBarContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    void JudgeDataBarContour(ContourInfoList& records, int i, const ContourSet& contours,
                             const ContourHierarchy& hierarchy, int* orientation, int* angle);
};

class QTXMaxicodeContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    // Above 0 when contour i is the outer ring of a bullseye.
    float JudgeMaxiCodeContour(ContourInfoList& records, int i, const ContourSet& contours,
                               const ContourHierarchy& hierarchy, VLPoint_<int>* centre, int* fitScore,
                               int* ringIndex, int* marker);
    void RemoveNestedMaxiCodeBlocks(ContourInfoList& records, const ContourSet& contours,
                                    const ContourHierarchy& hierarchy, std::vector<CodeConnBlock>& blocks);
};

}  // namespace qtx
}  // namespace velorin
