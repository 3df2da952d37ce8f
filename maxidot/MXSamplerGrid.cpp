// The hexagonal module grid of a straightened MaxiCode symbol: rows, column edges and the three
// ways of sampling the 30 x 33 modules.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "maxidot/MXSampler.h"

namespace velorin {
namespace qtx {

// All six rows are even, so the anchors sit in unshifted module rows; SampleFromAnchor relies on
// this when it adds half a column pitch to odd rows alone.
const int kMaxiCodeGroupAnchors[6][2] = {{11, 10}, {17, 10}, {20, 16}, {17, 22}, {11, 22}, {8, 16}};

namespace {

inline uint8_t Pixel(const VLMatrix& m, int x, int y) {
    return m.Data()[static_cast<size_t>(y) * m.Step() + static_cast<size_t>(x)];
}

// The row loops below sum into locals through a row pointer: a sum kept in memory beside the
// image's fields would be stored and the fields reread at every pixel.
std::vector<int64_t> RowDarkness(const VLMatrix& m) {
    // Darkness is 255 minus the grey value, so a white row sums to 0 and DarkestRows leaves it
    // out.
    std::vector<int64_t> d(static_cast<size_t>(m.Rows()), 0);
    const int W = m.Cols();
    for (int y = 0; y < m.Rows(); ++y) {
        const uint8_t* row = m.Data() + static_cast<size_t>(y) * m.Step();
        int64_t sum = 0;
        for (int x = 0; x < W; ++x) sum += 255 - row[x];
        d[static_cast<size_t>(y)] = sum;
    }
    return d;
}

// Contrast of each pixel row to the next, at the upper row's index (0 at the last row).
std::vector<int64_t> RowDifference(const VLMatrix& m) {
    std::vector<int64_t> e(static_cast<size_t>(m.Rows()), 0);
    const int W = m.Cols();
    for (int y = 0; y + 1 < m.Rows(); ++y) {
        const uint8_t* a = m.Data() + static_cast<size_t>(y) * m.Step();
        const uint8_t* b = a + m.Step();
        int64_t sum = 0;
        for (int x = 0; x < W; ++x) sum += std::abs(a[x] - b[x]);
        e[static_cast<size_t>(y)] = sum;
    }
    return e;
}

// Blank by either test: fewer than n pixels at most 50, or fewer than n pixels not 255.
bool BlankRow(const VLMatrix& b, int y, int n) {
    const uint8_t* row = b.Data() + static_cast<size_t>(y) * b.Step();
    const int W = b.Cols();
    int dark = 0, marked = 0;
    for (int x = 0; x < W; ++x) {
        dark += row[x] <= 50;
        marked += row[x] != 255;
    }
    return dark < n || marked < n;
}

// The boundary (first pixel row of the lower band) at the row pair of largest contrast in
// [from, to], pairs with a dark side only; fallback when there is none.
int StrongestEdge(const std::vector<int64_t>& E, const std::vector<int64_t>& D, int from, int to, int fallback) {
    // E holds the contrast at the upper row, hence y + 1 below. Only a strictly larger value
    // replaces the best, so the topmost of equal edges wins and a range without contrast returns
    // the fallback.
    int best = fallback;
    int64_t bestValue = 0;
    const int last = static_cast<int>(E.size()) - 2;
    for (int y = std::max(0, from); y <= to && y <= last; ++y) {
        if (std::max(D[static_cast<size_t>(y)], D[static_cast<size_t>(y) + 1]) <= 4) continue;
        if (E[static_cast<size_t>(y)] > bestValue) {
            bestValue = E[static_cast<size_t>(y)];
            best = y + 1;
        }
    }
    return best;
}

// Rows with darkness, darkest first, passing the solid and blank tests and spaced apart.
std::vector<int> DarkestRows(const std::vector<int64_t>& D, const VLMatrix& B, int width, float pc, int spacing,
                             size_t limit, const std::function<bool(int)>& accept) {
    std::vector<int> order;
    for (int y = 0; y < static_cast<int>(D.size()); ++y)
        if (D[static_cast<size_t>(y)] > 0) order.push_back(y);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return D[static_cast<size_t>(a)] > D[static_cast<size_t>(b)]; });
    std::vector<int> chosen;
    const int n = std::max(1, static_cast<int>(pc));
    for (int y : order) {
        if (chosen.size() >= limit) break;
        // A mean darkness above 235 marks a solid row: at width 200 the limit is 47000, a mean
        // grey value of 20.
        if (D[static_cast<size_t>(y)] > 235LL * width) continue;
        if (y < B.Rows() && BlankRow(B, y, n)) continue;
        bool near = false;
        for (int c : chosen) near = near || std::abs(c - y) < spacing;
        // accept runs last because a caller's callback may record the rows it takes. A refused row
        // is not kept, so it does not block its neighbours.
        if (near || !accept(y)) continue;
        chosen.push_back(y);
    }
    return chosen;
}

// Width and height are measured along the top and left sides, so corners must come in the order
// top-left, top-right, bottom-right, bottom-left. The size is in source pixels if the caller has
// mapped them there.
VLRef<QTXSamplerResult> MakeResult(const VLPoint_<int> corners[4], const VLRef<zxing::BitMatrix>& bits,
                                   float moduleSize, int confidence) {
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i)
        points.push_back(VLRef<zxing::ResultPoint>(
            new zxing::ResultPoint(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y))));
    const int width = RoundHalfAway(std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y));
    const int height = RoundHalfAway(std::hypot(corners[3].x - corners[0].x, corners[3].y - corners[0].y));
    VLRef<QTXSamplerResult> result(new QTXSamplerResult(points, VLRef<VLMatrix>(), width, height, false, moduleSize));
    result->SetBitMatrix(bits);
    result->SetModuleCounts(30, 33);
    result->SetConfidence(confidence);
    return result;
}

