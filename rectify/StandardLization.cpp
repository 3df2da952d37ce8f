/*
 * Cuts a located code out of an image, turns or warps it until its sides run along the axes, and
 * reports where its corners land. The stages are a crop around the corners, an optional turn, then
 * a plain cut or, if an edge is still tilted, a perspective warp. Corners, point lists, finder
 * records and the transform have to follow the pixels through the same moves in the same order, or
 * they stop matching the output. Area corners are unscaled and are multiplied by scale to reach
 * image pixels. The methods keep no state between calls; everything travels through the arguments.
 */
#include "rectify/StandardLization.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "classify/CodeAreaBoundFinder.h"
#include "contour/QuadWarp.h"
#include "geometry/LineIntersection.h"
#include "geometry/LineSegment.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

const double kPi = 3.141592653;

// Maps a point through a 2x3 affine or a 3x3 perspective matrix. Elements are read as double, so m
// must be CV_64F. In the 3x3 case the result is divided by W; a W of nearly zero has no finite
// image point and yields (0, 0).
VLPoint_<float> Apply(const cv::Mat& m, float x, float y) {
    const double X = m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2);
    const double Y = m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2);
    if (m.rows == 2) return VLPoint_<float>(static_cast<float>(X), static_cast<float>(Y));
    const double W = m.at<double>(2, 0) * x + m.at<double>(2, 1) * y + m.at<double>(2, 2);
    if (std::fabs(W) < 1e-12) return VLPoint_<float>(0.0f, 0.0f);
    return VLPoint_<float>(static_cast<float>(X / W), static_cast<float>(Y / W));
}

// Makes t usable as the right-hand factor of a 3x3 double product: anything of another size or
// element type, including an empty matrix, is replaced by the identity.
void EnsureTransform(VLMatrix& t) {
    if (t.Rows() != 3 || t.Cols() != 3 || t.Type() != CV_64F) t.Mat() = cv::Mat::eye(3, 3, CV_64F);
}

// The rotation RotateImage applies to a w x h image turned by angle degrees onto a canvas of
// rw x rh, as a 2x3 matrix.
cv::Mat CanvasRotation(int w, int h, int rw, int rh, double angle) {
    VLRef<VLMatrix> r;
    GetRotationMatrix(&r, VLPoint_<float>(w * 0.5f, h * 0.5f), angle, 1.0);
    cv::Mat m = r->Mat().clone();
    // The matrix so far turns about the image centre, so half the size difference moves that
    // centre to the canvas centre. For 100 x 50 turned onto 50 x 100 this adds -25 and +25, taking
    // (50, 25) to (25, 50).
    m.at<double>(0, 2) += (rw - w) * 0.5;
    m.at<double>(1, 2) += (rh - h) * 0.5;
    return m;
}

// An edge counts as oblique once min(|dx|, |dy|) / max(|dx|, |dy|) reaches 0.01.
bool IsOblique(const VLPoint_<float> c[4]) {
    // An edge of dx 200 and dy 3 gives 0.015 and counts as oblique, while dy 1 gives 0.005 and
    // does not. The test is symmetric in x and y, so a code turned by a quarter still counts as
    // axis-aligned.
    for (int i = 0; i < 4; ++i) {
        const float dx = std::fabs(c[i].x - c[(i + 1) % 4].x), dy = std::fabs(c[i].y - c[(i + 1) % 4].y);
        const float big = std::max(dx, dy);
        // Two equal corners form an edge without direction; skipping it also avoids dividing by
        // zero.
        if (big <= 0.0f) continue;
        if (std::min(dx, dy) / big >= 0.01f) return true;
    }
    return false;
}

// Subtracts the origin of a cut from the points. A non-null lists must point to an array of two
// lists, since both are walked.
void Shift(StandardPointList* lists, float dx, float dy) {
    if (!lists) return;
    for (int k = 0; k < 2; ++k)
        for (VLPoint_<float>& p : lists[k]) {
            p.x -= dx;
            p.y -= dy;
        }
}

// Applies m to the same pair of lists that Shift moves. Mapping has to come before the Shift of a
// cut made in the mapped image.
void MapLists(StandardPointList* lists, const cv::Mat& m) {
    if (!lists) return;
    for (int k = 0; k < 2; ++k)
        for (VLPoint_<float>& p : lists[k]) p = Apply(m, p.x, p.y);
}

