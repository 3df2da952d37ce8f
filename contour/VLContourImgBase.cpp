/*
 * Finds the contours of a binary image on demand, computes geometry and nesting facts per contour,
 * and decides when work on an image must stop. GetContourSet searches once and raises
 * m_contoursFound; GetContourInfos then sizes one record per contour, and the Compute methods fill
 * these by contour number and keep the results. The search calls back into IsNeedExiting, which
 * weighs a terminate signal, an external time value and the clock against the budget that
 * ResetBudget sets and ShareBudgetOf copies. A process CPU clock with a replaceable source is
 * provided as well.
 */
#include "contour/VLContourImgBase.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <time.h>
#include <cstdlib>
#include <deque>

#include "geometry/ContourLine.h"
#include "geometry/LineSegment.h"
#include "core/Platform.h"
#include "core/VLLogger.h"

namespace velorin {

namespace {

// Guards the status values of all contour images.
SyncObject& StatusMutex() {
    static SyncObject mutex;
    return mutex;
}

// clock() sums the CPU time of every thread of the process, a system call of several
// microseconds; the stop tests ask for it hundreds of times per image. Each thread re-reads
// it only once 100 us of monotonic time have passed (a cheap vDSO read), so a time limit in
// milliseconds is still met to a fraction of a millisecond.
uint64_t DefaultClockTicks() {
    thread_local int64_t lastReadNs = INT64_MIN;
    thread_local uint64_t lastTicks = 0;
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return static_cast<uint64_t>(std::clock());
    const int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    // The INT64_MIN test has to come first: on a thread's first call, ns minus INT64_MIN would
    // overflow. The last test re-reads if the time ever steps back, when the cached ticks would
    // otherwise stay in use too long.
    if (lastReadNs == INT64_MIN || ns - lastReadNs >= 100000 || ns < lastReadNs) {
        lastTicks = static_cast<uint64_t>(std::clock());
        lastReadNs = ns;
    }
    return lastTicks;
}

// Atomic, so the source can be swapped while other threads read the time. A source has to count in
// units of CLOCKS_PER_SEC, by which GetProcessCpuTimeMsExact divides.
std::atomic<ProcessClockSource> g_clockSource{&DefaultClockTicks};

int32_t ClampToInt(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

}  // namespace

double GetProcessCpuTimeMsExact() {
    // 64-bit ticks scaled in double: no 32-bit wrap after 35 minutes of CPU time.
    return static_cast<double>(g_clockSource.load()()) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
}

int32_t GetProcessCpuTimeMs() { return ClampToInt(static_cast<int64_t>(GetProcessCpuTimeMsExact())); }

void SetProcessClockSource(ProcessClockSource source) { g_clockSource.store(source ? source : &DefaultClockTicks); }

// ---------------------------------------------------------------- records

VLContourInfo::VLContourInfo()
    : depth(-1),
      infoComputed(false),
      sideStates{0, 0, 0, 0},
      sideLengths{-1.0f, 0.0f, 0.0f, 0.0f},
      boundingRect{0, 0, 0, 0},
      excluded(false),
      typeFlags(32),
      upright(false),
      pointCount(-1),
      familyPointCount(-1),
      childPointSum(-1),
      largestChild(-1),
      childCount(-1),
      childArea(-1),
      grandchildPointSum(-1),
      largestGrandchild(-1),
      grandchildCount(-1),
      visitMark(-1),
      elongationClass(-1),
      classifierAngle(-1),
      classifierFlag(true) {
    // The values above mark what is still to be computed, and the methods below test for them: -1
    // in depth, childCount and sideLengths[0], 0 in sideStates, and a width below 1 in
    // boundingRect.
    for (ContourCorner& c : corners) c = ContourCorner{0, 0, 0};
}

// Adds 1 so that both end pixels count: corners at x 10 and 19 on one row give 10. A computed
// length is thus at least 1, which lets sideLengths[0] tell whether the work is done. Lengths are
// not refreshed when corners change, so the corners must be final.
bool VLContourInfo::ComputeSideLengths() {
    if (sideLengths[0] >= 0.0f) return false;
    for (int k = 0; k < 4; ++k) {
        const double dx = corners[(k + 1) % 4].x - corners[k].x;
        const double dy = corners[(k + 1) % 4].y - corners[k].y;
        sideLengths[k] = static_cast<float>(std::sqrt(dx * dx + dy * dy) + 1.0);
    }
    return true;
}

// Averages each pair of opposite sides, computing them first if needed: sides 10, 4, 12, 6 give
// means 11 and 5, so lo is 5 and hi is 11.
void VLContourInfo::GetSideLengthRange(float& lo, float& hi) {
    if (sideLengths[0] == -1.0f) ComputeSideLengths();
    const float a = (sideLengths[0] + sideLengths[2]) / 2;
    const float b = (sideLengths[1] + sideLengths[3]) / 2;
    lo = std::min(a, b);
    hi = std::max(a, b);
}

// ---------------------------------------------------------------- life cycle

VLContourImgBase::VLContourImgBase() {
    VLContourImgBase::ClearContours();
    ResetBudget();
}

VLContourImgBase::VLContourImgBase(const VLContourImgBase& other)
    : VLObjectBase(other) {
    CopyFrom(other);
}

VLContourImgBase& VLContourImgBase::operator=(const VLContourImgBase& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

VLContourImgBase::~VLContourImgBase() {}

// The contour set is shared by reference while m_contourInfos is copied, so both objects see the
// same points but each fills its own records.
void VLContourImgBase::CopyFrom(const VLContourImgBase& other) {
    ShareBudgetOf(other);
    m_binaryImage = other.m_binaryImage;
    m_width = other.m_width;
    m_height = other.m_height;
    m_contourSet = other.m_contourSet;
    m_contourInfos = other.m_contourInfos;
    m_contoursFound = other.m_contoursFound;
    m_contourInfosSized = other.m_contourInfosSized;
    m_exitErrorCode = other.m_exitErrorCode;
}

// Takes a snapshot: a signal or limit set on the owner later does not reach this object.
// m_terminateSignalSet is stored last, so a thread that sees it turn true also sees the signal and
// threshold stored before it.
void VLContourImgBase::ShareBudgetOf(const VLContourImgBase& owner) {
    m_timeOutVal = owner.m_timeOutVal;
    m_algorithmBeginTime = owner.m_algorithmBeginTime;
    m_externalTimeValue.store(owner.m_externalTimeValue.load());
    m_terminateSignal.store(owner.m_terminateSignal.load());
    m_terminateThreshold.store(owner.m_terminateThreshold.load());
    m_terminateSignalSet.store(owner.m_terminateSignalSet.load());
}

void VLContourImgBase::ResetBudget() {
    m_timeOutVal = kNoTimeLimit;
    m_algorithmBeginTime = GetDecodeClockMs();
    m_exitErrorCode = 0;
    m_terminateSignalSet.store(false);
    m_terminateSignal.store(0);
    m_terminateThreshold.store(kNoTimeLimit);
    m_externalTimeValue.store(0);
}

void VLContourImgBase::Reset() {
    ClearContours();
    ResetBudget();
}

void VLContourImgBase::ClearContours() {
    m_binaryImage.Reset();
    m_width = 0;
    m_height = 0;
    m_contourSet.Reset();
    std::vector<VLContourInfo>().swap(m_contourInfos);
    m_contoursFound = false;
    m_contourInfosSized = false;
}

// ---------------------------------------------------------------- contours

ContourptsAndHierarchySet& VLContourImgBase::EnsureContourSet() {
    if (!m_contourSet) m_contourSet = new ContourptsAndHierarchySet();
    return *m_contourSet;
}

std::vector<ContourPoints>& VLContourImgBase::GetContourSet(bool compute) {
    if (!compute || m_contoursFound) return EnsureContourSet().m_contours;

    ContourptsAndHierarchySet& set = EnsureContourSet();
    set.m_contours.clear();
    set.m_hierarchy.clear();
    if (IsLogEnabled(9, 2)) {
        const int64_t now = GetDecodeClockMs();
        VLLogger::GetInstance().Log(
            9, "VLContourImgBase::GetContourSet maxTime %d, currentTime %lld, timeOutVal %d, m_algorithmBeginTime %lld",
            ClampToInt(int64_t(m_timeOutVal) + m_algorithmBeginTime - now), static_cast<long long>(now), m_timeOutVal,
            static_cast<long long>(m_algorithmBeginTime));
    }
    VLContour::FindContours(m_binaryImage.Get(), VLContour::kRetrieveTree, VLContour::kApproxNone, &set.m_contours,
                            &set.m_hierarchy, false, &VLContourImgBase::GetContourSetTimeoutCallback, this);
    // Raised however the search ended. After a stop through the callback the result is kept and
    // not searched again, and m_exitErrorCode holds kErrorRecognitionTimeout.
    m_contoursFound = true;
    if (IsLogEnabled(9, 2))
        VLLogger::GetInstance().Log(9, "ContourSet count %d", static_cast<int>(set.m_contours.size()));
    return set.m_contours;
}

// Starts no search, so GetContourSet has to come first.
std::vector<ContourHierarchyRecord>& VLContourImgBase::GetHierarchy() { return EnsureContourSet().m_hierarchy; }

std::vector<VLContourInfo>& VLContourImgBase::GetContourInfos() {
    // Nothing is sized before a search has run. Clearing before the resize turns each record into
    // a default one, so nothing computed for earlier contours survives.
    if (m_contoursFound && !m_contourInfosSized) {
        m_contourInfos.clear();
        m_contourInfos.resize(m_contourSet ? m_contourSet->m_contours.size() : 0);
        m_contourInfosSized = true;
    }
    return m_contourInfos;
}

void VLContourImgBase::ComputeContourInfo(int i) {
    std::vector<VLContourInfo>& infos = GetContourInfos();
    if (!m_contourSet || i < 0 || static_cast<size_t>(i) >= infos.size() ||
        static_cast<size_t>(i) >= m_contourSet->m_contours.size())
        return;
    ComputeContourInfoFromPoints(m_contourSet->m_contours[static_cast<size_t>(i)], infos[static_cast<size_t>(i)], i,
                                 true, nullptr);
}

// Asks whether contour points crowd against one edge of the bounding box, as they do along a side
// parallel to it. For each axis it counts the points per column or row, then sums the first n and
// the last n bins. Either sum above 0.6 times the extent of that same axis answers true.
bool VLContourImgBase::HasDenseBorder(const VLPoint_<int>& origin, const VLPoint_<int>& extent,
                                      const ContourPoints& points) {
    const int extents[2] = {extent.x, extent.y};
    for (int axis = 0; axis < 2; ++axis) {
        const int E = extents[axis];
        if (E <= 0) continue;
        int stackBins[512];
        std::vector<int> heapBins;
        int* bins = stackBins;
        if (E > 512) {
            heapBins.assign(static_cast<size_t>(E), 0);
            bins = heapBins.data();
        } else {
            std::fill(stackBins, stackBins + E, 0);
        }
        const int o = axis == 0 ? origin.x : origin.y;
        for (const VLPoint_<int>& p : points) {
            const int b = (axis == 0 ? p.x : p.y) - o;
            if (b >= 0 && b < E) ++bins[b];
        }
        // The border band grows slowly with the extent: 30 gives 3 bins, 40 gives 4, and 100 gives
        // 7, where 61 points in the band are enough. The next line keeps n within E when E is 1 or
        // 2.
        int n = std::min(E / 50 + 5, E < 40 ? 3 : E / 10);
        n = std::min(n, E);
        int first = 0, last = 0;
        for (int b = 0; b < n; ++b) first += bins[b];
        for (int b = E - n; b < E; ++b) last += bins[b];
        const float e = static_cast<float>(E);
        if (static_cast<float>(first) / e > 0.6f || static_cast<float>(last) / e > 0.6f) return true;
    }
    return false;
}

// The tolerances grow with the side: a span of 40 gives 10 and 3, a span of 10 gives 2 and 1. The
// stored result is 1 or -1, never 0, so the caller does not test the side again. For an outer
// contour the line runs from the second corner back to the first.
void VLContourImgBase::BuildContourSideLine(const ContourPoints& points, VLContourInfo& record, int side, bool outer) {
    if (side < 0 || side > 3) return;
    const ContourCorner& a = record.corners[side];
    const ContourCorner& b = record.corners[(side + 1) % 4];
    const int length = static_cast<int>(points.size());
    VL_ContourLine line = outer ? VL_ContourLine(VLPoint_<int>(b.x, b.y), VLPoint_<int>(a.x, a.y), b.pointIndex,
                                                 a.pointIndex, length)
                                : VL_ContourLine(VLPoint_<int>(a.x, a.y), VLPoint_<int>(b.x, b.y), a.pointIndex,
                                                 b.pointIndex, length);
    const int span = line.GetPixelSpan();
    const int countTolerance = static_cast<int>(span * 0.25);
    const int distanceTolerance = static_cast<int>(std::max(1.0, span * 0.08));
    record.sideStates[side] = line.QuickStraightnessCheck(points, countTolerance, distanceTolerance, true) ? 1 : -1;
}

// Counts straight sides within 15 degrees of horizontal or vertical and stops at the second, so
// later sides can stay untested. Even depths are outer contours; a depth not yet computed (-1) is
// taken as outer too.
bool VLContourImgBase::HasTwoAxisAlignedStraightSides(const ContourPoints& points, VLContourInfo& record) {
    const bool outer = record.depth == -1 || record.depth % 2 == 0;
    int counting = 0;
    for (int k = 0; k < 4; ++k) {
        if (record.sideStates[k] == 0) BuildContourSideLine(points, record, k, outer);
        const ContourCorner& a = record.corners[k];
        const ContourCorner& b = record.corners[(k + 1) % 4];
        // Modulo 180 treats both directions of a side alike: 350 becomes 170 and counts as near
        // horizontal. 100 counts as near vertical, 120 as neither.
        const int angle = DirectionAngleOf(b.x - a.x, b.y - a.y) % 180;
        if (record.sideStates[k] == 1 && (angle < 16 || angle > 164 || std::abs(angle - 90) < 16)) {
            if (++counting == 2) return true;
        }
    }
    return false;
}

// One pass over the points gathers the extremes, the points nearest the image corners and the
// cells crossed. The contour is then judged upright or not, unless preset decides it: upright ones
// take the points nearest the image corners as their corners, others the extremes. Empty input and
// a record already computed are left alone.
void VLContourImgBase::ComputeContourInfoFromPoints(const ContourPoints& P, VLContourInfo& R, int idx,
                                                    bool collectCells, const bool* preset) {
    if (P.empty() || R.infoComputed) return;
    const int W = m_binaryImage ? m_binaryImage->Cols() : 0;
    const int H = m_binaryImage ? m_binaryImage->Rows() : 0;

    for (ContourCorner& c : R.corners) c = ContourCorner{P[0].x, P[0].y, 0};

    // Extremes k = 0 min x, 1 min y, 2 max x, 3 max y, each with the run
    // [lo, hi] of the other coordinate along it and the indices of its ends.
    int ext[4] = {P[0].x, P[0].y, P[0].x, P[0].y};
    int lo[4] = {P[0].y, P[0].x, P[0].y, P[0].x};
    int hi[4] = {lo[0], lo[1], lo[2], lo[3]};
    int first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};

    const int imageCorners[4][2] = {{0, 0}, {W - 1, 0}, {W - 1, H - 1}, {0, H - 1}};
    int bestDistance[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    ContourCorner nearest[4] = {};

    // Inside the image the corner distances are x + y, W - 1 - (x - y), W + H - 2 - (x + y) and
    // H - 1 + (x - y): the nearest points are the first extremes of x + y and x - y. A point
    // outside sends the distances to the full computation below.
    int64_t minSum = int64_t(P[0].x) + P[0].y, maxSum = minSum, minDiff = int64_t(P[0].x) - P[0].y, maxDiff = minDiff;
    int minSumAt = 0, maxSumAt = 0, minDiffAt = 0, maxDiffAt = 0;
    bool outside = false;

    int prevCellX = 0, prevCellY = 0;
    const int n = static_cast<int>(P.size());
    for (int i = 0; i < n; ++i) {
        const int x = P[static_cast<size_t>(i)].x, y = P[static_cast<size_t>(i)].y;
        if (collectCells) {
            const int cx = x >> 6, cy = y >> 6;
            // A cell is listed on each entry, so a contour that comes back lists it again: x 62,
            // 63, 64, 63 in row 10 gives (0,0), (1,0), (0,0). InsertContourIntoSpatialIndex drops
            // the repeats.
            if (i == 0 || cx != prevCellX || cy != prevCellY) R.blockCells.emplace_back(cx, cy);
            prevCellX = cx;
            prevCellY = cy;
        }
        // The cast turns a negative coordinate into a huge one, so one comparison covers both
        // bounds. Without a binary image W and H are 0 and each point counts as outside.
        outside |= static_cast<unsigned>(x) >= static_cast<unsigned>(W) || static_cast<unsigned>(y) >= static_cast<unsigned>(H);
        const int64_t sum = int64_t(x) + y, diff = int64_t(x) - y;
        if (sum < minSum) minSum = sum, minSumAt = i;
        if (sum > maxSum) maxSum = sum, maxSumAt = i;
        if (diff < minDiff) minDiff = diff, minDiffAt = i;
        if (diff > maxDiff) maxDiff = diff, maxDiffAt = i;
        // Most points lie strictly inside the extremes found so far.
        if (x > ext[0] && x < ext[2] && y > ext[1] && y < ext[3]) continue;
        for (int k = 0; k < 4; ++k) {
            const int c = (k % 2 == 0) ? x : y;
            const int o = (k % 2 == 0) ? y : x;
            // d is how far the point goes beyond extreme k: a positive d starts a new run, zero
            // can only lengthen the present one. With points (5,9), (3,4), (3,8) the left extreme
            // moves from 5 to 3 with run 4..4, which the third point stretches to 4..8.
            const int d = k < 2 ? ext[k] - c : c - ext[k];
            if (d >= 1) {
                ext[k] = c;
                lo[k] = hi[k] = o;
                first[k] = last[k] = i;
            } else if (d == 0) {
                if (o < lo[k]) {
                    lo[k] = o;
                    first[k] = i;
                } else if (o > hi[k]) {
                    hi[k] = o;
                    last[k] = i;
                }
            }
        }
    }
    if (!outside) {
        // Same order as imageCorners: top left, top right, bottom right, bottom left.
        const int at[4] = {minSumAt, maxDiffAt, maxSumAt, minDiffAt};
        for (int m = 0; m < 4; ++m) nearest[m] = ContourCorner{P[at[m]].x, P[at[m]].y, at[m]};
    } else {
        for (int i = 0; i < n; ++i) {
            const int x = P[static_cast<size_t>(i)].x, y = P[static_cast<size_t>(i)].y;
            for (int m = 0; m < 4; ++m) {
                const int64_t dist =
                    std::llabs(int64_t(x) - imageCorners[m][0]) + std::llabs(int64_t(y) - imageCorners[m][1]);
                if (dist < bestDistance[m]) {
                    bestDistance[m] = static_cast<int>(std::min<int64_t>(dist, INT32_MAX));
                    nearest[m] = ContourCorner{x, y, i};
                }
            }
        }
    }

    // Provisional corners, clockwise on screen from the left one: a box from (10,20) to (19,29)
    // gives (10,20), (19,20), (19,29), (10,29). They must be in place before the side tests below,
    // which read them from the record.
    R.corners[0] = ContourCorner{ext[0], lo[0], first[0]};
    R.corners[1] = ContourCorner{hi[1], ext[1], last[1]};
    R.corners[2] = ContourCorner{ext[2], hi[2], last[2]};
    R.corners[3] = ContourCorner{lo[3], ext[3], first[3]};
    const int w = ext[2] - ext[0] + 1, h = ext[3] - ext[1] + 1;
    R.boundingRect = VLRect{ext[0], ext[1], w, h};

    bool upright;
    // The point and side tests run only if the shape does not settle it: a box of 100 by 9 has the
    // ratio 0.09 and is upright at once.
    if (preset) {
        upright = *preset;
    } else if (static_cast<float>(std::min(w, h)) / static_cast<float>(std::max(w, h)) < 0.1f) {
        upright = true;
    } else if (HasDenseBorder(VLPoint_<int>(ext[0], ext[1]), VLPoint_<int>(w, h), P)) {
        upright = true;
    } else if (idx == -1 || !m_contourSet || static_cast<size_t>(idx) >= m_contourSet->m_contours.size() ||
               static_cast<size_t>(idx) >= m_contourInfos.size()) {
        upright = HasTwoAxisAlignedStraightSides(P, R);
    } else {
        upright = HasTwoAxisAlignedStraightSides(m_contourSet->m_contours[static_cast<size_t>(idx)],
                                                 m_contourInfos[static_cast<size_t>(idx)]);
    }

    if (upright) {
        // Corner 0 should be the leftmost of the two left corners. If the one near the bottom left
        // lies further left, numbering starts there, and the order around the contour is kept.
        const int s = nearest[3].x < nearest[0].x ? 3 : 0;
        for (int i = 0; i < 4; ++i) R.corners[i] = nearest[(s + i) % 4];
    } else {
        // A run longer than one pixel is taken as part of the side towards the nearer neighbour,
        // so the corner moves to the end away from it. With the left extreme at x 10, run y 20 to
        // 26, next corner at x 14 and previous at x 30, the corner becomes (10,26). A tie counts
        // the previous corner as nearer. Corners change in place, so later ones are measured
        // against those already moved.
        for (int k = 0; k < 4; ++k) {
            if (lo[k] == hi[k]) continue;
            const bool even = k % 2 == 0;
            const int c = ext[k];
            const ContourCorner& next = R.corners[(k + 1) % 4];
            const ContourCorner& prev = R.corners[(k + 3) % 4];
            const int dNext = std::abs(c - (even ? next.x : next.y));
            const int dPrev = std::abs(c - (even ? prev.x : prev.y));
            bool takeHigh;
            if (dNext < dPrev)
                takeHigh = (k == 0 || k == 3);
            else
                takeHigh = (k == 1 || k == 2);
            const int end = takeHigh ? hi[k] : lo[k];
            const int index = takeHigh ? last[k] : first[k];
            R.corners[k] = even ? ContourCorner{c, end, index} : ContourCorner{end, c, index};
        }
        // Upright contours get their lengths later, when GetSideLengthRange asks for them.
        R.ComputeSideLengths();
    }
    // The side tests above used the provisional corners, so their results are cleared and
    // TestContourSides starts afresh with the final ones.
    for (int& s : R.sideStates) s = 0;
    R.upright = upright;
    R.infoComputed = true;
}

// Needs ComputeContourInfo first, as the corners are all (0,0) until then. Side results stay in
// the record, so a second call tests only sides still open.
bool VLContourImgBase::TestContourSides(int i) {
    std::vector<VLContourInfo>& infos = GetContourInfos();
    if (!m_contourSet || i < 0 || static_cast<size_t>(i) >= infos.size() ||
        static_cast<size_t>(i) >= m_contourSet->m_contours.size())
        return false;
    return HasTwoAxisAlignedStraightSides(m_contourSet->m_contours[static_cast<size_t>(i)],
                                          infos[static_cast<size_t>(i)]);
}

void VLContourImgBase::ComputeContourBoundingRect(int i) {
    std::vector<VLContourInfo>& infos = GetContourInfos();
    if (!m_contourSet || i < 0 || static_cast<size_t>(i) >= infos.size() ||
        static_cast<size_t>(i) >= m_contourSet->m_contours.size())
        return;
    VLContourInfo& r = infos[static_cast<size_t>(i)];
    // A computed box is at least 1 wide, and ComputeContourInfo may have filled it already.
    if (r.boundingRect.width < 1) r.boundingRect = GetBoundingRect(m_contourSet->m_contours[static_cast<size_t>(i)]);
}

// Climbs the parents to a root or a contour of known depth, then writes the depths along the
// chain, so later calls for relatives end early. A parent number past the records leaves the
// depths at -1.
void VLContourImgBase::ComputeContourDepth(int i) {
    std::vector<VLContourInfo>& infos = GetContourInfos();
    if (!m_contourSet) return;
    const std::vector<ContourHierarchyRecord>& h = m_contourSet->m_hierarchy;
    const int count = static_cast<int>(std::min(infos.size(), h.size()));
    if (i < 0 || i >= count || infos[static_cast<size_t>(i)].depth != -1) return;

    int parent = h[static_cast<size_t>(i)][kHierarchyParent];
    if (parent < 0) {
        infos[static_cast<size_t>(i)].depth = 0;
        return;
    }
    std::vector<int> chain(1, i);
    // Bounded by the contour count so that a corrupt parent cycle cannot hang.
    while (static_cast<int>(chain.size()) <= count) {
        if (parent >= count) return;
        if (parent < 0) {
            const int m = static_cast<int>(chain.size());
            // The chain runs from i up to the root: contours 5, 3, 1 get the depths 2, 1, 0.
            for (int k = 0; k < m; ++k) infos[static_cast<size_t>(chain[static_cast<size_t>(k)])].depth = m - 1 - k;
            return;
        }
        chain.push_back(parent);
        if (infos[static_cast<size_t>(parent)].depth != -1) {
            // Works down from the known ancestor, as each depth needs the one above it: if 3 has
            // depth 1, its child 5 gets 2.
            for (int k = static_cast<int>(chain.size()) - 2; k >= 0; --k)
                infos[static_cast<size_t>(chain[static_cast<size_t>(k)])].depth =
                    infos[static_cast<size_t>(chain[static_cast<size_t>(k + 1)])].depth + 1;
            return;
        }
        parent = h[static_cast<size_t>(parent)][kHierarchyParent];
    }
}

// Walks the sibling links both ways from the first child. Siblings 4, 6, 9 with 20, 50 and 30
// points give the sum 100, count 3 and largest child 6; with limit 2, only 4 and 6 count and the
// sum is 70. The result is kept, so the limit of the first call decides.
void VLContourImgBase::ComputeChildSummary(std::vector<VLContourInfo>& records, int i,
                                           const std::vector<ContourPoints>& points,
                                           const std::vector<ContourHierarchyRecord>& hierarchy, int limit) {
    const int count = static_cast<int>(std::min({records.size(), points.size(), hierarchy.size()}));
    if (i < 0 || i >= count) return;
    VLContourInfo& r = records[static_cast<size_t>(i)];
    if (r.childCount != -1) return;

    const int firstChild = hierarchy[static_cast<size_t>(i)][kHierarchyFirstChild];
    if (firstChild < 0 || firstChild >= count) {
        r.childCount = 0;
        r.childPointSum = 0;
        return;
    }
    std::deque<int> queue(1, firstChild);
    int best = static_cast<int>(points[static_cast<size_t>(firstChild)].size());
    int largest = firstChild;
    int64_t sum = 0;
    int visited = 0;
    while (visited < limit && !queue.empty()) {
        const int c = queue.front();
        queue.pop_front();
        VLContourInfo& rc = records[static_cast<size_t>(c)];
        // Neighbours queue each other again through their next and previous links. The mark drops
        // these repeats before they count against the limit; without it the walk would go back and
        // forth.
        if (rc.visitMark == i) continue;
        rc.visitMark = i;
        r.children.push_back(c);
        const int next = hierarchy[static_cast<size_t>(c)][kHierarchyNext];
        const int prev = hierarchy[static_cast<size_t>(c)][kHierarchyPrevious];
        if (next != -1 && next >= 0 && next < count) queue.push_back(next);
        if (prev != -1 && prev >= 0 && prev < count) queue.push_back(prev);
        ++visited;
        const int pc = static_cast<int>(points[static_cast<size_t>(c)].size());
        sum += pc;
        if (pc > best) {
            best = pc;
            largest = c;
        }
    }
    r.childPointSum = ClampToInt(sum);
    r.familyPointCount = ClampToInt(int64_t(r.familyPointCount) + sum);
    r.largestChild = largest;
    r.childCount = static_cast<int32_t>(r.children.size());
}

// ---------------------------------------------------------------- time budget and status

int VLContourImgBase::GetRemainingTime() const {
    // The answer never falls below 1, so it cannot show a used-up budget; IsNeedExiting does that.
    // With begin 1000, limit 500 and clock 1700 the difference is -200 and the answer 1.
    const int64_t left = m_algorithmBeginTime + m_timeOutVal - GetDecodeClockMs();
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(INT32_MAX, left)));
}

void VLContourImgBase::SetTerminateSignal(int value) {
    SyncLock lock(StatusMutex());
    // The stop tests ignore this value until m_terminateSignalSet is true, which is not changed
    // here.
    m_terminateSignal.store(value);
}

void VLContourImgBase::SetTerminateThreshold(int value) {
    SyncLock lock(StatusMutex());
    m_terminateThreshold.store(value);
}

void VLContourImgBase::SetExternalTimeValue(int value) {
    SyncLock lock(StatusMutex());
    m_externalTimeValue.store(value);
}

int VLContourImgBase::GetTerminateSignal() const {
    SyncLock lock(StatusMutex());
    return m_terminateSignal.load();
}

int VLContourImgBase::GetTerminateThreshold() const {
    SyncLock lock(StatusMutex());
    return m_terminateThreshold.load();
}

// Stops on a signal above its threshold, an external time value above the limit, or elapsed time
// above the limit if one is set. The exact clock counts fractions: with limit 500 and begin 1000,
// a clock of 1500.4 stops. A stop is recorded in m_exitErrorCode; a null image never stops.
bool VLContourImgBase::IsNeedExiting(VLContourImgBase* image) {
    if (!image) return false;
    bool stop = false;
    if (image->m_terminateSignalSet.load() && image->GetTerminateSignal() > image->GetTerminateThreshold()) {
        stop = true;
    } else if (image->m_timeOutVal < image->m_externalTimeValue.load()) {
        stop = true;
    } else if (image->m_timeOutVal != kNoTimeLimit &&
               GetDecodeClockMsExact() - static_cast<double>(image->m_algorithmBeginTime) > image->m_timeOutVal) {
        stop = true;
    }
    if (!stop) return false;
    if (IsLogEnabled(9, 2)) VLLogger::GetInstance().Log(9, "IsNeedExiting true");
    image->m_exitErrorCode = kErrorRecognitionTimeout;
    return true;
}

// Makes the first two tests of IsNeedExiting without reading the clock or touching
// m_exitErrorCode, so elapsed time alone does not show here.
bool VLContourImgBase::IsStopRequested() const {
    if (m_terminateSignalSet.load() && GetTerminateSignal() > GetTerminateThreshold()) return true;
    return m_externalTimeValue.load() > m_timeOutVal;
}

bool VLContourImgBase::GetContourSetTimeoutCallback(void* image) {
    // The pointer must have been passed as a VLContourImgBase pointer, as GetContourSet does with
    // this, because a cast from void* makes no adjustment for a derived class.
    return IsNeedExiting(static_cast<VLContourImgBase*>(image));
}

}  // namespace velorin
