#include "decode/PharmaCodeDecoding.h"

#include "oned/PharmacodeDecoder.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary) {
    if (!area || !binary || binary->IsEmpty()) return VLRef<zxing::Result>();
    QTXPharmaCodeDecoder decoder(region, area, params);
    decoder.binaryImage = binary;
    return decoder.FinishCode(false, false);
}

}  // namespace qtx
}  // namespace velorin
