// Turns the suspected zones of a locator into units ready for decoding: drops zones on decoded
// codes, inside accepted bounds or repeating an accepted zone, fits the rest, and parks postal
// and low-confidence zones.
#include <algorithm>
#include <cmath>
#include <utility>

#include "classify/CodeAreaBoundFinder.h"
#include "core/VLLogger.h"
#include "imaging/GeometricTransforms.h"
#include "region/QtxImgROI.h"
#include "region/ZoneBoundaryFinding.h"
#include "scan/CodeAreaCrop.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int32_t kPatchCodeFormat = 0x40000;
constexpr int32_t kMicroPDF417Group = 128;
constexpr int32_t kPostalGroup = 512;
constexpr int32_t kQRGroup = 8;
constexpr int32_t kDataMatrixGroup = 4;

// Code 5 from LocatePoint is taken as outside; every other code passes.
bool AllCornersInside(const VL_Quad& outer, const VL_Quad& inner) {
    for (int i = 0; i < 4; ++i)
        if (outer.LocatePoint(inner.corners[i], 1) == 5) return false;
    return true;
}

// Equal areas pass, so two quads that coincide can contain each other.
bool Contains(const VL_Quad& outer, const VL_Quad& inner) {
    return outer.GetArea() >= inner.GetArea() && AllCornersInside(outer, inner);
}

// Both scores are read as signed bytes, so a stored 255 comes out as -1.
int8_t DataMatrixScore(const QTX_CodeArea& a) { return static_cast<int8_t>(a.formatContainer.formatConfidence[2]); }
int8_t OnedScore(const QTX_CodeArea& a) { return static_cast<int8_t>(a.formatContainer.formatConfidence[0]); }

}  // namespace

// Second chance for a zone with the QR bit that was not accepted: neighbouring sides must differ
// by less than a factor of 1.5, so 40 and 50 (1.25) pass while 40 and 60 (1.5) fail, as does a
// side of zero length. The group is overwritten either way, with QR alone or with 0.
int RescueSquareQRZone(QTX_CodeArea& zone) {
    zone.formatContainer.locatedFormatGroup = kQRGroup;
    bool square = true;
    for (int k = 0; k < 4 && square; ++k) {
        const float a = zone.edges[k].GetLength(), b = zone.edges[(k + 1) % 4].GetLength();
        const float lo = std::min(a, b), hi = std::max(a, b);
        if (!(lo > 0 && hi / lo < 1.5f)) square = false;
    }
    if (!square) zone.formatContainer.locatedFormatGroup = 0;
    zone.angle = zone.GetAcrossAngle();
    return square ? 1 : 0;
}

// One corner inside the quad of a decoded code is enough to refuse the area. Only the area's
// corners are tested, so an area that surrounds a decoded code with all four corners outside it
// passes.
bool QtxImgROI::IsCodeAreaPostionValidAccordingToSucessDecodeResult(const QTX_CodeArea& area) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "IsCodeAreaPostionValidAccordingToSucessDecodeResult");
    const int32_t start = GetProcessCpuTimeMs();
    for (const auto& unit : m_codeAreaUnits) {
        const zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
        if (!result || result->GetBarcodeFormat() == kPatchCodeFormat) continue;
        // The quad is worked out once and cached on the unit; if the corners cannot be mapped, the
        // unit has no say in this call. The static_cast below relies on resultQuad holding a
        // VL_Quad.
        if (!unit->resultQuad) {
            VLPoint_<int> corners[4];
            const int w = m_binaryImage ? m_binaryImage->Cols() : 0, h = m_binaryImage ? m_binaryImage->Rows() : 0;
            if (!MapResultCornersToImage(*result, corners, 0, 0, w, h, std::max(1, m_scale))) continue;
            unit->resultQuad = VLRef<VLObjectBase>(new VL_Quad(corners));
        }
        const VL_Quad* quad = static_cast<const VL_Quad*>(unit->resultQuad.Get());
        if (logger.IsEnabled(9, VLLogger::kModeLogLines))
            logger.Log(9, "success code area %s", unit->area ? unit->area->ToString().c_str() : "");
        for (int i = 0; i < 4; ++i)
            if (quad->LocatePoint(area.corners[i], 1) != 5) return false;
    }
    logger.LogFuncEnd(1, "IsCodeAreaPostionValidAccordingToSucessDecodeResult", GetProcessCpuTimeMs() - start);
    return true;
}

// Builds the inverse matrix on first need; without one the area stays as it is. An area of a
// turned region must pass through here only once, since a second pass would turn it again.
void QtxImgROI::MapCodeAreaToUnrotatedImage(QTX_CodeArea& area) {
    if (m_rotationMatrix && !m_inverseRotationMatrix) InvertAffineToHomography(&m_inverseRotationMatrix, m_rotationMatrix.Get());
    if (!m_inverseRotationMatrix) return;
    // The inverse is a 3 x 3 matrix: the point mapping must take it as such.
    VLPoint_<int> mapped[4] = {area.corners[0], area.corners[1], area.corners[2], area.corners[3]};
    TransformPointsPerspective(area.corners, mapped, 4, m_inverseRotationMatrix.Get());
    area.SetCorners(mapped);
    // Adding 360 before the second remainder keeps negative sums in 0 to 359: -30 + 10 = -20
    // becomes 340.
    area.angle = (((m_rotationAngle + area.angle) % 360) + 360) % 360;
    TransformCodeAreaPatternPoints(&area, m_inverseRotationMatrix.Get(), 1, nullptr);
}

