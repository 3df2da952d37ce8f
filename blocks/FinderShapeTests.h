// Contour tests for the finder shapes of table grids, 1D and postal bars, Aztec bullseyes,
// QR finder patterns and DataMatrix L finders. Each sets or clears its own verdict bit on
// the contour's statistics record.
#pragma once

#include <cstdint>
#include <vector>

#include "blocks/ContourClassifierBase.h"
#include "contour/VLContourImg.h"

namespace velorin {

typedef std::vector<VLContourInfo> ContourInfoList;
typedef std::vector<ContourPoints> ContourSet;
typedef std::vector<ContourHierarchyRecord> ContourHierarchy;

// Grandchildren count, point sum and largest grandchild of contour i, within a budget of
// grandchildren; computed once.
void ComputeGrandchildSummary(ContourInfoList& records, int i, const ContourSet& contours,
                              const ContourHierarchy& hierarchy, int budget);
// Sum over the children of (int)(longer of sides 1, 3 x longer of sides 0, 2); computed once.
void SumChildQuadAreas(VLContourImg& image, int i);
// True when the contour points keep a nearly constant distance from p.
bool IsCentredContour(const ContourPoints& points, const VLPoint_<int>& p);

namespace qtx {

class QTXTableContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    void JudgeTableContour(ContourInfoList& records, int i, const ContourSet& contours,
                           const ContourHierarchy& hierarchy);
};

class QTX1DContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    void JudgeOneDContour(ContourInfoList& records, int i, const ContourSet& contours,
                          const ContourHierarchy& hierarchy);
};

class QTXAztecContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    void JudgeAztecContour(ContourInfoList& records, int i, const ContourSet& contours,
                           const ContourHierarchy& hierarchy);
};

class QTXQRContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    // Score 0..100; 0 on failure.
    int32_t JudgeQRContour(ContourInfoList& records, int i, const ContourSet& contours,
                           const ContourHierarchy& hierarchy);
};

class QTXDMContourClassifier : public VLContourTypeClassifierBase {
public:
    using VLContourTypeClassifierBase::VLContourTypeClassifierBase;
    void JudgeDMContour(VLContourInfo& record, const ContourPoints& points);
};

}  // namespace qtx
}  // namespace velorin
