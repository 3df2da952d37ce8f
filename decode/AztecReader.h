// The Aztec reader: drives the Aztec sampler through the module function table, decodes the
// sampled grid, retries a full-range symbol once with re-fitted corners, and reports a rune as a
// result of its own.
#pragma once

#include "decode/AztecSampler.h"
#include "decode/MultiFormatReader.h"

namespace velorin {
namespace qtx {

class AztecReader : public Reader {
public:
    AztecReader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks, const QTX_CodeArea* codeArea,
                VLContourImgBase* contourImage);
    ~AztecReader() override;

    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    // The result of a sampled and decoded symbol, or of a rune (decoded empty) whose value is the
    // sampler result's data-block count.
    VLRef<zxing::Result> BuildResult(const AztecSamplerResult& sampled, const zxing::DecoderResult* decoded,
                                     int decoderConfidence) const;

private:
    bool Stopped() const;
};

}  // namespace qtx
}  // namespace velorin
