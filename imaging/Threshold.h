// Fixed, local-mean and Otsu thresholds, and template thinning of two-level images.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace velorin {

class VLMatrix;

// Library fixed threshold (types 0..4, +8 for Otsu); marks dst binary and returns the
// threshold used. 0 when either matrix is null.
double ThresholdMatrix(const VLMatrix* src, VLMatrix* dst, int type, double threshold, double maxValue);

// Local-mean threshold on exact block sums (method 0; types 0 and 1). Blocks are capped at
// 0.9 x the shorter image side; a block area above 2^23 or an image with a side too short
// for a block leaves dst unchanged. timeBudget > 0 limits the block-sum pass to that many
// milliseconds of processor time; rows left unsummed come out light with zero sums.
// sums (optional) receives the int32 block-sum image, sizes (optional) the block size used.
void AdaptiveThresholdMatrix(const VLMatrix* src, VLMatrix* dst, int method, int type, int blockWidth,
                             int blockHeight, double maxValue, double compensation, int timeBudget,
                             VLMatrix* sums = nullptr, int* sizes = nullptr);

// Otsu threshold of the 8-bit pixels in a rectangle; -1 for a null image, 128 for an image
// that is already binary.
int OtsuThresholdInRect(const VLMatrix* image, int32_t x, int32_t y, int32_t width, int32_t height);

// The eight neighbours of (row, col) clockwise from the top-left; neighbours outside the
// image get fill. A point outside the image gives eight zeros.
void GetNeighbourRing(const cv::Mat& image, int row, int col, std::vector<uint8_t>& ring, uint8_t fill);

// Iterative thinning by four 3 x 3 templates in four rotations. Returns the number of the
// pass that changed nothing, or maxPasses + 1 when the limit stopped it (-1: no limit).
int ThinImage(VLMatrix* image, int foreground, int maxPasses);

}  // namespace velorin
