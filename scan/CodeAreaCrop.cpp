/*
 * Turns an area's four corners into a pixel rectangle with a margin, cuts it from the source
 * either straight or through a rotation, and builds the matching transform step by step.
 * CropCodeAreaImage takes the margin from GetCodeAreaCropMargin when the caller gives none, and
 * NeedsRotation picks the path. Every change to the pixels is paired with a Compose call on one
 * matrix, so both must keep the same order. The finished matrix goes to
 * TransformCodeAreaPatternPoints, which rewrites the area's records in place; a second run on the
 * same area would map them twice.
 */
#include "scan/CodeAreaCrop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "contour/QuadWarp.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

bool IsTransform3x3(const VLMatrix* t) {
    return t && t->Rows() == 3 && t->Cols() == 3 && t->Type() == CV_64F;
}

bool IsAffine2x3(const VLMatrix* t) { return t && t->Rows() == 2 && t->Cols() == 3 && t->Type() == CV_64F; }

// A 2x3 matrix applies as affine, a 3x3 one as perspective.
VLPoint_<float> MapFloat(const VLMatrix* t, float x, float y) {
    const cv::Mat& m = t->Mat();
    const double X = m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2);
    const double Y = m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2);
    // A 2x3 matrix has an implied last row of 0 0 1, so W is 1 and the division changes nothing.
    const double W = m.rows == 2 ? 1.0 : m.at<double>(2, 0) * x + m.at<double>(2, 1) * y + m.at<double>(2, 2);
    // Such a point has no finite image, so the origin is returned instead of dividing by almost
    // zero.
    if (std::fabs(W) < 1e-12) return VLPoint_<float>(0.0f, 0.0f);
    return VLPoint_<float>(static_cast<float>(X / W), static_cast<float>(Y / W));
}

// Whether the crop is turned upright for the area's angle and group.
bool NeedsRotation(const QTX_CodeArea& area) {
    // This has to come before std::abs, which overflows on INT_MIN.
    if (area.angle == INT_MIN) return false;  // angle never measured
    const int a = area.angle, abs = std::abs(a);
    // A tilt of 4 degrees or more away from 0 and 180 turns the crop for every group: 90 and -12
    // return here, while 2, 178 and 358 fall through to the group test.
    if (abs >= 4 && abs <= 356 && std::abs(180 - abs) > 3) return true;
    switch (area.formatContainer.locatedFormatGroup) {
        case LFG_PDF417:
        case LFG_AZTEC:
        case LFG_MICRO_PDF417:
            // Signed test: a small negative angle is left as it is, so -2 gives false here but
            // true for the groups below that test abs.
            return a >= 1 && a <= 359;
        case LFG_DATAMATRIX:
        case LFG_QR:
        case LFG_MICRO_QR:
            return abs >= 1 && abs <= 359;
        case LFG_GS1_DATABAR:
            return area.IsCompositeLinear && a >= 1 && a <= 359;
        default:
            return false;
    }
}

}  // namespace

int GetCodeAreaCropMargin(const QTX_CodeArea& area) {
    VLRect box{0, 0, 0, 0};
    ComputePointsBoundingRect(area.corners, 4, box);
    // An eighth of the box's shorter side, held within 5..32: a 400 x 120 box gives 15, a 400 x 24
    // box gives 3 and is raised to 5.
    const int lineMargin = std::min(std::max(std::min(box.width, box.height) >> 3, 5), 32);
    const float m = area.moduleSize;
    switch (area.formatContainer.locatedFormatGroup) {
        case LFG_ONED:
        case LFG_POSTAL:
            return lineMargin;
        case LFG_ONED | LFG_GS1_DATABAR:
            return area.IsCompositeLinear ? 10 : lineMargin;
        case LFG_PDF417:
            return 15;
        case LFG_QR:
        case LFG_MAXICODE:
            // One module, truncated, once modules exceed 10 pixels: 12.6 gives 12.
            return m > 10.0f ? static_cast<int>(m) : 10;
        case LFG_DOTCODE:
            // One module on top of the fixed 10: a module size of 4.5 gives 14. An unmeasured size
            // of 0 leaves 10.
            return m > 0.0f ? static_cast<int>(m + 10.0f) : 10;
        case LFG_AZTEC:
            // Outer layers holding sparse data look like quiet zone to the bound search, which
            // then stops up to a reference-grid spacing short of the edge.
            return std::max(10, std::max(box.width, box.height) / 4);
        default:
            return 10;
    }
}

