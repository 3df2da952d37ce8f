// A float point shared through VLRef: result corners, finder and alignment pattern centres.
#pragma once

#include <vector>

#include "core/VLObject.h"

namespace zxing {


class ResultPoint : public velorin::VLObjectBase {
public:
    ResultPoint() : m_x(0.0f), m_y(0.0f) {}
    // Without allowNegative a negative coordinate becomes 0.
    ResultPoint(float x, float y, bool allowNegative = false);
    ResultPoint(int x, int y, bool allowNegative = false);
    explicit ResultPoint(const VLPoint_<float>& point, bool allowNegative = false);
    ~ResultPoint() override;

    virtual float GetX() const { return m_x; }
    virtual float GetY() const { return m_y; }
    virtual void SetX(float x) { m_x = x; }
    virtual void SetY(float y) { m_y = y; }

    void SetFrom(const VLPoint_<float>& point) {
        m_x = point.x;
        m_y = point.y;
    }
    bool Equals(const ResultPoint& other) const { return GetX() == other.GetX() && GetY() == other.GetY(); }

    static float Distance(const ResultPoint& a, const ResultPoint& b);
    static float CrossProductZ(const ResultPoint& a, const ResultPoint& b, const ResultPoint& c);
    // Puts the corner opposite the longest side in the middle, the others ordered so that the
    // cross product is not negative.
    static void OrderBestPatterns(velorin::VLRef<ResultPoint> patterns[3]);

private:
    float m_x;
    float m_y;
};

typedef std::vector<velorin::VLRef<ResultPoint>> ResultPointList;

}  // namespace zxing
