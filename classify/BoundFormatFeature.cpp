// Sides put right from the classified family's own features: the fourth
// corner of a QR code from its three finders, the end sides of a GS1 DataBar
// symbol from its known width beside the outer finder, a MaxiCode area sized by
// its bull's eye, and the end sides of a 1D code searched again from its better half.
#include <algorithm>
#include <cmath>

#include "classify/CodeAreaBoundDetector.h"
#include "classify/LargeDisExtendBdAdjuster.h"
#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

void CodeAreaBoundDetector::AdjustBoundsByBarcodeFormatFeature(const VL_LineSegmentEnhanced* stepStartEdges) {
    VLLogScope scope("AdjustBoundsByBarcodeFormatFeature");
    switch (area->formatContainer.locatedFormatGroup) {
        case LFG_QR:
            AdjustQRBoundsByFinders();
            break;
        case LFG_GS1_DATABAR:
            AdjustDataBarBoundsByFinders(stepStartEdges);
            break;
        default:
            break;
    }
}

void CodeAreaBoundDetector::AdjustQRBoundsByFinders() {
    if (CountFinderCorners(51) <= 2) return;
    int a = -1;
    for (int k = 0; k < 4; ++k)
        if (area->cornerEvidence[k].score < 1) a = k;
    // Four finders leave no corner to place; the area stays as it is.
    if (a < 0) return;

    VLPoint_<int> code[4];
    for (int j = 0; j < 4; ++j) {
        if (j == a) continue;
        const CodeAreaSideRecord& e = area->cornerEvidence[j];
        code[j] = e.corners[(e.anchorIndex + 2) & 3];
    }
    const CodeAreaSideRecord& fa = area->cornerEvidence[(a + 1) % 4];
    const CodeAreaSideRecord& fb = area->cornerEvidence[(a + 3) % 4];
    const VL_LineSegment lineA(fa.corners[(fa.anchorIndex + 2) & 3], fa.corners[(fa.anchorIndex + 1) & 3]);
    const VL_LineSegment lineB(fb.corners[(fb.anchorIndex + 2) & 3], fb.corners[(fb.anchorIndex + 3) & 3]);
    if (!CalcLineIntersection(lineA, lineB, code[a], imageColumns, imageRows, 0.0f)) return;
    for (int d = 1; d <= 2; ++d) {
        const VL_LineSegmentEnhanced reference(code[d], code[(d + 1) % 4]);
        SmallStep().AdjustQRBoundByFixedVertex(d, reference);
    }
    area->Refresh();
}

void CodeAreaBoundDetector::AdjustDataBarBoundsByFinders(const VL_LineSegmentEnhanced* stepStartEdges) {
    int kind[2];
    float extent[2];
    LargeDisExtendBdAdjuster::GetDataBarFinderSideDistances(*area, kind, extent);
    const float u = area->moduleSize;
    const OnedInfoRecord& info = area->onedInfo;
    if ((info.sequenceFlags & 3) != 0 && u > 0.0f) AdjustDataBarEndSidesByFinders(stepStartEdges, kind, extent);
    if (info.stackedFound) MoveDataBarLongSidesOverRowsBeyond();
}

