// Base of every image on which contours are searched: the binary image, its
// contour set, lazily filled per-contour records, the decode's time budget and
// the status values read by the engine-wide stop test.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/DecodeClock.h"
#include "core/VLObject.h"
#include "imaging/Contours.h"
#include "contour/QuadWarp.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// Returned by a decode that ran out of its time budget.
constexpr int kErrorRecognitionTimeout = -10026;
// Time limit meaning "no limit".
constexpr int32_t kNoTimeLimit = INT_MAX;

// Processor time of the process in whole milliseconds (truncated).
int32_t GetProcessCpuTimeMs();
// Processor time in milliseconds, untruncated: ticks * 1000 / CLOCKS_PER_SEC.
double GetProcessCpuTimeMsExact();

// Source of the process clock ticks (std::clock by default). Tests install a
// counter to place the clock exactly; null restores the default.
using ProcessClockSource = uint64_t (*)();
void SetProcessClockSource(ProcessClockSource source);

struct ContourCorner {
    int32_t x;
    int32_t y;
    int32_t pointIndex;
};

// Per-contour statistics, each field group filled once and guarded by its
// marker. The classifier fields are owned by the contour classification.
struct VLContourInfo {
    VLContourInfo();

    // Side k = |corner k -> corner k+1| + 1 when the first length is still
    // negative; returns whether it computed.
    bool ComputeSideLengths();
    // Means of the two pairs of opposite sides, smaller first.
    void GetSideLengthRange(float& lo, float& hi);

    int32_t depth;  // -1 unknown
    bool infoComputed;
    ContourCorner corners[4];  // clockwise in image coordinates, corner 0 at the left
    int32_t sideStates[4];     // 0 not tested, 1 straight, -1 not straight
    float sideLengths[4];      // first -1 = not computed
    VLRect boundingRect;       // width < 1 = not computed
    std::vector<VLPoint_<int>> blockCells;  // 64-pixel cells passed (x = column, y = row)
    bool excluded;
    uint32_t typeFlags;
    bool upright;
    int32_t pointCount;
    std::vector<int32_t> children;
    int32_t familyPointCount;
    int32_t childPointSum;
    int32_t largestChild;
    int32_t childCount;  // -1 = summary not computed
    int32_t childArea;
    int32_t grandchildPointSum;
    int32_t largestGrandchild;
    int32_t grandchildCount;
    int32_t visitMark;
    int32_t elongationClass;
    int32_t classifierAngle;
    bool classifierFlag;
};

class VLContourImgBase : public VLObjectBase {
public:
    VLContourImgBase();
    // Shares the image and the contour set, copies the records and values.
    VLContourImgBase(const VLContourImgBase& other);
    VLContourImgBase& operator=(const VLContourImgBase& other);
    ~VLContourImgBase() override;

    // Drops the contours and restarts the time budget and status values.
    virtual void Reset();
    // Releases the binary image, the contour set and the records.
    virtual void ClearContours();

    // Point lists of the contour set; with compute, finds the contours first
    // when they are not current. Never dangles: without a set an empty one is
    // made (and not marked found).
    std::vector<ContourPoints>& GetContourSet(bool compute);
    std::vector<ContourHierarchyRecord>& GetHierarchy();
    // One default record per contour, sized once per found set.
    std::vector<VLContourInfo>& GetContourInfos();

    void ComputeContourInfo(int i);
    // Corner quad, bounding rectangle, 64-pixel cells and the upright flag of
    // a point list. contourIndex -1: the list and record are not entries of
    // this image's set. preset, when given, decides the upright flag.
    void ComputeContourInfoFromPoints(const ContourPoints& points, VLContourInfo& record, int contourIndex,
                                      bool collectCells, const bool* preset);
    bool TestContourSides(int i);
    // Tests side k of the record's corner quad for straightness and stores
    // the verdict in sideStates[k].
    static void BuildContourSideLine(const ContourPoints& points, VLContourInfo& record, int side, bool outer);
    static bool HasTwoAxisAlignedStraightSides(const ContourPoints& points, VLContourInfo& record);
    // Whether more than 60% of the points crowd into a band along one side.
    static bool HasDenseBorder(const VLPoint_<int>& origin, const VLPoint_<int>& extent, const ContourPoints& points);
    void ComputeContourBoundingRect(int i);
    void ComputeContourDepth(int i);
    // Breadth-first over the direct children of contour i (at most limit).
    static void ComputeChildSummary(std::vector<VLContourInfo>& records, int i,
                                    const std::vector<ContourPoints>& points,
                                    const std::vector<ContourHierarchyRecord>& hierarchy, int limit);

    // Milliseconds left of the budget, at least 1.
    int GetRemainingTime() const;
    // Puts a scratch image on the decode's budget: time-out, begin time and stop values of
    // the image it works for, so the stop test ends its long loops as it ends the decode's.
    void ShareBudgetOf(const VLContourImgBase& owner);
    void SetTerminateSignal(int value);
    void SetTerminateThreshold(int value);
    void SetExternalTimeValue(int value);
    int GetTerminateSignal() const;
    int GetTerminateThreshold() const;

    // The stop test of every long loop: frame-queue signal over its
    // threshold, outside stop value over the timeout, or time elapsed on the
    // decode clock since the start over the timeout. On true stores -10026 in
    // m_exitErrorCode.
    static bool IsNeedExiting(VLContourImgBase* image);
    // The same frame-queue and outside-value conditions without the clock;
    // neither logs nor stores a code.
    bool IsStopRequested() const;
    // Stop callback of the contour scan; the argument is the image.
    static bool GetContourSetTimeoutCallback(void* image);

    // Status values. Frame decoding writes the signal and the signal-set flag
    // from the thread that appends frames while the decode thread runs the
    // stop test, and region processing stores the threshold directly, so all
    // four are atomic; the setters and getters also take the status mutex.
    std::atomic<int32_t> m_terminateSignal{0};
    std::atomic<int32_t> m_terminateThreshold{kNoTimeLimit};
    std::atomic<int32_t> m_externalTimeValue{0};
    int32_t m_timeOutVal = kNoTimeLimit;
    VLRef<VLMatrix> m_binaryImage;
    int32_t m_width = 0;
    int32_t m_height = 0;
    VLRef<ContourptsAndHierarchySet> m_contourSet;
    std::vector<VLContourInfo> m_contourInfos;
    bool m_contoursFound = false;
    bool m_contourInfosSized = false;
    int64_t m_algorithmBeginTime = 0;  // decode clock, milliseconds
    int32_t m_exitErrorCode = 0;
    std::atomic<bool> m_terminateSignalSet{false};

private:
    void ResetBudget();
    void CopyFrom(const VLContourImgBase& other);
    ContourptsAndHierarchySet& EnsureContourSet();
};

}  // namespace velorin
