/*
 * Chooses the DataBar row decoder that fits a format entry and uses it to read several scan lines
 * of one code. The lines are copied, turned round when the code is read backwards, and measured
 * for their pixel width. A small reader function then hides the differing calls of the two decoder
 * classes from the shared step that turns row readings into a result.
 */
#include "databar/DataBarRowDecoders.h"

#include <algorithm>
#include <utility>

#include "databar/DataBarDecoder.h"
#include "databar/DataBarExpanded.h"
#include "databar/DataBarFragmentDecoders.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

using namespace oned;

VLRef<QTXOnedDecoder> MakeDataBarRowDecoder(int64_t entry, VLContourImgBase* stop, CImageParameters* params,
                                           int64_t* format) {
    VLRef<QTXOnedDecoder> decoder;
    if (entry == (kDataBarOmni | kDataBarTruncated) || entry == kDataBarOmni) {
        decoder = VLRef<QTXOnedDecoder>(new QTXDatabarDecoder(stop, params));
        decoder->fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
        if (format) *format = kDataBarOmni;
    } else if (entry == kDataBarExpanded) {
        decoder = VLRef<QTXOnedDecoder>(new QTXDatabarExpandedDecoder(stop, params));
        decoder->fragmentDecoder = &DataBarExpandedFragmentDecoder();
        if (format) *format = kDataBarExpanded;
    }
    // Null when neither branch matched, and *format then keeps the caller's value.
    return decoder;
}

VLRef<zxing::Result> DecodeDataBarScanLines(int64_t entry, VLContourImgBase* stop, CImageParameters* params,
                                            const std::vector<std::vector<ProbeLineRun>>& lines, bool reversed,
                                            int* best) {
    int64_t format = 0;
    VLRef<QTXOnedDecoder> decoder = MakeDataBarRowDecoder(entry, stop, params, &format);
    if (!decoder || lines.empty()) return VLRef<zxing::Result>();
    decoder->formatBits = format;
    std::vector<std::vector<ProbeLineRun>> rows(lines);
    int width = 0;
    for (std::vector<ProbeLineRun>& row : rows) {
        // One past the largest x of the runs, so a line reaching x = 99 gives 100; both ends count
        // because a run may go right to left.
        for (const ProbeLineRun& r : row) width = std::max(width, std::max(r.firstX, r.lastX) + 1);
        if (!reversed) continue;
        std::reverse(row.begin(), row.end());
        // Turning the list round is not enough: each run must swap its ends too, or its first
        // point would be the far one in the new direction.
        for (ProbeLineRun& r : row) {
            std::swap(r.firstX, r.lastX);
            std::swap(r.firstY, r.lastY);
        }
    }
    databar::RowReader read;
    if (format == kDataBarExpanded) {
        // The cast holds because MakeDataBarRowDecoder sets this format only together with this
        // class.
        auto* expanded = static_cast<QTXDatabarExpandedDecoder*>(decoder.Get());
        read = [expanded](const std::vector<ProbeLineRun>& runs, int* first, int* last) {
            return expanded->DecodeRowSequence(runs, first, last) && expanded->ValidateUnitSequence();
        };
    } else {
        auto* omni = static_cast<QTXDatabarDecoder*>(decoder.Get());
        read = [omni](const std::vector<ProbeLineRun>& runs, int* first, int* last) {
            return omni->DecodeRowSequence(runs, kDataBarOmni, first, last);
        };
    }
    return databar::ResultFromRowReadings(*decoder, rows, reversed, format, read, width, false, best);
}

}  // namespace qtx
}  // namespace velorin
