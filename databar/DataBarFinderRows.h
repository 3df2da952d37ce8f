// Finder records grouped into symbol rows, and the row bands of a stacked symbol.
#pragma once

#include <cstdint>
#include <vector>

#include "databar/DataBarFinderSearch.h"

namespace velorin {
namespace qtx {

struct FinderRecordRow {
    std::vector<FinderRecord> records;
    int32_t count = 1;
    int32_t rowId = -1;  // set once the row is known to be one of several stacked rows
};

struct FinderRowResult {
    std::vector<FinderRecordRow> rows;
    int32_t meanScore = 0;
};

// Next id of the process-wide row counter (distinct across concurrent decodes).
int32_t NextFinderRowId();

// Every identifier within the sequence's first 11 entries; distance between the
// positions of the last and the first identifier.
bool MatchFinderSequence(const std::vector<int>& identifiers, const std::vector<int>& sequence, int& distance);
// Distances of two Expanded finders in the sequences holding both, each once.
void CollectSequenceOffsets(int first, int second, std::vector<int>& offsets);

// Records in list order (highest score first). True when some group holds more
// than one record; stacked is only ever set here.
bool GroupFinderRecordsIntoRows(const std::vector<FinderRecord>& records, int& score, bool& stacked,
                                FinderRowResult* result);

// Splits the area into row bands and searches each; true when some band found records.
bool SearchStackedRows(DataBarScanArea& area, std::vector<FinderRecord>& records, bool& stacked, float& score);

}  // namespace qtx
}  // namespace velorin
