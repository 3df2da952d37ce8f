// The intermediate-result store: default records, caller-owned copies, the saving modes behind
// module-table slot 0 and the files written into the saving folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Korvath.h"
#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

// Defaults of a new record for the type: modes 0, indexes -1, no payloads, zero matrix; the
// reserved bytes stay as they are. Always 0.
int InitIntermediateResult(int resultType, tagIntermediateResult* record);

// The data type a record of the type has (a mask takes the first kind that matches).
int IntermediateResultDataTypeOf(int resultType);

// The file-name part of a result type ("OriginalImage" ...), empty for an unknown value.
const char* IntermediateResultTypeName(int resultType);

// A deep copy that shares nothing its source frees: payload blocks and texts are copied, a
// reference payload becomes a new holder of the same object.
tagIntermediateResult* CopyIntermediateResult(const tagIntermediateResult* source);

// A new caller-owned array of copies; reference payloads are registered under ownerId.
tagIntermediateResultArray* CopyIntermediateResults(const std::vector<tagIntermediateResult*>& records,
                                                   int64_t ownerId);

void FreeIntermediateResultArray(tagIntermediateResultArray** array);

// Slot 0 of the module function table: keeps, converts, writes or frees the record by the saving
// mode. kept is a KeptIntermediateResults; flags are not used.
void OutputIntermediateResult(tagIntermediateResult* record, const IntermediateResultSavingModeEntry* mode,
                              void* kept, int flags, int fileSet);

// Writes the record's images and its JSON description into the folder (no trailing separator)
// as file set s. 0, or -10005 when a file could not be written.
int WriteIntermediateResultFiles(const tagIntermediateResult* record, const std::string& folder, int fileSet);

// Before a decode in the file modes: the decode's file set from the decode counter, and the
// files that an earlier decode wrote under that set removed. Other modes keep the number.
int PrepareIntermediateResultFolder(const IntermediateResultSavingModeEntry& mode, int decodeCounter);

// Names of the folder's entries ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> ListFolderFiles(const std::string& folder);

// Removes the regular files of the folder whose names follow the store's own pattern for the
// file set ("[s]_[n]_[Type]....png" or ".txt"); sub-folders and links are never touched.
// Answers the number of files removed.
int DeleteRecordsetFiles(const std::string& folder, const std::vector<std::string>& names, int fileSet);

}  // namespace qtx
}  // namespace velorin
