// DataBar and DataBar Expanded finder patterns found on parallel probe lines
// across a located area, linked across lines and confirmed as finder records.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// The nine finder patterns of DataBar (Omnidirectional, Truncated, Stacked), in modules.
extern const int kDataBarFinders[9][5];

// Kind 0 runs across the area; kinds 1 and 2 lie over the zone where the symbol
// starts or ends. The offsets map kind-1 and kind-2 sample indices onto kind 0.
struct ProbeLineTriple {
    std::shared_ptr<VL_BinaryImageProbeLine> lines[3];
    int32_t offsets[2] = {0, 0};
};

// Edges 0 and 2 run along the probe lines; lines start on edge 3.
struct DataBarScanArea {
    const VLMatrix* image = nullptr;
    VL_Quad quad;
    int32_t rowCount = 1;
    float height = 0.0f;
    bool runMode = false;
    const VL_Quad* reference = nullptr;  // not owned
    std::vector<ProbeLineTriple> lines;
    std::vector<ProbeLineTriple> areaLines;
    float moduleSize = -1.0f;
    bool stackedKnown = false;

    void Init(const VLMatrix* binaryImage, const VL_Quad& q, bool wideRuns, const VL_Quad* referenceQuad,
              float module);
};

struct DataBarFinderCandidate {
    ProbeLineTriple triple;
    int32_t lineDistance = INT_MAX;
    int32_t firstRun = 0;
    int32_t score = 0;
    bool firstIsSpace = false;
    int32_t unit = 0;
    bool linked = false;
    int32_t widestIndex = 0;
    int32_t widestColour = 0;
    float modulePixels = 0.0f;
    float moduleSamples = 0.0f;
    int32_t table = 0;  // 0 DataBar, 1 Expanded
    int32_t pattern = 0;
    bool reversed = false;
};

using DataBarFinderGroup = std::vector<DataBarFinderCandidate>;

struct FinderRecord {
    int32_t score = 0;
    bool firstIsSpace = false;
    float modulePixels = 0.0f;
    float moduleSamples = 0.0f;
    int32_t startSample = 0;
    int32_t endSample = 0;
    int32_t minDistance = 0;
    int32_t maxDistance = 0;
    int32_t table = 0;
    int32_t pattern = 0;
    bool reversed = false;
    VLPoint_<int> startPoint = VLPoint_<int>(0, 0);
    VLPoint_<int> endPoint = VLPoint_<int>(0, 0);
};

void BuildProbeLines(const DataBarScanArea& area, std::vector<ProbeLineTriple>& lineSet, const VL_Quad& quad);
void CollectFinderGroups(const DataBarScanArea& area, const std::vector<ProbeLineTriple>& lineSet, int kind,
                         std::vector<DataBarFinderGroup>& groups);
bool EvaluateFinderGroup(const DataBarScanArea& area, const DataBarFinderGroup& group, int kind, int& count,
                         int& meanScore, float& meanModulePixels, float& meanModuleSamples);
void ComputeLineDistance(const DataBarScanArea& area, DataBarFinderCandidate& candidate);
bool RecheckGroupInTightArea(const DataBarScanArea& area, const DataBarFinderGroup& group, int kind);
bool FindFinderRecords(const DataBarScanArea& area, const std::vector<ProbeLineTriple>& lineSet, int kind,
                       std::vector<FinderRecord>& records);
bool SearchScanArea(DataBarScanArea& area, std::vector<FinderRecord>& records);
// Lays lines over the zone where the symbol ends (forward) or starts as kind 2 or 1;
// true when at least half the lines were rebuilt.
bool StretchProbeLines(const DataBarScanArea& area, std::vector<ProbeLineTriple>& lineSet, bool forward);
// The span from the first run to the last that RefineRuns would add to a line of five runs or
// more, found without the walk where the line meets the border in the image; false otherwise.
bool SpanToBorderWithoutWalk(const VL_BinaryImageProbeLine& line, int& span);
// The last sample index of a DataBar probe line from a to b when both lie in the image; else -1.
int LastSampleWithoutBuild(const VLMatrix* image, const VLPoint_<int>& a, const VLPoint_<int>& b);
bool FindFinderRecordsOnStretchedLines(DataBarScanArea& area, bool forward, std::vector<FinderRecord>& records);
void FindFinderRecordsInArea(DataBarScanArea& area, const VL_LineSegmentEnhanced& firstEdge,
                             const VL_LineSegmentEnhanced& secondEdge, std::vector<FinderRecord>& records);

// Point at fraction t of the way from a to b, rounded.
VLPoint_<int> LerpPoint(const VLPoint_<int>& a, const VLPoint_<int>& b, float t);
// How well the runs of test repeat those of ref (0..100), as rows of one symbol row do.
int DataBarRunMatchScore(const std::vector<ProbeLineRun>& ref, const std::vector<ProbeLineRun>& test);

// Probe line over the area's image with the settings every DataBar probe uses.
std::shared_ptr<VL_BinaryImageProbeLine> MakeDataBarProbeLine(const VLMatrix* image, const VLPoint_<int>& start,
                                                              const VLPoint_<int>& end, int runMode);

}  // namespace qtx
}  // namespace velorin
