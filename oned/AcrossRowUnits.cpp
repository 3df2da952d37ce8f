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

// lround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int Nearest(double x) { return static_cast<int>(std::lround(x)); }

}  // namespace

// Takes rows in the given order and looks for the first whose unit of this kind is matched by a
// later row. The result is that row followed by all later rows that match it, as (row position,
// unit id), or empty if no two agree. Any kind other than start or stop reads the middle guard.
// The positions index workingRows unchecked.
std::vector<std::pair<int, int>> QTXOnedDecoderBase::PairAgreeingRows(const std::vector<int>& rowPositions,
                                                                      int kind) const {
    std::vector<std::pair<int, int>> out;
    out.reserve(rowPositions.size());
    auto unitOf = [&](int position) {
        const QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(position)];
        return kind == kUnitStart ? row.startUnit : kind == kUnitStop ? row.stopUnit : row.middleGuardUnit;
    };
    // Gives the unit's extent on the code scale, with end one past its last position. A run index
    // outside the row throws through at().
    auto span = [&](int position, int id, int* start, int* end) {
        const std::vector<ProbeLineRun>& runs = workingRows[static_cast<size_t>(position)]->runs;
        const OnedUnit& u = Unit(id);
        *start = runs.at(static_cast<size_t>(u.firstRun)).start;
        const ProbeLineRun& last = runs.at(static_cast<size_t>(u.lastRun));
        *end = last.start + last.width;
    };
    // out gains nothing or at least two entries per round, so the size test ends the search after
    // the first group and the result never mixes two groups.
    for (size_t i = 0; i < rowPositions.size() && out.size() < 2; ++i) {
        const int a = unitOf(rowPositions[i]);
        if (!IsUnitId(a)) continue;
        int s = 0, e = 0;
        span(rowPositions[i], a, &s, &e);
        // A fifth of the width: a unit from 0 to 1000 allows 200, so an end that is off by 199
        // agrees and one off by 200 does not. A width of 2 or less rounds to 0, and then nothing
        // agrees, not even equal ends.
        const int tolerance = Nearest(0.2 * (e - s));
        bool first = true;
        for (size_t k = i + 1; k < rowPositions.size(); ++k) {
            const int b = unitOf(rowPositions[k]);
            if (!IsUnitId(b)) continue;
            int s2 = 0, e2 = 0;
            span(rowPositions[k], b, &s2, &e2);
            // Rows are compared with the first one only, so two accepted rows may lie further
            // apart from each other than the tolerance.
            if (std::abs(s2 - s) >= tolerance || std::abs(e2 - e) >= tolerance) continue;
            if (first) out.emplace_back(rowPositions[i], a);
            first = false;
            out.emplace_back(rowPositions[k], b);
        }
    }
    return out;
}

