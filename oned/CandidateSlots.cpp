// Checking new rows against the across-row candidate slots, mapping row units
// onto the code's positions and decoding the character beside a slot's unit.
#include <algorithm>
#include <cmath>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// lround's value without the library call, which the per-row mapping makes
// twice per run: the fraction beside the truncated value is exact.
int Nearest(double x) {
    // The fraction decides alone, with halves going away from zero: 2.5 splits into 2 and 0.5 and
    // gives 3, -2.5 splits into -2 and -0.5 and gives -3. The value must fit an int.
    const double t = static_cast<double>(static_cast<long long>(x));
    const double f = x - t;
    return static_cast<int>(t) + (f >= 0.5 ? 1 : f <= -0.5 ? -1 : 0);
}

// Also false for a row without runs, so callers can index both ends once it returns true.
bool RunsInRow(const QTXOnedRowDecoder& row, int first, int last) {
    return first >= 0 && first <= last && last < static_cast<int>(row.runs.size());
}

// One past the last position: start 10 and width 3 end at 13. Comparing with an inclusive last
// position needs a -1.
int RunEnd(const ProbeLineRun& r) { return r.start + r.width; }

// Compares the whole format value, so several format bits set together give false.
bool IsDataBarOfHalves(int64_t f) {
    return f == kDataBarOmni || f == kDataBarStackedOmni || f == kDataBarExpanded || f == kDataBarExpandedStacked;
}

}  // namespace

// Counts the runs one character takes, trailing gap included where the symbology has one: Code 39
// has nine elements plus a gap, Codabar seven plus a gap. An unknown format gives -1, which
// callers catch through their range tests, since the computed end then falls before the start.
int QTXOnedDecoderBase::ElementsPerCharacter(const CandidateSlot& slot) const {
    switch (formatBits) {
        case kCode39:
        case kItf:
        case kIndustrial25: return 10;
        case kCode128:
        case kCode93:
        case kCode11: return 6;
        case kCodabar:
        case kMsi: return 8;
        case kEan13:
        case kEan8:
        case kUpcA:
        case kUpcE: return 4;
        case kDataBarLimited: return 14;
        default: break;
    }
    // The switch matches one exact format, so the remaining DataBar kinds, or several of them
    // together, arrive here and the slot's hint picks the size.
    if (formatBits & kDataBarMask) return slot.hint != 0 ? 8 : 5;
    return -1;
}

// Digits on one side of the code, compared with chainCount in DecodeBesideCandidate. UPC-E has a
// single group of six.
int QTXOnedDecoderBase::HalfCharacterCount() const {
    switch (formatBits) {
        case kEan13:
        case kUpcA:
        case kUpcE: return 6;
        case kEan8: return 4;
        default: return -1;
    }
}

// The run just past the slot's unit in reading direction: a forward unit on runs 0 to 2 gives 3, a
// backward one on runs 56 to 58 gives 55. The result is not checked against the row;
// StepElementIndex and RunsInRow do that.
int QTXOnedDecoderBase::GetInnerElementIndex(const CandidateSlot& slot, const QTXOnedRowDecoder& row) const {
    if (slot.slotNumber < 0 || slot.slotNumber > 3) return -1;
    const int u = row.slotUnit[slot.slotNumber];
    if (!IsUnitId(u)) return -1;
    return slot.forward == 1 ? Unit(u).lastRun + 1 : Unit(u).firstRun - 1;
}

// Returns true when the step fails, not when it succeeds. Both ends are inclusive: from 3 with
// count 4 gives 6 forward and 0 backward. A count of 1 or less is refused because the end does not
// move past the start.
bool QTXOnedDecoderBase::StepElementIndex(const QTXOnedRowDecoder& row, int from, int* to, int count,
                                          const CandidateSlot& slot) const {
    if (slot.forward == 1) {
        *to = from + count - 1;
        return from >= *to || *to > row.lastRun;
    }
    *to = from - count + 1;
    return *to >= from || *to < row.firstRun;
}

