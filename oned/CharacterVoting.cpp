// Every character of the assembled code is re-decided by the rows that decoded
// a unit of the same kind at the same place.
#include <algorithm>
#include <cmath>
#include <utility>

#include "oned/ElementMatching.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

// Averages the summed score over the voters and scales it by the share that voted for the value,
// from one half up to full. Four voters with a sum of 240 and two votes give 60 * 0.75 = 45. A
// lone voter is divided by 3, so 90 from one row counts as 30: nothing confirms it.
int QTXOnedDecoder::NormaliseVoteScore(int weightedSum, int votes, int voters) {
    if (voters <= 0) return weightedSum;
    const int divisor = voters == 1 ? 3 : voters;
    const int mean = weightedSum / divisor;
    return static_cast<int>(mean * (0.5 + 0.5 * static_cast<double>(votes) / voters));
}

// Widens the lead of the best candidate by averaging each score with a squared share of the total.
// Scores 60, 30, 0 become 43, 18, 0, so the ratio grows from 2 to about 2.4, while a single
// candidate keeps its score. The scores must be in descending order, because the loop stops at the
// first zero.
void QTXOnedDecoder::SharpenCandidateScores(OnedPattern candidates[3]) {
    double sum = 0.0, top = 0.0;
    // Sum and top are taken before any score is changed, as the second loop overwrites the scores
    // it reads.
    for (int k = 0; k < 3; ++k) {
        sum += candidates[k].score;
        top = std::max(top, static_cast<double>(candidates[k].score));
    }
    if (sum <= 0.0) return;
    for (int k = 0; k < 3; ++k) {
        const int s = candidates[k].score;
        if (s == 0) break;
        const long r = std::lround(static_cast<double>(s) * s * top / (sum * sum));
        candidates[k].score = static_cast<int>(0.5 * r + 0.5 * s);
    }
}

// Asks the rows that voted only for other values how well their runs fit this entry's value, and
// adds every positive score to it. The ballots must be grouped by row, as VoteCharactersAcrossRows
// lists them, since lastRow alone remembers which row is settled. Returns the number of rows
// added.
int QTXOnedDecoder::RematchSilentRows(OnedPattern& entry, int& votes, const std::vector<Ballot>& ballots,
                                      bool rightHalf) {
    int added = 0;
    int lastRow = -1;
    for (size_t b = 0; b < ballots.size(); ++b) {
        const Ballot& ballot = ballots[b];
        if (ballot.value == entry.value) {
            lastRow = ballot.row;
            continue;
        }
        if (ballot.row == lastRow || ballot.row < 0 || ballot.row >= static_cast<int>(workingRows.size())) continue;
        // The row may list this value as a later choice. With ballots 17 and 42 from one row and
        // an entry for 42, the look ahead at 17 finds the 42 and leaves the row out, so its score
        // is not counted twice.
        bool laterOwn = false;
        for (size_t k = b + 1; k < ballots.size() && !laterOwn; ++k)
            laterOwn = ballots[k].row == ballot.row && ballots[k].value == entry.value;
        if (laterOwn) continue;
        // Set before the checks below, so a row gets one attempt even when it cast several
        // ballots.
        lastRow = ballot.row;
        QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(ballot.row)];
        // The ballot's runs are clipped to the row's code and to its run list before any width is
        // read.
        const int last = std::min(ballot.lastRun, std::min(row.lastRun, static_cast<int>(row.runs.size()) - 1));
        if (!fragmentDecoder || ballot.firstRun < 0 || last < ballot.firstRun) continue;
        FragmentDecodeState st;
        FragmentDecodeContext ctx;
        GetWidthCorrections(true);  // estimated on first use: the row reads the decoder's corrections
        row.PrepareCharacterDecoding(st, ctx, rightHalf);
        st.format = formatBits;
        if (formatBits == kCode128) st.moduleWidth = 0;
        const int n = last - ballot.firstRun + 1;
        // The run count must reach one full character and must not exceed the local widths array
        // filled next.
        if (!ctx.descriptor || n < ctx.descriptor->elementsPerCharacter || n > kMaxPatternElements) continue;
        int widths[kMaxPatternElements];
        for (int k = 0; k < n; ++k) widths[k] = row.runs[static_cast<size_t>(ballot.firstRun + k)].width;
        const int s = ScoreCharacter(&ctx, widths, entry.value);
        if (s <= 0) continue;
        entry.score += s;
        entry.rawScore += s;
        ++votes;
        ++added;
    }
    return added;
}