// More than 4 of the 9 pixels around (x, y) dark; rows and columns off the image read at (x, y).
bool NineVote(const VLMatrix& B, int x, int y) {
    int dark = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Falling back to the centre's coordinate gives border pixels extra weight: at (0, 0)
            // that pixel counts four times, (1, 0) and (0, 1) twice and (1, 1) once. The centre
            // itself must lie inside the image.
            int px = x + dx, py = y + dy;
            if (px < 0 || px >= B.Cols()) px = x;
            if (py < 0 || py >= B.Rows()) py = y;
            if (Pixel(B, px, py) == 0) ++dark;
        }
    return dark > 4;
}

}  // namespace

void FillMaxiCodeLines(std::vector<int>& lines, int target, float pitch) {
    if (lines.size() < 4 || static_cast<int>(lines.size()) >= target) return;
    std::sort(lines.begin(), lines.end());
    std::map<int, int> frequency;
    std::vector<int> gaps;
    for (size_t i = 1; i < lines.size(); ++i) {
        gaps.push_back(lines[i] - lines[i - 1]);
        ++frequency[lines[i] - lines[i - 1]];
    }
    int g = 0, most = 0;
    // The map runs from small to large gaps, so >= lets the larger of equally frequent gaps win.
    for (const auto& f : frequency)
        if (f.second >= most) {
            most = f.second;
            g = f.first;
        }
    const float unit = (g + pitch) / 2.0f;
    if (unit <= 0) return;
    std::vector<int> sizes(gaps);
    // The widest gaps go first because the target may be reached before the narrower ones are
    // filled; the first size under 1.5 units ends the work.
    std::sort(sizes.begin(), sizes.end(), std::greater<int>());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (int gap : sizes) {
        if (gap < 1.5f * unit || static_cast<int>(lines.size()) >= target) break;
        for (size_t i = 1; i < lines.size() && static_cast<int>(lines.size()) < target; ++i) {
            if (lines[i] - lines[i - 1] != gap) continue;
            const int missing = target - static_cast<int>(lines.size());
            // At most missing + 1 parts means at most missing new lines, so the list cannot pass
            // the target.
            const int parts = std::min(RoundHalfAway(gap / unit), missing + 1);
            const int a = lines[i - 1];
            std::vector<int> inserted;
            for (int k = 1; k < parts; ++k) inserted.push_back(a + RoundHalfAway(static_cast<double>(gap) * k / parts));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), inserted.begin(), inserted.end());
            // Steps over the new lines, so the pieces of this gap are not examined again and i
            // moves on to the next original gap.
            i += inserted.size();
        }
    }
}

