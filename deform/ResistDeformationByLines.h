// The line-grid fitting frame shared by the warped QR and DataMatrix fitters: binarizes the
// enlarged working image of an area, prepares its contour lines and indexes, chooses between the
// broad-warp and the dewrinkle strategy, and turns the fit into an upright resampled image.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "contour/ContourLineExtraction.h"
#include "contour/LineSpatialIndex.h"
#include "contour/VLContourImg.h"
#include "core/VLObject.h"
#include "deform/PointIndex.h"
#include "geometry/CodeArea.h"
#include "geometry/ContourLine.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

class LineGroup;
class OrientationVectorField;

// Deformation-resisting mode values.
enum DeformationResistingMode : int32_t {
    kDrmSkip = 0,
    kDrmAuto = 1,
    kDrmGeneral = 2,
    kDrmBroadWarp = 4,
    kDrmLocalReference = 8,
    kDrmDewrinkle = 16,
};

class ResistDeformationByLines : public VLObjectBase {
public:
    // One record per contour line.
    class LineInfo : public VLObjectBase {
    public:
        VL_ContourLine* line = nullptr;
        int32_t groupId = -1;
        bool usable = true;
    };

    // What the grouping passes share; the frame holds it first and never moves.
    struct GroupingContext {
        const VLMatrix* image = nullptr;
        VLRef<VLMatrix> binaryImage;
        std::vector<VL_ContourLine>* contourLines = nullptr;
        VLRef<VLArray<LineInfo>>* lineInfos = nullptr;
        VLSpatialIndexOfLines* lineIndex = nullptr;
        SimpleSpatialIndexForPoint* pointIndex = nullptr;
        float moduleSize = -1.0f;
        int32_t traceStep = 0;
        // The line groups and, once the first grouping pass built it, the orientation field.
        std::vector<LineGroup>* groups = nullptr;
        OrientationVectorField* orientationField = nullptr;
    };

    // A border curve: kind 0 line c0 + c1 a, 1 parabola c0 + c1 a + c2 a^2, 2 circle of centre
    // (c0, c1), squared radius c2 and branch sign c3.
    struct EdgeCurve {
        double c[4] = {0, 0, 0, 0};
    };

    ResistDeformationByLines(const ResistDeformationByLines&) = delete;
    ResistDeformationByLines& operator=(const ResistDeformationByLines&) = delete;
    ResistDeformationByLines(ResistDeformationByLines&&) = delete;
    ResistDeformationByLines& operator=(ResistDeformationByLines&&) = delete;
    ~ResistDeformationByLines() override;

    // Hands the fit out as an upright image with one module of margin: the area's corners and
    // module size are set for that image. s is the enlargement the working image got, limit
    // the largest output module size. False (nothing changed) when nothing was fitted.
    bool ResampleGrid(QTX_CodeArea& area, VLRef<VLMatrix>& out, int s, int limit);

    // The entry's binarization as the frame runs it on a working image of the given pixel count.
    static BinarizationModeEntry AdjustBinarization(const BinarizationModeEntry& entry, float moduleSize,
                                                    int64_t pixels);
    // The morphology after binarization; false when the entry asks for none.
    static bool MorphologyOf(const BinarizationModeEntry& entry, ImagePreprocessingModeEntry& out);
    // Size of the unrolled image and the vertical stretch of its rows.
    static void UnrolledSizeOf(int Hi, int Wi, bool square, int& rows, int& cols, float& stretch);

    // ---- stage 2 building blocks ----
    int CreateLineInfos();
    // Tracing the root groups along the orientation field and linking their ends into chains.
    void TraceAllGroups();
    void LinkGroupEnds();
    bool FitBroadWarp();

    // ---- broad-warp fit ----
    void ComputeEdgeGeometry();
    // Ordinate of a curve at an abscissa; a circle gives its centre ordinate where it does not
    // reach (rootNegative then set when given).
    static double EvaluateCurve(int kind, const EdgeCurve& curve, int a, bool* rootNegative = nullptr);
    static bool FitCurve(const std::vector<VLPoint_<int>>& points, EdgeCurve& out, int unknowns, int kind);
    static bool HasSingleDominantPeak(const std::vector<int>& profile, int out[2], int window);
    bool FitEdgeCurveRobust(std::vector<VLPoint_<int>>& points, int edge, bool signedResiduals, int& marker) const;
    bool FitByRandomSampling();
    bool ComputeFittedCorners();

