/*
 * Makes, for one code area, the image that a deblur mode reads, and decides which modes run.
 * BuildDeblurModeList gives the modes in order, IsDeblurModeTried rules some out by the area's
 * group, and PrepareDeblurModeImage hands one mode to its recipe. Recipes other than mode 128 work
 * after the unit's standard image is prepared and scaled, while mode 128 crops the region's
 * binarised image instead. Results go into the unit's own image slots, and an empty slot means the
 * mode has nothing to read. Deep analysis and mode 128 also rewrite the unit's code area so that
 * its corners fit the image they made.
 */
#include "decode/DeblurModeImages.h"

#include <algorithm>
#include <cmath>

#include "contour/QuadWarp.h"
#include "core/VLLogger.h"
#include "deblur/DeblurAztecCode.h"
#include "deblur/DeblurQRCode.h"
#include "decode/CodeAreaDecoder.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "modules/QTXModuleLoader.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

namespace {

// Logs the debug image's name at its level, then saves the image under it.
void SaveModeImage(const VLRef<VLMatrix>& image, int level, const char* format, const DeblurImageSettings& s) {
    // An empty reference is accepted, so recipes can call this without testing their slot. The
    // format must take a string and then an int. The finished name is passed on through "%s", so a
    // percent sign in the mode name is not read as a format.
    if (!image || !IsLogEnabled(level, 3)) return;
    char name[256];
    snprintf(name, sizeof(name), format, s.modeName.c_str(), s.decodeCounter);
    VLLogger::GetInstance().Log(level, "%s", name);
    SaveDebugImage(&VLMatrix::SaveToFile, image.Get(), level, "%s", name);
}

// Recipes do nothing once the unit holds a confident result, unless a weak 1D read's retry is
// still owed, or has failed.
bool RecipeMayRun(const CodeAreaDecodeUnit& unit, const DeblurImageSettings& s) {
    // The limit itself still lets a recipe run: with a minimum of 30, a best confidence of 30 goes
    // on and 31 stops unless the 1D retry is owed. A failed unit stops in both cases.
    return (unit.iBestConfidence <= s.iMinConfidence || unit.OwesOnedRetry()) && !unit.bFailed;
}

// Brings the corner evidence of the standard work area into the unit's area, for recipes whose
// image is derived from that work image. Without a work area the unit keeps the evidence it has.
void CopyFinderRecords(CodeAreaDecodeUnit& unit) {
    if (!unit.stdWork.pArea) return;
    for (int i = 0; i < 4; ++i) unit.codeArea.cornerEvidence[i] = unit.stdWork.pArea->cornerEvidence[i];
}

// The deblur readers of these groups are module entries: without one the deep-analysis image
// is never read, so only its corners and transform are made. The built-in QR and Aztec readers
// refuse some areas by their geometry alone, typically areas grown over a whole page: the
// image, as large as the page, is not made for them either. DotCode's own reader always reads it.
// finder: the Aztec bull's-eye corners in the image, which the Aztec reader measures from.
bool IsDeepAnalysisImageRead(int32_t g, const int corners[8], const int size[2], const VLMatrix* transform,
                             float moduleSize, const VLPoint_<int> finder[4]) {
    if (IsLogEnabled(2, 3)) return true;  // saved as a debug image
    const QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    VLPoint_<int> area[4], readerCorners[4];
    for (int i = 0; i < 4; ++i) area[i] = VLPoint_<int>(corners[2 * i], corners[2 * i + 1]);
    int box[4];
    switch (g) {
        case LFG_DATAMATRIX: return loader.HasEntry(&QTXModuleFunctionTable::deblurDecodeDataMatrix);
        case LFG_QR: {
            // The geometry test further down describes the built-in reader alone. When the slot
            // holds another function, only its presence counts, because nothing here knows which
            // areas that function would refuse.
            if (!loader.HasEntryOf(&QTXModuleFunctionTable::deblurDecodeQRCode, &RunDeblurQRCode))
                return loader.HasEntry(&QTXModuleFunctionTable::deblurDecodeQRCode);
            // The corners already lie in the planned image, and for QR the transform is not
            // applied to them again. Mind the argument order: this call takes columns and then
            // rows, while the refusal test after it takes rows first.
            DeepAnalysisReaderArea(g, area, transform, size[0], size[1], readerCorners, box);
            return !QRDeblurRefusesArea(box, size[1], size[0], moduleSize);
        }
        case LFG_AZTEC: {
            if (!loader.HasEntryOf(&QTXModuleFunctionTable::deblurDecodeAztecCode, &RunDeblurAztecCode))
                return loader.HasEntry(&QTXModuleFunctionTable::deblurDecodeAztecCode);
            return !AztecDeblurRefusesCorners(finder, size[1], size[0]);
        }
        case LFG_MICRO_QR: return loader.HasEntry(&QTXModuleFunctionTable::deblurDecodeMicroQRCode);
        default: return true;
    }
}

// The length is cut to whole pixels, not rounded: a step of (3, 4) gives 5 and a step of (1, 1)
// gives 1. Deep analysis sizes its target image from these lengths.
int Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

// Only the box is clamped; the returned corners may lie outside the image. In an image of 100
// columns, corners with x from -5 to 120 give left 0 and right 99, so the box edges are inclusive
// pixel positions. Columns and rows must be at least 1, since the upper limit is the size minus
// one.
void DeepAnalysisReaderArea(int32_t g, const VLPoint_<int> areaCorners[4], const VLMatrix* transform, int columns,
                            int rows, VLPoint_<int> corners[4], int box[4]) {
    for (int i = 0; i < 4; ++i) corners[i] = areaCorners[i];
    if (g == LFG_AZTEC && transform) {
        for (int i = 0; i < 4; ++i) {
            const VLPoint_<float> p = CodeAreaDecoder::MapPointByTransform(
                VLPoint_<float>(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y)), transform);
            corners[i] = VLPoint_<int>(static_cast<int>(p.x), static_cast<int>(p.y));
        }
    }
    int top = 9999, bottom = 0, left = 9999, right = 0;
    for (int i = 0; i < 4; ++i) {
        const int x = std::min(std::max(corners[i].x, 0), columns - 1);
        const int y = std::min(std::max(corners[i].y, 0), rows - 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    box[0] = top;
    box[1] = bottom;
    box[2] = left;
    box[3] = right;
}

// A true result does not promise an image: a recipe may decline or fail and leave its slot empty,
// so the slot itself has to be tested. Modes without a case, such as 1 and 2, get only the
// prepared and scaled standard image.
bool PrepareDeblurModeImage(CodeAreaDecodeUnit& unit, DeblurImageSettings& settings, int d,
                            const QTX_CodeArea& locatedItem, const ScaleUpModeEntry& entry) {
    // Set again on each call, so that the false written for deep analysis does not carry over to
    // the next mode.
    settings.bCollectPdf417Infos = true;
    if (d == 128) {
        PrepareLocBinImg(unit, entry);
        return true;
    }
    // The recipes read the standard work image, so it must be prepared and then scaled for this
    // mode before the switch. The failure flag is tested after both steps, which keeps a failed
    // unit from being scaled or handed to a recipe.
    unit.PrepareStdImage();
    if (unit.bFailed) return false;
    unit.ScaleStdImage(d);
    if (unit.bFailed) return false;
    switch (d) {
        case 4: PrepareEqualizedImg(unit, settings); break;
        case 8: PrepareSmoothedImg(unit, settings); break;
        case 16: PrepareMorphedImg(unit, settings, locatedItem); break;
        case 32:
            settings.bCollectPdf417Infos = false;
            PrepareDeblurGrayImg(unit, settings);
            break;
        case 64: PrepareSharpenedImg(unit, settings); break;
        case 256: PrepareSharpenSmoothImg(unit, settings); break;
        default: break;
    }
    return true;
}

// The slot is emptied before the checks, so a skipped recipe cannot leave the image of an earlier
// pass to be read as if it were new. The other recipes that call RecipeMayRun keep the same order.
void PrepareEqualizedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings) {
    unit.pEqualizedImg.Reset();
    if (!RecipeMayRun(unit, settings) || !unit.stdWork.pImg) return;
    VLRef<VLMatrix> out(new VLMatrix());
    EqualizeImageHistogram(unit.stdWork.pImg.Get(), out.Get(), 10, 245);
    if (!out->IsEmpty()) unit.pEqualizedImg = out;
    CopyFinderRecords(unit);
    SaveModeImage(unit.pEqualizedImg, 5, "[%s]Decode_EqualizedGrayImg_%d.png", settings);
}

void PrepareSmoothedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings) {
    unit.pSmoothedImg.Reset();
    if (!RecipeMayRun(unit, settings)) return;
    if (!CodeAreaDecodeUnit::IsLocatedGroupRequested(unit.codeArea.formatContainer, unit.pImageParams)) return;
    const float m = unit.codeArea.moduleSize;
    // Outside 1D areas and the construct flag, smoothing is limited to codes less than 200 modules
    // long. With a module size of 5, a longest edge of 900 pixels is 180 modules and is smoothed,
    // while 1000 pixels is exactly 200 and is not. A module size of zero or less does not qualify,
    // which also avoids dividing by zero.
    const bool wanted = (unit.codeArea.formatContainer.locatedFormatGroup & LFG_ONED) || settings.bConstructFlag ||
                        (m > 0.0f && static_cast<float>(unit.codeArea.GetMaxEdgeLength()) / m < 200.0f);
    if (!wanted || !unit.stdWork.pImg || unit.stdWork.pImg->IsEmpty()) return;
    unit.pSmoothedImg = GaussianBlurImage(unit.stdWork.pImg.Get(), 0, 3, 3, 0.0, 0.0);
    if (unit.pSmoothedImg && unit.pSmoothedImg->IsEmpty()) unit.pSmoothedImg.Reset();
    SaveModeImage(unit.pSmoothedImg, 5, "[%s]Decode_SmoothImg_%d.png", settings);
}

void PrepareMorphedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings, const QTX_CodeArea& locatedItem) {
    unit.pMorphedImg.Reset();
    if (!RecipeMayRun(unit, settings)) return;
    if (!CodeAreaDecodeUnit::IsLocatedGroupRequested(unit.codeArea.formatContainer, unit.pImageParams)) return;
    // Erosion here is meant for a two-level image, so a grey standard image leaves the slot empty.
    if (!unit.stdWork.pImg || !unit.stdWork.pImg->IsBinary()) return;
    // The kernel is about half a module wide at the unit's scale, cut to whole pixels twice and
    // never under 3. Scale 2 with a module of 4.6 gives 9.2, then 9, then 4.5, then 4.
    const int k = std::max(3, static_cast<int>(static_cast<int>(unit.iScale * locatedItem.moduleSize) * 0.5));
    ApplyMorphology(&unit.pMorphedImg, unit.stdWork.pImg.Get(), MORPH_INDEX_ERODE, 0, k, k);
    if (unit.pMorphedImg && unit.pMorphedImg->IsEmpty()) unit.pMorphedImg.Reset();
    SaveModeImage(unit.pMorphedImg, 5, "[%s]Decode_MorphImg_%d.png", settings);
}

// Matrix codes are warped from a perspective quad to an upright rectangle, and the area's corners
// move with them; other groups only get their source corners back. A failed plan or warp leaves
// the image slot empty and the corners untouched, but the pattern fields at the end are still
// restored.
void PrepareDeblurGrayImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "PrepareDeblurGrayImg");
    const std::clock_t start = std::clock();
    unit.pDeepAnalysisImg.Reset();
    unit.iDeepAnalysisLongSide = 0;
    // Pairs the end of the log entry with its start, so an early return has to call it first.
    auto finish = [&]() {
        logger.LogFuncEnd(1, "PrepareDeblurGrayImg",
                          static_cast<int>((std::clock() - start) * 1000.0 / CLOCKS_PER_SEC));
    };
    if (!RecipeMayRun(unit, settings)) {
        finish();
        return;
    }
    // A unit's located area is always in the coordinates of its source image divided by
    // iScale (a re-based unit has iScale 1), so iScale serves both cases.
    const QTX_CodeArea source = unit.bDeformed ? unit.codeArea : *unit.pLocArea;
    const int s = unit.iScale;
    if (!CodeAreaDecodeUnit::IsLocatedGroupRequested(unit.codeArea.formatContainer, unit.pImageParams)) {
        finish();
        return;
    }
    const int32_t g = unit.codeArea.formatContainer.locatedFormatGroup;
    // Groups are compared as whole values, not as bits, so an area that carries several groups at
    // once takes the other branch and gets no warped image.
    if (g == LFG_DATAMATRIX || g == LFG_QR || g == LFG_AZTEC || g == LFG_MICRO_QR || g == LFG_DOTCODE) {
        VLPoint_<int> P[4];
        for (int i = 0; i < 4; ++i) P[i] = source.corners[i];
        int width = 0, height = 0;
        if (unit.bDeformed) {
            VLRect box{0, 0, 0, 0};
            ComputePointsBoundingRect(P, 4, box);
            width = box.width;
            height = box.height;
            // The sign of this cross product tells which way the corners run, and swapping both
            // pairs turns a reversed order round. With P0 (0,0), P1 (0,10) and P3 (10,0) the test
            // is 0 < 100, so the corners are swapped. Without this the warp would mirror the code.
            if (static_cast<long>(P[1].x - P[0].x) * (P[3].y - P[0].y) <
                static_cast<long>(P[3].x - P[0].x) * (P[1].y - P[0].y)) {
                std::swap(P[0], P[1]);
                std::swap(P[2], P[3]);
            }
        } else {
            for (VLPoint_<int>& p : P) p = VLPoint_<int>(p.x * s, p.y * s);
            const int e0 = Distance(P[0], P[1]), e1 = Distance(P[1], P[2]), e2 = Distance(P[2], P[3]),
                      e3 = Distance(P[3], P[0]);
            // DataMatrix codes can be square or oblong, so the ratio of the longer opposite edges
            // decides. Edges of 100 and 95 give about 1.05 and become a 100 by 100 target, while
            // 100 and 50 stay as they are. A zero second edge gives ratio 0 and a zero height,
            // which the size check below turns away.
            if (g == LFG_DATAMATRIX) {
                const int a = std::max(e0, e2), b = std::max(e1, e3);
                const double r = b > 0 ? static_cast<double>(a) / b : 0.0;
                if (r > 0.9 && r < 1.1) {
                    width = height = std::max(a, b);
                } else {
                    width = a;
                    height = b;
                }
            } else if (g == LFG_DOTCODE) {
                width = std::max(e0, e2);
                height = std::max(e1, e3);
            } else {
                // These codes are square, so the longest edge sets both sides and perspective
                // shortening of the other edges is undone.
                width = height = std::max(std::max(e0, e1), std::max(e2, e3));
            }
        }
        const VLRef<VLMatrix> from = unit.bDeformed ? unit.stdWork.pImg : unit.pImgAfterPrePro;
        // The product is taken in 64 bits so that large sides cannot overflow before they are
        // compared with the pixel limit.
        if (from && !from->IsEmpty() && width > 0 && height > 0 &&
            static_cast<int64_t>(width) * height <= kMaxStageImagePixels) {
            const int corners[8] = {P[0].x, P[0].y, P[1].x, P[1].y, P[2].x, P[2].y, P[3].x, P[3].y};
            int out[8], size[2];
            VLRef<VLMatrix> transform;
            bool made = PlanQuadWarp(from.Get(), corners, width, height, -1, -1, &transform, out, size) &&
                        size[0] > 0 && size[1] > 0;
            // The reader gets the area in the unit's scale, as the decode stage computes it.
            const float readerModuleSize = unit.iScale * source.moduleSize;
            VLPoint_<int> finder[4];
            for (int i = 0; i < 4 && made && g == LFG_AZTEC; ++i) {
                const VLPoint_<int> p(unit.pLocArea->aztecCorners[i].x * s, unit.pLocArea->aztecCorners[i].y * s);
                TransformPointPerspective(&p, &finder[i], transform.Get());
            }
            // Skipping the warp leaves the success flag set, so the corners, transform and long
            // side are still stored from the plan. Only a warp that was tried and came out empty
            // clears it.
            if (made && IsDeepAnalysisImageRead(g, out, size, transform.Get(), readerModuleSize, finder)) {
                VLRef<VLMatrix> img(new VLMatrix());
                VLWarpPerspective(from.Get(), img.Get(), transform.Get(), size[0], size[1], from->IsBinary() ? 0 : 1, 0);
                made = !img->IsEmpty();
                if (made) unit.pDeepAnalysisImg = img;
            }
            if (made) {
                unit.iDeepAnalysisLongSide = std::max(size[0], size[1]);
                unit.pDeepAnalysisTransform = transform;
                VLPoint_<int> c[4];
                for (int i = 0; i < 4; ++i) c[i] = VLPoint_<int>(out[2 * i], out[2 * i + 1]);
                unit.codeArea.SetCorners(c);
                unit.codeArea.OnChanged();
                if (g == LFG_AZTEC) std::copy(finder, finder + 4, unit.codeArea.aztecCorners);
                SaveModeImage(unit.pDeepAnalysisImg, 2, "[%s]CodeAreaPreProImg_Deblur_%d.png", settings);
            }
        }
    } else {
        unit.codeArea.SetCorners(source.corners);
        unit.codeArea.OnChanged();
    }
    // Put back because other recipes can change them; mode 128, for one, replaces the whole area.
    // The module size stored here is the source's own, not the one multiplied by the unit's scale
    // for the reader check.
    unit.codeArea.moduleSize = source.moduleSize;
    unit.codeArea.startPatternFound = source.startPatternFound;
    unit.codeArea.stopPatternFound = source.stopPatternFound;
    unit.codeArea.startCodewordWidth = source.startCodewordWidth;
    unit.codeArea.stopCodewordWidth = source.stopCodewordWidth;
    for (int i = 0; i < 2; ++i) {
        unit.codeArea.startPatternSegment[i] = source.startPatternSegment[i];
        unit.codeArea.stopPatternSegment[i] = source.stopPatternSegment[i];
    }
    finish();
}

void PrepareSharpenedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings) {
    unit.pSharpenedImg.Reset();
    if (!RecipeMayRun(unit, settings) || !unit.stdWork.pImg) return;
    unit.pSharpenedImg = SharpenImage(unit.stdWork.pImg.Get(), 3);
    if (unit.pSharpenedImg && unit.pSharpenedImg->IsEmpty()) unit.pSharpenedImg.Reset();
    CopyFinderRecords(unit);
    SaveModeImage(unit.pSharpenedImg, 5, "[%s]Decode_SharppenImg_%d.png", settings);
}

// Sharpens first and then blurs the result, stopping if the sharpened image is empty. Unlike the
// plain sharpening recipe, it neither copies the finder records nor saves a debug image.
void PrepareSharpenSmoothImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings) {
    unit.pSharpenSmoothImg.Reset();
    if (!RecipeMayRun(unit, settings) || !unit.stdWork.pImg) return;
    const VLRef<VLMatrix> sharp = SharpenImage(unit.stdWork.pImg.Get(), 3);
    if (!sharp || sharp->IsEmpty()) return;
    unit.pSharpenSmoothImg = GaussianBlurImage(sharp.Get(), 0, 3, 3, 0.0, 0.0);
    if (unit.pSharpenSmoothImg && unit.pSharpenSmoothImg->IsEmpty()) unit.pSharpenSmoothImg.Reset();
}

