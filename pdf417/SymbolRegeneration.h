// The ideal module matrix of a decoded PDF417 or Micro PDF417 symbol: one module per cell, one
// matrix row per symbol row, bars set, no quiet zone. Where the reading kept the measured
// pattern of a codeword with the same value, that pattern is drawn.
#pragma once

#include <cstdint>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "pdf417/CodewordEntry.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/PDF417DecodeInfo.h"

namespace zxing {
namespace pdf417 {

// columns data columns x rows, 17 x columns + 69 modules wide. detectionResult (optional)
// supplies measured row-indicator patterns; candidateRows (optional, rows x (columns + 2)
// cells as the decode info keeps them) measured data patterns. cells: the corrected
// codewords in row order with their patterns (0 for none).
velorin::VLRef<BitMatrix> RegeneratePdf417Matrix(DetectionResult* detectionResult,
                                                 const PDF417CandidateCell* const* candidateRows,
                                                 const CodewordList& cells, int32_t columns, int32_t rows,
                                                 int32_t ecLevel);

// gridColumns: 1, 2, 4 or 5 (the centre RAP counted); rapStarts: right + 256 centre + 65536 left,
// replaced by the detection result's when one is given. candidateRows: rows x (gridColumns + 2)
// cells, may be null. Null for a start value outside 1..52 or a grid column count no symbol has.
velorin::VLRef<BitMatrix> RegenerateMicroPdf417Matrix(const DetectionResult* detectionResult,
                                                      const PDF417CandidateCell* const* candidateRows,
                                                      const CodewordList& codewords, int32_t gridColumns,
                                                      int32_t rows, int32_t rapStarts);

}  // namespace pdf417
}  // namespace zxing
