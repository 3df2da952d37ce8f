// Module splitting of a warped QR or DataMatrix area: every module boundary is measured in the
// binarized working image along the centre lines of the module rows and columns, the edge lists
// are completed from the module size and the neighbouring lines, and every module cell is
// redrawn upright at a whole number of pixels per module with a one-module margin.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/VLObject.h"
#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/Result.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

// One module edge on a row line (position x, crossPosition y) or a column line (position y).
struct ModuleEdge {
    int32_t position;
    float crossPosition;
    int32_t offset;    // measured position minus the colour change on the traced line
    float contrast;    // flank contrast of a measured edge, 1 for a confirmed gap-fill edge
    int32_t origin;    // 0 measured or confirmed, p >= 1 tentative of gap-fill pass p, < 0 inserted
    int32_t moduleIndex;
};
typedef std::vector<ModuleEdge> ModuleEdgeList;

// Where an edge came from, when it was inserted rather than measured.
enum ModuleEdgeOrigin : int32_t {
    kEdgeBetweenFinderEdges = -1,
    kEdgeRegularized = -2,
    kEdgeRepaired = -3,
    kEdgeCountCorrected = -4,
};

// Corners top-left, top-right, bottom-right, bottom-left; the finders read x0, x1, y0 and y3.
struct EdgeWindow {
    int32_t x0, y0, x1, y1, x2, y2, x3, y3;
};

// Outliers a window of k + 1 scanned lines may hold.
float OutlierAllowance(int k);

// A gap settled from the neighbouring lines: its start, its module count and how far that
// count lies from the gap's length in module sizes.
struct GapRepair {
    int32_t start;
    int32_t moduleCount;
    float deviation;
};

// The working records of one line during a split.
struct SplitLineWork {
    std::map<int32_t, int32_t> gaps;        // start -> end; a settled gap's end is negated
    std::map<int32_t, int32_t> repairPass;  // start -> repair pass that settled it
    std::vector<GapRepair> repairs;
    std::vector<int32_t> gapFill[2];        // edges inserted by the last two gap-filling passes
};

// Per module (row-major): the cell centre in the working image and the indices of its left edge
// in its row list and its top edge in its column list; (-1, -1) while unknown.
struct ModuleCentres {
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<VLPoint_<float>> centres;
    std::vector<VLPoint_<int>> cells;
    void Reset(int r, int c) {
        rows = r;
        columns = c;
        centres.assign(static_cast<size_t>(r) * c, VLPoint_<float>(-1.0f, -1.0f));
        cells.assign(static_cast<size_t>(r) * c, VLPoint_<int>(-1, -1));
    }
    VLPoint_<float>& Centre(int r, int c) { return centres[static_cast<size_t>(r) * columns + c]; }
    VLPoint_<int>& Cell(int r, int c) { return cells[static_cast<size_t>(r) * columns + c]; }
};

