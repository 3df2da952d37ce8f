// Merging strong across-row units into the code's unit sequence, and the
// proportion test of the finished sequence.
#include <algorithm>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

int Nearest(double x) { return static_cast<int>(std::lround(x)); }

// Codes of a unit that crosses a placed unit's edge or nearly matches its span. 18, 65, 72 and 130
// come from OverlapCode; 1152, 2056 and 3072 are made in MergeUnitIntoSequence for ends that
// differ by less than twice the tolerance.
bool IsPartialOverlap(int code) {
    return code == 18 || code == 65 || code == 72 || code == 130 || code == 1152 || code == 2056 || code == 3072;
}

// Describes where a new unit v..t lies against a placed one u..w with tolerance o; the low bits
// are for its start, the bits from 16 up for its end. With 100..200 placed and tolerance 20, a
// unit 60..150 starts before (2) and ends inside (16), giving 18.
int OverlapCode(int v, int t, int u, int w, int o) {
    int code = 0;
    if (u + o < v && v < w - o) code |= 1;
    if (v < u - o) code |= 2;
    if (std::abs(v - u) <= o) code |= 8;
    if (u + o < t && t < w - o) code |= 16;
    if (t > w + o) code |= 64;
    if (std::abs(t - w) <= o) code |= 128;
    return code;
}

}  // namespace

// Takes the best unit of each of the four slots that scores at least 80, merges it into the
// sequence and then marks the slot and the rows that carry it. Returns true when a slot was
// confirmed.
bool QTXOnedDecoderBase::ConfirmStrongCandidates() {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const int x = slotBestUnit[i];
        if (!IsUnitId(x) || Unit(x).score < 80) continue;
        if (formatBits == kItf) {
            // Characters come in pairs: the start side's pair ends at x, the others begin there.
            const int a = i == 0 ? x - 1 : x, b = a + 1;
            if (!IsUnitId(a) || !IsUnitId(b)) continue;
            Unit(a).score = 116;
            if (!ConfirmUnitIntoSequence(a)) continue;
            Unit(b).score = 116;
            if (!ConfirmUnitIntoSequence(b)) return false;
        } else {
            // 116 lies above the 114 that ConfirmUnitsIntoSequence demands, so the unit counts as
            // strong from here on.
            Unit(x).score = 116;
            if (!ConfirmUnitIntoSequence(x)) {
                slotBestUnit[i] = -1;
                continue;
            }
        }
        if (Unit(x).kind == kUnitMiddleGuard) middleGuardUnit = x;
        CandidateSlot& slot = candidateSlots[i];
        slot.slotNumber = i;
        ClearSlotUnit(slot);
        // Has to be read before slot.unit and slot.forward are overwritten below;
        // MapUnitToCodePositions needs the earlier state, -1 standing for an empty slot.
        const int mode = slot.unit < 0 ? -1 : slot.forward;
        for (const std::pair<int, int>& carrier : slotCarriers[i]) {
            if (!IsUnitId(carrier.second) || carrier.first < 0 ||
                carrier.first >= static_cast<int>(workingRows.size()))
                continue;
            // A carrier is a row index and the id of that row's own unit. AverageModuleWidthOfKind
            // later measures claimed units and skips the others.
            Unit(carrier.second).claimed = 1;
            QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(carrier.first)];
            row.slotUnit[i] = row.slotMatch[i] = carrier.second;
        }
        for (const std::pair<int, int>& carrier : slotCarriers[i]) MapUnitToCodePositions(x, carrier, mode);
        slot.unit = x;
        slot.forward = (i == 0 || i == 2) ? 1 : 0;
        // Emptying the best unit and its carriers keeps the next call from confirming the same
        // evidence again.
        slotBestUnit[i] = -1;
        slotCarriers[i].clear();
        MarkSlotConsumed(slot);
        any = true;
    }
    return any;
}

bool QTXOnedDecoderBase::ConfirmUnitsIntoSequence(const std::vector<int>& ids) {
    return ConfirmUnitsIntoSequence(ids.data(), ids.size());
}

