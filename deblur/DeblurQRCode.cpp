/*
 * Decodes a blurred QR symbol, and holds the finder measurement, area check and blur-model step
 * that the Micro QR deblur shares. The constructor runs everything: three finders give module size
 * and symbol box, traced lines give the dimension, and the modules are voted and decoded. If that
 * fails, the symbol may be read by its alignment patterns, with the version taken from lines and
 * version blocks, and at last by a fitted blur model. The partition mode bits choose which of
 * these run. The stages share workImage, the row and column lines and sampledMatrix, and the first
 * to set result ends the search.
 */
#include "deblur/DeblurQRCode.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImg.h"
#include "decode/MultiFormatReader.h"
#include "decode/QRCodeReader.h"
#include "decode/QRModuleSampler.h"
#include "deblur/BlurModelModules.h"
#include "deblur/GridLines.h"
#include "deblur/RegionOfInterest1D.h"
#include "deblur/SideEdgeSearch.h"
#include "deblur/UncertainModules.h"
#include "geometry/LineSegment.h"
#include "imaging/Binarization.h"
#include "matrix/QRVersion.h"
#include "matrix/QRDecoder.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// The most modules the deblur reads across the image's shorter side.
constexpr int kMaxModulesAcross = 300;

// The dark line nearest to a box side (the first on ties); -1 without dark lines.
int NearestDarkLine(const std::vector<int>& dark, int side) {
    int best = -1;
    for (size_t i = 0; i < dark.size(); ++i)
        if (best < 0 || std::abs(dark[i] - side) < std::abs(dark[static_cast<size_t>(best)] - side))
            best = static_cast<int>(i);
    return best;
}

}  // namespace

