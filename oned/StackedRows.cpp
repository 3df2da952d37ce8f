#include "oned/StackedRows.h"

#include <algorithm>

#include "imaging/Enumerators.h"
#include "oned/WidthListRuns.h"

namespace velorin {
namespace qtx {

namespace {

std::vector<int32_t> DecodeWidths(std::vector<int>& widths, bool reversed, QTXOnedDecoderBase& decoder) {
    if (reversed) std::reverse(widths.begin(), widths.end());
    std::vector<ProbeLineRun> runs;
    int total = 0;
    WidthsToRuns(widths, runs, &total);
    static const std::vector<SubpixelEdge> kNoEdges;
    OnedLineResult line;
    OnedRegionRecord region{};
    decoder.unitSequence.clear();
    // A sequence left by a decode that failed (a check, a missing character) is no row.
    if (!decoder.DecodeRegion(line, runs, kNoEdges, false, total, decoder.formatBits, -1, &region, true, 10))
        return {};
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
    if (!rowGroups) return {};
    // One candidate group per element group with alternatives, scored by its best weight.
    std::vector<VLCandidateGroup> candidates;
    std::vector<int> slotOfGroup(rowGroups->size(), -1);
    int depth = 0;
    for (size_t g = 0; g < rowGroups->size(); ++g) {
        const StackedElementGroup& eg = (*rowGroups)[g];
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
    VLCandidateGroupEnumerator enumerator(depth, &candidates);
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
        if (!units.empty()) return units;
        if (!enumerator.Next()) break;
    }
    return {};
}

}  // namespace qtx
}  // namespace velorin
