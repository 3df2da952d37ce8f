/*
 * Ranks linear formats by how well their start and stop patterns are found on a few rows, in a
 * forward and a reversed pass. DecodeFormats samples the rows from the picture and DecodeRunLists
 * builds them from given widths; both then walk a format list, set the rows to one format at a
 * time and let ScoreFormat write that pass's score into the format's record. List and records
 * share one index, so the order of the list matters. Rows, units, formatBits and fragmentDecoder
 * are shared state that the next format overwrites, so they must be set before ScoreFormat runs.
 */
#include "oned/MultiFormatDecoder.h"

#include <algorithm>
#include <cmath>

#include "oned/FragmentDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

struct FormatEntry {
    int64_t format;
    float weight;
};

// Order matters: only the first three entries can end the search early with a strong score, which
// sets the later records to -1. An entry moved out of those places loses that power.
const FormatEntry kClassicList[] = {{kCode39, 1.15f}, {kCode93, 1.08f},      {kCode128, 1.08f}, {kCodabar, 1.08f},
                                    {kUpcE, 1.02f},   {kEanGroup, 1.0f},     {kItf, 1.0f},      {kIndustrial25, 1.0f},
                                    {kDataBarLimited, 1.0f}, {kMsi, 1.0f},   {kCode11, 1.0f}};
// For width lists only. It holds the formats of kClassicList, but Codabar comes after UPC-E and
// the EAN group, and these three have other weights.
const FormatEntry kClassicRunListOrder[] = {{kCode39, 1.15f}, {kCode93, 1.08f},  {kCode128, 1.08f}, {kUpcE, 1.08f},
                                           {kEanGroup, 1.02f}, {kCodabar, 1.0f}, {kItf, 1.0f},     {kIndustrial25, 1.0f},
                                           {kDataBarLimited, 1.0f}, {kMsi, 1.0f}, {kCode11, 1.0f}};
const FormatEntry kDataBarList[] = {
    {kDataBarOmni, 1.0f}, {kDataBarStackedOmni, 1.0f}, {kDataBarExpanded, 1.0f}, {kDataBarExpandedStacked, 1.0f}};
const FormatEntry kMixedList[] = {{kCode39, 1.15f}, {kCode93, 1.08f},   {kCode128, 1.08f},       {kCodabar, 1.08f},
                                  {kUpcE, 1.02f},   {kEanGroup, 1.0f},  {kItf, 1.0f},            {kIndustrial25, 1.0f},
                                  {kDataBarLimited, 1.0f}, {kMsi, 1.0f}, {kDataBarOmni, 1.0f},   {kDataBarExpanded, 1.0f},
                                  {kCode11, 1.0f}};

bool Exiting(VLContourImgBase* context) { return context && VLContourImgBase::IsNeedExiting(context); }

}  // namespace

QTXOnedMultiFormatDecoder::QTXOnedMultiFormatDecoder(VLContourImgBase* context, CImageParameters* parameters,
                                                     int rowLimit)
    : QTXOnedDecoderBase(context, parameters, nullptr), maxRows(rowLimit) {}

QTXOnedMultiFormatDecoder::QTXOnedMultiFormatDecoder(VLContourImgBase* context, QTX_CodeArea* area,
                                                     CImageParameters* parameters, int rowLimit)
    : QTXOnedDecoderBase(context, area, parameters, nullptr), maxRows(rowLimit) {}

