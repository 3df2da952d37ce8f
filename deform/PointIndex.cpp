/*
 * Sorts points into square pixel blocks for lookup by position and holds a table of grid points
 * addressed by row and column; both keep flat storage plus raw row pointers into it, so that
 * storage must not be replaced alone.
 */
#include "deform/PointIndex.h"

namespace velorin {
namespace qtx {

SimpleSpatialIndexForPoint::SimpleSpatialIndexForPoint(int block, int w, int h)
    : height(h), width(w), blockSize(block) {
    if (w <= 0 || h <= 0 || block <= 0) return;
    // Rounded up so that a partial block covers the border: 100 pixels in blocks of 32 give 4
    // blocks.
    blockRows = (h + block - 1) / block;
    blockColumns = (w + block - 1) / block;
    blocks = VLRef<VLArray<SimpleSpatialIndexBlockForPoint>>(
        new VLArray<SimpleSpatialIndexBlockForPoint>(blockRows * blockColumns));
    rows = VLRef<VLArray<SimpleSpatialIndexBlockForPoint*>>(new VLArray<SimpleSpatialIndexBlockForPoint*>(blockRows));
    for (int i = 0; i < blockRows; ++i) (*rows)[static_cast<size_t>(i)] = blocks->Data() + i * blockColumns;
}

SimpleSpatialIndexBlockForPoint* SimpleSpatialIndexForPoint::BlockAt(int x, int y) const {
    // The sign test has to come before the division, because -5 / 32 is 0 and would land in the
    // first block.
    if (!rows || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    return &(*rows)[static_cast<size_t>(y / blockSize)][x / blockSize];
}

void SimpleSpatialIndexForPoint::Insert(const VLPoint_<int>& p, int groupId, int headFlag) {
    SimpleSpatialIndexBlockForPoint* block = BlockAt(p.x, p.y);
    if (block) block->entries.push_back({p.x, p.y, groupId, headFlag});
}

GridPointPositionInfo::GridPointPositionInfo(int r, int c) : rows(r), columns(c) {
    points = VLRef<VLArray<VLPoint_<int>>>(new VLArray<VLPoint_<int>>(VLPoint_<int>(0, 0), static_cast<size_t>(r * c)));
    rowStarts = VLRef<VLArray<VLPoint_<int>*>>(new VLArray<VLPoint_<int>*>(r));
    for (int i = 0; i < r; ++i) (*rowStarts)[static_cast<size_t>(i)] = points->Data() + i * c;
}

}  // namespace qtx
}  // namespace velorin
