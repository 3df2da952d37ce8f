// Row lines of a PDF417 symbol whose row count is known: the outer edges by scanning out of the
// symbol, the inner lines a row height apart snapped to the strongest row-to-row change, weak or
// inconsistent positions repaired from their neighbours.
#include <algorithm>
#include <cmath>

#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

// Reads without a bounds check; callers clamp row and column first.
inline uint8_t Pixel(const VLMatrix& image, int y, int x) { return image.Mat().ptr<uint8_t>(y)[x]; }

}  // namespace

// Moves the cell to the strongest change between neighbouring rows within r rows of its position
// and stores that change as its strength. The sums run over columns x0 to x1 - 1. Without columns
// or image the position stays and the strength is 0.
void PDF417_Deblur::SnapToRowEdge(const VLMatrix& image, RowCell& cell, std::vector<float>& w0,
                                  std::vector<float>& w1, int r, int x0, int x1) const {
    const int n = 2 * r + 1;
    w0.assign(n, 0.0f);
    w1.assign(n, 0.0f);
    x0 = std::max(0, x0);
    x1 = std::min(image.Cols(), x1);
    const int y0 = cell.first;
    if (x1 <= x0 || image.IsEmpty()) {
        cell.second = 0;
        return;
    }
    int first = y0 - r - 1;
    if (first <= 0) first = 0;
    const int last = std::min(y0 + r, image.Rows() - 1);
    // With the window inside the image, slot i compares row y0 - r + i with the row above it: for
    // y0 = 50 and r = 2, slots 0 to 4 stand for rows 48 to 52. Slots beyond the last image row
    // stay 0.
    for (int i = 0; first + i < last && i < n; ++i) {
        int sum = 0;
        for (int x = x0; x < x1; ++x) sum += std::abs(Pixel(image, first + i + 1, x) - Pixel(image, first + i, x));
        w0[i] = static_cast<float>(sum) / static_cast<float>(x1 - x0);
    }
    BoxSum1D(w0.data(), w1.data(), n, r / 4);
    int k = 0;
    for (int i = 1; i < n; ++i)
        if (w1[i] > w1[k]) k = i;
    // The edge is placed in the middle of the stretch within 1% of the peak: slots 4 to 6 give l =
    // 3, u = 7 and mid = 5. If nothing changes at all, the stretch is the whole window and mid =
    // r, so the cell stays at y0 with strength 0.
    const float edge = 0.99f * w1[k];
    int l = -1, u = n;
    for (int i = k; i >= 0; --i)
        if (w1[i] < edge) {
            l = i;
            break;
        }
    for (int i = k + 1; i < n; ++i)
        if (w1[i] < edge) {
            u = i;
            break;
        }
    const int mid = std::min(std::max((l + u) / 2, 0), n - 1);
    // The strength comes from the unsmoothed change in tenths of a grey level: a mean of 7.34 is
    // stored as 73.
    cell = RowCell(y0 - r + mid, static_cast<int>(w0[mid] * 10.0f + 0.5f));
}