bool CropCodeAreaImage(const VLMatrix* source, QTX_CodeArea* area, int scale, VLMatrix* output, int margin,
                       int fillValue, VLMatrix* transform, VLRef<VLMatrix>* maskOut, int upsample,
                       bool keepPatternPoints) {
    if (!source || !area || !output || source->IsEmpty()) return false;
    const int s = std::max(1, scale);
    VLMatrix local;
    local.Mat() = cv::Mat::eye(3, 3, CV_64F);
    VLMatrix* t = transform ? transform : &local;
    // A matrix of another shape or type is replaced by the identity. A valid one keeps the
    // caller's mapping, and the steps below are composed onto it.
    if (!IsTransform3x3(t)) t->Mat() = cv::Mat::eye(3, 3, CV_64F);

    VLRect box{0, 0, 0, 0};
    ComputePointsBoundingRect(area->corners, 4, box);
    const int g = margin < 0 ? GetCodeAreaCropMargin(*area) : margin;
    const int W = source->Cols(), H = source->Rows();
    // The scale goes in first because the offsets composed later are in source pixels, not area
    // coordinates.
    if (s != 1) ComposeScale(t, s, s);
    // The margin is added in area coordinates and grows with the scale. With box.x 100, box.width
    // 51, g 10 and s 1, x0 is 90 and x1 is 160, so the straight cut is 70 wide.
    int x0 = std::max(0, box.x - g) * s;
    int y0 = std::max(0, box.y - g) * s;
    int x1 = std::min(box.x + box.width - 1 + g, W) * s;
    int y1 = std::min(box.y + box.height - 1 + g, H) * s;
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return false;

    const int group = area->formatContainer.locatedFormatGroup;
    // The straight path needs only the offset, then the enlargement. The offset is in pixels that
    // are not yet enlarged, so it must be composed before the upsample factor.
    if (!NeedsRotation(*area)) {
        *output = VLMatrix(*source, x0, y0, x1 - x0, y1 - y0);
        if (output->IsEmpty()) return false;
        ComposeTranslation(t, x0, y0);
        if (upsample >= 2) {
            velorin::scale(output, output, 0, upsample, upsample);
            ComposeScale(t, upsample, upsample);
        }
    } else {
        // The piece to be turned gets an extra border of 1/32 of the shorter side, limited to the
        // source: a 640 x 320 cut gets 10 pixels. The final window is still computed from x0..y1
        // without it.
        const int j = std::min(x1 - x0, y1 - y0) >> 5;
        int X0 = std::max(0, x0 - j), Y0 = std::max(0, y0 - j);
        const int X1 = std::min(W - 1, x1 + j), Y1 = std::min(H - 1, y1 + j);
        VLMatrix input(*source, X0, Y0, X1 - X0 + 1, Y1 - Y0 + 1);
        if (input.IsEmpty()) return false;
        ComposeTranslation(t, X0, Y0);
        if (upsample >= 2) {
            velorin::scale(&input, &input, 0, upsample, upsample);
            ComposeScale(t, upsample, upsample);
            // From here on the rectangle and the origin of the input are in enlarged pixels,
            // matching the enlarged input that the rotation works on.
            x0 *= upsample;
            y0 *= upsample;
            x1 *= upsample;
            y1 *= upsample;
            X0 *= upsample;
            Y0 *= upsample;
        }
        const double a = area->angle;
        // Only the cut below is drawn of the turned canvas: its size and matrix come first.
        int canvasWidth = 0, canvasHeight = 0;
        VLMatrix rotation;
        GetRotationCanvas(input.Cols(), input.Rows(), a, &canvasWidth, &canvasHeight, &rotation.Mat());
        if (canvasHeight <= 0 || canvasWidth <= 0) return false;
        ComposeAffine(t, &rotation);

        VLRef<VLMatrix> back;
        GetRotationMatrix(&back, VLPoint_<float>(canvasWidth * 0.5f, canvasHeight * 0.5f), -a, 1.0);
        // Both rows of the last column are written next, so a missing or differently shaped matrix
        // has to stop here.
        if (!back || back->Rows() != 2) return false;
        // The rotation turns about the canvas centre. Adding the input's origin minus half the
        // growth from input to canvas makes this matrix lead from the turned canvas back to the
        // enlarged source. Its inverse then carries the wanted rectangle onto the canvas.
        back->Mat().at<double>(0, 2) +=
            X0 - (static_cast<float>(canvasWidth) / 2 - static_cast<float>(input.Cols()) / 2);
        back->Mat().at<double>(1, 2) +=
            Y0 - (static_cast<float>(canvasHeight) / 2 - static_cast<float>(input.Rows()) / 2);
        VLRef<VLMatrix> forward;
        InvertAffineToHomography(&forward, back.Get());
        const VLPoint_<int> rect[4] = {VLPoint_<int>(x0, y0), VLPoint_<int>(x1, y0), VLPoint_<int>(x1, y1),
                                       VLPoint_<int>(x0, y1)};
        VLPoint_<int> mapped[4];
        TransformPointsPerspective(rect, mapped, 4, forward.Get());
        VLRect R{0, 0, 0, 0};
        ComputePointsBoundingRect(mapped, 4, R);

        // Line-like symbols take their vertical extent from the area's own corners instead of the
        // margined rectangle, so rows above and below the bars stay out. The horizontal extent
        // keeps its margin as quiet zone.
        const bool lineLike = group == LFG_ONED || group == LFG_GS1_DATABAR || group == LFG_POSTAL ||
                              (group == (LFG_ONED | LFG_GS1_DATABAR) && !area->IsCompositeLinear) ||
                              (group == LFG_MICRO_PDF417 && area->IsCompositeComponent);
        if (lineLike) {
            VLMatrix affine(2, 3, CV_64F);
            // At this point t leads from area coordinates to the turned canvas, because the window
            // offset R is composed only after the cut. Its upper two rows are enough for an affine
            // mapping.
            t->Mat()(cv::Rect(0, 0, 3, 2)).copyTo(affine.Mat());
            VLPoint_<int> own[4];
            TransformPointsAffine(area->corners, own, 4, &affine);
            VLRect C{0, 0, 0, 0};
            ComputePointsBoundingRect(own, 4, C);
            if (group == LFG_MICRO_PDF417) {
                // The MicroPDF417 part keeps 5 rows on each side: corners spanning y 40 with
                // height 60 give a window from 35 with height 70.
                R.y = std::max(0, C.y - 5);
                R.height = C.height + 10;
            } else {
                R.y = C.y;
                R.height = C.height;
            }
        }
        // The origin is clamped before the cut and before it is composed into t, so pixels and
        // matrix use the same offset.
        R.x = std::max(0, R.x);
        R.y = std::max(0, R.y);
        VLMatrix cut;
        // fillValue and maskOut take part only for a grey input; a binary one is cut with 0 in
        // place of the fill and without a mask.
        if (input.IsBinary())
            RotateImageWindow(&input, &cut, 0, 0, a, R.x, R.y, R.width, R.height, nullptr);
        else
            RotateImageWindow(&input, &cut, 1, fillValue, a, R.x, R.y, R.width, R.height, maskOut);
        *output = cut;
        if (output->IsEmpty()) return false;
        ComposeTranslation(t, R.x, R.y);
    }
    // This runs last, since the records need the complete matrix, including the window offset.
    if (!keepPatternPoints) TransformCodeAreaPatternPoints(area, t, s, source);
    return true;
}

