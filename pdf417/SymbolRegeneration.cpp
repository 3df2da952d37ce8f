/*
 * Redraws a decoded symbol row by row, advancing an x position through patterns of known width.
 * CellPattern and IndicatorPattern choose what to draw, preferring a pattern kept from the reading
 * and falling back to the standard table, and Draw sets the bars. Both public functions step the
 * cluster through 0, 3 and 6 along the rows and take data codewords through one running index, so
 * the codeword list must be in row order. Dimensions or start values they reject give a null
 * reference before a matrix is allocated.
 */
#include "pdf417/SymbolRegeneration.h"

#include "pdf417/MicroPdf417Layouts.h"
#include "pdf417/PDF417CodewordTables.h"

namespace zxing {
namespace pdf417 {

using velorin::VLRef;

namespace {

// The highest of the 17 bits is the first module: 0x1FEA8 draws eight bars, then single modules
// alternating space and bar, and ends with three spaces.
constexpr int32_t kStartPattern = 0x1FEA8;  // 17 modules
constexpr int32_t kStopPattern = 0x3FA29;   // 18 modules

// Writes the pattern's bits, the first module from the highest bit; returns the next module.
size_t Draw(BitMatrix& matrix, size_t x, size_t y, int32_t pattern, int32_t modules) {
    // A pattern of 0 sets nothing but still moves x by the full module count, so a cell without a
    // pattern becomes a gap and the rest of the row stays aligned.
    for (int32_t k = modules - 1; k >= 0; --k, ++x)
        if ((pattern >> k) & 1) matrix.Set(x, y);
    return x;
}

// The table lookup runs past 928 into the next cluster's entries: a value outside the table
// draws as spaces instead.
int32_t StandardPattern(int32_t value, int32_t cluster) {
    return value >= 0 && value < kPdf417CodewordCount ? LookupSymbolForCodeword(value, cluster) : 0;
}

// The first measured pattern of the value in the cell; 0 when the cell has none.
int32_t MeasuredPattern(const PDF417CandidateCell* const* candidateRows, int32_t row, int32_t column, int32_t value) {
    if (!candidateRows || !candidateRows[row]) return 0;
    for (const PDF417CandidateRecord& c : candidateRows[row][column])
        if (c.value == value) return c.symbol;
    return 0;
}

// Tries the cell's own symbol, then a measured candidate of the same value, then the table entry
// for the row's cluster. An index past the end gives 0, so a short list leaves its last cells as
// spaces.
int32_t CellPattern(const CodewordList& cells, size_t index, const PDF417CandidateCell* const* candidateRows,
                    int32_t row, int32_t column, int32_t cluster) {
    if (index >= cells.size()) return 0;
    const CodewordEntry& cell = cells[index];
    if (cell.symbol != 0) return cell.symbol;
    const int32_t measured = MeasuredPattern(candidateRows, row, column, cell.value);
    return measured != 0 ? measured : StandardPattern(cell.value, cluster);
}

// The measured pattern of an indicator value in the column's slots from `first` on.
int32_t IndicatorPattern(const DetectionResultColumn* column, size_t first, int32_t value, int32_t cluster) {
    // Value and bucket must both match, because a value has a different pattern in each cluster. A
    // null column or no match falls through to the table.
    if (column)
        for (size_t s = first; s < column->GetCodewords().size(); ++s) {
            const Codeword* cw = column->GetCodewords()[s].Get();
            if (cw && cw->GetSymbol() > 0 && cw->GetValue() == value && cw->GetBucket() == cluster)
                return cw->GetSymbol();
        }
    return StandardPattern(value, cluster);
}

}  // namespace

VLRef<BitMatrix> RegeneratePdf417Matrix(DetectionResult* detectionResult,
                                        const PDF417CandidateCell* const* candidateRows, const CodewordList& cells,
                                        int32_t columns, int32_t rows, int32_t ecLevel) {
    if (columns < 0 || rows < 0) return VLRef<BitMatrix>();
    // Start pattern and both indicators take 17 modules each and the stop pattern 18, together 69;
    // three data columns give 51 + 69 = 120.
    const size_t width = 17 * static_cast<size_t>(columns) + 69;
    VLRef<BitMatrix> matrix(new BitMatrix(width, static_cast<size_t>(rows)));
    VLRef<DetectionResultColumn> leftColumn, rightColumn;
    size_t leftSlots = 0, slotsPerRow = 0;
    if (detectionResult) {
        const DetectionResultColumns adjusted = detectionResult->GetAdjustedColumns();
        if (!adjusted.empty()) {
            leftColumn = adjusted.front();
            rightColumn = adjusted.back();
        }
        leftSlots = leftColumn ? leftColumn->GetCodewords().size() : 0;
        // Gives each row an equal share of the left column's slots, 90 slots over 30 rows being 3
        // per row. The test avoids a division by zero rows.
        slotsPerRow = rows > 0 ? leftSlots / static_cast<size_t>(rows) : 0;
    }
    int32_t cluster = 0;
    size_t next = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const size_t y = static_cast<size_t>(r);
        size_t x = Draw(*matrix, 0, y, kStartPattern, 17);
        const int32_t leftValue = RowIndicatorValue(r, cluster, columns, rows, ecLevel, true);
        // The left search begins at the row's own slots, so a match from an earlier row is not
        // taken: with 3 slots per row, row 4 starts at slot 12. The right search begins at slot 0.
        const size_t from = static_cast<size_t>(r) * slotsPerRow;
        x = Draw(*matrix, x, y,
                 detectionResult && from < leftSlots ? IndicatorPattern(leftColumn.Get(), from, leftValue, cluster)
                                                     : StandardPattern(leftValue, cluster),
                 17);
        // The candidate column is k + 1 because column 0 of the grid lies before the data columns;
        // next runs on across rows.
        for (int32_t k = 0; k < columns; ++k, ++next)
            x = Draw(*matrix, x, y, CellPattern(cells, next, candidateRows, r, k + 1, cluster), 17);
        const int32_t rightValue = RowIndicatorValue(r, cluster, columns, rows, ecLevel, false);
        x = Draw(*matrix, x, y,
                 detectionResult ? IndicatorPattern(rightColumn.Get(), 0, rightValue, cluster)
                                 : StandardPattern(rightValue, cluster),
                 17);
        Draw(*matrix, x, y, kStopPattern, 18);
        cluster = (cluster + 3) % 9;
    }
    return matrix;
}

VLRef<BitMatrix> RegenerateMicroPdf417Matrix(const DetectionResult* detectionResult,
                                             const PDF417CandidateCell* const* candidateRows,
                                             const CodewordList& codewords, int32_t gridColumns, int32_t rows,
                                             int32_t rapStarts) {
    if (detectionResult) rapStarts = detectionResult->GetRapStarts();
    const int32_t L = (rapStarts >> 16) & 0xFF, C = (rapStarts >> 8) & 0xFF, R = rapStarts & 0xFF;
    // Grid position of the centre pattern. The -1 matches no m, so one- and two-column symbols
    // draw no centre and their C is not checked.
    const int32_t centre = gridColumns == 4 ? 2 : gridColumns == 5 ? 3 : -1;
    const bool known = gridColumns == 1 || gridColumns == 2 || centre > 0;
    if (!known || rows < 0 || L < 1 || L > 52 || R < 1 || R > 52 || (centre > 0 && (C < 1 || C > 52)))
        return VLRef<BitMatrix>();
    // Two 10-module side patterns and the final bar make 21. With a centre, one grid column takes
    // 10 modules instead of 17, hence 14: four columns give 68 + 14 = 82.
    const size_t width = static_cast<size_t>(gridColumns) * 17 + (gridColumns < 4 ? 21 : 14);
    VLRef<BitMatrix> matrix(new BitMatrix(width, static_cast<size_t>(rows)));
    // L = 5 gives (4 % 3) * 3 = 3, and the following rows take 6, 0 and 3.
    int32_t cluster = ((L - 1) % 3) * 3;
    size_t next = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const size_t y = static_cast<size_t>(i);
        // Row address patterns run from 1 to 52 and wrap: L = 51 gives 51, 52, 1.
        size_t x = Draw(*matrix, 0, y, SideRapPattern((i + L - 1) % 52 + 1), 10);
        // m counts the centre column, as the candidate grid does, while next moves only on data
        // cells.
        for (int32_t m = 1; m <= gridColumns; ++m) {
            if (m == centre)
                x = Draw(*matrix, x, y, CentreRapPattern((i + C - 1) % 52 + 1), 10);
            else
                x = Draw(*matrix, x, y, CellPattern(codewords, next++, candidateRows, i, m, cluster), 17);
        }
        x = Draw(*matrix, x, y, SideRapPattern((i + R - 1) % 52 + 1), 10);
        Draw(*matrix, x, y, 1, 1);  // termination bar
        cluster = (cluster + 3) % 9;
    }
    return matrix;
}

}  // namespace pdf417
}  // namespace zxing
