#include "decode/CodeAreaDecodeUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

VLRef<VLMatrix> NewIdentityTransform() {
    VLRef<VLMatrix> m(new VLMatrix(3, 3, CV_64FC1));
    cv::setIdentity(m->Mat());
    return m;
}

void StdImageSet::Init() {
    pImg.Reset();
    pArea.Reset();
    pFillMask.Reset();
    pTransform = NewIdentityTransform();
}

void StdImageSet::CopyFrom(const StdImageSet& source) {
    if (&source == this) return;
    if (source.pTransform) pTransform = VLRef<VLMatrix>(new VLMatrix(*source.pTransform));
    if (source.pArea) pArea = source.pArea->Clone();
    if (source.pFillMask) pFillMask = VLRef<VLMatrix>(new VLMatrix(*source.pFillMask));
}

namespace {

VLPoint_<int> ScaleShift(const VLPoint_<int>& p, int scale, int dx, int dy) {
    return VLPoint_<int>(p.x * scale + dx, p.y * scale + dy);
}

}  // namespace

CodeAreaDecodeUnit::CodeAreaDecodeUnit(QtxImgROI* region, CImageParameters* params,
                                       const VLRef<QTX_CodeArea>& locatedArea, int regionScale)
    : codeArea(*locatedArea), pRegion(region), pImageParams(params) {
    stdWork.Init();
    stdSaved.Init();
    pLocArea = locatedArea;
    iScale = regionScale;
    pImgAfterPrePro = region ? region->m_preprocessedImage : VLRef<VLMatrix>();

    // An area near the edge of a region that does not start at the origin may reach beyond the
    // region's images: it is decoded on the full image instead.
    if (region && pImgAfterPrePro && (region->m_roiRect.x > 0 || region->m_roiRect.y > 0)) {
        const int m = static_cast<int>(locatedArea->moduleSize * 4.0f);
        const int cols = pImgAfterPrePro->Cols(), rows = pImgAfterPrePro->Rows();
        bool nearBorder = false;
        for (const VLPoint_<int>& c : locatedArea->corners) {
            const int x = c.x * iScale, y = c.y * iScale;
            if (x < m || y < m || std::abs(x - cols) < m || std::abs(y - rows) < m) nearBorder = true;
        }
        if (nearBorder && region->m_fullResolutionImage) {
            RebaseToFullImage();
            codeArea = *pLocArea;
            bFullImage = true;
        }
    }
    pInitArea = pLocArea;
    pInitImg = pImgAfterPrePro;
    iInitScale = iScale;
    pBackTransform = NewIdentityTransform();
}

CodeAreaDecodeUnit::~CodeAreaDecodeUnit() = default;

void CodeAreaDecodeUnit::RebaseToFullImage() {
    const int dx = pRegion->m_roiRect.x, dy = pRegion->m_roiRect.y, s = iScale;
    pImgAfterPrePro = pRegion->m_fullResolutionImage;
    VLRef<QTX_CodeArea> clone = pLocArea->Clone();
    QTX_CodeArea& a = *clone;
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = ScaleShift(a.corners[i], s, dx, dy);
    a.imageWidth = pImgAfterPrePro->Cols();
    a.imageHeight = pImgAfterPrePro->Rows();
    a.SetCorners(corners);
    a.Refresh();
    const int g = a.formatContainer.locatedFormatGroup;
    auto moveF = [&](float& x, float& y) {
        x = x * s + dx;
        y = y * s + dy;
    };
    if (g & (8 | 256)) {
        for (CodeAreaSideRecord& r : a.cornerEvidence) {
            if (r.moduleSize <= 0) continue;
            moveF(r.centreX, r.centreY);
            for (VLPoint_<int>& p : r.corners) p = ScaleShift(p, s, dx, dy);
        }
        for (CodeAreaLineRecord& r : a.timingRecords) {
            if (r.moduleSize <= 0) continue;
            r.start = ScaleShift(r.start, s, dx, dy);
            r.end = ScaleShift(r.end, s, dx, dy);
        }
    } else if (g & 16) {
        if (a.aztecModuleSize > 0) {
            a.aztecCentreY = a.aztecCentreY * s + dy;
            a.aztecCentreX = a.aztecCentreX * s + dx;
            for (VLPoint_<int>& p : a.aztecCorners) p = ScaleShift(p, s, dx, dy);
        }
    } else if (g & 2) {
        if (a.startPatternSegment[0].x >= 0)
            for (VLPoint_<int>& p : a.startPatternSegment) p = ScaleShift(p, s, dx, dy);
        if (a.stopPatternSegment[0].x >= 0)
            for (VLPoint_<int>& p : a.stopPatternSegment) p = ScaleShift(p, s, dx, dy);
    } else if (g & 64) {
        a.bullsEyeCentre[0] = a.bullsEyeCentre[0] * s + dx;
        a.bullsEyeCentre[1] = a.bullsEyeCentre[1] * s + dy;
    }
    pLocArea = clone;
    iScale = 1;
}