void TransformCodeAreaPatternPoints(QTX_CodeArea* area, const VLMatrix* transform, int scale,
                                    const VLMatrix* source) {
    // Any other matrix shape leaves the area untouched, without a report to the caller.
    if (!area || !(IsTransform3x3(transform) || IsAffine2x3(transform))) return;
    VLMatrix full;
    if (IsAffine2x3(transform)) {
        // The affine rows are placed over an identity so that the code below can rely on a 3x3
        // matrix.
        full.Mat() = cv::Mat::eye(3, 3, CV_64F);
        transform->Mat().copyTo(full.Mat()(cv::Rect(0, 0, 3, 2)));
        transform = &full;
    }
    const int group = area->formatContainer.locatedFormatGroup;
    const float s = static_cast<float>(scale);
    if (group == LFG_QR || group == LFG_MICRO_QR) {
        for (int i = 0; i < 4; ++i) {
            CodeAreaSideRecord& r = area->cornerEvidence[i];
            // A module size of 0 or less marks an empty record; skipping it also skips the two
            // timing records of that corner.
            if (r.moduleSize <= 0.0f) continue;
            const VLPoint_<float> c = MapFloat(transform, r.centreX, r.centreY);
            r.centreX = c.x;
            r.centreY = c.y;
            r.moduleSize *= s;
            for (VLPoint_<int>& p : r.corners) {
                const VLPoint_<float> q = MapFloat(transform, static_cast<float>(p.x), static_cast<float>(p.y));
                // The centre stays in floating point, while the corners are truncated to whole
                // pixels.
                p = VLPoint_<int>(static_cast<int>(q.x), static_cast<int>(q.y));
            }
            for (int k = 0; k < 2; ++k) {
                // Corner i owns the timing records 2i and 2i + 1, so corner 3 uses 6 and 7. A
                // negative score marks an unused one.
                CodeAreaLineRecord& line = area->timingRecords[2 * i + k];
                if (line.score < 0) continue;
                TransformPointByMatrix(&line.start, &line.start, transform);
                TransformPointByMatrix(&line.end, &line.end, transform);
                line.moduleSize *= s;
            }
        }
    } else if (group == LFG_MAXICODE) {
        // The untransformed centre is saved first, because bullsEyeCentre is overwritten below.
        area->sourceCentre[0] = area->bullsEyeCentre[0];
        area->sourceCentre[1] = area->bullsEyeCentre[1];
        area->sourceScale = scale;
        VLPoint_<int> centre(area->bullsEyeCentre[0], area->bullsEyeCentre[1]);
        TransformPointByMatrix(&centre, &centre, transform);
        area->bullsEyeCentre[0] = centre.x;
        area->bullsEyeCentre[1] = centre.y;
        area->bullsEyeRadius = area->bullsEyeRadius * scale;
        if (area->bullsEyeWidth > 0) area->bullsEyeWidth *= scale;
        if (area->bullsEyeHeight > 0) area->bullsEyeHeight *= scale;
        // The mapped corners go to a separate field, so area->corners stays in area coordinates.
        TransformPointsPerspective(area->corners, area->maxiCodeCorners, 4, transform);
        // The record maps source-image pixels (not area coordinates) into the crop.
        VLRef<VLMatrix> sourceToCrop = VLMatrix::Clone(*transform);
        // Inverting gives crop to area, the scale makes it crop to source, and the second
        // inversion gives source to crop. With scale 2 and x -> 2x - 50, the steps are (x + 50) /
        // 2, then x + 50, then x - 50.
        VLMatrix::Invert(sourceToCrop.Get());
        if (scale != 1) ComposeScale(sourceToCrop.Get(), scale, scale);
        VLMatrix::Invert(sourceToCrop.Get());
        area->sourceTransform = VLRef<VLObjectBase>(sourceToCrop.Get());
        // The area may outlive the crop's caller: it keeps the image counted, which it can do only
        // for an image already held by a counted reference.
        area->sourceImage = VLRef<VLObjectBase>();
        if (source && source->GetRefCount() > 0) area->sourceImage = VLRef<VLObjectBase>(const_cast<VLMatrix*>(source));
    } else if (group == LFG_PDF417) {
        // Widths that are not positive hold no measurement and are left alone; likewise a segment
        // is mapped only when its pattern was found.
        if (area->startCodewordWidth > 0.0f) area->startCodewordWidth *= s;
        if (area->stopCodewordWidth > 0.0f) area->stopCodewordWidth *= s;
        if (area->startPatternFound)
            for (VLPoint_<int>& p : area->startPatternSegment) TransformPointByMatrix(&p, &p, transform);
        if (area->stopPatternFound)
            for (VLPoint_<int>& p : area->stopPatternSegment) TransformPointByMatrix(&p, &p, transform);
    }
}

