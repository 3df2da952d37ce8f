// The postal-code statistics localisation mode: postal symbols found where bars crowd together,
// from the bar blocks of the contour classification and from the region's line segments.
#include "blocks/ContourClassifier.h"
#include "core/VLLogger.h"
#include "locate/BarLineGroups.h"
#include "modules/QTXModuleLoader.h"
#include "postal/PostalBarStatistics.h"
#include "postal/PostalCodeContourLocator.h"
#include "postal/PostalCodeLineLocator.h"
#include "region/QtxImgROI.h"
#include "region/TextFilter.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

constexpr uint32_t kPostalFormats = 0x1F00000u;

// The quadrilateral a located unit stands for: its result's corners when it has a result.
VL_Quad UnitQuad(const QTXCodeAreaUnit& unit, int scale) {
    const zxing::Result* r = dynamic_cast<const zxing::Result*>(unit.result.Get());
    if (r && r->GetResultPoints().size() >= 4) {
        VLPoint_<int> c[4];
        const float s = scale > 1 ? static_cast<float>(scale) : 1.0f;
        for (int i = 0; i < 4; ++i) {
            const VLRef<zxing::ResultPoint>& p = r->GetResultPoints()[static_cast<size_t>(i)];
            c[i] = p ? VLPoint_<int>(static_cast<int>(p->GetX() / s), static_cast<int>(p->GetY() / s)) : VLPoint_<int>();
        }
        return VL_Quad(c);
    }
    return unit.area ? VL_Quad(*unit.area) : VL_Quad();
}

}  // namespace

void QtxImgROI::DeduplicatePostalAreas(std::vector<VLRef<QTX_CodeArea>>& areas, CodeAreaUnitList& units) {
    if (areas.size() > 1)
        for (size_t j = 0; j < areas.size(); ++j)
            for (size_t k = j + 1; k < areas.size();) {
                if (IsSameCodeArea(*areas[j], *areas[k], 3, 3, nullptr, false))
                    areas.erase(areas.begin() + static_cast<long>(k));
                else
                    ++k;
            }
    for (const VLRef<QTX_CodeArea>& a : areas) units.push_back(VLRef<QTXCodeAreaUnit>(new QTXCodeAreaUnit(a, m_binarizationCount)));
}

void QtxImgROI::ReadPostalCodeByStatistic() {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadPostalCodeByStatistic");
    const int32_t start = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    if (!params || !(params->GetBarcodeFormatIds_2() & kPostalFormats) || !m_binaryImage) return;
    {
        QTXContourClassifier classifier(this);
        classifier.ClassifyContours();
    }

    // Contour part: postal areas from bar blocks wait in the low-confidence list.
    if (m_contoursClassified) {
        if (!m_blockIndex)
            m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(
                new VLSpatialIndexOfPolygons(m_binaryImage->Rows(), m_binaryImage->Cols(), 4));
        m_blockIndex->Clear();
        InsertBlocksToSpatialIndex(*m_blockIndex, m_oneDBlocks, GetContourInfos(), 1, &m_postalBlocks);
        PostalBarBlockStatistics seeder;
        seeder.Init(this);
        QTXPostalCodeContourLocator locator(this);
        std::vector<uint8_t> flags(m_oneDBlocks.size() + m_postalBlocks.size(), 0);
        for (const VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits)
            if (unit) seeder.ExcludeArea(UnitQuad(*unit, m_scale));
        ContourBlockZone group;
        for (;;) {
            group.Reset();
            seeder.NextBarGroup(group);
            if (seeder.exhausted) break;
            if (group.blocks.empty()) continue;
            // The zone grows outward from the group's two end bars: along the group from its
            // first bar to its last, and back.
            const VLPoint_<int> a = seeder.Block(group.blocks.front()).centre, b = seeder.Block(group.blocks.back()).centre;
            group.barAngle = DirectionAngleOf(b.x - a.x, b.y - a.y) % 360;
            if (LocatePostalCodeByBarContours(this, group)) {
                for (int id : group.blocks) flags[static_cast<size_t>(id)] |= kBlockInZone;
                locator.LocatePostalCode(m_lowConfidenceUnits, m_binarizationCount, group, true, flags.data(), true);
            }
            // Every block the locator took, grown and collected ones included, leaves the search.
            seeder.MarkGroupUsed(std::vector<int>(group.blocks.begin(), group.blocks.end()));
            if (IsNeedExiting(this)) break;
        }
    }
    if (IsNeedExiting(this)) return;

    int charSize = -1;
    if (QTXTextFilter* filter = dynamic_cast<QTXTextFilter*>(m_textFilter.Get())) {
        filter->MarkTextZones();
        VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
        if (loader.GetCharSizeMode(filter->GetTextDetection()) >= 1)
            charSize = loader.GetMaxCharSize(filter->GetTextDetection());
    }
    // Lines taken from an earlier decode's results are indexed, yet count as not extracted here.
    const bool fromResults = TakeIntermediateLineSegments();
    if (!fromResults && !m_linesExtracted) QTXModuleLoader::GetInstance().ExtractAndMergeLines(this, charSize);

    // Line part: the areas are decoded here.
    std::vector<VLRef<QTX_CodeArea>> areas;
    if (m_linesExtracted) {
        std::vector<VL_ContourLine>& lines = RegionLines(this);
        std::vector<uint8_t> lineFlags(lines.size(), 0);
        PostalBarLineStatistics seeder;
        seeder.Init(this);
        QTXPostalCodeLineLocator locator(this, lineFlags.data(), static_cast<int32_t>(params->GetBarcodeFormatIds()));
        for (const VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits)
            if (unit) seeder.ExcludeArea(UnitQuad(*unit, m_scale));
        std::vector<PostalBarLineRecord> records;
        while (seeder.NextBarGroup(records)) {
            seeder.MarkRecordsUsed(records);
            if (IsNeedExiting(this)) return;
            MarkSeparatedLinePairs(this, records);
            int marks = 0;
            for (const PostalBarLineRecord& r : records) marks += r.paired;
            if (marks < 6 || !VerifyPostalBarLines(this, records)) continue;
            int seed = records.front().index;
            if (locator.LocatePostalCode(areas, records, &seed, 0, true))
                seeder.ExcludeArea(*areas.back());
            else
                seeder.MarkRecordsUsed(records);
        }
    }
    CodeAreaUnitList units;
    DeduplicatePostalAreas(areas, units);
    if (params->GetTerminatePhase() == TP_BARCODE_LOCALIZED) return;
    DecodeLocatedAreas(units);
    logger.LogFuncEnd(1, "ReadPostalCodeByStatistic", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
