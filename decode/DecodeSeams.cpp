#include "decode/DecodeSeams.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DeblurModeImages.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

void ApplyDeformationResistingMode(CodeAreaDecodeUnit&, const DeformationResistingModeEntry&) {}

VLRef<zxing::Result> DecodeFourStatePostal(QtxImgROI*, const QTX_CodeArea&, CImageParameters*) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> DeblurDecodeDotCodeArea(const VLRef<VLMatrix>&, const int*, CImageParameters*, TaskFormatMasks&,
                                             QtxImgROI*, float) {
    return VLRef<zxing::Result>();
}
VLRef<zxing::Result> PDF417OnlyDeblurDecode(CodeAreaDecoder&, const VLRef<VLMatrix>&, CImageParameters*,
                                            BinCandidateTask&, QTX_CodeArea&, int, bool) {
    return VLRef<zxing::Result>();
}

VLRef<zxing::Result> DecodeFastScanRunLists(const FastScanDecodeContext&, const std::vector<std::vector<ProbeLineRun>>&,
                                            const std::vector<int32_t>&, const std::vector<int64_t>&, int, int) {
    return VLRef<zxing::Result>();
}

void KeepPdf417DecodeInfo(zxing::Result&, int, float, const VLMatrix*, int) {}
DeformGridView ViewDeformGrid(const VLRef<VLObjectBase>&) { return DeformGridView(); }
VLRef<VLMatrix> RegionOwnTransform(QtxImgROI*) { return VLRef<VLMatrix>(); }

}  // namespace qtx
}  // namespace velorin