// Merges the units that score above 114 and are not gaps, each with a tolerance of its own, and
// returns whether at least one was placed. Skipped units keep their confirmState.
bool QTXOnedDecoderBase::ConfirmUnitsIntoSequence(const int* ids, size_t count) {
    if (count == 0) return false;
    const float m0 = MeanModuleWidth(-1);
    bool any = false;
    for (size_t k = 0; k < count; ++k) {
        const int id = ids[k];
        if (!IsUnitId(id)) continue;
        OnedUnit& u = Unit(id);
        if (u.score <= 114 || u.kind == kUnitGap) continue;
        // Unit positions lie on a scale where the code's span is 10000. The tolerance is a tenth
        // of the unit's length, or a fifth for EAN/UPC guards and small modules, but at least 20
        // and at least 1.2 modules. A module of 3 in a span of 300 gives 3 * 1.2 / 300 * 10000 =
        // 120.
        double factor = 0.1;
        if (formatBits & kEanUpcMask)
            factor = (m0 <= 3.0f || (u.kind & (kUnitStart | kUnitStop))) ? 0.2 : 0.1;
        int tolerance = std::max(20, Nearest((u.lastRun - u.firstRun) * factor));
        if (codeSpan > 0) tolerance = std::max(tolerance, static_cast<int>(m0 * 1.2 / codeSpan * 10000.0));
        const bool ok = MergeUnitIntoSequence(id, tolerance);
        Unit(id).confirmState = ok ? 1 : 2;
        any = any || ok;
    }
    return any;
}

