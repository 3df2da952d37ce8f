// Resizing, rotation and warping of matrices, the 2 x 3 affine and 3 x 3
// perspective matrices that go with them (64-bit float, mapping source points
// to destination points), their composition and point mapping.
//
// Interpolation codes: 0 nearest, 1 bilinear, 3 area (the warps treat 3 as 1).
// Border modes: 0 constant (value in the first channel), 1 replicate.
// Image results replace dst's pixels and keep dst's resolution; with
// interpolation 0 dst also takes src's already-binary flag. Null arguments
// and empty sources do nothing. src == dst is allowed.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// Resize by factors (the library rounds the output size).
void scale(const VLMatrix* src, VLMatrix* dst, int interpolation, double fx, double fy);

// Rotation by angle degrees (positive turns counter-clockwise as displayed)
// onto a canvas just large enough for the whole image. transform receives the
// forward 2 x 3 matrix. A binary source gets a light border. outsideMask
// receives a mask (255 where the source position fell outside) only when the
// mask's outer frame holds such a pixel.
void RotateImage(const VLMatrix* src, VLMatrix* dst, int interpolation, VLMatrix* transform, int borderMode,
                 int borderValue, double angle, VLRef<VLMatrix>* outsideMask);
// The part of RotateImage's canvas (constant border) inside window, pixel for pixel, without
// drawing the rest: window is clipped to the canvas as a VLMatrix crop clips it, dst is left
// empty (and outsideMask untouched) when nothing remains. outsideMask is cropped the same way and
// given only when the whole canvas's mask would be.
void RotateImageWindow(const VLMatrix* src, VLMatrix* dst, int interpolation, int borderValue, double angle,
                       int x, int y, int width, int height, VLRef<VLMatrix>* outsideMask);
// The inverse of a forward 2 x 3 matrix as cv::warpAffine inverts it, so that coordinates
// computed from it round as the warp's do.
void InvertAffineAsWarp(const cv::Mat& forward, double M[6]);
// The canvas RotateImage turns a cols x rows image onto: its size and the forward 2 x 3 matrix
// (CV_64F).
void GetRotationCanvas(int cols, int rows, double angle, int* width, int* height, cv::Mat* forward);

// Rotation by quarter turns counter-clockwise as displayed (0..3) without
// interpolation; larger values write no pixels. dst takes src's flag.
void RotateNew(const VLMatrix* src, VLMatrix* dst, unsigned int quarterTurns, VLMatrix* transform);

// Affine warp into width x height, constant border 0.
void WarpAffineImage(const VLMatrix* src, VLMatrix* dst, const VLMatrix* matrix, int width, int height,
                     int interpolation);

// Perspective warp into width x height, constant border of borderValue.
void VLWarpPerspective(const VLMatrix* src, VLMatrix* dst, const VLMatrix* matrix, int width, int height,
                       int interpolation, int borderValue);
// The part of VLWarpPerspective's result inside window, pixel for pixel, drawing little more: the
// window is clipped to width x height as a VLMatrix crop clips it; dst is left empty when nothing
// remains, untouched where VLWarpPerspective leaves it so.
void VLWarpPerspectiveWindow(const VLMatrix* src, VLMatrix* dst, const VLMatrix* matrix, int width, int height,
                             int interpolation, int borderValue, int x, int y, int windowWidth, int windowHeight);

// Matrices; out is made empty first and returned.
VLRef<VLMatrix>* GetRotationMatrix(VLRef<VLMatrix>* out, const VLPoint_<float>& centre, double angle, double factor);
// [affine; 0 0 1] inverted (all zeros when singular): destination to source.
VLRef<VLMatrix>* InvertAffineToHomography(VLRef<VLMatrix>* out, const VLMatrix* affine);
// From the first four point pairs (each list holds at least four).
VLRef<VLMatrix>* GetPerspectiveTransform(VLRef<VLMatrix>* out, const std::vector<VLPoint_<float>>& from,
                                         const std::vector<VLPoint_<float>>& to);
// from and to hold count integer (x, y) pairs; the first four are used.
VLRef<VLMatrix>* GetPerspectiveTransformN(VLRef<VLMatrix>* out, const int* from, const int* to, int count);
// From the first three point pairs.
VLRef<VLMatrix>* GetAffineTransform(VLRef<VLMatrix>* out, const std::vector<VLPoint_<float>>& from,
                                    const std::vector<VLPoint_<float>>& to);

// Compositions on a 3 x 3 64-bit float t; each new factor is applied after
// the transforms already in t (multiplied on the left).
void ComposeAffine(VLMatrix* t, const VLMatrix* affine);
void ComposeTranslation(VLMatrix* t, int dx, int dy);  // shifts by (-dx, -dy)
void ComposeScale(VLMatrix* t, double sx, double sy);
void PreMultiply(VLMatrix* t, const VLMatrix* m);

// Points through a 2 x 3 matrix, or the first two rows of a 3 x 3 one; results truncated
// toward zero.
void TransformPointsAffine(const VLPoint_<int>* from, VLPoint_<int>* to, int count, const VLMatrix* affine);
// A 2-row matrix applies as affine, a 3 x 3 one as perspective (w near 0
// maps to (0, 0)); results truncated. A null matrix leaves to untouched.
void TransformPointByMatrix(const VLPoint_<int>* from, VLPoint_<int>* to, const VLMatrix* matrix);
// One point through a 2 x 3 matrix, each coordinate truncated toward zero.
void TransformPointAffine(const VLPoint_<int>* from, VLPoint_<int>* to, const VLMatrix* affine);
void TransformPointPerspective(const VLPoint_<int>* from, VLPoint_<int>* to, const VLMatrix* matrix);
void TransformPointsPerspective(const VLPoint_<int>* from, VLPoint_<int>* to, int count, const VLMatrix* matrix);
// Appends the perspective image of every point to `to`.
void TransformPoints(const std::vector<VLPoint_<float>>& from, std::vector<VLPoint_<float>>& to,
                     const VLMatrix* matrix);

// Rotated boxes (centre, size, angle in degrees).
void InitRotatedBox(cv::RotatedRect& box, const VLPoint_<float>& centre, float width, float height, float angle);
// From four corners p0..p3: integer centre, width max(|p0p1|, |p2p3|),
// height max(|p0p3|, |p2p1|), each length truncated.
void InitRotatedBoxFromQuad(cv::RotatedRect& box, const VLPoint_<int>* corners, int angle);
cv::Rect GetRotatedBoxBoundingRect(const cv::RotatedRect& box);

}  // namespace velorin
