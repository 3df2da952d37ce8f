// Every character of the assembled code is re-decided by the rows that decoded
// a unit of the same kind at the same place.
#include <algorithm>
#include <cmath>
#include <stdexcept>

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

void QTXOnedDecoder::VoteCharactersAcrossRows() {
    std::vector<OnedPattern> tally;
    std::vector<int> votes;
    for (int id : unitSequence) {
        OnedUnit& u = Unit(id);
        if (u.kind == kUnitGap || (u.kind & (kUnitStart | kUnitStop)) || u.kind == kUnitMiddleGuard) continue;
        const int t = static_cast<int>(std::abs(u.lastRun - u.firstRun) * 0.2);
        for (OnedPattern& c : u.candidates) c = OnedPattern();
        tally.clear();
        votes.clear();
        int voters = 0;
        for (const VLRef<QTXOnedRowDecoder>& rowRef : workingRows) {
            const QTXOnedRowDecoder& row = *rowRef;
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
        for (size_t e = 0; e < tally.size(); ++e) {
            if (tally[e].score == 0) continue;
            if (votes[e] > 0) tally[e].rawScore /= votes[e];
            tally[e].score = NormaliseVoteScore(tally[e].score, votes[e], voters);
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
