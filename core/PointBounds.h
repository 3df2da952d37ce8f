// The smallest box holding a set of points.
#pragma once

#include <algorithm>
#include <climits>
#include <vector>

#include "core/VLObject.h"

namespace velorin {

// Inclusive corners; an empty set gives min above max.
struct PointBounds {
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
};

// Taken without a branch a point, so that long point lists cost a few operations each.
inline PointBounds BoundsOfPoints(const std::vector<VLPoint_<int>>& points) {
    PointBounds b;
    for (const VLPoint_<int>& p : points) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

}  // namespace velorin