int ScoreMaxiCodeGrid(const zxing::BitMatrix& bits, const VLMatrix* moduleGrey) {
    if (!moduleGrey || moduleGrey->Rows() < 33 || moduleGrey->Cols() < 30) return 100;
    int64_t total = 0;
    for (int r = 0; r < 33; ++r) {
        for (int c = 0; c < 30; ++c) {
            const bool dark = bits.Get(c, r);
            const int v = Pixel(*moduleGrey, c, r);
            int sum = 0, count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = c + dx, y = r + dy;
                    if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= 30 || y >= 33) continue;
                    if (bits.Get(x, y) == dark) continue;
                    sum += Pixel(*moduleGrey, x, y);
                    ++count;
                }
            // With all neighbours of its own colour a module has nothing to be compared with, and
            // must not lower the score.
            if (count == 0) {
                total += 100;
                continue;
            }
            const int m = sum / count;
            const int contrast = dark ? m - v : v - m;
            // The square favours clear modules: a contrast of 50 gives 19, 100 gives 76, and from
            // 115 on the cap of 100 applies. A module on the wrong side of its neighbours earns
            // nothing.
            if (contrast > 0) total += std::min<int64_t>(100, static_cast<int64_t>(contrast) * contrast * 500 / 65536);
        }
    }
    return static_cast<int>(std::min<int64_t>(100, total / 990));
}

// Picks up to 33 dark pixel rows, sorts them into rows on an edge and rows inside a flat band,
// turns them into boundaries from top to bottom, then completes the ends and gaps. On false, rows
// may hold fewer or more than 34 entries, or none.
bool MXSampler::DetectMaxiCodeRowBoundaries(const VLMatrix& G, const VLMatrix& B, float pc, float pr,
                                            std::vector<int>& rows) {
    rows.clear();
    const int H = G.Rows(), W = G.Cols();
    if (H < 2 || W < 1) return false;
    const std::vector<int64_t> D = RowDarkness(G), E = RowDifference(G);
    std::vector<int64_t> sorted(E);
    std::sort(sorted.begin(), sorted.end(), std::greater<int64_t>());
    while (!sorted.empty() && sorted.back() == 0) sorted.pop_back();
    const size_t k = sorted.size();
    if (k < 3) return false;
    // Both limits come from the non-zero contrasts in falling order, scaled per pixel: of ten
    // values, high is the fourth largest and low the eighth.
    const double high = static_cast<double>(sorted[static_cast<size_t>(0.3 * k)]) / W;
    const double low = static_cast<double>(sorted[static_cast<size_t>(0.7 * k)]) / W;
    struct Choice { int row; bool flat; };
    std::vector<Choice> choices;
    const int spacing = std::max(1, RoundHalfAway(0.7 * pr));
    DarkestRows(D, B, W, pc, spacing, 33, [&](int y) {
        const double level = y == H - 1 ? static_cast<double>(E[static_cast<size_t>(y - 1)]) / W
                             : y == 0   ? static_cast<double>(E[0]) / W
                                        : static_cast<double>(E[static_cast<size_t>(y)] + E[static_cast<size_t>(y - 1)]) / (2.0 * W);
        // Rows between the limits are neither clear edges nor clear band interiors. Refusing them
        // leaves their place to the next darkest row nearby.
        if (level > high) choices.push_back({y, false});
        else if (level < low) choices.push_back({y, true});
        else return false;
        return true;
    });
    std::sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) { return a.row < b.row; });
    const int ipr = static_cast<int>(pr);
    auto add = [&](int v) {
        if (rows.empty() || rows.back() != v) rows.push_back(v);
    };
    for (size_t i = 0; i < choices.size(); ++i) {
        const int y = choices[i].row;
        if (choices[i].flat) {
            const int previous = rows.empty() ? -1 : rows.back();
            // The top edge is searched only when no boundary lies within one pitch above;
            // otherwise that one serves. With pr 10 and y 25, at most the pairs 15 to 24 are
            // tried, giving a boundary from 16 to 25.
            if (rows.empty() || y - previous > pr) add(StrongestEdge(E, D, std::max(y - ipr, previous), y - 1, y));
            int limit = y + ipr;
            // The search for the bottom edge stops at the next flat row, so it cannot take an edge
            // beyond that row.
            if (i + 1 < choices.size() && choices[i + 1].flat && choices[i + 1].row < limit) limit = choices[i + 1].row;
            add(StrongestEdge(E, D, y, limit - 1, y));
        } else if (!rows.empty() && std::abs(y - (rows.back() + pr)) <= 1.0f) {
            add(y);
        } else {
            // Off the expected grid, the edge is looked for a quarter pitch either way: pr 12 and
            // y 40 try pairs 36 to 42, giving boundaries 37 to 43.
            add(StrongestEdge(E, D, y - 1 - ipr / 4, y - 1 + ipr / 4, y));
        }
    }
    // The quarter-pitch search can return a boundary above the last one, so order is restored
    // before merging.
    std::sort(rows.begin(), rows.end());
    // An edge found from both of its rows is one boundary.
    std::vector<int> merged;
    for (int y : rows)
        if (merged.empty() || y - merged.back() > 1) merged.push_back(y);
    rows.swap(merged);
    if (rows.size() < 34 && !rows.empty()) {
        // The first row with enough dark pixels stands in for a missed outer boundary when it lies
        // more than half a pitch outside the known ones. This must precede the fill, which only
        // adds lines between existing ones.
        const int n = std::max(1, static_cast<int>(pc));
        if (rows.front() > pr / 2) {
            for (int y = 0; y < rows.front(); ++y)
                if (!BlankRow(B, y, n)) {
                    if (rows.front() - y > pr / 2) rows.insert(rows.begin(), y);
                    break;
                }
        }
        if (H - 1 - rows.back() > pr / 2) {
            for (int y = B.Rows() - 1; y > rows.back(); --y)
                if (!BlankRow(B, y, n)) {
                    if (y - rows.back() > pr / 2) rows.push_back(y);
                    break;
                }
        }
        FillMaxiCodeLines(rows, 34, pr);
    }
    return rows.size() == 34;
}

