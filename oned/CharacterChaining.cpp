// Characters chained between the candidate slots one at a time across rows,
// and the EAN/UPC middle guard found once a half is complete.
#include <algorithm>
#include <cmath>

#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

bool Stopped(VLContourImgBase* context) { return context && context->IsStopRequested(); }

bool HasHalves(int64_t f) { return f == kEan13 || f == kEan8 || f == kUpcA; }

// The row order counts only when rowOrder and rowOrderGap agree and are not negative: 2 and 2 give
// 2, while 2 and 3, or -1 and -1, give -1.
int Link(const OnedUnit& u) { return (u.rowOrder >= 0 && u.rowOrder == u.rowOrderGap) ? u.rowOrder : -1; }

// All five arguments are plain ints, so the compiler accepts them in any order; note that forward
// comes before slotNumber.
CandidateSlot SlotRecord(int unit, int forward, int slotNumber, int link, int hint) {
    CandidateSlot s;
    s.unit = unit;
    s.forward = forward;
    s.link = link;
    s.slotNumber = slotNumber;
    s.hint = hint;
    return s;
}

// The end is exclusive: a run starting at 120 with width 10 ends at 130, and its last covered
// position is 129.
int RunEnd(const ProbeLineRun& r) { return r.start + r.width; }

// The unit beside id in the row that covers the same runs: the other digit of an
// Interleaved 2 of 5 pair; -1 when the row holds none.
int ItfPairPartner(const QTXOnedDecoderBase& dec, const QTXOnedRowDecoder& row, int id) {
    const std::vector<int32_t>& units = row.units;
    const OnedUnit& u = dec.Unit(id);
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != id) continue;
        // For i = 0 the value i - 1 wraps round to the largest size_t, so the single bounds test
        // below rejects both a missing left and a missing right neighbour.
        for (const size_t k : {i + 1, i - 1}) {
            if (k >= units.size() || !dec.IsUnitId(units[k])) continue;
            const OnedUnit& v = dec.Unit(units[k]);
            // Equal runs alone do not make a partner; the kinds must differ too, since the two
            // digits of a pair are told apart only by their kind.
            if (v.firstRun == u.firstRun && v.lastRun == u.lastRun && v.kind != u.kind) return units[k];
        }
        break;
    }
    return -1;
}

// Every row's slot units, states and matches, unit count and code elements.
void RowSlotSnapshot(const std::vector<VLRef<QTXOnedRowDecoder>>& rows, std::vector<int32_t>& out) {
    // Each row adds fifteen ints in a fixed order, so two snapshots of the same rows can be
    // compared with a plain vector equality.
    out.clear();
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        out.insert(out.end(), row->slotUnit, row->slotUnit + 4);
        out.insert(out.end(), row->slotState, row->slotState + 4);
        out.insert(out.end(), row->slotMatch, row->slotMatch + 4);
        out.push_back(static_cast<int32_t>(row->units.size()));
        out.push_back(row->firstRun);
        out.push_back(row->lastRun);
    }
}

}  // namespace

// Compares positions on the scale where the whole code spans 10000, not run indices. The tolerance
// is two mean modules brought to that scale: with a module of 3 and a codeSpan of 600 it is 2 * 3
// * 10000 / 600 = 100. A missing unit or an unset codeSpan counts as not adjacent.
bool QTXOnedDecoder::AreSlotsAdjacent(const CandidateSlot& left, const CandidateSlot& right) const {
    if (!IsUnitId(left.unit) || !IsUnitId(right.unit) || codeSpan <= 0) return false;
    const int tolerance = static_cast<int>(2.0 * MeanModuleWidth(-1) * 10000.0 / codeSpan);
    return std::abs(Unit(right.unit).firstRun - Unit(left.unit).lastRun) < tolerance;
}

