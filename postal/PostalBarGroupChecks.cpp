/*
 * Screens a group of bar candidates before the costlier fitting starts. Both entry points, one for
 * blocks and one for contour lines, first compare the bar widths and then wrap the bars in a
 * minimum-area rectangle. That rectangle is probed in the binary image through ClassifyPostalArea,
 * and the group passes unless the probes reject it. The width test comes first because it needs no
 * image access.
 */
#include "postal/PostalBarGroupChecks.h"

#include <cmath>

#include "contour/ContourIndexes.h"
#include "postal/PostalAreaFitting.h"

namespace velorin {
namespace qtx {

bool IsBarWidthUniform(const std::vector<int>& values, float* mean) {
    if (values.empty()) return false;
    float sum = 0.0f;
    for (int v : values) sum += static_cast<float>(v);
    const float m = sum / static_cast<float>(values.size());
    if (mean) *mean = m;
    if (m <= 0.0f) return false;
    float deviation = 0.0f;
    for (int v : values) deviation += std::fabs(static_cast<float>(v) - m);
    const float spread = deviation / (static_cast<float>(values.size()) * m);
    return spread < 0.21f || (spread < 0.285f && m < 5.0f);
}

int ClassifyRotatedRectArea(const VLMatrix* image, const std::vector<VLPoint_<int>>& points, bool twoTrack,
                            int barAngle) {
    if (!image) return kPostalRejected;
    QTX_CodeArea area(image->Cols(), image->Rows());
    VLPoint_<int> corners[4];
    int r = 0;
    if (!GetMinAreaRectOfPoints(points, corners, &r, nullptr, nullptr)) return kPostalRejected;
    area.SetCorners(corners);
    const int c = r + 180, b = barAngle;
    // The three remainders together measure the distance on a half circle, so opposite directions
    // count as equal. With r = 0 and a bar angle of 10 the third one gives 10 and the corners
    // stay; with 90 all three give 90 and the order turns by one.
    if (std::abs(b - c) % 180 >= 46 && (c - b + 360) % 180 >= 46 && (b - c + 360) % 180 >= 46)
        area.RotateCornerOrder(1);
    return ClassifyPostalArea(image, area, twoTrack, nullptr);
}

bool LocatePostalCodeByBarContours(VLContourImg* region, const ContourBlockZone& zone) {
    if (!region || !region->m_binaryImage || zone.blocks.size() < 3) return false;
    // The index created here stays on the region even when the group is rejected.
    if (!region->m_blockIndex)
        region->m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(
            new VLSpatialIndexOfPolygons(region->m_binaryImage->Rows(), region->m_binaryImage->Cols(), 4));
    std::vector<int> widths;
    std::vector<VLPoint_<int>> points;
    for (int id : zone.blocks) {
        const CodeConnBlock* b = QTXBarcodeZoneLocatorBase::GetBlock(*region, id);
        if (!b) return false;
        widths.push_back(b->width);
        points.insert(points.end(), b->corners, b->corners + 4);
    }
    if (!IsBarWidthUniform(widths)) return false;
    const CodeConnBlock* first = QTXBarcodeZoneLocatorBase::GetBlock(*region, zone.blocks[0]);
    return ClassifyRotatedRectArea(region->m_binaryImage.Get(), points, IsTwoTrackRequested(region),
                                   first->angle + 90) != kPostalRejected;
}

bool VerifyPostalBarLines(const VLContourImg* region, const std::vector<BarLineRecord>& group) {
    if (!region || !region->m_binaryImage) return false;
    std::vector<int> widths;
    int paired = 0;
    bool firstEdge = true;
    for (const BarLineRecord& r : group) {
        if (!r.paired) continue;
        ++paired;
        // Both edges of a bar carry the same pair distance, so every second paired record gives a
        // width. This relies on the two edges following each other in the group.
        if (firstEdge) widths.push_back(RoundHalfAway(r.pairDistance) + 1);
        firstEdge = !firstEdge;
    }
    // For 30 lines, 0.4 asks for 12 paired ones, so 11 are too few.
    if (paired < 6 || 0.4 * static_cast<double>(group.size()) > paired) return false;
    if (!IsBarWidthUniform(widths)) return false;
    if (!region->m_contourLines) return false;
    const std::vector<VL_ContourLine>& lines = region->m_contourLines->Values();
    std::vector<VLPoint_<int>> points;
    // Unpaired lines also widen the rectangle, and a single index out of range rejects the whole
    // group.
    for (const BarLineRecord& r : group) {
        if (r.index < 0 || static_cast<size_t>(r.index) >= lines.size()) return false;
        points.push_back(lines[static_cast<size_t>(r.index)].start);
        points.push_back(lines[static_cast<size_t>(r.index)].end);
    }
    const int angle = lines[static_cast<size_t>(group[0].index)].GetDirectionAngle() % 360;
    return ClassifyRotatedRectArea(region->m_binaryImage.Get(), points, IsTwoTrackRequested(region), angle) !=
           kPostalRejected;
}

}  // namespace qtx
}  // namespace velorin
