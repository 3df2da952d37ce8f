// The wide bar of a PDF417 start or stop pattern as one contour: a long straight outer edge
// and, opposite it, an edge serrated by the thin bars and spaces that merge into the contour.
#pragma once

#include <vector>

#include "blocks/ContourClassifierBase.h"
#include "contour/VLContourImgBase.h"
#include "imaging/Contours.h"

namespace velorin {
namespace qtx {

class QTXPdf417ContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;

    // Sets kVerdictPdf417Bar on contour i when it is such a bar. Returns the index of its
    // longest straight side (also for unmarked contours), -1 when no side is straight.
    // skewAngle is written only for a marked bar whose short sides lean.
    int JudgePdf417PatternContour(std::vector<VLContourInfo>& records, int i,
                                  const std::vector<ContourPoints>& contours, int* skewAngle);

    // c contour points from p to q lie on a straight pixel line between them.
    static bool IsStraightRun(const VLPoint_<int>& p, const VLPoint_<int>& q, int c);
    // The c contour points from corner a to corner b are straight as a whole and, for long
    // sides, in each third.
    static bool IsStraightSide(const ContourCorner& a, const ContourCorner& b, int c, const ContourPoints& points);
};

}  // namespace qtx
}  // namespace velorin