// Finds the first place in the sequence that the unit fits, then fills a gap, replaces a weaker
// unit or adds the second digit of a pair. True means the unit was inserted. False does not mean
// nothing changed: a placed unit may have taken a new score or become a gap.
bool QTXOnedDecoderBase::MergeUnitIntoSequence(int id, int tolerance) {
    if (!IsUnitId(id) || unitSequence.empty()) return false;
    const int o = tolerance < 0 ? 20 : tolerance;
    // The unit's place and kind only: a whole unit is large to copy.
    struct {
        int32_t firstRun, lastRun, kind, score;
    } n = {Unit(id).firstRun, Unit(id).lastRun, Unit(id).kind, Unit(id).score};
    if (n.kind == kUnitStop && Unit(unitSequence.back()).kind == kUnitStop) return false;
    if (n.kind == kUnitStart && Unit(unitSequence.front()).kind == kUnitStart) return false;
    int middle = -1;
    for (size_t i = 0; i < unitSequence.size(); ++i)
        if (Unit(unitSequence[i]).kind == kUnitMiddleGuard) {
            middle = static_cast<int>(i);
            break;
        }
    int at = -1, code = 0;
    for (size_t i = 0; i < unitSequence.size(); ++i) {
        const OnedUnit& s = Unit(unitSequence[i]);
        const int u = s.firstRun, w = s.lastRun;
        // These refer to the copy n, so snapping an end to the placed unit carries on after the
        // loop. Each branch that snaps also leaves the loop, so later places are not compared with
        // altered ends.
        int& v = n.firstRun;
        int& t = n.lastRun;
        const bool startsAgree = std::abs(v - u) <= o, endsAgree = std::abs(t - w) <= o;
        if (startsAgree && endsAgree) {
            v = u;
            t = w;
            code = 136;
        } else if (startsAgree && w >= t) {
            v = u;
            code = std::abs(t - w) < 2 * o ? 2056 : 24;
        } else if (v < u || (!endsAgree && w < t)) {
            code = OverlapCode(v, t, u, w, o);
            // Clear of this place, or covering it on both sides: try the next one.
            if (code != 18 && code != 65 && code != 72 && code != 130) continue;
        } else if (!endsAgree) {
            // The unit lies inside, away from the end. With 100..200 placed and tolerance 20, a
            // unit 130..165 is off by 30 and 35, both under 40, so 1023 + 2049 = 3072 marks it as
            // nearly the same span; 17 means well inside.
            code = (std::abs(v - u) < 2 * o ? 1023 : 0) + (std::abs(t - w) < 2 * o ? 2049 : 17);
        } else {
            t = w;
            code = std::abs(v - u) < 2 * o ? 1152 : 129;
        }
        at = static_cast<int>(i);
        break;
    }
    if (at < 0) return false;
    // Character units belong at or after the middle guard and units of kind 0x81 at or before it.
    if (middle >= 0) {
        if (n.kind == kUnitCharacter && at < middle) return false;
        if (n.kind == 0x81 && at > middle) return false;
    }
    const int sid = unitSequence[static_cast<size_t>(at)];
    OnedUnit& s = Unit(sid);
    if (IsPartialOverlap(code)) {
        // A stronger unit replaces the weaker one it overlaps; the place becomes a gap first.
        if (s.kind == kUnitGap && !(formatBits & kDataBarMask)) return false;
        // On equal scores the unit already placed stays.
        if (s.score >= n.score) return false;
        s.kind = kUnitGap;
        s.score = 0;
    }
    if (s.kind != kUnitGap) {
        // An occupied place accepts nothing but a unit with exactly the same ends, after any
        // snapping above.
        if (n.firstRun != s.firstRun || n.lastRun != s.lastRun) return false;
        // The two digits of an Interleaved 2 of 5 pair share their runs: the bar
        // digit goes first, the space digit after it.
        const bool pair = (s.kind == kUnitItfBar && n.kind == kUnitItfSpace) ||
                          (s.kind == kUnitItfSpace && n.kind == kUnitItfBar);
        if (pair) {
            // For a space digit at place 0 the subtraction wraps to a huge index, which the size
            // test below turns into not taken.
            const size_t other = s.kind == kUnitItfBar ? static_cast<size_t>(at) + 1 : static_cast<size_t>(at) - 1;
            const bool taken = other < unitSequence.size() && Unit(unitSequence[other]).kind == n.kind &&
                               Unit(unitSequence[other]).firstRun == n.firstRun;
            if (!taken) {
                unitSequence.insert(unitSequence.begin() + at + (s.kind == kUnitItfBar ? 1 : 0), id);
                return true;
            }
        }
        if (s.kind == n.kind && s.score != 0) s.score = n.score;
        return false;
    }
    // Into the gap; uncovered parts of the gap stay gaps, slivers within the tolerance go.
    const int gs = s.firstRun, ge = s.lastRun;
    // Snapping removes leftovers within the tolerance, so a remaining one is larger. In a gap
    // 1000..5000 with tolerance 20, a unit 1010..2000 becomes 1000..2000 and leaves one gap,
    // 2001..5000.
    if (std::abs(n.firstRun - gs) <= o) n.firstRun = gs;
    if (std::abs(n.lastRun - ge) <= o) n.lastRun = ge;
    if (n.firstRun < gs || n.lastRun > ge || n.firstRun > n.lastRun) return false;
    Unit(id).firstRun = n.firstRun;
    Unit(id).lastRun = n.lastRun;
    int replacement[3];
    int count = 0;
    if (n.firstRun - gs > o) {
        const int g = AddOnedUnit();
        Unit(g).firstRun = gs;
        Unit(g).lastRun = n.firstRun - 1;
        replacement[count++] = g;
    }
    replacement[count++] = id;
    if (ge - n.lastRun > o) {
        const int g = AddOnedUnit();
        Unit(g).firstRun = n.lastRun + 1;
        Unit(g).lastRun = ge;
        replacement[count++] = g;
    }
    // The first piece takes over the old place and the rest follow it, which keeps the sequence in
    // order from left to right.
    unitSequence[static_cast<size_t>(at)] = replacement[0];
    unitSequence.insert(unitSequence.begin() + at + 1, replacement + 1, replacement + count);
    return true;
}

