// The connected-blocks localisation mode: classifies the contour blocks of a region's binary
// image and turns them, family by family, into bounded areas for the decode stage.
#include <algorithm>
#include <cmath>
#include <utility>

#include "blocks/BullsEyeRingFinders.h"
#include "blocks/ContourClassifier.h"
#include "classify/CodeAreaBoundFinder.h"
#include "contour/ContourIndexes.h"
#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "locate/BlurredBullseyeSearch.h"
#include "locate/BlurredFinderSearch.h"
#include "locate/DMContourLocator.h"
#include "locate/OneDContourLocator.h"
#include "locate/QRContourLocator.h"
#include "locate/ZoneLocator.h"
#include "modules/QTXModuleLoader.h"
#include "postal/PostalCodeContourLocator.h"
#include "region/CodeRangeJudgement.h"
#include "region/ConnBlocksDriver.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"
#include "region/RegionDebugImages.h"

namespace velorin {
namespace qtx {

namespace {

// These masks pick which passes run, and they overlap. Bit 0x20000 lies in both kOnedPassWord1 and
// kDataBarFormats, so a format with that bit goes through the bar pass and the DataBar pass.
// kQRFormats is kQRCodeFormat plus bit 0x40000000, and the grey-image finder search needs the
// kQRCodeFormat bit itself.
constexpr uint32_t kOnedPassWord1 = 0x823A07FFu;
constexpr uint32_t kOnedPassWord2 = 0x1F0000Cu;
constexpr uint32_t kQRFormats = 0x44000000u;
constexpr uint32_t kQRCodeFormat = 0x04000000u;
constexpr uint32_t kDataMatrixFormat = 0x8000000u;
constexpr uint32_t kAztecFormat = 0x10000000u;
constexpr uint32_t kMaxiCodeFormat = 0x20000000u;
constexpr uint32_t kDataBarFormats = 0x3F800u;
constexpr int32_t kPatchCodeFormat = 0x40000;
constexpr int kConnectedBlocksMode = 2;
constexpr int kBlockIndexLog2 = 4;

// The test is one-sided: it asks whether the centre of an earlier success falls on the candidate,
// with any LocatePoint result but 5 counting as a hit. A large candidate around a small decoded
// code is dropped, while a small candidate in the corner of a large decoded area, away from its
// centre, still gets its decode.
bool OnAnyArea(const VL_Quad& area, const std::vector<VLRef<QTX_CodeArea>>& successes) {
    for (const auto& s : successes)
        if (s && area.LocatePoint(s->GetCenter(), 1) != 5) return true;
    return false;
}

// Debug canvases of one driver call; drawing does nothing when the canvas is off.
struct DriverCanvases {
    VLMatrix assembled, located;
    bool on = false;
    void Outline(VLMatrix& canvas, const QTX_CodeArea& area) {
        if (on) DrawCodeArea(&canvas, area, 1);
    }
};

}  // namespace

// Only side lengths are compared, never angles, so a slanted rhombus passes. With sides 100, 110,
// 95, 90 and tolerance 0.2 the ratios are 90/95 = 0.95, 95/100 = 0.95 and 110/100 = 1.1, all
// between 0.8 and 1.2. A second side of 125 gives 1.25 and fails. The bounds are strict, so a
// tolerance of 0 accepts nothing.
bool IsQuadNearlySquare(const VLPoint_<int> p[4], float tolerance) {
    if (tolerance < 0.0f || tolerance > 1.0f) tolerance = 0.2f;
    auto len = [](const VLPoint_<int>& a, const VLPoint_<int>& b) {
        return std::hypot(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
    };
    const float s0 = len(p[0], p[1]), s1 = len(p[1], p[2]), s2 = len(p[2], p[3]), s3 = len(p[3], p[0]);
    // s0 and s2 are the divisors below, so a quad in which either has collapsed to a point is
    // turned down before the division.
    if (s0 <= 0 || s2 <= 0) return false;
    const float lo = 1.0f - tolerance, hi = 1.0f + tolerance;
    auto within = [&](float r) { return r > lo && r < hi; };
    return within(s3 / s2) && within(s2 / s0) && within(s1 / s0);
}

// Areas are computed once into keys, sorted upwards and written back from the end, which also
// reverses ties: areas 5, 9, 5 at indices 0, 1, 2 sort to 0, 2, 1 and come out as 1, 2, 0. A null
// entry counts as area 0 and so goes behind any area above 0.
void SortQuadsByArea(std::vector<VLRef<QTX_CodeArea>>& quads) {
    if (quads.size() < 2) return;
    std::vector<std::pair<float, size_t>> keyed;
    for (size_t i = 0; i < quads.size(); ++i)
        keyed.emplace_back(quads[i] ? static_cast<float>(quads[i]->GetArea()) : 0.0f, i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<float, size_t>& a, const std::pair<float, size_t>& b) { return a.first < b.first; });
    std::vector<VLRef<QTX_CodeArea>> sorted(quads.size());
    for (size_t k = 0; k < keyed.size(); ++k) sorted[quads.size() - 1 - k] = quads[keyed[k].second];
    quads.swap(sorted);
}

// Each unit joins m_codeAreaUnits after its decode, whether or not it was read, because later
// passes and the masking step look there for results. The stop rule is checked only after a
// successful decode, and an exit request leaves the remaining units out of the list.
void QtxImgROI::DecodeCodeAreaUnits(CodeAreaUnitList& units) {
    CImageParameters* params = m_imageParameters.Get();
    for (size_t i = 0; i < units.size(); ++i) {
        if (IsNeedExiting(this)) return;
        const bool decoded = DecodeCodeArea(units[i], m_undecodedResults, "ConnBox");
        m_codeAreaUnits.push_back(units[i]);
        if (decoded && FilterResultsAndCheckStop(*this, params, m_runTimeParameter.Get(), false, false)) return;
    }
}

// Works in one index space: 0 to na-1 are the 1D blocks and na to na+nb-1 the postal ones, so with
// 3 and 2 blocks index 3 is the first postal block. The used flags follow the same numbering and
// are handed to the assembler and both locators, which keeps blocks from being taken twice.
void QtxImgROI::AssembleOnedZonesFromBlocks(CodeAreaRefList& zones) {
    const int na = static_cast<int>(m_oneDBlocks.size());
    const int nb = static_cast<int>(m_postalBlocks.size());
    std::vector<uint8_t> used(static_cast<size_t>(na + nb), 0);
    if (!m_blockIndex && m_binaryImage)
        m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(
            new VLSpatialIndexOfPolygons(m_binaryImage->Rows(), m_binaryImage->Cols(), kBlockIndexLog2));
    QTX1DContourLocator onedLocator(this);
    QTXPostalCodeContourLocator postalLocator(this);
    std::vector<ZoneSearchEntry> entries(1);
    entries[0].index = m_blockIndex;

    CImageParameters* params = m_imageParameters.Get();
    const uint32_t word1 = params->GetBarcodeFormatIds();
    const uint32_t postalWord = params->GetBarcodeFormatIds_2();
    // This mask equals kOnedPassWord1 joined with kDataBarFormats, so a request for DataBar also
    // counts as other 1D here. Bit 0x4 of the second word belongs on the 1D side too; the
    // remaining bits of kOnedPassWord2 are exactly those of postalRequested.
    const bool other1D = (word1 & 0x823BFFFFu) != 0 || (postalWord & 0x4u) != 0;
    const bool fourStateOnly = (postalWord & 0x1900000u) != 0 && !other1D;
    const bool postalRequested = (postalWord & 0x1F00008u) != 0;

    ContourBlockZone zone;
    for (int i = 0; i < na; ++i) {
        // Blocks shorter than 10 start no zone in this first pass. Those of length 5 to 9 get
        // their turn in the second pass, once the longer blocks have had first claim; a block of
        // length 4 never starts a zone.
        if (used[static_cast<size_t>(i)] || m_oneDBlocks[static_cast<size_t>(i)].length < 10) continue;
        zone.Reset();
        bool isPostal, barTest;
        // With only these postal formats requested, the single block is the whole zone and goes to
        // the postal locator without any grouping or bar test.
        if (fourStateOnly) {
            zone.blocks.push_back(i);
            isPostal = true;
            barTest = true;
        } else {
            QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(this, i, zone, entries, false, used.data());
            // Zones of one or two blocks skip the bar-contour test and go to the postal locator
            // with isPostal false. Other zones must pass the test first, and then go in with
            // isPostal true.
            if (zone.blocks.size() == 1 || zone.blocks.size() == 2) {
                barTest = true;
                isPostal = false;
            } else {
                barTest = LocatePostalCodeByBarContours(this, zone);
                isPostal = true;
            }
        }
        if (postalRequested && barTest)
            postalLocator.LocatePostalCode(m_lowConfidenceUnits, m_binarizationCount, zone, 0, used.data(), isPostal);
        // The 1D locator runs after the postal one on the same zone and the same flags, so
        // swapping the two calls would change which of them gets first claim on the blocks.
        if (other1D) onedLocator.LocateOneDCodeArea(zones, i, zone, used.data());
        if (IsNeedExiting(this)) return;
    }
    if (IsNeedExiting(this)) return;
    if (!postalRequested) {
        SortQuadsByArea(zones);
        return;
    }
    // Retries what the first pass left unused, with the assembler's flag set to true and the
    // bar-contour test required for each zone. It returns false on an exit request so that the
    // caller skips the remaining range and the final sort. Only postal codes are sought here; the
    // zones list gains nothing.
    auto secondPass = [&](int first, int end, int minLength, int maxLength) {
        for (int b = first; b < end; ++b) {
            const CodeConnBlock* block = QTXBarcodeZoneLocatorBase::GetBlock(*this, b);
            if (!block || used[static_cast<size_t>(b)] || block->length < minLength || block->length > maxLength) continue;
            zone.Reset();
            QTXBarcodeZoneContourLocator::AssembleZoneFromBlocks(this, b, zone, entries, true, used.data());
            if (LocatePostalCodeByBarContours(this, zone))
                postalLocator.LocatePostalCode(m_lowConfidenceUnits, m_binarizationCount, zone, 0, used.data(), true);
            if (IsNeedExiting(this)) return false;
        }
        return true;
    };
    if (!secondPass(0, na, 5, 9)) return;
    if (!secondPass(na, na + nb, 5, INT32_MAX)) return;
    SortQuadsByArea(zones);
}

void QtxImgROI::ReadBarCodeByConnBox() {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarCodeByConnBox");
    const int32_t start = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (!params || !m_binaryImage) return;

    // A contour set found among the intermediate results is put in place before the classifier is
    // built, so that classification can start from it. A set already present is kept.
    if (m_decodeFromIntermediateResults && !m_contourSet) {
        VLRef<ContourptsAndHierarchySet> set = FindIntermediateContourSet(m_intermediateResults);
        if (set) m_contourSet = set;
    }
    {
        QTXContourClassifier classifier(this);
        classifier.ClassifyContours();
    }
    if (IsNeedExiting(this)) return;

    if ((params->GetIntermediateResultTypes() & IRT_CONTOUR) && m_contourSet)
        SaveContourSetIntermediateResult(m_contourSet, params, run, m_roiId, m_scale);

    CodeAreaBoundFinder finder(this);

    DriverCanvases canvases;
    VLMatrix blocks;
    if (MakeDebugCanvas(m_binaryImage.Get(), 6, blocks)) {
        for (const auto& b : m_oneDBlocks) DrawPolygon(&blocks, b.corners, 4, 0, 255, 0, false);
        for (const auto& b : m_qrBlocks) DrawPolygon(&blocks, b.corners, 4, 0, 0, 255, false);
        for (const auto& b : m_aztecBlocks) DrawPolygon(&blocks, b.corners, 4, 0, 255, 255, false);
        logger.Log(6, "ConnBlock_CodeBlocks.png");
        SaveDebugImage(&VLMatrix::SaveToFile, &blocks, 6, "%s", "ConnBlock_CodeBlocks.png");
    }
    // One flag guards both canvases, so it is set only when both could be made; Outline may then
    // draw on either without a further check.
    canvases.on = MakeDebugCanvas(m_binaryImage.Get(), 1, canvases.assembled) &&
                  MakeDebugCanvas(m_binaryImage.Get(), 1, canvases.located);

    if (!m_blockIndex)
        m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(
            new VLSpatialIndexOfPolygons(m_binaryImage->Rows(), m_binaryImage->Cols(), kBlockIndexLog2));

    const uint32_t word1 = params->GetBarcodeFormatIds();
    const uint32_t word2 = params->GetBarcodeFormatIds_2();
    const bool localizeOnly = params->GetTerminatePhase() == TP_BARCODE_LOCALIZED;
    const bool saveZones = (params->GetIntermediateResultTypes() & IRT_TYPED_BARCODE_ZONE) != 0;
    // Saving depends on the IRT_TYPED_BARCODE_ZONE bit. In a localise-only run without that bit
    // the passes still search, but no zone is stored. The region's origin goes along as offset
    // because areas here are relative to the region.
    auto saveZone = [&](const QTX_CodeArea& area) {
        if (!saveZones) return;
        const VLPoint_<int> offset(m_roiRect.x, m_roiRect.y);
        SaveIntermediateResult(BuildTypedBarcodeZoneResult(area, m_scale, run, &offset), params, run);
    };
    auto finished = [&]() { return FilterResultsAndCheckStop(*this, params, run, false, false); };
    // Bounds and decodes the zones, then once more the zones found lying inside them.
    auto boundAndDecode = [&](CodeAreaRefList& zones) {
        CodeAreaUnitList found;
        CodeAreaRefList inside;
        FindBoundaryBySuspectedArea(zones, found, finder, 0, inside);
        for (const auto& u : found) canvases.Outline(canvases.located, *u->area);
        DecodeCodeAreaUnits(found);
        if (inside.empty() || finished()) return;
        CodeAreaUnitList found2;
        CodeAreaRefList dropped;
        FindBoundaryBySuspectedArea(inside, found2, finder, 0, dropped);
        for (const auto& u : found2) canvases.Outline(canvases.located, *u->area);
        DecodeCodeAreaUnits(found2);
    };
    const std::vector<BarcodeColourModeEntry>& colourModes = m_barcodeColourModes;
    auto applyColourMode = [](QTX_CodeArea& area, const BarcodeColourModeEntry& mode) {
        area.barcodeColourMode = mode.Mode;
        area.lightReflection = mode.LightReflection;
    };
    const std::vector<VLContourInfo>& contourInfos = GetContourInfos();
    // The excluded flag is the one MaskContourWithChildren sets when a decoded code is masked. A
    // block with a negative or out-of-range contour index has no record to consult and counts as
    // unused.
    auto contourUsed = [&contourInfos](const CodeConnBlock& block) {
        return block.contourIndex >= 0 && static_cast<size_t>(block.contourIndex) < contourInfos.size() &&
               contourInfos[static_cast<size_t>(block.contourIndex)].excluded;
    };
    // The decode stage takes areas in the region's own orientation; in a region turned by the
    // text filter they were located in the turned image. The located area itself stays put for
    // the other colour modes and the overlap tests of this pass.
    auto decodeLocated = [&](const VLRef<QTXCodeAreaUnit>& unit) {
        if (m_rotationMatrix && unit->area) {
            VLRef<QTX_CodeArea> mapped = unit->area->Clone();
            MapCodeAreaToUnrotatedImage(*mapped);
            unit->area = mapped;
        }
        return DecodeCodeArea(unit, m_undecodedResults, "ConnBox");
    };
    // Whether the grey image has no sharp edge; measured once per call.
    float sharpness = -1.0f;
    // The negative start value means not yet measured. Later calls ignore their argument and reuse
    // the first result, which holds because the QR and Aztec passes both hand in
    // m_binarizationSource; a different image would need its own cache.
    auto blurredEdges = [&sharpness](const VLMatrix& grey) {
        if (sharpness < 0.0f) sharpness = RowEdgeSharpness(grey);
        return sharpness < kBlurredEdgeSharpness;
    };
    // A new area of the image's size for one block and colour mode.
    auto newBlockUnit = [&](const BarcodeColourModeEntry& mode, int32_t group, float moduleSize, int32_t angle) {
        VLRef<QTXCodeAreaUnit> unit(
            new QTXCodeAreaUnit(m_binaryImage->Cols(), m_binaryImage->Rows(), m_binarizationCount));
        applyColourMode(*unit->area, mode);
        unit->area->formatContainer.locatedFormatGroup = group;
        unit->area->moduleSize = moduleSize;
        unit->area->angle = angle;
        return unit;
    };

    // 1D, PDF417 and postal bars.
    if ((word1 & kOnedPassWord1) || (word2 & kOnedPassWord2)) {
        logger.Log(6, "Connblock onedpdf417 blocks count %d", static_cast<int>(m_oneDBlocks.size()));
        // The index is shared with the DataBar pass and carries positions in a block list, so it
        // must be emptied before another list is inserted; leftovers would point at the wrong
        // blocks.
        m_blockIndex->Clear();
        InsertBlocksToSpatialIndex(*m_blockIndex, m_oneDBlocks, GetContourInfos(), 1, &m_postalBlocks);
        CodeAreaRefList zones;
        AssembleOnedZonesFromBlocks(zones);
        if (IsNeedExiting(this)) return;
        for (const auto& z : zones) canvases.Outline(canvases.assembled, *z);
        if (localizeOnly) {
            for (const auto& z : zones) saveZone(*z);
        } else {
            for (const BarcodeColourModeEntry& mode : colourModes) {
                for (auto& z : zones) applyColourMode(*z, mode);
                CodeAreaRefList pass = std::move(zones);
                zones.clear();
                boundAndDecode(pass);
            }
        }
    }

    // QR and Micro QR.
    if ((word1 & kQRFormats) && !finished()) {
        logger.Log(6, "Connblock qr blocks count %d", static_cast<int>(m_qrBlocks.size()));
        QTXQRContourLocator locator(this);
        CodeAreaRefList assembled;
        // A bull's-eye ring that passed the finder test would grow a QR area over the whole
        // MaxiCode symbol and pay every deblur on it: it is left out of the assembly.
        std::vector<CodeConnBlock> allFinders;
        if (!m_maxiCodeBlocks.empty()) {
            std::vector<CodeConnBlock> finders = FindersOffBullsEyes(m_qrBlocks, m_maxiCodeBlocks, GetHierarchy());
            // The shorter finder list stands in for m_qrBlocks only while the locator assembles.
            // Equal sizes are taken to mean that nothing was dropped, in which case allFinders
            // stays empty and no swap takes place.
            if (finders.size() != m_qrBlocks.size()) allFinders = std::exchange(m_qrBlocks, std::move(finders));
        }
        locator.GetAssembledQRCodeArea(assembled);
        // Restoring the full list has to come before the blur check below. If all finders sat on
        // bull's eyes, the reduced list would be empty and the check would wrongly conclude that
        // the region has no finder contour.
        if (!allFinders.empty()) m_qrBlocks = std::move(allFinders);
        // Blur closes the finders' thin rings, leaving no finder contour: look for the finders in
        // the grey image, only when the region has no finder contour and no sharp edge.
        const VLMatrix* grey = m_binarizationSource.Get();
        // Areas found in the grey image are used directly as areas of the binary image, hence the
        // demand for equal sizes. The cheap conditions come first, so sharpness is measured only
        // when a search is really possible.
        if (assembled.empty() && m_qrBlocks.empty() && (word1 & kQRCodeFormat) && grey && m_binaryImage &&
            grey->Cols() == m_binaryImage->Cols() && grey->Rows() == m_binaryImage->Rows() && blurredEdges(*grey)) {
            for (const QTX_CodeArea& a : AreasFromBlurredFinders(FindBlurredFinders(*grey), grey->Cols(), grey->Rows()))
                assembled.push_back(VLRef<QTX_CodeArea>(new QTX_CodeArea(a)));
        }
        logger.Log(6, "Connblock qr assembled count %d", static_cast<int>(assembled.size()));
        if (localizeOnly) {
            for (const auto& a : assembled) saveZone(*a);
        } else {
            std::vector<VLRef<QTX_CodeArea>> successes;
            CodeAreaUnitList deferred;
            bool stop = false;
            for (size_t k = 0; k < assembled.size() && !stop; ++k) {
                for (const BarcodeColourModeEntry& mode : colourModes) {
                    if (finished()) {
                        stop = true;
                        break;
                    }
                    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(assembled[k], m_binarizationCount));
                    applyColourMode(*unit->area, mode);
                    canvases.Outline(canvases.assembled, *unit->area);
                    unit->area->localisationMode = kConnectedBlocksMode;
                    // Stricter than the other passes, which drop an area only on a result of 0:
                    // here any result but 1 drops it.
                    if (PartitionBarcodeZone(finder, unit) != 1) continue;
                    // The shape is judged on the corners as they stand after partitioning. Areas
                    // that fail it wait until the near-square ones have been decoded, so that a
                    // doubtful area overlapping a code already read can be dropped without a
                    // decode.
                    if (!IsQuadNearlySquare(unit->area->corners, 0.2f)) {
                        deferred.push_back(unit);
                        continue;
                    }
                    canvases.Outline(canvases.located, *unit->area);
                    // This also ends the colour-mode loop early in effect: once one mode has read
                    // the code, the same area in the next mode covers the centre of that success
                    // and is skipped.
                    if (OnAnyArea(*unit->area, successes)) continue;
                    if (logger.IsEnabled(9, VLLogger::kModeLogLines))
                        logger.Log(9, "Connblock QR decode loc %d codeArea %s", static_cast<int>(k),
                                   unit->area->ToString().c_str());
                    const VLRef<QTX_CodeArea> located = unit->area;
                    if (decodeLocated(unit)) successes.push_back(located);
                    m_codeAreaUnits.push_back(unit);
                }
            }
            for (size_t i = 0; i < deferred.size(); ++i) {
                if (finished()) break;
                const VLRef<QTXCodeAreaUnit>& unit = deferred[i];
                canvases.Outline(canvases.located, *unit->area);
                // A deferred area must also carry a non-zero format group to be worth a decode;
                // near-square areas are not asked for one.
                if (OnAnyArea(*unit->area, successes) || unit->area->formatContainer.locatedFormatGroup == 0) continue;
                if (logger.IsEnabled(9, VLLogger::kModeLogLines))
                    logger.Log(9, "Connblock QR decode loc %d codeArea %s", static_cast<int>(i),
                               unit->area->ToString().c_str());
                const VLRef<QTX_CodeArea> located = unit->area;
                if (decodeLocated(unit)) successes.push_back(located);
                m_codeAreaUnits.push_back(unit);
            }
        }
    }

