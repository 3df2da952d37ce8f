/*
 * Turns a deformed code image into an upright one with equally large square modules and reports
 * the outcome as corners and results. Split first tries direct sampling; otherwise it measures,
 * fills, evens out and repairs the edge lists of the rows and then of the columns, derives the
 * module centres from both and redraws the modules. rowEdges and columnEdges are the state these
 * steps share, and CellBounds later reads them together with the cell indices to find a module in
 * the source image. For the edge route, columns and rows must be set and BinarizeWorkingImage must
 * have filled binaryImage before Split runs.
 */
#include "deform/ModuleSplitter.h"

#include <algorithm>
#include <cmath>

#include "deform/RectWarp.h"
#include "geometry/LineSegment.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

// k is a window span, one less than its number of pixel lines. Up to 2 allows no outlier, 3 and 4
// allow one, and from 5 on half the lines may be off: k = 8 gives 4.5, so 4 pass and 5 do not.
float OutlierAllowance(int k) {
    static const int kSmall[5] = {0, 0, 0, 1, 1};
    if (k < 0) return 0.0f;
    if (k < 5) return static_cast<float>(kSmall[k]);
    return static_cast<float>(k + 1) * 5.0f / 10.0f;
}

// columns and rows start at -1, and Split refuses to work until both are positive. The pixel
// limits stay at -1 until Initialize has seen the image.
ModuleSplitter::ModuleSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area,
                               ReaderFormatMasks* samplingRecord, VLContourImgBase* stopContext, float moduleSize,
                               const CImageParameters* imageParameters)
    : moduleSize(moduleSize),
      columns(-1),
      rows(-1),
      image(image),
      binaryImage(new VLMatrix()),
      mirrorMode(4),
      stopContext(stopContext),
      gridDimension(0),
      codeArea(area.Clone()),
      samplingRecord(samplingRecord),
      imageParameters(imageParameters),
      edgeVarianceLimit(5.0f),
      pixelsPerModule(0),
      outputWidth(0),
      outputHeight(0),
      lastColumn(-1),
      lastRow(-1),
      scale(1) {}

ModuleSplitter::~ModuleSplitter() {}

// A missing image gives -1 for both limits. Split calls this before the steps that clamp to them.
void ModuleSplitter::Initialize() {
    const int W = image ? image->Cols() : 0, H = image ? image->Rows() : 0;
    lastColumn = W - 1;
    lastRow = H - 1;
}

void ModuleSplitter::BinarizeWorkingImage() {
    // The block side is five modules of the code area, not of the moduleSize member: 4 pixels give
    // 20. The limits keep the conversion to int defined, and with this argument order even a NaN
    // ends up as 0.
    const int block = static_cast<int>(std::max(0.0f, std::min(codeArea->moduleSize * 5.0f, 1e6f)));
    BinImgWithFillInnerSpace(*image, *binaryImage, block, block, 10, 4,
                             static_cast<int64_t>(image->Cols()) * image->Rows() < 40000001,
                             stopContext ? stopContext->GetRemainingTime() : 1000000);
}

// The grid holds n x n points, row by row, and (n - 1) x (n - 1) cell sizes. Columns are found
// from the first row of points and rows from the first column, so a strongly bent grid gives only
// an approximate cell. Without complete grid data the uniform moduleSize is returned.
VLPoint_<float> ModuleSplitter::LocalModuleSize(int x, int y) const {
    const int n = gridDimension;
    if (n < 2 || gridPoints.size() < static_cast<size_t>(n) * n ||
        gridCellSizes.size() < static_cast<size_t>(n - 1) * (n - 1))
        return VLPoint_<float>(moduleSize, moduleSize);
    int a = n + 1;
    for (int j = 0; j <= n; ++j) {
        if (static_cast<float>(x) <= gridPoints[static_cast<size_t>(j)].x) {
            a = j;
            break;
        }
    }
    int b = n;
    for (int k = 0; k < n; ++k) {
        if (static_cast<float>(y) <= gridPoints[static_cast<size_t>(k) * n].y) {
            b = k;
            break;
        }
    }
    // The cell begins one point before the first point at or beyond the position: with points at x
    // = 10, 40, 70 and 100, x = 55 gives a = 2 and cell 1. Positions outside the grid take the
    // nearest outer cell.
    const int cx = std::min(std::max(a - 1, 0), n - 2), cy = std::min(std::max(b - 1, 0), n - 2);
    return gridCellSizes[static_cast<size_t>(cy) * (n - 1) + cx];
}

