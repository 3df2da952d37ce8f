/*
 * Turns the votes collected for each cell of one PDF417 symbol into a decoded result. DecodeSymbol
 * hands a detection result to Decode, which builds a matrix of cells, flattens its data columns
 * row by row into one codeword list, and notes the cells with no reading (erasures) and with
 * several (ambiguous). The list then goes through error correction, a length check and the bit
 * stream parser. When the leading values fail, an ambiguity search tries alternatives through the
 * same steps. The codeword list belongs to the caller, and Decode reuses what it finds there, so
 * DecodeSymbol clears it first. Failure and cancellation both come back as a null result.
 */
#include "pdf417/PDF417ScanningDecoder.h"

#include <algorithm>

#include "pdf417/AmbiguitySearch.h"
#include "pdf417/PDF417BitStreamParser.h"
#include "pdf417/PrimeFieldReedSolomon.h"

namespace zxing {
namespace pdf417 {

using velorin::VLArray;
using velorin::VLRef;

namespace {

// The cancel record counts only together with a context.
bool Cancelled(const PDF417CancelRecord* cancel, const void* context) {
    // With a null context the record is ignored even when bDone is set, so a caller that wants to
    // cancel must pass both.
    return cancel && context && cancel->bDone;
}

// A null region never stops the work.
bool RegionStops(velorin::VLContourImgBase* region) { return region && region->IsStopRequested(); }

// New candidate and position tables of rows x columns cells, with their row pointers.
void ReplaceTables(PDF417DecodeInfo& info, int32_t rows, int32_t columns) {
    // The row pointers point into the flat tables, so tables and pointers are replaced together;
    // keeping old pointers with a new table would leave them dangling. The column count here
    // includes the two row indicator columns.
    const int32_t cells = rows * columns;
    info.candidateTable = VLRef<VLArray<PDF417CandidateCell>>(new VLArray<PDF417CandidateCell>(cells));
    info.candidateRows = VLRef<VLArray<PDF417CandidateCell*>>(new VLArray<PDF417CandidateCell*>(rows));
    info.positionTable = VLRef<VLArray<PDF417PositionCell>>(new VLArray<PDF417PositionCell>(cells));
    info.positionRows = VLRef<VLArray<PDF417PositionCell*>>(new VLArray<PDF417PositionCell*>(rows));
    for (int32_t r = 0; r < rows; ++r) {
        (*info.candidateRows)[static_cast<size_t>(r)] = info.candidateTable->Data() + static_cast<size_t>(r) * columns;
        (*info.positionRows)[static_cast<size_t>(r)] = info.positionTable->Data() + static_cast<size_t>(r) * columns;
    }
}

// The cell's candidates, also written into the decode info's cells.
std::vector<BarcodeCandidate> CellCandidates(BarcodeValue& cell, PDF417CandidateCell& candidates,
                                             PDF417PositionCell& positions) {
    // ranked and rankedPositions run in parallel, and so do the two cells written here: entry i of
    // each belongs to the same candidate.
    std::vector<BarcodeCandidate> ranked;
    std::vector<PositionList> rankedPositions;
    cell.GetValues(&ranked, &rankedPositions);
    candidates.clear();
    positions.clear();
    for (size_t i = 0; i < ranked.size(); ++i) {
        candidates.push_back({ranked[i].value, ranked[i].count, ranked[i].symbol});
        std::vector<PDF417ReadPosition> list;
        // A candidate without recorded positions still gets an empty list, which keeps the later
        // entries aligned.
        if (i < rankedPositions.size()) {
            list.reserve(rankedPositions[i].size());
            for (const auto& p : rankedPositions[i]) list.push_back({p.first, p.second});
        }
        positions.push_back(std::move(list));
    }
    return ranked;
}

}  // namespace

// Level 0 gives 2, level 2 gives 8 and level 8 gives 512. The level must not be negative, since
// the shift would be undefined.
int32_t GetNumberOfECCodewords(int32_t ecLevel) { return 2 << ecLevel; }

// The matrix has two sources. With a detection result it is built here, and the rows and columns
// arguments are overwritten; otherwise valueMatrixRows is used with the sizes given. In both cases
// columns counts the two row indicator columns.
VLRef<DecoderResult> PDF417ScanningDecoder::Decode(const VLRef<velorin::VLMatrix>& image, PDF417DecodeInfo& info,
                                                   CodewordList& codewords, int32_t rows, int32_t columns,
                                                   int32_t ecLevel, const PDF417CancelRecord* cancel,
                                                   int32_t heightHint, DetectionResult* detectionResult,
                                                   BarcodeValue* const* valueMatrixRows, const void* context,
                                                   velorin::VLContourImgBase* region, bool readerFlag,
                                                   const ElementWidthLists* elementWidths) {
    // A level past 8 has more check codewords than any symbol holds.
    if (ecLevel < 0 || ecLevel > 8) return VLRef<DecoderResult>();
    std::vector<BarcodeValue*> ownRows;
    std::vector<BarcodeValue> ownCells;
    BarcodeValue* const* matrix = valueMatrixRows;
    // Stays -1 unless a height hint comes without a detection result.
    int32_t perRowHeight = -1;
    if (detectionResult) {
        CreateBarcodeMatrix(*detectionResult, ownRows, ownCells);
        rows = detectionResult->GetBarcodeRowCount();
        columns = detectionResult->GetBarcodeColumnCount() + 2;
        matrix = ownRows.data();
        // Runs before the cells are flattened, so that a change it makes to the first data cell
        // reaches the codeword list.
        if (!AdjustCodewordCount(*detectionResult, matrix)) return VLRef<DecoderResult>();
    } else if (heightHint > 0 && rows > 0) {
        perRowHeight = heightHint / rows;
    }
    // Three columns are the least: two row indicators and one data column.
    if (rows < 1 || columns < 3 || !matrix) return VLRef<DecoderResult>();
    const int32_t dataColumns = columns - 2;

    // resize keeps the entries already present and zeroes only the new ones. That is how values
    // from an earlier reading of the same symbol survive into this one.
    codewords.resize(static_cast<size_t>(rows) * static_cast<size_t>(dataColumns), CodewordEntry{0, 0});
    std::vector<int32_t> erasures;
    std::vector<int32_t> ambiguousIndexes;
    std::vector<velorin::DecodedBytesCandidate> records;
    int32_t mostCandidates = 0;
    ReplaceTables(info, rows, columns);

    for (int32_t r = 0; r < rows; ++r) {
        // The region is asked once per row, the cancel record once per cell.
        if (RegionStops(region)) return VLRef<DecoderResult>();
        // The first and last columns hold row indicators, which carry no data codewords, so they
        // are left out.
        for (int32_t j = 1; j <= columns - 2; ++j) {
            if (Cancelled(cancel, context)) return VLRef<DecoderResult>();
            const std::vector<BarcodeCandidate> candidates =
                CellCandidates(matrix[r][j], (*info.candidateRows)[static_cast<size_t>(r)][j],
                               (*info.positionRows)[static_cast<size_t>(r)][j]);
            // With 3 data columns, row 2 and j = 1 give index 2 * 3 + 0 = 6.
            const int32_t idx = r * dataColumns + (j - 1);
            CodewordEntry& entry = codewords[static_cast<size_t>(idx)];
            if (candidates.size() == 1) {
                entry = {candidates[0].value, candidates[0].symbol};
            } else if (candidates.size() > 1) {
                // The largest candidate count of a single cell; less one, it becomes the number of
                // levels for the ambiguity search.
                mostCandidates = std::max(mostCandidates, static_cast<int32_t>(candidates.size()));
                entry = {candidates[0].value, candidates[0].symbol};
                ambiguousIndexes.push_back(idx);
                std::vector<int32_t> values;
                for (const BarcodeCandidate& c : candidates) values.push_back(c.value);
                // The record keeps all values of the cell, the runner-up's count as its score, and
                // an ordinal equal to the cell's place in ambiguousIndexes. The ordinal is needed
                // because the records are sorted below while ambiguousIndexes is not.
                records.emplace_back(std::move(values), candidates[1].count, static_cast<int32_t>(records.size()));
            } else if (idx == 0) {
                // The first codeword is the symbol's length, which can be computed, so it is not
                // spent as an erasure.
                entry.symbol = 0;
            } else if (entry.value != 0) {
                // A value an earlier reading left here stands in for the unread cell.
                entry.symbol = 0;
            } else {
                // A kept value of 0 cannot be told from an unread cell, so it lands here too.
                erasures.push_back(idx);
            }
        }
    }
    // The length counts the data codewords including itself. With 10 rows, 4 data columns and
    // level 2 it is 40 - 8 = 32.
    if (codewords[0].value == 0) codewords[0].value = rows * dataColumns - GetNumberOfECCodewords(ecLevel);

    // Cells whose second value got the most votes come first; the stable sort leaves equal scores
    // in cell order.
    std::stable_sort(records.begin(), records.end(),
                     [](const velorin::DecodedBytesCandidate& a, const velorin::DecodedBytesCandidate& b) {
                         return a.score > b.score;
                     });
    // Without an ambiguous cell the level count is -1, which rules out the search.
    VLRef<DecoderResult> result = DecodeFromAmbiguousValues(ecLevel, mostCandidates - 1, codewords, erasures,
                                                            ambiguousIndexes, records, cancel, context, region,
                                                            readerFlag);
    if (!result) return result;

    // Can be true only with a detection result; a matrix supplied by the caller gives false.
    const bool rtl = detectionResult && !detectionResult->GetHasLeftRowIndicator();
    const int32_t confidence =
        RateDecodedSymbol(*result, codewords, dataColumns, matrix, info.candidateRows->Data(), image.Get(),
                          elementWidths, perRowHeight, rtl, ecLevel, static_cast<int32_t>(erasures.size()));
    result->pdf417Confidence = static_cast<float>(confidence);
    result->pdf417SecondConfidence = static_cast<float>(confidence);
    return result;
}

// Lets each codeword vote in the cell of its row and column. The row pointers refer to the storage
// of cells, so cells must outlive them and must not be resized while they are in use.
void PDF417ScanningDecoder::CreateBarcodeMatrix(DetectionResult& detectionResult, std::vector<BarcodeValue*>& rows,
                                                std::vector<BarcodeValue>& cells) {
    const int32_t rowCount = std::max(detectionResult.GetBarcodeRowCount(), 0);
    const int32_t columnCount = detectionResult.GetBarcodeColumnCount() + 2;
    cells.assign(static_cast<size_t>(rowCount) * static_cast<size_t>(columnCount), BarcodeValue());
    rows.assign(static_cast<size_t>(rowCount), nullptr);
    for (int32_t r = 0; r < rowCount; ++r) rows[static_cast<size_t>(r)] = cells.data() + static_cast<size_t>(r) * columnCount;
    // Returning here also protects the division by rowCount below.
    if (rowCount == 0) return;

    const DetectionResultColumns columns = detectionResult.GetAdjustedColumns();
    // Must come before the voting loop, which reads the row number of each codeword, indicators
    // included.
    if (!detectionResult.IsMicro() && !columns.empty())
        detectionResult.FillIndicatorRowNumbers(columns.front(), columns.back(), rowCount);

    // Without a known row height the bounding box is divided evenly: 300 pixels over 30 rows give
    // 10. If the height is still 0, unplaced readings are dropped.
    int32_t rowHeight = detectionResult.GetRowHeight();
    if (rowHeight <= 0) {
        const VLRef<BoundingBox>& box = detectionResult.GetBoundingBox();
        rowHeight = box ? (box->GetMaxY() - box->GetMinY()) / rowCount : 0;
    }
    // The column list may be shorter or longer than the matrix is wide; neither may be overrun.
    const int32_t last = std::min<int32_t>(columnCount, static_cast<int32_t>(columns.size()));
    for (int32_t c = 0; c < last; ++c) {
        const VLRef<DetectionResultColumn>& column = columns[static_cast<size_t>(c)];
        if (!column) continue;
        // Running number of the readings counted in this column, from 1; empty slots and dropped
        // readings do not advance it. With a row height of 10, an unplaced reading that is number
        // 25 goes to row 2.
        int32_t m = 1;
        for (const VLRef<Codeword>& cw : column->GetCodewords()) {
            if (!cw) continue;
            const int32_t row = cw->GetRowNumber();
            if (row >= 0 && row < rowCount) {
                rows[static_cast<size_t>(row)][c].SetValue(cw->GetValue(), cw->GetSymbol(), cw->GetStartX(),
                                                           cw->GetImageRow());
            } else if (rowHeight > 0) {
                // Unplaced readings count towards the cell their image row falls in, under a key no
                // candidate takes: they only weigh against the placed ones.
                const int32_t at = std::min(m / rowHeight, rowCount - 1);
                rows[static_cast<size_t>(at)][c].SetValue(cw->GetSymbol(), -1, cw->GetStartX(), cw->GetImageRow());
            } else {
                continue;
            }
            ++m;
        }
    }
}

bool PDF417ScanningDecoder::AdjustCodewordCount(const DetectionResult& detectionResult, BarcodeValue* const* rows) {
    // The cell rows[0][1] exists only with at least one row and one data column.
    if (!rows || detectionResult.GetBarcodeRowCount() < 1 || detectionResult.GetBarcodeColumnCount() < 1) return false;
    // The qualifier is needed: without it the member function of the same name would hide the free
    // one.
    return pdf417::AdjustCodewordCount(rows[0][1], detectionResult.GetBarcodeColumnCount(),
                                       detectionResult.GetBarcodeRowCount(), detectionResult.GetBarcodeECLevel());
}

VLRef<DecoderResult> PDF417ScanningDecoder::DecodeFromAmbiguousValues(
    int32_t ecLevel, int32_t levels, CodewordList& codewords, const std::vector<int32_t>& erasures,
    const std::vector<int32_t>& ambiguousIndexes, const std::vector<velorin::DecodedBytesCandidate>& records,
    const PDF417CancelRecord* cancel, const void* context, velorin::VLContourImgBase* region, bool readerFlag) {
    // Two check codewords are held back from the erasures: level 2 has 8, so at most 6 cells may
    // be unread, and level 0 allows none.
    if (static_cast<int64_t>(erasures.size()) > GetNumberOfECCodewords(ecLevel) - 2 || codewords.size() >= 926 ||
        Cancelled(cancel, context) || RegionStops(region))
        return VLRef<DecoderResult>();
    // The leading values are tried first; the search runs only if they fail and some cell has an
    // alternative.
    VLRef<DecoderResult> first = DecodeCodewords(codewords, ecLevel, erasures, readerFlag);
    if (first || levels <= 0 || ambiguousIndexes.empty()) return first;

    AmbiguitySearch search(levels, codewords, ambiguousIndexes, records);
    // Trials use the same erasures and pass the same correction and length checks as the first
    // attempt. The second callback lets a cancel or a region stop end the search.
    return search.Run([&](CodewordList& list) { return DecodeCodewords(list, ecLevel, erasures, readerFlag); },
                      [&]() { return Cancelled(cancel, context) || RegionStops(region); });
}

// Correction comes before the length check because the length codeword may itself be misread. A
// failing step ends the attempt with null.
VLRef<DecoderResult> PDF417ScanningDecoder::DecodeCodewords(CodewordList& codewords, int32_t ecLevel,
                                                            const std::vector<int32_t>& erasures, bool readerFlag) {
    if (codewords.empty() || ecLevel < 0 || ecLevel > 8) return VLRef<DecoderResult>();
    // The same number as GetNumberOfECCodewords gives: 16 for level 3.
    const int32_t numEC = 1 << (ecLevel + 1);
    int32_t corrected = 0;
    if (!CorrectErrors(codewords, erasures, numEC, corrected)) return VLRef<DecoderResult>();
    if (!VerifyCodewordCount(codewords, numEC)) return VLRef<DecoderResult>();
    VLRef<DecoderResult> result = DecodePdf417Codewords(codewords, ecLevel, 0, false, readerFlag);
    if (!result) return result;
    const int32_t length = static_cast<int32_t>(codewords.size());
    result->SetCodewordCount(length);
    result->SetErrorsCorrected(corrected);
    result->SetErasures(static_cast<int32_t>(erasures.size()));
    result->dataCodewordCount = length - numEC;
    return result;
}

bool PDF417ScanningDecoder::CorrectErrors(CodewordList& codewords, const std::vector<int32_t>& erasures,
                                          int32_t numECCodewords, int32_t& errorsCorrected) {
    errorsCorrected = 0;
    if (numECCodewords >= 513) return false;
    // A second limit on erasures. For 32 check codewords it is 19, well below the 30 that
    // DecodeFromAmbiguousValues lets through; from level 3 upwards this is the stricter of the
    // two.
    if (!erasures.empty() && static_cast<int64_t>(erasures.size()) > numECCodewords / 2 + 3) return false;
    return ErrorCorrection(ErrorCorrection::kPdf417).Decode(codewords, numECCodewords, erasures, errorsCorrected);
}

// Accepts a length from 1 up to the size of the list, and fills in a length of 0.
bool PDF417ScanningDecoder::VerifyCodewordCount(CodewordList& codewords, int32_t numECCodewords) {
    if (codewords.size() < 4) return false;
    const int32_t length = static_cast<int32_t>(std::min<size_t>(codewords.size(), INT32_MAX));
    const int32_t n = codewords[0].value;
    if (n > length || n < 0) return false;
    if (n == 0) {
        // Otherwise the length computed next would be zero or negative.
        if (numECCodewords >= length) return false;
        codewords[0] = {length - numECCodewords, 0};
    }
    return true;
}

VLRef<DecoderResult> PDF417ScanningDecoder::DecodeSymbol(const VLRef<velorin::VLMatrix>& image,
                                                         const std::vector<VLRef<ResultPoint>>& corners,
                                                         DetectionResult& detectionResult, CodewordList& codewords,
                                                         PDF417DecodeInfo& decodeInfo, const void* context,
                                                         const PDF417CancelRecord* cancel,
                                                         velorin::VLContourImgBase* region) {
    // Values left from another symbol would stand in for this one's unread cells.
    codewords.clear();
    const int32_t rows = detectionResult.GetBarcodeRowCount();
    const int32_t columns = detectionResult.GetBarcodeColumnCount();
    // The height hint of -1 and the null matrix make Decode work from the detection result alone.
    VLRef<DecoderResult> result = Decode(image, decodeInfo, codewords, rows, columns + 2,
                                         detectionResult.GetBarcodeECLevel(), cancel, -1, &detectionResult, nullptr,
                                         context, region, detectionResult.GetReaderFlag(), nullptr);
    if (result) return result;

    auto present = [&](size_t i) { return i < corners.size() && corners[i]; };
    // From here on the result is null. Orientation is judged only if the inner top corner of the
    // start or stop pattern was found.
    if (!present(4) && !present(6)) return result;
    // The flag is only ever set here, never cleared, so a value from an earlier call stays.
    if (IsUpsideDown(detectionResult)) decodeInfo.upsideDown = 1;
    return result;
}

// Row numbers grow downwards in an upright symbol, so smaller ones at the bottom than at the top
// mean it is turned. The second indicator column is consulted only if the first is missing or
// empty.
bool PDF417ScanningDecoder::IsUpsideDown(const DetectionResult& detectionResult) {
    const auto indicators = detectionResult.GetRowIndicatorColumns();
    VLRef<DetectionResultRowIndicatorColumn> column = indicators.first;
    if (!column || column->GetCodewords().empty()) column = indicators.second;
    if (!column || column->GetCodewords().empty()) return false;

    // The median row of the first readings against that of the last ones.
    const CodewordSlots& slots = column->GetCodewords();
    // A tenth of the slots, but at least 5: 200 slots give 20, 30 slots give 5.
    const size_t k = static_cast<size_t>(std::max(slots.size() * 0.1, 5.0));
    // Both ends collect the same number of decoded readings, so if fewer than k exist, both lists
    // keep equally many zeros.
    std::vector<int32_t> top(k, 0), bottom(k, 0);
    size_t taken = 0;
    for (auto it = slots.begin(); it != slots.end() && taken < k; ++it)
        if (IsDecoded(*it)) top[taken++] = (*it)->GetRowNumber();
    taken = 0;
    for (auto it = slots.rbegin(); it != slots.rend() && taken < k; ++it)
        if (IsDecoded(*it)) bottom[taken++] = (*it)->GetRowNumber();
    std::sort(top.begin(), top.end());
    std::sort(bottom.begin(), bottom.end());
    // Medians keep a few misread rows from deciding. With k = 5, top rows 20, 21, 21, 22, 22 and
    // bottom rows 2, 2, 3, 3, 4 compare 3 with 21 and give true; equal medians give false.
    return bottom[k / 2] < top[k / 2];
}

void PDF417ScanningDecoder::DecodeSymbolInto(const VLRef<velorin::VLMatrix>& image,
                                             const std::vector<VLRef<ResultPoint>>& corners,
                                             DetectionResult& detectionResult, CodewordList& codewords,
                                             PDF417DecodeInfo& decodeInfo, const void* context,
                                             const PDF417CancelRecord* cancel, velorin::VLContourImgBase* region,
                                             VLRef<DecoderResult>& result) {
    // The caller's result is replaced even on failure, when it becomes null.
    result = DecodeSymbol(image, corners, detectionResult, codewords, decodeInfo, context, cancel, region);
}

}  // namespace pdf417
}  // namespace zxing
