// The fast scan decodes a candidate from the runs of its own scan lines before any image crop.
#include <algorithm>

#include "decode/CodeAreaDecoder.h"
#include "decode/DecodeSeams.h"
#include "decode/LineDecodeHooks.h"
#include "oned/OnedFormats.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

const int64_t kScanLineFallbackFormats[] = {oned::kCode39,  oned::kCode128, oned::kEan13,       oned::kItf,
                                            oned::kCode93,  oned::kCodabar, oned::kEan8,        oned::kUpcE,
                                            oned::kIndustrial25, oned::kMsi, oned::kCode11,
                                            oned::kDataBarOmni, oned::kDataBarExpanded};

}  // namespace

std::pair<std::vector<int32_t>, std::vector<int32_t>> CodeAreaDecoder::PrepareScanLineDecode(
    const std::vector<std::vector<int>>& scanLines, int64_t mask) {
    FastScanDecodeContext context;
    context.stopContext = pRegion;
    context.settings = pImageParams;
    std::vector<std::vector<int>> lines;
    for (const std::vector<int>& l : scanLines)
        if (!l.empty()) lines.push_back(l);
    if (lines.empty() || !pImageParams) return {};
    std::pair<std::vector<int32_t>, std::vector<int32_t>> contexts = DecodeFastScanMultiFormat(context, lines, mask);
    // The scorer only ranks: a format it missed (it needs the guards it may not see on a span cut
    // to the bars) is still tried after the ones it named.
    for (std::vector<int32_t>* list : {&contexts.first, &contexts.second})
        for (int64_t format : kScanLineFallbackFormats)
            if ((format & mask) && std::find(list->begin(), list->end(), format) == list->end())
                list->push_back(static_cast<int32_t>(format));
    return contexts;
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