// Groups pairs that agree and averages each group into a new unit. The first strong group is
// confirmed into the sequence and ends the search, returning the id of the last unit confirmed.
// Weak groups are only remembered in slotBestUnit and slotCarriers, a later one replacing an
// earlier one. The result is -1 for fewer than two pairs, when no group is strong, or when the
// confirmation fails.
int QTXOnedDecoderBase::BuildAcrossRowUnit(CandidateSlot& slot, const std::vector<std::pair<int, int>>& pairs) {
    const int n = static_cast<int>(pairs.size());
    // Interleaved 2 of 5 lists the two digits of each pair one after the other.
    const bool itfPairs = formatBits == kItf && (slot.slotNumber == 0 || slot.slotNumber == 3) && slot.forward != -1;
    const int step = itfPairs ? 2 : 1;
    if (n < 2) return -1;
    const int needed = ((formatBits & 0x1E2) && !useAlternativeImage) ? 3 : 2;
    const float meanModule = MeanModuleWidth(-1);
    // Per pair: grouped mark, ends known, and the two ends; on the stack for the usual few rows.
    // After them room for the two group lists of a round.
    constexpr int kStackPairs = 32;
    // Six ints per pair: one grouped mark, one known mark, two ends and one place in each group
    // list. With 5 pairs the parts begin at 0, 5, 10, 20 and 25, and 30 ints are used.
    int stackState[6 * kStackPairs];
    std::vector<int> heapState;
    if (n > kStackPairs) heapState.assign(6 * static_cast<size_t>(n), 0);
    int* const state = n > kStackPairs ? heapState.data() : stackState;
    // Only the marks are read before they are written.
    std::fill(state, state + 2 * n, 0);
    int* const grouped = state;
    int* const endsKnown = state + n;
    int* const endValues = state + 2 * n;
    // The ends are read once a pair is looked at, in the order of the grouping.
    auto ends = [&](const std::pair<int, int>& pair, int* p, int* e) {
        // The index is the distance from the start of pairs, so the argument must be an element of
        // that vector itself; a copy of a pair would give a meaningless index.
        const size_t at = static_cast<size_t>(&pair - pairs.data());
        if (!endsKnown[at]) {
            const std::vector<ProbeLineRun>& runs = workingRows.at(static_cast<size_t>(pair.first))->runs;
            const OnedUnit& u = Unit(pair.second);
            endValues[2 * at] = runs.at(static_cast<size_t>(u.firstRun)).start;
            const ProbeLineRun& last = runs.at(static_cast<size_t>(u.lastRun));
            endValues[2 * at + 1] = last.start + last.width;
            endsKnown[at] = 1;
        }
        *p = endValues[2 * at];
        *e = endValues[2 * at + 1];
    };
    // Slot -1 stands for the two middle slots together.
    const bool middle = slot.slotNumber == -1;
    const int slotFrom = middle ? 1 : slot.slotNumber, slotTo = middle ? 2 : slot.slotNumber;
    // Slot numbers outside -1 to 3 turn off the slot bookkeeping below, which would otherwise
    // index past the four slots.
    const bool slotted = slotFrom >= 0 && slotTo <= 3;
    // One pair of group lists for all rounds: each round refills them.
    struct GroupList {
        // Points into state and checks no bounds. Each list has room for n entries, which is
        // enough because a pair index enters a list at most once. back() needs a list that is not
        // empty.
        int* items;
        int size = 0;
        void clear() { size = 0; }
        void push_back(int k) { items[size++] = k; }
        bool empty() const { return size == 0; }
        int back() const { return items[size - 1]; }
        const int* begin() const { return items; }
        const int* end() const { return items + size; }
    };
    GroupList groups[2] = {{state + 4 * n}, {state + 5 * n}};
    // Stops before the last pair, which would have no later partner. For ITF the step of 2 keeps i
    // on the first digit of each pair.
    for (int i = 0; i < n - 1; i += step) {
        if (grouped[static_cast<size_t>(i)]) continue;
        const OnedUnit& u = Unit(pairs[static_cast<size_t>(i)].second);
        int p = 0, e = 0;
        ends(pairs[static_cast<size_t>(i)], &p, &e);
        grouped[static_cast<size_t>(i)] = 1;
        const double f = ((formatBits & kEanUpcMask) && meanModule <= 3.0f) ? 0.2 : 0.1;
        const int t = std::max(20, Nearest((u.lastRun - u.firstRun) * f));
        // 1.2 mean modules put on the 10000 scale, or 0 when no span is known, which avoids the
        // division. With a mean module of 2 and a span of 700 this is 34.28; if t is 20, c becomes
        // 2 * 34 = 68.
        const double moduleSpan = codeSpan > 0 ? 1.2 * meanModule / codeSpan * 10000.0 : 0.0;
        const int c = 2 * static_cast<int>(std::max(static_cast<double>(t), moduleSpan));
        groups[0].clear();
        groups[1].clear();
        groups[0].push_back(i);
        if (itfPairs) groups[1].push_back(i + 1);
        for (int k = i + step; k < n; k += step) {
            if (grouped[static_cast<size_t>(k)]) continue;
            const OnedUnit& v = Unit(pairs[static_cast<size_t>(k)].second);
            int q = 0, g = 0;
            ends(pairs[static_cast<size_t>(k)], &q, &g);
            if (std::abs(p - q) > c || std::abs(e - g) > c || v.kind != u.kind) continue;
            const bool guard = u.kind == kUnitStart || u.kind == kUnitStop || u.kind == kUnitMiddleGuard;
            // Start, stop and middle guards need only the same kind; other units must also have
            // read the same character.
            if (!guard && v.candidates[0].value != u.candidates[0].value) continue;
            grouped[static_cast<size_t>(k)] = 1;
            groups[0].push_back(k);
            // The second digit follows its first digit into the group without a comparison of its
            // own.
            if (itfPairs && k + 1 < n) {
                grouped[static_cast<size_t>(k + 1)] = 1;
                groups[1].push_back(k + 1);
            }
        }
        // A second digit seen in one row only is dropped; made[1] then stays -1 and the first
        // digit goes on alone.
        if (itfPairs && (groups[1].back() >= n || groups[1].size < 2)) groups[1].clear();
        const int g = groups[0].size;
        if (g < 2) continue;
        int made[2] = {-1, -1};
        bool strong = true;
        for (int gi = 0; gi < (groups[1].empty() ? 1 : 2); ++gi) {
            const GroupList& group = groups[gi];
            const int size = group.size;
            long firstSum = 0, lastSum = 0, moduleSum = 0, scoreSum = 0;
            for (int k : group) {
                int q = 0, e2 = 0;
                ends(pairs[static_cast<size_t>(k)], &q, &e2);
                const OnedUnit& m = Unit(pairs[static_cast<size_t>(k)].second);
                firstSum += q;
                // lastSum collects inclusive ends. Units spanning 1000 to 1100 and 1010 to 1110
                // average to a first position of 1005 and a last of 1104.
                lastSum += e2 - 1;
                moduleSum += m.candidates[0].moduleWidth;
                scoreSum += m.score;
            }
            // The new unit starts as a copy of the group's first unit and keeps its kind and
            // candidates unless overwritten below.
            const int id = AddOnedUnit(Unit(pairs[static_cast<size_t>(group.items[0])].second));
            OnedUnit& x = Unit(id);
            // From here firstRun and lastRun hold positions on the code scale, not run indices as
            // in a row's unit. Do not use them to index a row's runs; the rowIndex of -1 marks
            // such a unit.
            x.firstRun = static_cast<int>(firstSum / size);
            x.lastRun = static_cast<int>(lastSum / size);
            if (size >= needed) x.candidates[0].moduleWidth = static_cast<int>(moduleSum / size);
            // Each agreeing row adds 28 to the mean score. Three rows with a mean of 31 reach 31 +
            // 84 = 115, just enough for the test below.
            x.score = static_cast<int>(scoreSum / size) + 28 * size;
            if (size >= needed && (useAlternativeImage || (formatBits & kDataBarMask))) x.score += 30;
            x.rowIndex = -1;
            made[gi] = id;
            if (size < needed || x.score < 115) strong = false;
        }
        if (!strong) {
            // For ITF only the digit of the slot's side is its candidate.
            const int gi = itfPairs ? (slot.forward == 1 && made[1] >= 0 ? 1 : 0) : 0;
            for (int sn = slotFrom; slotted && sn <= slotTo; ++sn) {
                slotBestUnit[sn] = made[gi];
                slotCarriers[sn].clear();
                for (int k : groups[gi]) slotCarriers[sn].push_back(pairs[static_cast<size_t>(k)]);
            }
            continue;
        }
        int last = -1;
        for (int gi = 0; gi < 2 && made[gi] >= 0; ++gi) {
            const int id = made[gi];
            if (!ConfirmUnitIntoSequence(id)) return -1;
            // Clearing happens once, before any row receives its new unit. Repeating it for the
            // second ITF digit would wipe the slot units just set for the first.
            if (gi == 0) {
                if (middle) {
                    for (int sn = 1; sn <= 2; ++sn) {
                        CandidateSlot s;
                        s.slotNumber = sn;
                        ClearSlotUnit(s);
                    }
                } else {
                    ClearSlotUnit(slot);
                }
                for (int sn = slotFrom; slotted && sn <= slotTo; ++sn) {
                    slotBestUnit[sn] = -1;
                    slotCarriers[sn].clear();
                }
            }
            // ITF rows point at the digit through which the chain goes on.
            const bool rowDigit = !itfPairs || made[1] < 0 || (slot.forward == 1) == (gi == 1);
            for (int k : groups[gi]) {
                const std::pair<int, int>& pair = pairs[static_cast<size_t>(k)];
                Unit(pair.second).claimed = 1;
                QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(pair.first)];
                for (int sn = slotFrom; slotted && rowDigit && sn <= slotTo; ++sn)
                    row.slotUnit[sn] = row.slotMatch[sn] = pair.second;
            }
            for (int k : groups[gi])
                MapUnitToCodePositions(id, pairs[static_cast<size_t>(k)], middle ? -1 : slot.forward);
            last = id;
            const int kind = Unit(id).kind;
            if (kind == kUnitStart || kind == kUnitStop) break;
        }
        return last;
    }
    return -1;
}

