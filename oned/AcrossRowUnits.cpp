// Units that several rows agree on (same kind, same character, same place on
// the code scale) become one across-row unit of the code.
#include <algorithm>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

int Nearest(double x) { return static_cast<int>(std::lround(x)); }

}  // namespace

std::vector<std::pair<int, int>> QTXOnedDecoderBase::PairAgreeingRows(const std::vector<int>& rowPositions,
                                                                      int kind) const {
    std::vector<std::pair<int, int>> out;
    auto unitOf = [&](int position) {
        const QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(position)];
        return kind == kUnitStart ? row.startUnit : kind == kUnitStop ? row.stopUnit : row.middleGuardUnit;
    };
    auto span = [&](int position, int id, int* start, int* end) {
        const std::vector<ProbeLineRun>& runs = workingRows[static_cast<size_t>(position)]->runs;
        const OnedUnit& u = Unit(id);
        *start = runs.at(static_cast<size_t>(u.firstRun)).start;
        const ProbeLineRun& last = runs.at(static_cast<size_t>(u.lastRun));
        *end = last.start + last.width;
    };
    for (size_t i = 0; i < rowPositions.size() && out.size() < 2; ++i) {
        const int a = unitOf(rowPositions[i]);
        if (!IsUnitId(a)) continue;
        int s = 0, e = 0;
        span(rowPositions[i], a, &s, &e);
        const int tolerance = Nearest(0.2 * (e - s));
        bool first = true;
        for (size_t k = i + 1; k < rowPositions.size(); ++k) {
            const int b = unitOf(rowPositions[k]);
            if (!IsUnitId(b)) continue;
            int s2 = 0, e2 = 0;
            span(rowPositions[k], b, &s2, &e2);
            if (std::abs(s2 - s) >= tolerance || std::abs(e2 - e) >= tolerance) continue;
            if (first) out.emplace_back(rowPositions[i], a);
            first = false;
            out.emplace_back(rowPositions[k], b);
        }
    }
    return out;
}

int QTXOnedDecoderBase::BuildAcrossRowUnit(CandidateSlot& slot, const std::vector<std::pair<int, int>>& pairs) {
    const int n = static_cast<int>(pairs.size());
    if (n < 2) return -1;
    const int needed = ((formatBits & 0x1E2) && !useAlternativeImage) ? 3 : 2;
    const float meanModule = MeanModuleWidth(-1);
    std::vector<char> grouped(static_cast<size_t>(n), 0);
    auto ends = [&](const std::pair<int, int>& pair, int* p, int* e) {
        const std::vector<ProbeLineRun>& runs = workingRows.at(static_cast<size_t>(pair.first))->runs;
        const OnedUnit& u = Unit(pair.second);
        *p = runs.at(static_cast<size_t>(u.firstRun)).start;
        const ProbeLineRun& last = runs.at(static_cast<size_t>(u.lastRun));
        *e = last.start + last.width;
    };
    for (int i = 0; i < n - 1; ++i) {
        if (grouped[static_cast<size_t>(i)]) continue;
        const OnedUnit& u = Unit(pairs[static_cast<size_t>(i)].second);
        int p = 0, e = 0;
        ends(pairs[static_cast<size_t>(i)], &p, &e);
        grouped[static_cast<size_t>(i)] = 1;
        const double f = ((formatBits & kEanUpcMask) && meanModule <= 3.0f) ? 0.2 : 0.1;
        const int t = std::max(20, Nearest((u.lastRun - u.firstRun) * f));
        const double moduleSpan = codeSpan > 0 ? 1.2 * meanModule / codeSpan * 10000.0 : 0.0;
        const int c = 2 * static_cast<int>(std::max(static_cast<double>(t), moduleSpan));
        std::vector<int> group{i};
        for (int k = i + 1; k < n; ++k) {
            if (grouped[static_cast<size_t>(k)]) continue;
            const OnedUnit& v = Unit(pairs[static_cast<size_t>(k)].second);
            int q = 0, g = 0;
            ends(pairs[static_cast<size_t>(k)], &q, &g);
            if (std::abs(p - q) > c || std::abs(e - g) > c || v.kind != u.kind) continue;
            const bool guard = u.kind == kUnitStart || u.kind == kUnitStop || u.kind == kUnitMiddleGuard;
            if (!guard && v.candidates[0].value != u.candidates[0].value) continue;
            grouped[static_cast<size_t>(k)] = 1;
            group.push_back(k);
        }
        const int g = static_cast<int>(group.size());
        if (g < 2) continue;
        long firstSum = 0, lastSum = 0, moduleSum = 0, scoreSum = 0;
        for (int k : group) {
            int q = 0, e2 = 0;
            ends(pairs[static_cast<size_t>(k)], &q, &e2);
            const OnedUnit& m = Unit(pairs[static_cast<size_t>(k)].second);
            firstSum += q;
            lastSum += e2 - 1;
            moduleSum += m.candidates[0].moduleWidth;
            scoreSum += m.score;
        }
        const int id = AddOnedUnit(Unit(pairs[static_cast<size_t>(group[0])].second));
        OnedUnit& x = Unit(id);
        x.firstRun = static_cast<int>(firstSum / g);
        x.lastRun = static_cast<int>(lastSum / g);
        if (g >= needed) x.candidates[0].moduleWidth = static_cast<int>(moduleSum / g);
        x.score = static_cast<int>(scoreSum / g) + 28 * g;
        if (g >= needed && (useAlternativeImage || (formatBits & kDataBarMask))) x.score += 30;
        x.rowIndex = -1;
        if (g < needed || x.score < 115) {
            if (slot.slotNumber >= 0 && slot.slotNumber < 4) {
                slotBestUnit[slot.slotNumber] = id;
                slotCarriers[slot.slotNumber].clear();
                for (int k : group) slotCarriers[slot.slotNumber].push_back(pairs[static_cast<size_t>(k)]);
            }
            continue;
        }
        if (!ConfirmUnitsIntoSequence({id})) return -1;
        ClearSlotUnit(slot);
        if (slot.slotNumber >= 0 && slot.slotNumber < 4) {
            slotBestUnit[slot.slotNumber] = -1;
            slotCarriers[slot.slotNumber].clear();
        }
        for (int k : group) {
            const std::pair<int, int>& pair = pairs[static_cast<size_t>(k)];
            Unit(pair.second).claimed = 1;
            if (slot.slotNumber >= 0 && slot.slotNumber < 4) {
                QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(pair.first)];
                row.slotUnit[slot.slotNumber] = pair.second;
                row.slotMatch[slot.slotNumber] = pair.second;
            }
        }
        return id;
    }
    return -1;
}

