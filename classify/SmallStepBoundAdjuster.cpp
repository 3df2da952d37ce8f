/*
 * Fits one side of a code area to the real border of the code by moving and turning a probe line
 * in small steps over the binary image. AdjustBdLine clears the state of the last side, derives
 * step sizes and limits, then loops: ApplyNextMove turns the chosen move into a probe line,
 * JudgeBdLine rates it, and CalcNextIter decides on the next move or ends the search. The move
 * travels between them in shared fields (step, rotate, pendingLine and the free-end flags), which
 * are cleared once applied. The best line is finally written back into the area, so later sides
 * are fitted against sides already adjusted.
 */
#include "classify/SmallStepBoundAdjuster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

namespace {

// Compares middles only, so a line turned about its own middle is at distance 0, while
// (0,0)-(10,0) against (0,4)-(10,4) gives 4.
double MidDistance(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) {
    return std::hypot((ax0 + ax1) / 2.0 - (bx0 + bx1) / 2.0, (ay0 + ay1) / 2.0 - (by0 + by1) / 2.0);
}

int EdgeLength(const VL_LineSegmentEnhanced& e) { return static_cast<int>(e.GetLength()); }

}  // namespace

BdAdjusterBase::BdAdjusterBase(QTX_CodeArea* area, const VLMatrix* image)
    : codeArea(area),
      lineChanged(false),
      binImage(image),
      imageWidth(area ? area->imageWidth : 0),
      imageHeight(area ? area->imageHeight : 0),
      refChangeCount(-1) {
    // The image bounds every pixel read; an area claiming a larger image must not widen them.
    if (image) {
        // A size the area leaves at 0 is taken from the image, and a larger one is cut: on an
        // image 640 wide, 0 and 800 both become 640, while 600 stays.
        imageWidth = std::min(imageWidth > 0 ? imageWidth : image->Cols(), image->Cols());
        imageHeight = std::min(imageHeight > 0 ? imageHeight : image->Rows(), image->Rows());
    }
}

SmallStepBoundAdjuster::SmallStepBoundAdjuster(QTX_CodeArea* area, const VLMatrix* image,
                                               const int32_t* directions, const VL_LineSegmentEnhanced* starts)
    : BdAdjusterBase(area, image),
      outwardDirections(directions),
      sideIndex(0),
      startLines(starts),
      stepSize(1),
      maxStepSize(1),
      rotateUnit(1),
      mayPivotOnStart(1),
      mayPivotOnEnd(1),
      step(0),
      rotate(0),
      startFree(true),
      endFree(true),
      inwardAllowance(99999),
      outwardAllowance(99999),
      outwardSign(-1),
      slope(0.0),
      shiftsInY(1),
      accumulatedShift(0),
      moduleDistance(1),
      startOutsideCount(0),
      endOutsideCount(0),
      alongExtent(0),
      acrossExtent(0),
      pixBestIteration(0),
      savedResultValid(false),
      firstStepBackSeen(false),
      iteration(0),
      maxIterations(999),
      halvingCount(0),
      halvingLimit(25),
      maxOutwardShift(9999),
      maxMidShift(9999),
      stepUnit(1),
      revisitCount(0),
      visitedRotateModes(0),
      stepBackCalled(false),
      acceptedStepSum(0),
      stepReduced(false),
      outwardRun(0),
      insideRunCount(0),
      insideRunSum(0),
      insideRunSavedShift(0),
      rotationCount(0) {
    for (int i = 0; i < 4; ++i) {
        pendingLine[i] = -1;
        currentLine[i] = 0.0;
        referenceLine[i] = 0;
        initialLine[i] = 0;
        // Measured once, before this object moves a side. InitSearchLimits compares these lengths
        // with the current ones.
        sideLengths[i] = area ? EdgeLength(area->edges[i]) : 0;
    }
    innerRatios[0] = innerRatios[1] = 0.0f;
    maxOuterChanges[0] = maxOuterChanges[1] = 0;
    maxEndShift[0] = maxEndShift[1] = -1;
}

// The group must be exactly 4; a mix of 4 with other group bits does not pass.
bool SmallStepBoundAdjuster::IsDataMatrixByShape() const {
    const int mode = LocalisationMode();
    return GroupOf() == 4 && (mode == 8 || mode == 2);
}

// True when the group is not empty and has no bit outside 1, 2 and 32. Group 34 passes, group 6
// fails because of its bit 4.
bool SmallStepBoundAdjuster::IsOneDLikeGroup() const {
    const int g = GroupOf();
    return g != 0 && (g & ~0x23) == 0;
}

