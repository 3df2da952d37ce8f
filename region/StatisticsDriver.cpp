// The statistics localisation mode: suspected areas from the binary texture search (or handed
// in by the centre-point mode), judged by row and column statistics, classified and bounded,
// with a second look at a rectified cut-out of the full-scale grey image.
#include "region/StatisticsDriver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "classify/BoundDetectorRules.h"
#include "classify/CodeAreaBoundDetector.h"
#include "classify/CodeAreaBoundFinder.h"
#include "contour/QuadWarp.h"
#include "core/VLLogger.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "region/CodeRangeJudgement.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"
#include "region/RegionDebugImages.h"
#include "region/RegionPredetection.h"

namespace velorin {
namespace qtx {

namespace {

// Turns suspected blocks, handed in or searched for, into decoded units. A block is first set to a
// judged rectangle, then classified under each colour mode, passed through size and shape rules
// and decoded if a format group is left. Classification tries the region's binary image first and,
// in some cases where that falls short, a fresh binarization of the full-scale grey image. The
// steps speak through the area's located format group, where zero means drop it, and through
// m_regionCoverClassified, which ends the block loop once a region-wide area has led to nothing.
constexpr int kStatisticsMode = 4;
constexpr int kLineCellLog2 = 4;

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

void SaveCanvas(bool made, VLMatrix& canvas, const char* name) {
    VLLogger::GetInstance().Log(1, "%s", name);
    if (made) SaveDebugImage(&VLMatrix::SaveToFile, &canvas, 1, "%s", name);
}

// The lengths of opposite edges summed, each way: shorter sum first.
std::pair<float, float> OppositeEdgeSums(const QTX_CodeArea& area) {
    const float a = area.edges[0].GetLength() + area.edges[2].GetLength();
    const float b = area.edges[1].GetLength() + area.edges[3].GetLength();
    return {std::min(a, b), std::max(a, b)};
}

}  // namespace

// Longer side is held against longer and shorter against shorter, so a quarter turn does not
// matter: in a 1000 x 600 region the sides must exceed 800 and 480.
bool CoversRegion(const QTX_CodeArea& area, int width, int height) {
    const float d1 = Distance(area.corners[1], area.corners[0]), d2 = Distance(area.corners[2], area.corners[1]);
    return std::max(d1, d2) > 0.8f * std::max(width, height) && std::min(d1, d2) > 0.8f * std::min(width, height);
}

// The limit of 20 is on a sum of two edges, so on a mean short side under 10 pixels. An area of 4
// x 100 gives 8 and 200, and 200 > 15 * 8, so it is thin.
bool IsThinDataMatrixArea(const QTX_CodeArea& area) {
    const auto [lo, hi] = OppositeEdgeSums(area);
    return lo < 20.0f && hi > 15.0f * lo;
}

// Returns only flags that are set in the area's group; without a positive module size it rules out
// nothing. For QR with a module size of 2 the limit is 2 * 185 * 2 = 740 pixels on the mean
// shorter side.
int32_t FamiliesTooSmallForArea(const QTX_CodeArea& area) {
    // Modules across the largest symbol of each matrix family, quiet zone included.
    static const struct {
        int32_t group;
        int modules;
    } kLargest[] = {{LFG_DATAMATRIX, 144 + 2}, {LFG_QR, 177 + 8}, {LFG_AZTEC, 151}, {LFG_MICRO_QR, 17 + 4}};
    if (!(area.moduleSize > 0.0f)) return 0;
    const float across = OppositeEdgeSums(area).first / 2.0f;
    int32_t small = 0;
    // Twice the largest symbol leaves room for a loose bound and a module size misjudged by half.
    for (const auto& f : kLargest)
        if ((area.formatContainer.locatedFormatGroup & f.group) && across > 2.0f * f.modules * area.moduleSize)
            small |= f.group;
    return small;
}

// Compares the finder pattern's size with the area's to choose between the two QR groups, and
// clears both when the area is far from square or no finder scores above minScore. For Micro QR it
// also turns the corner order and sets the angle anew.
void ResolveQRGroupByFinderSize(QTX_CodeArea& area, int minScore) {
    int32_t& group = area.formatContainer.locatedFormatGroup;
    if (!(group & (LFG_QR | LFG_MICRO_QR))) return;
    float e[4];
    for (int i = 0; i < 4; ++i) e[i] = area.edges[i].GetLength();
    for (int i = 0; i < 4; ++i) {
        const float lo = std::min(e[i], e[(i + 1) % 4]), hi = std::max(e[i], e[(i + 1) % 4]);
        if (lo == 0.0f || hi > 1.5f * lo) {
            group &= ~(LFG_QR | LFG_MICRO_QR);
            return;
        }
    }
    float finderW = -1.0f, finderH = -1.0f;
    int strong = 0, best = -1;
    for (int k = 0; k < 4; ++k) {
        const CodeAreaSideRecord& r = area.cornerEvidence[k];
        if (r.score < 0) continue;
        VL_Quad finder(r.corners);
        finderW = std::max(finderW, (finder.edges[0].GetLength() + finder.edges[2].GetLength()) / 2.0f);
        finderH = std::max(finderH, (finder.edges[1].GetLength() + finder.edges[3].GetLength()) / 2.0f);
        if (r.score > minScore) ++strong;
        if (best < 0 || r.score > area.cornerEvidence[best].score) best = k;
    }
    // Past this check at least one record was used, so best is a valid index below.
    if (strong == 0) {
        group &= ~(LFG_QR | LFG_MICRO_QR);
        return;
    }
    const float W = (e[0] + e[2]) / 2.0f, H = (e[1] + e[3]) / 2.0f;
    // A finder is 7 modules wide. The smallest QR symbol has 21 modules, three finders across, and
    // the largest Micro QR 17, about 2.43, so 2.65 parts them. On an area of 100 x 100 a finder of
    // 40 gives 106 and means Micro QR; one of 30 gives 79.5 and means QR.
    if (std::max(finderW, finderH) * 2.65f > std::max(W, H) && std::min(finderW, finderH) * 2.65f > std::min(W, H)) {
        group &= ~LFG_QR;
        if (group & LFG_MICRO_QR) {
            const CodeAreaSideRecord& r = area.cornerEvidence[best];
            const VLPoint_<int> centre(static_cast<int>(r.centreX), static_cast<int>(r.centreY));
            // Micro QR has a single finder: the corner nearest to it becomes corner 0 and the
            // others follow in order, so nearest = 2 gives 2, 3, 0, 1.
            int nearest = 0;
            for (int i = 1; i < 4; ++i)
                if (Distance(area.corners[i], centre) < Distance(area.corners[nearest], centre)) nearest = i;
            VLPoint_<int> turned[4];
            for (int i = 0; i < 4; ++i) turned[i] = area.corners[(i + nearest) % 4];
            area.SetCorners(turned);
            area.angle = area.GetAcrossAngle() % 360;
        }
    } else {
        group &= ~LFG_MICRO_QR;
    }
}

// Returns true only when the first attempt, on the region's binary image, holds. A second attempt
// reports through the area's format group and still returns false, so callers must read the group,
// not the return value.
bool QtxImgROI::ClassifyStatisticArea(const VLRef<QTXCodeAreaUnit>& unit) {
    QTX_CodeArea& area = *unit->area;
    CImageParameters* params = m_imageParameters.Get();
    const int scale = m_scale > 0 ? m_scale : 1;
    const bool reduced = scale > 1 || m_textureDetected;
    CodeAreaBoundFinder finder(this);
    area.localisationMode = kStatisticsMode;
    BoundInfo info(&area);
    area.formatContainer.locatedFormatGroup = 0x3FF;
    bool boundsGood = false;
    int32_t status = -1;
    const bool ok = finder.DetectCodeAreaBound(info, boundsGood, params, status);
    int32_t& group = area.formatContainer.locatedFormatGroup;
    // Has to run before group is tested for zero, as it can clear the last candidate.
    if (group & (LFG_QR | LFG_MICRO_QR)) ResolveQRGroupByFinderSize(area, 50);
    if ((group & LFG_ONED) && area.lowConfidenceClass == 1 && !area.edgeFoundFlags[0] && !area.edgeFoundFlags[2] &&
        area.elementKind == 2)
        group &= ~LFG_ONED;
    bool accepted = ok && group != 0;
    // A lone 1D finding on a reduced or textured image needs a confidence of at least 50; the
    // signed cast turns stored values from 128 up negative, so those fail too.
    if (accepted && boundsGood && group == LFG_ONED && reduced)
        accepted = static_cast<int8_t>(area.formatContainer.formatConfidence[0]) > 49;
    // Placed before either way out, so the cover test, the cut-out and the driver all read the
    // mapped corners.
    MapCodeAreaToUnrotatedImage(area);
    if (accepted) return true;

    bool inPlace = false;
    // Good bounds on a reduced or textured image go on to a cut-out. Otherwise a second attempt
    // takes a convex, region-wide area with a nonzero status; the rest is dropped.
    if (!(boundsGood && reduced)) {
        if (!(area.IsConvex() && status != 0 && CoversRegion(area, m_width, m_height))) {
            group = 0;
            return false;
        }
        // On a textured image most suspected blocks grow over the whole region and would each
        // cut out, binarize and classify the full-scale image again: the driver leaves the
        // blocks after this one, once its colour modes have each had their attempt.
        m_regionCoverClassified = true;
        // At scale 1 such an area already spans most of the image, so that is binarized whole,
        // without a warp.
        inPlace = scale == 1;
    }

    // Second attempt on the full-scale grey image.
    if (IsNeedExiting(this) || !m_fullResolutionImage || m_fullResolutionImage->IsEmpty()) {
        group = 0;
        return false;
    }
    VLRef<VLMatrix> source = m_fullResolutionImage;
    VLMatrix transform;
    bool haveTransform = false;
    int corners[8];
    int blockSize = 0;
    bool fill = false;
    if (inPlace) {
        for (int i = 0; i < 4; ++i) {
            corners[2 * i] = area.corners[i].x;
            corners[2 * i + 1] = area.corners[i].y;
        }
        // At least ten modules wide: with a binarization block size of 20 and a module size of 5
        // it is max(40, 50) = 50. The cut-out path leaves it at 0.
        blockSize = std::max(2 * m_binarizationBlockSize, static_cast<int>(area.moduleSize * 10));
    } else {
        VLPoint_<int> c[4];
        int scaled[8];
        for (int i = 0; i < 4; ++i) {
            c[i] = VLPoint_<int>(area.corners[i].x * scale, area.corners[i].y * scale);
            scaled[2 * i] = c[i].x;
            scaled[2 * i + 1] = c[i].y;
        }
        const int width = static_cast<int>((Distance(c[1], c[0]) + Distance(c[2], c[3])) / 2);
        const int height = static_cast<int>((Distance(c[3], c[0]) + Distance(c[2], c[1])) / 2);
        if (width < 2 || height < 2) {
            group = 0;
            return false;
        }
        VLRef<VLMatrix> cut(new VLMatrix());
        // Fills corners with the area's corners as they lie in the cut-out, and transform with the
        // mapping that later brings Aztec corners back.
        WarpQuadToRect(m_fullResolutionImage.Get(), scaled, cut.Get(), width, height, &transform, corners, -1, -1);
        if (cut->IsEmpty()) {
            group = 0;
            return false;
        }
        source = cut;
        haveTransform = !transform.IsEmpty();
        fill = m_vacancyFillFlag != 0;
    }
    // Cutting out, binarizing and classifying a full-scale area are each long on a large image.
    if (IsNeedExiting(this)) {
        group = 0;
        return false;
    }
    VLRef<VLMatrix> binary(new VLMatrix());
    BinImgWithFillInnerSpace(*source, *binary, blockSize, blockSize, 10, params->GetMaxAlgorithmThreadCount(), fill,
                             GetRemainingTime());
    if (binary->IsEmpty() || IsNeedExiting(this)) {
        group = 0;
        return false;
    }

    // The cut-out stands in for the region's image while it is classified.
    QtxImgROI cutRegion(*this);
    // The copy starts out with the region's own state. Its contours, images, size and unit lists
    // have to match the new binary image, or the detector would mix two coordinate systems.
    cutRegion.ClearContours();
    cutRegion.m_binaryImage = binary;
    cutRegion.m_binaryImageCopy.Reset();
    cutRegion.m_binaryImageCopied = false;
    cutRegion.m_width = binary->Cols();
    cutRegion.m_height = binary->Rows();
    cutRegion.m_codeAreaUnits.clear();
    cutRegion.m_lowConfidenceUnits.clear();
    QTX_CodeArea cutArea(binary->Cols(), binary->Rows());
    VLPoint_<int> cutCorners[4];
    for (int i = 0; i < 4; ++i) cutCorners[i] = VLPoint_<int>(corners[2 * i], corners[2 * i + 1]);
    cutArea.SetCorners(cutCorners);
    cutArea.localisationMode = kStatisticsMode;
    // The cut-out starts from the formats asked for, not from what the first attempt left.
    BarcodeFormatContainer::SetFromFormatMask(static_cast<int32_t>(params->GetBarcodeFormatIds()),
                                              static_cast<int32_t>(params->GetBarcodeFormatIds_2()),
                                              cutArea.formatContainer, true);
    {
        CodeAreaBoundDetector detector(&cutArea, binary.Get(), params, &cutRegion);
        detector.ClassifyBarcodeFormat();
    }
    // The detector may renumber the corners. If its corner 0 is the former corner 2, the area is
    // turned by 2 as well, so that the angle copied below refers to the same first corner.
    for (int k = 1; k < 4; ++k)
        if (cutArea.corners[0] == cutCorners[k]) {
            area.RotateCornerOrder(k);
            break;
        }
    if (cutArea.formatContainer.locatedFormatGroup & (LFG_QR | LFG_MICRO_QR)) ResolveQRGroupByFinderSize(cutArea, 60);
    if (IsAreaPlausible(cutArea)) {
        // Sizes return to region pixels: 6 at scale 2 becomes 3. A negative module estimate is
        // copied unscaled, as it is no length.
        area.moduleSize = cutArea.moduleSize / scale;
        area.moduleEstimate = cutArea.moduleEstimate < 0 ? cutArea.moduleEstimate : cutArea.moduleEstimate / scale;
        area.formatContainer = cutArea.formatContainer;
        area.angle = cutArea.angle;
        area.barOrientation = cutArea.barOrientation;
        area.evidenceMode = cutArea.evidenceMode;
        area.elementKind = cutArea.elementKind;
        area.elementCount = cutArea.elementCount;
        area.lowConfidenceClass = cutArea.lowConfidenceClass;
        area.aztecModuleSize = cutArea.aztecModuleSize;
        area.aztecCentreX = cutArea.aztecCentreX;
        area.aztecCentreY = cutArea.aztecCentreY;
        area.aztecScore = cutArea.aztecScore;
        area.aztecKind = cutArea.aztecKind;
        std::copy(cutArea.aztecCorners, cutArea.aztecCorners + 4, area.aztecCorners);
        // An in-place attempt has no transform and scale 1, so its corners need no mapping.
        // Otherwise the inverted transform leads from the cut-out to the full-scale image, and the
        // division from there to the region.
        if (cutArea.formatContainer.locatedFormatGroup == LFG_AZTEC && haveTransform) {
            VLMatrix::Invert(&transform);
            for (VLPoint_<int>& p : area.aztecCorners) {
                VLPoint_<int> mapped;
                TransformPointPerspective(&p, &mapped, &transform);
                p = VLPoint_<int>(mapped.x / scale, mapped.y / scale);
            }
        }
    }
    return false;
}

// The list handed in is copied but its areas are shared, so the caller's areas get new corners and
// formats. Without parameters or a binary image no block is looked at.
void QtxImgROI::ReadBarcodeByStatistic(CodeAreaRefList* areas) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarcodeByStatistic");
    const int32_t start = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (!params || !m_binaryImage || m_binaryImage->IsEmpty()) return;
    const int W = m_binaryImage->Cols(), H = m_binaryImage->Rows();