// Takes the darkest rows at least one pitch apart as module row centres, with no edge test, and
// fills the gaps if too few are found.
bool MXSampler::DetectMaxiCodeRowCentres(const VLMatrix& G, const VLMatrix& B, float pc, float pr, int count,
                                         std::vector<int>& rows) {
    const std::vector<int64_t> D = RowDarkness(G);
    const int spacing = std::max(1, RoundHalfAway(pr));
    rows = DarkestRows(D, B, G.Cols(), pc, spacing, static_cast<size_t>(count), [](int) { return true; });
    std::sort(rows.begin(), rows.end());
    if (static_cast<int>(rows.size()) < count) {
        FillMaxiCodeLines(rows, count, pr);
        // Filled rows may sit a pixel off the darkest line of their module row.
        for (size_t i = 0; i < rows.size(); ++i) {
            // Up is tried first. A move must keep the spacing to the neighbour on its side, and
            // the row above has already had its turn, so moves cannot crowd the rows.
            const int y = rows[i];
            const int up = y - 1, down = y + 1;
            if (up >= 0 && D[static_cast<size_t>(up)] > D[static_cast<size_t>(y)] &&
                (i == 0 || up - rows[i - 1] >= spacing)) {
                rows[i] = up;
            } else if (down < static_cast<int>(D.size()) && D[static_cast<size_t>(down)] > D[static_cast<size_t>(y)] &&
                       (i + 1 == rows.size() || rows[i + 1] - down >= spacing)) {
                rows[i] = down;
            }
        }
    }
    return static_cast<int>(rows.size()) == count;
}

