// The lattice of a blurred DotCode symbol: the positions where column plus row is odd are
// always light and lie on the diagonals x + y = c and y - x = c, two dot spacings apart. Those
// diagonals are fitted by brightness and intersected; the dots are read between them.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "contour/QuadWarp.h"
#include "deblur/ImageModuleInfo.h"
#include "imaging/Binarization.h"
#include "maxidot/DotCodeDeblur.h"

namespace velorin {
namespace qtx {

namespace {

// Finds the always-light diagonals of a rectified DotCode area, intersects them, and reads the dot
// positions between the crossings into bits. FitDiagonalLines must run first, because it sets the
// inner box, the two slopes and the ordered intercept lists. BuildLatticePoints needs all of these
// to make latticePoints, rowTable, the row and column counts and latticeCode. From there two
// readers can fill bits: BuildLatticeMatrix samples a binarized copy, while VoteModuleColours
// averages grey around each position and lets ImageModuleInfo decide. The longer steps check
// Stopped() and give up with false, so members may then be only partly updated.
const int64_t kFillPixelLimit = 40000000;

}  // namespace

// Classifies modules from grey means that were already measured, one per module in row order. An
// empty grid or a count other than rows * columns returns false and leaves dark untouched; on
// success dark holds one 0 or 1 per module.
bool ResolveVotedDotModules(const VLMatrix* image, const std::vector<uint8_t>& means, int rows, int columns,
                            int presetStart, uint8_t minimum, uint8_t maximum, std::vector<uint8_t>& dark) {
    if (rows < 1 || columns < 1 || means.size() != static_cast<size_t>(rows) * columns) return false;
    const int counts[2] = {rows, columns};
    ImageModuleInfo grid(image, counts);
    for (size_t k = 0; k < means.size(); ++k) (*grid.means)[k] = means[k];
    grid.minMean = minimum;
    grid.maxMean = maximum;
    // No fixed pattern measures the levels here: the extremes of the module means stand for the
    // light and the dark level, their middle for the threshold. Without them a module as light
    // as all its neighbours would tie with their mean and be taken for a dot.
    const unsigned char middle = static_cast<unsigned char>((minimum + maximum) / 2);
    // For extremes of 40 and 200 the middle is 120, so the light levels become 120 and 200 and the
    // dark levels 120, 120, 40, 40.
    grid.lightLevels[0] = middle;
    grid.lightLevels[1] = maximum;
    grid.darkLevels[0] = middle;
    grid.darkLevels[1] = middle;
    grid.darkLevels[2] = minimum;
    grid.darkLevels[3] = minimum;
    grid.MarkDotCodeGapModules(static_cast<unsigned char>(presetStart));
    grid.ResolveUndecidedModules();
    // Results are stored through grid.Index, while VoteModuleColours reads them as y * columns +
    // x, so the two orders have to agree.
    dark.assign(means.size(), 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            dark[static_cast<size_t>(grid.Index(r, c))] = grid.State(r, c).first == kModuleDark ? 1 : 0;
    return true;
}

// Takes the largest upright box bounded by the inner one of each pair of corners, with c running
// top left, top right, bottom right, bottom left. Top corners at y = 12 and y = 15 give innerTop =
// 15, so a slightly tilted quad does not bring its outside into the measurements.
void DeblurDotCode::ComputeInnerBox(const VLPoint_<int> c[4]) {
    innerTop = std::max(c[0].y, c[1].y);
    innerBottom = std::min(c[2].y, c[3].y);
    innerLeft = std::max(c[0].x, c[3].x);
    innerRight = std::min(c[1].x, c[2].x);
}

// Extends the line through a and b to the top and bottom of the inner box, cuts it at the sides,
// and averages one pixel per step of the longer axis. The points only define the line; they are
// not its ends. A missing image or a cut end outside the image gives 0, which can never win a
// search for the brightest line.
float DeblurDotCode::MeanGreyAlongLine(const VLPoint_<int>& a, const VLPoint_<int>& b) const {
    if (!rectified || rectified->IsEmpty()) return 0.0f;
    const int top = innerTop, bottom = innerBottom, left = innerLeft, right = innerRight;
    const bool vertical = a.x == b.x;
    const float g = vertical ? 0.0f : static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
    const float h = static_cast<float>(a.y) - g * a.x;
    auto xAt = [&](float y) { return vertical ? static_cast<float>(a.x) : (g != 0.0f ? (y - h) / g : 1e9f); };
    auto yAt = [&](float x) { return g * x + h; };
    VLPoint_<int> p(static_cast<int>(xAt(static_cast<float>(top))), top);
    VLPoint_<int> q(static_cast<int>(xAt(static_cast<float>(bottom))), bottom);
    // The stepping axis is chosen before the ends are cut. A line that covers fewer columns than
    // the box has rows is sampled once per row, any other once per column, so no step skips a
    // pixel along the main axis.
    const bool alongY = std::abs(p.x - q.x) < bottom - top;
    auto intoX = [&](VLPoint_<int>& e) {
        if (vertical) return;
        if (e.x < left) e = VLPoint_<int>(left, static_cast<int>(yAt(static_cast<float>(left))));
        if (e.x > right) e = VLPoint_<int>(right, static_cast<int>(yAt(static_cast<float>(right))));
    };
    auto intoY = [&](VLPoint_<int>& e) {
        if (e.y < top) e = VLPoint_<int>(static_cast<int>(xAt(static_cast<float>(top))), top);
        if (e.y > bottom) e = VLPoint_<int>(static_cast<int>(xAt(static_cast<float>(bottom))), bottom);
    };
    intoX(p);
    intoX(q);
    if (!alongY) {
        intoY(p);
        intoY(q);
    }
    const VLMatrix& img = *rectified;
    if (!img.IsInside(p.x, p.y) || !img.IsInside(q.x, q.y)) return 0.0f;
    const int d = alongY ? q.y - p.y : q.x - p.x;
    const int e = alongY ? q.x - p.x : q.y - p.y;
    // Both ends have met on the main axis, so there is no length to average; the line counts as
    // fully light.
    if (d == 0) return 255.0f;
    const int n = std::abs(d) + 1;
    // Counts pixels rather than gaps: with d = 9 and e = 4 there are 10 samples and a step of 5 /
    // 10 = 0.5. The last offset is then 4.5, which can round to one pixel past the end point,
    // hence the clamping of other below.
    const float stepOther = static_cast<float>(std::abs(e) + 1) / static_cast<float>(n) * (e < 0 ? -1.0f : 1.0f);
    const int stepMain = d < 0 ? -1 : 1;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int main = (alongY ? p.y : p.x) + i * stepMain;
        int other = std::max(0, RoundHalfAway((alongY ? p.x : p.y) + i * stepOther));
        other = std::min(other, (alongY ? img.Cols() : img.Rows()) - 1);
        const int x = alongY ? other : main, y = alongY ? main : other;
        sum += img.Ptr<uint8_t>(y)[x];
    }
    return static_cast<float>(sum) / static_cast<float>(n);
}

// Moves a line to the brightest place near its start, changing slope and intercept in place. With
// freeEnds both ends move on their own and the slope may turn; without it the line is only shifted
// in parallel and slope stays as it was. A half width below 1 selects a default: size 5 gives 4
// pixels, size 20 gives 8. If no better place is accepted, intercept keeps its value.
void DeblurDotCode::RefineDiagonalLine(float& slope, int32_t& intercept, int hw, bool freeEnds, float size) {
    if (hw < 1) hw = RoundHalfAway(std::max(0.4f * size, 4.0f));
    // Both end positions below divide by the slope.
    if (slope == 0.0f) return;
    const int top = innerTop, bottom = innerBottom;
    const int xTop = static_cast<int>((top - intercept) / slope);
    const int xBottom = static_cast<int>((bottom - intercept) / slope);
    if (top == bottom && xTop == xBottom) return;
    const float base = MeanGreyAlongLine(VLPoint_<int>(xTop, top), VLPoint_<int>(xBottom, bottom));
    // Ends move across the line: along (1, 1) for the falling family, (1, -1) for the rising one.
    const int dy = slope < 0.0f ? 1 : -1;
    auto topEnd = [&](int i) { return VLPoint_<int>(xTop + i, top + dy * i); };
    auto bottomEnd = [&](int j) { return VLPoint_<int>(xBottom + j, bottom + dy * j); };
    int bestTop = 0, bestBottom = 0;
    if (freeEnds) {
        // The image is rectified: the ends may turn the line by about three degrees, no more, or
        // a line slanting through the light gaps of sparse rows outshines the true diagonal.
        const int turn = std::max(1, RoundHalfAway(0.01f * (bottom - top)));
        // Starting from the unmoved line's mean makes a candidate win only if it is strictly
        // brighter. For a box 400 pixels high turn is 4, so with the top end moved by 6 the bottom
        // end is tried from 2 to 10, within hw.
        float best = base;
        for (int i = -hw; i <= hw; ++i) {
            for (int j = std::max(-hw, i - turn); j <= std::min(hw, i + turn); ++j) {
                const VLPoint_<int> a = topEnd(i), b = bottomEnd(j);
                // A line cut short by the box's sides is bright for want of dots, not by its place.
                if (a.x < innerLeft || a.x > innerRight || b.x < innerLeft || b.x > innerRight) continue;
                const float mean = MeanGreyAlongLine(a, b);
                if (!(mean > best)) continue;
                if (a.x == b.x) return;
                best = mean;
                bestTop = i;
                bestBottom = j;
                // Rewriting slope here does not disturb the search: xTop, xBottom and dy were
                // fixed from the incoming slope, so the remaining candidates stay where they were.
                slope = static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
            }
        }
        if (bestTop == 0 || bestBottom == 0) return;
    } else {
        std::vector<float> means(static_cast<size_t>(2 * hw + 1));
        for (int i = -hw; i <= hw; ++i) means[static_cast<size_t>(i + hw)] = MeanGreyAlongLine(topEnd(i), bottomEnd(i));
        // Climbs from the centre instead of taking the overall maximum, so a brighter neighbouring
        // diagonal behind a darker stretch is not picked. With means 115, 120, 110, 105 at shifts
        // -2 to 1 the first loop stops at -1 with value 120, and the second ends at once since 105
        // is lower. Equal means let the climb go on but do not move bestTop.
        float value = base;
        for (int k = -1; k >= -hw && means[static_cast<size_t>(k + hw)] >= value; --k) {
            if (means[static_cast<size_t>(k + hw)] > value) bestTop = k;
            value = means[static_cast<size_t>(k + hw)];
        }
        for (int k = 1; k <= hw && means[static_cast<size_t>(k + hw)] >= value; ++k) {
            if (means[static_cast<size_t>(k + hw)] > value) bestTop = k;
            value = means[static_cast<size_t>(k + hw)];
        }
        // Still rising at an end of the range: the brightest place lies beyond it.
        if (means.front() >= value || means.back() >= value) return;
        if (bestTop == 0) return;
    }
    // The new intercept comes from the moved top end. With top = 10, slope -1 and intercept 50,
    // xTop is 40; a shift of 2 moves the end to (42, 12) and gives 12 + 42 = 54. One pixel of
    // shift thus changes the intercept of a 45 degree line by two.
    intercept = (top + dy * bestTop) - RoundHalfAway((xTop + bestTop) * slope);
}

// Fits one central line per family with free ends, which settles the slopes, then walks outwards
// from it in both directions with the slopes held. m is the dot spacing in pixels. The results are
// intercepts of y = slope * x + intercept, left in aLines and bLines.
bool DeblurDotCode::FitDiagonalLines(const VLPoint_<int> c[4], float m) {
    aLines.clear();
    bLines.clear();
    ComputeInnerBox(c);
    // Neighbouring light diagonals differ by two spacings in their intercept, so m = 6.4 gives a
    // step of 12. A step of 0 would keep the walks in place and divide by zero in cap.
    const int step = static_cast<int>(2.0f * m);
    if (step < 1) return false;
    const int S = (c[0].x + c[1].x + c[2].x + c[3].x) >> 2, U = (c[0].y + c[1].y + c[2].y + c[3].y) >> 2;
    // These are the intercepts of the falling and rising diagonals through the mean of the
    // corners: for a centre of (100, 80) they are 180 and -20.
    int32_t a0 = S + U, b0 = U - S;
    RefineDiagonalLine(slopeA, a0, RoundHalfAway(2.0f * m), true, m);
    RefineDiagonalLine(slopeB, b0, RoundHalfAway(2.0f * m), true, m);
    if (Stopped()) return false;
    // No walk holds more lines than the corners' span of intercepts allows.
    VLRect bounds{0, 0, 0, 0};
    ComputePointsBoundingRect(c, 4, bounds);
    const int cap = (bounds.width + bounds.height) / step + 4;
    float sum = static_cast<float>(step);
    float count = 1.0f;
    // direction: -1 towards smaller intercepts. limit: the intercept through the walk's corner.
    auto walk = [&](std::vector<int32_t>& list, float& slope, int32_t start, int direction, float limit,
                    bool firstFree) {
        int32_t candidate = start + direction * step;
        for (int n = 0; n < cap && (direction < 0 ? candidate > limit : candidate < limit); ++n) {
            RefineDiagonalLine(slope, candidate, 0, false, m);
            // The running mean spacing is shared by all four walks, so later walks profit from the
            // distances accepted in earlier ones. It starts with the nominal step as one sample:
            // step 12 and a first distance of 13 give F = 12.5, and the next distance must lie
            // between 8.75 and 16.25.
            const float F = sum / count;
            if (list.empty() && firstFree) {
                list.push_back(candidate);
            } else {
                const int32_t last = list.back();
                const float distance = std::fabs(static_cast<float>(candidate - last));
                if (distance > 0.7f * F && distance < 1.3f * F) {
                    sum += distance;
                    count += 1.0f;
                } else {
                    // A line at an unlikely distance is searched again from the expected place
                    // with half the size. If that fails too, the expected place itself is used, so
                    // a badly visible diagonal leaves no hole in the list. Neither fallback enters
                    // the mean, which holds only the distances accepted at the first try.
                    int32_t retry = last + direction * RoundHalfAway(F);
                    RefineDiagonalLine(slope, retry, 0, false, 0.5f * m);
                    const float again = std::fabs(static_cast<float>(retry - last));
                    candidate = again > 0.7f * F && again < 1.3f * F ? retry : last + direction * RoundHalfAway(F);
                }
                list.push_back(candidate);
            }
            candidate = list.back() + direction * step;
        }
    };
    std::vector<int32_t> aDown{a0}, bUp{b0}, aUp, bDown;
    walk(aDown, slopeA, a0, -1, c[0].y - slopeA * c[0].x, false);
    walk(bUp, slopeB, b0, 1, c[3].y - slopeB * c[3].x, false);
    // The first line of these two walks is taken as found.
    walk(aUp, slopeA, a0, 1, c[2].y - slopeA * c[2].x, true);
    if (Stopped()) return false;
    walk(bDown, slopeB, b0, -1, c[1].y - slopeB * c[1].x, true);
    // The lists are joined in opposite orders: aLines ends up going from the top left to the
    // bottom right, bLines from the bottom left to the top right. BuildLatticePoints relies on
    // this, since raising both indices together then moves right along one row.
    aLines.assign(aDown.rbegin(), aDown.rend());
    aLines.insert(aLines.end(), aUp.begin(), aUp.end());
    bLines.assign(bUp.rbegin(), bUp.rend());
    bLines.insert(bLines.end(), bDown.begin(), bDown.end());
    return true;
}

// Intersects the two families row by row from the top left and derives the symbol's size from the
// number of crossings. It returns false for nearly parallel families, for fewer than 5 rows or
// columns, and when rows and columns are both even or both odd, which DotCode does not allow.
bool DeblurDotCode::BuildLatticePoints(const std::vector<int32_t>& A, const std::vector<int32_t>& B) {
    latticePoints.clear();
    rowTable.clear();
    const float denominator = slopeB - slopeA;
    if (A.empty() || B.empty() || std::fabs(denominator) < 1e-6f) return false;
    auto point = [&](long ia, long ib, VLPoint_<int>& p) {
        if (ia < 0 || ib < 0 || ia >= static_cast<long>(A.size()) || ib >= static_cast<long>(B.size())) return false;
        // Equating both line equations gives x: intercepts 100 and 20 with slopes -1 and 1 meet at
        // x = 80 / 2 = 40, y = 60. Points on the border of the inner box are rejected.
        const int x = RoundHalfAway(static_cast<float>(A[static_cast<size_t>(ia)] - B[static_cast<size_t>(ib)]) /
                                    denominator);
        const int y = static_cast<int>(A[static_cast<size_t>(ia)] + slopeA * x);
        p = VLPoint_<int>(x, y);
        return innerLeft < x && x < innerRight && innerTop < y && y < innerBottom;
    };
    long startA = -1, startB = -1;
    // Set, then toggled per point of the first line: after its flip at the end of row 0 it tells
    // whether row 1 starts right (one point: the start is the lattice's corner) or left of it.
    bool parity = true;
    for (size_t ia = 0; ia < A.size() && startA < 0; ++ia) {
        int valid = 0;
        for (size_t ib = 0; ib < B.size(); ++ib) {
            VLPoint_<int> p;
            if (!point(static_cast<long>(ia), static_cast<long>(ib), p)) continue;
            ++valid;
            parity = !parity;
            // The last hit remains, which is the upper right end of the first falling diagonal
            // that enters the box, and so the start of the top row.
            startB = static_cast<long>(ib);
        }
        if (valid > 0) {
            startA = static_cast<long>(ia);
            firstLineFlag = valid >= 2;
        }
    }
    if (startA < 0) return false;
    size_t columns = 0;
    long rowA = startA, rowB = startB;
    for (int row = 0;; ++row) {
        if (row > 0) {
            // Raising rowA moves the start down and right, lowering rowB moves it down and left.
            // Alternating them keeps the left edge upright although the lattice is staggered.
            if (parity)
                ++rowA;
            else
                --rowB;
            if (rowA < 0 || rowB < 0 || rowA >= static_cast<long>(A.size()) || rowB >= static_cast<long>(B.size()))
                break;
        }
        size_t added = 0;
        VLPoint_<int> p;
        for (long ia = rowA, ib = rowB; ia < static_cast<long>(A.size()) && ib < static_cast<long>(B.size());
             ++ia, ++ib) {
            // A later row may start left of the box, so misses are skipped until the first hit;
            // after a hit, a miss means the right side was reached.
            if (!point(ia, ib, p)) {
                if (added > 0 || row == 0) break;
                continue;
            }
            latticePoints.push_back(p);
            ++added;
        }
        // Two staggered rows together hold one crossing for each column, so the total after row 1
        // is the column count.
        if (row == 1) columns = latticePoints.size();
        if (row > 1 && added == 0) break;
        parity = !parity;
    }
    if (Stopped() || columns == 0) return false;
    const int C = static_cast<int>(columns);
    // Each row holds half a column count of crossings on average: 77 points with 11 columns make
    // 14 rows.
    int R = static_cast<int>(2 * latticePoints.size() / columns);
    if ((R - C) % 2 == 0 || R < 5 || C < 5) return false;
    // Even codes stand for an even number of rows, odd codes for an odd one; within each,
    // firstLineFlag tells whether the top left position can hold a dot (0 and 3) or is a lattice
    // point (2 and 1). BuildLatticeMatrix picks its indexing and orientation by this.
    latticeCode = R % 2 == 0 ? (firstLineFlag ? 0 : 2) : (firstLineFlag ? 3 : 1);
    rowTable.push_back(0);
    for (int k = 1; k < R; ++k) {
        size_t entry = rowTable.back() + columns / 2;
        if (entry > latticePoints.size()) return false;
        if (entry == latticePoints.size()) {
            // No point left to start a row: the rows end here.
            R = k;
            break;
        }
        // With an odd column count the rows alternate between two lengths, 5 and 6 for 11 columns.
        // A drop in x marks the start of a new row; without a drop the point still belongs to the
        // longer row, and the start is one further on.
        if (!(latticePoints[entry].x < latticePoints[entry - 1].x)) ++entry;
        if (entry > latticePoints.size()) return false;
        rowTable.push_back(entry);
    }
    // R may have shrunk in the loop. As C is unchanged, passing this test also means that R is
    // still odd or even as it was when latticeCode was chosen.
    if ((R - C) % 2 == 0 || R < 5) return false;
    // The closing entry lets VotePositions take the end of every row, the last included, from the
    // next entry.
    rowTable.push_back(latticePoints.size());
    latticeRows = R;
    latticeColumns = C;
    return true;
}

// Samples the binarized image at each position that can hold a dot, taking x from a crossing in
// one row and y from a crossing in an adjacent row. pts must be in the row order of latticePoints.
// bits is cleared first, so an early return leaves no matrix from a former attempt.
void DeblurDotCode::BuildLatticeMatrix(const std::vector<VLPoint_<int>>& pts) {
    bits = VLRef<zxing::BitMatrix>();
    const int R = latticeRows, C = latticeColumns;
    if (!rectified || R < 5 || C < 5) return;
    const bool oddRows = R % 2 == 1;
    // Rows and columns differ in parity, so putting the odd one first gives the matrix an odd
    // width in both cases.
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(oddRows ? R : C, oddRows ? C : R));
    VLRef<VLMatrix> copy = VLMatrix::Clone(*rectified);
    VLRef<VLMatrix> thr(new VLMatrix(copy->Rows(), copy->Cols(), CV_8UC1));
    const int block = static_cast<int>(5.0f * moduleSize);
    // The threshold block spans five modules, and the fill flag is switched off for images above
    // kFillPixelLimit pixels.
    BinImgWithFillInnerSpace(*copy, *thr, block, block, 10, 4,
                             static_cast<int64_t>(copy->Rows()) * copy->Cols() <= kFillPixelLimit, -1);
    const long n = static_cast<long>(pts.size());
    auto darkAt = [&](long ix, long iy, bool xFromFirst) {
        if (ix < 0 || iy < 0 || ix >= n || iy >= n) return false;
        const int x = pts[static_cast<size_t>(xFromFirst ? ix : iy)].x;
        const int y = pts[static_cast<size_t>(xFromFirst ? iy : ix)].y;
        return thr->IsInside(x, y) && thr->Ptr<uint8_t>(y)[x] == 0;
    };
    if (oddRows) {
        const long half = C / 2;
        for (int v = 0; v < R; ++v) {
            for (long k = 0; k < half; ++k) {
                const long iy = v * half + k;
                // An even column count gives every row the same number of points. With C = 12, v =
                // 2 and k = 1 the y comes from point 13 and the x from point 19 in the row below;
                // the last row has none below and uses the one above.
                const long ix = (v == R - 1 ? v - 1 : v + 1) * half + k;
                if (!darkAt(ix, iy, true)) continue;
                if (latticeCode == 3)
                    matrix->Set(static_cast<size_t>(R - 1 - v), static_cast<size_t>(2 * k + (v % 2)));
                else
                    matrix->Set(static_cast<size_t>(v), static_cast<size_t>(C - 1 - ((v + 1) % 2) - 2 * k));
            }
        }
    } else {
        // Here C is odd, so two successive rows hold C points together and k * C steps by a pair
        // of rows. first indexes the upper row of the pair and second the lower one.
        const bool two = latticeCode == 2;
        const int turn = two ? -1 : 1;
        for (int v = 0; v < C; ++v) {
            long Bv = (v + (two ? 1 : 0)) / 2;
            // The last column has no further point to its right, so both rows' last points are
            // used. With C = 11 and code 0, v = 10 gives Bv = 4 and Cv = 6: y from point 4, the
            // end of row 0, and x from point 10, the end of row 1.
            if (!two && v == C - 1) --Bv;
            long Cv = C / 2 + (two ? 1 : 0) + (v % 2 ? turn : 0);
            if (v == C - 1) Cv += turn;
            // Which point gives x alternates with every v.
            const bool xFromFirst = two ? v % 2 == 0 : v % 2 == 1;
            for (long k = 0; k < R / 2; ++k) {
                const long first = Bv + k * C, second = Bv + Cv + k * C;
                if (!darkAt(xFromFirst ? first : second, xFromFirst ? second : first, true)) continue;
                if (two)
                    matrix->Set(static_cast<size_t>(C - 1 - v), static_cast<size_t>(R - 1 - ((v + 1) % 2) - 2 * k));
                else
                    matrix->Set(static_cast<size_t>(v), static_cast<size_t>(2 * k + (v % 2)));
            }
        }
    }
    bits = matrix;
}

// Lists an image position for every module, light ones included, in row-major order. Any row
// shorter than the lattice demands makes it return false, so no position is left at its initial
// (0, 0) on success.
bool DeblurDotCode::VotePositions(int& rows, int& columns, std::vector<VLPoint_<int>>& positions) const {
    const int R = latticeRows, C = latticeColumns;
    if (R < 1 || C < 1 || rowTable.size() != static_cast<size_t>(R) + 1) return false;
    positions.assign(static_cast<size_t>(R) * C, VLPoint_<int>(0, 0));
    auto rowPoint = [&](int t, long j, VLPoint_<int>& p) {
        const size_t from = rowTable[static_cast<size_t>(t)], to = rowTable[static_cast<size_t>(t) + 1];
        if (j < 0 || from + static_cast<size_t>(j) >= to) return false;
        p = latticePoints[from + static_cast<size_t>(j)];
        return true;
    };
    auto rowEnd = [&](int t, bool last, VLPoint_<int>& p) {
        const size_t from = rowTable[static_cast<size_t>(t)], to = rowTable[static_cast<size_t>(t) + 1];
        if (from >= to) return false;
        p = latticePoints[last ? to - 1 : from];
        return true;
    };
    int g = firstLineFlag ? 0 : 1;
    for (int t = 0; t < R; ++t, g ^= 1) {
        const int neighbour = t == R - 1 ? t - 1 : t + 1;
        for (int i = 0; i < C; ++i) {
            // Along a row the lattice points and the dot-capable positions alternate.
            const bool lattice = (i + g) % 2 == 1;
            // With g = 0, column 3 is lattice point 1 and column 5 is point 2; column 4 also gets
            // j = 2 and lies midway between points 2 and 1.
            const long j = (i + g) / 2;
            VLPoint_<int> p;
            if (lattice) {
                if (!rowPoint(t, j, p)) return false;
            } else if (i == 0 || i == C - 1) {
                VLPoint_<int> across, along;
                if (!rowEnd(neighbour, i != 0, across) || !rowEnd(t, i != 0, along)) return false;
                // At the edge only one neighbour exists in the row, so x is borrowed from the end
                // of the adjacent row, which has a lattice point in this column.
                p = VLPoint_<int>(across.x, along.y);
            } else {
                VLPoint_<int> a, b;
                if (!rowPoint(t, j, a) || !rowPoint(t, j - 1, b)) return false;
                p = VLPoint_<int>((a.x + b.x) / 2, (a.y + b.y) / 2);
            }
            positions[static_cast<size_t>(t) * C + i] = p;
        }
    }
    rows = R;
    columns = C;
    if (C % 2 == 0) {
        // Even lattice columns vote in the read-out's layout, R wide and C high, so that the odd
        // width makes the known-light modules alternate in row-major order.
        std::vector<VLPoint_<int>> turned(positions.size());
        for (int t = 0; t < R; ++t)
            for (int i = 0; i < C; ++i) turned[static_cast<size_t>(i) * R + t] = positions[static_cast<size_t>(t) * C + i];
        positions.swap(turned);
        rows = C;
        columns = R;
    }
    return true;
}

// Averages grey over a small square at every module and has the grid compare the modules, so no
// binarized image is needed. bits is replaced only when everything succeeded.
bool DeblurDotCode::VoteModuleColours() {
    int rows = 0, columns = 0;
    std::vector<VLPoint_<int>> positions;
    if (!rectified || !VotePositions(rows, columns, positions)) return false;
    const int r = RoundHalfAway(0.3f * moduleSize);
    std::vector<uint8_t> means(positions.size());
    uint8_t lowest = 255, highest = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
        const VLPoint_<int>& p = positions[k];
        // The square reaches 0.3 of a module to each side, 3 pixels for a module of 10, and is cut
        // at the inner box. A square cut away completely has no mean and ends the vote.
        const int x0 = std::max(p.x - r, innerLeft), x1 = std::min(p.x + r, innerRight);
        const int y0 = std::max(p.y - r, innerTop), y1 = std::min(p.y + r, innerBottom);
        int64_t sum = 0, count = 0;
        for (int y = std::max(y0, 0); y <= y1 && y < rectified->Rows(); ++y)
            for (int x = std::max(x0, 0); x <= x1 && x < rectified->Cols(); ++x, ++count)
                sum += rectified->Ptr<uint8_t>(y)[x];
        if (count == 0) return false;
        means[k] = static_cast<uint8_t>(sum / count);
        lowest = std::min(lowest, means[k]);
        highest = std::max(highest, means[k]);
    }
    std::vector<uint8_t> dark;
    // With firstLineFlag set the top left module can hold a dot and the first always-light one has
    // index 1; otherwise it is index 0.
    if (!ResolveVotedDotModules(rectified.Get(), means, rows, columns, firstLineFlag ? 1 : 0, lowest, highest, dark)) return false;
    if (Stopped() || dark.size() != positions.size()) return false;
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(static_cast<size_t>(columns), static_cast<size_t>(rows)));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            if (dark[static_cast<size_t>(y) * columns + x]) matrix->Set(static_cast<size_t>(x), static_cast<size_t>(y));
    bits = matrix;
    return true;
}

}  // namespace qtx
}  // namespace velorin
