// Cell-level steps of the colour-block search: the best seed per pyramid level, the texture
// test of binary blocks, and breadth-first growth of an area that descends to finer cells
// where a coarse one does not qualify.
#include <algorithm>
#include <cstdlib>

#include "region/ColourBlockSearch.h"

namespace velorin {
namespace qtx {

namespace {

// Children of a block (row offset, column offset) in sub-index order, by entry direction 1..4.
const int kChildOrder[4][4][2] = {
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
    {{1, 0}, {0, 0}, {1, 1}, {0, 1}},
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
};

// Sub-indices whose neighbour lies inside the same parent block, by entry direction 1..4 and
// neighbour (column - 1, row - 1, column + 1, row + 1): two bits of sub-indices each.
const uint8_t kSkip[4][4] = {
    {(1 << 1) | (1 << 3), (1 << 3) | (1 << 4), (1 << 2) | (1 << 4), (1 << 1) | (1 << 2)},
    {(1 << 3) | (1 << 4), (1 << 1) | (1 << 3), (1 << 1) | (1 << 2), (1 << 2) | (1 << 4)},
    {(1 << 2) | (1 << 4), (1 << 3) | (1 << 4), (1 << 1) | (1 << 3), (1 << 1) | (1 << 2)},
    {(1 << 3) | (1 << 4), (1 << 2) | (1 << 4), (1 << 1) | (1 << 2), (1 << 1) | (1 << 3)},
};

// Neighbour steps (row, column) in visiting order; the index + 1 is the entry direction.
const int kNeighbours[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};

}  // namespace

// One scan line's result of the texture test.
struct TextureScan {
    // Runs in the line minus one, so a line of one colour gives 0.
    int transitions = 0;
    int longestBlack = 0;
    int longestWhite = 0;
    // A bad line still adds its transitions to the phase total, but its runs stay out of the
    // accumulated histograms and the longest-run maxima.
    bool bad = false;
};

// Labels live at level 0 alone, so a coarse block is tested through the finest cells it covers and
// all levels agree on what is taken. At level 2, row 3 stands for cell rows 12 to 15, cut at the
// last grid row. A position outside the grid counts as not free, which lets callers treat it like
// a taken one.
bool ColourBlockSearchState::IsBlockFree(int level, int row, int col) const {
    if (!InGrid(level, row, col)) return false;
    const int r0 = row << level, c0 = col << level;
    const int r1 = std::min(((row + 1) << level) - 1, LevelRows(0) - 1);
    const int c1 = std::min(((col + 1) << level) - 1, LevelCols(0) - 1);
    const uint8_t label = CurrentLabel();
    for (int r = r0; r <= r1; ++r) {
        const ColourBlockCell* cells = &Cell(0, r, 0);
        for (int c = c0; c <= c1; ++c)
            if (cells[c].colourLabel == label) return false;
    }
    return true;
}

// Does no grid check of its own; ProcessCell calls IsBlockFree first, which rejects outside
// positions.
void ColourBlockSearchState::LabelBlock(int level, int row, int col) {
    const int r1 = std::min(((row + 1) << level) - 1, LevelRows(0) - 1);
    const int c1 = std::min(((col + 1) << level) - 1, LevelCols(0) - 1);
    for (int r = row << level; r <= r1; ++r) {
        ColourBlockCell* cells = &Cell(0, r, 0);
        for (int c = col << level; c <= c1; ++c) {
            cells[c].colourLabel = CurrentLabel();
            // The counter is raised after the area has grown, so the number written here is the
            // one the counter holds once the area is finished.
            cells[c].regionNumber = m_regionCounter + 1;
        }
    }
}

// Fills one score and one (row, column) pair per level from lowestLevel up to topLevel - 1. A
// score of 0 means the level has no seed. The cheap score test comes first and the pixel-reading
// texture test last, so most of the cost falls on cells that could really win.
void ColourBlockSearchState::FindLevelSeeds(int8_t* bestScores, int32_t* bestPositions, int& lowestLevel,
                                            int topLevel, bool textureFlag) {
    const int n = LevelCount();
    std::fill(bestScores, bestScores + n, static_cast<int8_t>(0));
    std::fill(bestPositions, bestPositions + 2 * n, 0);
    // lowestLevel is a reference, so the caller's own walk over the levels is widened to level 0
    // as well.
    if (m_isGrey || m_isRgb) lowestLevel = 0;
    const int colour = m_colourIndex;
    for (int l = std::max(0, lowestLevel); l < std::min(topLevel, n); ++l) {
        const int rows = LevelRows(l), cols = LevelCols(l);
        if (rows < 2 || cols < 2) continue;
        // The last row and the last column of a level are left out as seeds; growth can still
        // reach them.
        for (int r = 0; r <= rows - 2; ++r) {
            for (int c = 0; c <= cols - 2; ++c) {
                const int s = Cell(l, r, c).scores[colour];
                // The strict comparison lets the first of several equal scores in row order win.
                if (s < m_floorThreshold || s <= bestScores[l]) continue;
                // A coarse score can come from one strong corner, so its four children must back
                // it with scores above 29. Level 1 needs three of them, or two for HSV, and higher
                // levels need all four. A child outside the grid does not count.
                if (l > 0 && !m_isBinary) {
                    int strong = 0;
                    for (int dr = 0; dr < 2; ++dr)
                        for (int dc = 0; dc < 2; ++dc)
                            if (InGrid(l - 1, 2 * r + dr, 2 * c + dc) && Cell(l - 1, 2 * r + dr, 2 * c + dc).scores[colour] > 29)
                                ++strong;
                    const int need = l == 1 ? (m_isHsv ? 2 : 3) : 4;
                    if (strong < need) continue;
                }
                if (!IsBlockFree(l, r, c)) continue;
                if (m_isBinary && !PassesBinaryTextureTest(l, r, c, textureFlag)) continue;
                bestPositions[2 * l] = r;
                bestPositions[2 * l + 1] = c;
                // For grey and RGB a level 0 seed is stored with the floor value 70 whatever it
                // scored, so the seed loop takes it up only once its threshold has dropped from 90
                // to 70. A later cell scoring 85 still replaces the position, because 85 is
                // compared with the stored 70.
                bestScores[l] = static_cast<int8_t>(l == 0 && (m_isGrey || m_isRgb) ? m_floorThreshold : s);
            }
        }
    }
}

// Splits one pixel row or column of the block into runs of equal colour. The caller must have
// sized m_runHistograms to four sections of h entries: accumulated white, accumulated black, and
// the white and black runs of the current line. The line sections are emptied on entry and added
// to the accumulated ones once the line has proved usable.
void ColourBlockSearchState::TextureLineScan(int level, int row, int col, bool vertical, int offset,
                                             TextureScan& scan) {
    const int h = m_cellSize << level;
    const int x0 = col * h, y0 = row * h;
    int* white = m_runHistograms.data();
    int* black = white + h;
    int* lineWhite = black + h;
    int* lineBlack = lineWhite + h;
    std::fill(lineWhite, lineWhite + 2 * h, 0);
    scan = TextureScan();
    // -1 matches neither colour, so the first pixel opens a run, and closeRun ignores the empty
    // run before it.
    int runLength = 0, runValue = -1, runs = 0;
    auto closeRun = [&]() {
        if (runLength <= 0) return;
        ++runs;
        if (runValue == 0) {
            // A run of length 1 goes to entry 0, so a run across the whole side still fits in h
            // entries.
            ++lineBlack[runLength - 1];
            scan.longestBlack = std::max(scan.longestBlack, runLength);
        } else {
            ++lineWhite[runLength - 1];
            scan.longestWhite = std::max(scan.longestWhite, runLength);
        }
    };
    for (int i = 0; i < h; ++i) {
        const int v = vertical ? m_image->Ptr(y0 + i)[x0 + offset] : m_image->Ptr(y0 + offset)[x0 + i];
        const int colour = v == 0 ? 0 : 255;
        if (colour == runValue) {
            ++runLength;
        } else {
            closeRun();
            runValue = colour;
            runLength = 1;
        }
    }
    // The last run ends at the block edge without a colour change and has to be closed here.
    closeRun();
    scan.transitions = runs - 1;
    // With h = 32, a run of 17 pixels or fewer than four runs makes the line bad.
    scan.bad = scan.longestBlack > (h >> 1) || scan.longestWhite > (h >> 1) || scan.transitions < 3;
    if (!scan.bad)
        for (int i = 0; i < h; ++i) {
            white[i] += lineWhite[i];
            black[i] += lineBlack[i];
        }
}

// Samples pixel rows first and turns to columns if these leave the case open. The verdict is kept
// in the cell as 1 for rejected and 2 for accepted, so repeated seed searches do not read the
// pixels again; textureFlag therefore matters on the first call for a cell.
bool ColourBlockSearchState::PassesBinaryTextureTest(int level, int row, int col, bool textureFlag) {
    ColourBlockCell& cell = Cell(level, row, col);
    if (cell.textureVerdict != 0) return cell.textureVerdict == 2;
    const int h = m_cellSize << level;
    // The block must lie wholly in the image because TextureLineScan does no bounds checks, and a
    // side of at least 8 keeps both quarter and eighth above zero.
    if (!m_image || h < 8 || int64_t(row + 1) * h > m_image->Rows() || int64_t(col + 1) * h > m_image->Cols()) {
        cell.textureVerdict = 1;
        return false;
    }
    m_runHistograms.assign(4 * static_cast<size_t>(h), 0);
    const int quarter = h >> 2, eighth = h >> 3;

    struct Phase {
        int total = 0, bad = 0, longestBlack = 0, longestWhite = 0;
    };
    // Sums transitions over all lines, but takes the longest runs from usable lines, matching what
    // the histograms contain.
    auto scanLine = [&](Phase& p, bool vertical, int offset) {
        TextureScan s;
        TextureLineScan(level, row, col, vertical, offset, s);
        p.total += s.transitions;
        if (s.bad) {
            ++p.bad;
        } else {
            p.longestBlack = std::max(p.longestBlack, s.longestBlack);
            p.longestWhite = std::max(p.longestWhite, s.longestWhite);
        }
    };
    // Uniformity of the accumulated run lengths; sets tooRegular when short runs peak sharply.
    auto judgeRuns = [&](const Phase& p, bool& tooRegular) {
        const int* white = m_runHistograms.data();
        const int* black = white + h;
        // No usable line had a longer run than longestWhite, so the bins beyond it are empty and
        // can be left out.
        const PeakShare w = GetPeakShare(white, std::min(h, p.longestWhite));
        const PeakShare b = GetPeakShare(black, std::min(h, p.longestBlack));
        // The rounded percentages of runs near the white peak and near the black peak must add up
        // to at least 135, for example 70 and 65.
        const bool uniform = static_cast<int>(static_cast<int>(w.share * 100.0f + 0.5f) + b.share * 100.0f + 0.5f) > 134;
        // Adds the shares of the two peak bins alone, so the sum reaches at most 2. Shares of 0.8
        // and 0.7 give 1.5 and, when no run is longer than 3 pixels, mark the texture as too
        // regular.
        const double ratio = (b.total > 0 ? double(b.peakCount) / double(b.total) : 0.0) +
                             (w.total > 0 ? double(w.peakCount) / double(w.total) : 0.0);
        tooRegular = p.longestBlack < 4 && p.longestWhite < 4 && ratio > 1.4;
        return uniform;
    };

    bool uniform = false;
    int verdict = 0;  // 1 rejected, 2 accepted, 0 go on with the columns
    Phase hor;
    // For h = 32 this reads rows 8, 16 and 24; the second round below adds rows 4, 12, 20 and 28.
    for (int o = quarter; o < h && quarter > 0; o += quarter) scanLine(hor, false, o);
    int E = hor.total;
    if (hor.bad >= 2) {
        // The second round is skipped, so the total of three lines is scaled by about 7/3 to
        // compare with a total of seven.
        E = static_cast<int>(E * 2.333);
    } else {
        for (int j = 0; j < 4; ++j) scanLine(hor, false, eighth + j * quarter);
        E = hor.total;
        // Enough rows were usable. Without textureFlag that alone accepts the block; with it, too
        // regular runs reject, at most 30 transitions accept, and the rest goes on to the columns.
        if (hor.bad <= 2) {
            if (!textureFlag) {
                verdict = 2;
            } else {
                bool tooRegular = false;
                uniform = judgeRuns(hor, tooRegular);
                if (tooRegular)
                    verdict = 1;
                else if (E <= 30)
                    verdict = 2;
            }
        }
    }
    if (verdict == 0) {
        // The accumulated sections still hold the row runs. The line sections need no reset
        // because each scan clears them.
        std::fill(m_runHistograms.begin(), m_runHistograms.begin() + 2 * h, 0);
        Phase ver;
        for (int o = quarter; o < h && quarter > 0; o += quarter) scanLine(ver, true, o);
        int H = ver.total;
        if (ver.bad >= 2) {
            H = static_cast<int>(H * 2.333);
            // uniform can be true here only with E above 30, as a smaller E was accepted earlier,
            // so the outcome rests on the column total H.
            verdict = uniform && (E <= 30 || H <= 30) ? 2 : 1;
        } else {
            for (int j = 0; j < 4; ++j) scanLine(ver, true, eighth + j * quarter);
            H = ver.total;
            bool accepted = true;
            // The column runs are judged when the rows did not already look uniform; a uniform
            // result from the rows is kept as it is.
            if (ver.bad <= 2 && !uniform && E > 30 && textureFlag) {
                bool tooRegular = false;
                uniform = judgeRuns(ver, tooRegular);
                if (tooRegular) {
                    uniform = false;
                    accepted = false;
                }
            }
            // A uniform block passes if one direction has few transitions: E = 90 with H = 24 is
            // accepted, E = 90 with H = 80 is rejected.
            verdict = accepted && (!uniform || E <= 30 || H <= 30) ? 2 : 1;
        }
    }
    cell.textureVerdict = static_cast<uint8_t>(verdict);
    return verdict == 2;
}

// Lets a mixed cell, with a dominant share of 31 to 69, take over the current flag from a direct
// neighbour on the same level whose darkest level is within 9 of the cell's dominant level. The
// flag is written to the cell and stays, so it can spread further as growth moves on, and the
// result depends on the visiting order.
void ColourBlockSearchState::ExtendColourFlag(int level, int row, int col) {
    ColourBlockCell& cell = Cell(level, row, col);
    const uint8_t flag = CurrentFlag();
    if ((cell.colourFlags & flag) || cell.dominantShare < 31 || cell.dominantShare > 69) return;
    for (const auto& d : kNeighbours) {
        const int r = row + d[0], c = col + d[1];
        if (!InGrid(level, r, c)) continue;
        const ColourBlockCell& n = Cell(level, r, c);
        if ((n.colourFlags & flag) && std::abs(int(n.darkestLevel) - int(cell.dominantLevel)) <= 9 &&
            n.scores[m_colourIndex] > 0) {
            cell.colourFlags |= flag;
            return;
        }
    }
}

// A cell with the current flag passes for every kind; the two weaker ways in are for binary
// images.
bool ColourBlockSearchState::IsCellAccepted(int level, int row, int col, int relax) {
    const ColourBlockCell& cell = Cell(level, row, col);
    const uint8_t flag = CurrentFlag();
    if (cell.colourFlags & flag) return true;
    if (!m_isBinary) return false;
    const int score = cell.scores[m_colourIndex];
    if (level <= 1 && score >= 31) {
        // Looks up to two columns sideways but not up or down, so a weak cell can bridge a
        // horizontal gap beside a flagged one.
        for (int dc : {-1, 1, -2, 2})
            if (InGrid(level, row, col + dc) && (Cell(level, row, col + dc).colourFlags & flag)) return true;
    }
    // relax is how far the seed threshold has fallen. A seed found at 60 instead of 80 gives 20
    // and admits scores from 35; at the start threshold relax is 0 and this way is closed.
    return relax > 0 && score >= 55 - relax;
}

// Handles one queued cell. An accepted free cell is labelled, added to the box and passes growth
// to its neighbours, while one that is not accepted goes to VisitCell, which may queue its
// children.
void ColourBlockSearchState::ProcessCell(int level, int row, int col, CellBox& box, int relax) {
    if (m_isGrey || m_isRgb) ExtendColourFlag(level, row, col);
    if (!IsCellAccepted(level, row, col, relax)) {
        if (IsBlockFree(level, row, col)) VisitCell(level, row, col, relax);
        return;
    }
    // The same cell can be queued from several sides, or be covered by another level meanwhile, so
    // it is checked again when its turn comes.
    if (!IsBlockFree(level, row, col)) return;
    // Must come before the neighbours are visited, because their free tests rely on the label.
    LabelBlock(level, row, col);
    // The box is kept in level 0 cells. A coarse block at the border can push the last row or
    // column past the grid, so the caller clips the box after growth.
    box.firstRow = std::min(box.firstRow, row << level);
    box.lastRow = std::max(box.lastRow, ((row + 1) << level) - 1);
    box.firstCol = std::min(box.firstCol, col << level);
    box.lastCol = std::max(box.lastCol, ((col + 1) << level) - 1);
    const ColourBlockCell& cell = Cell(level, row, col);
    // One entry per labelled block; ComputeColourThreshold later derives the region's level from
    // this list.
    m_colourList.push_back(cell.scores[m_colourIndex] > 0 ? cell.darkestLevel : cell.dominantLevel);

    const int d = cell.entryDirection, s = cell.subIndex;
    for (int k = 0; k < 4; ++k) {
        const int r = row + kNeighbours[k][0], c = col + kNeighbours[k][1];
        if (!InGrid(level, r, c)) continue;
        // After a descent, the siblings in the same parent have been offered to the queue already.
        // With entry direction 1, sub-index 1 is the top right child, so its left and lower
        // neighbours are skipped. Values outside 1 to 4 switch the mask off.
        if (d >= 1 && d <= 4 && s >= 1 && s <= 4 && (kSkip[d - 1][k] & (1 << s))) continue;
        if (!IsBlockFree(level, r, c)) continue;
        // Has to be set before VisitCell, which refuses to descend without a direction and takes
        // the child order from it.
        Cell(level, r, c).entryDirection = static_cast<uint8_t>(k + 1);
        VisitCell(level, r, c, relax);
    }
}

// Queues the cell itself if it qualifies, otherwise its free children one level finer. The
// children are not judged here but in ProcessCell, which may send them down again, so a rough
// border is followed to level 0, where cells that do not qualify are dropped.
void ColourBlockSearchState::VisitCell(int level, int row, int col, int relax) {
    if (m_isGrey || m_isRgb) ExtendColourFlag(level, row, col);
    if (IsCellAccepted(level, row, col, relax)) {
        // The queue is a flat list of three numbers per cell, and DrainCellQueue reads them back
        // in the same order.
        m_cellQueue.insert(m_cellQueue.end(), {level, row, col});
        return;
    }
    const int d = Cell(level, row, col).entryDirection;
    if (level == 0 || d < 1 || d > 4) return;
    for (int k = 0; k < 4; ++k) {
        const int r = 2 * row + kChildOrder[d - 1][k][0], c = 2 * col + kChildOrder[d - 1][k][1];
        if (!InGrid(level - 1, r, c)) continue;
        ColourBlockCell& child = Cell(level - 1, r, c);
        child.entryDirection = static_cast<uint8_t>(d);
        child.subIndex = static_cast<uint8_t>(k + 1);
        if (IsBlockFree(level - 1, r, c)) m_cellQueue.insert(m_cellQueue.end(), {level - 1, r, c});
    }
}

// Works through the queue in arrival order, which makes the growth breadth-first. It ends because
// an accepted block is labelled and not expanded twice, and a refused one leads to finer levels
// until level 0.
void ColourBlockSearchState::DrainCellQueue(CellBox& box, int relax) {
    while (m_queueHead < m_cellQueue.size()) {
        // The three values are copied before ProcessCell runs, since that call appends to the
        // vector and can move its storage.
        const int level = m_cellQueue[m_queueHead], row = m_cellQueue[m_queueHead + 1],
                  col = m_cellQueue[m_queueHead + 2];
        m_queueHead += 3;
        ProcessCell(level, row, col, box, relax);
    }
    m_cellQueue.clear();
    m_queueHead = 0;
}

}  // namespace qtx
}  // namespace velorin