// For each character of the assembled code, finds at most one matching unit per row, sums the
// candidates by value, lets the remaining rows rescore those values, and writes the three best
// back into the unit. The unit's earlier candidates are discarded first, so a character no row
// votes on ends up with none.
void QTXOnedDecoder::VoteCharactersAcrossRows() {
    std::vector<OnedPattern> tally;
    std::vector<int> votes;
    std::vector<Ballot> ballots;
    std::vector<int> castVotes;
    bool middleSeen = false;
    for (int id : unitSequence) {
        OnedUnit& u = Unit(id);
        // Units after the guard in the sequence are rematched as right-half characters, so the
        // sequence has to be in reading order here.
        if (u.kind == kUnitMiddleGuard) middleSeen = true;
        if (u.kind == kUnitGap || (u.kind & (kUnitStart | kUnitStop)) || u.kind == kUnitMiddleGuard) continue;
        // Both ends of a row's unit must lie within a fifth of the character's width: a character
        // from 1000 to 1200 accepts ends less than 40 away.
        const int t = static_cast<int>(std::abs(u.lastRun - u.firstRun) * 0.2);
        for (OnedPattern& c : u.candidates) c = OnedPattern();
        tally.clear();
        votes.clear();
        ballots.clear();
        int voters = 0;
        for (size_t position = 0; position < workingRows.size(); ++position) {
            const QTXOnedRowDecoder& row = *workingRows[position];
            const OnedUnit* voter = nullptr;
            const ProbeLineRun* const runs = row.runs.data();
            const size_t runCount = row.runs.size();
            bool broken = false;
            for (int w : row.units) {
                const OnedUnit& cand = Unit(w);
                if (cand.kind != u.kind) continue;
                // A negative run index turns into a huge size_t, so the one comparison with
                // runCount catches it as well.
                const size_t a = static_cast<size_t>(cand.firstRun), b = static_cast<size_t>(cand.lastRun);
                if (a >= runCount || b >= runCount) {
                    broken = true;  // a broken row does not vote; the others still do
                    break;
                }
                const ProbeLineRun& first = runs[a];
                const ProbeLineRun& last = runs[b];
                // The assembled unit holds positions and the row's unit holds run indices, so the
                // comparison goes through the start and end of the runs.
                if (std::abs(first.start - u.firstRun) < t && std::abs(last.start + last.width - u.lastRun) < t) {
                    voter = &cand;
                    break;
                }
            }
            if (broken || !voter) continue;
            ++voters;
            for (const OnedPattern& p : voter->candidates) {
                // A candidate without a positive score ends the row's list; those after it are not
                // read.
                if (p.score <= 0) break;
                ballots.push_back({static_cast<int>(position), p.value, p.firstRun, p.lastRun});
                size_t e = 0;
                while (e < tally.size() && tally[e].value != p.value) ++e;
                if (e == tally.size()) {
                    // The first ballot for a value brings its whole pattern into the tally; later
                    // ones only add to the two scores.
                    tally.push_back(p);
                    votes.push_back(1);
                } else {
                    tally[e].score += p.score;
                    tally[e].rawScore += p.rawScore;
                    ++votes[e];
                }
            }
        }
        // The votes are copied before rematching raises them. The raw score is averaged over all
        // rows that contributed, but the share in NormaliseVoteScore counts only rows that named
        // the value themselves.
        castVotes.assign(votes.begin(), votes.end());
        if (!(formatBits & kDataBarMask) && formatBits != kCode11)
            for (size_t e = 0; e < tally.size(); ++e)
                if (tally[e].score != 0) RematchSilentRows(tally[e], votes[e], ballots, middleSeen);
        for (size_t e = 0; e < tally.size(); ++e) {
            if (tally[e].score == 0) continue;
            // The raw average has to be ready before the Code 11 line below, which takes it as the
            // final score in place of the normalised one.
            if (votes[e] > 0) tally[e].rawScore /= votes[e];
            tally[e].score = NormaliseVoteScore(tally[e].score, castVotes[e], voters);
            if (formatBits == kCode11) tally[e].score = tally[e].rawScore;
        }
        // Best score first, ties in voting order; the tally is a handful of
        // patterns, sorted in place without a merge buffer.
        for (size_t e = 1; e < tally.size(); ++e) {
            if (!(tally[e].score > tally[e - 1].score)) continue;
            const OnedPattern moved = tally[e];
            size_t k = e;
            for (; k > 0 && moved.score > tally[k - 1].score; --k) tally[k] = tally[k - 1];
            tally[k] = moved;
        }
        // Places beyond the end of the tally keep the blank patterns set before the vote.
        for (size_t k = 0; k < 3 && k < tally.size(); ++k) u.candidates[k] = tally[k];
        // Sharpening comes last because it relies on the sorted order.
        SharpenCandidateScores(u.candidates);
    }
}

