// DotCode sampling: finds the outer rows and columns of dots of a located area, rectifies it,
// scans its dot grid and samples the lattice into a bit matrix (a set bit is a dot). The matrix
// built straight from the detected dots is kept as a fallback.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "decode/ModuleSampler.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

class DotCodeSmapler : public QTXBarocdeModuleSampler {
public:
    // binImage: 255 light, anything else dark. grayImage may be null or the binary image itself.
    DotCodeSmapler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, void* settings);
    ~DotCodeSmapler() override;

    // Null for a module size <= 0. Otherwise a result with the module counts set, or the failure
    // result (counts -1, confidence 80, the fallback matrix as its bits).
    VLRef<QTXSamplerResult> Sample(const QTX_CodeArea* area);
    // Samples the grid into the result; false (and the fallback matrix, confidence 90) when no
    // grid could be read.
    bool SampleBits(const VLRef<QTXSamplerResult>& result, VLRef<VLMatrix>& moduleGrayMatrix);

    // Grid point (0, 0) to topLeft, (columns, 0) to topRight, (0, rows) to bottomLeft and
    // (columns, rows) to bottomRight.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                   const zxing::ResultPoint* bottomLeft, const zxing::ResultPoint* bottomRight,
                                   int columns, int rows) override;

    // The outer corners of the dots inside quad (top-left, top-right, bottom-right, bottom-left);
    // out[0].x stays -1 when a border row or column is not found.
    void RefineCorners(const VLPoint_<int> quad[4], VLPoint_<int> out[4], float moduleSize);
    // True when the line lies on a row of dots; the line is then cut to its first and last dot.
    bool ProbeDotRow(VL_LineSegmentEnhanced& line, bool topLevel, float moduleSize);
    // Moves p onto the centre of the dot around it. extents: in the expected size, out the
    // measured width and height.
    bool CentreDot(VLPoint_<int>& p, bool vertical, float extents[2]);
    // Sweeps rows and columns of dots through quad. counts: with axis 0, [0] columns and [1] rows;
    // [0] is -1 when too few border lines were found. Builds the fallback matrix.
    void ScanDotGrid(const VLPoint_<int> quad[4], VLPoint_<int> out[4], int axis, int counts[2], float moduleSize);
    // Snaps the line across itself onto the nearest row of dots; true when there was none.
    // positions receives the dot centres along the line in 1/10000 of its length.
    bool AlignLineOnDotRow(VL_LineSegmentEnhanced& line, std::vector<int>* positions, bool fitEnds,
                           float moduleSize);

    const VLRef<VLMatrix>& Rectification() const { return rectification; }
    const VLRef<zxing::BitMatrix>& FallbackBits() const { return fallbackBits; }

    int32_t imageWidth;
    int32_t imageHeight;
    float dotWidthSum;
    float dotHeightSum;
    VLRef<VLMatrix> rectification;  // rectified image to the image handed in; may be empty
    VLRef<zxing::BitMatrix> fallbackBits;
    zxing::ResultPointList cornerPoints;
    int32_t dotLengthSum;
    int32_t dotCount;

private:
    VLRef<QTXSamplerResult> FailureResult(float moduleSize) const;
    bool IsDark(int x, int y) const;
    void* settings;  // borrowed
};

// The module counts a sampling takes from the scanned counts and the corners p (top-left,
// top-right, bottom-right, bottom-left): false when they cannot form a DotCode symbol or exceed
// 6848 per side or 200000 modules.
bool ResolveDotCodeCounts(const VLPoint_<int> p[4], float moduleSize, int& columns, int& rows);

// The quadrilateral (top-left first, clockwise) around the dots that join, spacing by spacing,
// the dots inside area, with the module size their spacing gives: for an area that holds only
// part of a symbol. False when too few dots are found.
bool GrowDotCodeArea(const VLMatrix& binImage, const QTX_CodeArea& area, VLPoint_<int> out[4], float& moduleSize);
// The same quadrilateral around the largest cluster of dots of like size in the whole image, for a
// symbol in which no lattice was found. False when no cluster of 20 dots is found.
bool LocateDotCluster(const VLMatrix& binImage, VLPoint_<int> out[4], float& moduleSize);

// Moves the line's ends across it so that it runs through the centres of its first and last
// dot of plausible size; unchanged when they cannot be measured.
void FitLineThroughEndDots(const VLMatrix& image, VLPoint_<int>& start, VLPoint_<int>& end, bool vertical,
                           float moduleSize);

// Mean length of the dark runs of a probe line laid from start to end (runs from its first pixel
// on, whatever its colour); 0 without dark runs.
float MeanDarkRunLength(const VLMatrix& image, const VLPoint_<int>& start, const VLPoint_<int>& end);

// Clusters dot positions (one list per line, 1/10000 of the line) into the lines of the other
// direction, inserting the lines that carry no dot; spacing is the dot spacing in the same
// units. Empty when the dots cannot be placed, a gap is too wide or the grid exceeds 3424 cells.
// Each cluster maps a line index to a position; -1 marks a cluster inserted for a gap.
std::vector<std::map<int, int>> ClusterDotPositions(const std::vector<std::vector<int>>& lines, int spacing);

}  // namespace qtx
}  // namespace velorin
