/*
 * Turns rows of one linear format into a text result. Rows are decoded into units; candidate slots
 * 0 and 3 hold start and stop, 1 and 2 the places beside a middle guard, and chaining fills
 * unitSequence between them while further rows are read until no gap is left. FinishCode samples
 * its own rows, whereas RescanRows works on rows already present and may add a few along a line
 * record. Assembling can succeed with gaps left, so both test IsSequenceComplete before they go on
 * to MakeResult.
 */
#include "oned/OnedDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "matrix/DecoderResult.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedGreySource.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

bool Exiting(VLContourImgBase* context) { return context && VLContourImgBase::IsNeedExiting(context); }

// Stop conditions of the decode context that need no clock.
bool ContextStopped(VLContourImgBase* context) { return context && context->IsStopRequested(); }

// Confidence of an EAN/UPC read left in doubt by its rows: a weak read, for which the decode
// stage tries another binarization, far enough below reads of ordinary strength (50 and more)
// that one of them disagreeing replaces it.
constexpr int kSecondTextConfidence = 35;

}  // namespace

// The base class has no text to give. A decoder that only scores formats, such as
// QTXOnedMultiFormatDecoder, inherits these empty results.
VLRef<zxing::Result> QTXOnedDecoderBase::FinishCode(bool, bool) { return VLRef<zxing::Result>(); }

VLRef<zxing::Result> QTXOnedDecoderBase::RescanRows(bool, int*) { return VLRef<zxing::Result>(); }

QTXOnedDecoder::QTXOnedDecoder(VLContourImgBase* context, CImageParameters* parameters)
    : QTXOnedDecoderBase(context, parameters, nullptr) {}

QTXOnedDecoder::QTXOnedDecoder(VLContourImgBase* context, QTX_CodeArea* area, CImageParameters* parameters)
    : QTXOnedDecoderBase(context, area, parameters, nullptr) {}

// A unit id of -1 means none, so after this the slots, their partners and the middle guard are all
// open again, and rowCursor stands before the first row.
void QTXOnedDecoder::ResetCodeState(bool keepModuleEstimates) {
    QTXOnedDecoderBase::ResetCodeState(keepModuleEstimates);
    for (int s = 0; s < 4; ++s) {
        candidateSlots[s] = CandidateSlot();
        candidateSlots[s].slotNumber = s;
        slotBestUnit[s] = -1;
        slotCarriers[s].clear();
        pairedUnits[s] = -1;
    }
    chainCount[0] = chainCount[1] = 0;
    rowCursor = -1;
    middleGuardUnit = -1;
}

// EAN/UPC codes and modules under 2 pixels start from five rows, other codes from three. More rows
// are read later only while gaps remain.
int QTXOnedDecoder::FirstRowCount() const {
    return ((formatBits & kEanUpcMask) || MeanModuleWidth(-1) < 2.0f) ? 5 : 3;
}

int QTXOnedDecoder::ScaledConfidence(int textConfidence, const std::vector<int>& moduleCounts) {
    // The scaling keeps its factor in the decoder; each result starts from the factor before it.
    const float factor = confidenceFactor;
    int confidence = textConfidence;
    ScaleConfidenceByModuleSize(&confidence, moduleCounts);
    confidenceFactor = factor;
    return confidence;
}

// True means the read is to be refused: the widest character is at least 1.3 times the middle one.
// Index n / 2 - 1 is the lower middle after sorting: for 10, 10, 10, 11, 11, 14 it is 10, and 14
// exceeds the limit of 13. Fewer than three units are not refused here.
bool QTXOnedDecoder::CheckCode128CharacterWidths() const {
    std::vector<int> widths;
    for (int id : unitSequence) widths.push_back(Unit(id).candidates[0].moduleWidth);
    const size_t n = widths.size();
    if (n < 3) return false;
    std::sort(widths.begin(), widths.end());
    return widths.back() >= 1.3 * widths[n / 2 - 1];
}

