// One located area prepared for decoding under one deformation-resisting mode: the image it
// was found in, its upright standard image with the transforms between them, one derived
// image per deblur mode, the binarised candidates made from those images and the results so far.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "decode/RepeatedReadMemo.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"
#include "oned/OnedImageMemo.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

// A standard image with the 3x3 transform from located-area coordinates into it, the area in
// its coordinates and the mask of pixels a crop filled beyond the edge of its source.
struct StdImageSet {
    VLRef<VLMatrix> pImg;
    VLRef<VLMatrix> pTransform;
    VLRef<QTX_CodeArea> pArea;
    VLRef<VLMatrix> pFillMask;

    // Clears every member, then makes pTransform a 3x3 identity of doubles.
    void Init();
    // Shares the transform's elements and the fill mask's pixels through new matrices and
    // clones the area, each only when present; the image slot of this set stays as it was.
    void CopyFrom(const StdImageSet& source);
};

// Per scan line of a binarised candidate: one value and one position.
struct ScanLineSummary {
    int32_t count = 0;
    std::vector<int32_t> values;
    std::vector<int32_t> positions;
};

// What the result collection notes of each 1D result of a unit.
struct OnedResultRecord {
    int32_t resultIndex;
    int32_t binValue;
    bool reranked;
    int32_t deblurMode;
};

// Largest standard or derived image (in pixels) the stage makes: a module size or a corner
// far off the mark must not turn into an allocation of gigabytes.
const int64_t kMaxStageImagePixels = 50000000;

class CodeAreaDecodeUnit : public VLObjectBase {
public:
    // The region may be null (no source image, no re-base); params must outlive the unit.
    CodeAreaDecodeUnit(QtxImgROI* region, CImageParameters* params, const VLRef<QTX_CodeArea>& locatedArea,
                       int regionScale);
    ~CodeAreaDecodeUnit() override;

    // Located group bits of the area a format container describes, tested against the
    // template's format masks.
    static bool IsLocatedGroupRequested(const BarcodeFormatContainer& container, const CImageParameters* params);
    // The set's transform is exactly the 3x3 identity.
    static bool IsIdentityTransform(const StdImageSet& set);
    // After mapping the corners through the transform, the first one lies below and right of
    // their (truncated) mean.
    static bool IsFirstCornerPastCentre(const VLPoint_<int> corners[4], const VLMatrix* transform);
    // Every sampled pixel of the located area's bounding box in the source image is 0 or 255.
    bool IsAreaBinary() const;

    // ---- standard image ----
    void PrepareStdImage();
    bool ReCropStdImg();
    VLRef<VLMatrix> PerspectiveCropStdImg(VLRef<VLMatrix>& transform);

    // ---- scale-up ----
    void ScaleStdImage(int deblurMode);
    void ScaleUpStdImage(const ScaleUpModeEntry& entry, VLRef<VLMatrix>& out, VLRef<VLMatrix>& transform,
                         int deblurMode);

    // ---- binarised candidates ----
    int ListThresholdCandidates();
    int ListBlockSizeCandidates(int deblurMode);
    // The image a deblur mode's candidates are binarised from; null when the mode has none.
    VLRef<VLMatrix> SourceImageOfMode(int deblurMode) const;

    // Fields in declaration order.
    ScaleUpModeEntry scaleUpMode;
    bool bScaleTried;
    bool bScaledImgMade;
    bool bStdImgReady;
    StdImageSet stdWork;
    StdImageSet stdSaved;
    VLRef<QTX_CodeArea> pLocArea;
    VLRef<QTX_CodeArea> pInitArea;
    VLRef<VLMatrix> pInitImg;
    QTX_CodeArea codeArea;
    int32_t iScale;
    int32_t iInitScale;
    VLRef<VLMatrix> pImgAfterPrePro;
    VLRef<VLMatrix> pStdImg;
    VLRef<VLMatrix> pBackTransform;
    VLRef<VLMatrix> pEqualizedImg;
    VLRef<VLMatrix> pSharpenedImg;
    VLRef<VLMatrix> pSmoothedImg;
    VLRef<VLMatrix> pDeepAnalysisImg;
    VLRef<VLMatrix> pDeepAnalysisTransform;
    int32_t iDeepAnalysisLongSide = 0;  // longer side of the deep-analysis image, made or not
    VLRef<VLMatrix> pMorphedImg;
    VLRef<VLMatrix> pSharpenSmoothImg;
    VLRef<VLMatrix> pLocGrayImg;
    VLRef<VLMatrix> pLocBinImg;
    VLRef<VLMatrix> pLocBinTransform;
    float fScaleUpFactor;
    int32_t iBestConfidence;
    std::vector<int32_t> blockSizeExps;
    std::vector<int32_t> thresholds;
    std::vector<uint8_t> thresholdPolarity;
    int32_t iConfidentFormat;
    // A weak 1D read whose retry found no other candidate of its format in its deblur mode: the
    // retry is owed by the next mode that lists one (once per unit).
    int32_t iOnedRetryOwed = 0;
    bool bOnedRetryCarried = false;
    bool OwesOnedRetry() const { return iOnedRetryOwed != 0 && !bOnedRetryCarried; }
    zxing::ResultList results;
    bool bFailed;
    std::vector<VLRef<VLObjectBase>> pdf417DecodeInfos;
    std::vector<VLRef<VLObjectBase>> dataMatrixDecodeInfos;
    bool bPdf417DeblurPending;
    bool bRedecodeBinCandidates;
    // Failed 1D and DataBar reads of binarised candidates, each with the 1D information it left.
    RepeatedReadMemo<OnedInfoRecord> failedOnedReads;
    // The 1D format scores read from a deblur mode's first candidate, and whether its widths
    // were uniform.
    RepeatedReadMemo<std::pair<std::vector<CodeAreaNestedRecord>, bool>> formatScoreReads;
    // The openings and row runs the 1D readers made of the candidates' images and their openings.
    OnedImageMemo onedImageWork;
    std::vector<OnedResultRecord> onedResultRecords;
    std::string label;
    std::string name;
    bool bFullImage;
    bool bDeformed;
    VLRef<VLObjectBase> pDeformGrid;
    int32_t iDeformUpscale;
    float fDeformModuleSize;
    int32_t iComplementMode;
    int32_t iScanTop;
    int32_t iScanBottom;
    int32_t iOuterTop;
    int32_t iOuterBottom;
    int32_t iScanLeft;
    int32_t iScanRight;
    int32_t iScanStep;
    int32_t iLightLevel;
    int32_t iDarkLevel;
    int32_t iDarkThreshold;
    int32_t iLightThreshold;
    uint8_t peakClass;
    bool bFirstThresholdPass;
    std::map<int32_t, VLRef<VLMatrix>> binImgCache;
    std::map<int32_t, ScanLineSummary> scanSummaries;
    ScanLineSummary lastSummary;
    QtxImgROI* pRegion;
    CImageParameters* pImageParams;

private:
    void RebaseToFullImage();
};

}  // namespace qtx
}  // namespace velorin
