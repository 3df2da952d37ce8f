// Side judgement and final placement: which sides are still wrong (by the marks along them or by
// their contrast), re-aiming of sides along which few dots were seen, and the move of every final
// side outward onto the first line clear of dots.
#include <algorithm>
#include <cmath>

#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMMeasures.h"

namespace velorin {
namespace qtx {

namespace {

// Decides which of the four sides are misplaced and where each one finally lies. The two flagging
// functions fill the caller's wrong[4]: the marks version works on top of the flags already there,
// the contrast version overwrites them. RefineSparseSides changes the sides vector it is given,
// while PlaceSidesOnCodeArea reads unit.sideLines and writes the edges of unit.codeArea.
int FoldedAngle(int a) {
    a = ((a % 180) + 180) % 180;
    return a > 90 ? 180 - a : a;
}

// Angles (folded to 0..90, at most 15) between the side and the pairs of the given marks that lie
// closer than the distance limit.
std::vector<int> PairAngles(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& side, float limit) {
    std::vector<int> angles;
    const int sideAngle = side.GetDirectionAngle();
    for (size_t a = 0; a < marks.size(); ++a)
        for (size_t b = a + 1; b < marks.size(); ++b) {
            const double dx = marks[b].x - marks[a].x, dy = marks[b].y - marks[a].y;
            if (std::hypot(dx, dy) >= limit) continue;
            // Folding makes the order of the two marks irrelevant: differences of -4 and 176 both
            // give 4. Pairs running across the side are dropped.
            const int f = FoldedAngle(DirectionAngleOf(marks[b].x - marks[a].x, marks[b].y - marks[a].y) - sideAngle);
            if (f <= 15) angles.push_back(f);
        }
    return angles;
}

}  // namespace

std::vector<VLPoint_<int>> MarksNearestTo(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& line,
                                          size_t count) {
    std::vector<std::pair<float, VLPoint_<int>>> byDistance;
    for (const VLPoint_<int>& m : marks) byDistance.emplace_back(std::fabs(line.GetSignedDistance(m)), m);
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const std::pair<float, VLPoint_<int>>& a, const std::pair<float, VLPoint_<int>>& b) {
                         return a.first < b.first;
                     });
    std::vector<VLPoint_<int>> out;
    for (size_t i = 0; i < byDistance.size() && i < count; ++i) out.push_back(byDistance[i].second);
    return out;
}

// Zero means pairs parallel to the side or too few pairs to tell, so callers can take only large
// values as evidence.
float MeanPairAngle(const std::vector<VLPoint_<int>>& marks, const VL_LineSegmentEnhanced& side, float limit,
                    size_t minimumPairs) {
    const std::vector<int> angles = PairAngles(marks, side, limit);
    if (angles.empty() || angles.size() < minimumPairs) return 0.0f;
    double s = 0.0;
    for (int a : angles) s += a;
    return static_cast<float>(s / static_cast<double>(angles.size()));
}