// Puts a start and a stop unit around characters that were read without them. In Code 128 the
// start symbol tells how the characters are to be read, so the configured subset supplies its
// value instead, 3 to 5 for A to C; another subset text leaves the unit's default value. Without
// Code 128 parameters the attempt fails.
bool QTXOnedDecoder::AddPseudoEnds() {
    int startValue = -1;
    if (formatBits == kCode128) {
        const CFormatParameters* spec = imageParameters ? imageParameters->FindFormatParameters(kCode128) : nullptr;
        if (!spec) return false;
        const std::string& subset = spec->GetCode128Subset();
        if (subset == "A") startValue = 3;
        else if (subset == "B") startValue = 4;
        else if (subset == "C") startValue = 5;
    }
    const int stop = AddOnedUnit();
    Unit(stop).kind = kUnitStop;
    Unit(stop).candidates[0].score = 100;
    unitSequence.push_back(stop);
    const int start = AddOnedUnit();
    Unit(start).kind = kUnitStart;
    Unit(start).candidates[0].score = 100;
    if (startValue >= 0) Unit(start).candidates[0].value = startValue;
    unitSequence.insert(unitSequence.begin(), start);
    return true;
}

// With a middle guard the two halves are chained apart, so a gap on one side does not disturb the
// finished other side. Adjacent slots have nothing left between them and are skipped.
void QTXOnedDecoder::ChainOpenGaps() {
    CandidateSlot* s = candidateSlots;
    if (middleGuardUnit >= 0 && s[1].unit >= 0 && s[2].unit >= 0) {
        if (!AreSlotsAdjacent(s[0], s[1])) ChainUnits(s[0], s[1]);
        if (Exiting(decodeContext)) return;
        if (!AreSlotsAdjacent(s[2], s[3])) ChainUnits(s[2], s[3]);
    } else if (!AreSlotsAdjacent(s[0], s[3])) {
        ChainUnits(s[0], s[3]);
    }
}

bool QTXOnedDecoder::HasMiddleGuardSlots() const {
    return middleGuardUnit >= 0 && candidateSlots[1].unit >= 0 && candidateSlots[2].unit >= 0;
}

// Runs once no further row is left. Each round confirms candidates and chains again around them;
// the loop ends when nothing more is confirmed or the sequence is complete, and what is still open
// is chosen by comparing rows. False means only that an exit was requested.
bool QTXOnedDecoder::ConfirmAndSelectRemaining() {
    CandidateSlot* s = candidateSlots;
    do {
        if (!ConfirmStrongCandidates()) break;
        if (HasMiddleGuardSlots()) {
            ChainOpenGaps();
        } else {
            if (!AreSlotsAdjacent(s[0], s[3])) ChainUnits(s[0], s[3]);
            LocateMiddleGuardOnce();
        }
        if (Exiting(decodeContext)) return false;
    } while (!IsSequenceComplete());
    SelectBestCandidatesAcrossRows();
    return true;
}

// Lets a newly read row improve the slots and chains again only if it did. Until a middle guard is
// found, the first start and stop seen are copied into the arguments and then kept, even if later
// rows replace the slots. False means an exit request.
bool QTXOnedDecoder::CheckNewRowAgainstSlots(CandidateSlot& firstStart, CandidateSlot& firstStop) {
    CandidateSlot* s = candidateSlots;
    if (!HasMiddleGuardSlots()) {
        if (RecheckStartStopCandidates(false, false, false)) {
            if (firstStart.unit < 0 && s[0].unit > 0) firstStart = s[0];
            if (firstStop.unit < 0 && s[3].unit > 0) firstStop = s[3];
            ChainUnits(s[0], s[3]);
        }
        LocateMiddleGuardOnce();
        return true;
    }
    const bool leftDone = AreSlotsAdjacent(s[0], s[1]);
    const bool rightDone = AreSlotsAdjacent(s[2], s[3]);
    if (RecheckStartStopCandidates(true, leftDone, rightDone)) {
        if (!leftDone) ChainUnits(s[0], s[1]);
        if (Exiting(decodeContext)) return false;
        if (!rightDone) ChainUnits(s[2], s[3]);
    }
    return true;
}

