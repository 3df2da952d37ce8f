// Located areas on their way to the decode stage: ordering, repeats, the format-group
// attempts, the postal retry, plug-in localisation and the low-confidence retry.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "matrix/CharacterSetText.h"
#include "modules/QTXModuleLoader.h"
#include "region/OnedEndCheck.h"
#include "region/QtxImgROI.h"
#include "region/RegionDebugImages.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

// Edge k runs from corner k to the next; the mask wraps edge 3 back to corner 0.
double EdgeLength(const VL_Quad& q, int k) {
    const VLPoint_<int>& a = q.corners[k];
    const VLPoint_<int>& b = q.corners[(k + 1) & 3];
    return std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
}

// This is the true area only for a rectangle; for a skewed quad it is just a measure to sort by.
double AreaProduct(const QTX_CodeArea& area) { return EdgeLength(area, 0) * EdgeLength(area, 1); }

// An answer of 5 from LocatePoint counts as outside, every other answer as inside.
bool Contains(const VL_Quad& q, const VLPoint_<int>& p) { return q.LocatePoint(p, 1) != 5; }

bool IsQrFamily(uint32_t format) { return format == 0x4000000u || format == 0x40000000u; }

// A colour copy of the binary image with the units' areas outlined and their corners numbered.
void SaveOutlinedAreas(const VLMatrix* binary, const CodeAreaUnitList& units, int level, const char* name) {
    // The log level is tested before the colour copy is made, so a normal run does not pay for it.
    if (!binary || binary->IsEmpty() || !IsLogEnabled(level, VLLogger::kModeDebugFiles)) return;
    VLMatrix canvas;
    cv::cvtColor(binary->Mat(), canvas.Mat(), cv::COLOR_GRAY2BGR);
    for (const VLRef<QTXCodeAreaUnit>& u : units) {
        if (!u || !u->area) continue;
        int bgr[3];
        GroupColour(u->area->formatContainer.locatedFormatGroup, bgr);
        DrawPolygon(&canvas, u->area->corners, 4, bgr[0], bgr[1], bgr[2], true);
    }
    if (IsLogEnabled(level, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(level, "%s", name);
    SaveDebugImage(&VLMatrix::SaveToFile, &canvas, level, "%s", name);
}

}  // namespace

bool CompareLocatedAreasBySize(const VLRef<QTXCodeAreaUnit>& a, const VLRef<QTXCodeAreaUnit>& b) {
    // Larger areas sort first. Equal products compare false in both directions, as std::sort
    // requires. Both units must have an area, which is why DecodeLocatedAreas removes the others
    // before sorting.
    return AreaProduct(*a->area) > AreaProduct(*b->area);
}

void QtxImgROI::LocateByExtendModule(const LocalizationModeEntry& entry) {
    CodeAreaRefList areas;
    QTXModuleLoader::GetInstance().CallExtendModule(this, &areas, entry);
    CodeAreaUnitList units;
    // Each unit records the current binarization count, by which the coverage check later tells
    // areas of the same pass from those of earlier ones.
    for (VLRef<QTX_CodeArea>& area : areas)
        if (area) units.push_back(VLRef<QTXCodeAreaUnit>(new QTXCodeAreaUnit(area, m_binarizationCount)));
    DecodeLocatedAreas(units);
}

// Takes the areas from largest to smallest and sends each through the filters below before
// decoding it. The order matters: every unit that reaches the decoder is compared with by the
// smaller ones after it, so a large area can make its repeats unnecessary. The caller's list is
// itself filtered and reordered.
void QtxImgROI::DecodeLocatedAreas(CodeAreaUnitList& units) {
    units.erase(std::remove_if(units.begin(), units.end(),
                               [](const VLRef<QTXCodeAreaUnit>& u) { return !u || !u->area; }),
                units.end());
    std::sort(units.begin(), units.end(), CompareLocatedAreasBySize);
    CImageParameters* params = m_imageParameters.Get();
    for (size_t i = 0; i < units.size(); ++i) {
        VLRef<QTXCodeAreaUnit> u = units[i];
        bool insideComposite = false;
        for (const VLRef<QTXCodeAreaUnit>& d : m_codeAreaUnits) {
            const zxing::Result* r = d ? GetUnitResult(*d) : nullptr;
            // An area whose centre lies in an already joined composite is part of that symbol and
            // would only be read a second time.
            if (r && static_cast<uint32_t>(r->GetBarcodeFormat()) == 0x80000000u &&
                Contains(*d->area, u->area->GetCenter())) {
                insideComposite = true;
                break;
            }
        }
        if (insideComposite) continue;
        // This is asked again for each area, since the previous decode may have completed the
        // expected results. Areas not yet reached are then left out of m_codeAreaUnits.
        if (IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, m_runTimeParameter.Get(), false, false))
            return;
        if (!IsCodeAreaPostionValidAccordingToSucessDecodeResult(*u->area)) continue;
        int index = -1;
        bool same = false;
        const bool none = FindSameLocatedArea(*u, index, same);
        if (same) continue;
        const int edge0 = static_cast<int>(EdgeLength(*u->area, 0));
        const int edge1 = static_cast<int>(EdgeLength(*u->area, 1));
        int32_t& group = u->area->formatContainer.locatedFormatGroup;
        // Decoding goes ahead for small areas (250 by 260 gives 65000, under 65536), for areas
        // without an earlier match and for pure group 2; a mixed group holding bit 2 is cut to it,
        // so 3 becomes 2. A larger match is dropped if the earlier area came from mode 8. The
        // order of the tests matters: index is -1 when none is true, and the else branch uses it
        // as a subscript. The 64-bit product keeps long edges from overflowing.
        if (static_cast<int64_t>(edge0) * edge1 < 65536 || none || group == 2) {
            if (group & 2) group = 2;
        } else if (m_codeAreaUnits[static_cast<size_t>(index)]->area->localisationMode == 8) {
            continue;
        }
        DecodeCodeArea(u, m_undecodedResults, "Line");
        // The unit is added even if nothing decoded, so that later repeats are recognised. It must
        // come after decoding: the coverage check would otherwise meet the unit itself as a weak
        // area of the same pass and narrow its own deblur modes.
        m_codeAreaUnits.push_back(u);
    }
}

