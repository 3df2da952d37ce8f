/*
 * Decides whether a located code area is worth decoding and, if so, runs the decode attempts on it
 * until a result is confident enough. TryDecodeLocations does the pre-checks, saves the typed-zone
 * record, tries the direct postal reading and then calls TryDecodeLocation, which it may repeat
 * with a DataBar area recast as Micro PDF417. TryDecodeLocation filters formats, then nests
 * deformation, complement, scale-up and deblur modes; the binarised candidates of a deblur mode
 * are decoded in batches. Images, results and the best confidence gather in pUnit, which is
 * replaced for each deformation mode, and the located group bits inside the area steer nearly
 * every branch.
 */
#include "decode/CodeAreaDecoder.h"
#include "decode/CodeAreaComplement.h"
#include "decode/DecodeSeams.h"
#include "decode/DeblurModeImages.h"
#include "geometry/LineSegment.h"
#include "scan/CodeAreaCrop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "blocks/Pdf417ContourClassifier.h"
#include "blocks/TextDetection.h"
#include "core/VLLogger.h"
#include "geometry/ProbeLine.h"
#include "imaging/Binarization.h"
#include "imaging/PixelFilters.h"
#include "locate/OneDContourLocator.h"
#include "pdf417/MicroPDF417Deblur.h"
#include "pdf417/MicroPDF417Detector.h"
#include "postal/PostalDecoding.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

// Shared by all decoders of the process and atomic, so a hook can be set while other threads
// decode.
std::atomic<CodeAreaDecodeHook> CodeAreaDecoder::s_hook(nullptr);
// Numbers the TryDecodeLocation runs that get past the format filter; the debug image names use it
// to stay distinct.
std::atomic<int> CodeAreaDecoder::s_debugCounter(0);

namespace {

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// The order matters: PassesFormatSpecifications tests specifications in this order and stops at
// the first that fits with a sufficient ratio.
const int kOnedFormatIds[14] = {8, 2, 1, 1024, 4, 32, 64, 512, 16, 128, 256, 0x100000, 0x20000, 0x200000};
const int kDataBarFormatIds[7] = {0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000};
const int kPostalFormatIds[5] = {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000};

// A Micro PDF417 has at most 44 rows of 26 bars, so its crop traces to some thousands of
// contours; a crop of noise or print over a whole frame traces to millions, and the tracing
// slows with their number until it outlasts any time limit. The scan asks its stop test every
// 512 contours (or 65536 points); past 32 asks the crop holds no Micro PDF417.
struct RecheckScanBudget {
    // The 33rd ask trips the limit, which at 512 contours per ask is about 16,900 contours.
    enum { kMaxAsks = 32 };
    VLContourImgBase* image;
    int asks;
    // Stays set once the limit is passed, so later asks also answer stop, and lets the caller tell
    // a crowded crop from an ordinary exit request.
    bool overrun;
    static bool Ask(void* argument) {
        RecheckScanBudget& b = *static_cast<RecheckScanBudget*>(argument);
        if (++b.asks > kMaxAsks) b.overrun = true;
        return b.overrun || VLContourImgBase::IsNeedExiting(b.image);
    }
};

// Runs a scope of the debug directory tree while level 9 is on.
class LogDirScope {
public:
    // The level is tested once and the answer kept, so the destructor leaves the directory exactly
    // when the constructor entered it, even if logging is switched in between.
    explicit LogDirScope(const std::string& name) : m_entered(IsLogEnabled(9, 3)) {
        if (m_entered) VLLogger::GetInstance().EnterLogDir(name);
    }
    ~LogDirScope() {
        if (m_entered) VLLogger::GetInstance().ExitLogDir();
    }
    // A copy would leave the directory a second time, so copying is disabled.
    LogDirScope(const LogDirScope&) = delete;
    LogDirScope& operator=(const LogDirScope&) = delete;

private:
    bool m_entered;
};

class FuncLog {
public:
    // Just the pointer is kept for the closing log line, so the name must outlive the scope; a
    // string literal does.
    explicit FuncLog(const char* name) : m_name(name) { VLLogger::GetInstance().LogFuncStart(1, name); }
    ~FuncLog() { VLLogger::GetInstance().LogFuncEnd(1, m_name, 0); }
    FuncLog(const FuncLog&) = delete;
    FuncLog& operator=(const FuncLog&) = delete;

private:
    const char* m_name;
};

}  // namespace

// Translates located group bits into format masks, masks[0] for the first id set and masks[1] for
// the second. Among the low seven bits a single one wins, tested in the order 64, 32, 16, 2, 4, 8,
// 1. For example g = 33 (32 and 1) gives 0x3F800 alone, without the 0x3007FF of bit 1, so a caller
// that needs both groups has to combine them itself.
void MasksOfLocatedGroup(int32_t g, int32_t masks[2]) {
    masks[0] = 0;
    masks[1] = 0;
    if (g & 0x7F) {
        if (g & 64)
            masks[0] = 0x20000000;
        else if (g & 32)
            masks[0] = 0x3F800;
        else if (g & 16)
            masks[0] = 0x10000000;
        else if (g & 2)
            masks[0] = 0x2000000;
        else if (g & 4)
            masks[0] = 0x8000000;
        else if (g & 8)
            masks[0] = 0x4000000;
        else
            masks[0] = 0x3007FF;
    }
    // This assignment replaces what the low bits chose: g = 129 ends with masks[0] = 0x80000. Bit
    // 256 wins over 128.
    if (g & (128 | 256)) masks[0] = (g & 256) ? 0x40000000 : 0x80000;
    // The second mask is independent of the first, so both can be non-zero for one group value.
    // Bit 2048 wins over 512.
    if (g & (512 | 2048)) masks[1] = (g & 2048) ? 2 : 0x1F00000;
}

// Region and params may both be null; the image then stays empty and the deblur level is 0. The
// level is read once here, so a later change in params does not reach this decoder.
CodeAreaDecoder::CodeAreaDecoder(QtxImgROI* region, bool constructFlag, CImageParameters* params,
                                 const std::string& name, const std::string& regionNameIn)
    : pRegion(region),
      bConstructFlag(constructFlag),
      pFullGrayImg(region ? region->m_fullResolutionImage : VLRef<VLMatrix>()),
      iDeblurLevel(params ? params->GetDeblurLevel() : 0),
      pImageParams(params),
      modeName(name),
      regionName(regionNameIn) {}