// Scans outward from a row inside the symbol to the first row that looks like background, then
// snaps to the edge just passed. False means that CheapStop ended the scan. A strength of -2 marks
// a symbol that runs to the image border, and position -1 a start row that was unusable.
bool PDF417_Deblur::FindOuterRowEdge(const VLMatrix& image, RowCell& cell, bool fromTop, std::vector<float>& w0,
                                     std::vector<float>& w1, int r, int x0, int x1) {
    const int H = image.Rows();
    x0 = std::max(0, x0);
    x1 = std::min(image.Cols(), x1);
    const int N = x1 - x0;
    const int y0 = cell.first;
    if (H <= 0 || y0 < 0 || y0 >= H) {
        cell = RowCell(-1, -1);
        return true;
    }
    int lo = 255, hi = 0;
    if (N > 0) {
        // The grey range is taken from three rows around the image's middle and the start row, so
        // one unusual row does not set it alone.
        const int probe[4] = {static_cast<int>(H / 2.0 - r), H / 2, static_cast<int>(H / 2.0 + r), y0};
        for (int y : probe) {
            y = std::min(std::max(y, 0), H - 1);
            for (int x = x0; x < x1; ++x) {
                lo = std::min(lo, static_cast<int>(Pixel(image, y, x)));
                hi = std::max(hi, static_cast<int>(Pixel(image, y, x)));
            }
        }
    }
    // The threshold is the middle of the range: 40 to 201 gives m = 81 and t = 121.
    const int m = static_cast<int>((hi - lo) * 0.5 + 0.5);
    const int t = lo + m, t4 = lo + 4;
    const int minDark = static_cast<int>(0.2353 * N);
    int inside = 0;
    for (int x = x0; x < x1 && inside <= minDark; ++x)
        if (Pixel(image, y0, x) < t) ++inside;
    // The start row must itself hold enough dark pixels, 23 of 100 columns; otherwise it does not
    // lie in the symbol and there is no edge to scan for.
    if (inside < minDark) {
        cell = RowCell(-1, 0);
        return true;
    }
    // One row less than the span the snap covers to either side, so an edge between two scanned
    // rows falls inside its window.
    const int step = std::max(1, 2 * r - 1);
    const float floorContrast = std::max(0.25f * m, 15.0f);
    // A row counts as background when it has few dark pixels, when over 80% of it sits at the
    // darkest level, as in a solid black margin, or when its contrast is low.
    auto background = [&](int row) {
        int dark = 0, deep = 0, mn = 255, mx = 0;
        for (int x = x0; x < x1; ++x) {
            const int p = Pixel(image, row, x);
            if (p < std::max(t, t4)) ++dark;
            if (p < t4) ++deep;
            mn = std::min(mn, p);
            mx = std::max(mx, p);
        }
        return dark < minDark || deep > static_cast<int>(0.8 * N) || mx - mn < floorContrast;
    };
    // The snapped edge has the symbol's grey range on both sides, else the scan row stands.
    auto settle = [&](int fallback) {
        SnapToRowEdge(image, cell, w0, w1, r, x0, x1);
        if (cell.second < 0) return false;
        int outside = 0;
        for (int dy : {-1, 1}) {
            const int row = std::min(std::max(cell.first + dy, 0), H - 1);
            for (int x = x0; x < x1; ++x) {
                const int p = Pixel(image, row, x);
                if (p < lo || p > hi) ++outside;
            }
        }
        // Pixels are counted over both neighbouring rows, so the limit of N / 2 is a quarter of
        // those looked at.
        if (outside > N / 2) cell = RowCell(fallback, -1);
        return true;
    };
    int y = y0;
    if (fromTop) {
        for (;;) {
            y -= step;
            const int row = std::max(0, y);
            if (CheapStop()) return false;
            if (background(row)) {
                // Centres the window r rows back towards the symbol. With r = 3 and scanned rows
                // 45 and 40, background at 40 searches 40 to 46.
                cell = RowCell(row + r, -1);
                if (settle(row)) return true;
            }
            if (y <= 0) {
                cell = RowCell(std::max(0, y), -2);
                return true;
            }
        }
    }
    for (;;) {
        y = std::min(y + step, H - 1);
        if (CheapStop()) return false;
        if (background(y)) {
            // Mirror image of the upward scan: the window reaches from y - 2r to y.
            cell = RowCell(y - r, -1);
            if (settle(y)) return true;
        }
        if (y >= H - 1) {
            cell = RowCell(H - 1, -2);
            return true;
        }
    }
}

// Bit 1 of flags asks for the top edge and bit 2 for the bottom one. False is returned for a
// stopped scan alone; a column outside the grid counts as done.
bool PDF417_Deblur::FindTopBottomEdges(const VLMatrix& image, std::vector<float>& w0, std::vector<float>& w1, int r,
                                       const std::vector<int>& boundaries, float top, float bottom, float h,
                                       PDF417RowGrid& grid, int c, int flags) {
    if (c < 0 || c + 1 >= static_cast<int>(boundaries.size()) || c >= grid.columns) return true;
    const int x0 = boundaries[c], x1 = boundaries[c + 1];
    const int bottomLine = std::min(std::max(rowsInUse, 0), grid.lines - 1);
    if (flags & 1) {
        // The scan starts half a row inside the estimate: top = 100 and h = 12 start at row 106.
        // If that lies past the other edge, the strength alone is marked -1 and the position
        // stays.
        const int s = static_cast<int>(top + 0.5f * h + 0.5f);
        if (s > bottom) {
            grid.Line(0)[c].second = -1;
            return true;
        }
        RowCell cell(s, -1);
        if (!FindOuterRowEdge(image, cell, true, w0, w1, r, x0, x1)) return false;
        // A failed search falls back to the estimate with strength 0, which ChooseRowCount takes
        // as a reason to try again.
        grid.Line(0)[c] = cell.first >= 0 ? cell : RowCell(static_cast<int>(top), 0);
    }
    if (flags & 2) {
        const int s = static_cast<int>(bottom - 0.5f * h + 0.5f);
        if (s < top) {
            grid.Line(bottomLine)[c].second = -1;
            return true;
        }
        RowCell cell(s, -1);
        if (!FindOuterRowEdge(image, cell, false, w0, w1, r, x0, x1)) return false;
        grid.Line(bottomLine)[c] = cell.first > 0 ? cell : RowCell(static_cast<int>(bottom), 0);
    }
    return true;
}

