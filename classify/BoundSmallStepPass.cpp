// Pass 0 of the bound detector: every side is offered a few candidate
// positions, each searched in small steps, until the sides stop moving.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "classify/CodeAreaBoundDetector.h"
#include "classify/DataMatrixClassifier.h"
#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"
#include "geometry/ProbeLine.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

// The offset is rounded, not the sum, so f = 0 and f = 1 return the exact ends. From x 10 to 21, f
// = 0.5 adds 5.5 rounded to 6 and gives 16.
VLPoint_<int> PointAlong(const VL_LineSegmentEnhanced& e, float f) {
    return VLPoint_<int>(e.start.x + RoundHalfAway(f * static_cast<float>(e.end.x - e.start.x)),
                         e.start.y + RoundHalfAway(f * static_cast<float>(e.end.y - e.start.y)));
}

// Moves each end that lies outside [0, w) x [0, h) along the line onto the
// border; a line that misses the image stays as it is.
void ClipSegmentToImage(VL_LineSegmentEnhanced& seg, int w, int h) {
    // The line is start + t * (end - start), and each axis narrows [lo, hi], the range of t inside
    // the image. With w = 100, (-10, 50) to (90, 50) gives lo = 0.1 and hi = 1.09, so only the
    // start moves, to (0, 50).
    const double x0 = seg.start.x, y0 = seg.start.y;
    const double dx = seg.end.x - x0, dy = seg.end.y - y0;
    double lo = -1e18, hi = 1e18;
    const double d[2] = {dx, dy}, p[2] = {x0, y0}, limit[2] = {static_cast<double>(w - 1), static_cast<double>(h - 1)};
    for (int a = 0; a < 2; ++a) {
        if (d[a] == 0.0) {
            if (p[a] < 0.0 || p[a] > limit[a]) return;
            continue;
        }
        double t0 = (0.0 - p[a]) / d[a], t1 = (limit[a] - p[a]) / d[a];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    }
    if (lo > hi) return;
    // An end already inside keeps t = 0 or t = 1, which reproduces its coordinates exactly; an end
    // beyond a border is clamped to the crossing.
    const double ts = std::min(std::max(0.0, lo), hi), te = std::min(std::max(1.0, lo), hi);
    const VLPoint_<int> s(RoundHalfAway(x0 + ts * dx), RoundHalfAway(y0 + ts * dy));
    const VLPoint_<int> e(RoundHalfAway(x0 + te * dx), RoundHalfAway(y0 + te * dy));
    if (!(s == seg.start) || !(e == seg.end)) seg.SetEndPoints(s, e);
}

bool EndsInside(const VL_LineSegmentEnhanced& s, int w, int h) {
    return s.start.x >= 0 && s.start.y >= 0 && s.start.x < w && s.start.y < h && s.end.x >= 0 && s.end.y >= 0 &&
           s.end.x < w && s.end.y < h;
}

// Mean run width of five probe lines across the area between edges a and a + 2;
// -1 when they have no runs.
float MeanRunWidthAcross(const QTX_CodeArea& area, const VLMatrix* image, int a) {
    static const float kFractions[5] = {0.167f, 0.333f, 0.5f, 0.667f, 0.833f};
    long long sum = 0, count = 0;
    for (float f : kFractions) {
        const VLPoint_<int> s = PointAlong(area.edges[a], f);
        // Opposite edges run in opposite directions round the quad, so fraction f on one faces 1 -
        // f on the other. The caller must pass 0 or 1 for a, or a + 2 is no edge.
        const VLPoint_<int> e = PointAlong(area.edges[a + 2], 1.0f - f);
        VL_BinaryImageProbeLine line(FullRunSettings(image, s, e, 2, false), 0);
        for (const ProbeLineRun& r : line.runs) sum += r.length;
        count += static_cast<long long>(line.runs.size());
    }
    return count > 0 ? static_cast<float>(sum) / static_cast<float>(count) : -1.0f;
}

}  // namespace

