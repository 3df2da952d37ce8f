/*
 * Withdraws the DataBar verdict from whichever contour it is given, without looking at shape or
 * nesting, so it marks none.
 */
#include "blocks/FamilyContourClassifiers.h"

#include "blocks/TextDetection.h"

namespace velorin {
namespace qtx {

void QTXDataBarContourClassifier::JudgeDataBarContour(ContourInfoList& records, int i, const ContourSet&,
                                                      const ContourHierarchy&, int*, int*) {
    records[static_cast<size_t>(i)].typeFlags &= ~kVerdictDataBar;
}

}  // namespace qtx
}  // namespace velorin
