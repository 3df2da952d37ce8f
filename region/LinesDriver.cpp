// The lines localisation mode: code areas assembled from the straight contour lines of a
// region's binary image, bounded and handed to the decode stage.
#include "blocks/ContourClassifier.h"
#include "classify/CodeAreaBoundFinder.h"
#include "core/VLLogger.h"
#include "imaging/PixelFilters.h"
#include "modules/QTXModuleLoader.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"
#include "region/RegionDebugImages.h"
#include "region/TextFilter.h"

namespace velorin {
namespace qtx {

namespace {

// Written as the localisation mode into the line-segment record this driver saves.
constexpr int kLinesMode = 8;

// The name is passed as an argument to "%s", so a percent sign in it is not read as a format.
void SaveCanvas(VLMatrix& canvas, const char* name) {
    VLLogger::GetInstance().Log(1, "%s", name);
    SaveDebugImage(&VLMatrix::SaveToFile, &canvas, 1, "%s", name);
}

}  // namespace

// True means the region now uses the lines of an earlier result and extraction can be skipped. On
// false, neither the lines nor the index have been changed.
bool QtxImgROI::TakeIntermediateLineSegments() {
    if (!m_decodeFromIntermediateResults) return false;
    VLObjectBase* held = FindIntermediateReference(m_intermediateResults, IRT_LINE_SEGMENT);
    // The cast also covers a search that found nothing: null stays null, and a held object of
    // another class becomes null.
    VLVector<VL_ContourLine>* set = dynamic_cast<VLVector<VL_ContourLine>*>(held);
    if (!set) return false;
    // The set is shared with the input record, not copied, so a change to these lines shows there
    // too.
    m_contourLines = set;
    // The index is made once per region and then reused; it is refilled here to go with the
    // adopted lines.
    if (!m_lineIndex) m_lineIndex = new VLSpatialIndexOfLines(m_height, m_width, 4);
    m_lineIndex->ReinsertLines(set->Values(), true);
    return true;
}

// Runs in order: classify contours, get lines, assemble zones, find their bounds, decode. Areas
// the bound search sets aside get one more round if decoding may go on. The exit checks between
// stages let a stop request take effect before the next costly step.
void QtxImgROI::ReadBarcodeByLines() {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarcodeByLines");
    const int32_t start = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (!params || !m_binaryImage) return;
    {
        QTXContourClassifier classifier(this);
        classifier.ClassifyContours();
    }
    if (IsNeedExiting(this)) return;
    // Text found by the region's filter hints the line extraction with its largest character.
    int lineHint = -1;
    // Without a text filter of this class the hint stays -1.
    if (QTXTextFilter* filter = dynamic_cast<QTXTextFilter*>(m_textFilter.Get())) {
        filter->MarkTextZones();
        VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
        if (loader.GetCharSizeMode(filter->GetTextDetection()) > 0)
            lineHint = loader.GetMaxCharSize(filter->GetTextDetection());
    }

    // Postal bars stand as tall as the address text beside them, and a page holding only the code
    // measures its bars as characters: the hint would drop every bar line.
    if ((m_formatIds2 & 0x1F00008) != 0) lineHint = -1;
    if (IsNeedExiting(this)) return;
    if (TakeIntermediateLineSegments()) m_linesExtracted = true;
    // Skipped when lines were just taken over or when the region already has them from an earlier
    // extraction.
    if (!m_linesExtracted) QTXModuleLoader::GetInstance().ExtractAndMergeLines(this, lineHint);
    // The result types are a bit mask, so the lines are saved only when their bit is set, whether
    // they were extracted or taken over.
    if ((params->GetIntermediateResultTypes() & IRT_LINE_SEGMENT) && m_contourLines)
        SaveReferenceIntermediateResult(m_contourLines.Get(), IRT_LINE_SEGMENT, kLinesMode, params, run, m_roiId,
                                        m_scale);

    if (IsNeedExiting(this)) return;
    CodeAreaRefList zones;
    QTXModuleLoader::GetInstance().AssembleCodeAreasFromLines(this, &zones,
                                                             static_cast<int>(params->GetBarcodeFormatIds()), false);
    if (IsNeedExiting(this)) return;
    VLMatrix assembled;
    if (MakeDebugCanvas(m_binaryImage.Get(), 1, assembled)) {
        for (const auto& z : zones) DrawCodeArea(&assembled, *z, 1);
        SaveCanvas(assembled, "[D270]Lines_Assembled_Zones.png");
    }

    // When the template stops at localisation, the assembled zones are the outcome: they are saved
    // if zone results are wanted, and neither bounded nor decoded.
    if (params->GetTerminatePhase() == TP_BARCODE_LOCALIZED) {
        if (params->GetIntermediateResultTypes() & IRT_TYPED_BARCODE_ZONE) {
            // The region's top-left corner, passed along so that zones found in the region can be
            // placed in the whole image.
            const VLPoint_<int> offset(m_roiRect.x, m_roiRect.y);
            for (const auto& z : zones)
                SaveIntermediateResult(BuildTypedBarcodeZoneResult(*z, m_scale, run, &offset), params, run);
        }
        logger.LogFuncEnd(1, "ReadBarcodeByLines", GetProcessCpuTimeMs() - start);
        return;
    }

    if (IsNeedExiting(this)) return;
    VLMatrix located;
    const bool debug = IsLogEnabled(1, VLLogger::kModeDebugFiles) && m_grayImage;
    if (debug) ConvertColor(m_grayImage.Get(), &located, 8);
    CodeAreaBoundFinder finder(this);
    CodeAreaUnitList found;
    CodeAreaRefList inside;
    // Fills two lists: found goes straight to decoding, inside holds the areas kept for the second
    // round.
    FindBoundaryBySuspectedArea(zones, found, finder, 1, inside);
    zones.clear();
    auto outline = [&](const CodeAreaUnitList& units) {
        if (!debug) return;
        for (const auto& u : units)
            if (u && u->area) DrawCodeArea(&located, *u->area, m_scale);
        SaveCanvas(located, "[D330]Lines_Located.png");
    };
    outline(found);
    DecodeLocatedAreas(found);

    // The stop check runs only when areas were set aside, and a second round follows only if it
    // does not call for a stop.
    if (!inside.empty() && !FilterResultsAndCheckStop(*this, params, run, false, false)) {
        if (IsNeedExiting(this)) return;
        CodeAreaUnitList found2;
        // Areas set aside by this second search are not followed up, which limits the mode to two
        // rounds.
        CodeAreaRefList dropped;
        FindBoundaryBySuspectedArea(inside, found2, finder, 1, dropped);
        // Draws on the same canvas as the first round, so the image saved now shows the areas of
        // both.
        outline(found2);
        DecodeLocatedAreas(found2);
    }
    logger.LogFuncEnd(1, "ReadBarcodeByLines", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
