/*
 * Ties one binary image to four boundary detectors and to the free side-line functions that
 * measure lines on it. The caller fills in the public settings, such as codeArea, mode and
 * sideIndex, before a search. SearchBoundOnProbeLine then picks a detector to suit the area,
 * copies the settings into it and lets it search. The line judgements get the same image and
 * settings through a view built anew for the call, so both paths work from the same fields.
 */
#include "locate/PixBoundSearcher.h"

#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// A missing region and a region without a binary image both come out as null, which the main
// constructor turns into a width and height of 0.
const VLMatrix* RegionBinaryImage(QtxImgROI* region) {
    return region && region->m_binaryImage ? region->m_binaryImage.Get() : nullptr;
}

}  // namespace

// All four detectors are built at once, though a search uses just one. The image is held as a raw
// pointer and not owned, so it must outlive the searcher.
PixBoundSearcher::PixBoundSearcher(const VLMatrix* img)
    : region(nullptr),
      image(img),
      width(img ? img->Cols() : 0),
      height(img ? img->Rows() : 0),
      sideFlags(nullptr),
      codeArea(nullptr),
      distanceThreshold(9999.0f),
      mode(0),
      sideIndex(-1),
      genericDetector(img),
      oneDDetector(img),
      pdf417Detector(img),
      maxiCodeDetector(img) {
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) sideLines[i][k] = -1;
        sideValues[i] = -1.0f;
        transitionFloors[i] = 0;
    }
}

PixBoundSearcher::PixBoundSearcher(QtxImgROI* roi) : PixBoundSearcher(RegionBinaryImage(roi)) { region = roi; }

SideLineImage PixBoundSearcher::ImageView() const {
    SideLineImage v;
    v.image = image;
    v.width = image ? width : 0;
    v.height = image ? height : 0;
    v.mode = mode;
    v.sideIndex = sideIndex;
    v.transitionFloors = transitionFloors;
    return v;
}

// The order of the tests decides when several fit: group 64 wins over the PDF417 flag, and the
// flag wins over the 1D groups.
PixBoundDetector& PixBoundSearcher::SelectDetector() {
    if (!codeArea) return genericDetector;
    const int32_t group = codeArea->formatContainer.locatedFormatGroup;
    if (group == 64) return maxiCodeDetector;
    if (codeArea->pdf417Flag) return pdf417Detector;
    // The group must have at least one of the bits in 0x23 and no others. 0x21 passes, while 0x41
    // still has 0x40 left after the mask and goes to the generic detector, as does 0.
    if ((group & ~0x23) == 0 && (group & 0x23) != 0) return oneDDetector;
    return genericDetector;
}

bool PixBoundSearcher::SearchBoundOnProbeLine(const VL_LineSegmentEnhanced& startLine, int side, bool wideSearch,
                                              int initialStep, VL_LineSegmentEnhanced& outLine,
                                              float& meanInnerRatio, bool& sideJudgement,
                                              const VL_LineSegmentEnhanced* referenceLine, bool keepStart,
                                              int farDistance, bool oneDMode, int pivotEnd, const int* travelLimits,
                                              float* contrast, bool dataBarFlag) {
    PixBoundDetector& d = SelectDetector();
    // The detector has its own copies of these settings, so they are written before each search;
    // otherwise values from its last use would steer it.
    d.sideIndex = sideIndex;
    d.codeArea = codeArea;
    d.mode = mode;
    d.sideFlags = sideFlags;
    d.distanceThreshold = distanceThreshold;
    for (int i = 0; i < 4; ++i) d.transitionFloors[i] = transitionFloors[i];
    d.SearchBoundOnProbeLine(startLine, side, wideSearch, initialStep, outLine, meanInnerRatio, sideJudgement,
                             referenceLine, keepStart, farDistance, oneDMode, pivotEnd, travelLimits, contrast,
                             dataBarFlag);
    return true;
}

float PixBoundSearcher::SweepSideLine(const int segment[4], int fixedEnd, float innerRatios[2], float outerRatios[2],
                                      int side, float bestScore, float stepFactor, VL_LineSegmentEnhanced& outLine,
                                      int range, int weight, int step) {
    int best[4];
    LineJudgement j;
    bool improved = false;
    const float before = bestScore;
    const float score = sideline::SweepSideLine(ImageView(), segment, fixedEnd, side, bestScore, stepFactor, range,
                                                weight, step, best, &j, nullptr, nullptr);
    // Only a strict gain counts: a sweep that returns 0.8 against a bestScore of 0.8 leaves
    // outLine and the ratios as they were. best and j start without values, so they are read only
    // after a gain.
    improved = score > before;
    if (improved) {
        outLine.SetEndPoints(best[0], best[1], best[2], best[3]);
        if (innerRatios) {
            innerRatios[0] = j.inner.firstRatio;
            innerRatios[1] = j.inner.secondRatio;
        }
        if (outerRatios) {
            outerRatios[0] = j.outer.firstRatio;
            outerRatios[1] = j.outer.secondRatio;
        }
    }
    // The score comes back with or without a gain, so the caller compares it with its own
    // bestScore to learn whether outLine changed.
    return score;
}

float PixBoundSearcher::GetSegmentBlackRatio(const int segment[4], int* runCount) const {
    return sideline::GetSegmentBlackRatio(ImageView(), segment, runCount);
}

bool PixBoundSearcher::FindUniformSegmentBetween(const VL_LineSegmentEnhanced& reference, int target[4],
                                                 bool darkColour) const {
    return sideline::FindUniformSegmentBetween(ImageView(), reference, target, darkColour);
}

void PixBoundSearcher::JudgeSideLine(const int segment[4], int side, bool full, int farDistance, bool lightTarget,
                                     LineJudgement& out) const {
    sideline::JudgeSideLine(ImageView(), segment, side, full, farDistance, lightTarget, out);
}

void PixBoundSearcher::JudgeSideLineByThirds(const int segment[4], int side, bool full, bool lightTarget,
                                             LineJudgement& out) const {
    sideline::JudgeSideLineByThirds(ImageView(), segment, side, full, lightTarget, out);
}

int PixBoundSearcher::CountColourOnPoints(const std::vector<VLPoint_<int>>& points, int first, int end, int colour,
                                          int* transitions) const {
    return sideline::CountColourOnPoints(ImageView(), points, first, end, colour, transitions);
}

std::vector<VLPoint_<int>> PixBoundSearcher::ShiftPointList(const std::vector<VLPoint_<int>>& points, int side,
                                                            int distance) const {
    // No image is passed along, so the points are not held to its bounds here.
    return sideline::ShiftPointList(points, side, distance);
}

bool PixBoundSearcher::IsBusierOutside(const std::vector<VLPoint_<int>>& points, int side) const {
    return sideline::IsBusierOutside(ImageView(), points, side);
}

bool PixBoundSearcher::CountLinePartsAndRuns(const std::vector<VLPoint_<int>>& points, LinePartsAndRuns& out) const {
    return sideline::CountLinePartsAndRuns(ImageView(), points, out);
}

}  // namespace qtx
}  // namespace velorin
