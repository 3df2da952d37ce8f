// Reading a segmented PDF417 symbol: the row indicators when the level is unknown, then every
// data cell voted and the grid decoded; one more pass with a bar-width correction when the
// narrow elements measured clearly off one module.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {
// Below this blur (sigma, modules) the edges read the cells.
constexpr float kMatchedBlur = 0.45f;
}  // namespace

// Packs two scores into one integer: the decoder's confidence in the low digits and, in units of
// 10000, how far the mean fit error lies below one module, in percent, scaled by the share of
// codewords that needed no correction. With a codeword width of 170 a module is 10; a mean of 2
// gives 80, and 10 corrected out of 100 leaves 72, so a confidence of 55 returns 720055. A mean
// above one module scores 0.
int DeblurSecondConfidence(float confidence, float fitMean, float codewordWidth, int codewords, int corrected) {
    const float unit = codewordWidth / 17.0f;
    float quality = 0.0f;
    if (unit > 0.0f && fitMean <= unit) quality = std::fabs(fitMean - unit) / unit * 100.0f;
    const int term = codewords > 0 ? static_cast<int>(quality * static_cast<float>(codewords - corrected) /
                                                      static_cast<float>(codewords))
                                   : 0;
    return static_cast<int>(confidence) + 10000 * term;
}

// Averages the smaller half of each list, taken as the one-module elements, and returns the shift
// that brings the narrower kind back to m: positive when bars are narrow, negative when spaces
// are. With m = 6, bars at 4 and spaces at 8 give 2; swapped, they give -2. Zero means no
// correction. The lists come by value because they are sorted here.
float NarrowWidthCorrection(std::vector<float> bars, std::vector<float> spaces, float m) {
    std::sort(bars.begin(), bars.end());
    std::sort(spaces.begin(), spaces.end());
    auto lowHalfMean = [](const std::vector<float>& v) {
        const size_t h = v.size() / 2;
        // Fewer than two values have no lower half; the huge mean keeps that list from being
        // chosen as the narrow one.
        if (h == 0) return 99999.0f;
        float s = 0.0f;
        for (size_t i = 0; i < h; ++i) s += v[i];
        return s / static_cast<float>(h);
    };
    const float e = lowHalfMean(bars), s = lowHalfMean(spaces);
    if (s <= 0.0f || bars.size() < 2) return 0.0f;
    // A deviation of up to a fifth of a module counts as measurement noise.
    if (std::fabs(m - std::min(e, s)) <= 0.2f * m) return 0.0f;
    return e < s ? m - e : s - m;
}

