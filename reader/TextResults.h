// Result packets as the reader keeps them and hands them out: acceptance by the format
// specifications, ordering, deep copies and freeing.
#pragma once

#include <cstdint>
#include <vector>

#include "Korvath.h"

class CImageParameters;

namespace velorin {
namespace qtx {

// Frees a packet (or a copy) with everything it owns and nulls the pointer; null does nothing.
void FreeTextResult(tagTextResult** result);
void FreeLocalizationResult(tagLocalizationResult** result);

// Deep copies. They throw std::bad_alloc when memory runs out and then leak nothing.
tagTextResult* CopyTextResult(const tagTextResult* source);
tagLocalizationResult* CopyLocalizationResult(const tagLocalizationResult* source);

// Minimum confidence, byte length and text length of the packet's format specification.
bool IsResultAccepted(const tagTextResult* result, CImageParameters* params);

// True when a goes before b under the text-result order modes.
bool CompareTextResults(const std::vector<int32_t>& modes, const tagTextResult* a, const tagTextResult* b);

// Frees a caller's array and nulls the pointer; null or a pointer to null does nothing.
void FreeTextResultArray(tagTextResultArray** results);

// Collapsed 1D detection: any format with a bit of the 1D mask.
inline bool IsOneDFormat(int32_t format) { return (static_cast<uint32_t>(format) & 0x3007FFu) != 0; }

}  // namespace qtx
}  // namespace velorin
