/*
 * Checks the contour holder that scans a binary image once, keeps the contours with their
 * hierarchy, and fills one record per contour on request. The tests draw small dark shapes on
 * white, call GetContourSet(true) to run the scan, and then ask for corners, depth, bounding boxes
 * or child summaries, which are stored in the records and computed once. A second group covers the
 * stop test, which combines a queue signal, an outside time value and the elapsed decode clock.
 * Tests that need exact times replace that clock with a counting fake, which must be installed
 * before the holder is built because construction records the begin time.
 */
#include "contour/VLContourImgBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "tests/imaging/ImagingTestSupport.h"

using namespace velorin;

using velorin::test::WhiteImage;

namespace {

// Both corner points are inclusive, so (2, 2) to (37, 37) fills 36 x 36 pixels.
void Fill(VLMatrix& m, int x0, int y0, int x1, int y1, uint8_t v) {
    cv::rectangle(m.Mat(), cv::Point(x0, y0), cv::Point(x1, y1), cv::Scalar(v), cv::FILLED);
}

// Spins until std::clock has advanced by ms, so processor time is really spent, which a sleep
// would not guarantee. The volatile sink keeps the compiler from dropping the work.
void BurnCpuMs(int ms) {
    const std::clock_t start = std::clock();
    volatile double sink = 0;
    while ((std::clock() - start) * 1000.0 / CLOCKS_PER_SEC < ms) sink = sink + 1.0;
}

// Image holder with the binary image installed as region processing does.
struct ContourImage : VLContourImgBase {
    // Sets the fields directly and does not scan; contours appear with the first
    // GetContourSet(true).
    explicit ContourImage(const VLRef<VLMatrix>& img) {
        m_binaryImage = img;
        m_width = img->Cols();
        m_height = img->Rows();
    }
};

// A dark square with three holes of different sizes, and an island in the largest hole.
VLRef<VLMatrix> SquareWithHoles() {
    // Gives five contours on three nesting levels: the square, its three holes, and the island
    // whose parent is the large hole.
    VLRef<VLMatrix> img = WhiteImage(40, 40);
    Fill(*img, 2, 2, 37, 37, 0);
    Fill(*img, 5, 5, 7, 7, 255);       // small hole
    Fill(*img, 12, 5, 30, 20, 255);    // large hole
    Fill(*img, 18, 10, 22, 14, 0);     // island in the large hole
    Fill(*img, 5, 25, 12, 30, 255);    // middle hole
    return img;
}

}  // namespace

// The scan runs on the first request and its result is kept, so later changes to the image have no
// effect. The records are created with placeholder values that the compute methods replace later.
TEST(ContourImgBaseTest, FindsContoursOnceAndSizesRecords) {
    VLRef<VLMatrix> img = WhiteImage(7, 7);
    Fill(*img, 1, 1, 5, 5, 0);
    img->Mat().at<uint8_t>(3, 3) = 255;
    ContourImage ci(img);

    EXPECT_TRUE(ci.GetContourInfos().empty());
    std::vector<ContourPoints>& contours = ci.GetContourSet(true);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_TRUE(ci.m_contoursFound);
    ASSERT_EQ(ci.GetHierarchy().size(), 2u);
    // The fields are next sibling, previous sibling, first child and parent, with -1 for none: the
    // square has contour 1 as its child, and the hole has contour 0 as its parent.
    EXPECT_EQ(ci.GetHierarchy()[0], (ContourHierarchyRecord{-1, -1, 1, -1}));
    EXPECT_EQ(ci.GetHierarchy()[1], (ContourHierarchyRecord{-1, -1, -1, 0}));

    // A second request does not scan again, even though the image changed.
    img->Mat().at<uint8_t>(3, 3) = 0;
    EXPECT_EQ(ci.GetContourSet(true).size(), 2u);
    // Both forms of the request return a reference to the same stored vector, not a copy.
    EXPECT_EQ(&ci.GetContourSet(false), &contours);

    std::vector<VLContourInfo>& infos = ci.GetContourInfos();
    ASSERT_EQ(infos.size(), 2u);
    // -1 means not yet computed, for depth, side lengths and child count alike. It must stay
    // distinct from 0, which is a valid depth and a valid number of children.
    EXPECT_EQ(infos[0].depth, -1);
    EXPECT_EQ(infos[0].typeFlags, 32u);
    EXPECT_EQ(infos[0].sideLengths[0], -1.0f);
    EXPECT_EQ(infos[0].childCount, -1);
    EXPECT_TRUE(infos[0].classifierFlag);

    // Without any set, the uncomputed request still gives a usable (empty) list.
    ContourImage fresh(img);
    EXPECT_TRUE(fresh.GetContourSet(false).empty());
    EXPECT_TRUE(fresh.GetHierarchy().empty());
    EXPECT_FALSE(fresh.m_contoursFound);
}

