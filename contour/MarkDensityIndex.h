// Marks (dot or blob centres) counted per cell over the whole pyramid, with
// per-cell densities rated against the densest cell, for growing dense areas.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/SpatialIndex.h"

namespace velorin {

class VLSpatialIndexOfMarkMatrix : public VLSpatialIndex {
public:
    VLSpatialIndexOfMarkMatrix(int height, int width, int baseLog2);
    ~VLSpatialIndexOfMarkMatrix() override;

    SpatialMarkCell& Cell(int level, int row, int col) const { return CellAt<SpatialMarkCell>(level, row, col); }

    // Mark n at a pixel: listed in its level-0 cell, counted on every level.
    void InsertMark(int n, const VLPoint_<int>& point);
    // Clears the marks, counts, flags and densities (not the contour lists), then inserts
    // point k as mark k.
    void ResetAndInsertMarks(const std::vector<VLPoint_<int>>& points);
    void Clear();
    // The first not-taken cell with the most marks, finest level first; the
    // count once it reaches minimum, else -1.
    int FindDensestCell(int minimum, SpatialIndexCellBox& box) const;
    // Rates levels `level` down to 0 against referenceCount spread evenly
    // over the finer cells, and sets the on flag where the density reaches
    // the threshold (halved per finer level).
    void ComputeDensities(int referenceCount, int level, int thresholdPercent);
    void RemoveCellMarks(int row, int col);
    int GetDensity(int level, int row, int col) const;

private:
    void AddToCountAndAncestors(int row, int col, int delta);
};

}  // namespace velorin