void CodeAreaBoundDetector::AdjustDataBarEndSidesByFinders(const VL_LineSegmentEnhanced* stepStartEdges,
                                                           const int kind[2], const float extent[2]) {
    // The outer finder lies a known number of modules inside each end of the symbol.
    const float width = 20.0f * area->moduleSize;
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
        const int side = i == 0 ? 1 : 3;
        if (kind[i] == 2) {
            area->ShiftEdge(side, false, static_cast<int>(extent[i] - width));
        } else if (kind[i] == 1) {
            area->ShiftEdge(side, true, static_cast<int>(width - extent[i]));
        } else if (kind[i] != 3 || std::fabs(extent[i] - width) >= 5.0f) {
            continue;
        }
        area->sideStates[side] = 1;
        moved = moved || kind[i] != 3;
    }
    if (!moved) return;
    area->Refresh();

    // The long sides now run past or short of the new ends: search each again from the
    // current edge and from where it stood when this step began, and keep the better.
    for (int s : {0, 2}) {
        int result[2] = {0, 0}, score[2] = {0, 0};
        VL_LineSegmentEnhanced found[2];
        int32_t state[2] = {0, 0}, sideScore[2] = {0, 0};
        const int tries = stepStartEdges ? 2 : 1;
        for (int t = 0; t < tries; ++t) {
            const VL_LineSegmentEnhanced from = t == 0 ? area->edges[s] : stepStartEdges[s];
            VL_LineSegmentEnhanced stretched;
            StretchDataBarSide(from, area->edges[(s + 2) & 3], true, stretched);
            SmallStep().AdjustBdLine(stretched, s, 1, -1, -1, -1);
            SmallStep().IsBoundGood(s, &score[t], &result[t]);
            found[t] = area->edges[s];
            state[t] = area->sideStates[s];
            sideScore[t] = area->sideScores[s];
        }
        if (KeepFirstDataBarSideAlternative(result[0], score[0], tries == 2, result[1], score[1])) {
            area->edges[s] = found[0];
            area->sideStates[s] = state[0];
            area->sideScores[s] = sideScore[0];
        }
        area->Refresh();
    }
}

void CodeAreaBoundDetector::MoveDataBarLongSidesOverRowsBeyond() {
    // A row of the same stacked symbol found beyond a long side: the side moves out to the
    // middle of that row's first finder.
    const OnedInfoRecord& info = area->onedInfo;
    const float u = area->moduleSize;
    const struct {
        uint8_t found;
        const OnedInfoCell& finder;
        int side;
    } beyond[2] = {{info.hasRecordB, info.recordB, 0}, {info.hasRecordA, info.recordA, 2}};
    for (const auto& b : beyond) {
        if (!b.found) continue;
        VL_LineSegmentEnhanced& edge = area->edges[b.side];
        const VLPoint_<int> middle = VL_LineSegmentEnhanced(b.finder.startPoint, b.finder.endPoint).GetMidPoint();
        if (edge.GetPointSide(middle, 1) != 3) continue;
        const int distance = static_cast<int>(std::fabs(edge.GetSignedDistance(middle)));
        if (static_cast<float>(distance) > 2.0f * u) edge.Shift(3, distance);
    }
    area->Refresh();
}