// Bounding values of four float points.
struct FloatBounds {
    float minX, minY, maxX, maxY;
};

FloatBounds BoundsOf(const VLPoint_<float> p[4]) {
    FloatBounds b{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < 4; ++i) {
        b.minX = std::min(b.minX, p[i].x);
        b.maxX = std::max(b.maxX, p[i].x);
        b.minY = std::min(b.minY, p[i].y);
        b.maxY = std::max(b.maxY, p[i].y);
    }
    return b;
}

// The cut of an axis-aligned code with margin m around the corners in a cols x rows image, as
// passed to a VLMatrix crop.
struct CutBox {
    int x, y, width, height;
};

// The far edge is clipped to the last pixel index and the size counts both ends, hence the + 1.
// Corners from x 20.5 to 80.5 with m 16 in 200 columns give left 4.5 and right 96.5, so x is 4 and
// width 93. Truncating both keeps x + width within cols. The box must overlap the image; CornerCut
// tests that beforehand.
CutBox AxisAlignedCut(int cols, int rows, float m, const VLPoint_<float> in[4]) {
    const FloatBounds b = BoundsOf(in);
    const float left = std::max(b.minX - m, 0.0f), top = std::max(b.minY - m, 0.0f);
    const float right = std::min(b.maxX + m, static_cast<float>(cols - 1));
    const float bottom = std::min(b.maxY + m, static_cast<float>(rows - 1));
    return CutBox{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                  static_cast<int>(bottom - top + 1)};
}

// The cut with margin m around the corners in a cols x rows image; false when it holds no pixel
// row or column.
bool CornerCut(int cols, int rows, float m, const VLPoint_<float> in[4], CutBox& cut) {
    const FloatBounds b = BoundsOf(in);
    // Equality is rejected too, so a cut that would be a single pixel wide or high also returns
    // false. The cut argument is left unwritten in that case.
    if (std::max(b.minX - m, 0.0f) >= std::min(b.maxX + m, static_cast<float>(cols - 1)) ||
        std::max(b.minY - m, 0.0f) >= std::min(b.maxY + m, static_cast<float>(rows - 1)))
        return false;
    cut = AxisAlignedCut(cols, rows, m, in);
    return true;
}

// Corners relative to the pixel the cut starts at; returns that pixel as the float origin.
VLPoint_<float> CutOrigin(const CutBox& cut, const VLPoint_<float> in[4], VLPoint_<float> outCorners[4]) {
    // The origin is the whole pixel where copying starts, not the fractional edge. With an edge at
    // 4.5 the cut starts at 4, and a corner at 20.5 becomes 16.5, which still lies on the same
    // image content.
    const VLPoint_<float> origin(static_cast<float>(cut.x), static_cast<float>(cut.y));
    for (int i = 0; i < 4; ++i) outCorners[i] = VLPoint_<float>(in[i].x - origin.x, in[i].y - origin.y);
    return origin;
}

// Crop of an axis-aligned code with margin m around the corners; corners (and lists, records)
// move with it. Returns the float origin of the crop.
VLPoint_<float> CropAxisAligned(const VLMatrix& image, float m, const VLPoint_<float> in[4], VLMatrix& out,
                                VLPoint_<float> outCorners[4]) {
    const CutBox cut = AxisAlignedCut(image.Cols(), image.Rows(), m, in);
    out = VLMatrix(image, cut.x, cut.y, cut.width, cut.height);
    return CutOrigin(cut, in, outCorners);
}

// Deep copy of the box around the area's corners grown by `grow` on each side, times scale,
// clipped to the image; returns the box's top-left pixel.
VLPoint_<int> CropCornerBox(const VLMatrix& image, const QTX_CodeArea& area, int grow, int scale, VLMatrix& out) {
    // Corners are grown in unscaled units and then multiplied. Corners from x 100 to 200 with grow
    // 32 and scale 2 give left 136 and right 464, a width of 329 when the image is wide enough.
    int minX = image.Cols(), minY = image.Rows(), maxX = 0, maxY = 0;
    for (const VLPoint_<int>& c : area.corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const int left = std::max(0, (minX - grow) * scale), top = std::max(0, (minY - grow) * scale);
    const int right = std::min(image.Cols() - 1, (maxX + grow) * scale);
    const int bottom = std::min(image.Rows() - 1, (maxY + grow) * scale);
    out = VLMatrix(image, left, top, right - left + 1, bottom - top + 1);
    return VLPoint_<int>(left, top);
}

}  // namespace