// Fits the four sides of a finder near window w, then corrects them by the dark ring seen in the
// grey profiles. On success w holds the finder's {top, bottom, left, right}, pair the module size
// per axis and quad the corners in the order top right, top left, bottom left, bottom right. It
// also overwrites d.moduleSize, which sets the search band of the next call. Failures return
// before pair is written.
bool MeasureFinderPattern(Deblur2DBase& d, int w[4], float pair[2], VLPoint_<int> quad[4], int bandFactor,
                          bool binarizedFit) {
    const VLMatrix* image = d.workImage.Get();
    if (!image || image->IsEmpty()) return false;
    EdgeSearchContext ctx;
    ctx.image = image;
    ctx.stopContext = d.stopContext;
    ctx.width = image->Cols();
    ctx.height = image->Rows();
    VLPoint_<float> F[4];
    if (!FindSideEdgeInBand(ctx, w, bandFactor * RoundHalfAway(d.moduleSize), binarizedFit, 0, 0, F, 16, false,
                            nullptr))
        return false;
    for (int i = 0; i < 4; ++i) quad[i] = VLPoint_<int>(RoundHalfAway(F[i].x), RoundHalfAway(F[i].y));
    const int top = static_cast<int>((F[0].y + F[1].y) / 2), bottom = static_cast<int>((F[2].y + F[3].y) / 2);
    const int left = static_cast<int>((F[1].x + F[2].x) / 2), right = static_cast<int>((F[0].x + F[3].x) / 2);
    // Height plus width of the 7-module finder is 14 modules: 28 and 30 pixels give 58 / 14, about
    // 4.14.
    const float m = static_cast<float>(bottom - top + right - left) / 14.0f;
    if (!(m > 0.0f)) return false;
    d.moduleSize = m;
    // The profiles reach one module beyond the finder, cut at the image border, so that a ring
    // line just outside the fitted box can still be found.
    const int u = static_cast<int>(m);
    const int gt = std::max(0, top - u), gb = std::min(image->Rows() - 1, bottom + u);
    const int gl = std::max(0, left - u), gr = std::min(image->Cols() - 1, right + u);
    const VL_LineSegmentEnhanced topEdge(VLPoint_<int>(gl, gt), VLPoint_<int>(gr, gt));
    const VL_LineSegmentEnhanced bottomEdge(VLPoint_<int>(gl, gb), VLPoint_<int>(gr, gb));
    const VL_LineSegmentEnhanced leftEdge(VLPoint_<int>(gl, gt), VLPoint_<int>(gl, gb));
    const VL_LineSegmentEnhanced rightEdge(VLPoint_<int>(gr, gt), VLPoint_<int>(gr, gb));
    const RegionOfInterest1D rowsRegion(image, topEdge, bottomEdge, 0, false, VLRef<VLArray<int>>(), m);
    const RegionOfInterest1D columnsRegion(image, leftEdge, rightEdge, 0, false, VLRef<VLArray<int>>(), m);

    const int box[4] = {top, bottom, left, right};
    const RegionOfInterest1D* regions[2] = {&rowsRegion, &columnsRegion};
    int ring[4] = {top, bottom, left, right};  // middles of the outer dark ring
    bool hasDark[2] = {false, false};
    float sizes[2] = {m, m};
    for (int axis = 0; axis < 2; ++axis) {
        const RegionOfInterest1D& region = *regions[axis];
        std::vector<int> dark;
        for (const ProfileExtremum& v : region.valleys) {
            // Valley positions count from the start of the region and are turned into image
            // coordinates before they are compared with the box.
            const int line = region.crossStart + v.index;
            const bool isDark = axis == 0 ? IsDarkLine(image, line, true, left, right)
                                          : IsDarkLine(image, line, false, top, bottom);
            if (isDark) dark.push_back(line);
        }
        // Without a dark line this axis keeps the box sides and the size m.
        if (dark.empty()) continue;
        const int lo = box[2 * axis], hi = box[2 * axis + 1];
        int first = NearestDarkLine(dark, lo), last = NearestDarkLine(dark, hi);
        // A ring line found inside the box gives way to one just outside it.
        if (dark[static_cast<size_t>(first)] > lo && first > 0 &&
            3 * m > 2 * std::abs(dark[static_cast<size_t>(first - 1)] - lo))
            --first;
        // "Just outside" means closer than 1.5 modules: with m = 4, 3 * 4 = 12 exceeds twice the
        // distance up to 5 pixels.
        if (dark[static_cast<size_t>(last)] < hi && last + 1 < static_cast<int>(dark.size()) &&
            3 * m > 2 * std::abs(dark[static_cast<size_t>(last + 1)] - hi))
            ++last;
        ring[2 * axis] = dark[static_cast<size_t>(first)];
        ring[2 * axis + 1] = dark[static_cast<size_t>(last)];
        // The middles of the two outer ring lines lie 6 modules apart, not 7. If the same line is
        // nearest to both sides, the size is 0.
        sizes[axis] = static_cast<float>(ring[2 * axis + 1] - ring[2 * axis]) / 6.0f;
        hasDark[axis] = true;
    }
    // The finder's outer edge lies half a module outside the middles of its dark ring.
    const int P = RoundHalfAway((sizes[0] + sizes[1]) / 4.0f);
    for (int axis = 0; axis < 2; ++axis) {
        // The ring replaces a box side only when the profile is blurred and the two agree within a
        // module; otherwise the fitted edge is the better evidence and stays.
        const bool blurred = IsGridProfileBlurred(*regions[axis], m);
        for (int k = 0; k < 2; ++k) {
            const int boxSide = box[2 * axis + k];
            const int ringSide = k == 0 ? ring[2 * axis] - P : ring[2 * axis + 1] + P;
            w[2 * axis + k] = (hasDark[axis] && blurred && std::abs(boxSide - ringSide) < m) ? ringSide : boxSide;
        }
    }
    pair[0] = sizes[0];
    pair[1] = sizes[1];
    w[0] = std::max(0, w[0]);
    w[2] = std::max(0, w[2]);
    w[1] = std::min(w[1], image->Rows() - 1);
    w[3] = std::min(w[3], image->Cols() - 1);
    return true;
}