    // ---- unrolling ----
    bool Unroll();
    bool BuildUnrollGrid(int columnIntervals, int rowIntervals);
    bool WarpUnrollGrid();
    // Sample-column offsets from xL for a span Wd cut into a intervals, up to last.
    static std::vector<int> SampleColumnOffsets(int Wd, int a, int xL, int last);
    static void WarpCell(const VLMatrix& src, VLMatrix& dst, VLRef<VLMatrix>& transform,
                         const VLPoint_<float> quad[4], int extensionKind);
    static void FillWarpedSpan(const VLMatrix& src, VLMatrix& dst, const double inverse[9], int y, int x0, int x1);

    // ---- contour-line preparation ----
    static void MeasureLineDeviation(VL_ContourLine& line, const std::vector<VLPoint_<int>>& contour);
    static void RefineDeviationPeak(VL_ContourLine& line, const std::vector<VLPoint_<int>>& contour,
                                    bool positiveSide);
    static void SplitBentContourLines(std::vector<VL_ContourLine>& lines,
                                      const std::vector<std::vector<VLPoint_<int>>>& contours);
    static void PrepareContourLines(std::vector<VL_ContourLine>& lines, float moduleSize);
    static float ComputeVariance(const std::vector<int>& values);
    bool ChooseWarpMode();

    GroupingContext context;
    VLRef<VLMatrix> binarizedImage;
    VLContourImg contourImage;
    VLContourLineFinder lineFinder;
    int32_t lineIndexCellLog2;
    VLSpatialIndexOfLines lineIndex;
    VLRef<VLArray<LineInfo>> lineInfos;
    int32_t rootGroupCount = 0;
    SimpleSpatialIndexForPoint pointIndex;
    VLPoint_<int> gridCorners[4];
    std::vector<int> gridLines[2];
    VLRef<GridPointPositionInfo> grid;
    VLPoint_<int> corners[4];
    VLPoint_<int> referencePoints[8];
    int32_t referencePointCount = 0;
    int32_t markProbeRadius = 1;
    float fitModuleSize = 10.0f;

    // Broad-warp fit (edges 0 top, 1 bottom, 2 left, 3 right).
    int32_t edgeSpans[4] = {0, 0, 0, 0};
    float edgeLines[4][2] = {};
    EdgeCurve edgeCurves[4];
    std::vector<VLPoint_<int>> edgePoints[4];
    std::vector<VLPoint_<int>> edgeSamples[4];
    VLPoint_<double> fittedCorners[4];
    // Unrolling.
    int32_t sampleColumnCount = 0;
    int32_t sampleRowCount = 0;
    int32_t unrollLeft = 0;
    VLRef<VLMatrix> intermediateImage;
    std::vector<float> intervalFractions;
    std::vector<VLPoint_<int>> samplePoints;
    std::vector<VLPoint_<int>> sourcePoints;
    std::vector<int> sampleOffsets;
    VLRef<VLMatrix> warpedImage;

    bool squareOutput = true;
    bool useBroadWarp = true;
    bool broadWarpResult = false;
    const bool* edgeFoundFlags = nullptr;
    int32_t edgeCode = 0;
    int32_t edgeFitKinds[4] = {0, 0, 0, 0};
    int32_t mode;
    VLContourImgBase* stopContext;
    CImageParameters* imageParameters;

    // Line groups (a group's id is its index) and the field of local line directions; the field
    // becomes the context's once the first grouping pass has filled it.
    std::vector<LineGroup> groups;
    std::unique_ptr<OrientationVectorField> orientationField;

protected:
    // Stage 1; the subclass runs stage 2.
    ResistDeformationByLines(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                             const DeformationResistingModeEntry& entry, VLContourImgBase* stop, float moduleSize,
                             CImageParameters* params);

    bool NeedExit() const;
    void ClearBroadWarpState();
    // Edge code from the area's four edge-found flags: bit 0 top or bottom missing, bit 1
    // left or right missing.
    static int EdgeCodeOf(const bool flags[4]);
};

}  // namespace qtx
}  // namespace velorin
