// Rebuilds the missing or damaged sides of a located DataMatrix area from the opposite sides,
// the module pitch on the timing sides and the nearest ECC 200 symbol size.
#pragma once

#include <vector>

#include "contour/VLContourImgBase.h"
#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

class DataMatrixAreaComplement {
public:
    static const int kSolid = 0;
    static const int kTiming = 1;
    static const int kMissing = 5;

    DataMatrixAreaComplement(const VLRef<VLMatrix>& image, QTX_CodeArea* codeArea, VLContourImgBase* stopContext,
                             float moduleSize);

    // True when the area is consistent or its missing sides were rebuilt (corners, side-position
    // flags and module counts written); false with the area untouched otherwise.
    bool Run();

    // Steps, public for their tests. Run fills the state they read.
    // Module pitch of a timing line's runs; expected is the size along the side.
    float EstimateModulePitch(const std::vector<ProbeLineRun>& runs, float expected) const;
    bool IsRegularTiming(const std::vector<ProbeLineRun>& runs) const;
    // missingAxis: 0 or 1 when exactly one side of that axis is missing, else -1.
    void SelectSymbolSize(int missingAxis);
    void SelectSizeByRegionWidth();
    static float DarkFraction(const VL_BinaryImageProbeLine& line, const VLMatrix* image);

    VLRef<VLMatrix> image;
    VLMatrix binaryImage;
    QTX_CodeArea* codeArea;
    VLPoint_<int> corners[4];
    int sideTypes[4];  // working copy, written back to the area on success
    VLContourImgBase* stopContext;
    int moduleCounts[2];   // rows, columns
    float moduleSizes[2];  // module height, module width
    int regionCount;
    bool hasRegions;
    int regionRows;
    int regionColumns;
    std::vector<int> missing;
    std::vector<int> timing;

private:
    bool StopRequested() const;
    void MarkMissing(int side);
    bool IsMissing(int side) const;
    void MeasureTimingSides();
    bool MeasureRegionWidth();
    void UpdateModuleSizes();
    void RebuildMissingSides();
    VL_LineSegmentEnhanced RebuildSideFromOpposite(int b);
    void CentreOnSolidBand(VL_LineSegmentEnhanced& segment, int axis);
    VL_BinaryImageProbeLine Probe(const VL_LineSegment& segment) const;
    void ChooseSize(int index);

    VL_LineSegmentEnhanced segments[4];
};

}  // namespace qtx
}  // namespace velorin
