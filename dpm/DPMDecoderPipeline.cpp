// One dot-marked DataMatrix candidate from the region's images to a result: size normalisation,
// edge refinement, geometric checks, rectification from the solid L, re-binarization, dot-grid
// fitting, grid checks, module decisions, and the corners mapped back to the region.
#include "dpm/DPMDecoderPipeline.h"

#include <algorithm>

#include "decode/DataMatrixReader.h"
#include "dpm/DPMEdgeSteps.h"
#include "dpm/DPMGridSteps.h"
#include "dpm/DPMModuleSteps.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kHalvingSide = 451;   // a corner box this large on its shorter side is halved
constexpr int kSmallPitch = 7;      // pitches under this are cropped and enlarged
constexpr int kSmallDot = 5;        // as are dots under this
constexpr float kMaxSideRatio = 5.0f;
constexpr int kMaxGridLineRatio = 4;
constexpr int kMinLineWidth = 3;
constexpr int kDataMatrixFormat = 0x8000000;

VLRef<VLMatrix> SharedCopy(const VLRef<VLMatrix>& m) { return VLRef<VLMatrix>(m ? new VLMatrix(*m) : new VLMatrix()); }

// Corner where the two solid sides meet: 1 for {0, 1}, 2 for {1, 2}, 3 for {2, 3}, else 0.
int SolidCorner(const std::vector<int>& solid) {
    // The pair {0, 3} differs by 3 and returns 0, which is the corner those two sides share.
    if (solid.size() < 2) return 0;
    const int a = std::min(solid[0], solid[1]), b = std::max(solid[0], solid[1]);
    if (b - a != 1) return 0;
    return b;
}

}  // namespace

bool NeedsHalving(int width, int height) { return std::min(width, height) >= kHalvingSide; }

// Opposite sides are compared by product, so a zero length needs no division. Lengths 100 and 20
// pass; 100 and 19 fail, since 5 * 19 is 95.
bool SideLengthsComparable(const float L[4]) {
    return std::max(L[0], L[2]) <= kMaxSideRatio * std::min(L[0], L[2]) &&
           std::max(L[1], L[3]) <= kMaxSideRatio * std::min(L[1], L[3]);
}

// Line counts of 10 and 40 pass, 10 and 41 do not. Borders that have crossed give a negative width
// and fail the minimum as well.
bool GridLinesUsable(const std::vector<std::vector<DPMGridLine>>& gridLines) {
    if (gridLines.size() < 2) return false;
    const size_t c0 = gridLines[0].size(), c1 = gridLines[1].size();
    if (c0 == 0 || c1 == 0 || std::max(c0, c1) > kMaxGridLineRatio * std::min(c0, c1)) return false;
    for (const DPMGridLine& line : gridLines[0])
        if (line.secondBorder.start.x - line.firstBorder.start.x < kMinLineWidth) return false;
    for (const DPMGridLine& line : gridLines[1])
        if (line.secondBorder.start.y - line.firstBorder.start.y < kMinLineWidth) return false;
    return true;
}

// With the top left at index 0 and solid sides {1, 2}, the sum is 0 + 2 + 1, so the result points
// start at corner 3.
int FirstResultCorner(int topLeft, const std::vector<int>& solidSides) {
    return (topLeft + SolidCorner(solidSides) + 1) % 4;
}

// The enlargement is divided out first, in whole pixels, and the halving after it: pitch 13 at
// scale 2 and half scale 0.5 gives 6 and then 12.
int ResultModuleSize(int pitch, int imageScale, double halfScale) {
    return static_cast<int>((pitch / std::max(1, imageScale)) / halfScale);
}

