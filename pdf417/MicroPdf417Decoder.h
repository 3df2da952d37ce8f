// From a Micro PDF417 symbol's voted codeword grid to text: the codeword list with its erasures
// and ambiguous cells, error correction, data decoding and the search over the ambiguous cells.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/DecodedBytesCandidate.h"
#include "core/VLObject.h"
#include "matrix/DecoderResult.h"
#include "params/ImageParameters.h"
#include "pdf417/BarcodeValue.h"
#include "pdf417/CodewordEntry.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/PDF417DecodeInfo.h"
#include "pdf417/PDF417ScanningDecoder.h"

namespace zxing {
namespace pdf417 {

// The most codewords a Micro PDF417 symbol holds (4 columns x 44 rows).
constexpr int32_t kMaxMicroPdf417Codewords = 176;

// One detection result of the grid decoder; the decode info receives the ranked candidates of
// every cell. Null on failure.
velorin::VLRef<DecoderResult> DecodeMicroPdf417Symbol(DetectionResult& detectionResult, CodewordList& codewords,
                                                      velorin::VLRef<PDF417DecodeInfo>& decodeInfo,
                                                      const CImageParameters* imageParameters,
                                                      const PDF417CancelRecord* cancel,
                                                      velorin::VLContourImgBase* region);

// The codeword list of rows x grid-width cells (RAP columns 0 and last, and the centre RAP
// column of a grid width above 4, are not data) from the detection result, or from the
// caller's candidate matrix rows when there is none. codewords keeps the entries no cell
// decides. The two candidate tables are replaced.
velorin::VLRef<DecoderResult> AssembleMicroPdf417Codewords(
    velorin::VLRef<velorin::VLArray<PDF417CandidateCell*>>& candidateRows,
    velorin::VLRef<velorin::VLArray<PDF417CandidateCell>>& candidateTable, CodewordList& codewords, int32_t rows,
    int32_t gridWidth, int32_t ecCodewords, const PDF417CancelRecord* cancel, DetectionResult* detectionResult,
    BarcodeValue* const* matrixRows, const CImageParameters* imageParameters, velorin::VLContourImgBase* region,
    bool composite);

// The first decode, then the search over the ambiguous cells; null past EC - 2 erasures.
velorin::VLRef<DecoderResult> ResolveMicroPdf417AmbiguousCodewords(
    int32_t ecCodewords, int32_t levels, CodewordList& codewords, const std::vector<int32_t>& erasures,
    const std::vector<int32_t>& ambiguousIndexes, const std::vector<velorin::DecodedBytesCandidate>& records,
    const PDF417CancelRecord* cancel, const CImageParameters* imageParameters, velorin::VLContourImgBase* region,
    bool composite);

// Error correction and data decoding of one arrangement of the list.
velorin::VLRef<DecoderResult> CorrectAndDecodeMicroPdf417(CodewordList& codewords, int32_t ecCodewords,
                                                          const std::vector<int32_t>& erasures, bool composite);

bool CorrectMicroPdf417Errors(CodewordList& codewords, int32_t ecCodewords, const std::vector<int32_t>& erasures,
                              int32_t& errorsCorrected);

}  // namespace pdf417
}  // namespace zxing
