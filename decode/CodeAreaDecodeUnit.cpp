/*
 * Builds the state one located area is decoded with and keeps its image, area and scale in
 * agreement. The constructor copies the located area, moves everything to the full image if the
 * area lies close to the region's border, and only then records the initial area, image and scale.
 * Corners of pLocArea are multiplied by iScale before use on pImgAfterPrePro; after the move
 * iScale is 1. The static helpers answer questions about format groups and transforms.
 */
#include "decode/CodeAreaDecodeUnit.h"

#include <algorithm>
#include <cmath>

#include "imaging/GeometricTransforms.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

VLRef<VLMatrix> NewIdentity() {
    VLRef<VLMatrix> m(new VLMatrix());
    m->Mat() = cv::Mat::eye(3, 3, CV_64F);
    return m;
}

// A new matrix header sharing source's elements.
VLRef<VLMatrix> Share(const VLRef<VLMatrix>& source) { return VLRef<VLMatrix>(new VLMatrix(*source)); }

}  // namespace

void StdImageSet::Init() {
    pImg.Reset();
    pTransform.Reset();
    pArea.Reset();
    pFillMask.Reset();
    pTransform = NewIdentity();
}

// The image itself is not taken over, and a member missing in source leaves the present one in
// place. The area is cloned, so later edits stay apart, while transform and mask share their
// elements with source.
void StdImageSet::CopyFrom(const StdImageSet& source) {
    if (&source == this) return;
    if (source.pTransform) pTransform = Share(source.pTransform);
    if (source.pArea) pArea = source.pArea->Clone();
    if (source.pFillMask) pFillMask = Share(source.pFillMask);
}

CodeAreaDecodeUnit::CodeAreaDecodeUnit(QtxImgROI* region, CImageParameters* params,
                                       const VLRef<QTX_CodeArea>& locatedArea, int regionScale)
    : scaleUpMode(),
      bScaleTried(false),
      bScaledImgMade(false),
      bStdImgReady(false),
      pLocArea(locatedArea),
      codeArea(*locatedArea),
      iScale(regionScale > 0 ? regionScale : 1),  // a divisor of every later mapping
      iInitScale(regionScale > 0 ? regionScale : 1),
      fScaleUpFactor(1.0f),
      iBestConfidence(0),
      iConfidentFormat(0),
      bFailed(false),
      bPdf417DeblurPending(false),
      bRedecodeBinCandidates(false),
      bFullImage(false),
      bDeformed(false),
      iDeformUpscale(1),
      fDeformModuleSize(0.0f),
      iComplementMode(0),
      iScanTop(0),
      iScanBottom(0),
      iOuterTop(0),
      iOuterBottom(0),
      iScanLeft(0),
      iScanRight(0),
      iScanStep(1),
      iLightLevel(0),
      iDarkLevel(255),
      iDarkThreshold(-1),
      iLightThreshold(-1),
      peakClass(0),
      bFirstThresholdPass(true),
      pRegion(region),
      pImageParams(params) {
    stdWork.Init();
    stdSaved.Init();
    if (region) pImgAfterPrePro = region->m_preprocessedImage;

    // A region that starts at the origin is not moved. Otherwise one corner within four modules of
    // an image edge, or beyond it, is enough: the full image has the pixels past the region's cut.
    if (region && pImgAfterPrePro && (region->m_roiRect.x > 0 || region->m_roiRect.y > 0)) {
        const int m = static_cast<int>(pLocArea->moduleSize * 4.0f);
        const int cols = pImgAfterPrePro->Cols(), rows = pImgAfterPrePro->Rows();
        bool nearBorder = false;
        for (const VLPoint_<int>& c : pLocArea->corners) {
            const int x = c.x * iScale, y = c.y * iScale;
            if (x < m || y < m || std::abs(x - cols) < m || std::abs(y - rows) < m) nearBorder = true;
        }
        if (nearBorder) {
            RebaseToFullImage();
            // RebaseToFullImage replaced pLocArea with a moved clone, so the earlier copy is out
            // of date.
            codeArea = *pLocArea;
            bFullImage = true;
        }
    }
    pInitArea = pLocArea;
    pInitImg = pImgAfterPrePro;
    iInitScale = iScale;
    pBackTransform = NewIdentity();
}

CodeAreaDecodeUnit::~CodeAreaDecodeUnit() = default;

