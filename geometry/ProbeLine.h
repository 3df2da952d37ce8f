// Lines sampled over binary and grey images: probe points, black and white
// runs, and smoothed grey values.
#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "geometry/LineSegment.h"
#include "geometry/ProbeLineRuns.h"
#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// An 8-bit image with pixels, the only kind probe lines read.
bool UsableImage(const VLMatrix* m);


// One run along a probe line; widths and starts in 1/10000 of the runs' span.
struct ProbeLineRun {
    int32_t runIndex;
    int32_t length;       // samples
    int32_t width;        // -1 until normalised
    int32_t startSample;  // probe point index plus the start offset
    int32_t start;        // -1 until normalised
    int32_t firstX;
    int32_t firstY;
    int32_t colour;  // 0 black, 255 white
    int32_t lastSample;
    int32_t lastX;
    int32_t lastY;
};

// A gap of one or two samples bridged by a neighbour (run mode 2).
struct BridgedGap {
    int32_t sampleIndex;
    int32_t runIndex;
    int32_t x;
    int32_t y;
};

struct BinaryProbeLineParams {
    const VLMatrix* image = nullptr;
    VLPoint_<int> start = VLPoint_<int>(0, 0);
    VLPoint_<int> end = VLPoint_<int>(0, 0);
    int32_t step = 1;
    int32_t runMode = 0;
    bool build = true;
    int32_t runLimit = INT_MAX;  // largest number of runs to store
    int32_t runReserve = 0;
    int32_t startColour = 2;  // 0 / 255: first run of that colour; 2: colour found
    bool dropOpenRun = false;
    int32_t startFraction = 0;
    int32_t endFraction = 10000;
    bool extend = false;
    int32_t voteRule = 0;
    int32_t voteNeighbours = 0;
};

// The runs along row y of an 8-bit image from fromX to toX (either way round, both inside the
// image), as a binary probe line between those points with the default settings finds them.
void SampleRowRuns(const VLMatrix& image, int y, int fromX, int toX, std::vector<ProbeLineRun>& runs);

class VL_ImageProbeLineBase : public VL_LineSegmentEnhanced {
public:
    VL_ImageProbeLineBase() : image(nullptr), startOffset(0), allInside(false) {}

    void InitProbePoints(int step, int neighbourCount, int startFraction, int endFraction);
    bool AreEndsInsideImage() const;

    // 0 or 255; 255 outside the image (or without a usable 8-bit image).
    int PixelColour(int x, int y) const;
    bool IsInsideImage(int x, int y) const;

    const VLMatrix* image;
    int32_t startOffset;
    std::vector<VLPoint_<int>> probePoints;
    std::vector<VLPoint_<int>> neighbourOffsets;
    bool allInside;
};

class VL_BinaryImageProbeLine : public VL_ImageProbeLineBase {
public:
    VL_BinaryImageProbeLine(const BinaryProbeLineParams& params, int weakEdge);
    VL_BinaryImageProbeLine(const VL_BinaryImageProbeLine& other) = default;
    VL_BinaryImageProbeLine& operator=(const VL_BinaryImageProbeLine& other) = default;
    // A growing list of lines moves its lines instead of copying their point and run lists.
    VL_BinaryImageProbeLine(VL_BinaryImageProbeLine&& other) = default;
    VL_BinaryImageProbeLine& operator=(VL_BinaryImageProbeLine&& other) = default;

    // The line of new settings, as if newly constructed; the lists keep their storage.
    void Rebuild(const BinaryProbeLineParams& params, int weakEdge);

    void BuildRuns(int runLimit, bool dropOpenRun);
    void BuildRunsMarkingGaps(int runLimit, bool dropOpenRun);
    void BuildRunsByVote(int runLimit, bool dropOpenRun);
    // Vote colour of a probe point; votes receives the larger vote count.
    int GetVoteColour(const VLPoint_<int>& p, int* votes) const;
    // Run l - 1 absorbs runs l and l + 1 when run l is short against both.
    bool MergeShortRun(size_t l);
    // Runs i - 1, i and i + 1 become one run i - 1 ending where run i + 1 ended.
    static void MergeRunWithNeighbours(std::vector<ProbeLineRun>& runs, size_t i);

    // The total length and the number of the dark runs that BuildRuns (no neighbours, every
    // run, the open one kept) lays on the probe points, found from the points alone.
    void DarkRunTotals(int64_t& length, int& count) const;
    int CountBlackPixels(int from, int to) const;
    float GetBlackRatio();
    void NormalizeRuns(bool dropWhiteEnds);
    void ExtendFirstRunToBorder();
    void RefineRuns(int runLimit);
    void ExtendRunsToBorder(int runLimit);

    // Run analysis.
    static int GetRunMatchScore(const std::vector<ProbeLineRun>& runs, const std::vector<ProbeLineRun>& other,
                                const std::vector<ProbeLineRun>& tested, int minLength, bool endFlag,
                                float positionFactor, float widthFactor);
    int SplitRunWidths(std::vector<int>& listA, std::vector<int>& listB, int& countA, int& countB, int windowStart,
                       int windowEnd) const;
    int GetWidthConsistency(std::vector<int>& listA, std::vector<int>& listB, int countA, int countB,
                            float& mean) const;
    void ClassifyRunWidths(RunWidthClass& result, bool quietZonePenalty) const;
    int GetRunSymmetry(float& mean) const;

    int32_t weakEdge;
    const VLMatrix* binImage;
    int32_t runMode;
    int32_t startColour;
    bool extend;
    bool build;
    std::vector<ProbeLineRun> runs;
    std::vector<int32_t> thirdList;  // filled by the classifiers and 1D readers
    std::vector<BridgedGap> bridgedGaps;
    int32_t step;
    bool dropOpenRun;
    float blackRatio;  // FLT_MIN: not computed
    int32_t voteRule;
    int32_t voteNeighbours;

private:
    void Build(const BinaryProbeLineParams& params);
    void BuildRunsWalk(int runLimit, bool dropOpen, bool bridging, bool markGaps);
    bool BridgedTo(const VLPoint_<int>& p, int colour) const;
    ProbeLineRun MakeRun(int32_t index, size_t firstPoint, size_t lastPoint, int colour) const;
};
static_assert(std::is_nothrow_move_constructible<VL_BinaryImageProbeLine>::value,
              "a vector of probe lines copies them as it grows unless their move cannot throw");

class VL_ScaleImageProbeLine : public VL_ImageProbeLineBase {
public:
    VL_ScaleImageProbeLine(const VLMatrix* grey, const VLPoint_<int>& s, const VLPoint_<int>& e, int neighbourCount);

    void SampleGrayValues();

    const VLMatrix* greyImage;
    VLRef<VLArray<int>> greyValues;  // one mean per probe point, 0 outside
};

// Where the segment's line meets the border of the image: first is the point
// nearer the segment's start. False (outputs untouched) when the line does not
// meet the border in two points.
bool GetLineImageBorderPoints(const VL_LineSegmentEnhanced& segment, const VLMatrix* image, VLPoint_<int>& first,
                              VLPoint_<int>& second);

}  // namespace velorin
