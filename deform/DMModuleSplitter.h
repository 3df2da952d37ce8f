// The module splitter of DataMatrix areas: the orthogonal DataMatrix sampler gives the first
// grid estimate, which is tried as it is before the split.
#pragma once

#include "deform/ModuleSplitter.h"
#include "matrix/DecoderResult.h"

namespace velorin {
namespace qtx {

class DMModuleSplitter : public ModuleSplitter {
public:
    DMModuleSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area, ReaderFormatMasks* samplingRecord,
                     VLContourImgBase* stopContext, float moduleSize, const CImageParameters* imageParameters);
    ~DMModuleSplitter() override;

    void Initialize() override;
    bool TryDirectSample(int scale) override;
    bool SampleModules(VLMatrix& output, ModuleCentres& centres) override;
    void AdjustGridAlongAxis(bool) override {}

    // Details, level and confidence of a decoded symbol of columns x rows modules whose grid
    // scored samplingScore.
    void FinishResult(zxing::Result& result, const zxing::DecoderResult& decoded, int columns, int rows,
                      int samplingScore) const;

    bool eccLegacy;

protected:
    // The sampler's grid estimate becomes the split's counts and transform; fewer than 8
    // modules either way refuse the split.
    void TakeGridEstimate(const VLRef<QTXSamplerResult>& found);

private:
    VLRef<zxing::DecoderResult> DecodeBits(const VLRef<zxing::BitMatrix>& bits) const;
};

}  // namespace qtx
}  // namespace velorin
