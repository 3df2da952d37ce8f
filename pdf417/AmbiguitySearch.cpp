/*
 * Tries alternative readings of ambiguous codeword cells against a decode callback, changing the
 * caller's codeword list in place. Level L works with rank L + 1, the position in a record's
 * candidate values, and keeps an enumerated subset of records switched to it. Run adds one further
 * record at a time to the subset of its base level, calls the attempt, then puts that record back.
 * When the base level runs out, AdvanceAmbiguityLevel moves a higher level on and restarts the
 * base under it. Entries must be saved before they are switched and restored before a level
 * advances, or the original reading is lost.
 */
#include "pdf417/AmbiguitySearch.h"

#include <algorithm>

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

// A negative level count becomes 0, and Run then fails without an attempt. m_levels and
// m_recordCount size the vectors, so they must stay declared before them in the class. The index
// list is held by reference too and must also outlive the search.
AmbiguitySearch::AmbiguitySearch(int32_t levels, CodewordList& codewords, const std::vector<int32_t>& ambiguousIndexes,
                                 const std::vector<velorin::DecodedBytesCandidate>& records)
    : m_levels(std::max(levels, 0)),
      m_recordCount(static_cast<int32_t>(records.size())),
      m_codewords(codewords),
      m_indexes(ambiguousIndexes),
      m_records(records),
      m_enumerators(static_cast<size_t>(m_levels), velorin::VLSubsetEnumerator(m_recordCount)),
      m_saved(static_cast<size_t>(m_levels)),
      m_exhausted(static_cast<size_t>(m_levels), false),
      m_applied(static_cast<size_t>(m_levels)) {}

// Guards the unchecked indexing in Switch: the record's count must be a position in m_indexes, and
// the index found there must lie in the codeword list. Ranks start at 0, so a record with 3 values
// has ranks 0 to 2.
bool AmbiguitySearch::HasRank(int32_t record, int32_t rank) const {
    const velorin::DecodedBytesCandidate& r = m_records[static_cast<size_t>(record)];
    if (r.count < 0 || static_cast<size_t>(r.count) >= m_indexes.size()) return false;
    const int32_t index = m_indexes[static_cast<size_t>(r.count)];
    if (index < 0 || static_cast<size_t>(index) >= m_codewords.size()) return false;
    return static_cast<int32_t>(r.values.size()) > rank;
}

// Needs a HasRank check first. It overwrites the whole entry, so the caller must have kept the old
// one.
void AmbiguitySearch::Switch(int32_t record, int32_t rank) {
    const velorin::DecodedBytesCandidate& r = m_records[static_cast<size_t>(record)];
    m_codewords[static_cast<size_t>(m_indexes[static_cast<size_t>(r.count)])] = {r.values[static_cast<size_t>(rank)],
                                                                                  0};
}

bool AmbiguitySearch::HeldAbove(int32_t record, int32_t above) const {
    // m_high can equal m_levels once the levels are used up, hence the cap.
    for (int32_t level = std::min(m_high, m_levels - 1); level > above; --level) {
        const std::vector<int>& subset = m_applied[static_cast<size_t>(level)];
        if (std::find(subset.begin(), subset.end(), record) != subset.end()) return true;
    }
    return false;
}

void AmbiguitySearch::Restore(int32_t level) {
    if (level < 0 || level >= m_levels) return;
    SavedEntries& saved = m_saved[static_cast<size_t>(level)];
    // Backwards, so that if two records of a subset share a codeword index, the entry saved first,
    // which is the original, is written last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) m_codewords[static_cast<size_t>(it->first)] = it->second;
    saved.clear();
}

// Writes no codeword back. The level's entries must be restored beforehand, because its applied
// subset is forgotten here.
void AmbiguitySearch::Reset(int32_t level) {
    velorin::VLSubsetEnumerator& enumerator = m_enumerators[static_cast<size_t>(level)];
    enumerator.Reset(m_recordCount);
    enumerator.indices.clear();
    m_applied[static_cast<size_t>(level)].clear();
}

