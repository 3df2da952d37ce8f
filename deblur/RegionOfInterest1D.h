// A strip of the grey image between two roughly parallel margins, reduced to a profile across
// the strip with its alternating extrema and the typical spacing of those extrema: the module
// boundaries of a 2D code along one axis.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "geometry/LineSegment.h"
#include "imaging/VLMatrix.h"

namespace velorin {

class VLContourImgBase;

namespace qtx {

struct ProfileExtremum {
    int index;     // profile index; the image line is crossStart + index
    int strength;  // > 0 peaks, < 0 valleys, 0 when filled in
};

class RegionOfInterest1D : public VLObjectBase {
public:
    // A module size <= 0 means none is given; profile may be null. A strip whose budget runs out
    // while its pixels are summed gets an empty profile and finds nothing.
    RegionOfInterest1D(const VLMatrix* image, const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                       int level, bool gradientMode, const VLRef<VLArray<int>>& profile, float moduleSize,
                       VLContourImgBase* stopContext = nullptr);
    ~RegionOfInterest1D() override;

    void Recompute(float moduleSize);
    std::pair<VLRef<RegionOfInterest1D>, VLRef<RegionOfInterest1D>> Split(float moduleSize) const;
    void FillMissingExtrema(float moduleSize);
    void DefaultWeights();
    // Mean profile at the peaks in [lo, hi] over the mean at the valleys there (no caller).
    std::pair<float, float> PeakValleyContrast(int lo, int hi) const;

    const VLMatrix* image;
    VL_LineSegmentEnhanced edgeA;
    VL_LineSegmentEnhanced edgeB;
    bool gradientMode;
    bool horizontal;
    int alongStart = 0;
    int alongEnd = 0;
    int crossStart = 0;
    int crossEnd = 0;
    int level;
    int profileLength = 0;
    VLRef<VLArray<int>> profile;
    std::vector<ProfileExtremum> peaks;
    std::vector<ProfileExtremum> valleys;
    VLRef<VLArray<int>> peakWeights;
    VLRef<VLArray<int>> valleyWeights;
    float valleyFloorWidth = 0.0f;
    float moduleSize = 0.0f;
    VLContourImgBase* stopContext = nullptr;

private:
    void GradientStep(float M);
    void IntensityStep(float M);
    void FindProfileExtrema(const std::vector<int>& S, int T, float m);
    // Sum over the strip of every line crossStart..crossEnd: grey values, or with gradient the
    // absolute difference of the two neighbouring lines. Empty when the budget runs out.
    std::vector<int> LineSums(bool gradient) const;
    void MakeWeights();
};

// The line of the region's peak nearest to expected within tolerance, else expected; with
// skipFilled, peaks filled in where none was found do not count.
int SnapToPeak(const RegionOfInterest1D& region, int expected, float tolerance, bool skipFilled = false);

struct Spread {
    double mean = 0.0;
    double deviation = 0.0;  // population deviation
};

// Mean and deviation of v[first, end); zeros for an empty range.
template <typename T>
Spread SpreadOf(const std::vector<T>& v, size_t first, size_t end) {
    Spread s;
    if (end <= first) return s;
    const double n = static_cast<double>(end - first);
    double q = 0.0;
    for (size_t i = first; i < end; ++i) s.mean += v[i];
    s.mean /= n;
    for (size_t i = first; i < end; ++i) q += (v[i] - s.mean) * (v[i] - s.mean);
    s.deviation = std::sqrt(q / n);
    return s;
}

// Helpers of the profile steps, exposed for their own checks.
std::vector<int> BoxSmooth(const int* values, int n, int window);
float TopTrimmedSpacing(const std::vector<ProfileExtremum>& list);
float TwoSidedTrimmedSpacing(const std::vector<ProfileExtremum>& list);
float MeanValleyFloorWidth(const std::vector<int>& S, const std::vector<ProfileExtremum>& valleys, int lo, int hi,
                           float m);
// The spacing estimate: the two-sided one when it is far above the trimmed one or above 20.
float ChooseSpacing(float trimmed, float twoSided);
bool IsGridProfileBlurred(const RegionOfInterest1D& region, float moduleSize);
// Inserts missing entries into list where its gaps span 2 to 4 spacings (span d for the ends).
void FillMissingInList(std::vector<ProfileExtremum>& list, const std::vector<ProfileExtremum>& other, float m,
                       int d);

}  // namespace qtx
}  // namespace velorin
