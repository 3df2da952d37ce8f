/*
 * Tries to read a blurred Aztec symbol from the four corners of its bull's eye, doing the work in
 * the DeblurAztecCode constructor and leaving the outcome in result. The first route rescales and
 * rectifies the image, traces module lines, reads the mode message for the layer count and samples
 * a matrix for the decoder; if the bull's eye cannot be followed, it may locate the symbol's
 * border instead. If that leaves no result, a second route fits a blur model to upright copies of
 * the source. Both end in SampleAndDecode, which needs the image, grid and back-mapping members to
 * agree.
 */
#include "deblur/DeblurAztecCode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "contour/VLContourImg.h"
#include "decode/AztecSampler.h"
#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "deblur/BlurModelModules.h"
#include "deblur/CodeAreaRectification.h"
#include "deblur/GridLines.h"
#include "deblur/RegionOfInterest2D.h"
#include "deblur/SideEdgeSearch.h"
#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "matrix/AztecDecoder.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// Row comes before column, unlike the x, y order of the points. ModeMessageCells uses the same
// type for absolute cells once the centre is added.
struct Offset {
    int r, c;
};

// Mode-message modules around the centre, clockwise from the top-left of the ring.
constexpr std::array<Offset, 28> MakeCompactPositions() {
    std::array<Offset, 28> out{};
    // Seven modules a side, from -3 to 3: the places at 4 and 5 next to each corner belong to the
    // orientation marks. For i = 0 the four sides start at {-5, -3}, {-3, 5}, {5, 3} and {3, -5}.
    for (int i = 0; i < 7; ++i) {
        out[static_cast<size_t>(i)] = {-5, -3 + i};
        out[static_cast<size_t>(7 + i)] = {-3 + i, 5};
        out[static_cast<size_t>(14 + i)] = {5, 3 - i};
        out[static_cast<size_t>(21 + i)] = {3 - i, -5};
    }
    return out;
}

// The middle of each side is the reference grid line and carries no bit.
constexpr std::array<Offset, 40> MakeFullRangePositions() {
    std::array<Offset, 40> out{};
    for (int i = 0; i < 10; ++i) {
        // Runs -5 to -1 and then 1 to 5, so offset 0 is skipped: i = 4 gives -1 and i = 5 gives 1.
        const int step = i < 5 ? -5 + i : -4 + i;
        out[static_cast<size_t>(i)] = {-7, step};
        out[static_cast<size_t>(10 + i)] = {step, 7};
        out[static_cast<size_t>(20 + i)] = {7, -step};
        out[static_cast<size_t>(30 + i)] = {-step, -7};
    }
    return out;
}

constexpr std::array<Offset, 28> CompactModeMessagePositions = MakeCompactPositions();
constexpr std::array<Offset, 40> FullRangeModeMessagePositions = MakeFullRangePositions();
// Indices into the twelve marks of FillOrientationMarkPositions for an unturned symbol: three dark
// marks at the top-left corner, two at the top-right, one at the bottom-right and none at the
// bottom-left. These unequal counts tell the turns and mirrorings apart.
constexpr int OrientationDarkMarks[6] = {0, 1, 2, 4, 5, 6};
constexpr int OrientationLightMarks[6] = {3, 7, 8, 9, 10, 11};
// The first four are the unmirrored turns, the last four the mirrored ones. A mirrored start
// leaves remainder 2 when divided by 3, which callers use as the sign to count backwards. The
// position in this table encodes rotation + 4 * mirrored, so its order must not change.
constexpr int OrientationHypothesisStarts[8] = {0, 3, 6, 9, 2, 5, 8, 11};

// The mark index of entry k of a hypothesis starting at mark s; mirrored readings run backwards.
int MarkOf(int s, int k, bool reversed) { return reversed ? (s + 12 - k) % 12 : (s + k) % 12; }

// The grid cells {row, column} of the mode-message bits in reading order, in a grid centred on
// module (c, c).
void ModeMessageCells(bool fullRange, int rot, bool mirror, int c, std::vector<Offset>& cells) {
    const int n = fullRange ? 40 : 28;
    const Offset* table = fullRange ? FullRangeModeMessagePositions.data() : CompactModeMessagePositions.data();
    // A turn moves the start by one side, 7 or 10 entries. A mirrored reading starts one entry
    // earlier and walks backwards: compact with rot 0 starts at entry 27, cell {-3, -5}, which is
    // the transpose of the usual first cell {-5, -3}.
    int entry = (((rot % 4) + 4) % 4) * (n / 4);
    if (mirror) entry = (n + entry - 1) % n;
    cells.clear();
    for (int k = 0; k < n; ++k) {
        cells.push_back({c + table[entry].r, c + table[entry].c});
        entry = (entry + (mirror ? n - 1 : 1)) % n;
    }
}

// The B x B grid turned into the symbol's reference orientation; dark(row, column) of the grid.
template <class Dark>
VLRef<zxing::BitMatrix> Orient(int B, int rot, bool mirror, Dark dark) {
    VLRef<zxing::BitMatrix> out(new zxing::BitMatrix(static_cast<size_t>(B)));
    rot = ((rot % 4) + 4) % 4;
    for (int y = 0; y < B; ++y) {
        for (int x = 0; x < B; ++x) {
            // For each output pixel this finds the grid cell to read. With rot 1, unmirrored,
            // output (0, 0) reads row 0, column B - 1, so the grid's top-right corner becomes the
            // reference top-left.
            int r = y, c = x;
            // Mirrored readings: 0 is the symbol flipped about its main diagonal, 2 about the other
            // one, 1 left-right and 3 upside down, as the orientation marks place them.
            if (!mirror) {
                if (rot == 1) r = x, c = B - 1 - y;
                if (rot == 2) r = B - 1 - y, c = B - 1 - x;
                if (rot == 3) r = B - 1 - x, c = y;
            } else {
                if (rot == 0) r = x, c = y;
                if (rot == 1) r = y, c = B - 1 - x;
                if (rot == 2) r = B - 1 - x, c = B - 1 - y;
                if (rot == 3) r = B - 1 - y, c = x;
            }
            if (dark(r, c)) out->Set(static_cast<size_t>(x), static_cast<size_t>(y));
        }
    }
    return out;
}

bool Inside(const VLPoint_<int>& p, const VLMatrix& image) {
    return p.x >= 0 && p.y >= 0 && p.x < image.Cols() && p.y < image.Rows();
}

// Bounds are inclusive and must already lie within the image, because cv::Rect is not clipped
// here. Crossed bounds give an empty matrix, which callers test for; the clone makes the crop
// independent of the source's pixels.
VLRef<VLMatrix> Crop(const VLMatrix& image, int top, int bottom, int left, int right) {
    VLRef<VLMatrix> out(new VLMatrix());
    if (bottom < top || right < left) return out;
    out->Mat() = image.Mat()(cv::Rect(left, top, right - left + 1, bottom - top + 1)).clone();
    return out;
}

// Clipped box {top, bottom, left, right} of points.
void BoxOf(const VLPoint_<float>* p, int n, const VLMatrix& image, int box[4]) {
    float top = p[0].y, bottom = p[0].y, left = p[0].x, right = p[0].x;
    for (int i = 1; i < n; ++i) {
        top = std::min(top, p[i].y);
        bottom = std::max(bottom, p[i].y);
        left = std::min(left, p[i].x);
        right = std::max(right, p[i].x);
    }
    // Rounding comes before clipping. Points wholly outside the image can leave bottom < top or
    // right < left, which Crop turns into an empty result.
    box[0] = std::max(0, RoundHalfAway(top));
    box[1] = std::min(image.Rows() - 1, RoundHalfAway(bottom));
    box[2] = std::max(0, RoundHalfAway(left));
    box[3] = std::min(image.Cols() - 1, RoundHalfAway(right));
}

