// Run records for the fast-scan tests.
#pragma once

#include <vector>

#include "geometry/ProbeLine.h"

namespace scantest {

// The runs of a width list along row y from x0, the first of the given colour.
inline std::vector<velorin::ProbeLineRun> RunsOfWidths(const std::vector<int>& widths, int x0, int y,
                                                       int colour = 0) {
    std::vector<velorin::ProbeLineRun> runs;
    int x = x0;
    for (size_t i = 0; i < widths.size(); ++i) {
        velorin::ProbeLineRun r = {};
        r.runIndex = static_cast<int>(i);
        r.length = widths[i];
        r.width = r.start = -1;
        r.startSample = x - x0;
        r.firstX = x;
        r.firstY = r.lastY = y;
        r.lastX = x + widths[i] - 1;
        r.lastSample = r.lastX - x0;
        r.colour = (i % 2 == 0) == (colour == 0) ? 0 : 255;
        runs.push_back(r);
        x += widths[i];
    }
    return runs;
}

}  // namespace scantest
