// The per-format direct-scan locators: each confirms one kind of row-scan hit on further
// lines and builds the code area.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/DirectScanLocatorBase.h"

namespace velorin {
namespace qtx {

class QTXQRLocatorBase;

class QTXQRDirectScanLocator : public QTXDirectScanLocatorBase {
public:
    explicit QTXQRDirectScanLocator(QtxImgROI* roi) : QTXDirectScanLocatorBase(roi) {}

    bool LocateFromFinderRow(int row, int startX, int endX);
    // 0 a complete triple, 1 exactly two finders, 2 otherwise.
    int FindOtherFinders(QTXQRLocatorBase& assembly, std::vector<QRPatternRecord>& records, int triple[3]);
    void ClearExcludedSides() { m_excludedSides.clear(); }

    const std::vector<std::vector<int>>* m_excludedRects = nullptr;  // the driver's list; not owned
    std::vector<std::vector<VL_LineSegmentEnhanced>> m_excludedSides;

private:
    void UpdateExcludedSides();
};

// Edge trace of the DataMatrix locator: kind -1 none, 1 solid, 0 clock.
struct DMEdgeTrace {
    int kind = -1;
    VL_LineSegmentEnhanced segment;
};

class QTXDMDirectScanLocator : public QTXDirectScanLocatorBase {
public:
    explicit QTXDMDirectScanLocator(QtxImgROI* roi) : QTXDirectScanLocatorBase(roi) {}

    bool LocateFromClockRow(int row, int startX, int endX, int clockRuns, float moduleSize);
    // direction 0 -x, 1 -y, 2 +x, 3 +y; kind in: 1 solid only, 0 clock only, other both.
    void TraceEdge(int x, int y, DMEdgeTrace& out, int minLength, int maxLength, float moduleSize, int expectedRuns,
                   int direction, int kind, bool endAtModule) const;

    uint8_t m_edgeSides[4] = {0, 0, 0, 0};  // per edge: 0 +y, 1 -y, 2 +x, 3 -x into the symbol
};

class QTXAztecDirectScanLocator : public QTXDirectScanLocatorBase {
public:
    explicit QTXAztecDirectScanLocator(QtxImgROI* roi) : QTXDirectScanLocatorBase(roi) { m_aztecRings = 1; }

    bool LocateFromRingRow(int row, int startX, int endX, int ringKind);
    bool LocateFromRingRun(int row, int startX, int runEndX, const int* ring, int first, float moduleSize,
                           const std::vector<int>& extraRuns, int extraCount);
    bool LocateOnVerticalLine(const VL_LineSegmentEnhanced& segment, float moduleSize);
};

class QTXMaxicodeDirectScanLocator : public QTXDirectScanLocatorBase {
public:
    explicit QTXMaxicodeDirectScanLocator(QtxImgROI* roi) : QTXDirectScanLocatorBase(roi) { m_aztecRings = 0; }

    // The area is left in m_currentArea only: this locator does not compare areas.
    bool LocateOnLine(const VL_LineSegmentEnhanced& segment);
    // The row runs through the bull's-eye; runEndX is not needed.
    bool LocateFromRingRun(int row, int startX, int runEndX, const int* ring, int first, float moduleSize,
                           const std::vector<int>& extraRuns, int extraCount);
    // The square area around the bull's-eye whose last crossing runs from x0, y0 to x1, y1;
    // false for a crossing under 9 pixels.
    bool BuildArea(const VL_LineSegmentEnhanced& crossing);
    // Columns LocateFromRingRun probes for a stretch (for the tests).
    static std::vector<int> RingRunProbeColumns(int startX, const int* ring, int first,
                                                const std::vector<int>& extraRuns, int extraCount);
};

// Row-scan hit kinds of the PDF417 locator (also the aggregator's result codes).
enum PDF417PatternKind {
    kPdf417Start = 2,
    kPdf417Stop = 3,
    kPdf417StartReversed = 4,
    kPdf417StopReversed = 5,
    kPdf417None = 10,
};

class QTXPDF417DirectScanLocator : public QTXDirectScanLocatorBase {
public:
    explicit QTXPDF417DirectScanLocator(QtxImgROI* roi) : QTXDirectScanLocatorBase(roi) {}

