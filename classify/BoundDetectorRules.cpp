/*
 * These stateless helpers turn edges, corners, scores and flags into directions, verdicts and
 * small codes that the bound detector branches on. AssignOutwardDirections fills the direction
 * array that AreBoundsWellFormed reads, so it has to run first on the same four edges. The
 * geometry takes y as growing downward and the edges as following one another round the area, so
 * opposite edges run opposite ways.
 */
#include "classify/BoundDetectorRules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {

// Compares whole values, not bits: 33 passes as a listed pair, while 3, 34 and an empty group of 0
// do not.
bool IsGroupDecided(int32_t group) {
    switch (group) {
        case 1: case 2: case 4: case 8: case 12: case 16: case 32: case 33: case 64: case 128: case 129:
        case 256: case 264: case 512: case 2048:
            return true;
        default:
            return false;
    }
}

void AssignOutwardDirections(const VL_LineSegmentEnhanced edges[4], int32_t outward[4]) {
    VLPoint_<int> c[4];
    for (int k = 0; k < 4; ++k) c[k] = edges[k].start;
    int i = 0;
    for (int k = 1; k < 4; ++k)
        if (c[k].y < c[i].y) i = k;
    const VLPoint_<int>& a = c[i];
    const VLPoint_<int>& b = c[(i + 1) % 4];
    const VLPoint_<int>& p = c[(i + 3) % 4];
    int s;
    // The two vertical cases come first because the slopes below divide by these x differences.
    if (a.x == b.x) {
        s = 3;
    } else if (a.x == p.x) {
        s = 1;
    } else {
        const float slopeNext = std::fabs(static_cast<float>(a.y - b.y) / static_cast<float>(a.x - b.x));
        const float slopePrev = std::fabs(static_cast<float>(a.y - p.y) / static_cast<float>(a.x - p.x));
        s = slopeNext > slopePrev ? 3 : 1;
    }
    // Edge k starts at corner k, so the top is either edge i or the one before it. For corners
    // (0,0), (10,0), (10,10), (0,10) the first corner wins the tie on y, s is 1 and edge 0 becomes
    // the top. Left and right then hold for corners listed clockwise on screen.
    const int t = (i + (s == 1 ? 0 : 3)) % 4;
    outward[t] = kSideTop;
    outward[(t + 2) % 4] = kSideBottom;
    outward[(t + 3) % 4] = kSideLeft;
    outward[(t + 1) % 4] = kSideRight;
}

bool AreBoundsWellFormed(const VL_LineSegmentEnhanced edges[4], const int32_t outward[4], float minEdgeLength) {
    for (int k = 0; k < 4; ++k)
        if (edges[k].GetLength() < minEdgeLength) return false;
    for (int k = 0; k < 2; ++k) {
        const VLPoint_<int>& s = edges[k].start;
        const VLPoint_<int>& e = edges[k].end;
        const VLPoint_<int>& so = edges[k + 2].start;
        const VLPoint_<int>& eo = edges[k + 2].end;
        // The start of one edge faces the end of its opposite. A top edge at y 10 over an opposite
        // edge at y 12 gives -2 and fails.
        const int dxA = s.x - eo.x, dxB = e.x - so.x;
        const int dyA = s.y - eo.y, dyB = e.y - so.y;
        bool ok;
        switch (outward[k]) {
            case kSideTop: ok = dyA <= -3 && dyB <= -3; break;
            case kSideBottom: ok = dyA >= 3 && dyB >= 3; break;
            case kSideLeft: ok = dxA <= -3 && dxB <= -3; break;
            default: ok = dxA >= 3 && dxB >= 3; break;
        }
        if (!ok) return false;
    }
    return true;
}

