// The PDF417 deblur: a second reading of a PDF417 area whose binarised image did not decode.
// It votes what the earlier attempts on the area measured, and when their codeword votes do not
// decode either, re-measures the upright symbol's columns, row lines and bar edges from grey
// profiles, votes every cell and decodes the grid again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"
#include "matrix/DecoderResult.h"
#include "pdf417/BarcodeMetadata.h"
#include "pdf417/BarcodeValue.h"
#include "pdf417/Codeword.h"
#include "pdf417/CodewordEntry.h"
#include "pdf417/PDF417DecodeInfo.h"
#include "pdf417/PDF417ScanningDecoder.h"
#include "rectify/StandardLization.h"

class CImageParameters;

namespace velorin {
namespace qtx {

// What an earlier PDF417 attempt on the area left behind, and the decode stage's list of them.
typedef zxing::PDF417DecodeInfo PDF417DeblurCandidate;
typedef std::vector<VLRef<VLObjectBase>> PDF417DeblurCandidateList;

// The caller's decoder outputs: the decode info receives the decoder's codeword votes.
struct PDF417DecodeSlots {
    VLRef<zxing::PDF417DecodeInfo> info = VLRef<zxing::PDF417DecodeInfo>(new zxing::PDF417DecodeInfo());
    zxing::pdf417::CodewordList codewords;
};

// Start and stop pattern of the area, the codeword widths measured on them (upright pixels).
struct PDF417PatternRecord {
    uint8_t startFound = 0;
    uint8_t stopFound = 0;
    float startWidth = -1.0f;
    float stopWidth = -1.0f;
};

// A row-line cell: (y, strength). y -1 not placed; strength > 0 edge strength x 10, 0 no edge
// found, -1 placed by estimate, -2 the image border.
typedef std::pair<int, int> RowCell;
struct PDF417RowGrid {
    int lines = 0;
    int columns = 0;
    std::vector<RowCell> cells;
    void Reset(int lineCount, int columnCount, RowCell fill = RowCell(-1, 0)) {
        lines = lineCount;
        columns = columnCount;
        cells.assign(static_cast<size_t>(std::max(0, lineCount)) * std::max(0, columnCount), fill);
    }
    RowCell* Line(int k) { return cells.data() + static_cast<size_t>(k) * columns; }
    const RowCell* Line(int k) const { return cells.data() + static_cast<size_t>(k) * columns; }
};

// The vote cells of a codeword grid and one pointer per row to its first cell.
struct PDF417ValueGrid {
    VLRef<VLArray<zxing::pdf417::BarcodeValue>> cells;
    VLRef<VLArray<zxing::pdf417::BarcodeValue*>> rows;
    // Fresh empty cells, rows x columns (negative counts as 0).
    void Reset(int rowCount, int columnCount) {
        rowCount = std::max(rowCount, 0);
        columnCount = std::max(columnCount, 0);
        rows = VLRef<VLArray<zxing::pdf417::BarcodeValue*>>(new VLArray<zxing::pdf417::BarcodeValue*>(rowCount));
        cells = VLRef<VLArray<zxing::pdf417::BarcodeValue>>(
            new VLArray<zxing::pdf417::BarcodeValue>(rowCount * columnCount));
        for (int r = 0; r < rowCount; ++r) (*rows)[r] = cells->Data() + static_cast<size_t>(r) * columnCount;
    }
};

// Scratch of one codeword cell, reused over a grid.
struct PDF417CellScratch {
    std::vector<float> profile;
    std::vector<float> gradient;
    int cores[8][2];
    int edges[9];
    std::vector<std::vector<float>> candidates = std::vector<std::vector<float>>(9);
    int ambiguity = 0;
    void Resize(int length) {
        profile.assign(static_cast<size_t>(std::max(1, length)), 0.0f);
        gradient.assign(static_cast<size_t>(std::max(1, length)), 0.0f);
    }
    void ClearCandidates() {
        for (auto& list : candidates) list.clear();
        ambiguity = 0;
    }
};

// The 929 patterns of each cluster drawn through a Gaussian blur of sigma modules, kSteps
// samples a module over the codeword's 17 modules, each zero-mean and of unit norm. Stored
// kLanes values side by side, sample by sample, so that one pass over a cell's samples fits
// kLanes patterns at once; the lanes past value 928 hold zeros.
struct PDF417PatternBank {
    static constexpr int kSteps = 4;
    static constexpr int kSamples = 17 * kSteps;
    static constexpr int kShift = 2;  // a cell is matched up to half a module either way
    static constexpr int kLanes = 4;
    static constexpr int kBlocks = (929 + 2 * kLanes - 1) / (2 * kLanes) * 2;  // matched two at a time
    float sigma = -1.0f;
    std::vector<float> patterns;
    void Build(float blur);
    // The kSamples x kLanes samples of values lane .. lane + kLanes - 1 (lane a multiple of kLanes).
    const float* Block(int clusterIndex, int lane) const {
        return patterns.data() + (static_cast<size_t>(clusterIndex) * kBlocks + lane / kLanes) * kSamples * kLanes;
    }
    float At(int clusterIndex, int value, int s) const {
        return Block(clusterIndex, value - value % kLanes)[s * kLanes + value % kLanes];
    }
    // The bank of a blur, built on first use and kept per thread.
    static const PDF417PatternBank& For(float blur);
};

// The best and second-best pattern of a cell and their correlations with its profile.
struct PDF417CellMatch {
    int best = -1;
    int second = -1;
    float fit = -2.0f;
    float secondFit = -2.0f;
};

// Matches a darkness profile (one sample a pixel) whose codeword starts at `origin` against the
// cluster's patterns (0, 3 or 6).
PDF417CellMatch MatchCellProfile(const PDF417PatternBank& bank, int cluster, const float* profile, int count,
                                 float origin, float moduleWidth);
// Darkness (255 - mean grey) of columns x0..x1 over rows y0..y1 - 1; columns off the image repeat
// the border.
void ColumnDarkness(const VLMatrix& image, int y0, int y1, int x0, int x1, std::vector<float>& out);
// The most modules one blurred drawing of elements may span.
constexpr int kMaxDrawnModules = 32;
// Elements (modules, bar first) placed from module `first`, light elsewhere, drawn over `modules`
// modules through a Gaussian blur of sigma modules: PDF417PatternBank::kSteps samples a module,
// zero mean and unit norm. False for a flat drawing or more than kMaxDrawnModules modules.
bool RenderBlurredElements(float sigma, const int* elements, int elementCount, int first, int modules, float* out);
// One such blur worked out once, for drawing many element lists through it.
class PDF417BlurKernel {
public:
    static constexpr int kTaps = 11;  // five modules either side of the sample's own
    explicit PDF417BlurKernel(float sigma);
    // What RenderBlurredElements draws at this kernel's sigma.
    bool Draw(const int* elements, int elementCount, int first, int modules, float* out) const;

private:
    bool m_valid = false;
    float m_taps[PDF417PatternBank::kSteps][kTaps] = {};
};
// Best correlation of such a drawing with a darkness profile (one sample a pixel) whose module 0
// lies at `origin`, the drawing moved up to rangeSteps samples either way; -2 for no fit.
float FitBlurredElements(const float* drawing, int modules, const float* profile, int count, float origin,
                         float moduleWidth, int rangeSteps);
// A darkness profile sampled as the drawings are, over `modules` modules from `origin` and at
// every shift of up to rangeSteps samples either way, each window zero-mean and of unit norm (a
// flat one all zero): one profile is then fitted to many drawings by dot products alone.
struct PDF417ProfileWindows {
    static constexpr int kMaxOffsets = kMaxDrawnModules * PDF417PatternBank::kSteps + 1;
    int samples = 0;  // a window's; 0 when nothing was built
    int offsets = 0;
    int stride = 0;              // offsets rounded up to a multiple of four
    std::vector<float> windows;  // sample-major: sample s of shift o at s * stride + o
    bool Build(const float* profile, int count, float origin, float moduleWidth, int modules, int rangeSteps);
    // The best correlation of a drawing of `samples` samples over the shifts; -2 when none.
    float BestFit(const float* drawing) const;

private:
    // Where the last build read its profile (sample before, fraction to the next), and for what
    // count, origin, module width, modules and range.
    uint32_t m_placeKey[5] = {};
    std::vector<int> m_placeAt;
    std::vector<float> m_placeFraction;
};
// The blur (sigma in modules) whose start or stop pattern, drawn from about `origin` (within two
// modules), fits the darkness profile best; -1 when none fits well.
float MeasurePatternBlur(const float* profile, int count, float origin, float moduleWidth, bool stop);

class PDF417_StandardLization : public All_StandardLization {
public:
    ~PDF417_StandardLization() override = default;
};

// Orderings of small records (true when a strictly precedes b).
struct PeakRecord {
    int first;
    int start;
    int kind;
    float strength;
    int host;
};
bool CompareFourthFloatDesc(const PeakRecord& a, const PeakRecord& b);
bool CompareSecondFloatDesc(const std::pair<int, float>& a, const std::pair<int, float>& b);
bool CompareSecondFloatAsc(const std::pair<int, float>& a, const std::pair<int, float>& b);
bool CompareSecondIntAsc(const std::pair<int, int>& a, const std::pair<int, int>& b);
bool CompareFirstIntDesc(const std::pair<int, int>& a, const std::pair<int, int>& b);

// Mirrored moving sums of radius r (a copy when n < 3 or r < 1).
void BoxSum1D(const float* source, float* destination, int n, int radius);

// One bar or space of a codeword as the module-wise readers fit it.
struct PDFBar {
    int modules;
    float centre;
    float idealStart;  // centre - modules x moduleWidth / 2
    float idealEnd;    // centre + modules x moduleWidth / 2
    int start;         // measured
    int end;
    int adjustments;   // how often the fitting chose this bar; 3 and it is left alone
    float moduleWidth;
    float misfit;
};

// What the module-wise reader learnt of one codeword cell: samples between consecutive
// boundaries, their labels (0 bar, 1 space, 2 undecided) and one settled flag per inner boundary.
struct ModuleLabelRecord {
    bool decided = false;
    std::vector<int> boundaries;
    std::vector<int> labels;
    std::vector<uint8_t> settled;
    std::vector<int> undecided;   // samples left undecided by the thresholds
    std::vector<float> measureA;  // their first measure, the lower threshold last
    std::vector<float> measureB;  // their second measure, the upper threshold last
    int settledCount = 0;
};

// A symbol's codewords assembled from bar records, ready for error correction: rows x data
// columns values (row-major) and the positions whose value is not to be trusted.
struct BarCodewordAssembly {
    VLRef<zxing::pdf417::BarcodeMetadata> metadata;
    int rowOffset = 0;  // symbol row of strip 0 (of the last strip when bottomUp)
    bool bottomUp = false;
    bool pixelWidths = false;  // read from the measured spans, not the module counts
    std::vector<int> values;
    std::vector<int> erasures;
};

class PDF417_Deblur : public VLObjectBase {
public:
    PDF417_Deblur(CImageParameters* settings, zxing::pdf417::PDF417CancelRecord* cancel, VLContourImgBase* stop);
    ~PDF417_Deblur() override;