// Decodes both slots in each row, then builds one across-row unit per side from the rows that gave
// something. The unit for s is built first, so its changes to the sequence are in place when t is
// handled. True means at least one side produced a unit.
bool QTXOnedDecoderBase::DecodePairedCandidates(CandidateSlot& s, CandidateSlot& t) {
    if (s.unit == -1 && t.unit == -1) return false;
    std::vector<std::pair<int, int>> starts, stops;
    for (size_t p = 0; p < workingRows.size(); ++p) {
        int pair[2] = {-1, -1};
        if (!DecodeCandidatePair(static_cast<int>(p), s.slotNumber, t.slotNumber, pair)) continue;
        if (pair[0] != -1) starts.emplace_back(static_cast<int>(p), pair[0]);
        // A unit reported for both slots counts for the first one only.
        if (pair[1] != -1 && pair[1] != pair[0]) stops.emplace_back(static_cast<int>(p), pair[1]);
    }
    if (starts.empty() && stops.empty()) return false;
    const int a = BuildAcrossRowUnit(s, starts);
    const int b = BuildAcrossRowUnit(t, stops);
    if (a >= 1) {
        if (s.forward == 1) {
            pairedUnits[1] = a;
        } else {
            pairedUnits[0] = a;
            // A gap at the front of the sequence is removed on this side; the stop side does the
            // same at the back.
            if (!unitSequence.empty() && Unit(unitSequence.front()).kind == kUnitGap)
                unitSequence.erase(unitSequence.begin());
        }
    }
    if (b >= 1) {
        if (t.forward == 1) {
            pairedUnits[3] = b;
            if (!unitSequence.empty() && Unit(unitSequence.back()).kind == kUnitGap) unitSequence.pop_back();
        } else {
            pairedUnits[2] = b;
        }
    }
    return a >= 1 || b >= 1;
}