// Expects the level's saved list to be empty, as Restore leaves it. The whole subset is checked
// before the first switch, so a rejected subset leaves the codewords untouched.
bool AmbiguitySearch::AdvanceLevel(int32_t level, bool checkHeld) {
    velorin::VLSubsetEnumerator& enumerator = m_enumerators[static_cast<size_t>(level)];
    std::vector<int>& applied = m_applied[static_cast<size_t>(level)];
    const int32_t rank = level + 1;
    while (!enumerator.done && !enumerator.Next()) {
        const std::vector<int>& subset = enumerator.indices;
        const bool usable = std::all_of(subset.begin(), subset.end(), [&](int record) {
            return HasRank(record, rank) && !(checkHeld && HeldAbove(record, level));
        });
        if (!usable) continue;
        applied = subset;
        SavedEntries& saved = m_saved[static_cast<size_t>(level)];
        for (int record : subset) {
            const int32_t index = m_indexes[static_cast<size_t>(m_records[static_cast<size_t>(record)].count)];
            saved.emplace_back(index, m_codewords[static_cast<size_t>(index)]);
            Switch(record, rank);
        }
        return true;
    }
    applied.clear();
    return false;
}

bool AmbiguitySearch::AdvanceAmbiguityLevel(int32_t a) {
    for (;;) {
        Restore(m_high);
        Reset(a);
        if (a >= m_levels - 1) return true;
        // An empty subset here means the highest level holds nothing, so the next level up takes
        // its turn. From level 0 alone, m_high goes from 0 to 1 and rank 2 comes into play.
        if (m_applied[static_cast<size_t>(m_high)].empty()) ++m_high;
        if (m_high >= m_levels) return true;
        if (AdvanceLevel(m_high, false)) return false;
        m_saved[static_cast<size_t>(m_high)].clear();
        // The higher level has run out as well: the next turn resets it and looks one level
        // further up.
        a = m_high;
    }
}

// On success the switched entries stay in the list, matching the returned result.
VLRef<DecoderResult> AmbiguitySearch::Run(const Attempt& attempt, const StopTest& stop) {
    int32_t base = 0;
    int32_t tries = 0;
    m_high = 0;
    // The record under trial is already back at each call, so the saved subsets are what remains
    // to undo.
    auto fail = [this]() {
        for (int32_t level = m_levels - 1; level >= 0; --level) Restore(level);
        return VLRef<DecoderResult>();
    };
    for (;;) {
        if (stop && stop()) return fail();
        int32_t start = 0;
        for (;;) {
            if (base >= m_levels) return fail();
            if (m_exhausted[static_cast<size_t>(base)]) {
                ++base;
                m_high = base;
                continue;
            }
            if (!m_enumerators[static_cast<size_t>(base)].done) {
                const std::vector<int>& subset = m_applied[static_cast<size_t>(base)];
                // Records after the last one of the subset are tried, so a combination is not met
                // again in another order. With 3 records, the empty subset tries 0, 1 and 2 alone,
                // subset {0} tries 1 and 2, and subset {1} tries 2.
                start = subset.empty() ? 0 : subset.back() + 1;
                break;
            }
            if (base >= m_levels - 1) return fail();
            if (AdvanceAmbiguityLevel(base)) m_exhausted[static_cast<size_t>(base)] = true;
            m_saved[static_cast<size_t>(base)].clear();
        }

        const int32_t rank = base + 1;
        for (int32_t k = start; k < m_recordCount; ++k) {
            if (!HasRank(k, rank) || HeldAbove(k, base)) continue;
            if (stop && stop()) return fail();
            const size_t index = static_cast<size_t>(m_indexes[static_cast<size_t>(m_records[static_cast<size_t>(k)].count)]);
            // Kept apart from m_saved, since this record is undone after its own attempt while the
            // subset stays switched.
            const CodewordEntry old = m_codewords[index];
            Switch(k, rank);
            VLRef<DecoderResult> result = attempt(m_codewords);
            if (result) return result;
            m_codewords[index] = old;
            // The count of earlier failures: after 101 of them, the 102nd failing attempt ends the
            // search.
            if (tries >= kMaxAttempts - 1) return fail();
            ++tries;
        }
        // Must come before the advance, which would otherwise save switched entries as originals.
        Restore(base);
        AdvanceLevel(base, true);
    }
}

}  // namespace pdf417
}  // namespace zxing