    // DataMatrix.
    if ((word1 & kDataMatrixFormat) && !finished()) {
        QTXDMContourLocator locator(this);
        std::vector<CodeConnBlock>& blocks = locator.LocateDMBlocks();
        logger.Log(6, "Connblock dataMatrix blocks count %d", static_cast<int>(blocks.size()));
        bool stop = false;
        for (size_t t = 0; t < blocks.size() && !stop; ++t) {
            logger.Log(9, "current dm block index %d", static_cast<int>(t));
            if (IsNeedExiting(this)) break;
            const CodeConnBlock& block = blocks[t];
            if (contourUsed(block)) continue;
            // One corner on an area that already gave a result is enough to skip the block. Patch
            // code results are ignored, so a DataMatrix block lying on a patch code is still
            // tried.
            bool onDecoded = false;
            for (const auto& u : m_codeAreaUnits) {
                const zxing::Result* r = u ? GetUnitResult(*u) : nullptr;
                if (!r || r->GetBarcodeFormat() == kPatchCodeFormat || !u->area) continue;
                for (int c = 0; c < 3 && !onDecoded; ++c)
                    if (u->area->LocatePoint(block.corners[c], 1) != 5) onDecoded = true;
                if (onDecoded) break;
            }
            if (onDecoded) continue;
            for (const BarcodeColourModeEntry& mode : colourModes) {
                if (finished()) {
                    stop = true;
                    break;
                }
                VLRef<QTXCodeAreaUnit> unit = newBlockUnit(mode, 4, 0.0f, 0);
                // This reference names the area the unit holds now. In a turned region
                // decodeLocated replaces that area with a mapped clone, so the reference must not
                // be used after that call.
                QTX_CodeArea& area = *unit->area;
                VLPoint_<int> corners[4] = {block.corners[0], block.corners[1], block.corners[2], block.corners[3]};
                // Corner 1 is rebuilt from the other three so that the quad becomes a
                // parallelogram. Corners 0, 2 and 3 at (10,10), (50,52) and (12,50) give
                // (10+50-12, 10+52-50) = (48,12).
                corners[1] = VLPoint_<int>(corners[0].x + corners[2].x - corners[3].x,
                                           corners[0].y + corners[2].y - corners[3].y);
                area.SetCorners(corners);
                canvases.Outline(canvases.assembled, area);
                VLRect box{0, 0, 0, 0};
                ComputePointsBoundingRect(corners, 4, box);
                // Five pixels of margin on each side: x 20 and width 40 become 15 and 50. Near the
                // left or top border the origin stops at 0 while the size still grows by the full
                // 10.
                box.x = std::max(0, box.x - 5);
                box.y = std::max(0, box.y - 5);
                box.width += 10;
                box.height += 10;
                VLRect tighter;
                int scaleHint = 1;
                // Only the verdict is used. It comes before the localise-only branch, so saved
                // zones have passed the same filter as decoded ones.
                if (!JudgeCodeRange(*m_binaryImage, box, tighter, scaleHint, true)) continue;
                area.localisationMode = kConnectedBlocksMode;
                if (localizeOnly) {
                    saveZone(area);
                    continue;
                }
                if (PartitionBarcodeZone(finder, unit) == 0) continue;
                canvases.Outline(canvases.located, area);
                decodeLocated(unit);
                m_codeAreaUnits.push_back(unit);
            }
        }
    }