    // Parameters of the earlier attempts.
    void SetCandidateList(const PDF417DeblurCandidateList* list) { m_candidates = list; }
    void SetReferenceCodewords(const VLRef<zxing::PDF417DecodeInfo>& reference) { m_reference = reference; }
    void VoteCandidateParameters(const PDF417DeblurCandidateList* list, float* score);
    // Rows, columns for the scanning decoder, error-correction level, codeword total.
    void GetVotedParameters(int* rows, int* columns, int* level, int* total) const;
    VLRef<zxing::DecoderResult> DecodeVotedGrid(PDF417DecodeSlots& slots, int rows, int columns, int level);
    // Pours the candidates' codeword votes into a fresh rows x columns grid; false on a stop. With
    // a table width of 0 or more the records taken are those whose cell table is that wide (the
    // Micro PDF417 grids, RAP columns included), else those whose column count fits.
    bool BuildBarcodeValueGrid(PDF417ValueGrid& grid, int rows, int columns, int tableWidth = -1);
    bool CropRotateCodeArea(const VLMatrix& image, const QTX_CodeArea& area, int scale, VLMatrix& out,
                            VLPoint_<float> corners[4]) const;
    // The work image of a run: the candidates' corner points collected into the two side lists
    // (point k goes to list k / 2, or k % 2 with alternateSides), the area cropped upright around
    // them and enlarged when the side codewords w0 + w1 are narrow; w0, w1, the codeword width and
    // the working scale s follow the enlargement, and the side lists set the edge x. False when
    // the crop fails.
    bool PrepareWorkImage(const VLMatrix& grey, const QTX_CodeArea& area, int scale, bool alternateSides,
                          VLMatrix& upright, VLPoint_<float> corners[4], StandardPointList hints[2], float* w0,
                          float* w1, int* s);

