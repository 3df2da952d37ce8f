/*
 * Collects votes for the value of one codeword cell and ranks them. Votes and read positions sit
 * in two maps keyed by value, and an entry in one need not have a partner in the other. SetValue,
 * AddValueWithCount and MergeCandidates fill the table, GetValues and GetStrongValues filter it by
 * count, and MoveVotes shifts support between values. AdjustCodewordCount uses these to reconcile
 * the length cell with the size of the symbol.
 */
#include "pdf417/BarcodeValue.h"

#include <algorithm>

namespace zxing {
namespace pdf417 {

// The position is appended on each vote, so a value's list can hold repeats.
void BarcodeValue::SetValue(int32_t value, int32_t symbol, int32_t positionA, int32_t positionB) {
    BarcodeVote& vote = m_votes[value];
    ++vote.count;
    if (vote.symbol == 0) vote.symbol = symbol;
    m_positions[value].emplace_back(positionA, positionB);
}

// vote is both input and output: with 3 votes passed and 5 stored, both end at 8. The stored
// pattern is replaced even when vote.symbol is 0.
void BarcodeValue::AddValueWithCount(int32_t value, BarcodeVote& vote, const PositionList* positions) {
    BarcodeVote& stored = m_votes[value];
    vote.count += stored.count;
    stored.count = vote.count;
    stored.symbol = vote.symbol;
    if (positions) m_positions[value] = *positions;
}

std::vector<std::pair<int32_t, int32_t>> BarcodeValue::GetValues(std::vector<BarcodeCandidate>* triples,
                                                                 std::vector<PositionList>* positionLists) {
    std::vector<BarcodeCandidate> ranked;
    std::vector<PositionList> rankedPositions;
    if (m_votes.size() >= 2) {
        int32_t maxCount = 0;
        // Entries with a negative pattern neither set the best count nor get ranked. Pattern 0
        // does count here, unlike for a lone entry.
        for (const auto& entry : m_votes)
            if (entry.second.symbol >= 0) maxCount = std::max(maxCount, entry.second.count);
        if (maxCount > 0) {
            for (const auto& entry : m_votes) {
                const BarcodeVote& vote = entry.second;
                // Exactly half is not enough: with a best count of 10, 6 votes stay and 5 drop
                // out.
                if (vote.symbol < 0 ||
                    !(static_cast<float>(vote.count) / static_cast<float>(maxCount) > 0.5f))
                    continue;
                // Goes behind equal counts. The map is walked by ascending value, so ties keep
                // that order.
                size_t at = 0;
                while (at < ranked.size() && ranked[at].count >= vote.count) ++at;
                ranked.insert(ranked.begin() + static_cast<std::ptrdiff_t>(at), {entry.first, vote.count, vote.symbol});
                // Same insertion index as above, so both lists stay parallel.
                if (positionLists)
                    rankedPositions.insert(rankedPositions.begin() + static_cast<std::ptrdiff_t>(at),
                                           PositionsOf(entry.first));
            }
        }
    } else if (m_votes.size() == 1) {
        const auto& entry = *m_votes.begin();
        if (entry.second.symbol > 0) {
            ranked.push_back({entry.first, entry.second.count, entry.second.symbol});
            // For a lone entry the positions are filled when triples are asked for too; otherwise
            // the caller's list comes back empty.
            if (positionLists && triples) rankedPositions.push_back(PositionsOf(entry.first));
        }
    }
    if (positionLists) *positionLists = rankedPositions;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (triples) {
        *triples = ranked;
        return pairs;
    }
    for (const BarcodeCandidate& c : ranked) pairs.emplace_back(c.value, c.symbol);
    return pairs;
}

// Patterns play no part here. The limit is rounded up in integers: a best count of 5 gives 3, so 4
// votes are needed, and a best count of 1 gives 1, so nothing qualifies.
std::map<int32_t, BarcodeVote> BarcodeValue::GetStrongValues() const {
    int32_t maxCount = -1;
    for (const auto& entry : m_votes) maxCount = std::max(maxCount, entry.second.count);
    std::map<int32_t, BarcodeVote> strong;
    for (const auto& entry : m_votes)
        if (entry.second.count > (maxCount + 1) / 2) strong.insert(entry);
    return strong;
}

// Values not yet in a filled table are dropped, not added. In an empty table, repeated candidates
// add up their counts and the last pattern stays.
void BarcodeValue::MergeCandidates(const std::vector<BarcodeCandidate>& candidates) {
    if (!m_votes.empty()) {
        for (const BarcodeCandidate& c : candidates) {
            const auto it = m_votes.find(c.value);
            if (it != m_votes.end() && it->second.count > 0) it->second.count += 20;
        }
        return;
    }
    for (const BarcodeCandidate& c : candidates) {
        BarcodeVote vote;
        vote.count = c.count;
        vote.symbol = c.symbol;
        AddValueWithCount(c.value, vote);
    }
}

void BarcodeValue::MoveVotes(int32_t from, int32_t to) {
    const int32_t moved = GetCount(from) + 1;
    // A copy, because the erase below removes the list it comes from.
    const PositionList fromPositions = PositionsOf(from);
    if (m_votes.find(to) == m_votes.end() && from != to) {
        // The new entry starts without a pattern; that of `from` is not carried over.
        m_votes[to] = BarcodeVote{moved, 0};
        m_votes.erase(from);
        if (!fromPositions.empty()) m_positions[to] = fromPositions;
        m_positions.erase(from);
        return;
    }
    // Replaces the count of `to` instead of adding to it: 4 votes moved onto 3 give 5. `from`
    // keeps its entry, and the extra vote puts `to` ahead of it.
    m_votes[to].count = moved;
    if (from == to || fromPositions.empty()) return;
    PositionList& toPositions = m_positions[to];
    toPositions.insert(toPositions.end(), fromPositions.begin(), fromPositions.end());
}

int32_t BarcodeValue::GetCount(int32_t value) const {
    const auto it = m_votes.find(value);
    return it == m_votes.end() ? 0 : it->second.count;
}

PositionList BarcodeValue::PositionsOf(int32_t value) const {
    const auto it = m_positions.find(value);
    return it == m_positions.end() ? PositionList() : it->second;
}

int32_t BarcodeValue::GetVotePercent(int32_t value, int32_t total) const {
    if (total < 0) return GetVotePercentOfAll(value);
    const int32_t count = GetCount(value);
    if (total == 0) return 0;
    // Widened before multiplying so that large counts do not overflow. The result is cut, not
    // rounded: 2 of 3 gives 66.
    return static_cast<int32_t>(static_cast<int64_t>(count) * 100 / total);
}

int32_t BarcodeValue::GetVotePercentOfAll(int32_t value) const {
    const int32_t count = GetCount(value);
    int64_t sum = 0;
    // Every entry counts towards the sum, including those GetValues would leave out.
    for (const auto& entry : m_votes) sum += entry.second.count;
    if (sum == 0) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(count) * 100 / sum);
}

bool AdjustCodewordCount(BarcodeValue& lengthCell, int32_t dataColumns, int32_t rows, int32_t ecLevel) {
    // Data columns times rows, less the 2^(level + 1) error-correction codewords: 4 columns, 10
    // rows and level 2 give 40 - 8 = 32. The clamp keeps the shift in range.
    const int64_t calc = static_cast<int64_t>(dataColumns) * rows - (int64_t{2} << std::clamp(ecLevel, 0, 30));
    const bool calcIsCodeword = calc >= 1 && calc <= 928;
    const std::vector<std::pair<int32_t, int32_t>> candidates = lengthCell.GetValues();
    if (!candidates.empty()) {
        const int32_t value = candidates.front().first;
        // Exactly 60 % is not enough, so 3 votes of 5 still give way to the computed length.
        if (lengthCell.GetVotePercentOfAll(value) > 60) return true;
        // A size that gives no codeword says nothing against the votes.
        if (value != calc && calcIsCodeword) lengthCell.MoveVotes(value, static_cast<int32_t>(calc));
        return true;
    }
    // Reached when no value was ranked, which can happen with votes in the table.
    if (!calcIsCodeword) return false;
    // Positions of -1 mark a vote that was computed, not read from the image.
    lengthCell.SetValue(static_cast<int32_t>(calc), 0, -1, -1);
    return true;
}

}  // namespace pdf417
}  // namespace zxing
