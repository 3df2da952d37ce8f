// The last steps of the Micro PDF417 deblur: rows from profiles when no count was learnt, the
// earlier attempts' cells decoded alone, and every cell read from the grey image and assembled.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "matrix/Result.h"
#include "pdf417/MicroPDF417Deblur.h"
#include "pdf417/MicroPDF417RowDemix.h"
#include "pdf417/MicroPdf417Layouts.h"

namespace velorin {
namespace qtx {

namespace {

// Blur (modules) from which the cells are read once more from the rows unmixed, and what is
// added to the measured blur for it.
constexpr float kUnmixBlur = 0.75f;
constexpr float kUnmixBlurMargin = 0.2f;

// The 99999 for an empty list exceeds any plausible width, so std::min in the width correction
// takes the other list's mean.
float MeanOrNone(const std::vector<float>& values) {
    if (values.empty()) return 99999.0f;
    float sum = 0.0f;
    for (float v : values) sum += v;
    return sum / static_cast<float>(values.size());
}

}  // namespace

// V is the codeword total, X the data codewords and P the corrected ones. Only a mean width at or
// below one module counts as misfit: cw = 34 gives a unit of 2, so a mean of 1.9 gives u = 5 and
// adds 50000 to the result, while a mean of 2.1 leaves u at 0.
float MicroDeblurConfidence(int V, int X, int P, const std::vector<float>& widths, float cw, float* misfit) {
    const float unit = cw / 17.0f;
    float u = 0.0f;
    if (!widths.empty() && unit > 0.0f) {
        float sum = 0.0f;
        for (float w : widths) sum += w;
        const float mean = sum / static_cast<float>(widths.size());
        if (mean <= unit) u = std::fabs(mean - unit) / unit * 100.0f;
    }
    if (misfit) *misfit = u;
    if (V <= 0) return 0.0f;
    // Falls linearly as the EC share grows: a share of 0.28 gives 100, a share of 0.64 gives 80.
    const float q = (static_cast<float>(V - X) / static_cast<float>(V) - 0.28f) / -0.36f * 20.0f + 100.0f;
    // The misfit is weighted by the share of codewords that needed no correction: V = 20, P = 5
    // and u = 4 give 3.
    const float e = static_cast<float>(V - P) * u / static_cast<float>(V);
    const int conf = zxing::BlendConfidence(q, e, 0.4f, 0.0f, 70.0f);
    return static_cast<float>(conf) + std::round(u) * 10000.0f;
}

// Compares the narrower of the two means with the module width m and corrects only when it is off
// by more than a fifth. With m = 5, bars of 3.5 and spaces of 6 give +1.5; bars of 6.5 and spaces
// of 3.5 give -1.5. Without bar samples there is no correction.
float MicroDeblurWidthCorrection(const std::vector<float>& bars, const std::vector<float>& spaces, float m) {
    const float o = MeanOrNone(bars), t = MeanOrNone(spaces);
    if (!(t > 0.0f) || bars.empty() || !(std::fabs(m - std::min(o, t)) > 0.2f * m)) return 0.0f;
    return o < t ? m - o : t - m;
}

VLRef<zxing::DecoderResult> MicroPDF417_Deblur::FindRowsAndDecode(VLMatrix& image, const VLPoint_<float> corners[4],
                                                                  int scale, int callerScale,
                                                                  std::vector<int>& boundaries,
                                                                  const MicroDeblurWork& work,
                                                                  PDF417DecodeSlots& slots) {
    PDF417PatternRecord sides;
    sides.startFound = work.left;
    sides.stopFound = work.right;
    PDF417RowGrid grid;
    if (!FindRowGridByProfiles(image, corners, scale, callerScale, boundaries, sides, grid))
        return VLRef<zxing::DecoderResult>();
    return ReadCellsAndDecode(image, boundaries, grid, work, slots);
}

// Works from the cell lists already in slots and reads no pixels here. It has to run before
// ReadCellsAndDecode for its failed lists to add votes there.
VLRef<zxing::DecoderResult> MicroPDF417_Deblur::DecodeWithCandidateGrid(PDF417DecodeSlots& slots, int R, int E,
                                                                        int ec) {
    ec = EcCountFor(E, R, ec);
    PDF417ValueGrid grid;
    // Three elements are the least a symbol has: a left RAP, one data column and a right RAP. A
    // negative ec means that no EC count could be settled.
    if (R < 1 || E < 3 || ec < 0 || !BuildBarcodeValueGrid(grid, R, E, E)) return VLRef<zxing::DecoderResult>();
    if (!slots.info) slots.info = new zxing::PDF417DecodeInfo();
    VLRef<zxing::DecoderResult> result = zxing::pdf417::AssembleMicroPdf417Codewords(
        slots.info->candidateRows, slots.info->candidateTable, slots.codewords, R, E, ec, m_cancel, nullptr,
        grid.rows->Data(), m_settings, m_stop, false);
    if (!result) {
        m_mergedRows = slots.info->candidateRows;
        m_mergedTable = slots.info->candidateTable;
    }
    return result;
}

// Collects votes for each cell from its edges, from the pattern bank if a blur was matched, and
// from a failed candidate-grid decode, then assembles the codewords. The image, the boundaries and
// members such as moduleWidth and profileLength are changed in place, so after a failure the
// caller does not have its former values back.
VLRef<zxing::DecoderResult> MicroPDF417_Deblur::ReadCellsAndDecode(VLMatrix& image, std::vector<int>& boundaries,
                                                                   const PDF417RowGrid& grid,
                                                                   const MicroDeblurWork& work,
                                                                   PDF417DecodeSlots& slots) {
    VLRef<zxing::DecoderResult> none;
    if (image.IsEmpty() || !(moduleWidth > 0.0f) || rows < 1 || dataColumns < 1) return none;
    // Narrow modules get twice the columns, so x measures double with them: a module of 3 becomes
    // 6 and a boundary at 40 moves to 80. The height is kept, which leaves the y values in grid
    // valid.
    if (moduleWidth < 4.0f) {
        cv::Mat wide;
        cv::resize(image.Mat(), wide, cv::Size(image.Cols() * 2, image.Rows()), 0, 0, cv::INTER_LINEAR);
        image.Mat() = wide;
        if (NeedExit()) return none;
        moduleWidth *= 2.0f;
        profileLength *= 2;
        for (int& b : boundaries) b *= 2;
    }
    const float m = moduleWidth;
    const int mi = static_cast<int>(m);
    // Leaves room for the one-module margin read on both sides of a cell: a length of 68 with mi =
    // 4 becomes 77.
    profileLength = std::max(profileLength, 0) + 2 * mi + 1;
    PDF417CellScratch cell;
    cell.Resize(profileLength);
    float table[13];
    for (int k = 0; k < 13; ++k) table[k] = static_cast<float>(k) * m;
    // Index of the first element read as a cell. 1 steps over a left side element; 0 is for
    // composite layouts, or when neither work.left nor bit 2 of indicatorSides is set.
    const int f = composite ? 0 : ((!work.left && !(indicatorSides & 2)) ? 0 : 1);
    const int inner = dataColumns;
    // The cells go to columns 1 to inner through col = i + 1 - f, so the reading below gives
    // columns 0 and inner + 1 no votes.
    const int width = inner + 2;
    // The layout gives the EC count nobody learnt and the cluster of the first row.
    zxing::pdf417::MicroPdf417Layout layout;
    if (!NearestLayout(columns, rows, &layout)) return none;
    ecLevel = EcCountFor(columns, rows, ecLevel);
    // The cluster follows the left RAP number: a layout starting at 8 gives (8 - 1) % 3 = 1, so
    // row 0 has cluster index 1 and row 2 has index 0.
    const int clusterShift = (layout.left - 1) % 3;
    // The table is stored row by row, so its length over the row count is its width. 0 switches
    // the merging off.
    const int mergedWidth = m_mergedRows && m_mergedTable && m_mergedRows->Length() > 0
                                ? m_mergedTable->Length() / m_mergedRows->Length()
                                : 0;

    const PDF417PatternBank* bank = matchedBlur > 0.0f ? &PDF417PatternBank::For(matchedBlur) : nullptr;
    // A blur near a module wide mixes the rows, two modules high, into each other: once the
    // cells fail, they are read again from the rows unmixed. The measured blur runs short of
    // the true one, and unmixing too little throws the cells further off than too much.
    const bool unmix = bank && matchedBlur >= kUnmixBlur && grid.lines > 2;
    // A second attempt needs a bank, and a bank ends the pass loop after one pass. The cells are
    // therefore read at most twice: again with a width correction, or again from unmixed rows,
    // never both.
    for (int attempt = 0; attempt < (unmix ? 2 : 1); ++attempt) {
    if (attempt == 1) {
        float height = 0.0f;
        int counted = 0;
        for (int i = 0; i < grid.columns; ++i) {
            // Columns whose first or last line is missing or out of order stay out of the mean row
            // height.
            const int top = grid.Line(0)[i].first, bottom = grid.Line(grid.lines - 1)[i].first;
            if (top < 0 || bottom <= top) continue;
            height += static_cast<float>(bottom - top) / static_cast<float>(grid.lines - 1);
            ++counted;
        }
        VLMatrix unmixed;
        // Turns the blur from modules into pixels, a module being half a row high: a blur of 0.8
        // plus 0.2 at a mean row height of 10 gives 5.
        if (counted == 0 || NeedExit() ||
            !DemixRows(image, grid, boundaries, (matchedBlur + kUnmixBlurMargin) * height / counted / 2.0f, unmixed))
            return none;
        image.Mat() = unmixed.Mat();
    }
    float correction = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
        PDF417ValueGrid values;
        values.Reset(rows, width);
        rowsInUse = std::min(rowsInUse, rows);
        std::vector<int> order(std::max(rowsInUse, 0));
        // Maps grid positions to symbol rows. With 11 rows in use, a mirrored symbol puts position
        // 0 at row 10; otherwise counting starts at firstRow, which can run past rows, hence the
        // range check on r below.
        for (int i = 0; i < rowsInUse; ++i)
            order[i] = (mirrorVote || rowsInUse < 1) ? rowsInUse - 1 - i : firstRow + i;
        std::vector<float> bars, spaces, measured;
        const size_t reserve = static_cast<size_t>(std::max(columns - 2, 0)) * rows * 2;
        bars.reserve(reserve);
        spaces.reserve(reserve);
        for (int pos = 0; pos + 1 < grid.lines && pos < rowsInUse; ++pos) {
            const int r = order[pos];
            for (int i = f; i < f + inner; ++i) {
                if (i == centreElement || i >= grid.columns || i + 1 >= static_cast<int>(boundaries.size())) continue;
                const int y0 = grid.Line(pos)[i].first, y1 = grid.Line(pos + 1)[i].first;
                if (y0 < 0) continue;
                if (CheapStop()) return none;
                const int x0 = boundaries[i], x1 = boundaries[i + 1];
                // A cell at the image's left edge or without height cannot be read on any pass.
                if (x0 < mi || mi + x1 < 0 || y0 < 1 || y0 == y1) return none;
                const int col = i + 1 - f;
                if (r < 0 || r >= rows || col >= width) continue;
                zxing::pdf417::BarcodeValue& value = (*values.rows)[r][col];
                // Without a lower line the pixels are not read, yet the cell can still take the
                // earlier attempts' votes below.
                if (y1 >= 0) {
                    cell.ClearCandidates();
                    if (LocateCodewordEdges(image, cell, std::min(y0, y1), std::max(y0, y1), x0 - mi, x1 + mi) >= 0) {
                        float fit = -1.0f;
                        // Runs with a bank too, because the widths gathered in measured feed the
                        // confidence. bars and spaces supply the correction for the second pass.
                        RefineCodewordEdges(cell.gradient.data(), cell.cores, table, &value, correction,
                                            r + clusterShift, cell.edges, bars, spaces, cell.candidates,
                                            cell.ambiguity, &fit, nullptr);
                        if (fit > 0.0f) measured.push_back(fit);
                    }
                }
                // The cluster is passed as 0, 3 or 6: row 4 with a shift of 1 gives (5 % 3) * 3 =
                // 6.
                if (bank && y1 >= 0)
                    MatchCodewordCell(image, *bank, boundaries, i, std::min(y0, y1), std::max(y0, y1),
                                      ((r + clusterShift) % 3) * 3, value);
                // Earlier votes are merged only where the reading left no vote or several; a
                // single one stands.
                if (mergedWidth > 0 && value.GetVotes().size() != 1 && r < m_mergedRows->Length() &&
                    col < mergedWidth) {
                    std::vector<zxing::pdf417::BarcodeCandidate> votes;
                    for (const zxing::PDF417CandidateRecord& c :
                         m_mergedTable->Data()[static_cast<size_t>(r) * mergedWidth + col])
                        votes.push_back({c.value, c.voteCount, c.symbol});
                    value.MergeCandidates(votes);
                }
            }
        }
        // Each pass assembles into its own slots, so the caller's lists are replaced only by a
        // successful result.
        PDF417DecodeSlots local;
        VLRef<zxing::DecoderResult> result = zxing::pdf417::AssembleMicroPdf417Codewords(
            local.info->candidateRows, local.info->candidateTable, local.codewords, rows, width, ecLevel, m_cancel,
            nullptr, values.rows->Data(), m_settings, m_stop, false);
        if (result) {
            const float confidence =
                MicroDeblurConfidence(result->GetCodewordCount(), result->dataCodewordCount,
                                      result->GetErrorsCorrected(), measured, codewordWidth, nullptr);
            result->pdf417Confidence = confidence;
            result->pdf417SecondConfidence = confidence;
            result->pdf417Rows = rowsInUse;
            result->pdf417Columns = columns;
            slots.info = local.info;
            slots.codewords = local.codewords;
            return result;
        }
        // The matched cells do not depend on the bar-width correction.
        if (pass == 1 || bank || NeedExit()) break;
        correction = MicroDeblurWidthCorrection(bars, spaces, m);
        // With a correction of 0 the second pass would only repeat the first.
        if (correction == 0.0f) break;
    }
    if (NeedExit()) return none;
    }
    return none;
}

}  // namespace qtx
}  // namespace velorin