void FlagWrongSidesByMarks(const DPMCodeAreaUnit& unit, const std::vector<DPMEdgeLine>& sides, uint8_t wrong[4]) {
    if (sides.size() < 4 || !unit.codeArea) return;
    VLPoint_<int> corners[4];
    if (!QuadFromSides(sides, corners)) return;
    const VL_Quad quad(corners);
    std::vector<VLPoint_<int>> inside;
    for (const VLPoint_<int>& m : unit.codeArea->markPoints())
        if (quad.LocatePoint(m, 1) == 4) inside.push_back(m);
    const size_t q = std::min<size_t>(inside.size(), 10);
    std::vector<std::pair<float, int>> tilts;
    std::vector<std::vector<VLPoint_<int>>> near(4);
    for (int i = 0; i < 4; ++i) {
        const VL_LineSegmentEnhanced& line = sides[static_cast<size_t>(i)].line;
        // The swapped index takes the neighbouring sides' pitch, the spacing measured away from
        // side i: sidePitch[2] for sides 0 and 2.
        const float p = static_cast<float>(unit.sidePitch[2 * ((i + 1) & 1)]);
        for (const VLPoint_<int>& m : inside)
            if (std::fabs(line.GetSignedDistance(m)) < p) near[static_cast<size_t>(i)].push_back(m);
        float tilt = 0.0f;
        if (q >= 2) tilt = MeanPairAngle(MarksNearestTo(inside, line, q), line, 2.0f * p, 3);
        tilts.emplace_back(tilt, i);
    }
    std::stable_sort(tilts.begin(), tilts.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; });
    // Only the most tilted side can be flagged here: tilts of 9 and 3 flag it, 9 and 6 do not, as
    // neither side then stands out.
    if (tilts[0].first - tilts[1].first > 5.0f) wrong[tilts[0].second] = 1;
    for (int i = 0; i < 4; ++i) {
        const VL_LineSegmentEnhanced& line = sides[static_cast<size_t>(i)].line;
        int a = 0, b = 0;
        for (const VLPoint_<int>& m : near[static_cast<size_t>(i)]) {
            const double ds = std::hypot(m.x - line.start.x, m.y - line.start.y);
            const double de = std::hypot(m.x - line.end.x, m.y - line.end.y);
            (ds < de ? a : b) += 1;
        }
        // With at most three near marks at either end, counts of 3 and 1 or of 0 and 0 flag the
        // side; 2 and 1 do not.
        if (a <= 3 && b <= 3 && (std::abs(a - b) > 1 || (a == 0 && b == 0))) wrong[i] = 1;
    }
    // Strong contrast across the line outweighs the marks in this mode, and also clears flags set
    // before the call.
    if (unit.statisticMarksMode)
        for (int i = 0; i < 4; ++i)
            if (wrong[i] &&
                MeasureCrossContrast(unit, sides[static_cast<size_t>(i)].line, unit.sidePitch[2 * (i & 1)] / 5, true,
                                     0.1f) >= 150.0f)
                wrong[i] = 0;
}

void FlagWrongSidesByContrast(const DPMCodeAreaUnit& unit, const std::vector<DPMEdgeLine>& sides, uint8_t wrong[4],
                              float dotContrast) {
    if (sides.size() < 4) return;
    for (int i = 0; i < 4; ++i) {
        const float c =
            MeasureCrossContrast(unit, sides[static_cast<size_t>(i)].line, unit.sidePitch[2 * (i & 1)] / 5, true, 0.2f);
        // The floor of 40 matters for weak dots: at dotContrast 20 the limit is 40, at 50 about
        // 60, so a contrast of 55 flags the side only in the second case.
        wrong[i] = std::max(40.0f, 1.2f * dotContrast) > c ? 1 : 0;
    }
}

// Treats sides with at most six peaks in three rounds: a tilted fan moved towards the centre, the
// same over a shorter way, then the untilted line moved the other way, each from the previous
// winner. A side with an end outside the image ends the function; sides already treated stay
// changed.
void RefineSparseSides(DPMCodeAreaUnit& unit, std::vector<DPMEdgeLine>& sides, const VLPoint_<int>& centre,
                       float dotContrast) {
    if (sides.size() < 4 || !unit.grayImage || unit.grayImage->Mat().empty()) return;
    const VLMatrix& gray = *unit.grayImage;
    for (int i = 0; i < 4; ++i) {
        DPMEdgeLine& side = sides[static_cast<size_t>(i)];
        if (side.peakCount > 6) continue;
        const float p = static_cast<float>(unit.sidePitch[2 * (i & 1)]);
        const int e = side.line.GetPointSide(centre, 1);
        if (!LineInsideImage(gray, side.line)) return;
        for (int u = 1; u <= 3; ++u) {
            if (u == 1 && side.sideContrast > std::max(120.0f, 1.2f * dotContrast)) break;
            std::vector<DPMEdgeLine> candidates;
            MakeTiltedCandidates(side.line, u == 3 ? 0 : 6, candidates);
            const float distance = (u == 1 ? 0.6f : (u == 2 ? 0.2f : 1.1f)) * p;
            const int direction = u < 3 ? e : (e != 0 ? 4 - e : 0);
            // The step grows with the distance, so a round tries at most 15 positions: p = 32
            // gives 19.2 pixels, step 2 and offsets 0 to 18.
            const int step = static_cast<int>(distance / 15.0f) + 1;
            // A bare copy of the line: if no contrast is positive the position stays, but earlier
            // measurements such as peakCount are not carried over.
            DPMEdgeLine best = candidates[0];
            float bestScore = 0.0f;
            for (int offset = 0; static_cast<float>(offset) < distance; offset += step) {
                for (DPMEdgeLine& c : candidates) {
                    if (!LineInsideImage(gray, c.line)) continue;
                    std::vector<VLPoint_<int>> points;
                    LinePixels(c.line, points);
                    float outer = 0.0f, inner = 0.0f;
                    MeasureSideLevels(unit, c.line, points, static_cast<int>(0.25f * p), outer, inner, 0.5f);
                    c.sideContrast = outer - inner;
                    if (c.sideContrast > bestScore) {
                        bestScore = c.sideContrast;
                        best = c;
                    }
                }
                ShiftCandidates(candidates, direction, step);
            }
            side = best;
        }
    }
    VLPoint_<int> corners[4];
    if (!QuadFromSides(sides, corners)) return;
    // Corner i joins sides i - 1 and i, so side i runs from corner i to i + 1 and neighbours share
    // end points again.
    for (int i = 0; i < 4; ++i) sides[static_cast<size_t>(i)].line = VL_LineSegmentEnhanced(corners[i], corners[(i + 1) & 3]);
}