    // Cleared for each run, or a region-wide area from an earlier one would stop the loop at its
    // first block.
    m_regionCoverClassified = false;
    CodeAreaRefList suspected;
    if (areas) {
        suspected = *areas;
    } else {
        RegionOfInterestGroups groups;
        RegionPredetectionModeEntry textureEntry;
        textureEntry.Sensitivity = 0;
        textureEntry.MinImageDimension = 0;
        textureEntry.SpatialIndexBlockSize = 0;
        // The block search over a page of noise runs long: it stops at the time limit too.
        PredetectRegionsOfInterest(
            m_binaryImage.Get(), groups, params->GetMaxAlgorithmThreadCount(), m_textureDetected ? 1 : 0,
            textureEntry, [](void* region) { return VLContourImgBase::IsNeedExiting(static_cast<QtxImgROI*>(region)); },
            this);
        if (!groups.empty())
            for (const VLRef<VL_RegionOfInterest>& r : groups[0]) {
                VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
                area->SetCorners(r->corners);
                suspected.push_back(area);
            }
    }
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "Statistic Suspected CodeRegion Count %d", static_cast<int>(suspected.size()));

    VLMatrix suspectedImage, locatedImage;
    const bool debug = IsLogEnabled(1, VLLogger::kModeDebugFiles);
    if (debug) {
        ConvertColor(m_binaryImage.Get(), &suspectedImage, 8);
        if (m_fullResolutionImage) ConvertColor(m_fullResolutionImage.Get(), &locatedImage, 8);
    }

