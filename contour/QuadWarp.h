// Small image operations on quadrilaterals, outlines and rectangles: cut-out
// of a quadrilateral as an upright rectangle, area filling, bounding
// rectangles, column darkness profiles and total variation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

class VLSpatialIndex;

struct VLRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Bounding rectangle {min x, min y, max x - min x + 1, max y - min y + 1} of n >= 2 points;
// out is left alone for fewer.
void ComputePointsBoundingRect(const VLPoint_<int>* points, int n, VLRect& out);

// Warps the quadrilateral (p0..p3 as x, y pairs) onto a width x height
// rectangle surrounded by margins: p0 lands top-left, p1 top-right, p2
// bottom-right, p3 bottom-left. Both margins negative: derived from the
// source size (at most 10 each). Nearest-neighbour for an already-binary
// source, linear otherwise, border 0. transformOut gets a copy of the
// perspective matrix, pointsOut the four destination corners.
void WarpQuadToRect(const VLMatrix* source, const int corners[8], VLMatrix* destination, int width, int height,
                    VLMatrix* transformOut, int pointsOut[8], int marginX, int marginY);

// The transform, destination corners and output size WarpQuadToRect would use, without
// warping; false (outputs untouched) when the corners give no transform.
bool PlanQuadWarp(const VLMatrix* source, const int corners[8], int width, int height, int marginX, int marginY,
                  VLRef<VLMatrix>* transformOut, int pointsOut[8], int sizeOut[2]);

// Fills the inside of the quadrilateral with value, row by row; with an index
// and a cell list also lists the level-0 cells the filled spans cover.
void RasterizeQuad(VLMatrix* image, const int corners[8], const VLSpatialIndex* index,
                   std::vector<VLPoint_<int>>* cells, uint8_t value);

// Fills, row by row, from the smallest to the largest x of the outline points
// on that row. mode 0 writes value, mode 1 copies from copySource (same
// size). A row that leaves the image on either side is skipped whole. The
// points are reordered. Cells are (x = column, y = row) of level 0.
void FillSpans(VLMatrix* image, std::vector<VLPoint_<int>>& points, uint8_t value, const VLMatrix* copySource,
               int mode, const VLSpatialIndex* index, std::vector<VLPoint_<int>>* cells);

// {-1, -1, -1, -1} for an empty list.
VLRect GetBoundingRect(const std::vector<VLPoint_<int>>& points);

// Mean darkness (255 - grey) per column x0..x1 over rows y0..y1; with trim,
// about a tenth of the sorted values at each end is dropped (profiles of
// fewer than 10 rows are never trimmed). Pixels outside the image count as
// white. Null for a null or non-8-bit one-channel image or x1 < x0 - 1.
VLRef<VLArray<double>> ComputeColumnDarknessProfile(const VLMatrix* image, int x0, int x1, int y0, int y1,
                                                    bool trim);

// Sum of absolute vertical neighbour differences; with both, plus those of
// the image turned by 90 degrees. 0 for images that are not 8-bit.
int MeasureTotalVariation(const VLMatrix* image, bool both);

}  // namespace velorin
