// The vote table of one PDF417 codeword cell: how often each value was read, the pattern that
// came with it, and where it was read.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/VLObject.h"

namespace zxing {
namespace pdf417 {

struct BarcodeVote {
    int32_t count = 0;
    int32_t symbol = 0;  // 0 until a vote brings a pattern
};

// A ranked candidate of a cell.
struct BarcodeCandidate {
    int32_t value;
    int32_t count;
    int32_t symbol;
};

typedef std::vector<std::pair<int32_t, int32_t>> PositionList;

class BarcodeValue : public velorin::VLObjectBase {
public:
    ~BarcodeValue() override {}

    // One vote; the first non-zero pattern stays with the value.
    void SetValue(int32_t value, int32_t symbol, int32_t positionA, int32_t positionB);
    // Adds the stored count to vote.count and stores the total and vote.symbol; the positions,
    // when given, replace the value's list.
    void AddValueWithCount(int32_t value, BarcodeVote& vote, const PositionList* positions = nullptr);
    // The values with a pattern and more than half the best such count, most votes first (ties
    // by value). Into triples when given (the returned list is then empty), else as
    // (value, symbol) pairs. A lone entry needs a pattern above 0.
    std::vector<std::pair<int32_t, int32_t>> GetValues(std::vector<BarcodeCandidate>* triples = nullptr,
                                                       std::vector<PositionList>* positionLists = nullptr);
    // The entries holding more than half of the best count.
    std::map<int32_t, BarcodeVote> GetStrongValues() const;
    // An empty table takes the candidates as they are; otherwise each candidate already voted
    // for gains 20 votes.
    void MergeCandidates(const std::vector<BarcodeCandidate>& candidates);
    // Gives `to` the votes of `from` plus one (one vote when `from` has none).
    void MoveVotes(int32_t from, int32_t to);

    // Lookups leave the table as it is: an absent value has no votes.
    int32_t GetCount(int32_t value) const;
    // count * 100 / total; a negative total means all votes of the table, a total of 0 gives 0.
    int32_t GetVotePercent(int32_t value, int32_t total) const;
    int32_t GetVotePercentOfAll(int32_t value) const;

    const std::map<int32_t, BarcodeVote>& GetVotes() const { return m_votes; }
    const std::map<int32_t, PositionList>& GetPositions() const { return m_positions; }

private:
    PositionList PositionsOf(int32_t value) const;

    std::map<int32_t, BarcodeVote> m_votes;
    std::map<int32_t, PositionList> m_positions;
};

// Fixes the symbol-length cell (row 0, first data column) of a symbol of the given data
// columns, rows and error-correction level. A candidate with more than 60 % of the votes
// stays; otherwise its votes move to the length the size gives, when that is a codeword
// (1 .. 928). An empty cell takes that length as one vote; false when it is no codeword.
bool AdjustCodewordCount(BarcodeValue& lengthCell, int32_t dataColumns, int32_t rows, int32_t ecLevel);

}  // namespace pdf417
}  // namespace zxing
