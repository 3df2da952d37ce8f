// The module splitter of QR areas: the QR module sampler gives the grid estimates with their
// finder crossings and alignment grid; the edges inside the three finder patterns are corrected
// from those crossings after each axis is measured.
#pragma once

#include <string>
#include <vector>

#include "deform/ModuleSplitter.h"
#include "locate/QRPatternRecords.h"
#include "matrix/DecoderResult.h"

namespace velorin {
namespace qtx {

class QRModuleSplitter : public ModuleSplitter {
public:
    QRModuleSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area, ReaderFormatMasks* samplingRecord,
                     VLContourImgBase* stopContext, float moduleSize, const CImageParameters* imageParameters);
    ~QRModuleSplitter() override;

    void Initialize() override;
    bool TryDirectSample(int scale) override;
    bool SampleModules(VLMatrix& output, ModuleCentres& centres) override;
    void AdjustGridAlongAxis(bool alongRows) override;

    // Level written and confidence base of a level text; base 0 for an unknown text.
    static int LevelBase(const std::string& level, int codewords, int& written);
    // Grid estimates of another module count come first when their local module sizes lie
    // nearer the area's; without one, the first two trade places.
    static void OrderEstimates(SamplerResultList& estimates, float moduleSize);
    // Details, level and confidence of a decoded symbol of dimension D.
    void FinishResult(zxing::Result& result, const zxing::DecoderResult& decoded, int dimension,
                      int samplingScore) const;

    // Per finder pattern (top-left, top-right, bottom-left): crossings of the row lines, then of
    // the column lines.
    std::vector<VLRef<zxing::FinderPatternRingPoints>> finderLines[3][2];
};

}  // namespace qtx
}  // namespace velorin
