// After each judged position of a side search: does the side end, and if not,
// which move comes next; and which line the side finally takes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "classify/SmallStepBoundAdjuster.h"
#include "core/VLLogger.h"

namespace velorin {
namespace qtx {

namespace {

double MidGap(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b) {
    return std::hypot((a.start.x + a.end.x - b.start.x - b.end.x) / 2.0,
                      (a.start.y + a.end.y - b.start.y - b.end.y) / 2.0);
}

// Sums how much blacker the inner neighbour is than the outer one, half by half. Inner 0.6/0.5 and
// outer 0.1/0.2 give 0.8 with sign 1, but 0.2 with sign -1, which rewards a difference between the
// halves.
float Contrast(const BdProbeLineWithNeighbour& l, float sign) {
    const BdProbeResult& i = l.GetNeighbourResult(0);
    const BdProbeResult& o = l.GetNeighbourResult(1);
    return (i.blackRatioFirstHalf - o.blackRatioFirstHalf) + sign * (i.blackRatioSecondHalf - o.blackRatioSecondHalf);
}

}  // namespace

// Returns true once resultLine holds the side's line; false leaves the next move in step, rotate
// or pendingLine. The range check comes first because leaving the range can replace the move the
// verdict would choose. CheckRotation comes last because it may turn the chosen step into a
// rotation.
bool SmallStepBoundAdjuster::CalcNextIter(BdProbeLineWithNeighbour& line) {
    VLLogger::GetInstance().Log(9, "CalcNextIter boundaryResult %d", line.boundaryResult);
    bool endExit[2] = {false, false};
    const bool left = CheckSearchRange(line, endExit);
    lineChanged = left;
    bool finished = false;
    if (left) {
        if (OnLeaveSearchRange(line, endExit)) {
            // On sides 0 and 1 of a DataMatrix shape the first stop only stores a fallback in
            // savedResultLine, and the search goes on; a later stop ends it.
            if (sideIndex < 2 && IsDataMatrixByShape()) {
                if (!savedResultValid) {
                    // Save the line the side would end with now, without ending it.
                    const BdProbeLineWithNeighbour kept = resultLine;
                    // An x0 of -1 marks a result that is not set. FinishWithBestLine fills
                    // resultLine, so the unset state has to be restored, or the next finish would
                    // keep this early line.
                    const bool unset = resultLine.x0 == -1;
                    if (unset) FinishWithBestLine();
                    savedResultLine = resultLine;
                    if (unset) resultLine = kept;
                    savedResultValid = true;
                    finished = NextStepByBoundaryResult(line);
                } else {
                    finished = true;
                }
            } else {
                finished = true;
            }
        }
    } else {
        finished = NextStepByBoundaryResult(line);
    }
    if (finished) {
        if (resultLine.x0 == -1) FinishWithBestLine();
        return true;
    }
    if (CheckRotation(line)) return true;
    if (step == 0 && rotate == 0 && pendingLine[0] == -1) {
        FinishWithBestLine();
        return true;
    }
    return false;
}

bool SmallStepBoundAdjuster::CheckSearchRange(BdProbeLineWithNeighbour& line, bool endExit[2]) {
    bool out = false;
    const VLPoint_<int> mid = line.GetMidPoint();
    if (maxMidShift <= 9998 && static_cast<int>(std::hypot(mid.x - sideLine.GetMidPoint().x,
                                                           mid.y - sideLine.GetMidPoint().y)) > maxMidShift)
        out = true;
    if (startLines) {
        const VLPoint_<int> st = startLines[sideIndex].GetMidPoint();
        const int diff = shiftsInY ? mid.y - st.y : mid.x - st.x;
        if (diff != 0 && diff * outwardSign > maxOutwardShift) out = true;
    }
    if (inwardAllowance <= 0 || outwardAllowance <= 0) out = true;
    for (int e = 0; e < 2; ++e) {
        if (maxEndShift[e] < 0) continue;
        const VLPoint_<int> p(initialLine[2 * e], initialLine[2 * e + 1]);
        if (static_cast<int>(std::fabs(line.GetSignedDistance(p))) > maxEndShift[e]) {
            endExit[e] = true;
            out = true;
        }
    }
    return out;
}

bool SmallStepBoundAdjuster::OnLeaveSearchRange(BdProbeLineWithNeighbour& line, const bool endExit[2]) {
    bool stop = false;
    if (endExit[0] == endExit[1]) {
        if (maxMidShift < maxOutwardShift) {
            // The limit doubles up to maxOutwardShift: 10 with a maximum of 35 becomes 20, then
            // 35. After that an outside line steps back and other lines stop.
            maxMidShift = std::min(maxOutwardShift, 2 * maxMidShift);
            stop = NextStepByBoundaryResult(line);
        } else if (line.boundaryResult == 3) {
            StepBack();
        } else {
            stop = true;
        }
    } else {
        const int e = endExit[0] ? 0 : 1;
        const VLPoint_<int> p(initialLine[2 * e], initialLine[2 * e + 1]);
        const int where = line.GetPointSide(p, 1);
        if (where == 3 && line.boundaryResult == 3) {
            step = 0;
            rotate = e == 0 ? 1 : -1;
        } else if (where == 1 && line.boundaryResult == 2) {
            rotate = e == 0 ? -1 : 1;
        } else {
            stop = NextStepByBoundaryResult(line);
        }
    }
    rotate *= rotateUnit;
    return stop;
}

bool SmallStepBoundAdjuster::NextStepByBoundaryResult(BdProbeLineWithNeighbour& line) {
    switch (line.boundaryResult) {
        case 1:
            return OnBoundaryFound(line);
        case 2:
            return OnInsideCode(line);
        case 3:
            StepBack();
            return false;
        case 4:
            return OnPatternBoundary(line);
        default:
            return false;
    }
}

bool SmallStepBoundAdjuster::OnBoundaryFound(BdProbeLineWithNeighbour& line) {
    stepSize = 1;
    VLLogger::GetInstance().Log(9, "pixBestBdLine status %d, score %d", pixBestLine.boundaryResult,
                                pixBestLine.pixScore);
    // The later line wins a tie. A border line can also displace a higher score that was not taken
    // on a border: 160 with no turn wanted replaces an inside line of 180.
    if (line.pixScore >= pixBestLine.pixScore ||
        (pixBestLine.boundaryResult != 1 && pixBestLine.boundaryResult != 4 && line.pixScore > 150 &&
         line.rotateDir == 0)) {
        pixBestLine = line;
        pixBestIteration = iteration;
    }
    if (line.rotateDir != 0) {
        step = 0;
        // On a revisit the turn first shrinks to 1. If it is 1 already, one end is held, first the
        // end point and then the start point, as far as visitedRotateModes shows that variant
        // untried.
        if (revisitCount > 0 && rotateUnit >= 2) {
            rotateUnit = 1;
        } else if (revisitCount > 0 && rotateUnit < 2 && (visitedRotateModes & 1)) {
            if (!(visitedRotateModes & 2)) endFree = false;
            else if (!(visitedRotateModes & 4)) startFree = false;
        }
        rotate = line.rotateDir * rotateUnit;
        return false;
    }
    if (GroupOf() == 4) {
        EnsurePatternScore(line, sideIndex);
        // stepSize is 1 here, so the sum is zero just when the previous step was -1. Stepping out
        // again would only return to the position before it, so the side ends instead.
        if (sideIndex < 2 && line.patternScore <= 19 && stepSize + previousMove.step != 0) {
            step = stepSize;
            rotate = 0;
            return false;
        }
    }
    FinishWithBestLine();
    return true;
}

bool SmallStepBoundAdjuster::OnInsideCode(BdProbeLineWithNeighbour& line) {
    if (IsOneDLikeGroup()) return CalNextIterInSideCodeBoundary_1D(line);
    StepOutward(line);
    return false;
}

// StepBack sets halvingLimit to 30 when the first judged line already calls for a step back. Such
// a search shortens its steps on the way out; otherwise they shorten on the way back, from the
// second iteration on.
void SmallStepBoundAdjuster::StepOutward(BdProbeLineWithNeighbour& line) {
    if (halvingLimit == 30) HalveStepSize();
    step = stepSize;
    rotate = 0;
    // Small gains soon after the stored best are ignored. With a best of 100 from iteration 3, a
    // score of 108 is skipped at iteration 9 but taken at 14, while 111 is taken at once.
    if (line.pixScore > 60 && line.pixScore >= pixBestLine.pixScore &&
        !(line.pixScore <= pixBestLine.pixScore + 10 && iteration - pixBestIteration <= 10)) {
        pixBestLine = line;
        pixBestIteration = iteration;
    }
}

void SmallStepBoundAdjuster::StepBack() {
    if (!stepBackCalled) {
        stepBackCalled = true;
        if (iteration == 1) halvingLimit = 30;
        firstStepBackSeen = true;
    }
    if (halvingLimit != 30 && iteration >= 2) HalveStepSize();
    step = -stepSize;
    rotate = 0;
}

// Sides 0 and 2 outside mode 4 end at this line if both neighbours are largely black or the outer
// one has hardly any colour changes. Failing that, a clear end gives a turn, and otherwise the
// line steps outward.
bool SmallStepBoundAdjuster::CalNextIterInSideCodeBoundary_1D(BdProbeLineWithNeighbour& line) {
    if (!((sideIndex == 0 || sideIndex == 2) && LocalisationMode() != 4)) {
        StepOutward(line);
        return false;
    }
    VLLogger& log = VLLogger::GetInstance();
    const BdProbeResult& in = line.GetNeighbourResult(0);
    const BdProbeResult& out = line.GetNeighbourResult(1);
    if (in.blackRatioFirstHalf + in.blackRatioSecondHalf > 1.6f &&
        out.blackRatioFirstHalf + out.blackRatioSecondHalf > 1.6f) {
        SetResultBdLine(line);
        log.Log(9, "CalNextIterInSideCodeBoundary_1D: inWhiteRatio*10 (%d,%d)",
                static_cast<int>(in.blackRatioFirstHalf * 10), static_cast<int>(in.blackRatioSecondHalf * 10));
        return true;
    }
    // A half whose maximum is not positive keeps 0 and cannot block the finish. With maxima of 30,
    // 2 changes in each half give 0.07 and end the side.
    float q[2] = {0.0f, 0.0f};
    if (maxOuterChanges[0] > 0) q[0] = static_cast<float>(out.changesFirstHalf) / maxOuterChanges[0];
    if (maxOuterChanges[1] > 0) q[1] = static_cast<float>(out.changesSecondHalf) / maxOuterChanges[1];
    if (q[0] < 0.1f && q[1] < 0.1f) {
        SetResultBdLine(line);
        log.Log(9, "CalNextIterInSideCodeBoundary_1D: wbChangeRatio*10 (%d,%d)", static_cast<int>(q[0] * 10),
                static_cast<int>(q[1] * 10));
        return true;
    }
    if (line.clearEndHint != -1 && LocalisationMode() != 16) {
        if (line.pixScore > 60 && line.pixScore >= pixBestLine.pixScore) {
            pixBestLine = line;
            pixBestIteration = iteration;
        }
        BdProbeLineWithNeighbour best = line;
        // Tries the other end at up to 8 pixels either way, one pixel at a time. The result leaves
        // as pendingLine, which keeps CalcNextIter from ending the search although step and rotate
        // are zero.
        SearchBestRotation(line, line.clearEndHint, Direction(sideIndex), best, 8, 1.0f, 1.0f, 1);
        // The turned line runs from its fixed end; the side keeps its own order of ends.
        const bool swap = line.clearEndHint == 1;
        const VLPoint_<int>& first = swap ? best.end : best.start;
        const VLPoint_<int>& second = swap ? best.start : best.end;
        pendingLine[0] = first.x;
        pendingLine[1] = first.y;
        pendingLine[2] = second.x;
        pendingLine[3] = second.y;
        pendingIsTurn = true;
        step = rotate = 0;
        log.Log(9, "CalNextIterInSideCodeBoundary_1D: fixedVertex %d", line.clearEndHint);
        return false;
    }
    StepOutward(line);
    return false;
}

bool SmallStepBoundAdjuster::OnPatternBoundary(BdProbeLineWithNeighbour& line) {
    if (GroupOf() == 4) {
        OnDataMatrixPatternBoundary(line);
        return false;
    }
    return OnBoundaryFound(line);
}

// Breaks two kinds of back and forth. A step that reverses after a halving becomes a turn towards
// the blacker half, or ends the side if the halves are balanced. A turn that reverses is made
// smaller, then pivoted on one end, then ended.
bool SmallStepBoundAdjuster::CheckRotation(BdProbeLineWithNeighbour& line) {
    if (halvingCount > 0 && previousMove.step * step < 0) {
        const BdProbeResult& o = line.IsNeighbourCalculated(5) ? line.GetNeighbourResult(5) : line.GetNeighbourResult(1);
        int sense = 0;
        // The margin ignores small differences: 0.20 against 0.10 passes because 0.17 is needed,
        // while 0.05 against 0.03 fails because 0.065 is needed. The inner neighbour then decides
        // on any difference.
        if (o.blackRatioFirstHalf > 1.5f * o.blackRatioSecondHalf + 0.02f) {
            sense = 1;
        } else if (o.blackRatioSecondHalf > 1.5f * o.blackRatioFirstHalf + 0.02f) {
            sense = -1;
        } else {
            const BdProbeResult& in = line.GetNeighbourResult(0);
            if (in.blackRatioFirstHalf > in.blackRatioSecondHalf) sense = 1;
            else if (in.blackRatioSecondHalf > in.blackRatioFirstHalf) sense = -1;
        }
        if (sense == 0) {
            if ((sideIndex == 0 || sideIndex == 2) && line.pixScore <= 150 && line.pixScore < pixBestLine.pixScore - 20)
                SetResultBdLine(pixBestLine);
            else
                SetResultBdLine(line);
            return true;
        }
        rotate = sense * rotateUnit;
        step = 0;
    }
    const int prev = previousMove.rotate;
    // The wanted turn opposes the previous one. Each stage is used up when taken: turn size down
    // to 1, then the start held, then the end held, and at last the best line.
    if (line.rotateDir != 0 && prev != 0 && (line.rotateDir > 0) != (prev > 0)) {
        step = 0;
        rotate = line.rotateDir * rotateUnit;
        if (rotateUnit >= 2) {
            rotateUnit = 1;
            rotate = line.rotateDir;
        } else if (mayPivotOnStart) {
            mayPivotOnStart = 0;
            startFree = false;
        } else if (mayPivotOnEnd) {
            mayPivotOnEnd = 0;
            endFree = false;
        } else {
            FinishWithBestLine();
            return true;
        }
    }
    return false;
}

// The best pixel line is preferred unless half the pattern line's score still beats its pattern
// score: 80 wins against 35 but not against 45. With neither scored, probeLine is taken.
void SmallStepBoundAdjuster::FinishWithBestLine() {
    const BdProbeLineWithNeighbour* pick = &probeLine;
    if (pixBestLine.pixScore > 0) {
        pick = (patternBestLine.patternScore > 0 && patternBestLine.patternScore / 2.0f > pixBestLine.patternScore)
                   ? &patternBestLine
                   : &pixBestLine;
    } else if (patternBestLine.patternScore > 0) {
        pick = &patternBestLine;
    }
    SetResultBdLine(*pick);
}

void SmallStepBoundAdjuster::SetResultBdLine(const BdProbeLineWithNeighbour& line) {
    if (&line != &resultLine) resultLine = line;
    // x0 marks a set result; a default-built line has its copy at 0.
    resultLine.x0 = resultLine.start.x;
    if (patternBestLine.patternScore >= 51) {
        if (resultLine.patternScore < 0) {
            if (GroupOf() == 4) CalcPatternScore(resultLine, sideIndex);
            else resultLine.patternScore = 0;
        }
        if (patternBestLine.patternScore > resultLine.patternScore) {
            float p = patternBestLine.patternPeriod;
            if (p <= 0.0f) p = ModuleSize() > 0.0f ? ModuleSize() : 0.0f;
            // The score carries over only near the place where it was measured: with a period of
            // 6, a result 5 pixels away takes it and one 7 pixels away does not.
            if (MidGap(patternBestLine, resultLine) <= std::max(3.0f, p))
                resultLine.patternScore = patternBestLine.patternScore;
        }
    }
}

// Swings one end around the fixed one and keeps the line with the strongest contrast, whose value
// it returns. output may be line itself, because length and end points are copied before the loop
// overwrites it.
float SmallStepBoundAdjuster::SearchBestRotation(BdProbeLineWithNeighbour& line, int fixedEnd, int direction,
                                                 BdProbeLineWithNeighbour& output, int stepCount, float scale,
                                                 float contrastSign, int unitOverride) {
    const double len = line.GetLength();
    int unit = unitOverride > 0 ? unitOverride : std::max(1, static_cast<int>((0.1 * len + 1.0) / 5.0));
    const int p = std::max(1, RoundHalfAway(unit * scale));
    line.RequestNearNeighbours();
    if (&output != &line) output = line;
    float best = Contrast(line, contrastSign);
    const VLPoint_<int> fixed = fixedEnd == 0 ? line.start : line.end;
    const VLPoint_<int> moving = fixedEnd == 0 ? line.end : line.start;
    const bool movesY = (direction & 2) == 0;
    for (int v = -stepCount * p; v <= stepCount * p; v += p) {
        if (v == 0) continue;
        int mx = moving.x, my = moving.y;
        if (movesY) my += v; else mx += v;
        const int val = movesY ? my : mx;
        const int lim = movesY ? imageHeight : imageWidth;
        // An end beyond the image is pulled back along its line to the edge, and dropped if under
        // 95 percent of the length remains. With (10,50) fixed, an end moved from (110,5) to
        // (110,-10) lands on (93,0), which leaves 97 of 110 pixels, so it is skipped.
        if (val < 0 || val >= lim) {
            const int edge = val < 0 ? 0 : lim - 1;
            if (movesY) {
                if (my == fixed.y) continue;
                mx = static_cast<int>(fixed.x + static_cast<double>(mx - fixed.x) * (edge - fixed.y) / (my - fixed.y));
                my = edge;
            } else {
                if (mx == fixed.x) continue;
                my = static_cast<int>(fixed.y + static_cast<double>(my - fixed.y) * (edge - fixed.x) / (mx - fixed.x));
                mx = edge;
            }
            if (std::hypot(mx - fixed.x, my - fixed.y) < 0.95 * len) continue;
        }
        // The fixed point comes first whichever end it was, so with fixedEnd 1 a winning candidate
        // has its ends in the opposite order to line.
        BdProbeLineWithNeighbour cand(fixed, VLPoint_<int>(mx, my), direction, 0, binImage, 1);
        cand.RequestNearNeighbours();
        const float c = Contrast(cand, contrastSign);
        if (c > best) {
            best = c;
            output = cand;
        }
    }
    return best;
}

}  // namespace qtx
}  // namespace velorin
