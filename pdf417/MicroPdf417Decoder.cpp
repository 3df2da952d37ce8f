/*
 * Turns a grid of voted cells into a decoded result. The assembling step flattens the data columns
 * row by row into the codeword list, noting cells without a candidate as erasures and cells with
 * several as ambiguous, with their alternatives ranked by votes. The resolving step tries the
 * top-voted list first and, if that fails, lets AmbiguitySearch try other arrangements through the
 * same correct-and-decode call. Erasures and ambiguous entries are indexes into the codeword list,
 * so its order must not change between the steps. A null result stands for failure and for a stop
 * alike.
 */
#include "pdf417/MicroPdf417Decoder.h"

#include <algorithm>

#include "pdf417/AmbiguitySearch.h"
#include "pdf417/PDF417BitStreamParser.h"
#include "pdf417/PrimeFieldReedSolomon.h"

namespace zxing {
namespace pdf417 {

using velorin::VLArray;
using velorin::VLContourImgBase;
using velorin::VLRef;

namespace {

bool Cancelled(const PDF417CancelRecord* cancel, const CImageParameters* imageParameters) {
    // The cancel record counts only when image parameters are given too; without them bDone is
    // ignored.
    return cancel && imageParameters && cancel->bDone;
}

bool RegionStops(VLContourImgBase* region) { return region && region->IsStopRequested(); }

}  // namespace

// Passes the grid on with the two side RAP columns added to the column count. The candidate tables
// go into decodeInfo, which is created here when the caller has none, so they can be read after
// the call.
VLRef<DecoderResult> DecodeMicroPdf417Symbol(DetectionResult& detectionResult, CodewordList& codewords,
                                             VLRef<PDF417DecodeInfo>& decodeInfo,
                                             const CImageParameters* imageParameters,
                                             const PDF417CancelRecord* cancel, VLContourImgBase* region) {
    if (!decodeInfo) decodeInfo = VLRef<PDF417DecodeInfo>(new PDF417DecodeInfo());
    return AssembleMicroPdf417Codewords(decodeInfo->candidateRows, decodeInfo->candidateTable, codewords,
                                        detectionResult.GetBarcodeRowCount(),
                                        detectionResult.GetBarcodeColumnCount() + 2,
                                        detectionResult.GetBarcodeECLevel(), cancel, &detectionResult, nullptr,
                                        imageParameters, region, detectionResult.GetReaderFlag());
}

VLRef<DecoderResult> AssembleMicroPdf417Codewords(VLRef<VLArray<PDF417CandidateCell*>>& candidateRows,
                                                  VLRef<VLArray<PDF417CandidateCell>>& candidateTable,
                                                  CodewordList& codewords, int32_t rows, int32_t gridWidth,
                                                  int32_t ecCodewords, const PDF417CancelRecord* cancel,
                                                  DetectionResult* detectionResult, BarcodeValue* const* matrixRows,
                                                  const CImageParameters* imageParameters, VLContourImgBase* region,
                                                  bool composite) {
    std::vector<BarcodeValue*> ownRows;
    std::vector<BarcodeValue> ownCells;
    // A detection result takes precedence: its matrix, row count and width replace the arguments
    // of the same purpose.
    if (detectionResult) {
        PDF417ScanningDecoder::CreateBarcodeMatrix(*detectionResult, ownRows, ownCells);
        rows = detectionResult->GetBarcodeRowCount();
        gridWidth = detectionResult->GetBarcodeColumnCount() + 2;
        matrixRows = ownRows.data();
    }
    // A width below 5 has two side RAP columns and no centre one: 4 gives 2 data columns. A width
    // of 7 gives 4 data columns with the centre RAP in column 3. A centre of -1 matches no column
    // in the loop.
    const int32_t dataColumns = gridWidth < 5 ? gridWidth - 2 : gridWidth - 3;
    const int32_t centre = gridWidth > 4 ? gridWidth - 4 : -1;
    if (rows < 1 || dataColumns < 1 || !matrixRows ||
        static_cast<int64_t>(rows) * dataColumns > kMaxMicroPdf417Codewords)
        return VLRef<DecoderResult>();

    // resize fills new entries with zeros but leaves existing ones alone, so a cell without
    // candidates keeps what the caller's list held at that index.
    codewords.resize(static_cast<size_t>(rows) * static_cast<size_t>(dataColumns), CodewordEntry{0, 0});
    candidateTable = VLRef<VLArray<PDF417CandidateCell>>(
        new VLArray<PDF417CandidateCell>(static_cast<size_t>(rows) * static_cast<size_t>(gridWidth)));
    candidateRows = VLRef<VLArray<PDF417CandidateCell*>>(new VLArray<PDF417CandidateCell*>(static_cast<size_t>(rows)));
    // The row pointers point into candidateTable, so the two tables must be kept and replaced
    // together.
    for (int32_t i = 0; i < rows; ++i)
        (*candidateRows)[static_cast<size_t>(i)] = candidateTable->Data() + static_cast<size_t>(i) * gridWidth;

    std::vector<int32_t> erasures, ambiguous;
    std::vector<velorin::DecodedBytesCandidate> records;
    int32_t mostCandidates = 0;
    int32_t k = -1;
    for (int32_t i = 0; i < rows; ++i) {
        if (RegionStops(region)) return VLRef<DecoderResult>();
        for (int32_t j = 1; j <= gridWidth - 2; ++j) {
            if (Cancelled(cancel, imageParameters)) return VLRef<DecoderResult>();
            std::vector<BarcodeCandidate> ranked;
            matrixRows[i][j].GetValues(&ranked);
            PDF417CandidateCell& cell = (*candidateRows)[static_cast<size_t>(i)][j];
            cell.clear();
            for (const BarcodeCandidate& c : ranked) cell.push_back({c.value, c.count, c.symbol});
            // The centre RAP's candidates are stored in the table, but it takes no place in the
            // codeword list: k moves on for data cells only.
            if (j == centre) continue;
            CodewordEntry& entry = codewords[static_cast<size_t>(++k)];
            if (ranked.empty()) {
                erasures.push_back(k);
                continue;
            }
            entry = {ranked[0].value, ranked[0].symbol};
            if (ranked.size() < 2) continue;
            mostCandidates = std::max(mostCandidates, static_cast<int32_t>(ranked.size()));
            ambiguous.push_back(k);
            std::vector<int32_t> values;
            for (const BarcodeCandidate& c : ranked) values.push_back(c.value);
            // The score is the vote count of the runner-up, and the last argument is the cell's
            // position in ambiguous, which still identifies it once the records are sorted.
            records.emplace_back(std::move(values), ranked[1].count, static_cast<int32_t>(records.size()));
        }
    }
    // Cells whose second choice has the most votes come first; the stable sort keeps equal scores
    // in reading order.
    std::stable_sort(records.begin(), records.end(),
                     [](const velorin::DecodedBytesCandidate& a, const velorin::DecodedBytesCandidate& b) {
                         return a.score > b.score;
                     });
    // With three candidates at most in a cell there are two levels to try. Without an ambiguous
    // cell the value is -1, which ends the work after the first decode.
    return ResolveMicroPdf417AmbiguousCodewords(ecCodewords, mostCandidates - 1, codewords, erasures, ambiguous,
                                                records, cancel, imageParameters, region, composite);
}

VLRef<DecoderResult> ResolveMicroPdf417AmbiguousCodewords(
    int32_t ecCodewords, int32_t levels, CodewordList& codewords, const std::vector<int32_t>& erasures,
    const std::vector<int32_t>& ambiguousIndexes, const std::vector<velorin::DecodedBytesCandidate>& records,
    const PDF417CancelRecord* cancel, const CImageParameters* imageParameters, VLContourImgBase* region,
    bool composite) {
    auto stop = [&]() { return Cancelled(cancel, imageParameters) || RegionStops(region); };
    // With 7 EC codewords, 4 erasures pass here and 5 are refused. The 64-bit subtraction cannot
    // overflow for any ecCodewords.
    if (static_cast<int64_t>(erasures.size()) > static_cast<int64_t>(ecCodewords) - 3 ||
        codewords.size() > static_cast<size_t>(kMaxMicroPdf417Codewords) || stop())
        return VLRef<DecoderResult>();
    VLRef<DecoderResult> first = CorrectAndDecodeMicroPdf417(codewords, ecCodewords, erasures, composite);
    // The first result is returned as it is, null included, when there is nothing to vary.
    if (first || levels <= 0 || ambiguousIndexes.empty()) return first;
    AmbiguitySearch search(levels, codewords, ambiguousIndexes, records);
    return search.Run(
        [&](CodewordList& list) { return CorrectAndDecodeMicroPdf417(list, ecCodewords, erasures, composite); },
        stop);
}

VLRef<DecoderResult> CorrectAndDecodeMicroPdf417(CodewordList& codewords, int32_t ecCodewords,
                                                 const std::vector<int32_t>& erasures, bool composite) {
    if (codewords.empty()) return VLRef<DecoderResult>();
    int32_t corrected = 0;
    if (!CorrectMicroPdf417Errors(codewords, ecCodewords, erasures, corrected)) return VLRef<DecoderResult>();
    const int32_t n = static_cast<int32_t>(codewords.size());
    // The EC codewords are part of the list: 20 entries with 7 EC codewords leave 13 for data.
    VLRef<DecoderResult> result = DecodePdf417Codewords(codewords, ecCodewords, n - ecCodewords, true, composite);
    if (!result) return result;
    result->SetCodewordCount(n);
    result->SetErrorsCorrected(corrected);
    result->SetErasures(static_cast<int32_t>(erasures.size()));
    result->dataCodewordCount = n - ecCodewords;
    return result;
}

bool CorrectMicroPdf417Errors(CodewordList& codewords, int32_t ecCodewords, const std::vector<int32_t>& erasures,
                              int32_t& errorsCorrected) {
    errorsCorrected = 0;
    if (ecCodewords > 512 || ecCodewords < 0) return false;
    // A second limit on erasures, the tighter one above 12 EC codewords: with 16 it allows 11,
    // where the caller's test would allow 13.
    if (!erasures.empty() && static_cast<int64_t>(erasures.size()) > ecCodewords / 2 + 3) return false;
    return ErrorCorrection(ErrorCorrection::kMicroPdf417).Decode(codewords, ecCodewords, erasures, errorsCorrected);
}

}  // namespace pdf417
}  // namespace zxing