// Returns true when no earlier area matches, and false with index set at the first match. Only
// areas of exactly the same format group are compared.
bool QtxImgROI::FindSameLocatedArea(const QTXCodeAreaUnit& unit, int& index, bool& same) const {
    index = -1;
    same = false;
    for (size_t i = 0; i < m_codeAreaUnits.size(); ++i) {
        const QTXCodeAreaUnit* d = m_codeAreaUnits[i].Get();
        if (!d || !d->area ||
            d->area->formatContainer.locatedFormatGroup != unit.area->formatContainer.locatedFormatGroup)
            continue;
        const zxing::Result* r = GetUnitResult(*d);
        // An earlier area with a very short or unfirm text does not block a new attempt at its
        // place; one without any result still does.
        if (r && (zxing::common::Utf8CharacterCount(r->GetText()) < 4 || !IsFirmResult(*r))) continue;
        // The corner tolerance is about 4% of the longest edge, held between 5 and 50: an edge of
        // 640 gives 25, 100 gives 3 and is raised to 5, 2000 gives 78 and is cut to 50.
        const int t = std::min(50, std::max(5, static_cast<int>(d->area->GetMaxEdgeLength() * 0.0078125 * 5)));
        if (IsSameCodeArea(*unit.area, *d->area, t, t, &same, false)) {
            index = static_cast<int>(i);
            return false;
        }
    }
    return true;
}

