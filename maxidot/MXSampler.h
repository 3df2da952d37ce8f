// The MaxiCode sampler: finds the symbol's orientation around its bull's eye, straightens and
// crops it, and samples the 30 x 33 hexagonal module grid.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImg.h"
#include "decode/ModuleSampler.h"
#include "geometry/CodeArea.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

class MXSampler : public QTXBarocdeModuleSampler {
public:
    MXSampler(const VLRef<VLMatrix>& regionGrey, const VLRef<VLMatrix>& regionBinary, const VLRef<VLMatrix>& binImage,
              const VLRef<VLMatrix>& grayImage, CImageParameters* params, VLContourImg* region, void* context);
    ~MXSampler() override;

    // The grid is sampled through the sampler's own steps, never through one transform.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint*, const zxing::ResultPoint*, const zxing::ResultPoint*,
                                   const zxing::ResultPoint*, int, int) override {
        return VLRef<VLMatrix>();
    }

    CImageParameters* imageParameters;
    VLContourImg* region;  // its stop test
    VLRef<VLMatrix> regionGrey;
    VLRef<VLMatrix> regionBinary;
    VLRef<VLMatrix> workingImage;          // straightened, cropped binary image of the first pass
    VLPoint_<int> orientationPoints[6];    // (-1, -1): group not found
    int32_t chosenGroups[6];
    float rowPitch;
    float columnPitch;
    VLPoint_<int> corners[4];              // top-left, top-right, bottom-right, bottom-left
    VLRef<VLMatrix> accumulatedTransform;  // source image to working image
    int32_t mirrorMode;                    // 1 normal, 2 mirrored only, 4 both
    bool mirrored;                         // the mirrored search won
};

}  // namespace qtx
}  // namespace velorin