// The step never reaches 0: 8 goes to 4, 2 and 1, and further calls are counted instead.
// AdjustBdLine gives up once that count exceeds halvingLimit.
void SmallStepBoundAdjuster::HalveStepSize() {
    if (stepSize >= 2) stepSize /= 2;
    else ++halvingCount;
}

// Clears what belongs to one side, so one object can fit several sides in turn. Step size,
// neighbour distance, halving count and accumulated shift are not touched here; AdjustBdLine sets
// them after this call.
void SmallStepBoundAdjuster::ResetSideState() {
    step = rotate = 0;
    // A first element of -1 is the sign that no line is pending and that step and rotate apply
    // instead.
    pendingLine[0] = pendingLine[1] = pendingLine[2] = pendingLine[3] = -1;
    pendingIsTurn = false;
    startFree = endFree = true;
    previousMove = BdMove();
    inwardAllowance = outwardAllowance = 99999;
    firstStepBackSeen = false;
    maxOuterChanges[0] = maxOuterChanges[1] = 0;
    startOutsideCount = endOutsideCount = 0;
    maxEndShift[0] = maxEndShift[1] = -1;
    pixBestLine = BdProbeLineWithNeighbour();
    pixBestLine.pixScore = 0;
    patternBestLine = BdProbeLineWithNeighbour();
    patternBestLine.patternScore = 0;
    // Module size 45 gives a unit of 2, and sizes below 40 give 1. Without a known module size the
    // unit stays as it is.
    if (ModuleSize() > 0.0f) stepUnit = std::max(1, static_cast<int>(ModuleSize() / 20.0f));
    savedResultValid = false;
    resultLine = BdProbeLineWithNeighbour();
    // The -1 marks that no result is stored yet. AdjustBdLine tests x0 for it after the loop and
    // then falls back to the best line seen.
    resultLine.SetEndPoints(-1, -1, -1, -1);
    resultLine.x0 = resultLine.y0 = resultLine.x1 = resultLine.y1 = -1;
    maxIterations = 999;
    refChangeCount = -1;
    visitedLines.clear();
    iteration = 0;
    stepBackCalled = false;
    acceptedStepSum = 0;
    stepReduced = false;
    outwardRun = 0;
    insideRunCount = insideRunSum = insideRunSavedShift = 0;
    rotationCount = 0;
    pixBestIteration = 0;
}

// Fits the area's own edge; the three -1 arguments leave the search range, turning unit and
// largest step to be derived. The mask only guards the edge read: a side outside 0 to 3 is still
// refused by the other overload, which returns 0.
int SmallStepBoundAdjuster::AdjustBdLine(int side, int size) {
    if (!codeArea) return 0;
    const VL_LineSegmentEnhanced edge = codeArea->edges[side & 3];
    return AdjustBdLine(edge, side, size, -1, -1, -1);
}