// Half-extents are rotated about the centre to get two corners, and the other two are their mirror
// images. Centre (50, 40), size 20 x 10 and angle 0 give (40, 45), (40, 35), (60, 35), (60, 45).
void GetRotatedRectCorners(const cv::RotatedRect& rect, VLPoint_<int> corners[4]) {
    const float a = rect.angle * 3.141592653f / 180.0f;
    const float b = std::cos(a) * 0.5f, s = std::sin(a) * 0.5f;
    const float cx = rect.center.x, cy = rect.center.y, w = rect.size.width, h = rect.size.height;
    corners[0] = VLPoint_<int>(static_cast<int>(cx - s * h - b * w), static_cast<int>(cy + b * h - s * w));
    corners[1] = VLPoint_<int>(static_cast<int>(cx + s * h - b * w), static_cast<int>(cy - b * h - s * w));
    // Mirroring the already truncated corners keeps the diagonals crossing at the centre, to
    // within the last truncation.
    corners[2] = VLPoint_<int>(static_cast<int>(2.0f * cx - corners[0].x), static_cast<int>(2.0f * cy - corners[0].y));
    corners[3] = VLPoint_<int>(static_cast<int>(2.0f * cx - corners[1].x), static_cast<int>(2.0f * cy - corners[1].y));
}

}  // namespace qtx
}  // namespace velorin
