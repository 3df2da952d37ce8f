// Text <-> id and value conversions of the template vocabulary: key parsers, version
// lookups, enumerator parsers, value and mask to names, numbers, page lists, mode calls
// and format display names. All are pure functions over constant tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/ParameterNames.h"
#include "params/PublicEnums.h"

namespace velorin {
namespace qtx {

// Invalid results of the integer parsers.
constexpr int32_t kIntTextInvalid = -999;
// No-match result of ParseEnumName.
constexpr int32_t kEnumNameNoMatch = -999;
// No-match results of the format-name parsers.
constexpr int32_t kBarcodeFormatNoMatch = -1;
constexpr int32_t kBarcodeFormat2NoMatch = -2;

// ASCII A-Z folded to a-z; other bytes unchanged.
std::string FoldToLower(const std::string& text);
// Removes the space character (only 0x20) at both ends.
std::string TrimSpaces(const std::string& text);
// The pieces between the separators, empty ones included; the whole text when it holds none.
std::vector<std::string> SplitText(const std::string& text, char separator);
// A whole decimal int32 as a stream reads it, a leading "-" negating the rest; false when
// anything is left over or the value does not fit.
bool ReadSignedInt(const std::string& text, int32_t& value);

// Position of text in list (both folded to lower case, no trimming) or noMatch.
int FindKeyId(const NameList& list, const std::string& text, int noMatch);

int FindGlobalParameterKeyId(const std::string& text);       // 0..4, 5
int FindImageParameterKeyId(const std::string& text);        // 0..57, 58
int FindRegionDefinitionKeyId(const std::string& text);      // 0..11, 12
int FindFormatSpecificationKeyId(const std::string& text);   // 0..39, 40
int FindNestedModeArgumentId(const std::string& text);       // 98, 99, 100
int FindModeArgumentId(const std::string& text);             // 0..51, 52
int FindRangeKeyId(const std::string& text);                 // 0..1, 2
int FindTemplateArrayLayoutKeyId(const std::string& text);   // 0..2, 3
int FindLayout20KeyId(const std::string& text);              // 0..8, 9
int FindLayout30KeyId(const std::string& text);              // 0..8, 9
int FindLegacyLayoutKeyId(const std::string& text);          // 0..4, 5

// Exact, case-sensitive version lookups.
int FindLayoutVersion(const std::string& text);    // "1.0" 0, "2.0" 1, "3.0" 2, else 3
int FindTemplateVersion(const std::string& text);  // "1.0".."3.0" 0..4, else 5

// Enumerator parsers: lower-cased, space-trimmed, whole-name comparison in list order.
int32_t ParseBarcodeFormatName(const std::string& text);        // -1 when none
int32_t ParseBarcodeFormat2Name(const std::string& text);       // -2 when none
int32_t ParseIntermediateResultTypeName(const std::string& text);
int32_t ParseResultCoordinateTypeName(const std::string& text);
int32_t ParseTerminatePhaseName(const std::string& text);
int32_t ParseMorphOperationName(const std::string& text);
int32_t ParseMorphShapeName(const std::string& text);
// values[position] of the first equal name; -999 when none or count is 0.
int32_t ParseEnumName(const char* const* names, int count, const int32_t* values, const std::string& text);
int32_t ParseEnumName(const EnumFamily& family, const std::string& text);

// Name of the first position whose value equals value; the first name when none does.
const char* EnumValueName(int32_t value, const char* const* names, int count, const int32_t* values);
const char* EnumValueName(int32_t value, const EnumFamily& family);
// Name at the position given by the number of right shifts that bring value to 1.
const char* SingleBitValueName(int32_t value, const EnumFamily& family);
const char* ResultCoordinateTypeName(int32_t value);
const char* TerminatePhaseName(int32_t value);
const char* MorphOperationName(int32_t value);
const char* MorphShapeName(int32_t value);

// Names to a format mask; false (mask untouched) when a name is unknown.
bool BarcodeFormatNamesToMask(const std::vector<std::string>& names, uint32_t& mask);
bool BarcodeFormat2NamesToMask(const std::vector<std::string>& names, uint32_t& mask);

std::vector<std::string> BarcodeFormatMaskToNames(uint32_t mask);
std::vector<std::string> BarcodeFormat2MaskToNames(uint32_t mask);
std::vector<std::string> IntermediateResultTypeMaskToNames(uint32_t mask);

// Display names of a whole 32-bit format id.
const char* FormatDisplayName(uint32_t formatId);
const char* FormatDisplayName2(uint32_t formatId);

// Decimal integer text; the default for an empty text, -999 (respectively the
// not-given marker -1000000) for anything that is not a whole 32-bit number.
int32_t ParseIntText(const std::string& text, int32_t defaultValue);
int32_t ParseIntArgumentText(const std::string& text, int32_t defaultValue);

std::string IntToText(int32_t value);
std::string IntListToText(const std::vector<int32_t>& values);

// "1,3,5-7" -> 1,3,5,6,7; invalid items add -1; neighbouring repeats collapse.
std::vector<int32_t> ParsePageList(const std::string& text);

// "NAME(a,b)" -> name "NAME" and argument texts "a", "b" appended to args.
// 0, or -10033 for unbalanced or reversed parentheses.
int SplitModeCall(const std::string& text, std::string& name, std::vector<std::string>& args);

}  // namespace qtx
}  // namespace velorin
