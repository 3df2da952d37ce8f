// Sampling candidates of a located QR area: grid size guesses and grid-to-pixel transforms from
// the three finder patterns (several centre variants), with or without the bottom-right
// alignment pattern, and the sampling of one candidate, block by block along the alignment grid
// when that grid was found.
#pragma once

#include <cstdint>

#include "decode/ModuleSampler.h"
#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

class QTXQRModuleSampler : public QTXBarocdeModuleSampler {
public:
    QTXQRModuleSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, void* codeContext,
                       bool model1);
    ~QTXQRModuleSampler() override;

    // Finder points top-left, top-right, bottom-left and the bottom-right alignment point (may be
    // null) onto the grid points (3.5, 3.5), (d, 3.5), (3.5, d) and (d - 3, d - 3) or (d, d).
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                   const zxing::ResultPoint* bottomLeft, const zxing::ResultPoint* alignment,
                                   int columns, int rows) override;
    // The same with the alignment point moved by half a pixel to its pixel centre.
    VLRef<VLMatrix> BuildCandidateTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                            const zxing::ResultPoint* bottomLeft,
                                            const zxing::ResultPoint* alignment, int columns, int rows);

    // partitionModes: bit 2 searches the alignment grid (version 7 up, or always with keepDetails).
    SamplerResultList BuildCandidates(const QTX_CodeArea& area, bool keepDetails, int partitionModes);
    // Stores bits and confidence; a failed candidate's slot is emptied unless keepFailed.
    bool SampleCandidate(VLRef<QTXSamplerResult>& candidate, VLRef<VLMatrix>& moduleGrayMatrix, bool keepFailed);

    // The dimension choices for a raw estimate: dim - 2 and dim + 2 for dim mod 4 = 3, else dim
    // alone (21 for 17..21, 177 for 177..181). Sizes no version has are left to the caller.
    static int DimensionChoices(int dim, int choices[2]);
    // The raw estimate from finder distances in modules: ((a + b) >> 1) + 7 moved to mod 4 = 1 or 3.
    static int EstimateDimension(float distanceTop, float distanceLeft, float mx, float my);

private:
    // Version read from the two version blocks, 0 when they disagree or do not decode.
    int ReadVersionBlocks(const zxing::qrcode::FinderPattern& topRight,
                          const zxing::qrcode::FinderPattern& bottomLeft, const zxing::ResultPoint& tr,
                          const zxing::ResultPoint& bl) const;
    VLRef<zxing::qrcode::AlignmentPattern> FindAlignment(float x, float y, float moduleSize, int halfFactor) const;
    bool SampleByAlignmentGrid(QTXSamplerResult& candidate, VLRef<VLMatrix>& moduleGrayMatrix);

    bool model1;
};

}  // namespace qtx
}  // namespace velorin