std::pair<int, int> QTXOnedDecoderBase::FindStartStopCandidates(int side) {
    std::vector<int> startRows, stopRows;
    for (size_t p = 0; p < workingRows.size(); ++p) {
        const QTXOnedRowDecoder& row = *workingRows[p];
        if (row.units.empty()) continue;
        if ((side == 1 || side == -1) && Unit(row.units.front()).kind == kUnitStart) startRows.push_back(static_cast<int>(p));
        if ((side == 2 || side == -1) && Unit(row.units.back()).kind == kUnitStop) stopRows.push_back(static_cast<int>(p));
    }
    std::pair<int, int> result(-1, -1);
    auto fill = [&](const std::vector<int>& positions, int kind, int slotNumber, int forward) {
        if (candidateSlots[slotNumber].unit >= 0) return -1;
        const std::vector<std::pair<int, int>> pairs = PairAgreeingRows(positions, kind);
        if (pairs.size() < 2) return -1;
        CandidateSlot& slot = candidateSlots[slotNumber];
        slot.slotNumber = slotNumber;
        const int id = BuildAcrossRowUnit(slot, pairs);
        if (id < 0) return -1;
        const OnedUnit& u = Unit(id);
        slot = CandidateSlot();
        slot.unit = id;
        slot.forward = forward;
        slot.link = (u.rowOrder >= 0 && u.rowOrder == u.rowOrderGap) ? u.rowOrder : -1;
        slot.slotNumber = slotNumber;
        slot.hint = 0;
        MarkSlotConsumed(slot);
        return id;
    };
    if (side == 1 || side == -1) result.first = fill(startRows, kUnitStart, 0, 1);
    if (side == 2 || side == -1) result.second = fill(stopRows, kUnitStop, 3, 0);
    return result;
}

void QTXOnedDecoderBase::MarkSlotConsumed(const CandidateSlot& slot) {
    if (slot.slotNumber < 0 || slot.slotNumber > 3) return;
    for (VLRef<QTXOnedRowDecoder>& row : workingRows) row->slotState[slot.slotNumber] = -2;
}

void QTXOnedDecoderBase::ClearSlotUnit(const CandidateSlot& slot) {
    if (slot.slotNumber < 0 || slot.slotNumber > 3) return;
    for (VLRef<QTXOnedRowDecoder>& row : workingRows) row->slotUnit[slot.slotNumber] = -1;
}

}  // namespace qtx
}  // namespace velorin
