#include "locate/ElementWidthScoring.h"

#include <algorithm>
#include <cstdlib>

namespace velorin {

int MergeNarrowRuns(std::vector<ProbeLineRun>& runs, int minSpace, int minBar) {
    auto narrow = [&](const ProbeLineRun& r) { return r.length < (r.colour == 255 ? minSpace : minBar); };
    auto addInto = [](ProbeLineRun& into, const ProbeLineRun& from) {
        into.length += from.length;
        into.width += from.width;
        into.lastSample = from.lastSample;
        into.lastX = from.lastX;
        into.lastY = from.lastY;
    };
    int merges = 0;
    size_t d = 0;
    while (d < runs.size()) {
        if (!narrow(runs[d])) {
            ++d;
            continue;
        }
        ++merges;
        if (d == 0) {
            if (runs.size() > 1) {
                // The second run now begins where the first did.
                ProbeLineRun merged = runs[0];
                merged.colour = runs[1].colour;
                merged.length = runs[1].length;
                merged.width = runs[1].width;
                merged.lastSample = runs[1].lastSample;
                merged.lastX = runs[1].lastX;
                merged.lastY = runs[1].lastY;
                merged.length += runs[0].length;
                merged.width += runs[0].width;
                runs[1] = merged;
            }
            runs.erase(runs.begin());
            d = 0;
            continue;
        }
        addInto(runs[d - 1], runs[d]);
        runs.erase(runs.begin() + static_cast<long>(d));
        if (d < runs.size()) {
            addInto(runs[d - 1], runs[d]);
            runs.erase(runs.begin() + static_cast<long>(d));
        }
        d -= 1;
    }
    return merges;
}

}  // namespace velorin