// Converts sample offsets in a row into the candidate's scale, where its run numbers serve as
// positions. The carrier holds the row's place in workingRows and the matching unit in that row.
// Mode -1 rewrites all runs of that unit, other modes just one edge run.
void QTXOnedDecoderBase::MapUnitToCodePositions(int unitId, std::pair<int, int> carrier, int mode) {
    if (!IsUnitId(unitId) || !IsUnitId(carrier.second) || carrier.first < 0 ||
        carrier.first >= static_cast<int>(workingRows.size()))
        return;
    QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(carrier.first)];
    const OnedUnit& c = Unit(unitId);
    const OnedUnit& u = Unit(carrier.second);
    // The flags are set before the range check, so a row counts as matched even if its runs stay
    // unmapped.
    if (c.kind == kUnitStop) row.stopMatched = true;
    if (c.kind == kUnitStart) row.startMatched = true;
    row.matched = true;
    // A row unit outside the row's runs leaves this row unmapped.
    if (!RunsInRow(row, u.firstRun, u.lastRun)) return;
    const int span = c.lastRun - c.firstRun;
    const ProbeLineRun& first = row.runs[static_cast<size_t>(u.firstRun)];
    const ProbeLineRun& last = row.runs[static_cast<size_t>(u.lastRun)];
    const int samples = last.startSample + last.length - first.startSample;
    if (mode == -1) {
        if (samples <= 1) return;
        // Dividing by samples - 1 puts the last sample on the candidate's last run. For a
        // candidate on 20 to 30 and 101 samples the factor is 0.1: a run 50 samples in and 20 long
        // gets start 25 and width 2.
        const double f = static_cast<double>(span) / (samples - 1);
        for (int k = u.firstRun; k <= u.lastRun; ++k) {
            ProbeLineRun& r = row.runs[static_cast<size_t>(k)];
            r.start = c.firstRun + Nearest((r.startSample - first.startSample) * f);
            r.width = Nearest(r.length * f);
        }
    } else if (samples > 0) {
        const double f = static_cast<double>(span) / samples;
        // Mode 1 maps the last run, the edge a forward slot continues from; otherwise it is the
        // first run, whose start becomes the candidate's firstRun.
        ProbeLineRun& r = row.runs[static_cast<size_t>(mode == 1 ? u.lastRun : u.firstRun)];
        r.start = mode == 1 ? c.firstRun + Nearest((r.startSample - first.startSample) * f) : c.lastRun - span;
        r.width = Nearest(r.length * f);
    }
}