// Reads the first few rows, chains between their ends, then takes one more row at a time until the
// sequence is complete. True does not promise a complete sequence: when the rows run out the loop
// leaves with what could be chosen, and callers have to test it.
bool QTXOnedDecoder::AssembleCodeFromRows(bool reversed) {
    rowCursor = -1;
    const int first = FirstRowCount();
    for (int i = 0; i < first; ++i)
        if (!NextNonEmptyRow()) break;
    if (formatBits & kDataBarMask) {
        // The span of the rows read between both ends; kept when no row has both.
        long sum = 0;
        int count = 0;
        for (const VLRef<QTXOnedRowDecoder>& row : rows) {
            if (row->startUnit == 0 || row->stopUnit == 0 || row->runs.empty()) continue;
            const int a = std::max(0, std::min(row->firstRun, static_cast<int>(row->runs.size()) - 1));
            const int b = std::max(0, std::min(row->lastRun, static_cast<int>(row->runs.size()) - 1));
            sum += row->runs[static_cast<size_t>(b)].lastX - row->runs[static_cast<size_t>(a)].firstX;
            ++count;
        }
        if (count > 0) codeSpan = static_cast<int>(sum / count);
    }
    FindStartStopCandidates(-1);
    if (Exiting(decodeContext)) return false;
    CandidateSlot* s = candidateSlots;
    // These are copies, because later rows may overwrite the slots and the last step goes back to
    // these first ends.
    CandidateSlot firstStart = s[0], firstStop = s[3];
    ChainUnits(s[0], s[3]);
    if (Exiting(decodeContext) || IsStopRequested()) return false;
    while (!IsSequenceComplete()) {
        LocateMiddleGuardOnce();
        ChainOpenGaps();
        if (Exiting(decodeContext)) return false;
        if (!NextNonEmptyRow()) {
            if (!ConfirmAndSelectRemaining()) return false;
            break;
        }
        if (!CheckNewRowAgainstSlots(firstStart, firstStop)) return false;
        if (Exiting(decodeContext)) return false;
    }
    if (Exiting(decodeContext) || IsStopRequested()) return false;
    ReassembleFromFirstEnds(firstStart, firstStop, reversed);
    return !ContextStopped(decodeContext);
}

// The order of steps is fixed: rows are sampled, decoded into units, aligned by their ends and
// only then assembled, and the vote needs the assembled sequence. An empty result means that this
// reading direction gave no code; without a binary image or a fragment decoder nothing is tried.
VLRef<zxing::Result> QTXOnedDecoder::FinishCode(bool reversed, bool keepRowEnds) {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || !fragmentDecoder) return VLRef<zxing::Result>();
    codeSpan = image->Cols();
    PlanScanRowOrder();
    SampleAndCombineRows(reversed, keepRowEnds);
    // The first rows' ends are known before they are aligned.
    for (VLRef<QTXOnedRowDecoder>& row : rows)
        if (!row->unitsDecoded && !IsStopRequested()) DecodeRowUnits(*row);
    AlignRowEnds(reversed);
    MoveIncompleteRowsToEnd();
    for (VLRef<QTXOnedRowDecoder>& row : rows) row->slotState[0] = row->slotState[3] = -2;
    if (!AssembleCodeFromRows(reversed)) return VLRef<zxing::Result>();
    VoteCharactersAcrossRows();
    if (IsStopRequested() || ContextStopped(decodeContext)) return VLRef<zxing::Result>();
    if (!IsSequenceComplete()) return VLRef<zxing::Result>();
    if (formatBits == kCode128 && (CheckCode128CharacterWidths() || RefutedByFailedRows()))
        return VLRef<zxing::Result>();
    // The ends are added only after the completeness and Code 128 tests, which therefore judge the
    // characters that were really read.
    if (retryPass && !AddPseudoEnds()) return VLRef<zxing::Result>();
    return BuildTextResult(reversed);
}

VLRef<zxing::Result> QTXOnedDecoder::BuildTextResult(bool reversed) { return MakeResult(reversed, true); }