// Extents over two sides (corners top-right, top-left, bottom-left, bottom-right): {vertical, horizontal}.
void Extents(const VLPoint_<float> q[4], float out[2]) {
    // Both values are twice the mean side, since two sides are added: an upright box 100 pixels
    // wide gives 200. Callers add 2, one pixel for each side, because the corners are inclusive. A
    // negative value means the sides have crossed.
    out[0] = (q[2].y + q[3].y) - (q[0].y + q[1].y);
    out[1] = (q[0].x + q[3].x) - (q[1].x + q[2].x);
}

}  // namespace

// Writes twelve {row, column} pairs, clockwise from just below the top-left corner, three to a
// corner. They lie on the ring one module outside the bull's eye: for dimension 15, compact, c is
// 7, d is 2 and g is 12. The order must match the dark and light index tables. Positions are not
// checked against the grid.
void DeblurAztecCode::FillOrientationMarkPositions(int dimension, bool fullRange, int out[12][2]) {
    const int c = dimension / 2, k = fullRange ? 6 : 4;
    const int r = c - k, d = r - 1, e = c + k, g = e + 1;
    const int marks[12][2] = {{r, d}, {d, d}, {d, r}, {d, e}, {d, g}, {r, g},
                              {e, g}, {g, g}, {g, e}, {g, r}, {g, d}, {e, d}};
    for (int i = 0; i < 12; ++i) {
        out[i][0] = marks[i][0];
        out[i][1] = marks[i][1];
    }
}

// Symbol sizes leave remainder 3 or 1 when divided by 4 depending on the range, because reference
// grid lines are added as the symbol grows. 30 gives (30 - 3) / 4 = 6.75, rounded to 7, so 31; 36
// gives 8.75, rounded to 9, so 37.
int DeblurAztecCode::SnapAztecSymbolSize(float x) {
    const int residue = (x <= 34 || (x > 64 && x <= 98) || x > 128) ? 3 : 1;
    const int k = RoundHalfAway((x - residue) / 4.0f);
    return 4 * k + residue;
}

// Modules from the centre module to the symbol's edge, so the dimension is twice this plus 1. The
// integer division counts the extra reference grid lines of full-range symbols: 4 layers give 15 +
// 14 / 15 = 15, dimension 31, and 5 layers give 17 + 16 / 15 = 18, dimension 37. Compact symbols
// have none.
int DeblurAztecCode::HalfSize(bool fullRange, int n) {
    if (!fullRange) return 2 * n + 5;
    return 2 * n + 7 + (2 * n + 6) / 15;
}

