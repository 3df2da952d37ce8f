/*
 * Turns loosely typed call arguments into runs of the 1D decoders and hands the results back
 * through out-parameters or returned references. Most entries build a decoder for that one call,
 * fill its fields and then start it, so the assignments have to come before the decode call.
 * Several arguments arrive as void or integer pointers and are cast without a check, which means
 * the caller must pass exactly the expected type. The last function is separate: it copies a
 * finished line reading into a general result record.
 */
#include "oned/OnedEntries.h"

#include <array>
#include <cstddef>

#include "databar/DataBarDecoder.h"
#include "databar/DataBarExpanded.h"
#include "databar/DataBarExpandedStacked.h"
#include "databar/DataBarLimited.h"
#include "databar/DataBarStacked.h"
#include "geometry/BarcodeFormatContainer.h"
#include "matrix/DecoderResult.h"
#include "oned/FragmentDecoder.h"
#include "oned/MultiFormatDecoder.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"
#include "oned/PatchCodeDecoder.h"
#include "oned/StackedRows.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

using namespace oned;

// DecodeDataBar views the caller's int32_t words as this struct, so a moved field would make it
// read the wrong word; the build stops instead.
static_assert(offsetof(OnedDecodeControl, formatBits2) == 4 && offsetof(OnedDecodeControl, stop) == 8,
              "the caller's control record is two format words and a stop byte");

const QTXIFragmentDecoder* SelectFragmentDecoderByFormat(int64_t format) { return FragmentDecoderForFormat(format); }

void DecodeOnedMultiFormat(std::vector<OnedFormatScore>* out, QtxImgROI* region, QTX_CodeArea* area,
                           CImageParameters* params, const VLRef<VLMatrix>& image, const BarcodeFormatContainer& formats,
                           bool* found) {
    // This return leaves *found unwritten, so the caller should give it a value beforehand.
    if (!out) return;
    QTXOnedMultiFormatDecoder decoder(region, area, params, 8);
    decoder.binaryImage = image;
    const int32_t group = formats.locatedFormatGroup;
    const int64_t mask = group == LFG_GS1_DATABAR ? kDataBarMask : group == LFG_ONED ? kClassicMask : 0x33FFFF;
    // A null or empty image skips decoding and adds nothing to out, but *found is still written
    // below, from the decoder's untried state.
    if (image && !image->IsEmpty()) decoder.DecodeFormats(*out, mask);
    if (found) *found = decoder.widthsUniform;
}

