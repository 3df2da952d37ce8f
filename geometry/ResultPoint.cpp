/*
 * Builds float points, raising negative coordinates to 0 unless told otherwise, and puts three of
 * them in a fixed order. The other constructors delegate to the float one, so the clamping is in
 * one place.
 */
#include "geometry/ResultPoint.h"

#include <algorithm>
#include <cmath>

namespace zxing {

using velorin::VLRef;

namespace {

float ClampNegative(float v, bool allowNegative) { return (!allowNegative && v < 0.0f) ? 0.0f : v; }

}  // namespace

ResultPoint::ResultPoint(float x, float y, bool allowNegative)
    : m_x(ClampNegative(x, allowNegative)), m_y(ClampNegative(y, allowNegative)) {}

ResultPoint::ResultPoint(int x, int y, bool allowNegative)
    : ResultPoint(static_cast<float>(x), static_cast<float>(y), allowNegative) {}

ResultPoint::ResultPoint(const VLPoint_<float>& point, bool allowNegative)
    : ResultPoint(point.x, point.y, allowNegative) {}

ResultPoint::~ResultPoint() {}

float ResultPoint::Distance(const ResultPoint& a, const ResultPoint& b) {
    const float dx = a.GetX() - b.GetX(), dy = a.GetY() - b.GetY();
    return std::sqrt(dx * dx + dy * dy);
}

float ResultPoint::CrossProductZ(const ResultPoint& a, const ResultPoint& b, const ResultPoint& c) {
    return (c.GetX() - b.GetX()) * (a.GetY() - b.GetY()) - (c.GetY() - b.GetY()) * (a.GetX() - b.GetX());
}

void ResultPoint::OrderBestPatterns(VLRef<ResultPoint> p[3]) {
    const float d01 = Distance(*p[0], *p[1]), d12 = Distance(*p[1], *p[2]), d02 = Distance(*p[0], *p[2]);
    VLRef<ResultPoint> a, b, c;
    // The point not on the longest side becomes b; on a tie p[0] is preferred.
    if (d12 >= d01 && d12 >= d02) {
        b = p[0], a = p[1], c = p[2];
    } else if (d02 >= d12 && d01 <= d02) {
        b = p[1], a = p[0], c = p[2];
    } else {
        b = p[2], a = p[0], c = p[1];
    }
    // For (0,0), (10,0), (0,10), b is (0,0) and the product is 0 * 0 - 10 * 10 = -100, so the
    // outer two swap, giving (0,10), (0,0), (10,0).
    if (CrossProductZ(*a, *b, *c) < 0.0f) std::swap(a, c);
    p[0] = a;
    p[1] = b;
    p[2] = c;
}

}  // namespace zxing
