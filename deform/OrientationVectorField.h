// Local directions of the two line families of a warped code (0: module rows, mainly along x;
// 1: module columns, mainly along y) on a coarse grid of cells, each with an angle tolerance.
#pragma once

#include <cstdint>
#include <vector>

#include "deform/ResistDeformationByLines.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

class OrientationVectorField {
public:
    struct Contribution {
        int32_t segment;
        int32_t family;
        int32_t dx;  // unit direction x 100
        int32_t dy;
        float distance;
    };
    struct PointOrientationInfo {
        int32_t x = -1;
        int32_t y = -1;
        int32_t direction[2][2] = {{100, 0}, {0, 100}};  // (0, 0): no direction for that family
        int32_t tolerance[2] = {5, 5};
        std::vector<Contribution> contributions;
    };

    // No cells unless the module size and both sides are positive.
    OrientationVectorField(const ResistDeformationByLines::GroupingContext* context, int width, int height);

    // Direction 0..359 of the family at the point and its tolerance; -1 (tolerance untouched) when
    // no cell near the point has a direction for the family.
    int GetOrientation(const VLPoint_<int>& p, int family, int& tolerance) const;
    // The same from the cells on one side of the line only.
    int GetOrientationOneSided(const VLPoint_<int>& p, int family, int& tolerance, bool lowSide) const;
    void BuildFromSegments(bool useQuad, const VL_Quad& quad);
    void BuildInsideQuad(const VL_Quad& quad);
    void Reweight();

    PointOrientationInfo& Cell(int row, int column) { return cells[static_cast<size_t>(row * columns + column)]; }
    const PointOrientationInfo& Cell(int row, int column) const {
        return cells[static_cast<size_t>(row * columns + column)];
    }

    const ResistDeformationByLines::GroupingContext* context;
    int32_t rows = 0;
    int32_t columns = 0;
    float cellWidth = 1.0f;
    float cellHeight = 1.0f;
    std::vector<PointOrientationInfo> cells;

private:
    int Orientation(const VLPoint_<int>& p, int family, int& tolerance, int row0, int row1, int col0,
                    int col1) const;
    // Sums a cell's nearby segments into its family sums; contributions recorded when asked.
    void AddSegments(PointOrientationInfo& cell, bool groupFactor, bool record, double sumX[2], double sumY[2],
                     double weight[2]) const;
    double SegmentWeight(int tolerance, float distance, int segment, bool groupFactor) const;
};

}  // namespace qtx
}  // namespace velorin
