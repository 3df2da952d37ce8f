// From the codeword cells of one PDF417 symbol to its decoded text: votes per cell, the
// symbol-length codeword, erasures and ambiguous cells, error correction with a search over the
// ambiguous cells, data decoding and the confidence of the result.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/DecodedBytesCandidate.h"
#include "core/VLObject.h"
#include "decode/MultiFormatReader.h"
#include "geometry/ResultPoint.h"
#include "imaging/VLMatrix.h"
#include "matrix/DecoderResult.h"
#include "pdf417/BarcodeValue.h"
#include "pdf417/CodewordEntry.h"
#include "pdf417/DetectionResult.h"
#include "pdf417/PDF417DecodeInfo.h"

namespace zxing {
namespace pdf417 {

// The decode stage's cancel record: its bDone asks every loop here to stop.
typedef velorin::qtx::ReaderFormatMasks PDF417CancelRecord;
// Per codeword (row-major, data columns only), its measured element widths in pixels.
typedef std::vector<std::vector<int32_t>> ElementWidthLists;

// 2^(level + 1), the error-correction codewords of a level.
int32_t GetNumberOfECCodewords(int32_t ecLevel);

class PDF417ScanningDecoder : public velorin::VLObjectBase {
public:
    ~PDF417ScanningDecoder() override {}

    // Decodes one symbol of rows x columns cells (columns counts both row indicators). The cells
    // come from the detection result when one is given (rows and columns are then its own),
    // else from valueMatrixRows (rows pointers to columns cells each). codewords is resized to
    // rows x data columns, keeping entries no cell decides. The decode info's four tables are
    // replaced by this symbol's. heightHint (image rows of the symbol, -1 for none) is used
    // without a detection result. context is tested for presence only: the cancel record is
    // honoured when both are given. Null on failure.
    static velorin::VLRef<DecoderResult> Decode(const velorin::VLRef<velorin::VLMatrix>& image, PDF417DecodeInfo& info,
                                                CodewordList& codewords, int32_t rows, int32_t columns,
                                                int32_t ecLevel, const PDF417CancelRecord* cancel,
                                                int32_t heightHint, DetectionResult* detectionResult,
                                                BarcodeValue* const* valueMatrixRows,
                                                const void* context, velorin::VLContourImgBase* region,
                                                bool readerFlag, const ElementWidthLists* elementWidths);

    // The rows x (columns + 2) vote cells of a detection result; rows points into cells.
    static void CreateBarcodeMatrix(DetectionResult& detectionResult, std::vector<BarcodeValue*>& rows,
                                    std::vector<BarcodeValue>& cells);

    // Fixes the symbol-length cell (row 0, column 1); false rejects the symbol.
    static bool AdjustCodewordCount(const DetectionResult& detectionResult, BarcodeValue* const* rows);

    // The first decode, then the search over the ambiguous cells. levels is the largest
    // candidate count of a cell minus 1; records are sorted, most votes for the runner-up first.
    static velorin::VLRef<DecoderResult> DecodeFromAmbiguousValues(
        int32_t ecLevel, int32_t levels, CodewordList& codewords, const std::vector<int32_t>& erasures,
        const std::vector<int32_t>& ambiguousIndexes, const std::vector<velorin::DecodedBytesCandidate>& records,
        const PDF417CancelRecord* cancel, const void* context, velorin::VLContourImgBase* region, bool readerFlag);

    // Error correction, the length check and data decoding of one codeword list.
    static velorin::VLRef<DecoderResult> DecodeCodewords(CodewordList& codewords, int32_t ecLevel,
                                                         const std::vector<int32_t>& erasures, bool readerFlag);
    // errorsCorrected is 0 when nothing needed correcting.
    static bool CorrectErrors(CodewordList& codewords, const std::vector<int32_t>& erasures,
                              int32_t numECCodewords, int32_t& errorsCorrected);
    // A length codeword of 0 is replaced by the list length without the check codewords.
    static bool VerifyCodewordCount(CodewordList& codewords, int32_t numECCodewords);

    // The 10..100 confidence of a decoded symbol (see PDF417DecodeConfidence.cpp).
    // candidateRows: the decode info's candidate rows; perRowHeight: image rows per cell, -1 or
    // 0 for none; rtl: the symbol was read right to left. codewordRatings receives the 0..100
    // rating of every codeword.
    static int32_t RateDecodedSymbol(const DecoderResult& result, const CodewordList& codewords, int32_t dataColumns,
                                     BarcodeValue* const* valueMatrixRows, PDF417CandidateCell* const* candidateRows,
                                     const velorin::VLMatrix* image, const ElementWidthLists* elementWidths,
                                     int32_t perRowHeight, bool rtl, int32_t ecLevel, int32_t erasureCount,
                                     std::vector<int32_t>* codewordRatings = nullptr);
    static std::map<int32_t, BarcodeVote> CopyValueCounts(const BarcodeValue& cell);

    // Decodes one detection result of the symbol driver. codewords is emptied first and then
    // holds the corrected codewords. On failure with a row-indicator side detected (corner 4 or
    // 6), the decode info's upside-down flag is set when the row indicators count their rows
    // from the bottom up.
    static velorin::VLRef<DecoderResult> DecodeSymbol(const velorin::VLRef<velorin::VLMatrix>& image,
                                                      const std::vector<velorin::VLRef<ResultPoint>>& corners,
                                                      DetectionResult& detectionResult, CodewordList& codewords,
                                                      PDF417DecodeInfo& decodeInfo, const void* context,
                                                      const PDF417CancelRecord* cancel,
                                                      velorin::VLContourImgBase* region);
    // Whether the row numbers of the left row indicator (the right one when the left has no
    // readings) fall down the image: the median of its first readings' rows above that of its
    // last ones. Fewer readings than compared leave zeros in the lists.
    static bool IsUpsideDown(const DetectionResult& detectionResult);
    static void DecodeSymbolInto(const velorin::VLRef<velorin::VLMatrix>& image,
                                 const std::vector<velorin::VLRef<ResultPoint>>& corners,
                                 DetectionResult& detectionResult, CodewordList& codewords,
                                 PDF417DecodeInfo& decodeInfo, const void* context, const PDF417CancelRecord* cancel,
                                 velorin::VLContourImgBase* region, velorin::VLRef<DecoderResult>& result);

    // Width tolerance ratio of the codeword scan.
    float widthToleranceRatio = 0.06f;
};

}  // namespace pdf417
}  // namespace zxing