void PDF417_Deblur::TraceInnerRows(const VLMatrix& image, PDF417RowGrid& grid, int c, int n, float height, int r,
                                   const std::vector<int>& boundaries, std::vector<float>& w0, std::vector<float>& w1,
                                   const float* minStrength) const {
    const int y0 = grid.Line(0)[c].first;
    const int near = static_cast<int>(0.4f * height + 0.5f);
    // Snaps a placed estimate; a weak snap keeps the estimate when a floor is given.
    auto place = [&](RowCell& cell, int e) {
        cell = RowCell(e, -1);
        SnapToRowEdge(image, cell, w0, w1, r, boundaries[c], boundaries[c + 1]);
        if (minStrength && cell.second < *minStrength) cell = RowCell(e, -1);
        return cell.first;
    };
    // L is the highest line placed from below so far; a line from above must stay 0.4 of a row
    // clear of it.
    int L = n;
    for (int i = 1; i <= n / 2; ++i) {
        int e = y0 + static_cast<int>(i * height + 0.5f);
        if (e >= grid.Line(L)[c].first - 0.4f * height) break;
        RowCell& ci = grid.Line(i)[c];
        e = place(ci, e);
        if (e >= grid.Line(L)[c].first - near) {
            // The snap drifted onto a line already placed, so the position is withdrawn with -1
            // and the tracing ends.
            ci.first = -1;
            if (minStrength) ci.second = -1;
            break;
        }
        const int k = n - i;
        // With an even n the middle line meets itself here and has just been placed from above.
        if (k <= i) continue;
        const int e2 = grid.Line(n)[c].first - static_cast<int>(i * height + 0.5f);
        if (e + 0.4f * height >= e2) break;
        RowCell& ck = grid.Line(k)[c];
        if (place(ck, e2) <= e + near) {
            ck.first = -1;
            if (minStrength) ci.second = -1;
            break;
        }
        L = k;
    }
}

// Adds each count's share of the scores to its share of the votes. Votes 10:3 and 12:1 with scores
// 20 and 30 give 0.4 + 0.75 = 1.15 against 0.6 + 0.25 = 0.85, so 10 wins. A tie goes to the
// smaller count, and no votes give -1.
int ChooseAmongRowCounts(const std::map<int, int>& votes, const std::map<int, float>& scores, float* score) {
    float totalScore = 0.0f;
    int totalVotes = 0;
    for (const auto& s : scores) totalScore += s.second;
    for (const auto& v : votes) totalVotes += v.second;
    int chosen = votes.empty() ? -1 : votes.rbegin()->first;
    float best = 0.0f;
    for (const auto& v : votes) {
        const auto it = scores.find(v.first);
        const float s = it == scores.end() ? 0.0f : it->second;
        const float d = (totalScore > 0.0f ? s / totalScore : 0.0f) +
                        (totalVotes > 0 ? static_cast<float>(v.second) / static_cast<float>(totalVotes) : 0.0f);
        if (d > best) {
            best = d;
            chosen = v.first;
            if (score) *score = s;
        }
    }
    return chosen;
}

