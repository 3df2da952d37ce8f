// Integer line segments and the segment with lazily cached derived values.
#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/VLObject.h"

namespace velorin {

class VLMatrix;

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
inline int SaturateTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Half away from zero: +0.5 for positive values, -0.5 otherwise, then truncate.
// Inline: the sampling loops call it for every point.
inline int RoundHalfAway(double v) { return SaturateTrunc(v > 0 ? v + 0.5 : v - 0.5); }
inline int RoundHalfAway(float v) { return RoundHalfAway(static_cast<double>(v)); }

// Direction of the vector (dx, dy) in whole degrees 0..359, measured from +x
// toward +y (clockwise on screen). (0, 0) gives 0.
int DirectionAngleOf(int dx, int dy);

class VL_LineSegment : public VLObjectBase {
public:
    VL_LineSegment() : start(0, 0), end(0, 0) {}
    VL_LineSegment(const VLPoint_<int>& s, const VLPoint_<int>& e) : start(s), end(e) {}

    void SetEndPoints(const VLPoint_<int>& s, const VLPoint_<int>& e);
    void SetEndPoints(int x0, int y0, int x1, int y1);

    virtual void Reverse();
    // Where the lines through a and b cross (not rounded). False for parallel lines; with width or
    // height -1 any crossing counts, else it must lie within [-W m, W (1 + m)] x [-H m, H (1 + m)].
    static bool GetCrossPointInRange(const VL_LineSegment& a, const VL_LineSegment& b, VLPoint_<float>* out,
                                     int width, int height, float margin);
    // Drops derived values; the plain segment has none.
    virtual void ResetCache() {}

    VLPoint_<int> start;
    VLPoint_<int> end;
};

class VL_LineSegmentEnhanced : public VL_LineSegment {
public:
    VL_LineSegmentEnhanced();
    VL_LineSegmentEnhanced(const VLPoint_<int>& s, const VLPoint_<int>& e);
    VL_LineSegmentEnhanced(const VL_LineSegmentEnhanced& other) = default;
    VL_LineSegmentEnhanced& operator=(const VL_LineSegmentEnhanced& other) = default;
    // Takes only the end points; every cached value starts unknown.
    explicit VL_LineSegmentEnhanced(const VL_LineSegment& endsOnly);
    // Segment of the given length leaving s at the given angle; the angle and
    // length are cached as given.
    VL_LineSegmentEnhanced(const VLPoint_<int>& s, int angleDegrees, int length);
    // The robust line through the points, cut to the image's width and height.
    VL_LineSegmentEnhanced(const std::vector<VLPoint_<int>>& points, int width, int height);

    void ResetCache() override;
    void InvalidateCache(bool length, bool angle, bool equation);
    void Reverse() override;

    // Cached accessors (fill the field on first use).
    VLPoint_<int> GetMidPoint() const;
    float GetLength() const;
    int GetPixelSpan() const;
    int GetDirectionAngle() const;
    void ComputeLineEquation() const;

    float GetSignedDistance(const VLPoint_<int>& p) const;
    int GetSideSign(const VLPoint_<int>& p) const;
    // 0 within tolerance of the line, 1 on the side of (-dy, dx), 3 on the other.
    int GetPointSide(const VLPoint_<int>& p, int tolerance) const;
    float GetXAtY(int y, bool& ok) const;
    float GetXAtY(int y) const;
    float GetYAtX(int x, bool& ok) const;
    float GetYAtX(int x) const;
    void GetInterceptAndAngle(float& intercept, int& angle, int axis) const;
    int GetAngleDifference(const VL_LineSegmentEnhanced& other, int range) const;
    int GetAngleToSegment(const VL_LineSegment& other, int range) const;
    // 0 parallel, 1 perpendicular, -1 neither (within the tolerance in degrees).
    int CompareOrientation(const VL_LineSegmentEnhanced& other, int tolerance) const;
    void GetOffsetPoint(int selector, int distance, VLPoint_<int>& out) const;
    // Mode 0: stepped Bresenham walk; mode 1: 4-connected staircase. Appends.
    void GetPixelPoints(std::vector<VLPoint_<int>>& out, int mode, int step, int maxCount) const;
    void DrawOnImage(VLMatrix* image) const;

    // Intersection of the infinite lines through a and b. 4: parallel,
    // 5: parallel and coincident; otherwise the rounded point is written and
    // the result has bit 0 set when it lies off a, bit 1 when it lies off b.
    static int GetIntersection(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                               VLPoint_<int>& out);
    // The same crossing unrounded; false (out untouched) for parallel lines.
    static bool GetIntersection(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                                VLPoint_<float>& out);

    // In-place moves.
    void Translate(const VLPoint_<int>& offset);
    void MoveTo(const VLPoint_<int>& p, int anchor);
    void Shift(int direction, int distance);
    bool TranslateByAngle(int angleDegrees, int distance);
    bool Rotate(int pivotSelector, int angleDegrees);
    void RotateAroundPoint(const VLPoint_<int>& pivot, int angleDegrees);
    void TiltEnds(int distance, bool side, int selector);
    void Extend(int selector, float amount, bool fraction);
    // Both ends moved by -d and +d along the unit normal (-dy, dx): corners
    // start - n, start + n, end + n, end - n. d < 0 means 10 x the length.
    void GetSweptQuad(int distance, VLPoint_<int> out[4]) const;

    // Cached values with their "unknown" markers; callers may read and fill
    // the midpoint, length and pixel span directly.
    mutable VLPoint_<int> midPoint;  // x == INT_MAX
    mutable float length;            // negative
    mutable int32_t pixelSpan;       // 0
    mutable int32_t directionAngle;  // INT_MAX
    mutable float lineA;             // lineB == FLT_MAX
    mutable float lineB;
    mutable float lineC;
    mutable float xIntercept;  // FLT_MAX
    mutable float yIntercept;  // FLT_MAX
    mutable float norm;        // FLT_MAX

private:
    void DropPosition();
    void DropEquation();
};

// Search quadrilateral of width a and length b beyond a segment: from the
// anchor (0 midpoint, 1 start, 2 end) a segment of length b at the search
// angle, moved half the width along the segment's direction e and then the
// whole width back. e is turned by 180 when the segment runs against the
// reference angle; false when it is more than 8 degrees off either way.
bool BuildSearchQuadAtSegmentEnd(const VL_LineSegmentEnhanced& segment, VLPoint_<int> out[4], int width, int length,
                                 int referenceAngle, int searchAngle, int anchorType);

}  // namespace velorin