// Adds up the horizontal contrast over each parity's own pixel rows, because odd module rows are
// shifted by half a module and their edges would mix with the even ones. The strongest columns are
// taken first, then ends and gaps are completed. A list may still come out short, and
// SampleByGridLines then refuses it.
void MXSampler::DetectMaxiCodeColumnEdges(const VLMatrix& G, const std::vector<int>& rows, float pc, float pr,
                                          std::vector<int>& even, std::vector<int>& odd) {
    even.clear();
    odd.clear();
    const int W = G.Cols();
    // Pixel rows of the even and of the odd module rows.
    std::vector<int> pixelRows[2];
    // At this pitch rows must hold centres, above it boundaries, so the caller has to choose the
    // row method by the same limit.
    if (pr <= 4) {
        for (size_t r = 0; r < rows.size() && r < 33; ++r) pixelRows[r % 2].push_back(rows[r]);
    } else {
        for (size_t r = 0; r + 1 < rows.size() && r < 33; ++r)
            for (int y = rows[r]; y < rows[r + 1]; ++y) pixelRows[r % 2].push_back(y);
    }
    for (int parity = 0; parity < 2; ++parity) {
        std::vector<int>& edges = parity == 0 ? even : odd;
        const int target = parity == 0 ? 31 : 30;
        std::vector<int64_t> E(static_cast<size_t>(std::max(0, W)), 0);
        int64_t* e = E.data();
        for (int y : pixelRows[parity]) {
            if (y < 0 || y >= G.Rows()) continue;
            const uint8_t* row = G.Data() + static_cast<size_t>(y) * G.Step();
            for (int x = 0; x + 1 < W; ++x) e[x] += std::abs(row[x] - row[x + 1]);
        }
        std::vector<int> order;
        // 255 equals one full black-to-white step in a single pixel row, the least a column needs
        // to count as an edge.
        for (int x = 0; x < W; ++x)
            if (E[static_cast<size_t>(x)] >= 255) order.push_back(x);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return E[static_cast<size_t>(a)] > E[static_cast<size_t>(b)]; });
        for (int x : order) {
            if (static_cast<int>(edges.size()) >= target) break;
            bool near = false;
            for (int e : edges) near = near || std::abs(e - x) < 0.8f * pc;
            if (!near) edges.push_back(x);
        }
        std::sort(edges.begin(), edges.end());
        // Odd rows start half a module in, so an edge this close to the left side is not one of
        // theirs.
        if (parity == 1 && !edges.empty() && edges.front() < pc / 2) edges.erase(edges.begin());
        if (static_cast<int>(edges.size()) < target && !edges.empty() && !pixelRows[parity].empty()) {
            const int n = std::max(1, static_cast<int>(pc));
            auto blankColumn = [&](int x) {
                int dark = 0;
                for (int y : pixelRows[parity])
                    if (y >= 0 && y < G.Rows() && Pixel(G, x, y) <= 50) ++dark;
                return dark < n;
            };
            // The outermost dark column supplies a missing end edge, but only more than half a
            // pitch beyond the known one; nearer, it would double that edge.
            for (int x = 0; x < edges.front(); ++x)
                if (!blankColumn(x)) {
                    if (edges.front() - x > pc / 2) edges.insert(edges.begin(), x);
                    break;
                }
            for (int x = W - 1; x > edges.back(); --x)
                if (!blankColumn(x)) {
                    // The edge lies after the last dark column. Odd rows end half a module
                    // earlier: with W 300 and pc 10 the cap is 299 for even rows and 294 for odd
                    // ones.
                    const int edge = std::min(x + 1, W - 1 - (parity == 1 ? static_cast<int>(pc / 2) : 0));
                    if (edge - edges.back() > pc / 2) edges.push_back(edge);
                    break;
                }
            FillMaxiCodeLines(edges, target, pc);
        }
    }
}

void MXSampler::MapMaxiCodeCornersToSource(VLPoint_<int> points[4]) const {
    if (!accumulatedTransform || accumulatedTransform->IsEmpty()) return;
    // The inversion works in place, so a copy is inverted and the accumulated transform stays
    // usable.
    VLRef<VLMatrix> inverse = VLMatrix::Clone(*accumulatedTransform);
    VLMatrix::Invert(inverse.Get());
    for (int i = 0; i < 4; ++i) TransformPointByMatrix(&points[i], &points[i], inverse.Get());
}

