// The GS1 DataBar contour test of the connected-block stage: a blob one of whose sides is a
// toothed run of bar ends, with straight pieces at both ends of the run.
#pragma once

#include "blocks/ContourClassifierBase.h"
#include "blocks/FinderShapeTests.h"

namespace velorin {
namespace qtx {

class QTXDataBarContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;

    // A pass sets the candidate word of contour i to exactly 0x800, writes the mean direction of
    // the bars (0..179) and sets the contour's direction angle across them; a failure clears only
    // 0x800. The toothed side is written as soon as it is chosen, also for a later rejection.
    void JudgeDataBarPatternContour(ContourInfoList& records, int i, const ContourSet& contours, int* sideIndex,
                                    int* direction);

    // Appends the points of the side running from index b forward to index a (cyclically)
    // without its straight ends; false when no toothed middle remains.
    static bool ExtractSideMiddlePoints(const ContourPoints& points, ContourPoints& out, int a, int b);

    // Mean direction (0..179) of the run's two end pieces: points 0 -> h and m-1-h -> m-1 of the
    // extracted run, h = depth / 2.
    static int MeanEndDirection(const ContourPoints& run, int depth);
};

}  // namespace qtx
}  // namespace velorin
