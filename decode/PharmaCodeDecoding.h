// The decode stage's one-track Pharmacode decode of a located linear area.
#pragma once

#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class QtxImgROI;
class QTX_CodeArea;
class QTXOnedDecoderBase;

// A Pharmacode has no start or stop: it is read in the direction nearest to left to right in
// the image, so an area located upside down (angle between 90 and 270 degrees) reads reversed.
bool IsReadRightToLeft(int angle);
// Whether the decoder's area reads right to left: its forward result angle points left.
bool ReadsRightToLeft(const QTXOnedDecoderBase& decoder);

// Null when the area holds no Pharmacode or the template does not request it.
VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary);

}  // namespace qtx
}  // namespace velorin
