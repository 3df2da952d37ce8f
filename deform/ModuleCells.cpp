// The last steps of a module split: every module gets the cell between its edges, short lines
// are extended at their ends, and each cell is redrawn as a square of whole pixels while its
// colour is voted from the binary image.
#include <algorithm>
#include <cmath>

#include "deform/ModuleSplitter.h"
#include "deform/RectWarp.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// An added edge is only a computed position, so offset, crossPosition and contrast hold 0 and
// moduleIndex stays at -1, the value CollectLineEdges gives it too.
ModuleEdge Extension(int position) {
    ModuleEdge e;
    e.position = position;
    e.crossPosition = 0.0f;
    e.offset = 0;
    e.contrast = 0.0f;
    e.origin = kEdgeRepaired;
    e.moduleIndex = -1;
    return e;
}

// Adds the edges a line lacks before its first and after its last record when the centres put
// exactly that many modules there.
void ExtendLine(ModuleEdgeList& L, const std::vector<float>& centres, int target, int size) {
    const int count = static_cast<int>(L.size());
    if (count == target) return;
    // The line must hold at least one edge from here on; BuildModuleCentres turns empty lines away
    // before it calls.
    const int first = L.front().position, lastPos = L.back().position;
    int before = 0, after = 0;
    // Both scans take the centres as ascending and stop at the first one on the inner side of the
    // outermost edge. With a first edge at 30 and centres at 15, 25 and 35, before becomes 2.
    for (size_t i = 0; i < centres.size() && centres[i] < static_cast<float>(first); ++i) ++before;
    for (size_t i = centres.size(); i > 0 && centres[i - 1] > static_cast<float>(lastPos); --i) ++after;
    // Edges missing inside the line show up in neither count, and a line with too many edges makes
    // the right side negative; both leave the line as it is. With 22 edges wanted and 20 present,
    // the two ends must account for exactly 2.
    if (before + after != target - count) return;
    if (before > 0) {
        // The division keeps the new edges at 0 or above, and the line's own first interval caps
        // the step. With first = 30, before = 2 and the next edge at 40, 15 is cut to 10 and the
        // new edges are 20 and 10.
        int s = first / before;
        if (count >= 2) s = std::min(s, L[1].position - first);
        for (int j = 1; j <= before; ++j) L.push_back(Extension(first - j * s));
    }
    if (after > 0) {
        int s = (size - lastPos) / after;
        // The index comes from count and not from L.size(), because edges added in front were
        // appended behind the measured ones; the last measured pair still sits at count - 2 and
        // count - 1.
        if (count >= 2) s = std::min(s, lastPos - L[static_cast<size_t>(count) - 2].position);
        for (int j = 1; j <= after; ++j) L.push_back(Extension(lastPos + j * s));
    }
    // The front edges were appended at the end, from the inside outwards. Later code takes two
    // neighbouring records as the two sides of a module, so ascending order has to be restored.
    std::stable_sort(L.begin(), L.end(), [](const ModuleEdge& a, const ModuleEdge& b) { return a.position < b.position; });
}

}  // namespace

