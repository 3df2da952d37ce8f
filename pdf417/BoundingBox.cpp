/*
 * Builds a box from four corner points, fills in a missing side at the image border and derives
 * whole-number limits from the corners. Both constructors go through Init, which decides validity
 * once; the limits mean something only while IsValid is true. Merge and AddMissingRows build new
 * boxes and leave their sources as they are, whereas the two setters change the box and recompute
 * its limits.
 */
#include "pdf417/BoundingBox.h"

#include <algorithm>

namespace zxing {
namespace pdf417 {

using velorin::VLMatrix;
using velorin::VLRef;

BoundingBox::BoundingBox(const VLRef<VLMatrix>& image, const PointRef& topLeft, const PointRef& bottomLeft,
                         const PointRef& topRight, const PointRef& bottomRight, int32_t firstRow, int32_t lastRow)
    : m_image(image), m_firstRow(firstRow), m_lastRow(lastRow) {
    Init(topLeft, bottomLeft, topRight, bottomRight);
}

// Corner points are shared with the other box, and the limits are worked out anew from them.
BoundingBox::BoundingBox(const BoundingBox& other, int32_t firstRow, int32_t lastRow)
    : VLObjectBase(), m_image(other.m_image), m_firstRow(firstRow), m_lastRow(lastRow) {
    Init(other.m_topLeft, other.m_bottomLeft, other.m_topRight, other.m_bottomRight);
}

BoundingBox::~BoundingBox() {}

// A rejected set of corners leaves the members null, the limits 0 and m_valid false.
void BoundingBox::Init(const PointRef& topLeft, const PointRef& bottomLeft, const PointRef& topRight,
                       const PointRef& bottomRight) {
    if ((!topLeft && !topRight) || (!bottomLeft && !bottomRight) || (topLeft && !bottomLeft) ||
        (topRight && !bottomRight))
        return;
    // Right corners made at the border need the image's width.
    if (!topRight && !m_image) return;
    m_topLeft = topLeft;
    m_bottomLeft = bottomLeft;
    m_topRight = topRight;
    m_bottomRight = bottomRight;
    CalculateMinMaxValues();
    m_valid = true;
}

// Relies on the checks in Init: at least one side is complete, and an image exists if the right
// side is missing. Later calls from the setters find both sides filled and just refresh the
// limits.
void BoundingBox::CalculateMinMaxValues() {
    if (!m_topLeft) {
        // The border corners take their heights from the opposite side, so the made-up side spans
        // the same rows.
        m_topLeft = new ResultPoint(0.0f, m_topRight->GetY());
        m_bottomLeft = new ResultPoint(0.0f, m_bottomRight->GetY());
    } else if (!m_topRight) {
        const float right = static_cast<float>(m_image->Cols() - 1);
        m_topRight = new ResultPoint(right, m_topLeft->GetY());
        m_bottomRight = new ResultPoint(right, m_bottomLeft->GetY());
    }
    // The casts cut the fraction: a right edge at 99.8 gives 99.
    m_minX = static_cast<int32_t>(std::min(m_topLeft->GetX(), m_bottomLeft->GetX()));
    m_maxX = static_cast<int32_t>(std::max(m_topRight->GetX(), m_bottomRight->GetX()));
    m_minY = static_cast<int32_t>(std::min(m_topLeft->GetY(), m_topRight->GetY()));
    m_maxY = static_cast<int32_t>(std::max(m_bottomLeft->GetY(), m_bottomRight->GetY()));
}

// With one box null the other is returned itself, not a copy. The merged box uses the left box's
// image and carries no row range.
VLRef<BoundingBox> BoundingBox::Merge(const VLRef<BoundingBox>& left, const VLRef<BoundingBox>& right) {
    if (!left) return right;
    if (!right) return left;
    return VLRef<BoundingBox>(new BoundingBox(left->m_image, left->m_topLeft, left->m_bottomLeft, right->m_topRight,
                                              right->m_bottomRight, -1, -1));
}

// An invalid box passes its corners on unmoved. The row range is not carried over.
VLRef<BoundingBox> BoundingBox::AddMissingRows(int32_t missingStartRows, int32_t missingEndRows, bool isLeft) const {
    PointRef topLeft = m_topLeft, bottomLeft = m_bottomLeft, topRight = m_topRight, bottomRight = m_bottomRight;
    if (missingStartRows > 0 && m_valid) {
        const PointRef& top = isLeft ? m_topLeft : m_topRight;
        // A top at 30 with 5 missing rows moves to 25; with 40 missing rows it stops at 0.
        const int32_t newMinY = std::max(0, static_cast<int32_t>(top->GetY()) - missingStartRows);
        // A new point, because the old one is shared with this box.
        PointRef moved(new ResultPoint(top->GetX(), static_cast<float>(newMinY)));
        (isLeft ? topLeft : topRight) = moved;
    }
    if (missingEndRows > 0 && m_valid) {
        const PointRef& bottom = isLeft ? m_bottomLeft : m_bottomRight;
        int32_t newMaxY = static_cast<int32_t>(bottom->GetY()) + missingEndRows;
        // In an image of 100 rows, a bottom at 97 with 5 missing rows would reach 102 and is held
        // at 99.
        if (m_image && newMaxY >= m_image->Rows()) newMaxY = m_image->Rows() - 1;
        PointRef moved(new ResultPoint(bottom->GetX(), static_cast<float>(newMaxY)));
        (isLeft ? bottomLeft : bottomRight) = moved;
    }
    return VLRef<BoundingBox>(new BoundingBox(m_image, topLeft, bottomLeft, topRight, bottomRight, -1, -1));
}

// A null point is ignored. On an invalid box the point is stored, but the box stays invalid and
// its limits unchanged.
void BoundingBox::SetTopRight(const PointRef& point) {
    if (!point) return;
    m_topRight = point;
    if (m_valid) CalculateMinMaxValues();
}

// Follows the same rules as SetTopRight. When both corners change, the limits are final after the
// second call.
void BoundingBox::SetBottomRight(const PointRef& point) {
    if (!point) return;
    m_bottomRight = point;
    if (m_valid) CalculateMinMaxValues();
}

}  // namespace pdf417
}  // namespace zxing