// Refuses a sequence whose unit widths do not fit together. An empty sequence fails; formats
// without a rule here pass.
bool QTXOnedDecoderBase::CheckSequenceProportions() const {
    const size_t n = unitSequence.size();
    if (n == 0) return false;
    auto width = [&](size_t i) { return Unit(unitSequence[i]).lastRun - Unit(unitSequence[i]).firstRun; };
    if ((formatBits & kEanUpcMask) && n > 1) {
        // One module on the code scale, truncated; 0 when the module or the span is unknown.
        const float mean = MeanModuleWidth(-1);
        const int x = codeSpan > 0 && mean > 0.0f ? static_cast<int>(mean / codeSpan * 10000.0f) : 0;
        for (size_t i = 0; i + 1 < n; ++i) {
            const OnedUnit& a = Unit(unitSequence[i]);
            const OnedUnit& b = Unit(unitSequence[i + 1]);
            // Neighbours that both have the low kind bit may differ by up to half the narrower
            // one: 700 beside 1050 passes, 700 beside 1060 does not. The 1 added makes the width
            // an inclusive count.
            if ((a.kind & 1) && (b.kind & 1)) {
                const int wa = width(i) + 1, wb = width(i + 1) + 1;
                if (std::min(wa, wb) <= 0) return false;
                if (static_cast<double>(std::abs(wa - wb)) / std::min(wa, wb) > 0.5) return false;
            }
            // A guard wider than its modules allow is measured against the
            // module of the rows that carry it before it is refused.
            const int g = width(i);
            // With a module of 100, a start or stop guard may reach 500 and a middle guard 800.
            // When the module is unknown x is 0, so a guard of positive width goes on to the row
            // measurement.
            const int modules = (a.kind == kUnitStart || a.kind == kUnitStop) ? 5 : a.kind == kUnitMiddleGuard ? 8 : 0;
            if (modules > 0 && g > modules * x) {
                const int m = AverageModuleWidthOfKind(a.kind);
                if (m == -1 || modules * m < g) return false;
            }
        }
        // The loop measures the first unit of each pair, so the last unit needs its own test.
        const OnedUnit& last = Unit(unitSequence[n - 1]);
        // Unknown module size: nothing to bound the stop guard by.
        if (last.kind == kUnitStop && (formatBits == kUpcE || formatBits == kEan8) && x > 0) {
            if (x * (formatBits == kUpcE ? 9 : 5) < width(n - 1)) return false;
        }
    }
    // Code 128 is refused when its first unit is at least 1.4 times as wide as its last, such as
    // 1820 against 1300.
    if ((formatBits & kCode128) && n >= 2 && width(0) >= 1.4 * width(n - 1)) return false;
    // An MSI start is short beside a character: 470 before 1200 passes, 500 does not.
    if ((formatBits & kMsi) && n >= 2 && width(0) > 0.4 * width(1)) return false;
    return true;
}

// Measures the module in the rows that carry a claimed guard of this kind, using their other
// claimed units, so the guard is not judged by its own width. Returns -1 for other kinds or
// formats, or when nothing can be measured.
int QTXOnedDecoderBase::AverageModuleWidthOfKind(int kind) const {
    if ((kind != kUnitStart && kind != kUnitStop && kind != kUnitMiddleGuard) || !(formatBits & kEanUpcMask)) return -1;
    auto claimedOfKind = [&](const QTXOnedRowDecoder& row, int k) {
        for (int id : row.units)
            if (IsUnitId(id) && Unit(id).claimed && Unit(id).kind == k) return true;
        return false;
    };
    long sum = 0;
    int total = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : workingRows) {
        if (!claimedOfKind(*row, kind)) continue;
        const int runCount = row->RunCount();
        for (int id : row->units) {
            if (!IsUnitId(id)) continue;
            const OnedUnit& u = Unit(id);
            if (!u.claimed || u.kind == kind || u.kind == kUnitGap) continue;
            // Modules expected of the unit: 7 for a character, 5 for a middle guard, 3 for an
            // outer guard. Two characters 28 and 30 wide give 58 / 14, rounded to 4.
            total += (u.kind & kUnitCharacter) ? 7 : u.kind == kUnitMiddleGuard ? 5 : 3;
            // In a row's own units firstRun and lastRun index that row's runs, unlike the scaled
            // positions in the sequence, so they are kept within the run list.
            for (int r = std::max(0, u.firstRun); r <= u.lastRun && r < runCount; ++r)
                sum += row->runs[static_cast<size_t>(r)].width;
        }
    }
    return total > 0 ? Nearest(static_cast<double>(sum) / total) : -1;
}

}  // namespace qtx
}  // namespace velorin