// Tells whether a firm result already accounts for this area, looking first at the image's results
// and then at the region's units. When it returns false, the optional masks hold the groups of
// weak earlier areas at the same place; they are only added to, so the caller must start them at
// zero.
bool QtxImgROI::IsCodeAreaCoveredByDecodedCode(const QTXCodeAreaUnit* unit, int* groupMask, int* samePassMask) const {
    if (!unit || !unit->area) return false;
    const QTX_CodeArea& area = *unit->area;
    const VLPoint_<int> c = area.GetCenter();
    if (m_imageResults) {
        for (const VLRef<zxing::Result>& r : *m_imageResults) {
            VLPoint_<int> corners[4];
            // Image results are in image coordinates and have to be brought into this region's
            // position and scale before the quads can be compared.
            if (!r || !IsFirmResult(*r) ||
                !MapResultCornersToImage(*r, corners, m_roiRect.x - m_framePad, m_roiRect.y - m_framePad,
                                         m_width, m_height, static_cast<float>(m_scale)))
                continue;
            VL_Quad quad(corners);
            if (quad.GetArea() < 20) continue;
            // Testing the centres both ways catches a small area inside a large code as well as a
            // large area around a small one.
            if (Contains(area, quad.GetCenter()) || Contains(quad, c)) return true;
        }
    }
    const int32_t group = area.formatContainer.locatedFormatGroup;
    std::vector<const CodeAreaSideRecord*> patterns;
    if (group & (8 | 256))
        for (const CodeAreaSideRecord& p : area.cornerEvidence)
            if (p.moduleSize > 0) patterns.push_back(&p);
    for (const VLRef<QTXCodeAreaUnit>& dRef : m_codeAreaUnits) {
        const QTXCodeAreaUnit* d = dRef.Get();
        if (!d || !d->area) continue;
        const zxing::Result* r = GetUnitResult(*d);
        // A unit without a result, with one below confidence 16 or with one of these formats never
        // covers another area; it can only feed the masks.
        if (!r || static_cast<uint32_t>(r->GetBarcodeFormat()) == 0x40000u || (r->GetBarcodeFormat2() & 0xC) != 0 ||
            r->GetConfidence() < 16) {
            // Only a weak area of the same localisation mode narrows the deblur modes: another
            // mode's corners (finder patterns instead of an outline) deserve the full set.
            if (groupMask && samePassMask && d->area->localisationMode == area.localisationMode &&
                Contains(*d->area, c) && IsSameCodeArea(*d->area, area, 5, 5, nullptr, true)) {
                *groupMask |= d->area->formatContainer.locatedFormatGroup;
                if (d->binarizationCount == unit->binarizationCount)
                    *samePassMask |= d->area->formatContainer.locatedFormatGroup;
            }
            continue;
        }
        if (!IsFirmResult(*r)) continue;
        if (Contains(*d->area, c) || Contains(area, d->area->GetCenter())) return true;
        if (!patterns.empty() && IsQrFamily(static_cast<uint32_t>(r->GetBarcodeFormat()))) {
            for (const CodeAreaSideRecord& p : d->area->cornerEvidence) {
                if (p.moduleSize <= 0) continue;
                // Each decoded QR symbol strikes out the patterns it explains, those less than one
                // module size away on both axes. The list carries over from unit to unit, so an
                // area whose patterns belong to several neighbouring codes is covered once all of
                // them are struck out.
                patterns.erase(std::remove_if(patterns.begin(), patterns.end(),
                                              [&p](const CodeAreaSideRecord* q) {
                                                  return std::fabs(float(q->centreX - p.centreX)) < q->moduleSize &&
                                                         std::fabs(float(q->centreY - p.centreY)) < q->moduleSize;
                                              }),
                               patterns.end());
            }
            if (patterns.empty()) return true;
        }
    }
    return false;
}