void All_StandardLization::CropAroundCorners(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                             VLMatrix& out, VLPoint_<int> corners[4],
                                             StandardPointList* pointLists) const {
    const VLPoint_<int> origin = CropCornerBox(image, area, 32, scale, out);
    const int left = origin.x, top = origin.y;
    // Corners are scaled before the origin is subtracted, because the origin is already in image
    // pixels. Where the box was clipped, a corner lying outside the image gets a position outside
    // the crop.
    for (int i = 0; i < 4; ++i)
        corners[i] = VLPoint_<int>(scale * area.corners[i].x - left, scale * area.corners[i].y - top);
    // Unlike the area corners, the point lists are not multiplied by scale, so they must already
    // be in pixels of image.
    Shift(pointLists, static_cast<float>(left), static_cast<float>(top));
}

bool All_StandardLization::RotateUpright(const VLMatrix& image, int scale, const BarcodeFormatContainer& format,
                                         VLPoint_<float> corners[4], VLMatrix& out, VLPoint_<float> outCorners[4],
                                         StandardPointList* pointLists) const {
    if (image.IsEmpty()) return false;
    // The reading direction runs from the midpoint of side 0-3 to the midpoint of side 1-2. Using
    // midpoints averages out a difference in tilt between the two long sides.
    const float m0x = (corners[0].x + corners[3].x) * 0.5f, m0y = (corners[0].y + corners[3].y) * 0.5f;
    const float m1x = (corners[1].x + corners[2].x) * 0.5f, m1y = (corners[1].y + corners[2].y) * 0.5f;
    // Midpoints (50, 10) and (50, 90) give about 90 degrees. Negative results are lifted into the
    // range up to 360, so -10 becomes 350, and an angle below 1 degree is passed on as no turn.
    double angle = std::atan2(m1y - m0y, m1x - m0x) / kPi * 180.0;
    if (angle < 0) angle += 360.0;
    return TurnAndCut(image, scale, format, angle, angle >= 1.0, corners, out, outCorners, pointLists);
}

// Takes the angle as given instead of deriving it from the corners, and shares TurnAndCut with
// RotateUpright. The corners argument is overwritten when a turn takes place.
bool All_StandardLization::RotateByAngleUpright(const VLMatrix& image, int scale, const BarcodeFormatContainer& format,
                                                int angle, VLPoint_<float> corners[4], VLMatrix& out,
                                                VLPoint_<float> outCorners[4]) const {
    if (image.IsEmpty()) return false;
    return TurnAndCut(image, scale, format, angle, angle > 0, corners, out, outCorners, nullptr);
}

// Shared last stage of both upright methods. With rotate set, corners and point lists are first
// moved in place onto the turned canvas, so the caller's corners no longer refer to image
// afterwards.
bool All_StandardLization::TurnAndCut(const VLMatrix& image, int scale, const BarcodeFormatContainer& format,
                                      double angle, bool rotate, VLPoint_<float> corners[4], VLMatrix& out,
                                      VLPoint_<float> outCorners[4], StandardPointList* pointLists) const {
    VLMatrix working;
    if (rotate) {
        if (image.IsEmpty()) return false;
        int canvasWidth = 0, canvasHeight = 0;
        // The canvas size is worked out before any pixel is drawn, so the turned corners can
        // decide how much of the canvas is needed.
        GetRotationCanvas(image.Cols(), image.Rows(), angle, &canvasWidth, &canvasHeight, nullptr);
        const cv::Mat R = CanvasRotation(image.Cols(), image.Rows(), canvasWidth, canvasHeight, angle);
        for (int i = 0; i < 4; ++i) corners[i] = Apply(R, corners[i].x, corners[i].y);
        MapLists(pointLists, R);
        const int interpolation = image.IsBinary() ? 0 : 1;
        if (!IsOblique(corners)) {
            // Only the cut around the corners is drawn of the turned canvas.
            const CutBox cut = AxisAlignedCut(canvasWidth, canvasHeight, 16.0f * scale, corners);
            VLMatrix drawn;
            RotateImageWindow(&image, &drawn, interpolation, 0, angle, cut.x, cut.y, cut.width, cut.height, nullptr);
            out = drawn;
            // The drawn window starts at the cut's pixel, so corners and lists need the same
            // offset as if the whole canvas had been drawn and then cropped.
            const VLPoint_<float> origin = CutOrigin(cut, corners, outCorners);
            Shift(pointLists, origin.x, origin.y);
            return !out.IsEmpty();
        }
        VLMatrix rotation;
        // Corners that stay oblique after the turn need the perspective warp, which takes its
        // source from the whole turned image.
        RotateImage(&image, &working, interpolation, &rotation, 0, 0, angle, nullptr);
        if (working.IsEmpty()) return false;
    } else {
        working = image;
    }
    // From here corners are in the coordinates of working on both routes. A turned image that gets
    // this far is oblique, so the plain crop below serves the unturned case.
    if (IsOblique(corners))
        return RectifyByCorners(working, corners, 16 * scale, format, out, outCorners, nullptr, nullptr, pointLists);
    const VLPoint_<float> origin = CropAxisAligned(working, 16.0f * scale, corners, out, outCorners);
    Shift(pointLists, origin.x, origin.y);
    return !out.IsEmpty();
}

