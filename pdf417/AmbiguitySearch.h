// The search over the ambiguous codeword cells of a PDF417 symbol: cells are switched to their
// second, third, ... candidates, fewest switched cells first, until a decode succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/DecodedBytesCandidate.h"
#include "core/VLObject.h"
#include "imaging/Enumerators.h"
#include "matrix/DecoderResult.h"
#include "pdf417/CodewordEntry.h"

namespace zxing {
namespace pdf417 {

class AmbiguitySearch {
public:
    // One decode of the codeword list as it stands; null when it fails.
    typedef std::function<velorin::VLRef<DecoderResult>(CodewordList&)> Attempt;
    // True when the search must give up (cancel or time limit).
    typedef std::function<bool()> StopTest;

    // Attempts after the first decode, the failing last one included.
    static constexpr int32_t kMaxAttempts = 102;

    // levels: the largest candidate count of a cell, minus 1. records: one per ambiguous cell,
    // in the order they are tried (their count is the position in ambiguousIndexes, which holds
    // the codeword index of each cell). The list and the records must outlive the search.
    AmbiguitySearch(int32_t levels, CodewordList& codewords, const std::vector<int32_t>& ambiguousIndexes,
                    const std::vector<velorin::DecodedBytesCandidate>& records);

    // Every entry the search switched is back when it ends without a result.
    velorin::VLRef<DecoderResult> Run(const Attempt& attempt, const StopTest& stop);

private:
    typedef std::vector<std::pair<int32_t, CodewordEntry>> SavedEntries;

    bool HasRank(int32_t record, int32_t rank) const;
    // Writes the record's candidate of the rank into its codeword entry.
    void Switch(int32_t record, int32_t rank);
    // Whether the record is in the current subset of a level from high down to above.
    bool HeldAbove(int32_t record, int32_t above) const;
    void Restore(int32_t level);
    // Back to the first subset, none applied.
    void Reset(int32_t level);
    // Moves the level to its next subset whose members all have its rank (and, with
    // checkHeld, none is held by a higher level), saves their entries and switches them; false
    // when its enumerator completed.
    bool AdvanceLevel(int32_t level, bool checkHeld);
    // The level step once level a has run through its subsets: the highest applied level moves
    // on, and lower levels start again. True when no level above a has a subset left.
    bool AdvanceAmbiguityLevel(int32_t a);

    const int32_t m_levels;
    const int32_t m_recordCount;
    CodewordList& m_codewords;
    const std::vector<int32_t>& m_indexes;
    const std::vector<velorin::DecodedBytesCandidate>& m_records;
    std::vector<velorin::VLSubsetEnumerator> m_enumerators;
    std::vector<SavedEntries> m_saved;
    std::vector<bool> m_exhausted;
    std::vector<std::vector<int>> m_applied;  // the subset each level has switched
    int32_t m_high = 0;
};

}  // namespace pdf417
}  // namespace zxing