// Tells whether a format may be scored without real start and stop patterns. Only a format whose
// parameters do not demand them qualifies; with no image parameters, or none for the format, the
// answer is no and DecodeFormats makes no second attempt.
bool QTXOnedMultiFormatDecoder::PseudoEndsAllowed(int64_t format) const {
    if (!imageParameters) return false;
    const int64_t requested = imageParameters->GetBarcodeFormatIds();
    auto notRequired = [&](int64_t f, bool* found) {
        const CFormatParameters* spec = imageParameters->FindFormatParameters(static_cast<int32_t>(f));
        if (found) *found = spec != nullptr;
        return spec && !spec->GetRequireStartStopChars();
    };
    if (format == kCode39) {
        // Extended Code 39 settles the question alone when it is requested and plain Code 39 has
        // no parameters. If plain Code 39 does not qualify, a requested extended form without the
        // demand still opens the second attempt.
        const bool extended = (requested & kCode39Extended) && !imageParameters->FindFormatParameters(kCode39);
        bool bit = notRequired(extended ? kCode39Extended : kCode39, nullptr);
        if (!bit && !extended && (requested & kCode39Extended)) bit = notRequired(kCode39Extended, nullptr);
        return bit;
    }
    if (format == kEanGroup) {
        // The group is scored as one, so each member with parameters has to agree: EAN-13 without
        // the demand and UPC-A with it give false. Members without parameters are passed over, and
        // if none has them the answer is false too.
        bool any = false, all = true;
        for (int64_t f : {kEan13, kEan8, kUpcA}) {
            bool found = false;
            const bool free = notRequired(f, &found);
            if (found) any = true, all = all && free;
        }
        return any && all;
    }
    if (format == 0) {
        const CFormatParameters* spec = imageParameters->FindFormatParameters_2(1);
        return spec && !spec->GetRequireStartStopChars();
    }
    return notRequired(format, nullptr);
}