// Builds the matrix from the corners to an upright rectangle, warps either the whole image or just
// the quadrilateral, then moves points, records and transform with the matrix that was really
// used. The margin cut comes last, so its offset is subtracted after the mapping.
bool All_StandardLization::RectifyByCorners(const VLMatrix& image, const VLPoint_<float> corners[4], int margin,
                                            const BarcodeFormatContainer& format, VLMatrix& out,
                                            VLPoint_<float> outCorners[4],
                                            std::vector<CodeAreaSideRecord>* patternRecords, VLMatrix* transform,
                                            StandardPointList* pointLists) const {
    if (image.IsEmpty()) return false;
    const FloatBounds box = BoundsOf(corners);
    float W = box.maxX - box.minX, H = box.maxY - box.minY;
    const int32_t g = format.locatedFormatGroup;
    // Destination of corner i, and the corner that lands top left, by layout.
    std::vector<VLPoint_<float>> from(corners, corners + 4), to(4);
    int order[4] = {0, 1, 2, 3};
    if (g == LFG_DATAMATRIX || g == LFG_QR) {
        // These two groups are square, so the larger extent of the bounding box serves for both
        // sides: a box of 120 x 100 is mapped onto 120 x 120.
        const float S = std::max(W, H);
        W = H = S;
        if (g == LFG_DATAMATRIX) {
            to = {VLPoint_<float>(0, S), VLPoint_<float>(0, 0), VLPoint_<float>(S, 0), VLPoint_<float>(S, S)};
            // The order array lists the input corners as they land top left, top right, bottom
            // right, bottom left. Here corner 1 lands at (0, 0) and corner 0 at (0, S), so it
            // reads 1, 2, 3, 0. It must be changed together with the destinations in to.
            const int o[4] = {1, 2, 3, 0};
            std::copy(o, o + 4, order);
        } else {
            to = {VLPoint_<float>(S, 0), VLPoint_<float>(0, 0), VLPoint_<float>(0, S), VLPoint_<float>(S, S)};
            const int o[4] = {1, 0, 3, 2};
            std::copy(o, o + 4, order);
        }
    } else {
        // PDF417, and the layout given to any other group: corner 0 top left.
        to = {VLPoint_<float>(0, 0), VLPoint_<float>(W, 0), VLPoint_<float>(W, H), VLPoint_<float>(0, H)};
    }
    // The quadrilateral warp makes a W x H image: held to the whole-image warp's limit.
    if (!(W > 0.0f) || !(H > 0.0f) || static_cast<double>(W) * H > 50000000.0) return false;
    VLRef<VLMatrix> Mref;
    GetPerspectiveTransform(&Mref, from, to);
    if (!Mref || Mref->Rows() != 3) return false;
    cv::Mat M = Mref->Mat().clone();

    const float w = static_cast<float>(image.Cols()), h = static_cast<float>(image.Rows());
    const VLPoint_<float> frame[4] = {VLPoint_<float>(0, 0), VLPoint_<float>(0, h), VLPoint_<float>(w, 0),
                                      VLPoint_<float>(w, h)};
    // The image frame is mapped to see how far the whole warp would spread. The float maxima start
    // at 0, so a warp lying wholly at negative coordinates is measured out to 0; the double bounds
    // follow the points exactly and give the size and shift.
    float fMinX = FLT_MAX, fMinY = FLT_MAX, fMaxX = 0.0f, fMaxY = 0.0f;
    double dMinX = DBL_MAX, dMinY = DBL_MAX, dMaxX = -DBL_MAX, dMaxY = -DBL_MAX;
    for (const VLPoint_<float>& p : frame) {
        const VLPoint_<float> q = Apply(M, p.x, p.y);
        // A frame corner without a finite position would make the extents below meaningless, and
        // converting them to int would be undefined.
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        fMinX = std::min(fMinX, q.x);
        fMaxX = std::max(fMaxX, q.x);
        fMinY = std::min(fMinY, q.y);
        fMaxY = std::max(fMaxY, q.y);
        dMinX = std::min(dMinX, static_cast<double>(q.x));
        dMaxX = std::max(dMaxX, static_cast<double>(q.x));
        dMinY = std::min(dMinY, static_cast<double>(q.y));
        dMaxY = std::max(dMaxY, static_cast<double>(q.y));
    }
    // Strong perspective can throw the frame very far out. For a 1000 x 800 image a spread above
    // 4000 in either direction is refused.
    if (std::max(fMaxX - fMinX, fMaxY - fMinY) > 4.0f * std::max(w, h)) return false;
    bool drawnCut = false;
    CutBox cut{0, 0, 0, 0};
    const double eW = dMaxX - dMinX, eH = dMaxY - dMinY;
    // Whole-image warping is kept for results under twice the source in both directions. From 1000
    // x 800, 1500 x 1200 qualifies, while 1500 x 1700 goes to the quadrilateral warp because 1700
    // is not below 1600.
    if (static_cast<int>(eW + 0.5) < 2 * image.Cols() && static_cast<int>(eH + 0.5) < 2 * image.Rows()) {
        if (eW * eH > 50000000.0) return false;
        cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
        shift.at<double>(0, 2) = -dMinX;
        shift.at<double>(1, 2) = -dMinY;
        // The shift is multiplied from the left so it acts after the warp and brings the smallest
        // mapped coordinates to 0. With dMinX at -30, 30 is added to x.
        M = shift * M;
        VLMatrix Mv;
        Mv.Mat() = M;
        const int outW = static_cast<int>(std::floor(eW + 0.5)), outH = static_cast<int>(std::floor(eH + 0.5));
        // Only the cut around the corners is kept of the image's whole warp: it is drawn alone.
        VLPoint_<float> mapped[4];
        for (int i = 0; i < 4; ++i) mapped[i] = Apply(M, corners[i].x, corners[i].y);
        // The cut is computed in the coordinates of the full outW x outH warp, although just that
        // window is drawn. If there is no usable cut, the whole warp is drawn and the cut is tried
        // again below on the real size of out.
        drawnCut = outW > 0 && outH > 0 && CornerCut(outW, outH, static_cast<float>(margin), mapped, cut);
        if (drawnCut)
            VLWarpPerspectiveWindow(&image, &out, &Mv, outW, outH, image.IsBinary() ? 0 : 1, 0, cut.x, cut.y,
                                    cut.width, cut.height);
        else
            VLWarpPerspective(&image, &out, &Mv, outW, outH, image.IsBinary() ? 0 : 1, 0);
        out.SetBinary(image.IsBinary());
    } else {
        int quad[8];
        for (int k = 0; k < 4; ++k) {
            // The quadrilateral warp takes whole-pixel corners, in the landing order set up above.
            quad[2 * k] = RoundHalfAway(corners[order[k]].x);
            quad[2 * k + 1] = RoundHalfAway(corners[order[k]].y);
        }
        VLMatrix Mv;
        WarpQuadToRect(&image, quad, &out, static_cast<int>(W), static_cast<int>(H), &Mv, nullptr, margin, margin);
        if (Mv.Rows() != 3 || out.IsEmpty()) return false;
        // M is replaced by the matrix of the warp just made. The earlier one lacks the rounding of
        // the corners and the margins passed in, so points mapped with it would drift from the
        // drawn pixels.
        M = Mv.Mat().clone();
    }
    if (out.IsEmpty()) return false;

    VLPoint_<float> mapped[4];
    // Mapped again for both routes, as M may have changed and the first mapped array exists solely
    // inside the whole-image branch.
    for (int i = 0; i < 4; ++i) mapped[i] = Apply(M, corners[i].x, corners[i].y);
    if (patternRecords)
        for (CodeAreaSideRecord& r : *patternRecords) {
            const VLPoint_<float> c = Apply(M, r.centreX, r.centreY);
            r.centreX = c.x;
            r.centreY = c.y;
        }
    if (transform) {
        EnsureTransform(*transform);
        // Multiplying from the left appends this warp to the moves already collected: the
        // transform first brings a source point into image, then M brings it into the warp.
        transform->Mat() = M * transform->Mat();
    }
    // A window drawn directly is already the cut; cropping it again would take the offset off
    // twice. Otherwise out still holds the full warp and is cut here.
    if (!drawnCut) {
        if (!CornerCut(out.Cols(), out.Rows(), static_cast<float>(margin), mapped, cut)) return false;
        out = VLMatrix(out, cut.x, cut.y, cut.width, cut.height);
    }
    const int cutX = cut.x, cutY = cut.y;
    // Points are given relative to the pixel the cut starts at, as the transform is.
    const float ox = static_cast<float>(cutX), oy = static_cast<float>(cutY);
    for (int i = 0; i < 4; ++i) outCorners[i] = VLPoint_<float>(mapped[i].x - ox, mapped[i].y - oy);
    // The lists are moved after the last early return, so a failure at one of those returns leaves
    // them as this method received them.
    MapLists(pointLists, M);
    Shift(pointLists, ox, oy);
    if (patternRecords)
        for (CodeAreaSideRecord& r : *patternRecords) {
            r.centreX -= ox;
            r.centreY -= oy;
        }
    // The cut was the last move, so its translation is composed last, with the same whole-pixel
    // offset the corners got.
    if (transform) ComposeTranslation(transform, cutX, cutY);
    return !out.IsEmpty();
}