// Columns with all R + 1 edges give their centres directly, the others derive theirs from a
// neighbouring column, and the finished centres then tell ExtendLine which line ends are short.
// The result is false when no column is complete, a line has no edge at all or a stop is
// requested.
bool ModuleSplitter::BuildModuleCentres(ModuleCentres& M) {
    const int R = rows, C = columns;
    M.Reset(R, C);
    // -1 marks an open column, 0 one measured from its own edges, and q > 0 the round in which it
    // was derived.
    std::vector<int> state(static_cast<size_t>(C), -1);
    int pending = 0;
    for (int c = 0; c < C; ++c) {
        const ModuleEdgeList& col = columnEdges[static_cast<size_t>(c)];
        if (static_cast<int>(col.size()) != R + 1) {
            ++pending;
            continue;
        }
        state[static_cast<size_t>(c)] = 0;
        for (int r = 0; r < R; ++r) {
            const ModuleEdgeList& row = rowEdges[static_cast<size_t>(r)];
            // Without both sides of module c in this row, centre and cell stay as Reset left them.
            if (static_cast<int>(row.size()) <= c + 1) continue;
            M.Centre(r, c) = VLPoint_<float>(
                static_cast<float>(row[static_cast<size_t>(c)].position + row[static_cast<size_t>(c) + 1].position) * 0.5f,
                static_cast<float>(col[static_cast<size_t>(r)].position + col[static_cast<size_t>(r) + 1].position) * 0.5f);
            // x indexes the row's edge list and y the column's; each names the edge where the
            // module begins.
            M.Cell(r, c) = VLPoint_<int>(c, r);
        }
    }
    for (int q = 1; pending > 0; ++q) {
        // Once one column is complete, each round closes at least one more, so C rounds are
        // enough. Only when none is complete does q run past C.
        if (q > C) return false;
        for (int c = 0; c < C; ++c) {
            if (c % 2 == 0 && Stopped()) return false;
            if (state[static_cast<size_t>(c)] >= 0) continue;
            // Columns closed in the current round do not count, so values spread one column per
            // round from each side. With columns 0 and 4 of five complete, round 1 closes 1 and 3,
            // and round 2 closes 2.
            auto doneEarlier = [&](int k) {
                return k >= 0 && k < C && state[static_cast<size_t>(k)] >= 0 && state[static_cast<size_t>(k)] != q;
            };
            if (!doneEarlier(c - 1) && !doneEarlier(c + 1)) continue;
            const bool leftDone = doneEarlier(c - 1);
            const int nb = leftDone ? c - 1 : c + 1;
            const ModuleEdgeList& ncol = columnEdges[static_cast<size_t>(nb)];
            const bool nbComplete = state[static_cast<size_t>(nb)] == 0;
            for (int r = 0; r < R; ++r) {
                const ModuleEdgeList& row = rowEdges[static_cast<size_t>(r)];
                const VLPoint_<float> n = M.Centre(r, nb);
                float x;
                if (static_cast<int>(row.size()) > c + 1) {
                    // The halving is done in integers: edges at 10 and 15 give 12, where the loop
                    // above gives 12.5.
                    x = static_cast<float>((row[static_cast<size_t>(c)].position + row[static_cast<size_t>(c) + 1].position) / 2);
                } else {
                    // A row that ends too early is continued by its last interval, or by
                    // moduleSize when it has fewer than two edges. From a neighbour at 100 with d
                    // = 9, x becomes 109 or 91.
                    const int d = row.size() >= 2 ? row.back().position - row[row.size() - 2].position
                                                  : static_cast<int>(moduleSize);
                    x = leftDone ? n.x + static_cast<float>(d) : n.x - static_cast<float>(d);
                }
                x = std::min(x, static_cast<float>(lastColumn));
                // State 0 guarantees R + 1 edges, so r + 1 is a valid index; a derived neighbour
                // hands on its own y instead.
                const float y = nbComplete ? static_cast<float>((ncol[static_cast<size_t>(r)].position +
                                                                 ncol[static_cast<size_t>(r) + 1].position) / 2)
                                           : n.y;
                M.Centre(r, c) = VLPoint_<float>(x, y);
            }
            state[static_cast<size_t>(c)] = q;
            --pending;
        }
    }
    for (int r = 0; r < R; ++r) {
        // Extension has to wait until the loops above have closed every column, since it counts
        // centres beyond the outermost edges.
        ModuleEdgeList& row = rowEdges[static_cast<size_t>(r)];
        if (row.empty()) return false;
        std::vector<float> xs(static_cast<size_t>(C));
        for (int c = 0; c < C; ++c) xs[static_cast<size_t>(c)] = M.Centre(r, c).x;
        ExtendLine(row, xs, C + 1, image->Cols());
    }
    for (int c = 0; c < C; ++c) {
        ModuleEdgeList& col = columnEdges[static_cast<size_t>(c)];
        if (col.empty()) return false;
        std::vector<float> ys(static_cast<size_t>(R));
        for (int r = 0; r < R; ++r) ys[static_cast<size_t>(r)] = M.Centre(r, c).y;
        ExtendLine(col, ys, R + 1, image->Rows());
    }
    return true;
}

