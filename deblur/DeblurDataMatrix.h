// DataMatrix deblur: rebuilds the module grid of a blurred ECC 200 or ECC 000-140 symbol from
// grey profiles, fits it to a symbol size, decides the modules against the finder and clock
// lines and decodes; large ECC 200 symbols can also be rebuilt data region by data region.
#pragma once

#include "deblur/Deblur2DBase.h"
#include "decode/ModuleSampler.h"
#include "matrix/DataMatrixVersion.h"

namespace velorin {
namespace qtx {

class DeblurDataMatrix : public Deblur2DBase {
public:
    // expectedCounts {first, second}: the caller's module counts, first < 1 for none.
    DeblurDataMatrix(const VLMatrix* image, const int area[4], bool ecc000First, const int* expectedCounts,
                     CImageParameters* settings, float moduleSize, void* decodeOptions,
                     VLContourImgBase* stopContext);
    ~DeblurDataMatrix() override;

    bool DeblurAndDecode() override;
    void OnImageRescaled() override {}
    void MapPointBack(const VLMatrix&) override {}

    // False on an exact size; sizes {row height, column width} from the box and the chosen size,
    // sizes[0] = -1 when a count reaches 150. altSizes may be null.
    bool ChooseSymbolSize(float sizes[2], float altSizes[2], float rowCount, float columnCount);
    bool BuildModuleMatrix(bool reuse);
    void SampleAndDecode();
    // {rows, columns} of one data region including its finder and clock lines' share.
    void RegionSizeFromSymbolSize(const int counts[2], int regionSizes[2]) const;
    // Alignment partition of a multi-region ECC 200 symbol: the region separators found near
    // their predicted places give nodes, each region a perspective transform into one rectified
    // image, and the regions are sampled through them. Node rows count from the bottom.
    bool DecodeByDataRegions(const float sizes[2]);
    // regionRows x regionColumns and the region size of the version; false for one region.
    bool LayOutDataRegions();
    void InitAlignmentNodes();
    bool FindAlignmentNodes();
    bool AssignSubBlocks();
    bool FindEnclosingRect(int row, int column, AlignmentRect& out) const;
    bool RectifyDataRegions();
    bool SampleDataRegions();
    // One grid block per data region traced in the rectified image, then shifted onto its
    // neighbours' lines.
    bool BuildGridBlocks(const float sizes[2], bool gridOption);
    bool AlignNeighbourBlocks();

    // The end lines a grid needs to hold symbolRows x symbolColumns modules, and whether the line
    // counts then fit.
    bool CloseBordersAndCheck();
    // Last try for an ECC 200 symbol blurred past thresholding: the modules are decided by the fitted
    // blur model, anchored on the finder and clock lines, for the sizes the caller's box suits.
    bool DecodeByBlurModel();

    int32_t symbolRows = 0, symbolColumns = 0;
    int32_t secondRows = 0, secondColumns = 0;
    bool ecc000Mode;
    int32_t regionRows = 0, regionColumns = 0;
    int32_t regionHeight = 0, regionWidth = 0;
    VLRef<zxing::datamatrix::DMVersion> version;
    VLRef<zxing::datamatrix::DMVersion> secondVersion;
    VLRef<QTXSamplerResult> orthoResult;
    int32_t expectedCounts[2] = {-1, -1};
    VLRef<zxing::BitMatrix> moduleMatrix, altModuleMatrix;
    bool gridOption = false;
    // The decode stage's records carry no edge-aligned grid flag: positions refer to half-module
    // offsets unless a caller sets this before the run.
    bool edgeAlignedGrid = false;
    float callerModuleSize;
    // Working image's stretch of the aspect correction, for mapping the result back.
    float stretch[2] = {1.0f, 1.0f};

private:
    // The working image, box, module size and transform before the grid search changed them.
    VLRef<VLMatrix> fitImage;
    int32_t fitArea[4] = {0, 0, -1, -1};
    float fitModuleSize = 0.0f;
    VLRef<VLMatrix> fitTransform;

    VLRef<zxing::BitMatrix> KeptModules(const ImageModuleInfo& info, bool dropFirstRow, bool dropFirstColumn,
                                        bool rowOdd, bool columnOdd) const;
};

void RunDeblurDataMatrix(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, bool ecc000First,
                         int* expectedCounts, CImageParameters* settings, float moduleSize, void* decodeOptions,
                         VLContourImg* stopContext);

}  // namespace qtx
}  // namespace velorin