// Fits the zones one by one, thins out the accepted ones, then maps them to the unturned region.
// The thinning erases the same index from zones and out, so the two must match entry for entry.
// The mapping covers the whole of found. For both reasons found should arrive empty.
void QtxImgROI::FindBoundaryBySuspectedArea(CodeAreaRefList& zones, CodeAreaUnitList& found,
                                            CodeAreaBoundFinder& finder, int flag, CodeAreaRefList& inside) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "FindBoundaryBySuspectedArea");
    const int32_t start = GetProcessCpuTimeMs();
    logger.Log(9, "linesSuspectedLocInfoSet size %d", static_cast<int>(zones.size()));

    // Micro PDF417 zones go last, so that the accepted bounds of other families are already in
    // restricted when they are checked.
    std::stable_partition(zones.begin(), zones.end(), [](const VLRef<QTX_CodeArea>& z) {
        return !z || !(z->formatContainer.locatedFormatGroup & kMicroPDF417Group);
    });

    std::vector<QTX_CodeArea> restricted;
    CodeAreaUnitList pending;
    // With flag 1 the units wait in pending, to be ordered by score before they reach found.
    CodeAreaUnitList& out = flag == 1 ? pending : found;
    const size_t lowConfidenceBefore = m_lowConfidenceUnits.size();

    size_t i = 0;
    while (i < zones.size()) {
        VLRef<QTX_CodeArea> zone = zones[i];
        if (!zone) {
            zones.erase(zones.begin() + static_cast<long>(i));
            continue;
        }
        if (logger.IsEnabled(9, VLLogger::kModeLogLines))
            logger.Log(9, "one linesSuspectedLocInfoSet %s", zone->ToString().c_str());
        if (!IsCodeAreaPostionValidAccordingToSucessDecodeResult(*zone)) {
            zones.erase(zones.begin() + static_cast<long>(i));
            continue;
        }
        const int32_t group = zone->formatContainer.locatedFormatGroup;
        bool isInside = false;
        for (const QTX_CodeArea& bound : restricted) {
            if (!Contains(bound, *zone)) continue;
            const int32_t boundGroup = bound.formatContainer.locatedFormatGroup;
            // With no family in common the zone is handed back through inside instead of being
            // lost: group 1 within a bound of group 8 goes this way.
            if (!(group & boundGroup)) {
                inside.push_back(zone);
                isInside = true;
                break;
            }
            // A shared family ends the check here unless the zone is purely DataMatrix. Group 12
            // (QR and DataMatrix) inside a bound of group 4 is simply dropped.
            if (group != kDataMatrixGroup) {
                // A Micro PDF417 zone over an accepted area of other families: those families had
                // their try there, the Micro PDF417 one waits for the second round, not lost.
                if ((group & kMicroPDF417Group) && !(boundGroup & kMicroPDF417Group)) {
                    zone->formatContainer.locatedFormatGroup = kMicroPDF417Group;
                    inside.push_back(zone);
                }
                isInside = true;
                break;
            }
            // Below 80 the bound does not stop a DataMatrix zone, which goes on to the next bound
            // and may still be fitted.
            if (DataMatrixScore(bound) >= 80) {
                inside.push_back(zone);
                isInside = true;
                break;
            }
        }
        logger.Log(9, "suspectedAreaIsInsideCode %d, FoundBoundaryRestrictedArea size %d", isInside ? 1 : 0,
                   static_cast<int>(restricted.size()));
        if (!isInside) {
            for (const auto& low : m_lowConfidenceUnits) {
                if (!low || !low->area) continue;
                const bool contains = Contains(*low->area, *zone);
                logger.Log(9, "lowConfCodeArea suspectedAreaIsInsideCode %d, lowConfCodeArea size %d", contains ? 1 : 0,
                           static_cast<int>(m_lowConfidenceUnits.size()));
                // A parked unit blocks a zone only when the groups are equal; one shared bit is
                // not enough here.
                if (contains && low->area->formatContainer.locatedFormatGroup == group) {
                    isInside = true;
                    break;
                }
            }
        }
        logger.Log(9, "suspectedAreaIsInsideCode2 %d", isInside ? 1 : 0);
        if (isInside) {
            zones.erase(zones.begin() + static_cast<long>(i));
            continue;
        }

        VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(zone, m_binarizationCount));
        int result;
        // Postal zones are parked without fitting, and result 2 takes them out of zones below
        // unless the QR rescue accepts them.
        if (group & kPostalGroup) {
            m_lowConfidenceUnits.push_back(unit);
            result = 2;
        } else {
            result = PartitionBarcodeZone(finder, unit);
        }
        // Leaving here skips the thinning and the mapping, and with flag 1 found stays as it was
        // on entry.
        if (IsNeedExiting(this)) return;

        // The group is read from the zone again, because the value taken earlier dates from before
        // the fitting.
        if ((zone->formatContainer.locatedFormatGroup & kQRGroup) && result != 1) result = RescueSquareQRZone(*zone);
        if (result == 1) {
            restricted.push_back(*zone);
            // The copy kept for later checks grows by a quarter of the shorter mean side, but at
            // least 3, while the zone keeps its own corners: mean sides of 40 and 100 give 10, and
            // a shorter side of 8 gives 3.
            const float m = std::min((zone->edges[0].GetLength() + zone->edges[2].GetLength()) * 0.5f,
                                     (zone->edges[1].GetLength() + zone->edges[3].GetLength()) * 0.5f);
            restricted.back().Expand(std::max(3, static_cast<int>(m / 4)));
            out.push_back(unit);
            ++i;
        } else {
            zones.erase(zones.begin() + static_cast<long>(i));
        }
    }

    // Repeats and nested DataMatrix zones among what was accepted.
    for (size_t n = 0; n < zones.size(); ++n) {
        size_t k = n + 1;
        while (k < zones.size()) {
            bool same = false;
            // Of two matching areas the earlier stays. After the erase k does not advance, because
            // the next zone has moved into its place.
            if (IsSameCodeArea(*zones[n], *zones[k], 3, 3, &same, false)) {
                zones.erase(zones.begin() + static_cast<long>(k));
                if (k < out.size()) out.erase(out.begin() + static_cast<long>(k));
                continue;
            }
            if (zones[n]->formatContainer.locatedFormatGroup == kDataMatrixGroup &&
                zones[k]->formatContainer.locatedFormatGroup == kDataMatrixGroup &&
                (Contains(*zones[n], *zones[k]) || Contains(*zones[k], *zones[n]))) {
                // A tie keeps zone n. Scores of 70 for n and 85 for k drop n, and the zone that
                // moves into its place is compared afresh with those after it.
                const bool keepN = DataMatrixScore(*zones[n]) >= DataMatrixScore(*zones[k]);
                const size_t drop = keepN ? k : n;
                zones.erase(zones.begin() + static_cast<long>(drop));
                if (drop < out.size()) out.erase(out.begin() + static_cast<long>(drop));
                if (!keepN) {
                    k = n + 1;  // zone n is gone: the next zone takes its place
                    if (n >= zones.size()) break;
                    continue;
                }
                continue;
            }
            ++k;
        }
    }

    for (size_t z = 0; z < zones.size(); ++z) {
        const QTX_CodeArea& zone = *zones[z];
        if (!(zone.formatContainer.locatedFormatGroup & kMicroPDF417Group) || zone.moduleEstimate < 0) continue;
        const float side = std::min(zone.edges[0].GetLength(), zone.edges[2].GetLength());
        // The side is measured in modules: 60 with a module of 5 gives 12 and the zone goes, while
        // 30 gives 6 and it stays. An estimate of 0 makes any positive side tall. The loop ends
        // after the first removal.
        const bool tall = zone.moduleEstimate == 0 ? side > 0 : side / zone.moduleEstimate >= 8;
        if (tall) {
            zones.erase(zones.begin() + static_cast<long>(z));
            if (z < out.size()) out.erase(out.begin() + static_cast<long>(z));
            break;
        }
    }

    if (flag == 1) {
        if (pending.size() == 1) {
            found.push_back(pending.front());
        } else {
            std::vector<std::pair<int, VLRef<QTXCodeAreaUnit>>> keyed;
            for (size_t z = 0; z < pending.size(); ++z) {
                const QTX_CodeArea& a = *pending[z]->area;
                // Zones without the 1D bit keep -1 and their relative order. A 1D score of 90
                // becomes 590 in class 0, 290 in class 1 and stays 90 otherwise; the scores fit a
                // signed byte, so class 0 comes before class 1 whatever they are.
                int key = -1;
                if (a.formatContainer.locatedFormatGroup & 1) {
                    key = OnedScore(a);
                    if (a.lowConfidenceClass == 1) key += 200;
                    if (a.lowConfidenceClass == 0) key += 500;
                }
                keyed.emplace_back(key, pending[z]);
            }
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (auto& k : keyed) found.push_back(k.second);
        }
    }
    // Both drivers hand these units to the decode stage, which takes areas in the region's own
    // orientation; units parked by an earlier call are mapped already.
    for (auto& u : found)
        if (u && u->area) MapCodeAreaToUnrotatedImage(*u->area);
    for (size_t k = lowConfidenceBefore; k < m_lowConfidenceUnits.size(); ++k)
        if (m_lowConfidenceUnits[k] && m_lowConfidenceUnits[k]->area)
            MapCodeAreaToUnrotatedImage(*m_lowConfidenceUnits[k]->area);
    logger.LogFuncEnd(1, "FindBoundaryBySuspectedArea", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