// Applies to Code 128 only. Compares the voted text, character by character, with every line that
// read the same number of characters, including lines from rows that failed their own check, and
// tells whether too many of them disagree.
bool QTXOnedDecoder::RefutedByFailedRows() const {
    if (formatBits != kCode128) return false;
    std::vector<int> text;
    for (int id : unitSequence)
        if (Unit(id).kind == kUnitCharacter) text.push_back(Unit(id).candidates[0].value);
    if (text.empty()) return false;
    // Lines of the code's length read start to stop, marked when they are working rows (the rows
    // the text stands on).
    std::vector<std::pair<std::vector<int>, bool>> lines;
    // This goes over all rows, not just the working ones, since the failed lines are found there
    // too.
    for (const VLRef<QTXOnedRowDecoder>& ref : rows) {
        const QTXOnedRowDecoder& row = *ref;
        if (row.failedLineValues.size() == text.size()) {
            lines.emplace_back(row.failedLineValues, false);
            continue;
        }
        // The two extra units are the start and the stop, which the loop below leaves out.
        if (row.units.size() != text.size() + 2) continue;
        std::vector<int> values;
        for (size_t k = 1; k + 1 < row.units.size(); ++k) {
            const OnedUnit& u = Unit(row.units[k]);
            // Any other kind of unit cuts the list short, and the length test after the loop then
            // drops the line.
            if (u.kind != kUnitCharacter) break;
            values.push_back(u.candidates[0].value);
        }
        if (values.size() == text.size()) lines.emplace_back(std::move(values), true);
    }
    // A wrong text that passes the check character differs from the right one in two characters
    // at least; rows that failed their own check still read the others. A character is refuted
    // where more lines read one other character than working rows read it. Two refuted
    // characters refuse the text, and so does one where a working row reads the other character
    // too: the working rows are split there and the failed lines decide.
    int refuted = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        int support = 0;
        std::vector<std::pair<int, int>> others;  // character, lines reading it
        std::vector<bool> readByWorking;
        for (const auto& line : lines) {
            const int v = line.first[k];
            if (v == text[k]) {
                // Only working rows add support; a failed line that agrees with the text is not
                // counted for it.
                if (line.second) ++support;
                continue;
            }
            size_t e = 0;
            while (e < others.size() && others[e].first != v) ++e;
            if (e == others.size()) {
                others.emplace_back(v, 0);
                readByWorking.push_back(false);
            }
            ++others[e].second;
            if (line.second) readByWorking[e] = true;
        }
        for (size_t e = 0; e < others.size(); ++e) {
            // At least two lines must agree on the other character and outnumber the support. With
            // one supporting row, two lines reading 42 instead of 17 refute the character; with
            // two supporting rows they do not.
            if (others[e].second < 2 || others[e].second <= support) continue;
            if (readByWorking[e]) return true;
            ++refuted;
            // One position counts as refuted once, however many other characters were read there.
            break;
        }
    }
    return refuted >= 2;
}

