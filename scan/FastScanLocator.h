// The one-dimensional fast scan: finds linear codes on the grey image without contours. A few
// scheduled rows are binarized on their own, stretches of bar-like runs are confirmed on rows
// above and below, and each confirmed stretch becomes a candidate with a quadrilateral, a bar
// slope, a module size and a confidence. A label map remembers what was found so that later
// seeds and the driver's final pass do not find the same code twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "imaging/VLMatrix.h"
#include "params/ModeEntries.h"
#include "scan/DirectScanLocatorBase.h"

namespace velorin {
namespace qtx {

// Label map values: free, covered by entry k (0..kLastCoveredLabel), margin of entry c (0xFFFE - c).
constexpr uint16_t kFreeLabel = 0xFFFF;
constexpr uint16_t kLastCoveredLabel = 0x7FFE;
constexpr uint16_t kFirstMarginLabel = 0x8000;

struct FastScanSeed {
    int start = 0;  // first run of the last regular window
    int line = 0;   // line of the bundle, 0..2
    int count = 0;  // consecutive regular windows
};

struct FastScanLine {
    std::vector<ProbeLineRun> runs;
    int first = 0;         // first code run on this line
    int last = 0;          // last code run on this line
    int codePosition = 0;  // index in the code runs of this line's first code run
    int misses = 0;
    bool tried = false;
};

using FastScanLineGroup = std::map<int, FastScanLine>;

struct FastScanCandidate {
    std::vector<int> codeWidths;
    std::vector<FastScanLine> startLines;
    std::vector<FastScanLine> endLines;
    std::vector<ProbeLineRun> codeRuns;
    VLRef<QTX_CodeArea> area;
    std::vector<ProbeLineRun> lineRuns[3];  // middle, upper, lower
    bool consumed = false;
    int centreRow = 0;
    float slope = 0.0f;  // pixels a bar moves right per row upwards
    float moduleSize = 1.0f;
    float confidence = -1.0f;
};

// One line the fast scan looks at: a span first..end-1 of a row, or a pixel path.
struct FastScanLineRef {
    int row = 0;
    int first = 0;
    int end = 0;
    const std::vector<VLPoint_<int>>* points = nullptr;

    int Count() const { return points ? static_cast<int>(points->size()) : (end > first ? end - first : 0); }
    int X(int i) const { return points ? (*points)[static_cast<size_t>(i)].x : first + i; }
    int Y(int i) const { return points ? (*points)[static_cast<size_t>(i)].y : row; }
};

// Run windows and the row schedule.
bool IsRegularRunWindow(const int widths[8]);
// widest receives the index of the window's widest run.
bool IsDominantRunWindow(const std::vector<ProbeLineRun>& runs, int first, int* widest);
std::vector<int> BuildScanRowSchedule(int height, int scanStride, int* bundleStride);
int RowAlignmentStep(int height);

// A candidate's side edges (corners 1-2 and 0-3) lean within 30 whole degrees of the bars' slope
// and of each other; flat edges (no row between their ends) fail.
bool SideEdgesLeanLikeBars(const VLPoint_<int> q[4], float slope);

// Width-sequence comparison: (score 0..1, scale).
std::pair<float, float> CompareRunWidths(const int* reference, const int* candidate, int start, bool noScaleCheck,
                                         int count);
float CompareMergedRunWidths(const int* reference, int referenceCount, const int* candidate, int candidateCount,
                             int start, int referenceColour, int candidateColour);
int FindMatchingRunWindow(const std::vector<ProbeLineRun>& target, const std::vector<ProbeLineRun>& reference,
                          int referenceStart, bool noScaleCheck, bool explicitRow, float slope, int rowDifference);
// One score 0..100 per run position of three lines holding the same number of runs.
std::vector<float> ComputeLineConsistencyScores(const std::vector<ProbeLineRun> lines[3]);

// Runs of equal value along a line of 0/255 values.
std::vector<ProbeLineRun> ExtractRunsFromValues(const std::vector<uint8_t>& values, const FastScanLineRef& line);
// The barcode-like stretch of runs around column c (empty when none).
std::vector<ProbeLineRun> ExtractCodeSpanFromRuns(const std::vector<ProbeLineRun>& runs, int centreColumn);

// The area rebuilt from lines along the bars through corners 0 and 2 and across them through
// corners 1 and 3, clamped to the image; the first two corners are the upper edge.
void BuildSlopeAlignedQuad(const VLPoint_<int> corners[4], float slope, int cols, int rows, VLPoint_<int> out[4]);

class FastScanLocator : public QTXDirectScanLocatorBase {
public:
    // In the turned pass grey is still the unturned image; rows of the scanned image are filled
    // from it on first use.
    FastScanLocator(QtxImgROI* region, const BinarizationModeEntry& binarization, int scanStride,
                    const VLRef<VLMatrix>& grey, bool turned);
    ~FastScanLocator() override;

