// Cutting a located code area out of its image as an upright crop, with the 3x3 transform
// from the area's coordinates into the crop, and carrying the area's pattern evidence along.
#pragma once

#include <opencv2/core.hpp>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Margin of the standard crop for the area's located group.
int GetCodeAreaCropMargin(const QTX_CodeArea& area);

// Cuts the area (coordinates times scale = source pixels) out of source into output with a
// margin (below 0: by located group), rotated upright when its angle asks for it and
// enlarged by upsample (2 or more, nearest neighbour). transform (3x3 doubles, may be null)
// is composed in place; maskOut receives the border mask of a rotated grey crop. Unless
// keepPatternPoints, the area's pattern records are mapped into the crop. False for a null
// source or an empty crop; the outputs are then not to be used.
bool CropCodeAreaImage(const VLMatrix* source, QTX_CodeArea* area, int scale, VLMatrix* output, int margin,
                       int fillValue, VLMatrix* transform, VLRef<VLMatrix>* maskOut, int upsample,
                       bool keepPatternPoints);

// Maps the QR / Micro QR finder records, the MaxiCode record or the PDF417 side patterns of
// the area through transform and multiplies their sizes by scale.
void TransformCodeAreaPatternPoints(QTX_CodeArea* area, const VLMatrix* transform, int scale,
                                    const VLMatrix* source);

// Four integer corners of a rotated rectangle (centre, size, angle in degrees).
void GetRotatedRectCorners(const cv::RotatedRect& rect, VLPoint_<int> corners[4]);

}  // namespace qtx
}  // namespace velorin
