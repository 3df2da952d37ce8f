// Micro QR deblur: the QR procedure with one finder pattern, the sizes 11 to 17, the Micro QR
// fixed modules and the Micro QR decoder.
#pragma once

#include "deblur/Deblur2DBase.h"

namespace velorin {
namespace qtx {

class DeblurMicroQRCode : public Deblur2DBase {
public:
    DeblurMicroQRCode(const VLMatrix* image, const int area[4], CImageParameters* settings, void* decodeOptions,
                      VLContourImgBase* stopContext, float moduleSize);
    ~DeblurMicroQRCode() override;

    bool DeblurAndDecode() override;
    void OnImageRescaled() override {}
    void MapPointBack(const VLMatrix&) override {}

    // 2 round(((height + width) / 2c - 9) / 2) + 9 from the finder box; -1 when negative.
    static int DimensionFromFinder(int height, int width, float c);
    // 11, 13, 15 or 17 from the traced line counts; 0 otherwise.
    static int DimensionFromLineCounts(int rowLines, int columnLines);
    // Error-correction score of a decoded level text.
    static int ErrorCorrectionScore(const std::string& level);

    float callerModuleSize;
    int32_t finderArea[4] = {0, 0, 0, 0};
    VLPoint_<int> finderQuad[4];
    float finderModuleSize = 0.0f;
    bool wideValleys = false;

private:
    bool BuildModuleMatrix();
    void SampleAndDecode(bool retry);
};

void RunDeblurMicroQRCode(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, CImageParameters* settings,
                          void* decodeOptions, VLContourImg* stopContext, float moduleSize);

}  // namespace qtx
}  // namespace velorin
