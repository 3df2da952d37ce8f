/*
 * Resizes a decode unit's image by a factor derived from the module size in pixels, and keeps the
 * code area and the coordinate transform in step with it. ScaleStdImage guards against repeats and
 * calls ScaleUpStdImage, which asks ChooseScaleUpFactor for a factor, scales the source image and
 * applies the factor to codeArea. A null output image means nothing was scaled, and the unit may
 * then fall back to a clone of pStdImg. The source image and located area must be set before
 * scaling can happen.
 */
#include "decode/ScaleUpStep.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "contour/GreyPreprocess.h"
#include "contour/QuadWarp.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// Truncates a scaled coordinate, saturating at the int range: an area far outside the image
// scaled up must not wrap round into it.
int ScaledCoordinate(int64_t v, int64_t origin, float f) {
    // The difference is taken in 64 bits, so two far-apart int values cannot overflow it. For v =
    // 7, origin = 2 and f = 1.5 the product 7.5 becomes 7.
    const float s = static_cast<float>(v - origin) * f;
    // The limit is 2^31 because INT_MAX has no exact float form; converting a float at or above it
    // to int is undefined behaviour.
    if (s >= 2147483648.0f) return INT_MAX;
    if (s <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(s);
}

VLPoint_<int> ScalePoint(const VLPoint_<int>& p, const VLPoint_<int>& o, float f) {
    return VLPoint_<int>(ScaledCoordinate(p.x, o.x, f), ScaledCoordinate(p.y, o.y, f));
}

// Size a resize by (fx, fy) gives, as the library rounds it.
cv::Size ExpectedScaledSize(const VLMatrix& src, double fx, double fy) {
    return cv::Size(cv::saturate_cast<int>(src.Cols() * fx), cv::saturate_cast<int>(src.Rows() * fy));
}

// Scales src into a new matrix. A plug-in named by the entry that leaves no image, or one of
// another size, is replaced by the built-in resize: the transform composed with the factors
// must describe the image the decoders sample.
VLRef<VLMatrix> ScaleChecked(const ScaleUpModeEntry& entry, const VLRef<VLMatrix>& src, int interpolation, double fx,
                             double fy) {
    VLRef<VLMatrix> out(new VLMatrix());
    ScaleImageByMode(entry, src, out, interpolation, fx, fy);
    const cv::Size want = ExpectedScaledSize(*src, fx, fy);
    if (!out || out->IsEmpty() || out->Cols() != want.width || out->Rows() != want.height ||
        out->Type() != src->Type()) {
        out = VLRef<VLMatrix>(new VLMatrix());
        scale(src.Get(), out.Get(), interpolation, fx, fy);
    }
    return out;
}

}  // namespace