// Returns how far the middle of the side moved, in whole pixels; 0 also stands for refused input.
// The search ends when CalcNextIter says so, or when the line tilts too far, keeps hitting the
// border, repeats itself or uses up its limits. In each case the edge and its score in the area
// are overwritten.
int SmallStepBoundAdjuster::AdjustBdLine(const VL_LineSegmentEnhanced& side, int index, int size, int rangeLimit,
                                         int unit, int maxSize) {
    if (!codeArea || !binImage || index < 0 || index > 3) return 0;
    VLLogger& log = VLLogger::GetInstance();
    // Must run before InitSearchLimits, because it restores maxIterations to 999 and would undo a
    // lower limit set there.
    ResetSideState();
    stepSize = std::max(1, size);
    maxStepSize = maxSize >= 1 ? maxSize : stepSize;
    sideIndex = index;
    sideLine = side;
    const int s4[4] = {side.start.x, side.start.y, side.end.x, side.end.y};
    for (int k = 0; k < 4; ++k) {
        initialLine[k] = referenceLine[k] = s4[k];
        currentLine[k] = s4[k];
    }
    accumulatedShift = 0;
    const int dir = Direction(index);
    // Bit 0 of the direction gives the sign of outward, and bit 1 selects the axis: 0 is toward
    // smaller y, 1 larger y, 2 smaller x, 3 larger x. A positive step always means outward,
    // whatever the side.
    outwardSign = (dir & 1) ? 1 : -1;
    shiftsInY = (dir & 2) == 0 ? 1 : 0;
    const int dx = s4[2] - s4[0], dy = s4[3] - s4[1];
    if (shiftsInY) {
        slope = dx != 0 ? static_cast<double>(dy) / dx : 0.0;
        alongExtent = std::abs(dx);
        acrossExtent = std::abs(dy);
    } else {
        slope = dy != 0 ? static_cast<double>(dx) / dy : 0.0;
        alongExtent = std::abs(dy);
        acrossExtent = std::abs(dx);
    }
    // Net outward travel after which the step is cut once. With a step of 4 and a side spanning
    // 100 pixels it is the smaller of 40 and 35, so 35.
    const int reduceAt = std::min(10 * stepSize, static_cast<int>(0.35 * alongExtent));
    const int rotationLimit = LocalisationMode() == 4 ? 30 : 15;
    halvingCount = 0;
    halvingLimit = 25;
    // InitRotateUnit reads alongExtent and sideLine, so both have to be set by now.
    rotateUnit = unit >= 1 ? unit : InitRotateUnit(index);
    mayPivotOnStart = mayPivotOnEnd = 1;
    revisitCount = 0;
    visitedRotateModes = 0;
    InitModuleDistance();
    const int insideThreshold = std::max(10, 2 * moduleDistance);
    InitSearchLimits(rangeLimit);
    // A side spanning 100 by 10 pixels may reach 22 more across than along. One that starts steep,
    // 40 along and 60 across, gets 8 + 20 = 28, so its own starting line is not rejected as
    // tilted.
    const int tiltTolerance =
        static_cast<int>(std::max(0.22 * alongExtent, 3.0)) + std::max(0, acrossExtent - alongExtent);

    int clampCount = 0;
    int lastAccepted[4] = {INT_MIN, 0, 0, 0};
    while (iteration < maxIterations) {
        ++iteration;
        ApplyNextMove();
        // Keep the probe line inside the image.
        int px0 = probeLine.start.x, py0 = probeLine.start.y, px1 = probeLine.end.x, py1 = probeLine.end.y;
        bool reset = false;
        // Only a line with both ends beyond the same border is pulled back, one pixel inside it; a
        // single end may stay outside. Ends at x -3 and -1 both become 1.
        if ((px0 <= 0 && px1 <= 0) || (py0 <= 0 && py1 <= 0)) {
            if (px0 <= 0 && px1 <= 0) px0 = px1 = 1; else py0 = py1 = 1;
            reset = true;
        } else if ((px0 >= imageWidth - 1 && px1 >= imageWidth - 1) ||
                   (py0 >= imageHeight - 1 && py1 >= imageHeight - 1)) {
            if (px0 >= imageWidth - 1 && px1 >= imageWidth - 1) px0 = px1 = imageWidth - 2;
            else py0 = py1 = imageHeight - 2;
            reset = true;
        }
        if (reset) {
            // Only the probe line is pulled back. currentLine and referenceLine keep their place,
            // so a search that goes on outward is clamped again, and the sixth clamp ends it.
            probeLine.Reset(px0, py0, px1, py1, dir, probeLine.moduleDistance, binImage, stepUnit);
            ++clampCount;
        }
        const int adx = std::abs(px1 - px0), ady = std::abs(py1 - py0);
        const bool tilted = shiftsInY ? !(ady < adx + tiltTolerance) : !(adx < ady + tiltTolerance);
        if ((startOutsideCount >= 50 && endOutsideCount >= 50) || clampCount > 5 || tilted) break;
        size_t visited = 0;
        // Lines are compared by their whole-pixel ends. The second repeat without a new line in
        // between ends the search, so the sequence A, B, A, B stops at the last B instead of
        // swinging forever.
        while (visited < visitedLines.size()) {
            const int32_t* e = visitedLines[visited].ends;
            if (e[0] == px0 && e[1] == py0 && e[2] == px1 && e[3] == py1) break;
            ++visited;
        }
        if (visited == visitedLines.size()) {
            visitedLines.push_back(VisitedLine{{px0, py0, px1, py1}, 0});
            revisitCount = 0;
        } else if (++revisitCount >= 2) {
            break;
        }
        // Tells the decision step which unit turns were already tried from this same position.
        visitedRotateModes = visitedLines[visited].rotateModes;
        // The distance is cut to whole pixels, so 2.9 does not yet count as changed, nor does a
        // pure turn about the middle.
        lineChanged = static_cast<int>(MidDistance(px0, py0, px1, py1, sideLine.start.x, sideLine.start.y,
                                                   sideLine.end.x, sideLine.end.y)) >= 3;
        JudgeBdLine(probeLine, index);
        log.Log(9, "currentBdLine no %d, (%d,%d)(%d,%d), status %d, pix score %d", iteration - 1, px0, py0, px1, py1,
                probeLine.boundaryResult, probeLine.pixScore);
        const BdProbeResult& outer = probeLine.GetNeighbourResult(1);
        maxOuterChanges[0] = std::max(maxOuterChanges[0], outer.changesFirstHalf);
        maxOuterChanges[1] = std::max(maxOuterChanges[1], outer.changesSecondHalf);
        if (!stepReduced && acceptedStepSum >= reduceAt) {
            // Done once per side and before CalcNextIter, which therefore already sees the finer
            // step: 9 becomes 2, 20 becomes 4.
            stepReduced = true;
            stepSize = std::abs(stepSize) <= 9 ? 2 : stepSize / 5;
        }
        if (CalcNextIter(probeLine)) break;
        if (rotationCount > rotationLimit || halvingCount > halvingLimit || iteration >= maxIterations) {
            FinishWithBestLine();
            break;
        }
        // A long run of positions inside the code.
        const BdProbeResult& out1 = probeLine.GetNeighbourResult(1);
        // The two halves of the outer neighbour line must be more than 0.8 black on average; 0.9
        // and 0.75 sum to 1.65 and count as inside.
        if (out1.blackRatioFirstHalf + out1.blackRatioSecondHalf > 1.6f) {
            if (insideRunCount == 0) {
                // At the first inside position the last accepted line is remembered, as the place
                // to return to if the run proves too long.
                insideRunSavedShift = accumulatedShift;
                const int* l = lastAccepted[0] == INT_MIN ? nullptr : lastAccepted;
                if (l) insideRunLine.Reset(l[0], l[1], l[2], l[3], dir, moduleDistance, binImage, stepUnit);
                else insideRunLine = probeLine;
            } else {
                // previousMove is refreshed only at the end of an iteration, so here it still
                // holds the move that led to this position.
                insideRunSum += std::abs(previousMove.step);
            }
            ++insideRunCount;
            // Both the number of positions and the distance covered must be large, so many tiny
            // steps alone do not trigger this. The search then returns to the remembered line with
            // a halved neighbour distance and step. The count is kept, so the next inside position
            // halves again; at distance 1 the search ends.
            if (insideRunCount >= 11 && insideRunSum > insideThreshold) {
                if (moduleDistance > 1) {
                    moduleDistance = static_cast<int>(static_cast<unsigned>(moduleDistance) / 2u);
                    stepSize = std::max(1, stepSize / 2);
                    // Drops the move CalcNextIter just chose. The pending line replaces it, and
                    // the zeros keep it out of the rotation count and the step sum below.
                    step = rotate = 0;
                    pendingLine[0] = insideRunLine.start.x;
                    pendingLine[1] = insideRunLine.start.y;
                    pendingLine[2] = insideRunLine.end.x;
                    pendingLine[3] = insideRunLine.end.y;
                    // Not a turn, so ApplyNextMove keeps the reference line and the shift restored
                    // next remains valid against it.
                    pendingIsTurn = false;
                    accumulatedShift = insideRunSavedShift;
                } else {
                    break;
                }
            }
        } else {
            insideRunCount = insideRunSum = 0;
        }
        // Records unit turns tried from this line: bit 1 for a turn about the middle, 2 with only
        // the start free, 4 with only the end free.
        if (std::abs(rotate) == 1) {
            const int bit = startFree && endFree ? 1 : (startFree ? 2 : 4);
            visitedLines[visited].rotateModes |= bit;
        }
        if (rotate != 0) ++rotationCount;
        if (step > 0) {
            // Eight outward moves in a row double the step while the result stays below the
            // maximum. From 2 with a maximum of 10 it grows to 4 and 8, but not to 16.
            if (++outwardRun >= 8 && 2 * stepSize < maxStepSize) {
                stepSize *= 2;
                outwardRun = 0;
            }
        } else {
            outwardRun = 0;
        }
        log.Log(9, "currentStep step %d, rotate %d", step, rotate);
        previousMove.step = step;
        previousMove.rotate = rotate;
        previousMove.startFree = startFree;
        previousMove.endFree = endFree;
        for (int k = 0; k < 4; ++k) previousMove.pendingLine[k] = pendingLine[k];
        const BdProbeResult& inner = probeLine.GetNeighbourResult(0);
        innerRatios[0] = inner.blackRatioFirstHalf;
        innerRatios[1] = inner.blackRatioSecondHalf;
        // Steps are signed, so inward moves reduce the sum and delay the cut of the step size.
        acceptedStepSum += step;
        lastAccepted[0] = px0;
        lastAccepted[1] = py0;
        lastAccepted[2] = px1;
        lastAccepted[3] = py1;
    }
    // Every way out of the loop leaves a result line.
    if (resultLine.x0 == -1) FinishWithBestLine();
    JudgeResultLine(index);
    VL_LineSegmentEnhanced& edge = codeArea->edges[index];
    // Holds the sum of the end points, not the middle, so no half pixel is lost; the halving
    // happens in the return value.
    const VLPoint_<int> oldMid((side.start.x + side.end.x), (side.start.y + side.end.y));
    edge.SetEndPoints(resultLine.start.x, resultLine.start.y, resultLine.end.x, resultLine.end.y);
    codeArea->sideScores[index] = resultLine.pixScore;
    log.Log(5, "boundlineResult (%d, %d) (%d, %d), oriLine (%d,%d)(%d,%d), iterCount %d, boundId %d, codeArea format %d",
            resultLine.start.x, resultLine.start.y, resultLine.end.x, resultLine.end.y, initialLine[0],
            initialLine[1], initialLine[2], initialLine[3], iteration, index, GroupOf());
    return static_cast<int>(std::hypot((edge.start.x + edge.end.x - oldMid.x) / 2.0,
                                       (edge.start.y + edge.end.y - oldMid.y) / 2.0));
}