    // The run.
    VLRef<zxing::DecoderResult> Run(const VLMatrix& grey, QTX_CodeArea& area, int scale, PDF417DecodeSlots& slots);
    void MedianSideBoundaries(const std::vector<VLPoint_<float>>& left, const std::vector<VLPoint_<float>>& right);
    void ReconcileColumnCount(const PDF417PatternRecord& pattern);

    // Column boundaries.
    bool AnalyseGrayHistogram(const VLMatrix& image, const VLPoint_<float> corners[4],
                              const PDF417PatternRecord& pattern, std::vector<int>& boundaries);

    // Row lines from a voted row count.
    bool ChooseRowCount(const VLMatrix& image, const VLPoint_<float> corners[4], const std::vector<int>& boundaries,
                        std::vector<float>& heights, float* score);
    bool FindTopBottomEdges(const VLMatrix& image, std::vector<float>& w0, std::vector<float>& w1, int r,
                            const std::vector<int>& boundaries, float top, float bottom, float h,
                            PDF417RowGrid& grid, int column, int flags);
    bool FindOuterRowEdge(const VLMatrix& image, RowCell& cell, bool fromTop, std::vector<float>& w0,
                          std::vector<float>& w1, int r, int x0, int x1);
    void SnapToRowEdge(const VLMatrix& image, RowCell& cell, std::vector<float>& w0, std::vector<float>& w1, int r,
                       int x0, int x1) const;
    // The inner lines of column c from both ends towards the middle, a row height apart, each
    // snapped; with a floor, a snap weaker than it keeps its estimate and a failure marks the
    // line from above as estimated.
    void TraceInnerRows(const VLMatrix& image, PDF417RowGrid& grid, int c, int n, float height, int r,
                        const std::vector<int>& boundaries, std::vector<float>& w0, std::vector<float>& w1,
                        const float* minStrength) const;
    void RepairRowLine(PDF417RowGrid& grid, int first, int end, int line, const std::vector<float>& heights, int T,
                       int imageHeight) const;
    // The row grid of `rows` rows over `columns` columns between the corners' top and bottom
    // edges: outer lines searched, inner lines traced from both ends, every line repaired.
    // False when a row is under 1.5 px, a column search fails or a stop is asked for.
    bool TrackRowLines(const VLMatrix& image, const VLPoint_<float> corners[4], const std::vector<int>& boundaries,
                       float score, std::vector<float>& heights, PDF417RowGrid& grid);

