// Element lists of known counts for the deblur tests.
#pragma once

#include <vector>

#include "deblur/OnedDebluring.h"

namespace velorin {
namespace qtx {

// Elements of the given counts at 4 px a module laid end to end, plus the closing record.
inline std::vector<DeblurElement> Counted(const std::vector<int>& counts) {
    std::vector<DeblurElement> out;
    int x = 0;
    for (int c : counts) {
        DeblurElement e;
        e.count = e.fitCount = c;
        e.moduleWidth = 4;
        e.start = e.sampledStart = x;
        x += 4 * c;
        e.end = e.sampledEnd = x - 1;
        e.centre = (e.start + e.end + 1) / 2.0;
        Recentre(e);
        e.width = static_cast<float>(4 * c);
        out.push_back(e);
    }
    out.push_back(DeblurElement());
    return out;
}

}  // namespace qtx
}  // namespace velorin
