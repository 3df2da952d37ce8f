/*
 * Decodes DataBar symbols whose rows arrive as lists of element widths, one row at a time, and
 * joins the rows' unit ids into the sequence the text is built from. DecodeDataBarStacked sets up
 * a decoder for the format and calls DecodeStackedRow, which settles the widths of ambiguous
 * groups and passes them to DecodeWidths; StackedResult then makes the text. The ids refer to
 * units held by the decoder, so one decoder has to serve all rows of a call. Its unitSequence is
 * overwritten by each row decode, so rows are kept as copies and the joined sequence is stored
 * back before the text is built.
 */
#include "oned/OnedRowDecoder.h"
#include "oned/StackedRows.h"

#include <algorithm>

#include "databar/DataBarExpandedStacked.h"
#include "databar/DataBarFragmentDecoders.h"
#include "databar/DataBarStacked.h"
#include "imaging/Enumerators.h"
#include "matrix/DecoderResult.h"
#include "oned/WidthListRuns.h"

namespace velorin {
namespace qtx {

namespace {

// Decodes one width list as a complete line. The list is reversed in place, so the caller's vector
// changes; DecodeStackedRow rebuilds or drops it afterwards.
std::vector<int32_t> DecodeWidths(std::vector<int>& widths, bool reversed, QTXOnedDecoderBase& decoder) {
    if (reversed) std::reverse(widths.begin(), widths.end());
    std::vector<ProbeLineRun> runs;
    int total = 0;
    WidthsToRuns(widths, runs, &total);
    static const std::vector<SubpixelEdge> kNoEdges;
    OnedLineResult line;
    OnedRegionRecord region{};
    decoder.unitSequence.clear();
    // A sequence left by a decode that failed (a check, a missing character) is no row; the
    // stacked DataBar rows leave theirs for the caller without a result of their own.
    const bool decoded =
        decoder.DecodeRegion(line, runs, kNoEdges, false, total, decoder.formatBits, -1, &region, true, 10);
    const bool stackedRow = decoder.formatBits == 0x4000 || decoder.formatBits == 0x10000;
    if (!decoded && !stackedRow) return {};
    return decoder.unitSequence;
}

}  // namespace

std::vector<int32_t> DecodeStackedRow(const std::vector<StackedRow>& rows, const std::vector<StackedRowGroups>& groups,
                                      size_t rowIndex, bool reversed, QTXOnedDecoderBase& decoder) {
    if (rowIndex >= rows.size()) return {};
    const StackedRow& row = rows[rowIndex];
    const StackedRowGroups* rowGroups = rowIndex < groups.size() ? &groups[rowIndex] : nullptr;
    const bool grouped = std::any_of(row.begin(), row.end(), [](const StackedRowEntry& e) { return e.group >= 0; });
    std::vector<int> widths;
    widths.reserve(row.size() * 2);
    if (!grouped) {
        for (const StackedRowEntry& e : row) widths.push_back(e.width);
        return DecodeWidths(widths, reversed, decoder);
    }
    // An entry names a group, but there is no group list for this row to resolve it.
    if (!rowGroups) return {};
    // One candidate group per element group with alternatives, scored by its best weight.
    std::vector<VLCandidateGroup> candidates;
    // Maps a group's index in the row to its place in candidates. Groups without alternatives keep
    // -1 and take no place, so the two indexes can differ: if group 0 is empty, group 1 gets slot
    // 0.
    std::vector<int> slotOfGroup(rowGroups->size(), -1);
    int depth = 0;
    for (size_t g = 0; g < rowGroups->size(); ++g) {
        const StackedElementGroup& eg = (*rowGroups)[g];
        // The arrays hold eight entries, so the count is cut to 0..8 before it bounds the reads of
        // weights.
        const int count = std::min(std::max(eg.count, 0), 8);
        if (count < 1) continue;
        VLCandidateGroup c;
        for (int a = 0; a < count; ++a) c.candidates.push_back(a);
        c.key = *std::max_element(eg.weights, eg.weights + count);
        c.slot = static_cast<int32_t>(candidates.size());
        slotOfGroup[g] = c.slot;
        candidates.push_back(c);
        depth = std::max(depth, count);
    }
    // The enumerator is given a pointer to candidates, so that vector has to stay alive and
    // unchanged during the loop. depth is the largest number of alternatives found in a group.
    VLCandidateGroupEnumerator enumerator(depth, &candidates);
    // The cap bounds the work: three groups of eight alternatives already give 512 combinations.
    for (int tried = 0; tried < 128; ++tried) {
        widths.clear();
        for (const StackedRowEntry& e : row) {
            if (e.group < 0) {
                widths.push_back(e.width);
                continue;
            }
            const size_t g = static_cast<size_t>(e.group);
            if (g >= rowGroups->size() || slotOfGroup[g] < 0) continue;  // no alternatives: nothing
            const size_t slot = static_cast<size_t>(slotOfGroup[g]);
            const int choice = slot < enumerator.values.size() ? enumerator.values[slot] : 0;
            const std::vector<int32_t>& alt = (*rowGroups)[g].alternatives[std::min(std::max(choice, 0), 7)];
            widths.insert(widths.end(), alt.begin(), alt.end());
        }
        std::vector<int32_t> units = DecodeWidths(widths, reversed, decoder);
        // The first combination that leaves units wins. For the two stacked formats units can also
        // come from a decode that failed, so a non-empty row is not yet proof of a complete one.
        if (!units.empty()) return units;
        if (!enumerator.Next()) break;
    }
    return {};
}

namespace {

// Puts the joined ids back into the decoder and reads the text from them; null when that fails.
// joined may be the decoder's own unitSequence, in which case the assignment leaves it unchanged.
VLRef<zxing::Result> StackedResult(QTXOnedDecoderBase& decoder, const std::vector<int32_t>& joined, int64_t format) {
    decoder.unitSequence = joined;
    std::string text, bytes;
    std::vector<int> widths;
    int confidence = 100;
    bool composite = false;
    if (!decoder.DecodeTextFromCandidates(text, bytes, widths, std::vector<SubpixelEdge>(), false, &confidence,
                                          &composite, false, std::vector<ProbeLineRun>()))
        return VLRef<zxing::Result>();
    VLRef<zxing::Result> result(new zxing::Result(text, zxing::NewByteArrayOf(text.size(), text.data()),
                                                  zxing::NewByteArrayOf(0), zxing::ResultPointList(),
                                                  static_cast<int32_t>(format), 1, 0, 0, 0));
    result->SetConfidence(100);
    result->SetCompositeFlag(composite);
    return result;
}

// The finder values at the two ends of a row's units (the first and the last finder).
std::pair<int, int> RowFinderEnds(const QTXOnedDecoderBase& decoder, const std::vector<int32_t>& units) {
    // A finder is recognised by the five elements of its first candidate. Without a finder both
    // ends stay -1; a single finder supplies both ends.
    int first = -1, last = -1;
    for (int id : units) {
        if (!decoder.IsUnitId(id)) continue;
        const OnedPattern& p = decoder.Unit(id).candidates[0];
        if (p.elementCount != 5) continue;
        if (first < 0) first = p.finderValue;
        last = p.finderValue;
    }
    return {first, last};
}

}  // namespace

VLRef<zxing::Result> DecodeDataBarStacked(std::vector<int32_t>* units, VLContourImgBase* context,
                                          CImageParameters* params, const std::vector<StackedRow>& rows,
                                          const std::vector<StackedRowGroups>& groups, int format) {
    if (units) units->clear();
    if (rows.empty()) return VLRef<zxing::Result>();
    if (format == 0x4000) {
        QTXDataBarStackedDecoder decoder(context, params);
        decoder.formatBits = 0x4000;
        decoder.fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
        // Pass 0 reads the rows forward and pass 1 reads them backward, without mixing directions.
        // The first pass that yields text ends the search.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int32_t> joined;
            decoder.rows.clear();
            bool all = true;
            for (size_t r = 0; r < rows.size() && all; ++r) {
                const std::vector<int32_t> row = DecodeStackedRow(rows, groups, r, pass == 1, decoder);
                all = !row.empty();
                joined.insert(joined.end(), row.begin(), row.end());
            }
            // Stored before the test, so the caller also sees the units of a pass that stopped at
            // an empty row.
            if (units) *units = joined;
            if (!all) continue;
            VLRef<zxing::Result> result = StackedResult(decoder, joined, 0x4000);
            if (result) return result;
        }
        return VLRef<zxing::Result>();
    }
    if (format != 0x10000) return VLRef<zxing::Result>();
    QTXDataBarExpandedStackedDecoder decoder(context, params);
    decoder.formatBits = 0x10000;
    decoder.fragmentDecoder = &DataBarExpandedFragmentDecoder();
    // Each row read forward, and backward when first needed.
    std::vector<std::vector<int32_t>> forward(rows.size()), backward(rows.size());
    std::vector<bool> backwardRead(rows.size(), false);
    // The row vectors are sized up front and do not grow, so the references returned here and the
    // row pointers taken below stay valid.
    auto readBackward = [&](size_t r) -> const std::vector<int32_t>& {
        if (!backwardRead[r]) {
            decoder.rows.clear();
            backward[r] = DecodeStackedRow(rows, groups, r, true, decoder);
            backwardRead[r] = true;
        }
        return backward[r];
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        decoder.rows.clear();
        forward[r] = DecodeStackedRow(rows, groups, r, false, decoder);
    }
    // A single row gives no Expanded Stacked result, and units stays empty.
    if (rows.size() < 2) return VLRef<zxing::Result>();
    VLRef<zxing::Result> result;
    // The passes differ in the direction of row 0; later rows choose their own. Both passes run,
    // and a result from pass 1 replaces one from pass 0.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int32_t> joined = pass == 0 ? forward[0] : readBackward(0);
        if (joined.empty()) continue;
        int far = RowFinderEnds(decoder, joined).second;
        bool all = true;
        for (size_t r = 1; r < rows.size() && all; ++r) {
            // A row joins in the direction whose first finder may follow the row before.
            const std::vector<int32_t>* row = nullptr;
            // Forward is preferred. The backward read happens inside the second condition, so
            // backward[r] is filled before its finders are looked at.
            if (!forward[r].empty() && decoder.IsValidFinderSequence(far, RowFinderEnds(decoder, forward[r]).first))
                row = &forward[r];
            else if (!readBackward(r).empty() &&
                     decoder.IsValidFinderSequence(far, RowFinderEnds(decoder, backward[r]).first))
                row = &backward[r];
            all = row != nullptr;
            if (!all) break;
            joined.insert(joined.end(), row->begin(), row->end());
            far = RowFinderEnds(decoder, *row).second;
        }
        if (units) *units = joined;
        if (!all) continue;
        decoder.unitSequence = joined;
        // The check works on the decoder's own sequence, so the joined rows must be stored there
        // first.
        if (!decoder.ValidateUnitSequence()) continue;
        VLRef<zxing::Result> r = StackedResult(decoder, decoder.unitSequence, 0x10000);
        if (r) result = r;
    }
    return result;
}

}  // namespace qtx
}  // namespace velorin
