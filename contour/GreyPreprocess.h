// Grey-image treatment by mode entry: sharpen and smooth, smooth, equalise a flat image,
// morphology, scale-up (each replaceable by a user plug-in), and two small image helpers.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "contour/QuadWarp.h"
#include "imaging/VLMatrix.h"
#include "params/ModeEntries.h"

namespace velorin {

// One outer contour of a binary image.
struct ContourRegion {
    std::vector<VLPoint_<int>> points;
    VLRect boundingRect;
    std::vector<VLPoint_<int>> extra;  // left empty
};

// Runs one ImagePreprocessingModes entry on the grey image src into dst. Returns 1 for the
// built-in modes and the plug-in's result when the entry names a library. Modes without a grey
// treatment (skip, auto, general, morphology, unknown values) make dst share src.
int PreprocessGrayImgByMode(const qtx::ImagePreprocessingModeEntry& entry, const VLRef<VLMatrix>& src,
                            VLRef<VLMatrix>& dst);

// Whether an 8-bit grey image looks flat enough to equalise at the given sensitivity: the two
// main modes of its (row-sampled) histogram lie close together. 0 never, 9 always.
bool ShouldEqualizeGrayImage(const VLMatrix& image, int sensitivity);

// The morphology of an IPM_MORPHOLOGY entry on image; kernels are limited to an eighth of the
// image side and are at least 3. Operation or shape values outside their sets fall back to
// "Close" and "Rectangle". Empty for a null image.
VLRef<VLMatrix> MorphImageByMode(const qtx::ImagePreprocessingModeEntry& entry, const VLRef<VLMatrix>& image);

// One ScaleUpModes step: the entry's plug-in when it names one, else a resize of src into dst by
// fx, fy (dst must already hold a matrix; nothing happens otherwise).
void ScaleImageByMode(const qtx::ScaleUpModeEntry& entry, const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst,
                      int interpolation, double fx, double fy);

// Shrinks src by the smallest power of two that brings its shorter side to target or below and
// returns that factor; 1 (dst shares src) when no shrinking is needed or target <= 0; 0 for null.
int DownscaleByPowerOfTwo(const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst, int target);

// Appends the outer contours (even nesting depth) of the dark regions of a binary image.
void CollectOuterContourRegions(std::vector<ContourRegion>& out, const VLRef<VLMatrix>& binary);

}  // namespace velorin