// Runs whatever confidence the unit has reached, as long as the region holds a binary image. The
// transform starts as the identity, so it is a valid 3 by 3 matrix even after an early return.
void PrepareLocBinImg(CodeAreaDecodeUnit& unit, const ScaleUpModeEntry& entry) {
    unit.pLocBinTransform = new VLMatrix();
    unit.pLocBinTransform->Mat() = cv::Mat::eye(3, 3, CV_64F);
    unit.pLocBinImg = new VLMatrix();
    // Kept because the whole area is replaced just below and its angle may be recomputed for the
    // crop; the unit's own angle is put back afterwards.
    const int32_t angle = unit.codeArea.angle;
    const QTX_CodeArea& base = unit.bDeformed && unit.pInitArea ? *unit.pInitArea : *unit.pLocArea;
    unit.codeArea = base;
    QtxImgROI* region = unit.pRegion;
    if (!region || !region->m_binaryImage) {
        unit.pLocBinImg.Reset();
        return;
    }
    // Back to the coordinates of the region's binarised image.
    if (unit.bFullImage) {
        // Subtracting the region's origin moves full-image corners into the region, and corners
        // left of or above it are pulled to 0. With an origin at x 100, a corner at 130 becomes 30
        // and one at 90 becomes 0.
        VLPoint_<int> c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = VLPoint_<int>(std::max(0, unit.codeArea.corners[i].x - region->m_roiRect.x),
                                 std::max(0, unit.codeArea.corners[i].y - region->m_roiRect.y));
        unit.codeArea.SetCorners(c);
    } else if (region->m_rotationMatrix && !region->m_rotationMatrix->IsEmpty()) {
        VLPoint_<int> c[4];
        TransformPointsAffine(unit.codeArea.corners, c, 4, region->m_rotationMatrix.Get());
        unit.codeArea.SetCorners(c);
        // The new angle runs from the middle of side 3-0 to the middle of side 1-2, so it follows
        // the turned corners. It is cut to whole degrees and brought into 0 to 359: -10.7 becomes
        // -10 and then 350.
        const VLPoint_<int> m3((c[3].x + c[0].x) / 2, (c[3].y + c[0].y) / 2);
        const VLPoint_<int> m1((c[1].x + c[2].x) / 2, (c[1].y + c[2].y) / 2);
        const double deg = std::atan2(static_cast<double>(m1.y - m3.y), static_cast<double>(m1.x - m3.x)) * 180.0 /
                           3.141592653;
        unit.codeArea.angle = ((static_cast<int>(deg) % 360) + 360) % 360;
        TransformCodeAreaPatternPoints(&unit.codeArea, region->m_rotationMatrix.Get(), 1, nullptr);
    }
    unit.codeArea.OnChanged();
    const bool cropped = CropCodeAreaImage(region->m_binaryImage.Get(), &unit.codeArea, 1, unit.pLocBinImg.Get(), -1,
                                           0, unit.pLocBinTransform.Get(), nullptr, 1, false);
    unit.codeArea.angle = angle;
    if (!cropped || unit.pLocBinImg->IsEmpty()) {
        unit.pLocBinImg.Reset();
        return;
    }
    // A PDF417 area goes to the PDF417 reader alone, which reads the binary crop: turning the
    // grey image as well would cost as much again for nothing.
    const bool binaryOnly = unit.codeArea.formatContainer.locatedFormatGroup == LFG_PDF417;
    unit.pLocGrayImg = new VLMatrix();
    // Without a grey crop the grey slot shares the binary image, so it is not left empty. The grey
    // crop needs the corners in region coordinates, so it must come before they are mapped into
    // the crop below.
    if (binaryOnly || !region->m_grayImage ||
        !CropCodeAreaImage(region->m_grayImage.Get(), &unit.codeArea, 1, unit.pLocGrayImg.Get(), -1, 0, nullptr,
                           nullptr, 1, true))
        unit.pLocGrayImg = unit.pLocBinImg;
    VLPoint_<int> mapped[4];
    TransformPointsPerspective(unit.codeArea.corners, mapped, 4, unit.pLocBinTransform.Get());
    unit.codeArea.SetCorners(mapped);
    unit.codeArea.OnChanged();
    const int longSide = std::max(unit.pLocBinImg->Cols(), unit.pLocBinImg->Rows());
    // A scale-up mode other than 1 is always passed on. Mode 1 needs both a module over 10 and a
    // long side of at least 1001: a module of 12 in a crop 1200 long is scaled, but in one 1000
    // long it is not.
    if (entry.Mode != 1 || (unit.codeArea.moduleSize > 10.0f && longSide >= 1001))
        unit.ScaleUpStdImage(entry, unit.pLocBinImg, unit.pLocBinTransform, 128);
}