// Fills one record per list entry, then one for the non-standard format if it is requested.
// scores[0] belongs to the forward pass and scores[1] to the reversed one. When the width estimate
// sets widthsUniform the call can return early with the records unscored.
void QTXOnedMultiFormatDecoder::DecodeFormats(std::vector<OnedFormatScore>& out, int64_t mask) {
    rowPlan.clear();
    rowPlanSorted.clear();
    PlanScanRowOrder();
    const FormatEntry* list = kMixedList;
    size_t count = sizeof(kMixedList) / sizeof(kMixedList[0]);
    if (mask == kClassicMask) list = kClassicList, count = sizeof(kClassicList) / sizeof(kClassicList[0]);
    else if (mask == kDataBarMask) list = kDataBarList, count = sizeof(kDataBarList) / sizeof(kDataBarList[0]);
    std::vector<char> pseudoAllowed(count);
    out.clear();
    for (size_t k = 0; k < count; ++k) {
        pseudoAllowed[k] = PseudoEndsAllowed(list[k].format);
        OnedFormatScore record;
        record.format = static_cast<int32_t>(list[k].format);
        out.push_back(record);
    }
    const bool nonStandard = imageParameters && (imageParameters->GetBarcodeFormatIds_2() & 1);
    if (nonStandard) {
        OnedFormatScore record;
        record.format2 = 1;
        out.push_back(record);
    }
    const bool pharmacodeRequested = imageParameters && (imageParameters->GetBarcodeFormatIds_2() & 4);
    const bool limitedRequested = imageParameters && (imageParameters->GetBarcodeFormatIds() & kDataBarLimited);
    bool stopped = false;
    for (int pass = 0; pass < 2 && !stopped; ++pass) {
        if (Exiting(decodeContext)) break;
        const bool reversed = pass == 1;
        ResetCodeState(false);
        rows.clear();
        rowsByPosition.clear();
        for (size_t i = 0; i < rowPlan.size() && static_cast<int>(rows.size()) < maxRows; ++i) {
            VLRef<QTXOnedRowDecoder> row = CreateRowAt(rowPlan[i], reversed);
            rows.push_back(row);
            rowsByPosition.push_back(row);
        }
        std::stable_sort(rowsByPosition.begin(), rowsByPosition.end(), RowIndexLess);
        int spacesUniform = 1;
        if (pass == 0) {
            formatBits = mask;
            IsRunCountSpread();  // the opening resample is not built yet
            int flags = 0;
            EstimateModuleWidths(true, &flags, true, &spacesUniform, false);
            if (widthsUniform && !pharmacodeRequested) return;
            // The merging limits are a third of the two mean module widths, rounded, so a mean of
            // 6 gives 2. RunCount is read before the merge, as the merged share is measured
            // against the row as sampled.
            const int a = static_cast<int>(std::lround(MeanModuleWidth(0) / 3.0f));
            const int b = static_cast<int>(std::lround(MeanModuleWidth(1) / 3.0f));
            long before = 0, merged = 0;
            for (VLRef<QTXOnedRowDecoder>& row : rows) {
                before += row->RunCount();
                merged += row->MergeShortRunsOfRow(a, b);
            }
            // When more than 30 percent of the runs were merged, such as 70 of 200, the first
            // widths were measured on runs that no longer exist. The statistics and flags are
            // emptied so that the new estimate starts without them.
            if (merged > 0.3 * before) {
                for (QuarterWidths& q : widthStats) q = QuarterWidths();
                widthFlags = 0;
                EstimateModuleWidths(true, &flags, true, &spacesUniform, false);
                if (widthsUniform) return;
            }
        }
        for (size_t k = 0; k < count && !stopped; ++k) {
            if (Exiting(decodeContext)) break;
            OnedFormatScore& record = out[k];
            const int64_t f = list[k].format;
            if (f == kDataBarLimited && !limitedRequested) continue;
            // The stacked form is not decoded: its score is derived from record k - 1, so the
            // expanded entry must stay right before it in the list. With 70 points and a bonus of
            // 20, the stacked form gets 30 + 20 = 50 and the expanded one rises to 90. Without a
            // bonus, or with a score of 0 or 100, the stacked form gets 0.
            if (f == kDataBarExpandedStacked) {
                OnedFormatScore& e = out[k - 1];
                const int s = e.scores[pass] > 0 ? 100 - e.scores[pass] : 0;
                if (s > 0 && e.bonus[pass] != 0) {
                    record.scores[pass] = std::min(s + e.bonus[pass], 100);
                    e.scores[pass] += e.bonus[pass];
                } else {
                    record.scores[pass] = 0;
                }
                continue;
            }
            if (f == kIndustrial25 && spacesUniform == 0) {
                record.scores[0] = record.scores[1] = -1;
                continue;
            }
            SetFormatOnRows(f);
            if (f & 0x219) {
                int flags = 0;
                EstimateModuleWidths(true, &flags, false, nullptr, false);
            }
            fragmentDecoder = FragmentDecoderForFormat(f);
            int score = ScoreFormat(false, record, f, reversed, list[k].weight);
            const int plain = score;
            // A weak score earns a second attempt with pseudo ends if the format allows it; EAN
            // and UPC are left out. ScoreFormat writes the record on each call, so a second
            // attempt that does no better must be undone: after 40 and then 30, the 40 is put
            // back.
            if (score <= 59 && pseudoAllowed[k] && !(f & kEanUpcMask) && f != kEanGroup) {
                const int second = ScoreFormat(true, record, f, reversed, list[k].weight);
                if (second > score) {
                    score = second;
                    record.pseudoEnds = 1;
                } else {
                    record.scores[pass] = score;
                    record.pseudoEnds = 0;
                }
            }
            if (f == kMsi && plain <= 14) record.scores[pass] = 0;
            // A leading classic format above 80 settles the search: later records lose their
            // scores in both readings and no further pass is run. Earlier records keep theirs, so
            // Code 93 at 85 does not erase what Code 39 scored.
            if (k < 3 && (f & kClassicMask) && plain > 80) {
                for (size_t later = k + 1; later < out.size(); ++later) out[later].scores[0] = out[later].scores[1] = -1;
                stopped = true;
            }
        }
        if (nonStandard && !stopped) {
            OnedFormatScore& record = out.back();
            if (ConfigureNonStandardFormat()) {
                SetFormatOnRows(formatBits);
                fragmentDecoder = FragmentDecoderForFormat(formatBits);
                record.pseudoEnds = 0;
                record.format = static_cast<int32_t>(formatBits);
                float weight = 1.0f;
                for (size_t k = 0; k < count; ++k)
                    if (list[k].format == formatBits) weight = list[k].weight;
                ScoreFormat(false, record, formatBits, reversed, weight);
                nonStandardConfigured = false;
            } else if (record.scores[0] <= 0 && record.scores[1] <= 0) {
                out.pop_back();
            }
        }
    }
    // A short run of regular bars may be a one-track Pharmacode.
    long elements = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) elements += std::max(0, row->RunCount() - 2);
    const bool few = !rows.empty() && elements / static_cast<long>(rows.size()) < 32;
    if (few && codeArea && HasRegularBars().first) {
        OnedFormatScore record;
        record.scores[0] = record.scores[1] = 100;
        record.format2 = 4;
        out.push_back(record);
    }
}