// With no image to scan, the set is empty but still counts as found, so callers get a usable list
// and the flag tells them that the request was carried out.
TEST(ContourImgBaseTest, RefusedImageGivesEmptyFoundSet) {
    ContourImage ci(WhiteImage(1, 1));
    ci.m_binaryImage.Reset();
    EXPECT_TRUE(ci.GetContourSet(true).empty());
    EXPECT_TRUE(ci.m_contoursFound);
}

// Each row sets one stop condition just over or exactly at its limit. The comparisons are strict:
// 5 against a threshold of 3 stops, 3 against 3 does not. INT_MAX as the timeout means no limit,
// so even an outside value of 1001 is ignored.
TEST(ContourImgBaseTest, StopTestConditions) {
    struct Case {
        const char* name;
        bool signalSet;
        int signal;
        int threshold;
        int timeOut;
        int external;
        bool expected;
    };
    const Case cases[] = {
        {"defaults", false, 0, INT_MAX, INT_MAX, 0, false},
        {"queue over threshold", true, 5, 3, INT_MAX, 0, true},
        {"queue at threshold", true, 3, 3, INT_MAX, 0, false},
        {"signal not handed in", false, 5, 3, INT_MAX, 0, false},
        {"outside value over timeout", false, 0, INT_MAX, 100, 101, true},
        {"outside value at timeout", false, 0, INT_MAX, 100, 100, false},
        {"outside value without a limit", false, 0, INT_MAX, INT_MAX, 1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContourImage ci(WhiteImage(3, 3));
        // The signal value counts only when this flag is set as well; the fourth row has 5 over 3
        // without it and must not stop.
        ci.m_terminateSignalSet = c.signalSet;
        ci.SetTerminateSignal(c.signal);
        ci.SetTerminateThreshold(c.threshold);
        ci.m_timeOutVal = c.timeOut;
        ci.SetExternalTimeValue(c.external);
        // Without a clock condition the light form agrees and stores nothing.
        EXPECT_EQ(ci.IsStopRequested(), c.expected);
        // The light form has to run before IsNeedExiting, which stores -10026 on a stop and would
        // hide whether the light form had written the code.
        EXPECT_EQ(ci.m_exitErrorCode, 0);
        EXPECT_EQ(VLContourImgBase::IsNeedExiting(&ci), c.expected);
        EXPECT_EQ(ci.m_exitErrorCode, c.expected ? -10026 : 0);
    }
    // The static form accepts a null holder and answers that there is no reason to stop.
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(nullptr));
}

// Runs against the real clock. The budget counts from the begin time taken when the holder is
// built, and Reset has to restart it as well as clear the limits, signal, code and image.
TEST(ContourImgBaseTest, StopTestAnswersTrueAfterTheBudget) {
    ContourImage ci(WhiteImage(3, 3));
    ci.m_timeOutVal = 30;
    const int64_t start = GetDecodeClockMs();
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(&ci));
    while (!VLContourImgBase::IsNeedExiting(&ci)) BurnCpuMs(1);
    EXPECT_GE(GetDecodeClockMs() - ci.m_algorithmBeginTime, 30);
    // start was read after the holder had taken its own begin time, so less than the full 30 ms
    // may have passed since; the bound of 20 leaves room for that gap.
    EXPECT_GE(GetDecodeClockMs() - start, 20);
    EXPECT_EQ(ci.m_exitErrorCode, -10026);
    // A spent budget is reported as 1, not as zero or a negative number.
    EXPECT_EQ(ci.GetRemainingTime(), 1);

    // Reset restarts the budget and clears the status values.
    ci.SetTerminateSignal(9);
    ci.Reset();
    EXPECT_EQ(ci.m_timeOutVal, INT_MAX);
    EXPECT_EQ(ci.m_exitErrorCode, 0);
    EXPECT_EQ(ci.GetTerminateSignal(), 0);
    EXPECT_EQ(ci.GetTerminateThreshold(), INT_MAX);
    EXPECT_FALSE(ci.m_binaryImage);
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(&ci));
    // No limit: close to the largest int minus the elapsed time, without overflow.
    EXPECT_GT(ci.GetRemainingTime(), INT_MAX - 1000);
}