VLRef<zxing::Result> QTXOnedDecoder::MakeResult(bool reversed, bool located) {
    // A failed proportion check ends the attempt except in the retry pass, for which FinishCode
    // has added end units that were not measured on any row.
    if (!CheckSequenceProportions() && !retryPass) return VLRef<zxing::Result>();
    std::string text, byteText;
    std::vector<int> moduleCounts;
    int confidence = 100;
    bool composite = false;
    static const std::vector<SubpixelEdge> kNoEdges;
    static const std::vector<ProbeLineRun> kNoRuns;
    FillCandidateTexts();
    const std::vector<ProbeLineRun>& runs = workingRows.empty() ? kNoRuns : workingRows.front()->runs;
    if (!DecodeTextFromCandidates(text, byteText, moduleCounts, kNoEdges, reversed, &confidence, &composite, false,
                                  runs))
        return VLRef<zxing::Result>();
    // A text rows read whose grey edges read another is refuted: it is not returned, and the
    // region drops it whichever reading path gives it again (a UPC-A as its EAN-13 form).
    if (formatBits & kGreyEdgeCheckedMask) {
        const bool ean = formatBits & kEanUpcMask;
        // Texts are compared in 13-digit form, so a UPC-A text 012345678905 is looked up as
        // 0012345678905, while Refute is given the text as read.
        const std::string asEan13 = ean && text.size() == 12 ? "0" + text : text;
        if (std::find(greyRefutedTexts.begin(), greyRefutedTexts.end(), asEan13) != greyRefutedTexts.end()) {
            OnedGreySource::Refute(ean ? kEanUpcMask : kCode128, text);
            return VLRef<zxing::Result>();
        }
    }
    const bool textBytes = formatBits == kCodabar || formatBits == kItf || formatBits == kIndustrial25 ||
                           (formatBits & kDataBarMask);
    const std::string& bytesFrom = textBytes ? text : byteText;
    int64_t format = formatBits;
    float module = MeanModuleWidth(0);
    if (formatBits == kCode39 && code39Extended) format = kCode39Extended;
    else if (located && (formatBits & 0x3FA00) && codeArea && codeArea->moduleSize > 0) module = codeArea->moduleSize;
    zxing::ResultPointList points;
    // Without a location the result has no points and the rows' span.
    int width = codeSpan, height = 1, angle = 0, moduleSize = static_cast<int>(std::max(0.0f, module));
    if (located) {
        angle = GetResultAngle(reversed);
        int corners[4][2];
        if (formatBits == kDataBarLimited) LocateCodeCornersByEdgeRows(reversed, corners);
        else LocateCodeCorners(reversed, composite, corners);
        auto dist = [&](int a, int b) {
            return std::hypot(double(corners[a][0] - corners[b][0]), double(corners[a][1] - corners[b][1]));
        };
        // Corners run round the code: 0-1 and 2-3 are the sides along the row, 0-3 and 1-2 those
        // across it. Each size is the mean of two sides cut to whole pixels, so 100 and 103 give
        // 101.
        width = static_cast<int>((dist(0, 1) + dist(2, 3)) / 2);
        height = static_cast<int>((dist(0, 3) + dist(1, 2)) / 2);
        for (auto& c : corners) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(c[0], c[1])));
        moduleSize = static_cast<int>(std::lround(std::max(0.0f, module)));
    }
    VLRef<zxing::Result> result(new zxing::Result(text, zxing::NewByteArrayOf(bytesFrom.size(), bytesFrom.data()),
                                                  zxing::NewByteArrayOf(0), points, static_cast<int32_t>(format),
                                                  moduleSize, width, height, angle));
    // Each result scales its own copy: a second result of this decoder starts from its text confidence again.
    result->SetConfidence(ScaledConfidence(confidence, moduleCounts));
    result->SetReversed(reversed);
    result->SetSamplingMatrix(RenderModuleRow(moduleCounts));
    result->SetCompositeFlag(composite);
    result->elementWidths.assign(moduleCounts.begin(), moduleCounts.end());
    result->barcodeFormat2 = nonStandardConfigured ? 1 : formatBits2;
    if (unitSequence.size() >= 4) {
        const OnedUnit& first = Unit(unitSequence.front());
        const OnedUnit& last = Unit(unitSequence.back());
        if (format == kCode39 || format == kCode93 || format == kCodabar || format == kCode39Extended) {
            result->onedDetails.startChar = static_cast<uint8_t>(first.candidates[0].text[0]);
            result->onedDetails.stopChar = static_cast<uint8_t>(last.candidates[0].text[0]);
        } else {
            result->onedDetails.startChar = result->onedDetails.stopChar = 0;
        }
        if (format & kEanUpcMask) {
            // Guard positions are stored as run indices divided by 10000, not as pixels: a stop
            // guard on runs 56 to 58 becomes 0.0056 and 0.0058. Sequences of fewer than four units
            // do not get here and keep the default details.
            result->onedDetails.startPatternRange[0] = first.firstRun / 10000.0f;
            result->onedDetails.startPatternRange[1] = first.lastRun / 10000.0f;
            result->onedDetails.endPatternRange[0] = last.firstRun / 10000.0f;
            result->onedDetails.endPatternRange[1] = last.lastRun / 10000.0f;
            for (int id : unitSequence)
                if (Unit(id).kind == kUnitMiddleGuard) {
                    result->onedDetails.middlePatternRange[0] = Unit(id).firstRun / 10000.0f;
                    result->onedDetails.middlePatternRange[1] = Unit(id).lastRun / 10000.0f;
                }
        }
    }
    // This is the text confidence before it is scaled by module size, while SetConfidence above
    // received the scaled one.
    result->samplingConfidence = std::min(confidence, 100);
    // A row read whole whose characters read another text by their similar edges leaves the
    // code's text in doubt: the read is kept as a weak one, which another binarization's
    // read of ordinary strength replaces and whose disagreement leaves no text.
    if (formatBits & kEanUpcMask)
        for (const VLRef<QTXOnedRowDecoder>& row : workingRows)
            if (row->secondTextByEdges) {
                result->SetConfidence(std::min(result->GetConfidence(), kSecondTextConfidence));
                break;
            }
    return result;
}