// Decodes each row with the current fragmentDecoder and adds up the scores of its start and stop
// units. A row has two ends, so the sum is divided by twice the row number. Without a fragment
// decoder, or on an exit request, it returns 0 and leaves the record's score as it was.
int QTXOnedMultiFormatDecoder::ScoreFormat(bool pseudo, OnedFormatScore& record, int64_t listFormat, bool reversed,
                                           float weight) {
    if (!fragmentDecoder) return 0;
    const int pass = reversed ? 1 : 0;
    const bool eanFamily = (listFormat & kEanUpcMask) || listFormat == kEanGroup;
    const float f = eanFamily ? MeanModuleWidth(-1) : -1.0f;
    retryPass = pseudo;
    static const std::vector<SubpixelEdge> kNoEdges;
    const bool expanded = listFormat == kDataBarExpanded;
    std::vector<int> starts, stops;  // DataBar Expanded: the rows' end units
    long sum = 0;
    for (VLRef<QTXOnedRowDecoder>& rowRef : rows) {
        if (Exiting(decodeContext)) return 0;
        QTXOnedRowDecoder& row = *rowRef;
        if (row.runs.empty()) continue;
        row.ResetUnits();
        row.DecodeRow(true, true, nullptr, fragmentDecoder, listFormat, -1, true, false, kNoEdges, false, 0);
        const int s = row.startUnit, t = row.stopUnit;
        if (expanded) {
            if (IsUnitId(s)) starts.push_back(s);
            if (IsUnitId(t)) stops.push_back(t);
            continue;
        }
        const bool hasS = IsUnitId(s) && Unit(s).candidates[0].score > 0;
        const bool hasT = IsUnitId(t) && Unit(t).candidates[0].score > 0;
        int u = hasS ? Unit(s).candidates[0].score : 0;
        int v = hasT ? Unit(t).candidates[0].score : 0;
        const size_t n = row.runs.size();
        const size_t a = static_cast<size_t>(std::min<int>(static_cast<int>(n) - 1, std::max(0, hasS ? Unit(s).firstRun : row.firstRun)));
        const size_t b = static_cast<size_t>(std::min<int>(static_cast<int>(n) - 1, std::max(0, hasT ? Unit(t).lastRun : row.lastRun)));
        const int startX = row.runs[a].firstX;
        // A reversed row counts x downwards, so a run extends to the left of its firstX: with
        // firstX 200 and length 4 it ends at 197, while a forward one ends at 203.
        const int stopX = reversed ? row.runs[b].firstX + 1 - row.runs[b].length : row.runs[b].firstX + row.runs[b].length - 1;
        if ((listFormat & kEan13) && hasS && hasT && Unit(t).candidates[0].lastRun - Unit(s).candidates[0].firstRun == 44) {
            u /= 2;
            v /= 2;
        }
        int d;
        if (listFormat == kMsi) {
            // MSI's start and stop are plain bars: the character next to each end vouches for it.
            const int o = IsUnitId(s) && s > 0 ? FirstCharacterScore(row, Unit(s).lastRun + 1, Unit(s).lastRun + 8) : 0;
            const int p = IsUnitId(t) && t > 0 ? FirstCharacterScore(row, Unit(t).firstRun - 8, Unit(t).firstRun - 1) : 0;
            // An MSI end keeps 80 percent of its score and gains that of the neighbouring
            // character, found in the eight runs an MSI digit takes. Two ends of 100 with
            // characters of 100 give 180, so the row counts 90; without characters it counts only
            // 40.
            d = static_cast<int>(((0.8 * u + o) * 0.5 + (0.8 * v + p) * 0.5) * weight);
        } else {
            d = static_cast<int>((u + v) * weight);
        }
        d = std::min(d, 200);
        // An EAN-13 symbol is 95 modules wide, so ends more than 130 modules apart hardly belong
        // to one symbol. With a module of 2 pixels and ends 300 pixels apart, which is 150
        // modules, the row's share is halved.
        if (eanFamily && f > 0.0f && static_cast<int>(std::abs(stopX - startX) / f) > 130) d /= 2;
        sum += d;
    }
    // Counting starts at maxRows and not at the number of rows read, so rows that could not be had
    // pull the score down. If the area's two opposite sides lie more than 64 pixels apart in y,
    // rows outside them are taken off: five rows less two leave a divisor of 6.
    int h = maxRows;
    if (!useAlternativeImage && codeArea) {
        const double b = (codeArea->corners[0].y + codeArea->corners[1].y) / 2.0;
        const double c = (codeArea->corners[2].y + codeArea->corners[3].y) / 2.0;
        if (std::fabs(b - c) > 64)
            for (const VLRef<QTXOnedRowDecoder>& row : rows)
                if (row->GetRowIndex() < std::min(b, c) || row->GetRowIndex() > std::max(b, c)) --h;
    }
    if (expanded) {
        // Rows agreeing on their end finders. Rows that start with the first finder, or more
        // than three of them, may be rows of a stacked symbol: its record takes the bonus.
        bool first = starts.size() > 3;
        for (int id : starts) first = first || Unit(id).candidates[0].finderValue == 0;
        // Without such a start the stops stand alone, but the sum is still halved, so the score is
        // only half of their agreement.
        const int m = first ? UnitValueAgreement(starts, h) : 0;
        const int score = std::min(static_cast<int>((UnitValueAgreement(stops, h) + m) * weight) / 2, 100);
        record.bonus[pass] = first ? 20 : 0;
        record.scores[pass] = score;
        return score;
    }
    const long divisor = h < 1 ? 2 * static_cast<long>(rows.size()) : 2L * h;
    const int score = divisor > 0 ? static_cast<int>(sum / divisor) : 0;
    record.scores[pass] = score;
    return score;
}

