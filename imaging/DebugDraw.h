// Marking found shapes on debug copies of images. The drawing primitives are
// deliberately empty: nothing in the engine reads what is drawn, so the
// operations only check their arguments and leave every pixel unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/VLObject.h"

namespace velorin {

class VLMatrix;

struct DrawColor {
    int32_t blue;
    int32_t green;
    int32_t red;
    int32_t fourth;
    DrawColor(int32_t b = 0, int32_t g = 0, int32_t r = 0, int32_t f = 0) : blue(b), green(g), red(r), fourth(f) {}
};

struct DrawStyle {
    DrawColor color;
    int32_t thickness;
    int32_t lineType;
    int32_t shift;
    DrawStyle() : color(255, 255, 255), thickness(1), lineType(8), shift(0) {}
    DrawStyle(const DrawColor& c, int32_t t, int32_t type) : color(c), thickness(t), lineType(type), shift(0) {}
    ~DrawStyle() {}
};

typedef std::vector<std::vector<VLPoint_<int>>> DrawPointLists;

void DrawLine(const DrawStyle& style, VLMatrix* image, const VLPoint_<int>& p1, const VLPoint_<int>& p2);
void DrawSegment(VLMatrix* image, const VLPoint_<int>& p1, const VLPoint_<int>& p2, int blue, int green, int red);
void DrawPolygon(VLMatrix* image, const VLPoint_<int>* points, int count, int blue, int green, int red, bool labels);
void DrawIndexLabel(VLMatrix* image, int number, const VLPoint_<int>& p, int blue, int green, int red, float scale);
void DrawText(const DrawStyle& style, VLMatrix* image, const char* text, const VLPoint_<int>& p, float scale);
void DrawLabel(VLMatrix* image, const char* text, const VLPoint_<int>& p);
void DrawCircle(VLMatrix* image, const VLPoint_<int>& centre, int radius);
void DrawFilledPolygon(VLMatrix* image, const VLPoint_<int>* points, int count, int blue, int green, int red);
void FillPolygons(const DrawStyle& style, VLMatrix* image, const DrawPointLists& lists);
void FillPolygons(VLMatrix* image, const DrawPointLists& lists);
// Marks every non-zero element of a 16-bit matrix (labels, gradients).
void DrawNonZeroPixels(VLMatrix* image, const VLMatrix* values);
void DrawRotatedBox(const DrawStyle& style, VLMatrix* image, const cv::RotatedRect& box);
void GetRotatedBoxCorners(const cv::RotatedRect& box, VLPoint_<float> corners[4]);
void DrawPolylines(const DrawStyle& style, VLMatrix* image, const DrawPointLists& lists);

}  // namespace velorin
