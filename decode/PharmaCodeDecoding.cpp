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

VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary) {
    if (!area || !binary || binary->IsEmpty()) return VLRef<zxing::Result>();
    QTXPharmaCodeDecoder decoder(region, area, params);
    decoder.binaryImage = binary;
    return decoder.FinishCode(IsReadRightToLeft(area->angle), false);
}

}  // namespace qtx
}  // namespace velorin
