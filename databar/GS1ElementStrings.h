// GS1 element strings from the compacted bit streams of DataBar Expanded data and of composite
// components: encodation methods "10" and "11", the general-purpose data field and the decimal
// value of a bit field. Bit streams are texts of '0' and '1', most significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velorin {
namespace qtx {

// Start modes of the general-purpose field.
enum GeneralPurposeMode { kGpNumeric = 0, kGpAlphanumeric = 1, kGpIso646 = 2, kGpFiveBit = 3 };

// The data bytes of a composite component in text become its element strings (an empty text when
// the bytes hold none).
void DecodeCompositeDataBytes(std::string& text);

// Appends the general-purpose field of bits from start in the given mode; returns the position
// reached. ai90 ends the call at the first FNC1; with check the call only explores: it ends at the
// first FNC1 and sets *check, except when that FNC1 is the second digit of a numeric pair.
int DecodeGeneralPurposeData(std::string& text, const std::string& bits, int start, int mode, bool ai90,
                             bool* check);

// Methods "10" (date and lot) and "11" (AI 90); bits follow the method bits. Both return the
// position reached, or -1 with the text emptied when the bits hold a date, number or letter no
// symbol can carry.
int DecodeCompositeMethod10(std::string& text, const std::string& bits);
int DecodeCompositeMethod11(std::string& text, const std::string& bits);

// Value of the len bits at p; bits past the end are not counted (a short text gives the value of
// the bits that are there).
int BitFieldValue(const std::string& bits, int p, int len);

// Decimal text of the value of a bit text ("0" for an empty one).
std::string BitsToDecimalText(const std::string& bits);

// Confidence arithmetic of the PDF417 scanning decoder: a blend of the smallest and the mean
// value (0 for no values), a scaled confidence, and a sum averaged over readings (a / 3 for one
// reading, 0 for none).
int32_t MinMeanBlend(const std::vector<int32_t>& values, float x);
int32_t ScaledConfidence(int32_t a, int32_t b, int32_t c, float x);
int32_t AverageOverCount(int32_t a, int32_t b);

}  // namespace qtx
}  // namespace velorin
