// Keeps decoded codes from being found again: paints their quadrilaterals white in each new
// binary image and marks the contours inside them as masked for the contour locators.
#include <algorithm>

#include "contour/ContourIndexes.h"
#include "contour/QuadWarp.h"
#include "imaging/GeometricTransforms.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int32_t kPatchCodeFormat = 0x40000;
constexpr int kContourCellLog2 = 6;

// Null and unreliable results are refused, so a doubtful read does not erase its own area and can
// be tried again. Patch codes are left unpainted as well, which keeps codes lying on them
// available to later searches.
bool IsPaintable(const zxing::Result* result) {
    return result && IsResultReliable(result) && result->GetBarcodeFormat() != kPatchCodeFormat;
}

// Flattens the corners to x, y pairs, so (1,2), (3,4) starts the array as 1, 2, 3, 4. With null
// index and cells the call only paints; given both, it also collects the index cells that
// MarkContoursInsideQuad needs.
void FillQuad(VLMatrix* image, const VLPoint_<int> corners[4], const VLSpatialIndex* index,
              std::vector<VLPoint_<int>>* cells) {
    int xy[8];
    for (int i = 0; i < 4; ++i) {
        xy[2 * i] = corners[i].x;
        xy[2 * i + 1] = corners[i].y;
    }
    RasterizeQuad(image, xy, index, cells, 255);
}

}  // namespace

// Creates an empty index only; filling it is left to MarkContoursInsideQuad. Without a binary
// image the pointer stays null, which callers have to check.
void QtxImgROI::EnsureContourSpatialIndex() {
    if (!m_contourIndex && m_binaryImage)
        m_contourIndex = VLRef<VLSpatialIndexOfContours>(
            new VLSpatialIndexOfContours(m_binaryImage->Rows(), m_binaryImage->Cols(), kContourCellLog2));
}

void QtxImgROI::MaskContourWithChildren(int contour) {
    std::vector<VLContourInfo>& records = GetContourInfos();
    if (contour < 0 || static_cast<size_t>(contour) >= records.size()) return;
    VLContourInfo& record = records[static_cast<size_t>(contour)];
    if (record.excluded) return;
    record.excluded = true;
    // A child count of -1 marks a summary not yet computed, so it is built here before the
    // children list is read. The children are flagged directly, without a further call for each of
    // them.
    if (record.childCount == -1)
        ComputeChildSummary(records, contour, GetContourSet(false), GetHierarchy(), 2147483647);
    for (int child : record.children)
        if (child >= 0 && static_cast<size_t>(child) < records.size()) records[static_cast<size_t>(child)].excluded = true;
}

// Paints only: no contour is masked and no unit is flagged. A null argument falls back to the
// region's own binary image.
void QtxImgROI::PaintDecodedAreas(const VLRef<VLMatrix>& binaryImage) {
    VLMatrix* image = binaryImage ? binaryImage.Get() : m_binaryImage.Get();
    if (!image) return;
    for (const auto& quad : m_textAreas) FillQuad(image, quad.data(), nullptr, nullptr);
    const int scale = std::max(1, m_scale);
    VLPoint_<int> corners[4];
    if (m_imageResults) {
        for (const auto& result : *m_imageResults) {
            if (!IsPaintable(result.Get())) continue;
            // Results of the whole image are shifted by the region's origin less the frame
            // padding: an origin of 100 and a padding of 10 give 90. The region's own units below
            // are already relative to it and use 0.
            if (MapResultCornersToImage(*result, corners, m_roiRect.x - m_framePad, m_roiRect.y - m_framePad,
                                        image->Cols(), image->Rows(), scale))
                FillQuad(image, corners, nullptr, nullptr);
        }
    }
    for (const auto& unit : m_codeAreaUnits) {
        const zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
        if (!IsPaintable(result)) continue;
        if (MapResultCornersToImage(*result, corners, 0, 0, image->Cols(), image->Rows(), scale))
            FillQuad(image, corners, nullptr, nullptr);
    }
}

bool QtxImgROI::MapResultToBinaryImage(const zxing::Result& result, int width, int height,
                                       VLPoint_<int> corners[4]) const {
    if (!MapResultCornersToImage(result, corners, 0, 0, width, height, static_cast<float>(std::max(1, m_scale))))
        return false;
    // Results are held in the region's unturned orientation, so in a turned region the corners
    // must follow the rotation to land on the binary image. The separate buffer keeps input and
    // output of the transform apart.
    if (m_rotationMatrix) {
        VLPoint_<int> rotated[4];
        TransformPointsAffine(corners, rotated, 4, m_rotationMatrix.Get());
        std::copy(rotated, rotated + 4, corners);
    }
    return true;
}