bool All_StandardLization::CropAndRotateUpright(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                VLMatrix& out, VLPoint_<float> outCorners[4],
                                                StandardPointList* pointLists) const {
    VLMatrix working;
    VLPoint_<int> c[4];
    CropAroundCorners(image, area, scale, working, c, pointLists);
    VLPoint_<float> corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<float>(static_cast<float>(c[i].x), static_cast<float>(c[i].y));
    BarcodeFormatContainer format;
    // This group sends corner 0 to the top left if the warp is needed, which agrees with
    // RotateUpright taking 0-3 to 1-2 as left to right.
    format.locatedFormatGroup = LFG_PDF417;
    return RotateUpright(working, scale, format, corners, out, outCorners, pointLists);
}

void All_StandardLization::CropAndBinarizeAroundCorners(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                        VLMatrix& grey, VLMatrix& binary,
                                                        VLPoint_<int> corners[4]) const {
    CropAroundCorners(image, area, scale, grey, corners, nullptr);
    // With nothing to binarize, binary is cleared so the caller does not find an older image in
    // it.
    if (grey.IsEmpty()) {
        binary = VLMatrix();
        return;
    }
    // The product is formed in 64 bits because two int sizes could overflow. A crop of 8000 x
    // 5000, exactly 40000000 pixels, still has filling switched on; anything larger does not.
    const bool fill = static_cast<int64_t>(grey.Cols()) * grey.Rows() < 40000001;
    BinImgWithFillInnerSpace(grey, binary, 0, 0, 10, 4, fill, -1);
}

