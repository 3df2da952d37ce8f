// Every character of the assembled code is re-decided by the rows that decoded
// a unit of the same kind at the same place.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "oned/ElementMatching.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

int QTXOnedDecoder::NormaliseVoteScore(int weightedSum, int votes, int voters) {
    if (voters <= 0) return weightedSum;
    const int divisor = voters == 1 ? 3 : voters;
    const int mean = weightedSum / divisor;
    return static_cast<int>(mean * (0.5 + 0.5 * static_cast<double>(votes) / voters));
}

void QTXOnedDecoder::SharpenCandidateScores(OnedPattern candidates[3]) {
    double sum = 0.0, top = 0.0;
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
        bool laterOwn = false;
        for (size_t k = b + 1; k < ballots.size() && !laterOwn; ++k)
            laterOwn = ballots[k].row == ballot.row && ballots[k].value == entry.value;
        if (laterOwn) continue;
        lastRow = ballot.row;
        QTXOnedRowDecoder& row = *workingRows[static_cast<size_t>(ballot.row)];
        const int last = std::min(ballot.lastRun, std::min(row.lastRun, static_cast<int>(row.runs.size()) - 1));
        if (!fragmentDecoder || ballot.firstRun < 0 || last < ballot.firstRun) continue;
        FragmentDecodeState st;
        FragmentDecodeContext ctx;
        row.PrepareCharacterDecoding(st, ctx, rightHalf);
        st.format = formatBits;
        if (formatBits == kCode128) st.moduleWidth = 0;
        const int n = last - ballot.firstRun + 1;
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

void QTXOnedDecoder::VoteCharactersAcrossRows() {
    std::vector<OnedPattern> tally;
    std::vector<int> votes;
    std::vector<Ballot> ballots;
    bool middleSeen = false;
    for (int id : unitSequence) {
        OnedUnit& u = Unit(id);
        if (u.kind == kUnitMiddleGuard) middleSeen = true;
        if (u.kind == kUnitGap || (u.kind & (kUnitStart | kUnitStop)) || u.kind == kUnitMiddleGuard) continue;
        const int t = static_cast<int>(std::abs(u.lastRun - u.firstRun) * 0.2);
        for (OnedPattern& c : u.candidates) c = OnedPattern();
        tally.clear();
        votes.clear();
        ballots.clear();
        int voters = 0;
        for (size_t position = 0; position < workingRows.size(); ++position) {
            const QTXOnedRowDecoder& row = *workingRows[position];
            const OnedUnit* voter = nullptr;
            try {
                for (int w : row.units) {
                    const OnedUnit& cand = Unit(w);
                    if (cand.kind != u.kind) continue;
                    const ProbeLineRun& first = row.runs.at(static_cast<size_t>(cand.firstRun));
                    const ProbeLineRun& last = row.runs.at(static_cast<size_t>(cand.lastRun));
                    if (std::abs(first.start - u.firstRun) < t && std::abs(last.start + last.width - u.lastRun) < t) {
                        voter = &cand;
                        break;
                    }
                }
            } catch (const std::out_of_range&) {
                continue;  // a broken row does not vote; the others still do
            }
            if (!voter) continue;
            ++voters;
            for (const OnedPattern& p : voter->candidates) {
                if (p.score <= 0) break;
                ballots.push_back({static_cast<int>(position), p.value, p.firstRun, p.lastRun});
                size_t e = 0;
                while (e < tally.size() && tally[e].value != p.value) ++e;
                if (e == tally.size()) {
                    tally.push_back(p);
                    votes.push_back(1);
                } else {
                    tally[e].score += p.score;
                    tally[e].rawScore += p.rawScore;
                    ++votes[e];
                }
            }
        }
        const std::vector<int> castVotes = votes;
        if (!(formatBits & kDataBarMask) && formatBits != kCode11)
            for (size_t e = 0; e < tally.size(); ++e)
                if (tally[e].score != 0) RematchSilentRows(tally[e], votes[e], ballots, middleSeen);
        for (size_t e = 0; e < tally.size(); ++e) {
            if (tally[e].score == 0) continue;
            if (votes[e] > 0) tally[e].rawScore /= votes[e];
            tally[e].score = NormaliseVoteScore(tally[e].score, castVotes[e], voters);
            if (formatBits == kCode11) tally[e].score = tally[e].rawScore;
        }
        std::stable_sort(tally.begin(), tally.end(),
                         [](const OnedPattern& a, const OnedPattern& b) { return a.score > b.score; });
        for (size_t k = 0; k < 3 && k < tally.size(); ++k) u.candidates[k] = tally[k];
        SharpenCandidateScores(u.candidates);
    }
}

int QTXOnedDecoder::SelectBestCandidatesAcrossRows() {
    int filled = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const int x = slotBestUnit[slot];
        if (!IsUnitId(x) || Unit(x).score < 30) continue;
        if (Unit(x).score <= 114) Unit(x).score = 116;
        if (!ConfirmUnitsIntoSequence({x})) continue;
        for (const std::pair<int, int>& carrier : slotCarriers[slot]) Unit(carrier.second).claimed = 1;
        candidateSlots[slot].unit = x;
        candidateSlots[slot].slotNumber = slot;
        candidateSlots[slot].forward = (slot == 0 || slot == 2) ? 1 : 0;
        slotBestUnit[slot] = -1;
        slotCarriers[slot].clear();
        MarkSlotConsumed(candidateSlots[slot]);
        ++filled;
    }
    return filled;
}

}  // namespace qtx
}  // namespace velorin
