/*
 * Rebuilds the pattern list from the region's finder blocks and has the QR areas assembled from
 * it. Each block becomes a record, its sides are analysed, and its centre goes into the index
 * under its position in the list unless its type is 2, all before assembly starts.
 */
#include "locate/QRContourLocator.h"

#include "contour/VLContourImgBase.h"
#include "core/VLLogger.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

QTXQRContourLocator::QTXQRContourLocator(VLContourImg* region)
    : QTXBarcodeZoneLocatorBase(region), QTXBarcodeZoneContourLocator(region), QTXQRLocatorBase(region) {}

void QTXQRContourLocator::FillPatternRecord(const CodeConnBlock& b, QRPatternRecord& r) {
    for (int k = 0; k < 4; ++k) r.corners[k] = b.corners[k];
    r.centre = b.centre;
    float ratio = b.length > 0 ? static_cast<float>(b.width) / static_cast<float>(b.length) : 1.0f;
    // Folds the ratio to 1 or more, so 0.8 and 1.25 both land in class 1.
    if (ratio > 0.0f && ratio < 1.0f) ratio = 1.0f / ratio;
    const double rd = ratio;
    r.aspectClass = rd < 1.19 ? 0 : (rd < 1.61 ? 1 : 2);
    // The mean of the two sides over the seven modules of a finder pattern: 35 by 35 gives 5.
    r.moduleSize = static_cast<float>(b.length + b.width) / 14.0f;
    r.area = static_cast<float>(VL_Quad(r.corners).GetArea());
    r.score = b.score;
}

void QTXQRContourLocator::GetAssembledQRCodeArea(std::vector<VLRef<QTX_CodeArea>>& areas) {
    if (!m_region) return;
    const bool timed = IsLogEnabled(1, 2);
    if (timed) VLLogger::GetInstance().LogFuncStart(1, "GetAssembledQRCodeArea");
    const int32_t started = timed ? GetProcessCpuTimeMs() : 0;

    const std::vector<CodeConnBlock>& blocks = m_region->m_qrBlocks;
    std::vector<QRPatternRecord> patterns(blocks.size());
    VLSpatialIndexOfPolygons* index = PatternIndex();
    // Entries left from an earlier run would number patterns that are not in this list.
    if (index && !index->IsCleared()) index->Clear();
    for (size_t i = 0; i < blocks.size(); ++i) {
        QRPatternRecord& r = patterns[i];
        FillPatternRecord(blocks[i], r);
        AnalysePatternSides(r);
        // Micro QR patterns stay out of the index: nothing links to them.
        if (r.type != 2 && index) index->AddItemAtPixel(r.centre.x, r.centre.y, static_cast<int>(i));
    }
    AssembleQRPatterns(patterns, areas, true);
    if (timed) VLLogger::GetInstance().LogFuncEnd(1, "GetAssembledQRCodeArea", GetProcessCpuTimeMs() - started);
}

}  // namespace qtx
}  // namespace velorin
