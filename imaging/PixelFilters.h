// Point and neighbourhood filters and colour conversions on 8-bit matrices.
// Null arguments make every operation do nothing (or return null / leave the
// out-reference empty). New results carry resolution 0 and no binary flag
// unless stated.
#pragma once

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// Morphology operations by engine index.
enum MorphologyIndex { MORPH_INDEX_DILATE = 0, MORPH_INDEX_ERODE = 1, MORPH_INDEX_CLOSE = 2, MORPH_INDEX_OPEN = 3 };

// 3 x 3 sharpening (centre 9, neighbours -1), reflect-101 border. size does
// not change the kernel. New matrix, or empty for a null or empty src.
VLRef<VLMatrix> SharpenImage(const VLMatrix* src, int size);

// Gaussian blur with replicated border; empty when skip != 0, src is null or
// empty, or the kernel size is refused.
VLRef<VLMatrix> GaussianBlurImage(const VLMatrix* src, int skip, int width, int height, double sigmaX,
                                  double sigmaY);

// Gaussian blur of source row `row` (using its neighbours) into dst's first
// row. dst is (re)made one row of src's width and type when it does not fit.
void GaussianBlurRow(const VLMatrix* src, VLMatrix* dst, int row, int width, int height, double sigmaX,
                     double sigmaY);

// Grey morphology by engine index with a shape (0 rectangle, 1 cross, 2
// ellipse) of width x height anchored at its centre; pixels outside the image
// never win. The result keeps src's binary flag. Returns out.
VLRef<VLMatrix>* ApplyMorphology(VLRef<VLMatrix>* out, const VLMatrix* src, int index, int shape, int width,
                                 int height);
// As ApplyMorphology with the non-zero elements of kernel as the element.
VLRef<VLMatrix>* ApplyMorphologyWithKernel(VLRef<VLMatrix>* out, const VLMatrix* src, int index,
                                           VLRef<VLMatrix>* kernel);

// Absolute Sobel gradient saturated to 8 bits; both orders positive average
// the two directions. Neither positive leaves dst empty.
void SobelGradientImage(const VLMatrix* src, VLMatrix* dst, int xOrder, int yOrder, int size);

// Grey of an 8-bit 3- or 4-channel image with caller weights in thousandths
// (used only when all are >= 0 and they sum to exactly 1000).
void ConvertColorToGrayWeighted(const VLMatrix* src, VLMatrix* dst, float blue, float green, float red);

// Library colour conversion by code 6, 7, 8, 9, 10 or 11 of an 8-bit source;
// another code (or a source the code cannot read) leaves dst empty.
void ConvertColor(const VLMatrix* src, VLMatrix* dst, int code);

// Byte `channel` (0..2) of every pixel of a 3-channel source.
void ExtractChannel(const VLMatrix* src, VLMatrix* dst, int channel);

// Hue (0..360 degrees scaled to 0..255), saturation and value of an 8-bit
// blue-green-red image. Returns out.
VLRef<VLMatrix>* ConvertBgrToHsv(VLRef<VLMatrix>* out, const VLMatrix* src);

// Bitwise complement; dst takes src's binary flag. src == dst is allowed.
void InvertImage(const VLMatrix* src, VLMatrix* dst);

// Histogram equalisation of an 8-bit grey image in which the levels at or
// below low and at or above high keep their values.
void EqualizeImageHistogram(const VLMatrix* src, VLMatrix* dst, int low, int high);

// Border padding: 0 constant (value in the first channel), 1 replicate,
// 2 reflect, 4 reflect-101.
void PadImage(const VLMatrix* src, VLMatrix* dst, int top, int bottom, int left, int right, int borderType,
              int value);

// Deep copy of src with amount (clamped to -100..100) added / applied as a
// contrast gain. out stays empty for amount 0 or a binary image.
VLRef<VLMatrix>* AdjustBrightness(VLRef<VLMatrix>* out, const VLMatrix* src, int amount);
VLRef<VLMatrix>* AdjustContrast(VLRef<VLMatrix>* out, const VLMatrix* src, int amount);

}  // namespace velorin
