// DataMatrix samplers. DMSampler finds a symbol at any rotation by a white-rectangle corner
// search, tells the solid L sides from the timing sides by their transitions, corrects the
// fourth corner and counts modules along the timing sides. DMOrthoSampler reads a symbol whose
// sides run along the image rows and columns from single edge rows and columns.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

// The 48 ECC 200 sizes: 24 square, 6 rectangular, 18 rectangular extension sizes.
struct DataMatrixSymbolSizes {
    static const int kCount = 48;
    static const int32_t rows[kCount];
    static const int32_t columns[kCount];
    // Index of the exact entry, -1 for none.
    static int Find(int rowCount, int columnCount);
};

// One side of the candidate quadrilateral and the colour changes along it.
class ResultPointsAndTransitions : public VLObjectBase {
public:
    ResultPointsAndTransitions(const VLRef<zxing::ResultPoint>& from, const VLRef<zxing::ResultPoint>& to,
                               int transitions)
        : to(to), from(from), transitions(transitions) {}
    ~ResultPointsAndTransitions() override;

    VLRef<zxing::ResultPoint> to;
    VLRef<zxing::ResultPoint> from;
    int32_t transitions;
};

class DMSampler : public QTXBarocdeModuleSampler {
public:
    DMSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, ReaderFormatMasks* formatMasks,
              VLContourImgBase* stopContext, bool isEcc000);
    ~DMSampler() override;

    // cols and rows: counts the caller knows (0 for none).
    VLRef<QTXSamplerResult> Detect(const QTX_CodeArea& codeArea, const CImageParameters* imageParameters,
                                   ReaderFormatMasks* formatMasks, int cols, int rows);
    // Top-left, top-right, bottom-left, bottom-right, or empty; the counts are replaced.
    zxing::ResultPointList DetectCorners(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                                         float moduleSize, const QTX_CodeArea& codeArea, int& cols, int& rows);
    // Module centres (0.5, 0.5) .. (cols - 0.5, rows - 0.5) onto the four points.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                   const zxing::ResultPoint* bottomLeft, const zxing::ResultPoint* bottomRight,
                                   int cols, int rows) override;
    bool SampleGrid(QTXSamplerResult* samplerResult, VLRef<VLMatrix>& moduleGreyMatrix);

    void RefineSearchBox(int& left, int& right, int& top, int& bottom, int searchSize, const QTX_CodeArea& codeArea);
    bool IsTimingRunPattern(std::vector<int>& runs, int firstIndex, int firstColour, int noiseRunLength,
                            float& moduleSize);
    static void MergeNoiseRuns(std::vector<int>& runs, int maxLength, int firstIndex, int& firstColour,
                               float moduleSize);
    // Colour changes from `from` to `to` (Bresenham); runLengths gets the lengths of the runs
    // after the first transition; 0 when the walk would leave the image.
    int CountTransitions(const zxing::ResultPoint& from, const zxing::ResultPoint& to,
                         std::vector<int>* runLengths = nullptr, int* firstColour = nullptr) const;
    VLRef<zxing::ResultPoint> AdjustFourthCornerSquare(const zxing::ResultPoint& bottomLeft,
                                                       const zxing::ResultPoint& bottomRight,
                                                       const zxing::ResultPoint& topLeft,
                                                       const zxing::ResultPoint& topRight, int n) const;
    VLRef<zxing::ResultPoint> AdjustFourthCornerRect(const zxing::ResultPoint& bottomLeft,
                                                     const zxing::ResultPoint& bottomRight,
                                                     const zxing::ResultPoint& topLeft,
                                                     const zxing::ResultPoint& topRight, int dimTop,
                                                     int dimRight) const;
    bool IsPointInImage(const zxing::ResultPoint& point) const;

    // Timing-side refinement of a grid that sampled but did not decode: walks the top and the
    // right side; matching walks give one point per module column and row, otherwise a better
    // parallel line is searched, which may revise the counts (countsRevised).
    void RefineByTimingSides(QTXSamplerResult& samplerResult);
    // One point per module along from..to when the walk shows exactly expectedCount runs.
    bool TraceTimingSide(const zxing::ResultPoint& from, const zxing::ResultPoint& to, int expectedCount,
                         bool fromIsOrigin, zxing::ResultPointList& points) const;
    // Moves the side's two corners (TL, TR for the top side; BR, TR for the right side) onto the
    // most regular parallel timing line; chosenRunCount is its run count less one.
    bool FindTimingProbeLine(zxing::ResultPointList& corners, bool topSide, float step, float moduleSize,
                             int& chosenRunCount) const;
    // Samples at the crossings of the fitted column and row points.
    bool SampleGridAtLines(QTXSamplerResult& samplerResult, VLRef<VLMatrix>& moduleGrayMatrix);
    // Snaps revised ECC 200 counts to a symbol size (a transposed exact entry is kept).
    static void SnapRevisedCounts(int& cols, int& rows);

    // Region grid of a multi-region ECC 200 symbol: every region boundary fitted to the image.
    VLRef<QTXSamplerResult> DetectRegionGrid(const QTX_CodeArea& codeArea, const CImageParameters* imageParameters,
                                             ReaderFormatMasks* formatMasks, const QTXSamplerResult* sourceResult);
    bool SampleRegionGrid(QTXSamplerResult& samplerResult);
    // Moves the segment onto the nearest solid line (or timing line) of its boundary; false when
    // the line found is too weak (the segment is moved all the same).
    bool FitGridLine(VL_LineSegmentEnhanced& segment, bool horizontal, bool isTimingSide, float moduleSize);
    bool FitGridLineExhaustive(VL_LineSegmentEnhanced& segment, bool horizontal, bool isTimingSide,
                               float moduleSize) const;
    int EdgeContrastScore(const VL_LineSegmentEnhanced& line, bool horizontal, bool isTimingSide) const;
    // Share of the pixels along the line (end excluded) of the colour (0 dark, 255 light).
    float LineColourFraction(const VL_LineSegmentEnhanced& segment, int colour) const;
    // (regionsY + 1) x (regionsX + 1) points, row 0 along the bottom side.
    static std::vector<VLPoint_<float>> InterpolateGrid(const VLPoint_<float>& topLeft, const VLPoint_<float>& topRight,
                                                        const VLPoint_<float>& bottomLeft,
                                                        const VLPoint_<float>& bottomRight, int regionsX, int regionsY);

    bool Cancelled() const { return formatMasks && formatMasks->bDone; }
    // The cancel byte or the decode's stop test.
    bool Stopped() const { return Cancelled() || (stopContext && VLContourImgBase::IsNeedExiting(stopContext)); }

    // ECC 200 counts as found: an entry of the size table, looked up transposed when the rows
    // are more than twice the columns.
    static bool IsTableSize(int cols, int rows);
    // Timing-side counts of a rectangular symbol: one at least 1.5 times the other.
    static bool IsRectangular(int dimTop, int dimRight);

    int32_t noiseRunLength;
    float expectedModuleSize;
    VLContourImgBase* stopContext;
    bool isEcc000;
    zxing::ResultPointList guidePoints;

