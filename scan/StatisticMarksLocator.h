// Localisation of codes made of separate marks (DotCode, dot-peened DataMatrix) from the
// statistics of the marks alone: size classes, dense blocks, lattice directions and pitches,
// fitted rectangles, and retries on morphologically joined or hole-filled images.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#include "contour/MarkDensityIndex.h"
#include "contour/VLContourImg.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "modules/ModuleFunctionTable.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

// One size class of marks: modes and inclusive accepted ranges, in pixels.
struct MarkGroup {
    int32_t widthMode = 0;
    int32_t heightMode = 0;
    int32_t widthLow = 0;
    int32_t widthHigh = 0;
    int32_t heightLow = 0;
    int32_t heightHigh = 0;
};

// A rectangle of grid cells of the mark index; level 0 cells are 32 pixels wide.
struct MarkBlock {
    int32_t firstRow = 0;
    int32_t lastRow = 0;
    int32_t firstColumn = 0;
    int32_t lastColumn = 0;
    int32_t level = 0;
};

// Operation numbering of the morphology: 0 dilate, 2 close, 3 none (the unaltered image).
struct MorphologyAttempt {
    int32_t score = 0;
    int32_t operation = 0;
    int32_t kernelSize = 1;
};

struct DirectionCandidate {
    int32_t direction1 = 0;
    int32_t direction2 = 0;
    int32_t score = 0;
};

// Inclusive band range (first, end) of a profile; end exclusive.
struct BandRange {
    int first = 0;
    int end = 0;
};

// Smallest and largest projection seen in one band; empty until a mark falls in it.
struct BandExtent {
    bool empty = true;
    int low = 0;
    int high = 0;
};

// The follow-up morphology after a sweep found area (score, size, leftover) with operation
// currentOp and kernel currentSize; accepted is set (and no attempt made) for a good area.
struct FollowUp {
    bool accepted = false;
    bool retry = false;
    MorphologyAttempt attempt;
};
FollowUp ChooseFollowUpAttempt(int latticeScore, int sizeInMarks, int leftoverPercent, int smallerMode,
                               int currentOp, int currentSize);
// Whether the first area of the plain pass is weak enough to run the hole-filling pass.
bool NeedsFillHolesPass(const CodeAreaRefList& areas);
// The pass's best area joins an empty result when it holds at least 15 marks.
void AppendBestArea(CodeAreaRefList& out, const VLRef<QTX_CodeArea>& best, const VLMatrix* binaryImage);
// Whether an area fitted in the given mode is kept: DotCode areas need some size and a bounded
// number of marks.
bool IsKeptCandidate(int mode, int quadArea, size_t markCount);
// Marks that fit no size class are grouped again only in moderate numbers.
bool ShouldRegroupLeftovers(size_t count);
// An area whose lattice, size and leftovers make it a code without retries.
bool IsGoodMarksArea(const QTX_CodeArea& area);

// Histogram helpers of the lattice estimate (circular over count bins).
void SmoothCircularHistogram(const int* values, int* out, int count, int radius);
// (bin, height) of every strict peak within the window.
void FindCircularPeaks(std::vector<std::pair<int, int>>& out, const int* values, int count, int window);
// Perpendicular pairs among the direction peaks (highest first) with their scores; true when a
// score below 60 ended the search.
bool PairLatticePeaks(const std::vector<std::pair<int, int>>& peaks, int count, int base, int mode,
                      std::vector<DirectionCandidate>& out);
// Three ring peaks of which one is perpendicular to the mean of the other two (a hexagonal look).
bool HasRingTriple(const std::vector<std::pair<int, int>>& peaks, int mode);

// One more peak of a size histogram outside the existing ranges; false when the fullest remaining
// bin holds fewer than 2 x minCount.
bool FindHistogramPeakRange(const std::vector<int>& histogram, std::vector<int>& peaks,
                            std::vector<std::pair<int, int>>& ranges, int binCount, int minCount);
// Peaks and ranges (in sizes, not bins) of a list of sizes, similar ones merged.
void FindSizePeaks(const std::vector<int>& sizes, std::vector<int>& peaks, std::vector<std::pair<int, int>>& ranges);
// Joins ranges whose peaks lie within a ratio of 0.8..1.2 of each other.
void MergeSimilarPeaks(std::vector<std::pair<int, int>>& ranges, std::vector<int>& peaks);
// Low and high bound of a size range around its mode.
int LowSizeBound(int mode, int smallest);
int HighSizeBound(int mode, int largest);

// The band run that holds the code, ending at a gap wider than `gap` (pixels with extents,
// bands without). profile is edited (rejected peaks are zeroed).
BandRange FindProfileExtent(std::vector<int>& profile, bool dotCode, bool strict, int gap,
                            const std::vector<BandExtent>* extents);

// Period refit from chain lengths, and the mean distance of values to multiples of a period in
// percent of it.
void FitPeriod(int& period, const std::vector<int>& lengths, int minPeriod);
int PeriodDeviationScore(const std::vector<int>& values, int period);

// Points one pitch apart along a chain from its end point (x, y) at angleDegrees; length in pixels.
void ChainPoints(std::vector<VLPoint_<int>>& out, const VLPoint_<int>& end, int angleDegrees, int length,
                 int pitch, int markSize);