ScaleUpChoice ChooseScaleUpFactor(const ScaleUpModeEntry& entry, const QTX_CodeArea& located, float c,
                                  bool sourceBinary, int deblurMode) {
    ScaleUpChoice choice;
    const int32_t g = located.formatContainer.locatedFormatGroup;
    if (entry.Mode == 1 && (g & LFG_MAXICODE)) return choice;
    choice.interpolation = sourceBinary ? 0 : 1;
    float f = -1.0f;
    // An entry of mode 2 or higher sets the factor itself only for modules under its size
    // threshold and angles above its angle threshold; otherwise it drops to the group rules below.
    if (entry.Mode >= 2 && static_cast<float>(entry.ModuleSizeThreshold) > c &&
        located.angle > entry.AcuteAngleWithXThreshold) {
        choice.explicitRule = true;
        choice.interpolation = entry.Mode == 4 ? 0 : 1;
        if (c < 0.0f) {
            f = 2.0f;
        } else {
            // Takes the smallest power of two that brings the module to the target: c = 3 with
            // target 8 tries 3, 6 and 12 and stops at 4. If 16 is still too little, 32 stays.
            f = 32.0f;
            for (int k = 1; k <= 16; k *= 2) {
                if (c * static_cast<float>(k) >= static_cast<float>(entry.TargetModuleSize)) {
                    f = static_cast<float>(k);
                    break;
                }
            }
        }
    } else {
        if (entry.Mode == 0) return choice;
        // The switch compares the whole group value, so a combination of groups not listed here
        // ends in default and gets no factor.
        switch (g) {
            case LFG_ONED:
            case LFG_GS1_DATABAR:
            case LFG_ONED | LFG_GS1_DATABAR:
            case LFG_POSTAL:
                if (deblurMode == 4) {
                    if (c > 0.0f && located.moduleSize > 0.0f) {
                        VLRect box{0, 0, 0, 0};
                        ComputePointsBoundingRect(located.corners, 4, box);
                        // Both terms are in located-area units, so the ratio counts modules
                        // without needing iScale. With c = 3 and a width of 95 modules the factor
                        // is 2.
                        const float w = static_cast<float>(box.width) / located.moduleSize;
                        if (c < 5.0f && w > 20.0f && w < 200.0f) f = 6.0f / c;
                    }
                } else if (c > 10.0f) {
                    // Coarse modules shrink to 6 pixels and fine ones grow to 4: c = 12 gives 0.5,
                    // c = 1.6 gives 2.5, and 2 to 10 stays unscaled.
                    f = 6.0f / c;
                } else if (c > 0.0f && c < 2.0f) {
                    f = 4.0f / c;
                }
                break;
            case LFG_PDF417:
            case LFG_MICRO_PDF417:
                if (c > 12.0f)
                    f = 6.0f / c;
                else if (c > 0.0f && c < 1.98f)
                    f = 4.0f / c;
                break;
            case LFG_DATAMATRIX:
            case LFG_QR:
            case LFG_AZTEC:
            case LFG_MICRO_QR:
                if (c > 12.0f)
                    f = 6.0f / c;
                else if (c > 0.0f && c < 3.5f)
                    f = 4.0f / c;
                break;
            default:
                break;
        }
    }
    // Written as a negated range so that a NaN factor is refused along with -1.
    if (!(f > 0.0f && f < 1024.0f)) return choice;
    if (deblurMode == 128) {
        choice.interpolation = 0;
        if (!(f < 1.0f)) return choice;  // this mode only ever reduces
    }
    choice.factor = f;
    return choice;
}

void ScaleAreaGeometry(QTX_CodeArea& area, const VLPoint_<int>& offset, float f) {
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = ScalePoint(area.corners[i], offset, f);
    area.SetCorners(corners);
    area.OnChanged();
    area.moduleSize *= f;
    const int32_t g = area.formatContainer.locatedFormatGroup;
    // Equality, not a bit test: a combined group gets only its corners and module size scaled.
    if (g == LFG_PDF417 || g == LFG_MICRO_PDF417) {
        area.startCodewordWidth *= f;
        area.stopCodewordWidth *= f;
        if (g == LFG_PDF417) {
            for (VLPoint_<int>& p : area.startPatternSegment) p = ScalePoint(p, offset, f);
            for (VLPoint_<int>& p : area.stopPatternSegment) p = ScalePoint(p, offset, f);
        }
    } else if (g == LFG_QR || g == LFG_MICRO_QR) {
        for (int i = 0; i < 4; ++i) {
            CodeAreaSideRecord& r = area.cornerEvidence[i];
            // Records with a negative module size are left as they are, which keeps that marker
            // intact.
            if (r.moduleSize < 0.0f) continue;
            r.moduleSize *= f;
            r.centreX = (r.centreX - static_cast<float>(offset.x)) * f;
            r.centreY = (r.centreY - static_cast<float>(offset.y)) * f;
            for (VLPoint_<int>& p : r.corners) p = ScalePoint(p, offset, f);
            if (g != LFG_QR) continue;
            for (int k = 0; k < 2; ++k) {
                // Corner i owns entries 2i and 2i + 1, so corner 3 uses 6 and 7.
                CodeAreaLineRecord& line = area.timingRecords[2 * i + k];
                if (line.score < 0) continue;
                line.moduleSize *= f;
                line.start = ScalePoint(line.start, offset, f);
                line.end = ScalePoint(line.end, offset, f);
            }
        }
    } else if (g == LFG_AZTEC) {
        area.aztecModuleSize *= f;
        area.aztecCentreX = static_cast<int64_t>((area.aztecCentreX - offset.x) * f);
        area.aztecCentreY = ScaledCoordinate(area.aztecCentreY, offset.y, f);
        for (VLPoint_<int>& p : area.aztecCorners) p = ScalePoint(p, offset, f);
    }
}