// Edge `side` of a copy of the area whose edge is `line`, cut by its neighbours.
static VL_LineSegmentEnhanced TrimToQuad(const QTX_CodeArea& area, int side, const VL_LineSegmentEnhanced& line) {
    // Works on a copy, so the area keeps its own edges and corners. Recomputing the corners is
    // what gives the line its new ends.
    VL_Quad quad(area.edges);
    quad.edges[side] = line;
    quad.UpdateCornersFromEdges();
    return quad.edges[side];
}

// Each round sets the step sizes, searches every side from its new candidates, then rejudges sides
// that grew when the corners were recomputed. Besides ShouldStopSmallSteps, an exit request or a
// non-convex area ends the loop; DetectBound reports the latter as broken.
void CodeAreaBoundDetector::AdjustBoundsBySmallStep() {
    VLLogScope scope("AdjustBoundsBySmallStep");
    VLLogger& log = VLLogger::GetInstance();
    const bool logDetail = IsLogEnabled(9, VLLogger::kModeLogLines);
    if (logDetail) log.Log(9, "orignal codeArea %s", area->ToString().c_str());
    smallStepAdjuster = VLRef<SmallStepBoundAdjuster>(
        new SmallStepBoundAdjuster(area, image, outwardDirections, referenceLines));
    iterationCount = 0;
    for (int k = 0; k < 4; ++k) {
        candidateLines[k].clear();
        candidateIndex[k] = 0;
    }
    static const int kOrder[4] = {0, 1, 2, 3};
    static const int kDataMatrixOrder[4] = {2, 3, 0, 1};
    bool stop = false;
    do {
        // For Data Matrix, sides 2 and 3 go first, because candidates for sides 0 and 1 are
        // derived from their states and positions.
        const int* order = area->formatContainer.locatedFormatGroup == LFG_DATAMATRIX ? kDataMatrixOrder : kOrder;
        int32_t statesBefore[4];
        for (int k = 0; k < 4; ++k) statesBefore[k] = area->sideStates[k];
        ++iterationCount;
        PrepareStepSizes();
        // Taken before any side moves: ShouldStopSmallSteps measures the round's movement against
        // these lines, and the rejudging step can restart a side from them.
        for (int k = 0; k < 4; ++k) initialLines[k] = area->edges[k];

        for (int n = 0; n < 4; ++n) {
            const int e = order[n];
            GenerateSideCandidates(e);
            int best = 0;
            VL_LineSegmentEnhanced bestLine;
            std::vector<VL_LineSegmentEnhanced>& list = candidateLines[e];
            // The need is asked again before each candidate, so once it is met the rest are
            // skipped for good, since candidateIndex then moves past them.
            for (size_t c = static_cast<size_t>(candidateIndex[e]);
                 c < list.size() && SmallStep().NeedAdjustBound(e); ++c) {
                area->edges[e] = list[c];
                if (area->formatContainer.locatedFormatGroup == LFG_DATAMATRIX) AlignDataMatrixClockSide(e);
                // Must be read after the clock-side alignment, which may have shifted this edge
                // and set its step to 1.
                const VL_LineSegmentEnhanced start = area->edges[e];
                SmallStep().AdjustBdLine(start, e, stepSize[e], -1, -1, minStep[e]);
                // Only scores above 0 count, and ties keep the earlier candidate. With none above
                // 0 the edge stays where the last trial left it.
                if (area->sideScores[e] > best) {
                    best = area->sideScores[e];
                    bestLine = area->edges[e];
                }
            }
            candidateIndex[e] = static_cast<int32_t>(list.size());
            if (best > 0) area->edges[e] = bestLine;
        }

        firstIterationDone = true;
        UpdateBdLinesPostionAndConfidence(nullptr);
        if (logDetail)
            log.Log(9, "after AdjustBoundsBySmallStep iter %d, codeArea %s\n", iterationCount,
                    area->ToString().c_str());
        stop = ShouldStopSmallSteps(statesBefore);
        if (!stop && area->formatContainer.IsLinearGroup()) {
            for (int k = 0; k < 4; ++k) {
                // A side that more than doubled within the round, say from 40 to 81 pixels, has
                // the area classified again with only 1D asked for. An unconfirmed result is kept
                // and ends the loop; any other is replaced by the saved formats. The first such
                // side settles it.
                if (area->edges[k].GetLength() <= 2.0f * initialLines[k].GetLength()) continue;
                const BarcodeFormatContainer saved = area->formatContainer;
                BarcodeFormatContainer onlyLinear;
                onlyLinear.locatedFormatGroup = LFG_ONED;
                classifier.Classify(onlyLinear);
                if (area->formatContainer.locatedFormatGroup == LFG_LINEAR_UNCONFIRMED)
                    stop = true;
                else
                    area->formatContainer = saved;
                break;
            }
        }
        if (logDetail) log.Log(9, "stopIter %d", stop ? 1 : 0);
        if (region && VLContourImgBase::IsNeedExiting(region)) break;
    } while (!stop && area->IsConvex());
}