// The score raised by virtual marks: unchanged when added is half the block count or more.
int RaiseScoreForVirtualMarks(int score, int added, int blockCount);

// The quadrilateral of the corners in the clockwise (on screen) order its edge tests assume.
VL_Quad ClockwiseQuad(const VLPoint_<int> corners[4]);

// Clean-up of one call's areas.
void MergeDuplicateAreas(CodeAreaRefList& areas, int& blockSerial, int mode);
void FitAreasToImage(CodeAreaRefList& areas, int width, int height);
void RefineAreaSides(QTX_CodeArea& info);
// Moves corners outside the image onto its border (at most a bounded number of moves per
// corner); false when a corner could not be brought in and the corners were left as they were.
bool ClipAreaCornersToImage(VLPoint_<int> corners[4], int width, int height);

class QTXStatisticMarksLocator : public VLContourImg {
public:
    // roi may be null (no stop test); imageParameters may be null (default quiet zone).
    QTXStatisticMarksLocator(const VLMatrix* binaryImage, VLContourImgBase* roi, CImageParameters* imageParameters,
                             int mode);
    ~QTXStatisticMarksLocator() override;

    void Run(CodeAreaRefList& out);
    void SearchCodeAreas(CodeAreaRefList& out, bool fillHoles);
    int LocateInWorkImage(CodeAreaRefList& found, bool fillHoles);

    // ---- marks and groups ----
    int DetectMarks(std::vector<int>& markContours);
    void AddContourToCell(int contour, const VLPoint_<int>& centre);
    void GroupMarksBySize(const std::vector<int>& markContours, const std::vector<VLPoint_<int>>& centres,
                          int depth = 0);

    // ---- lattice ----
    void CollectBlockMarks(const MarkBlock& block, std::vector<int>& out) const;
    int EstimateMarkPitch(const MarkBlock& block, int g) const;
    void EstimateLatticeDirections(const std::vector<int>& blockMarks, int g, std::vector<DirectionCandidate>& out,
                                   int pitch) const;
    void RefineDirectionalPitch(int g, const std::vector<int>& blockMarks, QTX_CodeArea& info) const;

    // ---- fitting ----
    void BuildCandidateAreas(CodeAreaRefList& found, const std::vector<int>& blockMarks, const MarkBlock& block, int g,
                             int pitch);
    void FitLatticeRectangle(const std::vector<int>& marks, const MarkBlock& block, QTX_CodeArea& info, int g,
                             int depth = 0);
    void FitHexagonalRectangle(const std::vector<int>& marks, const MarkBlock& block, QTX_CodeArea& info, int g);
    void SplitMarksByArea(QTX_CodeArea& info, const std::vector<int>& marks, std::vector<int>& leftovers,
                          int g) const;
    void ProjectMarks(int t, const MarkBlock& block, const std::vector<int>& marks, std::vector<int>& profile,
                      int bandWidth, int g, const VL_Quad* quad, std::vector<BandExtent>* extents) const;
    static void RectangleFromExtents(VLPoint_<int> corners[4], int d1, int d2, int p1, int p2, const BandRange& a,
                                     const BandRange& b, const MarkBlock& block);
    int QuietZoneWidth() const;

    // ---- chains of touching dots ----
    int SplitMarkChains(const MarkBlock& block, std::vector<int>& blockMarks, QTX_CodeArea& info, int g);

    // Contour points and bounding boxes of the current work image.
    void ExtractContours(const VLRef<VLMatrix>& image);

    const VLMatrix* binaryImage;
    VLContourImgBase* roi;
    CImageParameters* imageParameters;
    VLRef<VLMatrix> filledImage;
    VLRef<VLMatrix> workImage;
    std::vector<MarkGroup> groups;
    std::vector<VLPoint_<int>> markCentres;
    std::vector<std::vector<VLPoint_<int>>> groupMarks;
    std::vector<std::vector<int>> groupWidthHistograms;
    std::vector<std::vector<int>> groupHeightHistograms;
    bool contoursRebuilt;
    VLRef<VLSpatialIndexOfMarkMatrix> markIndex;
    int32_t blockSerial;
    int32_t mode;

    // Per contour of the current set: nesting depth and bounding box (width = last - first + 1).
    std::vector<int> contourDepths;
    std::vector<VLRect> contourBoxes;

private:
    template <typename Fn>
    void ForEachForwardNeighbour(int g, const VLPoint_<int>& m, int reach, Fn fn) const;
    bool Stop() const;
    VLRef<VLMatrix> Morphology(const VLMatrix* src, int operation, int size) const;
};

// Slot 57: the found areas of the binary image into out (emptied first); mode 1 DataMatrix
// marks, 2 MaxiCode marks, 3 DotCode marks.
void LocateStatisticMarks(const VLMatrix* binaryImage, VLContourImgBase* roi, CImageParameters* imageParameters,
                          CodeAreaRefList* out, int mode);
// The module-table form of the same.
void LocateStatisticMarksEntry(void* binaryImage, QtxImgROI* region, ModuleObjectRef imageParameters,
                               CodeAreaRefList* out, int mode);

}  // namespace qtx
}  // namespace velorin