int QTXOnedMultiFormatDecoder::FirstCharacterScore(QTXOnedRowDecoder& row, int firstRun, int lastRun) {
    FragmentDecodeState state;
    FragmentDecodeContext ctx;
    row.PrepareCharacterDecoding(state, ctx, false);
    std::vector<int> produced;
    if (!DecodeContinuousCharacters(fragmentDecoder, &ctx, false, firstRun, lastRun, produced, 1, -1, true) ||
        produced.empty() || !IsUnitId(produced.front()))
        return 0;
    return Unit(produced.front()).candidates[0].score;
}

// Works like DecodeFormats, but on widths without a picture: no runs are merged, and there is no
// attempt with pseudo ends, no non-standard format and no Pharmacode test.
std::pair<std::vector<int32_t>, std::vector<int32_t>> QTXOnedMultiFormatDecoder::DecodeRunLists(
    const std::vector<std::vector<int>>& lists, int64_t mask) {
    const FormatEntry* list = kMixedList;
    size_t count = sizeof(kMixedList) / sizeof(kMixedList[0]);
    if (mask == kClassicMask) list = kClassicRunListOrder, count = sizeof(kClassicRunListOrder) / sizeof(kClassicRunListOrder[0]);
    else if (mask == kDataBarMask) list = kDataBarList, count = sizeof(kDataBarList) / sizeof(kDataBarList[0]);
    std::vector<OnedFormatScore> records(count);
    for (size_t k = 0; k < count; ++k) records[k].format = static_cast<int32_t>(list[k].format);
    const bool limitedRequested = imageParameters && (imageParameters->GetBarcodeFormatIds() & kDataBarLimited);
    bool stopped = false;
    for (int pass = 0; pass < 2 && !stopped && !lists.empty(); ++pass) {
        const bool reversed = pass == 1;
        ResetCodeState(false);
        rows.clear();
        workingRows.clear();
        codeSpan = 0;
        // Makes ScoreFormat skip the comparison of rows with the code area, since rows made from
        // widths have no place in the picture. It is set again in each pass, after the reset.
        useAlternativeImage = true;
        for (const std::vector<int>& widths : lists) {
            // For the reversed pass the widths themselves are turned round and the row is told so,
            // which lets the same fragment decoders read the code from its other end.
            VLRef<QTXOnedRowDecoder> row =
                CreateRowFromWidths(reversed ? std::vector<int>(widths.rbegin(), widths.rend()) : widths, reversed);
            rows.push_back(row);
            workingRows.push_back(row);
        }
        int spacesUniform = 1, flags = 0;
        formatBits = mask;
        EstimateModuleWidths(true, &flags, true, &spacesUniform, false);
        for (size_t k = 0; k < count && !stopped; ++k) {
            if (Exiting(decodeContext)) break;
            OnedFormatScore& record = records[k];
            const int64_t f = list[k].format;
            if (f == kDataBarLimited && !limitedRequested) continue;
            if (f == kDataBarExpandedStacked) {
                OnedFormatScore& e = records[k - 1];
                const int s = e.scores[pass] > 0 ? 100 - e.scores[pass] : 0;
                record.scores[pass] = s > 0 && e.bonus[pass] != 0 ? std::min(s + e.bonus[pass], 100) : 0;
                continue;
            }
            if (f == kIndustrial25 && spacesUniform == 0) {
                record.scores[0] = record.scores[1] = -1;
                continue;
            }
            SetFormatOnRows(f);
            if (formatBits & 0x219) EstimateModuleWidths(true, &flags, false, nullptr, false);
            fragmentDecoder = FragmentDecoderForFormat(f);
            const int score = ScoreFormat(false, record, f, reversed, list[k].weight);
            if (f == kMsi && score <= 29) record.scores[pass] = 0;
            if (k < 3 && (f & kClassicMask) && score > 90) {
                for (size_t later = k + 1; later < records.size(); ++later) records[later].scores[0] = records[later].scores[1] = -1;
                stopped = true;
            }
        }
    }
    std::pair<std::vector<int32_t>, std::vector<int32_t>> out;
    for (int pass = 0; pass < 2; ++pass) {
        // Each reading sorts its own copy, and the stable sort leaves formats with equal scores in
        // list order. Records set to -1 fall behind and are cut off below.
        std::vector<OnedFormatScore> sorted = records;
        std::stable_sort(sorted.begin(), sorted.end(), [pass](const OnedFormatScore& a, const OnedFormatScore& b) {
            return a.scores[pass] > b.scores[pass];
        });
        std::vector<int32_t>& formats = pass == 0 ? out.first : out.second;
        for (size_t i = 0; i < sorted.size() && formats.size() < 3; ++i) {
            if (sorted[i].scores[pass] <= 0) break;
            int32_t f = sorted[i].format;
            // EAN-8 has 43 bars and spaces and EAN-13 has 59, so 51 lies midway between them.
            if (f == kEanGroup) f = lists.front().size() < 51 ? static_cast<int32_t>(kEan8) : static_cast<int32_t>(kEan13);
            formats.push_back(f);
        }
    }
    return out;
}

