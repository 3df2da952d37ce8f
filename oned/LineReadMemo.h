// Single-line reads of one decoder's rows kept by everything the read depends on: the rows of a
// code image often hold equal runs, and a row equal to one read before reads the same.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ProbeLine.h"
#include "oned/OnedRecords.h"

namespace velorin {
namespace qtx {

// What a row's single-line read leaves for the row.
struct LineRead {
    bool decoded = false;
    bool runCountKept = false;  // the line kept as many runs as it was given
    bool secondTextByEdges = false;
    std::vector<OnedUnit> units;  // the line's units in sequence order
};

// The settings a line read takes from its decoder, as words.
struct LineReadSettings {
    static constexpr int kWords = 40;
    int32_t words[kWords] = {};
};

// Runs equal for the line: every field but the row's y, which the line never reads.
bool SameLineRuns(const std::vector<ProbeLineRun>& a, const std::vector<ProbeLineRun>& b);

class LineReadMemo {
public:
    // The read kept for these runs under these settings, or null.
    const LineRead* Find(const std::vector<ProbeLineRun>& runs, const LineReadSettings& settings);
    // A record for the runs and settings of the last Find, which found none; null once full.
    LineRead* Add(const std::vector<ProbeLineRun>& runs, const LineReadSettings& settings);
    void Clear() { entries.clear(); }
    size_t Size() const { return entries.size(); }

private:
    struct Entry {
        uint64_t hash;
        std::vector<ProbeLineRun> runs;
        LineReadSettings settings;
        LineRead read;
    };
    // Rows planned for one image in both directions and both passes stay well below this.
    static constexpr size_t kMostEntries = 512;
    uint64_t lastHash = 0;
    std::vector<Entry> entries;
};

}  // namespace qtx
}  // namespace velorin