// Scores each of the eight readings by how much brighter its expected light marks are than its
// expected dark ones, and keeps the best. Only differences count, so no threshold is needed. Ties
// keep the earlier hypothesis, which favours unmirrored readings, and some reading is chosen even
// when all scores are negative.
void DeblurAztecCode::FindOrientation(const int means[12], int& rotationOut, bool& mirroredOut) {
    int best = 0;
    long bestScore = 0;
    for (int i = 0; i < 8; ++i) {
        const int s = OrientationHypothesisStarts[i];
        const bool reversed = s % 3 == 2;
        long score = 0;
        for (int k = 0; k < 6; ++k) {
            score += means[MarkOf(s, OrientationLightMarks[k], reversed)] - means[MarkOf(s, OrientationDarkMarks[k], reversed)];
        }
        if (i == 0 || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    rotationOut = best % 4;
    mirroredOut = best > 3;
}

// Reads the ring around the centre in the reading order of the given orientation. The grid must be
// square with the whole ring inside it, otherwise nothing is read. A module in any state other
// than dark becomes 0.
bool DeblurAztecCode::ModeMessageBits(const ImageModuleInfo& info, bool fullRange, int rot, bool mirror,
                                      std::vector<uint8_t>& bits) {
    const int reach = fullRange ? 7 : 5;
    const int c = info.rows / 2;
    if (info.rows != info.cols || c - reach < 0 || c + reach >= info.rows) return false;
    std::vector<Offset> cells;
    ModeMessageCells(fullRange, rot, mirror, c, cells);
    bits.clear();
    for (const Offset& p : cells) bits.push_back(info.State(p.r, p.c).first == kModuleDark ? 1 : 0);
    return true;
}

void DeblurAztecCode::ParseModeMessage(const std::vector<uint8_t>& bits, bool fullRange, int& layersOut,
                                       int& dataOut) {
    // Both numbers are stored less one, high bit first, and the remaining bits are check bits that
    // are ignored here. In a compact message starting 01 010011, the layer field 1 gives 2 layers
    // and the data field 19 gives 20 codewords. Run this after CorrectParameterData has accepted
    // the bits.
    const int layerBits = fullRange ? 5 : 2, dataBits = fullRange ? 11 : 6;
    int value = 0;
    size_t i = 0;
    for (int k = 0; k < layerBits && i < bits.size(); ++k) value = (value << 1) | bits[i++];
    layersOut = value + 1;
    value = 0;
    for (int k = 0; k < dataBits && i < bits.size(); ++k) value = (value << 1) | bits[i++];
    dataOut = value + 1;
}

VLRef<zxing::BitMatrix> DeblurAztecCode::OrientedMatrix(const ImageModuleInfo& info, int rot, bool mirror) {
    return Orient(info.rows, rot, mirror, [&info](int r, int c) { return info.State(r, c).first == kModuleDark; });
}

// Runs the decoding as part of construction, so the caller just inspects result afterwards. The
// virtual calls made from here reach this class's versions, since the base part is already built.
DeblurAztecCode::DeblurAztecCode(const VLMatrix* image, const int area_[4], const VLPoint_<int> corners[4],
                                 bool fullRange, CImageParameters* settings_, void* decodeOptions_,
                                 VLContourImgBase* stopContext_)
    : Deblur2DBase(image, decodeOptions_, area_, 1, true), isFullRange(fullRange) {
    stopContext = stopContext_;
    settings = settings_;
    const CFormatParameters* format = settings ? settings->FindFormatParameters(kReaderBitAztec) : nullptr;
    // Mode 1 refuses mirrored readings and mode 2 refuses unmirrored ones. Without settings for
    // this format the value is 4, which refuses neither.
    mirrorMode = format ? format->GetMirrorMode() : 4;
    double sides = 0.0;
    for (int i = 0; i < 4; ++i) {
        finderCorners[i] = corners[i];
        const VLPoint_<int>& a = corners[i];
        const VLPoint_<int>& b = corners[(i + 1) % 4];
        sides += std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    }
    // The corners enclose the bull's eye, 13 modules across for full range and 9 for compact:
    // sides averaging 90 pixels in a compact symbol give a module size of 10.
    moduleSize = static_cast<float>(sides / 4.0 / (isFullRange ? 13.0 : 9.0));
    // Kept before the rescaling changes moduleSize and finderCorners: the blur model starts again
    // from these source values, and the result reports the module size in source pixels.
    sourceModuleSize = moduleSize;
    std::copy(corners, corners + 4, callerCorners);
    callerFullRange = fullRange;
    DeblurAndDecode();
    // result decides, not the return value of DeblurAndDecode, which can be true without a decode.
    if (!result && !Stopped()) DecodeByBlurModel();
}

DeblurAztecCode::~DeblurAztecCode() = default;

void DeblurAztecCode::OnImageRescaled() {
    const int f = rescaleFactor;
    float mx = 0.0f, my = 0.0f;
    // The mean is taken before the corners are rewritten, so the centre is rounded once rather
    // than built from corners that were already rounded.
    for (const VLPoint_<int>& p : finderCorners) {
        mx += 0.25f * static_cast<float>(p.x);
        my += 0.25f * static_cast<float>(p.y);
    }
    // State 1 means the image was enlarged by the factor and state 2 that it was reduced. The
    // centre is set in the unchanged case as well, because DeblurAndDecode tests it straight after
    // the rescaling.
    if (rescaleState == 1) {
        for (VLPoint_<int>& p : finderCorners) p = VLPoint_<int>(p.x * f, p.y * f);
        centre = VLPoint_<int>(RoundHalfAway(mx * f), RoundHalfAway(my * f));
    } else if (rescaleState == 2) {
        for (VLPoint_<int>& p : finderCorners)
            p = VLPoint_<int>(RoundHalfAway(static_cast<float>(p.x) / f), RoundHalfAway(static_cast<float>(p.y) / f));
        centre = VLPoint_<int>(RoundHalfAway(mx / f), RoundHalfAway(my / f));
    } else {
        centre = VLPoint_<int>(RoundHalfAway(mx), RoundHalfAway(my));
    }
}

// Carries just the centre along with a rectification. The finder corners keep their earlier
// coordinates.
void DeblurAztecCode::MapPointBack(const VLMatrix& transform) { TransformPointPerspective(&centre, &centre, &transform); }

// Replaces both line lists, so centreCell no longer fits them: FindCentreCell has to run again
// before anything indexes the lists.
void DeblurAztecCode::TraceLines(const int box[4], const float sizes[2], bool usePeaks) {
    AxisRegions regions;
    CreateAxisRegions(workImage.Get(), box, sizes, regions, stopContext);
    GridLineLists lines;
    TraceGridLines(box, sizes, regions, lines, usePeaks, false, nullptr);
    rowLines = lines.first;
    columnLines = lines.second;
}

// True means the attempts ran to their end, with or without a result; false means a step failed or
// a stop was requested. The order of calls matters: the lines must be traced before the centre
// cell is found, and the layer count must be known before the matrix is built.
bool DeblurAztecCode::DeblurAndDecode() {
    if (!sourceImage || sourceImage->IsEmpty() ||
        AztecDeblurRefusesCorners(finderCorners, sourceImage->Rows(), sourceImage->Cols()))
        return false;
    // Written as a negated comparison so that NaN is refused too; the second test refuses
    // infinity.
    if (!(moduleSize >= 0.1f) || !std::isfinite(moduleSize)) return false;
    if (!NormalizeScale()) return false;
    if (!Inside(centre, *workImage) || Stopped()) return false;

    // The fallback starts again from the rescaled image, whatever the bull's-eye chain cut out.
    const VLRef<VLMatrix> rescaled(new VLMatrix(*workImage));
    const VLPoint_<int> rescaledCentre = centre;
    VLPoint_<int> rescaledCorners[4];
    std::copy(finderCorners, finderCorners + 4, rescaledCorners);

    // Vertical module size first, then horizontal. LocateFromBullseye or the border search
    // replaces both with measured values.
    float sizes[2] = {moduleSize, moduleSize};
    bool abort = false;
    // A true return asks for the border search. A false one means either that the symbol was
    // located, or, with abort set, that this route is to be given up.
    boundaryFallback = LocateFromBullseye(sizes, abort);
    if (abort || Stopped()) return false;
    if (boundaryFallback) {
        workImage = rescaled;
        centre = rescaledCentre;
        std::copy(rescaledCorners, rescaledCorners + 4, finderCorners);
        // The bull's-eye chain may have set these before it gave up. Left as they were, they would
        // shift the tracked geometry away from the restored image.
        firstCropOrigin = secondCropOrigin = VLPoint_<int>(0, 0);
        upscale = 1;
        if (!RefineBoundary(16, backTransforms, nullptr)) return false;
        const float in[2] = {moduleSize, moduleSize};
        float floorRatio[2];
        if (!RefineCodeBoxByGridLines(workImage.Get(), area, in, sizes, floorRatio, stopContext, nullptr, 4095) ||
            !(sizes[0] > 0) || !(sizes[1] > 0))
            return false;
    }
    if (!workImage || workImage->IsEmpty()) return false;
    // Up to four modules around the symbol, whole modules only: the tracing starts at the box's
    // edge, which must stay on a module line when the image cuts the margin short.
    const int sv = std::max(1, RoundHalfAway(sizes[0])), sh = std::max(1, RoundHalfAway(sizes[1]));
    const int rows = workImage->Rows(), cols = workImage->Cols();
    // With the symbol's top at 35 and modules of 10 pixels, 35 / 10 = 3 whole modules fit above
    // it, so the box starts at 35 - 30 = 5 rather than at 0.
    const int regionBox[4] = {area[0] - sv * std::min(4, std::max(0, area[0]) / sv),
                              area[1] + sv * std::min(4, std::max(0, rows - 1 - area[1]) / sv),
                              area[2] - sh * std::min(4, std::max(0, area[2]) / sh),
                              area[3] + sh * std::min(4, std::max(0, cols - 1 - area[3]) / sh)};
    TraceLines(regionBox, sizes, true);
    if (Stopped() || !FindCentreCell()) return false;
    // The bull's-eye chain has already read the mode message on its way. After the border search
    // it must be read here, from the lines of the whole symbol.
    if (boundaryFallback && (!ReadModeMessage(false) || layers == 0 || dataCodewords == 0)) return false;
    aztecModuleSize = (sizes[0] + sizes[1]) / 2;
    if (!BuildModuleMatrix(false)) return false;
    SampleAndDecode(false);
    if (result) return true;
    if (!boundaryFallback) {
        // BuildModuleMatrix has since moved area onto the outer lines of the sampled grid, so this
        // second trace covers that grid without a margin. The box is a copy of those values.
        const int box[4] = {area[0], area[1], area[2], area[3]};
        TraceLines(box, sizes, true);
        if (Stopped() || !FindCentreCell() || !BuildModuleMatrix(false)) return false;
        SampleAndDecode(false);
        if (result) return true;
    }
    // For large modules the existing module grid is kept and its colours are decided again from
    // sharpened cell means. The lines are not traced a second time.
    if (moduleInfo && moduleInfo->HasLargeModules() && BuildModuleMatrix(true)) SampleAndDecode(false);
    if (result || boundaryFallback || Stopped()) return true;
    // Profiles of a heavily blurred symbol can miss module lines; the rectified symbol's edges
    // with the dimension of its mode message give the grid directly.
    const int dimension = 2 * HalfSize(isFullRange, layers) + 1;
    GridLineLists even;
    // One compact layer gives a half size of 7 and so 15 modules along each axis, spread evenly
    // over area.
    const int counts[2] = {dimension, dimension};
    if (!FillEvenGridLines(even, area, counts)) return true;
    rowLines = even.first;
    columnLines = even.second;
    if (FindCentreCell() && BuildModuleMatrix(false)) SampleAndDecode(false);
    return true;
}

// Works outwards from the bull's eye: refine its edge, read the mode message in a rectified crop,
// use the layer count to cut out the whole symbol, then rectify and crop that. On success
// workImage, centre, area, the crop origins, backTransforms and upscale describe the final crop.
// On a true return they may be half changed, so the caller has to restore its own copies.
bool DeblurAztecCode::LocateFromBullseye(float sizes[2], bool& abort) {
    abort = false;
    const VLPoint_<int>* f = finderCorners;
    // The incoming corners run clockwise from the top-left. The corners found below start at the
    // top-right and go round the other way, as Extents expects.
    int box[4] = {std::min(f[0].y, f[1].y), std::max(f[2].y, f[3].y), std::min(f[0].x, f[3].x),
                  std::max(f[1].x, f[2].x)};
    const int t = 3 * RoundHalfAway(moduleSize);
    // A box under three modules in either direction is too small for the edge search, so the
    // border search takes over.
    if (box[1] - box[0] < t || box[3] - box[2] < t) return true;
    // Half a module, but at least 2 pixels, so that the ring's edge is still inside the box when
    // the given corners are slightly too tight.
    const int grow = RoundHalfAway(std::max(moduleSize / 2, 2.0f));
    const VLRef<VLMatrix> base = workImage;
    const int W = base->Cols(), H = base->Rows();
    box[0] = std::max(0, box[0] - grow);
    box[1] = std::min(H - 1, box[1] + grow);
    box[2] = std::max(0, box[2] - grow);
    box[3] = std::min(W - 1, box[3] + grow);

    EdgeSearchContext ctx;
    ctx.image = base.Get();
    ctx.stopContext = stopContext;
    ctx.width = W;
    ctx.height = H;
    ctx.polarityMode = 1;
    ctx.scoreMode = 0;
    VLPoint_<float> found[4];
    // The bull's eye's outer dark ring: light inside the box.
    if (!FindSideEdgeInBand(ctx, box, t, true, 1, 0, found, 16, true, nullptr) || Stopped()) {
        // No edge here ends this route without trying the border search, unlike the checks that
        // return true. The constructor can still go on to the blur model.
        abort = true;
        return false;
    }
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = VLPoint_<int>(RoundHalfAway(found[i].x), RoundHalfAway(found[i].y));
        if (!Inside(corners[i], *base)) return true;
        // The rounded positions replace the measured ones, so that sizes, crops and the
        // rectification start from identical corners.
        found[i] = VLPoint_<float>(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
    }
    float extent[2];
    Extents(found, extent);
    if (extent[0] < 0 || extent[1] < 0) return true;
    int modules[2];
    // Modules across the found box, with the division by 2 done on whole pixels. An extent of 218
    // gives (218 + 2) / 2 = 110, which at 10 pixels a module is 11.
    for (int a = 0; a < 2; ++a) modules[a] = RoundHalfAway(static_cast<float>((static_cast<int>(extent[a]) + 2) / 2) / moduleSize);
    // The inner edge of the outer dark ring spans 11 modules in full range and 7 in compact
    // symbols. Both axes must agree before the caller's choice is overruled; 9, or a split
    // verdict, leaves it unchanged.
    if (modules[0] >= 10 && modules[1] >= 10) isFullRange = true;
    if (modules[0] <= 8 && modules[1] <= 8) isFullRange = false;
    // Twice the 11 or 7 modules, since Extents adds two sides: a compact extent of 138 gives (138
    // + 2) / 14 = 10 pixels a module.
    const float k = isFullRange ? 22.0f : 14.0f;
    for (int a = 0; a < 2; ++a) sizes[a] = (extent[a] + 2) / k;
    // Half the width, in modules, of the core with its mode message and two modules more. O - 4 is
    // then half the width of the box just found, 5.5 or 3.5.
    const float O = isFullRange ? 9.5f : 7.5f;

    // First crop: the bull's eye and six modules around it, rectified.
    const int m6v = RoundHalfAway(6 * sizes[0]), m6h = RoundHalfAway(6 * sizes[1]);
    int cornerBox[4];
    BoxOf(found, 4, *base, cornerBox);
    // Top and left of the crop after clipping. The corners must be shifted by these clipped
    // values, not by the full six modules.
    const int c0 = std::max(0, cornerBox[0] - m6v), c2 = std::max(0, cornerBox[2] - m6h);
    VLRef<VLMatrix> crop = Crop(*base, c0, std::min(H - 1, cornerBox[1] + m6v), c2, std::min(W - 1, cornerBox[3] + m6h));
    VLPoint_<int> local[4];
    float cx = 0.0f, cy = 0.0f;
    for (int i = 0; i < 4; ++i) {
        local[i] = VLPoint_<int>(corners[i].x - c2, corners[i].y - c0);
        cx += 0.25f * static_cast<float>(local[i].x);
        cy += 0.25f * static_cast<float>(local[i].y);
    }
    VLRef<VLMatrix> rectified, transform;
    VLPoint_<float> q[4];
    if (crop->IsEmpty() || !RectifyCodeArea(*crop, local, rectified, q, transform, 1.0f) || !transform) return true;
    VLPoint_<int> c(RoundHalfAway(cx), RoundHalfAway(cy));
    TransformPointPerspective(&c, &c, transform.Get());
    if (Stopped()) {
        abort = true;
        return false;
    }

    // Widen the bull's-eye box to the core with its mode message and two modules more.
    const float push = O / (O - 4);
    // For a compact symbol the factor is 7.5 / 3.5, so a corner 35 pixels from the centre moves
    // out to 75.
    VLPoint_<float> pushed[4];
    bool outside = false;
    for (int i = 0; i < 4; ++i) {
        pushed[i] = VLPoint_<float>(c.x + (q[i].x - c.x) * push, c.y + (q[i].y - c.y) * push);
        if (pushed[i].x < 0 || pushed[i].y < 0 || pushed[i].x > rectified->Cols() - 1 ||
            pushed[i].y > rectified->Rows() - 1)
            outside = true;
    }
    workImage = rectified;
    centre = c;
    // If the wider box leaves the rectified image, the whole image is kept and the module size
    // comes from the bull's eye. Otherwise the crop spans exactly 19 or 15 modules and its own
    // side gives the size.
    if (outside) {
        float e[2];
        Extents(q, e);
        for (int a = 0; a < 2; ++a) sizes[a] = (e[a] + 2) / k;
    } else {
        int core[4];
        BoxOf(pushed, 4, *rectified, core);
        workImage = Crop(*rectified, core[0], core[1], core[2], core[3]);
        centre = VLPoint_<int>(c.x - core[2], c.y - core[0]);
        const float S = isFullRange ? 19.0f : 15.0f;
        sizes[0] = static_cast<float>(workImage->Rows() - 1) / S;
        sizes[1] = static_cast<float>(workImage->Cols() - 1) / S;
    }
    if (!(sizes[0] > 0) || !(sizes[1] > 0) || workImage->IsEmpty()) return true;

    const int whole[4] = {0, workImage->Rows() - 1, 0, workImage->Cols() - 1};
    TraceLines(whole, sizes, false);
    if (Stopped()) {
        abort = true;
        return false;
    }
    // Sets layers, dataCodewords, rotation and mirrored, which the rest of this method and
    // BuildModuleMatrix use.
    if (!FindCentreCell() || !ReadModeMessage(true)) return true;
    if (Stopped()) {
        abort = true;
        return false;
    }

    // The whole symbol and four modules of margin, cut out of the image of the edge search.
    const float U = O - 2 + 2 * layers + static_cast<float>((2 * layers + 7) / 16) + 4;
    const float mx = (found[0].x + found[1].x + found[2].x + found[3].x) / 4;
    const float my = (found[0].y + found[1].y + found[2].y + found[3].y) / 4;
    VLPoint_<float> wide[4];
    // Moves the corners from O - 4 to U modules from the centre, where U is half the symbol plus
    // four. Compact with 4 layers has U = 5.5 + 8 + 0 + 4 = 17.5, so the distance grows 17.5 / 3.5
    // = 5 times. Clamping keeps the corners in the image when the margin is cut short.
    for (int i = 0; i < 4; ++i) {
        const float x = mx + (found[i].x - mx) * U / (O - 4), y = my + (found[i].y - my) * U / (O - 4);
        wide[i] = VLPoint_<float>(std::min(std::max(x, 0.0f), static_cast<float>(W - 1)),
                                  std::min(std::max(y, 0.0f), static_cast<float>(H - 1)));
    }
    int symbolBox[4];
    BoxOf(wide, 4, *base, symbolBox);
    // Cut from the edge-search image and not from the rectified crop, which reached only a few
    // modules beyond the bull's eye.
    workImage = Crop(*base, symbolBox[0], symbolBox[1], symbolBox[2], symbolBox[3]);
    if (workImage->IsEmpty()) return true;
    firstCropOrigin = VLPoint_<int>(symbolBox[2], symbolBox[0]);
    // From here the corners run in the order of the found edges, starting at the top-right. If
    // this method later asks for the border search, the caller puts the earlier ones back.
    for (int i = 0; i < 4; ++i)
        finderCorners[i] = VLPoint_<int>(RoundHalfAway(wide[i].x) - firstCropOrigin.x,
                                         RoundHalfAway(wide[i].y) - firstCropOrigin.y);
    const VLPoint_<float> mid(mx - static_cast<float>(firstCropOrigin.x), my - static_cast<float>(firstCropOrigin.y));
    centre = VLPoint_<int>(RoundHalfAway(mid.x), RoundHalfAway(mid.y));

    // U - 4 is half the symbol without its margin, so the box should follow the symbol's own
    // border, clipped to the crop.
    const float reachV = (U - 4) * sizes[0], reachH = (U - 4) * sizes[1];
    const int w2 = workImage->Cols(), h2 = workImage->Rows();
    const int searchBox[4] = {std::max(0, RoundHalfAway(mid.y - reachV)), std::min(h2 - 1, RoundHalfAway(mid.y + reachV)),
                              std::max(0, RoundHalfAway(mid.x - reachH)), std::min(w2 - 1, RoundHalfAway(mid.x + reachH))};
    EdgeSearchContext outer;
    outer.image = workImage.Get();
    outer.stopContext = stopContext;
    outer.width = w2;
    outer.height = h2;
    VLPoint_<float> edges[4];
    if (searchBox[1] <= searchBox[0] || searchBox[3] <= searchBox[2] ||
        !FindSideEdgeInBand(outer, searchBox, 2 * RoundHalfAway(std::max(sizes[0], sizes[1])), true, 0, 0, edges, 16,
                            false, nullptr)) {
        abort = true;
        return false;
    }
    VLPoint_<int> symbolCorners[4];
    for (int i = 0; i < 4; ++i) symbolCorners[i] = VLPoint_<int>(RoundHalfAway(edges[i].x), RoundHalfAway(edges[i].y));
    VLRef<VLMatrix> upright, toUpright;
    VLPoint_<float> r[4];
    if (!RectifyCodeArea(*workImage, symbolCorners, upright, r, toUpright, 1.0f) || !toUpright) return true;
    workImage = upright;
    // The centre must be moved before the inversion below, which turns the same matrix into the
    // upright-to-crop direction that SampleAndDecode needs.
    TransformPointPerspective(&centre, &centre, toUpright.Get());
    VLMatrix::Invert(toUpright.Get());
    backTransforms[0] = toUpright;
    // The found edges now enclose the whole symbol, not the bull's eye.
    const float symbolSpan = 2.0f * static_cast<float>(2 * HalfSize(isFullRange, layers) + 1);
    // With 4 compact layers the symbol is 27 modules and the doubled span 54, so an extent of 538
    // gives (538 + 2) / 54 = 10 pixels.
    float e[2];
    Extents(r, e);
    for (int a = 0; a < 2; ++a) sizes[a] = (e[a] + 2) / symbolSpan;
    // The top-right and bottom-left corners alone define the upright rectangle.
    area[0] = static_cast<int>(r[0].y);
    area[1] = static_cast<int>(r[2].y);
    area[2] = static_cast<int>(r[2].x);
    area[3] = static_cast<int>(r[0].x);

    // Final crop: the symbol and four modules around it.
    const int fv = RoundHalfAway(4 * sizes[0]), fh = RoundHalfAway(4 * sizes[1]);
    const int top = std::max(0, area[0] - fv), left = std::max(0, area[2] - fh);
    workImage = Crop(*upright, top, std::min(upright->Rows() - 1, area[1] + fv), left,
                     std::min(upright->Cols() - 1, area[3] + fh));
    if (workImage->IsEmpty()) return true;
    secondCropOrigin = VLPoint_<int>(left, top);
    centre = VLPoint_<int>(centre.x - left, centre.y - top);
    // area and centre move by the clipped crop origin, which is also kept in secondCropOrigin so
    // that the result corners can be moved back.
    area[0] -= top;
    area[1] -= top;
    area[2] -= left;
    area[3] -= left;

    // Small modules are doubled once so that the grid tracing has pixels to work with.
    if (sizes[0] < 8 || sizes[1] < 8) {
        VLRef<VLMatrix> doubled(new VLMatrix());
        scale(workImage.Get(), doubled.Get(), 1, 2, 2);
        if (doubled->IsEmpty()) return true;
        workImage = doubled;
        centre = VLPoint_<int>(2 * centre.x, 2 * centre.y);
        for (int32_t& v : area) v *= 2;
        sizes[0] *= 2;
        sizes[1] *= 2;
        upscale = 2;
    }
    return false;
}

bool DeblurAztecCode::FindCentreCell() {
    const std::vector<int>* lists[2] = {&rowLines, &columnLines};
    const int values[2] = {centre.y, centre.x};
    for (int a = 0; a < 2; ++a) {
        const std::vector<int>& L = *lists[a];
        const int v = values[a];
        if (L.size() < 2 || v > L.back() || v < L.front()) return false;
        int i = static_cast<int>(L.size()) / 2;
        // A centre exactly on the middle line is refused. On another line inside the list it
        // counts towards the cell that starts there.
        if (L[static_cast<size_t>(i)] == v) return false;
        if (L[static_cast<size_t>(i)] < v) {
            while (i + 1 < static_cast<int>(L.size()) && L[static_cast<size_t>(i + 1)] <= v) ++i;
        } else {
            while (i > 0 && L[static_cast<size_t>(i)] > v) --i;
        }
        centreCell[a] = i;
    }
    return true;
}

// Builds a small grid around centreCell, reaching two modules past the mode-message ring, and
// reads orientation and message from it. rotation and mirrored are overwritten as soon as the
// marks have been measured, even if a later step fails; layers and dataCodewords change only on
// success.
bool DeblurAztecCode::ReadModeMessage(bool clip) {
    const int h = isFullRange ? 9 : 7;
    std::vector<int> sub[2];
    const std::vector<int>* lists[2] = {&rowLines, &columnLines};
    for (int a = 0; a < 2; ++a) {
        const int count = static_cast<int>(lists[a]->size());
        const int first = centreCell[a] - h;
        int last = centreCell[a] + h + 1;
        // A crop that ends at the core's edge can lack the final line. Dropping it leaves 14
        // modules instead of 15, whose middle index is still 7, so the centre stays right. The
        // square test below means both axes must have been shortened alike.
        if (clip && last == count) --last;
        if (first < 0 || last >= count) return false;
        sub[a].assign(lists[a]->begin() + first, lists[a]->begin() + last + 1);
    }
    ImageModuleInfo info(workImage.Get(), sub[0], sub[1], false);
    if (info.rows != info.cols) return false;
    int marks[12][2];
    FillOrientationMarkPositions(info.rows, isFullRange, marks);
    int means[12];
    for (int i = 0; i < 12; ++i) {
        if (marks[i][0] < 0 || marks[i][0] >= info.rows || marks[i][1] < 0 || marks[i][1] >= info.cols) return false;
        means[i] = info.Mean(marks[i][0], marks[i][1]);
    }
    // Orientation comes first, because the fixed modules are marked according to it, and the dark
    // and light levels are measured after that marking. Voting by those levels then settles the
    // other modules.
    FindOrientation(means, rotation, mirrored);
    unsigned char d[4], l[2];
    if (!info.MarkAztecFixedModules(isFullRange, marks, rotation, mirrored) || !info.MeasureAztecLevels(d, l))
        return false;
    info.VoteByLevels(d, l);
    info.ResolveUndecidedModules();
    std::vector<uint8_t> bits;
    // CorrectParameterData takes a flag for compact, the opposite of isFullRange. Its refusal is
    // what exposes a wrong orientation or a misplaced grid.
    if (!ModeMessageBits(info, isFullRange, rotation, mirrored, bits) ||
        !AztecSampler::CorrectParameterData(bits, !isFullRange))
        return false;
    ParseModeMessage(bits, isFullRange, layers, dataCodewords);
    return true;
}

// Turns the traced lines around centreCell into a module grid, decides every colour and fills
// sampledMatrix in reference orientation. It relies on layers, rotation and mirrored from an
// earlier mode-message reading. With reuse it works on the moduleInfo of an earlier call.
bool DeblurAztecCode::BuildModuleMatrix(bool reuse) {
    if (layers <= 0 || centreCell[0] < 0 || centreCell[1] < 0) return false;
    halfSize = HalfSize(isFullRange, layers);
    std::vector<int> sub[2];
    const std::vector<int>* lists[2] = {&rowLines, &columnLines};
    for (int a = 0; a < 2; ++a) {
        const std::vector<int>& L = *lists[a];
        if (L.empty()) return false;
        // Takes 2 * halfSize + 2 lines for 2 * halfSize + 1 modules, 16 for 15 in the smallest
        // compact symbol. Indices beyond the list repeat its outermost line, which leaves modules
        // of no width there but keeps the grid at its full dimension.
        for (int i = centreCell[a] - halfSize; i <= centreCell[a] + halfSize + 1; ++i)
            sub[a].push_back(i < 0 ? L.front() : i >= static_cast<int>(L.size()) ? L.back() : L[static_cast<size_t>(i)]);
    }
    area[0] = sub[0].front();
    area[1] = sub[0].back();
    area[2] = sub[1].front();
    area[3] = sub[1].back();
    if (reuse) {
        if (!moduleInfo) return false;
        moduleInfo->SharpenCellMeans();
        // Decided modules would keep their first colours and the matrix would come out the same.
        moduleInfo->ClearDecisions();
    } else {
        rowLines.swap(sub[0]);
        columnLines.swap(sub[1]);
        moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(workImage.Get(), rowLines, columnLines, false));
        // The members get the full traced lists back, because centreCell and the later sampling
        // index into those and not into the cut-out part.
        rowLines.swap(sub[0]);
        columnLines.swap(sub[1]);
    }
    if (Stopped()) return false;
    ImageModuleInfo& info = *moduleInfo;
    int marks[12][2];
    FillOrientationMarkPositions(info.rows, isFullRange, marks);
    if (!info.MarkAztecFixedModules(isFullRange, marks, rotation, mirrored)) return false;
    if ((mirrorMode == 1 && mirrored) || (mirrorMode == 2 && !mirrored)) return false;
    unsigned char d[4], l[2];
    if (!info.MeasureAztecLevels(d, l)) return false;
    info.VoteByLevels(d, l);
    info.ResolveUndecidedModules();
    if (Stopped()) return false;
    sampledMatrix = OrientedMatrix(info, rotation, mirrored);
    return true;
}

// Decodes sampledMatrix, maps the grid's corners back to the source and stores the scored result.
// On failure result is left as it was, so callers can run it after each attempt and test result.
void DeblurAztecCode::SampleAndDecode(bool) {
    if (!sampledMatrix) return;
    VLRef<zxing::DecoderResult> decoded;
    int imageScore = 0;
    zxing::aztec::Decoder decoder;
    // A decoder exception counts as a failed attempt. This matters because the calls are made
    // during construction.
    try {
        decoded = decoder.Decode(sampledMatrix, !isFullRange, layers, dataCodewords, &imageScore);
    } catch (const std::exception&) {
        decoded.Reset();
    }
    if (!decoded) return;

    const int x0 = area[2], x1 = area[3], y0 = area[0], y1 = area[1];
    const VLPoint_<int> box[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) {
        // Undoes the steps in reverse: doubling, final crop, rectification, first crop, rescaling.
        // With upscale 2, second origin 20, first origin 30, no rectification and an enlargement
        // by 2, coordinate 100 becomes 50 + 20 = 70, then 100, then 50. After the border search
        // there are no crops or doubling to undo.
        VLPoint_<int> p = box[i];
        if (boundaryFallback) {
            if (backTransforms[0] && !backTransforms[0]->IsEmpty()) TransformPointPerspective(&p, &p, backTransforms[0].Get());
        } else {
            p = VLPoint_<int>(p.x / upscale + secondCropOrigin.x, p.y / upscale + secondCropOrigin.y);
            if (backTransforms[0] && !backTransforms[0]->IsEmpty()) TransformPointPerspective(&p, &p, backTransforms[0].Get());
            p = VLPoint_<int>(p.x + firstCropOrigin.x, p.y + firstCropOrigin.y);
        }
        if (rescaleState == 1) p = VLPoint_<int>(p.x / rescaleFactor, p.y / rescaleFactor);
        if (rescaleState == 2) p = VLPoint_<int>(p.x * rescaleFactor, p.y * rescaleFactor);
        resultCorners[i] = p;
        points.emplace_back(new zxing::ResultPoint(static_cast<float>(p.x), static_cast<float>(p.y)));
    }
    auto span = [](const VLPoint_<int>& a, const VLPoint_<int>& b) {
        return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
    };
    // Mean of the two opposite sides in source pixels, truncated to whole pixels.
    const int width = static_cast<int>((span(resultCorners[0], resultCorners[1]) + span(resultCorners[2], resultCorners[3])) / 2);
    const int height = static_cast<int>((span(resultCorners[3], resultCorners[0]) + span(resultCorners[1], resultCorners[2])) / 2);
    const int rounded = static_cast<int>(sourceModuleSize + 0.5f);
    VLRef<zxing::Result> out(new zxing::Result(decoded->GetText(), decoded->GetRawBytes(), decoded->GetRawBytes(),
                                               points, kReaderBitAztec, rounded, width, height, 1));

    // Sampling confidence of the grid's corner modules against the working image.
    const int cr = centreCell[0], cc = centreCell[1], h = halfSize;
    // These are line indices. The last module lies between lines bottom - 1 and bottom, which is
    // why the far corner points are taken at bottom - 1 and right - 1.
    const int top = std::max(0, cr - h), bottom = std::min(cr + h + 1, static_cast<int>(rowLines.size()) - 1);
    const int left = std::max(0, cc - h), right = std::min(cc + h + 1, static_cast<int>(columnLines.size()) - 1);
    // Stays 0 when the lists are too short or no transform can be built; the result is still
    // delivered, with a lower score.
    int samplingConfidence = 0;
    if (bottom >= 1 && right >= 1 && top + 1 < static_cast<int>(rowLines.size()) &&
        left + 1 < static_cast<int>(columnLines.size())) {
        auto mid = [](const std::vector<int>& L, int i) {
            return static_cast<float>(RoundHalfAway((L[static_cast<size_t>(i)] + L[static_cast<size_t>(i + 1)]) / 2.0f));
        };
        const float xl = mid(columnLines, left), xr = mid(columnLines, right - 1);
        const float yt = mid(rowLines, top), yb = mid(rowLines, bottom - 1);
        zxing::ResultPoint p0(xl, yt), p1(xr, yt), p2(xr, yb), p3(xl, yb);
        const int B = static_cast<int>(sampledMatrix->GetWidth());
        AztecSampler sampler(workImage, workImage, static_cast<ReaderFormatMasks*>(decodeOptions));
        VLRef<VLMatrix> transform = sampler.BuildTransform(&p0, &p1, &p2, &p3, B, B);
        if (transform) {
            VLRef<VLMatrix> grey;
            VLRef<zxing::BitMatrix> none;
            SampleModuleGrid(&sampler, workImage, grey, B, B, transform.Get(), samplingConfidence, false, false, true,
                             0, 0, none, false);
        }
    }
    out->samplingConfidence = samplingConfidence;
    const int codewords = decoder.GetCodewordCount();
    // Scales the sampling confidence by the share of codewords that needed no correction: 40
    // codewords with 4 corrected and a confidence of 90 give 36 * 90 / 40 = 81. The product is
    // formed in 64 bits, and without a codeword count the confidence is used unscaled.
    const int ecScore = codewords > 0
                            ? static_cast<int>(static_cast<int64_t>(codewords - decoded->GetErrorsCorrected()) *
                                               samplingConfidence / codewords)
                            : samplingConfidence;
    out->SetConfidence(zxing::BlendConfidence(static_cast<float>(imageScore), static_cast<float>(ecScore), 0.6f, 0.4f,
                                              70.0f));
    tagAztecDetails details = {};
    details.moduleSize = rounded;
    details.rows = static_cast<int32_t>(sampledMatrix->GetHeight());
    details.columns = static_cast<int32_t>(sampledMatrix->GetWidth());
    // The sign carries the symbol type: 4 full-range layers are reported as 4, 4 compact ones as
    // -4.
    details.layerNumber = isFullRange ? layers : -layers;
    out->SetFormatDetails(kReaderBitAztec, &details);
    out->SetSamplingMatrix(sampledMatrix);
    out->isMirrored = mirrored ? 1 : 0;
    result = out;
}

namespace {

// Pixels a module in the upright copies the blur model is fitted on, and the modules around the
// fitted grid: the fit's own margin and room for the grid to move.
constexpr int kFitPixels = 4;
// In modules on each side, so a copy of n modules is (n + 12) * 4 pixels wide: 92 for the compact
// core of 11.
constexpr int kFitMargin = 6;

// The square of 2 half modules around the symbol's centre, upright in a copy of n + 2 kFitMargin
// modules with the centre module in the middle; toUpright maps the source into the copy.
bool WarpUpright(const VLMatrix& source, const cv::Point2f quad[4], float half, int n, VLMatrix& out,
                 cv::Mat& toUpright) {
    const int side = (n + 2 * kFitMargin) * kFitPixels;
    // The half pixel converts from pixel edges to pixel centres. For the 92-pixel copy c is 45.5,
    // and with half = 4.5 the square runs from 27.5 to 63.5. The quad must be given clockwise from
    // the top-left to match it.
    const float c = 0.5f * side - 0.5f, h = half * kFitPixels;
    const cv::Point2f square[4] = {{c - h, c - h}, {c + h, c - h}, {c + h, c + h}, {c - h, c + h}};
    toUpright = cv::getPerspectiveTransform(quad, square);
    if (toUpright.empty() || !cv::checkRange(toUpright)) return false;
    // Replicated borders continue the edge's grey where the copy reaches past the source. A
    // constant black border would look like dark modules to the fit.
    cv::warpPerspective(source.Mat(), out.Mat(), toUpright, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return !out.IsEmpty();
}

// What the bull's-eye homography leaves wrong over the whole symbol (a turn from whole-pixel
// corners, perspective): each quarter of the symbol, with the part of the bull's eye it holds, is
// fitted on its own, and its outer corner goes where its grid ends. correction maps the whole grid's
// corners onto those; false when a quarter does not fit or ends more than a module and a half away.
bool QuarterCorners(const VLMatrix& upright, const std::vector<int8_t>& fixed, int n, int rings, const BlurGrid& grid,
                    cv::Mat& correction) {
    // For 27 modules and 4 rings, c is 13, inner 9 and outer 18, so each quarter is 18 by 18
    // modules and shares the whole 9-module bull's eye with the others.
    const int c = n / 2, inner = c - rings, outer = c + rings + 1;
    cv::Point2f ideal[4], found[4];
    for (int q = 0; q < 4; ++q) {
        // Quarters clockwise from the top-left; each reaches across the bull's eye.
        const bool right = q == 1 || q == 2, bottom = q >= 2;
        const int c0 = right ? inner : 0, c1 = right ? n : outer, r0 = bottom ? inner : 0, r1 = bottom ? n : outer;
        std::vector<int8_t> part(static_cast<size_t>((r1 - r0) * (c1 - c0)));
        for (int r = r0; r < r1; ++r)
            for (int k = c0; k < c1; ++k)
                part[static_cast<size_t>((r - r0) * (c1 - c0) + (k - c0))] = fixed[static_cast<size_t>(r) * n + k];
        // Starts from the quarter's place in the whole grid, so the fit only has to find the small
        // remaining difference. The fit updates local.
        BlurGrid local;
        local.origin[0] = grid.origin[0] + c0 * grid.pitch[0];
        local.origin[1] = grid.origin[1] + r0 * grid.pitch[1];
        local.pitch[0] = grid.pitch[0];
        local.pitch[1] = grid.pitch[1];
        std::vector<uint8_t> dark;
        if (!DecideModulesByBlurModel(upright, r1 - r0, c1 - c0, part, local, dark)) return false;
        // Just the corner away from the symbol's centre is taken from each quarter, as the fitted
        // origin plus the quarter's full width where that corner is on the far side.
        const float x = right ? local.origin[0] + (c1 - c0) * local.pitch[0] : local.origin[0];
        const float y = bottom ? local.origin[1] + (r1 - r0) * local.pitch[1] : local.origin[1];
        ideal[q] = cv::Point2f(grid.origin[0] + (right ? n : 0) * grid.pitch[0], grid.origin[1] + (bottom ? n : 0) * grid.pitch[1]);
        found[q] = cv::Point2f(x, y);
        if (std::hypot(x - ideal[q].x, y - ideal[q].y) > 1.5f * std::max(grid.pitch[0], grid.pitch[1])) return false;
    }
    correction = cv::getPerspectiveTransform(ideal, found);
    return !correction.empty() && cv::checkRange(correction);
}

}  // namespace

// Starts afresh from the source image and the caller's corners. It first fits the bull's eye with
// the mode-message ring at a few scales, then, once a mode message passes its check, the whole
// symbol. It needs an 8-bit single-channel image and modules of at least one source pixel.
bool DeblurAztecCode::DecodeByBlurModel() {
    if (!sourceImage || sourceImage->IsEmpty() || sourceImage->Mat().type() != CV_8UC1 ||
        AztecDeblurRefusesCorners(callerCorners, sourceImage->Rows(), sourceImage->Cols()) ||
        !(sourceModuleSize >= 1.0f))
        return false;
    // LocateFromBullseye may have overruled the caller's choice, so it is restored here.
    isFullRange = callerFullRange;
    const int rings = isFullRange ? 6 : 4;
    const float half = rings + 0.5f;
    // The bull's eye, the mode-message ring and nothing more: 15 modules for full range and 11 for
    // compact.
    const int core = 2 * rings + 3;
    // In the copies the module edges sit at whole multiples of kFitPixels from the copy's middle.
    auto originOf = [](int n) { return 0.5f * (n + 2 * kFitMargin) * kFitPixels - 0.5f * n * kFitPixels; };
    cv::Point2f quad[4];
    for (int i = 0; i < 4; ++i) quad[i] = cv::Point2f(static_cast<float>(callerCorners[i].x), static_cast<float>(callerCorners[i].y));

    // The bull's eye and the mode message around it. A blur that merges the rings leaves their
    // spacing measured a few hundredths short or long: the fit moves the grid by less than a
    // module, so the bull's eye is also tried a little larger and smaller.
    VLRef<VLMatrix> upright(new VLMatrix());
    cv::Mat toUpright;
    BlurGrid grid;
    std::vector<uint8_t> dark;
    // n is the row length and must be the dimension of the grid fitted last, since dark is
    // refilled by each fit.
    auto darkAt = [&dark](int n, int r, int c) { return dark[static_cast<size_t>(r) * n + c] != 0; };
    int marks[12][2];
    FillOrientationMarkPositions(core, isFullRange, marks);
    std::vector<uint8_t> bits;
    std::vector<Offset> cells;
    bool read = false;
    // With the mode message read, the whole symbol from the bull's eye the core fit found.
    auto wholeSymbol = [&]() -> bool {
        // The bull's eye where the fit put it, back in the source: the caller's whole-pixel corners,
        // stretched to the whole symbol, would move its corners by up to a module.
        cv::Mat fromUpright;
        if (cv::invert(toUpright, fromUpright, cv::DECOMP_LU) == 0) return false;
        std::vector<cv::Point2f> seen(4), refined;
        // Corners clockwise from the top-left as fractions of the bull's eye. In the compact core
        // of 11 the bull's eye lies between module edges 1 and 10, so s picks one or the other.
        const float sx[4] = {0, 1, 1, 0}, sy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i)
            for (int a = 0; a < 2; ++a) {
                const float s = a == 0 ? sx[i] : sy[i];
                // Pixel edges of the fit are half a pixel before the copy's pixel centres.
                const float v = grid.origin[a] + ((core / 2 - rings) + s * (2 * rings + 1)) * grid.pitch[a] - 0.5f;
                if (a == 0) seen[static_cast<size_t>(i)].x = v; else seen[static_cast<size_t>(i)].y = v;
            }
        cv::perspectiveTransform(seen, refined, fromUpright);
        cv::Point2f symbolQuad[4];
        for (int i = 0; i < 4; ++i) symbolQuad[i] = refined[static_cast<size_t>(i)];

        // The whole symbol with the mode message and orientation fixed.
        halfSize = HalfSize(isFullRange, layers);
        const int n = 2 * halfSize + 1;
        // Still anchored on the bull's eye, now with a copy large enough for the whole symbol.
        // toUpright is overwritten, so the core's transform must have been inverted by now.
        if (!WarpUpright(*sourceImage, symbolQuad, half, n, *upright, toUpright) || Stopped()) return false;
        std::vector<int8_t> fixed = AztecFixedModules(n, isFullRange);
        int symbolMarks[12][2];
        FillOrientationMarkPositions(n, isFullRange, symbolMarks);
        // Same numbering as in FindOrientation: the turn, plus 4 when mirrored.
        const int s = OrientationHypothesisStarts[rotation + (mirrored ? 4 : 0)];
        for (int k = 0; k < 6; ++k) {
            const int* d = symbolMarks[MarkOf(s, OrientationDarkMarks[k], s % 3 == 2)];
            const int* l = symbolMarks[MarkOf(s, OrientationLightMarks[k], s % 3 == 2)];
            // In this table 0 stands for dark and 1 for light, the reverse of the mode-message
            // bits, where 1 is dark.
            fixed[static_cast<size_t>(d[0]) * n + d[1]] = 0;
            fixed[static_cast<size_t>(l[0]) * n + l[1]] = 1;
        }
        ModeMessageCells(isFullRange, rotation, mirrored, n / 2, cells);
        for (size_t k = 0; k < cells.size(); ++k) fixed[static_cast<size_t>(cells[k].r) * n + cells[k].c] = bits[k] ? 0 : 1;
        grid = BlurGrid();
        // originOf gives kFitMargin * kFitPixels = 24 for any n. The grid is reset because the
        // earlier fit moved it.
        grid.origin[0] = grid.origin[1] = originOf(n);
        grid.pitch[0] = grid.pitch[1] = kFitPixels;
        if (!DecideModulesByBlurModel(*upright, n, fixed, grid, dark) || Stopped()) return false;
        sampledMatrix = Orient(n, rotation, mirrored, [&](int r, int c) { return darkAt(n, r, c); });

        // The decode and its corners through the upright copy alone.
        if (cv::invert(toUpright, fromUpright, cv::DECOMP_LU) == 0) return false;

        backTransforms[0] = VLRef<VLMatrix>(new VLMatrix());
        fromUpright.convertTo(backTransforms[0]->Mat(), CV_64F);
        workImage = upright;
        // Puts SampleAndDecode on its crop branch with no doubling, no crop offsets and no
        // rescaling, so that the transform in backTransforms[0] is all that maps the corners back.
        boundaryFallback = false;
        upscale = 1;
        firstCropOrigin = secondCropOrigin = VLPoint_<int>(0, 0);
        rescaleState = 0;
        rowLines.clear();
        columnLines.clear();
        // n + 1 lines bound n modules. The list starts at the symbol's own edge, so the centre
        // cell is simply halfSize.
        for (int k = 0; k <= n; ++k) {
            rowLines.push_back(RoundHalfAway(grid.origin[1] + k * grid.pitch[1] - 0.5f));
            columnLines.push_back(RoundHalfAway(grid.origin[0] + k * grid.pitch[0] - 0.5f));
        }
        centreCell[0] = centreCell[1] = halfSize;
        area[0] = rowLines.front();
        area[1] = rowLines.back();
        area[2] = columnLines.front();
        area[3] = columnLines.back();
        aztecModuleSize = (grid.pitch[0] + grid.pitch[1]) / 2;
        SampleAndDecode(false);
        if (!result) return false;
        // Read: the corners from grids fitted to each quarter, which follow the symbol further out.
        cv::Mat correction;
        if (!Stopped() && QuarterCorners(*upright, fixed, n, rings, grid, correction)) {
            const VLRef<zxing::Result> first = result;
            // The correction is on the right and so acts first: whole-grid corners move to the
            // quarters' corners and are then mapped into the source.
            cv::Mat corrected = fromUpright * correction;
            corrected.convertTo(backTransforms[0]->Mat(), CV_64F);
            // Cleared so that a failed second run can be told apart; the first result is then put
            // back.
            result.Reset();
            SampleAndDecode(false);
            if (!result) result = first;
        }
        return true;
    };

    // Scale 1.05 takes the caller's quad to span 9 / 1.05, about 8.57 modules, instead of 9, which
    // suits corners measured slightly inside the bull's eye; 0.95 is the opposite case.
    for (const float scale : {1.0f, 1.05f, 0.95f, 1.1f}) {
        if (!WarpUpright(*sourceImage, quad, half / scale, core, *upright, toUpright) || Stopped()) return false;
        if (scale == 1.0f) {
            // Checked once, on the unscaled copy. Only rings whose contrast is measurable but
            // below the limit go on to the costly fit; a negative or NaN value ends the attempt.
            const float middle = 0.5f * upright->Cols();
            const float contrast = BullseyeRingContrast(*upright, middle, middle, kFitPixels, rings);
            if (!(contrast >= 0.0f && contrast < kBlurredRingContrast)) return false;
        }
        // Each scale starts from an undisturbed grid, because the fit changes it and wholeSymbol
        // reads the fitted values.
        grid = BlurGrid();
        grid.origin[0] = grid.origin[1] = originOf(core);
        grid.pitch[0] = grid.pitch[1] = kFitPixels;
        if (!DecideModulesByBlurModel(*upright, core, AztecFixedModules(core, isFullRange), grid, dark) || Stopped())
            return false;
        // Readings whose marks the fit got right but for two at most, the likeliest first: the
        // mode message's check decides.
        std::vector<std::pair<int, int>> readings;
        for (int i = 0; i < 8; ++i) {
            const int s = OrientationHypothesisStarts[i];
            const bool reversed = s % 3 == 2;
            int wrong = 0;
            for (int k = 0; k < 6; ++k) {
                const int* d = marks[MarkOf(s, OrientationDarkMarks[k], reversed)];
                const int* l = marks[MarkOf(s, OrientationLightMarks[k], reversed)];
                // Counts dark marks that came out light and light marks that came out dark, from 0
                // to 12.
                wrong += (darkAt(core, d[0], d[1]) ? 0 : 1) + (darkAt(core, l[0], l[1]) ? 1 : 0);
            }
            if (wrong <= 2) readings.emplace_back(wrong, i);
        }
        // Pairs sort by wrong marks and then by hypothesis index, so equal counts try unmirrored
        // readings first.
        std::stable_sort(readings.begin(), readings.end());
        for (const auto& reading : readings) {
            rotation = reading.second % 4;
            mirrored = reading.second > 3;
            if ((mirrorMode == 1 && mirrored) || (mirrorMode == 2 && !mirrored)) continue;
            ModeMessageCells(isFullRange, rotation, mirrored, core / 2, cells);
            bits.clear();
            for (const Offset& p : cells) bits.push_back(darkAt(core, p.r, p.c) ? 1 : 0);
            // The first reading that passes the check wins; bits, rotation and mirrored then stay
            // set for wholeSymbol.
            if (AztecSampler::CorrectParameterData(bits, !isFullRange)) {
                read = true;
                break;
            }
        }
        if (!read) continue;
        ParseModeMessage(bits, isFullRange, layers, dataCodewords);
        if (layers > 0 && dataCodewords > 0 && wholeSymbol()) return true;
        if (Stopped()) return false;
        // A message can pass the check and the symbol still not decode. The flag is cleared so
        // that the next scale has to read its own.
        read = false;
    }
    return false;
}

// All four corners must be within the image. Both decoding routes apply this test before touching
// any pixels.
bool AztecDeblurRefusesCorners(const VLPoint_<int> corners[4], int rows, int columns) {
    for (int i = 0; i < 4; ++i)
        if (corners[i].x < 0 || corners[i].y < 0 || corners[i].x >= columns || corners[i].y >= rows) return true;
    return false;
}

// Empties the output first, so every failure leaves it without a result. The deblur object lives
// just for this call, and the image must stay valid while it runs. finderCorners must hold four
// points and area four values.
void RunDeblurAztecCode(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, const VLPoint_<int>* finderCorners,
                        bool fullRange, CImageParameters* settings, void* decodeOptions, VLContourImg* stopContext) {
    if (!out) return;
    out->Reset();
    if (!image || !area || !finderCorners) return;
    DeblurAztecCode deblur(image, area, finderCorners, fullRange, settings, decodeOptions, stopContext);
    *out = deblur.result;
}

}  // namespace qtx
}  // namespace velorin
