// Aztec deblur: re-measures the bull's eye, cuts the symbol out upright around it, rebuilds the
// module grid from grey profiles, reads orientation and mode message from grey values, decides
// every module against the fixed patterns and decodes the grid in its reference orientation.
#pragma once

#include <cstdint>
#include <vector>

#include "deblur/Deblur2DBase.h"

namespace velorin {
namespace qtx {

class DeblurAztecCode : public Deblur2DBase {
public:
    // finderCorners: the bull's eye as located, top-left, top-right, bottom-right, bottom-left.
    DeblurAztecCode(const VLMatrix* image, const int area[4], const VLPoint_<int> finderCorners[4], bool fullRange,
                    CImageParameters* settings, void* decodeOptions, VLContourImgBase* stopContext);
    ~DeblurAztecCode() override;

    bool DeblurAndDecode() override;
    void OnImageRescaled() override;
    void MapPointBack(const VLMatrix& transform) override;

    // The twelve orientation marks {row, column} of a symbol `dimension` modules wide, clockwise
    // from the one below the top-left corner.
    static void FillOrientationMarkPositions(int dimension, bool fullRange, int out[12][2]);
    // The nearest valid symbol size to a measured one.
    static int SnapAztecSymbolSize(float x);
    // Modules from the centre to the edge: the symbol is 2 halfSize + 1 wide.
    static int HalfSize(bool fullRange, int layers);
    // Picks the orientation whose dark marks are darkest against its light ones; means in mark order.
    static void FindOrientation(const int means[12], int& rotation, bool& mirrored);
    // The 28 (compact) or 40 mode-message bits of a decided grid centred on its middle module.
    static bool ModeMessageBits(const ImageModuleInfo& info, bool fullRange, int rotation, bool mirrored,
                                std::vector<uint8_t>& bits);
    // Layers and data codewords of a corrected mode message.
    static void ParseModeMessage(const std::vector<uint8_t>& bits, bool fullRange, int& layers, int& dataCodewords);
    // The decided grid turned into the symbol's reference orientation (dark modules set).
    static VLRef<zxing::BitMatrix> OrientedMatrix(const ImageModuleInfo& info, int rotation, bool mirrored);

    bool isFullRange;
    int32_t rotation = 0;
    bool mirrored = false;
    int32_t layers = 0;
    int32_t dataCodewords = 0;
    float aztecModuleSize = 0.0f;
    int32_t halfSize = 0;
    VLPoint_<int> finderCorners[4];
    VLPoint_<int> resultCorners[4];
    VLPoint_<int> centre;
    int32_t centreCell[2] = {-1, -1};
    VLRef<VLMatrix> backTransforms[2];
    VLPoint_<int> firstCropOrigin{0, 0};
    VLPoint_<int> secondCropOrigin{0, 0};
    int32_t upscale = 1;
    bool boundaryFallback = false;
    // The module size in the caller's image, for the result.
    float sourceModuleSize = 0.0f;
    // The caller's bull's eye and kind, for the last try.
    VLPoint_<int> callerCorners[4];
    bool callerFullRange = false;

private:
    bool LocateFromBullseye(float sizes[2], bool& abort);
    bool FindCentreCell();
    bool ReadModeMessage(bool clip);
    bool BuildModuleMatrix(bool reuse);
    void SampleAndDecode(bool retry);
    void TraceLines(const int box[4], const float sizes[2], bool usePeaks);
    // Last try for a symbol whose rings the blur has all but erased: the modules are fitted to a
    // blur model, first the bull's eye and mode message, then the whole symbol.
    bool DecodeByBlurModel();
};

// Whether the Aztec deblur refuses the finder corners, one lying outside the image, so never
// reads it.
bool AztecDeblurRefusesCorners(const VLPoint_<int> corners[4], int rows, int columns);

void RunDeblurAztecCode(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, const VLPoint_<int>* finderCorners,
                        bool fullRange, CImageParameters* settings, void* decodeOptions, VLContourImg* stopContext);

}  // namespace qtx
}  // namespace velorin
