/*
 * Thin entry points to the two stages of PDF417 reading: detection, which gathers its outputs in
 * one record, and the decoding of one detected symbol. Each forwards its arguments unchanged, and
 * the results of the first feed the second.
 */
#include "pdf417/Pdf417Services.h"

namespace zxing {
namespace pdf417 {

// The parameters are modified: the scan leaves the module width of the last symbol tried in them.
Pdf417Detection DetectPdf417Symbols(Pdf417DecodeParameters& parameters, const velorin::VLRef<velorin::VLMatrix>& binImage,
                                    const CImageParameters* imageParameters, velorin::VLContourImgBase* contourImage,
                                    const velorin::qtx::QTX_CodeArea* codeArea, bool multiple) {
    Pdf417Detection detection;
    detection.results = parameters.DetectSymbols(detection.detectorResult, binImage, imageParameters, contourImage,
                                                 codeArea, multiple, detection.decodeInfo);
    return detection;
}

// When detection worked on a turned copy, image must be the detector result's bits, since points
// and cells refer to that copy.
velorin::VLRef<DecoderResult> DecodePdf417Symbol(const velorin::VLRef<velorin::VLMatrix>& image,
                                                 const std::vector<velorin::VLRef<ResultPoint>>& points,
                                                 DetectionResult& detectionResult, CodewordList& codewords,
                                                 PDF417DecodeInfo& decodeInfo, const CImageParameters* imageParameters,
                                                 const PDF417CancelRecord* formatMasks,
                                                 velorin::VLContourImgBase* contourImage) {
    return PDF417ScanningDecoder::DecodeSymbol(image, points, detectionResult, codewords, decodeInfo, imageParameters,
                                               formatMasks, contourImage);
}

}  // namespace pdf417
}  // namespace zxing