// Turns the chosen move into the next probe line and consumes it. A pending line wins over step
// and rotate; otherwise the step is applied first and the turn acts on the shifted line.
void SmallStepBoundAdjuster::ApplyNextMove() {
    if (pendingLine[0] != -1) {
        for (int k = 0; k < 4; ++k) currentLine[k] = pendingLine[k];
        // A turn is kept like any rotation; stepping from the unturned line
        // would undo it and leave the side tilted.
        if (pendingIsTurn) {
            accumulatedShift = 0;
            for (int k = 0; k < 4; ++k) referenceLine[k] = pendingLine[k];
        }
    } else {
        // Moving outward by 3 leaves 3 less room outward and 3 more for coming back; a negative
        // step does the reverse.
        inwardAllowance += step;
        outwardAllowance -= step;
        if (step != 0) {
            accumulatedShift += step;
            // The reference line moved along its outward normal.
            const double dx = referenceLine[2] - referenceLine[0], dy = referenceLine[3] - referenceLine[1];
            const double len = std::hypot(dx, dy);
            double nx = 0.0, ny = 0.0;
            if (len > 0.0) {
                nx = -dy / len;
                ny = dx / len;
                const double along = shiftsInY ? ny : nx;
                // A line has two normals; the one whose part along the shift axis points outward
                // is kept. For (10,50)-(110,50) with outward toward smaller y, (0,1) is flipped to
                // (0,-1), and a step of 3 gives y 47.
                if ((along < 0.0 ? -1 : 1) != outwardSign) {
                    nx = -nx;
                    ny = -ny;
                }
            } else if (shiftsInY) {
                ny = outwardSign;
            } else {
                nx = outwardSign;
            }
            int shifted[4];
            for (int e = 0; e < 2; ++e) {
                // The whole shift is applied to the reference line each time, so rounding errors
                // of single steps do not add up.
                shifted[2 * e] = referenceLine[2 * e] + RoundHalfAway(nx * accumulatedShift);
                shifted[2 * e + 1] = referenceLine[2 * e + 1] + RoundHalfAway(ny * accumulatedShift);
            }
            bool same = true;
            for (int k = 0; k < 4; ++k) same = same && shifted[k] == static_cast<int>(currentLine[k]);
            // Rounding can swallow a step: on a 45 degree side, total shifts of 1 and 2 give
            // offsets of 0.71 and 1.41, both rounded to 1. The line is then moved a full step on
            // the shift axis, or the search would judge the same line again.
            if (same) {
                const double d = static_cast<double>(step) * outwardSign;
                for (int e = 0; e < 2; ++e) {
                    if (shiftsInY) {
                        currentLine[2 * e + 1] += d;
                        // The counter-movement by the slope keeps the displacement perpendicular
                        // to the side.
                        currentLine[2 * e] -= slope * d;
                    } else {
                        currentLine[2 * e] += d;
                        currentLine[2 * e + 1] -= slope * d;
                    }
                }
            } else {
                for (int k = 0; k < 4; ++k) currentLine[k] = shifted[k];
            }
        }
        // With both ends free the line turns about its middle, otherwise about the end that is not
        // free.
        if (rotate != 0 && (startFree || endFree)) {
            double g = std::hypot(currentLine[2] - currentLine[0], currentLine[3] - currentLine[1]);
            double cx, cy;
            if (startFree && endFree) {
                g /= 2.0;
                cx = (currentLine[0] + currentLine[2]) / 2.0;
                cy = (currentLine[1] + currentLine[3]) / 2.0;
            } else if (endFree) {
                cx = currentLine[0];
                cy = currentLine[1];
            } else {
                cx = currentLine[2];
                cy = currentLine[3];
            }
            // A zero-length line has nothing to turn; a chord longer than the
            // diameter is clamped to a half turn.
            if (g > 0.0) {
                // rotate is the chord an end travels, in pixels, not an angle. With radius 50 and
                // rotate 4, l is 2, c is 2492 / 2500 = 0.9968 and s about 0.08, which moves the
                // end by 4 pixels. Positive values turn from +x toward +y.
                double l = rotate / 2.0;
                l = std::max(-g, std::min(g, l));
                const double m = std::sqrt(std::max(0.0, g * g - l * l));
                const double c = (m * m - l * l) / (g * g), s = 2.0 * l * m / (g * g);
                for (int e = 0; e < 2; ++e) {
                    const double px = currentLine[2 * e] - cx, py = currentLine[2 * e + 1] - cy;
                    currentLine[2 * e] = cx + c * px - s * py;
                    currentLine[2 * e + 1] = cy + s * px + c * py;
                }
                // The turned line becomes the new reference with zero shift. Otherwise the next
                // step would start from the unturned line and lose the turn.
                accumulatedShift = 0;
                for (int k = 0; k < 4; ++k) referenceLine[k] = static_cast<int>(currentLine[k] + 0.5);
            }
        }
    }
    int line[4];
    for (int k = 0; k < 4; ++k) line[k] = static_cast<int>(currentLine[k] + 0.5);
    auto outside = [&](int x, int y) { return x < 0 || y < 0 || x >= imageWidth || y >= imageHeight; };
    // Pending lines do not count toward the outside limits. The test needs the pending mark, which
    // is why it is cleared only at the end.
    if (pendingLine[0] == -1) {
        if (outside(line[0], line[1])) ++startOutsideCount;
        if (outside(line[2], line[3])) ++endOutsideCount;
    }
    int md = moduleDistance;
    // An end closer to a known finder centre than the neighbour distance gets distance 1, for this
    // probe line only. With distance 6, an end 4 pixels away triggers it and one 6 pixels away
    // does not. Side k runs from corner k to corner k+1.
    if (codeArea && (GroupOf() & 8) && moduleDistance > 1) {
        for (int e = 0; e < 2; ++e) {
            const CodeAreaSideRecord& rec = codeArea->cornerEvidence[(sideIndex + e) & 3];
            if (rec.moduleSize <= 0.0f) continue;
            const double d = std::hypot(line[2 * e] - rec.centreX, line[2 * e + 1] - rec.centreY);
            if (static_cast<int>(d) < moduleDistance) md = 1;
        }
    }
    probeLine.Reset(line[0], line[1], line[2], line[3], Direction(sideIndex), md, binImage, stepUnit);
    // From here the move fields are blank, so a move that is not set anew cannot be applied twice.
    step = rotate = 0;
    pendingLine[0] = pendingLine[1] = pendingLine[2] = pendingLine[3] = -1;
    pendingIsTurn = false;
    startFree = endFree = true;
}