bool CodeAreaBoundDetector::StretchBdForBetterAdjust_DataBar(uint8_t stretchedSides[4]) {
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "Before StretchBdForBetterAdjust_DataBar %s", area->ToString().c_str());
    for (int k = 0; k < 4; ++k) stretchedSides[k] = 0;
    // Without a module size the halving goes down to a few pixels, and an end side of a
    // stacked strip is cut to the rows that run on outward, then carried to the image border.
    if (area->moduleSize <= 0.0f) return true;
    VL_LineSegmentEnhanced before[4];
    for (int s = 0; s < 4; ++s) {
        if (s == 3 && stretchedSides[1]) continue;
        before[s] = area->edges[s];
        VL_LineSegmentEnhanced out;
        stretchedSides[s] = StretchDataBarSide(area->edges[s], area->edges[(s + 2) & 3], s % 2 == 0, out) ? 1 : 0;
        area->edges[s] = out;
    }
    if (stretchedSides[1] || stretchedSides[3]) {
        // The other end side is cut by as much as the stretched one lost at each end, as
        // long as enough of it stays; opposite sides run in opposite directions.
        const int s = stretchedSides[1] ? 1 : 3, t = 4 - s;
        VL_LineSegmentEnhanced& other = area->edges[t];
        const VL_LineSegmentEnhanced& now = area->edges[s];
        const float tenth = 0.1f * other.GetLength();
        const int allowance = tenth > 3.0f ? static_cast<int>(tenth) : 3;
        const int cutStart = static_cast<int>(std::hypot(static_cast<float>(now.start.x - before[s].start.x),
                                                         static_cast<float>(now.start.y - before[s].start.y)));
        const int cutEnd = static_cast<int>(std::hypot(static_cast<float>(now.end.x - before[s].end.x),
                                                       static_cast<float>(now.end.y - before[s].end.y)));
        if (cutStart > 0 && other.GetLength() - static_cast<float>(cutStart) > static_cast<float>(allowance))
            other.Extend(1, -static_cast<float>(cutStart), false);
        if (cutEnd > 0 && other.GetLength() - static_cast<float>(cutEnd) > static_cast<float>(allowance))
            other.Extend(0, -static_cast<float>(cutEnd), false);
        stretchedSides[t] = 1;
    }
    if (IsLogEnabled(9, VLLogger::kModeLogLines)) {
        const VL_LineSegmentEnhanced* e = area->edges;
        VLLogger::GetInstance().Log(
            9, "After StretchBdForBetterAdjust_DataBar (%d_%d,%d_%d)(%d_%d,%d_%d)(%d_%d,%d_%d)(%d_%d,%d_%d)",
            e[0].start.x, e[0].start.y, e[0].end.x, e[0].end.y, e[1].start.x, e[1].start.y, e[1].end.x, e[1].end.y,
            e[2].start.x, e[2].start.y, e[2].end.x, e[2].end.y, e[3].start.x, e[3].start.y, e[3].end.x, e[3].end.y);
    }
    return true;
}

namespace {

// Midpoint as start plus half the difference, rounded away from zero.
VLPoint_<int> HalfwayPoint(const VL_LineSegmentEnhanced& s) {
    return VLPoint_<int>(s.start.x + RoundHalfAway(0.5f * static_cast<float>(s.end.x - s.start.x)),
                         s.start.y + RoundHalfAway(0.5f * static_cast<float>(s.end.y - s.start.y)));
}

// Halves whose black lies mostly in one of their own halves cross bars only in part.
bool Balanced(const float h[2]) { return std::max(h[0], h[1]) / (h[0] + h[1]) < 0.75f; }

}  // namespace

