// The QR Code (Model 1 and 2) reader: samples the candidates of a located area until one
// decodes and builds the result with corners, size, angle, details and confidence.
#pragma once

#include "decode/MultiFormatReader.h"
#include "matrix/DecoderResult.h"

namespace velorin {
namespace qtx {

class QRCodeReader : public Reader {
public:
    QRCodeReader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                 const QTX_CodeArea* codeArea, VLContourImgBase* contourImage);
    ~QRCodeReader() override;

    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    int32_t GetPartitionModes() const { return partitionModes; }

    // Error-correction score of a level text and codeword count; level gets the detail value.
    static int ErrorCorrectionScore(const std::string& ecLevel, int codewords, int& level);
    // The blended confidence of an error-correction score and a sampling confidence.
    static int Confidence(int ecScore, int samplingConfidence, int codewords, int errorsCorrected);
    // The QR details record of a decoded symbol of the given dimension and level index.
    static void SetQRDetails(zxing::Result& result, const zxing::DecoderResult& decoded, int dimension, int level,
                             bool model1);

private:
    int32_t partitionModes;
};

}  // namespace qtx
}  // namespace velorin