void BuildDeblurModeList(std::vector<DeblurModeEntry>& out, const std::vector<DeblurModeEntry>* given,
                         const std::vector<DeblurModeEntry>& templateModes, int deblurLevel, int locatedGroup) {
    // The output must not be the same vector as the given list, which would be emptied here. A
    // given list that is empty, or filtered down to nothing, yields no modes and does not fall
    // back to the defaults.
    out.clear();
    const int L = deblurLevel;
    if (given) {
        for (const DeblurModeEntry& e : *given) {
            bool keep;
            if (templateModes.empty()) {
                // Level 5, for example, keeps modes 1, 2, 8 and 128 and drops 4, 16 and 32. With a
                // template list the level plays no part; the given order and repeats are kept
                // either way.
                switch (e.Mode) {
                    case 1: keep = L > 0; break;
                    case 2:
                    case 128: keep = true; break;
                    case 4: keep = L > 6; break;
                    case 8: keep = L > 3; break;
                    case 16:
                    case 32: keep = L >= 9; break;
                    default: keep = false; break;
                }
            } else {
                keep = std::any_of(templateModes.begin(), templateModes.end(),
                                   [&e](const DeblurModeEntry& t) { return t.Mode == e.Mode; });
            }
            if (keep) out.push_back(e);
        }
        return;
    }
    if (!templateModes.empty()) {
        out = templateModes;
        return;
    }
    // Defaults in order; each needs a level. A missing level ends the list, except for the
    // entries that are only skipped (the second threshold pass of 1D areas, deep analysis
    // before smoothing outside PDF417).
    struct DefaultMode {
        int mode;
        int minLevel;
        bool endsList;
    };
    static const DefaultMode kPdf417[] = {{128, 0, true}, {2, 0, true}, {1, 1, true}, {8, 4, true},
                                          {4, 7, true},   {16, 9, true}, {32, 9, true}};
    // At level 5 a 1D area gets 128, 2, 2, 1, 8: mode 32 is skipped, and mode 4 ends the list. At
    // level 9 a QR area gets 128, 2, 1, 32, 8, 4, 16.
    static const DefaultMode kOther[] = {{128, 0, true}, {2, 0, true}, {2, 0, false}, {1, 1, true},
                                         {32, 9, false}, {8, 4, true}, {4, 7, true},  {16, 9, true}};
    const bool pdf417 = locatedGroup == LFG_PDF417;
    const DefaultMode* table = pdf417 ? kPdf417 : kOther;
    const size_t count = pdf417 ? sizeof(kPdf417) / sizeof(kPdf417[0]) : sizeof(kOther) / sizeof(kOther[0]);
    out.reserve(8);
    for (size_t i = 0; i < count; ++i) {
        const DefaultMode& d = table[i];
        // The second threshold pass is known by its position in the table alone, so moving rows of
        // the general table means changing this index. In the PDF417 table the same position holds
        // mode 1.
        const bool secondThreshold = !pdf417 && i == 2;
        const bool qualifies = L >= d.minLevel && (!secondThreshold || (locatedGroup & LFG_ONED));
        if (qualifies)
            out.push_back(DeblurModeEntry(d.mode));
        else if (d.endsList)
            return;
    }
}