// Each indicator row casts one vote per field it carries, and the winners over both sides give
// columns, rows and level. False is returned only when NeedExit asks to stop; a failed reading
// still returns true, with the level left or set to -1, so the caller must test the level. May
// also set mirrorVote.
bool PDF417_Deblur::ReadRowIndicators(const VLMatrix& image, const std::vector<int>& boundaries,
                                      const PDF417RowGrid& grid, bool left, bool right, PDF417CellScratch& cell,
                                      float correction, std::vector<float>& narrowBars,
                                      std::vector<float>& narrowSpaces, const float* table, int* outColumns,
                                      int* outRows, int* outLevel) {
    struct StripVote {
        int value;
        int cluster;
        int count;
    };
    std::map<int, int> columnTable, levelTable, baseTable, remainderTable;
    std::vector<int> upper, lower;
    const int R = rowsInUse, C = columns;
    const int m = static_cast<int>(moduleWidth);
    // Half the rows, rounded up: of 5 rows, the first 3 count as upper.
    const int H = static_cast<int>(R * 0.5 + 0.5);
    for (int side = 0; side < 2; ++side) {
        if ((side == 0 && !left) || (side == 1 && !right)) continue;
        const int g = side == 0 ? 0 : C - 1;
        if (g < 0 || g + 1 >= static_cast<int>(boundaries.size()) || g >= grid.columns) continue;
        for (int p = 0; p < R && p + 1 < grid.lines; ++p) {
            if (NeedExit()) return false;
            const int y0 = grid.Line(p)[g].first, y1 = grid.Line(p + 1)[g].first;
            // Two lines at the same height end the reading; the outputs keep the values the caller
            // gave them.
            if (y0 == y1) {
                ecLevel = -1;
                return true;
            }
            if (y0 < 0 || y1 < 0) continue;
            cell.ClearCandidates();
            if (LocateCodewordEdges(image, cell, std::min(y0, y1), std::max(y0, y1), boundaries[g] - m,
                                    boundaries[g + 1] + m) < 0)
                continue;
            std::vector<std::pair<int, int>> pairs;
            RefineCodewordEdges(cell.gradient.data(), cell.cores, table, nullptr, correction, p, cell.edges,
                                narrowBars, narrowSpaces, cell.candidates, cell.ambiguity, nullptr, &pairs);
            std::map<int, StripVote> strip;
            for (const auto& pr : pairs) {
                // An unread cell says nothing about its row.
                if (pr.first < 0 || (pr.second != 0 && pr.second != 3 && pr.second != 6)) continue;
                // An indicator codeword holds its row number divided by three in value / 30 and
                // the remainder in its cluster, so the key is the row itself: value 157 in cluster
                // 6 gives 5 * 3 + 2 = 17. Readings that differ only in the field value share an
                // entry.
                StripVote& v = strip[(pr.first / 30) * 3 + pr.second / 3];
                v.value = pr.first;
                v.cluster = pr.second;
                ++v.count;
            }
            if (strip.empty()) continue;
            auto win = strip.begin();
            // The comparison is strict and the map ordered, so a tie goes to the lowest row
            // number.
            for (auto it = strip.begin(); it != strip.end(); ++it)
                if (it->second.count > win->second.count) win = it;
            const int k = win->first, f = win->second.value % 30;
            (p < H ? upper : lower).push_back(k);
            // Both sides carry the same three fields, but the right one is a row behind: row 0
            // holds the row count base on the left and the column count on the right.
            const int j = side == 0 ? k % 3 : (k + 2) % 3;
            if (j == 0) {
                // The row count is split over two fields: for 20 rows one holds 19 / 3 = 6, voted
                // as 19, and the other the remainder 1, and their sum is 20.
                ++baseTable[3 * f + 1];
            } else if (j == 1) {
                // The level and the row remainder share a field: 13 is level 4, remainder 1.
                ++levelTable[f / 3];
                ++remainderTable[f % 3];
            } else {
                ++columnTable[f + 1];
            }
        }
    }
    const int cols = VoteWinner(columnTable), level = VoteWinner(levelTable);
    const int base = VoteWinner(baseTable), rest = VoteWinner(remainderTable);
    *outColumns = cols;
    *outRows = base + rest;
    *outLevel = level;
    // C includes the indicator columns, so a data column count that reaches it contradicts the
    // segmentation.
    if (cols == -1 || level == -1 || base == -1 || rest == -1 || cols >= C) {
        *outLevel = -1;
        return true;
    }
    // Row numbers should grow downwards. Comparing the medians of the two halves lets a few
    // misread rows pass without turning the symbol over.
    std::sort(upper.begin(), upper.end());
    std::sort(lower.begin(), lower.end());
    if (!upper.empty() && !lower.empty() && upper[upper.size() / 2] > lower[lower.size() / 2]) mirrorVote = 1;
    return true;
}