bool CodeAreaDecodeUnit::IsAreaBinary() const {
    if (!pImgAfterPrePro || !pLocArea) return true;
    const VLMatrix& img = *pImgAfterPrePro;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const VLPoint_<int>& c : pLocArea->corners) {
        minX = std::min(minX, c.x * iScale);
        maxX = std::max(maxX, c.x * iScale);
        minY = std::min(minY, c.y * iScale);
        maxY = std::max(maxY, c.y * iScale);
    }
    const int height = maxY - minY + 1;
    const int rowEnd = std::min(maxY, img.Rows() - 1), colEnd = std::min(maxX, img.Cols() - 1);
    const int step = std::max(1, height / 16);
    if (img.Type() != CV_8UC1) return false;
    for (int y = std::max(minY, 0); y < rowEnd; y += step) {
        const uint8_t* row = img.Ptr<uint8_t>(y);
        for (int x = std::max(minX, 0); x < colEnd; ++x)
            if (row[x] != 0 && row[x] != 255) return false;
    }
    return true;
}

bool CodeAreaDecodeUnit::IsLocatedGroupRequested(const BarcodeFormatContainer& container,
                                                 const CImageParameters* params) {
    const int g = container.locatedFormatGroup;
    if (g == 0 || !params) return false;
    const uint32_t m1 = params->GetBarcodeFormatIds(), m2 = params->GetBarcodeFormatIds_2();
    uint32_t mask;
    if (g & (1 | 32))
        mask = (m2 & 4u) | (m1 & 0x8033FFFFu);
    else if (g & 2)
        mask = m1 & 0x82000000u;
    else if (g & 8)
        mask = m1 & 0x4000000u;
    else if (g & 4)
        mask = m1 & 0x8000000u;
    else if (g & 64)
        mask = m1 & 0x20000000u;
    else if (g & 256)
        mask = m1 & 0x40000000u;
    else if (g & 128)
        mask = m1 & 0x80080000u;
    else if (g & 512)
        mask = m2 & 0x1F00000u;
    else if (g & 2048)
        mask = m2 & 2u;
    else
        mask = m1;
    return mask != 0;
}

bool CodeAreaDecodeUnit::IsIdentityTransform(const StdImageSet& set) {
    if (!set.pTransform || set.pTransform->Rows() != 3 || set.pTransform->Cols() != 3 ||
        set.pTransform->Type() != CV_64FC1)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (set.pTransform->Ptr<double>(r)[c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

bool CodeAreaDecodeUnit::IsFirstCornerPastCentre(const VLPoint_<int> corners[4], const VLMatrix& transform) {
    std::vector<cv::Point2f> in(4), out;
    for (int i = 0; i < 4; ++i) in[i] = cv::Point2f(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
    cv::perspectiveTransform(in, out, transform.Mat());
    int sx = 0, sy = 0;
    for (const cv::Point2f& p : out) {
        sx += static_cast<int>(p.x);
        sy += static_cast<int>(p.y);
    }
    return sx / 4 < static_cast<int>(out[0].x) && sy / 4 < static_cast<int>(out[0].y);
}

}  // namespace qtx
}  // namespace velorin