// Groups 8 and 264 have their own test. Elsewhere a side in state 1 is left alone, and one of 15
// pixels or less is skipped unless the localisation mode is 16.
bool SmallStepBoundAdjuster::NeedAdjustBound(int side) {
    if (!codeArea) return false;
    const int g = GroupOf();
    if (g == 8 || g == 264) return NeedAdjustQRBound(side);
    if (codeArea->sideStates[side & 3] == 1) return false;
    return codeArea->edges[side & 3].GetLength() > 15.0f || LocalisationMode() == 16;
}

// Sets how far the neighbour lines lie from the probe line. For module size 6 that is 9 for group
// 16, 6 for groups with bit 8, 3 for PDF417, 1 for linear codes and 3 for the rest.
void SmallStepBoundAdjuster::InitModuleDistance() {
    const int g = GroupOf();
    const float m = ModuleSize();
    const bool set = m > 0.0f;
    if (g == 16) {
        moduleDistance = set ? static_cast<int>(1.5f * m) : 3;
    } else if (g & 8) {
        moduleDistance = set ? static_cast<int>(m) : 3;
    } else if (codeArea->formatContainer.IsPDF417Group()) {
        // Without a module size, twice the run width estimated between sides 1 and 3 is used. A
        // failed estimate of -1 or 0 is raised to 1 and gives 2.
        moduleDistance = set ? static_cast<int>(0.5f * m)
                             : static_cast<int>(2.0f * std::max(1.0f, CalcSimilar1DModuleSize(1, 3, nullptr)));
    } else if (codeArea->formatContainer.IsLinearGroup()) {
        moduleDistance = 1;
    } else {
        moduleDistance = set ? static_cast<int>(0.5f * m) : 1;
    }
}

