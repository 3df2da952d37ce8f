// Block records of contours accepted by a format test, one builder per family.
#pragma once

#include <cstdint>

#include "blocks/FinderShapeTests.h"
#include "contour/CodeConnBlock.h"

namespace velorin {
namespace qtx {

// The record is not const: its side lengths are recomputed and its classifierAngle is overwritten.
CodeConnBlock BuildOneDBlock(VLContourInfo& record, int contourIndex, int depth, bool isPostal);
CodeConnBlock BuildAztecBlock(VLContourImg& image, int contourIndex);
CodeConnBlock BuildQRBlock(const VLContourInfo& record, int contourIndex, int score);
CodeConnBlock BuildDataBarBlock(const VLContourInfo& record, int contourIndex, int orientation, int angle);
// The side number is wrapped to 0 to 3 for lookups but stored unwrapped in the block.
CodeConnBlock BuildPdf417Block(const VLContourInfo& record, int contourIndex, int sideIndex, int skew);
// The index may name a ring other than the contour judged; its bounding box must be computed
// first.
CodeConnBlock BuildMaxiCodeBlock(const ContourInfoList& records, int contourIndex, float score, int fitScore,
                                 int marker, const VLPoint_<int>& centre, int depth);
bool CompareBlocksByLength(const CodeConnBlock& a, const CodeConnBlock& b);

}  // namespace qtx
}  // namespace velorin