// Maps each point as p * scale + offset: at scale 2 with the region at (100, 50), (30, 40) becomes
// (160, 130). It edits a clone, so holders of the original area see no change. Run it once only,
// since a second run would add the offset again.
void CodeAreaDecodeUnit::RebaseToFullImage() {
    const int s = iScale, ox = pRegion->m_roiRect.x, oy = pRegion->m_roiRect.y;
    auto move = [s, ox, oy](VLPoint_<int>& p) { p = VLPoint_<int>(p.x * s + ox, p.y * s + oy); };
    auto moveF = [s, ox, oy](float& x, float& y) {
        x = x * static_cast<float>(s) + static_cast<float>(ox);
        y = y * static_cast<float>(s) + static_cast<float>(oy);
    };
    // The offset is measured in the whole image; a region cut out of it keeps that image as its parent.
    pImgAfterPrePro = pRegion->m_parentImage ? pRegion->m_parentImage : pRegion->m_fullResolutionImage;
    VLRef<QTX_CodeArea> area = pLocArea->Clone();
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = area->corners[i];
        move(corners[i]);
    }
    area->SetCorners(corners);
    if (pImgAfterPrePro) {
        area->imageWidth = pImgAfterPrePro->Cols();
        area->imageHeight = pImgAfterPrePro->Rows();
    }
    area->Refresh();

    // The first group that matches decides which extra points move. Records without a positive
    // module size and segments with a negative first x are skipped as unset.
    const int32_t g = area->formatContainer.locatedFormatGroup;
    if (g & (LFG_QR | LFG_MICRO_QR)) {
        for (CodeAreaSideRecord& r : area->cornerEvidence) {
            if (r.moduleSize <= 0.0f) continue;
            moveF(r.centreX, r.centreY);
            for (VLPoint_<int>& p : r.corners) move(p);
        }
    } else if (g & LFG_AZTEC) {
        if (area->aztecModuleSize > 0.0f)
            for (VLPoint_<int>& p : area->aztecCorners) move(p);
    } else if (g & LFG_PDF417) {
        if (area->startPatternSegment[0].x >= 0) {
            move(area->startPatternSegment[0]);
            move(area->startPatternSegment[1]);
        }
        if (area->stopPatternSegment[0].x >= 0) {
            move(area->stopPatternSegment[0]);
            move(area->stopPatternSegment[1]);
        }
    } else if (g & LFG_MAXICODE) {
        area->bullsEyeCentre[0] = area->bullsEyeCentre[0] * s + ox;
        area->bullsEyeCentre[1] = area->bullsEyeCentre[1] * s + oy;
    }
    pLocArea = area;
    iScale = 1;
}

// The group's bits are tested in order and the first match picks the mask; a group outside the
// list is accepted if any first-word format is requested. Group 0 or missing parameters give
// false.
bool CodeAreaDecodeUnit::IsLocatedGroupRequested(const BarcodeFormatContainer& container,
                                                 const CImageParameters* params) {
    const int32_t g = container.locatedFormatGroup;
    if (g == 0 || !params) return false;
    const uint32_t m1 = params->GetBarcodeFormatIds(), m2 = params->GetBarcodeFormatIds_2();
    uint32_t mask;
    if (g & (LFG_ONED | LFG_GS1_DATABAR))
        mask = (m2 & 4u) | (m1 & 0x8033FFFFu);
    else if (g & LFG_PDF417)
        mask = m1 & 0x82000000u;
    else if (g & LFG_QR)
        mask = m1 & 0x4000000u;
    else if (g & LFG_DATAMATRIX)
        mask = m1 & 0x8000000u;
    else if (g & LFG_MAXICODE)
        mask = m1 & 0x20000000u;
    else if (g & LFG_MICRO_QR)
        mask = m1 & 0x40000000u;
    else if (g & LFG_MICRO_PDF417)
        mask = m1 & 0x80080000u;
    else if (g & LFG_POSTAL)
        mask = m2 & 0x1F00008u;
    else if (g & LFG_DOTCODE)
        mask = m2 & 2u;
    else
        mask = m1;
    return mask != 0;
}

// Compared exactly, so a matrix that came out of arithmetic with the slightest rounding is no
// identity. A missing transform gives false too.
bool CodeAreaDecodeUnit::IsIdentityTransform(const StdImageSet& set) {
    if (!set.pTransform) return false;
    const cv::Mat& t = set.pTransform->Mat();
    if (t.rows != 3 || t.cols != 3 || t.type() != CV_64F) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (t.at<double>(r, c) != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

// True when the mapped first corner is to the right of and below the mean of the four. For
// (10,10), (0,10), (0,0), (10,0) under an identity transform the mean is (5,5), so the answer is
// yes.
bool CodeAreaDecodeUnit::IsFirstCornerPastCentre(const VLPoint_<int> corners[4], const VLMatrix* transform) {
    VLPoint_<int> mapped[4];
    TransformPointsPerspective(corners, mapped, 4, transform);
    long sx = 0, sy = 0;
    for (const VLPoint_<int>& p : mapped) {
        sx += p.x;
        sy += p.y;
    }
    const long cx = sx / 4, cy = sy / 4;
    return cx < mapped[0].x && cy < mapped[0].y;
}

// Samples rows of the corners' bounding box and accepts only the values 0 and 255. A missing or
// empty image counts as binary; a pixel type other than 8-bit single channel does not.
bool CodeAreaDecodeUnit::IsAreaBinary() const {
    if (!pImgAfterPrePro || pImgAfterPrePro->IsEmpty()) return true;
    const VLMatrix& img = *pImgAfterPrePro;
    if (img.Type() != CV_8UC1) return false;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const VLPoint_<int>& c : pLocArea->corners) {
        minX = std::min(minX, c.x * iScale);
        maxX = std::max(maxX, c.x * iScale);
        minY = std::min(minY, c.y * iScale);
        maxY = std::max(maxY, c.y * iScale);
    }
    const int height = maxY - minY + 1;
    const int rowEnd = std::min(maxY, img.Rows() - 1), colEnd = std::min(maxX, img.Cols() - 1);
    // Keeps the number of rows read low: a height of 160 gives a step of 10, while below 32 the
    // step is 1.
    const int step = std::max(1, height / 16);
    for (int y = std::max(minY, 0); y < rowEnd; y += step) {
        const uint8_t* row = img.Ptr<uint8_t>(y);
        for (int x = std::max(minX, 0); x < colEnd; ++x)
            if (row[x] != 0 && row[x] != 255) return false;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