void PrepareStatisticsCross(QTX_CodeArea& area) {
    const int x0 = area.corners[0].x, y0 = area.corners[0].y;
    const float W = static_cast<float>(area.corners[2].x - x0);
    const float H = static_cast<float>(area.corners[2].y - y0);
    // A box without extent has no aspect; both ratios stay 1.
    float rW = 1.0f, rH = 1.0f;
    if (W > H) {
        if (W != 0.0f) rH = H / W;
    } else if (H != 0.0f) {
        rW = W / H;
    }
    const double dW = W, dH = H;
    // The shorter dimension is scaled down once more by the aspect ratio. A 200 by 100 box at the
    // origin gets horizontals at y 42 and 58 from x 50 to 150, and verticals at x 67 and 133 from
    // y 25 to 75.
    const int yT = y0 + RoundHalfAway(dH / 2 - dH * rH / 6);
    const int yB = y0 + RoundHalfAway(dH / 2 + dH * rH / 6);
    const int xL = x0 + RoundHalfAway(dW / 2 - dW * rW / 6);
    const int xR = x0 + RoundHalfAway(dW / 2 + dW * rW / 6);
    const int xQ1 = x0 + RoundHalfAway(W / 4), xQ3 = x0 + RoundHalfAway(3 * W / 4);
    const int yQ1 = y0 + RoundHalfAway(H / 4), yQ3 = y0 + RoundHalfAway(3 * H / 4);
    area.edges[0].SetEndPoints(xQ1, yT, xQ3, yT);
    area.edges[2].SetEndPoints(xQ3, yB, xQ1, yB);
    area.edges[3].SetEndPoints(xL, yQ3, xL, yQ1);
    area.edges[1].SetEndPoints(xR, yQ1, xR, yQ3);
}

bool IsAreaPlausible(const QTX_CodeArea& area) {
    if (!area.IsConvex()) return false;
    for (int k = 0; k < 2; ++k) {
        const float a = area.edges[k].GetLength();
        const float b = area.edges[k + 2].GetLength();
        // Multiplying instead of dividing copes with an edge of length zero: it fails against any
        // longer opposite edge.
        if (std::max(a, b) > 20.0f * std::min(a, b)) return false;
    }
    return true;
}

int ChooseEndSideTestQuad(int score0, int score1) {
    const int b = score1 > score0 ? 1 : 0;
    const int best = b ? score1 : score0, other = b ? score0 : score1;
    // The lead must exceed 10: 61 against 50 keeps the first, 60 against 50 gives -1.
    return best - other > 10 ? b : -1;
}

BinaryProbeLineParams FullRunSettings(const VLMatrix* image, const VLPoint_<int>& start, const VLPoint_<int>& end,
                                      int startColour, bool dropOpenRun) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = start;
    p.end = end;
    p.step = 1;
    p.runMode = 0;
    p.build = true;
    p.runLimit = INT_MAX;
    p.runReserve = -1;
    p.startColour = startColour;
    p.dropOpenRun = dropOpenRun;
    p.voteRule = 0;
    p.voteNeighbours = 1;
    return p;
}

bool KeepFirstDataBarSideAlternative(int firstResult, int firstScore, bool hasSecond, int secondResult,
                                     int secondScore) {
    if (!hasSecond) return true;
    if (firstResult == 1 && secondResult != 1) return true;
    // On false the caller leaves the second search's result standing in the area, so equal scores,
    // or two sides both off the border, go to the second.
    return firstResult == 1 && secondResult == 1 && firstScore > secondScore;
}

int DecideDataBarLargeStep(const OnedInfoRecord& info, int32_t& stepLimit) {
    const bool rowBeyond = info.hasRecordA || info.hasRecordB;
    if ((info.sequenceFlags & 3) == 3 && !rowBeyond) return 1;
    // The caller's loop tests this same limit, so raising it here prolongs the running pass, one
    // step at a time, from 4 up to 10.
    if (info.stackedFound && rowBeyond && stepLimit <= 9) ++stepLimit;
    return 4;
}

}  // namespace qtx
}  // namespace velorin