    // Row lines from profiles.
    VLRef<zxing::DecoderResult> SegmentRowsByProfiles(VLMatrix& image, const VLPoint_<float> corners[4], int s,
                                                      int callerScale, std::vector<int>& boundaries,
                                                      const PDF417PatternRecord& pattern, PDF417DecodeSlots& slots);
    // The row lines from profiles alone, one grid column per boundary gap; sets rows and rows in
    // use. False when the band, the pitch or the aligned lines do not make a usable grid.
    bool FindRowGridByProfiles(VLMatrix& image, const VLPoint_<float> corners[4], int s, int callerScale,
                               const std::vector<int>& boundaries, const PDF417PatternRecord& pattern,
                               PDF417RowGrid& rowGrid);
    void ComputeRowDifferenceProfiles(const VLMatrix& image, int top, int bottom, const std::vector<int>& boundaries,
                                      std::vector<std::vector<float>>& profiles) const;
    static void SmoothProfiles(const std::vector<std::vector<float>>& profiles, int K, int D, int r,
                               std::vector<std::vector<float>>& smoothed);
    static void FindProfilePeaks(const float* v, int D, std::vector<int>& list, int r, float h);
    static void DropFlatBoundaries(const VLMatrix& image, const std::vector<int>& boundaries, int column, int top,
                                   std::vector<int>& list);
    static bool EstimateRowPitch(const std::vector<std::vector<int>>& lists, int K, int* P);
    static void AddOuterBoundaries(const VLMatrix& image, const VLPoint_<float> corners[4],
                                   const std::vector<int>& boundaries, std::vector<std::vector<int>>& lists, int K,
                                   int P, bool topFlag, bool bottomFlag);
    static void MergeCloseBoundaries(std::vector<std::vector<int>>& lists, int K, int P);
    static int ChooseLaneCount(const std::vector<int>& boundaries, int G, int K, int P);
    bool AlignRowBoundaries(const VLMatrix& image, std::vector<std::vector<int>>& lists, int K, int P, int* G,
                            const std::vector<int>& J, int L, const PDF417PatternRecord& pattern,
                            std::vector<std::vector<int>>& grid, int bandBottom);
    static float TrimmedAverageRowHeight(int K, int G, const std::vector<std::vector<int>>& grid);
    static void FillColumnGapsFromCandidates(const std::vector<int>& candidates, int columnCount, int rowLine,
                                             int tolerance, std::vector<std::vector<int>>& grid);
    static void FillGridHolesFromNeighbours(int columnCount, int rowLineCount, std::vector<std::vector<int>>& grid);
    static void CompleteGridRows(int imageHeight, int columnCount, int rowLineCount, int pitch,
                                 std::vector<std::vector<int>>& grid);