// Takes the best-scoring unit beside each slot over all rows, copies it onto the common scale and
// tries to confirm the copy into the sequence. Returns 1 when at least one was confirmed and 0
// otherwise.
int QTXOnedDecoder::SelectBestCandidatesAcrossRows() {
    // The best unit any row decoded next to each slot's unit (the first row wins ties).
    int best[4] = {-1, -1, -1, -1};
    for (const VLRef<QTXOnedRowDecoder>& ref : workingRows) {
        const QTXOnedRowDecoder& row = *ref;
        // A Code 11 row takes part only when it has both its start and its stop.
        if (formatBits == kCode11 && (row.startUnit < 0 || row.stopUnit < 0)) continue;
        for (int slot = 0; slot < 4; ++slot) {
            // The slot state holds the unit a row decoded next to the slot, or a negative value
            // when there is none.
            const int u = row.slotState[slot];
            if (!IsUnitId(u)) continue;
            if (best[slot] < 0 || Unit(u).score > Unit(best[slot]).score) best[slot] = u;
        }
    }
    // Units to try, slot by slot; an Interleaved 2 of 5 digit brings its pair.
    struct Listed {
        int unit;
        int slot;
        int pairIndex;  // 0 or 1 within an Interleaved 2 of 5 pair, -1 otherwise
    };
    std::vector<Listed> listed;
    auto add = [&](int u, int slot, int pairIndex) {
        if (!IsUnitId(u)) return;
        // One unit can be the best for two slots, as when a single character is left between them;
        // it is tried for the first slot only.
        for (const Listed& l : listed)
            if (l.unit == u) return;
        listed.push_back({u, slot, pairIndex});
    };
    const bool itf = formatBits == kItf;
    for (int slot = 0; slot < 4; ++slot) {
        const int x = best[slot];
        if (x < 0) continue;
        if (!itf) {
            add(x, slot, -1);
        } else if (Unit(x).kind & 16) {
            add(x, slot, 0);
            add(x + 1, slot, 1);
        } else if (Unit(x).kind & 32) {
            add(x - 1, slot, 0);
            add(x, slot, 1);
        }
    }
    const bool noMiddle = candidateSlots[1].unit < 0 && candidateSlots[2].unit < 0;
    int filled = 0;
    for (const Listed& item : listed) {
        const int x = item.unit;
        const int slot = item.slot;
        // Taken by value because AddOnedUnit adds to the unit storage while these fields are still
        // needed.
        const OnedUnit original = Unit(x);
        const int n = AddOnedUnit(original);
        const int position = FindRowPosition(original.rowIndex);
        QTXOnedRowDecoder* row = position >= 0 ? workingRows[static_cast<size_t>(position)].Get() : nullptr;
        if (row && original.firstRun >= 0 && original.firstRun <= original.lastRun &&
            original.lastRun < row->RunCount()) {
            const ProbeLineRun& a = row->runs[static_cast<size_t>(original.firstRun)];
            const ProbeLineRun& b = row->runs[static_cast<size_t>(original.lastRun)];
            // The copy gets positions in place of run indices, the last one inclusive: a run
            // starting at 120 with width 10 ends at 129. The original keeps its indices for its
            // own row.
            Unit(n).firstRun = a.start;
            Unit(n).lastRun = b.start + b.width - 1;
            Unit(n).score = original.score;
        }
        // A copy reaching too far into its neighbour in the chain is dropped.
        int neighbour = -1, overlap = 0;
        const OnedUnit& c = Unit(n);
        // With both middle slots empty the ends face each other, slot 0 against slot 3. Otherwise
        // each slot faces the next one in its own direction.
        if (noMiddle) {
            if (slot == 0) neighbour = candidateSlots[3].unit;
            if (slot == 3) neighbour = candidateSlots[0].unit;
            if (IsUnitId(neighbour))
                overlap = slot == 0 ? Unit(neighbour).firstRun - c.lastRun : c.firstRun - Unit(neighbour).lastRun;
        } else if (candidateSlots[slot].unit >= 0) {
            const int next = candidateSlots[slot].forward == 1 ? slot + 1 : slot - 1;
            if (next >= 0 && next <= 3) neighbour = candidateSlots[next].unit;
            if (IsUnitId(neighbour))
                overlap = (slot == 1 || slot == 3) ? c.firstRun - Unit(neighbour).lastRun
                                                    : Unit(neighbour).firstRun - c.lastRun;
        }
        // A negative value is the depth of the overlap. Up to a fifth of the neighbour's width is
        // allowed: beside a neighbour 100 wide, 20 passes and 21 drops the copy.
        if (IsUnitId(neighbour) && overlap < 0) {
            const OnedUnit& nb = Unit(neighbour);
            if (-overlap > static_cast<int>(std::lround(0.2 * (nb.lastRun - nb.firstRun)))) continue;
        }
        // The row's unit is claimed even when its score turns out too low just below, but not when
        // the overlap test has dropped it.
        Unit(x).claimed = 1;
        if (original.score < 30) continue;
        // Scores up to 114 are lifted to 116 on the copy before it is confirmed, so 90 becomes 116
        // while 115 stays; the original keeps its score.
        if (Unit(n).score <= 114) Unit(n).score = 116;
        if (!ConfirmUnitIntoSequence(n)) continue;
        // Of an Interleaved 2 of 5 pair only the digit further along in the chaining direction
        // becomes the slot's end: the second for slots 0 and 2, the first for slots 1 and 3.
        const bool updatesSlot = item.pairIndex < 0 || item.pairIndex == ((slot == 0 || slot == 2) ? 1 : 0);
        if (updatesSlot) {
            candidateSlots[slot].unit = n;
            candidateSlots[slot].slotNumber = slot;
            // The row records its own unit x, whose run indices fit its runs, while the shared
            // slot holds the copy n with positions. Swapping the two would mix the scales in
            // ChainStepInRow.
            if (row) row->slotUnit[slot] = row->slotMatch[slot] = x;
        }
        MarkSlotConsumed(candidateSlots[slot]);
        ++filled;
    }
    return filled > 0 ? 1 : 0;
}

}  // namespace qtx
}  // namespace velorin