// Looks in the row for a unit of the candidate's kind at about the same place, then maps it and
// records it for the slot. On failure the slot's entries stay as they were, though the row may
// have gained units or had its bounds moved.
bool QTXOnedDecoderBase::VerifyCandidateOnRow(const CandidateSlot& slot, QTXOnedRowDecoder& row, int rowPosition) {
    if (slot.slotNumber < 0 || slot.slotNumber > 3 || !IsUnitId(slot.unit)) return false;
    // A copy, so it holds its values whatever the redecoding and decoding below do to the stored
    // units.
    const OnedUnit c = Unit(slot.unit);
    // A fifth of the candidate's span, compared strictly: a span of 20 gives 4, so a shift of 3
    // passes and 4 fails. Both ends must pass.
    const int g = Nearest(0.2 * (c.lastRun - c.firstRun));
    auto samePlace = [&](int id) {
        const OnedUnit& u = Unit(id);
        if (!RunsInRow(row, u.firstRun, u.lastRun)) return false;
        return std::abs(c.firstRun - row.runs[static_cast<size_t>(u.firstRun)].start) < g &&
               std::abs(c.lastRun - RunEnd(row.runs[static_cast<size_t>(u.lastRun)])) < g;
    };
    int found = -1;
    if (c.kind == kUnitMiddleGuard) {
        // The side is decoded again only if the row has no such unit yet, and the index is read
        // afterwards to pick up the result.
        if (row.middleGuardUnit < 0) row.RedecodeSide(3);
        const int m = row.middleGuardUnit;
        if (!IsUnitId(m) || Unit(m).kind != kUnitMiddleGuard || !samePlace(m)) return false;
        found = m;
    } else if (c.kind == kUnitStop) {
        if (row.stopUnit < 0) row.RedecodeSide(2);
        if (row.units.empty()) return false;
        const int u = row.units.back();
        if (Unit(u).kind != kUnitStop || !samePlace(u)) return false;
        // The row now ends at its stop, which keeps StepElementIndex from walking past it.
        row.lastRun = Unit(u).lastRun;
        // The stop's last element keeps ending at the candidate's end.
        ProbeLineRun& r = row.runs[static_cast<size_t>(Unit(u).lastRun)];
        r.start = c.lastRun - r.width;
        found = u;
    } else if (c.kind == kUnitStart) {
        if (row.startUnit < 0) row.RedecodeSide(1);
        if (row.units.empty()) return false;
        const int u = row.units.front();
        if (Unit(u).kind != kUnitStart || !samePlace(u)) return false;
        // Runs before the start no longer belong to the row, and the start's first run becomes
        // position 0.
        if (row.firstRun != Unit(u).firstRun) {
            row.firstRun = Unit(u).firstRun;
            row.runs[static_cast<size_t>(row.firstRun)].start = 0;
        }
        found = u;
    } else if (c.kind & 1) {
        if (!fragmentDecoder || !RunsInRow(row, row.firstRun, row.lastRun)) return false;
        // Runs alternate in colour, so a step of 2 tries only runs of the colour a character
        // begins with. The DataBar formats with halves try each run.
        const int step = IsDataBarOfHalves(formatBits) ? 1 : 2;
        const int colour = (c.kind & 0x88) ? 255 : 0;
        int first = row.firstRun;
        if (row.runs[static_cast<size_t>(first)].colour != colour) ++first;
        const double d = 0.25 * (c.lastRun - c.firstRun);
        int best = -1;
        double bestDistance = d;
        // Finds the run starting nearest the candidate, at most a quarter of its span away; a tie
        // goes to the later run. With a candidate at 30, limit 10 and starts 18, 25, 33 and 41, 18
        // is too far, 25 then 33 become best, and 41 ends the search. The early exit relies on
        // ascending starts.
        for (int k = first; k <= row.lastRun; k += step) {
            const int s = row.runs[static_cast<size_t>(k)].start;
            const double distance = std::abs(s - c.firstRun);
            if (distance <= bestDistance) {
                best = k;
                bestDistance = distance;
            } else if (s >= c.firstRun) {
                break;
            }
        }
        if (best < 0) return false;
        const int last = best + ElementsPerCharacter(slot) - 1;
        if (last > row.lastRun || last < best ||
            std::abs(RunEnd(row.runs[static_cast<size_t>(last)]) - 1 - c.lastRun) > d)
            return false;
        // A unit already decoded on exactly these runs with the same leading value is reused,
        // which avoids decoding and attaching it twice.
        for (int id : row.units) {
            const OnedUnit& u = Unit(id);
            if (u.kind == c.kind && u.firstRun == best && u.lastRun == last &&
                u.candidates[0].value == c.candidates[0].value) {
                found = id;
                break;
            }
        }
        bool fresh = false;
        if (found < 0) {
            FragmentDecodeState st;
            FragmentDecodeContext ctx;
            GetWidthCorrections(true);  // estimated on first use: the row reads the decoder's corrections
            row.PrepareCharacterDecoding(st, ctx, (c.kind & 0x80) == 0 && (formatBits & kEanUpcMask));
            std::vector<int>& produced = scratchInts[0];
            produced.clear();
            DecodeContinuousCharacters(fragmentDecoder, &ctx, false, best, last, produced,
                                       slot.forward == 1 ? 1 : -1, 1, false);
            if (produced.empty()) return false;
            found = produced.front();
            fresh = true;
        }
        // One value with a positive score on both sides is enough, whatever its rank: candidates 3
        // and 8 agree with a lone 8. This comes before attaching, so a disagreeing unit never
        // joins the row here.
        const OnedUnit& f = Unit(found);
        bool shared = false;
        for (const OnedPattern& p : f.candidates) {
            if (p.score < 1) continue;
            for (const OnedPattern& q : c.candidates)
                if (q.score > 0 && q.value == p.value) shared = true;
        }
        if (!shared || f.kind != c.kind) return false;
        Unit(found).rowIndex = row.GetRowIndex();
        if (fresh && !row.AttachEndUnit(this, found)) return false;
        if (formatBits == kItf) {
            // The pair's first digit for a backward slot, the second for a forward one.
            const auto at = std::find(row.units.begin(), row.units.end(), found);
            if (at != row.units.end()) {
                if (slot.forward == 1 && (Unit(found).kind & 0x10) && at + 1 != row.units.end()) found = *(at + 1);
                if (slot.forward != 1 && (Unit(found).kind & 0x20) && at != row.units.begin()) found = *(at - 1);
            }
        }
    } else {
        return false;
    }
    MapUnitToCodePositions(slot.unit, {rowPosition, found}, slot.forward);
    row.slotUnit[slot.slotNumber] = found;
    row.slotMatch[slot.slotNumber] = found;
    return true;
}

