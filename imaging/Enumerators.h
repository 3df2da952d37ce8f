// Systematic enumeration of alternatives: subsets of indices, and assignments of
// candidate values to uncertain items (groups), fewest changes first.
#pragma once

#include <cstdint>
#include <vector>

namespace velorin {

// Lists the non-empty proper subsets of 0..n-1, by size, then lexicographically.
class VLSubsetEnumerator {
public:
    VLSubsetEnumerator() : n(0), size(0), carry(0), done(false), exhausted(false) {}
    explicit VLSubsetEnumerator(int n_) : n(n_), size(0), carry(0), done(false), exhausted(false) {}

    void Reset(int n_) {
        n = n_;
        size = 0;
        done = false;
        exhausted = false;
    }

    // Moves to the next subset and returns false; returns true when there is none.
    bool Next();

    int32_t n;
    int32_t size;
    int32_t carry;
    std::vector<int> indices;
    bool done;
    bool exhausted;
};

struct VLCandidateGroup {
    std::vector<int> candidates;  // candidate 0 is the current value
    int32_t key = 0;              // larger keys are tried first
    int32_t slot = 0;             // entry of the value array this group controls
};

class VLCandidateGroupEnumerator {
public:
    static const int kMaxChanges = 10;

    VLCandidateGroupEnumerator();
    VLCandidateGroupEnumerator(int levelCount, std::vector<VLCandidateGroup>* groups);

    void Init(int levelCount, std::vector<VLCandidateGroup>* groups, bool sortByKey, bool recordChanges);

    // True when values holds a new assignment; false at the end (all values back at candidate 0).
    bool Next();

    std::vector<int> values;
    int32_t changes[kMaxChanges];
    int32_t changeCount;
    // Set when more distinct slots were written between two yields than the change list holds;
    // the caller must then re-read the whole value array.
    bool changesOverflowed;

private:
    int Value(int pos) const;
    void SetValue(int pos, int value);
    bool HasCandidate(int pos, int index) const;
    int Candidate(int pos, int index) const;
    bool InHeldOuterSubset(int pos) const;
    bool SubsetPasses(const std::vector<int>& subset) const;
    bool AdvanceOuter(int lvl);
    void RecordChange(int slot);
    void CompactChanges();
    void MarkYield();

    std::vector<VLCandidateGroup>* m_groups;
    std::vector<VLSubsetEnumerator> m_levels;
    std::vector<int> m_innerSaved;
    std::vector<int> m_outerSaved;
    std::vector<int> m_yieldValues;  // values at the last yield, for compacting the change list
    int32_t m_currentLevel;
    int32_t m_levelCount;
    int32_t m_outerLevel;
    int32_t m_groupPos;
    bool m_needSubset;
    int32_t m_candidateIndex;
    int32_t m_startGroup;
    int32_t m_savedValue;
    bool m_recordChanges;
    int32_t m_groupCount;
};

}  // namespace velorin