void QtxImgROI::MaskDecodedAreas() {
    // The count is taken up front, so units added during the loop wait for the next call; the
    // second condition covers a list that shrinks.
    const size_t count = m_codeAreaUnits.size();
    for (size_t u = 0; u < count && u < m_codeAreaUnits.size(); ++u) {
        VLRef<QTXCodeAreaUnit> unit = m_codeAreaUnits[u];
        if (!unit || (unit->flags & kUnitPainted)) continue;
        const zxing::Result* result = GetUnitResult(*unit);
        if (!IsPaintable(result) || !m_binaryImage) continue;
        EnsureContourSpatialIndex();
        VLPoint_<int> corners[4];
        if (!MapResultToBinaryImage(*result, m_binaryImage->Cols(), m_binaryImage->Rows(), corners)) continue;
        // The copy must be taken before the first fill, and only once, or it would already contain
        // painted areas.
        if (!m_binaryImageCopied) {
            m_binaryImageCopy = VLMatrix::Clone(*m_binaryImage);
            m_binaryImageCopied = true;
        }
        std::vector<VLPoint_<int>> cells;
        FillQuad(m_binaryImage.Get(), corners, m_contourIndex.Get(), &cells);
        if (unit->area && !unit->area->memberList.empty()) {
            const VL_Quad quad(corners);
            for (int index : unit->area->memberList) {
                if (index < 0 || static_cast<size_t>(index) >= m_oneDBlocks.size()) continue;
                const CodeConnBlock& block = m_oneDBlocks[static_cast<size_t>(index)];
                // Member blocks whose centre is located in the quad are painted in full, including
                // any part that sticks out, and their contours masked directly. The containment
                // test below would miss such a contour.
                if (quad.LocatePoint(block.centre, 1) != 4) continue;
                FillQuad(m_binaryImage.Get(), block.corners, nullptr, nullptr);
                MaskContourWithChildren(block.contourIndex);
            }
        }
        MarkContoursInsideQuad(corners, cells);
        // Set only after painting and masking are done. A unit whose corners could not be mapped
        // keeps the flag clear and is tried again on the next call.
        unit->flags |= kUnitPainted;
        if (unit->area) unit->area->memberList.clear();
    }
}

// A contour is inside when each of its four corners lies on the centre's side of every edge, or
// exactly on the edge. For the square (0,0) to (10,10) with centre (5,5), a corner at (10,5) is
// accepted and one at (12,5) rejects the contour.
void QtxImgROI::MarkContoursInsideQuad(const VLPoint_<int> corners[4], const std::vector<VLPoint_<int>>& cells) {
    EnsureContourSpatialIndex();
    if (!m_contourIndex) return;
    if (!m_contourIndexFilled) BuildContourSpatialIndex();
    VL_LineSegmentEnhanced edges[4];
    VLPoint_<int> centre(0, 0);
    for (int i = 0; i < 4; ++i) {
        edges[i] = VL_LineSegmentEnhanced(corners[i], corners[(i + 1) % 4]);
        centre.x += corners[i].x;
        centre.y += corners[i].y;
    }
    centre.x /= 4;
    centre.y /= 4;
    int centreSign[4];
    for (int i = 0; i < 4; ++i) centreSign[i] = edges[i].GetSideSign(centre);

    std::vector<VLContourInfo>& records = GetContourInfos();
    std::vector<bool> visited(records.size(), false);
    std::vector<int> items;
    m_contourIndex->AppendItemsOfCells(cells, items);
    {
        for (int c : items) {
            if (c < 0 || static_cast<size_t>(c) >= records.size()) continue;
            VLContourInfo& record = records[static_cast<size_t>(c)];
            // One contour can be listed in several cells, so visited spares it a second test;
            // contours masked earlier, on their own or as a child, are passed over too.
            if (record.excluded || visited[static_cast<size_t>(c)]) continue;
            visited[static_cast<size_t>(c)] = true;
            // Without computed info the record's corners cannot be relied on, so such a contour is
            // masked only as the child of another.
            if (!record.infoComputed) continue;
            bool inside = true;
            for (int k = 0; k < 4 && inside; ++k) {
                const VLPoint_<int> p(record.corners[k].x, record.corners[k].y);
                for (int e = 0; e < 4 && inside; ++e) {
                    const int s = edges[e].GetSideSign(p);
                    if (s != 0 && s != centreSign[e]) inside = false;
                }
            }
            if (inside) MaskContourWithChildren(c);
        }
    }
}

}  // namespace qtx
}  // namespace velorin