// Tests the newest row against the four slots and returns true if a match or a new candidate
// turned up. In pair mode a finished side is no longer verified, yet an empty slot 0 or 3 is still
// searched for.
bool QTXOnedDecoderBase::RecheckStartStopCandidates(bool pairMode, bool leftPairDone, bool rightPairDone) {
    if (workingRows.empty()) return false;
    bool enabled[4] = {true, true, true, true};
    if (pairMode && leftPairDone) enabled[0] = enabled[1] = false;
    if (pairMode && rightPairDone) enabled[2] = enabled[3] = false;
    const int position = static_cast<int>(workingRows.size()) - 1;
    QTXOnedRowDecoder& row = *workingRows.back();
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        if (i == 0 && candidateSlots[0].unit < 0) {
            if (FindStartStopCandidates(1).first != -1) changed = true;
        } else if (i == 3 && candidateSlots[3].unit < 0) {
            if (FindStartStopCandidates(2).second != -1) changed = true;
        } else if (enabled[i] && VerifyCandidateOnRow(candidateSlots[i], row, position)) {
            row.slotState[i] = -2;
            changed = true;
        }
    }
    return changed;
}

// Prefers a neighbour the row already has and decodes the adjoining runs otherwise. Entries left
// at -1 mean nothing was found; just ITF fills the second one.
void QTXOnedDecoderBase::DecodeBesideCandidate(const CandidateSlot& slot, QTXOnedRowDecoder& row, int count,
                                               int out[2]) {
    out[0] = out[1] = -1;
    if (slot.slotNumber < 0 || slot.slotNumber > 3) return;
    const bool forward = slot.forward == 1;
    const bool itf = formatBits == kItf;
    const int own = row.slotUnit[slot.slotNumber];
    const int n = static_cast<int>(row.units.size());
    for (int i = 0; i < n && own >= 0; ++i) {
        const int at = forward ? i : n - 1 - i;
        if (row.units[static_cast<size_t>(at)] != own) continue;
        const int next = forward ? at + 1 : at - 1;
        const int second = forward ? at + 2 : at - 2;
        // Leaving the loop, rather than returning, falls through to decoding when the neighbour is
        // missing, is a gap or is half an ITF pair.
        if (next < 0 || next >= n || (itf && (second < 0 || second >= n))) break;
        if (Unit(row.units[static_cast<size_t>(next)]).kind == kUnitGap) break;
        if (itf) {  // in element order
            // With the slot's unit at place 6 of a backward ITF slot, places 5 and 4 are taken and
            // returned as 4, 5.
            out[0] = row.units[static_cast<size_t>(std::min(next, second))];
            out[1] = row.units[static_cast<size_t>(std::max(next, second))];
        } else {
            out[0] = row.units[static_cast<size_t>(next)];
        }
        return;
    }
    if (!fragmentDecoder) return;
    const int from = GetInnerElementIndex(slot, row);
    if (from == -1 || (from == count && slot.slotNumber == 3)) return;
    int to = -1;
    if (StepElementIndex(row, from, &to, count, slot)) return;
    // A backward step has its end below its start, so the range is put in ascending order here and
    // for the decoder.
    if (!RunsInRow(row, std::min(from, to), std::max(from, to))) return;
    FragmentDecodeState st;
    FragmentDecodeContext ctx;
    const int half = HalfCharacterCount();
    const bool local = (formatBits & kEanUpcMask) &&
                       ((slot.slotNumber == 3 && chainCount[1] < half) || slot.slotNumber == 2 ||
                        (slot.slotNumber == 0 && chainCount[0] >= half));
    GetWidthCorrections(true);  // estimated on first use: the row reads the decoder's corrections
    row.PrepareCharacterDecoding(st, ctx, local);
    // Set after PrepareCharacterDecoding, which receives the same state, so that its values do not
    // replace these.
    if (local) st.localModuleWidth = true;
    if (formatBits == kCode128) st.moduleWidth = 0;
    std::vector<int>& produced = scratchInts[1];
    produced.clear();
    if (!DecodeContinuousCharacters(fragmentDecoder, &ctx, false, std::min(from, to), std::max(from, to), produced,
                                    forward ? 1 : -1, -1, false))
        return;
    for (int id : produced) {
        Unit(id).rowIndex = row.GetRowIndex();
        // A unit that cannot be attached ends the attempt with both outputs still -1.
        if (!row.AttachEndUnit(this, id)) return;
    }
    if (produced.empty()) return;
    out[0] = produced[0];
    if (itf && produced.size() > 1) {
        out[1] = produced[1];
        if (out[1] < out[0]) std::swap(out[0], out[1]);
    }
}

}  // namespace qtx
}  // namespace velorin