void PlaceSidesOnCodeArea(DPMCodeAreaUnit& unit, float dotContrast) {
    if (!unit.codeArea || !unit.grayImage || unit.grayImage->Mat().empty() || unit.sideLines.size() < 4) return;
    QTX_CodeArea& area = *unit.codeArea;
    const VLMatrix& gray = *unit.grayImage;
    const int W = gray.Cols(), H = gray.Rows();
    const int m = std::max(2, RoundHalfAway(unit.dotSize / 2.0f)), s = m / 15;
    for (int i = 0; i < 4; ++i) {
        const DPMEdgeLine& side = unit.sideLines[static_cast<size_t>(i)];
        const float p = static_cast<float>(std::max(1, unit.sidePitch[2 * (i & 1)]));
        bool placed = false;
        if (s + 1 < m) {
            DPMEdgeLine copy(side.line);
            bool lastClear = false, first = true;
            for (int counter = s + 1; counter + 1 < m;) {
                copy.line.Shift(3, s + 1);
                if (!LineInsideImage(gray, copy.line)) break;
                const bool clear = EvaluateEdgeLine(unit, copy, side, dotContrast, side.lowGrey, p, unit.dotSize);
                // Of two clear lines in a row the first stays as the edge, since the break
                // precedes the store. A clear line followed by one that is not clear is given up.
                if (clear && lastClear && !first) break;
                if (clear) {
                    area.edges[i] = copy.line;
                    placed = true;
                } else {
                    placed = false;
                }
                lastClear = clear;
                first = false;
                counter += s;
            }
        }
        // With no line accepted the side moves out by m, then back in steps of 3 if it left the
        // image, for about one dot size at most; the edge is stored even if it still lies outside.
        if (!placed) {
            VL_LineSegmentEnhanced edge(side.line);
            edge.Shift(3, m);
            auto within = [&](const VLPoint_<int>& q) { return q.x >= 2 && q.x < W - 1 && q.y >= 2 && q.y < H - 1; };
            if (!LineInsideImage(gray, edge) && unit.dotSize > 0.0f)
                for (int back = 3; static_cast<float>(back) < unit.dotSize + 3.0f; back += 3) {
                    edge.Shift(1, 3);
                    if (within(edge.start) && within(edge.end)) break;
                }
            area.edges[i] = edge;
        }
    }
    const int formerW = area.imageWidth, formerH = area.imageHeight;
    area.imageWidth = W;
    area.imageHeight = H;
    // Refresh must run after all four edges are written and while the area holds the grey image's
    // size.
    area.Refresh();
    area.imageWidth = formerW;
    area.imageHeight = formerH;
}

}  // namespace qtx
}  // namespace velorin