namespace {

// Shared by FakeNs and FakeClock: the fake time in nanoseconds and the number of times it was
// read. Tests also change them directly.
uint64_t g_fakeNs = 0;
int g_clockReads = 0;
uint64_t FakeNs() {
    ++g_clockReads;
    return g_fakeNs;
}

// Installs the counting decode clock for one test.
struct FakeClock {
    // Zeroes the time and the counter before installing the source, so nothing carries over from
    // an earlier test. The destructor takes the fake out again, even when an assertion leaves the
    // test early.
    FakeClock() {
        g_fakeNs = 0;
        g_clockReads = 0;
        SetDecodeClockSource(&FakeNs);
    }
    ~FakeClock() { SetDecodeClockSource(nullptr); }
    // One millisecond is 1e6 nanoseconds, so fractions such as 10.5 ms can be set as well.
    static void SetMs(double ms) { g_fakeNs = static_cast<uint64_t>(ms * 1e6); }
};

}  // namespace

// Elapsed time is compared with its fraction: exactly 100 ms is still within a budget of 100, and
// one nanosecond more ends it. The begin time is fixed at 0, so the fake time equals the elapsed
// time.
TEST(ContourImgBaseTest, StopTestComparesElapsedTimeStrictly) {
    FakeClock clock;
    ContourImage ci(WhiteImage(3, 3));
    ci.m_algorithmBeginTime = 0;
    ci.m_timeOutVal = 100;
    FakeClock::SetMs(100.0);
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(&ci));
    EXPECT_EQ(ci.m_exitErrorCode, 0);
    g_fakeNs += 1;
    EXPECT_TRUE(VLContourImgBase::IsNeedExiting(&ci));
    EXPECT_EQ(ci.m_exitErrorCode, -10026);
    // The light form never looks at the clock and leaves the code alone.
    ci.m_exitErrorCode = 0;
    // The counter is remembered here and compared after the call, which proves that the light form
    // made no clock read although a timeout is set.
    const int reads = g_clockReads;
    EXPECT_FALSE(ci.IsStopRequested());
    EXPECT_EQ(g_clockReads, reads);
    EXPECT_EQ(ci.m_exitErrorCode, 0);

    // No limit: the clock is not read at all.
    ci.m_timeOutVal = INT_MAX;
    FakeClock::SetMs(1e9);
    g_clockReads = 0;
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(&ci));
    EXPECT_EQ(g_clockReads, 0);

    // After a stop, a larger timeout answers false again; the code stays.
    ci.m_timeOutVal = 100;
    // The fake clock still stands at 1e9 ms, over the limit of 100 but under the 2e9 set next. The
    // answer is therefore worked out afresh on each call, while the stored code is not cleared by
    // a later false.
    EXPECT_TRUE(VLContourImgBase::IsNeedExiting(&ci));
    ci.m_timeOutVal = 2000000000;
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(&ci));
    EXPECT_EQ(ci.m_exitErrorCode, -10026);
}

TEST(ContourImgBaseTest, ElapsedTimeDoesNotWrapAtThirtyTwoBits) {
    FakeClock clock;
    // Past 2^31 ms (24.8 days of a monotonic clock) a 32-bit millisecond count would wrap.
    const double expected = 2147483648.0 + 1000.0;
    // The value is 2^31 + 1000 ms, above the largest signed 32-bit integer, so both the begin time
    // and the difference taken from it need a wider type.
    FakeClock::SetMs(expected);
    EXPECT_DOUBLE_EQ(GetDecodeClockMsExact(), expected);
    ContourImage ci(WhiteImage(3, 3));
    EXPECT_EQ(ci.m_algorithmBeginTime, static_cast<int64_t>(expected));
    ci.m_timeOutVal = 10;
    EXPECT_FALSE(VLContourImgBase::IsNeedExiting(&ci));
    // 10.5 ms after the begin time is over the budget of 10, although both readings are above
    // 2^31.
    FakeClock::SetMs(expected + 10.5);
    EXPECT_TRUE(VLContourImgBase::IsNeedExiting(&ci));
}