protected:
    // The transform taking the grid points (top-left, top-right, bottom-left, bottom-right
    // order) onto the four corners; empty for a missing corner or count.
    static VLRef<VLMatrix> CornerTransform(const VLPoint_<float> grid[4], const zxing::ResultPoint* topLeft,
                                           const zxing::ResultPoint* topRight, const zxing::ResultPoint* bottomLeft,
                                           const zxing::ResultPoint* bottomRight, int cols, int rows);
    // Both candidate fourth corners; false when a side length rounds to 0.
    bool FourthCornerCandidates(const zxing::ResultPoint& bottomLeft, const zxing::ResultPoint& bottomRight,
                                const zxing::ResultPoint& topLeft, const zxing::ResultPoint& topRight, int nTop,
                                int nRight, VLRef<zxing::ResultPoint>& c1, VLRef<zxing::ResultPoint>& c2) const;
    bool Dark(int x, int y) const { return binImage->Ptr<uint8_t>(y)[x] == 0; }

    ReaderFormatMasks* formatMasks;
};

// Side positions handed over by the DataMatrix-area complement.
struct SideInfo {
    bool present[4] = {false, false, false, false};  // top, right, bottom, left
    int32_t position[4] = {0, 0, 0, 0};              // rows for top and bottom, columns for right and left
};

class DMOrthoSampler : public DMSampler {
public:
    DMOrthoSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, ReaderFormatMasks* formatMasks,
                   VLContourImgBase* stopContext, bool isEcc000);
    ~DMOrthoSampler() override;

    VLRef<QTXSamplerResult> DetectGrid(const QTX_CodeArea& codeArea, const CImageParameters* imageParameters);
    zxing::ResultPointList FindOrthogonalEdges(int& cols, int& rows, int moduleSize, const SideInfo* sideInfo,
                                               bool hasSideInfo, const QTX_CodeArea& codeArea);
    bool MeasureEdgeLine(int from, int to, int position, bool horizontal, bool solid, int& runCount,
                         double& moduleSize, bool hasSideInfo);
    void AlignTimingCorner(int& left, int& right, int& top, int& bottom, int cols, int rows, int topTimingRow,
                           int rightTimingColumn);
    // Outer grid corners (0, 0), (cols, 0), (0, rows), (cols, rows) onto the four points.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                   const zxing::ResultPoint* bottomLeft, const zxing::ResultPoint* bottomRight,
                                   int cols, int rows) override;
    // ECC 200 snap of the timing counts H (along x) and V (along y): exact or nearest entry,
    // within distance 3 with side information. 1 exact, 0 nearest, -1 none.
    static int SnapToSymbolSize(int& horizontal, int& vertical, bool hasSideInfo);

    float horizontalModuleSize;
    float verticalModuleSize;

private:
    std::vector<int> m_runs;  // scratch of the edge-line reads
};

}  // namespace qtx
}  // namespace velorin
