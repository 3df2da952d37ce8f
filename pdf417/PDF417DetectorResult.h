// What the PDF417 detector found: the image it searched and eight corner points per symbol.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "geometry/ResultPoint.h"
#include "imaging/VLMatrix.h"

namespace zxing {
namespace pdf417 {

class PDF417DetectorResult : public velorin::VLObjectBase {
public:
    // Per symbol: the corners in the detector's order; an absent point is null.
    typedef std::vector<std::vector<velorin::VLRef<ResultPoint>>> PointLists;

    PDF417DetectorResult(const velorin::VLRef<velorin::VLMatrix>& bits, const PointLists& points, bool rotated,
                         float barWidthBias = 0.0f)
        : m_bits(bits), m_points(points), m_rotated(rotated), m_barWidthBias(barWidthBias) {}
    ~PDF417DetectorResult() override {}

    // The image the symbols lie in, turned by 180 degrees when IsRotated.
    const velorin::VLRef<velorin::VLMatrix>& GetBits() const { return m_bits; }
    PointLists GetPoints() const { return m_points; }
    bool IsRotated() const { return m_rotated; }
    float GetBarWidthBias() const { return m_barWidthBias; }

private:
    velorin::VLRef<velorin::VLMatrix> m_bits;
    PointLists m_points;
    bool m_rotated;
    float m_barWidthBias;
};

}  // namespace pdf417
}  // namespace zxing
