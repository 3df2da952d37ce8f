// Finds one QR alignment pattern (5 x 5 modules: dark ring, light ring, dark centre) near the
// place the symbol geometry expects it: first as two nested closed squares of contour lines,
// then as a dark square in the opened binary image whose edges are fitted in the grey image.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/ContourLine.h"
#include "imaging/VLMatrix.h"

namespace velorin {

class VLContourImgBase;
class VLSpatialIndexOfLines;

namespace qtx {

struct AlignmentPatternSearch {
    VLPoint_<int> expected{-1, -1};
    // [0..3] horizontal edges top outer, top inner, bottom inner, bottom outer; [4..7] the vertical
    // edges left outer, left inner, right inner, right outer; -1 when not found.
    int32_t edgeLines[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t state = 2;
    VLPoint_<int> found{-1, -1};
};

// One closed chain of contour lines: {line id, side code 0 top, 1 bottom, 2 left, 3 right, 4 straight on}
// and the corners top-left, top-right, bottom-right, bottom-left.
struct LineSquare {
    std::vector<std::pair<int, int>> edges;
    VLPoint_<int> corners[4];
};

// log2 of the line index's base cell for a module size.
int PatternLineIndexLog2(float moduleSize);

// Crops the window [left, right) x [top, bottom) (clipped to the image) and searches it; out is in
// the coordinates of grey. False when nothing was found.
bool FindAlignmentPatternInWindow(const VLMatrix* grey, const int expected[2], int out[2], int left, int top,
                                  int right, float moduleSize, int bottom, VLContourImgBase* context,
                                  void* context2);
// Without a line index the binary image is not used: the grey image is binarised here.
void LocatePatternsInWindow(AlignmentPatternSearch& record, const VLMatrix* grey, const VLMatrix* binary,
                            VLContourImgBase* context, void* context2, VLSpatialIndexOfLines* lineIndex,
                            float moduleSize, std::vector<VL_ContourLine>* lines);

// Lines run in the increasing direction of their main axis.
void NormaliseLineDirections(std::vector<VL_ContourLine>& lines);
void FindPatternFromContourLines(AlignmentPatternSearch& record, const VLMatrix& binary,
                                 const VLSpatialIndexOfLines& index, const std::vector<VL_ContourLine>& lines,
                                 float moduleSize);
// Closed chains of exactly four turns among the candidate line ids. With closeOpenSide a chain
// that stops after three turns is closed too when its last line ends within 3 tolerances of its
// first line's line: the missing corner is where the two lines meet.
std::vector<LineSquare> BuildClosedLineSquares(const std::vector<VL_ContourLine>& lines,
                                               const std::vector<int>& candidates, int tolerance,
                                               bool closeOpenSide = false);
bool IsCentreDark(const VLMatrix& binary, const VLPoint_<int> corners[4], int a);
bool FindPatternByMorphology(AlignmentPatternSearch& record, const VLMatrix& grey, const VLMatrix& binary,
                             VLContourImgBase* context, float moduleSize);
// box out {top, bottom, left, right} of the first dark square of alignment-pattern size; the
// rows that start it hold dark runs of at least minRun modules.
bool FindDarkSquareByProbes(const VLMatrix& binary, float moduleSize, int box[4], float minRun = 3.5f);
void CollectPatternEdgeLines(AlignmentPatternSearch& record, const VLMatrix& grey, const VLSpatialIndexOfLines& index,
                             const std::vector<VL_ContourLine>& lines, float moduleSize);

}  // namespace qtx
}  // namespace velorin