void DecodeDataBar(ResultRef* out, QtxImgROI* region, CImageParameters* params, QTX_CodeArea* area, VLMatrix* image,
                   bool retryPass, void* onedInfo, int extraGroupScore, int initialScore, int rowFractionSelector,
                   int nonStandard, unsigned int* directions, const int32_t* controlWords) {
    const OnedDecodeControl* control = reinterpret_cast<const OnedDecodeControl*>(controlWords);
    const int32_t w1 = control ? control->formatBits : 0;
    const int32_t w2 = control ? control->formatBits2 : 0;
    // The decoder by format word: the generic one for the classic formats (DataBar Limited among
    // them), the DataBar row decoders for the other DataBar words.
    const bool classic = (w1 & 0x3207FF) || w1 == kMsi || w2 == 1;
    // The order of the tests matters for combined words. A w1 of 0x4001 shares bit 1 with
    // 0x3207FF, so it takes the generic decoder even though another bit is set. Stacked
    // omnidirectional is matched by bit, while the two expanded formats need w1 to equal their
    // value exactly.
    VLRef<QTXOnedDecoder> decoder;
    if (classic)
        decoder = VLRef<QTXOnedDecoder>(new QTXOnedDecoder(region, area, params));
    else if (w1 == kDataBarExpandedStacked)
        decoder = VLRef<QTXOnedDecoder>(new QTXDataBarExpandedStackedDecoder(region, area, params));
    else if (w1 & kDataBarStackedOmni)
        decoder = VLRef<QTXOnedDecoder>(new QTXDataBarStackedDecoder(region, area, params));
    else if (w1 == kDataBarExpanded)
        decoder = VLRef<QTXOnedDecoder>(new QTXDatabarExpandedDecoder(region, area, params));
    else
        decoder = VLRef<QTXOnedDecoder>(new QTXDatabarDecoder(region, area, params));
    decoder->decodeControl = control;
    decoder->formatBits = w1;
    decoder->formatBits2 = w2;
    if (image) decoder->binaryImage = VLRef<VLMatrix>(image);
    decoder->extraGroupScore = extraGroupScore;
    decoder->info.score = initialScore;
    decoder->retryPass = retryPass;
    // Only the value 1 asks for the non-standard setup, and on success the format is read back
    // from the decoder instead of w1, since the setup may have changed it. Other nonzero values
    // use w1 here, yet still turn off the DataBar Limited fallback below.
    if (nonStandard == 1 && decoder->ConfigureNonStandardFormat())
        decoder->fragmentDecoder = SelectFragmentDecoderByFormat(decoder->formatBits);
    else
        decoder->fragmentDecoder = SelectFragmentDecoderByFormat(w1);
    VLRef<zxing::Result> result;
    // Without a fragment decoder or directions nothing is decoded and result stays null.
    if (decoder->fragmentDecoder && directions) {
        // The cast to unsigned makes negative selectors large: 0, 1 and 2 give 1.0, while 3 and -1
        // both give 0.5.
        const float fraction = static_cast<unsigned>(rowFractionSelector) < 3u ? 1.0f : 0.5f;
        // Reads two entries, so directions must hold at least two. Clamping folds every skip code
        // into 2, for example 7 becomes 2, and keeps large unsigned values from turning negative
        // as int.
        const int codes[2] = {static_cast<int>(std::min(directions[0], 2u)), static_cast<int>(std::min(directions[1], 2u))};
        result = decoder->DecodeInDirections(params, codes, fraction);
        // DataBar Limited rows the cross-row assembly leaves unread are read row by row.
        for (int i = 0; i < 2 && !result && w1 == kDataBarLimited && !nonStandard; ++i) {
            if (codes[i] >= 2) continue;
            decoder->ResetCodeState(false);
            // The cross-row pass halves the row share for its second direction; the row-by-row
            // reading of either direction takes the whole share, whichever directions came before.
            decoder->rowFraction = fraction;
            result = databar::FinishFromRowReadings(*decoder, codes[i] == 1, false, kDataBarLimited,
                                                    [&](const std::vector<ProbeLineRun>& runs, int* first, int* last) {
                                                        return ReadLimitedRow(*decoder, runs, first, last);
                                                    });
        }
    }
    // On failure *out keeps its earlier content, so a caller that reuses the reference must clear
    // it first. The info record is copied either way.
    if (out && result) *out = result;
    if (onedInfo) *static_cast<OnedInfoRecord*>(onedInfo) = decoder->info;
}

void DecodeOnedScanLines(std::vector<int>* runCounts, std::vector<int>* barSums, int* rowCount, VLMatrix* image,
                         QtxImgROI* region, CImageParameters* params) {
    VLRef<QTXOnedDecoderBase> decoder(new QTXOnedDecoderBase(region, params, nullptr));
    if (image) decoder->binaryImage = VLRef<VLMatrix>(image);
    // Planning comes first because the sampling call is given only a flag and a row limit, not the
    // rows to visit.
    decoder->PlanScanRowOrder();
    decoder->SampleRows(false, 8);
    // Values are appended without clearing the vectors, while rowCount counts this call alone:
    // with 8 sampled rows, a vector that already held 3 entries ends with 11 and rowCount is 8.
    // Entries of both vectors line up by index if they started at equal length.
    for (const VLRef<QTXOnedRowDecoder>& row : decoder->rows) {
        if (runCounts) runCounts->push_back(row->sampledRunCount);
        if (barSums) barSums->push_back(row->barSampleSum);
    }
    if (rowCount) *rowCount = static_cast<int>(decoder->rows.size());
}

