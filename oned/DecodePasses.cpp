// The decode of one code area in up to two reading directions and two passes.
#include <algorithm>
#include <array>

#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

// Tries the two entries of directions in order, 0 forwards, 1 reversed, 2 or more skipped, and
// returns the first result found. The result is null if there is no image or nothing was read.
VLRef<zxing::Result> QTXOnedDecoderBase::DecodeInDirections(CImageParameters* parameters, const int directions[2],
                                                            float fraction) {
    if (!binaryImage) return VLRef<zxing::Result>();
    rowFraction = fraction;
    // A formatBits2 of 1 keeps the format already set. Otherwise the decode control takes
    // precedence over the parameters.
    if (formatBits2 != 1) {
        if (decodeControl) formatBits = decodeControl->formatBits;
        else if (parameters) formatBits = parameters->GetBarcodeFormatIds();
    }
    imageParameters = parameters;
    LoadMinQuietZoneWidth(-1);
    // Extended Code 39 is read as plain Code 39 with a flag. Other format bits requested along
    // with it are dropped here.
    if (formatBits & kCode39Extended) {
        code39Extended = true;
        formatBits = kCode39;
    }
    FetchDescriptors();
    // Kept in a local because the loop overwrites retryPass: false on the first pass, true on the
    // second.
    const bool callerRetry = retryPass;
    const int passes = callerRetry ? 2 : 1;
    for (int p = 0; p < passes; ++p) {
        retryPass = p == 1 && callerRetry;
        for (int i = 0; i < 2; ++i) {
            const int c = directions[i];
            if (c >= 2) continue;
            if (decodeControl && decodeControl->stop) break;
            // Without a retry the second direction gets half the fraction, unless one of the
            // masked formats is requested. With a retry just the second direction of the second
            // pass is halved: 0.8 runs as 0.8, 0.8, 0.8, 0.4.
            if (i == 1) {
                if (!callerRetry && !(formatBits & 0x120E0)) rowFraction *= 0.5f;
                if (p == 1) rowFraction *= 0.5f;
            }
            ResetCodeState(false);
            VLRef<zxing::Result> result = FinishCode(c == 1, false);
            if (result) return result;
            if (formatBits & kDataBarMask) AssembleOtherFormatCode(c == 1);
        }
        // An add-on beside an EAN/UPC symbol: read the main symbol's side alone.
        int range[2];
        bool side = false;
        if ((formatBits & kEanUpcMask) && FindAddOnGap(range, &side)) {
            ResetCodeState(false);
            VLRef<zxing::Result> result = FinishCode(side, false);
            if (result) return result;
        }
    }
    return VLRef<zxing::Result>();
}

}  // namespace qtx
}  // namespace velorin

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// The width-list format order; UPC-A is read through EAN-13.
const int64_t kWidthListFormats[] = {kCode39, kEan13, kCode128, kCode93, kCodabar, kUpcE,
                                     kEan8,   kItf,   kIndustrial25, kMsi, kCode11};

}  // namespace

// Direct-scan lists come in pixels of differing row lengths: each row is scaled to the same span.
VLRef<QTXOnedRowDecoder> QTXOnedDecoderBase::CreateNormalizedRowFromWidths(const std::vector<int>& widths,
                                                                             bool reversed) {
    // A reversed list is turned round before the runs are built, and the end points are swapped to
    // match. A total of 95 gives (0,0) to (94,0) forwards and (94,0) to (0,0) reversed.
    std::vector<int> ordered(widths);
    if (reversed) std::reverse(ordered.begin(), ordered.end());
    std::vector<ProbeLineRun> runs;
    int position = 0;
    RunsFromWidths(ordered, runs, &position, false);
    for (size_t i = 0; i < runs.size(); ++i) runs[i].runIndex = static_cast<int>(i);
    const int total = position;
    const int points[4] = {reversed ? total - 1 : 0, 0, reversed ? 0 : total - 1, 0};
    VLRef<QTXOnedRowDecoder> row(new QTXOnedRowDecoder(this, points, runs));
    // The span total and the row counter carry on from row to row, so rows made in succession get
    // different indices.
    codeSpan += total;
    row->SetRowIndex(rowCounter++);
    return row;
}

// Tries the formats one at a time in table order, each forwards and then reversed, and returns the
// first result. A formatRequest of -1 sets no limit beyond the formats enabled in the parameters.
VLRef<zxing::Result> QTXOnedDecoderBase::DecodeWidthListsAllFormats(const std::vector<std::vector<int>>& widthLists,
                                                                     const std::vector<std::array<int, 4>>& rowRecords,
                                                                     CImageParameters* parameters,
                                                                     int64_t formatRequest) {
    imageParameters = parameters;
    if (!parameters || widthLists.empty()) return VLRef<zxing::Result>();
    // The table lists just plain Code 39, so an extended request has to be mapped to it or it
    // would match no entry. Whether the text is read as extended depends on the parameters.
    if (formatRequest == kCode39Extended) formatRequest = kCode39;
    const int64_t m1 = parameters->GetBarcodeFormatIds();
    code39Extended = (m1 & kCode39Extended) != 0;
    for (int64_t f : kWidthListFormats) {
        if (formatRequest != -1 && !(f & formatRequest)) continue;
        // Code 39 is also tried when the parameters enable just its extended form.
        if (!(f & m1) && !(f == kCode39 && code39Extended)) continue;
        formatBits = f;
        formatBits2 = 0;
        // Unloaded, the quiet zone is -1 modules wide and never judged: a start or stop
        // pattern found among the data would cut the code short.
        LoadMinQuietZoneWidth(-1);
        SelectFragmentDecoder(f, -1);
        if (!fragmentDecoder) continue;
        FetchDescriptors();
        for (int pass = 0; pass < 2; ++pass) {
            if (decodeControl && decodeControl->stop) break;
            const bool reversed = pass == 1;
            LoadWidthListRows(widthLists, rowRecords, reversed);
            VLRef<zxing::Result> result = RescanRows(reversed, nullptr);
            if (result) return result;
        }
    }
    return VLRef<zxing::Result>();
}

}  // namespace qtx
}  // namespace velorin