// Takes an area as {top, bottom, left, right}. It refuses a module size that is not finite, below
// 1 or above half the longer side, and an area wholly outside the image. Those refusals leave the
// area untouched.
bool CheckAndClampArea(int area[4], int rows, int columns, float m, int maxModules) {
    if (!std::isfinite(m) || m < 1) return false;
    if (m > std::max(area[1] - area[0], area[3] - area[2]) / 2 || area[3] < 0 || area[1] < 0 || area[0] >= rows ||
        area[2] >= columns)
        return false;
    area[0] = std::max(0, area[0]);
    area[1] = std::min(area[1], rows - 1);
    area[2] = std::max(0, area[2]);
    area[3] = std::min(area[3], columns - 1);
    // The limit is on the whole image, not the area. With 300 modules, an 800-pixel shorter side
    // passes at m = 3 (900) and fails at m = 2 (600). The area is already clamped when this test
    // fails.
    return std::min(rows, columns) <= static_cast<double>(maxModules) * m;
}

// Applies the same test as the start of DeblurAndDecode, on a copy, so the caller's area is not
// clamped.
bool QRDeblurRefusesArea(const int area[4], int rows, int columns, float moduleSize) {
    int clamped[4] = {area[0], area[1], area[2], area[3]};
    return !CheckAndClampArea(clamped, rows, columns, moduleSize, kMaxModulesAcross);
}

// A QR side has an odd number of modules and so an even number of lines. An odd count with a last
// gap under 0.4 module points to a doubled border line: with c = 5, a gap of 1 is dropped and a
// gap of 2 is kept.
void DropShortLastLine(std::vector<int>& lines, float c) {
    if (lines.size() >= 2 && (lines.size() & 1) && lines[lines.size() - 1] - lines[lines.size() - 2] < 0.4f * c)
        lines.pop_back();
}

// Sizes go in steps of 4 from 21. 26 lines on both axes give 48 / 8 = 6 and dimension 25. Small
// counts are raised to 21, and anything above 181 gives 0, which the caller treats as failure.
int DeblurQRCode::DimensionFromLineCounts(int r, int k) {
    const int D = 4 * RoundHalfAway((r + k - 4) * 0.5f * 0.25f) + 1;
    if (D > 181) return 0;
    return std::max(D, 21);
}

int DeblurQRCode::DimensionFromFinderSpacing(float v) { return 4 * RoundHalfAway(v) + 17; }

// Returns the version minus 2. Two equal readings win outright; with none, the line count decides:
// 46 lines give 44 / 4 - 4 = 7, so index 5. Otherwise the candidate nearest to the line count
// wins. The later tests overwrite the earlier ones, so on ties S goes before R and R before the
// line count.
int DeblurQRCode::ChooseVersionIndex(int R, int S, int rowLineCount) {
    const int g = (rowLineCount - 2) / 4 - 4;
    if (R == 0 && S == 0) return g - 2;
    if (R == S) return R - 2;
    const float u = (rowLineCount - 18) / 4.0f;
    const float r = std::fabs(R - u), q = std::fabs(g - u), s = std::fabs(S - u);
    int index = -1;
    if (r >= q && q <= s) index = g - 2;
    if (r <= q && r <= s) index = R - 2;
    if (s <= q && s <= r) index = S - 2;
    return index;
}