void MXSampler::SampleByGridLines(const VLMatrix& B, const VLMatrix* G, VLRef<VLMatrix>* moduleGrey,
                                  VLRef<QTXSamplerResult>* out, std::vector<int> rows, std::vector<int> even,
                                  std::vector<int> odd) {
    if (!out || rows.size() < 33 || even.size() < 31 || odd.size() < 30) return;
    // The even edges give the corners, since odd rows are half a module narrower at both ends.
    // This comes before the mirror reversal, while front() is still the left side.
    VLPoint_<int> c[4] = {{even.front(), rows.front()}, {even.back(), rows.front()}, {even.back(), rows.back()},
                          {even.front(), rows.back()}};
    for (int i = 0; i < 4; ++i) corners[i] = c[i];
    MapMaxiCodeCornersToSource(corners);
    if (mirrored) {
        // Reversed edges make module 0 the rightmost. They then fall instead of rise, which is why
        // min and max are taken for each cell.
        std::reverse(even.begin(), even.end());
        std::reverse(odd.begin(), odd.end());
    }
    const VLMatrix* grey = nullptr;
    if (G && moduleGrey) {
        if (!*moduleGrey || (*moduleGrey)->Rows() < 33 || (*moduleGrey)->Cols() < 30)
            *moduleGrey = new VLMatrix(33, 30, G->Type());
        grey = moduleGrey->Get();
        // The score reads every cell: those no module fills (the odd rows' 30th, cells off the
        // image) read light, not whatever the buffer held.
        moduleGrey->Get()->Mat().setTo(cv::Scalar::all(255));
    }
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(30, 33));
    // 34 rows are boundaries and give each module a band; 33 are centres and give it a single
    // pixel row.
    const bool bands = rows.size() >= 34;
    for (int r = 0; r < 33; ++r) {
        const std::vector<int>& edges = r % 2 == 0 ? even : odd;
        const int y0 = rows[static_cast<size_t>(r)], y1 = bands ? rows[static_cast<size_t>(r) + 1] : y0 + 1;
        for (int i = 0; i < (r % 2 == 0 ? 30 : 29); ++i) {
            const int x0 = std::min(edges[static_cast<size_t>(i)], edges[static_cast<size_t>(i) + 1]);
            const int x1 = std::max(edges[static_cast<size_t>(i)], edges[static_cast<size_t>(i) + 1]);
            const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            if (grey && cx >= 0 && cy >= 0 && cx < G->Cols() && cy < G->Rows())
                moduleGrey->Get()->Data()[static_cast<size_t>(r) * (*moduleGrey)->Step() + static_cast<size_t>(i)] =
                    Pixel(*G, cx, cy);
            // The area is that of the unclipped cell, so parts off the image count as light. Edges
            // 40 and 50 with rows 100 to 110 give 100, so 51 dark pixels set the module.
            const int64_t area = static_cast<int64_t>(y1 - y0) * (x1 - x0);
            if (area <= 0) continue;  // a cell of no area reads light
            int64_t dark = 0;
            const int from = std::max(0, x0 + 1), to = std::min(x1, B.Cols());
            for (int y = std::max(0, y0); y < y1 && y < B.Rows(); ++y) {
                const uint8_t* row = B.Data() + static_cast<size_t>(y) * B.Step();
                int inRow = 0;
                for (int x = from; x < to; ++x) inRow += row[x] == 0;
                dark += inRow;
            }
            if (static_cast<double>(dark) / static_cast<double>(area) > 0.5) bits->Set(i, r);
        }
    }
    *out = MakeResult(corners, bits, columnPitch, ScoreMaxiCodeGrid(*bits, grey));
}