// Votes every data cell into a value grid and decodes it, at most twice. The caller's image and
// boundaries may come back doubled in width, and members such as columns and ecLevel may be
// changed; slots is written only on success. A null result means no reading.
VLRef<zxing::DecoderResult> PDF417_Deblur::ReadCodewordGrid(VLMatrix& image, std::vector<int>& boundaries,
                                                            const PDF417RowGrid& grid,
                                                            const PDF417PatternRecord& pattern,
                                                            PDF417DecodeSlots& slots) {
    if (columns > 62 || rows > 90 || image.IsEmpty()) return VLRef<zxing::DecoderResult>();
    // Narrow modules are widened in x only, so row lines stay valid, while module width, profile
    // length and boundaries must all be doubled with the image.
    if (moduleWidth < 4.0f) {
        cv::Mat wide;
        cv::resize(image.Mat(), wide, cv::Size(image.Cols() * 2, image.Rows()), 0, 0, cv::INTER_LINEAR);
        image.Mat() = wide;
        if (NeedExit()) return VLRef<zxing::DecoderResult>();
        moduleWidth *= 2.0f;
        profileLength *= 2;
        for (int& b : boundaries) b *= 2;
    }
    // Room for the margin of one whole module on either side that the edge search is given, plus
    // one sample.
    profileLength = std::max(profileLength, 0) + 2 * static_cast<int>(moduleWidth) + 1;
    PDF417CellScratch cell;
    cell.Resize(profileLength);
    // Widths in pixels of 0 to 12 modules.
    float table[13];
    for (int k = 0; k < 13; ++k) table[k] = static_cast<float>(k) * moduleWidth;
    const int m = static_cast<int>(moduleWidth);
    // Index of the first data cell: 1 when cell 0 is the left indicator. Seven boundaries make six
    // cells, which for four data columns means both indicators are present.
    int f0 = (pattern.startFound || (indicatorSides & 2) ||
              static_cast<int>(boundaries.size()) - 3 == dataColumns)
                 ? 1
                 : 0;
    int f1 = dataColumns + f0;
    // Under this much blur the edges of a cell mislead: every cell is decided by matching its
    // profile against the patterns drawn through the blur.
    const float blur = MeasureSymbolBlur(image, boundaries, grid, pattern);
    // An unmeasured blur is -1 and so leaves the bank null. The bank belongs to the per-thread
    // store, where later calls of For may evict it, so the pointer should not outlive this call.
    const PDF417PatternBank* bank = blur >= kMatchedBlur ? &PDF417PatternBank::For(blur) : nullptr;
    // Filled by the indicators as well as the data cells, and the source of the second pass's
    // correction.
    std::vector<float> bars, spaces;
    float correction = 0.0f;
    VLRef<zxing::DecoderResult> previous;
    for (int pass = 0; pass < 2; ++pass) {
        float fitSum = 0.0f;
        int fitCount = 0;
        int rowsRead = rows;
        if (ecLevel < 0) {
            int readColumns = -1, readRows = -1, level = -1;
            if (!ReadRowIndicators(image, boundaries, grid, pattern.startFound != 0, pattern.stopFound != 0, cell,
                                   correction, bars, spaces, table, &readColumns, &readRows, &level))
                return VLRef<zxing::DecoderResult>();
            if (ecLevel < 0 && level >= 0) ecLevel = level;
            if (ecLevel < 0) return previous;
            // Must be taken before columns is overwritten below. With 8 cells and 6 data columns
            // read, the surplus of 2 is the two indicators and data start at cell 1; a larger
            // surplus skips one more cell in front.
            const int d = columns - readColumns;
            f0 = d > 2 ? 2 : ((d == 2 || pattern.startFound) ? 1 : 0);
            f1 = readColumns + f0;
            columns = readColumns + 2;
            dataColumns = readColumns;
            rowsRead = readRows;
        }
        if (rowsRead < 1 || dataColumns < 1) return previous;
        const int gridColumns = dataColumns + 2;
        PDF417ValueGrid values;
        values.Reset(rowsRead, gridColumns);
        // The mirrored row index counts back from this, so it may not exceed the rows of the grid.
        rowsInUse = std::min(rowsInUse, rowsRead);
        zxing::pdf417::ElementWidthLists widths;
        const zxing::PDF417DecodeInfo* ref = m_reference.Get();
        // The candidate table is flat, so its length over the number of rows is the row width; 0
        // without a reference switches the merge below off.
        const int refWidth = ref && ref->candidateRows && ref->candidateTable && ref->candidateRows->Length() > 0
                                 ? ref->candidateTable->Length() / ref->candidateRows->Length()
                                 : 0;
        bool stopRead = false;
        for (int L = 0; L + 1 < grid.lines && !stopRead; ++L) {
            const int r = mirrorVote ? rowsInUse - 1 - L : firstRow + L;
            int gc = f0 > 0 ? 1 : 0;
            for (int i = f0; i < f1; ++i, ++gc) {
                if (CheapStop()) return VLRef<zxing::DecoderResult>();
                if (i >= grid.columns || i + 1 >= static_cast<int>(boundaries.size())) break;
                const int y0 = grid.Line(L)[i].first, y1 = grid.Line(L + 1)[i].first;
                if (y0 < 0) continue;
                if (y0 == y1) {
                    stopRead = true;
                    break;
                }
                cell.ClearCandidates();
                const int n = y1 < 0 ? -1
                                     : LocateCodewordEdges(image, cell, std::min(y0, y1), std::max(y0, y1),
                                                           boundaries[i] - m, boundaries[i + 1] + m);
                // One width per bar and space, -1 where an edge is missing. The record is added
                // before the row range is checked, and for unread cells too.
                std::vector<int32_t> record(8, -1);
                if (n > 0)
                    for (int k = 0; k < 8; ++k)
                        if (cell.edges[k] >= 0 && cell.edges[k + 1] >= 0) record[k] = cell.edges[k + 1] - cell.edges[k];
                widths.push_back(record);
                if (r < 0 || r >= rowsRead || gc >= gridColumns) continue;
                zxing::pdf417::BarcodeValue& value = (*values.rows)[r][gc];
                if (n >= 0) {
                    float fit = -1.0f;
                    RefineCodewordEdges(cell.gradient.data(), cell.cores, table, &value, correction, r, cell.edges,
                                        bars, spaces, cell.candidates, cell.ambiguity, &fit, nullptr);
                    // A cell without a fit keeps -1 and stays out of the mean.
                    if (fit >= 0.0f) {
                        fitSum += fit;
                        ++fitCount;
                    }
                }
                // Has to follow the edge votes, because the match sets its own count from the
                // highest one present: after 7 votes it enters with 24. It also runs when no edges
                // were found.
                if (bank && y1 >= 0)
                    MatchCodewordCell(image, *bank, boundaries, i, std::min(y0, y1), std::max(y0, y1), (r % 3) * 3,
                                      value);
                // Earlier candidates are merged only where the cell is undecided, with no value or
                // several.
                if (ref && value.GetVotes().size() != 1) {
                    // Without a left indicator data start at grid column 0, while the reference is
                    // indexed one further.
                    const int index = f0 == 0 ? gc + 1 : gc;
                    if (r < ref->candidateRows->Length() && index < refWidth && (*ref->candidateRows)[r]) {
                        std::vector<zxing::pdf417::BarcodeCandidate> votes;
                        for (const zxing::PDF417CandidateRecord& c : (*ref->candidateRows)[r][index])
                            votes.push_back({c.value, c.voteCount, c.symbol});
                        value.MergeCandidates(votes);
                    }
                }
            }
        }
        // A grid cut short by coinciding lines is not decoded.
        if (stopRead) return previous;
        // Decoding into fresh slots keeps a failed attempt from touching the caller's.
        PDF417DecodeSlots fresh;
        VLRef<zxing::DecoderResult> result = DecodeGrid(fresh, values, rowsRead, gridColumns, ecLevel, &widths);
        if (result) {
            const float fitMean = fitCount > 0 ? fitSum / static_cast<float>(fitCount) : 0.0f;
            result->pdf417SecondConfidence = static_cast<float>(DeblurSecondConfidence(
                result->pdf417Confidence, fitMean, codewordWidth, result->GetCodewordCount(),
                result->GetErrorsCorrected()));
            result->pdf417Rows = rowsInUse;
            result->pdf417Columns = columns;
            slots.info = fresh.info;
            slots.codewords = fresh.codewords;
            return result;
        }
        // The matched cells do not depend on the bar-width correction.
        if (pass == 1 || bank) return VLRef<zxing::DecoderResult>();
        if (NeedExit()) return VLRef<zxing::DecoderResult>();
        correction = NarrowWidthCorrection(bars, spaces, moduleWidth);
        // With no correction a second pass would measure the cells just as the first did.
        if (correction == 0.0f) return VLRef<zxing::DecoderResult>();
        previous = result;
    }
    return VLRef<zxing::DecoderResult>();
}

}  // namespace qtx
}  // namespace velorin