    // Codeword grid.
    VLRef<zxing::DecoderResult> ReadCodewordGrid(VLMatrix& image, std::vector<int>& boundaries,
                                                 const PDF417RowGrid& grid, const PDF417PatternRecord& pattern,
                                                 PDF417DecodeSlots& slots);
    bool ReadRowIndicators(const VLMatrix& image, const std::vector<int>& boundaries, const PDF417RowGrid& grid,
                           bool left, bool right, PDF417CellScratch& cell, float correction,
                           std::vector<float>& narrowBars, std::vector<float>& narrowSpaces, const float* table,
                           int* columns, int* rows, int* level);

    // The symbol's blur in modules, the median over a few rows of the start and stop patterns
    // found; -1 when none fits.
    float MeasureSymbolBlur(const VLMatrix& image, const std::vector<int>& boundaries, const PDF417RowGrid& grid,
                            const PDF417PatternRecord& pattern) const;
    // The cell of column boundaries i, i + 1 between rows y0 and y1 decided by its blurred
    // pattern: the best and, when close, the second pattern of the cluster replace its votes.
    void MatchCodewordCell(const VLMatrix& image, const PDF417PatternBank& bank, const std::vector<int>& boundaries,
                           int i, int y0, int y1, int cluster, zxing::pdf417::BarcodeValue& value) const;