class ModuleSplitter : public VLObjectBase {
public:
    // One signature for every caller: samplingRecord is handed to the samplers unchanged,
    // stopContext is the decode's contour image (may be null), moduleSize the area's module
    // size in pixels of image.
    ModuleSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area, ReaderFormatMasks* samplingRecord,
                   VLContourImgBase* stopContext, float moduleSize, const CImageParameters* imageParameters);
    ~ModuleSplitter() override;
    ModuleSplitter(const ModuleSplitter&) = delete;
    ModuleSplitter& operator=(const ModuleSplitter&) = delete;

    // True when the direct attempt decoded or the output image was drawn; area then gets
    // resultCorners (and, when drawn, the output's module size and angle 0).
    bool Split(QTX_CodeArea& area, VLRef<VLMatrix>& output, int scale);

    virtual void Initialize();
    virtual bool TryDirectSample(int scale) = 0;
    virtual bool SampleModules(VLMatrix& output, ModuleCentres& centres) = 0;
    virtual void AdjustGridAlongAxis(bool alongRows) = 0;

    // ---- edge measurement ----
    // Colour changes along P0 -> P1: first black, first white, ...; never ends in black.
    static std::vector<VLPoint_<float>> TraceLineTransitions(const VLMatrix& binary, VLPoint_<int> p0,
                                                             VLPoint_<int> p1);
    // Mean of sorted window offsets after trimming extremes while they scatter more than the
    // variance limit (spreadToo: or span 3 or more); values keeps what is left.
    static double TrimmedOffsetMean(std::vector<int>& values, float varianceLimit, bool spreadToo);
    bool FindEdgeInWindowHorizontal(const VLMatrix& binary, const EdgeWindow& window, int& edge) const;
    bool FindEdgeInWindowVertical(const VLMatrix& binary, const EdgeWindow& window, int& edge) const;
    void CollectLineEdges(const std::vector<VLPoint_<float>>& transitions, int line, bool alongRows);
    bool EstimateEdges(bool alongRows);
    bool EstimateRowEdges() { return EstimateEdges(true); }
    bool EstimateColumnEdges() { return EstimateEdges(false); }

    // ---- edge list completion ----
    bool FillGaps(bool alongRows, std::vector<SplitLineWork>& work);
    bool RegularizeEdges(bool alongRows, std::vector<SplitLineWork>& work);
    bool RepairGaps(bool alongRows, std::vector<SplitLineWork>& work);
    bool FixEdgeCounts(bool alongRows, std::vector<SplitLineWork>& work);
    // Clears the gap maps and removes the edges the first gap filling only proposed, so that the
    // second filling starts from the measured and regularised edges.
    void DropTentativeEdges(bool alongRows, std::vector<SplitLineWork>& work);
    static bool IsNeighbourSpanSettled(const SplitLineWork& neighbour, int s, int t, int pass);
    // -1 for an empty list; the record nearest to v (ties to the later one), or with before the
    // one before the first record at or past v.
    static int NearestEdgeIndex(const ModuleEdgeList& list, int v, bool before);
    // Index of the first value strictly above h, -1 when none.
    static int FindNextEdgeAfter(const std::vector<int>& values, int h, int hint, int last);

    // ---- cells and resampling ----
    bool BuildModuleCentres(ModuleCentres& centres);
    bool ResampleModules(VLMatrix& output, ModuleCentres& centres);

    // Local module size (width, height) at a point of the working image.
    VLPoint_<float> LocalModuleSize(int x, int y) const;
    // Module coordinates to the working image through gridTransform.
    VLPoint_<float> MapGridPoint(float u, float v) const;

    float moduleSize;
    int32_t columns;
    int32_t rows;
    std::vector<ModuleEdgeList> rowEdges;
    std::vector<ModuleEdgeList> columnEdges;
    VLRef<VLMatrix> image;
    VLRef<VLMatrix> binaryImage;
    VLRef<VLMatrix> moduleGreyImage;
    VLRef<VLMatrix> gridTransform;
    VLPoint_<int> sourceCorners[4];
    VLPoint_<int> resultCorners[4];
    int32_t mirrorMode;
    VLContourImgBase* stopContext;
    // Grid of local module sizes: n x n points, (n - 1) x (n - 1) cell sizes (width, height).
    int32_t gridDimension;
    std::vector<VLPoint_<float>> gridPoints;
    std::vector<VLPoint_<float>> gridCellSizes;
    VLRef<QTX_CodeArea> codeArea;
    ReaderFormatMasks* samplingRecord;
    VLRef<QTXBarocdeModuleSampler> sampler;
    SamplerResultList samplerResults;
    const CImageParameters* imageParameters;
    float edgeVarianceLimit;
    int32_t pixelsPerModule;
    int32_t outputWidth;
    int32_t outputHeight;
    VLRef<zxing::BitMatrix> moduleBits;
    VLRef<VLMatrix> moduleVotes;
    VLRef<zxing::Result> result;
    int32_t lastColumn;
    int32_t lastRow;
    int32_t scale;

protected:
    // image into binaryImage: local blocks of five module sizes, dark inner spaces filled.
    void BinarizeWorkingImage();
    bool Stopped() const { return stopContext && VLContourImgBase::IsNeedExiting(stopContext); }
    // Edge bounds of module (r, c) read through its cell indices; a missing following edge is
    // the previous one plus m, at most the image's last column or row.
    void CellBounds(ModuleCentres& centres, int r, int c, float& x0, float& x1, float& y0, float& y1) const;
    // The split grid's outer corners into sourceCorners.
    void SetSourceCornersFromGrid(ModuleCentres& centres);
    // The ring of width pixelsPerModule around the drawn code, warped from one module size just
    // outside the split grid.
    void FillMarginRing(VLMatrix& output, ModuleCentres& centres);
    // sourceCorners from the estimate's corners, resultCorners the same divided by scale.
    void TakeEstimateCorners(zxing::ResultPointList& corners, int scale);
    // Result corner points from resultCorners, negative coordinates 0.
    zxing::ResultPointList ResultCornerPoints() const;
    // The record of a decoded text: from a grid estimate (its module size and size, the given
    // corners, the area's angle) or, without one, from the drawn split (angle 0).
    VLRef<zxing::Result> NewResult(const zxing::DecoderResult& decoded, int format, const QTXSamplerResult* estimate,
                                   const zxing::ResultPointList& corners) const;
};

}  // namespace qtx
}  // namespace velorin