// Each module is drawn, voted and sampled in one pass. Edge indices looked up on the way are
// written back into M, where CellBounds reads them later, so this has to run before the corner and
// margin steps.
bool ModuleSplitter::ResampleModules(VLMatrix& output, ModuleCentres& M) {
    const int R = rows, C = columns, P = pixelsPerModule;
    // The bit matrix takes width first and the VLMatrix maps take rows first, hence Set(c, r)
    // beside ptr(r)[c] below.
    moduleBits = VLRef<zxing::BitMatrix>(new zxing::BitMatrix(static_cast<size_t>(C), static_cast<size_t>(R)));
    const double zero = 0;
    moduleVotes = VLRef<VLMatrix>(new VLMatrix(R, C, CV_8UC1, &zero, true));
    moduleGreyImage = VLRef<VLMatrix>(new VLMatrix(R, C, CV_8UC1, &zero, true));
    const VLMatrix& grey = *image;
    const VLMatrix& binary = *binaryImage;
    const int W = grey.Cols(), H = grey.Rows();
    for (int r = 0; r < R; ++r) {
        if (Stopped()) return false;
        const ModuleEdgeList& row = rowEdges[static_cast<size_t>(r)];
        for (int c = 0; c < C; ++c) {
            const ModuleEdgeList& col = columnEdges[static_cast<size_t>(c)];
            VLPoint_<int>& cell = M.Cell(r, c);
            if (cell.x < 0 || cell.y < 0) {
                const VLPoint_<float> centre = M.Centre(r, c);
                const VLPoint_<int> before = c > 0 ? M.Cell(r, c - 1) : VLPoint_<int>(-1, -1);
                // A negative centre gives nothing to search with, so the module takes the index of
                // its left neighbour, resolved just before in this row. Column 0 has no such
                // neighbour and searches anyway.
                cell.x = c == 0 || centre.x >= 0
                             ? NearestEdgeIndex(row, static_cast<int>(centre.x), true)
                             : std::min(before.x, static_cast<int>(row.size()) - 1);
                cell.y = c == 0 || centre.y >= 0
                             ? NearestEdgeIndex(col, static_cast<int>(centre.y), true)
                             : std::min(before.y, static_cast<int>(col.size()) - 1);
            }
            if (cell.x < 0 || cell.y < 0 || cell.x >= static_cast<int>(row.size()) ||
                cell.y >= static_cast<int>(col.size()))
                return false;
            const size_t ix = static_cast<size_t>(cell.x), iy = static_cast<size_t>(cell.y);
            const int x0 = row[ix].position;
            // The last edge of a list has no partner, so the module is taken to be moduleSize
            // wide, but to end at lastColumn at the latest.
            const int x1 = ix + 1 < row.size() ? row[ix + 1].position
                                               : static_cast<int>(std::min(static_cast<float>(x0) + moduleSize,
                                                                           static_cast<float>(lastColumn)));
            const int y0 = col[iy].position;
            const int y1 = iy + 1 < col.size() ? col[iy + 1].position
                                               : static_cast<int>(std::min(static_cast<float>(y0) + moduleSize,
                                                                           static_cast<float>(lastRow)));
            const float sx0 = static_cast<float>(std::min(std::max(x0, 0), W - 1));
            const float sx1 = static_cast<float>(std::max(std::min(x1, W - 1), 0));
            const float sy0 = static_cast<float>(std::min(std::max(y0, 0), H - 1));
            const float sy1 = static_cast<float>(std::max(std::min(y1, H - 1), 0));
            // The + 1 leaves a ring one module wide around the code: with P = 4, module (0, 2) is
            // drawn at x 12 to 16 and y 4 to 8.
            const int tx0 = (c + 1) * P, ty0 = (r + 1) * P;
            if (sx1 > sx0 && sy1 > sy0) {
                const std::vector<VLPoint_<float>> from = {VLPoint_<float>(sx0, sy0), VLPoint_<float>(sx1, sy0),
                                                           VLPoint_<float>(sx1, sy1), VLPoint_<float>(sx0, sy1)};
                const float a = static_cast<float>(tx0), b = static_cast<float>(ty0), e = static_cast<float>(tx0 + P),
                            f = static_cast<float>(ty0 + P);
                const std::vector<VLPoint_<float>> to = {VLPoint_<float>(a, b), VLPoint_<float>(e, b),
                                                         VLPoint_<float>(e, f), VLPoint_<float>(a, f)};
                VLRef<VLMatrix> T;
                GetPerspectiveTransform(&T, from, to);
                if (T) WarpRectNearest(grey, output, *T, tx0, ty0, tx0 + P, ty0 + P);
            } else {
                // A collapsed cell has no transform: it shows the pixel it collapsed to.
                const uint8_t v = grey.Mat().ptr<uint8_t>(static_cast<int>(sy0))[static_cast<int>(sx0)];
                for (int y = ty0; y < ty0 + P && y < output.Rows(); ++y)
                    for (int x = tx0; x < tx0 + P && x < output.Cols(); ++x) output.Mat().ptr<uint8_t>(y)[x] = v;
            }
            // The vote counts the cell's pixels inside the image only.
            const int bx0 = std::max(x0, 0), bx1 = std::min(x1, W), by0 = std::max(y0, 0), by1 = std::min(y1, H);
            int64_t black = 0, area = 0;
            if (bx1 > bx0 && by1 > by0) {
                area = static_cast<int64_t>(bx1 - bx0) * (by1 - by0);
                for (int y = by0; y < by1; ++y) {
                    const uint8_t* p = binary.Mat().ptr<uint8_t>(y);
                    for (int x = bx0; x < bx1; ++x) black += p[x] == 0;
                }
            }
            const int gx = std::min(std::max((x0 + x1) / 2, 0), W - 1), gy = std::min(std::max((y0 + y1) / 2, 0), H - 1);
            moduleGreyImage->Mat().ptr<uint8_t>(r)[c] = grey.Mat().ptr<uint8_t>(gy)[gx];
            // A tie or an empty area counts as white: of 100 pixels, 51 black ones set the bit and
            // 50 do not.
            if (area > 0 && black * 2 > area) {
                moduleBits->Set(static_cast<size_t>(c), static_cast<size_t>(r));
                moduleVotes->Mat().ptr<uint8_t>(r)[c] = 0;
            } else {
                moduleVotes->Mat().ptr<uint8_t>(r)[c] = 255;
            }
        }
    }
    // Corners run clockwise from the top left and leave out the ring. For 21 x 21 modules with P =
    // 4 they are (4, 4), (88, 4), (88, 88) and (4, 88).
    resultCorners[0] = VLPoint_<int>(P, P);
    resultCorners[1] = VLPoint_<int>((C + 1) * P, P);
    resultCorners[2] = VLPoint_<int>((C + 1) * P, (R + 1) * P);
    resultCorners[3] = VLPoint_<int>(P, (R + 1) * P);
    return true;
}

}  // namespace qtx
}  // namespace velorin
