// The two calls through which the decode stage reaches PDF417 decoding: the detection of every
// symbol of a binarised area, and the scanning decode of one of them.
#pragma once

#include <vector>

#include "pdf417/CodewordEntry.h"
#include "pdf417/PDF417ScanningDecoder.h"
#include "pdf417/Pdf417DecodeParameters.h"

namespace zxing {
namespace pdf417 {

struct Pdf417Detection {
    std::vector<velorin::VLRef<DetectionResult>> results;  // one per symbol, the detector's order
    velorin::VLRef<PDF417DetectorResult> detectorResult;   // null when nothing was detected
    velorin::VLRef<PDF417DecodeInfo> decodeInfo;           // null when no symbol built a result
};

Pdf417Detection DetectPdf417Symbols(Pdf417DecodeParameters& parameters, const velorin::VLRef<velorin::VLMatrix>& binImage,
                                    const CImageParameters* imageParameters, velorin::VLContourImgBase* contourImage,
                                    const velorin::qtx::QTX_CodeArea* codeArea, bool multiple);

// Null when the symbol does not decode. image: the detector result's bits, which are turned by
// 180 degrees when the symbols were found that way.
velorin::VLRef<DecoderResult> DecodePdf417Symbol(const velorin::VLRef<velorin::VLMatrix>& image,
                                                 const std::vector<velorin::VLRef<ResultPoint>>& points,
                                                 DetectionResult& detectionResult, CodewordList& codewords,
                                                 PDF417DecodeInfo& decodeInfo, const CImageParameters* imageParameters,
                                                 const PDF417CancelRecord* formatMasks,
                                                 velorin::VLContourImgBase* contourImage);

}  // namespace pdf417
}  // namespace zxing