void QtxImgROI::BuildDecodeAttempts(const QTXCodeAreaUnit& unit, std::vector<DecodeAttempt>& attempts) const {
    attempts.clear();
    int groupMask = 0, samePassMask = 0;
    // A covered area leaves the list empty, and DecodeCodeArea then returns false without starting
    // the decoder.
    if (IsCodeAreaCoveredByDecodedCode(&unit, &groupMask, &samePassMask)) return;
    const int32_t g = unit.area->formatContainer.locatedFormatGroup;
    if (g & 512) attempts.push_back({512});
    if (g & 2) attempts.push_back({2});
    int heldBack = 0;
    // Groups 1 and 32 together are tried in one joint attempt, 33; DecodeCodeArea falls back to 32
    // alone if that fails.
    if ((g & 1) && (g & 32))
        attempts.push_back({33});
    else if (g & 32)
        attempts.push_back({32});
    else if (g & 1) {
        // A low-confidence 1D guess waits until the other groups have been tried, so a group of 1
        // | 4 = 5 is tried as 4, then 1.
        if (unit.area->lowConfidenceClass == 1)
            heldBack = 1;
        else
            attempts.push_back({1});
    }
    for (int32_t bit : {128, 4, 8, 16, 64, 256, 2048})
        if (g & bit) attempts.push_back({bit});
    if (heldBack) attempts.push_back({heldBack});
    // Groups that already failed here get a reduced deblur list. If group 8 failed in an earlier
    // binarization pass, its attempt uses the long list; if it failed in this same pass, the short
    // one. The other attempts keep no list of their own.
    if (groupMask > 0) {
        for (DecodeAttempt& a : attempts) {
            if (groupMask & a.group) a.useDeblurList = true;
            if (samePassMask & a.group) a.longList = false;
        }
    }
}

bool QtxImgROI::RunDecodeAttempt(CodeAreaDecoder& decoder, const VLRef<QTXCodeAreaUnit>& unit,
                                 zxing::ResultList& undecoded, const std::vector<DeblurModeEntry>* deblur) {
    zxing::ResultList results;
    // The count is taken anew for each attempt, because units gained since the last one lower what
    // is still expected.
    const int remaining = GetRemainingExpectedCount(m_imageParameters.Get(), m_codeAreaUnits);
    decoder.TryDecodeLocations(results, undecoded, unit, remaining, m_roiId, m_runTimeParameter, deblur);
    if (!unit->result) return false;
    if (IsOnedReadCutShort(*GetUnitResult(*unit))) {
        // The cut read is removed from the unit, so the next attempt starts without it and the
        // place does not count as decoded. This must precede the composite search, which would
        // build on the partial text.
        unit->result.Reset();
        return false;
    }
    HandleCompositeCandidate(unit);
    return true;
}

bool QtxImgROI::IsOnedReadCutShort(const zxing::Result& result) const {
    if (!IsJudgedForCutEnds(result.GetBarcodeFormat()) || result.GetResultPoints().size() != 4) return false;
    // Decoded areas may be painted over in the working binary image, which would hide bars running
    // on past the ends; the copy is preferred when there is one.
    const VLMatrix* image = m_binaryImageCopied && m_binaryImageCopy ? m_binaryImageCopy.Get() : m_binaryImage.Get();
    if (!image) return false;
    VLPoint_<int> corners[4];
    if (!MapResultToBinaryImage(result, image->Cols(), image->Rows(), corners)) return false;
    // The module size is divided by the region's scale to match the binary image: 6 at scale 2
    // becomes 3. The lower bound of 1 keeps a zero scale from dividing.
    return OnedBarsGoOnPastAnEnd(*image, corners, static_cast<float>(result.GetModuleSize()) / std::max(1, m_scale));
}

// Tries the format groups one at a time and stops at the first that decodes. For each attempt the
// unit's group is narrowed to the one being tried. On success the unit keeps that group; on
// failure it gets back its full set, which later comparisons of areas rely on.
bool QtxImgROI::DecodeCodeArea(const VLRef<QTXCodeAreaUnit>& unit, zxing::ResultList& undecoded, const char* name) {
    if (!unit || !unit->area) return false;
    std::vector<DecodeAttempt> attempts;
    BuildDecodeAttempts(*unit, attempts);
    CodeAreaDecoder decoder(this, 0, m_imageParameters.Get(), name ? name : "", m_regionName);
    const BarcodeFormatContainer kept = unit->area->formatContainer;
    const std::vector<DeblurModeEntry> shortList = {DeblurModeEntry(32)};
    const std::vector<DeblurModeEntry> longList = {DeblurModeEntry(128), DeblurModeEntry(32)};
    for (const DecodeAttempt& attempt : attempts) {
        BarcodeFormatContainer& container = unit->area->formatContainer;
        // The container is restored before each attempt because decoding or the fallback below may
        // have changed it.
        container = kept;
        container.locatedFormatGroup = attempt.group;
        const std::vector<DeblurModeEntry>* deblur =
            attempt.useDeblurList ? (attempt.longList ? &longList : &shortList) : nullptr;
        if (RunDecodeAttempt(decoder, unit, undecoded, deblur)) return true;
        if (attempt.group == 512) {
            if (RetryPostalCodeArea(unit)) return true;
        } else if (attempt.group == 33 && !unit->area->retriedAsDataBar) {
            // The flag lives on the area, so this fallback runs once even if the same area is
            // handed over again.
            container.locatedFormatGroup = 32;
            unit->area->retriedAsDataBar = true;
            if (RunDecodeAttempt(decoder, unit, undecoded, deblur)) return true;
        }
    }
    unit->area->formatContainer = kept;
    return false;
}