    // first: ring index of the oldest of the eight runs; kind is left alone when no pattern fits.
    static void ClassifyStartStop(const int ring[8], int first, int sum, bool reversed, float widestRatio,
                                  int& kind);
    // Mean similarity of the eight runs to the pattern of kind (0 outside 2..5).
    static float ScoreStartStopPattern(const int ring[8], int sum, int first, int kind);
    // [startX, endX]: the pattern on row without its wide element. True when a new area was kept.
    bool LocateFromHit(int kind, int row, int startX, int endX, int wideWidth);
    // Kind of the first pattern on row between left and right, its window written; 10 for none.
    int FindPatternOnRow(int row, int left, int right, int window[2], int firstColour, int wideWidth) const;
    static int FindPatternInPixels(const uint8_t* p, int left, int right, bool leftInside, bool rightInside,
                                   int window[2], int firstColour, int wideWidth);
    bool CheckSidePatterns(QTX_CodeArea& area, int kind) const;
    bool SnapSideToWideBar(QTX_CodeArea& area, int side, int distance, int angle, float expectedWidth) const;
    // False when the area beyond the pattern repeats like a linear code's bars.
    bool CheckOuterSide(const QTX_CodeArea& area, int kind) const;
};

class QTX1DDirectScanLocator : public QTXDirectScanLocatorBase {
public:
    QTX1DDirectScanLocator(QtxImgROI* roi, bool pdf417Requested, bool dataBarRequested)
        : QTXDirectScanLocatorBase(roi), m_pdf417Requested(pdf417Requested), m_dataBarRequested(dataBarRequested) {}

    // 0 when a new area was appended, else 10.
    int LocateFromHit(int row, int startX, int endX, const DirectScanRowHit& hit);
    bool MatchHitOnRow(int row, int left, int right, int window[2], const DirectScanRowHit& hit, bool relaxed,
                       int* widthsOut, int expectedStart, int expectedEnd) const;
    bool CompareLeftRuns(const DirectScanRowHit& hit, int row, int column, const int* ring, int matchWidth,
                         int ringIndex) const;
    bool FindRowEnds(int windows[4], const int rows[2], std::vector<std::vector<int>>& out, const int widths[12],
                     int V, uint8_t& reject, bool blackFirst);
    // endUnknown (when given): a side showed code past the pattern, but the lines did not agree
    // where it ends.
    bool FindLineEnds(VLPoint_<int> points[4], std::vector<std::vector<int>>& out, const int widths[12], int V,
                      bool blackFirst, uint8_t& largeCorrection, uint8_t& reject, bool* endUnknown = nullptr);
    // One row of a stacked code measured to both ends from its band (corners TL, TR, BR, BL as
    // x, y pairs); on success the quad, out and m_scanRuns hold the row.
    bool GrowStackedArea(int quad[8], std::vector<std::vector<int>>& out, int V, int tilt);
    // Turns the two rays of a side (corner to border point) by one sweep step.
    static bool RotateRays(int borderPoints[4], const int cornerA[2], const int cornerB[2], int direction,
                           int lastRow, int lastColumn);
    static bool IsRegularRunSet(const std::vector<int>& bars, const std::vector<int>& spaces);
    static float ScoreRunSequence(const std::vector<int>& a, int totalA, const std::vector<int>& b, int totalB);

    bool m_pdf417Requested;
    bool m_dataBarRequested;
    std::vector<std::vector<int>> m_zoneRects;
    std::vector<VL_LineSegmentEnhanced> m_scanRuns;
    int m_regularAreaCount = 0;
    bool m_isStacked = false;
};

}  // namespace qtx
}  // namespace velorin
