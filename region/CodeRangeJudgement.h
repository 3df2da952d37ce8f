// Decides from row and column statistics of a binary image whether a rectangle holds a
// barcode, and for a yes gives a tighter rectangle and a scale hint. Pixels only: no contours,
// no format knowledge.
#pragma once

#include "contour/QuadWarp.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// A pixel is black when 0. outRect starts as rect and moreScaleLevel as 1; both change only for
// a yes. simpleBand takes the band from the first to the last row above density 30 (the
// DataMatrix check of the connected-blocks mode); otherwise gaps of up to three light rows are
// bridged. Never reads outside the rectangle or the image.
bool JudgeCodeRange(const VLMatrix& binaryImage, const VLRect& rect, VLRect& outRect, int& moreScaleLevel,
                    bool simpleBand);

// The class scores of a band, exposed for tests: the class is the first largest score; a yes
// needs class 0, 1 or 2 with a score above 120.
bool IsCodeClassAccepted(const int scores[5], int* classIndex);

}  // namespace qtx
}  // namespace velorin
