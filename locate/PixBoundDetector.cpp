/*
 * Searches for the edge of a code on one side by moving a line across the image, judging it at
 * each position and letting the verdict choose the next move. SearchBoundOnProbeLine resets the
 * per-search state, then loops: it applies translation and rotation, has ProcessProbeLine fill
 * currentState, verdict and rotation, and lets a handler either commit the line or set up the next
 * move. A commit writes the caller's output line and the record chosen by sideIndex together, and
 * every exit from the loop commits first. The closing steps may then swap in the best line seen,
 * nudge it by a pixel or return to the start line. The subclasses hook in through ResetThresholds,
 * PreCheckSide and CompleteSide, which can end a search before the verdict is handled. All the
 * working state lives in members, so one detector can run only one search at a time.
 */
#include "locate/PixBoundDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velorin {
namespace qtx {

namespace {

float MidpointDistance(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b) {
    // Halving as double keeps half pixels: ends at 3 and 4 give a midpoint of 3.5, which integer
    // division would cut to 3.
    const double ax = (a.start.x + a.end.x) / 2.0, ay = (a.start.y + a.end.y) / 2.0;
    const double bx = (b.start.x + b.end.x) / 2.0, by = (b.start.y + b.end.y) / 2.0;
    return static_cast<float>(std::hypot(ax - bx, ay - by));
}

void CopyCounts(LineColourCounts& dst, const LineColourCounts& src) { dst = src; }

}  // namespace

// ---------------------------------------------------------------------------
// SideLineState

void SideLineState::Reset() { *this = SideLineState(); }

void SideLineState::SetLine(int ax1, int ay1, int ax2, int ay2) {
    Reset();
    x1 = ax1;
    y1 = ay1;
    x2 = ax2;
    y2 = ay2;
}

float SideLineState::Contrast() const {
    return inner.firstRatio + inner.secondRatio - outer.firstRatio - outer.secondRatio;
}

// ---------------------------------------------------------------------------
// PixBoundDetector

PixBoundDetector::PixBoundDetector(const VLMatrix* img)
    : sideIndex(-1),
      codeArea(nullptr),
      mode(0),
      sideFlags(nullptr),
      distanceThreshold(9999.0f),
      oneDMode(false),
      dataBarFlag(false),
      step(0),
      keepStart(false),
      referenceLine(nullptr),
      edgeList(nullptr),
      startLine(nullptr),
      sideCode(0),
      sideCodeList(nullptr),
      farDistance(0),
      outputLine(nullptr),
      limitA(9999.0f),
      limitB(9999.0f),
      lightColour(false),
      fullMeasurement(true),
      verdict(1),
      firstVerdict(1),
      rotation(0),
      useBest(true),
      longLine(false),
      rotationUnit(1),
      previousRotation(0),
      hold(false),
      previousOutward(true),
      desiredOutward(true),
      previousHandlerCode(0),
      handlerCode(0),
      translation(0),
      roundLimit(25),
      halving(false),
      image(img),
      width(img ? img->Cols() : 0),
      height(img ? img->Rows() : 0),
      endHint(-1),
      bestVerdict(1),
      bestScore(-100.0f) {
    for (int i = 0; i < 4; ++i) {
        sideStatus[i] = 0;
        fullLineFlags[i] = false;
        for (int k = 0; k < 4; ++k) longestFullLines[i][k] = -1;
        initialSteps[i] = 4;
        transitionFloors[i] = 0;
        motionExtents[i][0] = motionExtents[i][1] = -1;
    }
    maxOuterTransitions[0] = maxOuterTransitions[1] = 0;
    // These values give an imbalance of 100, so the first comparison with a previous round sees a
    // worse predecessor.
    previousInnerRatios[0] = 0.0f;
    previousInnerRatios[1] = 100.0f;
    meanExtents[0] = meanExtents[1] = -1;
}

// The view is rebuilt for each call, so changes to mode or sideIndex take effect at once. It
// borrows the image and transitionFloors and must not outlive the detector.
SideLineImage PixBoundDetector::ImageView() const {
    SideLineImage v;
    v.image = image;
    v.width = image ? width : 0;
    v.height = image ? height : 0;
    v.mode = mode;
    v.sideIndex = sideIndex;
    v.transitionFloors = transitionFloors;
    return v;
}

bool PixBoundDetector::IsMaxiCodeArea() const {
    return codeArea && (codeArea->formatContainer.locatedFormatGroup & 64) != 0;
}

// For a sideIndex outside 0 to 3 the result record is bestState itself, so a commit then also
// replaces the best state kept by the search.
SideLineState& PixBoundDetector::ResultState() {
    return sideIndex >= 0 && sideIndex <= 3 ? sideResults[sideIndex] : bestState;
}

const SideLineState& PixBoundDetector::ResultState() const {
    return sideIndex >= 0 && sideIndex <= 3 ? sideResults[sideIndex] : bestState;
}

// Outside a search outputLine is null and only the record is written. The state passed in may be
// the record itself, in which case the copy is skipped.
void PixBoundDetector::CommitState(const SideLineState& state) {
    if (outputLine) outputLine->SetEndPoints(state.x1, state.y1, state.x2, state.y2);
    SideLineState& r = ResultState();
    if (&r != &state) r = state;
}

void PixBoundDetector::CommitCurrentLine() { CommitState(currentState); }

void PixBoundDetector::ResetSideState() {
    for (int i = 0; i < 4; ++i) {
        sideStatus[i] = 0;
        initialSteps[i] = 4;
        sideResults[i].Reset();
        fullLineFlags[i] = false;
    }
    transitionFloors[0] = transitionFloors[1] = 0;
    mode = 0;
    // One step unit per 16 pixels of mean extent, held between 2 and 4: 48 gives 3, 100 gives 6
    // and is cut to 4, and the unset value -1 gives 0 and is raised to 2.
    auto fromExtent = [](int extent) {
        int e = extent / 16;
        if (e <= 1) e = 2;
        return std::min(4, e);
    };
    initialSteps[0] = initialSteps[2] = fromExtent(meanExtents[1]);
    initialSteps[1] = initialSteps[3] = fromExtent(meanExtents[0]);
}

void PixBoundDetector::ResetBounds() {
    for (int i = 0; i < 4; ++i) motionExtents[i][0] = motionExtents[i][1] = -1;
}

// With limits this large the travel tests of the variants have practically no effect until an
// override lowers them.
void PixBoundDetector::ResetThresholds() { limitA = limitB = 9999.0f; }

bool PixBoundDetector::PreCheckSide() { return false; }

void PixBoundDetector::CompleteSide(bool& done) { done = false; }

// Copies the verdict and counts but not the end points, so callers must set the line in
// currentState themselves. The tilt lands in rotation unscaled; the search loop multiplies it by
// rotationUnit later.
void PixBoundDetector::StoreJudgement(const LineJudgement& j) {
    currentState.verdict = j.verdict;
    CopyCounts(currentState.inner, j.inner);
    CopyCounts(currentState.outer, j.outer);
    CopyCounts(currentState.far, j.far);
    verdict = j.verdict;
    rotation = j.tilt;
}

void PixBoundDetector::JudgeSideLine(const int segment[4], int side, bool full, int far, bool lightTarget) {
    LineJudgement j;
    sideline::JudgeSideLine(ImageView(), segment, side, full, far, lightTarget, j);
    StoreJudgement(j);
}

void PixBoundDetector::JudgeSideLineByThirds(const int segment[4], int side, bool full, bool lightTarget,
                                             int& hint) {
    LineJudgement j;
    sideline::JudgeSideLineByThirds(ImageView(), segment, side, full, lightTarget, j);
    StoreJudgement(j);
    hint = j.endHint;
}

int PixBoundDetector::CountColourOnPoints(const std::vector<VLPoint_<int>>& points, int first, int end, int colour,
                                          int* transitions) const {
    return sideline::CountColourOnPoints(ImageView(), points, first, end, colour, transitions);
}

std::vector<VLPoint_<int>> PixBoundDetector::ShiftPointList(const std::vector<VLPoint_<int>>& points, int side,
                                                            int distance) const {
    return sideline::ShiftPointList(points, side, distance);
}

bool PixBoundDetector::IsBusierOutside(const std::vector<VLPoint_<int>>& points, int side) const {
    return sideline::IsBusierOutside(ImageView(), points, side);
}

bool PixBoundDetector::CountLinePartsAndRuns(const std::vector<VLPoint_<int>>& points, LinePartsAndRuns& out) const {
    return sideline::CountLinePartsAndRuns(ImageView(), points, out);
}

float PixBoundDetector::GetSegmentBlackRatio(const int segment[4]) const {
    return sideline::GetSegmentBlackRatio(ImageView(), segment, nullptr);
}

bool PixBoundDetector::FindUniformSegmentBetween(const VL_LineSegmentEnhanced& reference, int target[4],
                                                 bool darkColour) const {
    return sideline::FindUniformSegmentBetween(ImageView(), reference, target, darkColour);
}

// Static so that it can serve as a plain callback; owner carries the detector. Each line reported
// by the sweep becomes the committed result, so the last one reported stands.
void PixBoundDetector::SweepSink(void* owner, const int segment[4], const LineJudgement& j) {
    PixBoundDetector* self = static_cast<PixBoundDetector*>(owner);
    SideLineState s;
    s.SetLine(segment[0], segment[1], segment[2], segment[3]);
    s.verdict = j.verdict;
    s.inner = j.inner;
    s.outer = j.outer;
    s.far = j.far;
    self->CommitState(s);
}

float PixBoundDetector::SweepSideLine(const SideLineState& state, int fixedEnd, int side, float best,
                                      float stepFactor, int range, int weight, int stepPixels) {
    const SideLineState start = state;  // the state may be the record a commit overwrites
    CommitState(start);
    const int seg[4] = {start.x1, start.y1, start.x2, start.y2};
    return sideline::SweepSideLine(ImageView(), seg, fixedEnd, side, best, stepFactor, range, weight, stepPixels,
                                   nullptr, nullptr, &PixBoundDetector::SweepSink, this);
}

// Only long lines in 1D mode are judged by thirds, and only that path can set endHint. On the
// other path it keeps the -1 that the loop assigned just before.
void PixBoundDetector::ProcessProbeLine() {
    const int seg[4] = {currentState.x1, currentState.y1, currentState.x2, currentState.y2};
    if (oneDMode && longLine) {
        JudgeSideLineByThirds(seg, sideCode, fullMeasurement, lightColour, endHint);
    } else {
        JudgeSideLine(seg, sideCode, fullMeasurement, farDistance, lightColour);
    }
}

// Accepts a line with content inside and little outside, or with both inner halves nearly full and
// a moderate outside: 0.9 and 0.85 inside pass with an outer sum of 0.5. If both sides are almost
// empty, the line itself must be more than 80 percent black. That last test reads outputLine, so
// it has to run before the search clears the pointer.
bool PixBoundDetector::JudgeSide() {
    const SideLineState& r = ResultState();
    const float in = r.inner.firstRatio + r.inner.secondRatio;
    const float out = r.outer.firstRatio + r.outer.secondRatio;
    if (in > 0.2f && out < 0.2f) return true;
    if (r.inner.firstRatio > 0.8f && r.inner.secondRatio > 0.8f && out < 0.65f) return true;
    if (in < 0.1f && out < 0.1f) {
        if (!outputLine) return false;
        const int seg[4] = {outputLine->start.x, outputLine->start.y, outputLine->end.x, outputLine->end.y};
        return GetSegmentBlackRatio(seg) > 0.8f;
    }
    return false;
}

// Stops translation so that the next round can only turn the line. Handler code 0 also keeps the
// held round from counting as an outward or inward move in the reversal test.
void PixBoundDetector::SetHold() {
    hold = true;
    handlerCode = 0;
    translation = 0;
}

void PixBoundDetector::FinishSide(bool& done) {
    // Shrinks the step to one pixel but keeps its sign, because the sign carries the current
    // direction of travel.
    step = SignedUnit(step);
    if (rotation == 0) {
        CommitCurrentLine();
        done = true;
        return;
    }
    const LineColourCounts& in = currentState.inner;
    const LineColourCounts& out = currentState.outer;
    if (verdict == 1 && in.firstRatio > 0.2f && in.secondRatio > 0.2f) {
        // One inner half has at least twice the ratio of the other, for example 0.6 against 0.3.
        // The line keeps turning, but in the smallest units.
        if (in.firstRatio >= 2.0f * in.secondRatio || in.secondRatio >= 2.0f * in.firstRatio) {
            // A positive rotation moves the first end outward and the second inward. If the outer
            // ratio is not larger at the end that would move outward, the outside does not support
            // the turn and the line is accepted as it is.
            rotationUnit = 1;
        } else if ((rotation > 0 && out.secondRatio >= out.firstRatio) ||
                   (rotation < 0 && out.firstRatio >= out.secondRatio)) {
            CommitCurrentLine();
            done = true;
            return;
        }
    }
    const float prevImbalance = std::fabs(previousInnerRatios[1] - previousInnerRatios[0]);
    const float imbalance = std::fabs(in.secondRatio - in.firstRatio);
    // The requested turn would undo the previous one, and this position is better balanced than
    // the last, so going back could only make it worse. previousRotation is stored after scaling:
    // a raw turn of 1 matches a stored -1 but not a stored -3.
    if (rotation == -previousRotation && prevImbalance > imbalance) {
        CommitCurrentLine();
        done = true;
        return;
    }
    SetHold();
}

void PixBoundDetector::HandleOtherVerdict(bool& done) { FinishSide(done); }

void PixBoundDetector::StepInward(bool& done) {
    // Handler code 0 means that the previous round was held or that this is the first round. A
    // clean outside with some content inside then already marks the edge, so the line is accepted
    // without moving inward.
    if (IsMaxiCodeArea() && previousHandlerCode == 0) {
        step = SignedUnit(step);
        const LineColourCounts& in = currentState.inner;
        const LineColourCounts& out = currentState.outer;
        if (out.firstRatio < 0.05f && out.secondRatio < 0.05f && in.firstRatio + in.secondRatio > 0.15f) {
            CommitCurrentLine();
            done = true;
        }
    }
    desiredOutward = false;
    // roundLimit is 30 only when the first verdict was 3. Such a search starts by moving inward
    // and keeps its full step until a verdict 2 turns it round; otherwise the first inward verdict
    // starts the halving.
    if (roundLimit != 30) halving = true;
    hold = false;
    handlerCode = 3;
}

// Tries to finish on a single-coloured line between the start line and the current one. If none is
// found, it first widens the allowed travel and lets the search go on; once limitB has reached
// limitA, it gives up and restores the first judged position. With limits 60.3 and 20.1, limitB
// grows to 40.2, then to 60.3, and the next failure falls back.
void PixBoundDetector::CompleteWithCleanLine(bool& done) {
    done = false;
    if (!startLine) return;
    const float e = MidpointDistance(*startLine, currentLine);
    SideLineState local = currentState;
    int seg[4] = {local.x1, local.y1, local.x2, local.y2};
    // The background colour: light, or dark when the code is light.
    if (static_cast<int>(e) >= 3 && FindUniformSegmentBetween(*startLine, seg, lightColour)) {
        // Judging refreshes the counts in currentState but leaves its end points alone, so the new
        // coordinates are put into the local copy before the commit.
        JudgeSideLine(seg, sideCode, fullMeasurement, farDistance, lightColour);
        local = currentState;
        local.x1 = seg[0];
        local.y1 = seg[1];
        local.x2 = seg[2];
        local.y2 = seg[3];
        CommitState(local);
        done = true;
        return;
    }
    if (limitA > limitB) {
        limitB = std::min(2.0f * limitB, limitA);
        return;
    }
    CommitState(firstJudgement);
    verdict = firstVerdict;
    // Keeps the closing comparison from replacing the restored start position with a
    // higher-scoring line.
    useBest = false;
    done = true;
}

bool PixBoundDetector::SearchBoundOnProbeLine(const VL_LineSegmentEnhanced& start, int side, bool wideSearch,
                                              int initialStep, VL_LineSegmentEnhanced& outLine,
                                              float& meanInnerRatio, bool& sideJudgement,
                                              const VL_LineSegmentEnhanced* reference, bool keepStartLine, int far,
                                              bool oneD, int pivotEnd, const int* travelLimits, float* contrast,
                                              bool dataBar) {
    // Set-up.
    if (sideIndex > 3) sideIndex = -1;
    // Codes 0 and 1 are the sides whose line runs horizontally, 2 and 3 the vertical ones. Within
    // each pair, the odd code has its outward direction towards larger coordinates.
    sideCode = side & 3;
    oneDMode = oneD;
    dataBarFlag = dataBar;
    keepStart = keepStartLine;
    referenceLine = reference;
    startLine = &start;
    farDistance = far;
    outputLine = &outLine;
    sideJudgement = false;
    currentState.Reset();
    maxOuterTransitions[0] = maxOuterTransitions[1] = 0;

    const int sx1 = start.start.x, sy1 = start.start.y, sx2 = start.end.x, sy2 = start.end.y;
    previousOutward = desiredOutward = true;
    halving = false;
    rotation = 0;
    hold = false;
    previousInnerRatios[0] = 0.0f;
    previousInnerRatios[1] = 100.0f;
    previousRotation = 0;
    previousHandlerCode = handlerCode = 0;

    const bool horizontal = sideCode < 2;
    // w is the start line's extent along its side and k its extent across it. Steps, turn units
    // and tolerances are scaled from w.
    const int w = horizontal ? std::abs(sx2 - sx1) : std::abs(sy2 - sy1);
    const int k = horizontal ? std::abs(sy2 - sy1) : std::abs(sx2 - sx1);
    // Without a given step, a tenth of the extent is used, but at least 2: an extent of 150 starts
    // with 15.
    step = initialStep >= 1 ? initialStep : std::max(2, w / 10);
    // The 1D thresholds may start with step 1.
    ResetBounds();
    ResetThresholds();
    // Read only after ResetThresholds, since an override may have replaced step.
    const int firstStep = step;
    // Coarse travel allowance: at most three first steps, or a share of the extent if that is
    // smaller. An extent of 300 and a step of 30 give min(105, 90) = 90 in a normal search.
    const int T = std::min(static_cast<int>(w * (wideSearch ? 0.85 : 0.35)), 3 * firstStep);
    if (oneDMode) rotationUnit = w > 200 ? 2 : 1;
    else rotationUnit = std::min(5, std::max(1, static_cast<int>(0.02 * w)));
    // Slack for the direction check in the loop. A start line that already leans more across its
    // side than along it gets the difference added, so that it is not rejected at once.
    const int G = static_cast<int>(std::max(0.2 * w, 3.0)) + std::max(0, k - w);
    translation = 0;
    fullMeasurement = true;
    roundLimit = 25;
    bestState.SetLine(sx1, sy1, sx2, sy2);
    lightColour = oneDMode && codeArea && (codeArea->barcodeColourMode & 0x20) != 0;
    useBest = true;
    // Slope of the start line, fixed for the whole search. It lets a translation follow the normal
    // of the start line rather than a pure axis direction.
    double s = 0.0;
    if (horizontal) s = sx2 != sx1 ? static_cast<double>(sy2 - sy1) / (sx2 - sx1) : 0.0;
    else s = sy2 != sy1 ? static_cast<double>(sx2 - sx1) / (sy2 - sy1) : 0.0;
    const float startLength = start.GetLength();
    longLine = false;
    if (oneDMode) {
        const float m = codeArea ? codeArea->moduleSize : -1.0f;
        // Without a known module size a fixed 50 pixels decides; otherwise 20 modules do, so a
        // module size of 3 needs more than 60 pixels. A module size of exactly 0 leaves the line
        // classed as short.
        if (m < 0.0f) longLine = startLength > 50.0f;
        else if (m > 0.0f) longLine = startLength > 20.0f * m;
    }
    const bool recordFullLines =
        mode != 4 && codeArea && sideIndex >= 0 && sideIndex <= 3 && codeArea->localisationMode == 4;
    // Sign of the outward direction. A positive translation therefore moves outward on all four
    // sides.
    const int o = (sideCode & 1) ? 1 : -1;
    bestScore = -100.0f;
    bestVerdict = 1;
    endHint = -1;

    // The ends are tracked as doubles and rounded only into lineNow. Small sideways shifts thus
    // add up over the rounds: a slope of 0.1 with a step of 4 moves 0.4 pixels a round, which
    // rounding each time would lose.
    double ex[2] = {static_cast<double>(sx1), static_cast<double>(sx2)};
    double ey[2] = {static_cast<double>(sy1), static_cast<double>(sy2)};
    int clampCount = 0, holdRounds = 0, convergedRounds = 0, travelled = 0, round = 0;
    bool stepReduced = false;
    int firstNonZeroRotation = 0;
    bool unitLocked = false;
    int fullOuterRounds = 0, fullOuterSum = 0;
    SideLineState fullOuterCandidate;
    int lineNow[4] = {sx1, sy1, sx2, sy2};
    bool finished = false;

    auto lineLost = [&]() {
        currentState.SetLine(lineNow[0], lineNow[1], lineNow[2], lineNow[3]);
        CommitCurrentLine();
        finished = true;
    };

    // In the first round translation and rotation are both 0, so the start line itself is judged
    // before anything moves.
    while (!finished) {
        ++round;
        // 1-2: move along the normal and turn.
        int r0 = rotation, r1 = rotation;
        // With a pivot, the whole turn goes to the other end, doubled so that the change of angle
        // stays the same. Translation still moves both ends.
        if (pivotEnd == 0) {
            r0 = 0;
            r1 = 2 * rotation;
        } else if (pivotEnd == 1) {
            r0 = 2 * rotation;
            r1 = 0;
        }
        double* motion = horizontal ? ey : ex;
        double* other = horizontal ? ex : ey;
        const double W = translation;
        for (int e = 0; e < 2; ++e) {
            motion[e] += o * W;
            other[e] -= o * W * s;
        }
        motion[0] += o * r0;
        motion[1] -= o * r1;
        if (IsMaxiCodeArea()) {
            other[0] -= o * r0 * s;
            other[1] += o * r1 * s;
        }
        // 3: round and clamp.
        bool clamped = false;
        for (int e = 0; e < 2; ++e) {
            // The cast truncates towards zero, so values down to just above -1.5 become 0 without
            // counting as clamped.
            int xi = static_cast<int>(ex[e] + 0.5), yi = static_cast<int>(ey[e] + 0.5);
            if (xi < 0 || xi > width - 1) {
                xi = std::max(0, std::min(xi, width - 1));
                // The tracked position is pulled back as well. Otherwise it would drift outside
                // the image and need several rounds to return after a reversal.
                ex[e] = xi;
                clamped = true;
            }
            if (yi < 0 || yi > height - 1) {
                yi = std::max(0, std::min(yi, height - 1));
                ey[e] = yi;
                clamped = true;
            }
            lineNow[2 * e] = xi;
            lineNow[2 * e + 1] = yi;
        }
        // Clamped rounds are counted over the whole search, not in a row; the fifth one ends it
        // with the clamped line committed.
        if (clamped && ++clampCount > 4) {
            lineLost();
            break;
        }
        // 4: the line must stay along its side.
        const int adx = std::abs(lineNow[0] - lineNow[2]), ady = std::abs(lineNow[1] - lineNow[3]);
        if (horizontal ? !(ady < adx + G) : !(adx < ady + G)) {
            lineLost();
            break;
        }
        // 5-7: judge.
        currentState.SetLine(lineNow[0], lineNow[1], lineNow[2], lineNow[3]);
        if (sideIndex >= 0 && sideIndex <= 3) {
            const int a = horizontal ? lineNow[1] : lineNow[0];
            const int b = horizontal ? lineNow[3] : lineNow[2];
            motionExtents[sideIndex][0] = std::min(a, b);
            motionExtents[sideIndex][1] = std::max(a, b);
        }
        // In a wide search, rounds that still use the first step size ask for the reduced
        // measurement; any other step size asks for the full one.
        fullMeasurement = !(wideSearch && step == firstStep);
        rotation = 0;
        endHint = -1;
        currentLine.SetEndPoints(lineNow[0], lineNow[1], lineNow[2], lineNow[3]);
        ProcessProbeLine();
        const LineColourCounts& in = currentState.inner;
        const LineColourCounts& out = currentState.outer;
        // 8: full-line record.
        if (recordFullLines && (in.firstRatio + in.secondRatio) / 2.0f >= 0.9f) {
            fullLineFlags[sideIndex] = true;
            int* kept = longestFullLines[sideIndex];
            // An empty record has the length -1, so the first full line is stored whatever its
            // length; later ones must be strictly longer.
            const double keptLen = kept[0] < 0 ? -1.0 : std::hypot(kept[2] - kept[0], kept[3] - kept[1]);
            if (currentLine.GetLength() > keptLen) std::copy(lineNow, lineNow + 4, kept);
        }
        // 9-10.
        if (round == 1) {
            // Saved before the MaxiCode rule below can change the verdict. CompleteWithCleanLine
            // falls back to this record.
            firstJudgement = currentState;
            firstVerdict = verdict;
            if (verdict == 3) roundLimit = 30;
        }
        maxOuterTransitions[0] = std::max(maxOuterTransitions[0], out.firstTransitions);
        maxOuterTransitions[1] = std::max(maxOuterTransitions[1], out.secondTransitions);
        // 11: MaxiCode.
        if (IsMaxiCodeArea() && (verdict == 3 || (verdict == 1 && rotation == 0)) &&
            (out.firstRatio > 0.15f || out.firstRatio + out.secondRatio > 0.25f)) {
            // The outside still holds too much for an edge, so an accepted or inward verdict is
            // turned into an outward one at one pixel per round. The copy in currentState must
            // agree, because commits and the best state carry it along.
            verdict = 2;
            currentState.verdict = 2;
            step = SignedUnit(step);
        }
        // 12: 1D mode.
        if (oneDMode) {
            if (in.firstRatio + in.secondRatio > 1.6f) {
                CommitCurrentLine();
                break;
            }
            if (verdict == 1 || verdict == 2) {
                // Compares the outer transitions with the highest count seen so far in this
                // search, which already includes this round. A drop from 40 to 3 gives 0.075 and
                // ends the search when both halves are that low; halves that never showed a
                // transition count as 0.
                const float q0 = maxOuterTransitions[0] > 0
                                     ? static_cast<float>(out.firstTransitions) / maxOuterTransitions[0] : 0.0f;
                const float q1 = maxOuterTransitions[1] > 0
                                     ? static_cast<float>(out.secondTransitions) / maxOuterTransitions[1] : 0.0f;
                if (q0 < 0.1f && q1 < 0.1f) {
                    CommitCurrentLine();
                    break;
                }
            }
            if (endHint != -1 && (!codeArea || codeArea->localisationMode != 16)) {
                SweepSideLine(currentState, endHint, sideCode, bestScore, 1.0f, 5, 1, 1);
                break;
            }
        }
        // 13: dispatch.
        bool done = false;
        // Runs before the verdict is handled. If CompleteSide does not finish, the round goes on
        // with the usual handlers.
        if (PreCheckSide()) {
            CompleteSide(done);
            if (done) break;
        }
        if (verdict == 1) {
            FinishSide(done);
        } else if (verdict == 2) {
            if (roundLimit == 30) halving = true;
            if (IsMaxiCodeArea() && ((in.firstRatio < 0.05f && in.secondRatio > 0.15f) ||
                                     (in.secondRatio < 0.05f && in.firstRatio > 0.15f))) {
                // Only one half of the inside has content, so the line is turned in place: the end
                // with the empty half moves inward and the other outward.
                rotation = in.firstRatio < 0.05f ? -1 : 1;
                SetHold();
            } else {
                desiredOutward = true;
                hold = false;
                handlerCode = 2;
            }
        } else if (verdict == 3) {
            StepInward(done);
        } else if (verdict == 4) {
            HandleOtherVerdict(done);
        }
        if (done) break;
        // 14: travel limits.
        if (travelLimits) {
            // Measures each end against the given start position, so the two limits apply
            // separately to the first and the second end.
            const int d0 = static_cast<int>(std::hypot(lineNow[0] - sx1, lineNow[1] - sy1));
            const int d1 = static_cast<int>(std::hypot(lineNow[2] - sx2, lineNow[3] - sy2));
            if (d0 > travelLimits[0] || d1 > travelLimits[1]) {
                if (pivotEnd != -1) {
                    // With one end pivoted, the search stops at the limit and a sweep from the
                    // best state supplies the result. Without a pivot, the line is held below and
                    // may only turn.
                    SweepSideLine(bestState, 0, sideCode, bestScore, 1.0f, 5, 1, 0);
                    break;
                }
                if (d0 > travelLimits[0]) {
                    if (verdict == 2) rotation = 1;
                    else if (verdict == 3) rotation = -1;
                } else {
                    if (verdict == 2) rotation = out.firstRatio > out.secondRatio ? 1 : -1;
                    else if (verdict == 3) rotation = 1;
                }
                SetHold();
            }
        }
        // 15: reversal between moving outward and inward.
        if (convergedRounds > 0 && std::abs(handlerCode - previousHandlerCode) == 1) {
            bool skip = false;
            if (IsMaxiCodeArea()) {
                step = SignedUnit(step);
                if (out.firstRatio < 0.05f && out.secondRatio < 0.05f) {
                    if (in.firstRatio + in.secondRatio > 0.15f) {
                        CommitCurrentLine();
                        break;
                    }
                    skip = true;
                } else if (previousHandlerCode == 3 && handlerCode == 2) {
                    skip = true;
                }
            }
            if (!skip) {
                // The factor and the offset of 0.02 stop nearly empty halves from forcing a turn:
                // 0.30 against 0.10 exceeds 0.17, but 0.02 against 0.01 stays below 0.035.
                if (out.firstRatio > 1.5f * out.secondRatio + 0.02f) {
                    rotation = 1;
                } else if (out.secondRatio > 1.5f * out.firstRatio + 0.02f) {
                    rotation = -1;
                } else if (rotation == 0) {
                    if (in.firstRatio > in.secondRatio) {
                        rotation = 1;
                    } else if (in.secondRatio > in.firstRatio) {
                        rotation = -1;
                    } else {
                        CommitCurrentLine();
                        break;
                    }
                }
                SetHold();
            }
        }
        // 16: oscillation.
        if (rotation != 0 && rotation == -previousRotation &&
            std::fabs(previousInnerRatios[1] - previousInnerRatios[0]) > std::fabs(in.secondRatio - in.firstRatio)) {
            CommitCurrentLine();
            break;
        }
        // 17: round control.
        if (holdRounds > 15 || convergedRounds > roundLimit) {
            CommitCurrentLine();
            break;
        }
        // 18: step control.
        travelled += std::abs(translation);
        if (!stepReduced && travelled > T) {
            stepReduced = true;
            // Happens once per search, when the coarse allowance is used up: a step of 30 becomes
            // 6, and steps up to 9 become 2. The sign is kept.
            step = std::abs(step) <= 9 ? 2 * SignedUnit(step) : step / 5;
        }
        if (hold) {
            ++holdRounds;
        } else {
            // The flip comes before the halving, so a reversal returns by half the last distance:
            // 8 outward is followed by 4 inward. previousOutward is not updated in held rounds, so
            // a change of direction across a hold is still noticed.
            if (desiredOutward != previousOutward) step = -step;
            if (halving) {
                if (step >= -1 && step <= 1) ++convergedRounds;
                else step /= 2;
            }
            translation = step;
            previousOutward = desiredOutward;
        }
        // 19-20.
        previousHandlerCode = handlerCode;
        previousInnerRatios[0] = in.firstRatio;
        previousInnerRatios[1] = in.secondRatio;
        const float c = currentState.Contrast();
        // Only rounds that did not end the search get here. The final line is therefore absent
        // from the best state and is compared with it after the loop.
        if (c > bestScore) {
            bestState = currentState;
            bestVerdict = verdict;
            bestScore = c;
        }
        // 21: rotation unit.
        if (rotation != 0) {
            if (firstNonZeroRotation == 0) firstNonZeroRotation = rotation;
            else if ((rotation > 0) != (firstNonZeroRotation > 0)) unitLocked = true;
        }
        if (unitLocked) rotationUnit = 1;
        rotation *= rotationUnit;
        previousRotation = rotation;
        // 22: outer line full for a long stretch.
        if (out.firstRatio + out.secondRatio > 1.6f) {
            if (fullOuterRounds == 0) fullOuterCandidate = currentState;
            // After ten rounds with a full outside and more than 40 pixels of travel, the line is
            // crossing a dense area rather than nearing an edge, so the first position of that
            // stretch is used. At 4 pixels a round this happens in the eleventh round, at 44.
            if (fullOuterRounds >= 10 && fullOuterSum + std::abs(translation) > 40) {
                CommitState(fullOuterCandidate);
                break;
            }
            fullOuterSum += std::abs(translation);
            ++fullOuterRounds;
        } else {
            fullOuterRounds = 0;
            fullOuterSum = 0;
        }
        // A search is bounded by its hold and converged rounds; this guards the approach.
        if (round > 4096) {
            CommitCurrentLine();
            break;
        }
    }

    // Finishing.
    SideLineState& result = ResultState();
    float W = result.Contrast();
    if (useBest) {
        const float B = bestScore;
        // A final line with verdict 1 gives way only to a best line that also has verdict 1 and
        // leads by more than 1.0. After any other verdict smaller leads suffice: a verdict 1 best
        // line at 0.9 replaces a result at 0.6, since 0.3 exceeds 0.2.
        if ((B > W && verdict != 1) || (bestVerdict == 1 && B - W > 1.0f)) {
            if (B - W > 1.0f || (bestVerdict == 1 && B - W > 0.2f) || (bestVerdict != 1 && B > 0.5f)) {
                // Copied first because the commit may write into bestState itself.
                const SideLineState best = bestState;
                CommitState(best);
                W = B;
            }
        }
    }
    meanInnerRatio = (ResultState().inner.firstRatio + ResultState().inner.secondRatio) / 2.0f;
    {
        const int seg[4] = {outLine.start.x, outLine.start.y, outLine.end.x, outLine.end.y};
        if (GetSegmentBlackRatio(seg) < 0.1f) {
            int moved[4] = {seg[0], seg[1], seg[2], seg[3]};
            // The reverse of the outward sign: a line that is hardly black is moved one pixel
            // inward and judged again. meanInnerRatio keeps its value from before the move, while
            // sideJudgement and contrast describe the moved line.
            const int d = (sideCode & 1) ? -1 : 1;
            for (int e = 0; e < 2; ++e) {
                if (horizontal) moved[2 * e + 1] = std::max(0, std::min(moved[2 * e + 1] + d, height - 1));
                else moved[2 * e] = std::max(0, std::min(moved[2 * e] + d, width - 1));
            }
            currentState.SetLine(moved[0], moved[1], moved[2], moved[3]);
            JudgeSideLine(moved, sideCode, fullMeasurement, farDistance, lightColour);
            CommitCurrentLine();
        }
    }
    sideJudgement = JudgeSide();
    if (contrast) *contrast = ResultState().Contrast();
    if (oneDMode && codeArea && codeArea->moduleSize > 0.0f) {
        // A very long 1D line with weak contrast is given up for the start line; with a module
        // size of 3 this needs a span above 600 pixels. Only the output line goes back, and the
        // result record keeps the line that was found.
        const int span = std::max(std::abs(outLine.end.x - outLine.start.x), std::abs(outLine.end.y - outLine.start.y)) + 1;
        if (W < 0.4f && span > 200.0f * codeArea->moduleSize && (keepStart || W < 0.15f || !sideJudgement))
            outLine.SetEndPoints(sx1, sy1, sx2, sy2);
    }
    // These point at the caller's arguments and must not be used after the search returns.
    outputLine = nullptr;
    startLine = nullptr;
    referenceLine = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// Variants

void PixBoundDetector_1D::ResetThresholds() {
    PixBoundDetector::ResetThresholds();
    limitFlag = codeArea && oneDMode && (codeArea->formatContainer.locatedFormatGroup & 1) != 0 &&
                codeArea->localisationMode != 4;
    if (!limitFlag) return;
    // Takes the shortest edge among the sides whose flag is not set, capped by distanceThreshold,
    // as the scale for the travel limits.
    float m = distanceThreshold;
    // Without a side-flag block no side counts as searched in 1D mode.
    for (int i = 0; i < 4; ++i) {
        if (sideFlags && sideFlags[i]) continue;
        m = std::min(m, codeArea->edges[i].GetLength());
    }
    if (keepStart) {
        // Equal limits leave no room to widen, so the first failed attempt at a clean line goes
        // straight back to the start position.
        step = 1;
        limitA = limitB = 0.25f * m;
    } else {
        // For a shortest edge of 90 the limits are 60.3 and 20.1, which allows two widenings
        // before the fallback.
        limitA = 0.67f * m;
        limitB = limitA / 3.0f;
    }
    if (limitB < 1.0f) limitB = 2.0f;
}

bool PixBoundDetector_1D::PreCheckSide() {
    if (!oneDMode || !limitFlag) return false;
    // Needs the format group to be exactly 1, whereas limitFlag only needs that bit to be set. The
    // one pixel taken off limitB makes this test fire slightly before the limit itself.
    if (codeArea && referenceLine && codeArea->formatContainer.locatedFormatGroup == 1) {
        const VLPoint_<int> mid((referenceLine->start.x + referenceLine->end.x) / 2,
                                (referenceLine->start.y + referenceLine->end.y) / 2);
        if (currentLine.GetPointSide(mid, 1) == 1 && std::fabs(currentLine.GetSignedDistance(mid)) > limitB - 1.0f)
            return true;
    }
    if (!startLine) return false;
    const int d = static_cast<int>(MidpointDistance(*startLine, currentLine));
    return d > limitB;
}

void PixBoundDetector_1D::CompleteSide(bool& done) { CompleteWithCleanLine(done); }

bool PixBoundDetector_PDF417::PreCheckSide() { return limitFlag && PixBoundDetector::PreCheckSide(); }

// Both members start with values that block this test, so it stays off until they are set from
// outside. It does not depend on how far the line has moved.
bool PixBoundDetector_MaxiCode::PreCheckSide() { return limitFlag && limitDistance >= 0.0f; }

void PixBoundDetector_MaxiCode::CompleteSide(bool& done) { CompleteWithCleanLine(done); }

}  // namespace qtx
}  // namespace velorin