    // One codeword cell.
    int LocateCodewordEdges(const VLMatrix& image, PDF417CellScratch& cell, int rowBegin, int rowEnd,
                            int columnBegin, int columnEnd) const;
    static void FindProfileExtremes(const float* profile, int count, std::vector<int>& list, float threshold);
    static bool ComputeElementCores(std::vector<int>& list, const int edges[9], int cores[8][2],
                                    const float* gradient, const float strengths[9]);
    void CollectEdgeCandidates(PDF417CellScratch& cell, int sampleCount, int extremeCount) const;
    static void PruneExtremes(std::vector<int>& list, const float* profile, const float* gradient, int K,
                              int profileLength);
    static int MeasureElementWidth(const std::vector<int>& list, int index, int direction, const float* gradient);
    static void StepOverRemovedExtremes(const std::vector<int>& list, int index, int steps, int* first, int* second);
    void RecoverHiddenElements(const float* gradient, const float* profile, int edges[9], int cores[8][2],
                               int sampleCount, int extremeCount) const;

    // Edge refinement: cell mode votes into value (pairs null), list mode appends (value, cluster).
    void RefineCodewordEdges(const float* gradient, const int cores[8][2], const float* table,
                             zxing::pdf417::BarcodeValue* value, float correction, int row, const int edges[9],
                             std::vector<float>& narrowBars, std::vector<float>& narrowSpaces,
                             std::vector<std::vector<float>>& candidates, int ambiguity, float* fit,
                             std::vector<std::pair<int, int>>* pairs) const;
    static std::pair<int, float> NearestModuleMultiple(const float* table, float width);

    // Profile tests.
    static int FindSteepestRise(const float* profile, int first, int last);
    static void FindSteepestEdgeRamp(const float* profile, int count, int start, int end, int* result, bool rising);
    static bool HasRowContrast(const VLMatrix& image, int row, std::pair<int, int> columnRange);

    // Module labelling of a cell cut into n samples: 0 dark, 1 light, 2 undecided; one settled
    // flag per neighbouring pair. A and B are the two darkness measures of the inner samples.
    static void LabelModules(int n, int* labels, const float* A, const float* B, uint8_t* settled, float upperThreshold,
                             float lowerThreshold, int target, int* settledCount, bool fullPass);
    static void ResolveUndecidedLabels(int n, int* labels, const float* A, const float* B, uint8_t* settled,
                                       float threshold, int target, int* settledCount);

    // Bar records: misfit against the neighbours, one-module adjustments and the fit to 17
    // modules (of a wanted cluster 0, 3 or 6; negative for any).
    static void ComputeBarMisfit(int count, PDFBar* bars, int index);
    static bool TryAdjustBarModules(int count, const PDFBar* bars, int index, std::vector<PDFBar>& tried, float* gain);
    static void FitBarCountsToCodeword(int count, PDFBar* bars, int wantedCluster);
    static void InitBarsFromEdges(int origin, float moduleWidth, const int* edgesA, const int* edgesB, int count,
                                  PDFBar* barsA, PDFBar* barsB, int* flag);
    static float FindExtremeWindowCentre(const float* profile, int count, bool dark, int width, int from, int to);
    static void PlaceBarCentres(const float* profile, int count, int origin, int n, PDFBar* barsA, float moduleWidth,
                                PDFBar* barsB, bool useMidpoints);
    // A row's bars from their measured spans; per codeword of 8, a one-module element much darker
    // (a bar) or lighter (a space) than its codeword's lightest or darkest such element is made two.
    static void PlaceBarsByModuleCount(const float* profile, int count, int origin, int n, PDFBar* bars,
                                       float moduleWidth, bool useMidpoints);
    static void PlaceTwoModuleBar(const float* profile, int count, int origin, int n, PDFBar* bars, float moduleWidth,
                                  int index);