// Places the guard in both middle slots before any chaining has reached it. A middleGuardUnit
// other than -1 blocks a second search, so the slots are filled here at most once.
bool QTXOnedDecoder::LocateMiddleGuardOnce() {
    if (!HasHalves(formatBits) || middleGuardUnit != -1) return false;
    const int guard = LocateMiddleGuard(-1, CandidateSlot());
    if (guard < 0) return false;
    middleGuardUnit = guard;
    const int link = Link(Unit(guard));
    // Both middle slots hold the same unit and differ in direction: slot 1 has forward 0 and slot
    // 2 has forward 1, so one guard can serve the halves on either side of it. Their hints are
    // kept.
    candidateSlots[1] = SlotRecord(guard, 0, 1, link, candidateSlots[1].hint);
    candidateSlots[2] = SlotRecord(guard, 1, 2, link, candidateSlots[2].hint);
    return true;
}

// With side -1 each working row is decoded again as a whole; with side 0 or 3 the guard is sought
// only in the five runs next to the row's own unit in that slot. The rows that found one are then
// paired by agreement and merged into one unit. Returns -1 when fewer than two pairs come back.
int QTXOnedDecoder::LocateMiddleGuard(int side, const CandidateSlot& sideSlot) {
    std::vector<int> listed;
    for (size_t p = 0; p < workingRows.size(); ++p) {
        QTXOnedRowDecoder& row = *workingRows[p];
        if (side == -1) {
            row.RedecodeSide(3);
            if (row.middleGuardUnit >= 0) listed.push_back(static_cast<int>(p));
            continue;
        }
        const int su = row.slotUnit[side];
        if (!IsUnitId(su)) continue;
        row.RescaleRunsBetweenSlots(5, side);
        // For slot 0 the guard follows the unit, for slot 3 it precedes it: a left unit ending at
        // run 26 gives runs 27 to 31, a right unit starting at run 32 gives the same 27 to 31.
        const int lo = side == 0 ? Unit(su).lastRun + 1 : Unit(su).firstRun - 5;
        const int hi = side == 0 ? Unit(su).lastRun + 5 : Unit(su).firstRun - 1;
        // The five runs must lie wholly inside the row's code. Otherwise the row records -1, so
        // the next chain step takes that as its answer instead of decoding again.
        if (lo < row.firstRun || hi > row.lastRun) {
            row.slotState[side] = -1;
            continue;
        }
        // A row decoded whole already holds its guard there.
        const int own = row.middleGuardUnit;
        const bool held = IsUnitId(own) && Unit(own).firstRun == lo && Unit(own).lastRun == hi;
        if (!held) row.SearchMiddleGuard(lo, hi);
        // The outcome goes into the slot state, found or not, where the following chain steps read
        // it.
        row.slotState[side] = row.middleGuardUnit;
        if (row.middleGuardUnit >= 0) listed.push_back(static_cast<int>(p));
    }
    const std::vector<std::pair<int, int>> pairs = PairAgreeingRows(listed, kUnitMiddleGuard);
    if (pairs.size() < 2) return -1;
    CandidateSlot slot = side == -1 ? CandidateSlot() : sideSlot;
    return BuildAcrossRowUnit(slot, pairs);
}

