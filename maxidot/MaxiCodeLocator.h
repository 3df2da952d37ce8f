// Turns the MaxiCode bull's-eye candidates of a region into code areas.
#pragma once

#include <vector>

#include "locate/ZoneLocator.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

class QTXMaxiCodeLocator : public virtual QTXBarcodeZoneLocatorBase {
public:
    // Does all the work: one area per accepted candidate.
    QTXMaxiCodeLocator(QtxImgROI* region, CodeAreaUnitList* units);
    ~QTXMaxiCodeLocator() override;

    VLRef<VLMatrix> binaryImage;
    std::vector<VLRef<QTX_CodeArea>> results;
};

// Runs of one row (vertical false) or column from c in direction step (+1 or -1): light runs
// positive, dark negative, in walking order, until darkLimit counted dark runs or the border.
// With ringWidth > 0 a dark run counts only when ringWidth < 5 or it is longer than 0.3 x ringWidth.
// Returns the pixels walked.
int ScanMaxiCodeRuns(const VLMatrix& binary, VLPoint_<int> c, bool vertical, int step, int darkLimit, float ringWidth,
                     std::vector<int>& runs);

// 0..100: how symmetric the rings around c are; radius gets half the shorter of the row and
// column walks (0 when neither axis scores above 45).
int ScoreMaxiCodeBullsEye(const VLMatrix& binary, VLPoint_<int> c, float* radius);

// The bull's eye's extent across and down from c, three counted dark rings each way.
void MeasureMaxiCodeBullsEye(const VLMatrix& binary, VLPoint_<int> c, float ringWidth, int* width, int* height);

// Module-table entry: replaces out with the region's MaxiCode areas.
void LocateMaxiCodeZones(CodeAreaRefList* out, QtxImgROI* region, void* units);

}  // namespace qtx
}  // namespace velorin
