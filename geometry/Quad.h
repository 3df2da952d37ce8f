// Quadrilaterals (corners, edges and lazily cached measures) and regions of interest.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/LineSegment.h"
#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// Corner i is joined to corner (i + 1) mod 4 by edge i. The engine keeps its
// quadrilaterals clockwise on screen (x right, y down).
class VL_Quad : public VLObjectBase {
public:
    VL_Quad();
    explicit VL_Quad(const VLPoint_<int> corners[4]);
    explicit VL_Quad(const VL_LineSegmentEnhanced edges[4]);
    // k = 0: full copy; otherwise corner, edge and angle i come from index
    // (i + k) mod 4 of other, and the transform starts empty.
    VL_Quad(const VL_Quad& other, int k);
    // Copies share the rectify transform.
    VL_Quad(const VL_Quad& other) = default;
    VL_Quad& operator=(const VL_Quad& other) = default;
    ~VL_Quad() override = default;

    virtual void OnChanged() {}
    virtual std::string ToString() const;
    virtual void UpdateCornersFromEdges();

    void BuildEdges();
    static bool IsClockwise(const VLPoint_<int> points[4]);
    void SetCorners(const VLPoint_<int> corners[4]);
    void Refresh();
    void ShiftEdge(int edgeIndex, bool outward, int distance);
    void Expand(int distance);
    void RotateCornerOrder(int k);

    // Four angles in degrees (interior angles for a clockwise quadrilateral).
    const int32_t* GetCornerAngles() const;
    int GetArea() const;
    bool IsConvex() const;
    // 0..3: on that edge, 4: inside, 5: outside.
    int LocatePoint(const VLPoint_<int>& p, int tolerance) const;
    VLPoint_<int> GetCenter() const;
    // Direction 0..359 from the midpoint of edge 3 to the midpoint of edge 1: across the quad.
    int GetAcrossAngle() const;
    // 3 x 3 perspective transform onto the upright rectangle of the longer
    // opposite edges; cached and shared with copies.
    VLMatrix* GetRectifyTransform() const;
    // Position of p in the rectified rectangle as fractions of its size.
    void MapPointToRect(const VLPoint_<int>& p, float& u, float& v) const;
    // Scan-line fill. width / height -1 mean unbounded; output coordinates are
    // divided by 2^shift. Returns the widest span found.
    int GetInnerPixels(std::vector<VLPoint_<int>>& out, int roundingMode, int shift, int width, int height) const;

    VLPoint_<int> corners[4];
    bool clockwise;
    VL_LineSegmentEnhanced edges[4];
    mutable int32_t area;               // INT_MIN: unknown
    mutable int32_t cornerAngles[4];    // INT_MAX in [0]: unknown
    mutable VLPoint_<int> center;       // x == INT_MAX: unknown
    mutable VLRef<VLMatrix> rectifyTransform;  // empty: unknown

protected:
    void ResetMeasures();
};

class VL_RegionOfInterest : public VL_Quad {
public:
    VL_RegionOfInterest() : regionLevel(-1) {}

    int32_t regionLevel;
};

// Puts the point with the smallest x + y first, then the others clockwise on
// screen as seen from it.
void SortQuadCornerPoints(VLPoint_<int> points[4]);

}  // namespace velorin