// Extends the chain by one character within a single row. The result holds the left and right unit
// in out[0] and out[1], and the second digits of Interleaved 2 of 5 pairs in out[2] and out[3]; -1
// marks no answer. The row's own units carry run indices, while left.unit and right.unit carry
// positions on the common scale, which is why the runs are looked up before the two are compared.
bool QTXOnedDecoder::ChainStepInRow(QTXOnedRowDecoder& row, const CandidateSlot& left, const CandidateSlot& right,
                                    int out[4]) {
    out[0] = out[1] = out[2] = out[3] = -1;
    const bool leftSet = left.slotNumber >= 0 && left.slotNumber <= 3;
    const bool rightSet = right.slotNumber >= 0 && right.slotNumber <= 3;
    const int lu = leftSet ? row.slotUnit[left.slotNumber] : -1;
    const int ru = rightSet ? row.slotUnit[right.slotNumber] : -1;
    const float w = MeanModuleWidth(-1);
    // One mean module on the common scale: 3 * 10000 / 600 gives 50. Without a codeSpan the
    // tolerance is 0 and no position test below can succeed.
    const int tol = codeSpan > 0 ? static_cast<int>(w * 10000.0f / codeSpan) : 0;
    const int n = ElementsPerCharacter(left);
    const int last = static_cast<int>(row.runs.size()) - 1;
    auto inside = [&](int k) { return k >= row.firstRun && k <= row.lastRun && k >= 0 && k <= last; };
    bool adjacent = false, exactlyOne = false;
    if (IsUnitId(lu) && IsUnitId(ru)) {
        const int e = Unit(lu).lastRun, s = Unit(ru).firstRun;
        // Fewer than n runs lie between the two units, so no character fits. With n = 4, e = 10
        // and s = 14 only runs 11 to 13 are free; s = 15 leaves exactly four and sets exactlyOne.
        if (e + 1 >= s || s - e <= n) {
            row.slotState[left.slotNumber] = row.slotState[right.slotNumber] = -1;
            return false;
        }
        exactlyOne = s - e - 1 == n;
    } else if (IsUnitId(lu)) {
        // The row lacks its own right unit, so the assembled right unit's position stands in for
        // it: the row's left unit either touches it already or is exactly one character short of
        // it.
        if (IsUnitId(right.unit) && inside(Unit(lu).lastRun)) {
            const int r = Unit(right.unit).firstRun;
            adjacent = std::abs(RunEnd(row.runs[static_cast<size_t>(Unit(lu).lastRun)]) - r) < tol;
            const int k = Unit(lu).lastRun + n;
            exactlyOne = inside(k) && std::abs(RunEnd(row.runs[static_cast<size_t>(k)]) - 1 - r) < tol;
        }
    } else if (IsUnitId(ru) && leftSet) {
        // The mirror case, counting n runs back from the row's right unit towards the assembled
        // left unit.
        if (IsUnitId(left.unit) && inside(Unit(ru).firstRun)) {
            const int l = Unit(left.unit).lastRun;
            adjacent = std::abs(row.runs[static_cast<size_t>(Unit(ru).firstRun)].start - l) < tol;
            const int k = Unit(ru).firstRun - n;
            exactlyOne = inside(k) && std::abs(row.runs[static_cast<size_t>(k)].start - l) < tol;
        }
    } else {
        return false;
    }
    int leftAnswer[2] = {-1, -1}, rightAnswer[2] = {-1, -1};
    bool leftDecided = false, rightDecided = false;
    // A state of -2 means the row has yet to decode beside this slot; any other state is reused as
    // the answer, so a recorded -1 stays a refusal until something resets it.
    auto answer = [&](const CandidateSlot& slot, int count, int result[2]) {
        const int state = row.slotState[slot.slotNumber];
        if (state == -2) {
            row.RescaleRunsBetweenSlots(count, slot.slotNumber);
            DecodeBesideCandidate(slot, row, count, result);
        } else {
            result[0] = state;
            // The row's answer for the slot names the first digit of an Interleaved 2 of 5
            // pair; the second is the unit beside it over the same runs.
            if (formatBits == kItf && IsUnitId(state)) result[1] = ItfPairPartner(*this, row, state);
        }
    };
    // For DataBar Expanded the hint tells whether five or eight runs come next. ChainUnits cycles
    // the hint through three values, so one step in three asks for five.
    auto expandedCount = [&](const CandidateSlot& slot, int hintForFive) {
        if (formatBits == kDataBarExpanded || formatBits == kDataBarExpandedStacked)
            return slot.hint == hintForFive ? 5 : 8;
        return n;
    };
    if (leftSet && IsUnitId(left.unit) && !adjacent) {
        answer(left, expandedCount(left, 2), leftAnswer);
        leftDecided = true;
        // With room for just one character both sides would decode the same runs, so the left
        // answer serves the right side as well and the right is decoded only when the left failed.
        if (exactlyOne) {
            rightAnswer[0] = leftAnswer[0];
            rightAnswer[1] = leftAnswer[1];
        }
    }
    if (rightAnswer[0] < 0 && rightSet && IsUnitId(right.unit) && !adjacent) {
        answer(right, expandedCount(right, 1), rightAnswer);
        rightDecided = true;
        if (exactlyOne && leftAnswer[0] < 0) {
            leftAnswer[0] = rightAnswer[0];
            leftAnswer[1] = rightAnswer[1];
        }
    }
    // A found unit is always stored. A failure is stored only where the row already has a unit in
    // that slot; elsewhere the old state stays, so the row can be asked again.
    auto keep = [&](const CandidateSlot& slot, bool decided, int unit) {
        if (!decided && unit < 0) return;
        if (unit >= 0 || row.slotUnit[slot.slotNumber] >= 0) row.slotState[slot.slotNumber] = unit;
    };
    if (leftSet) keep(left, leftDecided || leftAnswer[0] >= 0, leftAnswer[0]);
    if (rightSet) keep(right, rightDecided || rightAnswer[0] >= 0, rightAnswer[0]);
    out[0] = leftAnswer[0];
    out[1] = rightAnswer[0];
    out[2] = leftAnswer[1];
    out[3] = rightAnswer[1];
    return out[0] >= 0 || out[1] >= 0;
}