// A scan cut short still marks the set as found and leaves the stop code behind, so the code is
// what tells an interrupted scan from an image without contours.
TEST(ContourImgBaseTest, ScanStoppedByBudgetKeepsWhatItFound) {
    VLRef<VLMatrix> img = WhiteImage(20, 20);
    Fill(*img, 2, 2, 5, 5, 0);
    ContourImage ci(img);
    ci.m_timeOutVal = 0;
    // The comparison is strict, so a budget of 0 stops only once some time has passed since the
    // holder was built. Without this wait the scan might finish and find the square.
    BurnCpuMs(2);
    EXPECT_TRUE(ci.GetContourSet(true).empty());
    EXPECT_TRUE(ci.m_contoursFound);
    EXPECT_EQ(ci.m_exitErrorCode, -10026);
}

TEST(ContourImgBaseTest, SignalFromAnotherThreadReachesTheStopTest) {
    ContourImage ci(WhiteImage(3, 3));
    ci.SetTerminateThreshold(2);
    std::thread appender([&ci] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The value is stored before the flag, so a reader that sees the flag does not act on the
        // old signal. The threshold is set before the thread starts, and 3 is over 2.
        ci.SetTerminateSignal(3);
        ci.m_terminateSignalSet = true;
    });
    // The deadline keeps the loop from spinning for good if the signal never arrives; the test
    // then fails at the check of stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() < deadline) stopped = VLContourImgBase::IsNeedExiting(&ci);
    // The thread holds a reference to ci, so it has to end before ci goes out of scope.
    appender.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ci.m_exitErrorCode, -10026);
}

// A copy shares the image and the contour set through their references but owns its records, so a
// depth changed in the copy leaves the original at 7. Timeout and signal travel with the copy.
TEST(ContourImgBaseTest, CopySharesImageAndSetAndCopiesRecords) {
    ContourImage ci(SquareWithHoles());
    ci.GetContourSet(true);
    ci.GetContourInfos()[0].depth = 7;
    ci.m_timeOutVal = 1234;
    ci.SetTerminateSignal(4);

    ContourImage copy(ci);
    EXPECT_EQ(copy.m_binaryImage.Get(), ci.m_binaryImage.Get());
    EXPECT_EQ(copy.m_contourSet.Get(), ci.m_contourSet.Get());
    EXPECT_EQ(copy.m_timeOutVal, 1234);
    EXPECT_EQ(copy.GetTerminateSignal(), 4);
    ASSERT_EQ(copy.m_contourInfos.size(), ci.m_contourInfos.size());
    copy.m_contourInfos[0].depth = 1;
    EXPECT_EQ(ci.m_contourInfos[0].depth, 7);

    // Clearing the copy drops its own references and records only; the original still has its set
    // and one record per contour.
    copy.ClearContours();
    EXPECT_FALSE(copy.m_binaryImage);
    EXPECT_FALSE(copy.m_contourSet);
    EXPECT_TRUE(copy.m_contourInfos.empty());
    EXPECT_FALSE(copy.m_contoursFound);
    EXPECT_EQ(copy.m_width, 0);
    EXPECT_EQ(ci.GetContourSet(false).size(), ci.m_contourInfos.size());  // the original keeps its set
}

