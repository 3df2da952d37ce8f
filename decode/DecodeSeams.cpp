#include "decode/DecodeSeams.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "databar/DataBarRowDecoders.h"
#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecoder.h"
#include "decode/DeblurModeImages.h"
#include "maxidot/DotCodeDeblur.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

void ApplyDeformationResistingMode(CodeAreaDecodeUnit&, const DeformationResistingModeEntry&) {}

VLRef<zxing::Result> DeblurDecodeDotCodeArea(const VLRef<VLMatrix>& grey, const int box[4], CImageParameters* params,
                                             TaskFormatMasks& masks, QtxImgROI* region, float moduleSize) {
    // box: top, bottom, left, right.
    const VLPoint_<int> quad[4] = {VLPoint_<int>(box[2], box[0]), VLPoint_<int>(box[3], box[0]),
                                   VLPoint_<int>(box[3], box[1]), VLPoint_<int>(box[2], box[1])};
    DeblurDotCode deblur(grey, quad, params, &masks, region, moduleSize);
    return deblur.result;
}

VLRef<zxing::Result> DecodeFastScanRunLists(const FastScanDecodeContext& context,
                                            const std::vector<std::vector<ProbeLineRun>>& runLists,
                                            const std::vector<int32_t>& rowValues,
                                            const std::vector<int64_t>& formats, int flag, int, int* best) {
    if (!context.settings) return VLRef<zxing::Result>();
    std::vector<std::vector<int>> widths;
    std::vector<std::array<int, 4>> records;
    for (size_t j = 0; j < runLists.size(); ++j) {
        const std::vector<ProbeLineRun>& runs = runLists[j];
        // Rows start on a bar.
        const size_t from = !runs.empty() && runs.front().colour != 0 ? 1 : 0;
        if (runs.size() <= from) continue;
        std::vector<int> list;
        for (size_t i = from; i < runs.size(); ++i) list.push_back(runs[i].length);
        const int y = j < rowValues.size() ? rowValues[j] : runs[from].firstY;
        records.push_back({runs[from].firstX, y, runs.back().lastX, y});
        widths.push_back(std::move(list));
    }
    if (widths.empty()) return VLRef<zxing::Result>();
    const int64_t enabled = context.settings->GetBarcodeFormatIds();
    for (int64_t format : formats) {
        if ((format & (oned::kDataBarOmni | oned::kDataBarTruncated)) || format == oned::kDataBarExpanded) {
            if (!(format & enabled)) continue;
            // The DataBar symbols carry no quiet zone to cut away: their lines go as scanned.
            int count = 0;
            VLRef<zxing::Result> result = DecodeDataBarScanLines(format, context.stopContext, context.settings,
                                                                 runLists, flag != 0, &count);
            if (best) *best = std::max(*best, count);
            if (result) return result;
            continue;
        }
        const bool code39 = format == oned::kCode39 && (enabled & oned::kCode39Extended);
        if (!(format & enabled) && !code39) continue;
        QTXOnedDecoder decoder(context.stopContext, context.settings);
        decoder.code39Extended = (enabled & oned::kCode39Extended) != 0;
        decoder.SelectFragmentDecoder(format, -1);
        if (!decoder.fragmentDecoder) continue;
        int counts[2] = {0, 0};
        VLRef<zxing::Result> result = decoder.DecodeWidthLists(widths, records, format, flag != 0, counts);
        if (best) *best = std::max(*best, counts[0]);
        if (result) return result;
    }
    return VLRef<zxing::Result>();
}

DeformGridView ViewDeformGrid(const VLRef<VLObjectBase>&) { return DeformGridView(); }
VLRef<VLMatrix> RegionOwnTransform(QtxImgROI*) { return VLRef<VLMatrix>(); }

}  // namespace qtx
}  // namespace velorin
