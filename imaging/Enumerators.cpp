/*
 * Steps through subsets of indices and, built on them, through trial assignments that swap some
 * groups' current values for alternatives. Each level stands for one candidate index, level 0 for
 * candidate 1, and has its own subset enumerator. An assignment is the level's applied subset plus
 * one further group found by a scan. When a level's subsets run out, AdvanceOuter holds a subset
 * of a higher level in place and the lower level runs again beneath it. Init must come first, and
 * each value is saved before it is overwritten so that it can be put back.
 */
#include "imaging/Enumerators.h"

#include <algorithm>
#include <functional>

namespace velorin {

// After a true result indices is empty while size is still n, so size must go back to 0 before the
// next call, as AdvanceOuter sees to.
bool VLSubsetEnumerator::Next() {
    if (size == 0) {
        indices.assign(1, 0);
        size = 1;
        // With n = 1 the one non-empty subset is the full set, which is not listed.
        if (size == n) {
            done = true;
            indices.clear();
            return true;
        }
        return false;
    }
    // Rightmost position that can still grow.
    for (carry = size - 1; carry >= 0; --carry)
        if (indices[carry] < n - size + carry) break;
    // For n = 4 and size 2, positions 0 and 1 can reach 2 and 3. In {0, 3} the last position is at
    // its limit, so position 0 grows and the rest follow on: {1, 2}.
    if (carry >= 0) {
        ++indices[carry];
        for (int q = carry + 1; q < size; ++q) indices[q] = indices[q - 1] + 1;
        return false;
    }
    // The last subset of this size is out: for n = 4, {2, 3} is followed by {0, 1, 2}.
    ++size;
    indices.resize(size);
    for (int q = 0; q < size; ++q) indices[q] = q;
    if (size >= n) {
        done = true;
        indices.clear();
        return true;
    }
    return false;
}

VLCandidateGroupEnumerator::VLCandidateGroupEnumerator()
    : changeCount(0), changesOverflowed(false), m_groups(nullptr), m_currentLevel(0), m_levelCount(0),
      m_outerLevel(0), m_groupPos(0), m_needSubset(true), m_candidateIndex(1), m_startGroup(0),
      m_savedValue(0), m_recordChanges(false), m_groupCount(0) {
    std::fill(changes, changes + kMaxChanges, -1);
}

VLCandidateGroupEnumerator::VLCandidateGroupEnumerator(int levelCount, std::vector<VLCandidateGroup>* groups)
    : VLCandidateGroupEnumerator() {
    Init(levelCount, groups, true, false);
}

// The groups pointer is kept, so the vector must outlive the enumeration and stay unchanged
// meanwhile. Sorting reorders the caller's own vector.
void VLCandidateGroupEnumerator::Init(int levelCount, std::vector<VLCandidateGroup>* groups, bool sortByKey,
                                      bool recordChanges) {
    m_groups = groups;
    m_groupCount = static_cast<int32_t>(groups->size());
    m_levelCount = levelCount < 0 ? 0 : levelCount;
    m_levels.assign(m_levelCount, VLSubsetEnumerator(m_groupCount));
    m_recordChanges = recordChanges;
    m_currentLevel = 0;
    m_outerLevel = 0;
    m_needSubset = true;
    changeCount = 0;
    changesOverflowed = false;
    values.clear();
    // Filled before the sort, so values follows the caller's order and slot still finds a group's
    // entry after the groups have moved.
    for (const VLCandidateGroup& g : *groups) values.push_back(g.candidates.empty() ? 0 : g.candidates[0]);
    m_yieldValues = values;
    if (sortByKey)
        std::sort(groups->begin(), groups->end(),
                  [](const VLCandidateGroup& a, const VLCandidateGroup& b) { return a.key > b.key; });
}

int VLCandidateGroupEnumerator::Value(int pos) const { return values[(*m_groups)[pos].slot]; }

void VLCandidateGroupEnumerator::SetValue(int pos, int value) {
    int slot = (*m_groups)[pos].slot;
    values[slot] = value;
    if (m_recordChanges) RecordChange(slot);
}

bool VLCandidateGroupEnumerator::HasCandidate(int pos, int index) const {
    return static_cast<int>((*m_groups)[pos].candidates.size()) > index;
}

int VLCandidateGroupEnumerator::Candidate(int pos, int index) const { return (*m_groups)[pos].candidates[index]; }

// A group in a held outer subset already carries a higher level's candidate, which a change by the
// current level would overwrite.
bool VLCandidateGroupEnumerator::InHeldOuterSubset(int pos) const {
    for (int j = m_currentLevel + 1; j <= m_outerLevel && j < m_levelCount; ++j) {
        const std::vector<int>& idx = m_levels[j].indices;
        if (std::find(idx.begin(), idx.end(), pos) != idx.end()) return true;
    }
    return false;
}

bool VLCandidateGroupEnumerator::SubsetPasses(const std::vector<int>& subset) const {
    if (m_outerLevel != 0) {
        int rich = 0;
        for (int g = 0; g < m_groupCount; ++g)
            if (HasCandidate(g, m_outerLevel + 1)) ++rich;
        if (rich < static_cast<int>(subset.size())) return false;
    }
    if (m_currentLevel < m_outerLevel)
        for (int g : subset)
            if (InHeldOuterSubset(g)) return false;
    for (int g : subset)
        if (!HasCandidate(g, m_candidateIndex)) return false;
    return true;
}

// Moves the held outer subset on once level lvl has run through; true when nothing is left to hold.
bool VLCandidateGroupEnumerator::AdvanceOuter(int lvl) {
    for (;;) {
        if (m_outerLevel < m_levelCount) {
            const std::vector<int>& held = m_levels[m_outerLevel].indices;
            // The values go back while the level still lists the groups it held; the indices are
            // lost at the next outer.Next().
            for (size_t k = 0; k < m_outerSaved.size() && k < held.size(); ++k) SetValue(held[k], m_outerSaved[k]);
        }
        m_levels[lvl].done = false;
        m_levels[lvl].size = 0;
        m_levels[lvl].indices.clear();
        if (lvl >= m_levelCount - 1) return true;
        // An empty level holds nothing, so the next higher one takes over as the outer level.
        if (m_levels[m_outerLevel].indices.empty()) ++m_outerLevel;
        if (m_outerLevel >= m_levelCount) return true;
        VLSubsetEnumerator& outer = m_levels[m_outerLevel];
        const int outerCandidate = m_outerLevel + 1;
        while (!outer.Next()) {
            bool usable = true;
            for (int g : outer.indices)
                if (!HasCandidate(g, outerCandidate)) { usable = false; break; }
            if (!usable) continue;
            m_outerSaved.clear();
            for (int g : outer.indices) m_outerSaved.push_back(Value(g));
            for (int g : outer.indices) SetValue(g, Candidate(g, outerCandidate));
            return false;
        }
        m_outerSaved.clear();
        lvl = m_outerLevel;
    }
}

bool VLCandidateGroupEnumerator::Next() {
    if (m_levelCount == 0 || m_groupCount == 0) return false;
    changesOverflowed = false;
    for (;;) {
        // Where the single-group scan starts.
        if (!m_needSubset) {
            // Undoes the single change of the last yield, which leaves just the applied subsets in
            // place.
            SetValue(m_groupPos, m_savedValue);
            ++m_groupPos;
        } else {
            for (;;) {
                if (m_currentLevel >= m_levelCount) return false;
                VLSubsetEnumerator& level = m_levels[m_currentLevel];
                if (level.exhausted) {
                    ++m_currentLevel;
                    m_outerLevel = m_currentLevel;
                    continue;
                }
                if (!level.done) {
                    // Scanning only past the subset's largest index gives each set of groups once:
                    // {0, 2} is tried with 3 but not with 1, since {0, 1} already meets 2.
                    m_startGroup = level.indices.empty() ? 0 : level.indices.back() + 1;
                    m_candidateIndex = m_currentLevel + 1;
                    break;
                }
                if (m_currentLevel >= m_levelCount - 1) return false;
                if (AdvanceOuter(m_currentLevel)) m_levels[m_currentLevel].exhausted = true;
                m_candidateIndex = m_currentLevel + 1;
                m_startGroup = 0;
                m_innerSaved.clear();
            }
            m_groupPos = m_startGroup;
            m_needSubset = false;
        }

        // One more group changed on top of the applied subset.
        for (int g = m_groupPos; g < m_groupCount; ++g) {
            if (!HasCandidate(g, m_candidateIndex) || InHeldOuterSubset(g)) continue;
            m_savedValue = Value(g);
            SetValue(g, Candidate(g, m_candidateIndex));
            m_groupPos = g;
            MarkYield();
            return true;
        }

        m_needSubset = true;
        VLSubsetEnumerator& level = m_levels[m_currentLevel];
        // This has to come before level.Next(), which replaces the indices that the saved values
        // belong to.
        for (size_t k = 0; k < m_innerSaved.size() && k < level.indices.size(); ++k)
            SetValue(level.indices[k], m_innerSaved[k]);
        m_innerSaved.clear();

        while (!level.Next()) {
            if (!SubsetPasses(level.indices)) continue;
            for (int g : level.indices) m_innerSaved.push_back(Value(g));
            for (int g : level.indices) SetValue(g, Candidate(g, m_candidateIndex));
            break;
        }
    }
}

void VLCandidateGroupEnumerator::RecordChange(int slot) {
    if (changeCount >= kMaxChanges) CompactChanges();
    if (changeCount >= kMaxChanges) {
        changesOverflowed = true;
        return;
    }
    changes[changeCount++] = slot;
}

// Keeps one entry per slot and drops the slots that are back at their value of the last
// yield. (Counting writes is not enough: with three or more candidates two writes can
// leave a slot changed.)
void VLCandidateGroupEnumerator::CompactChanges() {
    // Runs only on a full list, so each entry is a slot. Sorting brings repeats together, -1 marks
    // a freed entry, and the descending sort at the end moves the freed ones behind those kept.
    std::sort(changes, changes + kMaxChanges);
    int i = 0;
    while (i < kMaxChanges) {
        int j = i;
        while (j + 1 < kMaxChanges && changes[j + 1] == changes[i]) ++j;
        for (int k = i; k < j; ++k) changes[k] = -1;
        int slot = changes[j];
        if (slot >= 0 && values[slot] == m_yieldValues[slot]) changes[j] = -1;
        i = j + 1;
    }
    int freed = 0;
    for (int k = 0; k < kMaxChanges; ++k)
        if (changes[k] == -1) ++freed;
    changeCount = kMaxChanges - freed;
    std::sort(changes, changes + kMaxChanges, std::greater<int>());
}

void VLCandidateGroupEnumerator::MarkYield() {
    if (!m_recordChanges) return;
    // changeCount returns to 0 here, so a caller finds the end of the list by the -1, or by
    // kMaxChanges when the list is full.
    if (changeCount < kMaxChanges) changes[changeCount] = -1;
    changeCount = 0;
    m_yieldValues = values;
}

}  // namespace velorin