std::pair<bool, float> QTXOnedMultiFormatDecoder::HasRegularBars() const {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty() || !codeArea) return {false, 0.0f};
    const VLPoint_<int>* p = codeArea->corners;
    int measured = 0, regular = 0;
    for (int i = 1; i <= 8; ++i) {
        const double m = 0.11 * i;
        BinaryProbeLineParams params;
        params.image = image;
        params.start = VLPoint_<int>(static_cast<int>(std::lround(p[0].x + m * (p[3].x - p[0].x))),
                                     static_cast<int>(std::lround(p[0].y + m * (p[3].y - p[0].y))));
        params.end = VLPoint_<int>(static_cast<int>(std::lround(p[1].x + m * (p[2].x - p[1].x))),
                                   static_cast<int>(std::lround(p[1].y + m * (p[2].y - p[1].y))));
        VL_BinaryImageProbeLine line(params, 0);
        const std::vector<ProbeLineRun>& runs = line.runs;
        if (runs.size() <= 4) continue;
        ++measured;
        size_t from = 0, to = runs.size();
        // Runs whose colour is not 0 are the spaces; one at either end lies outside the bars and
        // would spoil the mean.
        if (runs.front().colour != 0) ++from;
        if (runs.back().colour != 0) --to;
        double sum = 0.0;
        int spaces = 0, largest = 0, smallest = INT32_MAX;
        for (size_t k = from; k < to; ++k) {
            if (runs[k].colour == 0) continue;
            sum += runs[k].length;
            ++spaces;
            largest = std::max(largest, runs[k].length);
            smallest = std::min(smallest, runs[k].length);
        }
        if (spaces == 0) continue;
        const double mean = sum / spaces;
        // Pharmacode has equal spaces but two bar widths, so the spaces may differ by no more than
        // their mean while the bars get more room. Spaces of 4, 5 and 6 pixels have a mean of 5
        // and a spread of 2, and bars may then measure 1 to 15 pixels.
        bool ok = largest - smallest <= mean;
        for (size_t k = from; k < to && ok; ++k)
            if (runs[k].colour == 0 && (runs[k].length > 3 * mean || runs[k].length < 0.25 * mean - 1)) ok = false;
        if (ok) ++regular;
    }
    if (measured == 0) return {false, 0.0f};
    const float share = static_cast<float>(regular) / measured;
    return {share >= 0.625f, share};
}

}  // namespace qtx
}  // namespace velorin
