// Helpers of the direct-scan localisation mode.
#pragma once

#include <vector>

#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// The rows one pass scans, in scan order: with 1 <= stride < rows every stride-th row by
// halving the gaps, otherwise 31 rows at (rows / 32) spacing in a fixed order. strideUsed
// receives the stride chosen.
std::vector<int> DirectScanRowOrder(int rows, int stride, int* strideUsed);
// Whether a linear code decoded from the scan rows is taken as it is: above 54, or 44 to 54
// unless it is Interleaved or Industrial 2 of 5 or Code 11.
bool IsDirectOnedConfidenceAccepted(int confidence, int format);
// The result's first four corners through a 2 x 3 or 3 x 3 matrix, its angle turned by angleDelta.
void TransformResultPoints(VLRef<zxing::Result>& result, const VLMatrix* matrix, int angleDelta);
// Module size, width, height and corners times the factor.
void ScaleResult(zxing::Result& result, int factor);

}  // namespace qtx
}  // namespace velorin
