// Bar and space edge columns of a standardised linear-code image from its column darkness
// profile: the bar and space centres are cut down to the code around a start column, and every
// edge is refined to the steepest step of the profile between its neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Appends the leading edge, one edge per bar/space pair and the trailing edge. True when at
// least three positions result.
bool EstimateProfileEdges(const VLMatrix* grayImage, std::vector<int32_t>& edgesOut, int32_t width,
                          int32_t startColumn);

// Steps, each on bar centres A (profile high) and space centres B (profile low), ascending.
void TrimEdgesToCode(std::vector<int32_t>& A, std::vector<int32_t>& B, int32_t startColumn, int32_t& left,
                     int32_t& right, int32_t width);
bool PairAndRefineEdges(const double* profile, int32_t length, std::vector<int32_t>& A, std::vector<int32_t>& B,
                        std::vector<int32_t>& out, int32_t width, int32_t startColumn);
void RefineEdges(const double* profile, int32_t length, std::vector<int32_t>& out, const std::vector<int32_t>& A,
                 const std::vector<int32_t>& B, int32_t left);
// The profile does not rise at k (noRise) or does not fall at k; differences below 2 are
// ignored, and columns without both neighbours always pass.
bool IsMonotoneAt(const double* profile, int32_t length, int32_t k, bool noRise);

}  // namespace qtx
}  // namespace velorin
