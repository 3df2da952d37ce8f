// The MaxiCode and DotCode readers of the decode stage.
#pragma once

#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "matrix/DecoderResult.h"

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

// Stands in for the DotCode sampler until it is built: it finds no symbol, holds no alternative
// matrix and no dots.
class DotCodeSmapler : public VLObjectBase {
public:
    DotCodeSmapler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, ReaderFormatMasks* formatMasks);
    ~DotCodeSmapler() override;

    VLRef<QTXSamplerResult> DetectSymbol(const QTX_CodeArea* codeArea, const CImageParameters* params);
    bool SampleModules(const VLRef<QTXSamplerResult>& result, VLRef<VLMatrix>& moduleGrayMatrix);

    VLRef<zxing::BitMatrix> alternativeBits;
    VLRef<VLMatrix> backTransform;  // sampled image to the area's image; may be empty
    int32_t dotSizeSum = 0;
    int32_t dotCount = 0;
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