// Reads up to three more rows from the alternative image along the line record while the sequence
// still has gaps. It gives up without a record or image, or when the side from corner 3 to corner
// 0 is shorter than 21 pixels. The return value says whether a row was added, not whether the gaps
// were closed.
bool QTXOnedDecoder::AddRescanRows(bool reversed) {
    if (!deblurRecord || !alternativeImage || alternativeImage->IsEmpty()) return false;
    const VLPoint_<int>& a = deblurRecord->corners[3];
    const VLPoint_<int>& b = deblurRecord->corners[0];
    if (std::hypot(double(a.x - b.x), double(a.y - b.y)) < 21.0) return false;
    static const float kFractions[3] = {0.125f, 0.875f, 0.5f};
    // With modules of up to 3 pixels only the row at 0.125 is tried; wider ones may also get the
    // row at 0.875 and then the middle one.
    const int most = MeanModuleWidth(-1) <= 3.0f ? 1 : 3;
    bool added = false;
    CandidateSlot firstStart = candidateSlots[0], firstStop = candidateSlots[3];
    for (int k = 0; k < most && !IsSequenceComplete(); ++k) {
        if (IsStopRequested() || Exiting(decodeContext)) break;
        VLRef<QTXOnedRowDecoder> row(
            new QTXOnedRowDecoder(this, alternativeImage, deblurRecord, reversed, kFractions[k]));
        row->SetRowIndex(rowCounter++);
        row->format = formatBits;
        DecodeRowUnits(*row);
        rows.push_back(row);
        workingRows.push_back(row);
        added = true;
        int flags = 0;
        EstimateModuleWidths(true, &flags, false, nullptr, false);
        widthFlags |= flags;
        codeSpan = (codeSpan + std::abs(row->endPoint[0] - row->startPoint[0]) + 1) / 2;
        CheckNewRowAgainstSlots(firstStart, firstStop);
        if (!IsSequenceComplete()) ConfirmAndSelectRemaining();
    }
    return added;
}

