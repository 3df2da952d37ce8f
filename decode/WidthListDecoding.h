// Decoding of element-width lists (1D deblur module counts, widths the lines
// driver measured) by a fixed table of formats, in one or both directions.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ProbeLine.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {

class VLContourImgBase;

namespace qtx {

// Best start/stop evidence per format and direction, kept across attempts;
// span records (format 0) name the elements a decode used.
struct DirectionVote {
    int32_t forwardVotes = 0;
    int32_t backwardVotes = 0;
    int32_t format = 0;
    int32_t firstElement = 0;
    int32_t lastElement = 0;
    int64_t reserved0 = 0;
    std::vector<int32_t> reservedList;
    int64_t reserved1 = 0;
    uint8_t reservedFlag = 0;
};

// Null with 16 runs or fewer, or when the masks select no format; the first
// format that decodes ends the walk.
VLRef<zxing::Result> DecodeRunsByFormatTable(const std::vector<ProbeLineRun>& runs, int total, CImageParameters* params,
                                             VLContourImgBase* stopContext, bool reversed,
                                             std::vector<DirectionVote>& votes, const int32_t masks[2], int unit);

// direction > 0: as given only; < 0: reversed only (the runs are reversed in
// place and stay so); 0: as given, then reversed.
VLRef<zxing::Result> DecodeRunsBothWays(CImageParameters* params, std::vector<ProbeLineRun>& runs, int total,
                                        VLContourImgBase* stopContext, std::vector<DirectionVote>& votes,
                                        int direction, const int32_t masks[2], int unit);

}  // namespace qtx
}  // namespace velorin
