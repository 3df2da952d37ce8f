#include "decode/PharmaCodeDecoding.h"

#include <climits>

#include "oned/PharmacodeDecoder.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

bool IsReadRightToLeft(int angle) {
    if (angle == INT_MIN) return false;
    const int a = ((angle % 360) + 360) % 360;
    return a > 90 && a < 270;
}

bool ReadsRightToLeft(const QTXOnedDecoderBase& decoder) {
    // The direction whose result angle points right: an area located near 180 degrees is
    // already sampled left to right (its forward reading gets the angle near 0).
    return IsReadRightToLeft(decoder.GetResultAngle(false));
}

VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary) {
    if (!area || !binary || binary->IsEmpty()) return VLRef<zxing::Result>();
    QTXPharmaCodeDecoder decoder(region, area, params);
    decoder.binaryImage = binary;
    return decoder.FinishCode(ReadsRightToLeft(decoder), false);
}

}  // namespace qtx
}  // namespace velorin
