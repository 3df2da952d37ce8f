// The MaxiCode and DotCode readers of the decode stage.
#pragma once

#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "matrix/DecoderResult.h"
#include "maxidot/DotCodeSampler.h"

namespace velorin {
namespace qtx {

class MaxiCodeReader : public Reader {
public:
    MaxiCodeReader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks, const QTX_CodeArea* codeArea,
                   VLContourImgBase* contourImage);
    ~MaxiCodeReader() override;

    // Samples through the MaxiCode sampler and decodes; after a failed decode of a grid-line
    // sampling it samples once more the other way.
    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    // The result of a decoded sampling; the second pass truncates the sizes it divides.
    VLRef<zxing::Result> BuildResult(const zxing::DecoderResult& decoded, const QTXSamplerResult& sampled,
                                     bool mirrored, bool secondPass) const;
};

class DotCodeReader : public Reader {
public:
    DotCodeReader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks, const QTX_CodeArea* codeArea,
                  VLContourImgBase* contourImage);
    ~DotCodeReader() override;

    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    // The result of a decoded matrix. sampled may be null (confidence 80); orientation picks the
    // corner the quadrilateral starts at.
    VLRef<zxing::Result> BuildResult(const zxing::DecoderResult& decoded, const QTXSamplerResult* sampled,
                                     const VLMatrix* backTransform, const VLRef<zxing::BitMatrix>& bits,
                                     int orientation) const;
};

// (c - e) x s / c, 0 for a result without codewords.
int32_t CorrectionShare(int32_t codewords, int32_t errors, int32_t samplingConfidence);

}  // namespace qtx
}  // namespace velorin