// Maps module coordinates, with u counting columns and v counting rows, to image pixels by a
// perspective transform. The nine values are read in one run from row 0, so the matrix has to be
// stored without gaps between its rows.
VLPoint_<float> ModuleSplitter::MapGridPoint(float u, float v) const {
    if (!gridTransform || gridTransform->Rows() != 3 || gridTransform->Cols() != 3 ||
        gridTransform->Mat().type() != CV_64F)
        return VLPoint_<float>(-1.0f, -1.0f);
    const double* t = gridTransform->Mat().ptr<double>(0);
    const double w = t[6] * u + t[7] * v + t[8];
    // A zero w gives an infinite or NaN result, which park turns into -1e7; that value still fits
    // an int when callers convert it.
    const double x = (t[0] * u + t[1] * v + t[2]) / w, y = (t[3] * u + t[4] * v + t[5]) / w;
    // Far or undefined points are parked well outside; the callers clip them.
    auto park = [](double d) {
        return std::isfinite(d) ? static_cast<float>(std::min(std::max(d, -1e7), 1e7)) : -1e7f;
    };
    return VLPoint_<float>(park(x), park(y));
}

void ModuleSplitter::DropTentativeEdges(bool alongRows, std::vector<SplitLineWork>& work) {
    // Tentative edges of the first filling only guided the regularisation.
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    for (size_t i = 0; i < lines.size() && i < work.size(); ++i) {
        // The gap records go together with the edges, so the second FillGaps starts without those
        // of the first pass.
        work[i].gaps.clear();
        ModuleEdgeList& L = lines[i];
        L.erase(std::remove_if(L.begin(), L.end(), [](const ModuleEdge& e) { return e.origin > 0; }), L.end());
    }
}

