// Decoding of a blurred DotCode area: local threshold, side dot lines, rescaling to equal dot
// spacing, then the sampler, the lattice of always-light diagonals with a thresholded read-out,
// and module-colour voting over that lattice, decoding after each.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/QuadWarp.h"
#include "contour/VLContourImgBase.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"
#include "matrix/Result.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

class QTXSamplerResult;

// The always-light positions of a blurred DotCode symbol as one periodic pattern: the dot
// spacing and one always-light position.
struct DiagonalPeriod {
    float pitch = 0.0f;
    float lightX = 0.0f;
    float lightY = 0.0f;
};

class DeblurDotCode {
public:
    // Runs the whole path; the result (possibly null) is in `result` afterwards. quad: top-left,
    // top-right, bottom-right, bottom-left.
    DeblurDotCode(const VLRef<VLMatrix>& grey, const VLPoint_<int> quad[4], const CImageParameters* params,
                  void* settings, VLContourImgBase* stopContext, float moduleSize);
    ~DeblurDotCode();

    bool DeblurAndDecode();
    void DetectDotGrid(const VLRef<VLMatrix>& binary);
    // The outer dot line of side i (0 top, 1 right, 2 bottom, 3 left), pushed out by half a
    // module; pitch receives the dot pitch along it, 0 when not measured.
    VL_LineSegmentEnhanced FindSideDotLine(const VLMatrix& binary, int side, float& pitch) const;
    // Mean length of neighbouring runs of dot size along the line; pitch untouched when none.
    void MeasureDotPitch(const VLMatrix& binary, const VL_LineSegmentEnhanced& line, float& pitch) const;
    bool SampleAndDecode();

    // The lattice of always-light positions.
    bool FitDiagonalLines(const VLPoint_<int> corners[4], float moduleSize);
    void RefineDiagonalLine(float& slope, int32_t& intercept, int halfWidth, bool freeEnds, float size);
    float MeanGreyAlongLine(const VLPoint_<int>& a, const VLPoint_<int>& b) const;
    bool BuildLatticePoints(const std::vector<int32_t>& aLines, const std::vector<int32_t>& bLines);
    void BuildLatticeMatrix(const std::vector<VLPoint_<int>>& points);
    bool VoteModuleColours();
    // The lattice fitted as one periodic pattern over the region of the image, its extent from
    // the dots and the neighbouring extents tried; true when one decodes.
    bool DecodePeriodicLattice(const VLRef<VLMatrix>& image, const VLRect& region);
    bool DecodeLatticeAt(const VLRef<VLMatrix>& image, const VLRect& region, const DiagonalPeriod& fit);
    // The periodic lattice once more on the image the area's image was warped from (warp: 3 x 3,
    // from that image to the area's); the result's corners stay in the area's image.
    bool DecodePeriodicLatticeOnSource(const VLRef<VLMatrix>& source, const VLMatrix& warp);
    // Where each voted module is read, row-major over rows x columns; false when the lattice
    // cannot place them.
    bool VotePositions(int& rows, int& columns, std::vector<VLPoint_<int>>& positions) const;

    float moduleSize;
    int32_t mirrorMode;
    VLRef<VLMatrix> grey;
    VLPoint_<int> quad[4];
    const CImageParameters* params;
    void* settings;
    VLContourImgBase* stopContext;
    VLRef<VLMatrix> rectified;
    VLPoint_<int> gridCorners[4];
    VLRef<QTXSamplerResult> samplerResult;
    float slopeA;
    float slopeB;
    int32_t innerTop, innerBottom, innerLeft, innerRight;
    int32_t latticeRows;
    int32_t latticeColumns;
    int32_t latticeCode;
    bool firstLineFlag;
    int32_t widthSpan;
    int32_t heightSpan;
    std::vector<int32_t> aLines;  // ascending intercepts of x + y = c
    std::vector<int32_t> bLines;  // descending intercepts of y - x = c
    std::vector<VLPoint_<int>> latticePoints;
    std::vector<size_t> rowTable;
    VLRef<zxing::BitMatrix> bits;
    VLRef<zxing::Result> result;
    // The periodic lattice may reach past the area (on the image the area was warped from).
    bool beyondArea = false;

private:
    bool Stopped() const;
    void ComputeInnerBox(const VLPoint_<int> corners[4]);
};

// The periods of the grey image along both diagonals over the region, for dot spacings from
// shortest to longest pixels: up to count of them, the strongest first.
std::vector<DiagonalPeriod> FitDiagonalPeriods(const VLMatrix& image, const VLRect& region, float shortest,
                                               float longest, size_t count);

// The rescaling to equal dot spacing from the pitches measured along the top, right, bottom and
// left sides (0: not measured): the axis to scale (alongX), its factor (1: none, at most 4) and
// the module size afterwards.
float PlanEqualSpacing(const float pitch[4], float moduleSize, bool& alongX, float& factor);

// Decides the colours of the voted modules from their mean grey values (row-major, rows x
// columns; the modules presetStart, presetStart + 2, ... are known light) on the 2D deblur's
// module grid. dark receives one flag per module.
bool ResolveVotedDotModules(const VLMatrix* image, const std::vector<uint8_t>& means, int rows, int columns,
                            int presetStart, uint8_t minimum, uint8_t maximum, std::vector<uint8_t>& dark);

}  // namespace qtx
}  // namespace velorin