CodeAreaDecoder::~CodeAreaDecoder() = default;

// Takes effect for every decoder, not for one instance; a null hook restores normal decoding.
void CodeAreaDecoder::SetDecodeHook(CodeAreaDecodeHook hook) { s_hook.store(hook); }

// Without a region there is no stop signal to ask, so the answer is false and the work runs to its
// end.
bool CodeAreaDecoder::NeedExit() const { return pRegion && VLContourImgBase::IsNeedExiting(pRegion); }

void CodeAreaDecoder::SaveIntermediateResult(tagIntermediateResult* record, CImageParameters* params,
                                             CRunTimeParameter* run) {
    // The qualified name picks the namespace function; an unqualified call would find this member
    // and recurse.
    qtx::SaveIntermediateResult(record, params, run);
}

// ---------------------------------------------------------------------------------------------
// Pre-checks

bool IsCodeAreaAwayFromImageBorders(const QTX_CodeArea& area, CImageParameters* params, int width, int height) {
    // The distance comes from the first specification that shares a format with the area's group
    // and sets a positive distance; later ones are not consulted.
    int d = 0;
    if (params) {
        int32_t masks[2];
        MasksOfLocatedGroup(area.formatContainer.locatedFormatGroup, masks);
        for (const CFormatParameters& spec : params->GetFormatParametersList()) {
            if (((spec.GetBarcodeFormatIds() & masks[0]) || (spec.GetBarcodeFormatIds_2() & masks[1])) &&
                spec.GetBarcodeZoneMinDistanceToImageBorders() > 0) {
                d = spec.GetBarcodeZoneMinDistanceToImageBorders();
                break;
            }
        }
    }
    // With no configured distance the limit turns negative and corners may lie outside the image
    // by a tenth of its longer side. For 1000 by 800 pixels d is -100, so x may run from -100 to
    // 1100 and y from -100 to 900.
    if (d <= 0) d = static_cast<int>(std::max(width, height) * -0.1);
    for (const VLPoint_<int>& c : area.corners)
        if (c.x < d || c.x > width - d || c.y < d || c.y > height - d) return false;
    return true;
}

bool CheckZoneRatioAndGetBarCountRange(const QTX_CodeArea& area, CImageParameters* params, int& minBars,
                                       int& maxBars) {
    // Reads its limits from the first specification with a non-zero first format mask, whichever
    // formats the area itself may hold. Bar counts left at 0 mean no limit, which the caller tests
    // before counting bars.
    float minRatio = 0.0f;
    minBars = maxBars = 0;
    if (params)
        for (const CFormatParameters& spec : params->GetFormatParametersList()) {
            if (spec.GetBarcodeFormatIds() == 0) continue;
            // The setting is a percentage: 150 asks for a side 0-1 at least 1.5 times as long as
            // side 1-2.
            minRatio = spec.GetMinRatioOfBarcodeZoneWidthToHeight() / 100.0f;
            const auto& bars = spec.GetBarcodeZoneBarCountRangeArray();
            if (!bars.empty()) {
                // Just the first configured range counts; further ranges are ignored.
                minBars = bars[0].MinValue;
                maxBars = bars[0].MaxValue;
            }
            break;
        }
    const float across = Distance(area.corners[2], area.corners[1]);
    // A side 1-2 of zero length passes, which also keeps the division from running on zero. With a
    // minimum of 1.5, an area of 300 by 100 has ratio 3 and passes, while 100 by 100 has ratio 1
    // and is rejected.
    return !(across > 0 && Distance(area.corners[1], area.corners[0]) / across < minRatio);
}

bool CodeAreaDecoder::CheckBorderDistance(const QTX_CodeArea& area) const {
    // Without an image or parameters there is nothing to measure against, so the area is kept.
    if (!pFullGrayImg || !pImageParams) return true;
    return IsCodeAreaAwayFromImageBorders(area, pImageParams, pFullGrayImg->Cols(), pFullGrayImg->Rows());
}

// Makes the binary crop that the 1D and Micro PDF417 re-checks read, and leaves in cropArea the
// area that goes with it. Fine modules in a downscaled region are cropped from the full-resolution
// grey image and binarised anew; otherwise the region's existing binary image is cropped. The
// result is null when there is no region, no usable image or the crop fails, and callers must
// expect that.
VLRef<VLMatrix> CodeAreaDecoder::CropAreaForRecheck(const QTX_CodeArea& area, QTX_CodeArea& cropArea) const {
    VLRef<VLMatrix> crop;
    if (!pRegion) return crop;
    const int regionScale = std::max(1, pRegion->m_scale);
    // Module size in full-resolution pixels: a region scale of 2 and a module of 3 give 6.
    const float m = regionScale * area.moduleSize;
    cropArea = area;
    if (m < 10 && regionScale >= 2 && pFullGrayImg) {
        VLRef<VLMatrix> grey(new VLMatrix());
        if (!CropCodeAreaImage(pFullGrayImg.Get(), &cropArea, regionScale, grey.Get(), -1, 0, nullptr, nullptr, 1,
                               false))
            return crop;
        crop = VLRef<VLMatrix>(new VLMatrix(grey->Rows(), grey->Cols(), CV_8UC1));
        // The block spans seven modules, so a module of 6 pixels is thresholded in blocks of 42.
        const int block = RoundHalfAway(7 * m);
        if (BinImgWithFillInnerSpace(*grey, *crop, block, block, 10, 4, false, -1) == 0) crop.Reset();
    } else {
        // The region's binary image lies in the rotated frame when a 2-row matrix is present, so
        // the corners are mapped into that frame before cropping.
        if (pRegion->m_rotationMatrix && pRegion->m_rotationMatrix->Rows() == 2) {
            VLPoint_<int> corners[4];
            for (int i = 0; i < 4; ++i) {
                const VLPoint_<float> p = MapPointByTransform(
                    VLPoint_<float>(static_cast<float>(area.corners[i].x), static_cast<float>(area.corners[i].y)),
                    pRegion->m_rotationMatrix.Get());
                corners[i] = VLPoint_<int>(static_cast<int>(p.x), static_cast<int>(p.y));
            }
            cropArea.SetCorners(corners);
        }
        crop = VLRef<VLMatrix>(new VLMatrix());
        if (!pRegion->m_binaryImage ||
            !CropCodeAreaImage(pRegion->m_binaryImage.Get(), &cropArea, 1, crop.Get(), -1, 0, nullptr, nullptr, 1, false))
            crop.Reset();
    }
    // Rejects empty and oversized crops before the morphology and contour steps use their
    // dimensions.
    if (crop && (crop->Rows() < 1 || crop->Rows() > 99999 || crop->Cols() < 1 || crop->Cols() > 99999))
        crop.Reset();
    if (!crop) return crop;
    crop->SetBinary(true);
    // A wide crop of a thick-moduled area is opened so that bar gaps read as gaps.
    const int L = static_cast<int>(std::min(cropArea.edges[0].GetLength(), cropArea.edges[1].GetLength()));
    const VLPoint_<int>& e0a = cropArea.corners[0];
    const VLPoint_<int>& e0b = cropArea.corners[1];
    const VLMatrix* regionBinary = pRegion->m_binaryImage.Get();
    // D is the region's extent across edge 0: the row count when that edge runs mostly
    // horizontally, otherwise the column count. It is 0 without a region binary image, which rules
    // out the opening below.
    const int D = regionBinary ? (std::abs(e0b.x - e0a.x) > std::abs(e0b.y - e0a.y) ? regionBinary->Rows()
                                                                                       : regionBinary->Cols())
                               : 0;
    // Opening is limited to strips whose shorter side is under 2% of D; with D = 2000 that is
    // below 40 pixels.
    if (0.02 * D > L && m > 2) {
        // The kernel is half a module, at least 3: m = 10 gives 5 and m = 4 gives 3.
        const int k = std::max(3, static_cast<int>(m * 0.5));
        VLRef<VLMatrix> opened;
        ApplyMorphology(&opened, crop.Get(), 3, 0, k, k);
        if (opened) {
            opened->SetBinary(true);
            crop = opened;
        }
    }
    return crop;
}