bool PDF417_Deblur::ChooseRowCount(const VLMatrix& image, const VLPoint_<float> corners[4],
                                   const std::vector<int>& boundaries, std::vector<float>& heights, float* score) {
    if (rows <= 0) return true;
    const int C = static_cast<int>(boundaries.size()) - 1;
    if (C < 2) return false;
    heights.assign(C, 0.0f);
    std::map<int, float> scores;
    for (const auto& vote : rowVotes) {
        const int n = vote.first;
        if (n < 1) continue;
        // FindTopBottomEdges takes the bottom line's index from rowsInUse, so the candidate has to
        // be set before measuring. A stopped scan returns with the candidate still in place.
        rows = rowsInUse = n;
        PDF417RowGrid grid;
        grid.Reset(n + 1, C);
        const int hr = static_cast<int>((std::fabs(corners[1].y - corners[2].y) + 1.0f) / static_cast<float>(n));
        const int r = std::max(static_cast<int>((hr + 1) * 0.2), 1);
        std::vector<float> w0(2 * r + 1), w1(2 * r + 1);
        // Two columns at about one and two thirds of the width are measured: 2 and 4 of 6. The
        // first takes its estimates from corners 0 and 3, the second from 1 and 2.
        const int trial[2] = {static_cast<int>(C / 3.0 + 0.5), static_cast<int>(2.0 * C / 3.0 + 0.5)};
        float sum = 0.0f;
        int count = 0;
        for (int t = 0; t < 2; ++t) {
            const int col = std::min(trial[t], C - 1);
            float top = t == 0 ? corners[0].y : corners[1].y;
            float bottom = t == 0 ? corners[3].y : corners[2].y;
            int flags = 3;
            float height = 0.0f;
            for (int round = 0; round < 10 && flags; ++round) {
                if (!FindTopBottomEdges(image, w0, w1, r, boundaries, top, bottom, static_cast<float>(hr), grid, col,
                                        flags))
                    return false;
                height = static_cast<float>(grid.Line(n)[col].first - grid.Line(0)[col].first) / static_cast<float>(n);
                // A side is finished once its edge has a positive strength. Until then its
                // estimate moves half a row inward, for at most ten rounds.
                if (grid.Line(0)[col].second > 0) flags &= ~1;
                if (grid.Line(n)[col].second > 0) flags &= ~2;
                if (flags & 1) top += hr / 2;
                if (flags & 2) bottom -= hr / 2;
            }
            heights[col] = height;
            if (CheapStop()) return false;
            if (n >= 2 && grid.Line(0)[col].first >= 0)
                TraceInnerRows(image, grid, col, n, height, r, boundaries, w0, w1, nullptr);
            // Outer lines are left out, because inner lines are what tells one row count from
            // another.
            for (int i = 1; i < n; ++i)
                if (grid.Line(i)[col].second > 0) {
                    sum += static_cast<float>(grid.Line(i)[col].second);
                    ++count;
                }
        }
        // No inner edge found gives the lowest score, not 0 / 0.
        scores[n] = 0.5f * (count > 0 ? sum / static_cast<float>(count) : 0.0f) + 0.5f;
    }
    // Replaces the last candidate tried with the chosen count.
    rows = rowsInUse = ChooseAmongRowCounts(rowVotes, scores, score);
    return rows > 0;
}