VLRef<zxing::Result> QTXOnedDecoder::RescanRows(bool reversed, int* best) {
    // Each row is cut to its decodable stretch; a row without either guard holds no code.
    for (VLRef<QTXOnedRowDecoder>& row : rows) {
        if (IsStopRequested()) break;
        if (!CutRowToDecodableRange(*row, false)) return VLRef<zxing::Result>();
        if (!row->unitsDecoded) DecodeRowUnits(*row);
    }
    workingRows.clear();
    rowCursor = -1;
    if (!AssembleCodeFromRows(reversed)) return VLRef<zxing::Result>();
    if (!IsSequenceComplete()) AddRescanRows(reversed);
    long lengths = 0;
    int held = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        lengths += std::abs(row->endPoint[0] - row->startPoint[0]) + 1;
        ++held;
    }
    if (workingRows.size() >= 2) VoteCharactersAcrossRows();
    if (IsStopRequested()) return VLRef<zxing::Result>();
    // best keeps the highest element count so far with its format, also for attempts that fail
    // just below, so a caller can compare formats. Only a strictly higher count replaces it. Gaps
    // count nothing, and a UPC-E sequence of more than nine units counts 0.
    if (best) {
        int score = 0;
        for (int id : unitSequence)
            if (Unit(id).kind != kUnitGap) score += Unit(id).candidates[0].elementCount;
        if (formatBits == kUpcE && unitSequence.size() > 9) score = 0;
        if (score > best[0]) {
            best[0] = score;
            best[1] = static_cast<int>(formatBits);
        }
    }
    if (!IsSequenceComplete() || held == 0 || RefutedByFailedRows()) return VLRef<zxing::Result>();
    codeSpan = static_cast<int>(lengths / held);
    // With a line record the code is located along it and the record takes its corners.
    const bool located = deblurRecord != nullptr;
    VLRef<zxing::Result> result = MakeResult(reversed, located);
    if (result && located && result->GetResultPoints().size() == 4) {
        VLPoint_<int> corners[4];
        for (int k = 0; k < 4; ++k) {
            const zxing::ResultPoint& p = *result->GetResultPoints()[static_cast<size_t>(k)];
            corners[k] = VLPoint_<int>(static_cast<int>(p.GetX()), static_cast<int>(p.GetY()));
        }
        // The record takes the corners just found, and the result's size is computed again from
        // their whole-pixel positions: opposite sides of 200.4 and 203.3 sum to 403.7, are rounded
        // to 404 and halved to 202.
        deblurRecord->SetCorners(corners);
        auto length = [&](int a, int b) {
            return std::hypot(double(corners[a].x - corners[b].x), double(corners[a].y - corners[b].y));
        };
        result->barcodeWidth = static_cast<int32_t>(std::lround(length(0, 1) + length(2, 3))) / 2;
        result->barcodeHeight = static_cast<int32_t>(std::lround(length(1, 2) + length(3, 0))) / 2;
    }
    if (result && imageParameters) ReportEan13AsUpcA(*result, imageParameters->GetBarcodeFormatIds());
    return result;
}

// A UPC-A code reads as an EAN-13 with a leading 0, so the shorter form is reported only if UPC-A
// was requested: 0012345678905 becomes 012345678905. Format and raw bytes change along with the
// text so that all three agree; other results stay untouched.
void ReportEan13AsUpcA(zxing::Result& result, int64_t requestedFormats) {
    if (result.GetBarcodeFormat() != kEan13 || !(requestedFormats & kUpcA)) return;
    const std::string& text = result.GetText();
    if (text.size() != 13 || text[0] != '0') return;
    const std::string shortened = text.substr(1);
    result.SetText(shortened);
    result.barcodeFormat = static_cast<int32_t>(kUpcA);
    result.SetRawBytes(zxing::NewByteArrayOf(shortened.size(), shortened.data()));
}

}  // namespace qtx
}  // namespace velorin
