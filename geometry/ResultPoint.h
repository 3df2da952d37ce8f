// A float point shared through VLRef: result corners, finder and alignment
// pattern centres.
#pragma once

#include <cmath>

#include "core/VLObject.h"

namespace zxing {

class ResultPoint : public velorin::VLObjectBase {
public:
    ResultPoint() : m_x(0.0f), m_y(0.0f) {}
    ResultPoint(float x, float y) : m_x(x), m_y(y) {}
    // Without negativeAllowed a coordinate below 0 is stored as 0.
    ResultPoint(float x, float y, bool negativeAllowed)
        : m_x(negativeAllowed || x >= 0.0f ? x : 0.0f), m_y(negativeAllowed || y >= 0.0f ? y : 0.0f) {}
    ResultPoint(int x, int y, bool negativeAllowed)
        : ResultPoint(static_cast<float>(x), static_cast<float>(y), negativeAllowed) {}
    virtual float getX() const { return m_x; }
    virtual float getY() const { return m_y; }
    virtual void setX(float x) { m_x = x; }
    virtual void setY(float y) { m_y = y; }

    static float Distance(const ResultPoint& a, const ResultPoint& b) {
        const float dx = a.getX() - b.getX();
        const float dy = a.getY() - b.getY();
        return std::sqrt(dx * dx + dy * dy);
    }

private:
    float m_x;
    float m_y;
};

}  // namespace zxing