    void MaskDecodedArea(const VLPoint_<int> corners[4]);
    bool LocateNext(VLMatrix& scanImage, std::vector<FastScanSeed>& seeds,
                    const std::vector<FastScanCandidate>& candidates, FastScanCandidate& candidate, int& seedIndex,
                    std::vector<ProbeLineRun> lineRuns[3], bool& more);
    static void GetLineRunWidths(const FastScanCandidate& candidate, std::vector<std::vector<int>>& widths,
                                 std::vector<int>& sums);
    bool IsCoveredByLaterArea(const FastScanCandidate& candidate, int firstLater,
                              const std::vector<FastScanCandidate>& candidates) const;
    void LabelCandidateArea(VLMatrix& scanImage, FastScanCandidate& candidate, int& labelCounter, bool finalPass);

    // Seeds of one line: two or more regular 8-run windows in a row.
    static void FindSeeds(const std::vector<ProbeLineRun>& runs, int line, std::vector<FastScanSeed>& seeds);
    // Half window of the local-mean threshold of a line of count pixels (given <= 0: the default).
    int HalfWindow(int given, int count) const;

    // Scan lines (row span or path).
    void BinarizeScanLine(const FastScanLineRef& line, VLMatrix* targetMatrix, std::vector<uint8_t>* targetLine,
                          int halfWindow);
    std::vector<ProbeLineRun> ExtractLineRuns(const FastScanLineRef& line) const;  // from matrix A
    void CombineBinarizations(const FastScanLineRef& line, float moduleSize);        // A and B into C
    std::vector<ProbeLineRun> ScanRefinedLine(const FastScanLineRef& line, float moduleSize, int centreColumn,
                                              int halfWindow);
    // Runs of the line after the refined binarization (A, B, C) without the span cut.
    std::vector<ProbeLineRun> RefinedLineRuns(const FastScanLineRef& line, float moduleSize, int halfWindow);
    bool VerifySeedAcrossRows(const std::vector<ProbeLineRun>& seedRuns, int centre, QTX_CodeArea& area);
    bool BuildCandidate(QTX_CodeArea& seedArea, FastScanCandidate& candidate,
                        const std::vector<FastScanCandidate>& candidates);

    uint16_t Label(int x, int y) const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int AlignmentStep() const { return m_align; }
    const std::vector<int>& Schedule() const { return m_schedule; }
    int BundleStride() const { return m_bundleStride; }
    const BinarizationModeEntry& Binarization() const { return m_binarization; }
    const VLMatrix& MatrixA() const { return *m_matrixA; }
    const std::vector<uint8_t>& LineC() const { return m_lineC; }
    void SetScanImage(VLMatrix* image) { m_scan = image; }

    // The driver's fallback switch: no locator step reads it.
    int32_t lowCoverageCount = 0;
    bool fallbackMode = false;
    int32_t fallbackWindow = 0;

private:
    int AlignDown(int row) const { return row < 0 ? 0 : row - row % m_align; }
    int AlignUp(int row) const { return row % m_align ? row + m_align - row % m_align : row; }
    int LastAlignedRow() const { return AlignDown(m_height - 1); }
    bool IsSeedCovered(const std::vector<ProbeLineRun>& runs, const FastScanSeed& seed) const;
    bool IsStopped() const;
    void FillTurnedRow(int row);
    void FillTurnedPoints(const std::vector<VLPoint_<int>>& points);
    uint8_t Grey(int x, int y) const { return m_scan->Ptr<uint8_t>(y)[x]; }
    void SetLabel(int x, int y, uint16_t value) { m_labels->Ptr<uint16_t>(y)[x] = value; }

    // Candidate construction.
    bool IsSpanLabelled(const std::vector<ProbeLineRun>& span, int probe,
                        const std::vector<FastScanCandidate>& candidates) const;
    bool IsDuplicateCandidate(const FastScanCandidate& candidate,
                              const std::vector<FastScanCandidate>& candidates) const;
    bool IsNonBarcodeRunHistogram(const std::vector<ProbeLineRun>& runs, QTX_CodeArea& area, float moduleSize) const;
    void GrowAreaVertically(FastScanCandidate& candidate, VLPoint_<int> quad[4], int halfWindow, int factor);
    std::vector<ProbeLineRun> ScanRow(int row, float moduleSize, int centreColumn, int halfWindow);

    friend class FastScanEndTracer;
    friend class FastScanAreaLabeller;

    BinarizationModeEntry m_binarization;
    std::vector<int> m_schedule;
    int m_scanStride;
    int m_bundleStride = 0;
    int m_schedulePosition = 0;
    VLRef<VLMatrix> m_matrixA;
    std::vector<uint8_t> m_lineB;  // B and C hold one line at a time
    std::vector<uint8_t> m_lineC;
    VLRef<VLMatrix> m_grey;
    VLRef<VLMatrix> m_labels;
    bool m_turned;
    std::vector<char> m_turnedRows;
    std::vector<char> m_binarizedRows;
    std::vector<uint8_t> m_lineBuffer;
    VLMatrix* m_scan = nullptr;
    int m_width;
    int m_height;
    int m_align;
};

}  // namespace qtx
}  // namespace velorin