// Redecodes the chosen side of each row (1 start, 2 stop, -1 both), fits the runs of the found
// unit to the ends of the 0 to 10000 scale, and appends the row's position to the matching list.
// The lists are not cleared here.
void QTXOnedDecoderBase::RefineUnitEnds(std::vector<int>& startRows, std::vector<int>& stopRows, int side) {
    auto inRow = [](const QTXOnedRowDecoder& row, const OnedUnit& u) {
        return u.firstRun >= 0 && u.firstRun <= u.lastRun && u.lastRun < static_cast<int>(row.runs.size());
    };
    auto moduleOf = [&](OnedUnit& u, const QTXOnedRowDecoder& row, int modules) {
        OnedPattern& p = u.candidates[0];
        if (p.firstRun < 0 || p.firstRun > p.lastRun || p.lastRun >= static_cast<int>(row.runs.size())) return;
        const ProbeLineRun& last = row.runs[static_cast<size_t>(p.lastRun)];
        p.moduleWidth = (last.start + last.width - row.runs[static_cast<size_t>(p.firstRun)].start) / modules;
    };
    for (size_t p = 0; p < workingRows.size(); ++p) {
        QTXOnedRowDecoder& row = *workingRows[p];
        if (side == -1 || side == 1) row.RedecodeSide(1);
        if (side == -1 || side == 2) row.RedecodeSide(2);
        if (row.units.empty()) continue;
        const int firstId = row.units.front(), lastId = row.units.back();
        if ((side == 1 || side == -1) && Unit(firstId).kind == kUnitStart && inRow(row, Unit(firstId))) {
            const OnedUnitSpan u(Unit(firstId));
            if (u.firstRun != row.firstRun) {
                row.firstRun = u.firstRun;
                const ProbeLineRun& a = row.runs[static_cast<size_t>(u.firstRun)];
                const ProbeLineRun& b = row.runs[static_cast<size_t>(u.lastRun)];
                const int samples = b.startSample + b.length - 1 - a.startSample;
                if (samples > 0) {
                    // Maps the unit's first sample to 0 and keeps its last position. If 100
                    // samples reach up to position 1000, the factor is 10, and a run 30 samples in
                    // and 5 long gets start 300 and width 50. The factor is fixed before the loop
                    // because the loop overwrites the runs it came from.
                    const double factor = (b.start + b.width - 1.0) / samples;
                    const int s0 = a.startSample;
                    for (int k = u.firstRun; k <= u.lastRun; ++k) {
                        ProbeLineRun& r = row.runs[static_cast<size_t>(k)];
                        r.start = Nearest((r.startSample - s0) * factor);
                        r.width = Nearest(r.length * factor);
                    }
                }
            }
            // A Code 128 start character is 11 modules wide and the stop pattern 13, so a start
            // unit 1210 wide has a module width of 110.
            if (formatBits == kCode128) moduleOf(Unit(firstId), row, 11);
            startRows.push_back(static_cast<int>(p));
        }
        if ((side == 2 || side == -1) && Unit(lastId).kind == kUnitStop && inRow(row, Unit(lastId))) {
            const OnedUnitSpan u(Unit(lastId));
            row.lastRun = u.lastRun;
            const ProbeLineRun& a = row.runs[static_cast<size_t>(u.firstRun)];
            const ProbeLineRun& b = row.runs[static_cast<size_t>(u.lastRun)];
            const int end = b.startSample + b.length;  // last sample + 1
            const int samples = end - a.startSample;
            if (samples > 0) {
                // Here the end is pinned to 10000 and the unit's start is kept. With a.start at
                // 9000 over 100 samples the factor is 10, and a run starting 50 samples before the
                // end lands at 9500.
                const double factor = (10000.0 - a.start) / samples;
                for (int k = u.lastRun; k >= u.firstRun; --k) {
                    ProbeLineRun& r = row.runs[static_cast<size_t>(k)];
                    r.start = 10000 - Nearest((end - r.startSample) * factor);
                    r.width = Nearest(r.length * factor);
                }
            }
            if (formatBits == kCode128) moduleOf(Unit(lastId), row, 13);
            stopRows.push_back(static_cast<int>(p));
        }
    }
}

