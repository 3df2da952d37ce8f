// Barcode complement of damaged matrix-code areas: before a QR or DataMatrix area is read,
// missing or weak finder patterns (QR) and missing sides (DataMatrix) are rebuilt on the
// unit's standard image.
#pragma once

#include "decode/CodeAreaDecodeUnit.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

// Runs the complement that the unit's complement mode and located group ask for, and copies
// what it repaired into the unit's working area.
void ComplementCodeArea(CodeAreaDecodeUnit& unit, QtxImgROI* region);

// Binary probe line with default settings along a segment of a binary image.
VL_BinaryImageProbeLine ProbeAlong(const VLMatrix* image, const VL_LineSegment& segment);

}  // namespace qtx
}  // namespace velorin