// Reads the 6 by 3 version block beside one finder. False means that the crop is under 7 pixels on
// a side; a block that was looked at but not recognised returns true with version 0, so the other
// block can still decide.
bool DeblurQRCode::ReadVersionBlock(const VLPoint_<int> q[4], bool bottomLeft, int& version) const {
    version = 0;
    const VLMatrix& image = *workImage;
    const float c = finderModuleSize;
    const VLPoint_<int>&TR = q[0], &TL = q[1], &BL = q[2], &BR = q[3];
    // The block lies 5 modules beside the finder: left of the top-right one, above the bottom-left one.
    const float xs[4] = {bottomLeft ? TL.x - c : TL.x - 5 * c, TR.x + c, BR.x + c, bottomLeft ? BL.x - c : BL.x - 5 * c};
    const float ys[4] = {bottomLeft ? TL.y - 5 * c : TL.y - c, bottomLeft ? TR.y - 5 * c : TR.y - c, BR.y + c, BL.y + c};
    // The slanted block and finder are enclosed in an upright box, with each corner clamped to the
    // image.
    int x0 = image.Cols(), x1 = 0, y0 = image.Rows(), y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const int x = std::min(std::max(static_cast<int>(xs[i]), 0), image.Cols() - 1);
        const int y = std::min(std::max(static_cast<int>(ys[i]), 0), image.Rows() - 1);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    if (x1 - x0 + 1 < 7 || y1 - y0 + 1 < 7) return false;
    const VLMatrix crop(image, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    VLMatrix binary;
    BinImgWithFillInnerSpace(crop, binary, 21, 21, 10, 4,
                             static_cast<int64_t>(crop.Rows()) * crop.Cols() < 40000001, -1);
    if (binary.Rows() != crop.Rows() || binary.Cols() != crop.Cols()) return true;
    // Two opposite sides of the finder span 14 modules together, which gives the module size along
    // each axis.
    const float wx = (BR.x + TR.x - TL.x - BL.x) / 14.0f, wy = (BR.y + BL.y - TL.y - TR.y) / 14.0f;
    float a0, a5, b0, b5, step;
    if (!bottomLeft) {
        // a runs along the six modules and b across the three. Offset 0.5 is the centre of the
        // finder's first row and 1.5 before its end that of the sixth. Starting b at 1.5 outside
        // the finder skips the separator, whose centre is at 0.5.
        a0 = TL.y + 0.5f * wy;  // rows, then the three columns leftward
        a5 = BL.y - 1.5f * wy;
        b0 = TL.x - 1.5f * wx;
        b5 = BL.x - 1.5f * wx;
        step = wy;
    } else {
        a0 = TL.x + 0.5f * wx;  // columns, then the three rows upward
        a5 = TR.x - 1.5f * wx;
        b0 = TL.y - 1.5f * wy;
        b5 = TR.y - 1.5f * wy;
        step = wx;
    }
    // Highest bit first: the sixth module nearest the finder becomes bit 17 and the first module
    // farthest from it bit 0. Changing the loop order would change the code word. Both ends are
    // interpolated, so a slanted finder is followed.
    uint32_t bits = 0;
    for (int n = 5; n >= 0; --n) {
        const float a = a0 + (a5 - a0) * n / 5.0f;
        for (int d = 0; d < 3; ++d) {
            const float b = b0 + (b5 - b0) * n / 5.0f - d * step;
            int x = RoundHalfAway(bottomLeft ? a : b) - x0, y = RoundHalfAway(bottomLeft ? b : a) - y0;
            x = std::min(std::max(x, 0), binary.Cols() - 1);
            y = std::min(std::max(y, 0), binary.Rows() - 1);
            bits = (bits << 1) | (binary.Ptr<uint8_t>(y)[x] == 0 ? 1u : 0u);
        }
    }
    if (const zxing::qrcode::QRVersion* v = zxing::qrcode::QRVersion::DecodeVersionInformation(bits))
        version = v->GetVersionNumber();
    return true;
}

// Needs the traced row lines and the quads of the top-right and bottom-left finders. On false,
// versionIndex is left as it was.
bool DeblurQRCode::ReadVersionInformation() {
    if (!workImage || workImage->IsEmpty() || rowLines.size() < 2) return false;
    int R = 0, S = 0;
    if (!ReadVersionBlock(finderQuads[1], false, R) || !ReadVersionBlock(finderQuads[2], true, S)) return false;
    versionIndex = ChooseVersionIndex(R, S, static_cast<int>(rowLines.size()));
    return true;
}

DeblurQRCode::DeblurQRCode(const VLMatrix* image, const int area_[4], bool model1_, CImageParameters* settings_,
                           void* decodeOptions_, float moduleSize_, VLContourImgBase* stopContext_,
                           bool keepFinderLines_)
    : Deblur2DBase(image, decodeOptions_, area_, 2, true),
      callerModuleSize(moduleSize_),
      keepFinderLines(keepFinderLines_),
      model1(model1_) {
    stopContext = stopContext_;
    settings = settings_;
    const CFormatParameters* format = settings ? settings->FindFormatParameters(kReaderBitQR) : nullptr;
    if (format) {
        mirrorMode = format->GetMirrorMode();
        // Bit 1 allows the whole-symbol tries and bit 2 the alignment partition; a setting of 0
        // means both.
        partitionModes = format->GetPartitionModes() == 0 ? 3 : format->GetPartitionModes();
    } else {
        mirrorMode = 4;
        partitionModes = 3;
    }
    DeblurAndDecode();
}

DeblurQRCode::~DeblurQRCode() = default;

// Searches a band of 3 modules with the binarized fit, where the Micro QR deblur uses 2 without
// it.
bool DeblurQRCode::FindFinderPattern(int window[4], float pair[2], VLPoint_<int> quad[4]) {
    return MeasureFinderPattern(*this, window, pair, quad, 3, true);
}

bool DeblurQRCode::DeblurAndDecode() {
    const float m = callerModuleSize;
    if (!sourceImage || sourceImage->IsEmpty() ||
        !CheckAndClampArea(area, sourceImage->Rows(), sourceImage->Cols(), m, kMaxModulesAcross))
        return false;
    moduleSize = m;
    if (!NormalizeScale() || Stopped()) return false;
    if (!RefineBoundary(8, nullptr, nullptr)) return false;
    std::copy(area, area + 4, finderArea);
    const float s = moduleSize;
    // The smallest symbol has 21 modules, so a side must exceed 16 even with some error in the
    // module size.
    if (16 * s >= area[1] - area[0] || 16 * s >= area[3] - area[2]) return false;
    const int E = RoundHalfAway(7 * s);
    // Top left, top right, bottom left; finderQuads and the code below rely on this order.
    int windows[3][4] = {{area[0], area[0] + E, area[2], area[2] + E},
                         {area[0], area[0] + E, area[3] - E, area[3]},
                         {area[1] - E, area[1], area[2], area[2] + E}};
    float sizes[6];
    for (int i = 0; i < 3; ++i)
        if (!FindFinderPattern(windows[i], &sizes[2 * i], finderQuads[i])) return false;
    const float c = RobustPositiveMean(sizes, 6);
    if (c < 0) return false;
    finderModuleSize = c;
    const int* TL = windows[0];
    const int* TR = windows[1];
    const int* BL = windows[2];
    // The top and left sides are averaged over two finders each, while the bottom and right sides
    // have one finder to go by.
    finderArea[0] = (TL[0] + TR[0]) / 2;
    finderArea[1] = BL[1];
    finderArea[2] = (TL[2] + BL[2]) / 2;
    finderArea[3] = TR[3];
    // The gap between two finders is D - 14 modules, so subtracting 3 and dividing by 4 gives the
    // version. With c = 4 and gaps of 44 pixels, 88 / 8 = 11, v = 2 and D0 = 4 * 2 + 17 = 25.
    const float v = ((TR[2] - TL[3] + BL[0] - TL[1]) / (2 * c) - 3) * 0.25f;
    const int D0 = DimensionFromFinderSpacing(v);
    if (D0 > 200) return false;
    // The symbol's outer edges as the finders' outer sides give them, before any pass moves the quads.
    const VLPoint_<int>(&q)[3][4] = finderQuads;
    const float symbolBox[4] = {(q[0][0].y + q[0][1].y + q[1][0].y + q[1][1].y) / 4.0f,
                                (q[2][2].y + q[2][3].y) / 2.0f,
                                (q[0][1].x + q[0][2].x + q[2][1].x + q[2][2].x) / 4.0f,
                                (q[1][0].x + q[1][3].x) / 2.0f};
    // The fit is dear: only for three real finders whose thin rings the blur has washed out.
    float rings[3];
    for (int i = 0; i < 3; ++i) rings[i] = FinderRingContrast(*workImage, q[i]);
    std::sort(rings, rings + 3);
    // After sorting, the first test demands that all three contrasts are valid, and the second
    // that at least two of them are below the limit.
    const bool blurred = rings[0] >= 0.0f && rings[1] < kBlurredRingContrast;
    AxisRegions regions;
    const float pairC[2] = {c, c};
    CreateAxisRegions(workImage.Get(), finderArea, pairC, regions, stopContext);
    if (Stopped()) return false;
    wideValleys = (regions.first->valleyFloorWidth + regions.second->valleyFloorWidth) / (2 * c) > 0.6f;
    GridLineLists lines;
    TraceGridLines(finderArea, pairC, regions, lines, wideValleys, false, nullptr);
    // Must come before the dimension is derived, since an extra line shifts the count.
    DropShortLastLine(lines.first, c);
    DropShortLastLine(lines.second, c);
    const int D = DimensionFromLineCounts(static_cast<int>(lines.first.size()), static_cast<int>(lines.second.size()));
    if (D == 0) return false;
    const int dims[2] = {D, D};
    RegularizeGridLines(finderArea, dims, lines, keepFinderLines ? 8 : 0);
    if (Stopped()) return false;
    if (!AdoptGridLines(lines)) return false;
    if (partitionModes & 1) {
        if (!BuildModuleMatrix()) return false;
        SampleAndDecode(false);
        if (!result && moduleInfo->HasLargeModules()) {
            moduleInfo->SharpenCellMeans();
            // Decided modules would keep their first colours and the retry would rebuild the same matrix.
            moduleInfo->ClearDecisions();
            if (Stopped() || !BuildModuleMatrix()) return false;
            SampleAndDecode(false);
        }
    }
    // Indices 0 to 38 stand for versions 2 to 40. Version 1 has no alignment pattern and gives -1,
    // so it is left out here.
    if ((partitionModes & 2) && !result && !model1 && ReadVersionInformation() && versionIndex >= 0 &&
        versionIndex <= 38)
        DecodeByAlignmentPartition();
    // The last whole-symbol try: modules decided by a fitted blur model rather than by thresholds.
    if ((partitionModes & 1) && blurred && !result && !Stopped()) {
        // D0 rests on the finder spacing and D on the traced lines. Under heavy blur the lines are
        // less sure, so D is tried second and only if it differs.
        const int sizes[2] = {D0, D};
        for (int i = 0; i < 2 && !result; ++i)
            if (sizes[i] >= 21 && (i == 0 || sizes[i] != sizes[0])) DecodeByBlurModel(symbolBox, sizes[i]);
    }
    return true;
}

// Decides an n by n symbol inside box {top, bottom, left, right} with the blur model, given the
// modules known in advance. On true it replaces sampledMatrix and both line lists; on false all
// three stay as they were.
bool DecodeMatrixByBlurModel(Deblur2DBase& d, const float box[4], int n, const std::vector<int8_t>& fixed) {
    if (!d.workImage || d.workImage->IsEmpty() || n < 1) return false;
    BlurGrid grid;
    // The grid stores x before y, while the box stores rows first, hence the crossed indices.
    // Sides at 10 and 110 with n = 25 give a pitch of 4.
    grid.origin[0] = box[2];
    grid.origin[1] = box[0];
    grid.pitch[0] = (box[3] - box[2]) / n;
    grid.pitch[1] = (box[1] - box[0]) / n;
    std::vector<uint8_t> dark;
    if (!DecideModulesByBlurModel(*d.workImage, n, fixed, grid, dark)) return false;
    VLRef<zxing::BitMatrix> matrix(new zxing::BitMatrix(static_cast<size_t>(n), static_cast<size_t>(n)));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (dark[static_cast<size_t>(r) * n + c]) matrix->Set(static_cast<size_t>(c), static_cast<size_t>(r));
    d.sampledMatrix = matrix;
    // The fitted grid replaces the traced lines, so the sampling score and the corners follow it.
    d.rowLines.clear();
    d.columnLines.clear();
    // n modules need n + 1 lines, so the loop includes n.
    for (int k = 0; k <= n; ++k) {
        d.rowLines.push_back(RoundHalfAway(grid.origin[1] + k * grid.pitch[1]));
        d.columnLines.push_back(RoundHalfAway(grid.origin[0] + k * grid.pitch[0]));
    }
    return true;
}

void DeblurQRCode::DecodeByBlurModel(const float box[4], int n) {
    if (DecodeMatrixByBlurModel(*this, box, n, QRFixedModules(n))) SampleAndDecode(false);
}

// Marks the finder modules, measures dark and light levels on them, votes the rest and settles
// what is still open. The order matters, as each step uses the one before. A stop request leaves
// sampledMatrix unchanged.
bool DeblurQRCode::BuildModuleMatrix() {
    if (gridBlocks.cellRows == 0 || gridBlocks.cellColumns == 0 || !moduleInfo) return false;
    ImageModuleInfo& info = *moduleInfo;
    unsigned char d[4], l[2];
    if (!info.MarkQRFinderModules() || !info.MeasureQRFinderLevels(d, l)) return false;
    info.VoteByLevels(d, l);
    info.ResolveUndecidedModules();
    if (Stopped()) return false;
    sampledMatrix = info.DarkModuleMatrix();
    return true;
}

// Sets a module for each 0 in the row-major values and never clears one, so the matrix should
// start empty. Rows are as long as the matrix is wide, and a short list leaves the remaining
// modules alone.
void WriteZeroModulesToMatrix(const std::vector<int>& values, zxing::BitMatrix& matrix) {
    const size_t n = matrix.GetWidth();
    for (size_t r = 0; r < n && r < matrix.GetHeight(); ++r)
        for (size_t c = 0; c < n && r * n + c < values.size(); ++c)
            if (values[r * n + c] == 0) matrix.Set(c, r);
}

// Moves a point to the middle of its dark run, first along the row, then along the column through
// the new x: a row run from 10 to 15 gives 12. A point that is not dark comes back unchanged.
// Pixels outside the image count as not dark, which ends the runs at the border.
VLPoint_<int> CentreInDarkRun(const VLMatrix& binary, VLPoint_<int> p) {
    auto dark = [&](int x, int y) { return binary.IsInside(x, y) && binary.Ptr<uint8_t>(y)[x] == 0; };
    if (!dark(p.x, p.y)) return p;
    int a = p.x, b = p.x;
    while (dark(a - 1, p.y)) --a;
    while (dark(b + 1, p.y)) ++b;
    p.x = (a + b) / 2;
    a = b = p.y;
    while (dark(p.x, a - 1)) --a;
    while (dark(p.x, b + 1)) ++b;
    p.y = (a + b) / 2;
    return p;
}

VLRef<zxing::BitMatrix> CopyBitMatrix(const zxing::BitMatrix& m) {
    VLRef<zxing::BitMatrix> copy(new zxing::BitMatrix(m.GetWidth(), m.GetHeight()));
    for (size_t y = 0; y < m.GetHeight(); ++y)
        for (size_t x = 0; x < m.GetWidth(); ++x)
            if (m.Get(x, y)) copy->Set(x, y);
    return copy;
}

namespace {

int ModuleCentre(const std::vector<int>& lines, int k) {
    // Module k lies between lines k and k + 1, so the last line has no module of its own; indices
    // out of range give 0.
    if (k < 0 || k + 1 >= static_cast<int>(lines.size())) return 0;
    return RoundHalfAway((lines[static_cast<size_t>(k)] + lines[static_cast<size_t>(k + 1)]) / 2.0f);
}

}  // namespace

// Decodes sampledMatrix and, on success, builds the result with its scores; otherwise result is
// untouched, and DeblurAndDecode takes that as the sign to try the next stage.
void DeblurQRCode::SampleAndDecode(bool retry) {
    if (!sampledMatrix) return;
    zxing::qrcode::Decoder decoder(mirrorMode, model1);
    VLRef<zxing::DecoderResult> decoded = decoder.Decode(CopyBitMatrix(*sampledMatrix));
    if (!decoded && retry && moduleInfo)
        RetryUncertainModules(*moduleInfo, sampledMatrix, kUncertainModuleCandidates, [&] {
            decoded = decoder.Decode(CopyBitMatrix(*sampledMatrix));
            return static_cast<bool>(decoded);
        });
    if (!decoded) return;
    const int D = static_cast<int>(sampledMatrix->GetWidth());
    VLRef<zxing::Result> out(new zxing::Result(decoded->GetText(), decoded->GetRawBytes(), zxing::ByteArrayRef(),
                                               ResultCorners(), kReaderBitQR, RoundHalfAway(callerModuleSize),
                                               areaWidth, areaHeight, 0));
    const int b = decoded->GetCodewordCount();
    int level = 0;
    const int ecScore = QRCodeReader::ErrorCorrectionScore(decoded->GetECLevel(), b, level);
    // Sampling score: the grey image read through the grid transform of the finder centres.
    zxing::ResultPoint tl(static_cast<float>(ModuleCentre(columnLines, 3)), static_cast<float>(ModuleCentre(rowLines, 3)));
    // Index 3 is the centre of a 7-module finder and D - 4 that of the far one. The bottom-right
    // alignment pattern is centred at D - 7, module 18 for D = 25, and is passed from that size on
    // because size 21 has none.
    zxing::ResultPoint tr(static_cast<float>(ModuleCentre(columnLines, D - 4)), static_cast<float>(ModuleCentre(rowLines, 3)));
    zxing::ResultPoint bl(static_cast<float>(ModuleCentre(columnLines, 3)), static_cast<float>(ModuleCentre(rowLines, D - 4)));
    zxing::ResultPoint al(static_cast<float>(ModuleCentre(columnLines, D - 7)),
                          static_cast<float>(ModuleCentre(rowLines, D - 7)));
    QTXQRModuleSampler sampler(workImage, workImage, decodeOptions, false);
    VLRef<VLMatrix> transform = sampler.BuildTransform(&tl, &tr, &bl, D >= 25 ? &al : nullptr, D, D);
    // Stays 0 when no transform can be built; the decoded text is still returned, with a
    // confidence based on 0.
    int q = 0;
    if (transform) {
        VLRef<VLMatrix> grey;
        VLRef<zxing::BitMatrix> none;
        SampleModuleGrid(&sampler, workImage, grey, D, D, transform.Get(), q, false, false, true, 0, 0, none, false);
    }
    out->samplingConfidence = q;
    out->SetConfidence(QRCodeReader::Confidence(ecScore, q, b, decoded->GetErrorsCorrected()));
    QRCodeReader::SetQRDetails(*out, *decoded, D, level, decoder.IsModel1());
    out->SetSamplingMatrix(sampledMatrix);
    out->isMirrored = decoded->mirrored ? 1 : 0;
    result = out;
}

// The caller's result is cleared before the input check, and it stays null if nothing was decoded.
void RunDeblurQRCode(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, bool model1,
                     CImageParameters* settings, void* decodeOptions, float moduleSize, VLContourImg* stopContext,
                     bool keepFinderLines) {
    if (!out) return;
    out->Reset();
    if (!image || !area) return;
    DeblurQRCode deblur(image, area, model1, settings, decodeOptions, moduleSize, stopContext, keepFinderLines);
    *out = deblur.result;
}

}  // namespace qtx
}  // namespace velorin
