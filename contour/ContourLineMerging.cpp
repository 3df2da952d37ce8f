/*
 * Lengthens contour lines by joining pieces that continue one another, using a grid index of the
 * lines to find neighbours. MergeLines drives the work: repeated passes ask TryMergeAtEnd for
 * partners at a line's ends, BridgeGaps then walks the binary image past the ends of longer lines,
 * and a last cleanup fixes the positions that contour points are linked to. Lines are named by
 * their position in one shared vector, so whenever lines move, the index must be refreshed before
 * the next search. A flag array parallel to that vector marks lines already used up.
 * ExtractAndMergeContourLines runs extraction and merging once for an image.
 */
#include "contour/ContourLineMerging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "imaging/PixelFilters.h"

namespace velorin {

namespace {

// Compares undirected lines, so the result lies between 0 and 90. Angles 175 and 5 differ by 170,
// which folds to 10.
int FoldedAngleDifference(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b) {
    int d = std::abs(a.GetDirectionAngle() % 180 - b.GetDirectionAngle() % 180);
    return d > 90 ? 180 - d : d;
}

// Means averaged, maxima taken from the farther part (Q's when not smaller).
// merged may be L itself.
void CombineDeviations(VL_ContourLine& merged, const VL_ContourLine& L, const VL_ContourLine& Q) {
    // The sum is formed as an int, so two large bytes do not overflow, and the shift rounds down:
    // 3 and 4 give 3.
    const uint8_t meanPos = static_cast<uint8_t>((L.meanPositiveDeviation + Q.meanPositiveDeviation) >> 1);
    const uint8_t meanNeg = static_cast<uint8_t>((L.meanNegativeDeviation + Q.meanNegativeDeviation) >> 1);
    const VL_ContourLine& pos = Q.maxPositiveDeviation >= L.maxPositiveDeviation ? Q : L;
    const VL_ContourLine& neg = Q.maxNegativeDeviation >= L.maxNegativeDeviation ? Q : L;
    // pos and neg may refer to L, and merged may be that same object, so the values are copied out
    // before the first write to merged.
    const uint8_t maxPos = pos.maxPositiveDeviation, maxNeg = neg.maxNegativeDeviation;
    const int32_t farPos[2] = {pos.farthestPositivePoint[0], pos.farthestPositivePoint[1]};
    const int32_t farNeg[2] = {neg.farthestNegativePoint[0], neg.farthestNegativePoint[1]};
    merged.meanPositiveDeviation = meanPos;
    merged.meanNegativeDeviation = meanNeg;
    merged.maxPositiveDeviation = maxPos;
    merged.maxNegativeDeviation = maxNeg;
    merged.farthestPositivePoint[0] = farPos[0];
    merged.farthestPositivePoint[1] = farPos[1];
    merged.farthestNegativePoint[0] = farNeg[0];
    merged.farthestNegativePoint[1] = farNeg[1];
}

// Coordinate on the line's dominant axis: y when it is steeper than 45 degrees.
int DominantAxisOf(const VL_LineSegment& line, const VLPoint_<int>& p) {
    // At exactly 45 degrees the comparison is false and x is used.
    const bool steep = std::abs(line.end.x - line.start.x) < std::abs(line.end.y - line.start.y);
    return steep ? p.y : p.x;
}

// Grows but does not shrink the array. A replacement array does not take over the old marks, and
// pointers obtained earlier must be fetched again, which is why the flag pointer is returned.
bool* EnsureFlags(VLRef<VLArray<bool>>& flags, size_t count) {
    if (!flags || static_cast<size_t>(flags->Length()) < count) flags = new VLArray<bool>(static_cast<int>(count));
    return flags->Data();
}

void ClearFlags(VLArray<bool>& flags) { std::fill(flags.Data(), flags.Data() + flags.Length(), false); }

int MatrixWriter(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

void DrawLinesForDebug(VLMatrix* canvas, const std::vector<VL_ContourLine>& lines) {
    for (const VL_ContourLine& line : lines) {
        DrawSegment(canvas, line.start, line.end, 0, 0, 255);
        // The one-point polygons mark the start and end in different colours, so the direction of
        // a line can be read from the image.
        DrawFilledPolygon(canvas, &line.start, 1, 0, 255, 0);
        DrawFilledPolygon(canvas, &line.end, 1, 255, 0, 0);
    }
}

}  // namespace

// Fills each hole with the last unflagged line, so the order of the lines is not kept and
// positions held elsewhere become stale. With A B C D and B and D flagged, D is cut off, C moves
// into B's place, and A C remain. The flags of the handled lines are all false afterwards.
void RemoveFlaggedLines(std::vector<VL_ContourLine>& lines, bool* flags) {
    if (!flags) return;
    size_t m = lines.size();
    for (size_t j = 0; j < m; ++j) {
        if (!flags[j]) continue;
        while (m > 0 && flags[m - 1]) flags[--m] = false;
        if (j < m) {
            lines[j] = std::move(lines[m - 1]);
            flags[j] = false;
            --m;
        }
    }
    lines.resize(m);
}

// eL and eQ are 1 when the touching end is the start, 0 when it is the end. M keeps L's sense of
// direction: it runs from Q's far end to L's end, or from L's start to Q's far end. M is reset
// before L and Q are fully read, so it must not be one of them.
void JoinLines(const VL_ContourLine& L, int eL, const VL_ContourLine& Q, int eQ, VL_ContourLine& M) {
    const int farQ = eQ == 1 ? 1 : 0;  // Q's far end: its end when its start touches
    const VLPoint_<int> qFar = farQ ? Q.end : Q.start;
    M = VL_ContourLine();
    if (eL == 1) {
        M.JoinEnds(Q, farQ, L, 1);
        M.SetEndPoints(qFar, L.end);
    } else {
        M.JoinEnds(L, 0, Q, farQ);
        M.SetEndPoints(L.start, qFar);
    }
    M.pointCount = L.pointCount + Q.pointCount;
    const bool bigL = L.pointCount >= 3, bigQ = Q.pointCount >= 3;
    // Two lines of similar weight keep just the direction bits they share: 130 and 34 give 2. When
    // one of them has fewer than three points, its direction says little and the larger line's
    // code is taken whole.
    if (bigL == bigQ)
        M.directionCode = L.directionCode & Q.directionCode;
    else
        M.directionCode = bigL ? L.directionCode : Q.directionCode;
    // L's pieces come first even when Q lies before L geometrically, so the order of pieces is not
    // the order along the line.
    M.pieces.reserve(L.pieces.size() + Q.pieces.size());
    M.pieces = L.pieces;
    M.pieces.insert(M.pieces.end(), Q.pieces.begin(), Q.pieces.end());
}

// Samples the contour points behind M at a fixed stride and measures their signed distance to the
// new line. Each piece is read as first index, last index, point count and contour number. M's end
// points must already be set, since the distances are taken from them.
void RecomputeMergedDeviations(VL_ContourLine& M, const std::vector<ContourPoints>& P) {
    if (M.pieces.empty()) return;
    const int c = M.pointCount;
    // The stride limits the work on long lines: 40 points give a stride of 5, and from 160 points
    // on it stays at 20.
    const int s = c <= 7 ? 1 : (c <= 160 ? c >> 3 : 20);
    // This holds when there is at most one point, which leaves nothing to sample because the loop
    // starts at s.
    if (c <= s) {
        M.meanPositiveDeviation = M.maxPositiveDeviation = M.meanNegativeDeviation = M.maxNegativeDeviation = 0;
        M.farthestPositivePoint[0] = M.farthestPositivePoint[1] = 0;
        M.farthestNegativePoint[0] = M.farthestNegativePoint[1] = 0;
        return;
    }
    double posSum = 0, negSum = 0, largest = 0, smallest = 0;
    int posCount = 0, negCount = 0;
    int32_t farPos[2] = {0, 0}, farNeg[2] = {0, 0};
    size_t piece = 0;
    int pieceStart = 0;
    for (int u = s; u < c; u += s) {
        const std::vector<int>* pc = &M.pieces[piece];
        const int pieceCount = pc->size() > 2 ? (*pc)[2] : 0;
        // u counts along all pieces laid end to end. With pieces of 10 and 30 points and a stride
        // of 5, u = 10 moves on to the second piece with pieceStart 10 and reads its first point.
        if (u >= pieceStart + pieceCount) {
            if (piece + 1 >= M.pieces.size()) break;
            pieceStart += pieceCount;
            pc = &M.pieces[++piece];
        }
        if (pc->size() < 4) continue;
        const int first = (*pc)[0], last = (*pc)[1], contour = (*pc)[3];
        if (contour < 0 || static_cast<size_t>(contour) >= P.size()) continue;
        const ContourPoints& Q = P[static_cast<size_t>(contour)];
        const int n = static_cast<int>(Q.size());
        int idx = first + (u - pieceStart);
        // A piece may run past the end of a closed contour. With n = 100, first = 95 and last = 4,
        // lastU is 104, and offset 7 gives index 102, which wraps to 2.
        const int lastU = last < first ? last + n : last;
        if (idx < first || idx > lastU) continue;
        if (idx >= n) idx -= n;
        if (idx < 0 || idx >= n) continue;
        const double g = M.GetSignedDistance(Q[static_cast<size_t>(idx)]);
        // A point exactly on the line counts for the positive side and so lowers that side's mean.
        if (g >= 0) {
            posSum += g;
            ++posCount;
            if (g > largest) {
                largest = g;
                farPos[0] = idx;
                farPos[1] = contour;
            }
        } else {
            negSum += g;
            ++negCount;
            if (g < smallest) {
                smallest = g;
                farNeg[0] = idx;
                farNeg[1] = contour;
            }
        }
    }
    M.meanPositiveDeviation = static_cast<uint8_t>(posCount ? RoundHalfAway(posSum / posCount) : 0);
    M.maxPositiveDeviation = static_cast<uint8_t>(posCount ? RoundHalfAway(largest) : 0);
    M.meanNegativeDeviation = static_cast<uint8_t>(negCount ? RoundHalfAway(std::fabs(negSum) / negCount) : 0);
    M.maxNegativeDeviation = static_cast<uint8_t>(negCount ? RoundHalfAway(std::fabs(smallest)) : 0);
    M.farthestPositivePoint[0] = farPos[0];
    M.farthestPositivePoint[1] = farPos[1];
    M.farthestNegativePoint[0] = farNeg[0];
    M.farthestNegativePoint[1] = farNeg[1];
}

// Looks through the cells in N for lines touching one end of L; e = 1 means L's start. Each
// accepted partner yields its own joined line in out, and both sources are flagged, so no later
// search in this pass picks them as partners. out must be separate from lines, because L and Q are
// references into that vector. Returns the number of joined lines.
int TryMergeAtEnd(const VL_ContourLine& L, int e, int l, bool* flags, const std::vector<VL_ContourLine>& lines,
                  const std::vector<VLPoint_<int>>& N, const VLSpatialIndexOfLines& index,
                  std::vector<VL_ContourLine>& out, int pass, const std::vector<ContourPoints>& P) {
    const VLPoint_<int> K = e == 1 ? L.start : L.end;
    const VLPoint_<int> otherL = e == 1 ? L.end : L.start;
    const int hL = L.GetPixelSpan();
    // The first two passes demand that ends coincide; later ones accept ends one pixel apart in x
    // and y.
    const int tolerance = pass < 2 ? 0 : 1;
    int produced = 0;
    // Held in locals: stores through flags (bool) may alias the vectors, so the
    // compiler would reload their bounds for every entry.
    const size_t lineCount = lines.size();
    const uint8_t codeL = L.directionCode;
    for (const VLPoint_<int>& cell : N) {
        if (!index.IsInside(0, cell.y, cell.x)) continue;
        const std::vector<LineCellEntry>& entries = index.Cell(0, cell.y, cell.x).entries;
        const size_t entryCount = entries.size();
        const LineCellEntry* entryData = entries.data();
        for (size_t k = 0; k < entryCount; ++k) {
            const int q = entryData[k].lineNumber;
            if (q == l || q < 0 || static_cast<size_t>(q) >= lineCount || flags[q]) continue;
            const VL_ContourLine& Q = lines[static_cast<size_t>(q)];
            // A shared direction bit is required, which also guarantees that the joined line's
            // code is not zero.
            if ((codeL & Q.directionCode) == 0) continue;

            const int sdx = std::abs(Q.start.x - K.x), sdy = std::abs(Q.start.y - K.y);
            const int edx = std::abs(Q.end.x - K.x), edy = std::abs(Q.end.y - K.y);
            const bool sTouch = sdx <= tolerance && sdy <= tolerance;
            const bool eTouch = edx <= tolerance && edy <= tolerance;
            if (!sTouch && !eTouch) continue;
            // When both ends of Q touch, the one nearer in x is chosen, and a tie goes to Q's end.
            const bool startTouches = sTouch && (!eTouch || sdx < edx);

            const int d = FoldedAngleDifference(L, Q);
            const int hQ = Q.GetPixelSpan();
            const int spans = hL + hQ;
            // Integer division, so spans of 39 and 10 have ratio 3, while 40 and 10 have ratio 4.
            // The max with 1 prevents a division by zero.
            const int ratio = std::max(hL, hQ) / std::max(1, std::min(hL, hQ));
            int limit;
            // Short lines have coarse angles and are allowed a larger difference. In the first two
            // passes spans 40 and 10 get limit 28, spans 30 and 10 get 20. In later passes spans 7
            // and 5 get 45 - 12 = 33.
            if (hL == 3 || hQ == 3)
                limit = 46;
            else if (pass < 2)
                limit = (spans <= 20 || ratio <= 3) ? 20 : 28;
            else if (spans <= 20)
                limit = 45 - spans;
            else
                limit = ratio > 3 ? 28 : 25;
            // Placed after the chain so that it overrides whatever limit was chosen there.
            if (hL < 3 || hQ < 3) limit = 60;
            if (d >= limit) continue;

            // Q must lie beyond K, not fold back onto L.
            const VLPoint_<int> qTouch = startTouches ? Q.start : Q.end;
            const VLPoint_<int> qOther = startTouches ? Q.end : Q.start;
            // For L from 0 to 10 touching at 10, E is 10. A partner reaching on to 18 gives D = -8
            // and passes; one going back to 4 gives D = 6 and is refused. A zero product is
            // refused too, so Q needs some extent along L's axis.
            const int64_t E = DominantAxisOf(L, K) - DominantAxisOf(L, otherL);
            const int64_t D = DominantAxisOf(L, qTouch) - DominantAxisOf(L, qOther);
            if (D * E >= 0) continue;

            VL_ContourLine M;
            JoinLines(L, e == 1 ? 1 : 0, Q, startTouches ? 1 : 0, M);
            // Nearly parallel lines keep usable deviations, so the cheap combination suffices; a
            // larger turn shifts the joined line and needs fresh measurements.
            if (d > 2)
                RecomputeMergedDeviations(M, P);
            else
                CombineDeviations(M, L, Q);
            out.push_back(std::move(M));
            flags[l] = true;
            flags[q] = true;
            ++produced;
        }
    }
    return produced;
}

// Walks a short way outward from one end of line l and absorbs the first matching line whose end
// it meets. Here e = 0 means the start, the reverse of TryMergeAtEnd. L is changed in place and Q
// stays in the vector with a zero code, so positions remain valid and the index can be used
// further without a rebuild.
bool BridgeGapAtEnd(std::vector<VL_ContourLine>& lines, int l, int e, const VLSpatialIndexOfLines& index,
                    const VLMatrix& binary, const std::vector<ContourPoints>& P) {
    if (l < 0 || static_cast<size_t>(l) >= lines.size() || index.IsInvalid()) return false;
    VL_ContourLine& L = lines[static_cast<size_t>(l)];
    const uint8_t cL = L.directionCode;
    const VLPoint_<int> X = e == 0 ? L.start : L.end;
    const VLPoint_<int> Y = e == 0 ? L.end : L.start;
    const int dx = std::abs(X.x - Y.x), dy = std::abs(X.y - Y.y);
    // A line without extent has no direction to walk in, and this test also keeps the divisors
    // below from being zero.
    if (dx == 0 && dy == 0) return false;

    int stepX, stepY;
    VLPoint_<int> side[2];
    bool diagonal = false;
    // The larger component of the step is 8 pixels and the other follows the slope: from Y (0,0)
    // to X (40,10) the step is (8,2). The side offsets point across the walk, vertically for flat
    // lines and horizontally for steep ones.
    if (2 * dy < dx) {
        stepX = X.x > Y.x ? 8 : -8;
        stepY = (X.y - Y.y) * stepX / (X.x - Y.x);
        side[0] = VLPoint_<int>(0, -1);
        side[1] = VLPoint_<int>(0, 1);
    } else if (2 * dx < dy) {
        stepY = X.y > Y.y ? 8 : -8;
        stepX = (X.x - Y.x) * stepY / (X.y - Y.y);
        side[0] = VLPoint_<int>(-1, 0);
        side[1] = VLPoint_<int>(1, 0);
    } else {
        diagonal = true;
        if (dx < dy) {
            stepY = X.y < Y.y ? -8 : 8;
            stepX = (X.x - Y.x) * stepY / (X.y - Y.y);
        } else {
            stepX = X.x < Y.x ? -8 : 8;
            stepY = (X.y - Y.y) * stepX / (X.x - Y.x);
        }
        // The sides must cross the diagonal: a line running along (1,1) is probed towards (-1,1)
        // and (1,-1).
        const bool sameSigns = (X.x - Y.x > 0) == (X.y - Y.y > 0);
        side[0] = sameSigns ? VLPoint_<int>(-1, 1) : VLPoint_<int>(-1, -1);
        side[1] = sameSigns ? VLPoint_<int>(1, -1) : VLPoint_<int>(1, 1);
    }

    std::vector<VLPoint_<int>> raw, walk;
    VL_LineSegmentEnhanced(X, VLPoint_<int>(X.x + stepX, X.y + stepY)).GetPixelPoints(raw, 0, 1, -1);
    walk.reserve(raw.size() * 2);
    for (size_t k = 0; k < raw.size(); ++k) {
        // Diagonal steps get their corner pixel so that the walk is 4-connected.
        if (diagonal && k > 0 && raw[k].x != raw[k - 1].x && raw[k].y != raw[k - 1].y)
            walk.emplace_back(raw[k].x, raw[k - 1].y);
        walk.push_back(raw[k]);
    }

    const int base = index.GetBaseLog2();
    const int angleL = L.GetDirectionAngle() % 180;
    // Joins L with a line that has an end exactly on the probe pixel, shares a direction bit and
    // differs by at most 9 degrees. On success L, Q and their deviations are all updated before it
    // returns true.
    auto searchAt = [&](const VLPoint_<int>& probe) -> bool {
        const int row = probe.y >> base, col = probe.x >> base;
        if (!index.IsInside(0, row, col)) return false;
        for (const LineCellEntry& entry : index.Cell(0, row, col).entries) {
            const int q = entry.lineNumber;
            if (q == l || q < 0 || static_cast<size_t>(q) >= lines.size()) continue;
            VL_ContourLine& Q = lines[static_cast<size_t>(q)];
            const bool atEnd = Q.end == probe;
            if (!atEnd && Q.start != probe) continue;
            if ((Q.directionCode & cL) == 0) continue;
            int d = std::abs(angleL - Q.GetDirectionAngle() % 180);
            if (d > 90) d = 180 - d;
            if (d > 9) continue;
            const VLPoint_<int> qFar = atEnd ? Q.start : Q.end;
            const int64_t E = DominantAxisOf(L, Y) - DominantAxisOf(L, X);
            const int64_t D = DominantAxisOf(L, qFar) - DominantAxisOf(L, probe);
            // Q's far end must not lead back along L. Unlike in TryMergeAtEnd, a zero product is
            // accepted.
            if (D * E > 0) continue;

            const int farEnd = atEnd ? 0 : 1;
            if (e == 1) {
                L.SetEndPoints(Y, qFar);
                L.JoinEnds(L, 0, Q, farEnd);
            } else {
                L.SetEndPoints(qFar, Y);
                L.JoinEnds(Q, farEnd, L, 1);
            }
            L.pointCount += Q.pointCount;
            // Q's code has to be read before the next statement clears it. The zero then keeps Q
            // from being matched again, since the index still lists it.
            L.directionCode = cL & Q.directionCode;
            Q.directionCode = 0;  // dropped by the final cleanup
            L.pieces.insert(L.pieces.end(), Q.pieces.begin(), Q.pieces.end());
            if (d > 2)
                RecomputeMergedDeviations(L, P);
            else
                CombineDeviations(L, L, Q);
            return true;
        }
        return false;
    };

    const int rows = binary.Rows(), cols = binary.Cols();
    // One tally for each side of the walk, both starting at 1. A zero pixel on the walk raises
    // both, and one beside it raises its own side, at most once per step.
    int counter[2] = {1, 1};
    int emptyRun = 0;
    for (size_t w = 0; w < walk.size(); ++w) {
        const VLPoint_<int> wp = walk[w];
        bool noDark = true, centreCounted = false, sideCounted[2] = {false, false};
        // At the line's own end the probing starts two pixels to the side, which skips the end
        // pixel and its direct neighbours.
        for (int offset = w == 0 ? 2 : 0; offset <= 3; ++offset) {
            for (int s = 0; s < 2; ++s) {
                if (offset == 0 && s == 1) break;  // the walk pixel itself is probed once
                const VLPoint_<int> probe(wp.x + side[s].x * offset, wp.y + side[s].y * offset);
                if (probe.x < 0 || probe.y < 0 || probe.x >= cols || probe.y >= rows) continue;
                if (binary.Ptr<uint8_t>(probe.y)[probe.x] != 0) continue;
                if (w > 0) {
                    noDark = false;
                    emptyRun = 0;
                    if (offset == 0) {
                        if (!centreCounted) {
                            ++counter[0];
                            ++counter[1];
                            centreCounted = true;
                        }
                    } else if (!sideCounted[s]) {
                        ++counter[s];
                        sideCounted[s] = true;
                    }
                }
                // From the fourth walk pixel on, a search requires enough zero pixels so far on
                // one side. At w = 4 the tally must exceed 3.5, so it has to reach 4. Pixels at
                // offset 3 count towards the tally but are not searched.
                const double needed = 0.7 * static_cast<double>(w + 1);
                if (offset <= 2 && (w < 3 || counter[0] > needed || counter[1] > needed) && searchAt(probe))
                    return true;
            }
        }
        if (w > 0 && noDark) ++emptyRun;
        // Two walk pixels in a row without a zero pixel near them end the walk, though not before
        // w = 3, so small gaps are still crossed.
        if (emptyRun >= 2 && w >= 3) break;
    }
    return false;
}

// Extends lines of more than 20 points, first at the end and then at the start. Shorter lines can
// be absorbed but do not begin a bridge. Without an 8-bit single-channel image nothing is done.
void BridgeGaps(std::vector<VL_ContourLine>& lines, const VLSpatialIndexOfLines& index, const VLMatrix* binary,
                const std::vector<ContourPoints>& P) {
    if (!binary || binary->IsEmpty() || binary->Type() != CV_8UC1) return;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (int e = 1; e >= 0; --e) {
            if (lines[i].pointCount <= 20 || lines[i].directionCode == 0) break;
            // Repeats from the new end after each success. It terminates because every success
            // sets another line's non-zero code to zero.
            while (BridgeGapAtEnd(lines, static_cast<int>(i), e, index, *binary, P)) {
            }
        }
    }
}

// Stores line positions in the contour points, so it must run after the lines have reached their
// final places. Ends with an unknown contour or point are skipped, and when two lines claim the
// same slot the later one stays.
void LinkContourPointsToLines(VLContourImg* image) {
    if (!image || !image->m_contourLines) return;
    const std::vector<VL_ContourLine>& lines = image->m_contourLines->Values();
    auto& links = image->m_pointLineLinks;
    for (size_t i = 0; i < lines.size(); ++i) {
        const VL_ContourLine& line = lines[i];
        for (int end = 0; end < 2; ++end) {
            const int contour = line.endLinks[end];
            const int point = end == 0 ? line.firstIndex : line.lastIndex;
            if (contour < 0 || static_cast<size_t>(contour) >= links.size()) continue;
            if (point < 0 || static_cast<size_t>(point) >= links[static_cast<size_t>(contour)].size()) continue;
            PointLineLink& link = links[static_cast<size_t>(contour)][static_cast<size_t>(point)];
            // The sign of the end's direction decides the slot, so one point can hold both a line
            // that leaves it and a line that arrives.
            if (line.endDirections[end] < 0)
                link.leaving = static_cast<int32_t>(i);
            else
                link.arriving = static_cast<int32_t>(i);
        }
    }
}

void VLContourLineFinder::MergeLines(int h) {
    if (!m_image) return;
    VLLogger& logger = VLLogger::GetInstance();
    const int32_t startTick = GetLogScopeTick();
    logger.LogFuncStart(1, "MergeLines");
    const std::vector<ContourPoints>& P = m_image->GetContourSet(true);
    std::vector<VL_ContourLine>& lines = GetContourLines();
    if (lines.empty()) return;

    // An index left from an earlier merge names lines that have since moved.
    const bool fresh = !m_image->m_lineIndex;
    if (fresh) m_image->m_lineIndex = new VLSpatialIndexOfLines(m_image->m_height, m_image->m_width, 4);
    VLSpatialIndexOfLines& index = *m_image->m_lineIndex;
    if (fresh)
        index.InsertLines(lines, false);
    else
        index.ReinsertLines(lines, false);
    // An invalid index gives an empty grid, so the filter and the merge passes below find nothing
    // to do.
    const int rows = index.IsInvalid() ? 0 : index.GetLevelRows(0);
    const int cols = index.IsInvalid() ? 0 : index.GetLevelCols(0);

    VLRef<VLArray<bool>> flagArray;
    bool* flags = EnsureFlags(flagArray, lines.size());

    // The index is rebuilt from the lines only when they changed since it was last built:
    // a rebuild from the same lines gives the same index.
    auto anyFlagged = [&lines](const bool* f) { return std::find(f, f + lines.size(), true) != f + lines.size(); };
    if (h > 0) {
        // With h = 10, lines shorter than 20 are removed. They are found through the grid cells,
        // so a line listed in several cells is simply flagged again.
        const float minLength = 2.0f * static_cast<float>(h);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (const LineCellEntry& entry : index.Cell(0, r, c).entries) {
                    // A negative number becomes huge as size_t and fails the bounds test.
                    const size_t n = static_cast<size_t>(entry.lineNumber);
                    if (n < lines.size() && lines[n].GetLength() < minLength) flags[n] = true;
                }
        if (anyFlagged(flags)) {
            RemoveFlaggedLines(lines, flags);
            // Removal moved lines to other positions, so the old entries would name the wrong
            // ones.
            index.ReinsertLines(lines, false);
        }
        if (lines.empty()) return;
    }
    bool indexBuiltFromLines = true;

    ClearFlags(*flagArray);
    std::vector<VL_ContourLine> passOutput;
    std::vector<VLPoint_<int>> candidates;
    for (int pass = 0; pass < kLineMergePasses; ++pass) {
        passOutput.clear();
        const size_t lineCount = lines.size();  // the pass only flags lines
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const std::vector<LineCellEntry>& entries = index.Cell(0, r, c).entries;
                const size_t entryCount = entries.size();
                const LineCellEntry* entryData = entries.data();
                const VLPoint_<int> cell(c, r);
                for (size_t k = 0; k < entryCount; ++k) {
                    const LineCellEntry entry = entryData[k];
                    const int l = entry.lineNumber;
                    if (entry.edgeCodes == 0 || l < 0 || static_cast<size_t>(l) >= lineCount || flags[l]) continue;
                    const VL_ContourLine& L = lines[static_cast<size_t>(l)];
                    // The upper four bits describe the line's start and the lower four its end:
                    // 0x2F gives start code 2 and end code 15.
                    const int startCode = entry.edgeCodes >> 4, endCode = entry.edgeCodes & 15;
                    int produced = 0;
                    candidates.clear();
                    GetCellsBeyondEdge(startCode, cell, candidates, rows, cols);
                    // The cell itself is searched along with the cells beyond its edge; for code
                    // 15 it is searched even when there are none.
                    if (startCode == 15 || !candidates.empty()) candidates.push_back(cell);
                    const bool triedStart = !candidates.empty();
                    if (triedStart)
                        produced = TryMergeAtEnd(L, 1, l, flags, lines, candidates, index, passOutput, pass, P);
                    // The end is tried when the start gave no merge. After a merge L is used up,
                    // and the joined line can grow at its other end in the next pass.
                    if (!triedStart || produced == 0) {
                        candidates.clear();
                        GetCellsBeyondEdge(endCode, cell, candidates, rows, cols);
                        if (endCode == 15 || !candidates.empty()) candidates.push_back(cell);
                        if (!candidates.empty())
                            TryMergeAtEnd(L, 0, l, flags, lines, candidates, index, passOutput, pass, P);
                    }
                }
            }
        }
        if (passOutput.empty()) break;
        if (pass < 2) {
            // The flags belong to the old positions, so flagged lines must go before the joined
            // ones are appended. Appending can need a larger flag array, so the pointer is fetched
            // again and the marks cleared for the next pass.
            RemoveFlaggedLines(lines, flags);
            std::move(passOutput.begin(), passOutput.end(), std::back_inserter(lines));
            flags = EnsureFlags(flagArray, lines.size());
            index.ReinsertLines(lines, false);
            ClearFlags(*flagArray);
        } else {
            // Merged lines overwrite removed ones; unreplaced ones stay flagged.
            index.ReplaceLines(lines, passOutput, flags);
            indexBuiltFromLines = false;
        }
    }

    if (!indexBuiltFromLines || anyFlagged(flags)) {
        RemoveFlaggedLines(lines, flags);
        index.ReinsertLines(lines, false);
    }
    // Bridging looks lines up by position, so it needs the index brought up to date just above.
    BridgeGaps(lines, index, m_image->m_binaryImage.Get(), P);

    // Going from the back, the line moved into slot j has already passed the test. This also
    // removes the lines that bridging absorbed, and lines with four points or fewer.
    for (size_t j = lines.size(); j-- > 0;) {
        if (lines[j].directionCode != 0 && lines[j].pointCount > 4) continue;
        if (j + 1 != lines.size()) lines[j] = std::move(lines.back());
        lines.pop_back();
    }

    // The cleanup moved lines once more; from here on positions are final, so the index and the
    // point links agree.
    index.ReinsertLines(lines, true);
    LinkContourPointsToLines(m_image);
    logger.LogFuncEnd(1, "MergeLines", GetLogScopeTick() - startTick);
}