void CodeAreaBoundDetector::SetGeneralStepSizes() {
    // From the second round on, statistics areas step by half the narrower mean run width: 9 and
    // 6.4 pixels give 3. A mean of -1 truncates to 0 and so falls back to 4.
    if (iterationCount >= 2 && area->localisationMode == kLocalisedByStatistics) {
        const float m0 = MeanRunWidthAcross(*area, image, 0);
        const float m1 = MeanRunWidthAcross(*area, image, 1);
        int d = static_cast<int>(0.5f * std::min(m0, m1));
        if (d <= 0) d = 4;
        for (int k = 0; k < 4; ++k) stepSize[k] = minStep[k] = d;
        return;
    }
    // Sides 0 and 2 travel along sides 1 and 3, so their step is a sixteenth of those sides' mean
    // length, held between 2 and 4: lengths 50 and 46 average 48 and give 3.
    const int across13 = RoundHalfAway(area->edges[1].GetLength() + area->edges[3].GetLength()) / 2;
    const int across02 = RoundHalfAway(area->edges[0].GetLength() + area->edges[2].GetLength()) / 2;
    const int s02 = std::min(4, std::max(2, across13 >> 4));
    const int s13 = std::min(4, std::max(2, across02 >> 4));
    for (int k = 0; k < 4; ++k) stepSize[k] = minStep[k] = (k % 2 == 0) ? s02 : s13;
}

void CodeAreaBoundDetector::PrepareStepSizes() {
    const int32_t g = area->formatContainer.locatedFormatGroup;
    const float u = area->moduleSize;
    if (area->formatContainer.IsQRGroup()) {
        // The general sizes go in first, because a side with neither a finder flag nor a known
        // module size keeps them.
        SetGeneralStepSizes();
        const int finders = CountFinderCorners(0);
        bool flagged[4] = {false, false, false, false};
        if (finders == 3)
            flagged[0] = flagged[1] = flagged[2] = flagged[3] = true;
        else if (finders == 1 && g == LFG_MICRO_QR)
            flagged[0] = flagged[3] = true;
        // Flagged sides step by 2, the others by 1.3 modules, so a module of 5 pixels gives 6. A
        // lone Micro QR finder flags just sides 0 and 3, which meet at corner 0.
        for (int k = 0; k < 4; ++k) {
            if (flagged[k])
                stepSize[k] = 2;
            else if (u > 0.0f)
                stepSize[k] = static_cast<int>(1.3f * u);
            minStep[k] = stepSize[k];
        }
    } else if (g == LFG_MAXICODE) {
        for (int k = 0; k < 4; ++k) stepSize[k] = minStep[k] = static_cast<int>(std::max(2.0f, 0.5f * u + 0.5f));
    } else if (g == LFG_DATAMATRIX) {
        SetGeneralStepSizes();
    } else if (g == LFG_AZTEC) {
        if (u > 0.0f)
            for (int k = 0; k < 4; ++k) stepSize[k] = minStep[k] = static_cast<int>(1.3f * u);
        else
            SetGeneralStepSizes();
    } else {
        SetGeneralStepSizes();
        if (area->formatContainer.IsLinearGroup()) {
            // Only the end sides 1 and 3 have minStep raised to a module. With a module of 6 and a
            // general step of 4, minStep becomes 6 while stepSize stays 4.
            const float m =
                u > 0.0f ? u : std::max(1.0f, SmallStep().CalcSimilar1DModuleSize(1, 3, nullptr));
            minStep[1] = static_cast<int>(std::max(m, static_cast<float>(minStep[1])));
            minStep[3] = static_cast<int>(std::max(m, static_cast<float>(minStep[3])));
        }
    }
}

