/*
 * Cuts the standard image a decode unit works on out of the preprocessed image and moves the code
 * area into that crop's coordinates. PrepareStdImage runs ReCropStdImg once and saves the
 * resulting work set. ReCropStdImg takes a deformed unit's image as it is, straightens a distorted
 * quad through PerspectiveCropStdImg, and sends other areas through CropCodeAreaImage. Located
 * coordinates are multiplied by iScale to reach preprocessed-image pixels, and on both crop paths
 * the stored transform leads from located coordinates to the crop.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "contour/QuadWarp.h"
#include "core/VLLogger.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "decode/MicroPdf417RowExtent.h"
#include "imaging/GeometricTransforms.h"
#include "rectify/StandardLization.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

namespace {

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

float EdgeLength(const QTX_CodeArea& area, int i) { return area.edges[i].GetLength(); }

// The perspective crop stays chosen unless the area's own evidence speaks against it.
bool PerspectiveCropVetoed(const QTX_CodeArea& area, int complementMode) {
    const int32_t g = area.formatContainer.locatedFormatGroup;
    if ((g & LFG_MICRO_PDF417) && area.microPdf417Flag) return true;
    if (g & (LFG_DATAMATRIX | LFG_QR)) {
        const float e = EdgeLength(area, 0) + EdgeLength(area, 2);
        const float f = EdgeLength(area, 1) + EdgeLength(area, 3);
        // Opposite edges are summed, so sides of 100 and 20 compare 200 with 40; that ratio of 5
        // vetoes the warp.
        if (std::max(e, f) > 4.0f * std::min(e, f)) return true;
        if (complementMode == 2) {
            if (g & LFG_QR) {
                int usable = 0;
                for (const CodeAreaSideRecord& r : area.cornerEvidence)
                    if (r.moduleSize > 0.0f && r.score > 40 && r.patternConfidence > 40) ++usable;
                // In this mode a QR area must show exactly three corner records that pass the
                // size, score and confidence tests; two or four both veto.
                if (usable != 3) return true;
            }
        } else if (g & LFG_DATAMATRIX) {
            // Outside mode 2 a Data Matrix area needs two borders of type 1 and two of type 0;
            // other border types count towards neither.
            int timing = 0, solid = 0;
            for (const CodeAreaSideBorder& b : area.sideBorders) {
                if (b.type == 1) ++timing;
                if (b.type == 0) ++solid;
            }
            if (timing != 2 || solid != 2) return true;
        }
    }
    return false;
}

// A Micro PDF417 area may end inside the symbol's rows; a composite component keeps the bounds
// its pairing gave it.
bool ExtendsAlongRows(const QTX_CodeArea& area) {
    return area.formatContainer.locatedFormatGroup == LFG_MICRO_PDF417 && !area.IsCompositeComponent;
}

}  // namespace

void CodeAreaDecodeUnit::PrepareStdImage() {
    if (bStdImgReady) return;
    if (pLocArea && pLocArea->formatContainer.locatedFormatGroup == LFG_PDF417) bPdf417DeblurPending = true;
    if (!ReCropStdImg()) bFailed = true;
    // Saved even after a failed crop, and the ready flag is set as well, so the crop is not tried
    // a second time.
    stdSaved.CopyFrom(stdWork);
    bStdImgReady = true;
}

bool CodeAreaDecodeUnit::ReCropStdImg() {
    if (!pLocArea) return false;
    VLLogger& logger = VLLogger::GetInstance();
    if (logger.IsEnabled(9, VLLogger::kModeLogLines)) {
        logger.Log(9, "Func ReCropStdImg loc codeArea %s, locatedType %d, iScale %d", pLocArea->ToString().c_str(),
                   pLocArea->formatContainer.locatedFormatGroup, iScale);
        logger.Log(9, "Func ReCropStdImg pImgAfterPrePro w %d h %d", pImgAfterPrePro ? pImgAfterPrePro->Cols() : 0,
                   pImgAfterPrePro ? pImgAfterPrePro->Rows() : 0);
    }
    if (bDeformed) {
        // A deformed unit skips cropping: codeArea is used as it stands, and pStdImg and the
        // transform are left untouched.
        stdWork.pArea = codeArea.Clone();
        stdWork.pImg = pImgAfterPrePro;
        return true;
    }
    if (!pImgAfterPrePro || pImgAfterPrePro->IsEmpty()) return false;
    const bool perspective = pLocArea->IsDistortedQuad() && !PerspectiveCropVetoed(*pLocArea, iComplementMode);
    // Copied before either crop path, as both rewrite only the corners and some group fields and
    // rely on the rest coming from the located area.
    codeArea = *pLocArea;
    if (perspective) {
        VLRef<VLMatrix> T;
        VLRef<VLMatrix> img = PerspectiveCropStdImg(T);
        // A failed warp fails the whole call; there is no fall back to the plain crop.
        if (!img || !T) return false;
        pStdImg = img;
        codeArea.moduleSize = static_cast<float>(iScale) * pLocArea->moduleSize;
        stdWork.pTransform = T;
        stdWork.pArea = codeArea.Clone();
        return true;
    }

    const int32_t g = pLocArea->formatContainer.locatedFormatGroup;
    const int fill = (g & LFG_POSTAL) ? 255 : 0;
    VLPoint_<int> located[4];
    for (int i = 0; i < 4; ++i) located[i] = pLocArea->corners[i];
    if (ExtendsAlongRows(*pLocArea)) {
        VLPoint_<int> p[4];
        // The extension works on image pixels, so corners are multiplied by iScale and brought
        // back by integer division: at iScale 2 an extended x of 101 returns as 50.
        for (int i = 0; i < 4; ++i) p[i] = VLPoint_<int>(located[i].x * iScale, located[i].y * iScale);
        if (ExtendMicroPdf417AlongRows(*pImgAfterPrePro, p, GetCodeAreaCropMargin(*pLocArea) * iScale)) {
            for (int i = 0; i < 4; ++i) located[i] = VLPoint_<int>(p[i].x / iScale, p[i].y / iScale);
            codeArea.SetCorners(located);
            codeArea.OnChanged();
        }
    }
    VLRef<VLMatrix> img(new VLMatrix());
    VLRef<VLMatrix> T(new VLMatrix());
    T->Mat() = cv::Mat::eye(3, 3, CV_64F);
    const int cols = pImgAfterPrePro->Cols(), rows = pImgAfterPrePro->Rows();
    bool nearEdge = false;
    for (const VLPoint_<int>& c : codeArea.corners)
        if (c.x < 32 || c.x > cols - 32 || c.y < 32 || c.y > rows - 32) nearEdge = true;
    VLRef<VLMatrix> mask;
    if (!CropCodeAreaImage(pImgAfterPrePro.Get(), &codeArea, iScale, img.Get(), -1, fill, T.Get(),
                           nearEdge ? &mask : nullptr, 1, false))
        return false;
    pStdImg = img;
    // The fill mask is requested only when nearEdge was set; otherwise stdWork.pFillMask keeps its
    // earlier value.
    if (nearEdge) stdWork.pFillMask = mask;
    VLPoint_<int> mapped[4];
    // T takes located coordinates straight to the crop, so the corners go in without iScale.
    TransformPointsPerspective(located, mapped, 4, T.Get());
    codeArea.SetCorners(mapped);
    codeArea.OnChanged();
    stdWork.pTransform = VLMatrix::Clone(*T);
    codeArea.moduleSize = static_cast<float>(iScale) * pLocArea->moduleSize;
    stdWork.pArea = codeArea.Clone();
    return true;
}

VLRef<VLMatrix> CodeAreaDecodeUnit::PerspectiveCropStdImg(VLRef<VLMatrix>& T) {
    // T is null on each failing return, so the caller can test it together with the image.
    T.Reset();
    if (!pLocArea || !IsLocatedGroupRequested(pLocArea->formatContainer, pImageParams)) return VLRef<VLMatrix>();
    VLRef<VLMatrix> out(new VLMatrix());
    const int32_t g = pLocArea->formatContainer.locatedFormatGroup;
    const QTX_CodeArea& located = *pLocArea;

    if (g & (LFG_DATAMATRIX | LFG_QR)) {
        const bool deformedSource = bDeformed && stdWork.pImg;
        const VLRef<VLMatrix> source = deformedSource ? stdWork.pImg : pImgAfterPrePro;
        // A deformed image is addressed in its own pixels through codeArea, so no iScale applies
        // to its corners.
        const int scale = deformedSource ? 1 : iScale;
        if (!source) return VLRef<VLMatrix>();
        const QTX_CodeArea reference = deformedSource ? codeArea : located;
        const bool qr = (g & LFG_QR) != 0;
        // Corner orders that put located corner 0 at the top left of the square layouts.
        static const int kQrOrder[4] = {1, 0, 3, 2};
        static const int kDmOrder[4] = {3, 0, 1, 2};
        const int* order = qr ? kQrOrder : kDmOrder;
        if (!bDeformed)
            for (int i = 0; i < 4; ++i) codeArea.cornerEvidence[i] = located.cornerEvidence[i];
        VLPoint_<int> reordered[4];
        for (int i = 0; i < 4; ++i) reordered[i] = reference.corners[order[i]];
        codeArea.SetCorners(reordered);
        codeArea.OnChanged();
        VLPoint_<float> c[4];
        QR_StandardLization standardiser;
        if (!standardiser.Standardize(*source, codeArea, scale, *out, c, T) || out->IsEmpty()) {
            T.Reset();
            return VLRef<VLMatrix>();
        }
        // These orders invert the ones above, so corner i names the same symbol corner again. For
        // Data Matrix, located corner 0 went to slot 1 and is read back from c[1].
        static const int kQrBack[4] = {1, 0, 3, 2};
        static const int kDmBack[4] = {1, 2, 3, 0};
        const int* back = qr ? kQrBack : kDmBack;
        VLPoint_<int> corners[4];
        for (int i = 0; i < 4; ++i)
            corners[i] = VLPoint_<int>(static_cast<int>(c[back[i]].x), static_cast<int>(c[back[i]].y));
        codeArea.SetCorners(corners);
        codeArea.OnChanged();
        if (qr) {
            for (CodeAreaSideRecord& r : codeArea.cornerEvidence) {
                if (r.score < 0) continue;
                VLPoint_<int> p[4];
                for (int k = 0; k < 4; ++k) p[k] = VLPoint_<int>(r.corners[k].x * iScale, r.corners[k].y * iScale);
                TransformPointsPerspective(p, r.corners, 4, T.Get());
                float perimeter = 0.0f;
                for (int k = 0; k < 4; ++k) perimeter += Distance(r.corners[k], r.corners[(k + 1) % 4]);
                // A QR finder pattern is 7 modules wide, so the mean side divided by 7 is the
                // module size: a perimeter of 112 gives a side of 28 and 4 pixels per module.
                r.moduleSize = perimeter * 0.25f / 7.0f;
            }
        }
    } else if (g & (0x933 | LFG_MICRO_PDF417)) {
        if (!pImgAfterPrePro) return VLRef<VLMatrix>();
        VLPoint_<int> p[4];
        for (int i = 0; i < 4; ++i) p[i] = VLPoint_<int>(located.corners[i].x * iScale, located.corners[i].y * iScale);
        if (ExtendsAlongRows(located))
            ExtendMicroPdf417AlongRows(*pImgAfterPrePro, p, GetCodeAreaCropMargin(located) * iScale);
        // Exchanging opposite corners turns the quad by 180 degrees without mirroring it. It is
        // done only when stdWork already holds a non-identity transform and the first corner tests
        // as past the centre.
        if ((g & (LFG_ONED | LFG_GS1_DATABAR)) && !IsIdentityTransform(stdWork) &&
            IsFirstCornerPastCentre(located.corners, stdWork.pTransform.Get())) {
            std::swap(p[0], p[2]);
            std::swap(p[1], p[3]);
        }
        // The DotCode margin grows with the module, so a size of 4.5 gives 14 pixels; -1 is passed
        // where no such margin applies.
        const int margin = (g & LFG_DOTCODE) && located.moduleSize > 0.0f ? static_cast<int>(located.moduleSize + 10.0f)
                                                                          : -1;
        // The output size averages opposite sides, so edges of 200 and 180 give a width of 190.
        const int width = static_cast<int>((Distance(p[0], p[1]) + Distance(p[2], p[3])) * 0.5f);
        const int height = static_cast<int>((Distance(p[1], p[2]) + Distance(p[3], p[0])) * 0.5f);
        // Tested before the warp runs: degenerate quads and over-large outputs are refused, with
        // the product taken in 64 bits.
        if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxStageImagePixels)
            return VLRef<VLMatrix>();
        const int quad[8] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
        int mapped[8];
        T = new VLMatrix();
        WarpQuadToRect(pImgAfterPrePro.Get(), quad, out.Get(), width, height, T.Get(), mapped, margin, margin);
        if (out->IsEmpty() || T->Rows() != 3) {
            T.Reset();
            return VLRef<VLMatrix>();
        }
        VLPoint_<int> corners[4];
        for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<int>(mapped[2 * i], mapped[2 * i + 1]);
        codeArea.SetCorners(corners);
        codeArea.OnChanged();
        if (g & LFG_PDF417) {
            VLPoint_<int>* pairs[2] = {codeArea.startPatternSegment, codeArea.stopPatternSegment};
            float* lengths[2] = {&codeArea.startCodewordWidth, &codeArea.stopCodewordWidth};
            for (int k = 0; k < 2; ++k) {
                for (int e = 0; e < 2; ++e) {
                    VLPoint_<int>& q = pairs[k][e];
                    // A negative x marks an endpoint that is not set and must not be warped.
                    if (q.x < 0) continue;
                    const VLPoint_<int> scaled(q.x * iScale, q.y * iScale);
                    TransformPointPerspective(&scaled, &q, T.Get());
                }
                // Measured again from the warped endpoints, since a perspective warp does not
                // scale lengths evenly; a width that was not positive stays as it was.
                if (*lengths[k] > 0.0f) *lengths[k] = Distance(pairs[k][0], pairs[k][1]);
            }
            if (codeArea.startCodewordWidth > codeArea.stopCodewordWidth)
                std::swap(codeArea.startCodewordWidth, codeArea.stopCodewordWidth);
        }
        if ((g & LFG_MICRO_QR) && located.microQRRecordFlag) {
            for (int i = 0; i < 4; ++i) {
                const CodeAreaSideRecord& r = located.cornerEvidence[i];
                if (r.score < 0) continue;
                // Only the centre is moved, cut to a whole source pixel first: 10.3 at iScale 2 is
                // 20.6 and goes in as 20.
                const std::vector<VLPoint_<float>> centre{VLPoint_<float>(
                    static_cast<float>(static_cast<int>(r.centreX * iScale)),
                    static_cast<float>(static_cast<int>(r.centreY * iScale)))};
                std::vector<VLPoint_<float>> mapped;
                TransformPoints(centre, mapped, T.Get());
                if (mapped.empty()) continue;
                codeArea.cornerEvidence[i].centreX = mapped[0].x;
                codeArea.cornerEvidence[i].centreY = mapped[0].y;
            }
        }
        if (g & LFG_AZTEC) {
            const VLPoint_<int> centre(static_cast<int>(located.aztecCentreX) * iScale, located.aztecCentreY * iScale);
            VLPoint_<int> mappedCentre;
            TransformPointPerspective(&centre, &mappedCentre, T.Get());
            codeArea.aztecCentreX = mappedCentre.x;
            codeArea.aztecCentreY = mappedCentre.y;
            for (int i = 0; i < 4; ++i) {
                const VLPoint_<int> q(located.aztecCorners[i].x * iScale, located.aztecCorners[i].y * iScale);
                TransformPointPerspective(&q, &codeArea.aztecCorners[i], T.Get());
            }
        }
    } else {
        // No perspective layout for this group.
        return VLRef<VLMatrix>();
    }

    // The factor has to act on the input side of T, so T is inverted, scaled on its output and
    // inverted back. At iScale 2, located (50, 30) then lands where pixel (100, 60) did. The
    // points above were multiplied by iScale themselves, so this must stay after them.
    if (T && iScale != 1) {
        // From full-resolution pixels to located-area coordinates.
        VLMatrix::Invert(T.Get());
        ComposeScale(T.Get(), 1.0 / iScale, 1.0 / iScale);
        VLMatrix::Invert(T.Get());
    }
    if (IsLogEnabled(5, 3)) {
        VLLogger::GetInstance().Log(5, "[%s]Decode_Perspective_ProImg.png", name.c_str());
        SaveDebugImage(&VLMatrix::SaveToFile, out.Get(), 5, "[%s]Decode_Perspective_ProImg.png", name.c_str());
    }
    return out;
}

}  // namespace qtx
}  // namespace velorin