// Returns false on unsuitable input, on a stop request or when a step fails; area is updated only
// on success, but output may already have been replaced by then.
bool ModuleSplitter::Split(QTX_CodeArea& area, VLRef<VLMatrix>& output, int scaleIn) {
    if (!image || image->IsEmpty() || image->Mat().type() != CV_8UC1) return false;
    scale = std::max(1, scaleIn);
    Initialize();
    if (columns <= 0 || rows <= 0) return false;
    // This route does not touch output and writes only the corners into area, so a caller cannot
    // count on a new image after true.
    if (TryDirectSample(scale)) {
        area.SetCorners(resultCorners);
        return true;
    }
    // Edge positions found in the binary image are used as positions in the grey one, so both must
    // have the same size.
    if (!binaryImage || binaryImage->Rows() != image->Rows() || binaryImage->Cols() != image->Cols()) return false;
    rowEdges.assign(static_cast<size_t>(rows), ModuleEdgeList());
    columnEdges.assign(static_cast<size_t>(columns), ModuleEdgeList());
    moduleBits = VLRef<zxing::BitMatrix>(new zxing::BitMatrix(static_cast<size_t>(columns), static_cast<size_t>(rows)));

    for (int axis = 0; axis < 2; ++axis) {
        const bool alongRows = axis == 0;
        // Work records belong to one axis and are dropped before the next axis begins.
        std::vector<SplitLineWork> work(static_cast<size_t>(alongRows ? rows : columns));
        if (!EstimateEdges(alongRows) || Stopped()) return false;
        AdjustGridAlongAxis(alongRows);
        if (Stopped()) return false;
        if (!FillGaps(alongRows, work) || Stopped()) return false;
        if (!RegularizeEdges(alongRows, work) || Stopped()) return false;
        DropTentativeEdges(alongRows, work);
        if (!FillGaps(alongRows, work) || Stopped()) return false;
        if (!RegularizeEdges(alongRows, work) || Stopped()) return false;
        // RepairGaps starts with empty repair lists, free of entries from the steps before.
        for (SplitLineWork& w : work) w.repairs.clear();
        if (!RepairGaps(alongRows, work) || Stopped()) return false;
        if (!FixEdgeCounts(alongRows, work) || Stopped()) return false;
    }

    ModuleCentres centres;
    if (!BuildModuleCentres(centres) || Stopped()) return false;
    // Size 10 at scale 2 gives 5 pixels per module; a strong reduction still leaves 1.
    pixelsPerModule = std::max(1, RoundHalfAway(moduleSize / static_cast<float>(scale)));
    // The + 2 is the margin of one module on each side: 21 columns at 5 pixels make 115. The sizes
    // stay in 64 bits until the limit on the area has been checked, so narrowing them to int
    // afterwards loses nothing.
    const int64_t w = static_cast<int64_t>(columns + 2) * pixelsPerModule;
    const int64_t h = static_cast<int64_t>(rows + 2) * pixelsPerModule;
    if (w * h > 100000000) return false;
    outputWidth = static_cast<int>(w);
    outputHeight = static_cast<int>(h);
    const double black = 0;
    output = VLRef<VLMatrix>(new VLMatrix(outputHeight, outputWidth, CV_8UC1, &black, true));
    if (!ResampleModules(*output, centres) || Stopped()) return false;
    SampleModules(*output, centres);
    area.SetCorners(resultCorners);
    // From here on area describes the redrawn image: upright, with whole pixels per module and
    // corners in output coordinates.
    area.moduleSize = static_cast<float>(pixelsPerModule);
    area.angle = 0;
    return true;
}

// Gives a module's borders in source pixels. Where ResampleModules fails on an index outside the
// list, this takes the nearest edge, and an empty list starts at 0. After the last edge the module
// is taken to be moduleSize wide, up to the image's last pixel.
void ModuleSplitter::CellBounds(ModuleCentres& centres, int r, int c, float& x0, float& x1, float& y0,
                                float& y1) const {
    const VLPoint_<int> cell = centres.Cell(r, c);
    const ModuleEdgeList& row = rowEdges[static_cast<size_t>(r)];
    const ModuleEdgeList& column = columnEdges[static_cast<size_t>(c)];
    const int ix = std::min(std::max(cell.x, 0), static_cast<int>(row.size()) - 1);
    const int iy = std::min(std::max(cell.y, 0), static_cast<int>(column.size()) - 1);
    x0 = ix >= 0 ? static_cast<float>(row[static_cast<size_t>(ix)].position) : 0.0f;
    y0 = iy >= 0 ? static_cast<float>(column[static_cast<size_t>(iy)].position) : 0.0f;
    x1 = ix >= 0 && static_cast<size_t>(ix) + 1 < row.size() ? static_cast<float>(row[static_cast<size_t>(ix) + 1].position)
                                                              : std::min(x0 + moduleSize, static_cast<float>(lastColumn));
    y1 = iy >= 0 && static_cast<size_t>(iy) + 1 < column.size()
             ? static_cast<float>(column[static_cast<size_t>(iy) + 1].position)
             : std::min(y0 + moduleSize, static_cast<float>(lastRow));
}