namespace {

// Side codes of two opposite sides from their midpoints: the pair lies apart along x (left 2,
// right 3) or along y (upper 0, lower 1), whichever differs more.
void OppositeSideCodes(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b, int& codeA, int& codeB) {
    const VLPoint_<int> ma = a.GetMidPoint(), mb = b.GetMidPoint();
    const int dx = mb.x - ma.x, dy = mb.y - ma.y;
    if (std::abs(dx) > std::abs(dy))
        codeA = dx > 0 ? 2 : 3;
    else
        codeA = dy > 0 ? 0 : 1;
    // Flipping the lowest bit swaps 0 with 1 and 2 with 3. Midpoints (10, 50) and (90, 52) differ
    // more along x with b to the right, so a gets 2 and b gets 3. A tie goes to the y pair.
    codeB = codeA ^ 1;
}

bool AnglesAgree(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b) {
    // The doubled remainder makes the difference non-negative, so angles 5 and 355 give 10 and
    // agree. A difference of exactly 15 fails, and so does 180, which rejects a line running the
    // opposite way.
    const int d = ((a.GetDirectionAngle() - b.GetDirectionAngle()) % 360 + 360) % 360;
    return d < 15 || d > 345;
}

float Length(const VL_LineSegmentEnhanced& s) {
    const float dx = static_cast<float>(s.end.x - s.start.x), dy = static_cast<float>(s.end.y - s.start.y);
    return std::sqrt(dx * dx + dy * dy);
}

// One side moved onto the code border when it is long enough to search and the found line
// keeps its direction.
void RefineSide(CodeAreaBoundFinder& finder, VL_LineSegmentEnhanced& side, int code) {
    // Whatever goes wrong here leaves the side as it was: too short, no line found, or a line in
    // another direction. Callers therefore always have a usable estimate to intersect.
    if (Length(side) <= 50.0f) return;
    VL_LineSegmentEnhanced found;
    float innerRatio = 0.0f;
    bool judged = false;
    finder.SearchBoundOnProbeLine(side, code, false, 0, found, innerRatio, judged, nullptr, false, 0, false, -1,
                                  nullptr, nullptr, false);
    // A segment whose ends coincide has no direction and is treated as nothing found.
    if (found.start == found.end) return;
    if (AnglesAgree(found, side)) side = found;
}

}  // namespace