void CodeAreaDecodeUnit::ScaleStdImage(int deblurMode) {
    // After a successful scaling nothing runs again, since a second pass would compound the
    // factor. After a try that found no factor, only mode 4 may retry, because its rule for linear
    // codes differs.
    if (bScaledImgMade || (bScaleTried && deblurMode != 4)) return;
    VLRef<VLMatrix> scaled;
    ScaleUpStdImage(scaleUpMode, scaled, stdWork.pTransform, deblurMode);
    if (scaled) {
        stdWork.pImg = scaled;
        bScaledImgMade = true;
    } else if (!stdWork.pImg || !bScaleTried) {
        // No factor applies: the decoders get a private copy of the standard image (once; the
        // second chance of mode 4 keeps the copy it already has).
        if (!pStdImg || pStdImg->IsEmpty()) {
            bFailed = true;
            return;
        }
        stdWork.pImg = VLMatrix::Clone(*pStdImg);
    }
    bScaleTried = true;
}

void CodeAreaDecodeUnit::ScaleUpStdImage(const ScaleUpModeEntry& entry, VLRef<VLMatrix>& out,
                                         VLRef<VLMatrix>& transform, int deblurMode) {
    const VLRef<VLMatrix> S = deblurMode == 128 ? pLocBinImg : pStdImg;
    if (!S || S->IsEmpty() || !pLocArea) return;
    // Located coordinates are iScale times coarser than source pixels, so a module of 1.5 at
    // iScale 2 is 3 pixels.
    const float c = static_cast<float>(iScale) * pLocArea->moduleSize;
    const ScaleUpChoice choice = ChooseScaleUpFactor(entry, *pLocArea, c, S->IsBinary(), deblurMode);
    if (choice.factor <= 0.0f) return;
    const float f = choice.factor;
    const double fx = static_cast<float>(S->Cols()) > c ? f : 1.0;
    const double fy = static_cast<float>(S->Rows()) > c ? f : 1.0;
    // Checked in double and before any member changes, so an oversized result leaves the unit as
    // it was.
    if (static_cast<double>(S->Cols()) * fx * static_cast<double>(S->Rows()) * fy >
        static_cast<double>(kMaxStageImagePixels))
        return;
    out = ScaleChecked(entry, S, choice.interpolation, fx, fy);
    if (deblurMode == 128 && pLocGrayImg && !pLocGrayImg->IsEmpty()) {
        const double gx = static_cast<float>(pLocGrayImg->Cols()) > c ? f : 1.0;
        const double gy = static_cast<float>(pLocGrayImg->Rows()) > c ? f : 1.0;
        pLocGrayImg = ScaleChecked(entry, pLocGrayImg, choice.interpolation, gx, gy);
    }
    if (!transform) {
        transform = new VLMatrix();
        transform->Mat() = cv::Mat::eye(3, 3, CV_64F);
    }
    // The transform follows the image: an axis left unscaled keeps factor 1.
    ComposeScale(transform.Get(), fx, fy);
    // codeArea is already in crop coordinates, so no offset is taken off.
    ScaleAreaGeometry(codeArea, VLPoint_<int>(0, 0), f);
    // The mode-128 crop has coordinates of its own; the standard set keeps its area.
    if (deblurMode != 128) stdWork.pArea = codeArea.Clone();
    fScaleUpFactor = f;
}

}  // namespace qtx
}  // namespace velorin