    // Aztec.
    if ((word1 & kAztecFormat) && !finished()) {
        std::vector<VLRef<QTX_CodeArea>> successes;
        bool stop = false;
        // Blur closes the bull's eye's rings as it does a finder's: the bull's eyes from the grey
        // image, only when the region has no bull's-eye contour, no sharp edge and no code read
        // yet (a blurred photo of another code would pay the search for nothing).
        const VLMatrix* grey = m_binarizationSource.Get();
        const bool nothingRead = std::none_of(m_codeAreaUnits.begin(), m_codeAreaUnits.end(),
                                              [](const VLRef<QTXCodeAreaUnit>& u) { return u && u->result; });
        std::vector<QTX_CodeArea> blurred;
        // Requiring an empty m_aztecBlocks means that at most one of the two loops below has work:
        // either areas from the grey image or contour blocks.
        if (m_aztecBlocks.empty() && nothingRead && grey && m_binaryImage && grey->Cols() == m_binaryImage->Cols() &&
            grey->Rows() == m_binaryImage->Rows() && blurredEdges(*grey))
            blurred = AreasFromBlurredBullseyes(FindBlurredBullseyes(*grey), grey->Cols(), grey->Rows());
        logger.Log(6, "Connblock aztec blurred bullseyes %d", static_cast<int>(blurred.size()));
        for (size_t k = 0; k < blurred.size() && !stop; ++k) {
            for (const BarcodeColourModeEntry& mode : colourModes) {
                if (finished()) {
                    stop = true;
                    break;
                }
                VLRef<QTXCodeAreaUnit> unit(
                    new QTXCodeAreaUnit(VLRef<QTX_CodeArea>(new QTX_CodeArea(blurred[k])), m_binarizationCount));
                applyColourMode(*unit->area, mode);
                canvases.Outline(canvases.assembled, *unit->area);
                unit->area->localisationMode = kConnectedBlocksMode;
                if (localizeOnly) {
                    saveZone(*unit->area);
                    continue;
                }
                if (PartitionBarcodeZone(finder, unit) == 0) continue;
                canvases.Outline(canvases.located, *unit->area);
                const VLRef<QTX_CodeArea> located = unit->area;
                if (decodeLocated(unit)) successes.push_back(located);
                m_codeAreaUnits.push_back(unit);
            }
        }
        for (size_t b = 0; b < m_aztecBlocks.size() && !stop; ++b) {
            if (IsNeedExiting(this)) break;
            const CodeConnBlock& block = m_aztecBlocks[b];
            if (contourUsed(block)) continue;
            // The overlap test sits outside the colour-mode loop, so a block read in one mode is
            // still tried in the others unless finished() stops it. Only blocks that come later
            // are skipped because of that success.
            bool onSuccess = false;
            for (const auto& s : successes)
                for (int c = 0; c < 4 && !onSuccess; ++c)
                    if (s->LocatePoint(block.corners[c], 1) != 5) onSuccess = true;
            if (onSuccess) continue;
            for (const BarcodeColourModeEntry& mode : colourModes) {
                if (finished()) {
                    stop = true;
                    break;
                }
                VLRef<QTXCodeAreaUnit> unit = newBlockUnit(mode, 16, block.moduleSize, block.angle);
                QTX_CodeArea& area = *unit->area;
                area.SetCorners(block.corners);
                area.aztecModuleSize = block.moduleSize;
                area.aztecCentreX = block.centre.x;
                area.aztecCentreY = block.centre.y;
                for (int c = 0; c < 4; ++c) area.aztecCorners[c] = block.corners[c];
                area.aztecKind = block.isCompact ? 1 : 0;
                canvases.Outline(canvases.assembled, area);
                area.localisationMode = kConnectedBlocksMode;
                if (localizeOnly) {
                    saveZone(area);
                    continue;
                }
                if (PartitionBarcodeZone(finder, unit) == 0) continue;
                if (canvases.on) DrawPolygon(&canvases.located, area.corners, 4, 255, 255, 0, false);
                const VLRef<QTX_CodeArea> located = unit->area;
                if (decodeLocated(unit)) successes.push_back(located);
                m_codeAreaUnits.push_back(unit);
            }
        }
    }