ResultRef DecodePatchCode(QtxImgROI* region, CImageParameters* params, VLMatrix* image) {
    if (!image) return ResultRef();
    QTXPatchCodeDecoder decoder(region, params);
    decoder.binaryImage = VLRef<VLMatrix>(image);
    return decoder.Decode();
}

ResultRef DecodeDataBarStackedRows(std::vector<int>* units, QtxImgROI* region, CImageParameters* params,
                                   void* rowRecords, void* rowData, int dataBarFormat) {
    // The format must be one of the two values alone; a combination such as 0x14000 gives a null
    // result.
    if (!rowRecords || (dataBarFormat != 0x4000 && dataBarFormat != 0x10000)) return ResultRef();
    // Stands in for a null rowData, so the decoder can take a reference in both cases.
    static const std::vector<StackedRowGroups> kNoGroups;
    const auto* rows = static_cast<const std::vector<StackedRow>*>(rowRecords);
    const auto* groups = rowData ? static_cast<const std::vector<StackedRowGroups>*>(rowData) : &kNoGroups;
    return DecodeDataBarStacked(units, region, params, *rows, *groups, dataBarFormat);
}

VLRef<zxing::Result> DecodeOned(QtxImgROI* region, CImageParameters* params, VLMatrix* image, QTX_CodeArea* area,
                                void* directScanState) {
    if (!area || area->elementWidthLists.empty() || !params) return VLRef<zxing::Result>();
    QTXOnedDecoder decoder(region, params);
    decoder.alternativeImage = image;
    decoder.deblurRecord = area;
    if (image) decoder.binaryImage = VLRef<VLMatrix>(image);
    // Each segment is flattened to start x, start y, end x, end y, so (10,20) to (110,20) becomes
    // {10, 20, 110, 20}. List order is kept because segments pair with the width lists by
    // position; with a null directScanState the records stay empty.
    std::vector<std::array<int, 4>> records;
    if (const auto* lines = static_cast<const std::vector<VL_LineSegmentEnhanced>*>(directScanState))
        for (const VL_LineSegmentEnhanced& line : *lines)
            records.push_back({line.start.x, line.start.y, line.end.x, line.end.y});
    return decoder.DecodeWidthListsAllFormats(area->elementWidthLists, records, params, -1);
}

VLRef<zxing::Result> MakeResultFromLine(const OnedLineResult& line, bool reversed) {
    VLRef<zxing::Result> result(new zxing::Result(line.text, zxing::NewByteArrayOf(line.rawBytes.size(), line.rawBytes.data()),
                                                  zxing::NewByteArrayOf(0), zxing::ResultPointList(),
                                                  static_cast<int32_t>(line.format), line.moduleSize, line.width,
                                                  line.height, 0));
    // The confidence is stored here as it comes, while samplingConfidence below is capped at 100:
    // a line value of 130 gives 130 and 100. There is no lower limit.
    result->SetConfidence(line.confidence);
    result->SetReversed(reversed);
    result->SetCompositeFlag(line.composite);
    result->elementWidths.assign(line.moduleCounts.begin(), line.moduleCounts.end());
    // The cast keeps the low 8 bits, so a value of -1 would be stored as 255.
    result->onedDetails.startChar = static_cast<uint8_t>(line.startCharacter);
    result->onedDetails.stopChar = static_cast<uint8_t>(line.stopCharacter);
    for (int i = 0; i < 2; ++i) {
        result->onedDetails.startPatternRange[i] = line.startRange[i];
        result->onedDetails.middlePatternRange[i] = line.middleRange[i];
        result->onedDetails.endPatternRange[i] = line.endRange[i];
        result->candidatePair[i] = line.candidatePair[i];
    }
    result->samplingConfidence = std::min(line.confidence, 100);
    return result;
}

}  // namespace qtx
}  // namespace velorin
