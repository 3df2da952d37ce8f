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

bool ReadsRightToLeft(const QTX_CodeArea& area) {
    // The area keeps the angle it was located at, while its corners are those of the image the
    // decoder reads, which a warped crop may have turned half round (corner 0 goes to the top
    // left). Rows run left to right here: they read reversed when exactly one of the two
    // directions points left.
    if (area.angle == INT_MIN) return false;
    return IsReadRightToLeft(area.angle) != IsReadRightToLeft(area.GetAcrossAngle());
}

VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary) {
    if (!area || !binary || binary->IsEmpty()) return VLRef<zxing::Result>();
    QTXPharmaCodeDecoder decoder(region, area, params);
    decoder.binaryImage = binary;
    return decoder.FinishCode(ReadsRightToLeft(*area), false);
}

}  // namespace qtx
}  // namespace velorin