bool All_StandardLization::RefineCornersOnBinaryImage(const VLMatrix& binary, const VLPoint_<int> corners[4],
                                                      VLPoint_<float> outCorners[4]) const {
    const int w = binary.Cols(), h = binary.Rows();
    if (w <= 0 || h <= 0) return false;
    VLPoint_<int> c[4];
    // Corners of a clipped crop can lie outside it, so they are pulled to the nearest pixel before
    // the search starts from them.
    for (int i = 0; i < 4; ++i)
        c[i] = VLPoint_<int>(std::min(std::max(corners[i].x, 0), w - 1), std::min(std::max(corners[i].y, 0), h - 1));
    CodeAreaBoundFinder finder(&binary);
    // The sides 1-2 and 0-3 first, then the two sides that join their ends.
    VL_LineSegmentEnhanced s12(c[1], c[2]), s03(c[0], c[3]);
    int codeA = 0, codeB = 1;
    OppositeSideCodes(s12, s03, codeA, codeB);
    RefineSide(finder, s12, codeA);
    RefineSide(finder, s03, codeB);
    // Built after the first pair is refined, so these sides start from the improved ends. The
    // codes are worked out anew, since this pair lies apart along its own direction.
    VL_LineSegmentEnhanced s01(s03.start, s12.start), s32(s03.end, s12.end);
    OppositeSideCodes(s01, s32, codeA, codeB);
    RefineSide(finder, s01, codeA);
    RefineSide(finder, s32, codeB);
    // Corners where adjacent sides cross: 0 = 0-3 x 0-1, 1 = 0-1 x 1-2, 2 = 1-2 x 3-2, 3 = 3-2 x 0-3.
    const VL_LineSegmentEnhanced* pairs[4][2] = {{&s03, &s01}, {&s01, &s12}, {&s12, &s32}, {&s32, &s03}};
    for (int i = 0; i < 4; ++i) {
        VLPoint_<int> p;
        // Sides without a crossing, or crossing outside the image, end the refinement. Corners
        // already written before that point stay in outCorners, so it is meaningful just when the
        // result is true.
        if (!CalcLineIntersection(*pairs[i][0], *pairs[i][1], p)) return false;
        if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return false;
        outCorners[i] = VLPoint_<float>(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    return true;
}

bool All_StandardLization::RefineCornersAndStandardize(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                       VLMatrix& out, VLPoint_<float> outCorners[4]) const {
    VLMatrix grey, binary;
    VLPoint_<int> c[4];
    CropAndBinarizeAroundCorners(image, area, scale, grey, binary, c);
    VLPoint_<float> refined[4];
    if (binary.IsEmpty() || !RefineCornersOnBinaryImage(binary, c, refined)) return false;
    const BarcodeFormatContainer format = area.formatContainer;
    // The binary image serves to find the sides; the output is made from grey. Both come from one
    // crop, so the refined corners fit grey without conversion. The angle is that of the area, not
    // one measured from the refined corners.
    return RotateByAngleUpright(grey, scale, format, area.angle, refined, out, outCorners);
}

// Crops, turns if needed, then cuts or warps, adding each step to transform. The transform starts
// from pixels of image, so an area corner has to be multiplied by scale before it is applied.
bool QR_StandardLization::Standardize(const VLMatrix& image, QTX_CodeArea& area, int scale, VLMatrix& out,
                                      VLPoint_<float> outCorners[4], VLRef<VLMatrix>& transform) const {
    if (image.IsEmpty()) return false;
    VLMatrix crop;
    const VLPoint_<int> origin = CropCornerBox(image, area, 16, scale, crop);
    const int left = origin.x, top = origin.y;
    if (!transform) transform = new VLMatrix();
    // A matrix passed in by the caller is reused but reset, so its earlier content does not enter
    // the result.
    transform->Mat() = cv::Mat::eye(3, 3, CV_64F);
    ComposeTranslation(transform.Get(), left, top);

    std::vector<CodeAreaSideRecord> records;
    // Works on copies of the records with a non-negative score, so a failure further down leaves
    // the area's own records unchanged.
    for (const CodeAreaSideRecord& r : area.cornerEvidence)
        if (r.score >= 0) records.push_back(r);

    const float s = static_cast<float>(scale);
    VLPoint_<float> corners[4];
    VLMatrix working;
    // INT_MIN and angles below 4 skip the turn. A small tilt is still dealt with later: 3 degrees
    // gives an edge ratio of about 0.05, above the 0.01 limit of IsOblique, so the code goes to
    // the warp.
    if (area.angle != INT_MIN && area.angle >= 4) {
        if (crop.Cols() <= 0 || crop.Rows() <= 0) return false;
        VLMatrix rotation;
        RotateImage(&crop, &working, crop.IsBinary() ? 0 : 1, &rotation, 0, 0, area.angle, nullptr);
        if (working.IsEmpty()) return false;
        ComposeAffine(transform.Get(), &rotation);
        // The canvas size is taken from the image really produced, so the points are centred on
        // the same canvas as the pixels.
        const cv::Mat R = CanvasRotation(crop.Cols(), crop.Rows(), working.Cols(), working.Rows(), area.angle);
        for (int i = 0; i < 4; ++i)
            corners[i] = Apply(R, s * area.corners[i].x - left, s * area.corners[i].y - top);
        for (CodeAreaSideRecord& r : records) {
            const VLPoint_<float> c = Apply(R, s * r.centreX - left, s * r.centreY - top);
            r.centreX = c.x;
            r.centreY = c.y;
        }
    } else {
        working = crop;
        for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<float>(s * area.corners[i].x - left, s * area.corners[i].y - top);
        for (CodeAreaSideRecord& r : records) {
            r.centreX = s * r.centreX - left;
            r.centreY = s * r.centreY - top;
        }
    }
    if (working.IsEmpty()) return false;
    bool ok;
    if (IsOblique(corners)) {
        // This route moves the records and the transform itself; the plain crop below has to do
        // both by hand.
        ok = RectifyByCorners(working, corners, 16 * scale, area.formatContainer, out, outCorners, &records,
                              transform.Get(), nullptr);
    } else {
        const VLPoint_<float> origin = CropAxisAligned(working, 16.0f * s, corners, out, outCorners);
        for (CodeAreaSideRecord& r : records) {
            r.centreX -= origin.x;
            r.centreY -= origin.y;
        }
        cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
        shift.at<double>(0, 2) = -origin.x;
        shift.at<double>(1, 2) = -origin.y;
        // Left multiplication puts the cut after the crop and the turn already held in the
        // transform.
        transform->Mat() = shift * transform->Mat();
        ok = !out.IsEmpty();
    }
    if (!ok) return false;
    size_t k = 0;
    for (CodeAreaSideRecord& r : area.cornerEvidence) {
        // Must use the same score test and order as the copying loop, since k alone links the two
        // lists. With scores 5, -1 and 7, the first and third records take copies 0 and 1, and the
        // second keeps its centre.
        if (r.score < 0 || k >= records.size()) continue;
        r.centreX = records[k].centreX;
        r.centreY = records[k].centreY;
        ++k;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