// Collects each row's answers as pairs of row position and unit id, then merges each side into one
// unit. An output slot is written only when its side was chained, so callers must preset both to
// tell the difference.
bool QTXOnedDecoder::ChainStepAcrossRows(const CandidateSlot& left, const CandidateSlot& right,
                                         CandidateSlot* newLeft, CandidateSlot* newRight) {
    if (left.unit < 0 && right.unit < 0) return false;
    // Kept for the decoder's next step: a code takes a step per character.
    std::vector<std::pair<int, int>>& leftList = chainLists[0];
    std::vector<std::pair<int, int>>& rightList = chainLists[1];
    leftList.clear();
    rightList.clear();
    const bool itf = formatBits == kItf;
    leftList.reserve(workingRows.size() * (itf ? 2 : 1));
    rightList.reserve(workingRows.size() * (itf ? 2 : 1));
    for (size_t p = 0; p < workingRows.size(); ++p) {
        int ids[4];
        if (!ChainStepInRow(*workingRows[p], left, right, ids)) continue;
        const int a = ids[0], b = ids[1];
        const int position = static_cast<int>(p);
        // Interleaved 2 of 5 lists each pair's two digits one after the other: a row
        // without the second digit lists neither, or the lists lose their alternation
        // and a digit would join the code without its partner.
        if (a != -1 && (!itf || ids[2] >= 0)) {
            leftList.emplace_back(position, a);
            if (itf) leftList.emplace_back(position, ids[2]);
        }
        // When both sides answer with the same unit, it is the single character that closes the
        // gap; listing it on the left only keeps it from joining the code twice.
        if (b != -1 && b != a && (!itf || ids[3] >= 0)) {
            rightList.emplace_back(position, b);
            if (itf) rightList.emplace_back(position, ids[3]);
        }
    }
    if (leftList.empty() && rightList.empty()) return false;
    bool found = false;
    auto take = [&](const CandidateSlot& old, std::vector<std::pair<int, int>>& list, CandidateSlot* result) {
        if (list.empty()) return;
        // The merge works on a copy, so old still describes the slot as it was when the new record
        // is filled and the slot is marked consumed.
        CandidateSlot slot = old;
        const int chosen = BuildAcrossRowUnit(slot, list);
        if (chosen <= 0) return;
        *result = SlotRecord(chosen, old.forward, old.slotNumber, Link(Unit(chosen)), old.hint);
        MarkSlotConsumed(old);
        found = true;
    };
    take(left, leftList, newLeft);
    take(right, rightList, newRight);
    return found;
}

// Checks every row still in state -2 against the slot's unit, without stopping at the first
// success, so that all rows which can follow take part in the next step.
bool QTXOnedDecoder::RetryConsumedRows(const CandidateSlot& slot) {
    if (slot.slotNumber < 0 || slot.slotNumber > 3) return false;
    bool any = false;
    for (size_t p = 0; p < workingRows.size(); ++p) {
        QTXOnedRowDecoder& row = *workingRows[p];
        if (row.slotState[slot.slotNumber] == -2 && VerifyCandidateOnRow(slot, row, static_cast<int>(p))) any = true;
    }
    return any;
}

