// Binarised candidates of a unit under one deblur mode: the candidate values (block-size
// exponents or grey thresholds) and the cached binarised image of each.
#pragma once

#include <cstdint>

#include "core/VLObject.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Compares a candidate's binarised image with the earlier ones by its scan-line summary
// (key = candidate value, postal = the postal scan lines); answers false when the image
// repeats an earlier candidate and is to be dropped.
typedef bool (*ScanLineSummaryFn)(CodeAreaDecodeUnit& unit, const VLRef<VLMatrix>& image, int key,
                                  const uint32_t masks[2], bool postal);

// Block-size exponents for an image of rows x cols before the module-size refinement.
std::vector<int32_t> BlockSizeExponentsOfSize(int rows, int cols);

// Local-block binarisation with block-size exponent e (pass-through for a binary source).
void BinarizeByBlockSize(const VLRef<VLMatrix>& source, VLRef<VLMatrix>& out, int e);

// The binarised image of candidate value v under deblur mode d, from the cache when made
// before; null when the mode has no source image (or the summary drops it).
VLRef<VLMatrix> MakeBinCandidateImage(CodeAreaDecodeUnit& unit, int v, int d, const uint32_t masks[2], int morph,
                                      ScanLineSummaryFn summary = nullptr);

}  // namespace qtx
}  // namespace velorin
