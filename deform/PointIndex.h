// The block grid of traced group-end points and the fitted module grid of a line-grid fit.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"

namespace velorin {
namespace qtx {

// One block of the point index.
class SimpleSpatialIndexBlockForPoint : public VLObjectBase {
public:
    struct Entry {
        int32_t x;
        int32_t y;
        int32_t groupId;
        int32_t headFlag;  // 1 a point of the group's head list, 0 of its tail list
    };
    std::vector<Entry> entries;
};

// One-level grid of blockSize-pixel blocks over a width x height image.
struct SimpleSpatialIndexForPoint {
    // Builds nothing unless both sides are positive.
    SimpleSpatialIndexForPoint(int blockSize, int width, int height);
    SimpleSpatialIndexForPoint(const SimpleSpatialIndexForPoint&) = delete;
    SimpleSpatialIndexForPoint& operator=(const SimpleSpatialIndexForPoint&) = delete;

    // Points outside the image are ignored.
    void Insert(const VLPoint_<int>& p, int groupId, int headFlag);
    // The block holding the pixel; null outside the image or when not built.
    SimpleSpatialIndexBlockForPoint* BlockAt(int x, int y) const;

    int32_t height;
    int32_t width;
    int32_t blockSize;
    int32_t blockRows = 0;
    int32_t blockColumns = 0;
    VLRef<VLArray<SimpleSpatialIndexBlockForPoint>> blocks;
    VLRef<VLArray<SimpleSpatialIndexBlockForPoint*>> rows;
};

// rows x columns intersections of the fitted row lines (top to bottom) with the column lines
// (left to right), in working-image pixels; one line lies outside the symbol on every side.
class GridPointPositionInfo : public VLObjectBase {
public:
    GridPointPositionInfo(int rows, int columns);

    VLPoint_<int>& At(int r, int c) { return (*rowStarts)[static_cast<size_t>(r)][c]; }
    const VLPoint_<int>& At(int r, int c) const { return (*rowStarts)[static_cast<size_t>(r)][c]; }

    int32_t rows;
    int32_t columns;
    VLRef<VLArray<VLPoint_<int>>> points;
    VLRef<VLArray<VLPoint_<int>*>> rowStarts;
};

}  // namespace qtx
}  // namespace velorin