// Bounds how far the side may travel, and for some groups how many iterations it gets. A caller's
// limit of 1 or more overrides all that is derived from the code type.
void SmallStepBoundAdjuster::InitSearchLimits(int L) {
    if (L >= 1) {
        maxOutwardShift = maxMidShift = L;
        return;
    }
    maxOutwardShift = maxMidShift = 9999;
    const int g = GroupOf();
    if (g == 2 || g == 32) return;
    if (codeArea->formatContainer.IsLinearGroup()) {
        if (sideIndex == 0 || sideIndex == 2) {
            // Taking the shortest of the original and current lengths keeps a neighbour that was
            // already stretched from widening the range. A length of 100 allows 67 outward and 22
            // for the middle; a length of 4 allows 2 and 1.
            const int s = std::min(std::min(sideLengths[1], sideLengths[3]),
                                   std::min(EdgeLength(codeArea->edges[1]), EdgeLength(codeArea->edges[3])));
            maxOutwardShift = std::max(1, static_cast<int>(0.67 * s));
            maxMidShift = maxOutwardShift < 3 ? 1 : maxOutwardShift / 3;
        }
    } else if (IsDataMatrixByShape()) {
        const float m = ModuleSize();
        // Without a module size, the longer of sides 2 and 3 stands in: 140 pixels give 10, and
        // short sides give at least 1.
        const float t = m > 0.0f ? m
                                 : static_cast<float>(std::max(1, static_cast<int>(std::max(
                                                                      codeArea->edges[2].GetLength(),
                                                                      codeArea->edges[3].GetLength())) / 14));
        int limit = -1;
        if ((sideIndex == 0 && codeArea->sideStates[3] != 0) || (sideIndex == 1 && codeArea->sideStates[2] != 0)) {
            VL_LineSegmentEnhanced adj = sideIndex == 0 ? codeArea->edges[3] : codeArea->edges[2];
            if (sideIndex == 1) adj.SetEndPoints(adj.end, adj.start);
            const bool inside = adj.start.x >= 0 && adj.start.y >= 0 && adj.end.x >= 0 && adj.end.y >= 0 &&
                                adj.start.x < imageWidth && adj.end.x < imageWidth && adj.start.y < imageHeight &&
                                adj.end.y < imageHeight;
            if (adj.GetPixelSpan() > 1 && inside) {
                const VLPoint_<int> endPt = FindPatternRunEnd(adj, binImage, sideIndex == 0 ? 3 : 2, t);
                if (endPt.x != -1) {
                    VLPoint_<int> cut;
                    if (!CalcLineIntersection(adj, codeArea->edges[sideIndex], cut)) cut = adj.end;
                    const double d = std::hypot(endPt.x - cut.x, endPt.y - cut.y);
                    // The gap between the pattern's end and the side is the limit, but at least
                    // one module: with t 5, a gap of 12.6 gives 12 and a gap of 3 gives 5. A gap
                    // under 1 leaves the default of 15 for sides 0 and 1.
                    if (d >= 1.0) limit = static_cast<int>(std::max(d, static_cast<double>(t)));
                }
            }
        }
        if (limit < 1) limit = static_cast<int>(sideIndex < 2 ? t * 3 : t);
        maxMidShift = maxOutwardShift = std::max(1, limit);
        maxIterations = sideIndex < 2 ? 300 : 100;
    } else if (g & 8) {
        InitQREndShifts();
    }
}

