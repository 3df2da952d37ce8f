// Grey-to-binary conversion driven by binarization mode entries: fixed or automatic global
// threshold, local block threshold with filling of hollowed dark areas, or a user plug-in.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace qtx {
struct BinarizationModeEntry;
}

// One grid cell of the vacancy fill.
struct BinSpaceFillRange {
    int32_t cellX;
    int32_t cellY;
    int32_t sumOrThreshold;  // dark grey sum, then fill threshold (0 = too few dark pixels), 255 once processed
    uint8_t thresholdByte;
    uint8_t queued;
    int32_t darkCount;
    int32_t minGrey;
    int32_t maxGrey;
};

// A cell in threshold order or on the propagation queue.
struct BinSpaceRangeThresh {
    int32_t cellX;
    int32_t cellY;
    uint8_t threshold;
    uint8_t inheritedThreshold;
};

// Binarizes *src into *dst by one mode entry (BM_THRESHOLD, BM_LOCAL_BLOCK or a plug-in).
// False when the entry cannot produce a binary image, so the caller tries the next entry.
// blockSizeOut (optional) receives the local block width used.
bool BinarizeImageByMode(const qtx::BinarizationModeEntry& entry, const VLRef<VLMatrix>& src,
                         VLRef<VLMatrix>& dst, int threadCount, int timeBudget, int* blockSizeOut);

// Local block threshold: block sides <= 0 are chosen from the image size, others made odd
// and at least 3. An already-binary source is copied.
void BinarizeImage(const VLMatrix& src, VLMatrix& dst, int blockWidth, int blockHeight, int compensation,
                   int timeBudget, VLMatrix* blockSums = nullptr, int* blockSizes = nullptr);

// BinarizeImage followed (when fill is set) by re-darkening light islands inside dark areas.
// Returns the block width used, 0 for an already-binary source.
int BinImgWithFillInnerSpace(const VLMatrix& src, VLMatrix& dst, int blockWidth, int blockHeight,
                             int compensation, int threadCount, bool fill, int timeBudget);

// Global threshold between the dark and light populations of the grey histogram; -1 when
// none can be found. Each bound -1 = default margin.
int GetAutoBinarizationThreshold(const VLMatrix& image, int top, int bottom, int left, int right);

// high = -1: 255 above low, else 0. Otherwise 0 for low <= v < (high & 0xFF), else 255.
// Null for an empty or non-grey image.
VLRef<VLMatrix> ThresholdImage(const VLMatrix& image, uint8_t low, int high);

// Fill threshold of a cell from the mean and maximum grey of its dark pixels.
int ComputeCellFillThreshold(int mean, int maximum);

// Inside rect: mask 255 pixels with grey <= threshold become 0 (counted), all others 255.
int FillCellVacancies(cv::Mat& mask, const cv::Mat& grey, const cv::Rect& rect, int threshold);

// Grey sum, count, lowest and highest grey of the pixels that are 0 in bin.
struct DarkPixelStats {
    int32_t sum = 0;
    int32_t count = 0;
    uint8_t low = 255;
    uint8_t high = 0;
};

// Adds the first n pixels of one row (bin and grey side by side) to stats. Branch-free on
// textured rows, where every other pixel is dark.
void AccumulateDarkStats(const uint8_t* bin, const uint8_t* grey, int n, DarkPixelStats& stats);

}  // namespace velorin
