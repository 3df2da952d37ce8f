// The PDF417 symbol character set (clusters 0, 3 and 6) and the conversions between measured
// element widths, 17-module bar/space patterns and codeword values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zxing {
namespace pdf417 {

constexpr int32_t kPdf417SymbolCount = 2787;
constexpr int32_t kPdf417CodewordCount = 929;

// (codeword 0..928, the 18-bit key searched); (-1, -1) when the key is no table pattern.
std::pair<int32_t, int32_t> LookupCodewordBySymbol(int32_t symbol);
// Index of the pattern (low 18 bits) in the ascending symbol table, or -1.
int32_t FindSymbolIndex(int32_t symbol);
// The pattern of a codeword in cluster 0, 3 or 6; 0 when no table entry matches.
int32_t LookupSymbolForCodeword(int32_t codeword, int32_t cluster);
// The table pattern at an index (0 .. kPdf417SymbolCount - 1), 0 outside.
int32_t SymbolAtIndex(int32_t index);

// Element widths in modules of a pattern, first bar first.
std::array<int32_t, 8> SymbolToModuleWidths(int32_t symbol);
// (b1 - b2 + b3 - b4 + 9) mod 9 over the pattern's bar widths.
int32_t SymbolCluster(int32_t symbol);
// Module widths of table entry i, built once at load.
const std::array<int32_t, 8>& SymbolModuleRow(int32_t index);

// Samples 17 modules over 8 elements (10 over 6 for a Micro PDF417 row address pattern).
// Widths whose sum is not positive, or too few widths, give zero counts and score 0.
std::vector<int32_t> SampleModuleCounts(const std::vector<int32_t>& widths, bool rowAddress, int32_t* score = nullptr);
// The same into counts (6 or 8 entries), for callers that read a codeword per row.
void SampleModuleCounts(const int32_t* widths, size_t widthCount, bool rowAddress, int32_t* counts, int32_t* score);
// The pattern drawn by the module counts, bars as 1 bits, first module highest.
int32_t SymbolBitValue(const std::vector<int32_t>& counts);
int32_t SymbolBitValue(const int32_t* counts, size_t count);
// The pattern of the counts when it is a table pattern, else -1.
int32_t LookupCodewordByModuleCounts(const std::vector<int32_t>& counts);

// The sampled pattern when it is a table pattern, otherwise the closest table pattern.
int32_t DecodeCodewordFromWidths(const std::vector<int32_t>& widths, int32_t* score = nullptr);
// (codeword, pattern). The cluster of the sampled counts is always written. An unreadable
// pattern gives (sampled pattern, -1) unless allowClosest, which takes the closest table row.
std::pair<int32_t, int32_t> DecodeCodewordAndCluster(const std::vector<int32_t>& widths, int32_t* cluster,
                                                     int32_t* score, bool allowClosest);
std::pair<int32_t, int32_t> DecodeCodewordAndCluster(const int32_t* widths, size_t widthCount, int32_t* cluster,
                                                     int32_t* score, bool allowClosest);
// The table pattern whose module widths are nearest the rounded widths, none more than one
// module off per element; the first table pattern when no row qualifies.
int32_t FindClosestSymbol(const std::vector<int32_t>& widths, int32_t* score = nullptr, int32_t* cluster = nullptr);
int32_t FindClosestSymbol(const int32_t* widths, size_t widthCount, int32_t* score, int32_t* cluster);

// 100 for widths that fit the module counts exactly at module width x.
int32_t CodewordFitScore(const std::vector<int32_t>& widths, const std::vector<int32_t>& counts, float moduleWidth);
// The same over the first count entries of both.
int32_t CodewordFitScore(const int32_t* widths, const int32_t* counts, size_t count, float moduleWidth);
int32_t SymbolFitScore(const std::vector<int32_t>& widths, const std::array<int32_t, 8>& moduleRow, float moduleWidth);

// The value a left or right row indicator of a row in the given cluster carries.
int32_t RowIndicatorValue(int32_t row, int32_t cluster, int32_t columns, int32_t rows, int32_t ecLevel, bool left);

}  // namespace pdf417
}  // namespace zxing