// Appends this round's start lines for side p; o is the opposite side, u the one before and v the
// one after. Side p joins corners p and v, side u corners u and p, side v corners v and o. Sides
// already found good supply the position or direction that p lacks.
void CodeAreaBoundDetector::GenerateSideCandidates(int p) {
    std::vector<VL_LineSegmentEnhanced>& list = candidateLines[p];
    const size_t first = static_cast<size_t>(candidateIndex[p]);
    const int o = (p + 2) % 4, u = (p + 3) % 4, v = (p + 1) % 4;
    VL_LineSegmentEnhanced E[4];
    for (int k = 0; k < 4; ++k) E[k] = area->edges[k];
    const VLPoint_<int>* c = area->corners;
    const int32_t* state = area->sideStates;
    const int32_t g = area->formatContainer.locatedFormatGroup;

    list.push_back(area->edges[p]);
    if (iterationCount <= 1) return;

    if (state[p] != 1) {
        bool flagged[4];
        for (int k = 0; k < 4; ++k) flagged[k] = g == LFG_QR && area->cornerEvidence[k].moduleSize > 0.0f;
        // Data Matrix sides 2 and 3, and a QR side with a finder at both its corners, keep just
        // the current edge. This returns before the duplicate check, so that edge is offered again
        // in each round.
        if ((g == LFG_DATAMATRIX && (p == 2 || p == 3)) || (flagged[p] && flagged[v])) return;
        bool added = false;

        if (state[o] == 1) {
            // A side u or v with finders at both ends spans the symbol from side o to side p. If
            // it is good as well, its own vector is the shift.
            const bool hu = flagged[u] && flagged[p], hv = flagged[v] && flagged[o];
            VLPoint_<int> T(0, 0);
            if ((hu && state[u] == 1) || (hv && state[v] == 1)) {
                T = hu ? VLPoint_<int>(c[p].x - c[u].x, c[p].y - c[u].y)
                       : VLPoint_<int>(c[v].x - c[o].x, c[v].y - c[o].y);
            } else {
                float dx = 0.0f, dy = 0.0f;
                int dirSide = -1;
                static const int kGoodOrder[4] = {2, 3, 0, 1};
                for (int Y : kGoodOrder)
                    if ((Y == u || Y == v) && state[Y] == 1) {
                        dirSide = Y;
                        break;
                    }
                if (dirSide == u) {
                    dx = static_cast<float>(c[p].x - c[u].x);
                    dy = static_cast<float>(c[p].y - c[u].y);
                } else if (dirSide == v) {
                    dx = static_cast<float>(c[v].x - c[o].x);
                    dy = static_cast<float>(c[v].y - c[o].y);
                } else {
                    const float ddx = static_cast<float>(E[o].end.x - E[o].start.x);
                    const float ddy = static_cast<float>(E[o].end.y - E[o].start.y);
                    float s = 1.0f, t = 0.0f;
                    // Without a good neighbour the shift runs roughly square to side o, signed by
                    // where corner p lies from corner u. The slope is truncated: dx 20, dy 50
                    // gives (2, 1), while dx 100, dy 30 gives (0, 1).
                    if (std::fabs(ddx) > 0.1f) {
                        s = std::trunc(std::fabs(ddy) / std::fabs(ddx));
                        t = 1.0f;
                    }
                    dx = c[p].x < c[u].x ? -s : s;
                    dy = c[p].y < c[u].y ? -t : t;
                }

                int gap = -1, floorGap = 0;
                if (hu || hv) {
                    gap = hu ? static_cast<int>(Distance(c[u], c[p])) : static_cast<int>(Distance(c[v], c[o]));
                } else if (g == LFG_DATAMATRIX) {
                    // Here p is 0 or 1, since sides 2 and 3 returned above. Both neighbours must
                    // be good; each is measured and the smaller result becomes the gap.
                    if ((dirSide == 2 || dirSide == 3) && state[(dirSide + 2) % 4] == 1) {
                        const float m = area->moduleSize;
                        int best = INT_MAX;
                        for (int pass = 0; pass < 2; ++pass) {
                            const int Y = pass == 0 ? dirSide : (dirSide + 2) % 4;
                            VL_LineSegmentEnhanced seg = area->edges[Y];
                            // Sides 1 and 2 are stored starting at side p; reversed, both
                            // neighbours start at side o, from which the distance to the found end
                            // is taken.
                            if (Y == 1 || Y == 2) seg.Reverse();
                            if (seg.GetPixelSpan() < 2 || !EndsInside(seg, imageColumns, imageRows)) continue;
                            const VLPoint_<int> end =
                                pass == 0 ? SmallStepBoundAdjuster::FindPatternRunEnd(seg, image, Y, m)
                                          : SmallStepBoundAdjuster::FindLongRunEnd(seg, image, m);
                            if (end.x < 0 || end.y < 0) continue;
                            int value = static_cast<int>(Distance(seg.start, end));
                            if (pass == 1) value += static_cast<int>(m);
                            // A measurement never shortens the side: with a span of 80, an end
                            // found at 74 counts as 80.
                            if (value <= seg.GetPixelSpan()) value = seg.GetPixelSpan();
                            best = std::min(best, value);
                        }
                        if (best != INT_MAX) gap = best;
                    }
                } else if (area->formatContainer.IsQRGroup()) {
                    for (int k = 0; k < 4; ++k) {
                        const float mk = area->cornerEvidence[k].moduleSize;
                        const float mk1 = area->cornerEvidence[(k + 1) % 4].moduleSize;
                        if (state[k] != 1 || mk <= 0.0f || mk1 <= 0.0f) continue;
                        // The first good side with a module size at both corners sets the gap,
                        // less half of each module: length 105 with two modules of 5 gives 100.
                        gap = static_cast<int>(std::trunc(area->edges[k].GetLength()) - 0.5f * (mk + mk1));
                        break;
                    }
                    if (gap < 1) {
                        int sum = 0, n = 0;
                        for (int k : {p, v}) {
                            const CodeAreaSideRecord& ev = area->cornerEvidence[k];
                            if (ev.moduleSize <= 0.0f) continue;
                            const VLPoint_<int> centre(static_cast<int>(ev.centreX), static_cast<int>(ev.centreY));
                            sum += static_cast<int>(std::fabs(E[o].GetSignedDistance(centre)));
                            ++n;
                        }
                        gap = n > 0 ? sum / n : -1;
                    }
                } else if (g == LFG_MAXICODE) {
                    floorGap = static_cast<int>(std::fabs(E[o].GetSignedDistance(preparedLines[p].GetMidPoint())));
                }
                // Fallback for a side that differs in angle from o and scored at most 199: 0.8 of
                // the mean corner distance, so 100 and 110 give 84, but no less than floorGap.
                if (gap < 0 && E[p].GetAngleDifference(E[o], 90) > 10 && area->sideScores[p] <= 199)
                    gap = std::max(floorGap, static_cast<int>(0.8f * 0.5f * (Distance(c[u], c[p]) + Distance(c[v], c[o]))));
                const float L = std::hypot(dx, dy);
                if (gap >= 1 && L > 0.0f)
                    T = VLPoint_<int>(static_cast<int>(dx / L * gap), static_cast<int>(dy / L * gap));
            }
            // Without a shift nothing more is added, and the current edge stays the round's only
            // candidate.
            if (T.x == 0 && T.y == 0) return;
            // Side o runs the other way round the quad, so it is reversed before it takes side p's
            // place.
            VL_LineSegmentEnhanced moved = E[o];
            moved.Reverse();
            moved.SetEndPoints(moved.start.x + T.x, moved.start.y + T.y, moved.end.x + T.x, moved.end.y + T.y);
            list.push_back(moved);
            added = true;
        }

        // These lines stand square to a good neighbour. Side u leads into p, so p's direction is
        // u's plus 90; p leads into v, so it is v's minus 90, written as 270.
        if ((state[u] == 1 || state[v] == 1) && (g == LFG_MAXICODE || area->formatContainer.IsQRGroup())) {
            const VLPoint_<int> mid = preparedLines[p].GetMidPoint();
            int angleU = -1;
            if (state[u] == 1) {
                angleU = area->edges[u].GetDirectionAngle() % 360;
                VL_LineSegmentEnhanced seg(c[p], (angleU + 90) % 360, static_cast<int>(area->edges[u].GetLength()));
                seg.MoveTo(mid, 2);
                list.push_back(seg);
                added = true;
            }
            if (state[v] == 1) {
                const int angleV = area->edges[v].GetDirectionAngle() % 360;
                // Exactly opposed neighbours give p the same direction, as 90 and 270 both lead to
                // 180, so the second line would add nothing.
                if (!(angleU >= 0 && angleV == (angleU + 180) % 360)) {
                    VL_LineSegmentEnhanced seg(c[v], (angleV + 270) % 360,
                                               static_cast<int>(area->edges[v].GetLength()));
                    seg.MoveTo(mid, 2);
                    list.push_back(seg);
                    added = true;
                }
            }
        }

        if (added) {
            // With other lines to try, the unmoved edge is dropped from the round, and the rest
            // are cut to the neighbours.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(first));
            for (size_t j = first; j < list.size(); ++j) list[j] = TrimToQuad(*area, p, list[j]);
        }
    }

    const float r = std::max(3.0f, area->moduleSize);
    for (size_t j = first; j < list.size(); ++j) ClipSegmentToImage(list[j], imageColumns, imageRows);
    // Earlier rounds are compared too, so a start line already listed is not searched again and a
    // round may end up with no candidate. Both ends must lie within r: (10, 10) and (12, 12) are
    // 2.8 apart and match for r = 3.
    for (size_t j = std::max<size_t>(first, 1); j < list.size();) {
        bool near = false;
        for (size_t k = 0; k < j && !near; ++k)
            near = Distance(list[j].start, list[k].start) <= r && Distance(list[j].end, list[k].end) <= r;
        if (near)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
        else
            ++j;
    }
}