// Tries the area again with its outline changed, once by shifting edge 0 and once by shifting edge
// 2, each time together with both side edges. With edge lengths 200 and 40, the shift is 44 for
// edge 0 or 2 and 100 for the sides.
bool QtxImgROI::RetryPostalCodeArea(const VLRef<QTXCodeAreaUnit>& unit) {
    QTX_CodeArea& area = *unit->area;
    const int s = static_cast<int>(EdgeLength(area, 1) * 1.1);
    const int h = static_cast<int>(EdgeLength(area, 0) * 0.5);
    CodeAreaDecoder decoder(this, 0, m_imageParameters.Get(), "", m_regionName);
    VLPoint_<int> original[4];
    std::copy(area.corners, area.corners + 4, original);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Both attempts start from the saved corners, so the second shift does not add to the
        // first.
        VL_Quad moved(original);
        moved.ShiftEdge(attempt == 0 ? 0 : 2, true, s);
        moved.ShiftEdge(1, true, h);
        moved.ShiftEdge(3, true, h);
        moved.UpdateCornersFromEdges();
        area.SetCorners(moved.corners);
        zxing::ResultList results;
        const int remaining = GetRemainingExpectedCount(m_imageParameters.Get(), m_codeAreaUnits);
        decoder.TryDecodeLocations(results, m_undecodedResults, unit, remaining, m_roiId, m_runTimeParameter, nullptr);
        // Success is read from the local result list, whose first entry is the one adjusted. Small
        // modules, 4 or less, cost it 15 points of confidence: 60 becomes 45.
        if (!results.empty() && results.front()) {
            if (results.front()->GetModuleSize() <= 4)
                results.front()->SetConfidence(results.front()->GetConfidence() - 15);
            return true;
        }
    }
    return false;
}

// Gives the parked low-confidence areas their turn, provided the results so far do not already
// satisfy the stop rule. If the template ends at localisation, the areas are outlined for
// debugging and dropped undecoded.
void QtxImgROI::HandleLowConf1dCodeArea() {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "HandleLowConf1dCodeArea");
    const int32_t start = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    if (!m_lowConfidenceUnits.empty() &&
        !FilterResultsAndCheckStop(*this, params, m_runTimeParameter.Get(), false, false)) {
        SaveOutlinedAreas(m_binaryImage.Get(), m_lowConfidenceUnits, 1, "LowConfLocated_Zones.png");
        if (params->GetTerminatePhase() != TP_BARCODE_LOCALIZED) {
            // The list is taken first: decoding may not add to what is being walked.
            CodeAreaUnitList units;
            units.swap(m_lowConfidenceUnits);
            for (VLRef<QTXCodeAreaUnit>& u : units) {
                if (!u || !u->area) continue;
                DecodeCodeArea(u, m_undecodedResults, "LowConf");
                // As in DecodeLocatedAreas, the unit joins the region's list only after its
                // decode. Units left after an early stop are discarded.
                m_codeAreaUnits.push_back(u);
                if (IsNeedExiting(this) ||
                    FilterResultsAndCheckStop(*this, params, m_runTimeParameter.Get(), false, false))
                    break;
            }
        }
        // This also drops anything parked again while the loop was decoding, so no area circles
        // back for another round.
        m_lowConfidenceUnits.clear();
    }
    logger.LogFuncEnd(1, "HandleLowConf1dCodeArea", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
