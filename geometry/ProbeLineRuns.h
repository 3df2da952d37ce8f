// Records of the run analysis over binary probe lines (the operations are
// members of VL_BinaryImageProbeLine, see core/ProbeLine.h).
#pragma once

#include <cstdint>

namespace velorin {

// Result of VL_BinaryImageProbeLine::ClassifyRunWidths.
struct RunWidthClass {
    // 0 none; 1 essentially white; 2 essentially black; 3 consistent widths
    // over the whole line (more than 6 runs); 4 over the first half; 5 over
    // the second half; 6 over the whole line with 4 to 6 runs.
    int32_t kind;
    int32_t score;    // width consistency 0..100 (halved for kind 6)
    float meanWidth;  // half the sum of the two median widths
    RunWidthClass() : kind(0), score(0), meanWidth(0.0f) {}
};

}  // namespace velorin