// Picks the pixels an end moves per unit turn. The first other side in state 1 decides alone;
// without one, 2 percent of the span counts, at most 5, so 180 pixels give 3. The result is at
// least 1.
int SmallStepBoundAdjuster::InitRotateUnit(int i) {
    const int fallback = std::min(5, static_cast<int>(0.02 * alongExtent));
    int unit = fallback;
    for (int j = 0; j < 4; ++j) {
        if (j == i || codeArea->sideStates[j] != 1) continue;
        const VL_LineSegmentEnhanced& sj = codeArea->edges[j];
        const float lj = sj.GetLength();
        // If the preceding side is about as long as its opposite, within 10 percent, the small
        // default is kept.
        if (j == i - 1 && std::fabs(lj - codeArea->edges[(j + 2) & 3].GetLength()) < 0.1f * lj) {
            unit = fallback;
        } else {
            // Difference between the direction this side should have, judged from side j by
            // quarter turns, and the one it has. If side 0 lies at 10 degrees, side 1 is expected
            // at 100; at 88 the error is 12. On a 200 pixel side that puts the start 20 pixels
            // off, giving a unit of 20 / 6 = 3.
            int e = (sj.GetDirectionAngle() - 90 * (j - i)) % 360;
            if (e < 0) e += 360;
            e -= sideLine.GetDirectionAngle() % 360;
            VL_LineSegmentEnhanced turned(sideLine.start, sideLine.end);
            turned.RotateAroundPoint(sideLine.GetMidPoint(), e);
            const int d = static_cast<int>(std::fabs(turned.GetSignedDistance(sideLine.start)));
            unit = (d >= 18 && std::abs(e) > 9) ? d / 6 : fallback;
        }
        break;
    }
    return std::max(1, unit);
}