// Divides the box of the dark pixels evenly into the module grid and votes at each centre. Besides
// the image it needs only the mirrored flag, no pitch or grid lines; the confidence is a fixed
// 100.
void MXSampler::SampleUniformGrid(const VLMatrix& B, VLRef<QTXSamplerResult>* out) {
    if (!out || B.IsEmpty()) return;
    int left = B.Cols(), right = -1, top = B.Rows(), bottom = -1;
    // The box of the dark pixels: each row read from both ends up to its outermost dark pixels.
    for (int y = 0; y < B.Rows(); ++y) {
        const uint8_t* row = B.Data() + static_cast<size_t>(y) * B.Step();
        int first = 0;
        while (first < B.Cols() && row[first] >= 20) ++first;
        if (first == B.Cols()) continue;
        int last = B.Cols() - 1;
        while (row[last] >= 20) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // With no dark pixel the whole image serves as the box, so the divisions below still have a
    // size.
    if (right < 0) {
        left = 0;
        top = 0;
        right = B.Cols() - 1;
        bottom = B.Rows() - 1;
    }
    const int X = left, Y = top, W = right - left + 1, H = bottom - top + 1;
    VLPoint_<int> c[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) corners[i] = c[i];
    MapMaxiCodeCornersToSource(corners);
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(30, 33));
    for (int r = 0; r < 33; ++r) {
        // Half a cell plus r cells: H 330 puts row 0 at 5 and row 1 at 15 below Y. Multiplying
        // before dividing keeps rounding errors from adding up.
        const int y = Y + (H / 2 + H * r) / 33;
        if (y >= Y + H) break;
        if (y < 0) continue;
        for (int col = 0; col < (r % 2 == 0 ? 30 : 29); ++col) {
            // Odd rows lie half a module further on: W 300 gives offsets 5, 15, 25 in even rows
            // and 10, 20, 30 in odd ones. Mirrored, they count from the right end.
            const int offset = (W / 2 + (r % 2 == 1 ? W / 2 : 0) + W * col) / 30;
            const int x = mirrored ? X + W - 1 - offset : X + offset;
            if (offset >= W) break;
            if (x < 0 || x >= B.Cols()) continue;
            if (NineVote(B, x, y)) bits->Set(col, r);
        }
    }
    *out = MakeResult(corners, bits, H / 33.0f, 100);
}

// Predicts the module centres from one orientation group and the two pitches. Those fields must be
// set beforehand, and the group in chosenGroups[0] must have been found. Modules outside the image
// stay light.
bool MXSampler::SampleFromAnchor(const VLMatrix& B, VLRef<QTXSamplerResult>* out) {
    if (!out) return false;
    const int group = std::min(5, std::max(0, chosenGroups[0]));
    const int ga = kMaxiCodeGroupAnchors[group][0], gr = kMaxiCodeGroupAnchors[group][1];
    const int ax = orientationPoints[group].x, ay = orientationPoints[group].y;
    const int s = mirrored ? -1 : 1;
    const float pc = columnPitch, pr = rowPitch;
    // The point is a module's centre, so half a pitch more leads to the outer side of column 0.
    // Unmirrored, with ga 11, pc 10 and ax 200, left is 85 and right 385, which is 30 columns.
    int left = ax + s * (static_cast<int>(std::lrint(-ga * pc)) - static_cast<int>(pc / 2));
    int right = ax + s * (static_cast<int>(std::lrint((30 - ga) * pc)) - static_cast<int>(pc / 2));
    if (mirrored) std::swap(left, right);
    const int top = ay + static_cast<int>(std::lrint(-gr * pr)) - static_cast<int>(pr / 2);
    const int bottom = ay + static_cast<int>(std::lrint((33 - gr) * pr)) - static_cast<int>(pr / 2);
    VLPoint_<int> c[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) corners[i] = c[i];
    MapMaxiCodeCornersToSource(corners);
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(30, 33));
    bool partial = false;
    for (int r = 0; r < 33; ++r) {
        const int y = ay + static_cast<int>(std::lrint((r - gr) * pr));
        // Rows run downwards: past the bottom nothing more can follow, while above the top later
        // rows may still enter the image.
        if (y >= B.Rows()) {
            partial = true;
            break;
        }
        if (y < 0) {
            partial = true;
            continue;
        }
        for (int col = 0; col < (r % 2 == 0 ? 30 : 29); ++col) {
            // Unmirrored, with ga 11, pc 10 and ax 200, column 0 falls at 90 in even rows and 95
            // in odd ones.
            const int x = ax + s * static_cast<int>(std::lrint((col - ga) * pc + (r % 2 == 1 ? pc / 2 : 0)));
            // Both tests follow the walking direction, leftward when mirrored: leaving the far
            // side ends the row, while not having entered yet skips one module.
            const bool beyond = s > 0 ? x >= B.Cols() : x < 0;
            const bool before = s > 0 ? x < 0 : x >= B.Cols();
            if (beyond) {
                partial = true;
                break;
            }
            if (before) {
                partial = true;
                continue;
            }
            if (NineVote(B, x, y)) bits->Set(col, r);
        }
    }
    *out = MakeResult(corners, bits, pr, 100);
    return partial;
}

}  // namespace qtx
}  // namespace velorin