// Each stage works on what the one before left in the unit, and the unit keeps those changes. The
// result is appended only at the very end, so an early false leaves the list untouched.
bool DPMDataMatrixDecoder::Decode(std::vector<VLRef<zxing::Result>>& results) {
    if (!unit || !unit->codeArea || !unit->grayImage || !unit->binaryImage) return false;
    DPMCodeAreaUnit& u = *unit;
    QTX_CodeArea& area = *u.codeArea;
    std::vector<int> box;
    DPMCodeAreaUnit::GetCornerBounds(area.dpmCorners, 4, box);
    const int W = box[1] - box[0], H = box[3] - box[2];

    double halfScale = 1.0;
    if (NeedsHalving(W, H)) {
        // New matrix objects: the scaling replaces their pixels and the region's stay as they are.
        u.binaryImage = SharedCopy(u.binaryImage);
        u.grayImage = SharedCopy(u.grayImage);
        u.ScaleImages(VLPoint_<int>(0, 0), 0.5f);
        halfScale = 0.5;
    }
    DPMCodeAreaUnit::GetCornerBounds(area.dpmCorners, 4, box);
    // The test sees the values after a halving: a pitch of 12 halved to 6 leads to enlargement
    // here.
    if (std::min(area.modulePitch(0), area.modulePitch(1)) < kSmallPitch ||
        std::max(area.dotSize(0), area.dotSize(1)) < kSmallDot) {
        // Without a halving before it, a box 100 wide that starts at x 200 is cropped from 150 to
        // 350, which leaves half its size as margin on either side. The left and top edges stop at
        // 0.
        const int x0 = std::max(0, box[0] - W / 2), y0 = std::max(0, box[2] - H / 2);
        u.originX = x0;
        u.originY = y0;
        // The two crops are separate objects even if both images were one matrix before, so
        // ScaleImages enlarges each of them once.
        u.binaryImage = VLRef<VLMatrix>(new VLMatrix(*u.binaryImage, x0, y0, 2 * W, 2 * H));
        u.grayImage = VLRef<VLMatrix>(new VLMatrix(*u.grayImage, x0, y0, 2 * W, 2 * H));
        u.ScaleImages(VLPoint_<int>(x0, y0), 2.0f);
        // The corners now count from the crop's origin in enlarged pixels, so the area's image
        // size has to follow.
        area.imageHeight = u.grayImage->Rows();
        area.imageWidth = u.grayImage->Cols();
        u.imageScale *= 2;
    }
    // Dot size and side pitches are taken only now, because both steps above change the values
    // they come from.
    u.dotSize = static_cast<float>(std::max(area.dotSize(0), area.dotSize(1)));
    u.SetSidePitches();
    u.codeAreaHasNoMarks = area.markPoints().empty() ? 1 : 0;

    if (!RefineEdges(*this) || u.StopRequested()) return false;
    const VLMatrix& gray = *u.grayImage;
    // Refinement may have moved a corner out of the image, and such a candidate is dropped before
    // rectification.
    for (const VLPoint_<int>& p : area.corners)
        if (!gray.IsPointInside(p)) return false;
    float L[4];
    for (int i = 0; i < 4; ++i) L[i] = area.edges[i].GetLength();
    if (!SideLengthsComparable(L)) return false;

    DPMRectifiedArea r;
    r.dotSizes[0] = area.dotSize(0);
    r.dotSizes[1] = area.dotSize(1);
    VLMatrix t;
    t.Mat() = cv::Mat::eye(3, 3, CV_64F);
    // The steps are composed in the order the images went through them: halving, crop,
    // enlargement. Another order would map the corners to wrong places.
    ComposeScale(&t, halfScale, halfScale);
    if (u.imageScale != 1) {
        ComposeTranslation(&t, u.originX, u.originY);
        ComposeScale(&t, u.imageScale, u.imageScale);
    }
    if (!Rectify(*this, r, t)) return false;
    // In an axis-parallel quad the top left corner has the smallest x + y; on a tie the lower
    // index stays.
    int first = 0;
    for (int k = 1; k < 4; ++k)
        if (r.quad.corners[k].x + r.quad.corners[k].y < r.quad.corners[first].x + r.quad.corners[first].y) first = k;
    VLRef<VLMatrix> rebinarized(new VLMatrix());
    // The grey image is read through the unit again, after Rectify, so that the binary image
    // matches the rectified area.
    BinarizeImage(*u.grayImage, *rebinarized, 0, 0, 20, -1);
    u.binaryImage = rebinarized;

    FitDotGrid(*this, r);
    if (u.StopRequested()) return false;
    if (!GridLinesUsable(gridLines)) return false;

    // The dot grid is fitted on the unclosed image; the closed one serves only the module
    // decisions. The reference in kept holds the first image so that it can be put back whether or
    // not the decode succeeds.
    const VLRef<VLMatrix> kept = u.binaryImage;
    VLRef<VLMatrix> closed;
    ApplyMorphology(&closed, kept.Get(), MORPH_INDEX_CLOSE, 0, 2, 2);
    if (closed) u.binaryImage = closed;
    const bool decoded = DecideModulesAndDecode(*this, r);
    u.binaryImage = kept;
    if (!decoded || !decoderResult) return false;

    // The inverse leads from the rectified image back to the region, so t may be inverted only
    // after Rectify has used it.
    VLMatrix::Invert(&t);
    const int firstPoint = FirstResultCorner(first, u.solidSides);
    zxing::ResultPointList points;
    for (int k = 0; k < 4; ++k) {
        VLPoint_<int> p;
        TransformPointByMatrix(&r.quad.corners[(firstPoint + k) % 4], &p, &t);
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(static_cast<float>(p.x), static_cast<float>(p.y))));
    }
    // The side pitch is in pixels of the working image, so both scale changes are taken out to get
    // region pixels.
    const int moduleSize = ResultModuleSize(u.sidePitch[0], u.imageScale, halfScale);
    VLRef<zxing::Result> result(new zxing::Result(decodedText, decoderResult->GetRawBytes(), zxing::ByteArrayRef(), points,
                                                  kDataMatrixFormat, moduleSize));
    // The angle follows the line from the first result point to the second, so it depends on the
    // starting corner chosen above.
    result->SetAngle(DirectionAngleOf(static_cast<int>(points[1]->GetX() - points[0]->GetX()),
                                      static_cast<int>(points[1]->GetY() - points[0]->GetY())));
    const tagDataMatrixDetails details =
        DataMatrixReader::FormatDetails(moduleSize, symbolRows, symbolColumns, false, *decoderResult);
    result->SetFormatDetails(kDataMatrixFormat, &details);
    result->SetConfidence(100);
    result->SetSamplingMatrix(sampledGrid);
    result->isDPM = 1;
    results.push_back(result);
    return true;
}

}  // namespace qtx
}  // namespace velorin
