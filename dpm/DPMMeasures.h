// Grey measurements shared by the DPM stages: levels on both sides of a line, contrast across it,
// axis profiles, extrema of one-dimensional profiles and small statistics of value lists.
#pragma once

#include <cstdint>
#include <vector>

#include "dpm/DPMCodeAreaUnit.h"

namespace velorin {
namespace qtx {

// Unit step across a line of the given direction, towards the inside of a clockwise quadrilateral.
// The half table folds the angle into 0..179 first.
void QuantisedNormal(int angle, bool half, int& sx, int& sy);

// Pixels of a line in walking order; nothing for a line longer than any image could hold.
void LinePixels(const VL_LineSegmentEnhanced& line, std::vector<VLPoint_<int>>& out);
// Grey values of the line's pixels that lie inside the image, in order.
void GreyAlongLine(const VLMatrix& image, const VL_LineSegmentEnhanced& line, std::vector<double>& out);

void SampleSideProfiles(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                        const std::vector<VLPoint_<int>>& points, int depth, float fraction0, float fraction1,
                        float outerLevels[2], float innerLevels[2], std::vector<float>& outerProfile,
                        std::vector<float>& innerProfile);
void MeasureSideLevels(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                       const std::vector<VLPoint_<int>>& points, int depth, float& outerLevel, float& innerLevel,
                       float fraction);
float MeasureCrossContrast(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line,
                           const std::vector<VLPoint_<int>>& points, int depth, bool useGray, float fraction);
// The same across the line's own pixels.
float MeasureCrossContrast(const DPMCodeAreaUnit& unit, const VL_LineSegmentEnhanced& line, int depth, bool useGray,
                           float fraction);
void BuildAxisProfile(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area, int side, bool useGray);

// Mean and population deviation; an empty list leaves both as they are.
void ComputeMeanAndDeviation(const std::vector<float>& values, float& mean, float& deviation);
void ComputeMeanAndDeviation(const std::vector<int>& values, float& mean, float& deviation);
void ComputeMeanAndDeviation(const std::vector<double>& values, float& mean, float& deviation);
void ComputeByteMeanAndDeviation(const std::vector<uint8_t>& values, float& mean, float& deviation);

// Mean of the leading fraction of the list with the running sum truncated after each addition:
// -1 for an empty list, 0 when the fraction takes no value.
template <typename T>
float MeanOfLeadingFraction(const std::vector<T>& values, float fraction) {
    if (values.empty()) return -1.0f;
    int64_t c = static_cast<int64_t>(static_cast<float>(values.size()) * fraction);
    if (c > static_cast<int64_t>(values.size())) c = static_cast<int64_t>(values.size());
    if (c <= 0) return 0.0f;
    int64_t sum = 0;
    for (int64_t i = 0; i < c; ++i) sum = static_cast<int64_t>(static_cast<double>(sum) + static_cast<double>(values[i]));
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(c));
}

// Index of the first largest value; -1 for an empty list.
int IndexOfMaximum(const std::vector<double>& values);
// Box (min x, max x, min y, max y) of the points; untouched for an empty list.
void GetPointBounds(const std::vector<VLPoint_<int>>& points, std::vector<int>& out);

// Hysteresis walk for alternating maxima and minima (see the two entry points below).
// separation: minimum index distance of a weak step; rise: minimum step; level: minimum |value|
// (-1 none). clampedRefine: a peak's position is refined with a running maximum from 0 and a
// valley's with a running minimum from 256, as for grey levels.
void WalkProfileExtrema(const std::vector<double>& f, std::vector<int>& peaks, std::vector<int>& valleys,
                        int separation, int start, float rise, float level, bool clampedRefine);
// Grey-level profiles (values 0..255), appending to both lists.
void FindProfileExtrema(const std::vector<double>& f, std::vector<int>& peaks, std::vector<int>& valleys,
                        int separation, int start, float rise, float level);
// Profiles of any sign (projections and their differences).
void FindAlternatingExtrema(const std::vector<double>& f, std::vector<int>& maxima, std::vector<int>& minima,
                            int separation, int start, float rise);

// Grey statistics of a row (orientation 1, y = fixed) or a column (x = fixed) from b0 to b1.
void MeasureScanLine(const VLMatrix& image, int fixed, int b0, int b1, int orientation, float& deviation,
                     float& contrast, float& mean);
void MeasureLineContrast(const std::vector<double>& samples, float& contrast, float& range, float& deviation,
                         float& spread);
// Sorts the list and writes the means of its k lowest and k highest values, k = max(2, n q);
// nothing with fewer than 3 values.
void MeanOfExtremes(std::vector<float>& values, float fraction, float& lowMean, float& highMean);
void MeanOfExtremes(std::vector<double>& values, float fraction, float& lowMean, float& highMean);
void MeanOfExtremes(std::vector<int>& values, float fraction, float& lowMean, float& highMean);
// Opposite sides' mean lengths within a factor of 6 of each other.
bool SidesAspectRatioOk(std::vector<DPMEdgeLine>& sides);

// Every value becomes the mean of its neighbours within max(1, width / 2) inside the profile.
void SmoothProfile(std::vector<double>& profile, int width);
// Positions that repeat at the pitch, grown from the seed; the output is untouched for no input.
void SelectPeriodicPositions(const std::vector<int>& positions, int seed, std::vector<int>& out, float pitch);

}  // namespace qtx
}  // namespace velorin