// Probes three lines at a quarter, half and three quarters of the way from side 0-1 to side 3-2
// and averages their bar counts, so that one damaged line does not decide alone. The area's
// corners must be in the coordinates of the given image.
int CodeAreaDecoder::CountBars(const VLMatrix& binary, const QTX_CodeArea& area) {
    int sum = 0;
    const float ts[3] = {0.25f, 0.5f, 0.75f};
    for (float t : ts) {
        BinaryProbeLineParams p;
        p.image = &binary;
        p.start = VLPoint_<int>(RoundHalfAway((1 - t) * area.corners[0].x + t * area.corners[3].x),
                                RoundHalfAway((1 - t) * area.corners[0].y + t * area.corners[3].y));
        p.end = VLPoint_<int>(RoundHalfAway((1 - t) * area.corners[1].x + t * area.corners[2].x),
                              RoundHalfAway((1 - t) * area.corners[1].y + t * area.corners[2].y));
        VL_BinaryImageProbeLine line(p, 0);
        // Bars and spaces alternate, so half the runs, rounded up, are taken as bars: 59 runs
        // count as 30.
        sum += (static_cast<int>(line.runs.size()) + 1) / 2;
    }
    // Integer division rounds down: counts of 30, 30 and 29 average to 29.
    return sum / 3;
}

CodeAreaDecoder::RapEvidence CodeAreaDecoder::ReadRowAddressPatterns(const QTX_CodeArea& area,
                                                                    VLRef<VLMatrix>* cropOut) const {
    // The crop is handed out through cropOut even when null, so the caller can pass it to
    // RecheckMicroPdf417Area without cropping twice.
    QTX_CodeArea cropArea(area);
    VLRef<VLMatrix> crop = CropAreaForRecheck(area, cropArea);
    if (cropOut) *cropOut = crop;
    if (!crop) return RapEvidence::kNone;
    switch (zxing::pdf417::ReadRapRows(*crop)) {
        case zxing::pdf417::RapRowEvidence::kSequence:
            return RapEvidence::kSequence;
        case zxing::pdf417::RapRowEvidence::kPattern:
            return RapEvidence::kPattern;
        default:
            return RapEvidence::kNone;
    }
}

