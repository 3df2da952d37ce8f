/*
 * Checks arguments and sets up colours and styles for marking lines, text and shapes on an image,
 * then hands the work to a few file-local primitives. The helpers that take plain colour numbers
 * build a DrawStyle and forward to the functions that take one, which hold the null check on the
 * image. Polygons and rotated boxes are broken into edges that pass through DrawLine one at a
 * time. GetRotatedBoxCorners alone produces data for its caller.
 */
#include "imaging/DebugDraw.h"

#include <cmath>
#include <cstdio>

#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

// The primitives every operation ends in. They draw nothing on purpose.
void LinePrimitive(VLMatrix&, const VLPoint_<int>&, const VLPoint_<int>&, const DrawStyle&) {}
void TextPrimitive(VLMatrix&, const char*, const VLPoint_<int>&, float, const DrawStyle&) {}
void CirclePrimitive(VLMatrix&, const VLPoint_<int>&, int, const DrawStyle&) {}
void FillPrimitive(VLMatrix&, const DrawPointLists&, const DrawStyle&) {}
void PolylinePrimitive(VLMatrix&, const DrawPointLists&, const DrawStyle&) {}

const DrawColor kGreen(0, 255, 0);

}  // namespace

void DrawLine(const DrawStyle& style, VLMatrix* image, const VLPoint_<int>& p1, const VLPoint_<int>& p2) {
    // A line with either end outside the image is dropped whole, not clipped, so a shape that
    // crosses the border loses those edges.
    if (!image || !image->IsPointInside(p1) || !image->IsPointInside(p2)) return;
    LinePrimitive(*image, p1, p2, style);
}

void DrawSegment(VLMatrix* image, const VLPoint_<int>& p1, const VLPoint_<int>& p2, int blue, int green, int red) {
    DrawLine(DrawStyle(DrawColor(blue, green, red), 1, 8), image, p1, p2);
}

void DrawPolygon(VLMatrix* image, const VLPoint_<int>* points, int count, int blue, int green, int red, bool labels) {
    if (!points || count <= 0) return;
    const DrawStyle style(DrawColor(blue, green, red), 1, 8);
    for (int i = 0; i < count; ++i) {
        // The modulo joins the last point back to the first: with count 4 the edges are 0-1, 1-2,
        // 2-3 and 3-0.
        DrawLine(style, image, points[i], points[(i + 1) % count]);
        if (labels) DrawIndexLabel(image, i, points[i], 0, 255, 0, 0.5f);
    }
}

void DrawIndexLabel(VLMatrix* image, int number, const VLPoint_<int>& p, int blue, int green, int red, float scale) {
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes are
    // enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", number);
    DrawText(DrawStyle(DrawColor(blue, green, red), 2, 8), image, text, p, scale);
}

void DrawText(const DrawStyle& style, VLMatrix* image, const char* text, const VLPoint_<int>& p, float scale) {
    if (!image || !text) return;
    TextPrimitive(*image, text, p, scale, style);
}

void DrawLabel(VLMatrix* image, const char* text, const VLPoint_<int>& p) {
    DrawText(DrawStyle(kGreen, 2, 8), image, text, p, 0.5f);
}

void DrawCircle(VLMatrix* image, const VLPoint_<int>& centre, int radius) {
    if (!image) return;
    CirclePrimitive(*image, centre, radius, DrawStyle(kGreen, 1, 8));
}

void DrawFilledPolygon(VLMatrix* image, const VLPoint_<int>* points, int count, int blue, int green, int red) {
    if (!image || !points || count <= 0) return;
    const DrawPointLists lists(1, std::vector<VLPoint_<int>>(points, points + count));
    FillPolygons(DrawStyle(DrawColor(blue, green, red), 1, 8), image, lists);
}

void FillPolygons(const DrawStyle& style, VLMatrix* image, const DrawPointLists& lists) {
    if (!image) return;
    FillPrimitive(*image, lists, style);
}

void FillPolygons(VLMatrix* image, const DrawPointLists& lists) { FillPolygons(DrawStyle(kGreen, 2, 8), image, lists); }

void DrawNonZeroPixels(VLMatrix* image, const VLMatrix* values) {
    // The test is on bytes per element because the rows are read as uint16_t below; other element
    // sizes are refused, not converted.
    if (!image || !values || values->IsEmpty() || values->Mat().elemSize() != 2) return;
    for (int y = 0; y < values->Rows(); ++y) {
        const uint16_t* row = values->Ptr<uint16_t>(y);
        for (int x = 0; x < values->Cols(); ++x) {
            if (row[x] == 0) continue;
            const VLPoint_<int> p(x, y);
            DrawFilledPolygon(image, &p, 1, 0, 255, 0);
        }
    }
}

// The corners go round the box, the last two being the first two mirrored through the centre. A 4
// x 2 box at (10, 10) with angle 0 has a = 0 and b = 0.5, which gives (8, 11), (8, 9), (12, 9) and
// (12, 11).
void GetRotatedBoxCorners(const cv::RotatedRect& box, VLPoint_<float> corners[4]) {
    const double t = box.angle * 3.141592653 / 180.0;
    const float a = static_cast<float>(std::sin(t) * 0.5), b = static_cast<float>(std::cos(t) * 0.5);
    const float cx = box.center.x, cy = box.center.y, w = box.size.width, h = box.size.height;
    corners[0] = VLPoint_<float>(cx - a * h - b * w, cy + b * h - a * w);
    corners[1] = VLPoint_<float>(cx + a * h - b * w, cy - b * h - a * w);
    corners[2] = VLPoint_<float>(2 * cx - corners[0].x, 2 * cy - corners[0].y);
    corners[3] = VLPoint_<float>(2 * cx - corners[1].x, 2 * cy - corners[1].y);
}

void DrawRotatedBox(const DrawStyle& style, VLMatrix* image, const cv::RotatedRect& box) {
    VLPoint_<float> c[4];
    GetRotatedBoxCorners(box, c);
    VLPoint_<int> p[4];
    // The casts cut toward zero, so 8.9 becomes 8 and -0.5 becomes 0.
    for (int i = 0; i < 4; ++i) p[i] = VLPoint_<int>(static_cast<int>(c[i].x), static_cast<int>(c[i].y));
    for (int i = 0; i < 4; ++i) DrawLine(style, image, p[i], p[(i + 1) % 4]);
}

void DrawPolylines(const DrawStyle& style, VLMatrix* image, const DrawPointLists& lists) {
    if (!image) return;
    PolylinePrimitive(*image, lists, style);
}

}  // namespace velorin