void ExtractAndMergeContourLines(VLContourImg* image, int minHalfLength) {
    if (!image || image->m_linesExtracted) return;
    // Set before the work starts, so a later call returns at once even when this run was stopped
    // early. In that case the lines found so far stay unmerged.
    image->m_linesExtracted = true;
    VLContourLineFinder finder(image);
    finder.FindAllContourLines(false);
    if (VLContourImgBase::IsNeedExiting(image)) return;

    VLLogger& logger = VLLogger::GetInstance();
    VLRef<VLMatrix> canvas;
    if (IsLogEnabled(6, VLLogger::kModeDebugFiles)) {
        logger.Log(6, "LineSet count %d", static_cast<int>(finder.GetContourLines().size()));
        canvas = new VLMatrix();
        ConvertColor(image->m_binaryImage.Get(), canvas.Get(), 8);
        DrawLinesForDebug(canvas.Get(), finder.GetContourLines());
        logger.Log(6, "ExtractedLines.png");
        SaveDebugImage<VLMatrix>(&MatrixWriter, canvas.Get(), 6, "ExtractedLines.png");
    }
    finder.MergeLines(minHalfLength);
    if (IsLogEnabled(6, VLLogger::kModeDebugFiles)) {
        // The canvas of the first dump is reused when there is one, so merged lines are drawn over
        // the extracted ones.
        if (!canvas) {
            canvas = new VLMatrix();
            ConvertColor(image->m_binaryImage.Get(), canvas.Get(), 8);
        }
        DrawLinesForDebug(canvas.Get(), finder.GetContourLines());
        logger.Log(6, "MergedLines.png");
        SaveDebugImage<VLMatrix>(&MatrixWriter, canvas.Get(), 6, "MergedLines.png");
    }
}

}  // namespace velorin