// Grows the code inwards from both ends until a step and a retry both yield nothing. For EAN and
// UPC each half stops at its character count, and the guard then becomes the end from which
// chaining goes on.
void QTXOnedDecoder::ChainUnits(CandidateSlot& left, CandidateSlot& right) {
    const int half = HalfCharacterCount();
    const bool halves = HasHalves(formatBits);
    bool leftDone = false, rightDone = false;
    // Every pass consumes a character or a row's slot state; the bound only
    // guards against rows that keep answering without progress.
    int passes = 4 * (static_cast<int>(workingRows.size()) + 1) * 64;
    bool found = true;
    std::vector<int32_t> idle[2];
    bool idleBefore = false;
    while (found && passes-- > 0) {
        if (middleGuardUnit == -1 && halves) {
            leftDone = chainCount[0] == half;
            rightDone = chainCount[1] == half;
            int guard = -1;
            // The guard replaces the completed side's end slot. MarkSlotConsumed has to run first,
            // while the slot still names the last character. The left side is tried only when the
            // right gave no guard.
            if (rightDone) {
                guard = LocateMiddleGuard(3, right);
                if (guard >= 0) {
                    MarkSlotConsumed(right);
                    right = SlotRecord(guard, 0, 3, Link(Unit(guard)), right.hint);
                }
            }
            if (guard < 0 && leftDone) {
                guard = LocateMiddleGuard(0, left);
                if (guard >= 0) {
                    MarkSlotConsumed(left);
                    left = SlotRecord(guard, 1, 0, Link(Unit(guard)), left.hint);
                }
            }
            if (guard >= 0) {
                middleGuardUnit = guard;
                // The guard now ends the completed side, so both sides must be free to chain
                // again.
                leftDone = rightDone = false;
            }
        }
        if (leftDone && rightDone && middleGuardUnit == -1) break;
        const bool leftIsGuard = IsUnitId(left.unit) && Unit(left.unit).kind == kUnitMiddleGuard;
        const bool rightIsGuard = IsUnitId(right.unit) && Unit(right.unit).kind == kUnitMiddleGuard;
        // A finished half is withheld from the step, so it cannot grow past its count while the
        // other half is still being read.
        const CandidateSlot leftIn = (leftDone && !leftIsGuard) ? CandidateSlot() : left;
        const CandidateSlot rightIn = (rightDone && !rightIsGuard) ? CandidateSlot() : right;
        // Unit -1 in both records is what later shows that a side was not chained.
        CandidateSlot newLeft = SlotRecord(-1, -1, -1, -1, -1), newRight = newLeft;
        found = ChainStepAcrossRows(leftIn, rightIn, &newLeft, &newRight);
        if (Stopped(decodeContext)) return;
        if (newLeft.unit >= 0) {
            left = newLeft;
            // The left hint runs 0, 1, 2, 0 and the right hint 2, 1, 0, 2, because the two sides
            // meet the same pattern from opposite directions.
            left.hint = left.hint == 0 ? 1 : left.hint == 1 ? 2 : 0;
            if (left.slotNumber == 0) ++chainCount[0];
        }
        if (newRight.unit >= 0) {
            right = newRight;
            right.hint = right.hint == 2 ? 1 : right.hint == 1 ? 0 : 2;
            if (right.slotNumber == 3) ++chainCount[1];
        }
        if (found) {
            // Progress makes the stored snapshot stale, so the idle comparison starts afresh.
            idleBefore = false;
            continue;
        }
        // The right side is retried only when no row could be verified on the left; one verified
        // row is enough for another chain step.
        found = RetryConsumedRows(left) || RetryConsumedRows(right);
        if (!found) break;
        // A row whose end touches the other slot keeps its state and verifies again on every
        // retry: a retry that leaves every row as the one before it, with nothing chained
        // between them, would repeat until the pass bound.
        RowSlotSnapshot(workingRows, idle[1]);
        if (idleBefore && idle[1] == idle[0]) break;
        idle[0].swap(idle[1]);
        idleBefore = true;
    }
}

}  // namespace qtx
}  // namespace velorin