// Probes a copy of the quad at successive offsets of side 0 or 1 to find where the clock pattern
// lies, then shifts the real edge. It can also replace area->moduleSize, which later step sizes
// and VerifyFormatAfterBounding read.
void CodeAreaBoundDetector::AlignDataMatrixClockSide(int a) {
    const int mode = area->localisationMode;
    if (mode != kLocalisedByLines && mode != kLocalisedByConnectedBlocks) return;
    if (a == 2 || a == 3) {
        stepSize[a] = 1;
        return;
    }
    if (area->sideStates[a] == 1) return;

    VL_Quad Q(area->edges);
    float M = 0.0f;
    for (int k = 0; k < 4; ++k) M = std::max(M, Q.edges[k].GetLength());
    const float e = Q.edges[a == 0 ? 3 : 2].GetLength();
    // The neighbouring side may grow to 1.4 times the longest side: with M = 100 and e = 80 the
    // walk goes up to 60 pixels.
    const int limit = static_cast<int>(static_cast<float>(static_cast<int>(1.4f * M)) - e);
    const int t = a == 0 ? averageLength13 : averageLength02;
    const int du = std::max(1, static_cast<int>(0.1f * static_cast<float>(t)) >> 2);
    const double A0 = area->edges[0].GetLength(), A1 = area->edges[1].GetLength();

    float insideSum = 0.0f, moduleSum = 0.0f, h = -1.0f;
    int insideCount = 0, qualifying = 0, lastGood = -1;
    bool halfSet = false;
    for (int w = -4 * du; w <= limit; w += du) {
        if (w > 0 && firstIterationDone) break;
        // The shift is relative to the copy's present place, so the first call jumps back four
        // steps and each later one adds a single step.
        Q.ShiftEdge(a, true, w == -4 * du ? -4 * du : du);
        VL_BinaryImageProbeLine line(FullRunSettings(image, Q.edges[a].start, Q.edges[a].end, 2, false), 0);
        if (line.runs.size() == 1) break;
        const bool startsBlack = !line.runs.empty() && line.runs[0].colour == 0;
        float m = -1.0f;
        int coverage = 0, s = 0;
        const int type = DataMatrixClassifier::ClassifyRunPattern(line.runs, startsBlack, line.GetPixelSpan(), m,
                                                                 coverage, s);
        if (w < 0) {
            if (m > 0.0f) {
                insideSum += m;
                ++insideCount;
            }
        } else if (!halfSet && insideCount > 0) {
            // Half the mean module size seen at negative offsets: 4, 4 and 5 give 2.17. From
            // offset 0 on, a pattern must be coarser than this to count, unless side 1 is over 1.4
            // times side 0.
            h = 0.5f * insideSum / static_cast<float>(insideCount);
            halfSet = true;
        }
        if (type == 1 && (w < 0 || A1 > 1.4 * A0 || m > h)) {
            moduleSum += m;
            ++qualifying;
            // A later offset scoring 75 or more replaces an earlier one, and a score above 85 ends
            // the walk.
            if (s >= 75) lastGood = w;
            if (s > 85) break;
        }
    }
    if (lastGood != 0) {
        area->ShiftEdge(a, true, lastGood);
        stepSize[a] = 1;
    }
    if (qualifying > 0) area->moduleSize = moduleSum / static_cast<float>(qualifying);
}