// Checks how four corners are chosen from a plain point list. Upright shapes list them from top
// left clockwise, tilted ones as leftmost, topmost, rightmost and bottommost point. Each corner
// also keeps the index of its point in the list.
TEST(ContourImgBaseTest, CornerQuadOfPointLists) {
    ContourImage ci(WhiteImage(100, 100));
    struct Case {
        const char* name;
        ContourPoints points;
        bool upright;
        ContourCorner corners[4];
        VLRect rect;
    };
    // A diamond with sides of 45 degrees: corners are the extreme points.
    ContourPoints diamond;
    // Each loop stops one short of the next corner, which the following loop adds, so the 40
    // points hold no duplicates and the corners sit at indexes 0, 10, 20 and 30.
    for (int i = 0; i < 10; ++i) diamond.emplace_back(50 - i, 40 + i);
    for (int i = 0; i < 10; ++i) diamond.emplace_back(40 + i, 50 + i);
    for (int i = 0; i < 10; ++i) diamond.emplace_back(50 + i, 60 - i);
    for (int i = 0; i < 10; ++i) diamond.emplace_back(60 - i, 50 - i);
    ContourPoints run;
    for (int x = 10; x <= 30; ++x) run.emplace_back(x, 7);
    const Case cases[] = {
        {"one point", {{4, 9}}, true, {{4, 9, 0}, {4, 9, 0}, {4, 9, 0}, {4, 9, 0}}, {4, 9, 1, 1}},
        {"horizontal run", run, true, {{10, 7, 0}, {30, 7, 20}, {30, 7, 20}, {10, 7, 0}}, {10, 7, 21, 1}},
        {"diamond", diamond, false, {{40, 50, 10}, {50, 40, 0}, {60, 50, 30}, {50, 60, 20}}, {40, 40, 21, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLContourInfo r;
        // The null last argument lets the points decide whether the shape is upright; a pointer to
        // a bool would override that decision.
        ci.ComputeContourInfoFromPoints(c.points, r, -1, true, nullptr);
        EXPECT_TRUE(r.infoComputed);
        EXPECT_EQ(r.upright, c.upright);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.corners[k].x, c.corners[k].x) << k;
            EXPECT_EQ(r.corners[k].y, c.corners[k].y) << k;
            EXPECT_EQ(r.corners[k].pointIndex, c.corners[k].pointIndex) << k;
            EXPECT_EQ(r.sideStates[k], 0);
        }
        EXPECT_EQ(r.boundingRect.x, c.rect.x);
        EXPECT_EQ(r.boundingRect.y, c.rect.y);
        EXPECT_EQ(r.boundingRect.width, c.rect.width);
        EXPECT_EQ(r.boundingRect.height, c.rect.height);
    }

    // Computed once: a second call with other points changes nothing.
    VLContourInfo r;
    ci.ComputeContourInfoFromPoints(diamond, r, -1, false, nullptr);
    // A side is the straight distance between its corners plus 1: from (40, 50) to (50, 40) that
    // is 14.14 + 1.
    EXPECT_NEAR(r.sideLengths[0], std::sqrt(200.0) + 1, 1e-4);
    float lo = 0, hi = 0;
    r.GetSideLengthRange(lo, hi);
    EXPECT_NEAR(lo, std::sqrt(200.0) + 1, 1e-4);
    EXPECT_FLOAT_EQ(lo, hi);
    // infoComputed is already set, so the run is ignored and the first corner stays at x = 40. The
    // list of block cells is empty because the fourth argument was false.
    ci.ComputeContourInfoFromPoints(run, r, -1, false, nullptr);
    EXPECT_EQ(r.corners[0].x, 40);
    EXPECT_TRUE(r.blockCells.empty());

    // A preset decides the upright flag: corners nearest the image corners,
    // starting from the bottom-left one when it lies further left.
    VLContourInfo preset;
    const bool yes = true;
    ci.ComputeContourInfoFromPoints(diamond, preset, -1, false, &yes);
    EXPECT_TRUE(preset.upright);
    // Distance here is |dx| + |dy|, and the earliest point wins a tie. (50, 40) ties along both
    // upper sides and so takes top left and top right, (50, 60) takes bottom right and (40, 50)
    // bottom left. Since 40 is less than 50, the list starts at bottom left.
    const int nearest[4][3] = {{40, 50, 10}, {50, 40, 0}, {50, 40, 0}, {50, 60, 20}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(preset.corners[k].x, nearest[k][0]) << k;
        EXPECT_EQ(preset.corners[k].y, nearest[k][1]) << k;
        EXPECT_EQ(preset.corners[k].pointIndex, nearest[k][2]) << k;
    }

    // Points off the image measure their true distance: (-10, 20) is 30 from (0, 0), further
    // than (5, 12), though its x + y is smaller.
    const ContourPoints off = {{-10, 20}, {5, 12}, {120, 50}, {90, 95}, {30, 140}};
    VLContourInfo outside;
    ci.ComputeContourInfoFromPoints(off, outside, -1, false, &yes);
    const int offNearest[4][3] = {{5, 12, 1}, {120, 50, 2}, {90, 95, 3}, {30, 140, 4}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(outside.corners[k].x, offNearest[k][0]) << k;
        EXPECT_EQ(outside.corners[k].y, offNearest[k][1]) << k;
        EXPECT_EQ(outside.corners[k].pointIndex, offNearest[k][2]) << k;
    }
}