void PDF417_Deblur::RepairRowLine(PDF417RowGrid& grid, int s, int e, int j, const std::vector<float>& heights, int T,
                                  int imageHeight) const {
    if (j < 0 || j >= grid.lines) return;
    s = std::max(0, s);
    e = std::min(e, grid.columns);
    if (e <= s) return;
    RowCell* line = grid.Line(j);
    const bool outer = j == 0 || j == rowsInUse;
    auto height = [&](int k) { return k < static_cast<int>(heights.size()) ? heights[k] : 0.0f; };
    if (outer) {
        // A: weak cells from the strong ones on each side.
        std::vector<RowCell> before(line + s, line + e);
        for (int k = s; k < e; ++k) {
            const RowCell& c = before[k - s];
            // Cells at the image border (-2) are left alone. A cell of exactly T is neither mended
            // nor used as a source, since sources must exceed T.
            if (c.second == -2 || c.second >= T) continue;
            int l = -1, r = -1;
            for (int i = k - 1; i >= s; --i)
                if (before[i - s].second > T) {
                    l = i;
                    break;
                }
            for (int i = k + 1; i < e; ++i)
                if (before[i - s].second > T) {
                    r = i;
                    break;
                }
            if (l < 0 && r < 0) continue;
            // Columns 2 and 5 at rows 100 and 106 put column 3 at 102. The copy in before keeps
            // mended cells from serving as sources.
            int y;
            if (l >= 0 && r >= 0)
                y = before[l - s].first + (k - l) * (before[r - s].first - before[l - s].first) / (r - l);
            else
                y = before[(l >= 0 ? l : r) - s].first;
            line[k].first = y;
            // Strength 0 survives, because the level check below treats such cells separately.
            if (c.second != 0) line[k].second = -1;
        }
    } else {
        // B: positions far off the line's mean share of the row height.
        const RowCell* top = grid.Line(0);
        std::vector<float> ratio(e - s, 0.0f);
        float mean = 0.0f;
        int n = 0;
        for (int k = s; k < e; ++k)
            if (line[k].first >= 0 && top[k].first >= 0 && height(k) > 0.0f) {
                ratio[k - s] = (line[k].first - top[k].first) / height(k);
                mean += ratio[k - s];
                ++n;
            }
        if (n > 0) {
            mean /= static_cast<float>(n);
            std::vector<bool> good(e - s);
            // Cells without a usable position have ratio 0 and so normally fail this test. With a
            // mean of 3.0, a ratio of 3.4 fails as well.
            for (int k = s; k < e; ++k) good[k - s] = std::fabs(ratio[k - s] - mean) < 0.2f;
            for (int k = s; k < e; ++k) {
                if (good[k - s]) continue;
                int l = -1, r = -1;
                for (int i = k - 1; i >= s; --i)
                    if (good[i - s]) {
                        l = i;
                        break;
                    }
                for (int i = k + 1; i < e; ++i)
                    if (good[i - s]) {
                        r = i;
                        break;
                    }
                if (l < 0 && r < 0) continue;
                float q;
                if (l >= 0 && r >= 0)
                    q = ratio[l - s] + (k - l) * (ratio[r - s] - ratio[l - s]) / static_cast<float>(r - l);
                else
                    q = ratio[(l >= 0 ? l : r) - s];
                // The mended ratio is turned back into a row with the column's own top and height,
                // so the line follows a tilted or uneven symbol.
                if (top[k].first >= 0) line[k].first = static_cast<int>(top[k].first + height(k) * q + 0.5f);
            }
        }
    }
    if (!outer || e - s > 128) return;
    // C: cells off the line's main level of steps.
    float mh = 0.0f;
    for (int k = s; k < e; ++k) mh += height(k);
    mh /= static_cast<float>(e - s);
    // A mean height of 12 gives q = 5. The lower bound of 1 keeps the division below from being by
    // zero.
    const int q = std::max(static_cast<int>(0.4f * mh + 0.5f), 1);
    std::vector<int> level(e - s, 0);
    // Integer division ignores small steps: with q = 5 a step of 4 keeps the level, 7 raises it by
    // one and -7 lowers it. A cell of strength 0 takes over its left neighbour's level, and the
    // next step is measured across it.
    for (int k = s; k < e - 1; ++k) {
        int d;
        if (line[k].second == 0)
            d = line[k + 1].first - line[k > s ? k - 1 : k].first;
        else if (line[k + 1].second == 0)
            d = 0;
        else
            d = line[k + 1].first - line[k].first;
        level[k + 1 - s] = level[k - s] + d / q;
    }
    std::map<int, int> frequency;
    for (int v : level) ++frequency[v];
    const int main = VoteWinner(frequency);
    // A fresh copy that holds the results of the first pass but none of this loop's own.
    std::vector<RowCell> before(line + s, line + e);
    for (int k = s; k < e; ++k) {
        if (level[k - s] == main) continue;
        int l = -1, r = -1;
        for (int i = k - 1; i >= s; --i)
            if (level[i - s] == main) {
                l = i;
                break;
            }
        for (int i = k + 1; i < e; ++i)
            if (level[i - s] == main) {
                r = i;
                break;
            }
        if (l < 0 && r < 0) continue;
        int y;
        if (l >= 0 && r >= 0) {
            // The slope is cut to whole rows per column before it is multiplied: from 100 to 110
            // over four columns it is 2, which puts the second column at 104. The result is held
            // between 0 and imageHeight.
            const double v = before[l - s].first + (k - l) * ((before[r - s].first - before[l - s].first) / (r - l)) + 0.5;
            y = static_cast<int>(std::min(std::max(v, 0.0), static_cast<double>(imageHeight)));
        } else {
            y = before[(l >= 0 ? l : r) - s].first;
        }
        line[k] = RowCell(y, -1);
    }
}

}  // namespace qtx
}  // namespace velorin