bool IsDeblurModeTried(int m, int locatedGroup, bool firstThresholdPass, uint32_t formatIds2) {
    if (m == 0) return false;
    // MaxiCode is matched as the whole group value and settles the answer at once, while the tests
    // below look for single bits and also apply to areas of mixed groups.
    if (locatedGroup == LFG_MAXICODE) return m == 1 || m == 2 || m == 8;
    if (m == 32 && (locatedGroup & LFG_POSTAL)) return false;
    if (m == 2 && (locatedGroup & LFG_ONED) && !firstThresholdPass && (formatIds2 & 4u)) return false;
    return true;
}

const char* GetDeblurModeName(int mode) {
    // The value for "REV" does not fit a signed int, so the switch works on the unsigned form. The
    // returned texts are literals that the caller must not free.
    switch (static_cast<uint32_t>(mode)) {
        case 0: return "SKIP";
        case 1: return "DIRECT";
        case 2: return "THRESHOLD";
        case 4: return "GRAY_EQUALIZATION";
        case 8: return "SMOOTHING";
        case 16: return "MORPHING";
        case 32: return "DEEP_ANALYSIS";
        case 128: return "BASED_ON_LOC_BIN";
        case 256: return "SHARPENING_SMOOTHING";
        case 0x80000000u: return "REV";
        default: return "unkown";
    }
}

}  // namespace qtx
}  // namespace velorin