// Returns the new start and stop unit ids, with -1 for a side that was not asked for, whose slot
// already has a unit, or where the rows do not agree.
std::pair<int, int> QTXOnedDecoderBase::FindStartStopCandidates(int side) {
    std::vector<int> startRows, stopRows;
    // One allocation each instead of growing a row at a time.
    startRows.reserve(workingRows.size());
    stopRows.reserve(workingRows.size());
    RefineUnitEnds(startRows, stopRows, side);
    std::pair<int, int> result(-1, -1);
    auto fill = [&](const std::vector<int>& positions, int kind, int slotNumber, int forward) {
        if (candidateSlots[slotNumber].unit >= 0) return -1;
        const std::vector<std::pair<int, int>> pairs = PairAgreeingRows(positions, kind);
        if (pairs.size() < 2) return -1;
        CandidateSlot& slot = candidateSlots[slotNumber];
        // BuildAcrossRowUnit() chooses its slot entries by this number, so it has to be set before
        // the call.
        slot.slotNumber = slotNumber;
        const int id = BuildAcrossRowUnit(slot, pairs);
        if (id < 0) return -1;
        const OnedUnit& u = Unit(id);
        // The slot is reset first so that nothing from its earlier use survives beside the new
        // unit.
        slot = CandidateSlot();
        slot.unit = id;
        slot.forward = forward;
        // The link is kept only when both orders agree: 4 and 4 give 4, while 4 and 5 give -1.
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

// Ignores -1, the number for both middle slots together, which is why BuildAcrossRowUnit() clears
// slots 1 and 2 one by one.
void QTXOnedDecoderBase::ClearSlotUnit(const CandidateSlot& slot) {
    if (slot.slotNumber < 0 || slot.slotNumber > 3) return;
    for (VLRef<QTXOnedRowDecoder>& row : workingRows) row->slotUnit[slot.slotNumber] = -1;
}

}  // namespace qtx
}  // namespace velorin
