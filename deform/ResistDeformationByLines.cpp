/*
 * Prepares the working image for a grid fit: the constructor enhances and binarizes it, applies
 * optional morphology, then extracts, splits, prepares and indexes its contour lines. Later stages
 * reach these results through context, which points into this object's own members. The
 * constructor reports no failure; it returns early on bad input, a failed binarization or an exit
 * request, leaving the later members at their initial values. Broad warp stops after the binary
 * image, and automatic mode is settled last, once the lines are indexed.
 */
#include "deform/ResistDeformationByLines.h"

#include <algorithm>
#include <cmath>

#include "contour/GreyPreprocess.h"
#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"
#include "imaging/Binarization.h"

namespace velorin {
namespace qtx {

namespace {

// Picks the power of two above the rounded module size, held between 32 and 256: 40 gives 6, so
// cells of 64 pixels, while 300 still gives 8.
int CellLog2For(float m) {
    const int r = RoundHalfAway(m);
    if (r < 32) return 5;
    if (r < 64) return 6;
    if (r < 128) return 7;
    return 8;
}

}  // namespace

// Both indexes are built from lineIndexCellLog2, so that member must stay declared before them in
// the class.
ResistDeformationByLines::ResistDeformationByLines(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                   const DeformationResistingModeEntry& entryIn,
                                                   VLContourImgBase* stop, float m, CImageParameters* params)
    : lineFinder(&contourImage),
      lineIndexCellLog2(CellLog2For(m)),
      lineIndex(entryIn.Mode == kDrmBroadWarp ? -1 : image.Rows(), image.Cols(), lineIndexCellLog2),
      pointIndex(1 << lineIndexCellLog2, entryIn.Mode == kDrmBroadWarp ? -1 : image.Cols(),
                 entryIn.Mode == kDrmBroadWarp ? -1 : image.Rows()),
      mode(entryIn.Mode),
      stopContext(stop),
      imageParameters(params) {
    const DeformationResistingModeEntry e = entryIn;
    // Only the address is kept, so the caller's image must outlive this object.
    context.image = &image;
    context.contourLines = &lineFinder.GetContourLines();
    context.lineInfos = &lineInfos;
    context.lineIndex = &lineIndex;
    context.pointIndex = &pointIndex;
    // In broad warp the orientation field is built while this is -1; the real module size goes in
    // after the check below.
    context.moduleSize = e.Mode == kDrmBroadWarp ? -1.0f : m;
    context.traceStep = RoundHalfAway(context.moduleSize);
    context.groups = &groups;
    orientationField.reset(new OrientationVectorField(&context, e.Mode == kDrmBroadWarp ? -1 : image.Cols(),
                                                      e.Mode == kDrmBroadWarp ? -1 : image.Rows()));
    binarizedImage = VLRef<VLMatrix>(new VLMatrix());
    for (VLPoint_<int>& p : gridCorners) p = VLPoint_<int>(INT_MIN, INT_MIN);
    // The area's corners are given before enlargement: (12, 30) at scale 3 becomes (36, 90) in the
    // working image.
    for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<int>(area.corners[i].x * scale, area.corners[i].y * scale);
    for (VLPoint_<int>& p : referencePoints) p = VLPoint_<int>(0, 0);
    ClearBroadWarpState();
    // The negated comparison also catches NaN. On this return binarizedImage is an empty matrix,
    // not null.
    if (!(m > 0) || !std::isfinite(m) || image.IsEmpty()) return;
    context.moduleSize = m;
    context.traceStep = RoundHalfAway(m);
    fitModuleSize = m;

    ImagePreprocessingModeEntry grey;
    grey.Mode = e.GrayscaleEnhancementMode.Mode;
    grey.Sensitivity = e.GrayscaleEnhancementMode.Sensitivity;
    grey.SharpenBlockSizeX = e.GrayscaleEnhancementMode.SharpenBlockSizeX;
    grey.SharpenBlockSizeY = e.GrayscaleEnhancementMode.SharpenBlockSizeY;
    grey.SmoothBlockSizeX = e.GrayscaleEnhancementMode.SmoothBlockSizeX;
    grey.SmoothBlockSizeY = e.GrayscaleEnhancementMode.SmoothBlockSizeY;
    VLRef<VLMatrix> source(new VLMatrix(image));
    VLRef<VLMatrix> enhanced;
    PreprocessGrayImgByMode(grey, source, enhanced);
    if (!enhanced || enhanced->IsEmpty()) enhanced = source;
    if (NeedExit()) return;

    const BinarizationModeEntry bin =
        AdjustBinarization(e.BinarizationMode, m, static_cast<int64_t>(image.Rows()) * image.Cols());
    const int threads = params ? params->GetMaxAlgorithmThreadCount() : 1;
    const int remaining = stop ? stop->GetRemainingTime() : 100000;
    VLRef<VLMatrix> binary;
    // Contour points are used as image coordinates, so a binary image of another size counts as a
    // failure.
    if (!BinarizeImageByMode(bin, enhanced, binary, threads, remaining, nullptr) || !binary || binary->IsEmpty() ||
        binary->Rows() != image.Rows() || binary->Cols() != image.Cols())
        return;
    binarizedImage = binary;
    ImagePreprocessingModeEntry morph;
    if (MorphologyOf(e.BinarizationMode, morph)) {
        VLRef<VLMatrix> morphed = MorphImageByMode(morph, binarizedImage);
        // A morphology result that is null or of another size is ignored and the plain binary
        // image stays in use.
        if (morphed && morphed->Rows() == image.Rows() && morphed->Cols() == image.Cols()) binarizedImage = morphed;
    }
    if (NeedExit()) return;

    // Published only now, so the context gets the image after morphology; it stays null on the
    // earlier returns.
    context.binaryImage = binarizedImage;
    // Half a module, held between 1 and 4 pixels: m = 6 gives 3, m = 20 gives 4.
    markProbeRadius = std::min(std::max(RoundHalfAway(0.5f * m), 1), 4);
    squareOutput = true;
    useBroadWarp = true;
    broadWarpResult = false;
    ClearBroadWarpState();
    if (mode == kDrmBroadWarp) return;

    contourImage.ClearContours();
    contourImage.m_binaryImage = binarizedImage;
    contourImage.m_width = binarizedImage->Cols();
    contourImage.m_height = binarizedImage->Rows();
    if (stop) contourImage.ShareBudgetOf(*stop);
    // The minimum contour length follows the module size: m = 7.5 asks for 15 points.
    lineFinder.SetMinContourPoints(static_cast<int>(2.0f * m));
    lineFinder.FindAllContourLines(true);
    if (NeedExit()) return;
    lineFinder.MergeLines(-1);
    if (NeedExit()) return;
    std::vector<VL_ContourLine>& lines = lineFinder.GetContourLines();
    // Splitting needs the contours the lines came from, and it may change the list, so it precedes
    // preparation and indexing.
    SplitBentContourLines(lines, contourImage.GetContourSet(true));
    if (NeedExit()) return;
    PrepareContourLines(lines, m);
    if (NeedExit()) return;
    context.contourLines = &lines;
    // The index goes last because it must describe the final list; changing the lines afterwards
    // would leave it stale.
    lineIndex.InsertLines(lines, false);
    if (mode == kDrmAuto) {
        useBroadWarp = ChooseWarpMode();
        // Automatic mode is replaced by the choice made, so later code sees a concrete mode.
        mode = useBroadWarp ? kDrmBroadWarp : kDrmDewrinkle;
    } else if (mode == kDrmDewrinkle) {
        useBroadWarp = false;
    }
}

ResistDeformationByLines::~ResistDeformationByLines() {}

// Modes 2 and 4 keep their nonzero block sizes. Another mode becomes 2 and gets blocks of five
// modules, 40 pixels for m = 8, whatever sizes it asked for.
BinarizationModeEntry ResistDeformationByLines::AdjustBinarization(const BinarizationModeEntry& entry, float m,
                                                                   int64_t pixels) {
    BinarizationModeEntry bin = entry;
    const bool known = bin.Mode == 2 || bin.Mode == 4;
    const int block = static_cast<int>(5.0f * m);
    if (bin.BlockSizeX == 0 || !known) bin.BlockSizeX = block;
    if (bin.BlockSizeY == 0 || !known) bin.BlockSizeY = block;
    // Vacancy filling is switched off above 40 million pixels; an image of 8000 x 5000 still keeps
    // its setting.
    if (pixels >= 40000001) bin.EnableFillBinaryVacancy = 0;
    if (!known) bin.Mode = 2;
    return bin;
}

// One negative kernel size takes the other's value, so -1 and 5 give 5 x 5. With both negative
// there is no morphology and morph is left untouched.
bool ResistDeformationByLines::MorphologyOf(const BinarizationModeEntry& e, ImagePreprocessingModeEntry& morph) {
    const int kx = e.MorphOperationKernelSizeX, ky = e.MorphOperationKernelSizeY;
    if ((e.Mode != 2 && e.Mode != 4) || (kx < 0 && ky < 0)) return false;
    morph = ImagePreprocessingModeEntry();
    morph.Mode = 32;
    morph.MorphOperation = e.MorphOperation;
    morph.MorphShape = e.MorphShape;
    const int k = std::max(kx, ky);
    morph.MorphOperationKernelSizeX = kx < 0 || ky < 0 ? k : kx;
    morph.MorphOperationKernelSizeY = kx < 0 || ky < 0 ? k : ky;
    return true;
}

bool ResistDeformationByLines::NeedExit() const { return VLContourImgBase::IsNeedExiting(stopContext); }

// Resets what the broad-warp fit and the unrolling store; contour lines, groups and the grid are
// not touched.
void ResistDeformationByLines::ClearBroadWarpState() {
    for (int i = 0; i < 4; ++i) {
        edgeSpans[i] = 0;
        edgeLines[i][0] = edgeLines[i][1] = 0.0f;
        edgeCurves[i] = EdgeCurve();
        edgePoints[i].clear();
        edgeSamples[i].clear();
        fittedCorners[i] = VLPoint_<double>(-1, -1);
        edgeFitKinds[i] = 0;
    }
    sampleColumnCount = sampleRowCount = unrollLeft = 0;
    intermediateImage.Reset();
    intervalFractions.clear();
    samplePoints.clear();
    sourcePoints.clear();
    sampleOffsets.clear();
    warpedImage.Reset();
}

// The flags pair 0 with 2 and 1 with 3, unlike the edge arrays, which put top and bottom at 0 and
// 1. Only flag 1 missing gives 2; flags 0 and 3 missing give 3.
int ResistDeformationByLines::EdgeCodeOf(const bool f[4]) {
    if (f[0] && f[1] && f[2] && f[3]) return 0;
    const bool vertical = !f[0] || !f[2];
    const bool horizontal = !f[1] || !f[3];
    if (vertical && horizontal) return 3;
    return vertical ? 1 : 2;
}

// Record i belongs to contour line i and points into the line vector, so call this again after the
// vector grows or is reordered. Each call starts with fresh records, which drops earlier group ids
// and usable marks.
int ResistDeformationByLines::CreateLineInfos() {
    const int n = context.contourLines ? static_cast<int>(context.contourLines->size()) : 0;
    lineInfos = VLRef<VLArray<LineInfo>>(new VLArray<LineInfo>(n));
    for (int i = 0; i < n; ++i) (*lineInfos)[static_cast<size_t>(i)].line = &(*context.contourLines)[static_cast<size_t>(i)];
    return n;
}

}  // namespace qtx
}  // namespace velorin