// Takes the outer corner of each of the four corner modules, clockwise from the top left like
// resultCorners, but in source coordinates. It relies on the cell indices completed by
// ResampleModules.
void ModuleSplitter::SetSourceCornersFromGrid(ModuleCentres& centres) {
    if (rowEdges.empty() || columnEdges.empty() || centres.cells.empty()) return;
    float x0, x1, y0, y1;
    CellBounds(centres, 0, 0, x0, x1, y0, y1);
    sourceCorners[0] = VLPoint_<int>(static_cast<int>(x0), static_cast<int>(y0));
    CellBounds(centres, 0, columns - 1, x0, x1, y0, y1);
    sourceCorners[1] = VLPoint_<int>(static_cast<int>(x1), static_cast<int>(y0));
    CellBounds(centres, rows - 1, columns - 1, x0, x1, y0, y1);
    sourceCorners[2] = VLPoint_<int>(static_cast<int>(x1), static_cast<int>(y1));
    CellBounds(centres, rows - 1, 0, x0, x1, y0, y1);
    sourceCorners[3] = VLPoint_<int>(static_cast<int>(x0), static_cast<int>(y1));
}

// Draws source strips one moduleSize wide, lying just outside the outer modules, into the ring
// that ResampleModules leaves free. pixelsPerModule, outputWidth and outputHeight must already be
// set by Split.
void ModuleSplitter::FillMarginRing(VLMatrix& output, ModuleCentres& centres) {
    if (rowEdges.empty() || columnEdges.empty() || centres.cells.empty()) return;
    const float m = moduleSize;
    const int P = pixelsPerModule, R = rows, C = columns;
    const float W1 = static_cast<float>(lastColumn), H1 = static_cast<float>(lastRow);
    auto warp = [&](float sx0, float sy0, float sx1, float sy1, int tx0, int ty0, int tx1, int ty1) {
        auto cx = [&](float v) { return std::min(std::max(v, 0.0f), W1); };
        auto cy = [&](float v) { return std::min(std::max(v, 0.0f), H1); };
        sx0 = cx(sx0);
        sx1 = cx(sx1);
        sy0 = cy(sy0);
        sy1 = cy(sy1);
        const std::vector<VLPoint_<float>> from = {VLPoint_<float>(sx0, sy0), VLPoint_<float>(sx1, sy0),
                                                   VLPoint_<float>(sx1, sy1), VLPoint_<float>(sx0, sy1)};
        const float a = static_cast<float>(tx0), b = static_cast<float>(ty0), c = static_cast<float>(tx1),
                    d = static_cast<float>(ty1);
        const std::vector<VLPoint_<float>> to = {VLPoint_<float>(a, b), VLPoint_<float>(c, b), VLPoint_<float>(c, d),
                                                 VLPoint_<float>(a, d)};
        // Clamping can leave a strip empty, for instance when the code touches the image border at
        // x0 = 0; the target square then keeps its content.
        if (sx1 <= sx0 || sy1 <= sy0) return;
        VLRef<VLMatrix> T;
        GetPerspectiveTransform(&T, from, to);
        if (T) WarpRectNearest(*image, output, *T, tx0, ty0, tx1, ty1);
    };
    float x0, x1, y0, y1;
    CellBounds(centres, 0, 0, x0, x1, y0, y1);
    warp(x0 - m, y0 - m, x0, y0, 0, 0, P, P);
    CellBounds(centres, R - 1, 0, x0, x1, y0, y1);
    warp(x0 - m, y1, x0, y1 + m, 0, (R + 1) * P, P, outputHeight);
    CellBounds(centres, 0, C - 1, x0, x1, y0, y1);
    warp(x1, y0 - m, x1 + m, y0, (C + 1) * P, 0, outputWidth, P);
    CellBounds(centres, R - 1, C - 1, x0, x1, y0, y1);
    warp(x1, y1, x1 + m, y1 + m, (C + 1) * P, (R + 1) * P, outputWidth, outputHeight);
    for (int c = 0; c < C; ++c) {
        CellBounds(centres, 0, c, x0, x1, y0, y1);
        // The target column matches the square that ResampleModules drew for module c, so the
        // strip sits directly above it.
        warp(x0, y0 - m, x1, y0, (c + 1) * P, 0, (c + 2) * P, P);
        CellBounds(centres, R - 1, c, x0, x1, y0, y1);
        warp(x0, y1, x1, y1 + m, (c + 1) * P, (R + 1) * P, (c + 2) * P, outputHeight);
    }
    for (int r = 0; r < R && r < C + 1; ++r) {
        CellBounds(centres, r, 0, x0, x1, y0, y1);
        warp(x0 - m, y0, x0, y1, 0, (r + 1) * P, P, (r + 2) * P);
        CellBounds(centres, r, C - 1, x0, x1, y0, y1);
        warp(x1, y0, x1 + m, y1, (C + 1) * P, (r + 1) * P, outputWidth, (r + 2) * P);
    }
}

