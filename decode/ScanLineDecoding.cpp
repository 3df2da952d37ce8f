// The fast scan decodes a candidate from the runs of its own scan lines before any image crop.
#include <algorithm>

#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/LineDecodeHooks.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

std::pair<std::vector<int32_t>, std::vector<int32_t>> CodeAreaDecoder::PrepareScanLineDecode(
    const std::vector<std::vector<int>>& scanLines, int64_t mask) {
    FastScanDecodeContext context;
    context.stopContext = pRegion;
    context.settings = pImageParams;
    std::vector<std::vector<int>> lines;
    for (const std::vector<int>& l : scanLines)
        if (!l.empty()) lines.push_back(l);
    if (lines.empty() || !pImageParams) return {};
    return DecodeFastScanMultiFormat(context, lines, mask);
}

VLRef<zxing::Result> CodeAreaDecoder::DecodeScanLines(const std::vector<std::vector<int>>& scanLines,
                                                      const std::vector<std::vector<ProbeLineRun>>& runLists,
                                                      const std::vector<int32_t>& formatContext, int direction,
                                                      int* best) {
    if (NeedExit() || scanLines.empty()) return VLRef<zxing::Result>();
    FastScanDecodeContext context;
    context.stopContext = pRegion;
    context.settings = pImageParams;
    std::vector<int64_t> formats(formatContext.begin(), formatContext.end());
    std::vector<int32_t> rows;
    for (const std::vector<ProbeLineRun>& runs : runLists) rows.push_back(runs.empty() ? 0 : runs.front().firstY);
    return DecodeFastScanRunLists(context, runLists, rows, formats, direction, 0, best);
}

}  // namespace qtx
}  // namespace velorin
