// The quadrilateral of a PDF417 symbol in its image, with integer row and column limits.
#pragma once

#include <cstdint>

#include "core/VLObject.h"
#include "geometry/ResultPoint.h"
#include "imaging/VLMatrix.h"

namespace zxing {
namespace pdf417 {

class BoundingBox : public velorin::VLObjectBase {
public:
    typedef velorin::VLRef<ResultPoint> PointRef;

    // A side missing both corners is made at the image border; a missing top pair, a missing
    // bottom pair or a top corner without its bottom corner makes the box invalid.
    BoundingBox(const velorin::VLRef<velorin::VLMatrix>& image, const PointRef& topLeft, const PointRef& bottomLeft,
                const PointRef& topRight, const PointRef& bottomRight, int32_t firstRow = -1, int32_t lastRow = -1);
    // The other box's image and corners with the given image-row range.
    BoundingBox(const BoundingBox& other, int32_t firstRow, int32_t lastRow);
    ~BoundingBox() override;

    // Left's left side and right's right side; a null box gives the other one.
    static velorin::VLRef<BoundingBox> Merge(const velorin::VLRef<BoundingBox>& left,
                                             const velorin::VLRef<BoundingBox>& right);
    // A new box with one side's top raised and bottom lowered by the missing rows, kept in the image.
    velorin::VLRef<BoundingBox> AddMissingRows(int32_t missingStartRows, int32_t missingEndRows, bool isLeft) const;

    void SetTopRight(const PointRef& point);
    void SetBottomRight(const PointRef& point);

    const velorin::VLRef<velorin::VLMatrix>& GetImage() const { return m_image; }
    const PointRef& GetTopLeft() const { return m_topLeft; }
    const PointRef& GetTopRight() const { return m_topRight; }
    const PointRef& GetBottomLeft() const { return m_bottomLeft; }
    const PointRef& GetBottomRight() const { return m_bottomRight; }
    int32_t GetMinX() const { return m_minX; }
    int32_t GetMaxX() const { return m_maxX; }
    int32_t GetMinY() const { return m_minY; }
    int32_t GetMaxY() const { return m_maxY; }
    int32_t GetFirstRow() const { return m_firstRow; }
    int32_t GetLastRow() const { return m_lastRow; }
    bool IsValid() const { return m_valid; }

private:
    void Init(const PointRef& topLeft, const PointRef& bottomLeft, const PointRef& topRight,
              const PointRef& bottomRight);
    void CalculateMinMaxValues();

    velorin::VLRef<velorin::VLMatrix> m_image;
    PointRef m_topLeft, m_bottomLeft, m_topRight, m_bottomRight;
    int32_t m_minX = 0, m_maxX = 0, m_minY = 0, m_maxY = 0;
    bool m_valid = false;
    int32_t m_firstRow = -1, m_lastRow = -1;
};

}  // namespace pdf417
}  // namespace zxing