// Points map to cells of 64 pixels, so x = 63 is in cell 0 and x = 64 in cell 1. A cell is added
// only when it differs from the one before it: repeats in a row merge, but the path's return to
// (0, 0) is listed again.
TEST(ContourImgBaseTest, BlockCellsFollowThePoints) {
    ContourImage ci(WhiteImage(200, 200));
    ContourPoints pts = {{0, 0}, {63, 0}, {64, 0}, {65, 0}, {64, 64}, {63, 63}, {0, 1}};
    VLContourInfo r;
    ci.ComputeContourInfoFromPoints(pts, r, -1, true, nullptr);
    const std::vector<VLPoint_<int>> expected = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    EXPECT_EQ(r.blockCells, expected);
}

TEST(ContourImgBaseTest, TracedRectangleIsUprightWithStraightSides) {
    VLRef<VLMatrix> img = WhiteImage(60, 80);
    Fill(*img, 10, 12, 69, 41, 0);  // 60 x 30
    ContourImage ci(img);
    ASSERT_EQ(ci.GetContourSet(true).size(), 1u);
    ci.ComputeContourInfo(0);
    const VLContourInfo& r = ci.GetContourInfos()[0];
    ASSERT_TRUE(r.infoComputed);
    EXPECT_TRUE(r.upright);
    const int expected[4][2] = {{10, 12}, {69, 12}, {69, 41}, {10, 41}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.corners[k].x, expected[k][0]) << k;
        EXPECT_EQ(r.corners[k].y, expected[k][1]) << k;
        // The index refers to the traced contour, so the stored set has to keep its point order
        // for as long as the records are used.
        const VLPoint_<int>& p = ci.GetContourSet(false)[0][static_cast<size_t>(r.corners[k].pointIndex)];
        EXPECT_EQ(p.x, expected[k][0]);  // the index names the corner's own point
        EXPECT_EQ(p.y, expected[k][1]);
    }
    // The test stops at the second straight axis-aligned side.
    EXPECT_TRUE(ci.TestContourSides(0));
    // Sides 0 and 1 are marked straight and already decide the answer; sides 2 and 3 keep 0, which
    // here means not examined, not crooked.
    const int states[4] = {1, 1, 0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ci.GetContourInfos()[0].sideStates[k], states[k]) << k;

    ci.ComputeContourBoundingRect(0);  // already set by the corner quad
    EXPECT_EQ(ci.GetContourInfos()[0].boundingRect.width, 60);
    EXPECT_EQ(ci.GetContourInfos()[0].boundingRect.height, 30);
}

// The sides run at 45 degrees, so however straight they are, they cannot supply the axis-aligned
// sides that the test needs. The corner order is left, top, right, bottom, and the check reads
// just the extreme coordinate of each.
TEST(ContourImgBaseTest, DiamondSidesDoNotCountAsAxisAligned) {
    VLRef<VLMatrix> img = WhiteImage(60, 60);
    std::vector<cv::Point> diamond = {{30, 8}, {52, 30}, {30, 52}, {8, 30}};
    cv::fillConvexPoly(img->Mat(), diamond, cv::Scalar(0));
    ContourImage ci(img);
    ASSERT_EQ(ci.GetContourSet(true).size(), 1u);
    ci.ComputeContourInfo(0);
    const VLContourInfo& r = ci.GetContourInfos()[0];
    EXPECT_FALSE(r.upright);
    EXPECT_EQ(r.corners[0].x, 8);
    EXPECT_EQ(r.corners[1].y, 8);
    EXPECT_EQ(r.corners[2].x, 52);
    EXPECT_EQ(r.corners[3].y, 52);
    EXPECT_FALSE(ci.TestContourSides(0));
}

