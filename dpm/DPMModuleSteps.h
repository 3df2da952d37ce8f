// Module decisions of the dot-marked DataMatrix reader: one cell per module of the fitted grid with
// its fourteen features, the finder sides and the feature levels learnt from them, module classes,
// module matrices (0 dark, 255 light, 127 uncertain, 200 unresolved) and their decoding.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dpm/DPMCodeAreaUnit.h"

namespace velorin {
namespace qtx {

constexpr int kDPMFeatureCount = 14;

// A cell's value of one feature, or one feature's learnt levels and ranges.
struct DPMFeature {
    float value = 0.0f;
    int32_t featureId = 0;
    float darkLevel = 0.0f;
    float lightLevel = 0.0f;
    uint8_t enabled = 0;
    float score = 0.0f;
    float darkMinimum = 0.0f;
    float darkMaximum = 0.0f;
    float lightMinimum = 0.0f;
    float lightMaximum = 0.0f;
};

struct DPMCellPixel {
    int32_t x;
    int32_t y;
    uint8_t grey;
};

// One module of the grid: its quadrilateral and what was measured inside it.
struct DPMModuleCell {
    VLPoint_<int> corners[4];
    int32_t box[4] = {0, 0, 0, 0};  // x min, x max, y min, y max
    VLPoint_<int> core[4];
    VLPoint_<int> upperHalf[4];
    VLPoint_<int> leftHalf[4];
    std::vector<DPMCellPixel> pixels;
    std::vector<DPMCellPixel> corePixels;
    int32_t pixelCount = 0;
    int32_t ringSum = 0, ringCount = 0;
    int32_t topSum = 0, topCount = 0;
    int32_t bottomSum = 0, bottomCount = 0;
    int32_t leftSum = 0, leftCount = 0;
    int32_t rightSum = 0, rightCount = 0;
    int32_t quadrantCounts[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-left, bottom-right
    int32_t quadrantSums[4] = {0, 0, 0, 0};
    float quadrantMeans[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t darkCount = 0;
    int32_t perimeterCount = 0;
    float darkCentroid[2] = {0.0f, 0.0f};
    float mean = 0.0f, coreMean = 0.0f, ringMean = 0.0f;
    float topMean = 0.0f, bottomMean = 0.0f, leftMean = 0.0f, rightMean = 0.0f;
    float contrast = 0.0f, coreMinusRing = 0.0f, topMinusBottom = 0.0f, leftMinusRight = 0.0f;
    float blockMeans[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    float similarity = 0.0f;
    VLPoint_<int> darkCentre;
    VLPoint_<int> brightCentre;
    float darkDiscMean = 0.0f, darkRingMean = 0.0f, darkRingMinusDisc = 0.0f;
    float brightDiscMean = 0.0f, brightRingMean = 0.0f, brightDiscMinusRing = 0.0f;
    std::vector<DPMFeature> features;

    DPMModuleCell();
    // A cell that collected no pixel has no feature values: it is left out of the learning and
    // classed unresolved.
    bool HasFeatures() const { return pixelCount > 0; }
    void ComputeFeatures();
};

typedef std::vector<std::vector<DPMModuleCell>> DPMCellGrid;
// Rows of (column, row) indexes into the cell grid; every row has the same length.
typedef std::vector<std::vector<std::pair<int, int>>> DPMGridWindow;

struct DPMGridBlock {
    std::vector<DPMFeature> features;
    int32_t firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
};

struct DPMFeatureMatrix {
    VLMatrix matrix;
    VLMatrix refined;
    int32_t lightCount = 0;
    int32_t darkCount = 0;
    int32_t uncertainCount = 0;
};

// ---- cells and features ----
void MeasureModuleCells(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area, DPMCellGrid& grid);

// ---- finder sides and feature levels ----
void DetectFinderSides(DPMDataMatrixDecoder& decoder, const DPMCellGrid& grid, const DPMGridWindow& window);
void LearnFeatureThresholds(DPMDataMatrixDecoder& decoder, const DPMCellGrid& grid, const DPMGridWindow& window,
                            DPMGridBlock& block);
// borders: the window's cells of side 0 (top row), 1 (right column without corners), 2 (bottom
// row) and 3 (left column without corners).
void LearnFeatureReferences(DPMDataMatrixDecoder& decoder, const std::vector<std::vector<const DPMModuleCell*>>& borders,
                            int feature, DPMGridBlock& block, float& darkReference, float& lightReference,
                            bool& agreement);
// Sorts the values, counts them into bins and finds the histogram's peaks (bin indexes).
void BuildValueHistogram(std::vector<float>& values, std::vector<int>& histogram, float& binWidth,
                         std::vector<int>& peaks, float fraction);

// ---- classification ----
// Classes: 0 light, 1 dark, 2 uncertain, 3 unresolved.
int ClassifyModuleByFeature(const DPMModuleCell& cell, const DPMFeature& feature);
void ClassifyModulesByFeature(VLMatrix& matrix, const DPMGridBlock& block, const DPMCellGrid& grid, int feature,
                              const std::vector<int>& solidSides, const std::vector<int>& clockSides);
void PaintFinderClasses(std::vector<std::vector<int>>& classes, const std::vector<int>& solidSides,
                        const std::vector<int>& clockSides);
void ResolveUncertainModulesByNeighbours(VLMatrix& matrix, const DPMCellGrid& grid, const DPMGridWindow& window,
                                         std::vector<DPMFeatureMatrix>& records);
// Window radius of the neighbourhood refinement for a matrix side of n modules.
int NeighbourRadius(int n);
// The vote of the neighbourhood refinement over the counts of dark, uncertain and light decisions.
int VoteNeighbourDecisions(int dark, int uncertain, int light);

// ---- module matrices ----
void NormalizeModuleMatrixOrientation(VLMatrix& matrix);
void PaintStandardFinderPattern(VLMatrix& matrix);
void PaintFinderPattern(VLMatrix& matrix, const std::vector<int>& solidSides, const std::vector<int>& clockSides);
void TrimLightBorderLines(VLMatrix& matrix);
int CountUncertainModules(const VLMatrix& matrix);
// Uncertain and unresolved modules are tried dark first, then in other colours, at most
// kMaxModuleDecodeAttempts decodes in all. attempts (optional) receives the number made.
constexpr int kMaxModuleDecodeAttempts = 100;
bool DecodeModuleMatrix(const VLMatrix& matrix, std::string& text, VLRef<zxing::DecoderResult>& decoderResult,
                        VLRef<zxing::BitMatrix>& sampledGrid, int* attempts = nullptr);
bool DecodeWithNeighbourRefinement(const VLMatrix& matrix, const DPMCellGrid& grid, const DPMGridWindow& window,
                                   std::vector<DPMFeatureMatrix>& records, std::string& text,
                                   VLRef<zxing::DecoderResult>& decoderResult, int32_t& columns, int32_t& rows,
                                   VLRef<zxing::BitMatrix>& sampledGrid);

// ---- the driver ----
// The candidate windows of a grid of the given line counts, in the order they are tried.
void BuildGridWindows(int rows, int columns, std::vector<DPMGridWindow>& windows);
// Quick-pass module value of a cell's darkness value (0..255).
uint8_t QuickPassModule(int darkness);
// The quick-pass matrix of a window from the cells' darkness values (-1 a cell without pixels),
// turned upright, its uncertain modules made dark when there are too many to enumerate.
void BuildQuickPassMatrix(const std::vector<std::vector<int>>& darkness, const DPMGridWindow& window, VLMatrix& out);
bool DecideModulesAndDecode(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area);

}  // namespace qtx
}  // namespace velorin