void CodeAreaBoundDetector::UpdateBdLinesPostionAndConfidence(const uint8_t* skip) {
    VLLogScope scope("UpdateBdLinesPostionAndConfidence");
    VL_LineSegmentEnhanced kept[4];
    // Refresh recomputes the edges, so the searched ones are copied first. A side is judged again
    // only if it grew noticeably: at a new length of 100, a searched part of 85 qualifies and one
    // of 92 does not.
    for (int k = 0; k < 4; ++k) kept[k] = area->edges[k];
    area->Refresh();
    const BarcodeFormatContainer& fc = area->formatContainer;
    const int32_t g = fc.locatedFormatGroup;
    const bool linear = fc.IsLinearGroup();

    for (int i = 0; i < 4; ++i) {
        if (skip && skip[i]) continue;
        const VL_LineSegmentEnhanced d = area->edges[i];
        const VL_LineSegmentEnhanced& c = kept[i];
        // Along c's main axis, the recomputed edge's ends count only where they lie
        // strictly inside c.
        const bool alongX = std::abs(c.end.x - c.start.x) >= std::abs(c.end.y - c.start.y);
        auto within = [&](const VLPoint_<int>& p) {
            const int v = alongX ? p.x : p.y, a = alongX ? c.start.x : c.start.y, b = alongX ? c.end.x : c.end.y;
            return v > std::min(a, b) && v < std::max(a, b);
        };
        const VL_LineSegmentEnhanced clipped(within(d.start) ? d.start : c.start, within(d.end) ? d.end : c.end);
        if (!(0.9f * d.GetLength() > clipped.GetLength())) continue;

        // A allows a restart from the round's initial line, B a one-pixel search from the present
        // one. A good result scoring above limit skips the trials after it.
        bool A = false, B = false;
        int limit = 9999;
        if (g == LFG_DATAMATRIX) {
            A = i == 0 || i == 1;
        } else if (fc.IsQRGroup()) {
            A = B = true;
            limit = 180;
        } else if (g == LFG_GS1_DATABAR) {
            A = B = area->localisationMode == kLocalisedByStatistics || i == 0 || i == 2;
        } else {
            B = linear;
            limit = linear ? 180 : 9999;
        }

        const int32_t stateBefore = area->sideStates[i];
        int result[3] = {2, 2, 2}, score[3] = {-1, -1, -1};
        bool ran[3] = {false, false, false};
        VL_LineSegmentEnhanced line[3];
        line[0] = area->edges[i];
        result[0] = SmallStep().IsBoundGood(i, &score[0]) ? 1 : 0;
        ran[0] = true;
        bool done = result[0] == 1 && score[0] > limit;
        if (!done && B) {
            SmallStep().AdjustBdLine(line[0], i, 1, -1, -1, 1);
            result[1] = SmallStep().IsBoundGood(i, &score[1]) ? 1 : 0;
            line[1] = area->edges[i];
            ran[1] = true;
            // Trials write into area->edges, so the starting line is put back before the next
            // trial reads the area.
            area->edges[i] = line[0];
            done = result[1] == 1 && score[1] > limit;
        }
        if (!done && A) {
            const VL_LineSegmentEnhanced start = TrimToQuad(*area, i, initialLines[i]);
            SmallStep().AdjustBdLine(start, i, stepSize[i], -1, -1, minStep[i]);
            result[2] = SmallStep().IsBoundGood(i, &score[2]) ? 1 : 0;
            line[2] = area->edges[i];
            ran[2] = true;
            area->edges[i] = line[0];
        }
        int chosen = -1;
        // Good trials win whatever their score: a good 120 beats a poor 190. Scores decide only
        // among equals, and trial 0 has always run, so a choice is always found.
        for (int want : {1, 0, 2}) {
            for (int k = 0; k < 3; ++k)
                if (ran[k] && result[k] == want && (chosen < 0 || score[k] > score[chosen])) chosen = k;
            if (chosen >= 0) break;
        }
        if (IsLogEnabled(9, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(9, "line %d, maxScoreId %d", i, chosen);
        // A retry must not turn a good end side of a linear area into a poor one; the recomputed
        // line stays and is judged once more.
        const bool refuse = chosen >= 0 && linear && (i == 1 || i == 3) && result[chosen] != 1 &&
                            stateBefore == 1;
        if (chosen >= 0 && !refuse) {
            area->edges[i] = line[chosen];
            area->Refresh();
            area->sideStates[i] = result[chosen];
        } else {
            area->edges[i] = line[0];
            area->sideStates[i] = SmallStep().IsBoundGood(i, nullptr) ? 1 : 0;
        }
    }
}

// The order of tests matters: the round limit precedes the state comparison, so sides that keep
// changing still stop after four rounds, MaxiCode after three. With unchanged states, another
// round needs an end that moved more than 3 pixels in x or y.
bool CodeAreaBoundDetector::ShouldStopSmallSteps(const int32_t before[4]) const {
    const int32_t g = area->formatContainer.locatedFormatGroup;
    bool allGood = true, changed = false;
    for (int k = 0; k < 4; ++k) {
        allGood = allGood && area->sideStates[k] == 1;
        changed = changed || area->sideStates[k] != before[k];
    }
    if (g == LFG_MAXICODE) return iterationCount >= 3 || allGood;
    if (g == LFG_QR && CountFinderCorners(0) == 3) return true;
    if (iterationCount > 3 || allGood) return true;
    if (changed) return false;
    for (int k = 0; k < 4; ++k) {
        const VL_LineSegmentEnhanced& a = area->edges[k];
        const VL_LineSegmentEnhanced& b = initialLines[k];
        if (std::abs(a.start.x - b.start.x) > 3 || std::abs(a.start.y - b.start.y) > 3 ||
            std::abs(a.end.x - b.end.x) > 3 || std::abs(a.end.y - b.end.y) > 3)
            return false;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