    // MaxiCode.
    if ((word1 & kMaxiCodeFormat) && !finished()) {
        CodeAreaRefList candidates;
        // The search is handed the units collected so far, so it belongs after the passes that
        // fill that list.
        QTXModuleLoader::GetInstance().LocateMaxiCodeZones(&candidates, this, &m_codeAreaUnits);
        if (localizeOnly) {
            for (const auto& c : candidates) saveZone(*c);
        } else {
            bool stop = false;
            for (size_t k = 0; k < candidates.size() && !stop; ++k) {
                // A null candidate ends the whole loop, not just its own turn.
                if (IsNeedExiting(this) || !candidates[k]) break;
                for (const BarcodeColourModeEntry& mode : colourModes) {
                    if (finished()) {
                        stop = true;
                        break;
                    }
                    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(candidates[k], m_binarizationCount));
                    applyColourMode(*unit->area, mode);
                    unit->area->localisationMode = kConnectedBlocksMode;
                    if (PartitionBarcodeZone(finder, unit) == 0) continue;
                    if (canvases.on) DrawPolygon(&canvases.located, unit->area->corners, 4, 255, 255, 0, false);
                    decodeLocated(unit);
                    m_codeAreaUnits.push_back(unit);
                }
            }
        }
    }

    // GS1 DataBar.
    if ((word1 & kDataBarFormats) && !finished()) {
        // Refilled with the DataBar blocks alone, since the bar pass may have left its own blocks
        // in the index. The index must be ready before the zone search is called.
        m_blockIndex->Clear();
        InsertBlocksToSpatialIndex(*m_blockIndex, m_dataBarBlocks, GetContourInfos(), 1, nullptr);
        CodeAreaRefList zones;
        QTXModuleLoader::GetInstance().LocateDataBarZones(&zones, this);
        if (localizeOnly) {
            for (const auto& z : zones) saveZone(*z);
        } else {
            boundAndDecode(zones);
        }
    }

    if (canvases.on) {
        // Low-confidence units, which the postal locator is given to fill, do not pass through
        // Outline and are therefore drawn here at the end.
        for (const auto& u : m_lowConfidenceUnits)
            if (u && u->area) DrawCodeArea(&canvases.located, *u->area, 1);
        logger.Log(1, "[D270]Assembled_ConnBlock_CodeArea.png");
        SaveDebugImage(&VLMatrix::SaveToFile, &canvases.assembled, 1, "%s", "[D270]Assembled_ConnBlock_CodeArea.png");
        logger.Log(1, "[D330]Connblock_LocatedAreas.png");
        SaveDebugImage(&VLMatrix::SaveToFile, &canvases.located, 1, "%s", "[D330]Connblock_LocatedAreas.png");
    }
    logger.LogFuncEnd(1, "ReadBarCodeByConnBox", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