TEST(ContourImgBaseTest, DepthAndBoundingRect) {
    ContourImage ci(SquareWithHoles());
    const std::vector<ContourPoints>& contours = ci.GetContourSet(true);
    const std::vector<ContourHierarchyRecord>& h = ci.GetHierarchy();
    ASSERT_EQ(contours.size(), 5u);
    int island = -1;
    // Picks the contour whose parent has a parent too. In this image that is the island alone,
    // wherever the scan happened to number it.
    for (int i = 0; i < 5; ++i)
        if (h[static_cast<size_t>(i)][kHierarchyParent] >= 0 &&
            h[static_cast<size_t>(h[static_cast<size_t>(i)][kHierarchyParent])][kHierarchyParent] >= 0)
            island = i;
    ASSERT_GE(island, 0);

    // The deepest contour first: its ancestors get their depths on the way.
    ci.ComputeContourDepth(island);
    std::vector<VLContourInfo>& infos = ci.GetContourInfos();
    EXPECT_EQ(infos[static_cast<size_t>(island)].depth, 2);
    const int hole = h[static_cast<size_t>(island)][kHierarchyParent];
    EXPECT_EQ(infos[static_cast<size_t>(hole)].depth, 1);
    EXPECT_EQ(infos[0].depth, 0);
    // Asking again for a known depth must not change it, and the two holes that are not ancestors
    // of the island get their depth of 1 here.
    for (int i = 0; i < 5; ++i) {
        ci.ComputeContourDepth(i);
        EXPECT_EQ(infos[static_cast<size_t>(i)].depth, i == 0 ? 0 : (i == island ? 2 : 1));
    }

    // The box can be had without computing the corners first: the island covers x from 18 to 22,
    // which is 5 wide.
    ci.ComputeContourBoundingRect(island);
    EXPECT_EQ(infos[static_cast<size_t>(island)].boundingRect.x, 18);
    EXPECT_EQ(infos[static_cast<size_t>(island)].boundingRect.width, 5);
}

// The summary is checked against a separate walk over the sibling links. The method is static and
// works on the record list it is given, so the test can use copies and leave the holder's own
// records untouched.
TEST(ContourImgBaseTest, ChildSummary) {
    ContourImage ci(SquareWithHoles());
    const std::vector<ContourPoints>& contours = ci.GetContourSet(true);
    const std::vector<ContourHierarchyRecord>& h = ci.GetHierarchy();
    std::vector<VLContourInfo> all = ci.GetContourInfos();
    ASSERT_EQ(all.size(), 5u);

    // Reference: the direct children of the outer square.
    int sum = 0, largest = -1, best = -1, childCount = 0;
    for (int c = h[0][kHierarchyFirstChild]; c != -1; c = h[static_cast<size_t>(c)][kHierarchyNext]) {
        const int n = static_cast<int>(contours[static_cast<size_t>(c)].size());
        sum += n;
        ++childCount;
        // The strict comparison keeps the first of equally long children; the three holes differ
        // in size, so the expected index does not depend on a tie.
        if (n > best) {
            best = n;
            largest = c;
        }
    }
    ASSERT_EQ(childCount, 3);

    // Starts from 100 to show that the children's points are added to the family count already
    // there, not stored over it.
    all[0].familyPointCount = 100;
    VLContourImgBase::ComputeChildSummary(all, 0, contours, h, INT_MAX);
    EXPECT_EQ(all[0].childCount, 3);
    EXPECT_EQ(all[0].childPointSum, sum);
    EXPECT_EQ(all[0].familyPointCount, 100 + sum);
    EXPECT_EQ(all[0].largestChild, largest);
    EXPECT_EQ(all[0].children.size(), 3u);
    VLContourImgBase::ComputeChildSummary(all, 0, contours, h, INT_MAX);  // computed once
    EXPECT_EQ(all[0].children.size(), 3u);

    std::vector<VLContourInfo> one = ci.GetContourInfos();
    // A limit of 1 takes just the first child in sibling order, whatever its size. The family
    // count is still at its initial -1, so it ends at that child's number of points less one.
    VLContourImgBase::ComputeChildSummary(one, 0, contours, h, 1);
    ASSERT_EQ(one[0].childCount, 1);
    EXPECT_EQ(one[0].children[0], h[0][kHierarchyFirstChild]);
    EXPECT_EQ(one[0].familyPointCount, -1 + static_cast<int>(contours[static_cast<size_t>(one[0].children[0])].size()));

    // A contour without children.
    int island = -1;
    // The last contour without a child wins, which may be a hole and not the island; either one
    // serves, as the checks need only an empty child list.
    for (int i = 0; i < 5; ++i)
        if (h[static_cast<size_t>(i)][kHierarchyFirstChild] == -1) island = i;
    ASSERT_GE(island, 0);
    VLContourImgBase::ComputeChildSummary(one, island, contours, h, INT_MAX);
    // 0 now says that the children were counted and there are none, unlike the initial -1, while
    // largestChild stays at -1 because there is no index to name.
    EXPECT_EQ(one[static_cast<size_t>(island)].childCount, 0);
    EXPECT_EQ(one[static_cast<size_t>(island)].childPointSum, 0);
    EXPECT_EQ(one[static_cast<size_t>(island)].largestChild, -1);
}
