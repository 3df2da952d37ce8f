// Arithmetic of the PDF417 decode confidence: how codeword ratings combine into the symbol's.
#pragma once

#include <cstdint>
#include <vector>

namespace zxing {
namespace pdf417 {

// int(x * smallest + (1 - x) * (sum / count)), the mean in integers; 0 for no values.
int32_t MixMinimumWithMean(const std::vector<int32_t>& values, float x);
// int((b * x / c + 1) * a), in single precision step by step.
int32_t ScaleConfidence(int32_t a, int32_t b, int32_t c, float x);
// A single reading counts a third; more are averaged. b of 1 or more.
int32_t DivideByReadings(int32_t a, int32_t b);

// Whether a correction of `errorsCorrected` codewords, `erasures` of them at known places, left
// the symbol's check codewords two or three to spare (three for fewer than three errors): a
// correction that spent them could as well have reached a wrong symbol.
bool KeepsCorrectionSpare(int32_t ecLevel, int32_t erasures, int32_t errorsCorrected);
// A correction was made and left no spare: readers that guess cell values refuse such a decode.
bool SpentCorrectionBudget(int32_t ecLevel, int32_t erasures, int32_t errorsCorrected);
// The symbol confidence from the codeword ratings: the mix of the lowest and the mean, raised
// by E eighths of the way to 100 for a decode well within its correction budget, lowered when
// the budget was nearly spent.
int32_t CombineCodewordRatings(const std::vector<int32_t>& ratings, int32_t ecLevel, int32_t erasures,
                               int32_t errorsCorrected);

}  // namespace pdf417
}  // namespace zxing