bool CodeAreaDecoder::RecheckMicroPdf417Area(const QTX_CodeArea& area, const VLRef<VLMatrix>* given) const {
    QTX_CodeArea cropArea(area);
    // A given crop is used as it is and may itself be null; it is not computed again.
    const VLRef<VLMatrix> crop = given ? *given : CropAreaForRecheck(area, cropArea);
    // With no crop the area cannot be judged, so it is kept rather than dropped.
    if (!crop) return true;
    VLContourImg contours;
    contours.m_binaryImage = crop;
    contours.m_width = crop->Cols();
    contours.m_height = crop->Rows();
    if (pRegion) contours.ShareBudgetOf(*pRegion);
    std::vector<ContourPoints>& set = contours.GetContourSet(false);
    // The budget lives on this stack frame and is reached through the raw pointer in Ask, which
    // works because the tracing ends before the function returns.
    RecheckScanBudget budget{&contours, 0, false};
    VLContour::FindContours(crop.Get(), VLContour::kRetrieveTree, VLContour::kApproxNone, &set,
                            &contours.GetHierarchy(), false, &RecheckScanBudget::Ask, &budget);
    contours.m_contoursFound = true;
    // A contour set cut short by the budget is incomplete, so it is rejected here before any
    // contour is judged.
    if (budget.overrun) return false;
    std::vector<VLContourInfo>& infos = contours.GetContourInfos();
    QTXPdf417ContourClassifier classifier(&contours);
    for (size_t i = 0; i < set.size() && i < infos.size(); ++i) {
        // The stop test runs once per 256 contours, first at index 255. Giving up answers false,
        // which makes the callers treat the area as no Micro PDF417.
        if ((i & 255) == 255 && VLContourImgBase::IsNeedExiting(&contours)) return false;
        if (!infos[i].infoComputed) contours.ComputeContourInfo(static_cast<int>(i));
        int skew = -1;
        classifier.JudgePdf417PatternContour(infos, static_cast<int>(i), set, &skew);
        // One contour judged a PDF417 bar is enough, so a real symbol usually ends the loop early.
        if (infos[i].typeFlags & kVerdictPdf417Bar) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Typed barcode zones

tagIntermediateResult* BuildTypedBarcodeZoneResult(const QTX_CodeArea& area, int scale, CRunTimeParameter* run,
                                                   const VLPoint_<int>* offset) {
    // Builds a record holding one localization item on the heap. The caller receives the record
    // with its item and result array; SaveTypedBarcodeZoneResult passes it straight on to
    // SaveIntermediateResult.
    tagIntermediateResult* record = NewIntermediateResult();
    ResetLocationInfo(record);
    record->dataType = IMRDT_LOCALIZATIONRESULT;
    record->resultType = IRT_TYPED_BARCODE_ZONE;
    // A row-major 3x3 identity; with an offset it becomes a translation by the negated offset. An
    // offset of (40, 10) puts -40 in m[2] and -10 in m[5].
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (offset) {
        m[2] = -offset->x;
        m[5] = -offset->y;
    }
    std::memcpy(record->rotationMatrix, m, sizeof(m));
    record->scaleDownRatio = scale;
    if (run) CopyRegionStages(record, *run);
    tagLocalizationResult* item = new tagLocalizationResult;
    // Zeroed first because just part of the fields is set below.
    std::memset(item, 0, sizeof(*item));
    int32_t masks[2];
    MasksOfLocatedGroup(area.formatContainer.locatedFormatGroup, masks);
    item->terminatePhase = 8;
    item->barcodeFormat = masks[0];
    item->barcodeFormat_2 = masks[1];
    item->pageNumber = run ? run->decodeNumber : 0;
    item->moduleSize = static_cast<int32_t>(area.moduleSize);
    item->angle = area.angle;
    item->x1 = area.corners[0].x;
    item->y1 = area.corners[0].y;
    item->x2 = area.corners[1].x;
    item->y2 = area.corners[1].y;
    item->x3 = area.corners[2].x;
    item->y3 = area.corners[2].y;
    item->x4 = area.corners[3].x;
    item->y4 = area.corners[3].y;
    // The confidence is looked up for the current group value, so group bits cleared by earlier
    // checks also affect it.
    item->confidence = area.formatContainer.GetLocationConfidence(area.formatContainer.locatedFormatGroup);
    record->results = new void*[1];
    record->results[0] = item;
    record->resultsCount = 1;
    return record;
}

void CodeAreaDecoder::SaveTypedBarcodeZoneResult(const QTX_CodeArea& area, int scale, CImageParameters* params,
                                                 CRunTimeParameter* run, const VLPoint_<int>* offset) {
    SaveIntermediateResult(BuildTypedBarcodeZoneResult(area, scale, run, offset), params, run);
}

bool CodeAreaDecoder::ShowsGreyRapColumns(const QTX_CodeArea& area) const {
    // Needs the full-resolution grey image; a pending exit answers false, so no further reading is
    // started.
    if (!pFullGrayImg || NeedExit()) return false;
    MicroPDF417_Deblur deblur(pImageParams, nullptr, pRegion);
    // The fits are remembered in the region, so a later reader of the same region can reuse them
    // instead of fitting again.
    if (pRegion) deblur.SetRapFitMemo(static_cast<MicroRapFitMemo*>(pRegion->MicroRapFits().Get()));
    return deblur.ShowsRapColumns(*pFullGrayImg, area, pRegion ? std::max(1, pRegion->m_scale) : 1);
}

// ---------------------------------------------------------------------------------------------
// Entry

void CodeAreaDecoder::TryDecodeLocations(zxing::ResultList& results, zxing::ResultList& undecoded,
                                         const VLRef<QTXCodeAreaUnit>& unit, int remainingExpected, int,
                                         const VLRef<CRunTimeParameter>& run,
                                         const std::vector<DeblurModeEntry>* deblurModes) {
    if (!unit || !unit->area) return;
    // An installed hook replaces the whole decode, including the border check and the other
    // pre-checks below.
    if (CodeAreaDecodeHook hook = s_hook.load()) {
        hook(*this, results, undecoded, *unit, remainingExpected, deblurModes);
        return;
    }
    VLLogScope scope("TryDecodeLocations", 1);
    pRunTime = run;
    QTX_CodeArea& A = *unit->area;
    if (!CheckBorderDistance(A)) return;
    // G refers into the area itself, so clearing or replacing bits here changes what
    // TryDecodeLocation and later users of the area see. Paths that give up on a changed group
    // have to put it back.
    int& G = A.formatContainer.locatedFormatGroup;
    if (G & (1 | 32)) {
        int minBars, maxBars;
        if (!CheckZoneRatioAndGetBarCountRange(A, pImageParams, minBars, maxBars)) return;
        VLRef<VLMatrix> crop;
        QTX_CodeArea cropArea(A);
        // A PDF417 area in which the classifier saw neither guard pattern needs no bar re-judgement:
        // the PDF417 reader looks for those patterns itself, at a fraction of the cost of tracing
        // every contour of the crop, which on a frame of noise outlasts any time limit.
        const bool patternlessPdf417 = G == 32 && !A.startPatternFound && !A.stopPatternFound;
        // The confidence is read as a signed byte, so a byte of 0xFF counts as -1 and falls under
        // the limit. Areas above 74 skip the costly contour re-judgement.
        if (static_cast<int8_t>(A.linearConfidence) <= 74 && !patternlessPdf417) {
            if (!A.onedRecheckAllowed) return;
            if (pRegion && VLContourImgBase::IsNeedExiting(pRegion)) return;
            crop = CropAreaForRecheck(A, cropArea);
            if (crop) {
                VLContourImg contours;
                contours.m_binaryImage = crop;
                contours.m_width = crop->Cols();
                contours.m_height = crop->Rows();
                // A crop of a whole-frame bar field holds a contour scan as long as the frame's.
                if (pRegion) contours.ShareBudgetOf(*pRegion);
                QTX1DContourLocator locator(&contours);
                const bool oneD = locator.RejudgeOneDCodeBlock(-1);
                if (pRegion && VLContourImgBase::IsNeedExiting(pRegion)) return;
                // A failed re-judgement removes one group bit. For G = 33 bit 1 goes and 32 stays,
                // so the area is still tried as DataBar; for a G without bit 1, 32 goes when the
                // row height exceeds half the mean span of edges 0 and 2. Spans of 80 and 84 put
                // that limit at 41. The area is dropped when no bit is left.
                if (!oneD) {
                    const int span0 = A.edges[0].GetPixelSpan(), span2 = A.edges[2].GetPixelSpan();
                    if (G & 1)
                        G &= ~1;
                    else if ((G & 32) && A.onedInfo.rowHeight > (span0 + span2) / 4)
                        G &= ~32;
                    if (G == 0) return;
                }
            }
        }
        if (minBars > 0 && maxBars > 0) {
            const VLMatrix* image = crop ? crop.Get() : (pRegion ? pRegion->m_binaryImage.Get() : nullptr);
            if (image) {
                // Image and area must belong together: cropArea goes with the crop, and A with the
                // region's binary image.
                const int bars = CountBars(*image, crop ? cropArea : A);
                if (bars < minBars || bars > maxBars) return;
            }
        }
    }
    // Areas a PDF417 locator already confirmed skip the Micro PDF417 re-check.
    if ((G & 128) && A.pdf417CheckScore == 0 && !RecheckMicroPdf417Area(A)) return;
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "Original loc codeArea %s, locatedType %d,", A.ToString().c_str(), G);
    // Saved before the phase test below, so a run that stops once the type is determined still
    // delivers its zones.
    if (pImageParams && (pImageParams->GetIntermediateResultTypes() & IRT_TYPED_BARCODE_ZONE)) {
        const VLPoint_<int> offset(pRegion ? pRegion->m_roiRect.x : 0, pRegion ? pRegion->m_roiRect.y : 0);
        SaveTypedBarcodeZoneResult(A, pRegion ? pRegion->m_scale : 1, pImageParams, run.Get(), &offset);
    }
    if (pImageParams && pImageParams->GetTerminatePhase() == TP_BARCODE_TYPE_DETERMINED) return;
    // Bar states already found by the locator allow a direct postal reading. Success skips the
    // image-based attempts; failure falls through to them.
    if ((G & 512) && A.postalKind == 2 && !A.postalBarStates.empty()) {
        VLRef<zxing::Result> r = DecodeFourStatePostal(pRegion, A, pImageParams);
        if (r) {
            results.push_back(r);
            unit->result = VLRef<VLObjectBase>(r.Get());
            return;
        }
    }
    LogDirScope dir(modeName);
    // A DataBar area in which no finder pattern was seen is kept for the decoders, but it is
    // also what a Micro PDF417 turned off the axes or too short for its codeword blocks to be
    // marked comes down to: its rows carry no start or stop pattern and its blocks no marked
    // edge, so no locator names the family. When the DataBar reading fails and the upright crop
    // shows a row address pattern and a codeword block, or RAP numbers stepping down its rows,
    // the area is read once more as Micro PDF417. The pattern test comes first: merged bars of a
    // thresholded linear code pass the block test too, and a failing Micro PDF417 reading of
    // such an area costs tens of ms.
    const bool finderlessDataBar = G == LFG_GS1_DATABAR && !A.onedInfo.dataBarClassified && pImageParams &&
                                   (pImageParams->GetBarcodeFormatIds() & BF_MICRO_PDF417);
    // The list may already hold results of other areas, so success is judged by growth from this
    // size rather than by the list being non-empty.
    const size_t before = results.size();
    TryDecodeLocation(results, undecoded, unit, remainingExpected, deblurModes);
    // Goes on just for a finderless DataBar area that yielded neither a new result nor a unit
    // result, while time remains.
    if (!finderlessDataBar || results.size() != before || unit->result || NeedExit()) return;
    // Both tests read the same crop, which on a frame-sized area is a full-scale binarization.
    VLRef<VLMatrix> crop;
    const RapEvidence rap = ReadRowAddressPatterns(A, &crop);
    // Rows whose RAP numbers step need no marked block: a symbol of few rows is too short for
    // its blocks to be marked. Blurred rows merge in the binary image, where neither shows:
    // the RAP columns may still show in the grey one, which then stands for both tests.
    G = LFG_MICRO_PDF417;
    // A clear sequence settles it; a mere pattern must also pass the contour test. The grey test
    // runs after both fail, because the short-circuit below skips it when the binary evidence
    // holds.
    const bool binaryRaps = rap == RapEvidence::kSequence ||
                            (rap == RapEvidence::kPattern && RecheckMicroPdf417Area(A, &crop));
    if (!binaryRaps && !ShowsGreyRapColumns(A)) {
        // The group was changed in the shared area to run the tests, so it is restored before
        // leaving.
        G = LFG_GS1_DATABAR;
        return;
    }
    TryDecodeLocation(results, undecoded, unit, remainingExpected, deblurModes);
    if (binaryRaps && results.size() == before && !unit->result && !NeedExit()) {
        // Nothing on a DataBar area tells which way up the Micro PDF417 lies: its crop may hold
        // the symbol upside down, which the reader does not turn. Grey RAP columns that fit were
        // read the right way up.
        const QTX_CodeArea kept(A);
        // Turning the corner order by two places swaps the ends of the area, and the angle must
        // follow: 270 becomes 90. INT_MIN is left alone because it is no real angle.
        A.RotateCornerOrder(2);
        if (A.angle != INT_MIN) A.angle = (A.angle + 180) % 360;
        TryDecodeLocation(results, undecoded, unit, remainingExpected, deblurModes);
        // Puts back corner order and angle together. The copy was taken while the group was Micro
        // PDF417, so the group must be reset after this step, as the next statement does.
        if (results.size() == before) A = kept;
    }
    if (results.size() == before) G = LFG_GS1_DATABAR;
}

// ---------------------------------------------------------------------------------------------
// Format filter

bool CodeAreaDecoder::PassesFormatSpecifications(const QTX_CodeArea& area, const CImageParameters* params, int scale,
                                                 int32_t masks[2]) const {
    // Corners are scaled to full-resolution pixels first, so the configured width and height
    // ranges are compared in those units.
    VLPoint_<int> c[4];
    for (int i = 0; i < 4; ++i) c[i] = VLPoint_<int>(area.corners[i].x * scale, area.corners[i].y * scale);
    // Opposite sides are averaged, so a skewed quadrilateral still gets one width and one height.
    const int W = RoundHalfAway((Distance(c[0], c[1]) + Distance(c[2], c[3])) / 2.0);
    const int H = RoundHalfAway((Distance(c[1], c[2]) + Distance(c[3], c[0])) / 2.0);
    const int angle = area.angle;
    std::vector<const CFormatParameters*> specs;
    auto add = [&](int id, bool second) {
        const CFormatParameters* s = second ? params->FindFormatParameters_2(id) : params->FindFormatParameters(id);
        if (s) specs.push_back(s);
    };
    const int g = area.formatContainer.locatedFormatGroup;
    // Group 33 needs both families, but MasksOfLocatedGroup would return the DataBar mask alone.
    // 0x33FFFF is 0x3007FF combined with 0x3F800.
    if (g == 33) {
        masks[0] = 0x33FFFF;
        masks[1] = 0;
        for (int id : kOnedFormatIds) add(id, false);
        for (int id : kDataBarFormatIds) add(id, false);
    } else {
        MasksOfLocatedGroup(g & 0xFFF, masks);
        // From here the mask value itself tells which family was chosen, so these constants must
        // match those in MasksOfLocatedGroup.
        if (masks[0] == 0x3F800) {
            for (int id : kDataBarFormatIds) add(id, false);
        } else if (masks[0] == 0x3007FF) {
            masks[0] = 0x3207FF;
            for (int id : kOnedFormatIds) add(id, false);
            const uint32_t m2 = params->GetBarcodeFormatIds_2();
            // These two formats of the second set join a linear area just when they are requested.
            // Bit 1 is added without looking up a specification, while bit 4 brings its own.
            if (m2 & 1) masks[1] |= 1;
            if (m2 & 4) {
                masks[1] |= 4;
                add(4, true);
            }
        } else if (masks[0] != 0) {
            add(masks[0], false);
        } else if (masks[1] == 0x1F00000) {
            for (int id : kPostalFormatIds) add(id, true);
        } else if (masks[1] != 0) {
            add(masks[1], true);
        }
    }
    if (!specs.empty()) {
        const int ms5 = static_cast<int>(5 * area.moduleSize);
        // The tolerance is five modules or a tenth of the side, whichever is larger. With W = 330
        // and a module of 3 it is max(15, 33) = 33, so a configured range of 200 to 300 accepts
        // 167 to 333 and this width passes.
        const int T1 = std::max(ms5, W / 10), T2 = std::max(ms5, H / 10);
        const float ratio = H != 0 ? static_cast<float>(W) / H : 0.0f;
        auto inRanges = [](const std::vector<ValueRange>& ranges, int v, int tol) {
            for (const ValueRange& r : ranges) {
                // A minimum within the tolerance drops to 0, and a maximum of 0 or less means no
                // upper limit.
                const long lo = r.MinValue > tol ? r.MinValue - tol : 0;
                const long hi = r.MaxValue <= 0 ? INT_MAX : std::min<long>(INT_MAX, static_cast<long>(r.MaxValue) + tol);
                if (lo <= v && v <= hi) return true;
            }
            return false;
        };
        for (const CFormatParameters* s : specs) {
            bool ok = true;
            const auto& angles = s->GetBarcodeAngleRangeArray();
            if (!angles.empty()) {
                bool any = false;
                for (const ValueRange& r : angles) {
                    // Angles get three degrees of slack on both ends, so 80 to 100 accepts 77 to
                    // 103. A minimum below 4 becomes 0 and a negative maximum becomes 360. The
                    // ranges do not wrap around 360.
                    const int lo = r.MinValue < 4 ? 0 : r.MinValue - 3, hi = r.MaxValue < 0 ? 360 : r.MaxValue + 3;
                    if (lo <= angle && angle <= hi) any = true;
                }
                ok = any;
            }
            if (ok && !s->GetBarcodeWidthRangeArray().empty()) ok = inRanges(s->GetBarcodeWidthRangeArray(), W, T1);
            if (ok && !s->GetBarcodeHeightRangeArray().empty()) ok = inRanges(s->GetBarcodeHeightRangeArray(), H, T2);
            if (ok) {
                // A specification that fits and whose ratio is exceeded ends the loop, leaving the
                // formats of the remaining ones in the masks untested. One that fits but misses
                // the ratio removes nothing and lets the loop go on.
                if (ratio > s->GetMinRatioOfBarcodeZoneWidthToHeight() / 100.0f) break;
                continue;
            }
            // A failed specification removes its formats. Clearing (not toggling) keeps a format
            // removed when a second specification of it fails too.
            masks[0] &= ~s->GetBarcodeFormatIds();
            masks[1] &= ~s->GetBarcodeFormatIds_2();
        }
    }
    // The masks are output as well: they hold the formats still allowed, and the area fails when
    // none remain.
    return masks[0] != 0 || masks[1] != 0;
}

// ---------------------------------------------------------------------------------------------
// Deblur-mode list

bool CodeAreaDecoder::PrepareDeblurModeImage(int d, QTX_CodeArea& area, const ScaleUpModeEntry& entry) {
    // The work is done on pUnit by the free function; the settings carry the decoder's state in
    // and bring back whether PDF417 information is to be collected, which is stored even when
    // preparation fails.
    if (!pUnit) return false;
    DeblurImageSettings settings;
    settings.iMinConfidence = iMinConfidence;
    settings.bConstructFlag = bConstructFlag;
    settings.modeName = modeName;
    settings.decodeCounter = GetDebugCounter();
    const bool ok = qtx::PrepareDeblurModeImage(*pUnit, settings, d, area, entry);
    bCollectPdf417Infos = settings.bCollectPdf417Infos;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Decode attempts

size_t CandidateBatchSize(int maxAlgorithmThreadCount) {
    // Four threads give batches of 8, while one thread gives 1, so a confident result is noticed
    // before the next candidate is prepared.
    return maxAlgorithmThreadCount <= 1 ? 1 : static_cast<size_t>(2 * maxAlgorithmThreadCount);
}

// Prepares up to N candidates starting at P and returns the index of the first one not taken,
// which the caller feeds back in. Images are made batch by batch, so candidates after an early
// success cost nothing. Tasks are completed in the list and then copied into the batch.
size_t CodeAreaDecoder::FormCandidateBatch(BinCandidateTaskList& candidates, size_t P, size_t N, int m, int M,
                                           const ScaleUpModeEntry& entry, BinCandidateTaskList& batch) {
    batch.clear();
    while (P < candidates.size() && batch.size() < N) {
        BinCandidateTask& t = candidates[P];
        t.queueId = static_cast<int32_t>(P);
        t.taskFormatMasks.bFromDeformed = pUnit && pUnit->bDeformed;
        t.scaleUpMode = entry;
        PrepareCandidateImage(M, t);
        // Combines mode index and position: m = 2 and P = 5 give 517. Ids of different modes stay
        // apart as long as positions are below 256.
        t.taskId = static_cast<int32_t>(m * 256 + static_cast<int>(P));
        batch.push_back(t);
        ++P;
    }
    return P;
}

void CodeAreaDecoder::TryDecodeLocation(zxing::ResultList& results, zxing::ResultList& undecoded,
                                        const VLRef<QTXCodeAreaUnit>& unitRef, int expected,
                                        const std::vector<DeblurModeEntry>* givenDeblur) {
    VLLogScope scope("TryDecodeLocation", 1);
    if (!unitRef || !unitRef->area || !pImageParams) return;
    QTX_CodeArea& A = *unitRef->area;
    const int regionScale = pRegion ? std::max(1, pRegion->m_scale) : 1;
    // The remaining masks are kept in areaFormatMasks. A rejected area leaves here, before any
    // unit is made and before its outcome is recorded.
    if (!PassesFormatSpecifications(A, pImageParams, regionScale, areaFormatMasks)) return;
    const int counter = s_debugCounter.fetch_add(1) + 1;
    if (NeedExit()) return;
    // A unit left from an earlier area must go first, since its best confidence would end the loop
    // below before this area is tried.
    pUnit.Reset();
    std::vector<DeformationResistingModeEntry> drModes = pImageParams->GetDeformationResistingModes();
    std::vector<BarcodeComplementModeEntry> cpModes = pImageParams->GetBarcodeComplementModes();
    std::vector<ScaleUpModeEntry> suModes = pImageParams->GetScaleUpModes();
    const int G = A.formatContainer.locatedFormatGroup;
    // Deformation and complement modes apply just to groups that are exactly 4 or 8; any other
    // group gets a single plain pass through those two loops.
    if (G != 4 && G != 8) {
        drModes.assign(1, DeformationResistingModeEntry(0, 5));
        cpModes.assign(1, BarcodeComplementModeEntry(0));
    }
    // Each empty list gets one default entry, because an empty list would keep the nested loops
    // from running at all.
    if (drModes.empty()) drModes.push_back(DeformationResistingModeEntry(0, 5));
    if (cpModes.empty()) cpModes.push_back(BarcodeComplementModeEntry(0));
    if (suModes.empty()) suModes.push_back(ScaleUpModeEntry(1, -1, 0, 0));
    if (G & 8) {
        for (const CFormatParameters& s : pImageParams->GetFormatParametersList())
            if (s.GetEnableQRCodeModel1()) A.qrModel1 = true;
    }
    VLRef<QTX_CodeArea> located(unitRef->area);
    const int threads = std::max(1, pImageParams->GetMaxAlgorithmThreadCount());
    const size_t N = CandidateBatchSize(threads);
    BinCandidateTaskList candidates, batch;
    bool finished = false;
    for (size_t i = 0; i < drModes.size() && !finished; ++i) {
        VLLogger::GetInstance().Log(9, "DFMode ID %d, Mode %d", static_cast<int>(i), drModes[i].Mode);
        if ((pUnit && pUnit->iBestConfidence > iMinConfidence) || NeedExit()) break;
        pUnit = VLRef<CodeAreaDecodeUnit>(new CodeAreaDecodeUnit(pRegion, pImageParams, located, regionScale));
        CodeAreaDecodeUnit& U = *pUnit;
        ApplyDeformationResistingMode(U, drModes[i]);
        U.bScaleTried = U.bScaledImgMade = false;
        // A deformation mode can already decode the area by itself. In that case the usual
        // attempts are skipped and just the result points are processed here.
        if (U.iBestConfidence > iMinConfidence) {
            // The first decoded result, never a record that only carries decode information.
            for (const VLRef<zxing::Result>& r : U.results)
                if (r && !r->HasPDF417DecodeInfo() && !r->dataMatrixDecodeInfo) {
                    ProcessResultPoints(*r, U.iScale, 0);
                    break;
                }
            break;
        }
        for (size_t j = 0; j < cpModes.size() && !finished; ++j) {
            VLLogger::GetInstance().Log(9, "CPMode ID %d, Mode %d", static_cast<int>(j), cpModes[j].Mode);
            if (U.iBestConfidence > iMinConfidence || NeedExit()) break;
            U.iComplementMode = cpModes[j].Mode;
            // The standard image depends on the complement mode, so one made under the previous
            // mode no longer counts as ready.
            U.bStdImgReady = false;
            if (cpModes[j].Mode == 2 && (U.codeArea.formatContainer.locatedFormatGroup == 4 ||
                                         U.codeArea.formatContainer.locatedFormatGroup == 8)) {
                // Complementing works on the standard image, so that has to be prepared first, and
                // a failure there ends this deformation mode's attempts.
                U.PrepareStdImage();
                U.bScaleTried = U.bScaledImgMade = false;
                if (U.bFailed) break;
                ComplementCodeArea(U, pRegion);
                if (NeedExit()) {
                    // A break leaves just the innermost loop; the flag carries the stop out to the
                    // loops around it.
                    finished = true;
                    break;
                }
            }
            if (IsLogEnabled(6, 1) && U.stdWork.pImg) {
                VLLogger::GetInstance().Log(6, "[D390][%s]StdImg_%d.png", modeName.c_str(), counter);
                SaveDebugImage<VLMatrix, int>(&VLMatrix::SaveToFile, U.stdWork.pImg.Get(), 6, "[D390][%s]StdImg_%d.png",
                                              modeName.c_str(), counter);
            }
            for (size_t k = 0; k < suModes.size() && !finished; ++k) {
                if (U.iBestConfidence > iMinConfidence || NeedExit()) break;
                U.iDarkThreshold = U.iLightThreshold = -1;
                U.bFirstThresholdPass = true;
                // A scaled image changed the working set, so transform, area and mask go back to
                // the saved state before the next scale-up mode. This must come before the flags
                // are cleared below, as it depends on the one from the previous pass.
                if (U.bScaledImgMade) U.stdWork.CopyFrom(U.stdSaved);
                // The working area can be the unit's own codeArea, so the pointers are compared to
                // avoid copying it onto itself.
                if (U.stdWork.pArea && U.stdWork.pArea.Get() != &U.codeArea) U.codeArea = *U.stdWork.pArea;
                U.scaleUpMode = suModes[k];
                U.bScaleTried = U.bScaledImgMade = false;
                std::vector<DeblurModeEntry> deblurList;
                // Built after the area is restored, because the choice of deblur modes depends on
                // its group.
                BuildDeblurModeList(deblurList, givenDeblur, pImageParams->GetDeblurModes(), iDeblurLevel,
                                    U.codeArea.formatContainer.locatedFormatGroup);
                moduleMatrixPool.assign(static_cast<size_t>(threads), VLRef<VLMatrix>());
                candidates.clear();
                batch.clear();
                bool stop = false, listedDeep = false;
                for (size_t m = 0; m < deblurList.size(); ++m) {
                    const int M = deblurList[m].Mode;
                    if (!IsDeblurModeTried(M, U.codeArea.formatContainer.locatedFormatGroup, U.bFirstThresholdPass,
                                           pImageParams->GetBarcodeFormatIds_2()))
                        continue;
                    VLRef<VLMatrix> keptTransform, keptImage;
                    // Mode 4 works on the standard image and transform in place, so deep copies
                    // are taken to give the following modes the unmodified ones.
                    if (M == 4) {
                        if (U.stdWork.pTransform) {
                            keptTransform = VLRef<VLMatrix>(new VLMatrix());
                            U.stdWork.pTransform->CopyTo(keptTransform.Get());
                        }
                        if (U.stdWork.pImg) {
                            keptImage = VLRef<VLMatrix>(new VLMatrix());
                            U.stdWork.pImg->CopyTo(keptImage.Get());
                        }
                    }
                    auto restoreKept = [&]() {
                        // An empty slot had no copy taken and is left as the mode set it.
                        if (keptTransform) U.stdWork.pTransform = keptTransform;
                        if (keptImage) U.stdWork.pImg = keptImage;
                    };
                    if (NeedExit()) break;
                    LogDirScope dir(GetDeblurModeName(M));
                    PrepareDeblurModeImage(M, A, suModes[k]);
                    if (m == 0 || M == 1 || M == 2 || M == 8 || M == 128 || M == 256) U.bRedecodeBinCandidates = true;
                    candidates.clear();
                    ListBinCandidates(M, candidates);
                    if (M == 32 && !candidates.empty()) listedDeep = true;
                    // An area that is already purely black and white is not decoded in this mode.
                    // The kept images must be put back here too, since the restore further down is
                    // skipped.
                    if (M == 4 && U.IsAreaBinary()) {
                        restoreKept();
                        continue;
                    }
                    VLLogger::GetInstance().Log(9, "try idx %d, try type %d, toHandleAllUnits size %d",
                                                static_cast<int>(m), M, static_cast<int>(candidates.size()));
                    // A weak 1D read of an earlier mode whose own mode held no second candidate of
                    // its format is checked here: this mode's first candidate of that format is
                    // decoded whatever the best confidence, and the area's results are weighed
                    // against each other at the end.
                    size_t owedAt = candidates.size();
                    // When no candidate here matches the owed format, owedAt stays at the list's
                    // size and the debt passes to the next mode.
                    if (U.OwesOnedRetry())
                        for (size_t c = 0; c < candidates.size(); ++c)
                            if (candidates[c].taskFormatMasks.taskFormatMasks[0] & U.iOnedRetryOwed) {
                                candidates[c].bForceTry = true;
                                owedAt = c;
                                U.bOnedRetryCarried = true;
                                break;
                            }
                    size_t P = 0;
                    while (P < candidates.size() && !NeedExit()) {
                        P = FormCandidateBatch(candidates, P, N, static_cast<int>(m), M, suModes[k], batch);
                        DecodeCandidateBatch(batch, stop, expected, P, candidates);
                        CollectBatchResults(M, batch, unitRef);
                        // A confident result ends the mode unless the owed candidate is still
                        // ahead. With owedAt = 5 and batches of 4, P = 4 after the first batch, so
                        // a second one runs and P = 8 then allows the stop.
                        if (U.iBestConfidence > iMinConfidence && (owedAt == candidates.size() || P > owedAt)) break;
                    }
                    // These modes can alter codeArea while working, so it is set back for the
                    // modes that follow: from the located area for a deformed unit, otherwise from
                    // the standard set.
                    if (M == 128 || M == 32) {
                        if (U.bDeformed) {
                            U.codeArea = *U.pLocArea;
                        } else if (U.stdWork.pArea) {
                            // The 1D records gathered so far are handed to the source area first,
                            // otherwise the copy below would wipe them out. The pointer test
                            // avoids copying the area onto itself.
                            if (U.stdWork.pArea.Get() != &U.codeArea)
                                U.stdWork.pArea->onedFormatRecords = U.codeArea.onedFormatRecords;
                            U.codeArea = *U.stdWork.pArea;
                        }
                    }
                    // IsDeblurModeTried receives this flag, so after mode 2 has run once the
                    // choice of later modes can differ.
                    if (M == 2) U.bFirstThresholdPass = false;
                    if (M == 4) restoreKept();
                    // An owed 1D retry keeps the loop going despite a confident result, until a
                    // mode lists a candidate to carry it.
                    if (U.iBestConfidence > iMinConfidence && !U.OwesOnedRetry()) break;
                }
                // A last attempt for group 2, made after the deblur list is exhausted or left, and
                // just when mode 32 listed no candidates and the unit still marks a PDF417 deblur
                // as pending.
                if (!listedDeep && U.codeArea.formatContainer.locatedFormatGroup == 2 && U.bPdf417DeblurPending)
                    RetryPdf417ByDeepAnalysis(unitRef, stop, expected);
                // For group 2 one result of whatever confidence ends the scale-up, complement and
                // deformation loops.
                if (U.codeArea.formatContainer.locatedFormatGroup == 2 && !U.results.empty()) finished = true;
            }
        }
    }
    // Runs however the loops ended. When the stop test fired before the first unit was made, pUnit
    // is still null, so both calls must cope with that. The selection comes first, so the outcome
    // is recorded once the results have been weighed.
    SelectAreaResult(results);
    RecordAreaOutcome(unitRef, undecoded);
}

}  // namespace qtx
}  // namespace velorin
