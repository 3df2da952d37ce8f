// Straightening a 2D code printed on a cylinder: the outer edge of the code is sampled along its
// curved sides, a quadratic curve is fitted to each side by repeated random sampling, and the
// area is unrolled by arc length along the top curve, each row band then stretched so that the
// left and right borders come out straight. Offered through module-table positions 11 to 13.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "modules/ModuleFunctionTable.h"

namespace velorin {
namespace qtx {

class CylinderDeformationParser : public VLObjectBase {
public:
    enum Side { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

    // affine: two rows [a b c; d e f] mapping the working image onto the area's image times the
    // scale, or null; offset: (ox, oy) subtracted afterwards, or null. mode: bit 0 fits the top
    // and bottom, bit 1 the left and right; 0 both.
    CylinderDeformationParser(const VLMatrix* image, QTX_CodeArea* area, const double* affine, const int* offset,
                              int scale, int mode);
    ~CylinderDeformationParser() override;

    bool Parse();
    bool SampleEdges();
    void ComputeSideLines();
    bool FitSideCurves();
    bool RefitWithoutOutliers(std::vector<VLPoint_<int>>& anchors, int side, bool retry);
    bool IntersectSideCurves();
    void ComputeRectifyingTransform();
    bool PlanUnrollGrid(int columns, int rows);
    bool UnrollImage();

    // Across coordinate of a side's curve at an along coordinate.
    double CurveAt(int side, double along) const {
        const double* c = curves[side];
        return c[0] + c[1] * along + c[2] * along * along;
    }

    bool usable;
    VLMatrix binary;
    const VLMatrix* input;
    VLRef<VLMatrix> result;
    VLPoint_<int> corners[4];
    QTX_CodeArea* area;
    int32_t group;
    std::vector<VLPoint_<int>> edgePoints[4];
    std::vector<VLPoint_<int>> innerPoints[4];
    std::vector<VLPoint_<int>*> tracked;
    int32_t scale;
    float workingSize;  // z
    int32_t mode;
    int32_t extents[4];
    float lineSlopes[4];
    float lineIntercepts[4];
    double curves[4][3];
    VLPoint_<double> fittedCorners[4];
    VLRef<VLMatrix> rectifyingTransform;
    std::vector<int> breakpoints;
    int32_t gridRowCount;
    std::vector<float> arcLengths;
    std::vector<VLPoint_<int>> destinationGrid;
    std::vector<VLPoint_<int>> sourceGrid;
    VLMatrix unrolled;
    int32_t minimumStep;
    int32_t unrolledHeight;
    // The sampling of the side fits: its own generator, the same draws on every run.
    std::mt19937 random;

private:
    bool FitSide(int side, bool retry, std::vector<VLPoint_<int>>& anchors);
};

// Module-table entries 11 to 13. image: the working image; areaRecord: the QTX_CodeArea;
// affineRecord: six doubles or null; offset: two ints or null.
void CreateCylinderDeformationParser(ModuleObjectRef* out, VLMatrix* image, void* areaRecord, void* affineRecord,
                                     int* offset, int scale, int mode);
bool RunCylinderDeformationParser(ModuleObjectRef parser);
void GetCylinderDeformationResult(ModuleObjectRef parser, ModuleObjectRef* out);

}  // namespace qtx
}  // namespace velorin