    // Module-wise codeword readers. profiles: the edge (darkness) profile and the two profiles
    // whose sample means measure each sample's darkness.
    bool ReadLabelledCodeword(int n, const int* boundaries, const float* const profiles[3], int profileLength,
                              float w, ModuleLabelRecord& record, std::vector<int>& edges,
                              std::vector<int>& ramps) const;
    // A symbol row: element boundaries grouped into codewords at the column boundaries (taken
    // relative to the first), each group read as one codeword. Edges: per codeword its start and
    // seven more, a single 0 for a codeword no group reached. Verdict -10 when a group has fewer
    // than 8 boundaries, else 10 when one has more than 13, else 0.
    void ReadRowModuleWise(const float* const profiles[3], int profileLength, const std::vector<int>& columnBoundaries,
                           float w, const std::vector<int>& elementBoundaries, int codewordCount,
                           std::vector<ModuleLabelRecord>& records, std::vector<uint8_t>& flags,
                           std::vector<int>& edges, std::vector<int>& ramps, int* verdict) const;
    static bool RebuildBarsFromLabels(const ModuleLabelRecord& record, int origin, PDFBar* bars, float moduleWidth);
    static void RedecodeCellsFromLabels(int rowOffset, int columnOffset, bool bottomUp,
                                        const zxing::pdf417::BarcodeMetadata& metadata, int rows, int columns,
                                        const std::vector<std::vector<ModuleLabelRecord>>& records,
                                        std::vector<int>& values, std::vector<int>& redo, float moduleWidth);
    static bool CellToCodewordIndex(int row, int column, int rowOffset, bool bottomUp, int rows, int columns,
                                    int leftMargin, int rightMargin, int dataColumns, int* index);
    static bool CodewordIndexToCell(int index, int rowOffset, int columnOffset, bool bottomUp, int rows, int columns,
                                    int dataColumns, int* row, int* column);
    // Codewords of a whole symbol from its bar records. strips: per symbol row met in the image,
    // 8 records per codeword cell from the left, the left row indicator first when hasLeft and
    // the right one last when hasRight. The indicators give the size and the strips' row offset;
    // false when they give neither, or a size too small for its check codewords.
    static bool AssembleCodewordsFromBars(const std::vector<std::vector<PDFBar>>& strips, bool hasLeft,
                                          bool hasRight, BarCodewordAssembly& out);
    // Per strip, the codeword of its first (left) or last cell with its row number; null where
    // no codeword is read.
    static void BuildIndicatorCodewords(const std::vector<std::vector<PDFBar>>& strips, bool left, bool pixelWidths,
                                        std::vector<VLRef<zxing::pdf417::Codeword>>& out);
    // The data cells of every symbol row into out.values, with an erasure for a cell not read, of
    // the wrong cluster or on a row no strip holds; the length descriptor set from the size.
    static bool BuildDataCodewords(const std::vector<std::vector<PDFBar>>& strips, bool hasLeft, bool hasRight,
                                   BarCodewordAssembly& out);
    // The first index of the strongest step in (start, end], rising or falling; start when none.
    static void FindSteepestStep(const float* profile, int count, int start, int end, int* result, bool rising);
    // The first index from start of the largest |gradient| above 0, -1 when none.
    static int FindStrongestGradient(int start, int count, const float* gradient);

    // Row routines. One codeword's extremes cut to 8 by removing neighbouring pairs, weakest first.
    static void PruneExtremesByPairs(int count, const int* extremes, const float* profile, std::vector<int>& group);
    // A row's extremes cut into codewords of 8 at the strongest rise near each column boundary.
    static void SplitRowExtremesIntoCodewords(const float* profile, int count, const std::vector<int>& columnBounds,
                                              std::vector<int>& extremes, int codewordCount, int window,
                                              std::vector<uint8_t>& flags, std::vector<float>& lowestPeaks,
                                              std::vector<float>& highestValleys);
    // One boundary line per codeword column x of the upright grey image: the edge the boundary
    // search finds along the vertical probe at x, or the probe itself when the edge found lies
    // more than 6 px away (or x is off the image). False, with no lines, for an image too small
    // to probe.
    static bool TraceColumnBoundaryLines(const VLMatrix& image, const std::vector<int>& columns,
                                         std::vector<VL_LineSegmentEnhanced>& lines);
    // Per image column of symbol row `row`: darkness means of the middle of its band, of the
    // part from the first quarter up, and of the part below the first quarter.
    static void ComputeRowBandDarknessMeans(const VLMatrix& image, const std::vector<int>& columnBounds,
                                            const PDF417RowGrid& rowLines, int row, std::vector<float> means[3]);