// Estimates a module width from the black and white runs on three lines joining edges a and b at
// their quarter points. Returns -1 when nothing could be measured and, in localisation mode 4, 0
// when the runs are too few to judge. widestRun is written only if runs were found.
float SmallStepBoundAdjuster::CalcSimilar1DModuleSize(int a, int b, int* widestRun) {
    if (!codeArea || !binImage) return -1.0f;
    VL_LineSegmentEnhanced ea = codeArea->edges[a & 3], eb = codeArea->edges[b & 3];
    VLLogger::GetInstance().Log(9, "CalcSimilar1DModuleSize lineID (%d, %d), Pt1(%d,%d)(%d,%d), Pt2(%d,%d)(%d,%d)",
                                a, b, ea.start.x, ea.start.y, ea.end.x, ea.end.y, eb.start.x, eb.start.y, eb.end.x,
                                eb.end.y);
    // Ends outside the image slide onto the border along their edge.
    auto clip = [&](VL_LineSegmentEnhanced& e) {
        VLPoint_<int> pts[2] = {e.start, e.end};
        for (VLPoint_<int>& p : pts) {
            // Moving y onto the border also changes x, so a second pass checks x again. The edge
            // itself stays unchanged until both ends are done, since each point is computed from
            // its line.
            for (int pass = 0; pass < 2; ++pass) {
                bool ok = true;
                if (p.x < 0 || p.x >= imageWidth) {
                    const int x = p.x < 0 ? 0 : imageWidth - 1;
                    const float y = e.GetYAtX(x, ok);
                    if (!ok) return false;
                    p = VLPoint_<int>(x, static_cast<int>(y));
                }
                if (p.y < 0 || p.y >= imageHeight) {
                    const int y = p.y < 0 ? 0 : imageHeight - 1;
                    const float x = e.GetXAtY(y, ok);
                    if (!ok) return false;
                    p = VLPoint_<int>(static_cast<int>(x), y);
                }
            }
            if (p.x < 0 || p.y < 0 || p.x >= imageWidth || p.y >= imageHeight) return false;
        }
        e.SetEndPoints(pts[0], pts[1]);
        return true;
    };
    if (!clip(ea) || !clip(eb)) return -1.0f;
    const bool statistics = LocalisationMode() == 4;
    std::vector<int> runs;
    std::vector<VLPoint_<int>> pts;
    const unsigned char* data = binImage->Data();
    const size_t stride = binImage->Step();
    for (int k = 1; k <= 3; ++k) {
        const VLPoint_<int> p(static_cast<int>(ea.start.x + (ea.end.x - ea.start.x) * k / 4.0),
                              static_cast<int>(ea.start.y + (ea.end.y - ea.start.y) * k / 4.0));
        const VLPoint_<int> q(static_cast<int>(eb.start.x + (eb.end.x - eb.start.x) * k / 4.0),
                              static_cast<int>(eb.start.y + (eb.end.y - eb.start.y) * k / 4.0));
        pts.clear();
        VL_LineSegmentEnhanced(VL_LineSegment(p, q)).GetPixelPoints(pts, 0, 1, -1);
        const size_t before = runs.size();
        int prev = -1, run = 0;
        for (const VLPoint_<int>& pt : pts) {
            if (pt.x < 0 || pt.y < 0 || pt.x >= imageWidth || pt.y >= imageHeight) break;
            const int c = data[static_cast<size_t>(pt.y) * stride + static_cast<size_t>(pt.x)] ? 255 : 0;
            // A run is stored only when the colour changes, so the last one, cut off by the end of
            // the line, is left out: 2 black, 3 white, 2 black stores 2 and 3.
            if (prev >= 0 && c != prev) {
                runs.push_back(run);
                run = 0;
            }
            ++run;
            prev = c;
        }
        // In this mode one line without a colour change is enough to reject the whole estimate.
        if (statistics && runs.size() == before) return 0.0f;
    }
    if (runs.empty()) return -1.0f;
    std::sort(runs.begin(), runs.end());
    if (widestRun) *widestRun = runs.back();
    const size_t n = runs.size();
    // With more than 10 runs, a value somewhat above the median is taken, so a few very wide runs
    // cannot pull it up as they would a mean. For 21 runs that is index 13 of the sorted list,
    // plus 1. Fewer runs are averaged: 2, 3 and 4 give 3.
    if (n > 10) return static_cast<float>(runs[std::min(n - 1, static_cast<size_t>(0.6 * n + 1))] + 1);
    if (statistics) return 0.0f;
    double sum = 0.0;
    for (int r : runs) sum += r;
    return static_cast<float>(sum / n);
}

}  // namespace qtx
}  // namespace velorin
