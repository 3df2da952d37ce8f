// One located area prepared for decoding under one deformation-resisting mode: the image it was
// found in, its upright standard image with the transforms between them, one image per deblur
// mode, the binarisation candidates with their caches, and the results found so far.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"
#include "region/RegionTypes.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

// A standard image with the transform from located-area coordinates into it, the area in its
// coordinates and the mask of the pixels a crop filled beyond its source.
struct StdImageSet {
    VLRef<VLMatrix> pImg;
    VLRef<VLMatrix> pTransform;
    VLRef<QTX_CodeArea> pArea;
    VLRef<VLMatrix> pFillMask;

    // Clears the set and gives it a 3x3 identity transform.
    void Init();
    // Copies transform, area and fill mask from the source (each only when present); the image
    // slot stays as it is.
    void CopyFrom(const StdImageSet& source);
};

// Values and positions of the scan lines of one binarised candidate.
struct ScanLineSummary {
    int32_t count = 0;
    std::vector<int32_t> values;
    std::vector<int32_t> positions;
};

// One 1D result of the unit, as the result collection books it.
struct OnedResultRecord {
    int32_t resultIndex;
    int32_t binValue;
    bool flag;
    int32_t deblurMode;
};

// A 3x3 identity of doubles.
VLRef<VLMatrix> NewIdentityTransform();

class CodeAreaDecodeUnit : public VLObjectBase {
public:
    CodeAreaDecodeUnit(QtxImgROI* region, CImageParameters* params, const VLRef<QTX_CodeArea>& locatedArea,
                       int regionScale);
    ~CodeAreaDecodeUnit() override;

    bool IsAreaBinary() const;
    static bool IsLocatedGroupRequested(const BarcodeFormatContainer& container, const CImageParameters* params);
    static bool IsIdentityTransform(const StdImageSet& set);
    static bool IsFirstCornerPastCentre(const VLPoint_<int> corners[4], const VLMatrix& transform);

    // ---- preparation of the standard, scaled and candidate images ----
    void PrepareStdImage();
    void ScaleStdImage(int deblurMode);
    int ListThresholdCandidates();
    int ListBlockSizeCandidates(int deblurMode);
    VLRef<VLMatrix> MakeBinCandidateImage(int value, int deblurMode, const int32_t masks[2], int morph);

    // ---- fields ----
    ScaleUpModeEntry scaleUpMode;
    bool bScaleTried = false;
    bool bScaledImgMade = false;
    bool bStdImgReady = false;
    StdImageSet stdWork;
    StdImageSet stdSaved;
    VLRef<QTX_CodeArea> pLocArea;
    VLRef<QTX_CodeArea> pInitArea;
    VLRef<VLMatrix> pInitImg;
    QTX_CodeArea codeArea;
    int32_t iScale = 1;
    int32_t iInitScale = 1;
    VLRef<VLMatrix> pImgAfterPrePro;
    VLRef<VLMatrix> pStdImg;
    VLRef<VLMatrix> pBackTransform;
    VLRef<VLMatrix> pEqualizedImg;
    VLRef<VLMatrix> pSharpenedImg;
    VLRef<VLMatrix> pSmoothedImg;
    VLRef<VLMatrix> pDeepAnalysisImg;
    VLRef<VLMatrix> pDeepAnalysisTransform;
    VLRef<VLMatrix> pMorphedImg;
    VLRef<VLMatrix> pSharpenSmoothImg;
    VLRef<VLMatrix> pLocGrayImg;
    VLRef<VLMatrix> pLocBinImg;
    VLRef<VLMatrix> pLocBinTransform;
    float fScaleUpFactor = 1.0f;
    int32_t iBestConfidence = 0;
    std::vector<int32_t> blockSizeExps;
    std::vector<int32_t> thresholds;
    std::vector<uint8_t> thresholdPolarity;
    int32_t iConfidentFormat = 0;
    zxing::ResultList results;
    bool bFailed = false;
    std::vector<VLRef<VLObjectBase>> pdf417DecodeInfos;
    std::vector<VLRef<VLObjectBase>> dataMatrixDecodeInfos;
    bool bPdf417DeblurPending = false;
    bool bRedecodeBinCandidates = false;
    std::vector<OnedResultRecord> onedResultRecords;
    std::string label;
    std::string name;
    bool bFullImage = false;
    bool bDeformed = false;
    VLRef<VLObjectBase> pDeformGrid;
    int32_t iDeformUpscale = 1;
    float fDeformModuleSize = 0.0f;
    int32_t iComplementMode = 0;
    int32_t iScanTop = 0;
    int32_t iScanBottom = 0;
    int32_t iOuterTop = 0;
    int32_t iOuterBottom = 0;
    int32_t iScanLeft = 0;
    int32_t iScanRight = 0;
    int32_t iScanStep = 1;
    int32_t iLightLevel = 0;
    int32_t iDarkLevel = 255;
    int32_t iDarkThreshold = -1;
    int32_t iLightThreshold = -1;
    uint8_t peakClass = 0;
    bool bFirstThresholdPass = true;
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