bool CodeAreaBoundDetector::StretchDataBarSide(const VL_LineSegmentEnhanced& e, const VL_LineSegmentEnhanced& o,
                                               bool longSide, VL_LineSegmentEnhanced& out) const {
    out = e;
    const float u = std::max(1.0f, area->moduleSize);
    const int d0 = std::max(3, static_cast<int>(e.GetLength() + 0.5f) >> 4);
    const float A = longSide ? 0.4f : 0.35f, B = longSide ? 0.3f : 0.35f;
    const float minLength = (longSide ? 15.0f : 5.0f) * u;
    VL_LineSegmentEnhanced P = e, Q = e, OP = o, OQ;
    OP.Reverse();
    OQ = OP;
    int previous = -1;  // 0: P was cut, 1: Q was cut
    bool cut = false;
    auto inside = [this](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < imageColumns && p.y < imageRows; };
    for (int cycle = 0; cycle < 10; ++cycle) {
        P.Extend(1, -0.5f, true);
        Q.Extend(0, -0.5f, true);
        if (P.GetLength() < minLength || Q.GetLength() < minLength) break;
        if (!longSide) {
            OP.Extend(1, -0.5f, true);
            OQ.Extend(0, -0.5f, true);
        }
        int choice = -1, offset = 0;
        VL_LineSegmentEnhanced Pd, Qd;
        for (int d : {d0, -d0}) {
            float r[2];
            float h[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
            if (longSide) {
                if (!inside(P.start) || !inside(P.end) || !inside(Q.start) || !inside(Q.end)) break;
                Pd = P;
                Qd = Q;
                Pd.Shift(3, d);
                Qd.Shift(3, d);
                r[0] = CalcLineColourRatio(Pd, 0, true, 1, h[0]);
                r[1] = CalcLineColourRatio(Qd, 0, true, 1, h[1]);
            } else {
                // The black share just outside each half, on the line from the opposite half.
                const VL_LineSegmentEnhanced* halves[2][2] = {{&P, &OP}, {&Q, &OQ}};
                for (int k = 0; k < 2; ++k) {
                    const VLPoint_<int> mid = HalfwayPoint(*halves[k][0]);
                    VL_LineSegmentEnhanced across(HalfwayPoint(*halves[k][1]), mid);
                    across.Extend(1, 15.0f * u, false);
                    r[k] = CalcLineColourRatio(VL_LineSegmentEnhanced(mid, across.end), 0, true, 1, nullptr);
                }
            }
            for (int k = 0; k < 2 && choice < 0; ++k) {
                const float rK = r[k], rJ = r[1 - k];
                if ((rK < 0.05f && rJ > 0.25f) || (rK < B && rJ > A && (!longSide || !Balanced(h[k])))) choice = k;
            }
            if (choice >= 0) {
                offset = d;
                break;
            }
            if (!longSide) break;
        }
        if (choice < 0 || (previous >= 0 && choice != previous)) break;
        if (longSide) {
            out.Shift(3, offset);
            if (choice == 1) TrimToBlackExtent(out, out.start, Pd.end);
            else TrimToBlackExtent(out, Qd.start, out.end);
            out.Shift(3, -offset);
        } else if (choice == 1) {
            out.SetEndPoints(out.start, P.end);
        } else {
            out.SetEndPoints(Q.start, out.end);
        }
        // The next cycle halves the part just cut off, so the side can grow back into it.
        if (choice == 1) {
            P = Q;
            OP = OQ;
        } else {
            Q = P;
            OQ = OP;
        }
        previous = choice;
        cut = true;
    }
    return cut;
}

void CodeAreaBoundDetector::PrepareMaxiCodeBounds() {
    // The locator's area holds only the bull's eye: push each side out to where the symbol's
    // border should lie, then turn the sides onto a symbol printed at an angle.
    const int a = static_cast<int>(area->edges[0].GetLength() + area->edges[2].GetLength()) >> 1;
    const int b = static_cast<int>(area->edges[1].GetLength() + area->edges[3].GetLength()) >> 1;
    const bool measured = area->bullsEyeWidth > 0 && area->bullsEyeHeight > 0;
    const bool sized = measured || area->bullsEyeRadius > 0.0f;
    int extent[4];
    if (measured) {
        const int big = std::max(area->bullsEyeWidth, area->bullsEyeHeight);
        const int small = std::min(area->bullsEyeWidth, area->bullsEyeHeight);
        extent[1] = extent[3] = a > b ? big : small;
        extent[0] = extent[2] = b > a ? big : small;
    } else if (area->bullsEyeRadius > 0.0f) {
        for (int& e : extent) e = static_cast<int>(2.0f * area->bullsEyeRadius);
    } else {
        extent[1] = extent[3] = a;
        extent[0] = extent[2] = b;
    }
    for (int k = 0; k < 4; ++k) {
        const int n = static_cast<int>(0.85 * extent[k] + 0.5);
        if (n > 0) area->ShiftEdge(k, true, n);
    }
    area->Refresh();
    if (!area->IsInsideImage()) return;

    const VLPoint_<int> centre = area->GetCenter();
    VL_LineSegmentEnhanced sides[4];
    int distance[4];
    for (int k = 0; k < 4; ++k) {
        sides[k] = area->edges[k];
        distance[k] = sized ? std::max(1, extent[k % 2 == 0 ? 0 : 1] >> 4) : 1;
    }
    int bestAngle = 0;
    float maxSum = 0.0f, minSum = 4.0f, firstSum = 0.0f;
    for (int theta = 0; theta <= 90; theta += 5) {
        if (theta > 0)
            for (VL_LineSegmentEnhanced& s : sides) s.RotateAroundPoint(centre, 5);
        float sum = 0.0f;
        bool outside = false;
        for (int k = 0; k < 4 && !outside; ++k) {
            if (!image->IsPointInside(sides[k].start) || !image->IsPointInside(sides[k].end)) {
                outside = true;
                break;
            }
            // The outer thirds of a side lie on the symbol only when the side is turned with it.
            VL_LineSegmentEnhanced head = sides[k], tail = sides[k];
            head.Extend(1, -0.66f, true);
            tail.Extend(0, -0.66f, true);
            sum += 0.5f * (CalcLineColourRatio(head, 0, true, distance[k], nullptr) +
                           CalcLineColourRatio(tail, 0, true, distance[k], nullptr));
        }
        if (outside) {
            if (sum >= 2.0f) break;
            continue;
        }
        if (sum > maxSum) bestAngle = theta;
        if (theta == 0) firstSum = sum;
        maxSum = std::max(maxSum, sum);
        minSum = std::min(minSum, sum);
        if (firstSum > 1.5f || sum >= 2.0f) break;
    }
    const float gain = maxSum - firstSum;
    if (std::abs(bestAngle - 45) <= 34 && maxSum > 1.2f && maxSum - minSum > 0.3f &&
        ((firstSum > 1.1f && gain > 0.45f) || (firstSum <= 1.1f && gain > 0.3f))) {
        for (VL_LineSegmentEnhanced& e : area->edges) e.RotateAroundPoint(centre, bestAngle);
        area->Refresh();
    }
    AssignOutwardDirections(area->edges, outwardDirections);
}

void CodeAreaBoundDetector::RefitLinearEndSides() {
    if (area->sideStates[1] == 1 && area->sideStates[3] == 1) return;
    const int d = static_cast<int>(0.5f * (area->edges[1].GetLength() + area->edges[3].GetLength()));
    if (static_cast<float>(d) / std::max(1.0f, area->moduleSize) < 20.0f) return;

    VL_Quad T[2] = {VL_Quad(area->corners), VL_Quad(area->corners)};
    int score[2] = {0, 0};
    for (int b = 0; b < 2; ++b) {
        T[b].ShiftEdge(b == 0 ? 0 : 2, false, static_cast<int>(0.5f * static_cast<float>(d)));
        T[b].Refresh();
        QTX_CodeArea test(area->imageWidth, area->imageHeight);
        test.SetCorners(T[b].corners);
        test.formatContainer.locatedFormatGroup = LFG_ONED;
        BarcodeFormatClassifier testClassifier(region, &test, imageParameters);
        const BarcodeFormatContainer requested = requestedFormats;
        testClassifier.Classify(requested);
        score[b] = test.formatContainer.locatedFormatGroup == LFG_ONED ? test.formatContainer.formatConfidence[0] : 0;
    }
    const int b = ChooseEndSideTestQuad(score[0], score[1]);
    // Both halves read as the same linear code: the area holds the whole code.
    // Its end sides are then refitted from the area itself, since an end side
    // that the small steps left not good keeps the direction it started with
    // (a straight line across slanted bars sees both halves alike and is never
    // turned), while the good opposite end side carries the true direction.
    const bool whole = b < 0;
    if (whole && score[0] <= 0) return;

    VL_LineSegmentEnhanced kept[4];
    for (int k = 0; k < 4; ++k) kept[k] = area->edges[k];
    VL_Quad wholeQuad(area->corners);
    wholeQuad.Refresh();
    const VL_Quad& Tb = whole ? wholeQuad : T[b];
    const int32_t keptStates[2] = {area->sideStates[1], area->sideStates[3]};
    const int32_t keptScores[2] = {area->sideScores[1], area->sideScores[3]};
    area->SetCorners(Tb.corners);
    area->Refresh();
    const VLPoint_<int> m1 = Tb.edges[1].GetMidPoint(), m3 = Tb.edges[3].GetMidPoint();
    const int W = static_cast<int>(std::hypot(static_cast<float>(m1.x - m3.x), static_cast<float>(m1.y - m3.y)));

    bool turned = false;
    for (int i : {1, 3}) {
        const int o = 4 - i;
        SmallStep().AdjustBdLine(VL_LineSegmentEnhanced(area->edges[i]), i, stepSize[i], -1, -1, -1);
        int bestScore = area->sideScores[i];
        VL_LineSegmentEnhanced best = area->edges[i];
        if (area->sideStates[o] == 1) {
            VL_LineSegmentEnhanced from = Tb.edges[o];
            from.Shift(Tb.clockwise ? 1 : 3, W);
            SmallStep().AdjustBdLine(from, i, stepSize[i], -1, -1, -1);
            if (area->sideScores[i] > bestScore) {
                bestScore = area->sideScores[i];
                best = area->edges[i];
            }
        }
            if (bestScore < 165) {
            area->edges[i] = Tb.edges[i];
        } else {
            area->edges[i] = best;
            if (best.GetAngleDifference(kept[i], 180) >= 2) turned = true;
        }
    }
    if (!turned) {
        for (int k = 0; k < 4; ++k) area->edges[k] = kept[k];
        // An untouched whole area keeps the verdicts its sides had.
        if (whole) {
            area->sideStates[1] = keptStates[0];
            area->sideStates[3] = keptStates[1];
            area->sideScores[1] = keptScores[0];
            area->sideScores[3] = keptScores[1];
        }
    }
    area->Refresh();
}

float CodeAreaBoundDetector::CalcLineColourRatio(const VL_LineSegmentEnhanced& segment, uint8_t colour,
                                                 bool withNeighbours, int distance, float* halves) const {
    VL_LineSegmentEnhanced lines[3] = {segment, segment, segment};
    int count = 1;
    if (withNeighbours) {
        lines[0].Shift(1, distance);
        lines[1] = lines[0];
        lines[1].Shift(3, distance);
        lines[2] = lines[1];
        lines[2].Shift(3, distance);
        count = 3;
    }
    float best = 0.0f;
    std::vector<VLPoint_<int>> points;
    for (int k = 0; k < count; ++k) {
        const VL_LineSegmentEnhanced& l = lines[k];
        if (!image || !image->IsPointInside(l.start) || !image->IsPointInside(l.end)) continue;
        points.clear();
        l.GetPixelPoints(points, 0, 1, INT_MAX);
        const int m = static_cast<int>(points.size()), h = m / 2;
        if (m == 0) continue;
        int hits = 0, firstHits = 0;
        for (int i = 0; i < m; ++i) {
            const VLPoint_<int>& p = points[static_cast<size_t>(i)];
            if (image->Ptr<uint8_t>(p.y)[p.x] != colour) continue;
            ++hits;
            if (i <= h) ++firstHits;
        }
        const float share = static_cast<float>(hits) / static_cast<float>(m);
        if (share > best) {
            best = share;
            // A one-pixel line has no halves to tell apart.
            if (halves) {
                halves[0] = h > 0 ? static_cast<float>(firstHits) / static_cast<float>(h) : 0.0f;
                halves[1] = h > 0 ? static_cast<float>(hits - firstHits) / static_cast<float>(h) : 0.0f;
            }
        }
    }
    return best;
}

void CodeAreaBoundDetector::TrimToBlackExtent(VL_LineSegmentEnhanced& segment, const VLPoint_<int>& p,
                                              const VLPoint_<int>& q) const {
    const VL_BinaryImageProbeLine line(FullRunSettings(image, p, q, 0, false), 0);
    VLPoint_<int> s = p, e = q;
    if (line.runs.size() >= 2) {
        s = VLPoint_<int>(line.runs.front().firstX, line.runs.front().firstY);
        if (line.runs.back().colour != 0) e = VLPoint_<int>(line.runs.back().firstX, line.runs.back().firstY);
    }
    segment.SetEndPoints(s, e);
}

}  // namespace qtx
}  // namespace velorin
