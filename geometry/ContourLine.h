// Straight pieces of closed contours and polynomial curves fitted to point rows.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/LineSegment.h"

namespace velorin {

class VL_ContourLine : public VL_LineSegmentEnhanced {
public:
    VL_ContourLine();
    VL_ContourLine(const VLPoint_<int>& s, const VLPoint_<int>& e, int first, int last, int contourLength);

    // Ends, index range and point count (wrapping past the contour's first
    // point when last < first - 1); caches dropped, deviations cleared.
    void Set(const VLPoint_<int>& s, const VLPoint_<int>& e, int first, int last, int contourLength);
    void Reverse() override;
    void SetFlag(uint8_t code) { directionCode = code; }
    // Start bookkeeping from end endA of a, end bookkeeping from end endB of b.
    void JoinEnds(const VL_ContourLine& a, int endA, const VL_ContourLine& b, int endB);

    void GetIndexRange(int& first, int& last) const;
    void GetIndexRange(int range[2]) const;
    int GetEndIndex(int end) const;
    void GetEndLinks(int& startLink, int& endLink) const;
    void SetEndLinks(int startLink, int endLink);
    void GetEndDirections(int& startDirection, int& endDirection) const;

    // contourPoints is the whole contour the line was cut from. A negative
    // tolerance asks for the default.
    bool CheckStraightness(const std::vector<VLPoint_<int>>& contourPoints, int distanceTolerance, bool scale,
                           bool strict);
    bool ValidateStraightness(const std::vector<VLPoint_<int>>& contourPoints, int countTolerance,
                              int distanceTolerance, bool scale, bool exactCount, bool strict);
    bool QuickStraightnessCheck(const std::vector<VLPoint_<int>>& contourPoints, int countTolerance,
                                int distanceTolerance, bool scale);

    uint8_t meanPositiveDeviation;
    uint8_t maxPositiveDeviation;
    uint8_t meanNegativeDeviation;
    uint8_t maxNegativeDeviation;
    int32_t farthestPositivePoint[2];  // contour point index, contour index
    int32_t farthestNegativePoint[2];
    // One list per constituent piece: first index, last index, count, contour.
    std::vector<std::vector<int>> pieces;
    int32_t firstIndex;
    int32_t lastIndex;
    int32_t pointCount;
    int32_t endLinks[2];       // contour index of each end, -1 when not set
    int32_t endDirections[2];  // -1 start end, +1 end end
    uint8_t directionCode;     // 2 x grows, 8 x shrinks, 128 y grows, 32 y shrinks
};

// y = c0 + c1 x + ... + c4 x^4 over the fitted x range.
class VL_PolynomialCurve : public VL_LineSegment {
public:
    VL_PolynomialCurve();
    VL_PolynomialCurve(const VL_PolynomialCurve& other) = default;
    VL_PolynomialCurve& operator=(const VL_PolynomialCurve& other) = default;
    VL_PolynomialCurve(const std::vector<VLPoint_<int>>& points, int degree);

    void ResetCache() override { Reset(); }
    void Reset();
    // Degree stays -1 when the points are taller than wide or too few.
    void Fit(const std::vector<VLPoint_<int>>& points, int degree);

    float Evaluate(int x) const;
    float GetDerivative(int x) const;
    float GetSecondDerivative(int x) const;
    float GetArcLength() const;
    // Mean vertical distance from this curve to other over their common x range; -1 without one.
    int GetMeanOffset(const VL_PolynomialCurve& other) const;
    void ShiftVertically(int dy);

    VLPoint_<int> leftmost;
    VLPoint_<int> rightmost;
    int32_t degree;
    float coefficients[5];
};

}  // namespace velorin