    // Voted and measured state.
    int rows = -1;
    int rowsInUse = -1;
    int firstRow = 0;
    int lastRow = 0;
    int columns = -1;
    int dataColumns = -1;
    int ecLevel = -1;
    std::map<int, int> rowVotes;
    std::map<int, int> columnVotes;
    std::map<int, int> levelVotes;
    int profileLength = -1;
    float leftBoundary = -1.0f;
    float rightBoundary = -1.0f;
    float moduleWidth = -1.0f;
    float codewordWidth = -1.0f;
    uint8_t indicatorSides = 0;
    int codewordTotal = -1;
    uint8_t mirrorVote = 0;

    VLContourImgBase* StopContext() const { return m_stop; }
    const VLRef<zxing::PDF417DecodeInfo>& ReferenceCodewords() const { return m_reference; }

protected:
    // The cheap stop test of the long loops: no clock, no log line.
    bool CheapStop() const { return m_stop && m_stop->IsStopRequested(); }
    bool NeedExit() const { return m_stop && VLContourImgBase::IsNeedExiting(m_stop); }
    VLRef<zxing::DecoderResult> DecodeGrid(PDF417DecodeSlots& slots, const PDF417ValueGrid& grid, int rows,
                                           int columns, int level,
                                           const zxing::pdf417::ElementWidthLists* widths);

    const PDF417DeblurCandidateList* m_candidates = nullptr;
    VLRef<zxing::PDF417DecodeInfo> m_reference;
    CImageParameters* m_settings;
    zxing::pdf417::PDF417CancelRecord* m_cancel;
    VLContourImgBase* m_stop;
};

// The winner of a vote table: highest count, the smaller key on ties, -1 when empty.
int VoteWinner(const std::map<int, int>& votes);

// The second confidence of a deblurred decode: int(confidence) + 10000 x the fit quality
// weighted by the share of codewords that needed no correction.
int DeblurSecondConfidence(float confidence, float fitMean, float codewordWidth, int codewords, int corrected);
// The bar-width correction of a second grid pass from the narrow widths met, 0 for none.
float NarrowWidthCorrection(std::vector<float> bars, std::vector<float> spaces, float moduleWidth);

// The factor the run enlarges the upright image by: codewords of the two patterns narrower
// than 120 px together get up to 3 times their width; 1 for none.
int RunUpscaleFactor(float startWidth, float stopWidth, float topSpan);
// The row count of the votes whose trial score and vote share together are largest.
int ChooseAmongRowCounts(const std::map<int, int>& votes, const std::map<int, float>& scores, float* score);
// Peak threshold of a row-difference profile from its spread.
float PeakThresholdFromSpread(float spread);

// The module-table entries of the deblur object.
void CreatePDF417DeblurEntry(VLRef<VLObjectBase>* out, void* settings, void* cancel, void* stop);
void RunPDF417DeblurEntry(VLRef<VLObjectBase> deblur, VLRef<zxing::DecoderResult>* out, void* grey, void* area,
                          int scale, void* slots, void* unused1, void* unused2, void* unused3, void* unused4);
void SetPDF417DeblurReferenceEntry(VLRef<VLObjectBase> deblur, void* info);
void ProcessPDF417DeblurCandidatesEntry(VLRef<VLObjectBase> deblur, void* list, float* score);
void GetPDF417DeblurResultEntry(VLRef<VLObjectBase> deblur, int* rows, int* columns, int* level, int* total);
void SetPDF417DeblurCandidateListEntry(VLRef<VLObjectBase> deblur, void* list);
void DecodePDF417DeblurResultEntry(VLRef<VLObjectBase> deblur, VLRef<zxing::DecoderResult>* out,
                                   const VLRef<VLObjectBase>& info, const VLRef<VLObjectBase>& unused1,
                                   const VLRef<VLObjectBase>& unused2, const VLRef<VLObjectBase>& unused3, int rows,
                                   int columns, int level, void* codewords);

// Codewords an earlier attempt read (cells holding a vote).
int CandidateCodewordCount(const PDF417DeblurCandidate& candidate);

}  // namespace qtx
}  // namespace velorin