    for (size_t i = 0; i < suspected.size(); ++i) {
        if (IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, run, false, false)) break;
        // A block that grew over the whole region without a code found there shows texture that
        // spans the region; the blocks left are pieces of it.
        if (m_regionCoverClassified) break;
        const VLRef<QTX_CodeArea>& area = suspected[i];
        if (!area) continue;
        if (debug) DrawCodeArea(&suspectedImage, *area, 1);
        VLRect rect{0, 0, 0, 0}, out{0, 0, 0, 0};
        ComputePointsBoundingRect(area->corners, 4, rect);
        int moreScaleLevel = 1;
        const bool yes = JudgeCodeRange(*m_binaryImage, rect, out, moreScaleLevel, false);
        if (IsLogEnabled(9, VLLogger::kModeLogLines))
            logger.Log(9, "blackblock_idx %d judge code range x:%d, y:%d, w:%d, h:%d, moreScaleLevel:%d",
                       static_cast<int>(i), out.x, out.y, out.width, out.height, moreScaleLevel);
        // The far corners are inclusive: x = 10 and width 5 give 14.
        const VLPoint_<int> judged[4] = {{out.x, out.y},
                                         {out.x + out.width - 1, out.y},
                                         {out.x + out.width - 1, out.y + out.height - 1},
                                         {out.x, out.y + out.height - 1}};
        // Set even when the judgement is no, so a rejected area also keeps the judged rectangle.
        area->SetCorners(judged);
        if (!yes) continue;
        if (params->GetTerminatePhase() == TP_BARCODE_LOCALIZED) {
            if (params->GetIntermediateResultTypes() & IRT_TYPED_BARCODE_ZONE) {
                const VLPoint_<int> offset(m_roiRect.x, m_roiRect.y);
                SaveIntermediateResult(BuildTypedBarcodeZoneResult(*area, m_scale, run, &offset), params, run);
            }
            continue;
        }
        bool coverTried = false, decoded = false;
        for (const BarcodeColourModeEntry& colourMode : m_barcodeColourModes) {
            // The unit is new for each colour mode, the area is not: corners changed under one
            // mode carry over to the next.
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, m_binarizationCount));
            area->barcodeColourMode = colourMode.Mode;
            area->lightReflection = colourMode.LightReflection;
            ClassifyStatisticArea(unit);
            int32_t& group = area->formatContainer.locatedFormatGroup;
            if ((group & LFG_DATAMATRIX) && IsThinDataMatrixArea(*area)) continue;
            if (group & LFG_ONED) {
                if (!m_lineIndex) m_lineIndex = new VLSpatialIndexOfLines(H, W, kLineCellLog2);
                std::vector<VLPoint_<int>> cells;
                // Counts the 16-pixel cells under the area that already hold lines. When they are
                // more than half, the area is dropped for all formats: of 9 cells 5 are enough, 4
                // are not. An area without cells is kept.
                area->GetInnerPixels(cells, 0, m_lineIndex->GetBaseLog2(), -1, -1);
                int withLines = 0;
                for (const VLPoint_<int>& c : cells)
                    if (m_lineIndex->IsInside(0, c.y, c.x) && m_lineIndex->CellAt<SpatialLineCell>(0, c.y, c.x).counter > 0)
                        ++withLines;
                if (withLines > static_cast<int>(cells.size() / 2)) group = 0;
            }
            if (const int32_t small = FamiliesTooSmallForArea(*area)) {
                // Decoding cuts out and samples the whole area again for every deblur mode; on
                // textured images such false areas span most of the region.
                group &= ~small;
                // A region-wide area left with no format by its size counts as tried, so it can
                // end the block loop.
                if (group == 0 && CoversRegion(*area, m_width, m_height)) coverTried = true;
            }
            if (group == 0) continue;
            if (debug) DrawCodeArea(&locatedImage, *area, 1);
            if (IsLogEnabled(9, VLLogger::kModeLogLines))
                logger.Log(9, "Statistic Located Area %s", area->ToString().c_str());
            // Weak areas that are 1D only are set aside instead of decoded, and do not count as
            // tried.
            if (group == LFG_ONED && area->lowConfidenceClass == 1) {
                m_lowConfidenceUnits.push_back(unit);
                continue;
            }
            int index = -1;
            bool same = false;
            FindSameLocatedArea(*unit, index, same);
            if (same) continue;
            // Comes after the duplicate check, so a repeat of an area already located does not
            // count as an attempt.
            if (CoversRegion(*area, m_width, m_height)) coverTried = true;
            DecodeCodeArea(unit, m_undecodedResults, "Statistic");
            // Success is read from the unit's result. The remaining colour modes still run after
            // it.
            if (unit->result) {
                if (IsLogEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "StatisticDecodeSuccess_boundDecode");
                m_codeAreaUnits.push_back(unit);
                decoded = true;
            }
        }
        // An area the classifiers took, bounded over the whole region, that no colour mode
        // decodes is texture as much as one they rejected: the later blocks grow into it again.
        if (coverTried && !decoded) m_regionCoverClassified = true;
    }
    SaveCanvas(debug && !suspectedImage.IsEmpty(), suspectedImage, "[D270]Statistic_Suspected_CodeAreas.png");
    SaveCanvas(debug && !locatedImage.IsEmpty(), locatedImage, "[D330]Statistic_Located_CodeAreas.png");
    logger.LogFuncEnd(1, "ReadBarcodeByStatistic", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
