// DataMatrix region-grid sampling: every data-region boundary of a multi-region ECC 200 symbol is
// fitted to the image, and each region is sampled through its own four-corner transform.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "decode/DMGridLineWalk.h"
#include "decode/DMSampler.h"
#include "geometry/LineSegment.h"
#include "matrix/DataMatrixVersion.h"

namespace velorin {
namespace qtx {

using zxing::BitMatrix;
using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

VLPoint_<int> Clamp(const VLPoint_<int>& p, int W, int H) {
    return VLPoint_<int>(std::min(std::max(p.x, 0), W - 1), std::min(std::max(p.y, 0), H - 1));
}

// Intersection of the infinite lines through two segments; false for parallel lines.
bool IntersectLines(const VL_LineSegment& a, const VL_LineSegment& b, VLPoint_<float>& out) {
    const double x1 = a.start.x, y1 = a.start.y, x2 = a.end.x, y2 = a.end.y;
    const double x3 = b.start.x, y3 = b.start.y, x4 = b.end.x, y4 = b.end.y;
    // den is the cross product of the two directions, zero when they are parallel. For (0, 5)-(10,
    // 5) and (3, 0)-(3, 10), den = 100, p = -50 and q = 30, giving x = 300 / 100 = 3 and y = 500 /
    // 100 = 5.
    const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
    if (std::fabs(den) < 1e-9) return false;
    const double p = x1 * y2 - y1 * x2, q = x3 * y4 - y3 * x4;
    out.x = static_cast<float>((p * (x3 - x4) - (x1 - x2) * q) / den);
    out.y = static_cast<float>((p * (y3 - y4) - (y1 - y2) * q) / den);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

VLPoint_<int> Rounded(const VLPoint_<float>& p) { return VLPoint_<int>(RoundHalfAway(p.x), RoundHalfAway(p.y)); }

// The grey image when it matches the binary one, else the binary one.
GridPlane ContrastPlane(const VLMatrix& bin, const VLMatrix* grey) {
    // Scoring clamps its points to the binary image's size and reads both planes with them, so a
    // grey image of another size could be read out of bounds.
    const bool own = grey && !grey->IsEmpty() && grey->Type() == CV_8UC1 && grey->Cols() == bin.Cols() &&
                     grey->Rows() == bin.Rows();
    return GridPlane(own ? *grey : bin);
}

// The walks of one line read pixel by pixel.
struct DirectWalks {
    // Offers the same two calls as GridLineTables, so that EdgeScore can be instantiated with
    // either.
    int CountColour(const VLPoint_<int>& a, const VLPoint_<int>& b, int colour, int atLeast, int enough) const {
        return CountColourAlong(bin, a, b, colour, atLeast, enough);
    }
    int64_t ContrastSum(const VLPoint_<int>& a, const VLPoint_<int>& b) const {
        return ContrastSumAlong(grey, a, b, horizontal);
    }
    GridPlane bin, grey;
    bool horizontal;
};

// The score of one candidate line (EdgeContrastScore); the walks read images of one size.
template <typename Walks>
int EdgeScore(Walks& walks, int W, int H, const VLPoint_<int>& start, const VLPoint_<int>& end, bool horizontal,
              bool isTimingSide) {
    // Offset of the outer neighbour line. At an inner boundary that is where the next region's
    // solid bar lies: to the right of a vertical line, above a horizontal one. On the timing side
    // it falls in the white margin.
    const int ox = horizontal ? 0 : 1, oy = horizontal ? -1 : 0;
    // Only whether the fractions pass matters before the sum, so their walks may stop early.
    const VLPoint_<int> ma = Clamp(VLPoint_<int>(start.x + ox, start.y + oy), W, H);
    const VLPoint_<int> mb = Clamp(VLPoint_<int>(end.x + ox, end.y + oy), W, H);
    const int steps = WalkSteps(ma, mb);
    if (steps == 0) return INT_MIN;
    // The outer line must be at least 80 percent dark, or white on the timing side: of 50 steps,
    // 40 must match. There is no upper stop, since a passing count also weights the score.
    const int need = FewestHits(steps, 0.8f, false);
    const int hits = walks.CountColour(ma, mb, isTimingSide ? 255 : 0, need, INT_MAX);
    if (hits < need) return INT_MIN;
    const float f = static_cast<float>(hits) / static_cast<float>(steps);
    if (isTimingSide) {
        const VLPoint_<int> ia = Clamp(VLPoint_<int>(start.x - ox, start.y - oy), W, H);
        const VLPoint_<int> ib = Clamp(VLPoint_<int>(end.x - ox, end.y - oy), W, H);
        const int innerSteps = WalkSteps(ia, ib);
        if (innerSteps > 0) {
            // On the timing side the line just inside must not be mostly white: with 50 steps, 36
            // white pixels reject it. Both limits are equal because only this yes or no is needed.
            const int tooMany = FewestHits(innerSteps, 0.7f, true);
            if (walks.CountColour(ia, ib, 255, tooMany, tooMany) >= tooMany) return INT_MIN;
        }
    }
    int64_t sum = walks.ContrastSum(Clamp(start, W, H), Clamp(end, W, H));
    // The sum is inside minus outside, so a dark region against a white margin comes out negative.
    // Flipping it lets callers look for a maximum on both kinds of side.
    if (isTimingSide) sum = -sum;
    return static_cast<int>(f * static_cast<float>(sum));
}

}  // namespace

// Divides the symbol's quadrilateral into region corners stored row by row, regionsX + 1 to a row,
// with row 0 at the bottom. DetectRegionGrid and SampleRegionGrid index the points by this order.
std::vector<VLPoint_<float>> DMSampler::InterpolateGrid(const VLPoint_<float>& tl, const VLPoint_<float>& tr,
                                                        const VLPoint_<float>& bl, const VLPoint_<float>& br,
                                                        int regionsX, int regionsY) {
    std::vector<VLPoint_<float>> grid;
    if (regionsX <= 0 || regionsY <= 0) return grid;
    grid.reserve(static_cast<size_t>((regionsX + 1) * (regionsY + 1)));
    for (int i = 0; i <= regionsY; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(regionsY);
        // The ends of a row are cut to whole pixels before points are spread between them: from
        // bottom 100 to top 0 with three regions, row 1 gets y = 66, not 66.67.
        const float ax = static_cast<float>(static_cast<int>(bl.x + f * (tl.x - bl.x)));
        const float ay = static_cast<float>(static_cast<int>(bl.y + f * (tl.y - bl.y)));
        const float bx = static_cast<float>(static_cast<int>(br.x + f * (tr.x - br.x)));
        const float by = static_cast<float>(static_cast<int>(br.y + f * (tr.y - br.y)));
        for (int k = 0; k <= regionsX; ++k) {
            const float g = static_cast<float>(k) / static_cast<float>(regionsX);
            grid.emplace_back(ax + g * (bx - ax), ay + g * (by - ay));
        }
    }
    return grid;
}

// The count leaves out the end point, so it is divided by the steps and not by steps + 1. Limits 0
// and INT_MAX ask for the full count; a line clamped to one point gives 0.
float DMSampler::LineColourFraction(const VL_LineSegmentEnhanced& segment, int colour) const {
    const GridPlane image(*binImage);
    const VLPoint_<int> a = Clamp(segment.start, image.W, image.H), b = Clamp(segment.end, image.W, image.H);
    const int steps = WalkSteps(a, b);
    if (steps == 0) return 0.0f;
    return static_cast<float>(CountColourAlong(image, a, b, colour, 0, INT_MAX)) / static_cast<float>(steps);
}

int DMSampler::EdgeContrastScore(const VL_LineSegmentEnhanced& line, bool horizontal, bool isTimingSide) const {
    DirectWalks walks{GridPlane(*binImage), ContrastPlane(*binImage, grayImage.Get()), horizontal};
    return EdgeScore(walks, binImage->Cols(), binImage->Rows(), line.start, line.end, horizontal, isTimingSide);
}

// Tries pairings of start and end offsets across the line's direction, so the result may tilt,
// unlike the parallel shifts of FitGridLine. The segment is written only on success; failure or a
// stop request leaves it as it was.
bool DMSampler::FitGridLineExhaustive(VL_LineSegmentEnhanced& segment, bool horizontal, bool isTimingSide,
                                      float x) const {
    const int W = binImage->Cols(), H = binImage->Rows();
    GridLineTables walks(GridPlane(*binImage), ContrastPlane(*binImage, grayImage.Get()), horizontal);
    // For x = 4 and a start at 100, c0 is 80 and a runs from 1 to 40, so positions 81 to 120 are
    // tried. With both ends free that makes 1600 lines, which is where the prefix tables pay off.
    // The loop conditions end at the last row or column.
    const int drop = static_cast<int>(5 * x);
    const int c0 = std::max(0, (horizontal ? segment.start.y : segment.start.x) - drop);
    const int c1 = std::max(0, (horizontal ? segment.end.y : segment.end.x) - drop);
    const int n = static_cast<int>(10 * x);
    const int L = horizontal ? H - 1 : W - 1;
    int best = INT_MIN;
    VLPoint_<int> bestStart = segment.start, bestEnd = segment.end;
    for (int a = 1; a <= n && c0 + a - 1 < L; ++a) {
        for (int b = 1; b <= n && c1 + b - 1 < L; ++b) {
            if ((b - 1) % 100 == 0 && stopContext && VLContourImgBase::IsNeedExiting(stopContext)) return false;
            VLPoint_<int> start = segment.start, end = segment.end;
            if (horizontal) {
                start.y = c0 + a;
                end.y = c1 + b;
            } else {
                start.x = c0 + a;
                end.x = c1 + b;
            }
            const int score = EdgeScore(walks, W, H, start, end, horizontal, isTimingSide);
            // Rejected lines score INT_MIN and so never replace best; on equal scores the earlier
            // pair stays.
            if (score > best) {
                best = score;
                bestStart = start;
                bestEnd = end;
            }
        }
    }
    if (best <= 0) return false;
    segment.SetEndPoints(bestStart, bestEnd);
    segment.ResetCache();
    return true;
}

// Moves a line sideways, parallel to itself, to where the image best shows the expected bar or
// timing pattern, and returns whether that place is convincing. Deformed symbols take the
// exhaustive path instead. Here, unless its length is zero, the segment is moved even when the
// answer is false.
bool DMSampler::FitGridLine(VL_LineSegmentEnhanced& segment, bool horizontal, bool isTimingSide, float x) {
    if (formatMasks && formatMasks->bFromDeformed) return FitGridLineExhaustive(segment, horizontal, isTimingSide, x);
    const int W = binImage->Cols(), H = binImage->Rows();
    // The search reaches roughly two modules to either side: x = 4 gives a step of 1 and 8
    // positions each way, x = 1 a step of 1 and 2 positions. The cap of 8 keeps the indexes within
    // the 17 slots.
    const int step = std::max(1, RoundHalfAway(0.25f * x));
    const int n = std::min(8, RoundHalfAway(2 * x));
    const int noise = x > 4 ? 2 : 1;
    const float dx = static_cast<float>(segment.end.x - segment.start.x);
    const float dy = static_cast<float>(segment.end.y - segment.start.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0) return false;
    // Position 8 - j lies j steps along (dy, -dx), 8 + j along (-dy, dx).
    VLPoint_<int> ends[17][2];
    int counts[17] = {};
    float fractions[17] = {};
    bool tried[17] = {};
    auto place = [&](int pos) {
        const float j = static_cast<float>(8 - pos) * static_cast<float>(step);
        const int ox = RoundHalfAway(dy / length * j), oy = RoundHalfAway(-dx / length * j);
        ends[pos][0] = Clamp(VLPoint_<int>(segment.start.x + ox, segment.start.y + oy), W, H);
        ends[pos][1] = Clamp(VLPoint_<int>(segment.end.x + ox, segment.end.y + oy), W, H);
    };
    expectedModuleSize = x;
    std::vector<int> runs;
    int best = -1;
    for (int t = 0; t <= 2 * n; ++t) {
        // Visits 8, 7, 9, 6, 10 and so on outwards. The comparisons below are strict, so among
        // equal candidates the one nearest the expected place wins.
        const int pos = t == 0 ? 8 : (t & 1) ? 8 - (t + 1) / 2 : 8 + t / 2;
        place(pos);
        tried[pos] = true;
        const ResultPoint from(static_cast<float>(ends[pos][0].x), static_cast<float>(ends[pos][0].y), true);
        const ResultPoint to(static_cast<float>(ends[pos][1].x), static_cast<float>(ends[pos][1].y), true);
        if (isTimingSide) {
            runs.clear();
            int firstColour = 255;
            counts[pos] = CountTransitions(from, to, &runs, &firstColour);
            // The run pattern is checked only for a position with more transitions than the best
            // accepted so far, so a busy line without the timing rhythm cannot become best in this
            // loop.
            if (best < 0 ? true : counts[pos] > counts[best]) {
                float module = x;
                // The runs begin after the first change, in the other colour.
                if (IsTimingRunPattern(runs, 0, firstColour == 0 ? 255 : 0, noise, module)) best = pos;
            }
        } else {
            fractions[pos] = LineColourFraction(VL_LineSegmentEnhanced(ends[pos][0], ends[pos][1]), 0);
            if (best < 0 || fractions[pos] > fractions[best]) best = pos;
        }
    }
    if (isTimingSide && best < 0) {
        best = 8;
        for (int pos = 0; pos < 17; ++pos)
            if (tried[pos] && counts[pos] > counts[best]) best = pos;
    }
    // Plateau of positions around the best that score nearly as well.
    auto near = [&](int pos) {
        if (pos < 0 || pos > 16 || !tried[pos]) return false;
        if (!isTimingSide) return std::fabs(fractions[pos] - fractions[best]) < 0.2f;
        // The best position need not have the highest count, as a higher one may have failed the
        // pattern; such positions stay outside the plateau. With 30 transitions at best, 25 to 30
        // belong to it; with 10, 8 to 10.
        const int c = counts[best];
        const int t = c < 20 ? 3 : c / 5;
        return counts[pos] <= c && c - counts[pos] < t;
    };
    int lo = best, hi = best;
    while (near(lo - 1)) --lo;
    while (near(hi + 1)) ++hi;
    VLPoint_<int> s, e;
    // The middle of the plateau puts the line near the centre of the bar, not at whichever edge
    // scored first. Positions 7 to 9 use 8; positions 7 to 10 average the ends of 7 and 10.
    // SampleRegionGrid counts on this and places the points half a module in.
    if (((hi - lo + 1) & 1) == 1) {
        s = ends[(lo + hi) / 2][0];
        e = ends[(lo + hi) / 2][1];
    } else {
        s = VLPoint_<int>(RoundHalfAway((ends[lo][0].x + ends[hi][0].x) / 2.0f), RoundHalfAway((ends[lo][0].y + ends[hi][0].y) / 2.0f));
        e = VLPoint_<int>(RoundHalfAway((ends[lo][1].x + ends[hi][1].x) / 2.0f), RoundHalfAway((ends[lo][1].y + ends[hi][1].y) / 2.0f));
    }
    segment.SetEndPoints(s, e);
    segment.ResetCache();
    if (isTimingSide) {
        const ResultPoint from(static_cast<float>(s.x), static_cast<float>(s.y), true);
        const ResultPoint to(static_cast<float>(e.x), static_cast<float>(e.y), true);
        return CountTransitions(from, to) >= 11;
    }
    return LineColourFraction(segment, 0) >= 0.7f;
}

// Works in three stages: get four corners and rough counts, snap the counts to a table size that
// tells the region layout, then fit the region boundaries and intersect them. Symbols with a
// single region yield none. Too many failed fits yield source itself, not a copy, if there is one,
// and none otherwise. Sampling is left to SampleRegionGrid.
VLRef<QTXSamplerResult> DMSampler::DetectRegionGrid(const QTX_CodeArea& codeArea,
                                                    const CImageParameters* imageParameters,
                                                    ReaderFormatMasks* masks, const QTXSamplerResult* source) {
    VLRef<QTXSamplerResult> none;
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return none;
    VLPoint_<float> tl, tr, bl, br;
    int cols = 0, rows = 0;
    if (source && source->corners.size() >= 4) {
        // Clockwise corners back to top-left, top-right, bottom-left, bottom-right.
        const ResultPointList& c = source->corners;
        tl = {c[0]->GetX(), c[0]->GetY()};
        tr = {c[1]->GetX(), c[1]->GetY()};
        br = {c[2]->GetX(), c[2]->GetY()};
        bl = {c[3]->GetX(), c[3]->GetY()};
        cols = source->moduleCountX;
        rows = source->moduleCountY;
    } else {
        ResultPointList p = DetectCorners(imageParameters, masks, codeArea.moduleSize, codeArea, cols, rows);
        if (p.size() >= 4) {
            tl = {p[0]->GetX(), p[0]->GetY()};
            tr = {p[1]->GetX(), p[1]->GetY()};
            bl = {p[2]->GetX(), p[2]->GetY()};
            br = {p[3]->GetX(), p[3]->GetY()};
        } else {
            const VLPoint_<int>* c = codeArea.corners;
            tl = {static_cast<float>(c[0].x), static_cast<float>(c[0].y)};
            tr = {static_cast<float>(c[1].x), static_cast<float>(c[1].y)};
            br = {static_cast<float>(c[2].x), static_cast<float>(c[2].y)};
            bl = {static_cast<float>(c[3].x), static_cast<float>(c[3].y)};
            const float ms = codeArea.moduleSize;
            if (!(ms > 0)) return none;
            cols = RoundHalfAway((std::fabs(tr.x - tl.x) + std::fabs(br.x - bl.x)) / 2.0f / ms);
            rows = RoundHalfAway((std::fabs(bl.y - tl.y) + std::fabs(br.y - tr.y)) / 2.0f / ms);
        }
    }
    if (Cancelled() || cols <= 0 || rows <= 0) return none;

    const bool transposed = 2 * cols < rows;
    int L = transposed ? rows : cols, S = transposed ? cols : rows;
    const bool square = static_cast<float>(S) / static_cast<float>(L) > 0.5f;
    // Entries 0 to 23 serve symbols near square, 24 to 29 elongated ones, so a rough count cannot
    // snap to the other shape. On equal distance the later entry wins.
    const int first = square ? 0 : 24, last = square ? 24 : 30;
    int entry = -1, bestDistance = INT_MAX;
    for (int i = first; i < last; ++i) {
        const int ec = DataMatrixSymbolSizes::columns[i], er = DataMatrixSymbolSizes::rows[i];
        if (ec == L && er == S) {
            entry = i;
            break;
        }
        const int distance = std::abs(ec - L) + std::abs(er - S);
        if (distance <= bestDistance) {
            bestDistance = distance;
            entry = i;
        }
    }
    L = DataMatrixSymbolSizes::columns[entry];
    S = DataMatrixSymbolSizes::rows[entry];
    VLRef<zxing::datamatrix::DMVersion> version = zxing::datamatrix::DMVersion::GetVersionForDimensions(S, L);
    if (!version) return none;
    const int regions = version->GetNumberOfDataRegions();
    // Square symbols have as many regions across as down, so the root is the number per side;
    // elongated ones have theirs in a single row.
    const int root = static_cast<int>(std::lround(std::sqrt(static_cast<double>(regions))));
    const int longRegions = square ? root : regions, shortRegions = square ? root : 1;
    // The 2 adds the solid bar and the timing line around a region: a 32 by 32 symbol has four
    // regions of 14 by 14, so the pitch is 16 and 2 * 16 = 32.
    const int longPitch = version->GetDataRegionSizeColumns() + 2, shortPitch = version->GetDataRegionSizeRows() + 2;
    const int regionsY = transposed ? longRegions : shortRegions, regionsX = transposed ? shortRegions : longRegions;
    const int pitchY = transposed ? longPitch : shortPitch, pitchX = transposed ? shortPitch : longPitch;
    cols = transposed ? S : L;
    rows = transposed ? L : S;
    if (Cancelled() || longRegions <= 1) return none;

    std::vector<VLPoint_<float>> grid = InterpolateGrid(tl, tr, bl, br, regionsX, regionsY);
    const int stride = regionsX + 1;
    auto at = [&](int o, int k) -> VLPoint_<float>& { return grid[static_cast<size_t>(o * stride + k)]; };
    std::vector<VL_LineSegmentEnhanced> vertical(grid.size()), horizontal(grid.size());
    // Failures up to a quarter of the grid points are tolerated: for 2 by 2 regions that is 9 / 4
    // = 2, so the third failure ends the fit.
    const int allowed = (regionsX + 1) * (regionsY + 1) / 4;
    int failures = 0;
    const float ms = codeArea.moduleSize > 0 ? codeArea.moduleSize : 1.0f;
    // Intersections go into a copy, so lines fitted later still start from the evenly spaced grid
    // and not from points already moved.
    std::vector<VLPoint_<float>> fitted = grid;
    auto failed = [&]() { return failures++ >= allowed; };
    // A point owns the line up to the next row and the line right to the next column. The last
    // column and the top row are fitted as timing edges, the others as solid bars.
    for (int o = 0; o <= regionsY; ++o) {
        for (int k = 0; k <= regionsX; ++k) {
            const size_t idx = static_cast<size_t>(o * stride + k);
            if (o < regionsY) {
                VL_LineSegmentEnhanced& v = vertical[idx];
                v = VL_LineSegmentEnhanced(Rounded(at(o, k)), Rounded(at(o + 1, k)));
                if (!FitGridLine(v, false, k == regionsX, ms) && failed()) return source ? VLRef<QTXSamplerResult>(const_cast<QTXSamplerResult*>(source)) : none;
            }
            if (k < regionsX) {
                VL_LineSegmentEnhanced& h = horizontal[idx];
                h = VL_LineSegmentEnhanced(Rounded(at(o, k)), Rounded(at(o, k + 1)));
                if (!FitGridLine(h, true, o == regionsY, ms) && failed()) return source ? VLRef<QTXSamplerResult>(const_cast<QTXSamplerResult*>(source)) : none;
            }
            if (Cancelled()) return none;
            // Points in the last column or top row lack a line of their own in one direction and
            // borrow the neighbour's, which this loop order has already fitted. If the two lines
            // are parallel, the interpolated point stays.
            const VL_LineSegmentEnhanced& h = horizontal[static_cast<size_t>(o * stride + std::min(k, regionsX - 1))];
            const VL_LineSegmentEnhanced& v = vertical[static_cast<size_t>(std::min(o, regionsY - 1) * stride + k)];
            VLPoint_<float> p;
            if (IntersectLines(h, v, p)) fitted[idx] = p;
        }
    }
    grid.swap(fitted);
    const VLPoint_<float> TL = at(regionsY, 0), TR = at(regionsY, regionsX), BL = at(0, 0), BR = at(0, regionsX);
    const ResultPoint pTL(TL.x, TL.y, true), pTR(TR.x, TR.y, true), pBL(BL.x, BL.y, true), pBR(BR.x, BR.y, true);
    VLRef<VLMatrix> transform = BuildTransform(&pTL, &pTR, &pBL, &pBR, cols, rows);
    if (!transform || transform->IsEmpty()) return none;
    const float d01 = ResultPoint::Distance(pTL, pTR), d31 = ResultPoint::Distance(pBR, pTR);
    const float moduleSize = static_cast<float>(std::min(static_cast<int>(d01 / static_cast<float>(cols) + 0.5f),
                                                         static_cast<int>(d31 / static_cast<float>(rows) + 0.5f)));
    ResultPointList corners = {VLRef<ResultPoint>(new ResultPoint(TL.x, TL.y, true)),
                               VLRef<ResultPoint>(new ResultPoint(TR.x, TR.y, true)),
                               VLRef<ResultPoint>(new ResultPoint(BR.x, BR.y, true)),
                               VLRef<ResultPoint>(new ResultPoint(BL.x, BL.y, true))};
    VLRef<QTXSamplerResult> result(new QTXSamplerResult(corners, transform, RoundHalfAway(ResultPoint::Distance(pBL, pBR)),
                                                        RoundHalfAway(ResultPoint::Distance(pBL, pTL)), false, moduleSize));
    result->SetModuleCounts(cols, rows);
    result->gridPoints = grid;
    result->regionsY = regionsY;
    result->regionsX = regionsX;
    result->regionPitchY = pitchY;
    result->regionPitchX = pitchX;
    return result;
}

// Samples region by region, each through its own transform, so a bend in one region does not shift
// the others. The result is changed only after the last region has succeeded; a false return
// leaves it untouched.
bool DMSampler::SampleRegionGrid(QTXSamplerResult& result) {
    const int cols = result.moduleCountX, R = result.moduleCountY;
    const int ry = result.regionsY, rx = result.regionsX, m = result.regionPitchX, l = result.regionPitchY;
    if (cols <= 0 || R <= 0 || ry <= 0 || rx <= 0 || m <= 0 || l <= 0 ||
        result.gridPoints.size() != static_cast<size_t>((rx + 1) * (ry + 1)) || !binImage || binImage->IsEmpty())
        return false;
    const double zero = 0.0;
    VLRef<VLMatrix> grey(new VLMatrix(R, cols, CV_8UC1, &zero, true));
    VLRef<BitMatrix> bits(new BitMatrix(static_cast<size_t>(cols), static_cast<size_t>(R)));
    const bool deformed = formatMasks && formatMasks->bFromDeformed;
    auto gp = [&](int o, int k) { return result.gridPoints[static_cast<size_t>(o * (rx + 1) + k)]; };
    for (int i = 0; i < ry; ++i) {
        for (int g = 0; g < rx; ++g) {
            // Regions count from the bottom but module rows from the top: with R = 32 and l = 16,
            // region row 0 starts at 16 and row 1 at 0.
            const float x0 = static_cast<float>(m * g), y0 = static_cast<float>(R - (i + 1) * l);
            VLPoint_<float> src[4];
            if (deformed) {
                // The exhaustive fit puts its lines on the region edges, so whole module numbers
                // match the grid points.
                src[0] = {x0, y0};
                src[1] = {x0 + m, y0};
                src[2] = {x0, y0 + l};
                src[3] = {x0 + m, y0 + l};
            } else {
                // Lines centred by FitGridLine run through the middle of the bars: this region's
                // left and bottom bars, and for right and top those of the neighbours, or the
                // timing line at the symbol's own edge. For cols = 32 and m = 16, region 0 spans
                // 0.5 to 16.5 and region 1 spans 16.5 to 31.5.
                const float top = y0 == 0 ? 0.5f : y0 - 0.5f;
                const float right = x0 + m + 0.5f > static_cast<float>(cols) ? static_cast<float>(cols) - 0.5f : x0 + m + 0.5f;
                src[0] = {x0 + 0.5f, top};
                src[1] = {right, top};
                src[2] = {x0 + 0.5f, y0 + l - 0.5f};
                src[3] = {right, y0 + l - 0.5f};
            }
            if (Cancelled()) return false;
            const VLPoint_<float> dst[4] = {gp(i + 1, g), gp(i + 1, g + 1), gp(i, g), gp(i, g + 1)};
            VLRef<VLMatrix> transform = QuadToQuadTransform(src, dst);
            if (!transform || transform->IsEmpty()) return false;
            int confidence = 0;
            if (!SampleModuleGrid(this, binImage, grey, m, l, transform.Get(), confidence, false, false, false,
                                  static_cast<int>(x0), static_cast<int>(y0), bits, false))
                return false;
        }
    }
    result.SetBitMatrix(bits);
    result.SetCornerPoints(ResultPointList(result.corners));
    // The confidence of the single regions is dropped; the stored one is scored over the whole
    // grid.
    result.SetConfidence(ScoreSampledGrid(grey.Get(), *bits));
    return true;
}

}  // namespace qtx
}  // namespace velorin
