#include "blocks/FamilyContourClassifiers.h"

#include "blocks/TextDetection.h"

namespace velorin {
namespace qtx {

void QTXDataBarContourClassifier::JudgeDataBarContour(ContourInfoList& records, int i, const ContourSet&,
                                                      const ContourHierarchy&, int*, int*) {
    records[static_cast<size_t>(i)].typeFlags &= ~kVerdictDataBar;
}

float QTXMaxicodeContourClassifier::JudgeMaxiCodeContour(ContourInfoList&, int, const ContourSet&,
                                                         const ContourHierarchy&, VLPoint_<int>*, int*, int*, int*) {
    return 0.0f;
}

void QTXMaxicodeContourClassifier::RemoveNestedMaxiCodeBlocks(ContourInfoList&, const ContourSet&,
                                                              const ContourHierarchy&, std::vector<CodeConnBlock>&) {}

}  // namespace qtx
}  // namespace velorin