// Stores up to four corners in source and in reduced coordinates and replaces the list entries by
// the reduced ones. A null entry is passed over and leaves the stored corner as it was.
void ModuleSplitter::TakeEstimateCorners(zxing::ResultPointList& corners, int s) {
    s = std::max(1, s);
    for (size_t i = 0; i < 4 && i < corners.size(); ++i) {
        if (!corners[i]) continue;
        const float fx = corners[i]->GetX(), fy = corners[i]->GetY();
        // Limiting the value first keeps the conversion to int defined; a coordinate that is not
        // finite becomes 0.
        const int x = std::isfinite(fx) ? static_cast<int>(std::min(std::max(fx, -1e7f), 1e7f)) : 0;
        const int y = std::isfinite(fy) ? static_cast<int>(std::min(std::max(fy, -1e7f), 1e7f)) : 0;
        sourceCorners[i] = VLPoint_<int>(x, y);
        // Whole-number division cuts towards zero: with s = 2, 103 becomes 51 and -3 becomes -1.
        resultCorners[i] = VLPoint_<int>(x / s, y / s);
        corners[i] = VLRef<zxing::ResultPoint>(
            new zxing::ResultPoint(static_cast<float>(x / s), static_cast<float>(y / s), true));
    }
}

zxing::ResultPointList ModuleSplitter::ResultCornerPoints() const {
    zxing::ResultPointList points;
    // Negative coordinates are raised to 0; the order of resultCorners is kept.
    for (int i = 0; i < 4; ++i)
        points.emplace_back(new zxing::ResultPoint(static_cast<float>(std::max(0, resultCorners[i].x)),
                                                   static_cast<float>(std::max(0, resultCorners[i].y)), true));
    return points;
}

// With an estimate, sizes come from it, the corners from the caller and the angle from codeArea.
// Without one, the passed corners are ignored and the redrawn image supplies everything, with
// angle 0.
VLRef<zxing::Result> ModuleSplitter::NewResult(const zxing::DecoderResult& decoded, int format,
                                               const QTXSamplerResult* estimate,
                                               const zxing::ResultPointList& corners) const {
    // Divisors below 1 count as 1, which also rules out a division by zero.
    const int dx = imageParameters ? std::max(1, imageParameters->GetScaleDivisorX()) : 1;
    const int dy = imageParameters ? std::max(1, imageParameters->GetScaleDivisorY()) : 1;
    if (estimate)
        return VLRef<zxing::Result>(new zxing::Result(
            decoded.GetText(), decoded.GetRawBytes(), zxing::ByteArrayRef(), corners, format,
            static_cast<int>(estimate->GetModuleSize() / static_cast<float>(dx)),
            static_cast<int>(static_cast<float>(estimate->GetWidth()) / static_cast<float>(dx)),
            static_cast<int>(static_cast<float>(estimate->GetHeight()) / static_cast<float>(dy)), codeArea->angle));
    // Width and height are corner distances, so resultCorners must be set first. 21 modules of 4
    // pixels with dx = 2 give a width of 42 and a module size of 2.
    return VLRef<zxing::Result>(new zxing::Result(decoded.GetText(), decoded.GetRawBytes(), zxing::ByteArrayRef(),
                                                  ResultCornerPoints(), format, pixelsPerModule / dx,
                                                  (resultCorners[1].x - resultCorners[0].x) / dx,
                                                  (resultCorners[3].y - resultCorners[0].y) / dy, 0));
}

}  // namespace qtx
}  // namespace velorin
