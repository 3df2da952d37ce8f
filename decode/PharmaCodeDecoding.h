// The decode stage's one-track Pharmacode decode of a located linear area.
#pragma once

#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class QtxImgROI;
class QTX_CodeArea;

// A Pharmacode has no start or stop: it is read in the direction nearest to left to right in
// the image it was located in. An angle between 90 and 270 degrees points left.
bool IsReadRightToLeft(int angle);
// Whether the area's rows, sampled left to right in the image the decoder reads, must be read
// right to left to run left to right in the located image.
bool ReadsRightToLeft(const QTX_CodeArea& area);

// Null when the area holds no Pharmacode or the template does not request it.
VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary);

}  // namespace qtx
}  // namespace velorin
